// The converter page: files from the drop zone or the picker are converted
// by a worker (started from a blob: URL, with the module embedded in its
// script); each file's status, failures and notes are listed with its
// outputs, each one a download. Names and texts from the files are set as
// text only, never as markup.
(function () {
  "use strict";
  const drop = document.getElementById("drop");
  const picker = document.getElementById("picker");
  const chosen = document.getElementById("chosen");
  const button = document.getElementById("convert");
  const progress = document.getElementById("progress");
  const state = document.getElementById("state");
  const list = document.getElementById("results");
  let files = [];
  let worker = null;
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
    button.disabled = files.length === 0 || worker !== null;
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

  function options() {
    const chosenOptions = {};
    for (const box of document.querySelectorAll("#outputs input[type=checkbox]"))
      if (!box.disabled) chosenOptions[box.name] = box.checked;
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
        const blob = new Blob([result.outputs[name]]);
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
    } else if (!failed) {
      item.appendChild(element("div", "notes", "No output chosen for this file."));
    }
  }

  function finish(message) {
    if (worker) worker.terminate();
    worker = null;
    state.textContent = message;
    button.disabled = files.length === 0;
    document.body.dataset.state = "done";
  }

  function convert() {
    if (worker || files.length === 0) return;
    for (const url of urls) URL.revokeObjectURL(url);
    urls = [];
    list.textContent = "";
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
    try {
      const source = new Blob([self.dorovodozWorkerSource || ""], { type: "text/javascript" });
      const url = URL.createObjectURL(source);
      worker = new Worker(url);
      URL.revokeObjectURL(url);
    } catch (error) {
      finish("The converter could not start: " + (error && error.message ? error.message : error));
      return;
    }
    worker.onmessage = (event) => {
      const message = event.data;
      if (message.type === "result") {
        showResult(items[message.index], message.result);
        progress.value = ++done;
        state.textContent = done + " of " + batch.length + " converted";
      } else if (message.type === "done") {
        finish(batch.length + (batch.length === 1 ? " file" : " files") + " converted.");
      }
    };
    worker.onerror = (event) => {
      event.preventDefault();
      const words = "The converter stopped: " + (event.message || "an error in the worker");
      for (let i = done; i < items.length; i++)
        showResult(items[i], { input: batch[i].name, status: "failed", failures: [words], notes: [], outputs: {} });
      progress.value = batch.length;
      finish(words);
    };
    worker.postMessage({ files: batch, options: options(), epoch });
  }

  button.addEventListener("click", convert);
  if (!self.dorovodozWorkerSource) state.textContent = "dorovodoz-worker.js is missing: the converter cannot run.";
  // For tests: the Blob behind a download link.
  self.dorovodozPage = { blobOf: (link) => blobs.get(link) || null };
})();
