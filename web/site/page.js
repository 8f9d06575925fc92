// The builder's page: the form that writes the description file, the link that holds it, and the solve in Web
// Workers (one per grid size of the ladder, or a part of the winding's modes on one grid) through the engine compiled to
// WebAssembly (engine.js). The form is the design; the TOML text is written from it and read into it, so both
// always say the same.
"use strict";

// ---------------------------------------------------------------------------------------------------------
// The form: every key of the description file, grouped as the file is.

const LENGTH_UNITS = ["mm", "cm", "m", "in", "ft"];
const INDUCTANCE_UNITS = ["H", "mH", "uH", "nH"];

// kind: length (a number with its unit, or bare in the file's unit), inductance (a number with its unit),
// number (a bare number), word (a quoted string), choice (one of `options`), flag (true/false or absent).
const GROUPS = [
  {
    table: "", title: "File", fields: [
      {key: "unit", kind: "choice", options: ["", ...LENGTH_UNITS], label: "Unit",
       help: "of bare numbers, and of the answer"},
    ],
  },
  {
    table: "secondary", title: "Secondary", fields: [
      {key: "diameter", kind: "length", label: "Diameter", help: "outside diameter of the former"},
      {key: "length", kind: "length", label: "Winding length", help: "give length, turns, or both"},
      {key: "turns", kind: "number", label: "Turns", help: "from length and wire when absent"},
      {key: "wire", kind: "word", label: "Wire", help: "AWG24, or the copper diameter: 0.51mm"},
      {key: "insulated_diameter", kind: "length", label: "Insulated diameter", help: "optional"},
      {key: "base", kind: "length", label: "Base height", help: "winding's bottom above the floor"},
      {key: "inductance", kind: "inductance", label: "Measured L", help: "optional, else computed"},
      {key: "former.wall", kind: "length", label: "Former wall", help: "optional"},
      {key: "former.permittivity", kind: "number", label: "Former permittivity", help: "optional, relative"},
    ],
  },
  {
    table: "topload", title: "Top loads", array: true, fields: [
      {key: "shape", kind: "choice", options: ["toroid", "sphere", "disc", "cylinder"], label: "Shape"},
      {key: "outer_diameter", kind: "length", label: "Outer diameter", shapes: ["toroid"]},
      {key: "tube_diameter", kind: "length", label: "Tube diameter", shapes: ["toroid"]},
      {key: "diameter", kind: "length", label: "Diameter", shapes: ["sphere", "disc", "cylinder"]},
      {key: "thickness", kind: "length", label: "Thickness", shapes: ["disc"]},
      {key: "length", kind: "length", label: "Length", help: "along the axis", shapes: ["cylinder"]},
      {key: "gap", kind: "length", label: "Gap", help: "winding top to its bottom; or the height"},
      {key: "height", kind: "length", label: "Height", help: "its bottom above the floor"},
    ],
  },
  {
    table: "primary", title: "Primary", fields: [
      {key: "shape", kind: "choice", options: ["", "flat", "helix", "cone", "none"], label: "Shape"},
      {key: "inner_diameter", kind: "length", label: "Inner diameter"},
      {key: "outer_diameter", kind: "length", label: "Outer diameter"},
      {key: "height", kind: "length", label: "Height", help: "innermost turn above the floor"},
      {key: "rise", kind: "length", label: "Rise", help: "outermost above innermost (helix, cone)"},
    ],
  },
  {
    table: "room", title: "Room", fields: [
      {key: "wall", kind: "length", label: "Wall", help: "axis to the nearest wall"},
      {key: "ceiling", kind: "length", label: "Ceiling", help: "floor to ceiling"},
      {key: "ground_lead", kind: "flag", label: "Ground lead", help: "from the winding's base down the axis"},
    ],
  },
];

const DEFAULT_FILE_NAME = "design.toml";

// The typical coil of the examples: a 6 by 24 in winding of AWG 24 under an 18 by 4.5 in toroid, in a garage.
const FIRST_DESIGN = `unit = "in"
[secondary]
diameter = 6
length = 24
wire = "AWG24"
base = 12
[[topload]]
shape = "toroid"
outer_diameter = 18
tube_diameter = 4.5
gap = 2
[primary]
shape = "flat"
inner_diameter = 10
outer_diameter = 28
height = 12
[room]
wall = "3m"
ceiling = "2.5m"
`;

