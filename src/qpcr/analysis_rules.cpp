/*
 * Implements the qPCR analysis rules as stateless functions over parallel cycle and fluorescence
 * arrays, with ranges as [begin, end) indices clipped to the shorter array. FitLine and Median are
 * the shared building blocks. Baselines, amplification tests and efficiencies rest on
 * least-squares fits, while point noise and the efficiency outlier bound rest on medians and
 * median absolute deviations. From a curve's corrected fluorescence, the band, threshold, window,
 * efficiency and crossing functions derive the values a target's Cq and efficiency are read from.
 */
#include "analysis_rules.h"

#include <algorithm>
#include <cmath>

namespace dz::qpcr {

// An empty range returns a fit with n = 0. When every x is equal, sxx is 0 and the slope falls to
// 0. Example: x = 1,2,3 and y = 2,4,6 give mx 2, my 4, sxx 2, sxy 4, so slope 2 and intercept 0.
LineFit FitLine(const Series& x, const Series& y, size_t begin, size_t end) {
    LineFit fit;
    end = std::min({end, x.size(), y.size()});
    if (begin >= end) return fit;
    fit.n = end - begin;
    double mx = 0, my = 0;
    for (size_t i = begin; i < end; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= static_cast<double>(fit.n);
    my /= static_cast<double>(fit.n);
    double sxx = 0, sxy = 0;
    for (size_t i = begin; i < end; ++i) {
        sxx += (x[i] - mx) * (x[i] - mx);
        sxy += (x[i] - mx) * (y[i] - my);
    }
    fit.slope = sxx > 0 ? sxy / sxx : 0;
    fit.intercept = my - fit.slope * mx;
    // residualSd and slopeSe need n - 2 degrees of freedom, so they stay 0 for one or two points.
    if (fit.n > 2) {
        double ss = 0;
        for (size_t i = begin; i < end; ++i) {
            const double r = y[i] - fit.intercept - fit.slope * x[i];
            ss += r * r;
        }
        fit.residualSd = std::sqrt(ss / static_cast<double>(fit.n - 2));
        fit.slopeSe = sxx > 0 ? fit.residualSd / std::sqrt(sxx) : 0;
    }
    return fit;
}

Baseline FitBaseline(const Series& cycles, const Series& fluor, size_t begin, size_t end) {
    Baseline baseline;
    end = std::min({end, cycles.size(), fluor.size()});
    if (begin >= end) return baseline;
    const LineFit line = FitLine(cycles, fluor, begin, end);
    const size_t n = end - begin;
    // The line is kept only when it is significant. For example, slope 0.6 with standard error 0.1
    // gives t = 6 ≥ kDriftT. A perfectly straight run has slopeSe 0 and falls to the mean.
    if (n >= kDriftPoints && line.slopeSe > 0 && std::fabs(line.slope) >= kDriftT * line.slopeSe) {
        baseline.intercept = line.intercept;
        baseline.slope = line.slope;
        baseline.noise = line.residualSd;
        return baseline;
    }
    double mean = 0;
    for (size_t i = begin; i < end; ++i) mean += fluor[i];
    mean /= static_cast<double>(n);
    double ss = 0;
    for (size_t i = begin; i < end; ++i) ss += (fluor[i] - mean) * (fluor[i] - mean);
    baseline.intercept = mean;
    // This is the sample deviation with n - 1. One point gives noise 0, and the slope stays 0 for
    // a mean baseline.
    baseline.noise = n > 1 ? std::sqrt(ss / static_cast<double>(n - 1)) : 0;
    return baseline;
}

// values is taken by copy because nth_element reorders it. For an even count, nth_element leaves
// everything before half no larger than values[half], so the lower middle is the first half's
// maximum. Example: {4,1,3,2} gives 3 and 2, so the median is 2.5.
std::optional<double> Median(std::vector<double> values) {
    if (values.empty()) return std::nullopt;
    const size_t half = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(half), values.end());
    double median = values[half];
    if (values.size() % 2 == 0)
        median = (median + *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(half))) / 2;
    return median;
}

double PointNoise(const Series& fluor) {
    if (fluor.size() < 3) return 0;
    std::vector<double> second;
    second.reserve(fluor.size() - 2);
    for (size_t i = 1; i + 1 < fluor.size(); ++i) second.push_back(fluor[i + 1] - 2 * fluor[i] + fluor[i - 1]);
    // At least three points give at least one second difference, so the dereference holds.
    const double centre = *Median(second);
    for (double& d : second) d = std::fabs(d - centre);
    // A second difference of independent noise has six times its variance.
    return 1.4826 * *Median(second) / std::sqrt(6.0);
}

