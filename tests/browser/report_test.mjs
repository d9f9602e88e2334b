// The HTML report in headless Chromium. tracelet --html writes the report of
// the examples, of copies of them under awkward names (spaces, '#', '%',
// letters beyond ASCII), of hostile and large fixtures and of a file cut
// short; the hand-made pages of fixture_pages.mjs add the cases the
// converter's files do not reach. Every page is opened and checked:
//   - no console error, no dialog, no request but files of the report folder;
//   - names from the data shown as text, never as markup;
//   - index: opens in the files' natural order (r1, r2, r10), sorts by a
//     click on a header (numbers as numbers, empty last), filters, links
//     every page (pages in folders too), loads its thumbnails; a bar of one
//     file stays in sight in the histogram beside one of 150;
//   - trace: wheel, keys, drag and buttons move the view; a click on a base
//     in the sequence pane centres it and its letter is drawn; every dye's
//     colour is in the plot area of a screenshot, and leaves it when the dye
//     is hidden; a redraw reads about two blocks per pixel column however
//     long the trace (the time of a redraw is measured with --bench only);
//     the input's status and its sizing are shown; an empty plot (no
//     channels, every dye hidden) says so and labels no signal axis;
//   - plate: the text of a well on click and hover, the detectors' colours;
//   - qPCR results (a plate's page with them, and pages of RDML results made
//     by make_report_fixtures --qpcr): each run's curves and thresholds in
//     its targets' colours on a log axis, the log/linear switch, a click on
//     a well of the map highlighting its curves and a second letting them
//     go, a click on a curve selecting its well on the map, each standard
//     curve with its equation, a row per curve in the results, hostile run,
//     target and sample names as text, a failed analysis saying why;
//   - melt results and relative quantities (on the same pages): each run's
//     melt curves in their targets' colours with their peaks marked, the
//     derivative/fluorescence switch, a click on a well or a curve
//     selecting the well in the melt plot, the amplification plot and the
//     map alike; a bar and an error bar per quantity on a log axis, the
//     rows without one listed with their flags;
//   - genotype calls (a plate's page with them, made by make_report_fixtures
//     --qpcr): per marker a mark per well in its call's colour, a marker
//     that failed saying why, the map coloured by the calls, a click on a
//     point pinning its well on the map and telling its call, a click on a
//     well ringing its point.
//
//   node report_test.mjs --tracelet BIN --fixtures BIN --source DIR --work DIR
//                        --modules DIR [--chromium BIN] [--bench] [--no-tracelet]
//                        [--pictures DIR]
// --pictures DIR checks nothing: it makes the README's pictures of the
// report of the examples, report_index.png and report_trace.png, in DIR,
// each naming in a PNG text chunk ("Source") the example files it shows
// and their SHA-256 (report_pictures_current.py compares them).
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { createRequire } from "node:module";
import { execFileSync } from "node:child_process";
import { pathToFileURL, fileURLToPath } from "node:url";
import { writeFixturePages, writeHistogramIndex, HOSTILE_SAMPLES } from "./fixture_pages.mjs";

const args = { chromium: "/usr/bin/chromium", bench: false, tracelet: null };
for (let i = 2; i < process.argv.length; ++i) {
  const a = process.argv[i];
  if (a === "--bench") args.bench = true;
  else if (a === "--no-tracelet") args.noTracelet = true;
  else if (a.startsWith("--")) args[a.slice(2)] = process.argv[++i];
}
for (const need of ["source", "work", "modules"]) {
  if (!args[need]) {
    console.error("report_test: --" + need + " is missing");
    process.exit(2);
  }
}
if (!args.noTracelet && (!args.tracelet || !args.fixtures)) {
  console.error("report_test: --tracelet and --fixtures are missing (or --no-tracelet)");
  process.exit(2);
}

const require = createRequire(path.resolve(args.modules, "..", "package.json"));
const puppeteer = (await import(pathToFileURL(require.resolve("puppeteer-core")).href)).default;

// ------------------------------------------------------------------ checks

let passed = 0, failed = 0;
function check(name, ok, detail) {
  if (ok) ++passed;
  else {
    ++failed;
    console.log("FAIL: " + name + (detail !== undefined ? ": " + (typeof detail === "string" ? detail : JSON.stringify(detail)) : ""));
  }
  return ok;
}

