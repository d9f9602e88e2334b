// The converter page (build-web/site/index.html) in headless Chromium,
// opened from file:. The examples, a copy of one cut short under a hostile
// name and an empty file are chosen through the file picker and converted
// twice (text and XML with JSON; FASTQ, TSV and pictures), and for each file:
//   - its status is tracelet's (ok exactly when tracelet exits 0), its
//     failures are tracelet's words, its downloads are tracelet's outputs by
//     name and, every one, byte for byte (the Blob behind the link);
//   - the hostile name is shown as text, never as markup;
// and throughout: no request but file:, blob: and data: URLs, no console
// error or page error (the worker's included), a Content-Security-Policy with connect-src 'none'.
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

function native(name, flags) {
  const out = path.join(args.work, "native");
  fs.rmSync(out, { recursive: true, force: true });
  fs.mkdirSync(out, { recursive: true });
  let status = 0, stderr = "";
  try {
    execFileSync(path.resolve(args.tracelet), ["-s", ...flags, "-o", out, "--", name],
      { cwd: inputs, stdio: ["ignore", "ignore", "pipe"], env: { ...process.env, SOURCE_DATE_EPOCH: EPOCH, TZ: "UTC" } });
  } catch (e) {
    status = e.status;
    stderr = e.stderr.toString();
  }
  const outputs = {};
  for (const file of fs.readdirSync(out)) outputs[file] = fs.readFileSync(path.join(out, file));
  const prefix = "tracelet: " + name + ": ";
  const failures = stderr.split("\n").filter((line) => line.startsWith(prefix)).map((line) => line.slice(prefix.length));
  return { status, failures, outputs };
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
    if (/^(file|blob|data):/.test(url)) request.continue();
    else {
      requests.push(url);
      request.abort();
    }
  });
  const url = pathToFileURL(path.join(args.site, "index.html")).href + "#source-date-epoch=" + EPOCH;
  await page.goto(url, { waitUntil: "load" });

  const csp = await page.$eval("meta[http-equiv=Content-Security-Policy]", (m) => m.content).catch(() => "");
  check("the page's policy allows no connection", /(^|;)\s*connect-src 'none'/.test(csp), csp);
  check("the page's policy names no remote source", !/https?:|\*/.test(csp), csp);
  check("rdml is shown and disabled", await page.$eval("#outputs input[name=rdml]", (box) => box.disabled));

  const picker = await page.$("#picker");
  await picker.uploadFile(...files.map((name) => path.join(inputs, name)));
  check("the picker's files are listed", await page.$eval("#chosen", (p, n) => p.textContent.startsWith(n + " files"), files.length));

  const runs = [
    { boxes: ["text", "xml", "json"], flags: ["-t", "-x", "--json"] },
    { boxes: ["fastq", "trim", "tsv", "picture"], flags: ["--fastq", "--trim", "--tsv", "-g"] },
  ];
  for (const run of runs) {
    await page.$$eval("#outputs input[type=checkbox]:not([disabled])", (boxes, on) => {
      for (const box of boxes) box.checked = on.includes(box.name);
    }, run.boxes);
    await page.click("#convert");
    await page.waitForFunction(() => document.body.dataset.state === "done", { timeout: 120000 });
    const shown = await page.$$eval("#results > li", (items) => items.map((item) => ({
      name: item.querySelector(".name").textContent,
      status: item.querySelector(".status").textContent,
      failures: [...item.querySelectorAll(".failure")].map((f) => f.textContent),
      links: [...item.querySelectorAll("a[download]")].map((a) => a.download),
    })));
    const bar = await page.$eval("#progress", (p) => [p.value, p.max]);
    check(run.boxes + ": the progress bar is full", bar[0] === files.length && bar[1] === files.length, bar);
    check(run.boxes + ": a row per file", shown.length === files.length, shown.length);
    for (let i = 0; i < Math.min(files.length, shown.length); i++) {
      const name = files[i], row = shown[i], n = native(name, run.flags);
      const what = run.boxes + " " + JSON.stringify(name);
      check(what + ": named as given", row.name === name, row.name);
      check(what + ": status", (row.status === "ok") === (n.status === 0), row.status + " vs exit " + n.status);
      check(what + ": failures", JSON.stringify(row.failures) === JSON.stringify(n.failures), [row.failures, n.failures]);
      const names = Object.keys(n.outputs).sort();
      check(what + ": downloads", JSON.stringify([...row.links].sort()) === JSON.stringify(names), [row.links, names]);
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
        check(what + ": " + output + " is tracelet's", Buffer.from(base64, "base64").equals(n.outputs[output]));
      }
    }
    check(run.boxes + ": some files convert", shown.some((row) => row.status === "ok"));
    check(run.boxes + ": the cut file fails", shown.some((row) => row.name === hostile && row.status !== "ok"));
  }
  check("the hostile name made no element", await page.evaluate(() => document.querySelectorAll("img").length === 0 && document.title !== "owned"));
  await page.screenshot({ path: path.join(args.work, "page.png"), fullPage: true });
  // A file dropped on the drop zone takes the place of those chosen.
  const dropped = "run_5dye.fsa";
  await page.evaluate((name, base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], name));
    document.getElementById("drop").dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, dropped, fs.readFileSync(path.join(inputs, dropped)).toString("base64"));
  await page.$$eval("#outputs input[type=checkbox]:not([disabled])", (boxes) => { for (const box of boxes) box.checked = box.name === "json"; });
  await page.click("#convert");
  await page.waitForFunction(() => document.body.dataset.state === "done", { timeout: 120000 });
  const json = await page.evaluate(async (output) => {
    const rows = document.querySelectorAll("#results > li");
    const link = rows.length === 1 ? rows[0].querySelector(`a[data-output="${CSS.escape(output)}"]`) : null;
    return link ? new TextDecoder().decode(await window.dorovodozPage.blobOf(link).arrayBuffer()) : null;
  }, dropped + ".json");
  const nativeJson = native(dropped, ["--json"]).outputs[dropped + ".json"];
  check("a dropped file converts alone, its JSON tracelet's", json !== null && nativeJson !== undefined && Buffer.from(json).equals(nativeJson));
} finally {
  await browser.close();
}
check("no request left the page", requests.length === 0, requests);
check("no console or page error", errors.length === 0, errors);
console.log(passed + " passed, " + failed + " failed");
process.exit(failed === 0 ? 0 : 1);