namespace {

// Curves under ten points keep their first cycles.
size_t SkipOf(size_t n) { return n >= 10 ? kBaselineSkip : 0; }

double Mean(const Series& values, size_t begin, size_t end) {
    double sum = 0;
    for (size_t i = begin; i < end; ++i) sum += values[i];
    return end > begin ? sum / static_cast<double>(end - begin) : 0;
}

}  // namespace

bool Amplifies(const Series& cycles, const Series& fluor) {
    const size_t n = std::min(cycles.size(), fluor.size());
    const size_t skip = SkipOf(n);
    // At least four points after the skip are needed.
    if (n < skip + 4) return false;
    const double noise = PointNoise(fluor);
    // The floor of 1e-12 times the mean level keeps the bar above zero on a noise-free curve.
    // Example: noise 0.5 gives a bar of 6.
    const double bar = kAmplifyNoise * std::max(noise, 1e-12 * std::fabs(Mean(fluor, skip, n)));
    const LineFit line = FitLine(cycles, fluor, skip, n);
    bool above = false;
    // The search stops at the first run of three successive points that all sit more than bar
    // above the line.
    for (size_t i = skip; i + 2 < n && !above; ++i) {
        above = true;
        for (size_t k = i; k < i + 3; ++k)
            if (fluor[k] - line.intercept - line.slope * cycles[k] <= bar) above = false;
    }
    // The end-to-start rise compares the means of the last three points and of the first three
    // after the skip.
    if (!above || Mean(fluor, n - 3, n) - Mean(fluor, skip, skip + 3) <= bar) return false;
    // A rise, not a step: two successive cycles each climb by more than
    // the take-off's share of the noise.
    const double climb = kTakeOffNoise * std::max(noise, 1e-12 * std::fabs(Mean(fluor, skip, n)));
    // Starting at skip + 2 keeps i - 2 within the points after the skip.
    for (size_t i = skip + 2; i < n; ++i)
        if (fluor[i] - fluor[i - 1] > climb && fluor[i - 1] - fluor[i - 2] > climb) return true;
    return false;
}

BaselineRange AutoBaselineRange(const Series& cycles, const Series& fluor) {
    BaselineRange range;
    const size_t n = std::min(cycles.size(), fluor.size());
    range.begin = SkipOf(n);
    range.end = n;
    // A curve too short to hold a baseline and a rise gets at most kBaselineMinPoints points, with
    // found left false.
    if (n < range.begin + kBaselineMinPoints + 2) {
        range.end = std::min(n, range.begin + kBaselineMinPoints);
        return range;
    }
    // The steepest rise, over two cycles.
    size_t steepest = range.begin + 1;
    // The strict > keeps the earliest of equal two-cycle rises.
    for (size_t i = range.begin + 1; i + 1 < n; ++i)
        if (fluor[i + 1] - fluor[i - 1] > fluor[steepest + 1] - fluor[steepest - 1]) steepest = i;
    size_t end = steepest;
    // Each round refits over [begin, end), walks back from the steepest point while points exceed
    // the baseline, and sets end one margin before the take-off. It stops when end no longer
    // changes or gets too short. Example: begin 2 and steepest 20, take-off 15, gives end 14; the
    // next round fits [2, 14).
    for (size_t round = 0; round < kBaselineRounds; ++round) {
        if (end < range.begin + kBaselineMinPoints) break;
        const Baseline baseline = FitBaseline(cycles, fluor, range.begin, end);
        // The bar uses the larger of the fitted noise and the point-to-point noise, so a baseline
        // that happens to be smooth cannot make it tiny.
        const double bar = kTakeOffNoise * std::max(baseline.noise, PointNoise(fluor));
        size_t takeOff = steepest;
        while (takeOff > range.begin && fluor[takeOff - 1] - baseline.At(cycles[takeOff - 1]) > bar) --takeOff;
        const size_t next = takeOff > range.begin + kBaselineMargin ? takeOff - kBaselineMargin : range.begin;
        if (next == end) break;
        end = next;
    }
    // Without enough points before the rise, the range falls back to the first kBaselineMinPoints
    // points from begin.
    range.found = end >= range.begin + kBaselineMinPoints;
    range.end = range.found ? end : std::min(n, range.begin + kBaselineMinPoints);
    return range;
}

// Averaging three points damps a lone spike. Example: {0,9,0,3,3,3} averages to 3,4,2,3, so the
// top is 4, not 9.
double CurveTop(const Series& corrected) {
    if (corrected.empty()) return 0;
    if (corrected.size() < 3) return *std::max_element(corrected.begin(), corrected.end());
    double top = -HUGE_VAL;
    for (size_t i = 1; i + 1 < corrected.size(); ++i)
        top = std::max(top, (corrected[i - 1] + corrected[i] + corrected[i + 1]) / 3);
    return top;
}