const $ = (id) => document.getElementById(id);
let fileName = DEFAULT_FILE_NAME;

// A field's value in the form: `text` as typed and, for lengths and inductances, `unit` ("" = the file's unit,
// a bare number). `quoted` keeps a loaded string that is no number with a unit a string when written back.
function makeInput(group, field, value) {
  const row = document.createElement("div");
  row.className = "field";
  row.dataset.key = field.key;
  const id = "f-" + ((group.table ? group.table + "-" : "") + field.key).replace(/[^a-z0-9]+/gi, "-");
  const label = document.createElement("label");
  label.htmlFor = id;
  label.textContent = field.label;
  if (field.help) label.title = field.help;
  const inputs = document.createElement("div");
  inputs.className = "inputs";
  let control;
  if (field.kind === "choice" || field.kind === "flag") {
    control = document.createElement("select");
    const options = field.kind === "flag" ? ["", "true", "false"] : field.options;
    for (const option of options) {
      const element = document.createElement("option");
      element.value = option;
      element.textContent = option === "" ? (field.kind === "flag" ? "(default: true)" : "(not given)") : option;
      control.appendChild(element);
    }
    control.value = value.text ?? "";
  } else {
    control = document.createElement("input");
    control.type = "text";
    control.inputMode = field.kind === "word" ? "text" : "decimal";
    control.value = value.text ?? "";
    if (field.help) control.placeholder = field.help;
  }
  control.id = id;
  control.name = field.key;
  control.dataset.role = "value";
  inputs.appendChild(control);
  if (field.kind === "length" || field.kind === "inductance") {
    const unit = document.createElement("select");
    unit.dataset.role = "unit";
    unit.name = field.key + ".unit";
    unit.id = id + "-unit";
    unit.setAttribute("aria-label", field.label + " unit");
    const units = field.kind === "length" ? ["", ...LENGTH_UNITS] : ["", ...INDUCTANCE_UNITS];
    for (const option of units) {
      const element = document.createElement("option");
      element.value = option;
      element.textContent = option === "" ? "(file unit)" : option;
      unit.appendChild(element);
    }
    unit.value = value.unit ?? (field.kind === "inductance" ? "mH" : "");
    inputs.appendChild(unit);
  }
  if (value.quoted) row.dataset.quoted = "true";
  const message = document.createElement("div");
  message.className = "message";
  message.setAttribute("aria-live", "polite");
  row.append(label, inputs, message);
  return row;
}

function fieldValue(row) {
  const value = row.querySelector('[data-role="value"]').value;
  const unit = row.querySelector('[data-role="unit"]');
  return {text: value, unit: unit ? unit.value : undefined, quoted: row.dataset.quoted === "true"};
}

// The length units' first choice names the file's unit: a bare number is in it.
function showFileUnit() {
  const unit = document.getElementById("f-unit")?.value ?? "";
  for (const select of document.querySelectorAll('select[data-role="unit"]')) {
    if (select.options[1]?.value === "mm") {
      select.options[0].textContent = unit ? unit + " (file)" : "(no unit)";
    }
  }
}

function buildForm(design) {
  const container = $("form-groups");
  container.replaceChildren();
  for (const group of GROUPS) {
    const fieldset = document.createElement("fieldset");
    fieldset.dataset.table = group.table;
    const legend = document.createElement("legend");
    legend.textContent = group.table ? (group.array ? "[[" + group.table + "]] " : "[" + group.table + "] ") + group.title
                                     : group.title;
    fieldset.appendChild(legend);
    const groupMessages = document.createElement("div");
    groupMessages.className = "group-messages";
    fieldset.appendChild(groupMessages);
    if (group.array) {
      const list = document.createElement("div");
      list.className = "topload-list";
      fieldset.appendChild(list);
      for (const item of design.topload) list.appendChild(makeTopLoad(group, item));
      const add = document.createElement("button");
      add.type = "button";
      add.id = "add-topload";
      add.textContent = "Add a top load";
      add.addEventListener("click", () => {
        list.appendChild(makeTopLoad(group, {shape: {text: "toroid"}}));
        renumberTopLoads();
        designChanged();
      });
      fieldset.appendChild(add);
    } else {
      const values = design[group.table] ?? {};
      for (const field of group.fields) fieldset.appendChild(makeInput(group, field, values[field.key] ?? {}));
    }
    container.appendChild(fieldset);
  }
  renumberTopLoads();
  showFileUnit();
}

