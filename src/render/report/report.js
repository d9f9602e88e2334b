// The script of the HTML report (tracelet --html): it reads the page's data
// block and builds the interactive view of the batch index, a trace page, a
// plate page (with its amplification results and genotype calls when
// analysed) or the page of an input's qPCR results. It runs under a strict content security policy: no network,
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
    for (const key of ["files", "traces", "plates", "rdml", "failed", "skipped"]) {
      if (!isNumber(counts[key]) && (key === "traces" || key === "skipped")) continue;
      if (key === "rdml" && !(counts[key] > 0)) continue;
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

  // The wells in their grid, each filled with its first detector's colour
  // and marked with its first task; pointing at a well or clicking it shows
  // its text (and what more(label) says of it), and a click pins it
  // (onPin(label), or onPin(null) when a second click lets it go).
  // pin(label) pins a well from outside; paint(fillOf, legend) fills the
  // wells by fillOf(label) -> {fill, mark} (null: hollow) with a legend of
  // [colour, words] instead, paint(null) by their detectors again.
  function plateMap(grid, wells, detectors, title, onPin, more) {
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
    const fillWell = (b, fill, mark) => {
      b.style.backgroundColor = fill || "";
      b.textContent = mark || "";
      if (!fill) {
        b.style.color = "";
        return;
      }
      const rgb = parseInt(fill.length === 4 ? fill.replace(/[0-9a-f]/gi, "$&$&").slice(1) : fill.slice(1), 16);
      const luma = 299 * ((rgb >> 16) & 255) + 587 * ((rgb >> 8) & 255) + 114 * (rgb & 255);
      b.style.color = luma > 140000 ? "#000" : "#fff";
    };
    const detectorFill = new Map();  // by label: the well's own fill and mark
    const texts = new Map();
    let pinned = null;
    const map = el("div", { className: "dz-plate", attrs: { role: "grid", "aria-label": title } });
    map.style.gridTemplateColumns = "2em repeat(" + grid.columns + ", minmax(0, 1fr))";
    map.append(el("span", { className: "dz-plate-corner" }));
    for (let c = 0; c < grid.columns; ++c) map.append(el("span", { className: "dz-plate-col", text: String(c + 1) }));
    const buttons = new Map();
    const pin = (b) => {
      if (pinned) pinned.classList.remove("dz-pinned");
      pinned = b;
      if (pinned) {
        pinned.classList.add("dz-pinned");
        info.textContent = texts.get(pinned.getAttribute("data-label"));
      }
    };
    for (let r = 0; r < grid.rows; ++r) {
      map.append(el("span", { className: "dz-plate-row", text: rowLetters(r) }));
      for (let c = 0; c < grid.columns; ++c) {
        const w = at.get(r * grid.columns + c) || null;
        const label = rowLetters(r) + (c + 1);
        const extra = more ? text(more(label)) : "";
        const description = wellText(label, w) + (extra ? "\n" + extra : "");
        texts.set(label, description);
        const isUsed = w && wellUsed(w);
        const b = el("button", { className: "dz-well" + (isUsed ? " dz-used" : ""), attrs: { type: "button", "aria-label": description, "data-label": label } });
        if (isUsed) {
          const firstTask = objects(w.tasks)[0] || null;
          const fill = firstTask && colourOf.has(text(firstTask.detector)) ? colourOf.get(text(firstTask.detector)) : "#A0A0A0";
          const mark = firstTask ? taskMark(firstTask.task) : "";
          detectorFill.set(label, { fill, mark });
          fillWell(b, fill, mark);
        }
        b.addEventListener("mouseenter", () => { if (!pinned) info.textContent = description; });
        b.addEventListener("focus", () => { if (!pinned) info.textContent = description; });
        b.addEventListener("click", () => {
          pin(pinned === b ? null : b);
          info.textContent = description;
          if (onPin) onPin(pinned ? label : null);
        });
        buttons.set(label, b);
        map.append(b);
      }
    }
    const summary = grid.rows * grid.columns + " wells (" + used + " in use, " + grid.rows + " x " + grid.columns + ")" +
      (notShown ? "; " + notShown + " well(s) outside the grid or at a place already taken: not shown" : "");
    const legend = el("ul", { className: "dz-plate-legend", attrs: { "aria-label": "Legend" } });
    const legendItem = (colour, words) => {
      const swatch = el("span", { className: "dz-swatch", attrs: { "aria-hidden": "true" } });
      swatch.style.backgroundColor = colour;
      return el("li", null, swatch, " " + words);
    };
    const detectorLegend = () => {
      legend.replaceChildren();
      for (const d of detectors) legend.append(legendItem(safeColour(d.color, "#A0A0A0"), text(d.name) + (text(d.reporter) ? " (" + d.reporter + ")" : "")));
      legend.append(el("li", { className: "dz-note", text: "S standard · U unknown · N no template control · O other task" }));
    };
    detectorLegend();
    const paint = (fillOf, entries) => {
      for (const [label, b] of buttons) {
        const f = fillOf ? fillOf(label) : detectorFill.get(label);
        fillWell(b, f ? f.fill : null, f ? f.mark : "");
      }
      if (!fillOf) {
        detectorLegend();
        return;
      }
      legend.replaceChildren();
      for (const [colour, words] of entries || []) legend.append(legendItem(colour, words));
    };
    const node = el("section", { className: "dz-plate-box" }, el("h2", { text: title }), el("p", { className: "dz-note", text: summary }),
      el("div", { className: "dz-plate-layout" }, map, el("div", { className: "dz-plate-side" }, info, legend)));
    return {
      node,
      wellInfo: (label) => (texts.has(String(label)) ? texts.get(String(label)) : null),
      pinned: () => (pinned ? pinned.getAttribute("data-label") : null),
      // Pins the well of a label (null: none); a label not on the map pins nothing.
      pin: (label) => pin(label !== null && buttons.has(String(label)) ? buttons.get(String(label)) : null),
      paint,
    };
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

    const q = expandQpcr(data.qpcr);
    const m = expandMelt(data.melt);
    const g = expandGenotypes(data.genotypes);
    let amplification = null, melt = null, genotypes = null;
    // A well's calls, for its text on the map.
    const callsOf = (label) => (g && g.ok ? g.markers.flatMap((k) => k.wells.filter((w) => w.label === label).map((w) => genotypeText(k, w))).join("\n") : "");
    // A well chosen on the map, a curve, a point or a row is shown in every plot.
    const map = plateMap(plateGrid(header, wells), wells, detectors, "Plate map", (label) => {
      if (amplification) amplification.select(0, label);
      if (melt) melt.select(0, label);
      if (genotypes) genotypes.select(label);
    }, callsOf);
    app.append(map.node);
    const colouring = g ? genotypeColouring(map, g) : { hooks: {} };
    if (g) {
      genotypes = genotypeSection(app, g, (label) => {
        map.pin(label);
        if (amplification) amplification.select(0, label);
        if (melt) melt.select(0, label);
      });
    }
    if (q) {
      amplification = qpcrSections(app, q, (run, label) => {
        map.pin(label);
        if (melt) melt.selectByName(q.runs[run].name, label);
        if (genotypes) genotypes.select(label);
      });
    }
    if (m) {
      melt = meltSection(app, m, (run, label) => {
        map.pin(label);
        if (amplification) amplification.selectByName(m.runs[run].name, label);
        if (genotypes) genotypes.select(label);
      });
    }
    const rq = data.rq ? rqSection(app, data.rq) : null;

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

    return Object.assign({ wellInfo: map.wellInfo, pinned: map.pinned }, amplification ? amplification.hooks : {}, melt ? melt.hooks : {},
      rq ? rq.hooks : {}, genotypes ? genotypes.hooks : {}, colouring.hooks);
  }

  // ------------------------------------------------------------------- qPCR

  // The qPCR results of the data block, expanded: runs with their wells
  // (their curves decoded from the steps of whole units of the run's
  // scale), targets and standard curves. Null when there are none.
  function expandQpcr(q) {
    if (!q || typeof q !== "object") return null;
    const names = Array.isArray(q.names) ? q.names : [];
    const nameOf = (i) => (Number.isInteger(i) && typeof names[i] === "string" ? names[i] : "");
    const num = (v) => (isNumber(v) ? v : null);
    const cycleLists = (Array.isArray(q.cycles) ? q.cycles : []).map((c) => (Array.isArray(c) ? c.map((v) => (isNumber(v) ? v : NaN)) : []));
    const runs = objects(q.runs).map((r, index) => {
      const highest = isNumber(r.highest) && r.highest > 0 ? r.highest : 1;
      const floor = isNumber(r.floor) && r.floor > 0 && r.floor < highest ? r.floor : highest * 1e-4;
      const first = isNumber(r.first_cycle) ? r.first_cycle : 1;
      return { index, name: text(r.name), first, last: isNumber(r.last_cycle) && r.last_cycle > first ? r.last_cycle : first + 1,
        highest, floor, low: isNumber(r.low) && r.low <= 0 ? r.low : 0, scale: isNumber(r.scale) && r.scale > 0 ? r.scale : floor / 10,
        wells: [], targets: [], standards: [] };
    });
    const wells = [];
    const rows = Array.isArray(q.wells) ? q.wells : [];
    for (let index = 0; index < rows.length; ++index) {
      const w = rows[index];
      if (!Array.isArray(w) || !runs[w[0]]) continue;
      const run = runs[w[0]];
      const cycles = cycleLists[w[13]] || [];
      const steps = Array.isArray(w[14]) ? w[14] : [];
      const values = new Float64Array(Math.min(cycles.length, steps.length));
      let units = 0;
      for (let k = 0; k < values.length; ++k) {
        if (isNumber(steps[k])) {
          units += steps[k];
          values[k] = units * run.scale;
        } else values[k] = NaN;
      }
      const flags = nameOf(w[12]);
      const well = { index, run: run.index, label: text(w[1]), sample: nameOf(w[2]), type: nameOf(w[3]), target: nameOf(w[4]),
        quantity: num(w[5]), cq: num(w[6]), efficiency: num(w[7]), n0: num(w[8]), estimate: num(w[9]), cqMean: num(w[10]), cqSd: num(w[11]),
        flags, faint: flags.split(",").includes("no_amplification"), cycles, values };
      wells[index] = well;
      run.wells.push(well);
    }
    const colours = new Map();
    for (const t of objects(q.targets)) {
      const run = runs[t.run];
      if (!run) continue;
      const target = { name: text(t.name), dye: text(t.dye), colour: safeColour(t.color, "#A0A0A0"), threshold: isNumber(t.threshold) && t.threshold > 0 ? t.threshold : null,
        auto: t.auto === true, meanEfficiency: num(t.mean_efficiency), wells: num(t.wells), amplified: num(t.amplified) };
      if (!colours.has(target.name)) colours.set(target.name, target.colour);
      run.targets.push(target);
    }
    // A well's target missing from the list gets a place in it, grey.
    for (const run of runs) {
      const listed = new Set(run.targets.map((t) => t.name));
      for (const w of run.wells) {
        if (listed.has(w.target)) continue;
        listed.add(w.target);
        run.targets.push({ name: w.target, dye: "", colour: colours.get(w.target) || "#A0A0A0", threshold: null, auto: false, meanEfficiency: null, wells: null, amplified: null });
      }
    }
    for (const s of objects(q.standards)) {
      const run = runs[s.run];
      if (!run) continue;
      run.standards.push({ target: text(s.target), colour: colours.get(text(s.target)) || "#555555", points: num(s.points),
        slope: num(s.slope), intercept: num(s.intercept), r2: num(s.r2), efficiency: num(s.efficiency), percent: num(s.efficiency_percent),
        equation: text(s.equation), wells: (Array.isArray(s.wells) ? s.wells : []).map((i) => wells[i]).filter((w) => w && w.cq !== null && w.quantity > 0) });
    }
    return { source: text(q.source), value: text(q.value) || "ΔRn", ok: q.ok !== false, failure: text(q.failure), runs };
  }

  // The log axis shows values down to the run's floor (those at or below it
  // on it); the linear one from the lowest value or 0.
  function valueAxis(run, mode) {
    if (mode === "log") {
      const lo = Math.log10(run.floor), hi = Math.log10(run.highest) + 0.1;
      return { lo, hi, log: true, at: (v) => (v > 0 ? Math.min(hi, Math.max(lo, Math.log10(v))) : lo) };
    }
    const lo = Math.min(run.low, 0), hi = run.highest * 1.05;
    return { lo, hi, at: (v) => Math.min(hi, Math.max(lo, v)) };
  }

  // A value of a log axis' decade: 0.001, 1, 10000, 1e5, 1e-5; or, as
  // powers, 10⁻¹, 10⁰, 10⁶.
  const decadeText = (e) => (e >= -4 && e <= 4 ? String(Number((10 ** e).toPrecision(1))) : "1e" + e);
  const SUPERSCRIPTS = { "-": "⁻", 0: "⁰", 1: "¹", 2: "²", 3: "³", 4: "⁴", 5: "⁵", 6: "⁶", 7: "⁷", 8: "⁸", 9: "⁹" };
  const powerText = (e) => "10" + String(e).replace(/[-0-9]/g, (c) => SUPERSCRIPTS[c]);
  const cqText = (w) => (w.cq === null ? "undetermined" : w.cq.toFixed(2));
  // A number of an axis: whole or short, in powers of ten when far from 1.
  const axisNumber = (v) => (v !== 0 && (Math.abs(v) >= 1e6 || Math.abs(v) < 1e-3) ? v.toExponential(1) : formatNumber(Number(v.toPrecision(6))));

  // What a plot of curves draws: the amplification curves of a run against
  // the cycle, or its melt curves against the temperature. The plot, its
  // selection, its legend and its switch are the same for both.
  const AMPLIFICATION = {
    canvasClass: "dz-amp-canvas",
    what: "Amplification curves",
    empty: "No amplification curves.",
    xLabel: "cycle",
    xWhole: true,
    modes: [["log", "Log"], ["linear", "Linear"]],
    modeLabel: "Value axis",
    xs: (w) => w.cycles,
    ys: (w) => w.values,
    axis: (run, mode) => valueAxis(run, mode),
    yLabel: (view) => view.value + (view.mode === "log" ? " (log scale)" : ""),
    legendTitle: (t) => (t.wells !== null ? " (" + t.amplified + " of " + t.wells + " amplified)" : ""),
    legendNote: (t) => (t.threshold !== null ? "threshold " + formatNumber(t.threshold) + (t.auto ? " (auto)" : "") : ""),
    hover: (w) => w.label + " · " + (w.sample ? w.sample + " · " : "") + w.target + " · Cq " + cqText(w) + (w.flags ? " · " + w.flags : ""),
    describe: (w) => w.target + " Cq " + cqText(w) + (w.flags ? " (" + w.flags + ")" : ""),
    // The thresholds, dashed, in their targets' colours.
    overlay: (ctx, plot) => {
      let thresholds = 0;
      ctx.setLineDash([7, 4]);
      ctx.lineWidth = 1.5;
      for (const t of plot.run.targets) {
        if (t.threshold === null || plot.view.hidden.has(t.name)) continue;
        const y = Math.round(plot.yOf(t.threshold)) + 0.5;
        ctx.strokeStyle = t.colour;
        ctx.beginPath();
        ctx.moveTo(plot.layout.left, y);
        ctx.lineTo(plot.layout.right, y);
        ctx.stroke();
        ++thresholds;
      }
      ctx.setLineDash([]);
      return { thresholds };
    },
  };

  const tmText = (t) => t.toFixed(2) + " °C";
  const peaksText = (w) => (w.peaks.length ? "Tm " + w.peaks.map((p) => tmText(p.tm)).join(", ") : "no peak");
  const MELT = {
    canvasClass: "dz-melt-canvas",
    what: "Melt curves",
    empty: "No melt curves.",
    xLabel: "temperature (°C)",
    xWhole: false,
    modes: [["derivative", "Derivative"], ["fluorescence", "Fluorescence"]],
    modeLabel: "Melt values",
    xs: (w) => w.temperatures,
    ys: (w, mode) => (mode === "fluorescence" ? w.fluor : w.derivative),
    axis: (run, mode) => {
      const [low, high] = mode === "fluorescence" ? [run.fluorLow, run.fluorHigh] : [run.low, run.high];
      const span = high - low;
      const lo = mode === "fluorescence" ? low - span * 0.02 : low, hi = high + span * 0.05;
      return { lo, hi, at: (v) => Math.min(hi, Math.max(lo, v)) };
    },
    yLabel: (view) => (view.mode === "fluorescence" ? "fluorescence" : "−dF/dT"),
    legendTitle: (t) => " (" + t.curves + (t.curves === 1 ? " curve" : " curves") + (t.flagged ? ", " + t.flagged + " flagged" : "") + ")",
    legendNote: (t) => (t.tm !== null ? "Tm " + t.tm.toFixed(1) + " °C" : ""),
    hover: (w) => w.label + " · " + (w.sample ? w.sample + " · " : "") + w.target + " · " + peaksText(w) + (w.flags ? " · " + w.flags : ""),
    describe: (w) => w.target + " " + peaksText(w) + (w.flags ? " (" + w.flags + ")" : ""),
    // Each target's expected Tm, dashed, and each curve's peaks on it: the
    // main one filled, the others hollow.
    overlay: (ctx, plot, selected) => {
      const { layout, xOf, yOf, run, view } = plot;
      let expected = 0, marks = 0;
      ctx.setLineDash([7, 4]);
      ctx.lineWidth = 1.2;
      for (const t of run.targets) {
        if (view.hidden.has(t.name)) continue;
        for (const tm of t.expected) {
          if (tm < run.first || tm > run.last) continue;
          const x = Math.round(xOf(tm)) + 0.5;
          ctx.strokeStyle = t.colour;
          ctx.beginPath();
          ctx.moveTo(x, layout.top);
          ctx.lineTo(x, layout.bottom);
          ctx.stroke();
          ++expected;
        }
      }
      ctx.setLineDash([]);
      for (const p of plot.projected) {
        const w = p.well, xs = w.temperatures, ys = MELT.ys(w, view.mode);
        ctx.globalAlpha = selected !== null && w.label !== selected ? 0.12 : 1;
        w.peaks.forEach((peak, i) => {
          // On the drawn curve: its value interpolated at the Tm.
          let k = 1;
          while (k < xs.length - 1 && xs[k] < peak.tm) ++k;
          if (k >= xs.length || !Number.isFinite(peak.tm)) return;
          const f = xs[k] > xs[k - 1] ? Math.min(1, Math.max(0, (peak.tm - xs[k - 1]) / (xs[k] - xs[k - 1]))) : 0;
          const v = ys[k - 1] + f * (ys[k] - ys[k - 1]);
          if (!Number.isFinite(v)) return;
          ctx.beginPath();
          ctx.arc(xOf(peak.tm), yOf(v), 3.2, 0, 2 * Math.PI);
          ctx.fillStyle = i === 0 ? p.colour : "#fff";
          ctx.strokeStyle = p.colour;
          ctx.lineWidth = 1.2;
          ctx.fill();
          ctx.stroke();
          ++marks;
        });
      }
      ctx.globalAlpha = 1;
      return { expected, marks };
    },
  };

  // The plot of one run's curves, coloured by target, as its plot kind
  // draws them.
  class CurvePlot {
    constructor(view, run, kind) {
      this.view = view;
      this.run = run;
      this.kind = kind;
      this.canvas = el("canvas", { className: kind.canvasClass, attrs: { role: "img", tabindex: "0",
        "aria-label": kind.what + (run.name ? " of run " + run.name : "") + ": click a curve to select its well" } });
      this.legend = el("div", { className: "dz-legend", attrs: { role: "group", "aria-label": "Targets" } });
      for (const t of run.targets) {
        const note = kind.legendNote(t);
        const b = el("button", { className: "dz-dye", attrs: { type: "button", "aria-pressed": "true", "data-target": t.name,
          title: "Show or hide " + t.name + kind.legendTitle(t) } },
          el("span", { className: "dz-swatch", attrs: { "aria-hidden": "true" } }), el("span", { text: t.name + (t.dye ? " (" + t.dye + ")" : "") }),
          note ? el("span", { className: "dz-note", text: note }) : null);
        b.firstChild.style.backgroundColor = t.colour;
        b.addEventListener("click", () => {
          if (view.hidden.has(t.name)) view.hidden.delete(t.name);
          else view.hidden.add(t.name);
          for (const p of view.plots) for (const x of p.legend.children) if (x.getAttribute("data-target") === t.name) x.setAttribute("aria-pressed", String(!view.hidden.has(t.name)));
          view.draw();
        });
        this.legend.append(b);
      }
      this.box = el("div", { className: "dz-amp-box" }, this.canvas);
      this.node = el("figure", { className: "dz-amp-figure" }, view.runs.length > 1 || run.name ? el("figcaption", { text: "Run " + run.name }) : null, this.legend, this.box);
      this.projected = [];
      this.stats = {};
      let down = null;
      this.canvas.addEventListener("pointerdown", (e) => { down = { x: e.clientX, y: e.clientY }; });
      this.canvas.addEventListener("pointerup", (e) => {
        if (!down || Math.abs(e.clientX - down.x) > 3 || Math.abs(e.clientY - down.y) > 3) return;
        down = null;
        const box = this.canvas.getBoundingClientRect();
        const hit = this.hit(e.clientX - box.left, e.clientY - box.top);
        view.pick(this.run.index, hit ? hit.label : null);
      });
      this.canvas.addEventListener("mousemove", (e) => {
        const box = this.canvas.getBoundingClientRect();
        const hit = this.hit(e.clientX - box.left, e.clientY - box.top);
        this.canvas.title = hit ? kind.hover(hit) : "";
      });
    }

    // The well whose drawn curve passes nearest the point, within 6 pixels.
    hit(x, y) {
      let best = null, bestD = 36;
      for (const p of this.projected) {
        const xs = p.xs, ys = p.ys;
        for (let k = 1; k < xs.length; ++k) {
          const ax = xs[k - 1], ay = ys[k - 1], bx = xs[k], by = ys[k];
          if (!(ay === ay) || !(by === by)) continue;  // a break of the line
          const dx = bx - ax, dy = by - ay, len = dx * dx + dy * dy;
          const t = len > 0 ? Math.max(0, Math.min(1, ((x - ax) * dx + (y - ay) * dy) / len)) : 0;
          const ex = ax + t * dx - x, ey = ay + t * dy - y, d = ex * ex + ey * ey;
          if (d < bestD) {
            bestD = d;
            best = p.well;
          }
        }
      }
      return best;
    }

    draw() {
      const run = this.run, view = this.view;
      const width = Math.max(300, this.box.clientWidth);
      const height = Math.max(240, Math.min(420, Math.round(width * 0.42)));
      const { ctx } = fitCanvas(this.canvas, width, height);
      const layout = { left: 64, right: width - 14, top: 12, bottom: height - 40 };
      const pw = layout.right - layout.left, ph = layout.bottom - layout.top;
      const kind = this.kind;
      const axis = kind.axis(run, view.mode);
      const xOf = (c) => layout.left + ((c - run.first) / (run.last - run.first)) * pw;
      const yOf = (v) => layout.bottom - ((axis.at(v) - axis.lo) / (axis.hi - axis.lo)) * ph;
      ctx.fillStyle = "#fff";
      ctx.fillRect(0, 0, width, height);
      ctx.strokeStyle = "#888";
      ctx.lineWidth = 1;
      ctx.strokeRect(layout.left + 0.5, layout.top + 0.5, pw - 1, ph - 1);
      ctx.font = "11px sans-serif";
      ctx.fillStyle = "#444";
      // The cycles or temperatures along the bottom, the values up the side.
      const xLabels = [], yLabels = [];
      const xStep = Math.max(kind.xWhole ? 1 : 0, niceStep(run.last - run.first, Math.max(2, Math.floor(pw / 70))));
      ctx.textAlign = "center";
      ctx.textBaseline = "top";
      ctx.beginPath();
      // Counted, not summed: a step too small to move a huge cycle number ends too.
      const xStart = Math.ceil(run.first / xStep) * xStep;
      for (let i = 0, c = xStart; i <= 40 && c <= run.last + 1e-9; c = xStart + ++i * xStep) {
        const x = Math.round(xOf(c)) + 0.5;
        ctx.moveTo(x, layout.bottom);
        ctx.lineTo(x, layout.bottom + 4);
        xLabels.push(axisNumber(c));
        ctx.fillText(xLabels[xLabels.length - 1], x, layout.bottom + 6);
      }
      ctx.stroke();
      ctx.textAlign = "right";
      ctx.textBaseline = "middle";
      ctx.strokeStyle = "#e6e6e6";
      const ticks = [];
      if (axis.log) {
        const first = Math.ceil(axis.lo - 1e-9), last = Math.floor(axis.hi);
        const every = Math.max(1, Math.ceil((last - first + 1) / Math.max(2, Math.floor(ph / 28))));
        for (let e = first; e <= last; e += every) ticks.push([10 ** e, decadeText(e)]);
      } else {
        const step = niceStep(axis.hi - axis.lo, 5);
        const start = Math.ceil(axis.lo / step) * step;
        for (let i = 0, v = start; i <= 20 && v <= axis.hi; v = start + ++i * step) ticks.push([v, axisNumber(v + 0)]);
      }
      ctx.beginPath();
      for (const [v, label] of ticks) {
        const y = Math.round(yOf(v)) + 0.5;
        ctx.moveTo(layout.left - 4, y);
        ctx.lineTo(layout.right, y);
        yLabels.push(label);
        ctx.fillText(label, layout.left - 6, y);
      }
      ctx.stroke();
      ctx.textAlign = "center";
      ctx.textBaseline = "alphabetic";
      ctx.fillText(kind.xLabel, layout.left + pw / 2, height - 6);
      ctx.save();
      ctx.translate(13, layout.top + ph / 2);
      ctx.rotate(-Math.PI / 2);
      ctx.fillText(kind.yLabel(view), 0, 0);
      ctx.restore();

      // The curves: faint ones under the others; with a well selected, the
      // others pale and its curves on top.
      const colourOf = new Map(run.targets.map((t) => [t.name, t.colour]));
      const selected = view.selected && view.selected.run === run.index ? view.selected.label : null;
      const shown = run.wells.filter((w) => !view.hidden.has(w.target));
      const order = shown.filter((w) => w.faint).concat(shown.filter((w) => !w.faint));
      const chosen = selected === null ? [] : order.filter((w) => w.label === selected);
      this.projected = [];
      ctx.save();
      ctx.beginPath();
      ctx.rect(layout.left, layout.top, pw, ph);
      ctx.clip();
      ctx.lineJoin = "round";
      const stroke = (w, alpha, lineWidth) => {
        const cs = kind.xs(w), vs = kind.ys(w, view.mode);
        const n = Math.min(cs.length, vs.length);
        const xs = new Float32Array(n), ys = new Float32Array(n);
        const colour = colourOf.get(w.target) || "#A0A0A0";
        ctx.globalAlpha = alpha;
        ctx.lineWidth = lineWidth;
        ctx.strokeStyle = colour;
        ctx.beginPath();
        let open = false;
        for (let k = 0; k < n; ++k) {
          const c = cs[k], v = vs[k];
          if (!Number.isFinite(c) || Number.isNaN(v)) {
            xs[k] = ys[k] = NaN;
            open = false;
            continue;
          }
          xs[k] = xOf(c);
          ys[k] = yOf(v);
          if (open) ctx.lineTo(xs[k], ys[k]);
          else ctx.moveTo(xs[k], ys[k]);
          open = true;
        }
        ctx.stroke();
        this.projected.push({ well: w, xs, ys, colour });
      };
      for (const w of order) {
        if (selected !== null && w.label === selected) continue;
        stroke(w, selected !== null ? 0.12 : w.faint ? 0.3 : 1, 1.2);
      }
      for (const w of chosen) stroke(w, 1, 2.6);
      ctx.globalAlpha = 1;
      this.layout = layout;
      this.xOf = xOf;
      this.yOf = yOf;
      const marked = kind.overlay(ctx, this, selected);
      ctx.restore();
      let message = "";
      if (!run.wells.length) message = "no curves in this run";
      else if (!shown.length) message = "every target is hidden";
      if (message) {
        ctx.fillStyle = "#777";
        ctx.font = "13px sans-serif";
        ctx.textAlign = "center";
        ctx.textBaseline = "middle";
        ctx.fillText(message, layout.left + pw / 2, layout.top + ph / 2);
      }
      this.stats = Object.assign({ mode: view.mode, curves: order.length, highlighted: chosen.length, xLabels, yLabels, message,
        plot: { left: layout.left, top: layout.top, width: pw, height: ph } }, marked);
    }

    // A point of a well's drawn curve in the page's coordinates, in the
    // middle of its longest segment: where a click selects it.
    curvePoint(label, target) {
      const p = this.projected.find((x) => x.well.label === label && (target === undefined || x.well.target === target));
      if (!p) return null;
      let best = -1, bestLength = -1;
      for (let k = 1; k < p.xs.length; ++k) {
        const length = Math.hypot(p.xs[k] - p.xs[k - 1], p.ys[k] - p.ys[k - 1]);
        if (length > bestLength) {
          bestLength = length;
          best = k;
        }
      }
      if (best < 0) return null;
      const box = this.canvas.getBoundingClientRect();
      return { x: box.left + (p.xs[best] + p.xs[best - 1]) / 2, y: box.top + (p.ys[best] + p.ys[best - 1]) / 2 };
    }
  }

  // A standard curve: the standards' Cq against log10 of their quantities,
  // the fitted line, and its equation, R² and efficiency.
  function standardFigure(s, run) {
    const name = s.target + (run ? " (run " + run + ")" : "");
    const canvas = el("canvas", { className: "dz-std-canvas", attrs: { role: "img", "aria-label": "Standard curve of " + name } });
    const caption = el("figcaption", null, el("strong", { text: name + ": " }),
      (s.equation || "no line") + (s.r2 !== null ? ", R² " + s.r2.toFixed(4) : "") +
      (s.efficiency !== null ? ", efficiency " + s.efficiency.toFixed(3) + (s.percent !== null ? " (" + s.percent.toFixed(1) + " %)" : "") : "") +
      (s.points !== null ? ", " + s.points + " points" : ""));
    const node = el("figure", { className: "dz-std-figure" }, canvas, caption);
    const draw = () => {
      const width = 360, height = 240;
      const { ctx } = fitCanvas(canvas, width, height);
      ctx.fillStyle = "#fff";
      ctx.fillRect(0, 0, width, height);
      const layout = { left: 46, right: width - 10, top: 10, bottom: height - 36 };
      const xs = s.wells.map((w) => Math.log10(w.quantity)), ys = s.wells.map((w) => w.cq);
      let x0 = Infinity, x1 = -Infinity, y0 = Infinity, y1 = -Infinity;
      for (let i = 0; i < xs.length; ++i) {
        x0 = Math.min(x0, xs[i]);
        x1 = Math.max(x1, xs[i]);
        y0 = Math.min(y0, ys[i]);
        y1 = Math.max(y1, ys[i]);
      }
      if (!xs.length) {
        x0 = 0;
        x1 = 1;
        y0 = 0;
        y1 = 1;
      }
      if (x1 - x0 < 1) x1 = x0 + 1;
      if (y1 - y0 < 2) y1 = y0 + 2;
      x0 -= 0.3;
      x1 += 0.3;
      y0 -= 1;
      y1 += 1;
      const xOf = (x) => layout.left + ((x - x0) / (x1 - x0)) * (layout.right - layout.left);
      const yOf = (y) => layout.bottom - ((y - y0) / (y1 - y0)) * (layout.bottom - layout.top);
      ctx.strokeStyle = "#888";
      ctx.lineWidth = 1;
      ctx.strokeRect(layout.left + 0.5, layout.top + 0.5, layout.right - layout.left - 1, layout.bottom - layout.top - 1);
      ctx.font = "11px sans-serif";
      ctx.fillStyle = "#444";
      ctx.textAlign = "center";
      ctx.textBaseline = "top";
      const every = Math.max(1, Math.ceil((x1 - x0) / 8));
      for (let e = Math.ceil(x0); e <= x1 && e - x0 < 1000; e += every) ctx.fillText(powerText(e), xOf(e), layout.bottom + 4);
      ctx.fillText("quantity (log scale)", (layout.left + layout.right) / 2, layout.bottom + 20);
      ctx.textAlign = "right";
      ctx.textBaseline = "middle";
      const step = niceStep(y1 - y0, 5);
      const yStart = Math.ceil(y0 / step) * step;
      for (let i = 0, y = yStart; i <= 20 && y <= y1; y = yStart + ++i * step) ctx.fillText(formatNumber(y), layout.left - 5, yOf(y));
      ctx.save();
      ctx.translate(11, (layout.top + layout.bottom) / 2);
      ctx.rotate(-Math.PI / 2);
      ctx.textAlign = "center";
      ctx.fillText("Cq", 0, 0);
      ctx.restore();
      if (s.slope !== null && s.intercept !== null) {
        ctx.save();
        ctx.beginPath();
        ctx.rect(layout.left, layout.top, layout.right - layout.left, layout.bottom - layout.top);
        ctx.clip();
        ctx.strokeStyle = "#333";
        ctx.lineWidth = 1.2;
        ctx.beginPath();
        ctx.moveTo(xOf(x0), yOf(s.slope * x0 + s.intercept));
        ctx.lineTo(xOf(x1), yOf(s.slope * x1 + s.intercept));
        ctx.stroke();
        ctx.restore();
      }
      ctx.fillStyle = s.colour;
      for (let i = 0; i < xs.length; ++i) {
        ctx.beginPath();
        ctx.arc(xOf(xs[i]), yOf(ys[i]), 3.5, 0, 2 * Math.PI);
        ctx.fill();
      }
    };
    return { node, draw, caption: () => caption.textContent, points: () => s.wells.length };
  }

  // The plots of every run's curves of one plot kind with one switch of
  // their values, and a line that tells of the selected well. onPick(run,
  // label) hears of a well chosen on a curve (label null: none);
  // select(run, label) shows a well chosen elsewhere, selectByName(name,
  // label) one of the run of that name (none: no well).
  function curvePlots(section, runs, kind, onPick, extra) {
    const view = Object.assign({ runs, mode: kind.modes[0][0], hidden: new Set(), selected: null, plots: [] }, extra);
    const modeButtons = {};
    const modes = el("div", { className: "dz-switch", attrs: { role: "group", "aria-label": kind.modeLabel } });
    for (const [mode, label] of kind.modes) {
      const b = el("button", { text: label, attrs: { type: "button", "aria-pressed": String(mode === view.mode), "data-mode": mode } });
      b.addEventListener("click", () => setMode(mode));
      modeButtons[mode] = b;
      modes.append(b);
    }
    const hint = "Click a curve or a well to select it; click again to let it go.";
    const info = el("p", { className: "dz-amp-info", attrs: { "aria-live": "polite" }, text: hint });
    section.append(el("div", { className: "dz-toolbar" }, modes), info);
    if (!runs.length || runs.every((r) => !r.wells.length && !r.targets.length)) section.append(el("p", { className: "dz-empty", text: kind.empty }));
    for (const run of runs) {
      const plot = new CurvePlot(view, run, kind);
      view.plots.push(plot);
      section.append(plot.node);
    }
    view.draw = () => {
      for (const p of view.plots) p.draw();
    };
    const describe = () => {
      const sel = view.selected;
      if (!sel) {
        info.textContent = hint;
        return;
      }
      const wells = runs[sel.run].wells.filter((w) => w.label === sel.label);
      info.textContent = wells.length ? sel.label + (wells[0].sample ? " · " + wells[0].sample : "") + " · " +
        wells.map(kind.describe).join(" · ") : sel.label + ": no curves";
    };
    const select = (run, label) => {
      view.selected = label === null || label === undefined || !runs[run] ? null : { run, label: String(label) };
      describe();
      view.draw();
    };
    const selectByName = (name, label) => {
      const run = runs.findIndex((r) => r.name === name);
      select(run, run < 0 ? null : label);
    };
    view.pick = (run, label) => {
      const same = view.selected && label !== null && view.selected.run === run && view.selected.label === label;
      select(run, same ? null : label);
      if (onPick) onPick(run, same ? null : label);
    };
    const setMode = (mode) => {
      if (!kind.modes.some(([m]) => m === mode)) return;
      view.mode = mode;
      for (const [m, b] of Object.entries(modeButtons)) b.setAttribute("aria-pressed", String(m === mode));
      view.draw();
    };
    return { view, info, select, selectByName, setMode };
  }

  // The amplification plots of every run with one log/linear switch, the
  // selected well's results, the standard curves and a table of the
  // results. onPick(run, label) hears of a well chosen on a curve (label
  // null: none); select(run, label) shows a well chosen elsewhere.
  function qpcrSections(app, q, onPick) {
    const section = el("section", { className: "dz-amp" }, el("h2", { text: "Amplification" }));
    app.append(section);
    if (!q.ok) {
      section.append(el("p", { className: "dz-failure", text: "No amplification results: " + q.failure }));
      return { select: () => {}, selectByName: () => {}, hooks: {} };
    }
    const plots = curvePlots(section, q.runs, AMPLIFICATION, onPick, { value: q.value });
    const { view, info, select, setMode } = plots;

    // The standard curves.
    const severalRuns = q.runs.length > 1;
    const standards = [];
    const box = el("section", { className: "dz-standards" }, el("h2", { text: "Standard curves" }));
    for (const run of q.runs) {
      for (const s of run.standards) {
        const figure = standardFigure(s, severalRuns ? run.name : "");
        standards.push(figure);
        box.append(figure.node);
      }
    }
    if (!standards.length) box.append(el("p", { className: "dz-note", text: "No standard curve." }));
    app.append(box);

    // The results, a row per curve; a click on a row selects its well.
    const all = q.runs.flatMap((r) => r.wells);
    const results = el("section", { className: "dz-results" }, el("h2", { text: "Results" }));
    const rowOf = new WeakMap();  // the well of a row, by its well's cell
    const table = sortableTable([
      severalRuns ? { key: "run", label: "Run", value: (w) => q.runs[w.run].name } : null,
      { key: "well", label: "Well", value: (w) => w.label, cell: (w, td) => {
        td.textContent = w.label;
        rowOf.set(td, w);
      } },
      { key: "sample", label: "Sample", value: (w) => w.sample },
      { key: "type", label: "Type", value: (w) => w.type },
      { key: "target", label: "Target", value: (w) => w.target },
      { key: "cq", label: "Cq", type: "number", digits: 2, value: (w) => w.cq, className: "dz-num" },
      { key: "cq_mean", label: "Cq mean", type: "number", digits: 2, value: (w) => w.cqMean, className: "dz-num" },
      { key: "cq_sd", label: "Cq SD", type: "number", digits: 3, value: (w) => w.cqSd, className: "dz-num" },
      { key: "efficiency", label: "Efficiency", type: "number", digits: 3, value: (w) => w.efficiency, className: "dz-num" },
      { key: "quantity", label: "Quantity", type: "number", value: (w) => w.quantity, className: "dz-num" },
      { key: "estimate", label: "Estimated quantity", type: "number", value: (w) => w.estimate, cell: (w, td) => {
        td.textContent = w.estimate === null ? "" : Number(w.estimate.toPrecision(4)).toLocaleString("en-US", { maximumSignificantDigits: 4 });
      }, className: "dz-num" },
      { key: "flags", label: "Flags", value: (w) => w.flags },
    ].filter(Boolean), all, { className: "dz-result-table", rowClass: (w) => (w.flags ? "dz-flagged" : "") });
    table.table.addEventListener("click", (e) => {
      const tr = e.target.closest ? e.target.closest("tbody tr") : null;
      const td = tr ? [...tr.children].find((c) => rowOf.has(c)) : null;
      if (td) view.pick(rowOf.get(td).run, rowOf.get(td).label);
    });
    const filter = filterBox(table, "Search the results", "Search: well, sample, target, flags...");
    results.append(filter.node, el("div", { className: "dz-scroll dz-results-scroll" }, table.table));
    app.append(results);

    const redraw = () => {
      view.draw();
      for (const f of standards) f.draw();
    };
    for (const p of view.plots) new ResizeObserver(() => p.draw()).observe(p.box);
    redraw();
    return {
      select,
      selectByName: plots.selectByName,
      hooks: {
        ampMode: () => view.mode,
        setAmpMode: (mode) => {
          setMode(mode);
          return view.mode;
        },
        ampStats: (run) => (view.plots[run || 0] ? Object.assign({}, view.plots[run || 0].stats) : null),
        ampSelected: () => (view.selected ? Object.assign({}, view.selected) : null),
        ampSelect: (run, label) => {
          select(run, label);
          return view.selected;
        },
        curvePoint: (run, label, target) => (view.plots[run] ? view.plots[run].curvePoint(label, target) : null),
        ampInfo: () => info.textContent,
        standardCaptions: () => standards.map((f) => f.caption()),
        standardPoints: () => standards.map((f) => f.points()),
      },
    };
  }

  // The melt results of the data block, expanded: runs with their wells
  // (their derivative and fluorescence decoded from the steps of whole
  // units of the run's scales) and targets. Null when there are none.
  function expandMelt(m) {
    if (!m || typeof m !== "object") return null;
    const names = Array.isArray(m.names) ? m.names : [];
    const nameOf = (i) => (Number.isInteger(i) && typeof names[i] === "string" ? names[i] : "");
    const num = (v) => (isNumber(v) ? v : null);
    const lists = (Array.isArray(m.temperatures) ? m.temperatures : []).map((c) => (Array.isArray(c) ? c.map((v) => (isNumber(v) ? v : NaN)) : []));
    const colours = new Map(objects(m.targets).map((t) => [text(t.name), safeColour(t.color, "#A0A0A0")]));
    const runs = objects(m.runs).map((r, index) => {
      const first = isNumber(r.first) ? r.first : 60, high = isNumber(r.high) && r.high > 0 ? r.high : 1;
      const fluorLow = isNumber(r.fluor_low) ? r.fluor_low : 0;
      return { index, name: text(r.name), first, last: isNumber(r.last) && r.last > first ? r.last : first + 1,
        low: isNumber(r.low) && r.low <= 0 ? r.low : 0, high, fluorLow, fluorHigh: isNumber(r.fluor_high) && r.fluor_high > fluorLow ? r.fluor_high : fluorLow + 1,
        scale: isNumber(r.scale) && r.scale > 0 ? r.scale : 1, fluorScale: isNumber(r.fluor_scale) && r.fluor_scale > 0 ? r.fluor_scale : 1,
        wells: [], targets: [] };
    });
    const decode = (steps, n, scale) => {
      const values = new Float64Array(n);
      let units = 0;
      for (let k = 0; k < n; ++k) {
        if (isNumber(steps[k])) {
          units += steps[k];
          values[k] = units * scale;
        } else values[k] = NaN;
      }
      return values;
    };
    const rows = Array.isArray(m.wells) ? m.wells : [];
    for (let index = 0; index < rows.length; ++index) {
      const w = rows[index];
      if (!Array.isArray(w) || !runs[w[0]]) continue;
      const run = runs[w[0]];
      const temperatures = lists[w[8]] || [];
      const derivative = Array.isArray(w[9]) ? w[9] : [], fluor = Array.isArray(w[10]) ? w[10] : [];
      const peaks = (Array.isArray(w[11]) ? w[11] : []).filter((p) => Array.isArray(p) && isNumber(p[0]))
        .map((p) => ({ tm: p[0], height: num(p[1]), width: num(p[2]), share: num(p[3]) }));
      const flags = nameOf(w[7]);
      const well = { index, run: run.index, label: text(w[1]), sample: nameOf(w[2]), type: nameOf(w[3]), target: nameOf(w[4]), dye: nameOf(w[5]),
        expectedTm: num(w[6]), flags, faint: !peaks.length, peaks, temperatures,
        derivative: decode(derivative, Math.min(temperatures.length, derivative.length), run.scale),
        fluor: decode(fluor, Math.min(temperatures.length, fluor.length), run.fluorScale) };
      run.wells.push(well);
    }
    for (const run of runs) {
      const byName = new Map();
      for (const w of run.wells) {
        if (!byName.has(w.target)) {
          const t = { name: w.target, dye: w.dye, colour: colours.get(w.target) || "#A0A0A0", expected: [], curves: 0, flagged: 0, tm: null, tms: [] };
          byName.set(w.target, t);
          run.targets.push(t);
        }
        const t = byName.get(w.target);
        ++t.curves;
        if (w.flags) ++t.flagged;
        if (w.peaks.length) t.tms.push(w.peaks[0].tm);
        if (w.expectedTm !== null && !t.expected.includes(w.expectedTm)) t.expected.push(w.expectedTm);
      }
      for (const t of run.targets) t.tm = t.tms.length ? t.tms.reduce((a, b) => a + b, 0) / t.tms.length : null;
    }
    return { source: text(m.source), ok: m.ok !== false, failure: text(m.failure), runs };
  }

  // The melt plots of every run with one derivative/fluorescence switch,
  // and a table of the peaks; a click on a curve or a row selects its well.
  function meltSection(app, m, onPick) {
    const section = el("section", { className: "dz-melt" }, el("h2", { text: "Melt" }));
    app.append(section);
    if (!m.ok) {
      section.append(el("p", { className: "dz-failure", text: "No melt results: " + m.failure }));
      return { select: () => {}, selectByName: () => {}, hooks: {} };
    }
    const plots = curvePlots(section, m.runs, MELT, onPick);
    const { view, info } = plots;
    const all = m.runs.flatMap((r) => r.wells);
    const rowOf = new WeakMap();
    const peak = (w, i) => (w.peaks[i] ? w.peaks[i].tm : null);
    const table = sortableTable([
      m.runs.length > 1 ? { key: "run", label: "Run", value: (w) => m.runs[w.run].name } : null,
      { key: "well", label: "Well", value: (w) => w.label, cell: (w, td) => {
        td.textContent = w.label;
        rowOf.set(td, w);
      } },
      { key: "sample", label: "Sample", value: (w) => w.sample },
      { key: "target", label: "Target", value: (w) => w.target },
      { key: "tm", label: "Tm (°C)", type: "number", digits: 2, value: (w) => peak(w, 0), className: "dz-num" },
      { key: "others", label: "Other peaks (°C)", value: (w) => w.peaks.slice(1).map((p) => p.tm.toFixed(2) + (p.share !== null ? " (" + Math.round(p.share * 100) + " %)" : "")).join(", ") },
      { key: "flags", label: "Flags", value: (w) => w.flags },
    ].filter(Boolean), all, { className: "dz-melt-table", rowClass: (w) => (w.flags ? "dz-flagged" : "") });
    table.table.addEventListener("click", (e) => {
      const tr = e.target.closest ? e.target.closest("tbody tr") : null;
      const td = tr ? [...tr.children].find((c) => rowOf.has(c)) : null;
      if (td) view.pick(rowOf.get(td).run, rowOf.get(td).label);
    });
    section.append(el("div", { className: "dz-scroll dz-results-scroll" }, table.table));
    for (const p of view.plots) new ResizeObserver(() => p.draw()).observe(p.box);
    view.draw();
    return {
      select: plots.select,
      selectByName: plots.selectByName,
      hooks: {
        meltMode: () => view.mode,
        setMeltMode: (mode) => {
          plots.setMode(mode);
          return view.mode;
        },
        meltStats: (run) => (view.plots[run || 0] ? Object.assign({}, view.plots[run || 0].stats) : null),
        meltSelected: () => (view.selected ? Object.assign({}, view.selected) : null),
        meltSelect: (run, label) => {
          plots.select(run, label);
          return view.selected;
        },
        meltCurvePoint: (run, label, target) => (view.plots[run] ? view.plots[run].curvePoint(label, target) : null),
        meltInfo: () => info.textContent,
      },
    };
  }

  // The relative quantities: per target a group of bars, the samples side
  // by side in their colours, on a log axis around 1 (the calibrator), each
  // with its 95 % interval; the rows without a quantity listed with their
  // flags, and a table of every row.
  function rqSection(app, rq) {
    const section = el("section", { className: "dz-rq" }, el("h2", { text: "Relative quantities" }));
    app.append(section);
    if (!rq || typeof rq !== "object" || rq.ok === false) {
      section.append(el("p", { className: "dz-failure", text: "No relative quantities: " + text(rq && rq.failure) }));
      return { hooks: {} };
    }
    const num = (v) => (isNumber(v) && v > 0 ? v : null);
    const rows = objects(rq.rows).map((r) => ({ sample: text(r.sample), target: text(r.target), reference: text(r.reference),
      calibrator: text(r.calibrator), efficiency: isNumber(r.efficiency) ? r.efficiency : null, dcq: isNumber(r.dcq) ? r.dcq : null,
      ddcq: isNumber(r.ddcq) ? r.ddcq : null, rq: num(r.rq), low: num(r.rq_low), high: num(r.rq_high),
      replicates: isNumber(r.replicates) ? r.replicates : null, flags: text(r.flags) }));
    const references = (Array.isArray(rq.references) ? rq.references : []).map(text).join(", ");
    section.append(el("p", { className: "dz-meta" }, el("span", { className: "dz-meta-item" }, el("span", { className: "dz-meta-label", text: "Reference " }), el("span", { text: references || "none" })),
      el("span", { className: "dz-meta-item" }, el("span", { className: "dz-meta-label", text: "Calibrator " }), el("span", { text: text(rq.calibrator) || "none" }))));
    for (const note of Array.isArray(rq.notes) ? rq.notes : []) section.append(el("p", { className: "dz-note", text: text(note) }));
    const colours = new Map(objects(rq.samples).map((x) => [text(x.name), safeColour(x.color, "#A0A0A0")]));
    const samples = [...new Set(rows.map((r) => r.sample))];
    const targets = [...new Set(rows.map((r) => r.target))];
    const shown = rows.filter((r) => r.rq !== null);
    const stats = { bars: 0, errorBars: 0, groups: 0, yLabels: [], missing: 0 };

    const canvas = el("canvas", { className: "dz-rq-canvas", attrs: { role: "img", "aria-label": "Relative quantities per target, on a log axis" } });
    const legend = el("div", { className: "dz-legend", attrs: { role: "group", "aria-label": "Samples" } });
    for (const name of samples) {
      const item = el("span", { className: "dz-dye" }, el("span", { className: "dz-swatch", attrs: { "aria-hidden": "true" } }), el("span", { text: name }));
      item.firstChild.style.backgroundColor = colours.get(name) || "#A0A0A0";
      legend.append(item);
    }
    const box = el("div", { className: "dz-amp-box" }, canvas);
    if (shown.length) section.append(el("figure", { className: "dz-amp-figure" }, legend, box));
    else section.append(el("p", { className: "dz-empty", text: "No relative quantity to draw." }));
    const draw = () => {
      if (!shown.length) return;
      const width = Math.max(300, box.clientWidth), height = 300;
      const { ctx } = fitCanvas(canvas, width, height);
      const layout = { left: 64, right: width - 14, top: 12, bottom: height - 44 };
      const pw = layout.right - layout.left, ph = layout.bottom - layout.top;
      // Whole decades that hold every quantity and interval, and 1.
      let lo = 0, hi = 0;
      for (const r of shown) for (const v of [r.rq, r.low, r.high]) if (v !== null) {
        lo = Math.min(lo, Math.log10(v));
        hi = Math.max(hi, Math.log10(v));
      }
      lo = Math.max(-300, Math.floor(lo - 0.05));
      hi = Math.min(300, Math.ceil(hi + 0.05));
      if (hi - lo < 1) hi = lo + 1;
      const yOf = (v) => layout.bottom - ((Math.min(hi, Math.max(lo, Math.log10(v))) - lo) / (hi - lo)) * ph;
      ctx.fillStyle = "#fff";
      ctx.fillRect(0, 0, width, height);
      ctx.strokeStyle = "#888";
      ctx.lineWidth = 1;
      ctx.strokeRect(layout.left + 0.5, layout.top + 0.5, pw - 1, ph - 1);
      ctx.font = "11px sans-serif";
      ctx.fillStyle = "#444";
      ctx.textAlign = "right";
      ctx.textBaseline = "middle";
      ctx.strokeStyle = "#e6e6e6";
      const yLabels = [];
      const every = Math.max(1, Math.ceil((hi - lo + 1) / Math.max(2, Math.floor(ph / 28))));
      ctx.beginPath();
      for (let e = lo; e <= hi; e += every) {
        const y = Math.round(yOf(10 ** e)) + 0.5;
        ctx.moveTo(layout.left - 4, y);
        ctx.lineTo(layout.right, y);
        yLabels.push(decadeText(e));
        ctx.fillText(decadeText(e), layout.left - 6, y);
      }
      ctx.stroke();
      ctx.save();
      ctx.translate(13, layout.top + ph / 2);
      ctx.rotate(-Math.PI / 2);
      ctx.textAlign = "center";
      ctx.fillText("RQ (log scale)", 0, 0);
      ctx.restore();
      // The groups: a slot per sample of the target that has a quantity.
      const groups = targets.map((t) => ({ target: t, rows: shown.filter((r) => r.target === t) })).filter((g) => g.rows.length);
      const slots = groups.reduce((n, g) => n + g.rows.length, 0) + groups.length;  // a gap after each group
      const slot = pw / Math.max(1, slots);
      const one = yOf(1);
      let at = layout.left + slot / 2;
      let bars = 0, errorBars = 0;
      ctx.textAlign = "center";
      ctx.textBaseline = "top";
      for (const g of groups) {
        const start = at;
        for (const r of g.rows) {
          const x = at + slot / 2, half = Math.max(1, Math.min(24, slot * 0.4));
          const y = yOf(r.rq);
          ctx.fillStyle = colours.get(r.sample) || "#A0A0A0";
          // From 1 up or down; the calibrator, at 1, a line.
          ctx.fillRect(x - half, Math.min(y, one), 2 * half, Math.max(2, Math.abs(one - y)));
          ++bars;
          if (r.low !== null && r.high !== null) {
            const y0 = yOf(r.low), y1 = yOf(r.high), cap = Math.max(2, half / 2);
            ctx.strokeStyle = "#222";
            ctx.lineWidth = 1.2;
            ctx.beginPath();
            ctx.moveTo(x, y0);
            ctx.lineTo(x, y1);
            ctx.moveTo(x - cap, y0);
            ctx.lineTo(x + cap, y0);
            ctx.moveTo(x - cap, y1);
            ctx.lineTo(x + cap, y1);
            ctx.stroke();
            ++errorBars;
          }
          at += slot;
        }
        ctx.fillStyle = "#222";
        ctx.fillText(g.target, (start + at) / 2, layout.bottom + 6, Math.max(20, at - start));
        at += slot;
      }
      // The line of 1, the calibrator's quantity.
      ctx.strokeStyle = "#444";
      ctx.lineWidth = 1;
      ctx.beginPath();
      ctx.moveTo(layout.left, Math.round(one) + 0.5);
      ctx.lineTo(layout.right, Math.round(one) + 0.5);
      ctx.stroke();
      Object.assign(stats, { bars, errorBars, groups: groups.length, yLabels });
    };

    // The rows without a quantity, with the words that say why.
    const missing = rows.filter((r) => r.rq === null);
    stats.missing = missing.length;
    if (missing.length) {
      const list = el("ul", { className: "dz-rq-missing" });
      for (const r of missing) list.append(el("li", { text: r.sample + " · " + r.target + ": " + (r.flags || "no quantity") }));
      section.append(el("p", { className: "dz-note", text: "Without a relative quantity:" }), list);
    }
    const table = sortableTable([
      { key: "sample", label: "Sample", value: (r) => r.sample },
      { key: "target", label: "Target", value: (r) => r.target },
      { key: "rq", label: "RQ", type: "number", value: (r) => r.rq, className: "dz-num" },
      { key: "low", label: "RQ low", type: "number", value: (r) => r.low, className: "dz-num" },
      { key: "high", label: "RQ high", type: "number", value: (r) => r.high, className: "dz-num" },
      { key: "dcq", label: "ΔCq", type: "number", digits: 3, value: (r) => r.dcq, className: "dz-num" },
      { key: "ddcq", label: "ΔΔCq", type: "number", digits: 3, value: (r) => r.ddcq, className: "dz-num" },
      { key: "efficiency", label: "Efficiency", type: "number", digits: 3, value: (r) => r.efficiency, className: "dz-num" },
      { key: "replicates", label: "Replicates", type: "number", value: (r) => r.replicates, className: "dz-num" },
      { key: "flags", label: "Flags", value: (r) => r.flags },
    ], rows, { className: "dz-rq-table", rowClass: (r) => (r.flags ? "dz-flagged" : "") });
    section.append(el("div", { className: "dz-scroll dz-results-scroll" }, table.table));
    new ResizeObserver(() => draw()).observe(box);
    draw();
    return { hooks: { rqStats: () => Object.assign({}, stats), rqMissing: () => missing.map((r) => r.sample + " · " + r.target + ": " + r.flags) } };
  }

  // The page of an input known by its qPCR results (an RDML file): a plate
  // map of each run whose wells have plate places, then the plots.
  function qpcrPage(app, data) {
    app.append(el("h1", { text: text(data.file) || "qPCR results" }));
    const q = expandQpcr(data.qpcr) || { source: "", value: "", ok: false, failure: "no results", runs: [] };
    const meta = el("p", { className: "dz-meta" });
    const curves = q.runs.reduce((n, r) => n + r.wells.length, 0);
    for (const [label, value] of [["Source", q.source === "rdml" ? "RDML" : q.source], ["Runs", String(q.runs.length)], ["Curves", String(curves)]])
      if (text(value)) meta.append(el("span", { className: "dz-meta-item" }, el("span", { className: "dz-meta-label", text: label + " " }), el("span", { text: value })));
    app.append(meta);
    const banner = statusBanner(data);
    if (banner) app.append(banner);
    for (const note of Array.isArray(data.notes) ? data.notes : []) app.append(el("p", { className: "dz-note", text: text(note) }));

    // A map of each run whose wells have places: the targets are its
    // detectors, the sample types its tasks.
    const maps = [];
    let amplification = null, melt = null;
    const TASKS = { std: "Standard", unkn: "Unknown", ntc: "NTC" };
    for (const run of q.runs) {
      const byLabel = new Map();
      for (const w of run.wells) {
        const m = /^([A-Z]{1,2})([1-9][0-9]{0,2})$/.exec(w.label);
        if (!m) continue;
        let row = 0;
        for (const ch of m[1]) row = row * 26 + ch.charCodeAt(0) - 64;
        if (!byLabel.has(w.label)) byLabel.set(w.label, { row: row - 1, column: Number(m[2]) - 1, in_use: true, name: w.sample, description: "", tasks: [], cq: [] });
        const well = byLabel.get(w.label);
        well.tasks.push({ detector: w.target, task: TASKS[w.type] || w.type, quantity: w.quantity, use: 1 });
        well.cq.push(w.target + " Cq " + cqText(w));
      }
      if (!byLabel.size) {
        maps.push(null);
        continue;
      }
      const wells = [...byLabel.values()];
      for (const w of wells) w.description = w.cq.join(", ");
      const fits = (rows, columns) => wells.every((w) => w.row < rows && w.column < columns);
      const header = { well_count: fits(8, 12) ? 96 : fits(16, 24) ? 384 : null };
      const detectors = run.targets.map((t) => ({ name: t.name, reporter: t.dye, color: t.colour }));
      const index = run.index;
      const map = plateMap(plateGrid(header, wells), wells, detectors, "Plate map" + (run.name ? " · run " + run.name : ""), (label) => {
        maps.forEach((m, i) => { if (m && i !== index) m.pin(null); });
        if (amplification) amplification.select(index, label);
        if (melt) melt.selectByName(run.name, label);
      });
      maps.push(map);
      app.append(map.node);
    }
    const meltResults = expandMelt(data.melt);
    // A file of melt curves alone shows no empty amplification parts.
    const meltOnly = q.ok && !q.runs.length && meltResults;
    if (meltOnly) app.append(el("section", { className: "dz-amp" }, el("h2", { text: "Amplification" }), el("p", { className: "dz-empty", text: "No amplification curves." })));
    amplification = meltOnly ? { select: () => {}, selectByName: () => {}, hooks: {} }
      : qpcrSections(app, q, (run, label) => {
        maps.forEach((m, i) => { if (m) m.pin(i === run ? label : null); });
        if (melt) melt.selectByName(q.runs[run].name, label);
      });
    if (meltResults) {
      melt = meltSection(app, meltResults, (run, label) => {
        const name = meltResults.runs[run].name, index = q.runs.findIndex((r) => r.name === name);
        maps.forEach((m, i) => { if (m) m.pin(i === index ? label : null); });
        amplification.selectByName(name, label);
      });
    }
    const rq = data.rq ? rqSection(app, data.rq) : null;
    return Object.assign({
      wellInfo: (label, run) => (maps[run || 0] ? maps[run || 0].wellInfo(label) : null),
      pinned: (run) => (maps[run || 0] ? maps[run || 0].pinned() : null),
    }, amplification.hooks, melt ? melt.hooks : {}, rq ? rq.hooks : {});
  }

  // -------------------------------------------------------------- genotypes

  const SVG_NS = "http://www.w3.org/2000/svg";
  // An SVG element with attributes; children are nodes.
  function svgEl(tag, attrs, ...children) {
    const node = document.createElementNS(SVG_NS, tag);
    for (const [name, value] of Object.entries(attrs || {})) if (value !== undefined && value !== null) node.setAttribute(name, String(value));
    for (const child of children) if (child) node.append(child);
    return node;
  }

  const MARKS = ["circle", "square", "cross"];
  // The calls drawn from the faint ones up, so that the calls lie on top of
  // the wells without amplification and the undetermined ones on top of all.
  const LAYERS = ["no_amplification", "ntc", "xx", "xy", "yy", "undetermined", "other"];
  const CALL_WORDS = { ntc: "NTC", no_amplification: "no amplification" };

  // The genotype calls of the data block, expanded: the markers with their
  // wells, each well's call with how it is drawn. Null when there are none.
  function expandGenotypes(g) {
    if (!g || typeof g !== "object") return null;
    const names = Array.isArray(g.names) ? g.names : [];
    const nameOf = (i) => (Number.isInteger(i) && typeof names[i] === "string" ? names[i] : "");
    const num = (v) => (isNumber(v) ? v : null);
    const calls = objects(g.calls).map((c) => ({ kind: LAYERS.includes(c.kind) ? c.kind : "other", colour: safeColour(c.color, "#000000"),
      mark: MARKS.includes(c.mark) ? c.mark : "cross" }));
    const other = { kind: "other", colour: "#000000", mark: "cross" };
    const markers = objects(g.markers).map((m, index) => ({ index, name: text(m.name), alleleX: text(m.allele_x), alleleY: text(m.allele_y),
      dyeX: text(m.dye_x), dyeY: text(m.dye_y), failure: text(m.failure), wells: [] }));
    for (const w of Array.isArray(g.wells) ? g.wells : []) {
      if (!Array.isArray(w) || !Number.isInteger(w[0]) || !markers[w[0]]) continue;
      markers[w[0]].wells.push({ marker: w[0], label: text(w[1]), row: w[2], column: w[3], sample: nameOf(w[4]), type: nameOf(w[5]),
        x: num(w[6]), y: num(w[7]), call: (Number.isInteger(w[8]) && calls[w[8]]) || other, words: nameOf(w[9]), confidence: num(w[10]),
        stored: nameOf(w[11]), storedConfidence: num(w[12]), flags: nameOf(w[13]) });
    }
    return { ok: g.ok === true, failure: text(g.failure), notes: (Array.isArray(g.notes) ? g.notes : []).map(text), calls, markers };
  }

  // What a well's call of a marker says: "SNP-1: A/G, confidence 0.998, stored A/A (disagrees)".
  const genotypeText = (m, w) => m.name + ": " + (w.words || w.call.kind) + (w.confidence !== null ? ", confidence " + w.confidence.toFixed(3) : "") +
    (w.stored ? ", stored " + w.stored + (w.storedConfidence !== null ? " (" + w.storedConfidence.toFixed(3) + ")" : "") : "") +
    (w.flags ? " · " + w.flags : "");
  const legendWords = (m, kind) => (kind === "xx" ? m.alleleX + "/" + m.alleleX : kind === "xy" ? m.alleleX + "/" + m.alleleY :
    kind === "yy" ? m.alleleY + "/" + m.alleleY : CALL_WORDS[kind] || kind);

  // An axis from 0 (or the lowest value below it) to the highest value.
  function signalAxis(values) {
    let lo = 0, hi = 0;
    for (const v of values) {
      lo = Math.min(lo, Math.max(v, -1e12));
      hi = Math.max(hi, Math.min(v, 1e12));
    }
    const span = hi - lo;
    return span > 0 ? { lo: lo < 0 ? lo - span * 0.05 : lo, hi: hi + span * 0.05 } : { lo, hi: lo + 1 };
  }

  // The cluster plot of a marker: each well with signals a mark of its
  // call, its well as data-well; onPick(label) hears of a click on one.
  // mark(label) rings the well's mark (null: none).
  function clusterPlot(m, calls, onPick) {
    const figure = el("figure", { className: "dz-geno-figure" });
    const title = m.name + " · X " + m.alleleX + (m.dyeX ? " (" + m.dyeX + ")" : "") + " · Y " + m.alleleY + (m.dyeY ? " (" + m.dyeY + ")" : "");
    if (m.failure) {
      figure.append(el("figcaption", null, el("strong", { text: title })), el("p", { className: "dz-failure", text: "Not called: " + m.failure }));
      return { node: figure, mark: () => {}, stats: () => ({ points: 0, kinds: {}, selected: null, failure: m.failure }), point: () => null };
    }
    const W = 420, H = 400, L = 58, R = 410, T = 10, B = 352;
    const plotted = m.wells.filter((w) => w.x !== null && w.y !== null);
    // One range for both axes, so that a well's angle is its signals'.
    const ax = signalAxis(plotted.flatMap((w) => [w.x, w.y])), ay = ax;
    const xOf = (v) => L + ((Math.min(ax.hi, Math.max(ax.lo, v)) - ax.lo) / (ax.hi - ax.lo)) * (R - L);
    const yOf = (v) => B - ((Math.min(ay.hi, Math.max(ay.lo, v)) - ay.lo) / (ay.hi - ay.lo)) * (B - T);
    const svg = svgEl("svg", { class: "dz-geno-plot", viewBox: "0 0 " + W + " " + H, role: "img", "aria-label": "Cluster plot of " + title });
    svg.append(svgEl("rect", { x: L, y: T, width: R - L, height: B - T, fill: "#fff", stroke: "#888" }));
    const ticks = svgEl("g", { "font-size": 11, fill: "#444" });
    const tickLabel = (x, y, anchor, v) => svgEl("text", { x, y, "text-anchor": anchor }, document.createTextNode(axisNumber(v)));
    const xStep = niceStep(ax.hi - ax.lo, 6), yStep = niceStep(ay.hi - ay.lo, 6);
    for (let i = 0, v = Math.ceil(ax.lo / xStep) * xStep; i <= 20 && v <= ax.hi; v = Math.ceil(ax.lo / xStep) * xStep + ++i * xStep)
      ticks.append(tickLabel(xOf(v), B + 15, "middle", Math.abs(v) < xStep * 1e-9 ? 0 : v));
    for (let i = 0, v = Math.ceil(ay.lo / yStep) * yStep; i <= 20 && v <= ay.hi; v = Math.ceil(ay.lo / yStep) * yStep + ++i * yStep)
      ticks.append(tickLabel(L - 5, yOf(v) + 4, "end", Math.abs(v) < yStep * 1e-9 ? 0 : v));
    const xTitle = "allele X: " + m.alleleX + (m.dyeX ? " (" + m.dyeX + ")" : "");
    const yTitle = "allele Y: " + m.alleleY + (m.dyeY ? " (" + m.dyeY + ")" : "");
    ticks.append(svgEl("text", { x: (L + R) / 2, y: B + 36, "text-anchor": "middle", "font-size": 12 }, document.createTextNode(xTitle)),
      svgEl("text", { x: 0, y: 0, "text-anchor": "middle", "font-size": 12, transform: "translate(14 " + (T + B) / 2 + ") rotate(-90)" },
        document.createTextNode(yTitle)));
    svg.append(ticks);
    const marks = new Map();  // by label
    const kinds = {};
    for (const layer of LAYERS) {
      for (const w of plotted) {
        if (w.call.kind !== layer) continue;
        const x = xOf(w.x), y = yOf(w.y), c = w.call.colour;
        const shape = w.call.mark === "square" ? svgEl("rect", { x: x - 4, y: y - 4, width: 8, height: 8, fill: c })
          : w.call.mark === "cross" ? svgEl("path", { d: `M${x - 4},${y - 4}l8,8m0,-8l-8,8`, stroke: c, "stroke-width": 1.8, fill: "none" })
            : svgEl("circle", { cx: x, cy: y, r: 4.5, fill: c });
        const g = svgEl("g", { class: "dz-geno-point", "data-well": w.label },
          svgEl("title", null, document.createTextNode(w.label + (w.sample ? " · " + w.sample : "") + " · " + genotypeText(m, w))),
          svgEl("circle", { cx: x, cy: y, r: 6, fill: "transparent" }), shape);
        g.addEventListener("click", () => onPick(w.label));
        svg.append(g);
        if (!marks.has(w.label)) marks.set(w.label, { g, x, y });
        kinds[layer] = (kinds[layer] || 0) + 1;
      }
    }
    if (!m.wells.length) svg.append(svgEl("text", { x: (L + R) / 2, y: (T + B) / 2, "text-anchor": "middle", fill: "#666" }, document.createTextNode("No wells read this marker.")));
    const ring = svgEl("circle", { r: 8.5, fill: "none", stroke: "#111", "stroke-width": 2, "pointer-events": "none", visibility: "hidden", class: "dz-geno-ring" });
    svg.append(ring);
    // The legend: each call with its count.
    const legend = el("ul", { className: "dz-plate-legend dz-geno-legend", attrs: { "aria-label": "Legend of " + m.name } });
    for (const c of calls) {
      if (c.kind === "other") continue;
      const n = m.wells.filter((w) => w.call.kind === c.kind).length;
      const swatch = el("span", { className: "dz-swatch", attrs: { "aria-hidden": "true" } });
      swatch.style.backgroundColor = c.colour;
      legend.append(el("li", null, swatch, " " + legendWords(m, c.kind) + " (" + n + ")"));
    }
    const unplotted = m.wells.length - plotted.length;
    if (unplotted) legend.append(el("li", { className: "dz-note", text: unplotted + (unplotted === 1 ? " well" : " wells") + " without signals" }));
    figure.append(svg, el("figcaption", null, el("strong", { text: title })), legend);
    let selected = null;
    return {
      node: figure,
      mark: (label) => {
        if (selected) selected.g.classList.remove("dz-selected");
        selected = label !== null && marks.has(label) ? marks.get(label) : null;
        ring.setAttribute("visibility", selected ? "visible" : "hidden");
        if (!selected) return;
        selected.g.classList.add("dz-selected");
        ring.setAttribute("cx", selected.x);
        ring.setAttribute("cy", selected.y);
      },
      stats: () => ({ points: svg.querySelectorAll(".dz-geno-point").length, kinds: Object.assign({}, kinds),
        selected: selected ? selected.g.getAttribute("data-well") : null, failure: "" }),
      // Where a well's mark is in the window, and whether it lies on top there.
      point: (label) => {
        const p = marks.get(label);
        if (!p) return null;
        p.g.scrollIntoView({ block: "center" });
        const r = p.g.lastChild.getBoundingClientRect();
        const x = r.left + r.width / 2, y = r.top + r.height / 2;
        const top = document.elementFromPoint(x, y);
        return { x, y, top: !!top && top.closest(".dz-geno-point") === p.g };
      },
    };
  }

  // The genotype calls: per marker its cluster plot, and a line that tells
  // of the selected well's calls. onPick(label) hears of a well chosen on a
  // plot (null: none); select(label) shows a well chosen elsewhere.
  function genotypeSection(app, g, onPick) {
    const section = el("section", { className: "dz-geno" }, el("h2", { text: "Genotypes" }));
    app.append(section);
    if (!g.ok) {
      section.append(el("p", { className: "dz-failure", text: "No genotype calls: " + g.failure }));
      return { select: () => {}, hooks: {} };
    }
    for (const note of g.notes) section.append(el("p", { className: "dz-note", text: note }));
    if (!g.markers.length) section.append(el("p", { className: "dz-empty", text: "No markers." }));
    const hint = "Click a point or a well to select it; click again to let it go.";
    const info = el("p", { className: "dz-geno-info", attrs: { "aria-live": "polite" }, text: hint });
    section.append(info);
    let selected = null;
    const select = (label) => {
      selected = label === null || label === undefined ? null : String(label);
      for (const p of plots) p.mark(selected);
      if (!selected) {
        info.textContent = hint;
        return;
      }
      const lines = [];
      let sample = "";
      for (const m of g.markers) {
        for (const w of m.wells) {
          if (w.label !== selected) continue;
          if (!sample && w.sample) sample = w.sample;
          lines.push(genotypeText(m, w));
        }
      }
      info.textContent = selected + (sample ? " · " + sample : "") + " · " + (lines.length ? lines.join(" · ") : "no genotype calls");
    };
    const pick = (label) => {
      const next = selected === label ? null : label;
      select(next);
      if (onPick) onPick(next);
    };
    const plots = g.markers.map((m) => clusterPlot(m, g.calls, pick));
    section.append(el("div", { className: "dz-geno-plots" }, ...plots.map((p) => p.node)));
    return {
      select,
      hooks: {
        genoStats: (m) => (plots[m || 0] ? plots[m || 0].stats() : null),
        genoPoint: (m, label) => (plots[m] ? plots[m].point(String(label)) : null),
        genoSelected: () => selected,
        genoInfo: () => info.textContent,
      },
    };
  }

  // The plate map's colourings: its detectors, or the calls of a marker
  // (the first that was called, at first), chosen by a switch above it.
  function genotypeColouring(map, g) {
    const byMarker = g.ok ? g.markers.filter((m) => !m.failure && m.wells.length) : [];
    if (!byMarker.length) return { hooks: {} };
    let current = "detectors";
    const buttons = new Map();
    const choose = (key) => {
      const m = byMarker.find((x) => "marker " + x.index === key);
      if (key !== "detectors" && !m) return;
      current = key;
      for (const [k, b] of buttons) b.setAttribute("aria-pressed", String(k === key));
      if (!m) {
        map.paint(null);
        return;
      }
      const calls = new Map();
      for (const w of m.wells) if (!calls.has(w.label)) calls.set(w.label, w.call);
      const MAP_MARKS = { undetermined: "?", other: "?", ntc: "N" };
      map.paint((label) => (calls.has(label) ? { fill: calls.get(label).colour, mark: MAP_MARKS[calls.get(label).kind] || "" } : null),
        g.calls.filter((c) => c.kind !== "other").map((c) => [c.colour, legendWords(m, c.kind) + (MAP_MARKS[c.kind] ? " (" + MAP_MARKS[c.kind] + ")" : "")])
          .concat([["#FFFFFF", "not read for " + m.name]]));
    };
    const bar = el("div", { className: "dz-toolbar" }, el("span", { className: "dz-meta-label", text: "Colour the wells by " }));
    const group = el("div", { className: "dz-switch dz-map-colouring", attrs: { role: "group", "aria-label": "Colour the wells by" } });
    for (const [key, label] of [["detectors", "Detectors"], ...byMarker.map((m) => ["marker " + m.index, "Calls of " + m.name])]) {
      const b = el("button", { text: label, attrs: { type: "button", "aria-pressed": "false", "data-colouring": key } });
      b.addEventListener("click", () => choose(key));
      buttons.set(key, b);
      group.append(b);
    }
    bar.append(group);
    map.node.insertBefore(bar, map.node.querySelector(".dz-plate-layout"));
    choose("marker " + byMarker[0].index);
    return {
      hooks: {
        mapColouring: () => current,
        setMapColouring: (key) => {
          choose(key);
          return current;
        },
      },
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
    const build = page === "index" ? indexPage : page === "trace" ? tracePage : page === "plate" ? platePage : page === "qpcr" ? qpcrPage : null;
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
