// Report pages made by hand as tracelet --html writes them, so that the
// page script is tested on cases the converter's files do not reach: base
// positions unknown, no qualities, both ends cut away by quality trimming,
// nothing kept, no calls, raw channels only, no channels at all, a
// channel two units high, a page of an input read in part, a row without a page, hostile
// names in a plate; and an index of 151 files, 150 of one quality. (Also
// handy while changing the script: node fixture_pages.mjs DIR
// src/render/report.)
//   writeFixturePages(dir, reportSourceDir) -> [{file, page, data}]
//   writeHistogramIndex(dir, reportSourceDir)
import fs from "node:fs";
import path from "node:path";

const CSP = "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'none'; " +
  "font-src 'none'; base-uri 'none'; form-action 'none'";
const DYE_COLOURS = ["#1F4FD8", "#1A9E3A", "#B8860B", "#D62728", "#FF7F0E"];

export const HOSTILE_SAMPLES = ["</script><script>alert(1)</script>", "\"><img src=x onerror=alert(1)>"];

function escapeHtml(s) {
  return String(s).replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]);
}

// JSON for the data block: no "<" (so no </script> or <!--), no U+2028/9.
function jsonForPage(value) {
  return JSON.stringify(value).replace(/</g, "\\u003c").replace(/\u2028/g, "\\u2028").replace(/\u2029/g, "\\u2029");
}

function pageHtml(title, kind, data) {
  return `<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="${CSP}">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeHtml(title)}</title>
<link rel="stylesheet" href="report.css">
<script src="report.js" defer></script>
</head><body data-page="${kind}">
<noscript>This report needs JavaScript for its charts; the tables below are plain.</noscript>
<h1>${escapeHtml(title)}</h1>
<script type="application/json" id="dz-data">${jsonForPage(data)}</script>
</body></html>
`;
}

// A file name as one URL path segment.
const hrefOf = (file) => encodeURIComponent(file) + ".html";

// Deterministic numbers.
function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

function base64Int16(samples) {
  const buf = Buffer.alloc(samples.length * 2);
  for (let i = 0; i < samples.length; ++i) buf.writeInt16LE(samples[i], 2 * i);
  return buf.toString("base64");
}

// A simulated run: one peak per base, about 12 scans apart, in the dye of
// its base; raw channels with a baseline and cross-talk.
function simulateTrace({ scans, dyes, seed, spacing = 12, start = 60 }) {
  const rnd = random(seed);
  const analysed = Array.from({ length: dyes }, () => new Float64Array(scans));
  const calls = [], positions = [], qualities = [];
  for (let s = start; s < scans - 30; s += spacing + Math.floor(rnd() * 3) - 1) {
    const dye = Math.floor(rnd() * 4);
    const height = 300 + 2200 * rnd();
    for (let k = -12; k <= 12; ++k) {
      const at = s + k;
      if (at >= 0 && at < scans) analysed[dye][at] += height * Math.exp(-(k * k) / 10);
    }
    calls.push("GATC"[dye]);
    positions.push(s);
    qualities.push(Math.min(60, 6 + Math.floor(height / 60)));
  }
  if (dyes === 5) for (let s = 200; s < scans; s += 240) for (let k = -12; k <= 12; ++k) if (s + k < scans) analysed[4][s + k] += 1500 * Math.exp(-(k * k) / 10);
  const channel = (d, values, raw) => {
    const out = new Int16Array(scans);
    for (let s = 0; s < scans; ++s) {
      let v = values[s];
      if (raw) v += 300 + 100 * d + 60 * Math.sin(s / 500) + (d > 0 ? 0.15 * analysed[d - 1][s] : 0);
      out[s] = Math.max(-32768, Math.min(32767, Math.round(v + 4 * (rnd() - 0.5))));
    }
    return out;
  };
  const names = ["Dye-B", "Dye-G", "Dye-Y", "Dye-R", "Dye-O"];
  const list = (raw) => analysed.map((values, d) => {
    const samples = channel(d, values, raw);
    return { number: raw ? [1, 2, 3, 4, 105][d] : [9, 10, 11, 12, 205][d], dye: d + 1, name: names[d], color: DYE_COLOURS[d],
      count: samples.length, data: base64Int16(samples) };
  });
  return { analysed: list(false), raw: list(true), calls: calls.join(""), positions, qualities };
}

// Modified Mott trimming, limit 0.05: the kept range of best sum.
function mottTrim(qualities) {
  let best = 0, bestFirst = 0, bestLast = -1, sum = 0, first = 0;
  for (let i = 0; i < qualities.length; ++i) {
    sum += 0.05 - Math.pow(10, -qualities[i] / 10);
    if (sum < 0) {
      sum = 0;
      first = i + 1;
    } else if (sum > best) {
      best = sum;
      bestFirst = first;
      bestLast = i;
    }
  }
  return bestLast >= 0 ? { first: bestFirst, last: bestLast } : null;
}