function makeTopLoad(group, values) {
  const item = document.createElement("div");
  item.className = "topload";
  const head = document.createElement("div");
  head.className = "topload-head";
  const title = document.createElement("span");
  const remove = document.createElement("button");
  remove.type = "button";
  remove.textContent = "Remove";
  remove.className = "remove-topload";
  remove.addEventListener("click", () => {
    item.remove();
    renumberTopLoads();
    designChanged();
  });
  head.append(title, remove);
  item.appendChild(head);
  const groupMessages = document.createElement("div");
  groupMessages.className = "group-messages";
  item.appendChild(groupMessages);
  for (const field of group.fields) item.appendChild(makeInput(group, field, values[field.key] ?? {}));
  showShapeFields(item);
  item.querySelector('[name="shape"]').addEventListener("change", () => showShapeFields(item));
  return item;
}

// Only the dimensions the shape takes are shown (and written).
function showShapeFields(item) {
  const shape = item.querySelector('[name="shape"]').value;
  const fields = GROUPS.find((group) => group.array).fields;
  for (const field of fields) {
    if (!field.shapes) continue;
    item.querySelector(`.field[data-key="${field.key}"]`).hidden = !field.shapes.includes(shape);
  }
}

function renumberTopLoads() {
  document.querySelectorAll(".topload").forEach((item, index) => {
    item.dataset.index = String(index);
    item.querySelector(".topload-head span").textContent = "Top load " + (index + 1) + (index === 0 ? " (lowest)" : "");
    item.querySelectorAll(".field").forEach((row) => {
      const control = row.querySelector('[data-role="value"]');
      control.id = "f-topload-" + index + "-" + row.dataset.key.replace(/[^a-z0-9]+/gi, "-");
      row.querySelector("label").htmlFor = control.id;
      const unit = row.querySelector('[data-role="unit"]');
      if (unit) unit.id = control.id + "-unit";
    });
  });
}

// ---------------------------------------------------------------------------------------------------------
// The description file written from the form, with the place of every value for the engine's messages.

const PLAIN_NUMBER = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;

function tomlString(text) {
  return '"' + text.replace(/\\/g, "\\\\").replace(/"/g, '\\"').replace(/[\u0000-\u001f\u007f]/g,
    (c) => "\\u" + c.charCodeAt(0).toString(16).padStart(4, "0")) + '"';
}

// The TOML text of one value, or null when the field is empty (the key is then left out).
function tomlValue(field, value) {
  const text = value.text.trim();
  if (text === "") return null;
  switch (field.kind) {
    case "choice":
    case "word":
      return tomlString(text);
    case "flag":
      return text;
    case "number":
      return PLAIN_NUMBER.test(text) && !value.quoted ? text.replace(/^\+/, "") : tomlString(text);
    default:  // length, inductance
      if (value.unit) return tomlString(text + value.unit);
      return PLAIN_NUMBER.test(text) && !value.quoted ? text.replace(/^\+/, "") : tomlString(text);
  }
}

