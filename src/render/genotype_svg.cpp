// The cluster plot of genotype calls as SVG: per marker, each well's allele
// X signal against its allele Y signal, marked by its call.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "dorovodoz/qpcr/qpcr.h"
#include "dorovodoz/render/svg.h"
#include "qpcr_view.h"
#include "run_panels.h"
#include "svg_writer.h"

namespace {

using dz::render::SvgWriter;

// Signals beyond this are no reading; they are drawn on the axis' end and
// kept out of its range, so that one cannot squash the others.
constexpr double kFarthestSignal = 1e12;
constexpr double kMark = 3.5;  // half the size of a well's mark, in pixels

// One marker as it is drawn: run is its name (the picture's title names
// the marker of a picture of one).
struct MarkerPanel {
    std::string run;
    size_t marker = 0;
    std::vector<size_t> wells;  // into QpcrGenotypeData::wells
};

bool IsCross(const char* mark) { return std::string_view(mark) == "cross"; }
bool IsSquare(const char* mark) { return std::string_view(mark) == "square"; }

bool Plotted(const QpcrGenotypeWell& well) {
    return well.x && well.y && std::isfinite(*well.x) && std::isfinite(*well.y);
}

struct Axis {
    double low = 0, high = 1;
};

// From 0 (or the lowest value below it) to the highest value, with a
// margin on the sides that hold values.
Axis AxisOf(const std::vector<double>& values) {
    double low = 0, high = 0;
    for (double v : values) {
        v = std::clamp(v, -kFarthestSignal, kFarthestSignal);
        low = std::min(low, v);
        high = std::max(high, v);
    }
    const double span = high - low;
    if (!(span > 0)) return {low, low + 1};
    return {low < 0 ? low - span * 0.05 : low, high + span * 0.05};
}

struct Plot {
    double left, right, top, bottom;
    Axis x, y;

