// What the amplification picture and the report's qPCR parts share: the
// runs of a result with their wells and targets, the axes a run is drawn
// on, the colours of the targets and the places of the wells. They only
// arrange the result for drawing; nothing here analyses a curve.
#ifndef DOROVODOZ_SRC_RENDER_QPCR_VIEW_H
#define DOROVODOZ_SRC_RENDER_QPCR_VIEW_H

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dorovodoz/qpcr/qpcr.h"

namespace dz::render {

// One run of a result as it is drawn.
struct QpcrRunView {
    std::string run;
    std::vector<size_t> wells;      // into QpcrResult::wells, in their order
    std::vector<size_t> targets;    // into QpcrResult::targets, the run's own
    std::vector<size_t> standards;  // into QpcrResult::standards, the run's own
    // The cycle axis: the first and last cycle of the run's curves.
    double firstCycle = 1, lastCycle = 2;
    // The value axes. highest: the largest corrected value or threshold
    // (1 when none is above 0, or all are too small to be drawn on a log
    // axis: below 1e-290). floor: the bottom of the log axis, a power
    // of ten (see LogFloor). low: the bottom of the linear axis, 0 or the
    // lowest value.
    double highest = 1, floor = 1e-4, low = 0;
};

// The runs in order of first appearance among the wells, then those that
// appear only among the targets or standard curves.
std::vector<QpcrRunView> QpcrRuns(const QpcrResult& result);

// The bottom of a log axis that shows curves up to `highest` with the
// lowest positive threshold `threshold` (0: none): two decades below the
// threshold, so that the rise from the baseline noise to the threshold
// shows, but at most five decades below the highest value, so that a few
// values near zero do not squash the curves into the top of the plot;
// without a threshold, four decades below the highest value. Rounded down
// to a power of ten. A highest value that is not a number or lies below
// 1e-290 counts as 1. Values at or below it, zero and negative ones too,
// are drawn on it.
double LogFloor(double highest, double threshold);

// The colour ("#RRGGBB") of each target name, in order of first appearance
// over the result (its targets, then its wells): the same target has the
// same colour in every run, picture and page.
struct TargetColors {
    explicit TargetColors(const QpcrResult& result);
    const char* Of(const std::string& target) const;
    std::vector<std::string> names;

private:
    std::unordered_map<std::string, size_t> m_number;
};

// The row and column (from 0) of a well label "A1".."AF48"; false for
// anything else (an RDML react without a plate place keeps its id).
bool WellPlace(std::string_view label, int* row, int* column);

// The standards that carry each standard curve (in QpcrResult::standards'
// order): wells of its run and target with a quantity above 0, of sample
// type "std", with a Cq. Into QpcrResult::wells.
std::vector<std::vector<size_t>> StandardPoints(const QpcrResult& result);

// A number for a label: at most `digits` significant digits, no trailing
// zeros ("0.2", "23.41", "1e-05"); empty for a value that is not finite.
std::string ShortNumber(double value, int digits = 4);
// A number with `decimals` decimals ("23.41"); empty when not finite.
std::string FixedNumber(double value, int decimals);

// "Cq = -3.321 · log10(q) + 38.04": the equation of a standard curve.
std::string StandardEquation(const QpcrStandardCurve& curve);

}  // namespace dz::render

#endif