// A PNG screenshot as RGB rows (8-bit RGB or RGBA, not interlaced).
function decodePng(buf) {
  let pos = 8, width = 0, height = 0, bpp = 0;
  const idat = [];
  while (pos < buf.length) {
    const length = buf.readUInt32BE(pos), kind = buf.toString("latin1", pos + 4, pos + 8);
    const chunk = buf.subarray(pos + 8, pos + 8 + length);
    if (kind === "IHDR") {
      width = chunk.readUInt32BE(0);
      height = chunk.readUInt32BE(4);
      if (chunk[8] !== 8 || (chunk[9] !== 2 && chunk[9] !== 6) || chunk[12] !== 0) throw new Error("unexpected PNG form");
      bpp = chunk[9] === 2 ? 3 : 4;
    } else if (kind === "IDAT") idat.push(chunk);
    pos += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * bpp;
  const pixels = Buffer.alloc(width * height * 3);
  let prev = Buffer.alloc(stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; ++i) {
      const a = i >= bpp ? line[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
      let p = 0;
      if (filter === 1) p = a;
      else if (filter === 2) p = b;
      else if (filter === 3) p = (a + b) >> 1;
      else if (filter === 4) {
        const e = a + b - c, pa = Math.abs(e - a), pb = Math.abs(e - b), pc = Math.abs(e - c);
        p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      line[i] = (line[i] + p) & 255;
    }
    for (let x = 0; x < width; ++x) line.copy(pixels, (y * width + x) * 3, x * bpp, x * bpp + 3);
    prev = line;
  }
  return { width, height, pixels };
}

// The colours (#RRGGBB) with no pixel within 30 (summed over R, G, B).
function missingColours(png, colours) {
  const want = colours.map((c) => [parseInt(c.slice(1, 3), 16), parseInt(c.slice(3, 5), 16), parseInt(c.slice(5, 7), 16)]);
  const found = new Array(want.length).fill(false);
  const seen = new Set();
  for (let i = 0; i < png.pixels.length; i += 3) {
    const key = (png.pixels[i] << 16) | (png.pixels[i + 1] << 8) | png.pixels[i + 2];
    if (seen.has(key)) continue;
    seen.add(key);
    want.forEach((w, k) => {
      if (!found[k] && Math.abs(w[0] - png.pixels[i]) + Math.abs(w[1] - png.pixels[i + 1]) + Math.abs(w[2] - png.pixels[i + 2]) <= 30) found[k] = true;
    });
  }
  return colours.filter((c, k) => !found[k]);
}

// ------------------------------------------------------------------ pages

const work = path.resolve(args.work);
fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(work, { recursive: true });
const reportSource = path.join(args.source, "src", "render", "report");
const sets = [];

// The converter's report of the examples and fixtures.
if (!args.noTracelet && !args.pictures) {
  const help = execFileSync(args.tracelet, ["--help"], { encoding: "utf8" });
  if (check("tracelet has --html", help.includes("--html"), "build tracelet with the HTML report")) {
    const inputs = path.join(work, "inputs");
    fs.mkdirSync(inputs);
    const examples = path.join(args.source, "examples");
    const files = fs.readdirSync(examples).filter((f) => /\.(fsa|qd[xt])$/.test(f)).sort();
    for (const f of files) fs.copyFileSync(path.join(examples, f), path.join(inputs, f));
    // Awkward names for the links and titles.
    fs.copyFileSync(path.join(examples, "run_4dye.fsa"), path.join(inputs, "run 4dye #1 100%.fsa"));
    fs.copyFileSync(path.join(examples, "run_le.fsa"), path.join(inputs, "Läuf Ünïcødé ß.fsa"));
    fs.copyFileSync(path.join(examples, "plate_96.qdt"), path.join(inputs, "plate #96 50%.qdt"));
    execFileSync(args.fixtures, [inputs]);
    // A trace file cut short: a failed row.
    fs.writeFileSync(path.join(inputs, "cut short.fsa"), fs.readFileSync(path.join(examples, "run_4dye.fsa")).subarray(0, 300));
    const out = path.join(work, "report");
    const names = fs.readdirSync(inputs).sort().map((f) => path.join(inputs, f));
    let status = 0;
    try {
      execFileSync(args.tracelet, ["-s", "--html", out, "--", ...names], { stdio: ["ignore", "pipe", "pipe"] });
    } catch (e) {
      status = e.status;  // the file cut short fails the run
    }
    check("tracelet --html runs (one input fails: status 2)", status === 2, "exit " + status);
    check("tracelet writes the index", fs.existsSync(path.join(out, "index.html")));
    for (const f of ["report.js", "report.css"]) {
      check("tracelet writes " + f + " as in the source tree", fs.existsSync(path.join(out, f)) &&
        fs.readFileSync(path.join(out, f)).equals(fs.readFileSync(path.join(reportSource, f))));
    }
    sets.push({ name: "tracelet", dir: out });
    // Sized fragment runs: their pages draw a base-pair axis; a run whose
    // ladder is not found fails, and its page says so.
    const sized = path.join(work, "sized");
    status = 0;
    try {
      execFileSync(args.tracelet, ["-s", "--peaks", "-o", path.join(work, "sized-tables"), "--html", sized,
        ...["fragments_4dye.fsa", "fragments_5dye.fsa", "plate_96.qdt", "run_le.fsa"].map((f) => path.join(examples, f))],
      { stdio: ["ignore", "pipe", "pipe"] });
    } catch (e) {
      status = e.status;
    }
    check("tracelet --html --peaks runs (the sizing of run_le.fsa fails: status 2)", status === 2, "exit " + status);
    sets.push({ name: "sized", dir: sized });
    // One name in several folders, given in the order of text (r1, r10,
    // r100, r2): a page each in folders of the report.
    const runs = path.join(work, "runs");
    const folders = ["r1", "r10", "r100", "r2"];
    for (const f of folders) {
      fs.mkdirSync(path.join(runs, f), { recursive: true });
      fs.copyFileSync(path.join(examples, "run_le.fsa"), path.join(runs, f, "A01.fsa"));
    }
    const foldered = path.join(work, "folders");
    execFileSync(args.tracelet, ["-s", "--html", foldered, ...folders.map((f) => path.join(runs, f, "A01.fsa"))], { stdio: ["ignore", "pipe", "pipe"] });
    sets.push({ name: "folders", dir: foldered });
    // The allelic discrimination examples called by the converter (beside a
    // trace, which has no calls): their pages with the cluster plots and the
    // map coloured by call.
    const called = path.join(work, "genotypes");
    execFileSync(args.tracelet, ["-s", "--genotypes", "-o", path.join(work, "genotypes-tables"), "--html", called,
      ...["plate_96.qdt", "genotypes_384.qdx", "run_le.fsa"].map((f) => path.join(examples, f))], { stdio: ["ignore", "pipe", "pipe"] });
    sets.push({ name: "genotypes", dir: called });
    // qPCR results drawn by the library from hand-made results of the
    // simulated run, as the converter will give them for plates and RDML.
    const qpcr = path.join(work, "qpcr");
    fs.mkdirSync(qpcr);
    execFileSync(args.fixtures, ["--qpcr", qpcr, examples]);
    sets.push({ name: "qpcr", dir: qpcr });
  }
}
// The hand-made pages.
if (!args.pictures) {
  const fixtures = path.join(work, "fixtures");
  writeFixturePages(fixtures, reportSource);
  sets.push({ name: "fixtures", dir: fixtures });
  const histogram = path.join(work, "histogram");
  writeHistogramIndex(histogram, reportSource);
  sets.push({ name: "histogram", dir: histogram });
}

// The pages of a report folder, by their paths below it, folders included.
function pagesOf(dir) {
  return fs.readdirSync(dir, { recursive: true }).filter((f) => f.endsWith(".html") && f !== "index.html").sort();
}

// ------------------------------------------------------------------ browser

const userDir = fs.mkdtempSync(path.join(work, "chromium-"));
const browser = await puppeteer.launch({
  executablePath: args.chromium,
  headless: true,
  userDataDir: userDir,
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--hide-scrollbars", "--font-render-hinting=none"],
});

const nextFrame = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

async function openPage(dir, file) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 900, deviceScaleFactor: 1 });
  const problems = [];
  const root = fs.realpathSync(dir) + path.sep;
  await page.setRequestInterception(true);
  page.on("request", (req) => {
    const u = req.url();
    let ok = u.startsWith("data:");
    if (u.startsWith("file://")) {
      try {
        ok = (fileURLToPath(u.split("#")[0]) + "").startsWith(root);
      } catch (e) {
        ok = false;
      }
    }
    if (!ok) {
      problems.push("request " + u);
      req.abort();
    } else req.continue();
  });
  page.on("console", (m) => {
    if (m.type() === "error") problems.push("console error: " + m.text());
  });
  page.on("pageerror", (e) => problems.push("page error: " + e.message));
  page.on("dialog", async (d) => {
    problems.push("dialog: " + d.message());
    await d.dismiss();
  });
  await page.goto(pathToFileURL(path.join(dir, file)).href, { waitUntil: "load" });
  await page.waitForFunction(() => window.dzReport && window.dzReport.ready === true, { timeout: 15000 });
  const data = await page.evaluate(() => JSON.parse(document.getElementById("dz-data").textContent));
  return { page, problems, data };
}

// Nothing of the data became markup: the page has its two scripts, no
// image but thumbnails, and the hostile texts as text where they are shown.
async function checkNoMarkup(label, page) {
  const found = await page.evaluate(() => ({
    scripts: [...document.scripts].map((s) => s.src ? "src" : s.type),
    badImages: [...document.images].filter((i) => !i.src.startsWith("data:")).length,
    handlers: [...document.querySelectorAll("*")].filter((e) => [...e.attributes].some((a) => a.name.startsWith("on"))).length,
  }));
  check(label + ": only its own scripts", found.scripts.length === 2 && found.scripts.includes("src") && found.scripts.includes("application/json"), found.scripts);
  check(label + ": no image from the data", found.badImages === 0, found.badImages);
  check(label + ": no event handler attributes", found.handlers === 0, found.handlers);
}

const natural = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

