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
// same colour in every run, picture and page. Melt results name their
// targets by their wells; a page that shows both adds the melt's targets
// after the amplification's, so that a target keeps its colour.
struct TargetColors {
    TargetColors() = default;
    explicit TargetColors(const QpcrResult& result);
    explicit TargetColors(const QpcrMeltResult& result);
    void Add(const std::string& target);
    const char* Of(const std::string& target) const;
    std::vector<std::string> names;

private:
    std::unordered_map<std::string, size_t> m_number;
};

// The colour of the n-th of the names a picture tells apart (targets,
// samples), the palette repeating after ten.
const char* PaletteColor(size_t n);

// One run of melt results as it is drawn.
struct MeltRunView {
    std::string run;
    std::vector<size_t> wells;  // into QpcrMeltResult::wells, in their order
    // The temperature axis: the lowest and highest temperature of the run's
    // curves (60 to 95 °C when none).
    double first = 60, last = 95;
    // The derivative axis: from 0, or the lowest value when the background
    // removal left values below 0 (but never further below 0 than the
    // highest lies above), to the highest value or peak (1 when none is
    // above 0). The fluorescence axis: from the lowest value to the highest.
    double low = 0, high = 1;
    double fluorLow = 0, fluorHigh = 1;
};

// The runs of melt results in order of first appearance.
std::vector<MeltRunView> MeltRuns(const QpcrMeltResult& result);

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

// How a genotype call is drawn, in the cluster plot and on the report's
// page alike: its kind ("xx", "xy", "yy", "undetermined",
// "no_amplification", "ntc", "other"), its colour and its mark ("circle",
// "square" for the NTCs, "cross" for the wells left undetermined).
struct GenotypeStyle {
    const char* kind;
    const char* color;
    const char* mark;
};
GenotypeStyle GenotypeStyleOf(QpcrGenotypeCall call);
// The calls in the order the legends list them.
inline constexpr QpcrGenotypeCall kGenotypeLegend[] = {
    QpcrGenotypeCall::XX,           QpcrGenotypeCall::XY,  QpcrGenotypeCall::YY,
    QpcrGenotypeCall::Undetermined, QpcrGenotypeCall::Ntc, QpcrGenotypeCall::NoAmplification,
};

}  // namespace dz::render

#endif
