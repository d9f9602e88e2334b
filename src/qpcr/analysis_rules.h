// The rules of the qPCR analysis, each a small function of arrays: the
// baseline and its automatic range, the amplification and plateau tests,
// the window of linearity and its efficiency, the threshold crossing, the
// automatic threshold, the outlier rule of the mean efficiency and the
// baseline's stability. Cycles and fluorescence are parallel arrays;
// ranges of points are [begin, end) indices.
#ifndef DOROVODOZ_SRC_QPCR_ANALYSIS_RULES_H
#define DOROVODOZ_SRC_QPCR_ANALYSIS_RULES_H

#include <cstddef>
#include <optional>
#include <vector>

#include "dorovodoz/qpcr/qpcr.h"

namespace dz::qpcr {

using Series = std::vector<double>;

// Flags that make a well's results unfit to use whatever its sample: a
// clipped signal, spectra the dyes do not explain, a baseline that is
// unusable or moves the Cq, or a Cq that disagrees with its replicates,
// which users leave out of the group's mean. The RDML export writes them as
// the exclusion, and relative quantification leaves such wells out.
inline constexpr unsigned kUnfitFlags =
    kQpcrSaturated | kQpcrPoorFit | kQpcrBaselineError | kQpcrUnstableBaseline | kQpcrReplicateOutlier;

// A least-squares line y = intercept + slope · x over points [begin, end).
struct LineFit {
    double intercept = 0, slope = 0;
    double residualSd = 0;  // with n - 2 degrees of freedom (0 under three points)
    double slopeSe = 0;     // the slope's standard error
    size_t n = 0;
};
LineFit FitLine(const Series& x, const Series& y, size_t begin, size_t end);

// The baseline fitted to points [begin, end) of a curve: their least-squares
// line when the drift is plain (the slope at least kDriftT standard errors
// from zero, over at least kDriftPoints points), else their mean. A line
// fitted to a few flat, noisy cycles would tilt by chance, and its error
// grows with every cycle it is carried to; a curve that drifts (a dye that
// bleaches) needs the line.
inline constexpr double kDriftT = 6;
inline constexpr size_t kDriftPoints = 6;
struct Baseline {
    double intercept = 0, slope = 0;  // the value at a cycle: intercept + slope · cycle
    double noise = 0;                 // the residuals' standard deviation
    double At(double cycle) const { return intercept + slope * cycle; }
};
Baseline FitBaseline(const Series& cycles, const Series& fluor, size_t begin, size_t end);

// The curve's noise from one cycle to the next: the median absolute
// difference of successive differences, scaled to a standard deviation.
// Second differences leave out the curve's own slope and bend.
double PointNoise(const Series& fluor);

// Whether a curve amplifies: after the least-squares line through all its
// cycles from kBaselineSkip on, some three successive cycles stand above
// that line by more than kAmplifyNoise times the point noise (an
// exponential rise cannot be a line), the curve ends higher than it begins
// by as much, and it climbs by more than kTakeOffNoise times the noise in
// each of two successive cycles. Drift, a step or a lone spike is no
// amplification.
inline constexpr double kAmplifyNoise = 12;
bool Amplifies(const Series& cycles, const Series& fluor);

// The first cycles left out of an automatic baseline: the first readings
// of a run often settle (the block warming, the dye starting to bleach).
inline constexpr size_t kBaselineSkip = 2;
// The fewest points a baseline is fitted to.
inline constexpr size_t kBaselineMinPoints = 3;

// The automatic baseline range of an amplifying curve: the cycles before
// its rise. It starts at kBaselineSkip (for curves of at least ten cycles)
// and ends kBaselineMargin points before the take-off: the first of the
// points, walking back from the steepest rise, that all stand above the
// baseline by more than kTakeOffNoise times its noise. The baseline is
// refitted to each new range until the range stays (kBaselineRounds times
// at most, which real curves never need). found is false when
// the rise leaves fewer than kBaselineMinPoints before it: the range is
// then the first of those points, and the curve's baseline is in error.
inline constexpr double kTakeOffNoise = 3;
inline constexpr size_t kBaselineMargin = 1;
inline constexpr size_t kBaselineRounds = 32;
struct BaselineRange {
    size_t begin = 0, end = 0;
    bool found = false;
};
BaselineRange AutoBaselineRange(const Series& cycles, const Series& fluor);

// The largest value of the corrected curve's three-point moving average:
// its plateau, or its last level when it has none.
double CurveTop(const Series& corrected);

// Whether an amplifying curve is still rising steeply at its last cycle:
// its rise over the last two cycles is more than kNoPlateauShare of its
// steepest rise over two cycles.
inline constexpr double kNoPlateauShare = 0.2;
bool StillRising(const Series& corrected);

// The fractional cycle at which the corrected curve first crosses the
// threshold and stays above it at the next point (a lone spike is no
// crossing), interpolated between the points on either side on a log scale
// (linearly when the lower one is not above zero). None when it never
// does, or when its first point is already above the threshold.
std::optional<double> CrossingCycle(const Series& cycles, const Series& corrected, double threshold);

// The top of a target's log-linear phase: how high its curves keep the
// growth they start with. The growth of every step from one cycle to the
// next, ln(F[c+1] / F[c]), is pooled over the target's curves (their
// corrected fluorescence) by the level of the step (its geometric mean, in
// bins of kGrowthBin decades, from floor up; a bin needs kGrowthBinSteps
// steps). The growth they start with is the median of the steps in the
// first decade above the floor; the top is the upper edge of the highest
// bin whose steps, with those of the bins on either side, have a median
// growth within kGrowthDrop of it. A sharp curve keeps its growth almost to its plateau; a logistic one
// loses it all along, and its top lies low. None without a bin.
inline constexpr double kGrowthBin = 0.1;
inline constexpr size_t kGrowthBinSteps = 3;
inline constexpr double kGrowthDrop = 0.03;
std::optional<double> LogLinearTop(const std::vector<const Series*>& curves, double floor);

// The window of linearity of a target: the band of corrected fluorescence
// [low, high] in which its curves grow exponentially, from the top of its
// log-linear phase down kWindowDecades decades, though never below
// kWindowFloorNoise times the target's baseline noise (the median of its
// curves'). Without a top (no curve rises far enough to measure it), the
// band starts at kWindowLowNoise times the noise and reaches
// kWindowDecades up, but no higher than kWindowTopShare of the target's
// plateau (the median of its curves' tops).
inline constexpr double kWindowLowNoise = 10;
inline constexpr double kWindowFloorNoise = 5;
inline constexpr double kWindowDecades = 1.2;
inline constexpr double kWindowTopShare = 0.1;
struct Band {
    double low = 0, high = 0;
};
Band WindowBand(double noise, std::optional<double> top, double plateau);

// The automatic threshold of a target: the geometric middle of its window,
// so that the Cq is read where the curves grow exponentially.
double BandThreshold(const Band& band);

// A curve's window: the points within the band on its first rise through
// it, ending at the last point at or below the band's top before the curve
// first passes it, and reaching back while the points stay within the
// band and keep rising. Empty (begin == end) when that holds fewer than
// kWindowMinPoints points.
inline constexpr size_t kWindowMinPoints = 3;
struct Window {
    size_t begin = 0, end = 0;
};
Window CurveWindow(const Series& corrected, const Band& band);

// The amplification factor per cycle over a window: e raised to the slope
// of the least-squares line of ln(corrected) on the cycle.
std::optional<double> WindowEfficiency(const Series& cycles, const Series& corrected, const Window& window);

// The mean efficiency of a target, leaving out its outliers: the wells
// whose efficiency lies further from the median of the target's
// efficiencies than OutlierBound, the larger of kEfficiencyOutlier and
// kEfficiencyOutlierSpread robust standard deviations (1.4826 times the
// median absolute deviation). Single wells scatter by a few hundredths, so
// the bound grows with the target's own scatter. outlier[i] is set for
// those left out. None without efficiencies.
inline constexpr double kEfficiencyOutlier = 0.05;
inline constexpr double kEfficiencyOutlierSpread = 3;
double OutlierBound(const std::vector<double>& efficiencies, double median);
std::optional<double> MeanEfficiency(const std::vector<double>& efficiencies, std::vector<bool>* outlier);

// Whether the Cq moves by more than kUnstableCycles (or is lost) when the
// baseline moves by kBaselineMove of its own level at the Cq, up or down.
inline constexpr double kBaselineMove = 0.05;
inline constexpr double kUnstableCycles = 1;
bool UnstableBaseline(const Series& cycles, const Series& corrected, double baselineLevel, double threshold, double cq);

// The median of values (none for none).
std::optional<double> Median(std::vector<double> values);

}  // namespace dz::qpcr

#endif
