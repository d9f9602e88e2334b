// The melt plot of melt results as SVG: per run, the negative derivative of
// every curve against the temperature, coloured by target, with the main
// peaks' Tm marked.
#include <algorithm>
#include <cmath>
#include <string>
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

using dz::render::MeltRunView;
using dz::render::SvgWriter;

// The flags of a curve that has no peak to show: drawn faint.
constexpr unsigned kNoPeak = kMeltNoMelt | kMeltBadTemperatures | kMeltTooFewPoints;

// Maps temperatures and derivative values to pixel positions: left, right, top and bottom are the
// edges of the plotting area, first and last the temperature range, low and high the value range.
struct Plot {
    double left, right, top, bottom;
    double first, last;  // °C
    double low, high;    // −dF/dT

    // Linear and not clamped, so a temperature outside first..last lands outside the frame; with
    // left 70, right 400, first 60 and last 95, 77.5 °C gives 70 + 17.5 × 330 / 35 = 235.
    double X(double t) const { return left + (t - first) * (right - left) / (last - first); }
    // Values beyond the axis on its ends.
    double Y(double v) const { return bottom - (std::clamp(v, low, high) - low) * (bottom - top) / (high - low); }
};

// The literal is split after its last \x escape because a hex escape takes every hex digit that
// follows, and "\xB0C" would be read as one escape.
std::string Degrees(double t) {
    return dz::render::FixedNumber(t, 2) +
           " \xC2\xB0"
           "C";
}

// What a curve says on hover: well, sample, target, its peaks' Tm and flags.
void CurveTitle(SvgWriter& w, const QpcrMeltWell& well) {
    // Well, sample and target come from the input and go through Text to be escaped; the fixed
    // separators and numbers go through Raw.
    w.Raw("<title>").Text(well.well);
    if (!well.sample.empty()) w.Raw(" \xC2\xB7 ").Text(well.sample);
    w.Raw(" \xC2\xB7 ").Text(well.target);
    if (well.peaks.empty()) w.Raw(" \xC2\xB7 no peak");
    for (size_t i = 0; i < well.peaks.size(); ++i) {
        w.Raw(i == 0 ? " \xC2\xB7 Tm " : ", ").Raw(Degrees(well.peaks[i].tm));
        // The share of each peak is shown only when there are several, as a percentage with no
        // decimals, so a share of 0.6 becomes "60 %".
        if (well.peaks.size() > 1) w.Raw(" (").Raw(dz::render::FixedNumber(well.peaks[i].share * 100, 0)).Raw(" %)");
    }
    // The words for the flags are written as they are, without escaping.
    if (well.flags != 0) w.Raw(" \xC2\xB7 ").Raw(QpcrMeltFlagWords(well.flags));
    w.Raw("</title>");
}

void Axes(SvgWriter& w, const Plot& p) {
    dz::render::FrameAndTicks(w, p.left, p.right, p.top, p.bottom);
    dz::render::BottomTicks(w, p.first, p.last, 0, p.bottom, [&p](double t) { return p.X(t); });
    // Ticks fall on multiples of a 1-2-5 step that cuts the range into about six pieces, starting
    // at the first multiple at or above low; with low −0.3 and a step of 0.5, ceil(−0.6) × 0.5 is
    // −0, which the zero test below writes as "0".
    const double yStep = dz::render::NiceStep(p.high - p.low, 6);
    const double yStart = std::ceil(p.low / yStep) * yStep;
    // At most 21 ticks; the 1e-9 × step tolerance keeps a tick that equals high but is pushed just
    // above it by rounding.
    for (int i = 0; i <= 20 && yStart + i * yStep <= p.high + 1e-9 * yStep; ++i) {
        const double v = yStart + i * yStep;
        // Zero as "0", not a rounding's "-1e-17".
        dz::render::LeftTick(w, p.left, p.right, p.Y(v),
                             dz::render::ShortNumber(std::fabs(v) < yStep * 1e-9 ? 0 : v, 4));
    }
    // Split literals as in Degrees, so that a letter following an escape is not taken into the
    // escape.
    dz::render::AxisTitles(w, p.left, p.right, p.top, p.bottom,
                           "temperature (\xC2\xB0"
                           "C)",
                           "\xE2\x88\x92"
                           "dF/dT");
}

