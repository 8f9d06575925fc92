// One Web Worker of the page: its own instance of the engine (engine.js), solving the jobs the page sends it
// one at a time. A job is one grid size of one ladder, or a part of the winding's modes on one grid; the worker
// that solves the finest grid of the coil as described keeps that grid's field to draw the picture once the page
// has the fitted answer.
"use strict";
importScripts("engine.js");

let engine = null;

createEngine().then((module) => {
  engine = module;
  postMessage({type: "ready"});
}, (error) => postMessage({type: "failed", text: String(error)}));

onmessage = (event) => {
  const request = event.data;
  try {
    if (request.type === "solve") {
      const progress = (fraction) => postMessage({id: request.id, type: "progress", fraction});
      const result = JSON.parse(engine.solveJob(request.text, request.name, request.job, request.keep, progress));
      if (!result.ok) throw new Error(result.messages.map((m) => m.text).join("\n"));
      postMessage({id: request.id, type: "done", result: result.size});
    } else if (request.type === "picture") {
      const svg = engine.picture(request.text, request.name, request.answer);
      if (!svg) throw new Error("this worker kept no field to draw");
      postMessage({id: request.id, type: "done", svg});
    } else {
      throw new Error("unknown request " + request.type);
    }
  } catch (error) {
    postMessage({id: request.id, type: "failed", text: error instanceof Error ? error.message : String(error)});
  }
};
