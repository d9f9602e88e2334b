// The chromatogram of a trace file as SVG.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "dorovodoz/render/svg.h"
#include "export/text.h"
#include "export/trace_data.h"
#include "picture_parts.h"
#include "svg_writer.h"

namespace {

using dz::render::DyeColor;
using dz::render::NiceStep;
using dz::render::SvgWriter;

// Base colours.
const char* BaseColor(char base) {
    // Letters match either case; anything other than A, C, G or T, such as N, is grey.
    switch (base) {
        case 'A':
        case 'a': return "#1A9E3A";
        case 'C':
        case 'c': return "#1F4FD8";
        case 'G':
        case 'g': return "#202020";
        case 'T':
        case 't': return "#D62728";
        default: return "#888888";
    }
}

// Maps scans and signal values into SVG pixels within the signal area.
struct Plot {
    double left, right, top, bottom;  // the signal area
    size_t scans;                     // samples of the longest channel
    double low, high;                 // the signal range shown

    // Each scan is centred in its own slot: with left 70, right 980 and 910 scans, scan 0 lies at
    // 70.5.
    double X(double scan) const { return left + (scan + 0.5) * (right - left) / static_cast<double>(scans); }
    // The lowest value sits on the bottom edge and the highest on the top; DrawTraceSvg sets high
    // above low so this never divides by zero.
    double Y(double value) const { return bottom - (value - low) * (bottom - top) / (high - low); }
};

// Draws the frame of the signal area, about ten scan ticks below it, about five signal ticks to
// its left and the two axis titles.
void Axes(SvgWriter& w, const Plot& p) {
    w.Raw("<g class=\"axes\" stroke=\"#444\" fill=\"none\" stroke-width=\"1\">");
    w.Raw("<rect x=\"").Coord(p.left).Raw("\" y=\"").Coord(p.top).Raw("\" width=\"").Coord(p.right - p.left);
    w.Raw("\" height=\"").Coord(p.bottom - p.top).Raw("\"/></g>\n");
    w.Raw("<g class=\"ticks\" font-family=\"sans-serif\" font-size=\"11\" fill=\"#444\">\n");
    // With 9000 scans the step is 1000, giving ticks at 0, 1000, up to 8000.
    double step = NiceStep(static_cast<double>(p.scans), 10);
    for (double scan = 0; scan < static_cast<double>(p.scans); scan += step) {
        double x = p.X(scan);
        w.Raw("<line x1=\"").Coord(x).Raw("\" y1=\"").Coord(p.bottom).Raw("\" x2=\"").Coord(x);
        w.Raw("\" y2=\"").Coord(p.bottom + 5).Raw("\" stroke=\"#444\"/><text x=\"").Coord(x);
        w.Raw("\" y=\"").Coord(p.bottom + 18).Raw("\" text-anchor=\"middle\">").Int(static_cast<long long>(scan));
        w.Raw("</text>\n");
    }
    step = NiceStep(p.high - p.low, 5);
    // Ticks start at the first multiple of the step at or above the lowest value, so a range from
    // -37 begins at 0.
    for (double v = std::ceil(p.low / step) * step; v <= p.high; v += step) {
        double y = p.Y(v);
        w.Raw("<line x1=\"").Coord(p.left - 5).Raw("\" y1=\"").Coord(y).Raw("\" x2=\"").Coord(p.left);
        w.Raw("\" y2=\"").Coord(y).Raw("\" stroke=\"#444\"/><text x=\"").Coord(p.left - 8).Raw("\" y=\"");
        // The 4-pixel offset centres the label's text vertically on its tick.
        w.Coord(y + 4).Raw("\" text-anchor=\"end\">").Int(static_cast<long long>(std::llround(v))).Raw("</text>\n");
    }
    w.Raw("<text x=\"").Coord((p.left + p.right) / 2).Raw("\" y=\"").Coord(p.bottom + 34);
    w.Raw("\" text-anchor=\"middle\">scan</text>\n<text x=\"14\" y=\"").Coord((p.top + p.bottom) / 2);
    // The signal title is turned a quarter turn about its own anchor at x 14.
    w.Raw("\" text-anchor=\"middle\" transform=\"rotate(-90 14 ").Coord((p.top + p.bottom) / 2);
    w.Raw(")\">signal</text>\n</g>\n");
}

// Draws one channel as a polyline with about one reduced column per pixel of the plot width.
void Channel(SvgWriter& w, const Plot& p, const dz::exports::Channel& c, int columns) {
    w.Raw("<polyline class=\"channel\" fill=\"none\" stroke-width=\"1\" stroke=\"");
    w.Raw(DyeColor(c.dye)).Raw("\" points=\"");
    const size_t n = c.samples.size();
    std::vector<SignalColumn> reduced = ReduceColumns(c.samples.data(), n, columns);
    // ReduceColumns returns one column per sample exactly when the channel has no more samples
    // than columns.
    const bool perSample = reduced.size() == n;
    for (size_t i = 0; i < reduced.size(); ++i) {
        // A column spans the scans that fall into it; its x is their middle.
        double x =
            perSample
                ? p.X(static_cast<double>(i))
                : p.X((static_cast<double>(i) + 0.5) * static_cast<double>(n) / static_cast<double>(reduced.size()) -
                      0.5);
        // Otherwise column i spans n / size scans; with 10000 scans in 910 columns, column 0 is
        // centred at scan 0.5 * 10000 / 910 - 0.5, about 5.
        w.Coord(x).Raw(",").Coord(p.Y(reduced[i].min)).Raw(" ");
        if (reduced[i].max != reduced[i].min) w.Coord(x).Raw(",").Coord(p.Y(reduced[i].max)).Raw(" ");
    }
    w.Raw("\"/>\n");
}

// The base-pair axis along the top of the plot, when the fragments were sized.
void BpAxis(SvgWriter& w, const Plot& p, const SizingResult& sizing) {
    double firstScan = 0, lastScan = 0, low = 0, high = 0;
    // Nothing is drawn when the sizing has no usable range.
    if (!dz::render::SizedRange(sizing, &firstScan, &lastScan, &low, &high)) return;
    // About twelve tick steps over the sized range, placed on the scan axis by BpTicks.
    std::vector<dz::render::BpTick> ticks = dz::render::BpTicks(sizing, NiceStep(high - low, 12));
    w.Raw("<g class=\"bp-axis\" font-family=\"sans-serif\" font-size=\"11\" fill=\"#444\">\n");
    for (const auto& tick : ticks) {
        double x = p.X(tick.scan);
        w.Raw("<line x1=\"").Coord(x).Raw("\" y1=\"").Coord(p.top).Raw("\" x2=\"").Coord(x);
        w.Raw("\" y2=\"").Coord(p.top - 5).Raw("\" stroke=\"#444\"/><text x=\"").Coord(x);
        w.Raw("\" y=\"").Coord(p.top - 8).Raw("\" text-anchor=\"middle\">").Int(std::llround(tick.bp));
        w.Raw("</text>\n");
    }
    w.Raw("<text x=\"").Coord(p.right).Raw("\" y=\"").Coord(p.top - 20).Raw("\" text-anchor=\"end\">bp (");
    // The label names the size standard and the dye it was read from.
    w.Text(sizing.standardName).Raw(", dye ").Int(sizing.standardDye).Raw(")</text>\n</g>\n");
}

}  // namespace