// Returns {text, places}: places[line] = [{row, column, end}] for every value written, and the header line of
// each table (the rows of a table's messages about what it lacks).
function writeDescription() {
  const lines = [];
  const places = new Map();
  const put = (line, place) => {
    if (!places.has(line)) places.set(line, []);
    places.get(line).push(place);
  };
  const writeFields = (group, container, fields) => {
    const former = [];
    for (const field of fields) {
      const row = container.querySelector(`:scope > .field[data-key="${field.key}"]`);
      if (!row || row.hidden) continue;
      const written = tomlValue(field, fieldValue(row));
      if (written === null) continue;
      if (field.key.startsWith("former.")) {
        former.push({key: field.key.slice(7), written, row});
        continue;
      }
      const head = field.key + " = ";
      lines.push(head + written);
      put(lines.length, {row, column: head.length + 1, end: head.length + written.length + 1});
    }
    if (former.length) {
      let line = "former = { ";
      const line_number = lines.length + 1;
      former.forEach((entry, index) => {
        if (index) line += ", ";
        const keyColumn = line.length + 1;
        line += entry.key + " = ";
        put(line_number, {row: entry.row, column: line.length + 1, keyColumn, end: line.length + entry.written.length + 1});
        line += entry.written;
      });
      lines.push(line + " }");
    }
  };
  for (const group of GROUPS) {
    const fieldset = document.querySelector(`fieldset[data-table="${group.table}"]`);
    if (!group.table) {
      writeFields(group, fieldset, group.fields);
    } else if (group.array) {
      for (const item of fieldset.querySelectorAll(".topload")) {
        lines.push("[[" + group.table + "]]");
        put(lines.length, {header: item, column: 1, end: Infinity});
        writeFields(group, item, group.fields);
      }
    } else {
      const start = lines.length;
      lines.push("[" + group.table + "]");
      put(lines.length, {header: fieldset, column: 1, end: Infinity});
      writeFields(group, fieldset, group.fields);
      // A table with nothing in it is left out, as a builder would (no [primary] means no primary).
      if (lines.length === start + 1) {
        lines.pop();
        places.delete(start + 1);
      }
    }
  }
  return {text: lines.join("\n") + "\n", places};
}

// ---------------------------------------------------------------------------------------------------------
// The description file read into the form (through the engine's TOML reader, toml++).

