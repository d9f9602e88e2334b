// The converter page (build-web/site/index.html) in headless Chromium,
// opened from file:. The examples, a copy of one cut short under a hostile
// name and an empty file are chosen through the file picker and converted
// twice (text and XML with JSON and the report; FASTQ, TSV and pictures),
// then a hostile corpus (bad files of every sort, hostile and folder-like
// names, good files between them) is dropped and converted with the
// report, and for each file:
//   - its status is tracelet's (ok exactly when tracelet exits 0), its
//     failures are tracelet's words, its downloads are tracelet's outputs by
//     name and, every one, byte for byte (the Blob behind the link);
//   - the hostile name is shown as text, never as markup;
// for each batch, the zip of all outputs is downloaded, unpacked and
// compared file for file with tracelet's outputs of the batch (and its
// --html folder in report/), and with the report, its index is shown in
// the frame and a file's page opens from the index's link;
// and throughout: no request but file:, blob: and data: URLs, no console
// error or page error (the worker's included), no dialog, a
// Content-Security-Policy with connect-src 'none'.
// tracelet and the page run with the dumps' creation time and zone fixed.
//   node page_test.mjs --site DIR --tracelet BIN --examples DIR --work DIR
//                      --modules DIR --chromium BIN
import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";
import { execFileSync } from "node:child_process";
import { pathToFileURL } from "node:url";

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].slice(2)] = path.resolve(process.argv[i + 1]);
const require = createRequire(path.resolve(args.modules, "..", "package.json"));
const puppeteer = (await import(pathToFileURL(require.resolve("puppeteer-core")).href)).default;

const EPOCH = "1700000000";
let passed = 0, failed = 0;
function check(name, ok, detail) {
  if (ok) ++passed;
  else {
    ++failed;
    console.log("FAIL: " + name + (detail !== undefined ? ": " + (typeof detail === "string" ? detail : JSON.stringify(detail)) : ""));
  }
}

// The inputs: the examples, and two that fail.
const inputs = path.join(args.work, "inputs");
fs.mkdirSync(inputs, { recursive: true });
for (const name of fs.readdirSync(args.examples).sort())
  if (/\.(fsa|qdx|qdt)$/.test(name)) fs.copyFileSync(path.join(args.examples, name), path.join(inputs, name));
const hostile = "<img src=x onerror=\"document.title='owned'\">&amp; x.fsa";
const whole = fs.readFileSync(path.join(args.examples, "run_4dye.fsa"));
fs.writeFileSync(path.join(inputs, hostile), whole.subarray(0, 200));
fs.writeFileSync(path.join(inputs, "empty.fsa"), new Uint8Array(0));
const files = fs.readdirSync(inputs).sort();

// tracelet on the names (in folder) with flags, and with html its report
// in a folder of its own: its exit status, the failures of the first name,
// its outputs and the report's files ({name: bytes}).
function native(name, flags, html = false, folder = inputs) {
  const names = Array.isArray(name) ? name : [name];
  const out = path.join(args.work, "native"), report = path.join(args.work, "native-report");
  for (const dir of [out, report]) fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(out, { recursive: true });
  let status = 0, stderr = "";
  try {
    execFileSync(path.resolve(args.tracelet), ["-s", ...flags, ...(html ? ["--html", report] : []), "-o", out, "--", ...names],
      { cwd: folder, stdio: ["ignore", "ignore", "pipe"], env: { ...process.env, SOURCE_DATE_EPOCH: EPOCH, TZ: "UTC" } });
  } catch (e) {
    status = e.status;
    stderr = e.stderr.toString();
  }
  const read = (dir) => {
    const files = {};
    if (fs.existsSync(dir)) for (const file of fs.readdirSync(dir)) files[file] = fs.readFileSync(path.join(dir, file));
    return files;
  };
  const prefix = "tracelet: " + names[0] + ": ";
  const failures = stderr.split("\n").filter((line) => line.startsWith(prefix)).map((line) => line.slice(prefix.length));
  return { status, failures, outputs: read(out), report: read(report) };
}

// The files below dir, by their paths in it.
function tree(dir, below = "") {
  const files = {};
  for (const entry of fs.readdirSync(path.join(dir, below), { withFileTypes: true })) {
    const name = below ? below + "/" + entry.name : entry.name;
    if (entry.isDirectory()) Object.assign(files, tree(dir, name));
    else files[name] = fs.readFileSync(path.join(dir, name));
  }
  return files;
}

