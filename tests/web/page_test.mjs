// The builder's page in headless Chromium (Debian's chromium, driven by playwright-core), served from a local
// static server on 127.0.0.1: the typical coil typed into the form gives coilfreq-design's numbers to the
// digits shown (the frequency to tune to, the fundamental mode, and the overtones' rows), with the picture;
// a bad field shows the command line's message beside it and solves nothing; a design comes back whole through
// the link and through save and load. Every wait is bounded; nothing is
// timed. Skipped (77) where Chromium, the driver (npm ci here) or the page's build is absent.
//   node page_test.mjs SITE_FOLDER COILFREQ_DESIGN
import {after, before, test} from "node:test";
import assert from "node:assert/strict";
import {execFileSync, spawnSync} from "node:child_process";
import {existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync} from "node:fs";
import {tmpdir} from "node:os";
import {delimiter, join} from "node:path";
import {serve} from "./serve.mjs";

const [site, designProgram] = process.argv.slice(2);

function onPath(name) {
  for (const folder of (process.env.PATH ?? "").split(delimiter)) {
    if (folder && existsSync(join(folder, name))) return join(folder, name);
  }
  return null;
}

const browserPath = process.env.CHROMIUM ?? onPath("chromium") ?? onPath("chromium-browser");
let chromium = null;
try {
  ({chromium} = await import("playwright-core"));
} catch {
  chromium = null;
}
const skip = !browserPath ? "Chromium is not installed (Debian: chromium)"
  : !chromium ? "playwright-core is not installed (npm ci in tests/web)"
  : !site || !existsSync(join(site, "engine.js")) ? "the page is not built (see web.build)"
  : !designProgram || !existsSync(designProgram) ? "coilfreq-design is not built" : null;
if (skip) {
  console.log("skipped: " + skip);
  process.exit(77);
}

// Bounds for the waits, far above what they take (the typical coil's solve: seconds on this machine), so
// that only a hang fails them, also on two busy cores.
const SOLVE_WAIT_MS = 600_000;
const STEP_WAIT_MS = 60_000;

let server, browser;
const work = mkdtempSync(join(tmpdir(), "coilfreq-page-"));

before(async () => {
  server = await serve(site);
  // Without the background services' flags Chromium keeps trying hosts this machine cannot reach.
  browser = await chromium.launch({
    executablePath: browserPath,
    args: ["--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync",
           "--no-first-run", "--disable-quic"],
  });
});

after(async () => {
  await browser?.close();
  await server?.close();
  rmSync(work, {recursive: true, force: true});
});

// A fresh page that counts the workers it starts (none may start for a bad description).
async function openPage(fragment = "") {
  const context = await browser.newContext({viewport: {width: 1400, height: 1000}, acceptDownloads: true});
  const page = await context.newPage();
  page.setDefaultTimeout(STEP_WAIT_MS);
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  await page.addInitScript(() => {
    window.workersStarted = 0;
    const Original = window.Worker;
    window.Worker = class extends Original {
      constructor(...args) {
        super(...args);
        window.workersStarted += 1;
      }
    };
  });
  await page.goto(server.url + "index.html" + fragment);
  await page.waitForSelector('body[data-engine="ready"]');
  return {page, context, problems};
}

// Every value and unit of the form, by the control's id.
function formValues(page) {
  return page.evaluate(() => Object.fromEntries(
    [...document.querySelectorAll("#design-form input[type=text], #design-form select")].map((e) => [e.id, e.value])));
}

// coilfreq-design on the page's own description file: its status, standard output and standard error.
function runDesign(text, ...options) {
  const file = join(work, "design.toml");
  writeFileSync(file, text);
  const run = spawnSync(designProgram, [...options, "design.toml"], {cwd: work, encoding: "utf8", timeout: SOLVE_WAIT_MS});
  return {status: run.status, out: run.stdout, err: run.stderr};
}

// Clears the form: every field empty, no top load.
async function clearForm(page) {
  while (await page.locator(".remove-topload").count()) await page.locator(".remove-topload").first().click();
  for (const control of await page.locator("#design-form input[type=text]").all()) await control.fill("");
  for (const control of await page.locator('#design-form select[data-role="value"]').all()) {
    await control.selectOption("");
  }
}