function entriesOf(sim) {
  const e = [];
  for (const c of [...sim.raw, ...sim.analysed]) e.push({ name: "DATA", number: c.number, type: "short", count: c.count, size: c.count * 2, values: "0 1 2 3 ..." });
  e.push({ name: "PBAS", number: 1, type: "char", count: sim.calls.length, size: sim.calls.length, values: sim.calls.slice(0, 77) + "..." });
  e.push({ name: "CMNT", number: 1, type: "pString", count: 1, size: 40, values: "<b>not bold</b> & \"quoted\"" });
  return e;
}

function traceData(file, sample, sim, extra = {}) {
  return Object.assign({
    page: "trace", file, path: "inputs/" + file, status: "ok",
    title: { sample, instrument: "CE-Unit-07", run_date: "2026-11-03T09:41:05" },
    channels: { analysed: sim.analysed, raw: sim.raw },
    bases: { calls: sim.calls, positions: sim.positions, qualities: sim.qualities },
    trim: mottTrim(sim.qualities),
    entries: entriesOf(sim),
  }, extra);
}

function mean(a) {
  return a.length ? a.reduce((s, v) => s + v, 0) / a.length : null;
}

export function writeFixturePages(dir, reportSourceDir) {
  fs.mkdirSync(dir, { recursive: true });
  for (const f of ["report.js", "report.css"]) fs.copyFileSync(path.join(reportSourceDir, f), path.join(dir, f));
  const pages = [];
  const rows = [];
  const addTrace = (data, row = {}) => {
    fs.writeFileSync(path.join(dir, data.file + ".html"), pageHtml(data.title.sample || data.file, "trace", data));
    pages.push({ file: data.file + ".html", page: "trace", data });
    const q = data.bases.qualities;
    rows.push(Object.assign({
      file: data.file, href: hrefOf(data.file), path: data.path, kind: "trace", status: data.status,
      sample: data.title.sample, instrument: data.title.instrument, run_date: data.title.run_date,
      dyes: data.channels.analysed.length || data.channels.raw.length,
      scans: Math.max(0, ...data.channels.analysed.map((c) => c.count), ...data.channels.raw.map((c) => c.count)),
      bases: data.bases.calls.length, mean_quality: q.length ? Math.round(mean(q) * 100) / 100 : null,
      kept: data.trim ? data.trim.first + "-" + data.trim.last : "", barcode: "", wells: null, wells_used: null, detectors: null, thumbnail: null,
    }, row));
  };

  // Poor ends that quality trimming cuts away (shaded on the chart).
  const ends = simulateTrace({ scans: 7000, dyes: 5, seed: 2 });
  ends.qualities = ends.qualities.map((q, i) => (i < 15 || i >= ends.qualities.length - 20 ? 4 : q));
  addTrace(traceData("run five #2 100%.fsa", HOSTILE_SAMPLES[0], ends));
  // Raw channels only, some positions unknown, no qualities: no trimming.
  const rawOnly = simulateTrace({ scans: 2500, dyes: 4, seed: 5 });
  rawOnly.positions = rawOnly.positions.map((p, i) => (i % 7 === 3 ? -1 : p));
  addTrace(traceData("raw only.fsa", "", Object.assign(rawOnly, { analysed: [], qualities: [] }),
    { trim: null, status: "entry PLOC 1 cut short", read_whole: false }), { status: "entry PLOC 1 cut short" });
  // Low qualities everywhere: nothing kept.
  const poor = simulateTrace({ scans: 1500, dyes: 4, seed: 6 });
  poor.qualities = poor.qualities.map(() => 3);
  addTrace(traceData("poor.fsa", "Poor-01", poor, { trim: { first: 1, last: 0 } }), { kept: "" });
  // No base calls.
  const noCalls = simulateTrace({ scans: 1500, dyes: 4, seed: 7 });
  addTrace(traceData("no calls.fsa", "Uncalled", Object.assign(noCalls, { calls: "", positions: [], qualities: [] }), { trim: null }));
  // No channels and no calls: nothing to draw.
  const nothing = { analysed: [], raw: [], calls: "", positions: [], qualities: [] };
  addTrace(traceData("empty.fsa", "Empty", nothing, { trim: null, entries: [] }));
  // One channel two units high (0, 2, 0, ...): its axis in whole numbers,
  // each once.
  const low = Object.assign(simulateTrace({ scans: 400, dyes: 4, seed: 8 }), { calls: "", positions: [], qualities: [] });
  low.analysed = [Object.assign(low.analysed[0], { data: base64Int16(Array.from({ length: 400 }, (_, i) => 2 * (i % 2))) })];
  low.raw = [];
  addTrace(traceData("low.fsa", "Low", low, { trim: null }));

  const plate = {
    page: "plate", file: "plate <96>.qdt", path: "inputs/plate <96>.qdt", status: "ok",
    header: { barcode: "PLT-0001", plate_code: "p9C ", rows: 8, columns: 12, well_count: 96, assay_type: "AllD", instrument_type: "RT-96", run_type: "Standard" },
    wells: [], detectors: [
      { name: "FAM target", reporter: "FAM", quencher: "NFQ", description: "target <gene>", color: "#0080FF", threshold: 0.2 },
      { name: "VIC control", reporter: "VIC", quencher: "NFQ", description: "", color: "#20A040", threshold: 0.15 },
    ],
    markers: [{ name: "SNP-1", allele_x: "FAM target", allele_y: "VIC control", color: "#000000", cv: 1.5 }],
    required_dyes: ["FAM", "VIC", "ROX"],
    calibration: { wells: 96, channels: 5, version: 10, exposure_time: 2048 },
  };
  const tasks = ["Standard", "Unknown", "NTC"];
  for (let r = 0; r < 8; ++r) {
    for (let c = 0; c < 12; ++c) {
      const label = "ABCDEFGH"[r] + (c + 1);
      const used = c < 10;
      plate.wells.push({ row: r, column: c, label, in_use: used, name: used ? (r === 0 && c === 0 ? HOSTILE_SAMPLES[1] : "S" + (r * 12 + c)) : "",
        description: used ? "well " + label : "", tasks: used ? [{ detector: c % 2 ? "VIC control" : "FAM target", task: tasks[c % 3], quantity: c % 3 === 0 ? 10 ** (c % 5) : 0, use: 1 }] : [] });
    }
  }
  fs.writeFileSync(path.join(dir, plate.file + ".html"), pageHtml(plate.file, "plate", plate));
  pages.push({ file: plate.file + ".html", page: "plate", data: plate });
  rows.push({ file: plate.file, href: hrefOf(plate.file), path: plate.path, kind: "plate", status: "ok", sample: "", instrument: "RT-96", run_date: "",
    dyes: null, scans: null, bases: null, mean_quality: null, kept: "", barcode: "PLT-0001", wells: 96, wells_used: 80, detectors: 2, thumbnail: null });
  // An input that could not be read: a row, no page.
  rows.push({ file: "broken.fsa", href: null, path: "inputs/broken.fsa", kind: "unknown", status: "not a trace file or plate document",
    sample: "", instrument: "", run_date: "", dyes: null, scans: null, bases: null, mean_quality: null, kept: "", barcode: "", wells: null, wells_used: null, detectors: null, thumbnail: null });

  const index = { page: "index", counts: { files: rows.length, failed: rows.filter((r) => r.status !== "ok").length, plates: 1, traces: rows.length - 2, skipped: 0 }, rows };
  fs.writeFileSync(path.join(dir, "index.html"), pageHtml("Batch report", "index", index));
  pages.unshift({ file: "index.html", page: "index", data: index });
  return pages;
}

