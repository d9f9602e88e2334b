// The converter in a script: await dorovodoz.convert(files, options[, how]).
// files: File or Blob objects (told apart by instanceof Blob) or
// {name, bytes, lastModified} with bytes a Uint8Array or ArrayBuffer and
// lastModified (optional) in milliseconds since 1970. options: named as
// the Python binding's convert arguments (text, xml, fastq, fasta, trim,
// tsv, json, scf, picture, peaks, rdml, cq, melt, rq, genotypes,
// min_confidence, tags, verbose, header, chars, report, features, html).
// One result per input: {input, kind, status, words, failures, notes,
// outputs: {name: Uint8Array}}; options that are refused reject. An input
// that cannot be read or converted (too large, out of memory) fails alone,
// its words in failures, and the others go on.
// With html: true, each input's page of the report as tracelet's --html
// draws it, and the report's index of all the inputs: the array of results
// then has report = {name: Uint8Array}, the files of the report folder
// ("index.html", "report.js", "report.css" and a page per input,
// "<input name>.html", for each input whose page could be drawn; one of a
// name met before in the batch, or "index", "<input name> (2).html"), and each
// result has page, its page's name in report ("" when it has none). When
// the index cannot be written, report holds the pages only and
// results.reportFailure says why.
// how (optional): {onResult, outputs}. onResult is called with (result,
// index) as each input is done, before the next one is read; outputs:
// "blob" gives each output as a Blob, which a page holds outside its own
// memory (the report's files stay bytes). A function in place of how is onResult.
(function (root) {
  "use strict";
  const flags = ["text", "xml", "verbose", "header", "chars", "report", "features", "picture", "fastq", "fasta",
    "trim", "scf", "tsv", "json", "rdml", "peaks", "cq", "melt", "rq", "genotypes", "html"];
  const known = new Set(flags.concat(["min_confidence", "tags"]));
  // The largest input converted: its bytes, the module's working memory and
  // its outputs (a trace's text is twice its size) must fit in one tab.
  const largestInput = 1024 * 1024 * 1024;
  const outOfMemory = "out of memory: the file needs more memory than the browser gives this page";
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

  function megabytes(size) {
    return (size / (1024 * 1024)).toFixed(0) + " MB";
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

  // The pieces of an output, as one.
  function joined(chunks, asBlob) {
    if (asBlob) return new Blob(chunks);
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

  // A failure the module reported, its state intact.
  class ModuleFailure extends Error {}
  // Options the module refused: the whole call is refused.
  class RefusedOptions extends TypeError {}

  // A report page's pieces as bytes, Blobs or not.
  async function bytesOfPieces(chunks) {
    const bytes = [];
    for (const chunk of chunks) bytes.push(chunk instanceof Blob ? new Uint8Array(await chunk.arrayBuffer()) : chunk);
    return joined(bytes, false);
  }

  // Words for what ended the module in the middle of an input: its memory
  // exhausted, or a fault.
  function stopped(error) {
    const words = error && error.message ? error.message : String(error);
    // A trap such as "memory access out of bounds" is a fault, not a want
    // of memory.
    return error instanceof RangeError || /out of memory|allocation failed/i.test(words) ? outOfMemory
      : "the converter stopped: " + words;
  }

  // Converts one input in folder (removed after), its page (if any) into
  // report. The module hands each output over in pieces as it is written.
  async function convertOne(M, name, bytes, lastModified, settings, folder, report, asBlobs) {
    const input = folder + "/" + safeName(name);
    const pieces = new Map();
    // A piece is a view of the module's memory: copied at once, as a Blob
    // when outputs are Blobs (the browser then holds it apart from the
    // page's memory).
    M.dzPiece = (sink, view) => {
      if (!pieces.has(sink)) pieces.set(sink, []);
      pieces.get(sink).push(asBlobs ? new Blob([view]) : view.slice());
    };
    M.dzDrop = (sink) => pieces.delete(sink);
    M.FS.mkdirTree(folder);
    try {
      // The file system takes the bytes as they are, without a copy.
      M.FS.writeFile(input, bytes, { canOwn: true });
      if (typeof lastModified === "number") M.FS.utime(input, lastModified, lastModified);
      // The input is named as given, without the folder it lies in here.
      M.FS.chdir(folder);
      let json;
      try {
        json = textOf(M, M.ccall("dz_web_convert", "number", ["string", "string"], [safeName(name), settings]));
      } finally {
        M.FS.chdir("/");
      }
      if (json === null) throw new ModuleFailure(outOfMemory);
      const result = JSON.parse(json);
      if (result.error) throw new RefusedOptions(result.error);
      if (result.failed) throw new ModuleFailure(result.failed);
      const outputs = {};
      result.outputs.forEach((output, i) => { outputs[output] = joined(pieces.get(result.pieces[i]) || [], asBlobs); });
      result.outputs = outputs;
      delete result.pieces;
      if (result.page) report[result.page] = await bytesOfPieces(pieces.get(result.pagePiece) || []);
      delete result.pagePiece;
      return result;
    } finally {
      M.dzPiece = M.dzDrop = null;
      removeTree(M, folder);
    }
  }

  async function convert(files, options, how) {
    const settings = settingsOf(options);
    const html = Boolean(options && options.html);
    if (typeof how === "function") how = { onResult: how };
    const onResult = how && how.onResult;
    const asBlobs = Boolean(how && how.outputs === "blob");
    let M = await loadModule();
    // The index is of these inputs only.
    M.ccall("dz_web_forget", null, [], []);
    const results = [];
    const report = {};
    const failed = (words) => ({ kind: "unknown", status: "failed", words, failures: [words], notes: [], outputs: {} });
    let n = 0;
    for (const file of files) {
      const index = n++;
      const name = nameOf(file);
      const size = isBlob(file) ? file.size : file.bytes ? file.bytes.byteLength : 0;
      let result;
      if (size > largestInput) {
        result = failed("too large for the browser: " + megabytes(size) + " (the page converts files up to " +
          megabytes(largestInput) + "; tracelet converts any size)");
      } else {
        let input = null;
        try {
          input = await bytesOf(file);
        } catch (error) {
          result = failed(error instanceof RangeError ? outOfMemory
            : "cannot be read: " + (error && error.message ? error.message : String(error)));
        }
        if (input) {
          try {
            result = await convertOne(M, name, input.bytes, input.lastModified, settings, "/dz" + index, report, asBlobs);
          } catch (error) {
            // Refused options reject; anything else fails this input alone.
            if (error instanceof RefusedOptions) throw error;
            result = failed(error instanceof ModuleFailure ? error.message : stopped(error));
            // A module that stopped in the middle of its work is not used
            // again: the inputs after take a fresh one (the report's index
            // then lists those only).
            if (!(error instanceof ModuleFailure)) {
              modulePromise = null;
              M = await loadModule();
            }
          }
        }
      }
      result = Object.assign({ input: name }, result);
      if (html && result.page === undefined) result.page = "";
      results.push(result);
      if (onResult) onResult(result, index);
    }
    if (html) {
      const folder = "/dz-report";
      M.FS.mkdirTree(folder);
      try {
        const why = textOf(M, M.ccall("dz_web_report", "number", ["string"], [folder]));
        // The outputs and pages stay when the index fails.
        if (why === "") {
          Object.assign(report, readFolder(M, folder));
        } else {
          results.reportFailure = why === null ? "cannot write the report's index: out of memory" : why;
        }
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
