// The parts the amplification and melt pictures share: one panel per run,
// one above the other, with its frame, ticks, axis titles and legend
// samples.
#ifndef DOROVODOZ_SRC_RENDER_RUN_PANELS_H
#define DOROVODOZ_SRC_RENDER_RUN_PANELS_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "dorovodoz/output/sink.h"
#include "dorovodoz/render/svg.h"
#include "picture_parts.h"
#include "qpcr_view.h"
#include "svg_writer.h"

namespace dz::render {

// The most runs drawn, one above the other, and the tallest picture.
inline constexpr size_t kMaxPanels = 24;
inline constexpr int kMaxHeight = 20000;

// A picture of runs.size() panels drawn by panel(w, run, width, height,
// y0); the runs beyond what the size allows are counted in a note, and no
// run at all says emptyText under the title. panelsWord names what the
// panels show in that note ("runs", "markers").
template <class Runs, class DrawPanel>
void DrawRunPanels(COutputSink& out, const SvgOptions& options, const Runs& runs, const char* title,
                   const char* emptyText, DrawPanel panel, const char* panelsWord = "runs") {
    const int width = std::clamp(options.width, 400, 20000);
    const int height = std::clamp(options.height, 240, 10000);
    const size_t panels =
        std::min({std::max<size_t>(runs.size(), 1), kMaxPanels, static_cast<size_t>(std::max(1, kMaxHeight / height))});
    const bool more = runs.size() > panels;
    const int total = static_cast<int>(panels) * height + (more ? 30 : 0);

    SvgWriter w(out);
    w.Raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"");
    w.Int(width).Raw("\" height=\"").Int(total).Raw("\" viewBox=\"0 0 ").Int(width).Raw(" ").Int(total);
    w.Raw("\" font-family=\"sans-serif\">\n<title>").Raw(title);
    if (runs.size() == 1 && !runs[0].run.empty()) w.Raw(" \xC2\xB7 ").Text(runs[0].run);
    w.Raw("</title>\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n");
    if (runs.empty()) {
        w.Raw("<text class=\"title\" x=\"70\" y=\"26\" font-size=\"16\">").Raw(title).Raw("</text>\n");
        w.Raw("<text class=\"empty\" x=\"").Int(width / 2).Raw("\" y=\"").Int(total / 2);
        w.Raw("\" text-anchor=\"middle\" font-size=\"18\" fill=\"#666\">").Raw(emptyText).Raw("</text>\n</svg>\n");
        return;
    }
    for (size_t i = 0; i < panels; ++i) panel(w, runs[i], width, height, static_cast<double>(i) * height);
    if (more) {
        w.Raw("<text class=\"note\" x=\"70\" y=\"").Int(total - 10).Raw("\" font-size=\"13\" fill=\"#B00000\">");
        w.Int(static_cast<long long>(runs.size() - panels)).Raw(" more ").Raw(panelsWord).Raw(" not drawn</text>\n");
    }
    w.Raw("</svg>\n");
}

// The plot's frame, and the opening of its group of ticks.
inline void FrameAndTicks(SvgWriter& w, double left, double right, double top, double bottom) {
    w.Raw("<rect class=\"frame\" x=\"").Coord(left).Raw("\" y=\"").Coord(top).Raw("\" width=\"");
    w.Coord(right - left).Raw("\" height=\"").Coord(bottom - top);
    w.Raw("\" fill=\"none\" stroke=\"#444\"/>\n<g class=\"ticks\" font-size=\"11\" fill=\"#444\">\n");
}

// The ticks of the x axis from first to last, at a nice step of at least
// minStep, placed by x(value). Counted, not summed: a step too small to move
// a huge value ends too.
template <class X>
void BottomTicks(SvgWriter& w, double first, double last, double minStep, double bottom, X x) {
    const double step = std::max(minStep, NiceStep(last - first, 10));
    const double start = std::ceil(first / step) * step;
    for (int i = 0; i <= 20 && start + i * step <= last + 1e-9; ++i) {
        const double value = start + i * step;
        const double at = x(value);
        w.Raw("<line x1=\"").Coord(at).Raw("\" y1=\"").Coord(bottom).Raw("\" x2=\"").Coord(at).Raw("\" y2=\"");
        w.Coord(bottom + 5).Raw("\" stroke=\"#444\"/><text x=\"").Coord(at).Raw("\" y=\"").Coord(bottom + 18);
        w.Raw("\" text-anchor=\"middle\">").Raw(ShortNumber(value, 6)).Raw("</text>\n");
    }
}

// A tick of the y axis at y, with its grid line across the plot.
inline void LeftTick(SvgWriter& w, double left, double right, double y, const std::string& label) {
    w.Raw("<line x1=\"").Coord(left - 5).Raw("\" y1=\"").Coord(y).Raw("\" x2=\"").Coord(right);
    w.Raw("\" y2=\"").Coord(y).Raw("\" stroke=\"#E4E4E4\"/><text x=\"").Coord(left - 8).Raw("\" y=\"");
    w.Coord(y + 4).Raw("\" text-anchor=\"end\">").Raw(label).Raw("</text>\n");
}

// The axes' titles, and the close of the group of ticks.
inline void AxisTitles(SvgWriter& w, double left, double right, double top, double bottom, const char* xTitle,
                       const std::string& yTitle) {
    const double middle = (top + bottom) / 2;
    w.Raw("<text x=\"").Coord((left + right) / 2).Raw("\" y=\"").Coord(bottom + 36);
    w.Raw("\" text-anchor=\"middle\" font-size=\"12\">").Raw(xTitle).Raw("</text>\n<text x=\"16\" y=\"").Coord(middle);
    w.Raw("\" text-anchor=\"middle\" font-size=\"12\" transform=\"rotate(-90 16 ").Coord(middle).Raw(")\">");
    w.Raw(yTitle).Raw("</text>\n</g>\n");
}

// A legend's sample line at (lx, y) drawn with the stroke attributes given,
// and its label.
inline void LegendLine(SvgWriter& w, double lx, double y, const char* stroke, const char* label) {
    w.Raw("<line x1=\"").Coord(lx).Raw("\" y1=\"").Coord(y - 4).Raw("\" x2=\"").Coord(lx + 14).Raw("\" y2=\"");
    w.Coord(y - 4).Raw("\" ").Raw(stroke).Raw("/><text x=\"").Coord(lx + 20);
    w.Raw("\" y=\"").Coord(y).Raw("\">").Raw(label).Raw("</text>\n");
}

// The legend's line for the targets it had no room for.
inline void MoreTargets(SvgWriter& w, double lx, double y, size_t more) {
    w.Raw("<text x=\"").Coord(lx + 20).Raw("\" y=\"").Coord(y).Raw("\" fill=\"#666\">and ");
    w.Int(static_cast<long long>(more)).Raw(" more targets</text>\n");
}

}  // namespace dz::render

#endif