bool StillRising(const Series& corrected) {
    const size_t n = corrected.size();
    if (n < 3) return false;
    double steepest = 0;
    for (size_t i = 2; i < n; ++i) steepest = std::max(steepest, corrected[i] - corrected[i - 2]);
    // steepest starts at 0, so a flat or falling curve returns false. Example: steepest 10 and
    // last rise 3 > 2 gives true.
    return steepest > 0 && corrected[n - 1] - corrected[n - 3] > kNoPlateauShare * steepest;
}

// i is the first point at or above the threshold whose next point (if any) is too. The point
// before it is then below the threshold.
std::optional<double> CrossingCycle(const Series& cycles, const Series& corrected, double threshold) {
    const size_t n = std::min(cycles.size(), corrected.size());
    for (size_t i = 0; i < n; ++i) {
        if (corrected[i] < threshold) continue;
        if (i + 1 < n && corrected[i + 1] < threshold) continue;
        if (i == 0) return std::nullopt;
        const double low = corrected[i - 1], high = corrected[i];
        double share = 0;
        // Log interpolation suits exponential growth. Example: low 1, high 4 and threshold 2 give
        // share ln 2 / ln 4 = 0.5. The clamp keeps rounding inside the interval.
        if (low > 0 && threshold > 0)
            share = std::log(threshold / low) / std::log(high / low);
        else
            share = (threshold - low) / (high - low);
        return cycles[i - 1] + std::clamp(share, 0.0, 1.0) * (cycles[i] - cycles[i - 1]);
    }
    return std::nullopt;
}

std::optional<double> LogLinearTop(const std::vector<const Series*>& curves, double floor) {
    // The negated test also rejects a NaN floor.
    if (!(floor > 0)) return std::nullopt;
    const double base = std::log10(floor);
    std::vector<std::vector<double>> bins;
    for (const Series* curve : curves)
        for (size_t c = 0; c + 1 < curve->size(); ++c) {
            const double a = (*curve)[c], b = (*curve)[c + 1];
            if (!(a > floor && b > floor)) continue;
            // The level is the step's geometric mean, in decades above the floor. Example: floor 1
            // with a = 10 and b = 20 gives level 1.15, so bin 11 and growth ln 2.
            const double level = (std::log10(a) + std::log10(b)) / 2 - base;
            const auto bin = static_cast<size_t>(level / kGrowthBin);
            if (bin >= 200) continue;  // beyond 20 decades: not a curve
            if (bins.size() <= bin) bins.resize(bin + 1);
            bins[bin].push_back(std::log(b / a));
        }
    std::vector<double> first;
    // With kGrowthBin 0.1, one decade is ten bins.
    const auto decade = static_cast<size_t>(1 / kGrowthBin + 0.5);
    for (size_t bin = 0; bin < std::min(decade, bins.size()); ++bin)
        first.insert(first.end(), bins[bin].begin(), bins[bin].end());
    const std::optional<double> start = Median(first);
    // The starting growth must be positive, or nothing grows.
    if (!start || !(*start > 0)) return std::nullopt;
    // From the top down, the first bin whose growth (with its neighbours')
    // is still the starting one.
    for (size_t bin = bins.size(); bin-- > 0;) {
        std::vector<double> steps;
        for (size_t near = bin > 0 ? bin - 1 : 0; near <= bin + 1 && near < bins.size(); ++near)
            steps.insert(steps.end(), bins[near].begin(), bins[near].end());
        // A bin needs three steps of its own and nine across itself and its neighbours.
        if (bins[bin].size() < kGrowthBinSteps || steps.size() < 3 * kGrowthBinSteps) continue;
        // With a start of 0.69, a median of at least 0.669 passes. The result is the bin's upper
        // edge, so bin 11 with floor 1 gives 10^1.2.
        if (*Median(steps) >= *start * (1 - kGrowthDrop))
            return floor * std::pow(10.0, static_cast<double>(bin + 1) * kGrowthBin);
    }
    return std::nullopt;
}