namespace dz::render {

// Returns the smallest of 1, 2 or 5 times a power of ten that is at least span / count. With span
// 347 and count 5, raw is 69.4, the power is 10, and 10, 20 and 50 are too small, so the step is
// 100. A count below 1 counts as 1, and a zero, negative or NaN span gives 1.
double NiceStep(double span, int count) {
    double raw = span / std::max(count, 1);
    if (!(raw > 0)) return 1;
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (raw <= m * power) return m * power;
    return 10 * power;
}

// The range runs from the first to the last matched ladder scan; it fails unless sizing succeeded
// with at least two matches, both ends can be sized and size rises between them. The scan outputs
// are written before the size checks.
bool SizedRange(const SizingResult& sizing, double* firstScan, double* lastScan, double* lowBp, double* highBp) {
    if (!sizing.ok || sizing.matches.size() < 2) return false;
    *firstScan = sizing.matches.front().scan;
    *lastScan = sizing.matches.back().scan;
    return sizing.SizeAt(*firstScan, lowBp) && sizing.SizeAt(*lastScan, highBp) && *highBp > *lowBp;
}

// One tick for each multiple of step within the sized range, each placed at the scan where the
// size reaches it; no ticks for an unusable range or a step that is not positive.
std::vector<BpTick> BpTicks(const SizingResult& sizing, double step) {
    std::vector<BpTick> ticks;
    double first = 0, last = 0, low = 0, high = 0;
    if (!SizedRange(sizing, &first, &last, &low, &high) || !(step > 0)) return ticks;
    for (double bp = std::ceil(low / step) * step; bp <= high; bp += step) {
        // Size rises with scan: halve the scan range until it holds bp.
        double a = first, b = last;
        // At most 60 halvings, stopping once the bracket is narrower than a thousandth of a scan;
        // if a size cannot be computed, the current bracket is kept.
        for (int i = 0; i < 60 && b - a > 1e-3; ++i) {
            double mid = (a + b) / 2, size = 0;
            if (!sizing.SizeAt(mid, &size)) break;
            (size < bp ? a : b) = mid;
        }
        // The tick sits at the middle of whatever bracket remains.
        ticks.push_back({bp, (a + b) / 2});
    }
    return ticks;
}

const char* DyeColor(int dye) {
    // By position, dye 1 to 5.
    static constexpr const char* kDyeColors[5] = {"#1F4FD8", "#1A9E3A", "#B8860B", "#D62728", "#FF7F0E"};
    // Dyes outside 1 to 5 are clamped, so dye 0 takes the first colour and dye 7 the fifth.
    return kDyeColors[std::clamp(dye, 1, 5) - 1];
}

}  // namespace dz::render