const NUMBER_WITH_UNIT = /^\s*([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?) ?([A-Za-z\u00b5]+)\s*$/;

function valueFromToml(field, raw) {
  if (raw === undefined || raw === null) return {};
  if (typeof raw === "boolean") return {text: raw ? "true" : "false"};
  if (typeof raw === "number") return {text: String(raw), unit: ""};
  if (typeof raw !== "string") return {text: JSON.stringify(raw), quoted: true};
  if (field.kind === "length" || field.kind === "inductance") {
    const units = field.kind === "length" ? LENGTH_UNITS : INDUCTANCE_UNITS;
    const match = NUMBER_WITH_UNIT.exec(raw);
    if (match && units.includes(match[2])) return {text: match[1], unit: match[2]};
    return {text: raw, unit: "", quoted: true};
  }
  if (field.kind === "number") return {text: raw, quoted: true};
  return {text: raw};
}

// The form's values from the parsed TOML (a plain object); keys the form has no field for are left to the
// engine's messages about the text itself.
function designFromToml(table) {
  const design = {topload: []};
  for (const group of GROUPS) {
    if (group.array) {
      const items = Array.isArray(table[group.table]) ? table[group.table] : [];
      for (const item of items) {
        const values = {};
        for (const field of group.fields) values[field.key] = valueFromToml(field, item?.[field.key]);
        // A sphere, disc or cylinder may give its diameter as outer_diameter.
        if (item && item.shape !== "toroid" && item.diameter === undefined && item.outer_diameter !== undefined) {
          values.diameter = valueFromToml(group.fields.find((f) => f.key === "diameter"), item.outer_diameter);
        }
        design.topload.push(values);
      }
      continue;
    }
    const source = group.table ? (table[group.table] ?? {}) : table;
    const values = {};
    for (const field of group.fields) {
      const path = field.key.split(".");
      let raw = source;
      for (const part of path) raw = raw && typeof raw === "object" ? raw[part] : undefined;
      values[field.key] = valueFromToml(field, raw);
    }
    design[group.table] = values;
  }
  return design;
}

// ---------------------------------------------------------------------------------------------------------
// The engine: one module on this page for reading and checking, one per worker for solving.

let engine = null;
const enginePromise = (typeof createEngine === "function" ? createEngine() : Promise.reject(new Error(
  "engine.js is missing: build the page with scripts/build-web"))).then((module) => (engine = module));

function engineCall(name, ...args) {
  return JSON.parse(engine[name](...args));
}

// Reads `text` into the form. False (and the engine's messages shown) when it is no TOML at all.
function loadText(text, name) {
  const parsed = engineCall("tomlToJson", text, name);
  if (!parsed.ok) {
    showMessages(parsed.messages, null);
    return false;
  }
  fileName = name;
  buildForm(designFromToml(parsed.table));
  return true;
}

// ---------------------------------------------------------------------------------------------------------
// Messages beside their fields.

function clearMessages() {
  document.querySelectorAll(".field .message").forEach((element) => (element.textContent = ""));
  document.querySelectorAll(".field.bad").forEach((element) => element.classList.remove("bad"));
  document.querySelectorAll(".group-messages, #general-messages").forEach((element) => element.replaceChildren());
}

function addMessage(container, message) {
  const element = document.createElement("div");
  element.className = "message" + (message.kind === "note" ? " note" : "");
  element.textContent = message.text;
  container.appendChild(element);
}

// The row a message belongs to: the value at its line and column, or on a table's header line the field the
// message names ("has no diameter"), else the table itself.
function messageTarget(message, places) {
  const entries = places?.get(message.line);
  if (!entries) return null;
  const column = message.column;
  const value = entries.find((entry) => entry.row && column >= (entry.keyColumn ?? 1) && column <= entry.end) ??
                entries.find((entry) => entry.row);
  if (value) return {row: value.row};
  const header = entries.find((entry) => entry.header);
  if (!header) return null;
  const named = /has no ([a-z_]+)/.exec(message.text);
  if (named) {
    const row = header.header.querySelector(`.field[data-key="${named[1]}"]:not([hidden])`);
    if (row) return {row};
  }
  return {group: header.header.querySelector(".group-messages")};
}

function showMessages(messages, places) {
  clearMessages();
  for (const message of messages) {
    const target = messageTarget(message, places);
    if (target?.row) {
      const element = target.row.querySelector(".message");
      element.textContent = (element.textContent ? element.textContent + "\n" : "") + message.text;
      if (message.kind !== "note") target.row.classList.add("bad");
      else element.classList.add("note");
    } else {
      addMessage(target?.group ?? $("general-messages"), message);
    }
  }
}

// ---------------------------------------------------------------------------------------------------------
// The link: index.html#design=<the description, URL-encoded> holds the design and solves it on opening.

function writeLink(text) {
  const url = new URL(window.location.href);
  url.hash = "design=" + encodeURIComponent(text);
  history.replaceState(null, "", url);
}

function designInLink() {
  const hash = window.location.hash;
  if (!hash.startsWith("#design=")) return null;
  try {
    return decodeURIComponent(hash.slice("#design=".length));
  } catch {
    return null;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Checking as the builder types: the engine's reader gives the command line's messages.

let current = {text: "", places: null, valid: false, plan: null};

function check() {
  const written = writeDescription();
  $("toml-text").value = written.text;
  writeLink(written.text);
  const checked = engineCall("check", written.text, fileName);
  showMessages(checked.messages, written.places);
  document.body.dataset.check = "settled";
  current = {text: written.text, places: written.places, valid: checked.ok, plan: checked.plan?.jobs ?? null};
  return current;
}

let checkTimer = 0;
function designChanged() {
  document.body.dataset.check = "pending";
  showFileUnit();
  clearTimeout(checkTimer);
  checkTimer = setTimeout(() => engine && check(), 150);
}

// ---------------------------------------------------------------------------------------------------------
// Solving: every job of the plan (one grid size of one of the two ladders, or a part of the winding's modes on one
// of the coarsest grids: an eighth of its nodes, one exact solve each, so that every worker shares them) in a
// worker of its own, up to the processors the browser reports, the most work first; then the fit on this page
// (which joins each grid's parts) and the picture from the worker that solved the finest grid of the coil as
// described.

const pool = {workers: [], idle: [], run: 0};

function startWorker() {
  const worker = new Worker("worker.js");
  worker.ready = new Promise((resolve, reject) => {
    worker.addEventListener("message", function first(event) {
      if (event.data.type === "ready") {
        worker.removeEventListener("message", first);
        resolve();
      } else if (event.data.type === "failed") {
        reject(new Error(event.data.text));
      }
    });
    worker.addEventListener("error", (event) => reject(new Error(event.message || "the worker did not start")));
  });
  pool.workers.push(worker);
  return worker;
}

function stopWorkers() {
  for (const worker of pool.workers) worker.terminate();
  pool.workers = [];
}

function ask(worker, request) {
  return new Promise((resolve, reject) => {
    const listen = (event) => {
      const reply = event.data;
      if (reply.id !== request.id) return;
      if (reply.type === "progress") {
        request.onProgress?.(reply.fraction);
        return;
      }
      worker.removeEventListener("message", listen);
      if (reply.type === "done") resolve(reply);
      else reject(new Error(reply.text));
    };
    worker.addEventListener("message", listen);
    const {onProgress, ...message} = request;
    worker.postMessage(message);
  });
}

function setState(state, text) {
  $("tune-frequency").dataset.state = state;
  $("state-text").textContent = text;
  const running = state === "running";
  $("cancel").disabled = !running;
  $("progress").hidden = !running;
}

let requestCounter = 0;

async function solve() {
  await enginePromise;
  const checked = check();
  if (!checked.valid) {
    setState("error", "The description has problems (beside their fields); nothing was solved.");
    return;
  }
  cancel(false);
  const run = ++pool.run;
  const work = (job) => job.work ?? job.points;
  const jobs = checked.plan.slice().sort((a, b) => work(b) - work(a));
  const totalWork = jobs.reduce((sum, job) => sum + work(job), 0);
  const done = new Map();
  const fractions = new Map();
  const tune = $("tune-frequency");
  tune.dataset.hz = "";
  tune.textContent = "…";
  $("tune-caption").textContent = "";
  $("summary").hidden = true;
  $("answer-table").tBodies[0].replaceChildren();
  $("answer-notes").replaceChildren();
  $("picture").replaceChildren();
  // the grids: each ladder job's, and each grid of the modes once however many parts it is solved in
  const grids = jobs.filter((job) => !job.modes).length +
                new Set(jobs.filter((job) => job.modes).map((job) => job.columns + "x" + job.rows)).size;
  setState("running", "Solving " + grids + " grids in " + jobs.length + " jobs…");
  const showProgress = () => {
    let solved = 0;
    for (const job of jobs) solved += work(job) * (done.has(job.index) ? 1 : (fractions.get(job.index) ?? 0));
    $("progress").value = solved / totalWork;
    $("progress-text").textContent = done.size + " of " + jobs.length + " jobs";
  };
  showProgress();
  // As many workers as the browser reports processors (or as ?workers=N asks, for timing), never more than jobs.
  const asked = Number(new URLSearchParams(window.location.search).get("workers"));
  const processors = Number.isInteger(asked) && asked > 0 ? asked : navigator.hardwareConcurrency || 2;
  const workerCount = Math.max(1, Math.min(jobs.length, processors));
  const started = performance.now();
  const timeline = [];
  window.coilfreqTimeline = timeline;  // when each job ran, for timing scripts
  tune.dataset.seconds = "";
  const text = checked.text;
  let pictureWorker = null;
  try {
    const queue = jobs.slice();
    const finest = jobs.filter((job) => job.with_top_loads && !job.modes).sort((a, b) => b.points - a.points)[0];
    const lanes = [];
    for (let lane = 0; lane < workerCount; ++lane) {
      lanes.push((async () => {
        const worker = startWorker();
        await worker.ready;
        while (queue.length && run === pool.run) {
          const job = queue.shift();
          const jobStart = performance.now();
          const reply = await ask(worker, {id: ++requestCounter, type: "solve", text, name: fileName, job: job.index,
                                           keep: job === finest,
                                           onProgress: (fraction) => { fractions.set(job.index, fraction); showProgress(); }});
          if (run !== pool.run) return;
          done.set(job.index, reply.result);
          timeline.push({job: job.index, points: job.points, lane, start: (jobStart - started) / 1000,
                         end: (performance.now() - started) / 1000});
          if (job === finest) pictureWorker = worker;
          showProgress();
        }
      })());
    }
    await Promise.all(lanes);
    if (run !== pool.run) return;
    const results = jobs.map((job) => done.get(job.index)).sort((a, b) => a.job - b.job);
    const finished = engineCall("finish", text, fileName, JSON.stringify(results));
    if (!finished.ok) throw new Error(finished.messages.map((m) => m.text).join("\n"));
    showAnswer(finished);
    if (pictureWorker && typeof engine.picture === "function") {
      $("state-text").textContent = "Drawing the field…";
      try {
        const picture = await ask(pictureWorker, {id: ++requestCounter, type: "picture", text, name: fileName,
                                                  answer: JSON.stringify(finished.answer)});
        if (run !== pool.run) return;
        $("picture").innerHTML = picture.svg;
      } catch (error) {
        if (run !== pool.run) return;
        $("picture").textContent = "The picture could not be drawn: " + error.message;
      }
    }
    const seconds = (performance.now() - started) / 1000;
    tune.dataset.seconds = seconds.toFixed(3);
    tune.dataset.workers = String(workerCount);
    setState("done", "Solved " + grids + " grids in " + seconds.toFixed(1) + " s on " + workerCount +
             " workers, in your browser.");
  } catch (error) {
    if (run !== pool.run) return;
    tune.textContent = "–";
    setState("error", "The solve failed: " + error.message);
  } finally {
    if (run === pool.run) stopWorkers();
  }
}

function cancel(show = true) {
  ++pool.run;
  stopWorkers();
  if (show) {
    $("tune-frequency").textContent = "–";
    setState("idle", "Cancelled.");
  }
}

// ---------------------------------------------------------------------------------------------------------
// The answer, as coilfreq-design prints it: every number formatted by the engine's own output code.

function addRow(id, name, value) {
  const row = document.createElement("tr");
  row.id = id;
  const head = document.createElement("th");
  head.textContent = name;
  const cell = document.createElement("td");
  cell.className = "value";
  cell.textContent = value;
  row.append(head, cell);
  $("answer-table").tBodies[0].appendChild(row);
}

function showAnswer(finished) {
  const tune = $("tune-frequency");
  tune.dataset.hz = String(finished.answer.tune_frequency_Hz);
  window.coilfreqAnswer = finished.answer;  // the whole answer, coilfreq-design's JSON, for tests
  tune.textContent = finished.display.tune;
  $("tune-caption").textContent = finished.display.caption ?? "";
  for (const line of finished.display.rows) addRow(line.id, line.name, line.value);
  for (const message of finished.messages) {
    const paragraph = document.createElement("p");
    paragraph.textContent = message.text;
    $("answer-notes").appendChild(paragraph);
  }
  $("summary-text").textContent = finished.summary;
  $("summary").hidden = false;
}

// ---------------------------------------------------------------------------------------------------------
// Wiring.

function saveFile() {
  const written = writeDescription();
  const link = document.createElement("a");
  link.href = URL.createObjectURL(new Blob([written.text], {type: "application/toml"}));
  link.download = fileName;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

// The examples the build put beside the page (examples/index.json lists them), to start from.
async function offerExamples() {
  let names;
  try {
    const response = await fetch("examples/index.json");
    if (!response.ok) return;
    names = await response.json();
  } catch {
    return;
  }
  const select = $("examples");
  for (const name of names) {
    const option = document.createElement("option");
    option.value = name;
    option.textContent = name;
    select.appendChild(option);
  }
  select.hidden = false;
  select.addEventListener("change", async () => {
    if (!select.value) return;
    const response = await fetch("examples/" + encodeURIComponent(select.value) + ".toml");
    if (response.ok && loadText(await response.text(), "coil.toml")) check();
    select.value = "";
  });
}

async function start() {
  const form = $("design-form");
  form.addEventListener("input", designChanged);
  form.addEventListener("change", designChanged);
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    solve();
  });
  $("cancel").addEventListener("click", () => cancel(true));
  $("save-file").addEventListener("click", saveFile);
  $("take-text").addEventListener("click", () => {
    if (loadText($("toml-text").value, fileName)) check();
  });
  $("load-file").addEventListener("change", async (event) => {
    const file = event.target.files[0];
    if (!file) return;
    if (loadText(await file.text(), file.name)) check();
    event.target.value = "";
  });
  try {
    await enginePromise;
  } catch (error) {
    setState("error", error.message);
    return;
  }
  document.body.dataset.engine = "ready";
  offerExamples();
  const linked = designInLink();
  if (loadText(linked ?? FIRST_DESIGN, DEFAULT_FILE_NAME)) {
    const checked = check();
    if (linked !== null) {
      if (checked.valid) solve();
      else setState("error", "The description in the link has problems (beside their fields); nothing was solved.");
    }
  } else {
    // Text that is no TOML at all: the form starts empty, the reader's messages above it.
    const messages = engineCall("tomlToJson", linked, DEFAULT_FILE_NAME).messages;
    buildForm({topload: []});
    showMessages(messages, null);
    setState("error", "The description in the link is no TOML file; nothing was solved.");
  }
}

start();
