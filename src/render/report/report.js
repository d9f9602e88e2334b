// The script of the HTML report (tracelet --html): it reads the page's data
// block and builds the interactive view of the batch index, a trace page or
// a plate page. It runs under a strict content security policy: no network,
// no eval, no inline handlers. Texts of the data reach the page only through
// textContent and attribute setters.
"use strict";

(() => {
  // ---------------------------------------------------------------- helpers

  // An element with properties: {className, text, attrs: {...}, on: {...}};
  // children are nodes or strings (as text nodes).
  function el(tag, props, ...children) {
    const node = document.createElement(tag);
    if (props) {
      if (props.className) node.className = props.className;
      if (props.text !== undefined && props.text !== null) node.textContent = String(props.text);
      if (props.attrs) {
        for (const [name, value] of Object.entries(props.attrs)) {
          if (value !== undefined && value !== null && value !== false) node.setAttribute(name, String(value));
        }
      }
      if (props.on) {
        for (const [type, fn] of Object.entries(props.on)) node.addEventListener(type, fn);
      }
    }
    for (const child of children) {
      if (child === null || child === undefined || child === false) continue;
      node.append(typeof child === "string" ? document.createTextNode(child) : child);
    }
    return node;
  }

  const isNumber = (v) => typeof v === "number" && Number.isFinite(v);
  // The objects of a list of the data (anything else left out).
  const objects = (list) => (Array.isArray(list) ? list.filter((x) => x !== null && typeof x === "object") : []);
  const text = (v) => (v === null || v === undefined ? "" : String(v));

  function formatNumber(v, digits) {
    if (!isNumber(v)) return "";
    if (digits !== undefined) return v.toFixed(digits);
    return Number.isInteger(v) ? v.toLocaleString("en-US") : String(Math.round(v * 1000) / 1000);
  }

  // A colour of the data as a CSS colour, or the fallback: only #RGB and
  // #RRGGBB are taken.
  function safeColour(c, fallback) {
    return typeof c === "string" && /^#(?:[0-9a-fA-F]{3}){1,2}$/.test(c) ? c : fallback;
  }

  // A link target of the data: a relative path only. A first segment with a
  // colon would read as a URL scheme, so such a path is made explicit.
  function safeHref(h) {
    if (typeof h !== "string" || h === "" || /[\u0000-\u001f\\]/.test(h) || h.startsWith("/")) return null;
    const colon = h.indexOf(":");
    const slash = h.indexOf("/");
    if (colon >= 0 && (slash < 0 || colon < slash)) return "./" + h;
    return h;
  }

  // A step of 1, 2 or 5 times a power of ten that cuts span into about
  // `count` pieces (as the SVG chromatogram's axes).
  function niceStep(span, count) {
    const raw = span / Math.max(count, 1);
    if (!(raw > 0)) return 1;
    const power = Math.pow(10, Math.floor(Math.log10(raw)));
    for (const m of [1, 2, 5]) if (raw <= m * power) return m * power;
    return 10 * power;
  }

  // The letters of a plate row: A..Z, AA...
  function rowLetters(row) {
    let letters = "";
    for (let r = row + 1; r > 0; r = Math.floor((r - 1) / 26)) letters = String.fromCharCode(65 + ((r - 1) % 26)) + letters;
    return letters;
  }

  // A canvas sized to its CSS box at the screen's resolution; returns the
  // context scaled to CSS pixels and the ratio.
  function fitCanvas(canvas, width, height) {
    const ratio = Math.max(1, window.devicePixelRatio || 1);
    const w = Math.max(1, Math.round(width * ratio));
    const h = Math.max(1, Math.round(height * ratio));
    if (canvas.width !== w) canvas.width = w;
    if (canvas.height !== h) canvas.height = h;
    canvas.style.width = width + "px";
    canvas.style.height = height + "px";
    const ctx = canvas.getContext("2d");
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    return { ctx, ratio };
  }

  const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

  // A table of rows that sorts by a click on a column's header (numbers as
  // numbers, empty values last in either direction) and filters by words.
  //   columns: [{key, label, type: "text" | "number", value(row), cell(row, td), className}]
  function sortableTable(columns, rows, options = {}) {
    const table = el("table", { className: "dz-table " + (options.className || "") });
    if (options.caption) table.append(el("caption", { text: options.caption }));
    const headRow = el("tr");
    const heads = new Map();
    let sortKey = null;
    let descending = false;
    for (const col of columns) {
      const th = el("th", { className: col.className, attrs: { scope: "col" } });
      if (col.sortable === false) {
        th.textContent = col.label;
      } else {
        th.setAttribute("aria-sort", "none");
        const button = el("button", { className: "dz-sort", attrs: { type: "button", "data-key": col.key } },
          el("span", { text: col.label }), el("span", { className: "dz-sort-mark", attrs: { "aria-hidden": "true" } }));
        button.addEventListener("click", () => sortBy(col.key));
        th.append(button);
      }
      heads.set(col.key, th);
      headRow.append(th);
    }
    table.append(el("thead", null, headRow));
    const body = el("tbody");
    table.append(body);

    const items = rows.map((row, index) => {
      const tr = el("tr");
      if (options.rowClass) {
        const cls = options.rowClass(row);
        if (cls) tr.className = cls;
      }
      for (const col of columns) {
        const td = el("td", { className: col.className });
        if (col.cell) col.cell(row, td);
        else td.textContent = col.type === "number" ? formatNumber(col.value(row), col.digits) : text(col.value(row));
        tr.append(td);
      }
      body.append(tr);
      return { row, tr, index, search: tr.textContent.toLowerCase(), shown: true };
    });
    let order = items.slice();

    function sortValue(col, row) {
      const v = col.value(row);
      if (v === null || v === undefined || v === "" || (typeof v === "number" && !Number.isFinite(v))) return null;
      return v;
    }

    function compare(col, a, b) {
      const va = sortValue(col, a.row);
      const vb = sortValue(col, b.row);
      if (va === null || vb === null) {
        if (va === vb) return a.index - b.index;
        return va === null ? 1 : -1;  // empty last, whichever the direction
      }
      let c;
      if (typeof va === "number" && typeof vb === "number") c = va - vb;
      else if (Array.isArray(va) && Array.isArray(vb)) {
        c = 0;
        for (let i = 0; i < Math.min(va.length, vb.length) && c === 0; ++i) c = va[i] - vb[i];
      } else c = collator.compare(String(va), String(vb));
      if (descending) c = -c;
      return c || a.index - b.index;
    }

    function sortBy(key, direction) {
      const col = columns.find((c) => c.key === key && c.sortable !== false);
      if (!col) throw new Error("no sortable column " + key);
      descending = direction ? direction === "descending" : sortKey === key ? !descending : false;
      sortKey = key;
      order = items.slice().sort((a, b) => compare(col, a, b));
      const frag = document.createDocumentFragment();
      for (const item of order) frag.append(item.tr);
      body.append(frag);
      for (const [k, th] of heads) {
        if (th.hasAttribute("aria-sort")) th.setAttribute("aria-sort", k === key ? (descending ? "descending" : "ascending") : "none");
      }
      if (options.onChange) options.onChange();
      return shownRows();
    }

    function filter(query) {
      const words = String(query).toLowerCase().split(/\s+/).filter(Boolean);
      for (const item of items) {
        item.shown = words.every((w) => item.search.includes(w));
        item.tr.hidden = !item.shown;
      }
      if (options.onChange) options.onChange();
    }

    function shownRows() {
      return order.filter((item) => item.shown).map((item) => item.row);
    }

    return { table, sortBy, filter, shownRows, count: () => items.length };
  }

  // A search box that filters a sortable table, with a count of rows shown.
  function filterBox(table, label, placeholder) {
    const status = el("span", { className: "dz-count", attrs: { "aria-live": "polite" } });
    const update = () => {
      const shown = table.shownRows().length;
      status.textContent = shown === table.count() ? table.count() + " shown" : shown + " of " + table.count() + " shown";
    };
    const input = el("input", { attrs: { type: "search", placeholder, "aria-label": label, autocomplete: "off", spellcheck: "false" } });
    input.addEventListener("input", () => {
      table.filter(input.value);
      update();
    });
    update();
    return { node: el("div", { className: "dz-filter" }, input, status), input, update };
  }

  // What failed for the input, on its page: one read only in part says so
  // first.
  function statusBanner(data) {
    const status = text(data.status);
    if (!status || status === "ok") return null;
    const lead = data.read_whole === false ? "Not read whole: " : "Failed: ";
    return el("p", { className: "dz-failure", attrs: { role: "status" } }, el("strong", { text: lead }), status);
  }

  // ------------------------------------------------------------------ index

  function indexPage(app, data) {
    const rows = objects(data.rows);
    const counts = data.counts || {};
    app.append(el("h1", { text: "Batch report" }));

    const tally = el("ul", { className: "dz-tally" });
    for (const key of ["files", "traces", "plates", "failed", "skipped"]) {
      if (!isNumber(counts[key]) && (key === "traces" || key === "skipped")) continue;
      tally.append(el("li", { className: "dz-tally-" + key + (key === "failed" && counts[key] > 0 ? " dz-bad" : "") },
        el("span", { className: "dz-tally-n", text: formatNumber(isNumber(counts[key]) ? counts[key] : 0) }), " " + key));
    }
    app.append(tally);

    // A plate row shows its barcode, wells used and detectors in the places
    // of a trace's sample, scans and dyes: shared columns, one key each (the
    // plate's keys name the same columns).
    const isPlate = (r) => r.kind === "plate";
    const plates = rows.some(isPlate);
    const shared = { sample: "barcode", scans: "wells_used", dyes: "detectors" };
    const valueOf = (r, key) => (isPlate(r) && shared[key] ? r[shared[key]] : r[key]);
    const has = (key) => rows.some((r) => { const v = valueOf(r, key); return v !== null && v !== undefined && v !== ""; });
    const numberCell = (key, unit) => (r, td) => {
      const v = valueOf(r, key);
      td.textContent = formatNumber(v);
      if (isPlate(r) && isNumber(v)) td.append(el("span", { className: "dz-unit", text: " " + unit }));
    };
    const keptValue = (r) => {
      const m = /^(\d+)\s*-\s*(\d+)$/.exec(text(r.kept));
      return m ? [Number(m[1]), Number(m[2])] : null;
    };
    const columns = [
      { key: "thumbnail", label: "", sortable: false, className: "dz-thumb", cell: (r, td) => {
        if (typeof r.thumbnail !== "string" || !/^data:image\/(svg\+xml|png|jpeg|gif|webp)[;,]/.test(r.thumbnail)) return;
        const img = el("img", { attrs: { src: r.thumbnail, alt: "", width: 112, height: 42 } });
        const href = safeHref(r.href);
        td.append(href ? el("a", { attrs: { href, tabindex: "-1", "aria-hidden": "true" } }, img) : img);
      } },
      { key: "file", label: "File", value: (r) => r.file, cell: (r, td) => {
        const href = safeHref(r.href);
        td.append(href ? el("a", { text: r.file, attrs: { href, title: text(r.path) } }) : el("span", { text: r.file, attrs: { title: text(r.path) } }));
      } },
      { key: "kind", label: "Kind", value: (r) => text(r.kind) },
      { key: "status", label: "Status", value: (r) => r.status, className: "dz-status" },
      { key: "sample", label: plates ? "Sample / barcode" : "Sample", className: "dz-sample", value: (r) => valueOf(r, "sample"), cell: (r, td) => {
        if (isPlate(r) && text(r.barcode)) td.append(el("span", { className: "dz-unit", text: "barcode " }));
        td.append(isPlate(r) ? el("span", { className: "dz-nowrap", text: valueOf(r, "sample") }) : text(valueOf(r, "sample")));
      } },
      { key: "instrument", label: "Instrument", value: (r) => r.instrument },
      { key: "run_date", label: "Run date", value: (r) => r.run_date, cell: (r, td) => {
        // The date and the time may go on two lines.
        const m = /^(\d{4}-\d\d-\d\d)T(.*)$/.exec(text(r.run_date));
        if (m) td.append(el("span", { className: "dz-nowrap", text: m[1] }), " ", el("span", { className: "dz-nowrap", text: m[2] }));
        else td.textContent = text(r.run_date);
      } },
      { key: "dyes", label: plates ? "Dyes / detectors" : "Dyes", value: (r) => valueOf(r, "dyes"), cell: numberCell("dyes", "detectors"), className: "dz-num" },
      { key: "scans", label: plates ? "Scans / wells used" : "Scans", value: (r) => valueOf(r, "scans"), cell: numberCell("scans", "wells"), className: "dz-num" },
      { key: "bases", label: "Bases called", type: "number", value: (r) => r.bases, className: "dz-num" },
      { key: "mean_quality", label: "Mean quality", type: "number", digits: 1, value: (r) => r.mean_quality, className: "dz-num" },
      { key: "kept", label: "Kept", value: keptValue, cell: (r, td) => { td.textContent = text(r.kept); }, className: "dz-num" },
    ].filter((c) => ["file", "kind", "status"].includes(c.key) || has(c.key));

    const chart = el("canvas", { className: "dz-chart", attrs: { role: "img", "aria-label": "Mean quality per file" } });
    const caption = el("figcaption");
    const chartBox = el("figure", { className: "dz-chart-box" }, chart, caption);

    let drawChart = () => {};
    const table = sortableTable(columns, rows, {
      className: "dz-index",
      rowClass: (r) => (r.status && r.status !== "ok" ? "dz-failed" : ""),
      onChange: () => drawChart(),
    });
    const filter = filterBox(table, "Filter the files", "Filter: file, sample, status...");
    // The files in natural order (r1, r2, r10), whatever order the run had.
    table.sortBy("file", "ascending");
    const quality = qualityChart(chart, caption, table);
    drawChart = quality.draw;
    app.append(chartBox, filter.node, el("div", { className: "dz-scroll" }, table.table));
    if (!rows.length) app.append(el("p", { className: "dz-empty", text: "No input files." }));

    new ResizeObserver(() => drawChart()).observe(chartBox);
    drawChart();

    return {
      sortBy: (key) => {
        const shown = table.sortBy(Object.keys(shared).find((k) => shared[k] === key) || key);
        filter.update();
        return shown.map((r) => r.file);
      },
      rowsShown: () => table.shownRows().map((r) => r.file),
      chartBars: () => quality.bars(),
    };
  }

  // Mean quality per file as bars (in the table's order, filtered rows
  // only), or as a histogram when there are too many files for bars.
  function qualityChart(canvas, caption, table) {
    let bars = [];
    canvas.addEventListener("mousemove", (e) => {
      const r = canvas.getBoundingClientRect();
      const x = e.clientX - r.left;
      const hit = bars.find((b) => x >= b.x0 && x < b.x1);
      canvas.title = hit ? hit.label : "";
    });
    const draw = () => {
      const width = Math.max(200, canvas.parentElement.clientWidth);
      const height = 150;
      const { ctx } = fitCanvas(canvas, width, height);
      ctx.clearRect(0, 0, width, height);
      const rows = table.shownRows().filter((r) => isNumber(r.mean_quality));
      const left = 40, right = width - 8, top = 10, bottom = height - 22;
      ctx.font = "11px sans-serif";
      ctx.fillStyle = "#555";
      bars = [];
      if (!rows.length) {
        ctx.textAlign = "center";
        ctx.fillText("no base qualities", width / 2, height / 2);
        return;
      }
      const histogram = rows.length > 60;
      caption.textContent = histogram ? "Mean base quality: how many files fall in each range (the files shown in the table)"
        : "Mean base quality per file, in the table's order";
      let values, labels, maxValue, edges;
      if (histogram) {
        const qs = rows.map((r) => r.mean_quality);
        const lo = Math.floor(qs.reduce((a, b) => Math.min(a, b))), hi = Math.ceil(qs.reduce((a, b) => Math.max(a, b))) + 1;
        const binCount = Math.min(30, Math.max(5, hi - lo));
        const binWidth = (hi - lo) / binCount;
        values = new Array(binCount).fill(0);
        edges = values.map((v, i) => lo + i * binWidth);
        for (const q of qs) values[Math.min(binCount - 1, Math.floor((q - lo) / binWidth))] += 1;
        labels = values.map((n, i) => (lo + i * binWidth).toFixed(1) + "–" + (lo + (i + 1) * binWidth).toFixed(1) + ": " + n + " files");
        maxValue = values.reduce((a, b) => Math.max(a, b), 1);
      } else {
        values = rows.map((r) => r.mean_quality);
        labels = rows.map((r) => text(r.file) + ": " + r.mean_quality.toFixed(1));
        maxValue = values.reduce((a, b) => Math.max(a, b), 40);
      }
      const step = niceStep(maxValue, 4);
      ctx.strokeStyle = "#ddd";
      ctx.textAlign = "right";
      ctx.textBaseline = "middle";
      for (let v = 0; v <= maxValue + 1e-9; v += step) {
        const y = bottom - (v / maxValue) * (bottom - top);
        ctx.beginPath();
        ctx.moveTo(left, Math.round(y) + 0.5);
        ctx.lineTo(right, Math.round(y) + 0.5);
        ctx.stroke();
        ctx.fillText(formatNumber(v), left - 4, y);
      }
      const slot = (right - left) / values.length;
      const barWidth = Math.max(1, Math.min(40, slot * 0.75));
      for (let i = 0; i < values.length; ++i) {
        const x = left + slot * i + (slot - barWidth) / 2;
        // A bar of anything stays in sight beside a far taller one.
        const h = values[i] > 0 ? Math.max(2, (values[i] / maxValue) * (bottom - top)) : 0;
        ctx.fillStyle = histogram ? "#4a78c2" : values[i] >= 30 ? "#2f8f4e" : values[i] >= 20 ? "#c49a1a" : "#c0392b";
        ctx.fillRect(x, bottom - h, barWidth, h);
        bars.push({ x0: left + slot * i, x1: left + slot * (i + 1), label: labels[i], value: values[i], height: h });
      }
      // Names under the bars where they fit.
      if (!histogram && slot >= 48) {
        ctx.fillStyle = "#555";
        ctx.textAlign = "center";
        ctx.textBaseline = "top";
        for (let i = 0; i < rows.length; ++i) {
          let name = text(rows[i].file);
          while (name.length > 1 && ctx.measureText(name).width > slot - 6) name = name.slice(0, -2) + "…";
          ctx.fillText(name, left + slot * (i + 0.5), bottom + 4);
        }
        return;
      }
      ctx.fillStyle = "#555";
      ctx.textAlign = "center";
      ctx.textBaseline = "alphabetic";
      if (histogram) {
        // The low end of every few bins under the bars.
        ctx.textBaseline = "top";
        const every = Math.max(1, Math.ceil(40 / slot));
        for (let i = 0; i < values.length; i += every) ctx.fillText(edges[i].toFixed(edges[1] - edges[0] < 1 ? 1 : 0), left + slot * i, bottom + 4);
      } else ctx.fillText("files", (left + right) / 2, height - 6);
    };
    return { draw, bars: () => bars.map((b) => ({ label: b.label, value: b.value, height: b.height })) };
  }

  // ------------------------------------------------------------------ trace

  // Base64 of little-endian int16 samples, decoded once.
  const littleEndian = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;
  function decodeSamples(b64, count) {
    let binary;
    try {
      binary = atob(typeof b64 === "string" ? b64 : "");
    } catch (e) {
      binary = "";
    }
    const n = Math.min(isNumber(count) && count >= 0 ? Math.floor(count) : Infinity, binary.length >> 1);
    const bytes = new Uint8Array(n * 2);
    for (let i = 0; i < bytes.length; ++i) bytes[i] = binary.charCodeAt(i);
    if (littleEndian) return new Int16Array(bytes.buffer, 0, n);
    const view = new DataView(bytes.buffer);
    const out = new Int16Array(n);
    for (let i = 0; i < n; ++i) out[i] = view.getInt16(2 * i, true);
    return out;
  }

  // Minimum and maximum of blocks of 2, 4, 8... samples: a pixel column of
  // any width reads one or two blocks, so a redraw costs the pixels drawn,
  // not the samples.
  function buildPyramid(samples) {
    const levels = [];  // levels[k - 1]: blocks of 2^k samples
    let mins = samples, maxs = samples;
    while (mins.length > 1) {
      const m = Math.ceil(mins.length / 2);
      const nextMin = new Int16Array(m), nextMax = new Int16Array(m);
      for (let j = 0; j < m; ++j) {
        const a = 2 * j, b = Math.min(a + 1, mins.length - 1);
        nextMin[j] = mins[a] < mins[b] ? mins[a] : mins[b];
        nextMax[j] = maxs[a] > maxs[b] ? maxs[a] : maxs[b];
      }
      levels.push({ mins: nextMin, maxs: nextMax });
      mins = nextMin;
      maxs = nextMax;
    }
    return levels;
  }

  const BASE_COLOURS = { A: "#1A9E3A", C: "#1F4FD8", G: "#202020", T: "#D62728" };
  const baseColour = (b) => BASE_COLOURS[b.toUpperCase()] || "#888888";

  function tracePage(app, data) {
    const title = data.title || {};
    const heading = text(title.sample) || text(data.file) || "Trace";
    app.append(el("h1", { text: heading }));
    const meta = el("p", { className: "dz-meta" });
    const metaParts = [["Instrument", title.instrument], ["Run", title.run_date], ["File", data.file]];
    for (const [label, value] of metaParts) {
      if (!text(value)) continue;
      meta.append(el("span", { className: "dz-meta-item" }, el("span", { className: "dz-meta-label", text: label + " " }),
        el("span", { text: value, attrs: label === "File" ? { title: text(data.path) } : null })));
    }
    app.append(meta);
    const banner = statusBanner(data);
    if (banner) app.append(banner);
    const sizing = data.sizing && typeof data.sizing === "object" ? data.sizing : null;
    if (sizing && text(sizing.text))
      app.append(el("p", { className: "dz-sizing" + (sizing.ok === false ? " dz-bad" : "") },
        el("span", { className: "dz-meta-label", text: "Sizing " }), text(sizing.text)));

    const channels = data.channels || {};
    const sets = {
      analysed: objects(channels.analysed),
      raw: objects(channels.raw),
    };
    const bases = data.bases && typeof data.bases === "object" ? data.bases : {};
    const trim = data.trim && typeof data.trim === "object" ? data.trim : null;
    const view = new TraceView(sets, bases, trim, sizing);
    app.append(view.node);

    const sequence = sequencePane(bases, trim, (i) => view.centreOnBase(i));
    view.onFocus = (i) => sequence.mark(i);
    if (sequence.node) app.append(sequence.node);

    app.append(entriesSection(objects(data.entries)));
    view.start();

    return {
      view: () => ({ first: view.first, last: view.last }),
      setView: (first, last) => {
        view.setView(Number(first), Number(last));
        view.draw();
        return { first: view.first, last: view.last };
      },
      centreOnBase: (i) => {
        view.centreOnBase(Number(i));
        view.draw();
        return { first: view.first, last: view.last };
      },
      redrawMs: () => view.lastDrawMs,
      measureRedraw: (n) => view.measure(Math.max(1, Math.floor(Number(n) || 1))),
      drawStats: () => Object.assign({}, view.stats),
      labelsDrawn: () => view.labels.slice(),
      mode: () => view.mode,
      setMode: (mode) => {
        view.setMode(mode);
        view.draw();
        return view.mode;
      },
    };
  }

  const xOfScan = (view, layout, scan) => layout.left + ((scan - view.first) / (view.last - view.first)) * layout.plotWidth;

  class TraceView {
    constructor(sets, bases, trim, sizing) {
      this.sets = sets;
      // The base-pair axis: the scan of every whole bp from first_bp on.
      this.bp = null;
      if (sizing && isNumber(sizing.first_bp) && Array.isArray(sizing.scans) && sizing.scans.every(isNumber))
        this.bp = { first: sizing.first_bp, scans: sizing.scans };
      this.decoded = { analysed: null, raw: null };
      this.mode = sets.analysed.length ? "analysed" : "raw";
      this.hidden = new Set();  // dye keys hidden from the legend
      this.first = 0;
      this.last = 1;
      this.focus = -1;
      this.lastDrawMs = 0;
      this.stats = {};
      this.labels = [];
      this.onFocus = null;
      this.pending = 0;
      this.prepareBases(bases, trim);

      this.canvas = el("canvas", { className: "dz-trace-canvas", attrs: { tabindex: "0", role: "img",
        "aria-label": "Chromatogram: wheel or + and - to zoom, drag or arrow keys to pan" } });
      this.legend = el("div", { className: "dz-legend", attrs: { role: "group", "aria-label": "Dyes" } });
      this.range = el("span", { className: "dz-range", attrs: { "aria-live": "polite" } });
      const button = (label, title, fn) => el("button", { text: label, attrs: { type: "button", title, "aria-label": title }, on: { click: fn } });
      this.modeButtons = {};
      const modes = el("div", { className: "dz-switch", attrs: { role: "group", "aria-label": "Channels" } });
      for (const [mode, label] of [["analysed", "Analysed"], ["raw", "Raw"]]) {
        const b = el("button", { text: label, attrs: { type: "button", "aria-pressed": "false" } });
        if (!sets[mode].length) {
          b.disabled = true;
          b.title = "no " + label.toLowerCase() + " channels";
        }
        b.addEventListener("click", () => this.setMode(mode));
        this.modeButtons[mode] = b;
        modes.append(b);
      }
      const toolbar = el("div", { className: "dz-toolbar" }, modes,
        el("div", { className: "dz-zoom", attrs: { role: "group", "aria-label": "Zoom and pan" } },
          button("−", "Zoom out (-)", () => this.zoom(2)),
          button("+", "Zoom in (+)", () => this.zoom(0.5)),
          button("◀", "Pan left (←)", () => this.pan(-0.5)),
          button("▶", "Pan right (→)", () => this.pan(0.5)),
          button("Whole trace", "Show the whole trace", () => this.reset())),
        this.range);
      this.box = el("div", { className: "dz-trace-box" }, this.canvas);
      this.node = el("section", { className: "dz-trace" }, toolbar, this.legend, this.box);
      this.bindInput();
    }

    prepareBases(bases, trim) {
      const calls = typeof bases.calls === "string" ? bases.calls : "";
      // One character per base (a call is one letter; surrogate pairs would split).
      this.calls = Array.from(calls);
      const n = this.calls.length;
      const positions = new Float64Array(n).fill(-1);
      if (Array.isArray(bases.positions)) {
        for (let i = 0; i < n && i < bases.positions.length; ++i) {
          const p = bases.positions[i];
          if (isNumber(p) && p >= 0) positions[i] = p;
        }
      }
      this.known = positions;
      const quality = new Int16Array(n).fill(-1);
      if (Array.isArray(bases.qualities)) {
        for (let i = 0; i < n && i < bases.qualities.length; ++i) if (isNumber(bases.qualities[i])) quality[i] = bases.qualities[i];
      }
      this.quality = quality;
      this.hasQuality = quality.some((q) => q >= 0);
      // The bases with a position, in the order of their scans.
      const order = [];
      for (let i = 0; i < n; ++i) if (positions[i] >= 0) order.push(i);
      order.sort((a, b) => positions[a] - positions[b] || a - b);
      this.order = Int32Array.from(order);
      this.orderPos = Float64Array.from(order, (i) => positions[i]);
      // Where each base lies, known or between its known neighbours.
      const where = new Float64Array(n);
      const nextKnown = new Int32Array(n + 1).fill(n);
      for (let i = n - 1; i >= 0; --i) nextKnown[i] = positions[i] >= 0 ? i : nextKnown[i + 1];
      let prev = -1;
      for (let i = 0; i < n; ++i) {
        if (positions[i] >= 0) {
          where[i] = positions[i];
          prev = i;
          continue;
        }
        const next = nextKnown[i];
        if (prev >= 0 && next < n) where[i] = positions[prev] + ((positions[next] - positions[prev]) * (i - prev)) / (next - prev);
        else if (prev >= 0) where[i] = positions[prev];
        else if (next < n) where[i] = positions[next];
        else where[i] = -1;
      }
      this.where = where;
      this.trim = null;
      if (trim && isNumber(trim.first) && isNumber(trim.last) && n > 0) this.trim = { first: trim.first, last: trim.last };
    }

    channelsOf(mode) {
      if (!this.decoded[mode]) {
        this.decoded[mode] = this.sets[mode].map((c, index) => {
          const samples = decodeSamples(c.data, c.count);
          return {
            key: isNumber(c.dye) ? "dye" + c.dye : "channel" + index,
            name: text(c.name) || (isNumber(c.dye) ? "dye " + c.dye : "channel " + (index + 1)),
            number: c.number,
            colour: safeColour(c.color, "#555555"),
            samples,
            pyramid: buildPyramid(samples),
          };
        });
      }
      return this.decoded[mode];
    }

    get channels() {
      return this.channelsOf(this.mode);
    }

    // Samples of the longest channel shown in this mode; the base positions
    // count too, so that calls without channels still have a place.
    get scanCount() {
      return Math.max(this.scans, 1);
    }

    // The scans there are: 0 when nothing has a place on the axis.
    get scans() {
      let n = 0;
      for (const c of this.channels) n = Math.max(n, c.samples.length);
      if (n === 0 && this.orderPos.length) n = Math.ceil(this.orderPos[this.orderPos.length - 1]) + 1;
      return n;
    }

    start() {
      this.setMode(this.mode);
      this.reset();
      new ResizeObserver(() => this.requestDraw()).observe(this.box);
      window.addEventListener("resize", () => this.requestDraw());  // the screen's resolution may change too
      this.draw();
    }

    setMode(mode) {
      if (!this.sets[mode] || (!this.sets[mode].length && this.sets[mode === "raw" ? "analysed" : "raw"].length)) return;
      this.mode = mode;
      for (const [m, b] of Object.entries(this.modeButtons)) b.setAttribute("aria-pressed", String(m === mode));
      this.legend.replaceChildren();
      for (const c of this.channels) {
        const b = el("button", { className: "dz-dye", attrs: { type: "button", "aria-pressed": String(!this.hidden.has(c.key)),
          title: "Show or hide " + c.name + (isNumber(c.number) ? " (DATA " + c.number + ")" : "") } },
          el("span", { className: "dz-swatch", attrs: { "aria-hidden": "true" } }), el("span", { text: c.name }));
        b.firstChild.style.backgroundColor = c.colour;
        b.addEventListener("click", () => {
          if (this.hidden.has(c.key)) this.hidden.delete(c.key);
          else this.hidden.add(c.key);
          b.setAttribute("aria-pressed", String(!this.hidden.has(c.key)));
          this.requestDraw();
        });
        this.legend.append(b);
      }
      if (!this.channels.length) this.legend.append(el("span", { className: "dz-note", text: "This file has no channels." }));
      this.setView(this.first, this.last);
      this.requestDraw();
    }

    // The view is a range of scan coordinates: sample s lies at s, the whole
    // trace is [-0.5, n - 0.5].
    setView(first, last) {
      const n = this.scanCount;
      const lo = -0.5, hi = n - 0.5;
      if (!Number.isFinite(first) || !Number.isFinite(last)) return;
      if (last < first) [first, last] = [last, first];
      const minSpan = Math.min(hi - lo, 8);
      let span = Math.min(Math.max(last - first, minSpan), hi - lo);
      const centre = (first + last) / 2;
      first = centre - span / 2;
      if (first < lo) first = lo;
      if (first + span > hi) first = hi - span;
      this.first = first;
      this.last = first + span;
      this.range.textContent = this.scans ? "scans " + Math.max(0, Math.ceil(this.first)) + "–" + Math.min(n - 1, Math.floor(this.last)) + " of " + n : "no scans";
    }

    reset() {
      this.setView(-0.5, this.scanCount - 0.5);
      this.requestDraw();
    }

    zoom(factor, anchor) {
      const at = anchor === undefined ? (this.first + this.last) / 2 : anchor;
      const first = at - (at - this.first) * factor;
      const last = at + (this.last - at) * factor;
      // Keep the anchor where it is while the span is clamped.
      const n = this.scanCount;
      const span = Math.min(Math.max(last - first, Math.min(n, 8)), n);
      const t = (at - this.first) / (this.last - this.first || 1);
      this.setView(at - t * span, at - t * span + span);
      this.requestDraw();
    }

    pan(fraction) {
      const shift = (this.last - this.first) * fraction;
      this.setView(this.first + shift, this.last + shift);
      this.requestDraw();
    }

    centreOnBase(i) {
      if (!Number.isInteger(i) || i < 0 || i >= this.calls.length || this.where[i] < 0) return;
      const at = this.where[i];
      let span = this.last - this.first;
      // When the calls would be thinned, come close enough to read them.
      const [a, b] = this.basesBetween(this.first, this.last);
      if (b - a > 120 && this.orderPos.length > 1) {
        const spacing = (this.orderPos[this.orderPos.length - 1] - this.orderPos[0]) / (this.orderPos.length - 1);
        span = Math.max(spacing * 60, 40);
      }
      this.focus = i;
      this.setView(at - span / 2, at + span / 2);
      if (this.onFocus) this.onFocus(i);
      this.requestDraw();
    }

    // A click on the chart marks the base called nearest to it.
    pick(e) {
      const layout = this.layout;
      if (!layout || !this.orderPos.length) return;
      const box = this.canvas.getBoundingClientRect();
      const x = e.clientX - box.left;
      if (x < layout.left || x > layout.right) return;
      const scan = this.first + ((x - layout.left) / layout.plotWidth) * (this.last - this.first);
      let [r] = this.basesBetween(scan, scan);
      if (r >= this.orderPos.length || (r > 0 && scan - this.orderPos[r - 1] < this.orderPos[r] - scan)) r -= 1;
      if (r < 0 || Math.abs(xOfScan(this, layout, this.orderPos[r]) - x) > 12) return;
      this.focus = this.order[r];
      if (this.onFocus) this.onFocus(this.focus);
      this.requestDraw();
    }

    // [a, b): ranks in this.order of the bases whose scan lies in [first, last].
    basesBetween(first, last) {
      const pos = this.orderPos;
      // The first rank whose position is past v (or at v when `at` is set).
      const search = (v, at) => {
        let lo = 0, hi = pos.length;
        while (lo < hi) {
          const mid = (lo + hi) >> 1;
          if (pos[mid] < v || (!at && pos[mid] === v)) lo = mid + 1;
          else hi = mid;
        }
        return lo;
      };
      return [search(first, true), search(last, false)];
    }

    bindInput() {
      const canvas = this.canvas;
      canvas.addEventListener("wheel", (e) => {
        e.preventDefault();
        const unit = e.deltaMode === 1 ? 16 : e.deltaMode === 2 ? 400 : 1;
        const dx = e.deltaX * unit, dy = e.deltaY * unit;
        const layout = this.layout;
        if (!layout) return;
        if (e.shiftKey || Math.abs(dx) > Math.abs(dy)) {
          this.pan((e.shiftKey ? dy || dx : dx) / layout.plotWidth);
          return;
        }
        const x = e.clientX - canvas.getBoundingClientRect().left;
        const anchor = this.first + ((x - layout.left) / layout.plotWidth) * (this.last - this.first);
        this.zoom(Math.exp(Math.max(-1, Math.min(1, dy * 0.0015))), Math.max(this.first, Math.min(this.last, anchor)));
      }, { passive: false });

      let drag = null;
      canvas.addEventListener("pointerdown", (e) => {
        if (e.button !== 0) return;
        drag = { x: e.clientX, first: this.first, last: this.last, id: e.pointerId };
        canvas.setPointerCapture(e.pointerId);
        canvas.classList.add("dz-dragging");
      });
      canvas.addEventListener("pointermove", (e) => {
        if (!drag || e.pointerId !== drag.id || !this.layout) return;
        const shift = ((drag.x - e.clientX) / this.layout.plotWidth) * (drag.last - drag.first);
        this.setView(drag.first + shift, drag.last + shift);
        this.requestDraw();
      });
      const end = (e) => {
        if (!drag || e.pointerId !== drag.id) return;
        const click = e.type === "pointerup" && Math.abs(e.clientX - drag.x) < 3;
        drag = null;
        canvas.classList.remove("dz-dragging");
        if (click) this.pick(e);
      };
      canvas.addEventListener("pointerup", end);
      canvas.addEventListener("pointercancel", end);
      canvas.addEventListener("dblclick", () => this.reset());

      document.addEventListener("keydown", (e) => {
        if (e.altKey || e.ctrlKey || e.metaKey) return;
        const t = e.target;
        if (t && t !== canvas && (t.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(t.tagName))) return;
        switch (e.key) {
          case "+":
          case "=":
            this.zoom(0.5);
            break;
          case "-":
          case "_":
            this.zoom(2);
            break;
          case "ArrowLeft":
            this.pan(e.shiftKey ? -1 : -0.25);
            break;
          case "ArrowRight":
            this.pan(e.shiftKey ? 1 : 0.25);
            break;
          case "Home":
            if (t !== canvas) return;
            this.reset();
            break;
          default:
            return;
        }
        e.preventDefault();
      });
    }

    requestDraw() {
      if (this.pending) return;
      this.pending = requestAnimationFrame(() => {
        this.pending = 0;
        this.draw();
      });
    }

    // Median of n forced redraws, each flushed to pixels before it counts
    // (a copy of one pixel waits for the canvas to be drawn).
    measure(n) {
      if (!this.probe) this.probe = el("canvas", { attrs: { width: 1, height: 1 } }).getContext("2d", { willReadFrequently: true });
      const times = [];
      for (let i = 0; i < n; ++i) {
        const t0 = performance.now();
        this.draw();
        this.probe.drawImage(this.canvas, 0, 0, 1, 1, 0, 0, 1, 1);
        this.probe.getImageData(0, 0, 1, 1);
        times.push(performance.now() - t0);
      }
      times.sort((a, b) => a - b);
      return times.length % 2 ? times[times.length >> 1] : (times[times.length / 2 - 1] + times[times.length / 2]) / 2;
    }

    draw() {
      const t0 = performance.now();
      const width = Math.max(300, this.box.clientWidth);
      const height = Math.max(240, Math.min(520, Math.round(width * 0.36)));
      const { ctx, ratio } = fitCanvas(this.canvas, width, height);
      this.ctx = ctx;
      const band = this.calls.length ? 44 : 0;
      const bpBand = this.bp ? 22 : 0;
      const layout = { left: 58, right: width - 12, top: 8 + bpBand + band, bottom: height - 28, band, bpBand };
      layout.plotWidth = layout.right - layout.left;
      layout.plotHeight = layout.bottom - layout.top;
      this.layout = layout;
      const span = this.last - this.first;
      const xOf = (scan) => layout.left + ((scan - this.first) / span) * layout.plotWidth;

      ctx.clearRect(0, 0, width, height);
      ctx.fillStyle = "#ffffff";
      ctx.fillRect(0, 0, width, height);

      // The pixel columns of the visible channels, then the signal range.
      const columns = Math.max(1, Math.round(layout.plotWidth * ratio));
      const shown = this.channels.filter((c) => !this.hidden.has(c.key));
      const reduced = shown.map((c) => this.reduce(c, columns));
      let lo = Infinity, hi = -Infinity;
      for (const r of reduced) {
        lo = Math.min(lo, r.lo);
        hi = Math.max(hi, r.hi);
      }
      // Nothing drawn: no signal axis, and the plot says why.
      const signal = hi >= lo;
      if (!signal) {
        lo = 0;
        hi = 1;
      }
      lo = Math.min(lo, 0);
      hi = hi + (hi - lo) * 0.05;
      if (hi - lo < 1) hi = lo + 1;
      const yOf = (v) => layout.bottom - ((v - lo) / (hi - lo)) * layout.plotHeight;

      this.drawTrim(ctx, layout, xOf);
      const axes = this.drawAxes(ctx, layout, lo, hi, yOf, signal);
      const bpTicks = this.drawBpAxis(ctx, layout, xOf);
      let message = "";
      if (!signal) {
        message = !this.channels.length ? "no channels" : !shown.length ? "every dye is hidden" : "no samples here";
        ctx.fillStyle = "#777";
        ctx.font = "13px sans-serif";
        ctx.textAlign = "center";
        ctx.textBaseline = "middle";
        ctx.fillText(message, layout.left + layout.plotWidth / 2, layout.top + layout.plotHeight / 2);
      }

      ctx.save();
      ctx.beginPath();
      ctx.rect(layout.left, layout.top, layout.plotWidth, layout.plotHeight);
      ctx.clip();
      // One pixel: a thin line is drawn several times faster than a wider one.
      ctx.lineWidth = 1;
      ctx.lineJoin = "bevel";
      let points = 0;
      for (let k = 0; k < shown.length; ++k) {
        const r = reduced[k];
        ctx.strokeStyle = shown[k].colour;
        ctx.beginPath();
        if (r.perSample) {
          for (let j = 0; j < r.count; ++j) {
            // At pixel centres, so that the steep flanks of peaks are crisp.
            const x = (Math.round(xOf(r.first + j) * ratio - 0.5) + 0.5) / ratio, y = yOf(r.values[j]);
            if (j === 0) ctx.moveTo(x, y);
            else ctx.lineTo(x, y);
          }
          points += r.count;
        } else {
          // One bar per pixel column from its minimum to its maximum, reaching
          // to the neighbour's range so that the line stays joined: filled
          // rectangles cost far less than a stroked zigzag.
          ctx.fillStyle = shown[k].colour;
          const w = 1 / ratio;
          let prevMin = NaN, prevMax = NaN;
          // Neighbouring columns of the same extent go as one rectangle.
          let runX = 0, runEnd = 0, runTop = NaN, runBottom = NaN;
          const flush = () => {
            if (runTop === runTop) ctx.fillRect(runX, runTop, runEnd - runX, runBottom - runTop);
            runTop = NaN;
          };
          for (let c = 0; c < columns; ++c) {
            const mn = r.mins[c], mx = r.maxs[c];
            if (mn > mx) continue;  // no block starts in this column
            let lo = mn, hi = mx;
            if (mn > prevMax) lo = prevMax;
            else if (mx < prevMin) hi = prevMin;
            prevMin = mn;
            prevMax = mx;
            const x = layout.left + c / ratio;
            const top = Math.floor(yOf(hi) * ratio) / ratio;
            const bottom = Math.max(top + w, Math.ceil(yOf(lo) * ratio) / ratio);
            if (top === runTop && bottom === runBottom && x <= runEnd) runEnd = x + w;
            else {
              flush();
              runX = x;
              runEnd = x + w;
              runTop = top;
              runBottom = bottom;
            }
            points += 2;
          }
          flush();
          continue;
        }
        ctx.stroke();
      }
      ctx.restore();

      const basesDrawn = this.drawBases(ctx, layout, xOf, columns, ratio);
      this.lastDrawMs = performance.now() - t0;
      this.stats = { mode: this.mode, columns, channels: shown.length, points, blocks: reduced.reduce((s, r) => s + r.blocks, 0),
        samples: this.channels.reduce((s, c) => s + c.samples.length, 0), bases: basesDrawn.bars, letters: basesDrawn.letters,
        bpTicks, xLabels: axes.x, yLabels: axes.y, message, ms: this.lastDrawMs,
        plot: { left: layout.left, top: layout.top, width: layout.plotWidth, height: layout.plotHeight } };
    }

    // The channel over the view: its samples when they are a pixel column
    // or more apart, else each column's minimum and maximum from the
    // pyramid's level whose blocks are at most a column wide (so one or two
    // blocks per column).
    reduce(channel, columns) {
      const s = channel.samples;
      const n = s.length;
      const span = this.last - this.first;
      const perColumn = span / columns;
      const out = { perSample: false, lo: Infinity, hi: -Infinity, blocks: 0 };
      if (perColumn <= 1) {
        const first = Math.max(0, Math.floor(this.first) - 1);
        const last = Math.min(n - 1, Math.ceil(this.last) + 1);
        out.perSample = true;
        out.first = first;
        out.count = Math.max(0, last - first + 1);
        out.values = s.subarray(first, first + out.count);
        for (let j = 0; j < out.count; ++j) {
          const v = out.values[j];
          if (v < out.lo) out.lo = v;
          if (v > out.hi) out.hi = v;
        }
        out.blocks = out.count;
        return out;
      }
      const level = Math.min(channel.pyramid.length, Math.max(0, Math.floor(Math.log2(perColumn))));
      const block = 2 ** level;
      const mins = level ? channel.pyramid[level - 1].mins : s;
      const maxs = level ? channel.pyramid[level - 1].maxs : s;
      const blocks = mins.length;
      const colMin = new Float32Array(columns), colMax = new Float32Array(columns);
      // Block j starts at scan j * block; it goes to the column its start
      // falls in, so every sample counts exactly once.
      let j = Math.max(0, Math.ceil(this.first / block));
      for (let c = 0; c < columns; ++c) {
        const end = this.first + (c + 1) * perColumn;  // where the next column starts
        let mn = Infinity, mx = -Infinity;
        for (; j < blocks && j * block < end; ++j) {
          if (mins[j] < mn) mn = mins[j];
          if (maxs[j] > mx) mx = maxs[j];
          ++out.blocks;
        }
        colMin[c] = mn;
        colMax[c] = mx;
        if (mn < out.lo) out.lo = mn;
        if (mx > out.hi) out.hi = mx;
      }
      out.mins = colMin;
      out.maxs = colMax;
      return out;
    }

    drawTrim(ctx, layout, xOf) {
      if (!this.trim) return;
      const n = this.calls.length;
      const { first, last } = this.trim;
      const mid = (i, j) => (this.where[i] + this.where[j]) / 2;
      const spans = [];
      if (first > last) spans.push([this.first, this.last]);  // nothing kept
      else {
        if (first > 0 && first < n) spans.push([-Infinity, mid(first - 1, first)]);
        if (last >= 0 && last < n - 1) spans.push([mid(last, last + 1), Infinity]);
      }
      ctx.fillStyle = "rgba(110, 110, 130, 0.14)";
      for (const [a, b] of spans) {
        const x0 = Math.max(layout.left, xOf(a)), x1 = Math.min(layout.right, xOf(b));
        if (x1 > x0) ctx.fillRect(x0, layout.top - layout.band, x1 - x0, layout.plotHeight + layout.band);
      }
    }

    // Ticks of whole base pairs along the top, at a step that keeps their
    // labels apart.
    drawBpAxis(ctx, layout, xOf) {
      if (!this.bp) return 0;
      const scans = this.bp.scans, n = scans.length;
      if (n < 2) return 0;
      const y = 8 + layout.bpBand - 2;
      ctx.strokeStyle = "#666";
      ctx.fillStyle = "#444";
      ctx.lineWidth = 1;
      ctx.font = "11px sans-serif";
      ctx.textAlign = "right";
      ctx.textBaseline = "bottom";
      ctx.fillText("bp", layout.left - 6, y);
      const pxPerBp = (xOf(scans[n - 1]) - xOf(scans[0])) / (n - 1);
      const step = Math.max(1, niceStep(Math.max(1, layout.plotWidth / Math.max(pxPerBp, 1e-9)), Math.max(2, Math.floor(layout.plotWidth / 70))));
      ctx.textAlign = "center";
      ctx.beginPath();
      const start = Math.ceil(this.bp.first / step) * step;
      let drawn = 0;
      for (let bp = start; bp - this.bp.first < n; bp += step) {
        const x = xOf(scans[bp - this.bp.first]);
        if (x < layout.left || x > layout.right) continue;
        const px = Math.round(x) + 0.5;
        ctx.moveTo(px, y);
        ctx.lineTo(px, y - 4);
        ctx.fillText(formatNumber(bp), px, y - 5);
        ++drawn;
      }
      ctx.stroke();
      return drawn;
    }

    // The frame, the scans along the bottom and, when a signal is drawn,
    // its values (whole numbers, as the samples are) up the side; returns
    // the labels written.
    drawAxes(ctx, layout, lo, hi, yOf, signal) {
      const labels = { x: [], y: [] };
      ctx.strokeStyle = "#888";
      ctx.lineWidth = 1;
      ctx.strokeRect(layout.left + 0.5, layout.top + 0.5, layout.plotWidth - 1, layout.plotHeight - 1);
      ctx.fillStyle = "#444";
      ctx.font = "11px sans-serif";
      const n = this.scans;
      const xStep = Math.max(1, niceStep(this.last - this.first, Math.max(2, Math.floor(layout.plotWidth / 90))));
      ctx.textAlign = "center";
      ctx.textBaseline = "top";
      ctx.beginPath();
      for (let s = Math.max(0, Math.ceil(this.first / xStep) * xStep); s <= this.last && s < n; s += xStep) {
        const x = Math.round(layout.left + ((s - this.first) / (this.last - this.first)) * layout.plotWidth) + 0.5;
        ctx.moveTo(x, layout.bottom);
        ctx.lineTo(x, layout.bottom + 4);
        labels.x.push(formatNumber(s));
        ctx.fillText(labels.x[labels.x.length - 1], x, layout.bottom + 6);
      }
      const yStep = Math.max(1, niceStep(hi - lo, 5));
      ctx.textAlign = "right";
      ctx.textBaseline = "middle";
      for (let v = Math.ceil(lo / yStep) * yStep; signal && v <= hi; v += yStep) {
        const y = Math.round(yOf(v)) + 0.5;
        ctx.moveTo(layout.left - 4, y);
        ctx.lineTo(layout.left, y);
        labels.y.push(formatNumber(v + 0));  // + 0: no "-0"
        ctx.fillText(labels.y[labels.y.length - 1], layout.left - 6, y);
      }
      ctx.stroke();
      return labels;
    }

    // The calls above the plot: letters where they do not overlap (the
    // focused base always), and quality bars, one per base or, when bases
    // are denser than pixels, the mean per pixel column.
    drawBases(ctx, layout, xOf, columns, ratio) {
      this.labels = [];
      const result = { letters: 0, bars: 0 };
      if (!this.calls.length) return result;
      const [a, b] = this.basesBetween(this.first, this.last);
      const letterY = layout.top - layout.band + 4;
      const barBase = layout.top - 3;
      const barMax = layout.band - 22;
      if (this.hasQuality && b > a) {
        ctx.fillStyle = "#9aa3b5";
        if (b - a <= columns) {
          const w = Math.max(1, Math.min(6, (layout.plotWidth / (b - a)) * 0.5));
          for (let r = a; r < b; ++r) {
            const q = this.quality[this.order[r]];
            if (q < 0) continue;
            const h = Math.max(1, (Math.min(q, 60) / 60) * barMax);
            ctx.fillRect(xOf(this.orderPos[r]) - w / 2, barBase - h, w, h);
            ++result.bars;
          }
        } else {
          let c = -1, sum = 0, count = 0;
          const flush = () => {
            if (count) {
              const h = Math.max(1, (Math.min(sum / count, 60) / 60) * barMax);
              ctx.fillRect(layout.left + c / ratio, barBase - h, 1 / ratio, h);
              ++result.bars;
            }
          };
          for (let r = a; r < b; ++r) {
            const q = this.quality[this.order[r]];
            if (q < 0) continue;
            const col = Math.min(columns - 1, Math.floor((xOf(this.orderPos[r]) - layout.left) * ratio));
            if (col !== c) {
              flush();
              c = col;
              sum = 0;
              count = 0;
            }
            sum += q;
            ++count;
          }
          flush();
        }
      }

      ctx.font = "bold 12px ui-monospace, monospace";
      ctx.textAlign = "center";
      ctx.textBaseline = "top";
      const gap = 11;  // pixels a letter needs
      const focusX = this.focus >= 0 && this.known[this.focus] >= 0 ? xOf(this.known[this.focus]) : NaN;
      const focusShown = focusX >= layout.left && focusX <= layout.right;
      // Every stride-th base by rank, so that the letters kept do not change
      // while panning; then no letter closer than the gap to the last one.
      const density = (b - a) / Math.max(1, layout.plotWidth);
      const stride = Math.max(1, Math.ceil(density * gap));
      let lastX = -Infinity;
      for (let r = Math.ceil(a / stride) * stride; r < b; r += stride) {
        const i = this.order[r];
        if (i === this.focus) continue;
        const x = xOf(this.orderPos[r]);
        if (x - lastX < gap || (focusShown && Math.abs(x - focusX) < gap)) continue;
        ctx.fillStyle = baseColour(this.calls[i]);
        ctx.fillText(this.calls[i], x, letterY);
        this.labels.push(i);
        lastX = x;
      }
      if (focusShown) {
        ctx.fillStyle = "#ffe58a";
        ctx.fillRect(focusX - 7, letterY - 2, 14, 16);
        ctx.fillStyle = baseColour(this.calls[this.focus]);
        ctx.fillText(this.calls[this.focus], focusX, letterY);
        ctx.strokeStyle = "rgba(200, 150, 0, 0.6)";
        ctx.lineWidth = 1;
        ctx.beginPath();
        ctx.moveTo(Math.round(focusX) + 0.5, layout.top);
        ctx.lineTo(Math.round(focusX) + 0.5, layout.bottom);
        ctx.stroke();
        this.labels.push(this.focus);
      }
      result.letters = this.labels.length;
      return result;
    }
  }

  // The called bases, wrapped in groups of ten; a click on one centres the
  // trace on it. Trimmed-away ends are shown faint.
  function sequencePane(bases, trim, onPick) {
    const calls = Array.from(typeof bases.calls === "string" ? bases.calls : "");
    const section = el("section", { className: "dz-sequence-box" }, el("h2", { text: "Sequence" }));
    if (!calls.length) {
      section.append(el("p", { className: "dz-note", text: "No base calls." }));
      return { node: section, mark: () => {} };
    }
    const q = Array.isArray(bases.qualities) ? bases.qualities : [];
    const kept = trim && isNumber(trim.first) && isNumber(trim.last) ? trim : null;
    const note = [calls.length.toLocaleString("en-US") + " bases"];
    if (kept) note.push(kept.first <= kept.last ? "kept " + (kept.first + 1) + "–" + (kept.last + 1) + " (quality trimmed)" : "nothing kept by quality trimming");
    section.append(el("p", { className: "dz-note", text: note.join(", ") + "; click a base to centre the trace on it." }));
    const pane = el("div", { className: "dz-sequence", attrs: { role: "list" } });
    const spans = new Array(calls.length);
    let group = null;
    for (let i = 0; i < calls.length; ++i) {
      if (i % 10 === 0) {
        group = el("span", { className: "dz-seq-group", attrs: { role: "listitem", "data-from": i + 1 } });
        pane.append(group);
      }
      let cls = "dz-b dz-b-" + (BASE_COLOURS[calls[i].toUpperCase()] ? calls[i].toUpperCase() : "N");
      if (kept && (i < kept.first || i > kept.last)) cls += " dz-trimmed";
      if (isNumber(q[i]) && q[i] < 20) cls += " dz-lowq";
      const span = el("span", { className: cls, text: calls[i], attrs: { "data-i": i,
        title: "base " + (i + 1) + (isNumber(q[i]) ? ", quality " + q[i] : "") + (isNumber(bases.positions && bases.positions[i]) && bases.positions[i] >= 0 ? ", scan " + bases.positions[i] : "") } });
      spans[i] = span;
      group.append(span);
    }
    pane.addEventListener("click", (e) => {
      const t = e.target.closest ? e.target.closest("[data-i]") : null;
      if (!t || !pane.contains(t)) return;
      onPick(Number(t.getAttribute("data-i")));
    });
    section.append(pane);
    let marked = -1;
    return {
      node: section,
      mark: (i) => {
        if (marked >= 0 && spans[marked]) spans[marked].classList.remove("dz-focus");
        marked = i;
        const span = spans[i];
        if (!span) return;
        span.classList.add("dz-focus");
        // Into the pane's view, without scrolling the page.
        const top = span.offsetTop, bottom = top + span.offsetHeight;
        if (top < pane.scrollTop || bottom > pane.scrollTop + pane.clientHeight) pane.scrollTop = Math.max(0, top - pane.clientHeight / 2);
      },
    };
  }

  function entriesSection(entries) {
    const section = el("section", { className: "dz-entries" }, el("h2", { text: "Entries" }));
    const table = sortableTable([
      { key: "name", label: "Name", value: (e) => e.name, className: "dz-mono" },
      { key: "number", label: "Number", type: "number", value: (e) => e.number, className: "dz-num" },
      { key: "type", label: "Type", value: (e) => e.type },
      { key: "count", label: "Count", type: "number", value: (e) => e.count, className: "dz-num" },
      { key: "size", label: "Size", type: "number", value: (e) => e.size, className: "dz-num" },
      { key: "values", label: "First values", value: (e) => e.values, className: "dz-values" },
    ], entries, { className: "dz-entry-table" });
    const filter = filterBox(table, "Search the entries", "Search: name, type, values...");
    section.append(filter.node, el("div", { className: "dz-scroll" }, table.table));
    return section;
  }

  // ------------------------------------------------------------------ plate

  function plateGrid(header, wells) {
    const count = header.well_count;
    if (count === 96) return { rows: 8, columns: 12 };
    if (count === 384) return { rows: 16, columns: 24 };
    const r = header.rows, c = header.columns;
    if (Number.isInteger(r) && Number.isInteger(c) && r >= 1 && r <= 32 && c >= 1 && c <= 48) return { rows: r, columns: c };
    if (!wells.length) return { rows: 8, columns: 12 };
    let rows = 0, columns = 0;
    for (const w of wells) {
      if (Number.isInteger(w.row) && w.row >= 0) rows = Math.max(rows, w.row + 1);
      if (Number.isInteger(w.column) && w.column >= 0) columns = Math.max(columns, w.column + 1);
    }
    return { rows: Math.max(1, Math.min(rows, 32)), columns: Math.max(1, Math.min(columns, 48)) };
  }

  const wellUsed = (w) => !!w.in_use && (objects(w.tasks).length > 0 || !!text(w.name));

  function taskMark(task) {
    const t = text(task).toLowerCase();
    if (!t) return "";
    if (t === "unknown") return "U";
    if (t === "standard") return "S";
    if (t === "ntc" || t === "no template control") return "N";
    return "O";
  }

  function wellText(label, w) {
    if (!w) return label + ": no well";
    const lines = [label + (text(w.name) ? ": " + w.name : "") + (w.in_use ? "" : " (not in use)")];
    if (text(w.description)) lines.push(text(w.description));
    for (const t of objects(w.tasks)) {
      let line = (text(t.detector) || "(no detector)") + (text(t.task) ? ": " + t.task : "");
      if (isNumber(t.quantity) && t.quantity !== 0) line += ", quantity " + formatNumber(t.quantity);
      if (t.use === 0 || t.use === false) line += " (not used)";
      lines.push(line);
    }
    if (lines.length === 1 && w.in_use && !wellUsed(w)) lines.push("no sample, no tasks");
    return lines.join("\n");
  }

  // The wells come as rows [row, column, in_use, name, description,
  // [[detector, task, quantity, use], ...]], detector and task as numbers
  // into data.names; a well given as an object is taken as it is.
  function expandWells(data) {
    const names = Array.isArray(data.names) ? data.names : [];
    const nameOf = (i) => (Number.isInteger(i) && typeof names[i] === "string" ? names[i] : "");
    const wells = [];
    for (const w of Array.isArray(data.wells) ? data.wells : []) {
      if (!Array.isArray(w)) {
        if (w && typeof w === "object") wells.push(w);
        continue;
      }
      const tasks = [];
      for (const t of Array.isArray(w[5]) ? w[5] : []) {
        if (Array.isArray(t)) tasks.push({ detector: nameOf(t[0]), task: nameOf(t[1]), quantity: t[2], use: t[3] });
      }
      wells.push({ row: w[0], column: w[1], in_use: w[2] === 1 || w[2] === true, name: text(w[3]), description: text(w[4]), tasks });
    }
    return wells;
  }

  function platePage(app, data) {
    const header = data.header || {};
    const wells = expandWells(data);
    const detectors = objects(data.detectors);
    app.append(el("h1", { text: text(data.file) || "Plate" }));
    const meta = el("p", { className: "dz-meta" });
    for (const [label, value] of [["Barcode", header.barcode || "none"], ["Plate code", header.plate_code], ["Instrument", header.instrument_type],
      ["Run type", header.run_type], ["Assay type", header.assay_type]]) {
      if (text(value).trim()) meta.append(el("span", { className: "dz-meta-item" }, el("span", { className: "dz-meta-label", text: label + " " }), el("span", { text: value })));
    }
    app.append(meta);
    const banner = statusBanner(data);
    if (banner) app.append(banner);

    const grid = plateGrid(header, wells);
    const at = new Map();
    let notShown = 0, used = 0;
    for (const w of wells) {
      const r = w.row, c = w.column;
      if (!Number.isInteger(r) || !Number.isInteger(c) || r < 0 || c < 0 || r >= grid.rows || c >= grid.columns || at.has(r * grid.columns + c)) {
        ++notShown;
        continue;
      }
      at.set(r * grid.columns + c, w);
      if (wellUsed(w)) ++used;
    }
    const colourOf = new Map();
    for (const d of detectors) if (!colourOf.has(text(d.name))) colourOf.set(text(d.name), safeColour(d.color, "#A0A0A0"));

    const info = el("pre", { className: "dz-well-info", attrs: { "aria-live": "polite" }, text: "Point at a well or click it to see its sample, detectors, tasks and quantities." });
    const texts = new Map();
    let pinned = null;
    const map = el("div", { className: "dz-plate", attrs: { role: "grid", "aria-label": "Plate map" } });
    map.style.gridTemplateColumns = "2em repeat(" + grid.columns + ", minmax(0, 1fr))";
    map.append(el("span", { className: "dz-plate-corner" }));
    for (let c = 0; c < grid.columns; ++c) map.append(el("span", { className: "dz-plate-col", text: String(c + 1) }));
    const buttons = new Map();
    for (let r = 0; r < grid.rows; ++r) {
      map.append(el("span", { className: "dz-plate-row", text: rowLetters(r) }));
      for (let c = 0; c < grid.columns; ++c) {
        const w = at.get(r * grid.columns + c) || null;
        const label = rowLetters(r) + (c + 1);
        const description = wellText(label, w);
        texts.set(label, description);
        const isUsed = w && wellUsed(w);
        const b = el("button", { className: "dz-well" + (isUsed ? " dz-used" : ""), attrs: { type: "button", "aria-label": description, "data-label": label } });
        if (isUsed) {
          const firstTask = objects(w.tasks)[0] || null;
          const fill = firstTask && colourOf.has(text(firstTask.detector)) ? colourOf.get(text(firstTask.detector)) : "#A0A0A0";
          b.style.backgroundColor = fill;
          const mark = firstTask ? taskMark(firstTask.task) : "";
          if (mark) b.textContent = mark;
          const rgb = parseInt(fill.length === 4 ? fill.replace(/[0-9a-f]/gi, "$&$&").slice(1) : fill.slice(1), 16);
          const luma = 299 * ((rgb >> 16) & 255) + 587 * ((rgb >> 8) & 255) + 114 * (rgb & 255);
          b.style.color = luma > 140000 ? "#000" : "#fff";
        }
        b.addEventListener("mouseenter", () => { if (!pinned) info.textContent = description; });
        b.addEventListener("focus", () => { if (!pinned) info.textContent = description; });
        b.addEventListener("click", () => {
          if (pinned) pinned.classList.remove("dz-pinned");
          pinned = pinned === b ? null : b;
          if (pinned) pinned.classList.add("dz-pinned");
          info.textContent = description;
        });
        buttons.set(label, b);
        map.append(b);
      }
    }
    const summary = grid.rows * grid.columns + " wells (" + used + " in use, " + grid.rows + " x " + grid.columns + ")" +
      (notShown ? "; " + notShown + " well(s) outside the grid or at a place already taken: not shown" : "");
    const legend = el("ul", { className: "dz-plate-legend", attrs: { "aria-label": "Legend" } });
    for (const d of detectors) {
      const swatch = el("span", { className: "dz-swatch", attrs: { "aria-hidden": "true" } });
      swatch.style.backgroundColor = safeColour(d.color, "#A0A0A0");
      legend.append(el("li", null, swatch, " " + text(d.name) + (text(d.reporter) ? " (" + d.reporter + ")" : "")));
    }
    legend.append(el("li", { className: "dz-note", text: "S standard · U unknown · N no template control · O other task" }));
    app.append(el("section", { className: "dz-plate-box" }, el("h2", { text: "Plate map" }), el("p", { className: "dz-note", text: summary }),
      el("div", { className: "dz-plate-layout" }, map, el("div", { className: "dz-plate-side" }, info, legend))));

    const tables = el("section", { className: "dz-plate-tables" });
    const swatchCell = (key) => (row, td) => {
      const c = safeColour(row[key], null);
      if (!c) return;
      const s = el("span", { className: "dz-swatch", attrs: { "aria-hidden": "true" } });
      s.style.backgroundColor = c;
      td.append(s, " " + c);
    };
    tables.append(el("h2", { text: "Detectors" }));
    if (detectors.length) {
      tables.append(el("div", { className: "dz-scroll" }, sortableTable([
        { key: "name", label: "Name", value: (d) => d.name },
        { key: "reporter", label: "Reporter", value: (d) => d.reporter },
        { key: "quencher", label: "Quencher", value: (d) => d.quencher },
        { key: "description", label: "Description", value: (d) => d.description },
        { key: "color", label: "Colour", value: (d) => d.color, cell: swatchCell("color") },
        { key: "threshold", label: "Threshold", type: "number", value: (d) => d.threshold, className: "dz-num" },
      ], detectors).table));
    } else tables.append(el("p", { className: "dz-note", text: "No detectors." }));
    const markers = objects(data.markers);
    tables.append(el("h2", { text: "Markers" }));
    if (markers.length) {
      tables.append(el("div", { className: "dz-scroll" }, sortableTable([
        { key: "name", label: "Name", value: (m) => m.name },
        { key: "allele_x", label: "Allele X", value: (m) => m.allele_x },
        { key: "allele_y", label: "Allele Y", value: (m) => m.allele_y },
        { key: "color", label: "Colour", value: (m) => m.color, cell: swatchCell("color") },
        { key: "cv", label: "CV", type: "number", value: (m) => m.cv, className: "dz-num" },
      ], markers).table));
    } else tables.append(el("p", { className: "dz-note", text: "No markers." }));
    const dyes = Array.isArray(data.required_dyes) ? data.required_dyes : [];
    tables.append(el("h2", { text: "Required dyes" }));
    if (dyes.length) {
      const list = el("ul", { className: "dz-dyes" });
      for (const d of dyes) list.append(el("li", { text: d }));
      tables.append(list);
    }
    else tables.append(el("p", { className: "dz-note", text: "No required dyes." }));
    tables.append(el("h2", { text: "Calibration" }));
    const cal = data.calibration;
    if (cal && typeof cal === "object") {
      const dl = el("dl", { className: "dz-calibration" });
      for (const [key, label] of [["wells", "Wells"], ["channels", "Channels"], ["version", "Version"], ["exposure_time", "Exposure time"]]) {
        if (cal[key] === null || cal[key] === undefined) continue;
        dl.append(el("dt", { text: label }), el("dd", { text: isNumber(cal[key]) ? formatNumber(cal[key]) : text(cal[key]) }));
      }
      tables.append(dl);
    } else tables.append(el("p", { className: "dz-note", text: "No calibration." }));
    app.append(tables);

    return {
      wellInfo: (label) => (texts.has(String(label)) ? texts.get(String(label)) : null),
    };
  }

  // ------------------------------------------------------------------- main

  function main() {
    const block = document.getElementById("dz-data");
    let data = null;
    try {
      data = block ? JSON.parse(block.textContent) : null;
    } catch (e) {
      // The page's own markup stays in view.
      console.error("report: the page's data cannot be read: " + e.message);
      return;
    }
    const page = data && typeof data === "object" ? data.page : null;
    const build = page === "index" ? indexPage : page === "trace" ? tracePage : page === "plate" ? platePage : null;
    if (!build) {
      // Not a page of the report: its own markup stays in view.
      console.error("report: this page carries no report data");
      return;
    }
    const app = el("main", { attrs: { id: "dz-app" } });
    if (page !== "index") {
      const index = safeHref(data.index) || "index.html";
      app.append(el("nav", { className: "dz-nav" }, el("a", { text: "← All files of the batch", attrs: { href: index } })));
    }
    document.body.classList.add("dz-js");
    document.body.append(app);
    const hook = build(app, data);
    window.dzReport = Object.freeze(Object.assign({ ready: true, page }, hook));
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", main);
  else main();
})();