async function indexChecks(label, dir, page, data) {
  const rows = data.rows;
  const shown = await page.evaluate(() => window.dzReport.rowsShown());
  check(label + ": a row per input", shown.length === rows.length && rows.every((r) => shown.includes(r.file)), shown);
  const naturalOrder = rows.map((r) => r.file).sort((a, b) => natural.compare(a, b));
  check(label + ": opens in the files' natural order", shown.every((f, i) => f === naturalOrder[i]), shown);
  const sortMark = await page.$eval('button.dz-sort[data-key="file"]', (b) => b.parentElement.getAttribute("aria-sort"));
  check(label + ": the file column says it is sorted", sortMark === "ascending", sortMark);
  // Every bar of the chart that stands for something is in sight.
  const bars = await page.evaluate(() => window.dzReport.chartBars());
  check(label + ": no bar of the chart too low to see", bars.every((b) => !(b.value > 0) || b.height >= 2), bars.filter((b) => b.value > 0 && b.height < 2));
  if (rows.length > 60) {
    const counts = bars.map((b) => b.value).filter((v) => v > 0).sort((a, b) => a - b);
    check(label + ": a histogram of how many files fall in each range", counts.reduce((a, b) => a + b, 0) === rows.filter((r) => typeof r.mean_quality === "number").length, counts);
  }
  const body = await page.evaluate(() => document.getElementById("dz-app").textContent);
  for (const r of rows) check(label + ": shows " + r.file, body.includes(r.file));
  for (const h of HOSTILE_SAMPLES) if (rows.some((r) => r.sample === h)) check(label + ": shows the sample " + h + " as text", body.includes(h));
  const tally = await page.evaluate(() => [...document.querySelectorAll(".dz-tally li")].map((li) => li.textContent));
  for (const key of ["files", "failed", "plates"]) check(label + ": counts " + key, tally.includes(data.counts[key] + " " + key), tally);

  // Failed rows show their words.
  const failedRows = await page.evaluate(() => [...document.querySelectorAll("tr.dz-failed .dz-status")].map((td) => td.textContent));
  check(label + ": failed rows marked with their words", failedRows.length === rows.filter((r) => r.status !== "ok").length &&
    rows.filter((r) => r.status !== "ok").every((r) => failedRows.includes(r.status)), failedRows);

  // Links to every page, each there.
  const links = await page.evaluate(() => [...document.querySelectorAll("td a")].map((a) => [a.textContent, a.href]));
  for (const r of rows.filter((x) => x.href)) {
    const link = links.find(([t]) => t === r.file);
    check(label + ": links " + r.file, link && fs.existsSync(fileURLToPath(link[1])), link);
  }
  for (const r of rows.filter((x) => !x.href)) check(label + ": no link for " + r.file + " (no page)", !links.some(([t]) => t === r.file));
  const pages = pagesOf(dir);
  check(label + ": every page is linked", pages.every((p) => links.some(([, href]) => fileURLToPath(href) === path.join(fs.realpathSync(dir), p))), pages);
  const thumbs = await page.evaluate(() => [...document.querySelectorAll(".dz-thumb img")].map((i) => i.complete && i.naturalWidth > 0));
  check(label + ": thumbnails load", thumbs.every(Boolean) && thumbs.length === rows.filter((r) => r.thumbnail).length, thumbs);

  // Sorting by a click on a header: numbers as numbers, empty last both ways.
  // A plate's wells in use share the column of a trace's scans.
  const cell = (r, key) => (key === "scans" && r.kind === "plate" ? r.wells_used : r[key]);
  const numeric = ["mean_quality", "scans", "bases"].filter((k) => rows.some((r) => typeof cell(r, k) === "number"));
  for (const key of numeric) {
    for (const direction of ["ascending", "descending"]) {
      await page.click(`button.dz-sort[data-key="${key}"]`);
      const order = await page.evaluate(() => window.dzReport.rowsShown());
      const values = order.map((f) => cell(rows.find((r) => r.file === f), key));
      const numbers = values.filter((v) => typeof v === "number");
      const emptyAfter = values.slice(numbers.length).every((v) => typeof v !== "number");
      const sorted = numbers.every((v, i) => i === 0 || (direction === "ascending" ? numbers[i - 1] <= v : numbers[i - 1] >= v));
      check(label + ": sorts by " + key + " " + direction, sorted && emptyAfter, values);
      const mark = await page.$eval(`button.dz-sort[data-key="${key}"]`, (b) => b.parentElement.getAttribute("aria-sort"));
      check(label + ": header says " + direction, mark === direction, mark);
    }
  }
  await page.click('button.dz-sort[data-key="file"]');
  const byFile = await page.evaluate(() => {
    const order = window.dzReport.rowsShown();
    const c = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });
    return order.every((f, i) => i === 0 || c.compare(order[i - 1], f) <= 0);
  });
  check(label + ": sorts by file name", byFile);
  const hooked = await page.evaluate(() => window.dzReport.sortBy("kind"));
  check(label + ": sortBy hook sorts", hooked.length === rows.length && hooked.every((f, i) => i === 0 ||
    rows.find((r) => r.file === hooked[i - 1]).kind.localeCompare(rows.find((r) => r.file === f).kind) <= 0), hooked);

  if (rows.some((r) => r.kind === "plate")) {
    const byWells = await page.evaluate(() => window.dzReport.sortBy("wells_used"));
    const wells = byWells.map((f) => rows.find((r) => r.file === f)).filter((r) => r.kind === "plate").map((r) => r.wells_used);
    // A plate without wells of its own (an RQ study) has none to sort: it comes last.
    const counted = wells.filter((v) => typeof v === "number");
    check(label + ": sortBy of a plate's key sorts its column", counted.every((v, i) => i === 0 || counted[i - 1] <= v) &&
      wells.slice(counted.length).every((v) => typeof v !== "number"), wells);
  }

  // Filtering by typed text.
  const input = await page.$(".dz-filter input");
  const word = rows.find((r) => r.kind === "plate") ? "plate" : rows[0].file.slice(0, 4);
  await input.type(word);
  const filtered = await page.evaluate(() => window.dzReport.rowsShown());
  const expected = await page.evaluate((w) => [...document.querySelectorAll(".dz-index tbody tr")].filter((tr) => tr.textContent.toLowerCase().includes(w.toLowerCase())).length, word);
  check(label + ": filters by '" + word + "'", filtered.length === expected && filtered.length > 0 && filtered.length < rows.length, filtered);
  for (let k = 0; k < word.length; ++k) await page.keyboard.press("Backspace");
  check(label + ": an empty filter shows every row", (await page.evaluate(() => window.dzReport.rowsShown())).length === rows.length);
}

// The plot area of the chart (without the letters above it), in the
// page's coordinates, which a screenshot's clip takes.
async function plotShot(page) {
  const box = await page.evaluate(() => {
    const r = document.querySelector(".dz-trace-canvas").getBoundingClientRect();
    const p = window.dzReport.drawStats().plot;
    return { x: r.left + window.scrollX + p.left + 2, y: r.top + window.scrollY + p.top + 2, width: p.width - 4, height: p.height - 4 };
  });
  return decodePng(Buffer.from(await page.screenshot({ clip: box, type: "png" })));
}

const redrawTimes = [];