// One run: its axes, expected Tm, curves, peaks and legend, in the band from y0.
void Panel(SvgWriter& w, const QpcrMeltResult& result, const MeltRunView& view, const dz::render::TargetColors& colors,
           int width, int height, double y0) {
    // The legend takes a third of the width, at most 300 pixels, and the plot ends 20 pixels
    // before it.
    const double legendWidth = std::min(300.0, width / 3.0);
    const double span = view.high - view.low;
    // The value axis reaches 5 % of the span above view.high so the highest curve does not touch
    // the frame: low 0 and high 2 give an axis from 0 to 2.1.
    Plot p{70,       width - legendWidth - 20, y0 + 56, y0 + height - 50, view.first, view.last,
           view.low, view.high + span * 0.05};
    // The run name comes from the input, so it is escaped.
    w.Raw("<g class=\"run\">\n<text class=\"title\" x=\"").Coord(p.left).Raw("\" y=\"").Coord(y0 + 26);
    w.Raw("\" font-size=\"16\">Melt");
    if (!view.run.empty()) w.Raw(" \xC2\xB7 ").Text(view.run);
    w.Raw("</text>\n");
    Axes(w, p);

    // The targets of the run in order of first appearance.
    struct Shown {
        // Dye of the first well met for the target; later wells do not change it.
        std::string target, dye;
        // Every well of the target in this run, with or without points, which is the count the
        // legend shows.
        std::vector<size_t> wells;  // into QpcrMeltResult::wells
        // The distinct expected Tm values, compared exactly, in order of first appearance.
        std::vector<double> expected;
        // Wells with any flag set.
        int flagged = 0;
        // Sum and count of the finite main-peak Tm values, for the legend's mean.
        double tmSum = 0;
        int tms = 0;
    };
    // The vector keeps the order of first appearance, and the map finds a target's index in it by
    // name.
    std::vector<Shown> targets;
    std::unordered_map<std::string, size_t> targetOf;
    for (size_t i : view.wells) {
        const QpcrMeltWell& well = result.wells[i];
        // emplace inserts only for a target not seen before, and its index is then the size of the
        // vector before the push.
        auto [at, added] = targetOf.emplace(well.target, targets.size());
        if (added) targets.push_back({well.target, well.dye, {}, {}, 0, 0, 0});
        Shown& target = targets[at->second];
        target.wells.push_back(i);
        if (well.flags != 0) ++target.flagged;
        // Only the first peak, the main one, enters the mean, and only when its Tm is finite.
        if (!well.peaks.empty() && std::isfinite(well.peaks[0].tm)) {
            target.tmSum += well.peaks[0].tm;
            ++target.tms;
        }
        // A linear search, so each expected Tm is added once per target even when many wells
        // repeat it.
        if (well.expectedTm && std::isfinite(*well.expectedTm) &&
            std::find(target.expected.begin(), target.expected.end(), *well.expectedTm) == target.expected.end())
            target.expected.push_back(*well.expectedTm);
    }

    // The expected Tm under the curves.
    for (const Shown& target : targets)
        for (double tm : target.expected) {
            // Skipped when out of range, because X does not clamp and the line would be drawn
            // outside the frame.
            if (tm < p.first || tm > p.last) continue;
            const double x = p.X(tm);
            // A dashed vertical line over the full plot height in the target's colour, written
            // before the curves so it lies beneath them.
            w.Raw("<line class=\"expected\" x1=\"").Coord(x).Raw("\" y1=\"").Coord(p.top).Raw("\" x2=\"").Coord(x);
            w.Raw("\" y2=\"").Coord(p.bottom).Raw("\" stroke=\"").Raw(colors.Of(target.target));
            w.Raw("\" stroke-width=\"1.2\" stroke-dasharray=\"7 4\"><title>expected Tm of ").Text(target.target);
            w.Raw(": ").Raw(Degrees(tm)).Raw("</title></line>\n");
        }
    // Faint curves first, so the others lie on top; then the peaks.
    for (bool faint : {true, false}) {
        for (const Shown& target : targets) {
            bool opened = false;
            for (size_t i : target.wells) {
                const QpcrMeltWell& well = result.wells[i];
                if (((well.flags & kNoPeak) != 0) != faint) continue;
                // Only as many points as both arrays hold; a well with none is skipped entirely.
                const size_t n = std::min(well.temperatures.size(), well.derivative.size());
                if (n == 0) continue;
                // The group is opened at the first curve drawn, so a target with no curves in this
                // pass leaves no empty group.
                if (!opened) {
                    w.Raw("<g class=\"curves").Raw(faint ? " faint" : "").Raw("\" stroke=\"");
                    w.Raw(colors.Of(target.target)).Raw("\" fill=\"none\" stroke-width=\"1.2\"");
                    w.Raw(faint ? " stroke-opacity=\"0.3\"" : "").Raw(" stroke-linejoin=\"round\">\n");
                    opened = true;
                }
                // The path data is built from the points mapped through X and Y, so derivative
                // values beyond the axis are drawn at its ends.
                const std::string d = dz::render::CurvePath(
                    n, well.temperatures.data(), well.derivative.data(), [&p](double t) { return p.X(t); },
                    [&p](double v) { return p.Y(v); });
                // The path data is written unescaped.
                w.Raw("<path d=\"").Raw(d).Raw("\">");
                CurveTitle(w, well);
                w.Raw("</path>\n");
            }
            if (opened) w.Raw("</g>\n");
        }
    }
    // Peaks are written after every curve so the markers lie on top.
    for (const Shown& target : targets) {
        bool opened = false;
        for (size_t i : target.wells) {
            const QpcrMeltWell& well = result.wells[i];
            for (size_t k = 0; k < well.peaks.size(); ++k) {
                const QpcrMeltPeak& peak = well.peaks[k];
                // A peak needs a finite Tm and height to be placed; Y clamps a height above the
                // axis to the top edge.
                if (!std::isfinite(peak.tm) || !std::isfinite(peak.height)) continue;
                if (!opened) {
                    w.Raw("<g class=\"peaks\" stroke=\"").Raw(colors.Of(target.target)).Raw("\" fill=\"");
                    w.Raw(colors.Of(target.target)).Raw("\">\n");
                    opened = true;
                }
                // The main peak filled, the others hollow.
                w.Raw("<circle").Raw(k == 0 ? " class=\"tm\"" : " fill=\"white\"").Raw(" cx=\"").Coord(p.X(peak.tm));
                w.Raw("\" cy=\"").Coord(p.Y(peak.height)).Raw("\" r=\"3\"><title>").Text(well.well).Raw(" \xC2\xB7 ");
                w.Text(well.target).Raw(k == 0 ? " \xC2\xB7 Tm " : " \xC2\xB7 peak ").Raw(Degrees(peak.tm));
                w.Raw("</title></circle>\n");
            }
        }
        if (opened) w.Raw("</g>\n");
    }
    // The axes are drawn even for a run with no wells, with this message in the middle.
    if (view.wells.empty()) {
        w.Raw("<text class=\"empty\" x=\"").Coord((p.left + p.right) / 2).Raw("\" y=\"").Coord((p.top + p.bottom) / 2);
        w.Raw("\" text-anchor=\"middle\" font-size=\"16\" fill=\"#666\">no melt curves in this run</text>\n");
    }

    // The legend: a line per target as fits, then how peaks and curves are
    // drawn.
    const double lx = p.right + 24, step = 34;
    double y = p.top + 8;
    // Legend rows are 34 pixels tall and two are kept back; with height 400 there are 286 pixels
    // below y, giving 8 rows and a capacity of 6.
    const int capacity = static_cast<int>((p.bottom - y) / step) - 2;
    size_t shown = targets.size();
    // With more targets than that, one row fewer is shown to leave room for the remainder line: 9
    // targets and a capacity of 6 give 5 targets plus "4 more"; a negative capacity shows none.
    // The comparison is signed because capacity can be below zero.
    if (static_cast<long long>(shown) > capacity) shown = static_cast<size_t>(std::max(0, capacity - 1));
    w.Raw("<g class=\"legend\" font-size=\"12\" fill=\"#222\">\n");
    for (size_t i = 0; i < shown; ++i) {
        const Shown& t = targets[i];
        w.Raw("<g class=\"target\"><rect x=\"").Coord(lx).Raw("\" y=\"").Coord(y - 11);
        w.Raw("\" width=\"14\" height=\"14\" fill=\"").Raw(colors.Of(t.target)).Raw("\"/><text x=\"").Coord(lx + 20);
        // The target, with its dye in parentheses when known, escaped as text from the input.
        w.Raw("\" y=\"").Coord(y).Raw("\">").Text(t.dye.empty() ? t.target : t.target + " (" + t.dye + ")");
        w.Raw("</text><text x=\"").Coord(lx + 20).Raw("\" y=\"").Coord(y + 15);
        w.Raw("\" font-size=\"11\" fill=\"#666\">").Int(static_cast<long long>(t.wells.size()));
        w.Raw(t.wells.size() == 1 ? " curve" : " curves");
        // The mean main-peak Tm to one decimal, written only when at least one finite Tm was
        // counted.
        if (t.tms > 0)
            w.Raw(" \xC2\xB7 Tm ")
                .Raw(dz::render::FixedNumber(t.tmSum / t.tms, 1))
                .Raw(
                    " \xC2\xB0"
                    "C");
        if (t.flagged > 0) w.Raw(" \xC2\xB7 ").Int(t.flagged).Raw(" flagged");
        w.Raw("</text></g>\n");
        y += step;
    }
    // One line for the targets left out.
    if (shown < targets.size()) {
        dz::render::MoreTargets(w, lx, y, targets.size() - shown);
        y += step;
    }
    // Fixed key rows, 20 pixels apart: the filled main peak, the hollow other peak, the dashed
    // expected Tm and the faint curve.
    w.Raw("<circle cx=\"").Coord(lx + 7).Raw("\" cy=\"").Coord(y - 4).Raw("\" r=\"3\" fill=\"#444\"/><text x=\"");
    w.Coord(lx + 20).Raw("\" y=\"").Coord(y).Raw("\">Tm of the main peak</text>\n");
    y += 20;
    w.Raw("<circle cx=\"").Coord(lx + 7).Raw("\" cy=\"").Coord(y - 4);
    w.Raw("\" r=\"3\" fill=\"white\" stroke=\"#444\"/><text x=\"").Coord(lx + 20).Raw("\" y=\"").Coord(y);
    w.Raw("\">another peak</text>\n");
    y += 20;
    dz::render::LegendLine(w, lx, y, "stroke=\"#444\" stroke-width=\"1.2\" stroke-dasharray=\"4 2\"", "expected Tm");
    y += 20;
    dz::render::LegendLine(w, lx, y, "stroke=\"#444\" stroke-opacity=\"0.3\" stroke-width=\"1.2\"", "faint: no peak");
    // Closes the legend group and then the run group opened at the top of the panel.
    w.Raw("</g>\n</g>\n");
}

}  // namespace

ExportResult DrawMeltSvg(const QpcrMeltResult& result, COutputSink& out, const SvgOptions& options) {
    ExportResult status;
    // A failed result writes nothing and reports status −1 with its own failure text, or a default
    // text when that is empty.
    if (!result.ok) {
        status.status = -1;
        status.failure = result.failure.empty() ? "no melt results" : result.failure;
        return status;
    }
    const std::vector<MeltRunView> runs = dz::render::MeltRuns(result);
    // One colour map built from the whole result serves every run's panel.
    const dz::render::TargetColors colors(result);
    // DrawRunPanels gives each run a band of the picture and calls the lambda for it; the second
    // text is used when there are no runs.
    dz::render::DrawRunPanels(out, options, runs, "Melt", "no melt curves in this input",
                              [&](SvgWriter& w, const MeltRunView& run, int width, int height, double y0) {
                                  Panel(w, result, run, colors, width, height, y0);
                              });
    return status;
}
