// The amplification plot of a qPCR result as SVG: per run, the corrected
// curves on a log axis, coloured by target, with each target's threshold.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "curve_path.h"
#include "dorovodoz/qpcr/qpcr.h"
#include "dorovodoz/render/svg.h"
#include "picture_parts.h"
#include "qpcr_view.h"
#include "run_panels.h"
#include "svg_writer.h"

namespace {

using dz::render::QpcrRunView;
using dz::render::SvgWriter;

// Maps cycles linearly onto [left, right] and values on a log10 scale onto [bottom, top], in SVG
// coordinates where y grows downward.
struct Plot {
    double left, right, top, bottom;
    double firstCycle, lastCycle;
    double logLow, logHigh;  // log10 of the axis' ends

    // Needs lastCycle ≠ firstCycle, since their difference is the divisor.
    double X(double cycle) const { return left + (cycle - firstCycle) * (right - left) / (lastCycle - firstCycle); }
    // Values at or below the floor on it; above the top, on the top.
    double Y(double value) const {
        // Zero and negative values have no logarithm, so they sit on the floor. For example, with
        // logLow = 1 and logHigh = 5, a value of 1000 gives v = 3, halfway up the plot.
        const double v = value > 0 ? std::clamp(std::log10(value), logLow, logHigh) : logLow;
        return bottom - (v - logLow) * (bottom - top) / (logHigh - logLow);
    }
};

// The path of a curve; a value or cycle that is not a number breaks the line.
std::string CurvePath(const Plot& p, const QpcrWell& well) {
    // Draws only the indices present in both cycles and corrected, so a curve with fewer corrected
    // values ends early.
    return dz::render::CurvePath(
        std::min(well.cycles.size(), well.corrected.size()), well.cycles.data(), well.corrected.data(),
        [&p](double c) { return p.X(c); }, [&p](double v) { return p.Y(v); });
}

// What a curve says on hover: well, sample, target, Cq and flags.
void CurveTitle(SvgWriter& w, const QpcrWell& well) {
    // Joins the parts with the same separator. A missing sample is left out rather than shown
    // empty, and a well without a Cq reads as undetermined.
    w.Raw("<title>").Text(well.well);
    if (!well.sample.empty()) w.Raw(" \xC2\xB7 ").Text(well.sample);
    w.Raw(" \xC2\xB7 ").Text(well.target);
    if (well.cq)
        w.Raw(" \xC2\xB7 Cq ").Raw(dz::render::FixedNumber(*well.cq, 2));
    else
        w.Raw(" \xC2\xB7 Cq undetermined");
    if (well.flags != 0) w.Raw(" \xC2\xB7 ").Raw(QpcrFlagWords(well.flags));
    w.Raw("</title>");
}

// Adds the dye in brackets only when it is known; target A with dye B gives "A (B)".
std::string TargetLabel(const std::string& target, const std::string& dye) {
    return dye.empty() ? target : target + " (" + dye + ")";
}

void Axes(SvgWriter& w, const Plot& p, const char* valueName) {
    dz::render::FrameAndTicks(w, p.left, p.right, p.top, p.bottom);
    dz::render::BottomTicks(w, p.firstCycle, p.lastCycle, 1.0, p.bottom, [&p](double c) { return p.X(c); });
    // A label at every decade, or every few when there are many.
    const int first = static_cast<int>(std::ceil(p.logLow - 1e-9)), last = static_cast<int>(std::floor(p.logHigh));
    // first and last are the whole decades inside the axis, and every = ceil(span / 8). Decades −1
    // to 6 (span 7) are all labelled, while −2 to 9 (span 11) label every second decade.
    const int every = std::max(1, (last - first + 7) / 8);
    for (int e = first; e <= last; e += every)
        dz::render::LeftTick(w, p.left, p.right, p.Y(std::pow(10.0, e)), dz::render::ShortNumber(std::pow(10.0, e), 3));
    dz::render::AxisTitles(w, p.left, p.right, p.top, p.bottom, "cycle", std::string(valueName) + " (log scale)");
}

// One run: its axes, thresholds, curves and legend, in the band from y0.
void Panel(SvgWriter& w, const QpcrResult& result, const QpcrRunView& view, const dz::render::TargetColors& colors,
           int width, int height, double y0) {
    // The legend takes a third of the width, up to 300 units. The plot keeps a 70-unit left margin
    // for tick labels and a 20-unit gap before the legend.
    const double legendWidth = std::min(300.0, width / 3.0);
    // The log axis runs from the view's floor to a tenth of a decade above its highest value, so
    // the highest curve stays off the frame.
    Plot p{70,
           width - legendWidth - 20,
           y0 + 56,
           y0 + height - 50,
           view.firstCycle,
           view.lastCycle,
           std::log10(view.floor),
           std::log10(view.highest) + 0.1};
    // An RDML source gets a corrected-fluorescence axis title; every other source gets the other
    // label.
    const bool rdml = result.source == "rdml";
    w.Raw("<g class=\"run\">\n<text class=\"title\" x=\"").Coord(p.left).Raw("\" y=\"").Coord(y0 + 26);
    w.Raw("\" font-size=\"16\">Amplification");
    if (!view.run.empty()) w.Raw(" \xC2\xB7 ").Text(view.run);
    w.Raw("</text>\n");
    Axes(w, p, rdml ? "corrected fluorescence" : "\xCE\x94Rn");

    // The targets of the run in order: its own list, then any well's target
    // that is not in it.
    struct Shown {
        std::string target, dye;
        // Points into result.targets for a target the run lists. It is null for a target seen only
        // in wells, which then gets neither a threshold line nor threshold text.
        const QpcrTarget* settled;
        int curves = 0, amplified = 0;
        std::vector<size_t> wells;  // into QpcrResult::wells
    };
    std::vector<Shown> targets;
    std::unordered_map<std::string, size_t> targetOf;
    // A target name listed twice keeps its first entry, because emplace leaves the existing index
    // in place.
    for (size_t i : view.targets) {
        const QpcrTarget& t = result.targets[i];
        if (targetOf.emplace(t.target, targets.size()).second) targets.push_back({t.target, t.dye, &t, 0, 0, {}});
    }
    for (size_t i : view.wells) {
        const QpcrWell& well = result.wells[i];
        // A well whose target is not in the run's list adds an entry after the listed ones, in the
        // order first met.
        auto [at, added] = targetOf.emplace(well.target, targets.size());
        if (added) targets.push_back({well.target, well.dye, nullptr, 0, 0, {}});
        Shown& target = targets[at->second];
        target.wells.push_back(i);
        ++target.curves;
        // A well counts as amplified unless it is flagged for no amplification; the same flag
        // makes its curve faint.
        if (!(well.flags & kQpcrNoAmplification)) ++target.amplified;
    }

    // Faint curves first, so the others lie on top; then the thresholds.
    for (bool faint : {true, false}) {
        for (const Shown& target : targets) {
            bool opened = false;
            for (size_t i : target.wells) {
                const QpcrWell& well = result.wells[i];
                if (((well.flags & kQpcrNoAmplification) != 0) != faint) continue;
                // The group opens at the first matching well, so a target with no curves of this
                // kind writes no empty group.
                if (!opened) {
                    w.Raw("<g class=\"curves").Raw(faint ? " faint" : "").Raw("\" stroke=\"");
                    w.Raw(colors.Of(target.target)).Raw("\" fill=\"none\" stroke-width=\"1.2\"");
                    w.Raw(faint ? " stroke-opacity=\"0.3\"" : "").Raw(" stroke-linejoin=\"round\">\n");
                    opened = true;
                }
                w.Raw("<path d=\"").Raw(CurvePath(p, well)).Raw("\">");
                CurveTitle(w, well);
                w.Raw("</path>\n");
            }
            if (opened) w.Raw("</g>\n");
        }
    }
    for (const Shown& target : targets) {
        // A threshold must be positive and finite to have a place on the log axis.
        if (!target.settled || !(target.settled->threshold > 0) || !std::isfinite(target.settled->threshold)) continue;
        // Y clamps a threshold below the floor to the bottom edge, and the legend then notes that
        // it is below the axis.
        const double y = p.Y(target.settled->threshold);
        w.Raw("<line class=\"threshold\" x1=\"").Coord(p.left).Raw("\" y1=\"").Coord(y).Raw("\" x2=\"");
        w.Coord(p.right).Raw("\" y2=\"").Coord(y).Raw("\" stroke=\"").Raw(colors.Of(target.target));
        w.Raw("\" stroke-width=\"1.5\" stroke-dasharray=\"7 4\"><title>threshold of ").Text(target.target);
        w.Raw(": ").Raw(dz::render::ShortNumber(target.settled->threshold)).Raw("</title></line>\n");
    }
    // With no wells, the run still keeps its axes and thresholds, and a note is placed in the
    // middle.
    if (view.wells.empty()) {
        w.Raw("<text class=\"empty\" x=\"").Coord((p.left + p.right) / 2).Raw("\" y=\"").Coord((p.top + p.bottom) / 2);
        w.Raw("\" text-anchor=\"middle\" font-size=\"16\" fill=\"#666\">no curves in this run</text>\n");
    }

    // The legend: a line per target as fits, then how curves and thresholds
    // are drawn.
    const double lx = p.right + 24, step = 34;
    double y = p.top + 8;
    // Two lines are kept for the threshold and faint-curve keys. For example, 300 units below the
    // first legend line give 300 / 34 = 8 lines, so capacity is 6; with 10 targets, 5 are listed
    // and a MoreTargets line counts the other 5.
    const int capacity = static_cast<int>((p.bottom - y) / step) - 2;
    size_t shown = targets.size();
    // The comparison is made in long long because capacity can be negative on a short panel, in
    // which case no target is listed.
    if (static_cast<long long>(shown) > capacity) shown = static_cast<size_t>(std::max(0, capacity - 1));
    w.Raw("<g class=\"legend\" font-size=\"12\" fill=\"#222\">\n");
    for (size_t i = 0; i < shown; ++i) {
        const Shown& t = targets[i];
        w.Raw("<g class=\"target\"><rect x=\"").Coord(lx).Raw("\" y=\"").Coord(y - 11);
        w.Raw("\" width=\"14\" height=\"14\" fill=\"").Raw(colors.Of(t.target)).Raw("\"/><text x=\"").Coord(lx + 20);
        w.Raw("\" y=\"").Coord(y).Raw("\">").Text(TargetLabel(t.target, t.dye)).Raw("</text><text x=\"");
        w.Coord(lx + 20).Raw("\" y=\"").Coord(y + 15).Raw("\" font-size=\"11\" fill=\"#666\">");
        w.Int(t.amplified).Raw(" of ").Int(t.curves).Raw(" amplified");
        if (t.settled && t.settled->threshold > 0 && std::isfinite(t.settled->threshold)) {
            w.Raw(" \xC2\xB7 threshold ").Raw(dz::render::ShortNumber(t.settled->threshold));
            if (t.settled->thresholdAuto) w.Raw(" (auto)");
            if (t.settled->threshold < view.floor) w.Raw(", below the axis");
        }
        w.Raw("</text></g>\n");
        y += step;
    }
    if (shown < targets.size()) {
        dz::render::MoreTargets(w, lx, y, targets.size() - shown);
        y += step;
    }
    dz::render::LegendLine(w, lx, y, "stroke=\"#444\" stroke-width=\"1.5\" stroke-dasharray=\"4 2\"", "threshold");
    y += 20;
    dz::render::LegendLine(w, lx, y, "stroke=\"#444\" stroke-opacity=\"0.3\" stroke-width=\"1.2\"",
                           "faint: no amplification");
    w.Raw("</g>\n</g>\n");
}

}  // namespace

// A failed analysis returns status −1 with its failure text, or a default text when it has none,
// and writes nothing to out.
ExportResult DrawAmplificationSvg(const QpcrResult& result, COutputSink& out, const SvgOptions& options) {
    ExportResult status;
    if (!result.ok) {
        status.status = -1;
        status.failure = result.failure.empty() ? "no qPCR results" : result.failure;
        return status;
    }
    // Runs and colours are worked out once from the whole result and shared by every panel that
    // DrawRunPanels lays out.
    const std::vector<QpcrRunView> runs = dz::render::QpcrRuns(result);
    const dz::render::TargetColors colors(result);
    dz::render::DrawRunPanels(out, options, runs, "Amplification", "no amplification curves in this input",
                              [&](SvgWriter& w, const QpcrRunView& run, int width, int height, double y0) {
                                  Panel(w, result, run, colors, width, height, y0);
                              });
    return status;
}