// With no more samples than columns, each sample becomes its own column with min equal to max;
// otherwise exactly columns entries, each the min and max of its samples. Empty or null input, or
// no columns, gives an empty result.
std::vector<SignalColumn> ReduceColumns(const int16_t* samples, size_t count, int columns) {
    std::vector<SignalColumn> reduced;
    if (!samples || count == 0 || columns <= 0) return reduced;
    if (count <= static_cast<size_t>(columns)) {
        reduced.reserve(count);
        for (size_t i = 0; i < count; ++i) reduced.push_back({samples[i], samples[i]});
        return reduced;
    }
    // Since count exceeds columns here, every column receives at least one sample, so none keeps
    // these inverted starting bounds.
    reduced.assign(static_cast<size_t>(columns), {INT16_MAX, INT16_MIN});
    for (size_t i = 0; i < count; ++i) {
        // The index is computed in 64 bits so i * columns cannot overflow; with 1000 samples in
        // 300 columns, samples 0 to 3 go to column 0 and sample 4 to column 1.
        SignalColumn& c = reduced[static_cast<size_t>((static_cast<unsigned long long>(i) * columns) / count)];
        c.min = std::min(c.min, samples[i]);
        c.max = std::max(c.max, samples[i]);
    }
    return reduced;
}

ExportResult DrawTraceSvg(const char* path, COutputSink& out, const SvgOptions& options) {
    ExportResult result;
    dz::exports::TraceData trace;
    // On a failed open, nothing is written and the result is returned as it stands.
    if (!trace.Open(path, nullptr, result)) return result;
    std::vector<dz::exports::Channel> all = trace.Channels();
    std::string bases = trace.Bases();
    std::vector<uint8_t> qualities = trace.Qualities();
    std::vector<int32_t> positions = trace.Positions();
    // Each text decoded on its own (see StoredText), joined by middle dots.
    std::string title = dz::exports::StoredText(trace.SampleName());
    // Missing parts are left out, so a sample with no instrument or date has only its name as the
    // title.
    for (const std::string& part : {trace.Instrument(), trace.RunDate()})
        if (!part.empty()) title += "  \u00B7  " + dz::exports::StoredText(part);
    std::vector<std::string> dyeNames;
    // Names for dyes 1 to 5, looked up below by dye minus one.
    for (int dye = 1; dye <= 5; ++dye) dyeNames.push_back(trace.DyeName(dye));
    // All reads happen before this check, so a read failure returns before any SVG is written.
    if (dz::exports::TakeReadFailure(trace, result)) return result;

    // The analysed channels when there are any, else the raw ones.
    bool analysed = std::any_of(all.begin(), all.end(), [](const auto& c) { return c.analysed; });
    std::vector<dz::exports::Channel> channels;
    for (auto& c : all)
        if (c.analysed == analysed && !c.samples.empty()) channels.push_back(std::move(c));

    // The requested size is clamped to 200 to 20000 by 150 to 10000 pixels.
    const int width = std::clamp(options.width, 200, 20000);
    const int height = std::clamp(options.height, 150, 10000);
    SvgWriter w(out);
    w.Raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"");
    w.Int(width).Raw("\" height=\"").Int(height).Raw("\" viewBox=\"0 0 ").Int(width).Raw(" ").Int(height);
    w.Raw("\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n");
    w.Raw("<text class=\"title\" x=\"70\" y=\"24\" font-family=\"sans-serif\" font-size=\"16\">").Text(title);
    w.Raw("</text>\n");

    // With no channel to plot, only the title and a centred message are drawn.
    if (channels.empty()) {
        w.Raw("<text class=\"empty\" x=\"").Int(width / 2).Raw("\" y=\"").Int(height / 2);
        w.Raw("\" text-anchor=\"middle\" font-family=\"sans-serif\" font-size=\"18\" fill=\"#666\">");
        w.Raw("no channels (DATA 1-4, 105, 9-12 or 205) in this file</text>\n</svg>\n");
        return result;
    }

    // Margins: 70 on the left for the signal labels, 20 on the right, 92 at the top for the title,
    // legend, calls and bp axis, and 44 at the bottom for the scan ticks and title.
    Plot p{70, static_cast<double>(width) - 20, 92, static_cast<double>(height) - 44, 0, 0, 0};
    int16_t low = INT16_MAX, high = INT16_MIN;
    for (const auto& c : channels) {
        p.scans = std::max(p.scans, c.samples.size());
        auto [mn, mx] = std::minmax_element(c.samples.begin(), c.samples.end());
        low = std::min(low, *mn);
        high = std::max(high, *mx);
    }
    p.low = low;
    // A flat signal gets a range of one so that Plot::Y has a nonzero span.
    p.high = high > low ? high : low + 1;

    // The legend: a swatch and the dye name of each channel drawn.
    w.Raw("<g class=\"legend\" font-family=\"sans-serif\" font-size=\"12\">\n");
    double x = p.left;
    for (const auto& c : channels) {
        const std::string& dye = dyeNames[static_cast<size_t>(std::clamp(c.dye, 1, 5) - 1)];
        // A dye without a stored name is labelled by its channel number.
        std::string label = dye.empty() ? "DATA " + std::to_string(c.number) : dye;
        w.Raw("<rect x=\"").Coord(x).Raw("\" y=\"34\" width=\"14\" height=\"10\" fill=\"");
        w.Raw(DyeColor(c.dye)).Raw("\"/><text x=\"").Coord(x + 18);
        w.Raw("\" y=\"43\">").Text(label).Raw("</text>\n");
        // Each legend entry advances by 30 pixels plus 7 per character, counting at most 40.
        x += 30 + 7.0 * static_cast<double>(std::min<size_t>(label.size(), 40));
    }
    w.Raw("<text x=\"").Coord(p.right).Raw("\" y=\"43\" text-anchor=\"end\" fill=\"#666\">");
    w.Raw(analysed ? "analysed" : "raw").Raw(" data</text>\n</g>\n");

    Axes(w, p);
    if (options.sizing) BpAxis(w, p, *options.sizing);
    // One reduced column per pixel of the plot width.
    const int columns = static_cast<int>(p.right - p.left);
    for (const auto& c : channels) Channel(w, p, c, columns);

    // The base calls: a letter above its scan, its quality as a bar below.
    if (!bases.empty()) {
        // Letters shrink where the calls crowd, down to a size still legible when zoomed.
        double spacing = (p.right - p.left) / static_cast<double>(bases.size());
        // With 910 pixels for 700 calls the spacing is 1.3 and the font 4; with 50 calls the
        // spacing is 18.2 and the font 11.
        double fontSize = std::clamp(spacing * 1.6, 4.0, 11.0);
        w.Raw("<g class=\"calls\" font-family=\"monospace\" font-size=\"").Coord(fontSize);
        w.Raw("\" text-anchor=\"middle\">\n");
        int32_t previous = 0;
        for (size_t i = 0; i < bases.size(); ++i) {
            // A call with a negative position takes the previous call's scan, or scan 0 for the
            // first call.
            int32_t scan = positions[i] >= 0 ? positions[i] : previous;
            // Calls are held within the longest channel's scans; that channel is not empty, so the
            // limit is at least 0.
            scan = std::min<int32_t>(scan, static_cast<int32_t>(std::min<size_t>(p.scans - 1, INT32_MAX)));
            previous = scan;
            double bx = p.X(scan);
            if (!qualities.empty()) {
                // Qualities are capped at 60 and scaled to bars up to 20 pixels tall, standing on
                // y 88 just above the plot, below the letters at y 64.
                double barHeight = std::min<int>(qualities[i], 60) * 20.0 / 60.0;
                w.Raw("<rect class=\"quality\" x=\"").Coord(bx - 2).Raw("\" y=\"").Coord(88 - barHeight);
                w.Raw("\" width=\"4\" height=\"").Coord(barHeight).Raw("\" fill=\"#999\" fill-opacity=\"0.4\"/>");
            }
            // A one-character string so the base goes through the writer's Text escaping.
            char base[2] = {bases[i], '\0'};
            w.Raw("<text class=\"call\" x=\"").Coord(bx).Raw("\" y=\"64\" fill=\"").Raw(BaseColor(bases[i]));
            w.Raw("\">").Text(base).Raw("</text>\n");
        }
        w.Raw("</g>\n");
    }
    w.Raw("</svg>\n");
    return result;
}