// The hostile corpus: each file as the page is given it (shown) and as
// tracelet is (a file of its base name in the corpus folder); bad files of
// every sort, the good ones between them.
const corpus = path.join(args.work, "hostile");
fs.mkdirSync(corpus, { recursive: true });
const trace = fs.readFileSync(path.join(args.examples, "run_4dye.fsa"));
const plate = fs.readFileSync(path.join(args.examples, "plate_96.qdt"));
const edited = (bytes, edit) => {
  const copy = Buffer.from(bytes);
  edit(copy);
  return copy;
};
const hostileCorpus = [
  { shown: "run_le.fsa", bytes: fs.readFileSync(path.join(args.examples, "run_le.fsa")), good: true },
  { shown: "cut trace.fsa", bytes: trace.subarray(0, 300) },
  { shown: "wrong magic.fsa", bytes: edited(trace, (b) => b.write("XRIF", 0)) },
  // The directory claims 32767 entries in 2 GB; an entry claims 2 GB.
  { shown: "huge directory.fsa", bytes: edited(trace, (b) => { b.writeUInt32BE(0x7fff, 18); b.writeUInt32BE(0x7ffffff0, 22); }) },
  { shown: "huge entry.fsa", bytes: edited(trace, (b) => b.writeUInt32BE(0x7ffffff0, 0x80 + 16)) },
  { shown: "run_4dye.fsa", bytes: trace, good: true },
  { shown: "cut plate.qdt", bytes: plate.subarray(0, 1500) },
  { shown: "wrong magic.qdx", bytes: edited(plate, (b) => b.write("QDX9", 0)) },
  { shown: "<svg onload=\"document.title='owned'\">'q' \"qq\" &lt;.fsa", bytes: trace.subarray(0, 5000) },
  { shown: "nothing.qdx", bytes: new Uint8Array(0) },
  { shown: "plate_96.qdt", bytes: plate, good: true },
  // Names of a folder's file: only the base name is the file's.
  { shown: "../../escape.fsa", bytes: trace.subarray(0, 128) },
  { shown: "C:\\evil\\..\\back slash.qdx", bytes: plate.subarray(0, 64) },
  { shown: "/etc/absolute.fsa", bytes: new Uint8Array(3) },
  { shown: "folder/run_5dye.fsa", bytes: fs.readFileSync(path.join(args.examples, "run_5dye.fsa")), good: true },
];
for (const item of hostileCorpus) {
  item.disk = item.shown.split(/[\\/]/).pop();
  fs.writeFileSync(path.join(corpus, item.disk), item.bytes);
  item.lastModified = fs.statSync(path.join(corpus, item.disk)).mtimeMs;
}

