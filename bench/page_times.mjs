// Timing script (not a test): the builder's page's times for the example descriptions in headless Chromium,
// and the WebAssembly build against the native one. For each examples/*/coil.toml:
//   page      the whole answer in the page (index.html#design=...), its workers as many as the browser
//             reports processors, from the press of Solve to the answer (the page's own data-seconds);
//   page 1w   the same with one worker (?workers=1): every grid solved one after another in one module;
//   native 1t coilfreq-design --threads 1 on the same file (its JSON's seconds: the same grids, one thread);
//   native    coilfreq-design with as many threads as the page had workers.
// Each the median of RUNS runs, taken in turn so that a change of the machine's load spreads over all four.
//   node bench/page_times.mjs SITE_FOLDER COILFREQ_DESIGN [RUNS (default 3)] [EXAMPLE ...]
// Needs Chromium and playwright-core (npm ci in tests/web); the site from scripts/build-web.
import {execFileSync} from "node:child_process";
import {existsSync, readFileSync, readdirSync} from "node:fs";
import {dirname, join} from "node:path";
import {fileURLToPath} from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, "..");
const [site, designProgram, runsText, ...only] = process.argv.slice(2);
if (!site || !designProgram) {
  console.error("usage: node bench/page_times.mjs SITE_FOLDER COILFREQ_DESIGN [RUNS] [EXAMPLE ...]");
  process.exit(2);
}
const runs = Number(runsText ?? 3);
const {chromium} = await import(join(root, "tests/web/node_modules/playwright-core/index.mjs"));
const {serve} = await import(join(root, "tests/web/serve.mjs"));
const browserPath = process.env.CHROMIUM ?? "/usr/bin/chromium";

const examples = readdirSync(join(root, "examples")).filter((name) =>
  existsSync(join(root, "examples", name, "coil.toml")) && (only.length === 0 || only.includes(name))).sort();

const median = (values) => {
  const sorted = values.slice().sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : 0.5 * (sorted[middle - 1] + sorted[middle]);
};

const server = await serve(site);
const browser = await chromium.launch({
  executablePath: browserPath,
  args: ["--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--no-first-run", "--disable-quic"],
});

async function pageSeconds(text, workers) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const query = workers ? "?workers=" + workers : "";
  await page.goto(server.url + "index.html" + query + "#design=" + encodeURIComponent(text));
  await page.waitForSelector('#tune-frequency[data-state="done"], #tune-frequency[data-state="error"]',
                            {timeout: 900_000});
  const state = await page.getAttribute("#tune-frequency", "data-state");
  if (state !== "done") throw new Error(await page.textContent("#state-text"));
  const seconds = Number(await page.getAttribute("#tune-frequency", "data-seconds"));
  const used = Number(await page.getAttribute("#tune-frequency", "data-workers"));
  await context.close();
  return {seconds, workers: used};
}

function nativeSeconds(file, threads) {
  const json = JSON.parse(execFileSync(designProgram, ["--format", "json", "--threads", String(threads), file],
                                       {encoding: "utf8", maxBuffer: 1 << 26}));
  return json.seconds;
}

const processors = await (async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  const count = await page.evaluate(() => navigator.hardwareConcurrency);
  await context.close();
  return count;
})();
console.log(`Chromium reports ${processors} processors; ${runs} runs each, medians in seconds.`);
console.log("| example | workers | page | page 1 worker | native 1 thread | native, page's threads | wasm / native (1) | page / native |");
console.log("|---|---|---|---|---|---|---|---|");
for (const name of examples) {
  const file = join(root, "examples", name, "coil.toml");
  const text = readFileSync(file, "utf8");
  const times = {page: [], single: [], native1: [], native: []};
  let workers = 0;
  for (let run = 0; run < runs; ++run) {
    const whole = await pageSeconds(text, 0);
    workers = whole.workers;
    times.page.push(whole.seconds);
    times.single.push((await pageSeconds(text, 1)).seconds);
    times.native1.push(nativeSeconds(file, 1));
    times.native.push(nativeSeconds(file, workers));
  }
  const m = Object.fromEntries(Object.entries(times).map(([key, values]) => [key, median(values)]));
  console.log(`| ${name} | ${workers} | ${m.page.toFixed(2)} | ${m.single.toFixed(2)} | ${m.native1.toFixed(2)} | ` +
              `${m.native.toFixed(2)} | ${(m.single / m.native1).toFixed(2)} | ${(m.page / m.native).toFixed(2)} |`);
}
await browser.close();
await server.close();