async function traceChecks(label, page, data) {
  const hook = (expr, ...a) => page.evaluate(expr, ...a);
  const title = data.title.sample || data.file;
  check(label + ": heading", (await page.$eval("#dz-app h1", (h) => h.textContent)) === title);
  // A sized trace has a base-pair axis with ticks; any other trace none.
  const bpTicks = await hook(() => window.dzReport.drawStats().bpTicks);
  check(label + ": a bp axis exactly when sized", data.sizing && data.sizing.ok ? bpTicks >= 4 : bpTicks === 0, bpTicks);
  const banner = await page.$eval("#dz-app", (a) => (a.querySelector(".dz-failure") || {}).textContent || "");
  const lead = data.read_whole === false ? "Not read whole: " : "Failed: ";
  check(label + ": says when the input failed", data.status === "ok" ? banner === "" : banner === lead + data.status, banner);
  const sizingLine = await page.$eval("#dz-app", (a) => (a.querySelector(".dz-sizing") || {}).textContent || "");
  check(label + ": says how the sizing went", data.sizing ? sizingLine === "Sizing " + data.sizing.text : sizingLine === "", sizingLine);
  const mode = await hook(() => window.dzReport.mode());
  const channels = data.channels[mode];
  check(label + ": starts with analysed channels when there are any", mode === (data.channels.analysed.length ? "analysed" : "raw"), mode);
  const n = Math.max(1, ...channels.map((c) => c.count));
  const range = () => page.$eval(".dz-range", (r) => r.textContent);
  let stats = await hook(() => window.dzReport.drawStats());
  check(label + ": the signal axis has no label twice", new Set(stats.yLabels).size === stats.yLabels.length, stats.yLabels);
  if (!channels.length && !data.bases.positions.some((p) => p >= 0)) {
    // Nothing to draw: the plot says so, with no axis of made-up values.
    check(label + ": an empty plot says so", stats.message === "no channels" && stats.yLabels.length === 0 && stats.xLabels.length === 0, stats);
    check(label + ": an empty plot has no scans", (await range()) === "no scans", await range());
    return;
  }
  if (channels.length) {
    // Every dye hidden: no signal axis, and the plot says why.
    for (let k = 0; k < channels.length; ++k) await page.click(`.dz-legend .dz-dye:nth-child(${k + 1})`);
    await page.waitForFunction(() => window.dzReport.drawStats().channels === 0, { timeout: 5000 });
    stats = await hook(() => window.dzReport.drawStats());
    check(label + ": every dye hidden: said, and no signal axis", stats.message === "every dye is hidden" && stats.yLabels.length === 0 && stats.xLabels.length > 0, stats);
    check(label + ": every dye hidden: the scans are still there", /^scans \d+–\d+ of [\d,]+$/.test(await range()), await range());
    for (let k = 0; k < channels.length; ++k) await page.click(`.dz-legend .dz-dye:nth-child(${k + 1})`);
    await page.waitForFunction((c) => window.dzReport.drawStats().channels === c, { timeout: 5000 }, channels.length);
    stats = await hook(() => window.dzReport.drawStats());
    check(label + ": with its dyes, a signal axis", stats.message === "" && stats.yLabels.length >= 2, stats);
  }
  let v = await hook(() => window.dzReport.view());
  if (channels.length) check(label + ": shows the whole trace first", Math.abs(v.first + 0.5) < 1e-6 && Math.abs(v.last - (n - 0.5)) < 1e-6, v);

  // The wheel over the chart.
  await page.$eval(".dz-trace-canvas", (c) => c.scrollIntoView({ block: "center" }));
  const canvasBox = await (await page.$(".dz-trace-canvas")).boundingBox();
  await page.mouse.move(canvasBox.x + canvasBox.width / 2, canvasBox.y + canvasBox.height / 2);
  await page.mouse.wheel({ deltaY: -300 });
  await nextFrame(page);
  const zoomed = await hook(() => window.dzReport.view());
  check(label + ": the wheel zooms in", zoomed.last - zoomed.first < v.last - v.first, [v, zoomed]);
  await page.mouse.wheel({ deltaX: 200 });
  await nextFrame(page);
  const panned = await hook(() => window.dzReport.view());
  check(label + ": a sideways wheel pans", panned.first > zoomed.first && Math.abs((panned.last - panned.first) - (zoomed.last - zoomed.first)) < 1e-6, [zoomed, panned]);
  // Dragging.
  await page.mouse.move(canvasBox.x + canvasBox.width / 2, canvasBox.y + canvasBox.height / 2);
  await page.mouse.down();
  await page.mouse.move(canvasBox.x + canvasBox.width / 2 + 120, canvasBox.y + canvasBox.height / 2, { steps: 4 });
  await page.mouse.up();
  await nextFrame(page);
  const dragged = await hook(() => window.dzReport.view());
  check(label + ": dragging right shows earlier scans", dragged.first < panned.first, [panned, dragged]);
  // Keys and buttons.
  await hook(() => document.activeElement && document.activeElement.blur());
  v = await hook(() => window.dzReport.view());
  await page.keyboard.press("+");
  await nextFrame(page);
  let w = await hook(() => window.dzReport.view());
  check(label + ": + zooms in", w.last - w.first < v.last - v.first - 1e-9 || v.last - v.first <= 8, [v, w]);
  await page.keyboard.press("ArrowRight");
  await nextFrame(page);
  const right = await hook(() => window.dzReport.view());
  check(label + ": the right arrow pans", right.first > w.first || w.last >= n - 0.5, [w, right]);
  await page.keyboard.press("-");
  await page.keyboard.press("-");
  await nextFrame(page);
  w = await hook(() => window.dzReport.view());
  check(label + ": - zooms out", w.last - w.first > right.last - right.first, [right, w]);
  await page.click('button[title="Show the whole trace"]');
  await nextFrame(page);
  await page.click('button[title="Zoom in (+)"]');
  await nextFrame(page);
  w = await hook(() => window.dzReport.view());
  check(label + ": the zoom button zooms in", channels.length === 0 || Math.abs((w.last - w.first) - n / 2) < 1e-6, w);

  // Work per redraw follows the pixels, not the samples.
  for (const [what, view] of [["whole", [-0.5, n - 0.5]], ["a tenth", [n * 0.45, n * 0.55]], ["close", [n / 2 - 150, n / 2 + 150]]]) {
    const s = await hook((a, b) => {
      window.dzReport.setView(a, b);
      return window.dzReport.drawStats();
    }, ...view);
    const bound = s.channels * (2 * s.columns + 4);
    check(label + ": a redraw of the " + what + " view reads at most two blocks a column", s.blocks <= bound && s.points <= bound, s);
    if (args.bench) {
      const ms = await hook(() => window.dzReport.measureRedraw(15));
      redrawTimes.push({ page: label, view: what, ms, samples: s.samples });
    }
  }

  // Base calls: a click on a base in the sequence pane centres it; its letter
  // is drawn at that zoom and when the whole trace is shown again.
  const pos = data.bases.positions;
  if (data.bases.calls.length && pos.some((p) => p >= 0)) {
    let i = Math.floor(data.bases.calls.length / 2);
    while (i < pos.length - 1 && pos[i] < 0) ++i;
    await page.$eval(`.dz-sequence [data-i="${i}"]`, (s) => s.scrollIntoView({ block: "center" }));
    await page.click(`.dz-sequence [data-i="${i}"]`);
    await nextFrame(page);
    const c = await hook(() => window.dzReport.view());
    check(label + ": a click on base " + i + " centres it", Math.abs((c.first + c.last) / 2 - pos[i]) < 0.5, { view: c, position: pos[i] });
    check(label + ": the centred base is drawn", (await hook(() => window.dzReport.labelsDrawn())).includes(i));
    check(label + ": the sequence pane marks it", await page.$eval(`.dz-sequence [data-i="${i}"]`, (s) => s.classList.contains("dz-focus")));
    const drawn = await hook((a, b) => {
      window.dzReport.setView(a, b);
      return window.dzReport.labelsDrawn();
    }, -0.5, n - 0.5);
    check(label + ": the centred base is drawn in the whole view", drawn.includes(i), drawn.length);
    // A base without a position: centred between its neighbours.
    const u = pos.findIndex((p, k) => k > pos.length / 2 && p < 0 && pos[k - 1] >= 0 && k + 1 < pos.length && pos[k + 1] >= 0);
    if (u > 0) {
      await page.$eval(`.dz-sequence [data-i="${u}"]`, (s) => s.scrollIntoView({ block: "center" }));
      await page.click(`.dz-sequence [data-i="${u}"]`);
      await nextFrame(page);
      const cu = await hook(() => window.dzReport.view());
      check(label + ": a base without a position is centred between its neighbours",
        Math.abs((cu.first + cu.last) / 2 - (pos[u - 1] + pos[u + 1]) / 2) < 0.5, { view: cu, neighbours: [pos[u - 1], pos[u + 1]] });
    }
    const letters = await hook(() => window.dzReport.drawStats().letters);
    check(label + ": letters thinned in the whole view", letters <= Math.ceil(canvasBox.width / 11) + 1, letters);
  }

  // Each dye's colour in the plot; a hidden dye's colour leaves it.
  if (channels.length) {
    await hook((a, b) => window.dzReport.setView(a, b), -0.5, n - 0.5);
    const colours = channels.map((c) => c.color.toUpperCase());
    const missing = missingColours(await plotShot(page), colours);
    check(label + ": every dye's colour is in the plot", missing.length === 0, missing);
    await page.click(".dz-legend .dz-dye");
    await page.waitForFunction((k) => window.dzReport.drawStats().channels === k, { timeout: 5000 }, channels.length - 1);
    await nextFrame(page);
    const left = missingColours(await plotShot(page), colours);
    check(label + ": a dye hidden from the legend leaves the plot", left.length === 1 && left[0] === colours[0], left);
    await page.click(".dz-legend .dz-dye");
    await page.waitForFunction((k) => window.dzReport.drawStats().channels === k, { timeout: 5000 }, channels.length);
    if (data.channels.raw.length && data.channels.analysed.length) {
      await page.click(".dz-switch button:nth-child(2)");
      await page.waitForFunction(() => window.dzReport.drawStats().mode === "raw", { timeout: 5000 });
      await nextFrame(page);
      check(label + ": the switch shows the raw channels", (await hook(() => window.dzReport.mode())) === "raw");
      const rawMissing = missingColours(await plotShot(page), data.channels.raw.map((c) => c.color.toUpperCase()));
      check(label + ": every raw dye's colour is in the plot", rawMissing.length === 0, rawMissing);
      await page.click(".dz-switch button:nth-child(1)");
      await nextFrame(page);
    }
  }

  // The entry table and its search.
  const entryRows = await page.$$eval(".dz-entry-table tbody tr", (trs) => trs.length);
  check(label + ": a row per entry", entryRows === data.entries.length, entryRows);
  if (data.entries.some((e) => e.name === "DATA")) {
    await page.type(".dz-entries .dz-filter input", "DATA");
    const names = await page.$$eval(".dz-entry-table tbody tr:not([hidden]) td:first-child", (tds) => tds.map((t) => t.textContent));
    check(label + ": the entry search finds DATA", names.length === data.entries.filter((e) => (e.name + e.type + e.values).toLowerCase().includes("data")).length, names.length);
  }
}