const browser = await puppeteer.launch({
  executablePath: args.chromium,
  headless: true,
  userDataDir: path.join(args.work, "profile"),
  env: { ...process.env, TZ: "UTC" },
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync"],
});
const errors = [], requests = [];
try {
  const page = await browser.newPage();
  page.on("console", (message) => { if (message.type() === "error") errors.push("console: " + message.text()); });
  page.on("pageerror", (error) => errors.push("page: " + error.message));
  page.on("dialog", (dialog) => { errors.push("dialog: " + dialog.message()); dialog.dismiss(); });
  await page.setRequestInterception(true);
  page.on("request", (request) => {
    const url = request.url();
    if (/^(file|blob|data|about):/.test(url)) request.continue();
    else {
      requests.push(url);
      request.abort();
    }
  });
  const downloads = path.join(args.work, "downloads");
  fs.mkdirSync(downloads, { recursive: true });
  const session = await browser.target().createCDPSession();
  await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  const url = pathToFileURL(path.join(args.site, "index.html")).href + "#source-date-epoch=" + EPOCH;
  await page.goto(url, { waitUntil: "load" });

  const csp = await page.$eval("meta[http-equiv=Content-Security-Policy]", (m) => m.content).catch(() => "");
  check("the page's policy allows no connection", /(^|;)\s*connect-src 'none'/.test(csp), csp);
  check("the page's policy names no remote source", !/https?:|\*/.test(csp), csp);
  check("rdml is offered", await page.$eval("#outputs input[name=rdml]", (box) => !box.disabled));

  // The batch's rows against tracelet on each file alone, the zip against
  // tracelet on the whole batch, and the report shown. batch: [{shown,
  // disk}] in the page's order, the files in folder.
  async function checkBatch(what, batch, folder, run) {
    const html = run.boxes.includes("html");
    const flags = run.flags;
    await page.waitForFunction((html) => document.body.dataset.state === "done" &&
      (!html || ["shown", "none"].includes(document.body.dataset.report)), { timeout: 120000 }, html);
    const shown = await page.$$eval("#results > li", (items) => items.map((item) => ({
      name: item.querySelector(".name").textContent,
      status: item.querySelector(".status").textContent,
      failures: [...item.querySelectorAll(".failure")].map((f) => f.textContent),
      links: [...item.querySelectorAll("a[download]")].map((a) => a.download),
      page: item.querySelector("button.view") ? item.querySelector("button.view").dataset.page : null,
    })));
    const bar = await page.$eval("#progress", (p) => [p.value, p.max]);
    check(what + ": the progress bar is full", bar[0] === batch.length && bar[1] === batch.length, bar);
    check(what + ": a row per file", shown.length === batch.length, shown.length);
    for (let i = 0; i < Math.min(batch.length, shown.length); i++) {
      const file = batch[i], row = shown[i], n = native(file.disk, flags, html, folder);
      const which = what + " " + JSON.stringify(file.shown);
      check(which + ": named as given", row.name === file.shown, row.name);
      check(which + ": status", (row.status === "ok") === (n.status === 0), row.status + " vs exit " + n.status);
      if (file.good !== undefined) check(which + ": " + (file.good ? "converts" : "fails"), (row.status === "ok") === file.good, row.status);
      check(which + ": failures", JSON.stringify(row.failures) === JSON.stringify(n.failures), [row.failures, n.failures]);
      const names = Object.keys(n.outputs).sort();
      check(which + ": downloads", JSON.stringify([...row.links].sort()) === JSON.stringify(names), [row.links, names]);
      for (const output of names) {
        if (!row.links.includes(output)) continue;
        const base64 = await page.evaluate(async (index, output) => {
          const link = [...document.querySelectorAll("#results > li")][index].querySelector(`a[data-output="${CSS.escape(output)}"]`);
          const blob = window.dorovodozPage.blobOf(link);
          const bytes = new Uint8Array(await blob.arrayBuffer());
          let text = "";
          for (let k = 0; k < bytes.length; k += 0x8000) text += String.fromCharCode(...bytes.subarray(k, k + 0x8000));
          return btoa(text);
        }, i, output);
        check(which + ": " + output + " is tracelet's", Buffer.from(base64, "base64").equals(n.outputs[output]));
      }
      if (html) {
        const pages = Object.keys(n.report).filter((name) => !["index.html", "report.js", "report.css"].includes(name));
        check(which + ": a report page exactly when tracelet draws one", JSON.stringify(row.page ? [row.page] : []) === JSON.stringify(pages), [row.page, pages]);
      }
    }

    // The zip of the batch, downloaded and unpacked, against tracelet's
    // outputs of the whole batch and its report folder.
    const whole = native(batch.map((file) => file.disk), flags, html, folder);
    const expected = { ...whole.outputs };
    for (const [name, bytes] of Object.entries(whole.report)) expected["report/" + name] = bytes;
    for (const file of fs.readdirSync(downloads)) fs.rmSync(path.join(downloads, file));
    await page.click("#download-all");
    const zip = path.join(downloads, "dorovodoz-outputs.zip");
    for (let waited = 0; !fs.existsSync(zip) && waited < 200; waited++) await new Promise((resolve) => setTimeout(resolve, 50));
    check(what + ": the zip is downloaded", fs.existsSync(zip), fs.readdirSync(downloads));
    if (fs.existsSync(zip)) {
      const names = execFileSync("zipinfo", ["-1", zip]).toString().split("\n").filter((line) => line !== "");
      check(what + ": no name in the zip leaves its folder", names.every((name) =>
        !name.startsWith("/") && !name.includes("\\") && !name.split("/").includes("..")), names);
      const unpacked = path.join(args.work, "unpacked");
      fs.rmSync(unpacked, { recursive: true, force: true });
      let unpackedOk = true;
      try {
        // unzip checks each entry's CRC-32 as it unpacks.
        execFileSync("unzip", ["-q", zip, "-d", unpacked], { stdio: ["ignore", "ignore", "pipe"] });
      } catch (e) {
        unpackedOk = false;
        check(what + ": the zip unpacks", false, e.stderr.toString());
      }
      if (unpackedOk) {
        const got = tree(unpacked);
        const gotNames = Object.keys(got).sort(), expectedNames = Object.keys(expected).sort();
        check(what + ": the zip holds tracelet's files", JSON.stringify(gotNames) === JSON.stringify(expectedNames), [gotNames, expectedNames]);
        for (const name of expectedNames)
          if (got[name]) check(what + ": zip " + name + " is tracelet's", got[name].equals(expected[name]));
      }
    }

    if (!html) {
      check(what + ": no report without the box", await page.$eval("#report", (section) => section.hidden));
      return;
    }
    // The index in the frame, then a file's page from the index's link.
    const frame = await (await page.$("#report-frame")).contentFrame();
    const index = await frame.evaluate(() => ({
      rows: document.querySelectorAll("tbody tr").length,
      styled: getComputedStyle(document.body).fontFamily.includes("system-ui"),
      page: document.body.dataset.page,
    }));
    const rows = batch.length;
    check(what + ": the index is shown, styled", index.page === "index" && index.rows >= rows && index.styled, index);
    const good = shown.findIndex((row) => row.status === "ok" && row.page);
    if (good >= 0) {
      const name = shown[good].page;
      await frame.evaluate((name) => {
        const link = [...document.querySelectorAll("a[href]")].find((a) => decodeURIComponent(a.getAttribute("href")) === name);
        link.click();
      }, name);
      await page.waitForFunction((name) => document.body.dataset.report === "shown" &&
        document.getElementById("report-frame").dataset.page === name, { timeout: 30000 }, name);
      const opened = await (await page.$("#report-frame")).contentFrame();
      const drawn = await opened.evaluate(() => ({ page: document.body.dataset.page, pictures: document.querySelectorAll("svg, canvas").length, back: document.querySelectorAll('a[href="index.html"]').length }));
      check(what + ": " + name + " opens from the index, its script run", drawn.page !== "index" && drawn.pictures > 0 && drawn.back > 0, drawn);
      await opened.evaluate(() => document.querySelector('a[href="index.html"]').click());
      await page.waitForFunction(() => document.body.dataset.report === "shown" &&
        document.getElementById("report-frame").dataset.page === "index.html", { timeout: 30000 });
    }
    const inert = await (await page.$("#report-frame")).contentFrame().then((f) => f.evaluate(() =>
      document.querySelectorAll("img:not([src^='data:']), svg[onload], [onerror]").length === 0 && document.title !== "owned"));
    check(what + ": hostile names stay text in the report", inert);
  }

  async function setBoxes(boxes) {
    await page.$$eval("#outputs input[type=checkbox]:not([disabled]), #settings input[type=checkbox]", (all, on) => {
      for (const box of all) {
        box.checked = on.includes(box.name);
        box.dispatchEvent(new Event("change"));
      }
    }, boxes);
  }

  const picker = await page.$("#picker");
  await picker.uploadFile(...files.map((name) => path.join(inputs, name)));
  check("the picker's files are listed", await page.$eval("#chosen", (p, n) => p.textContent.startsWith(n + " files"), files.length));

  const runs = [
    { boxes: ["text", "xml", "json", "html"], flags: ["-t", "-x", "--json"] },
    { boxes: ["fastq", "trim", "tsv", "picture", "rdml"], flags: ["--fastq", "--trim", "--tsv", "-g", "--rdml"] },
  ];
  const picked = files.map((name) => ({ shown: name, disk: name }));
  for (const run of runs) {
    await setBoxes(run.boxes);
    await page.click("#convert");
    await checkBatch(run.boxes.join(","), picked, inputs, run);
    const rows = await page.$$eval("#results > li", (items) => items.map((item) => [item.querySelector(".name").textContent, item.querySelector(".status").textContent]));
    check(run.boxes + ": some files convert", rows.some((row) => row[1] === "ok"));
    check(run.boxes + ": the cut file fails", rows.some((row) => row[0] === hostile && row[1] !== "ok"));
  }
  check("the hostile name made no element", await page.evaluate(() => document.querySelectorAll("img").length === 0 && document.title !== "owned"));
  await page.screenshot({ path: path.join(args.work, "page.png"), fullPage: true });

  // Files dropped on the drop zone take the place of those chosen.
  async function dropFiles(batch) {
    await page.evaluate((batch) => {
      const transfer = new DataTransfer();
      for (const file of batch) {
        const bytes = Uint8Array.from(atob(file.base64), (c) => c.charCodeAt(0));
        transfer.items.add(new File([bytes], file.name, { lastModified: file.lastModified }));
      }
      document.getElementById("drop").dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, batch.map((file) => ({ name: file.shown, base64: Buffer.from(file.bytes).toString("base64"), lastModified: file.lastModified })));
  }

  // The hostile corpus in one batch: each bad file fails alone, in
  // tracelet's words; each good one converts as tracelet does.
  await dropFiles(hostileCorpus);
  const hostileRun = { boxes: ["text", "xml", "html"], flags: ["-t", "-x"] };
  await setBoxes(hostileRun.boxes);
  await page.click("#convert");
  await checkBatch("hostile corpus", hostileCorpus, corpus, hostileRun);
  check("the hostile corpus made no element and ran nothing", await page.evaluate(() =>
    document.querySelectorAll("img, svg").length === 0 && document.title !== "owned"));
  await page.screenshot({ path: path.join(args.work, "hostile.png"), fullPage: true });

  // Names a batch of dropped files may share, or that would be the index:
  // every file keeps its outputs and its own page, and the zip's names are
  // told apart and stay plain.
  const le = fs.readFileSync(path.join(args.examples, "run_le.fsa"));
  const named = [
    { shown: "index", bytes: le },
    { shown: "twice.fsa", bytes: le },
    { shown: "twice.fsa", bytes: trace },
    { shown: "a:b.fsa", bytes: le },
  ];
  const namesFolder = path.join(args.work, "names");
  fs.mkdirSync(namesFolder, { recursive: true });
  for (const item of named) {
    const file = path.join(namesFolder, item.shown);
    fs.writeFileSync(file, item.bytes);
    item.lastModified = fs.statSync(file).mtimeMs;
  }
  await dropFiles(named);
  await setBoxes(["text", "html"]);
  await page.click("#convert");
  await page.waitForFunction(() => document.body.dataset.state === "done" && document.body.dataset.report === "shown", { timeout: 120000 });
  const namedRows = await page.$$eval("#results > li", (items) => items.map((item) => [item.querySelector(".status").textContent,
    item.querySelector("button.view") ? item.querySelector("button.view").dataset.page : null]));
  check("names: each file converts with a page of its own", JSON.stringify(namedRows) === JSON.stringify([
    ["ok", "index (2).html"], ["ok", "twice.fsa.html"], ["ok", "twice.fsa (2).html"], ["ok", "a:b.fsa.html"]]), namedRows);
  const indexLinks = await (await page.$("#report-frame")).contentFrame().then((f) => f.evaluate(() =>
    [...document.querySelectorAll("tbody a[href]")].map((a) => decodeURIComponent(a.getAttribute("href")))));
  check("names: the index links each file's page", JSON.stringify([...new Set(indexLinks)].sort()) === JSON.stringify(
    ["a:b.fsa.html", "index (2).html", "twice.fsa (2).html", "twice.fsa.html"]), indexLinks);
  for (const file of fs.readdirSync(downloads)) fs.rmSync(path.join(downloads, file));
  await page.click("#download-all");
  const namesZip = path.join(downloads, "dorovodoz-outputs.zip");
  for (let waited = 0; !fs.existsSync(namesZip) && waited < 200; waited++) await new Promise((resolve) => setTimeout(resolve, 50));
  const zipped = fs.existsSync(namesZip) ? execFileSync("zipinfo", ["-1", namesZip]).toString().split("\n").filter((line) => line !== "") : [];
  check("names: the zip tells the names apart", JSON.stringify(zipped) === JSON.stringify([
    "index.txt", "twice.fsa.txt", "twice.fsa (2).txt", "a_b.fsa.txt", "report/a_b.fsa.html", "report/index (2).html",
    "report/index.html", "report/report.css", "report/report.js", "report/twice.fsa (2).html", "report/twice.fsa.html"]), zipped);
  if (zipped.length) {
    const unpacked = path.join(args.work, "unpacked");
    fs.rmSync(unpacked, { recursive: true, force: true });
    execFileSync("unzip", ["-q", namesZip, "-d", unpacked]);
    // The second "twice.fsa" is the 4-dye trace: its text is tracelet's of that file.
    fs.writeFileSync(path.join(namesFolder, "twice.fsa"), trace);
    fs.utimesSync(path.join(namesFolder, "twice.fsa"), new Date(named[2].lastModified), new Date(named[2].lastModified));
    const second = native("twice.fsa", ["-t"], false, namesFolder).outputs["twice.fsa.txt"];
    check("names: the second file's outputs are its own", second !== undefined &&
      fs.readFileSync(path.join(unpacked, "twice.fsa (2).txt")).equals(second));
  }

  // A file dropped alone, with the settings: verbose and a tag selection.
  const dropped = "run_5dye.fsa";
  await dropFiles([{ shown: dropped, bytes: fs.readFileSync(path.join(inputs, dropped)), lastModified: fs.statSync(path.join(inputs, dropped)).mtimeMs }]);
  await setBoxes(["json", "text", "verbose"]);
  await page.$eval("#settings input[name=tags]", (input) => { input.value = "DATA,PBAS"; });
  await page.click("#convert");
  await page.waitForFunction(() => document.body.dataset.state === "done", { timeout: 120000 });
  const got = await page.evaluate(async (names) => {
    const rows = document.querySelectorAll("#results > li");
    const out = {};
    for (const name of names) {
      const link = rows.length === 1 ? rows[0].querySelector(`a[data-output="${CSS.escape(name)}"]`) : null;
      out[name] = link ? new TextDecoder().decode(await window.dorovodozPage.blobOf(link).arrayBuffer()) : null;
    }
    return out;
  }, [dropped + ".json", dropped + ".txt"]);
  const nativeDropped = native(dropped, ["--json", "-t", "-v", "-T", "DATA,PBAS"]).outputs;
  for (const name of [dropped + ".json", dropped + ".txt"])
    check("a dropped file converts alone, with verbose and tags: its " + name + " is tracelet's",
      got[name] !== null && nativeDropped[name] !== undefined && Buffer.from(got[name]).equals(nativeDropped[name]));
  // A tag name that is refused fails the file with the words.
  await page.$eval("#settings input[name=tags]", (input) => { input.value = "NOPE"; });
  await page.click("#convert");
  await page.waitForFunction(() => document.body.dataset.state === "done", { timeout: 120000 });
  const refused = await page.$$eval("#results > li .failure", (failures) => failures.map((f) => f.textContent));
  check("a refused tag name is said", refused.length === 1 && refused[0] === "unknown tag name 'NOPE'", refused);
  await page.$eval("#settings input[name=tags]", (input) => { input.value = ""; });

  // The minimum confidence goes with the genotype calls, as tracelet's
  // --min-confidence does.
  await setBoxes(["text"]);
  check("the minimum confidence waits for genotypes", await page.$eval("#settings input[name=min_confidence]", (input) => input.disabled));
  const plateFile = "genotypes_384.qdx";
  await dropFiles([{ shown: plateFile, bytes: fs.readFileSync(path.join(inputs, plateFile)), lastModified: fs.statSync(path.join(inputs, plateFile)).mtimeMs }]);
  await setBoxes(["genotypes"]);
  await page.$eval("#settings input[name=min_confidence]", (input) => { input.value = "0.97"; });
  await page.click("#convert");
  await page.waitForFunction(() => document.body.dataset.state === "done", { timeout: 120000 });
  const calls = await page.evaluate(async () => {
    const out = {};
    for (const link of document.querySelectorAll("#results > li a[data-output]"))
      out[link.dataset.output] = new TextDecoder().decode(await window.dorovodozPage.blobOf(link).arrayBuffer());
    return out;
  });
  const nativeCalls = native(plateFile, ["--genotypes", "--min-confidence", "0.97"]).outputs;
  const callNames = Object.keys(nativeCalls).sort();
  check("genotypes with a minimum confidence: tracelet's outputs", JSON.stringify(Object.keys(calls).sort()) === JSON.stringify(callNames) &&
    callNames.length > 0 && callNames.every((name) => Buffer.from(calls[name]).equals(nativeCalls[name])), Object.keys(calls));
  // (The example's calls are all of confidence 1: no threshold changes them.)
  await page.$eval("#settings input[name=min_confidence]", (input) => { input.value = "2"; });
  await page.click("#convert");
  await page.waitForFunction(() => document.body.dataset.state === "done", { timeout: 120000 });
  const refusedConfidence = await page.$$eval("#results > li .failure", (failures) => failures.map((f) => f.textContent));
  check("a minimum confidence out of range is said", JSON.stringify(refusedConfidence) === JSON.stringify(["min_confidence is a number from 0 to 1"]), refusedConfidence);
} finally {
  await browser.close();
}
check("no request left the page", requests.length === 0, requests);
check("no console or page error, no dialog", errors.length === 0, errors);
console.log(passed + " passed, " + failed + " failed");
process.exit(failed === 0 ? 0 : 1);
