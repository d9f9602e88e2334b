// The converter in a script: await dorovodoz.convert(files, options).
// files: File or Blob objects (told apart by instanceof Blob) or
// {name, bytes, lastModified} with bytes a Uint8Array or ArrayBuffer and
// lastModified (optional) in milliseconds since 1970. options: named as
// the Python binding's convert arguments (text, xml, fastq, fasta, trim,
// tsv, json, scf, picture, peaks, rdml, cq, melt, rq, genotypes,
// min_confidence, tags, verbose, header, chars, report, features).
// One result per input: {input, kind, status, words, failures, notes,
// outputs: {name: Uint8Array}}; options that are refused reject. An input
// that exhausts the module's memory fails alone, with words.
// convert(files, options, {outputs: "blob"}) gives each output as a Blob.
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

  // The largest input converted: its bytes, the module's working memory and
  // its outputs (a trace's text is twice its size) must fit in one tab.
  const largestInput = 1024 * 1024 * 1024;

  function isBlob(file) {
    return typeof Blob !== "undefined" && file instanceof Blob;
  }

  function nameOf(file) {
    if (isBlob(file)) return file.name || "input";
    if (!file || typeof file.name !== "string") throw new TypeError("a file is a File or {name, bytes}");
    return file.name;
  }

  async function bytesOf(file) {
    if (isBlob(file)) return { bytes: new Uint8Array(await file.arrayBuffer()), lastModified: file.lastModified };
    const bytes = file.bytes instanceof Uint8Array ? file.bytes : new Uint8Array(file.bytes);
    return { bytes, lastModified: file.lastModified };
  }

  function failed(words) {
    return { kind: "unknown", status: "failed", words, failures: [words], notes: [], outputs: {} };
  }

  function megabytes(size) {
    return (size / (1024 * 1024)).toFixed(0) + " MB";
  }

  // A name the memory file system takes as one file name.
  function safeName(name) {
    const base = name.split(/[\\/]/).pop();
    return base === "" || base === "." || base === ".." ? "input" : base.replace(/\0/g, "_");
  }

  // The pieces of each output as the module hands them over, by sink.
  let pieces = new Map();

  function joined(chunks) {
    let size = 0;
    for (const chunk of chunks) size += chunk.length;
    const bytes = new Uint8Array(size);
    let at = 0;
    for (const chunk of chunks) {
      bytes.set(chunk, at);
      at += chunk.length;
    }
    return bytes;
  }

  // Words for what ended the module in the middle of an input: its memory
  // exhausted, or a fault. The module is started afresh for the next input.
  function stopped(error) {
    const words = error && error.message ? error.message : String(error);
    return error instanceof RangeError || /memory/i.test(words) ? "out of memory: the file needs more memory than the browser gives this page"
      : "the converter stopped: " + words;
  }

  // how: {outputs: "blob"} hands each output as a Blob instead of a
  // Uint8Array (a page then holds large outputs outside its own memory).
  async function convert(files, options, how) {
    const settings = settingsOf(options);
    const asBlobs = !!(how && how.outputs === "blob");
    const results = [];
    let n = 0;
    for (const file of files) {
      const name = nameOf(file);
      const size = isBlob(file) ? file.size : file.bytes ? file.bytes.byteLength : 0;
      if (size > largestInput) {
        results.push(Object.assign({ input: name }, failed("too large for the browser: " + megabytes(size) +
          " (the page converts files up to " + megabytes(largestInput) + "; tracelet converts any size)")));
        continue;
      }
      let bytes, lastModified;
      try {
        ({ bytes, lastModified } = await bytesOf(file));
      } catch (error) {
        results.push(Object.assign({ input: name }, failed(error instanceof RangeError ? stopped(error)
          : "cannot be read: " + (error && error.message ? error.message : String(error)))));
        continue;
      }
      const M = await loadModule();
      const input = "/dz" + n++ + "/" + safeName(name);
      let result;
      pieces = new Map();
      M.dzPiece = (sink, bytes) => {
        if (!pieces.has(sink)) pieces.set(sink, []);
        pieces.get(sink).push(bytes);
      };
      M.dzDrop = (sink) => pieces.delete(sink);
      try {
        M.FS.mkdirTree(input.slice(0, input.lastIndexOf("/")));
        // The file system takes the bytes as they are, without a copy.
        M.FS.writeFile(input, bytes, { canOwn: true });
        if (typeof lastModified === "number") M.FS.utime(input, lastModified, lastModified);
        // The input is named as given, without the folder it lies in here.
        M.FS.chdir(input.slice(0, input.lastIndexOf("/")));
        let pointer;
        try {
          pointer = M.ccall("dz_web_convert", "number", ["string", "string"], [safeName(name), settings]);
        } finally {
          M.FS.chdir("/");
        }
        if (!pointer) throw new Error("out of memory");
        const json = M.UTF8ToString(pointer);
        M.ccall("dz_web_free", null, ["number"], [pointer]);
        result = JSON.parse(json);
        if (result.error) throw new TypeError(result.error);
        const outputs = {};
        result.outputs.forEach((output, i) => {
          const chunks = pieces.get(result.pieces[i]) || [];
          outputs[output] = asBlobs ? new Blob(chunks) : joined(chunks);
        });
        result.outputs = outputs;
        delete result.pieces;
      } catch (error) {
        if (error instanceof TypeError) throw error;
        modulePromise = null;
        result = failed(stopped(error));
      } finally {
        pieces = new Map();
        if (modulePromise) {
          try {
            M.FS.unlink(input);
            M.FS.rmdir(input.slice(0, input.lastIndexOf("/")));
          } catch (error) {
            modulePromise = null;
          }
        }
      }
      results.push(Object.assign({ input: name }, result));
    }
    return results;
  }

  const api = { convert };
  if (typeof module === "object" && module.exports) module.exports = api;
  root.dorovodoz = api;
})(typeof self !== "undefined" ? self : globalThis);
