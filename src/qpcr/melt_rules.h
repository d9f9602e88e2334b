// The rules of the melt analysis, each a small function of arrays: the
// judgement of the temperatures, the smoothing and the derivative, the
// background of the derivative, and the peaks. Temperatures and
// fluorescence are parallel arrays; ranges of points are [begin, end)
// indices.
#ifndef DOROVODOZ_SRC_QPCR_MELT_RULES_H
#define DOROVODOZ_SRC_QPCR_MELT_RULES_H

#include <cstddef>
#include <optional>
#include <vector>

#include "analysis_rules.h"

namespace dz::qpcr {

// The fewest points a melt curve is analysed with.
inline constexpr size_t kMeltMinPoints = 5;
// The largest fall of temperature that is no fault: real melts start with
// the block settling, a few tenths of a degree down before it climbs.
inline constexpr double kMeltMostFall = 1.0;

// What the temperatures of a melt curve allow: fewer than kMeltMinPoints
// points (kMeltTooFewPoints); a temperature that is not a finite number or
// lies beyond ±kMeltMostTemperature °C, one given twice, or one more than
// kMeltMostFall below a temperature before it (kMeltBadTemperatures). 0
// when the curve can be analysed.
inline constexpr double kMeltMostTemperature = 1000;
unsigned JudgeTemperatures(const Series& temperatures);

// The order that puts the points in rising temperature, equal ones (none,
// once judged) in their given order.
std::vector<size_t> RisingOrder(const Series& temperatures);

// The smoothed curve and its negative derivative −dF/dT per °C at every
// point: the weighted least-squares parabola in temperature through the
// points around it, read at the point. The weights are a Gaussian of the
// temperature difference whose full width at half maximum is the window;
// points beyond kSmoothReach standard deviations (weights under 5 %) are
// left out, but at least kSmoothMinPoints points take part (the nearest
// ones). A parabola keeps a symmetric peak of the derivative where it is,
// whatever the spacing; a window of 0 fits the kSmoothMinPoints nearest
// points alike.
inline constexpr size_t kSmoothMinPoints = 5;
inline constexpr double kSmoothReach = 2.5;
inline constexpr double kFwhmPerSigma = 2.3548200450309493;  // 2 sqrt(2 ln 2)
struct Derivative {
    Series smoothed, derivative;
};
Derivative SmoothedDerivative(const Series& temperatures, const Series& fluor, double window);

// The standard deviation of the derivative at point i for fluorescence of
// unit noise, from the same fit.
double DerivativeNoise(const Series& temperatures, double window, size_t i);

// The fits above are linear in the fluorescence: their weights depend on
// the temperatures alone, so the curves of a run read at the same
// temperatures share them. A Smoother holds them for one array of
// temperatures (rising) and one window.
class Smoother {
public:
    Smoother(const Series& temperatures, double window);
    const Series& Temperatures() const { return m_temperatures; }
    // The smoothed curve and its derivative, as SmoothedDerivative; fluor
    // has one value per temperature.
    Derivative Apply(const Series& fluor) const;
    // As DerivativeNoise.
    double Noise(size_t i) const;

private:
    Series m_temperatures;
    std::vector<size_t> m_begin, m_end;  // per point, the points its fit takes
    std::vector<size_t> m_first;         // per point, where its weights start in m_value and m_slope
    Series m_value, m_slope;             // the weights of the fit's value and slope
};

// The background of the derivative: a step from its level at the low end
// to its level at the high end, made in proportion to the area of the
// peaks already passed (a Shirley background). Bound dye fades as the
// temperature rises, so the derivative stands above zero before the melt;
// as the products melt, that slope goes with them. The low level is the
// median of the derivative over kBackgroundLow °C from kBackgroundSkip °C
// above the first temperature (the block settles at the start of a melt),
// the high level its median over the last kBackgroundHigh °C; each over at
// least kBackgroundEndPoints points. The step is refitted to the peaks'
// area until it moves by less than kBackgroundSettled of its height, at
// most kBackgroundRounds times.
inline constexpr double kBackgroundSkip = 2.0;
inline constexpr double kBackgroundLow = 5.0;
inline constexpr double kBackgroundHigh = 3.0;
inline constexpr size_t kBackgroundEndPoints = 3;
inline constexpr int kBackgroundRounds = 50;
inline constexpr double kBackgroundSettled = 1e-4;
Series StepBackground(const Series& temperatures, const Series& derivative);

// A peak of the derivative, the background removed.
struct MeltPeak {
    size_t top = 0;             // its highest point
    size_t begin = 0, end = 0;  // the points it spans
    double tm = 0, height = 0;  // the vertex of the parabola through the top three points
    double width = 0;           // at half height, interpolated between points
    double area = 0;            // over the points it spans, trapezoids of the positive values
};

// The peaks of a derivative (the background removed): local maxima that
// stand more than kPeakNoise times the derivative's noise (noise[i], read
// at the local maxima only, times the fluorescence's noise) above zero,
// and as far above the higher of the lowest points on either side before
// the curve rises above them again (their prominence). A peak spans the
// points from its top down to where the derivative reaches zero, or to its
// lowest point between it and the next peak, on either side. Tallest
// (by the vertex's height) first.
inline constexpr double kPeakNoise = 8;
std::vector<MeltPeak> FindPeaks(const Series& temperatures, const Series& derivative, const Series& noise,
                                double fluorNoise);

// The peaks kept: those whose share of the summed area reaches
// minimumShare (the others dropped), then shares over the peaks kept.
// shares[i] belongs to the i-th peak kept; the order is kept.
std::vector<MeltPeak> KeepPeaks(std::vector<MeltPeak> peaks, double minimumShare, std::vector<double>* shares);

// The flags of the peaks kept (tallest first) and their shares.
inline constexpr double kSeveralProductsShare = 0.10;
inline constexpr double kPrimerDimerBelow = 78.0;
inline constexpr double kTmTolerance = 1.0;
unsigned PeakFlags(const std::vector<MeltPeak>& peaks, const std::vector<double>& shares,
                   std::optional<double> expectedTm);

}  // namespace dz::qpcr

#endif