    double X(double v) const {
        return left + (std::clamp(v, x.low, x.high) - x.low) * (right - left) / (x.high - x.low);
    }
    double Y(double v) const {
        return bottom - (std::clamp(v, y.low, y.high) - y.low) * (bottom - top) / (y.high - y.low);
    }
};

// The legend's name of a call: the genotypes by their alleles, the others
// in plain words.
std::string LegendWords(QpcrGenotypeCall call, const QpcrGenotypeMarker& marker) {
    switch (call) {
        case QpcrGenotypeCall::Ntc: return "NTC";
        case QpcrGenotypeCall::NoAmplification: return "no amplification";
        default: return QpcrGenotypeCallWords(call, marker);
    }
}

std::string AlleleTitle(const char* which, const std::string& allele, const std::string& dye) {
    return std::string(which) + dz::render::SvgText(allele) +
           (dye.empty() ? "" : " (" + dz::render::SvgText(dye) + ")");
}

// A well's mark at (x, y), with its well as data and what it says on hover.
void Mark(SvgWriter& w, const char* mark, double x, double y, const QpcrGenotypeWell& well,
          const QpcrGenotypeMarker& marker) {
    if (IsCross(mark)) {
        w.Raw("<path data-well=\"").Text(well.well).Raw("\" d=\"M").Coord(x - kMark).Raw(",").Coord(y - kMark);
        w.Raw("l7,7m0-7l-7,7\">");
    } else if (IsSquare(mark)) {
        w.Raw("<rect data-well=\"").Text(well.well).Raw("\" x=\"").Coord(x - kMark).Raw("\" y=\"").Coord(y - kMark);
        w.Raw("\" width=\"7\" height=\"7\">");
    } else {
        w.Raw("<circle data-well=\"").Text(well.well).Raw("\" cx=\"").Coord(x).Raw("\" cy=\"").Coord(y);
        w.Raw("\" r=\"").Coord(kMark).Raw("\">");
    }
    w.Raw("<title>").Text(well.well);
    if (!well.sample.empty()) w.Raw(" \xC2\xB7 ").Text(well.sample);
    w.Raw(" \xC2\xB7 ").Text(QpcrGenotypeCallWords(well.call, marker));
    if (well.confidence && std::isfinite(*well.confidence))
        w.Raw(" \xC2\xB7 confidence ").Raw(dz::render::FixedNumber(*well.confidence, 3));
    if (well.storedCall != QpcrGenotypeCall::None)
        w.Raw(" \xC2\xB7 stored ").Text(QpcrGenotypeCallWords(well.storedCall, marker, well.storedCode));
    w.Raw(" \xC2\xB7 x ").Raw(dz::render::ShortNumber(*well.x, 4)).Raw(", y ").Raw(dz::render::ShortNumber(*well.y, 4));
    if (well.flags != 0) w.Raw(" \xC2\xB7 ").Raw(QpcrGenotypeFlagWords(well.flags));
    w.Raw("</title>");
    w.Raw(IsCross(mark) ? "</path>\n" : IsSquare(mark) ? "</rect>\n" : "</circle>\n");
}

// A legend's sample of a mark at (x, y).
void LegendMark(SvgWriter& w, const dz::render::GenotypeStyle& style, double x, double y) {
    const std::string color = style.color;
    if (IsCross(style.mark)) {
        w.Raw("<path d=\"M").Coord(x - kMark).Raw(",").Coord(y - kMark).Raw("l7,7m0-7l-7,7\" stroke=\"").Raw(color);
        w.Raw("\" stroke-width=\"1.5\" fill=\"none\"/>");
    } else if (IsSquare(style.mark)) {
        w.Raw("<rect x=\"").Coord(x - kMark).Raw("\" y=\"").Coord(y - kMark).Raw("\" width=\"7\" height=\"7\" fill=\"");
        w.Raw(color).Raw("\"/>");
    } else {
        w.Raw("<circle cx=\"").Coord(x).Raw("\" cy=\"").Coord(y).Raw("\" r=\"").Coord(kMark).Raw("\" fill=\"");
        w.Raw(color).Raw("\"/>");
    }
}

void Axes(SvgWriter& w, const Plot& p, const QpcrGenotypeMarker& marker) {
    dz::render::FrameAndTicks(w, p.left, p.right, p.top, p.bottom);
    dz::render::BottomTicks(w, p.x.low, p.x.high, 0, p.bottom, [&p](double v) { return p.X(v); });
    const double step = dz::render::NiceStep(p.y.high - p.y.low, 6);
    const double start = std::ceil(p.y.low / step) * step;
    for (int i = 0; i <= 20 && start + i * step <= p.y.high + 1e-9 * step; ++i) {
        const double v = start + i * step;
        dz::render::LeftTick(w, p.left, p.right, p.Y(v),
                             dz::render::ShortNumber(std::fabs(v) < step * 1e-9 ? 0 : v, 4));
    }
    const std::string xTitle = AlleleTitle("allele X: ", marker.alleleX, marker.dyeX);
    dz::render::AxisTitles(w, p.left, p.right, p.top, p.bottom, xTitle.c_str(),
                           AlleleTitle("allele Y: ", marker.alleleY, marker.dyeY));
}

// A note in the middle of the plot's place.
void Note(SvgWriter& w, double x, double y, const char* cls, const std::string& markup) {
    w.Raw("<text class=\"").Raw(cls).Raw("\" x=\"").Coord(x).Raw("\" y=\"").Coord(y);
    w.Raw("\" text-anchor=\"middle\" font-size=\"16\" fill=\"#666\">").Raw(markup).Raw("</text>\n");
}

// One marker: its axes, wells and legend, in the band from y0; a marker
// that could not be called says why instead.
void Panel(SvgWriter& w, const QpcrGenotypeResult& result, const MarkerPanel& panel, int width, int height, double y0) {
    const QpcrGenotypeMarker& marker = result.data.markers[panel.marker];
    const double legendWidth = std::min(260.0, width / 3.0);
    // One range for both axes, so that a well's angle is its signals'.
    std::vector<double> signals;
    for (size_t i : panel.wells)
        if (const QpcrGenotypeWell& well = result.data.wells[i]; Plotted(well)) {
            signals.push_back(*well.x);
            signals.push_back(*well.y);
        }
    const Axis axis = AxisOf(signals);
    const double side = std::max(1.0, std::min(width - legendWidth - 90, height - 106.0));  // a square plot
    const Plot p{70, 70 + side, y0 + 56, y0 + 56 + side, axis, axis};
    w.Raw("<g class=\"marker\">\n<text class=\"title\" x=\"").Coord(p.left).Raw("\" y=\"").Coord(y0 + 26);
    w.Raw("\" font-size=\"16\">Genotypes \xC2\xB7 ").Text(marker.name);
    if (!result.data.run.empty()) w.Raw(" \xC2\xB7 ").Text(result.data.run);
    w.Raw("</text>\n");
    if (!marker.failure.empty()) {
        Note(w, (p.left + p.right) / 2, (p.top + p.bottom) / 2, "failure",
             "not called: " + dz::render::SvgText(marker.failure));
        w.Raw("</g>\n");
        return;
    }
    Axes(w, p, marker);

    // The wells by their calls: the faint ones first, so that the calls lie
    // on top of them and the wells left undetermined on top of all.
    static constexpr QpcrGenotypeCall kLayers[] = {QpcrGenotypeCall::NoAmplification,
                                                   QpcrGenotypeCall::Ntc,
                                                   QpcrGenotypeCall::XX,
                                                   QpcrGenotypeCall::XY,
                                                   QpcrGenotypeCall::YY,
                                                   QpcrGenotypeCall::Undetermined};
    auto layerOf = [](QpcrGenotypeCall call) {
        // A call no calling gives is drawn as undetermined.
        return std::find(std::begin(kLayers), std::end(kLayers), call) == std::end(kLayers)
                   ? QpcrGenotypeCall::Undetermined
                   : call;
    };
    int counts[std::size(kLayers)] = {};
    int unplotted = 0, disagreeing = 0;
    for (size_t k = 0; k < std::size(kLayers); ++k) {
        const dz::render::GenotypeStyle style = dz::render::GenotypeStyleOf(kLayers[k]);
        bool opened = false;
        for (size_t i : panel.wells) {
            const QpcrGenotypeWell& well = result.data.wells[i];
            if (layerOf(well.call) != kLayers[k]) continue;
            ++counts[k];
            if (!Plotted(well)) continue;
            if (!opened) {
                w.Raw("<g class=\"calls ").Raw(style.kind).Raw("\" ");
                w.Raw(IsCross(style.mark) ? "stroke=\"" : "fill=\"").Raw(style.color);
                w.Raw(IsCross(style.mark) ? "\" stroke-width=\"1.5\" fill=\"none\">\n" : "\">\n");
                opened = true;
            }
            Mark(w, style.mark, p.X(*well.x), p.Y(*well.y), well, marker);
        }
        if (opened) w.Raw("</g>\n");
    }
    for (size_t i : panel.wells) {
        const QpcrGenotypeWell& well = result.data.wells[i];
        if (!Plotted(well)) ++unplotted;
        if (well.flags & kGenotypeDisagrees) ++disagreeing;
    }
    if (panel.wells.empty())
        Note(w, (p.left + p.right) / 2, (p.top + p.bottom) / 2, "empty", "no wells read this marker");

    // The legend: each call with its count, then what is not drawn.
    const double lx = p.right + 24;
    double y = p.top + 8;
    w.Raw("<g class=\"legend\" font-size=\"12\" fill=\"#222\">\n");
    for (QpcrGenotypeCall call : dz::render::kGenotypeLegend) {
        const size_t k = static_cast<size_t>(std::find(std::begin(kLayers), std::end(kLayers), call) - kLayers);
        LegendMark(w, dz::render::GenotypeStyleOf(call), lx + 7, y - 4);
        w.Raw("<text x=\"").Coord(lx + 20).Raw("\" y=\"").Coord(y).Raw("\">").Text(LegendWords(call, marker));
        w.Raw(" (").Int(counts[k]).Raw(")</text>\n");
        y += 20;
    }
    if (unplotted > 0) {
        w.Raw("<text x=\"").Coord(lx).Raw("\" y=\"").Coord(y).Raw("\" fill=\"#666\">").Int(unplotted);
        w.Raw(unplotted == 1 ? " well without signals" : " wells without signals").Raw("</text>\n");
        y += 20;
    }
    if (disagreeing > 0) {
        w.Raw("<text x=\"").Coord(lx).Raw("\" y=\"").Coord(y).Raw("\" fill=\"#666\">").Int(disagreeing);
        w.Raw(disagreeing == 1 ? " differs" : " differ").Raw(" from the stored calls</text>\n");
    }
    w.Raw("</g>\n</g>\n");
}

}  // namespace

ExportResult DrawGenotypeSvg(const QpcrGenotypeResult& result, COutputSink& out, const SvgOptions& options) {
    ExportResult status;
    if (!result.ok) {
        status.status = -1;
        status.failure = result.failure.empty() ? "no genotype calls" : result.failure;
        return status;
    }
    std::vector<MarkerPanel> panels(result.data.markers.size());
    for (size_t m = 0; m < panels.size(); ++m) {
        panels[m].run = result.data.markers[m].name;
        panels[m].marker = m;
    }
    for (size_t i = 0; i < result.data.wells.size(); ++i)
        if (const size_t m = result.data.wells[i].marker; m < panels.size()) panels[m].wells.push_back(i);
    // About square plots: no wider than the legend needs beside one.
    SvgOptions sized = options;
    const int height = std::clamp(options.height, 240, 10000);
    sized.width = std::min(options.width, 70 + (height - 106) + 20 + 260);
    dz::render::DrawRunPanels(
        out, sized, panels, "Genotypes", "no markers in this input",
        [&](SvgWriter& w, const MarkerPanel& panel, int width, int panelHeight, double y0) {
            Panel(w, result, panel, width, panelHeight, y0);
        },
        "markers");
    return status;
}
