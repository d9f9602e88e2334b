// The converter in a script: await dorovodoz.convert(files, options).
// files: File or Blob objects (told apart by instanceof Blob) or
// {name, bytes, lastModified} with bytes a Uint8Array or ArrayBuffer and
// lastModified (optional) in milliseconds since 1970. options: named as
// the Python binding's convert arguments (text, xml, fastq, fasta, trim,
// tsv, json, scf, picture, peaks, rdml, cq, melt, rq, genotypes,
// min_confidence, tags, verbose, header, chars, report, features).
// One result per input: {input, kind, status, words, failures, notes,
// outputs: {name: Uint8Array}}; options that are refused reject.
(function (root) {
  "use strict";
  const flags = ["text", "xml", "verbose", "header", "chars", "report", "features", "picture", "fastq", "fasta",
    "trim", "scf", "tsv", "json", "rdml", "peaks", "cq", "melt", "rq", "genotypes"];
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

  async function convert(files, options) {
    const settings = settingsOf(options);
    const M = await loadModule();
    const results = [];
    let n = 0;
    for (const file of files) {
      const { name, bytes, lastModified } = await bytesOf(file);
      const folder = "/dz" + n++;
      const input = folder + "/in/" + safeName(name);
      const out = folder + "/out";
      M.FS.mkdirTree(folder + "/in");
      M.FS.mkdirTree(out);
      let result;
      try {
        M.FS.writeFile(input, bytes);
        if (typeof lastModified === "number") M.FS.utime(input, lastModified, lastModified);
        // The input is named as given, without the folder it lies in here.
        M.FS.chdir(folder + "/in");
        let pointer;
        try {
          pointer = M.ccall("dz_web_convert", "number", ["string", "string", "string"], [safeName(name), settings, out]);
        } finally {
          M.FS.chdir("/");
        }
        if (!pointer) throw new Error("out of memory");
        const json = M.UTF8ToString(pointer);
        M.ccall("dz_web_free", null, ["number"], [pointer]);
        result = JSON.parse(json);
        if (result.error) throw new TypeError(result.error);
        const outputs = {};
        for (const output of result.outputs) outputs[output] = M.FS.readFile(out + "/" + output);
        result.outputs = outputs;
      } finally {
        for (const dir of [out, folder + "/in"]) {
          for (const entry of M.FS.readdir(dir)) if (entry !== "." && entry !== "..") M.FS.unlink(dir + "/" + entry);
          M.FS.rmdir(dir);
        }
        M.FS.rmdir(folder);
      }
      results.push(Object.assign({ input: name }, result));
    }
    return results;
  }

  const api = { convert };
  if (typeof module === "object" && module.exports) module.exports = api;
  root.dorovodoz = api;
})(typeof self !== "undefined" ? self : globalThis);