async function plateChecks(label, page, data) {
  const used = data.wells.filter((w) => w.in_use && (w.tasks.length || w.name)).slice(0, 3);
  for (const w of used) {
    await page.click(`.dz-well[data-label="${w.label}"]`);
    const shown = await page.$eval(".dz-well-info", (p) => p.textContent);
    const info = await page.evaluate((l) => window.dzReport.wellInfo(l), w.label);
    check(label + ": a click on " + w.label + " shows its text", shown === info && info.includes(w.label) && (!w.name || info.includes(w.name)), [shown, info]);
    for (const t of w.tasks) check(label + ": " + w.label + " shows its detector " + t.detector, info.includes(t.detector || "(no detector)"), info);
    await page.click(`.dz-well[data-label="${w.label}"]`);  // unpinned again
  }
  if (used.length > 1) {
    await page.hover(`.dz-well[data-label="${used[1].label}"]`);
    const shown = await page.$eval(".dz-well-info", (p) => p.textContent);
    check(label + ": hovering a well shows its text", shown === (await page.evaluate((l) => window.dzReport.wellInfo(l), used[1].label)), shown);
  }
  const wells = await page.$$eval(".dz-well", (b) => b.length);
  check(label + ": the grid", [96, 384].includes(data.header.well_count) ? wells === data.header.well_count : wells > 0, wells);
  // A map coloured by genotype calls is coloured by its detectors again
  // (and as it was after the check).
  const colouring = (await page.$(".dz-map-colouring")) ? await page.evaluate(() => window.dzReport.mapColouring()) : null;
  if (colouring) {
    await page.click('.dz-map-colouring button[data-colouring="detectors"]');
    check(label + ": the map's switch colours the wells by their detectors", (await page.evaluate(() => window.dzReport.mapColouring())) === "detectors");
  }
  const detectorColours = [...new Set(data.wells.filter((w) => w.in_use && w.tasks.length).map((w) => w.tasks[0].detector)
    .map((d) => (data.detectors.find((x) => x.name === d) || {}).color).filter(Boolean).map((c) => c.toUpperCase()))];
  const box = await page.$eval(".dz-plate", (e) => {
    const r = e.getBoundingClientRect();
    return { x: r.left + window.scrollX, y: r.top + window.scrollY, width: r.width, height: r.height };
  });
  const png = decodePng(Buffer.from(await page.screenshot({ clip: box, type: "png" })));
  const missing = missingColours(png, detectorColours);
  check(label + ": the detectors' colours fill their wells", missing.length === 0, missing);
  if (colouring) await page.click(`.dz-map-colouring button[data-colouring="${colouring}"]`);
  const rows = await page.$$eval(".dz-plate-tables tbody tr", (t) => t.length);
  check(label + ": detector and marker tables", rows === data.detectors.length + data.markers.length, rows);
}

// A PNG of an element of the page, scrolled into view.
async function elementShot(page, selector, index = 0) {
  const box = await page.evaluate((sel, i) => {
    const e = document.querySelectorAll(sel)[i];
    e.scrollIntoView({ block: "center" });
    const r = e.getBoundingClientRect();
    return { x: r.left + window.scrollX, y: r.top + window.scrollY, width: r.width, height: r.height };
  }, selector, index);
  return decodePng(Buffer.from(await page.screenshot({ clip: box, type: "png" })));
}

