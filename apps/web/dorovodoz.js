// The converter in a script: await dorovodoz.convert(files, options[, onResult]).
// files: File or Blob objects (told apart by instanceof Blob) or
// {name, bytes, lastModified} with bytes a Uint8Array or ArrayBuffer and
// lastModified (optional) in milliseconds since 1970. options: named as
// the Python binding's convert arguments (text, xml, fastq, fasta, trim,
// tsv, json, scf, picture, peaks, rdml, cq, melt, rq, genotypes,
// min_confidence, tags, verbose, header, chars, report, features, html).
// One result per input: {input, kind, status, words, failures, notes,
// outputs: {name: Uint8Array}}; options that are refused reject. An input
// that cannot be read or converted (out of memory, say) fails alone, its
// words in failures, and the others go on.
// With html: true, each input's page of the report as tracelet's --html
// draws it, and the report's index of all the inputs: the array of results
// then has report = {name: Uint8Array}, the files of the report folder
// ("index.html", "report.js", "report.css" and a page per input,
// "<input name>.html", for each input whose page could be drawn; one of a
// name met before in the batch, or "index", "<input name> (2).html"), and each
// result has page, its page's name in report ("" when it has none). When
// the index cannot be written, report holds the pages only and
// results.reportFailure says why.
// onResult (optional): called with (result, index) as each input is done,
// before the next one is read.
(function (root) {
  "use strict";
  const flags = ["text", "xml", "verbose", "header", "chars", "report", "features", "picture", "fastq", "fasta",
    "trim", "scf", "tsv", "json", "rdml", "peaks", "cq", "melt", "rq", "genotypes", "html"];
  const known = new Set(flags.concat(["min_confidence", "tags"]));
  let modulePromise = null;

  function loadModule() {
    if (!modulePromise) {
      const create = root.createDorovodozModule ||
        (typeof require === "function" ? require("./dorovodoz-module.js") : null);
      if (!create) return Promise.reject(new Error("dorovodoz-module.js is not loaded"));
      // Under Node, SOURCE_DATE_EPOCH of the process fixes the creation
      // time of the dumps, as it does for tracelet.
      // In a page, a test may fix it through root.dorovodozSourceDateEpoch.
      const epoch = typeof process === "object" && process.env ? process.env.SOURCE_DATE_EPOCH
        : root.dorovodozSourceDateEpoch;
      const preRun = (M) => { if (epoch !== undefined) M.ENV.SOURCE_DATE_EPOCH = epoch; };
      modulePromise = create({ print: () => {}, printErr: () => {}, preRun: [preRun] });
    }
    return modulePromise;
  }

  function settingsOf(options) {
    const lines = [];
    for (const [name, value] of Object.entries(options || {})) {
      if (!known.has(name)) throw new TypeError("unknown option " + name);
      if (flags.includes(name)) {
        lines.push(name + "=" + (value ? "1" : "0"));
      } else if (value !== null && value !== undefined) {
        const text = String(value);
        if (/[\n\0]/.test(text)) throw new TypeError(name + " is one line");
        lines.push(name + "=" + text);
      }
    }
    return lines.join("\n");
  }

  async function bytesOf(file) {
    if (typeof Blob !== "undefined" && file instanceof Blob) {
      return { name: file.name || "input", bytes: new Uint8Array(await file.arrayBuffer()), lastModified: file.lastModified };
    }
    if (!file || typeof file.name !== "string") throw new TypeError("a file is a File or {name, bytes}");
    const bytes = file.bytes instanceof Uint8Array ? file.bytes : new Uint8Array(file.bytes);
    return { name: file.name, bytes, lastModified: file.lastModified };
  }

  // A name the memory file system takes as one file name.
  function safeName(name) {
    const base = name.split(/[\\/]/).pop();
    return base === "" || base === "." || base === ".." ? "input" : base.replace(/\0/g, "_");
  }

  function removeTree(M, dir) {
    for (const entry of M.FS.readdir(dir)) {
      if (entry === "." || entry === "..") continue;
      const path = dir + "/" + entry;
      if (M.FS.isDir(M.FS.stat(path).mode)) removeTree(M, path);
      else M.FS.unlink(path);
    }
    M.FS.rmdir(dir);
  }

  function readFolder(M, dir) {
    const files = {};
    for (const entry of M.FS.readdir(dir)) if (entry !== "." && entry !== "..") files[entry] = M.FS.readFile(dir + "/" + entry);
    return files;
  }

  // A text the module made, released; null when it could not make one.
  function textOf(M, pointer) {
    if (!pointer) return null;
    const text = M.UTF8ToString(pointer);
    M.ccall("dz_web_free", null, ["number"], [pointer]);
    return text;
  }

  // Converts one input in folder (removed after), its page (if any) into
  // report.
  async function convertOne(M, file, settings, folder, report) {
    const { name, bytes, lastModified } = await bytesOf(file);
    const input = folder + "/in/" + safeName(name);
    const out = folder + "/out";
    M.FS.mkdirTree(folder + "/in");
    M.FS.mkdirTree(out + "/page");
    try {
      M.FS.writeFile(input, bytes);
      if (typeof lastModified === "number") M.FS.utime(input, lastModified, lastModified);
      // The input is named as given, without the folder it lies in here.
      M.FS.chdir(folder + "/in");
      let json;
      try {
        json = textOf(M, M.ccall("dz_web_convert", "number", ["string", "string", "string"], [safeName(name), settings, out]));
      } finally {
        M.FS.chdir("/");
      }
      if (json === null) throw new Error("out of memory");
      const result = JSON.parse(json);
      if (result.error) throw new TypeError(result.error);
      if (result.failed) throw new Error(result.failed);
      const outputs = {};
      for (const output of result.outputs) outputs[output] = M.FS.readFile(out + "/" + output);
      result.outputs = outputs;
      if (result.page) report[result.page] = M.FS.readFile(out + "/page/" + result.page);
      return Object.assign({ input: name }, result);
    } finally {
      removeTree(M, folder);
    }
  }

  async function convert(files, options, onResult) {
    const settings = settingsOf(options);
    const html = Boolean(options && options.html);
    const M = await loadModule();
    // The index is of these inputs only.
    M.ccall("dz_web_forget", null, [], []);
    const results = [];
    const report = {};
    let n = 0;
    for (const file of files) {
      const index = n++;
      let result;
      try {
        result = await convertOne(M, file, settings, "/dz" + index, report);
      } catch (error) {
        // Refused options reject; anything else fails this input alone.
        if (error instanceof TypeError) throw error;
        const words = error && error.message ? error.message : String(error);
        result = { input: file && typeof file.name === "string" ? file.name : "input", kind: "unknown",
          status: "failed", words, failures: [words], notes: [], outputs: {}, page: "" };
        if (!html) delete result.page;
      }
      results.push(result);
      if (onResult) onResult(result, index);
    }
    if (html) {
      const folder = "/dz-report";
      M.FS.mkdirTree(folder);
      try {
        const why = textOf(M, M.ccall("dz_web_report", "number", ["string"], [folder]));
        // The outputs and pages stay when the index fails.
        if (why === "") Object.assign(report, readFolder(M, folder));
        else results.reportFailure = why === null ? "cannot write the report's index: out of memory" : why;
      } finally {
        removeTree(M, folder);
        M.ccall("dz_web_forget", null, [], []);
      }
      results.report = report;
    }
    return results;
  }

  const api = { convert };
  if (typeof module === "object" && module.exports) module.exports = api;
  root.dorovodoz = api;
})(typeof self !== "undefined" ? self : globalThis);