// The typical coil, typed: a 6 by 24 in winding of AWG 24, 12 in up, under an 18 by 4.5 in toroid 2 in above
// it, a flat primary from 10 to 28 in at 12 in, in a room 3 m to the wall and 2.5 m high.
async function typeTypicalCoil(page) {
  await clearForm(page);
  await page.selectOption("#f-unit", "in");
  await page.fill("#f-secondary-diameter", "6");
  await page.fill("#f-secondary-length", "24");
  await page.fill("#f-secondary-wire", "AWG24");
  await page.fill("#f-secondary-base", "12");
  await page.click("#add-topload");
  await page.selectOption("#f-topload-0-shape", "toroid");
  await page.fill("#f-topload-0-outer-diameter", "18");
  await page.fill("#f-topload-0-tube-diameter", "4.5");
  await page.fill("#f-topload-0-gap", "2");
  await page.selectOption("#f-primary-shape", "flat");
  await page.fill("#f-primary-inner-diameter", "10");
  await page.fill("#f-primary-outer-diameter", "28");
  await page.fill("#f-primary-height", "12");
  await page.fill("#f-room-wall", "3");
  await page.selectOption("#f-room-wall-unit", "m");
  await page.fill("#f-room-ceiling", "2.5");
  await page.selectOption("#f-room-ceiling-unit", "m");
}

async function waitForAnswer(page) {
  await page.waitForSelector('#tune-frequency[data-state="done"], #tune-frequency[data-state="error"]',
                            {timeout: SOLVE_WAIT_MS});
  const state = await page.getAttribute("#tune-frequency", "data-state");
  assert.equal(state, "done", "the solve ended in an error: " + await page.textContent("#state-text"));
}

const PREFIX = {G: 1e9, M: 1e6, k: 1e3, "": 1, m: 1e-3, u: 1e-6, n: 1e-9, p: 1e-12, f: 1e-15};

// "27.37 ± 0.13 pF" -> the value, its bar and half a unit of their last digit, in SI units.
function readShown(text) {
  const match = /^(-?\d+(?:\.(\d+))?)(?: ± (\d+(?:\.\d+)?))? ([GMkmunpf]?)(Hz|F|H|m)$/.exec(text.trim());
  assert.ok(match, `"${text}" is not a number with its unit`);
  const scale = PREFIX[match[4]];
  const decimals = match[2] ? match[2].length : 0;
  return {value: Number(match[1]) * scale, error: match[3] === undefined ? null : Number(match[3]) * scale,
          half: 0.5 * 10 ** -decimals * scale};
}

// The shown number holds the JSON's to its last digit (a rounding, plus a little for the binary scaling).
function assertShown(name, shown, value, error) {
  const slack = shown.half * (1 + 1e-9);
  assert.ok(Math.abs(shown.value - value) <= slack, `${name}: shown ${shown.value}, coilfreq-design ${value}`);
  if (error !== undefined) {
    assert.notEqual(shown.error, null, `${name} has no bar`);
    assert.ok(Math.abs(shown.error - error) <= slack, `${name}'s bar: shown ${shown.error}, coilfreq-design ${error}`);
  }
}

