// Writes the worker's script, the module, the API and worker.js in one
// text, as a script the page loads with a <script> tag (a page opened from
// file: can neither fetch it nor start a worker from a file: URL):
//   node bundle_worker.js <out.js> <module.js> <dorovodoz.js> <worker.js>
"use strict";
const fs = require("fs");
const [out, ...parts] = process.argv.slice(2);
const source = parts.map((part) => fs.readFileSync(part, "utf8")).join("\n;\n");
fs.writeFileSync(out, "// The conversion worker's script, started by page.js from a blob: URL.\n" +
  "self.dorovodozWorkerSource = " + JSON.stringify(source) + ";\n");