// An index of 151 files without pages: 150 of mean quality 35 and one of
// 12, so that the chart is a histogram with a bar of 1 beside one of 150.
export function writeHistogramIndex(dir, reportSourceDir) {
  fs.mkdirSync(dir, { recursive: true });
  for (const f of ["report.js", "report.css"]) fs.copyFileSync(path.join(reportSourceDir, f), path.join(dir, f));
  const row = (file, q) => ({ file, href: null, path: "runs/" + file, kind: "trace", status: "ok", sample: "", instrument: "",
    run_date: "", dyes: 4, scans: 1000, bases: 100, mean_quality: q, kept: "1-100", barcode: "", wells: null, detectors: null, thumbnail: null });
  const rows = [row("low.fsa", 12)];
  for (let i = 1; i <= 150; ++i) rows.push(row("run" + String(i).padStart(3, "0") + ".fsa", 35));
  const index = { page: "index", counts: { files: rows.length, failed: 0, plates: 0, traces: rows.length, skipped: 0 }, rows };
  fs.writeFileSync(path.join(dir, "index.html"), pageHtml("Batch report", "index", index));
}

// As a program: node fixture_pages.mjs <dir> <report source dir>
if (process.argv[1] && import.meta.url === new URL("file://" + path.resolve(process.argv[1])).href) {
  const [dir, src] = process.argv.slice(2);
  for (const p of writeFixturePages(dir, src)) console.log(p.file);
}