test("the typical coil typed into the form gives coilfreq-design's answer, with the picture", async () => {
  const {page, context, problems} = await openPage();
  await typeTypicalCoil(page);
  await page.waitForSelector('body[data-check="settled"]', {state: "attached"});
  const text = await page.inputValue("#toml-text");
  await page.click("#solve");
  await waitForAnswer(page);

  const json = JSON.parse(runDesign(text, "--format", "json").out);
  const summary = runDesign(text);
  assert.equal(summary.status, 0, summary.err);
  // The page prints what the program prints.
  assert.equal(await page.textContent("#summary-text"), summary.out);

  const tuneText = await page.textContent("#tune-frequency");
  const tune = readShown(tuneText);
  assertShown("tune to", tune, json.tune_frequency_Hz, json.tune_frequency_error_Hz);
  const hz = Number(await page.getAttribute("#tune-frequency", "data-hz"));
  assertShown("data-hz", {value: hz, half: tune.half}, json.tune_frequency_Hz);
  // The page's answer is the program's: every number of its JSON, its clock aside. The page's sizes, and the
  // parts of each grid's modes, were solved in workers of their own and joined in the fit; all that comes from
  // the ladders (every size, C and its fits) is the same to the last bit. The modes come from Eigen's
  // eigensolver, which the native build runs on SSE2 vectors and WebAssembly without, summing in another order:
  // they differ in their last bits (1e-16 to 2e-11 of themselves measured on this coil, the most on small
  // differences such as the carry to infinitely many sections), so they are held to 1e-9 of themselves, far
  // below any change a node solve that went astray would make (1e-5 and more).
  const pageAnswer = await page.evaluate(() => window.coilfreqAnswer);
  const compare = (path, shown, expected) => {
    if (typeof expected === "number" && typeof shown === "number") {
      if (/seconds|threads/.test(path)) return;
      if (/mode|tune/.test(path)) {
        assert.ok(Math.abs(shown - expected) <= 1e-9 * Math.abs(expected), `${path}: ${shown}, coilfreq-design ${expected}`);
      } else {
        assert.equal(shown, expected, path);
      }
    } else if (expected !== null && typeof expected === "object") {
      assert.equal(typeof shown, "object", path);
      assert.deepEqual(Object.keys(shown).sort(), Object.keys(expected).sort(), path);
      for (const key of Object.keys(expected)) compare(path + "." + key, shown[key], expected[key]);
    } else {
      assert.equal(shown, expected, path);
    }
  };
  compare("answer", pageAnswer, json);

  const rows = {
    "answer-inductance": ["inductance_H"],
    "answer-wire-length": ["wire_length_m"],
    "answer-c-total": ["capacitance_total_F", "capacitance_total_error_F"],
    "answer-c-self": ["capacitance_self_F", "capacitance_self_error_F"],
    "answer-c-top": ["capacitance_top_F", "capacitance_top_error_F"],
    "answer-c-primary": ["capacitance_primary_F", "capacitance_primary_error_F"],
    "answer-distributed": ["distributed_frequency_Hz", "distributed_frequency_error_Hz"],
    "answer-lumped": ["lumped_frequency_Hz", "lumped_frequency_error_Hz"],
  };
  for (const [id, [valueKey, errorKey]] of Object.entries(rows)) {
    const shown = readShown(await page.textContent(`#${id} td.value`));
    assertShown(id, shown, json[valueKey], errorKey ? json[errorKey] : undefined);
  }
  const turnsText = await page.textContent("#answer-turns td.value");
  const decimals = (turnsText.split(".")[1] ?? "").length;
  assert.ok(Math.abs(Number(turnsText) - json.turns) <= 0.5 * 10 ** -decimals, `turns ${turnsText} vs ${json.turns}`);
  // The frequency to tune to is the fundamental mode; the overtones follow it as rows, lowest first, each
  // named by its wave and shown with its bar; the distributed frequency stays below them as a check.
  assert.equal(json.modes_Hz.length, 5);
  assert.equal(json.tune_frequency_Hz, json.modes_Hz[0]);
  assert.ok(json.tune_frequency_Hz < json.distributed_frequency_Hz);
  assert.match(await page.textContent("#tune-caption"),
               /^the winding's fundamental resonance, its 1\/4 wave mode, \d+\.\d% of its charge on the top load$/);
  assert.equal(await page.locator("#answer-mode-1").count(), 0, "the fundamental is the tune line, not a row");
  const rowIds = await page.locator("#answer-table tbody tr").evaluateAll((rows) => rows.map((row) => row.id));
  assert.deepEqual(rowIds.slice(0, 4), ["answer-mode-2", "answer-mode-3", "answer-mode-4", "answer-mode-5"]);
  for (let k = 2; k <= json.modes_Hz.length; ++k) {
    assert.equal(await page.textContent(`#answer-mode-${k} th`), `${2 * k - 1}/4 wave (overtone ${k - 1})`);
    const shown = readShown(await page.textContent(`#answer-mode-${k} td.value`));
    assertShown(`mode ${k}`, shown, json.modes_Hz[k - 1], json.modes_error_Hz[k - 1]);
    if (k > 2) assert.ok(json.modes_Hz[k - 1] > json.modes_Hz[k - 2], `mode ${k} above mode ${k - 1}`);
  }

  // The picture: an SVG on the page, and not blank where it is shown: the screenshot of it holds the
  // electrodes' colours and the field's, not one colour.
  const picture = page.locator("#picture svg");
  assert.equal(await picture.count(), 1, "no picture: " + await page.textContent("#picture"));
  const shot = await picture.screenshot();
  const colours = await page.evaluate(async (base64) => {
    const image = new Image();
    image.src = "data:image/png;base64," + base64;
    await image.decode();
    const canvas = document.createElement("canvas");
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext("2d");
    context.drawImage(image, 0, 0);
    const pixels = context.getImageData(0, 0, image.width, image.height).data;
    const seen = new Map();
    for (let i = 0; i < pixels.length; i += 4) {
      const key = (pixels[i] >> 4) * 256 + (pixels[i + 1] >> 4) * 16 + (pixels[i + 2] >> 4);
      seen.set(key, (seen.get(key) ?? 0) + 1);
    }
    const total = pixels.length / 4;
    const commonest = Math.max(...seen.values());
    return {width: image.width, height: image.height, kinds: seen.size, rest: (total - commonest) / total};
  }, shot.toString("base64"));
  assert.ok(colours.width > 300 && colours.height > 200, `picture of ${colours.width} by ${colours.height}`);
  assert.ok(colours.kinds >= 8, `the picture shows only ${colours.kinds} colours`);
  assert.ok(colours.rest > 0.05, `the picture is ${((1 - colours.rest) * 100).toFixed(1)}% one colour`);
  // COILFREQ_PAGE_PNG=docs/page.png keeps the screenshot (the README's); otherwise it goes with the test's folder.
  writeFileSync(process.env.COILFREQ_PAGE_PNG ?? join(work, "page.png"), await page.screenshot({fullPage: true}));
  assert.deepEqual(problems, []);
  await context.close();
});

test("a bad field shows the command line's message beside it, and nothing is solved", async () => {
  const {page, context, problems} = await openPage();
  await typeTypicalCoil(page);
  // No unit for bare numbers: the diameter typed as a bare 6 has none.
  await page.selectOption("#f-unit", "");
  await page.fill("#f-secondary-length", "24");
  await page.selectOption("#f-secondary-length-unit", "in");
  await page.fill("#f-secondary-base", "12");
  await page.selectOption("#f-secondary-base-unit", "in");
  for (const key of ["outer-diameter", "tube-diameter", "gap"]) {
    await page.selectOption(`#f-topload-0-${key}-unit`, "in");
  }
  for (const key of ["inner-diameter", "outer-diameter", "height"]) {
    await page.selectOption(`#f-primary-${key}-unit`, "in");
  }
  await page.waitForSelector('body[data-check="settled"]', {state: "attached"});
  const text = await page.inputValue("#toml-text");
  const run = runDesign(text);
  assert.equal(run.status, 4, "coilfreq-design took the description: " + run.out);
  const errors = run.err.split("\n").filter((line) => line && !line.includes(": note: "));
  assert.equal(errors.length, 1, run.err);
  assert.match(errors[0], /^design\.toml:\d+:\d+: diameter = 6 has no unit/);
  const diameterRow = page.locator('.field:has(#f-secondary-diameter)');
  await page.waitForFunction((line) => document.querySelector(".field:has(#f-secondary-diameter) .message")
    ?.textContent === line, errors[0]);
  assert.equal(await diameterRow.locator(".message").textContent(), errors[0]);
  assert.match(await diameterRow.getAttribute("class"), /\bbad\b/);
  // Asked to solve it, the page says why it cannot, and starts nothing.
  await page.click("#solve");
  await page.waitForSelector('#tune-frequency[data-state="error"]', {state: "attached"});
  assert.equal(await page.evaluate(() => window.workersStarted), 0);
  assert.equal(await page.getAttribute("#tune-frequency", "data-hz"), "");
  assert.deepEqual(problems, []);
  await context.close();
});

test("a design comes back whole through the link, and through save and load", async () => {
  // A design unlike the opening one, with units of its own, two top loads and a measured L.
  const first = await openPage();
  await typeTypicalCoil(first.page);
  await first.page.fill("#f-secondary-turns", "950");
  await first.page.fill("#f-secondary-inductance", "33.8");
  await first.page.selectOption("#f-secondary-inductance-unit", "mH");
  await first.page.fill("#f-secondary-former-wall", "3");
  await first.page.selectOption("#f-secondary-former-wall-unit", "mm");
  await first.page.click("#add-topload");
  await first.page.selectOption("#f-topload-1-shape", "sphere");
  await first.page.fill("#f-topload-1-diameter", "10");
  await first.page.selectOption("#f-topload-1-diameter-unit", "cm");
  await first.page.fill("#f-topload-1-height", "45");
  await first.page.selectOption("#f-room-ground-lead", "false");
  await first.page.waitForSelector('body[data-check="settled"]', {state: "attached"});
  const values = await formValues(first.page);
  const text = await first.page.inputValue("#toml-text");
  const link = first.page.url();
  assert.ok(link.includes("#design="), link);
  assert.equal(decodeURIComponent(new URL(link).hash.slice("#design=".length)), text);

  // Saved, then loaded into a fresh page: the same form, the same file.
  const [download] = await Promise.all([first.page.waitForEvent("download"), first.page.click("#save-file")]);
  const saved = join(work, "saved.toml");
  await download.saveAs(saved);
  assert.equal(readFileSync(saved, "utf8"), text);
  await first.context.close();

  const loaded = await openPage();
  await loaded.page.setInputFiles("#load-file", saved);
  await loaded.page.waitForFunction((expected) => document.getElementById("toml-text").value === expected, text);
  assert.deepEqual(await formValues(loaded.page), values);
  await loaded.context.close();

  // The link opens the same form and solves it on opening.
  const linked = await openPage(new URL(link).hash);
  assert.deepEqual(await formValues(linked.page), values);
  assert.equal(await linked.page.inputValue("#toml-text"), text);
  await waitForAnswer(linked.page);
  const json = JSON.parse(runDesign(text, "--format", "json").out);
  assertShown("tune to from the link", readShown(await linked.page.textContent("#tune-frequency")),
              json.tune_frequency_Hz, json.tune_frequency_error_Hz);
  assert.deepEqual(linked.problems, []);
  await linked.context.close();
});
