// Times the converter page (build-web/site/index.html) in headless
// Chromium, opened from file:, and measures its memory:
//   load     from the page's load to the report of every example shown in
//            its frame, RUNS times;
//   large    the large benchmark trace to text and XML, from the click on
//            Convert to its downloads as the page times it, RUNS times
//            (the converter started and ready, as a page keeps it);
//   memory   a 50 MB trace to text, in a fresh browser: the peak resident
//            memory of the tab's process (its renderer, where the worker runs).
// Prints one line per measure, medians in milliseconds, as JSON.
//   node page_bench.mjs --site DIR --modules DIR --chromium BIN --work DIR
//        --examples DIR --large FILE --huge FILE [--runs N]
import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";
import { pathToFileURL } from "node:url";

const args = { runs: "5" };
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].slice(2)] = process.argv[i + 1];
const runs = Number(args.runs);
const require = createRequire(path.resolve(args.modules, "..", "package.json"));
const puppeteer = (await import(pathToFileURL(require.resolve("puppeteer-core")).href)).default;
const url = pathToFileURL(path.resolve(args.site, "index.html")).href;
const examples = fs.readdirSync(args.examples).filter((name) => /\.(fsa|qdx|qdt)$/.test(name)).sort()
  .map((name) => path.resolve(args.examples, name));

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];

async function launch(profile) {
  return puppeteer.launch({
    executablePath: args.chromium,
    headless: true,
    userDataDir: path.join(args.work, profile),
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
}

// Chooses the files and the outputs, converts, and waits for the page to
// say it is done; then checks that every file converted. The time the
// page took from the click to the downloads, as it says it.
async function convert(page, files, boxes) {
  await (await page.$("#picker")).uploadFile(...files);
  await page.$$eval("input[type=checkbox]:not([disabled])", (all, on) => {
    for (const box of all) box.checked = on.includes(box.name);
  }, boxes);
  await page.click("#convert");
  await page.waitForFunction(() => document.body.dataset.state === "done", { polling: "mutation", timeout: 600000 });
  const statuses = await page.$$eval("#results > li .status", (all) => all.map((s) => s.textContent));
  if (statuses.length !== files.length || statuses.some((s) => s !== "ok" && s !== "partial"))
    throw new Error("not every file converted: " + JSON.stringify(statuses));
  return Number(await page.evaluate(() => document.body.dataset.ms));
}

async function reportBoxes(page) {
  const names = await page.$$eval("input[type=checkbox]:not([disabled])", (all) => all.map((b) => b.name));
  return names.includes("html") ? ["html"] : ["text"];
}

const browser = await launch("profile");
try {
  // From load to the report of the examples.
  const loads = [];
  let boxes;
  for (let r = 0; r < runs; r++) {
    const page = await browser.newPage();
    const start = Date.now();
    await page.goto(url, { waitUntil: "load" });
    boxes = boxes || (await reportBoxes(page));
    await convert(page, examples, boxes);
    // The report's index drawn in its frame.
    if (boxes[0] === "html")
      await page.waitForFunction(() => document.body.dataset.report === "shown", { polling: "mutation", timeout: 60000 });
    loads.push(Date.now() - start);
    await page.close();
  }
  console.log(JSON.stringify({ measure: "load", files: examples.length, outputs: boxes, median_ms: median(loads), runs: loads }));

  // The large trace to text and XML.
  const page = await browser.newPage();
  await page.goto(url, { waitUntil: "load" });
  const times = [];
  for (let r = 0; r < runs; r++) times.push(await convert(page, [path.resolve(args.large)], ["text", "xml"]));
  console.log(JSON.stringify({ measure: "large", bytes: fs.statSync(args.large).size, median_ms: median(times), runs: times }));
} finally {
  await browser.close();
}

// The peak resident memory of the renderer processes of a fresh browser,
// after the 50 MB trace is converted to text.
function rendererPeaks(browserPid) {
  const peaks = [];
  for (const pid of fs.readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8");
      if (!cmdline.includes("--type=renderer")) continue;
      const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
      const ppid = Number(/PPid:\s*(\d+)/.exec(status)[1]);
      const hwm = Number(/VmHWM:\s*(\d+)/.exec(status)[1]);
      // Renderers are children of the browser or of its zygote.
      const parent = fs.readFileSync(`/proc/${ppid}/status`, "utf8");
      const grand = Number(/PPid:\s*(\d+)/.exec(parent)[1]);
      if (ppid === browserPid || grand === browserPid || Number(/PPid:\s*(\d+)/.exec(fs.readFileSync(`/proc/${grand}/status`, "utf8"))[1]) === browserPid)
        peaks.push(hwm * 1024);
    } catch {
      // a process that ended meanwhile
    }
  }
  return peaks;
}

const fresh = await launch("profile-memory");
try {
  const page = await fresh.newPage();
  await page.goto(url, { waitUntil: "load" });
  const ms = await convert(page, [path.resolve(args.huge)], ["text"]);
  const peaks = rendererPeaks(fresh.process().pid);
  console.log(JSON.stringify({ measure: "memory", bytes: fs.statSync(args.huge).size, ms, peak_renderer_bytes: Math.max(...peaks), renderers: peaks }));
} finally {
  await fresh.close();
}