// The width 10^1.2 is about 15.85. With top 1000, the band is [max(63.1, 5·noise), 1000]. Without
// a top, noise 2 and plateau 1000 give [20, 317], capped to [10, 100].
Band WindowBand(double noise, std::optional<double> top, double plateau) {
    Band band;
    const double width = std::pow(10.0, kWindowDecades);
    if (top) {
        band.high = *top;
        band.low = std::max(*top / width, kWindowFloorNoise * noise);
        return band;
    }
    band.low = kWindowLowNoise * noise;
    band.high = band.low * width;
    const double cap = kWindowTopShare * plateau;
    if (band.high > cap) {
        band.high = cap;
        band.low = std::max(cap / width, kWindowFloorNoise * noise);
    }
    return band;
}

// This is the geometric mean of the band's edges: [10, 1000] gives 100.
double BandThreshold(const Band& band) { return std::sqrt(band.low * band.high); }

Window CurveWindow(const Series& corrected, const Band& band) {
    Window window;
    const size_t n = corrected.size();
    size_t passed = 0;
    while (passed < n && corrected[passed] <= band.high) ++passed;
    if (passed == 0 || passed == n) return window;
    size_t begin = passed - 1;
    if (corrected[begin] < band.low) return window;
    while (begin > 0 && corrected[begin - 1] >= band.low && corrected[begin - 1] < corrected[begin]) --begin;
    if (passed - begin < kWindowMinPoints) return window;
    window.begin = begin;
    window.end = passed;
    return window;
}

std::optional<double> WindowEfficiency(const Series& cycles, const Series& corrected, const Window& window) {
    if (window.end <= window.begin || window.end - window.begin < 2 || window.end > corrected.size() ||
        window.end > cycles.size())
        return std::nullopt;
    // ln F has the variance noise² / F²: each point weighs F².
    double sw = 0, sx = 0, sy = 0;
    for (size_t i = window.begin; i < window.end; ++i) {
        // A non-positive point has no logarithm, so the whole window fails.
        if (!(corrected[i] > 0)) return std::nullopt;
        const double w = corrected[i] * corrected[i];
        sw += w;
        sx += w * cycles[i];
        sy += w * std::log(corrected[i]);
    }
    const double mx = sx / sw, my = sy / sw;
    double sxx = 0, sxy = 0;
    for (size_t i = window.begin; i < window.end; ++i) {
        const double w = corrected[i] * corrected[i];
        sxx += w * (cycles[i] - mx) * (cycles[i] - mx);
        sxy += w * (cycles[i] - mx) * (std::log(corrected[i]) - my);
    }
    if (!(sxx > 0)) return std::nullopt;
    // Example: a curve that exactly doubles has ln F slope ln 2, so efficiency 2.
    const double efficiency = std::exp(sxy / sxx);
    if (!std::isfinite(efficiency)) return std::nullopt;
    return efficiency;
}

double OutlierBound(const std::vector<double>& efficiencies, double median) {
    std::vector<double> deviations;
    deviations.reserve(efficiencies.size());
    for (double e : efficiencies) deviations.push_back(std::fabs(e - median));
    // Example: 1.9, 1.95 and 2.0 with median 1.95 have MAD 0.05, so the bound is max(0.05, 0.222)
    // = 0.222. No efficiencies give 0.05.
    return std::max(kEfficiencyOutlier, kEfficiencyOutlierSpread * 1.4826 * Median(deviations).value_or(0));
}

std::optional<double> MeanEfficiency(const std::vector<double>& efficiencies, std::vector<bool>* outlier) {
    // outlier must be non-null. It is reset to one false per efficiency.
    outlier->assign(efficiencies.size(), false);
    const std::optional<double> median = Median(efficiencies);
    if (!median) return std::nullopt;
    const double bound = OutlierBound(efficiencies, *median);
    double sum = 0;
    size_t kept = 0;
    for (size_t i = 0; i < efficiencies.size(); ++i) {
        if (std::fabs(efficiencies[i] - *median) > bound) {
            (*outlier)[i] = true;
            continue;
        }
        sum += efficiencies[i];
        ++kept;
    }
    // When every well is an outlier, the median is returned instead of a mean.
    return kept > 0 ? std::optional<double>(sum / static_cast<double>(kept)) : median;
}

bool UnstableBaseline(const Series& cycles, const Series& corrected, double baselineLevel, double threshold,
                      double cq) {
    // The curve is shifted by plus and minus 5% of the baseline's magnitude. Example: level 200
    // gives shifts of ±10. Losing the crossing under either shift counts as unstable.
    const double move = kBaselineMove * std::fabs(baselineLevel);
    for (double shift : {move, -move}) {
        Series moved(corrected);
        for (double& v : moved) v -= shift;
        const std::optional<double> other = CrossingCycle(cycles, moved, threshold);
        if (!other || std::fabs(*other - cq) > kUnstableCycles) return true;
    }
    return false;
}

}  // namespace dz::qpcr