async function qpcrChecks(label, page, data) {
  const q = data.qpcr;
  const hook = (fn, ...a) => page.evaluate(fn, ...a);
  const body = await page.evaluate(() => document.getElementById("dz-app").textContent);
  if (!q.ok) {
    const shown = await page.$eval(".dz-amp .dz-failure", (p) => p.textContent);
    check(label + ": a failed analysis says why", shown === "No amplification results: " + q.failure, shown);
    return;
  }
  if (!q.wells.length) check(label + ": results without curves say so", body.includes("No amplification curves."));
  const names = q.names;
  for (const text of [...q.runs.map((r) => r.name), ...q.targets.map((t) => t.name), ...names].filter((t) => /[<>&"]/.test(t)))
    check(label + ": shows " + JSON.stringify(text) + " as text", body.includes(text));

  for (let r = 0; r < q.runs.length; ++r) {
    const wells = q.wells.filter((w) => w[0] === r);
    const targets = q.targets.filter((t) => t.run === r);
    const stats = await hook((i) => window.dzReport.ampStats(i), r);
    check(label + ": run " + r + ": a curve per well and target", stats.curves === wells.length, stats);
    check(label + ": run " + r + ": each threshold", stats.thresholds === targets.filter((t) => t.threshold > 0).length, stats);
    check(label + ": run " + r + ": a log axis of decades", stats.mode === "log" && stats.yLabels.length >= 2 &&
      stats.yLabels.every((l) => /^(0\.0*1|10*|1e-?\d+)$/.test(l)), stats.yLabels);
    if (wells.some((w) => w[6] !== null)) {
      const missing = missingColours(await elementShot(page, ".dz-amp-canvas", r), targets.map((t) => t.color.toUpperCase()));
      check(label + ": run " + r + ": each target's colour in the plot", missing.length === 0, missing);
    }
  }
  if (!q.wells.length) return;

  // A linear axis from 0 (but for values no analysis gives, too far apart
  // for labels).
  const amplified = q.wells.some((w) => w[6] !== null);
  await page.click('.dz-amp .dz-switch button[data-mode="linear"]');
  let stats = await hook(() => window.dzReport.ampStats(0));
  check(label + ": the switch gives a linear axis", stats.mode === "linear" && (stats.yLabels.includes("0") || !amplified) && stats.curves > 0, stats);
  await page.click('.dz-amp .dz-switch button[data-mode="log"]');
  stats = await hook(() => window.dzReport.ampStats(0));
  check(label + ": and the log axis again", stats.mode === "log" && !stats.yLabels.includes("0"), stats);

  // A well of the map: its curves highlighted, then let go.
  const curvesOf = (l) => q.wells.filter((w) => w[0] === 0 && w[1] === l).length;
  const onMap = await page.$$eval(".dz-plate:first-of-type .dz-well", (b) => b.map((x) => x.getAttribute("data-label")));
  const first = q.wells.find((w) => w[0] === 0 && w[6] !== null && onMap.includes(w[1]));
  if (first) {
    await page.click(`.dz-plate .dz-well[data-label="${first[1]}"]`);
    let selected = await hook(() => window.dzReport.ampSelected());
    stats = await hook(() => window.dzReport.ampStats(0));
    check(label + ": a click on well " + first[1] + " highlights its curves", selected && selected.run === 0 && selected.label === first[1] &&
      stats.highlighted === curvesOf(first[1]), [selected, stats.highlighted]);
    check(label + ": and says their Cq", (await hook(() => window.dzReport.ampInfo())).startsWith(first[1] + " · "));
    await page.click(`.dz-plate .dz-well[data-label="${first[1]}"]`);
    selected = await hook(() => window.dzReport.ampSelected());
    stats = await hook(() => window.dzReport.ampStats(0));
    check(label + ": a second click lets them go", selected === null && stats.highlighted === 0, [selected, stats.highlighted]);
  }

  // A curve: its well selected, and marked on the map.
  const other = q.wells.find((w) => w[0] === 0 && w[6] !== null && (!first || w[1] !== first[1]));
  await page.$eval(".dz-amp-canvas", (c) => c.scrollIntoView({ block: "center" }));
  const point = other ? await hook((l, t) => window.dzReport.curvePoint(0, l, t), other[1], names[other[4]]) : null;
  if (other) check(label + ": the curve of " + other[1] + " is drawn", point !== null);
  if (point) {
    await page.mouse.click(point.x, point.y);
    const selected = await hook(() => window.dzReport.ampSelected());
    const pinned = await page.evaluate(() => [...document.querySelectorAll(".dz-well.dz-pinned")].map((b) => b.getAttribute("data-label")));
    check(label + ": a click on a curve selects its well", selected && selected.label === other[1], selected);
    if (onMap.includes(other[1])) check(label + ": and marks it on the map", pinned.length === 1 && pinned[0] === other[1], pinned);
    await page.mouse.click(point.x, point.y);
    const after = await page.evaluate(() => document.querySelectorAll(".dz-well.dz-pinned").length);
    check(label + ": a second click on it lets it go", (await hook(() => window.dzReport.ampSelected())) === null && after === 0, after);
  }

  const captions = await hook(() => window.dzReport.standardCaptions());
  const points = await hook(() => window.dzReport.standardPoints());
  check(label + ": a standard curve per target that has one", captions.length === q.standards.length, captions);
  q.standards.forEach((s, i) => {
    check(label + ": standard curve " + i + " says its equation, R² and efficiency", captions[i] && captions[i].includes(s.equation) &&
      captions[i].includes("R² " + s.r2.toFixed(4)) && captions[i].includes("efficiency " + s.efficiency.toFixed(3)), captions[i]);
    check(label + ": standard curve " + i + " draws its points", points[i] === s.wells.length, points[i]);
  });
  const rows = await page.$$eval(".dz-result-table tbody tr", (t) => t.length);
  check(label + ": a row of results per curve", rows === q.wells.length, rows);
}

// The melt plots and the RQ chart of a page with them: a curve per well and
// target in its target's colour, each peak marked, the derivative /
// fluorescence switch, a click on a well of the map or on a curve of the
// amplification plot highlighting the well's melt curves, a click on a melt
// curve selecting its well on the map and in the amplification plot, a
// second letting it go; a bar and an error bar per quantity on a log axis,
// the rows without one listed with their flags.
async function meltChecks(label, page, data) {
  const m = data.melt;
  const hook = (fn, ...a) => page.evaluate(fn, ...a);
  if (!m.ok) {
    const shown = await page.$eval(".dz-melt .dz-failure", (p) => p.textContent);
    check(label + ": a failed melt analysis says why", shown === "No melt results: " + m.failure, shown);
    return;
  }
  const body = await page.evaluate(() => document.getElementById("dz-app").textContent);
  for (const text of [...m.runs.map((r) => r.name), ...m.names].filter((t) => /[<>&"]/.test(t)))
    check(label + ": melt: shows " + JSON.stringify(text) + " as text", body.includes(text));
  for (let r = 0; r < m.runs.length; ++r) {
    const wells = m.wells.filter((w) => w[0] === r);
    const stats = await hook((i) => window.dzReport.meltStats(i), r);
    check(label + ": melt run " + r + ": a curve per well and target", stats.curves === wells.length, stats);
    check(label + ": melt run " + r + ": each peak marked", stats.marks === wells.reduce((n, w) => n + w[11].length, 0), stats);
    const colours = [...new Set(wells.map((w) => m.targets.find((t) => t.name === m.names[w[4]]).color.toUpperCase()))];
    const missing = missingColours(await elementShot(page, ".dz-melt-canvas", r), colours);
    check(label + ": melt run " + r + ": each target's colour in the plot", missing.length === 0, missing);
  }
  if (!m.wells.length) return;
  await page.click('.dz-melt .dz-switch button[data-mode="fluorescence"]');
  let stats = await hook(() => window.dzReport.meltStats(0));
  check(label + ": melt: the switch shows the fluorescence", stats.mode === "fluorescence" && stats.curves > 0 && (await hook(() => window.dzReport.meltMode())) === "fluorescence", stats);
  await page.click('.dz-melt .dz-switch button[data-mode="derivative"]');
  stats = await hook(() => window.dzReport.meltStats(0));
  check(label + ": melt: and the derivative again", stats.mode === "derivative" && stats.yLabels.includes("0"), stats);

  // A well of the map: its melt curves highlighted too.
  const curvesOf = (l) => m.wells.filter((w) => w[0] === 0 && w[1] === l).length;
  const onMap = await page.$$eval(".dz-plate:first-of-type .dz-well", (b) => b.map((x) => x.getAttribute("data-label")));
  const first = m.wells.find((w) => w[0] === 0 && onMap.includes(w[1]));
  if (first) {
    await page.click(`.dz-plate .dz-well[data-label="${first[1]}"]`);
    const selected = await hook(() => window.dzReport.meltSelected());
    stats = await hook(() => window.dzReport.meltStats(0));
    check(label + ": a click on well " + first[1] + " highlights its melt curves", selected && selected.label === first[1] &&
      stats.highlighted === curvesOf(first[1]), [selected, stats.highlighted]);
    check(label + ": and says their Tm", (await hook(() => window.dzReport.meltInfo())).startsWith(first[1] + " · "));
    await page.click(`.dz-plate .dz-well[data-label="${first[1]}"]`);
    check(label + ": a second click lets the melt curves go", (await hook(() => window.dzReport.meltSelected())) === null);
  }

  // A melt curve: its well selected on the map and in the amplification plot.
  const other = m.wells.find((w) => w[0] === 0 && (!first || w[1] !== first[1]));
  await page.$eval(".dz-melt-canvas", (c) => c.scrollIntoView({ block: "center" }));
  const point = await hook((l, t) => window.dzReport.meltCurvePoint(0, l, t), other[1], m.names[other[4]]);
  check(label + ": the melt curve of " + other[1] + " is drawn", point !== null);
  if (point) {
    await page.mouse.click(point.x, point.y);
    const selected = await hook(() => window.dzReport.meltSelected());
    const amp = await hook(() => (window.dzReport.ampSelected ? window.dzReport.ampSelected() : null));
    const pinned = await page.evaluate(() => [...document.querySelectorAll(".dz-well.dz-pinned")].map((b) => b.getAttribute("data-label")));
    check(label + ": a click on a melt curve selects its well", selected && selected.label === other[1], selected);
    const amplified = data.qpcr && data.qpcr.wells.some((w) => w[1] === other[1]);
    if (amplified) check(label + ": and in the amplification plot", amp && amp.label === other[1], amp);
    if (onMap.includes(other[1])) check(label + ": and marks it on the map", pinned.length === 1 && pinned[0] === other[1], pinned);
    await page.mouse.click(point.x, point.y);
    const after = await page.evaluate(() => document.querySelectorAll(".dz-well.dz-pinned").length);
    check(label + ": a second click on the melt curve lets it go", (await hook(() => window.dzReport.meltSelected())) === null &&
      (await hook(() => (window.dzReport.ampSelected ? window.dzReport.ampSelected() : null))) === null && after === 0, after);
  }
}

// The genotype calls of a plate's page: per marker a mark per well with
// signals in its call's colour (a marker that failed says why), the map
// coloured by the first called marker's calls; a click on a point pins its
// well on the map and tells its sample, call, confidence and stored call, a
// click on a well of the map rings its point, a second click lets it go.
async function genotypeChecks(label, page, data) {
  const g = data.genotypes;
  const hook = (fn, ...a) => page.evaluate(fn, ...a);
  if (!g.ok) {
    const shown = await page.$eval(".dz-geno .dz-failure", (p) => p.textContent);
    check(label + ": failed genotype calls say why", shown === "No genotype calls: " + g.failure, shown);
    return;
  }
  const body = await page.evaluate(() => document.getElementById("dz-app").textContent);
  const texts = [...g.markers.flatMap((m) => [m.name, m.allele_x, m.allele_y, m.failure]), ...g.names];
  for (const t of texts.filter((x) => /[<>&"]/.test(x))) check(label + ": genotypes: shows " + JSON.stringify(t) + " as text", body.includes(t));
  const wordsOf = (w) => g.names[w[9]];
  const storedOf = (w) => g.names[w[11]];
  for (let m = 0; m < g.markers.length; ++m) {
    const stats = await hook((i) => window.dzReport.genoStats(i), m);
    const wells = g.wells.filter((w) => w[0] === m);
    if (g.markers[m].failure) {
      check(label + ": marker " + m + " says why it was not called", stats.points === 0 && body.includes("Not called: " + g.markers[m].failure), stats);
      continue;
    }
    const plotted = wells.filter((w) => w[6] !== null && w[7] !== null);
    check(label + ": marker " + m + ": a mark per well with signals", stats.points === plotted.length, [stats.points, plotted.length]);
    const colours = [...new Set(plotted.map((w) => g.calls[w[8]].color.toUpperCase()))];
    const plot = g.markers.slice(0, m).filter((x) => !x.failure).length;  // a marker that failed has no plot
    const missing = missingColours(await elementShot(page, ".dz-geno-plot", plot), colours);
    check(label + ": marker " + m + ": each call's colour in the plot", missing.length === 0, missing);
  }
  const first = g.markers.findIndex((m) => !m.failure && g.wells.some((w) => w[0] === g.markers.indexOf(m)));
  if (first < 0) return;
  check(label + ": the map coloured by the calls of the first marker called", (await hook(() => window.dzReport.mapColouring())) === "marker " + first);
  const wells = g.wells.filter((w) => w[0] === first && w[6] !== null && w[7] !== null);
  const mapShot = await elementShot(page, ".dz-plate");
  const onMap = [...new Set(wells.map((w) => g.calls[w[8]].color.toUpperCase()))];
  check(label + ": the map shows each call's colour", missingColours(mapShot, onMap).length === 0, missingColours(mapShot, onMap));

  // A point on top of the others: its well pinned and told.
  let chosen = null;
  for (const w of wells) {
    const p = await hook((m, l) => window.dzReport.genoPoint(m, l), first, w[1]);
    if (!p || !p.top) continue;
    if (!chosen || (storedOf(w) && !storedOf(chosen))) chosen = w;
    if (storedOf(chosen)) break;
  }
  const point = chosen ? await hook((m, l) => window.dzReport.genoPoint(m, l), first, chosen[1]) : null;
  if (check(label + ": a point lies on top to click", chosen !== null && point !== null, chosen)) {
    await page.mouse.click(point.x, point.y);
    const pinned = await page.evaluate(() => [...document.querySelectorAll(".dz-well.dz-pinned")].map((b) => b.getAttribute("data-label")));
    const info = await hook(() => window.dzReport.genoInfo());
    check(label + ": a click on the point of " + chosen[1] + " pins its well on the map", pinned.length === 1 && pinned[0] === chosen[1], pinned);
    check(label + ": and tells its sample, call, confidence and stored call", info.startsWith(chosen[1] + " · ") && info.includes(g.names[chosen[4]]) &&
      info.includes(wordsOf(chosen)) && (chosen[10] === null || info.includes(chosen[10].toFixed(3))) && (!storedOf(chosen) || info.includes("stored " + storedOf(chosen))), info);
    await page.mouse.click(point.x, point.y);
    const after = await page.evaluate(() => document.querySelectorAll(".dz-well.dz-pinned").length);
    check(label + ": a second click on the point lets it go", after === 0 && (await hook(() => window.dzReport.genoSelected())) === null, after);
  }
  // A well of the map: its point ringed in the plot.
  const other = wells.find((w) => !chosen || w[1] !== chosen[1]);
  await page.click(`.dz-plate .dz-well[data-label="${other[1]}"]`);
  let stats = await hook((i) => window.dzReport.genoStats(i), first);
  check(label + ": a click on well " + other[1] + " marks its point", stats.selected === other[1] && (await hook(() => window.dzReport.genoSelected())) === other[1], stats);
  const shown = await page.$eval(".dz-well-info", (p) => p.textContent);
  check(label + ": and the map tells its call", shown.includes(g.markers[first].name + ": " + wordsOf(other)), shown);
  check(label + ": and the calls' line too", (await hook(() => window.dzReport.genoInfo())).includes(wordsOf(other)));
  await page.click(`.dz-plate .dz-well[data-label="${other[1]}"]`);
  stats = await hook((i) => window.dzReport.genoStats(i), first);
  check(label + ": a second click on the well lets its point go", stats.selected === null, stats);
}

async function rqChecks(label, page, data) {
  const rq = data.rq;
  if (!rq.ok) {
    const shown = await page.$eval(".dz-rq .dz-failure", (p) => p.textContent);
    check(label + ": failed relative quantities say why", shown === "No relative quantities: " + rq.failure, shown);
    return;
  }
  const stats = await page.evaluate(() => window.dzReport.rqStats());
  const withRq = rq.rows.filter((r) => r.rq !== null);
  check(label + ": a bar per relative quantity", stats.bars === withRq.length, stats);
  check(label + ": an error bar per interval", stats.errorBars === withRq.filter((r) => r.rq_low !== null && r.rq_high !== null).length, stats);
  check(label + ": a group per target", stats.groups === new Set(withRq.map((r) => r.target)).size, stats);
  check(label + ": a log axis of decades through 1", stats.yLabels.includes("1") && stats.yLabels.every((l) => /^(0\.0*1|10*|1e-?\d+)$/.test(l)), stats.yLabels);
  const listed = await page.$$eval(".dz-rq-missing li", (l) => l.map((x) => x.textContent));
  const missing = rq.rows.filter((r) => r.rq === null).map((r) => r.sample + " · " + r.target + ": " + r.flags);
  check(label + ": the rows without a quantity listed with their flags", JSON.stringify(listed) === JSON.stringify(missing), listed);
  const colours = rq.samples.filter((s) => withRq.some((r) => r.sample === s.name)).map((s) => s.color.toUpperCase());
  const absent = missingColours(await elementShot(page, ".dz-rq-canvas"), colours);
  check(label + ": each sample's colour in the chart", absent.length === 0, absent);
}

const started = Date.now();
for (const set of sets) {
  const files = ["index.html", ...pagesOf(set.dir)];
  for (const file of files) {
    const label = set.name + "/" + file;
    let opened;
    try {
      opened = await openPage(set.dir, file);
      const { page, data } = opened;
      check(label + ": page kind", ["index", "trace", "plate", "qpcr"].includes(data.page), data.page);
      await checkNoMarkup(label, page);
      if (data.page !== "index") {
        const back = await page.$eval("#dz-app", (a) => (a.querySelector(".dz-nav a") || {}).href || "");
        check(label + ": links back to the index", back !== "" && fileURLToPath(back) === path.join(fs.realpathSync(set.dir), "index.html"), back);
      }
      if (data.page === "index") await indexChecks(label, set.dir, page, data);
      else if (data.page === "trace") await traceChecks(label, page, data);
      else if (data.page === "plate") await plateChecks(label, page, data);
      if (data.qpcr) await qpcrChecks(label, page, data);
      if (data.melt) await meltChecks(label, page, data);
      if (data.rq) await rqChecks(label, page, data);
      if (data.genotypes) await genotypeChecks(label, page, data);
    } catch (e) {
      check(label + ": opens and answers", false, e.stack || String(e));
    }
    if (opened) {
      check(label + ": no console error, dialog or request outside the report", opened.problems.length === 0, opened.problems);
      await opened.page.close();
    }
  }
}
// The amplification plots as a browser shows them: each target's colour
// in the plot (the faint curves of no amplification aside), no error.
for (const set of sets.filter((x) => x.name === "qpcr")) {
  for (const file of fs.readdirSync(set.dir).filter((f) => /\.(amplification|melt|genotypes)\.svg$/.test(f)).sort()) {
    const page = await browser.newPage();
    const problems = [];
    page.on("console", (m) => { if (m.type() === "error") problems.push(m.text()); });
    page.on("pageerror", (e) => problems.push(e.message));
    await page.setViewport({ width: 1400, height: 1100, deviceScaleFactor: 1 });
    await page.goto(pathToFileURL(path.join(set.dir, file)).href, { waitUntil: "load" });
    const svg = fs.readFileSync(path.join(set.dir, file), "utf8");
    const runs = (svg.match(/<g class="(run|marker)">/g) || []).length;
    const colours = [...new Set([...svg.matchAll(/<g class="(?:curves|calls [a-z_]+)" (?:stroke|fill)="(#[0-9A-F]{6})"/g)].map((m) => m[1]))];
    const png = decodePng(Buffer.from(await page.screenshot({ type: "png", clip: { x: 0, y: 0, width: 1400, height: 520 * runs } })));
    check(file + ": renders every target's or call's colour", colours.length >= 2 && missingColours(png, colours).length === 0, [colours, missingColours(png, colours)]);
    check(file + ": renders without errors", problems.length === 0, problems);
    await page.close();
  }
}

// A PNG with a text chunk (keyword, Latin-1 text) before its end.
function withTextChunk(png, keyword, text) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 255] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const body = Buffer.concat([Buffer.from("tEXt", "latin1"), Buffer.from(keyword, "latin1"), Buffer.from([0]), Buffer.from(text, "latin1")]);
  const chunk = Buffer.alloc(body.length + 8);
  chunk.writeUInt32BE(body.length - 4, 0);
  body.copy(chunk, 4);
  chunk.writeUInt32BE(crc(body), body.length + 4);
  const end = png.length - 12;  // the IEND chunk
  if (png.toString("latin1", end + 4, end + 8) !== "IEND") throw new Error("a PNG that does not end in IEND");
  return Buffer.concat([png.subarray(0, end), chunk, png.subarray(end)]);
}

// The README's pictures, as a page first shows (the trace close enough to
// read its calls), of the report of the examples as the README makes it.
if (args.pictures && !args.noTracelet) {
  const showcase = path.join(work, "examples-report");
  const examples = path.join(args.source, "examples");
  const names = fs.readdirSync(examples).filter((f) => /\.(fsa|qd[xt])$/.test(f)).sort();
  const source = names.map((f) => f + " " + crypto.createHash("sha256").update(fs.readFileSync(path.join(examples, f))).digest("hex")).join("\n");
  execFileSync(args.tracelet, ["-s", "--html", showcase, "--", ...names.map((f) => path.join(examples, f))]);
  fs.mkdirSync(args.pictures, { recursive: true });
  for (const [file, shot] of [["index.html", "report_index.png"], ["run_4dye.fsa.html", "report_trace.png"]]) {
    const { page, problems } = await openPage(showcase, file);
    if (file !== "index.html") await page.evaluate(() => window.dzReport.centreOnBase(180));
    await nextFrame(page);
    const png = Buffer.from(await page.screenshot({ type: "png", clip: { x: 0, y: 0, width: 1280, height: 900 } }));
    check(file + ": no console error, dialog or request outside the report", problems.length === 0, problems);
    fs.writeFileSync(path.join(args.pictures, shot), withTextChunk(png, "Source", source));
    console.log("saved " + path.join(args.pictures, shot));
    await page.close();
  }
}
await browser.close();
fs.rmSync(userDir, { recursive: true, force: true });

if (args.bench) {
  console.log("redraw, median of 15 (ms):");
  for (const t of redrawTimes) console.log(`  ${t.ms.toFixed(1).padStart(6)}  ${t.view.padEnd(8)} ${t.page} (${t.samples} samples)`);
  for (const t of redrawTimes) check("redraw within 16 ms: " + t.page + " " + t.view, t.ms <= 16, t.ms);
}
console.log(`report_browser: ${((Date.now() - started) / 1000).toFixed(1)} s in the browser`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
