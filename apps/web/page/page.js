// The converter page: files from the drop zone or the picker are converted
// by a worker (started from a blob: URL, with the module embedded in its
// script); each file's status, failures and notes are listed with its
// outputs, each one a download, and all of them in one zip. The report
// (the index and a page per file, as tracelet --html writes them) is shown
// in a frame. Names and texts from the files are set as text only, never
// as markup.
(function () {
  "use strict";
  const drop = document.getElementById("drop");
  const picker = document.getElementById("picker");
  const chosen = document.getElementById("chosen");
  const button = document.getElementById("convert");
  const progress = document.getElementById("progress");
  const state = document.getElementById("state");
  const list = document.getElementById("results");
  const all = document.getElementById("all");
  const allButton = document.getElementById("download-all");
  const zipState = document.getElementById("zip-state");
  const reportView = document.getElementById("report");
  const reportState = document.getElementById("report-state");
  const reportShown = document.getElementById("report-shown");
  const reportIndex = document.getElementById("report-index");
  const frame = document.getElementById("report-frame");
  let files = [];
  // The last batch: each file's result (outputs included) and the report's
  // files ({name: Uint8Array}, or null).
  let results = [];
  let report = null;
  let reportUrls = null;
  let lastZip = null;
  let worker = null;
  let busy = false;
  let batches = 0;
  let urls = [];
  const blobs = new WeakMap();
  // A fixed creation time of the dumps for tests: #source-date-epoch=N.
  const pinned = /(?:^#|&)source-date-epoch=(\d+)/.exec(location.hash);
  const epoch = pinned ? pinned[1] : null;

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function choose(fileList) {
    files = Array.from(fileList);
    chosen.textContent = files.length === 0 ? "No file chosen." :
      files.length + (files.length === 1 ? " file: " : " files: ") + files.map((f) => f.name).join(", ");
    button.disabled = files.length === 0 || busy;
  }

  picker.addEventListener("change", () => choose(picker.files));
  drop.addEventListener("dragover", (event) => {
    event.preventDefault();
    drop.classList.add("over");
  });
  drop.addEventListener("dragleave", () => drop.classList.remove("over"));
  drop.addEventListener("drop", (event) => {
    event.preventDefault();
    drop.classList.remove("over");
    if (event.dataTransfer) choose(event.dataTransfer.files);
  });

  const genotypes = document.querySelector("#outputs input[name=genotypes]");
  const confidence = document.querySelector("#settings input[name=min_confidence]");
  const tags = document.querySelector("#settings input[name=tags]");
  // The minimum confidence goes with the genotype calls only.
  const followGenotypes = () => { confidence.disabled = !genotypes.checked; };
  genotypes.addEventListener("change", followGenotypes);
  followGenotypes();

  function options() {
    const chosenOptions = {};
    for (const box of document.querySelectorAll("#outputs input[type=checkbox], #settings input[type=checkbox]"))
      if (!box.disabled) chosenOptions[box.name] = box.checked;
    if (tags.value.trim() !== "") chosenOptions.tags = tags.value.trim();
    if (!confidence.disabled && confidence.value.trim() !== "") chosenOptions.min_confidence = confidence.value.trim();
    return chosenOptions;
  }

  function showResult(item, result) {
    item.textContent = "";
    const failed = result.status !== "ok";
    item.className = failed ? "failed" : "ok";
    item.appendChild(element("span", "name", result.input));
    if (result.kind) item.appendChild(element("span", "kind", " (" + result.kind + ")"));
    item.appendChild(element("span", "status", result.status || "failed"));
    // The words of the status, unless a failure or the status says them.
    const failures = result.failures || [];
    if (result.words && result.words !== result.status && !failures.includes(result.words))
      item.appendChild(element("div", "words", result.words));
    for (const words of failures) item.appendChild(element("div", "failure", words));
    if ((result.notes || []).length) {
      const notes = element("ul", "notes");
      for (const note of result.notes) notes.appendChild(element("li", "", note));
      item.appendChild(notes);
    }
    const names = Object.keys(result.outputs || {}).sort();
    if (names.length) {
      const downloads = element("div", "downloads");
      for (const name of names) {
        // The Blob takes the place of the bytes: the page keeps each output once.
        const blob = result.outputs[name] instanceof Blob ? result.outputs[name] : new Blob([result.outputs[name]]);
        result.outputs[name] = blob;
        const url = URL.createObjectURL(blob);
        urls.push(url);
        const link = element("a", "", name);
        link.href = url;
        link.download = name;
        link.dataset.output = name;
        blobs.set(link, blob);
        downloads.appendChild(link);
      }
      item.appendChild(downloads);
    } else if (!failed && !result.page) {
      item.appendChild(element("div", "notes", "No output chosen for this file."));
    }
  }

  // --- the zip of every output ---

  const crcTable = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    crcTable[n] = c >>> 0;
  }
  function crc32(bytes) {
    let crc = 0xffffffff;
    for (let i = 0; i < bytes.length; i++) crc = crcTable[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
    return (crc ^ 0xffffffff) >>> 0;
  }

  // A name an unpacking tool puts inside the folder it unpacks into: no
  // absolute path, no ".." or "." part, no backslash, colon or control
  // character.
  function zipName(name) {
    return name.split("/").map((part) => {
      const clean = part.replace(/[\\:\u0000-\u001f\u007f]/g, "_");
      return clean === "" || clean === "." || clean === ".." ? "_" : clean;
    }).join("/");
  }

  // A zip of stored (not compressed) entries, [{name, blob}], dated date;
  // each entry is read once, for its CRC-32, and held in the zip as a Blob.
  async function makeZip(entries, date) {
    const encoder = new TextEncoder();
    const time = (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1);
    const day = (Math.max(date.getFullYear() - 1980, 0) << 9) | ((date.getMonth() + 1) << 5) | date.getDate();
    const parts = [], central = [];
    let offset = 0;
    if (entries.length > 0xffff) throw new Error("too many files for one zip");
    for (const entry of entries) {
      const name = encoder.encode(entry.name);
      const bytes = new Uint8Array(await entry.blob.arrayBuffer());
      if (bytes.length >= 0xffffffff || offset + bytes.length + 30 + name.length >= 0xffffffff)
        throw new Error("the outputs are too large for one zip");
      const crc = crc32(bytes);
      const local = new DataView(new ArrayBuffer(30));
      local.setUint32(0, 0x04034b50, true);
      local.setUint16(4, 10, true);              // version needed: stored
      local.setUint16(6, 0x0800, true);          // names in UTF-8
      local.setUint16(8, 0, true);               // stored
      local.setUint16(10, time, true);
      local.setUint16(12, day, true);
      local.setUint32(14, crc, true);
      local.setUint32(18, bytes.length, true);
      local.setUint32(22, bytes.length, true);
      local.setUint16(26, name.length, true);
      local.setUint16(28, 0, true);
      const record = new DataView(new ArrayBuffer(46));
      record.setUint32(0, 0x02014b50, true);
      record.setUint16(4, 0x031e, true);         // made by: Unix, 3.0
      record.setUint16(6, 10, true);
      record.setUint16(8, 0x0800, true);
      record.setUint16(10, 0, true);
      record.setUint16(12, time, true);
      record.setUint16(14, day, true);
      record.setUint32(16, crc, true);
      record.setUint32(20, bytes.length, true);
      record.setUint32(24, bytes.length, true);
      record.setUint16(28, name.length, true);
      record.setUint32(38, 0o100644 * 0x10000, true);  // a plain file, rw-r--r--
      record.setUint32(42, offset, true);
      parts.push(local, name, entry.blob);
      central.push(record, name);
      offset += 30 + name.length + bytes.length;
    }
    const size = central.reduce((sum, part) => sum + part.byteLength, 0);
    const end = new DataView(new ArrayBuffer(22));
    end.setUint32(0, 0x06054b50, true);
    end.setUint16(8, entries.length, true);
    end.setUint16(10, entries.length, true);
    end.setUint32(12, size, true);
    end.setUint32(16, offset, true);
    return new Blob([...parts, ...central, end], { type: "application/zip" });
  }

  // Every output of the last batch under its name, and the report's files
  // in the folder "report", as tracelet lays them out. A name met twice
  // (two inputs of one name) is told apart by " (2)" and so on.
  function zipEntries() {
    const entries = [], taken = new Set();
    const add = (name, bytes) => {
      let unique = zipName(name);
      for (let n = 2; taken.has(unique); n++) unique = zipName(name).replace(/(\.[^./]*)?$/, (ext) => " (" + n + ")" + ext);
      taken.add(unique);
      entries.push({ name: unique, blob: bytes instanceof Blob ? bytes : new Blob([bytes]) });
    };
    for (const result of results)
      for (const name of Object.keys(result.outputs || {}).sort()) add(name, result.outputs[name]);
    if (report) for (const name of Object.keys(report).sort()) add("report/" + name, report[name]);
    return entries;
  }

  async function downloadAll() {
    zipState.textContent = "";
    let blob;
    try {
      const pinnedDate = epoch !== null ? new Date(Number(epoch) * 1000) : new Date();
      allButton.disabled = true;
      zipState.textContent = "Making the zip…";
      blob = await makeZip(zipEntries(), pinnedDate);
      zipState.textContent = "";
    } catch (error) {
      zipState.textContent = "The zip could not be made: " + (error && error.message ? error.message : error);
      return;
    } finally {
      allButton.disabled = false;
    }
    lastZip = blob;
    const url = URL.createObjectURL(blob);
    const link = element("a");
    link.href = url;
    link.download = "dorovodoz-outputs.zip";
    document.body.appendChild(link);
    link.click();
    link.remove();
    // The download has its own copy once it began.
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // --- the report ---

  function dropReport() {
    if (reportUrls) for (const url of Object.values(reportUrls)) URL.revokeObjectURL(url);
    reportUrls = null;
    report = null;
    delete frame.dataset.page;
    frame.removeAttribute("srcdoc");
    reportView.hidden = true;
    reportState.textContent = "";
    reportShown.textContent = "";
    delete document.body.dataset.report;
  }

  // The page as shown in the frame: its script and style sheet from blob:
  // URLs (the frame has no folder to find them in) and its policy allowing
  // those in place of 'self'. Downloads and the zip keep the page as it is.
  function shownCopy(name) {
    const doc = new DOMParser().parseFromString(new TextDecoder().decode(report[name]), "text/html");
    const policy = doc.querySelector('meta[http-equiv="Content-Security-Policy" i]');
    if (policy) policy.setAttribute("content", policy.getAttribute("content").replace(/'self'/g, "blob:"));
    for (const link of doc.querySelectorAll("link[href]"))
      if (link.getAttribute("href") === "report.css" && reportUrls.css) link.setAttribute("href", reportUrls.css);
    for (const script of doc.querySelectorAll("script[src]"))
      if (script.getAttribute("src") === "report.js" && reportUrls.js) script.setAttribute("src", reportUrls.js);
    return "<!DOCTYPE html>\n" + doc.documentElement.outerHTML;
  }

  // The report page a link of the report names, or null.
  function pageOf(href) {
    if (!href || href.startsWith("#") || /^[a-z][a-z0-9+.-]*:/i.test(href)) return null;
    let name = href.split("#")[0].replace(/^\.\//, "");
    try {
      name = decodeURIComponent(name);
    } catch (error) {
      return null;
    }
    return /\.html$/.test(name) && Object.prototype.hasOwnProperty.call(report, name) ? name : null;
  }

  function showPage(name) {
    if (!report || !Object.prototype.hasOwnProperty.call(report, name)) return;
    delete document.body.dataset.report;
    frame.dataset.page = name;
    frame.srcdoc = shownCopy(name);
    reportShown.textContent = name;
  }

  // The frame is sandboxed without top navigation, popups, forms or
  // dialogs; it shares the page's origin so that it may load the blob:
  // script and style, and the scripts it runs are the report's own (its
  // policy forbids inline script, and the page's applies to it as well).
  // A link to another page of the report shows that page; any other link
  // (but one within the page) goes nowhere.
  frame.addEventListener("load", () => {
    const doc = frame.contentDocument;
    if (!doc || !frame.dataset.page || !report) return;
    doc.addEventListener("click", (event) => {
      const link = event.target && event.target.closest ? event.target.closest("a[href]") : null;
      if (!link) return;
      const href = link.getAttribute("href");
      if (href.startsWith("#")) return;
      event.preventDefault();
      const name = pageOf(href);
      if (name) showPage(name);
    }, true);
    document.body.dataset.report = "shown";
  });
  reportIndex.addEventListener("click", () => showPage("index.html"));

  function showReport(files, failure, items) {
    report = files;
    const text = (name) => new Blob([report[name] || ""], { type: name.endsWith(".css") ? "text/css" : "text/javascript" });
    reportUrls = {};
    if (report["report.js"]) reportUrls.js = URL.createObjectURL(text("report.js"));
    if (report["report.css"]) reportUrls.css = URL.createObjectURL(text("report.css"));
    reportView.hidden = false;
    reportState.textContent = failure ? "The report's index could not be made: " + failure : "";
    reportState.className = failure ? "failed-report" : "";
    reportIndex.disabled = !report["index.html"];
    // A button per file that has a page.
    results.forEach((result, i) => {
      if (!result.page || !report[result.page]) return;
      const button = element("button", "view", "view its report page");
      button.type = "button";
      button.dataset.page = result.page;
      button.addEventListener("click", () => {
        showPage(result.page);
        reportView.scrollIntoView();
      });
      items[i].appendChild(button);
    });
    if (report["index.html"]) showPage("index.html");
    else document.body.dataset.report = "none";
  }

  // The converter: a worker started when the page loads, its module made
  // ready at once, and kept from batch to batch (a batch then pays neither
  // the start nor the compilation). After a batch of large inputs it is
  // replaced, so that the memory they took is given back.
  function startWorker() {
    const source = new Blob([self.dorovodozWorkerSource || ""], { type: "text/javascript" });
    const url = URL.createObjectURL(source);
    try {
      worker = new Worker(url);
    } finally {
      URL.revokeObjectURL(url);
    }
    worker.onmessage = null;
    // A worker that fails to start is started again for the next batch,
    // which then says why.
    worker.onerror = (event) => {
      event.preventDefault();
      stopWorker();
    };
    // No file: the module is made ready, nothing converted.
    worker.postMessage({ id: 0, files: [], options: {}, epoch });
  }

  function stopWorker() {
    if (worker) worker.terminate();
    worker = null;
  }

  const largeBatch = 64 * 1024 * 1024;

  function finish(message, batch) {
    busy = false;
    if (batch && batch.reduce((size, file) => size + file.size, 0) > largeBatch) {
      stopWorker();
      startWorker();
    }
    state.textContent = message;
    button.disabled = files.length === 0;
    all.hidden = !results.some((result) => result && Object.keys(result.outputs || {}).length > 0) && !report;
    document.body.dataset.state = "done";
  }

  function convert() {
    if (busy || files.length === 0) return;
    for (const url of urls) URL.revokeObjectURL(url);
    urls = [];
    list.textContent = "";
    results = [];
    lastZip = null;
    dropReport();
    all.hidden = true;
    zipState.textContent = "";
    const batch = files;
    const items = batch.map((file) => {
      const item = element("li", "pending");
      item.appendChild(element("span", "name", file.name));
      item.appendChild(element("span", "status", "waiting"));
      list.appendChild(item);
      return item;
    });
    progress.max = batch.length;
    progress.value = 0;
    progress.hidden = false;
    state.textContent = "Converting…";
    document.body.dataset.state = "converting";
    button.disabled = true;
    let done = 0;
    const started = performance.now();
    busy = true;
    try {
      if (!worker) startWorker();
    } catch (error) {
      worker = null;
      finish("The converter could not start: " + (error && error.message ? error.message : error));
      return;
    }
    const id = ++batches;
    worker.onmessage = (event) => {
      const message = event.data;
      if (message.id !== id) return;
      if (message.type === "result") {
        results[message.index] = message.result;
        showResult(items[message.index], message.result);
        progress.value = ++done;
        state.textContent = done + " of " + batch.length + " converted";
      } else if (message.type === "done") {
        if (message.report) showReport(message.report, message.reportFailure, items);
        // The time from the click to the downloads, for the user (and
        // the benchmark, which reads it from the page).
        const ms = Math.round(performance.now() - started);
        document.body.dataset.ms = String(ms);
        finish(batch.length + (batch.length === 1 ? " file" : " files") + " converted in " +
          (ms < 1000 ? ms + " ms." : (ms / 1000).toFixed(1) + " s."), batch);
      }
    };
    worker.onerror = (event) => {
      event.preventDefault();
      const words = "The converter stopped: " + (event.message || "an error in the worker");
      for (let i = done; i < items.length; i++) {
        results[i] = { input: batch[i].name, status: "failed", failures: [words], notes: [], outputs: {} };
        showResult(items[i], results[i]);
      }
      progress.value = batch.length;
      stopWorker();
      finish(words);
    };
    worker.postMessage({ id, files: batch, options: options(), epoch });
  }

  button.addEventListener("click", convert);
  allButton.addEventListener("click", downloadAll);
  if (!self.dorovodozWorkerSource) {
    state.textContent = "dorovodoz-worker.js is missing: the converter cannot run.";
  } else {
    try {
      startWorker();
    } catch (error) {
      // Said when a conversion is asked for.
      worker = null;
    }
  }
  // For tests: the Blob behind a download link, the last zip made.
  self.dorovodozPage = { blobOf: (link) => blobs.get(link) || null, lastZip: () => lastZip };
})();
