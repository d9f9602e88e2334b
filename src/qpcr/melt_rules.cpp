#include "melt_rules.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "dorovodoz/qpcr/qpcr.h"

namespace dz::qpcr {

unsigned JudgeTemperatures(const Series& temperatures) {
    if (temperatures.size() < kMeltMinPoints) return kMeltTooFewPoints;
    double highest = -INFINITY;
    for (double t : temperatures) {
        if (!std::isfinite(t) || t < highest - kMeltMostFall) return kMeltBadTemperatures;
        highest = std::max(highest, t);
    }
    Series sorted = temperatures;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return kMeltBadTemperatures;
    return 0;
}

std::vector<size_t> RisingOrder(const Series& temperatures) {
    std::vector<size_t> order(temperatures.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return temperatures[a] < temperatures[b]; });
    return order;
}

Derivative SmoothedDerivative(const Series& temperatures, const Series& fluor, double window) {
    const size_t n = std::min(temperatures.size(), fluor.size());
    Derivative out;
    out.smoothed.assign(n, 0);
    out.derivative.assign(n, 0);
    out.noise.assign(n, 0);
    if (n < 3) return out;
    // Gaussian weights of full width at half maximum `window`, over three
    // standard deviations on either side.
    const double sigma = std::isfinite(window) && window > 0 ? window / kFwhmPerSigma : 0;
    const double half = 3 * sigma;
    const size_t least = std::min(n, kSmoothMinPoints);
    size_t lo = 0, hi = 0;  // the points within the window: [lo, hi)
    for (size_t i = 0; i < n; ++i) {
        const double t = temperatures[i];
        while (temperatures[lo] < t - half) ++lo;
        if (hi < i + 1) hi = i + 1;
        while (hi < n && temperatures[hi] <= t + half) ++hi;
        size_t a = lo, b = hi;
        while (b - a < least) {
            // The nearer of the two neighbours joins.
            if (a == 0)
                ++b;
            else if (b == n)
                --a;
            else if (t - temperatures[a - 1] <= temperatures[b] - t)
                --a;
            else
                ++b;
        }
        double s[5] = {0, 0, 0, 0, 0}, r[3] = {0, 0, 0}, v[5] = {0, 0, 0, 0, 0};
        for (size_t j = a; j < b; ++j) {
            const double x = temperatures[j] - t, y = fluor[j];
            const double weight = sigma > 0 ? std::exp(-x * x / (2 * sigma * sigma)) : 1;
            double p = weight;
            for (int k = 0; k < 5; ++k) {
                s[k] += p;
                v[k] += p * weight;
                if (k < 3) r[k] += p * y;
                p *= x;
            }
        }
        // The normal equations of y = c0 + c1 x + c2 x², solved by their
        // inverse.
        const double m00 = s[0], m01 = s[1], m02 = s[2], m11 = s[2], m12 = s[3], m22 = s[4];
        const double c00 = m11 * m22 - m12 * m12, c01 = m02 * m12 - m01 * m22, c02 = m01 * m12 - m02 * m11;
        const double c11 = m00 * m22 - m02 * m02, c12 = m01 * m02 - m00 * m12;
        const double det = m00 * c00 + m01 * c01 + m02 * c02;
        if (!(std::fabs(det) > 0)) continue;
        out.smoothed[i] = (c00 * r[0] + c01 * r[1] + c02 * r[2]) / det;
        out.derivative[i] = -(c01 * r[0] + c11 * r[1] + c12 * r[2]) / det;
        // The slope's variance for unit noise: g' (X'W²X) g, g its row of
        // the inverse.
        const double g0 = c01 / det, g1 = c11 / det, g2 = c12 / det;
        const double var = g0 * (g0 * v[0] + 2 * g1 * v[1] + 2 * g2 * v[2]) + g1 * (g1 * v[2] + 2 * g2 * v[3]) +
                           g2 * g2 * v[4];
        out.noise[i] = std::sqrt(std::max(0.0, var));
    }
    return out;
}

namespace {

// The median of the values at points [begin, end).
double MedianOf(const Series& values, size_t begin, size_t end) {
    return Median(Series(values.begin() + static_cast<std::ptrdiff_t>(begin),
                         values.begin() + static_cast<std::ptrdiff_t>(end)))
        .value_or(0);
}

}  // namespace

Series StepBackground(const Series& temperatures, const Series& derivative) {
    const size_t n = std::min(temperatures.size(), derivative.size());
    Series background(n, 0);
    if (n == 0) return background;
    // The levels of the two ends, each over at least kBackgroundEndPoints
    // points.
    const size_t least = std::min(n, kBackgroundEndPoints);
    size_t lowBegin = 0;
    while (lowBegin + least < n && temperatures[lowBegin] < temperatures[0] + kBackgroundSkip) ++lowBegin;
    size_t lowEnd = lowBegin;
    while (lowEnd < n && (lowEnd < lowBegin + least || temperatures[lowEnd] <= temperatures[lowBegin] + kBackgroundLow))
        ++lowEnd;
    size_t highBegin = n;
    while (highBegin > 0 && (n - highBegin < least || temperatures[highBegin - 1] >= temperatures[n - 1] - kBackgroundHigh))
        --highBegin;
    const double lowLevel = MedianOf(derivative, lowBegin, lowEnd), highLevel = MedianOf(derivative, highBegin, n);
    // From the high level, the step up to the low level grows with the
    // area of the peaks above it, refitted as the background moves.
    std::fill(background.begin(), background.end(), highLevel);
    Series above(n, 0);  // the area of the peaks from each point to the high end
    for (int round = 0; round < kBackgroundRounds; ++round) {
        above[n - 1] = 0;
        for (size_t i = n - 1; i > 0; --i) {
            const double a = std::max(0.0, derivative[i - 1] - background[i - 1]);
            const double b = std::max(0.0, derivative[i] - background[i]);
            above[i - 1] = above[i] + (a + b) / 2 * (temperatures[i] - temperatures[i - 1]);
        }
        const double total = above[0];
        if (!(total > 0)) break;
        double moved = 0;
        for (size_t i = 0; i < n; ++i) {
            const double next = highLevel + (lowLevel - highLevel) * above[i] / total;
            moved = std::max(moved, std::fabs(next - background[i]));
            background[i] = next;
        }
        if (moved <= kBackgroundSettled * std::fabs(lowLevel - highLevel)) break;
    }
    return background;
}

namespace {

// The vertex of the parabola through three points, kept between the
// outer two.
void Vertex(double x0, double y0, double x1, double y1, double x2, double y2, double* x, double* y) {
    *x = x1;
    *y = y1;
    const double d01 = (y1 - y0) / (x1 - x0), d12 = (y2 - y1) / (x2 - x1);
    const double c = (d12 - d01) / (x2 - x0);  // the parabola's x² coefficient
    if (!(c < 0)) return;
    // y = y1 + b (x - x1) + c (x - x1)², with b the slope at x1.
    const double b = d01 + c * (x1 - x0);
    const double at = std::clamp(x1 - b / (2 * c), x0, x2);
    *x = at;
    *y = y1 + b * (at - x1) + c * (at - x1) * (at - x1);
}

}  // namespace

std::vector<MeltPeak> FindPeaks(const Series& temperatures, const Series& d, const Series& noise, double fluorNoise) {
    const size_t n = std::min({temperatures.size(), d.size(), noise.size()});
    std::vector<size_t> candidates;
    for (size_t i = 1; i + 1 < n; ++i)
        if (d[i] > 0 && d[i] >= d[i - 1] && d[i] > d[i + 1]) candidates.push_back(i);
    std::stable_sort(candidates.begin(), candidates.end(), [&](size_t a, size_t b) { return d[a] > d[b]; });
    std::vector<MeltPeak> peaks;
    if (candidates.empty()) return peaks;
    // A noiseless curve still has rounding ripples where it is flat.
    const double least = 1e-6 * d[candidates.front()];
    std::vector<size_t> tops;  // kept, in the order of points
    for (size_t c : candidates) {
        const double floor = std::max(kPeakNoise * noise[c] * fluorNoise, least);
        if (!(d[c] > floor)) continue;
        // Its prominence: how far it stands above the higher of the lowest
        // points on either side before the curve rises above it again.
        double leftLow = d[c], rightLow = d[c];
        for (size_t j = c; j > 0 && d[j - 1] <= d[c]; --j) leftLow = std::min(leftLow, d[j - 1]);
        for (size_t j = c; j + 1 < n && d[j + 1] <= d[c]; ++j) rightLow = std::min(rightLow, d[j + 1]);
        if (!(d[c] - std::max(leftLow, rightLow) > floor)) continue;
        tops.insert(std::lower_bound(tops.begin(), tops.end(), c), c);
    }
    for (size_t k = 0; k < tops.size(); ++k) {
        const size_t top = tops[k];
        // The lowest points between this peak and its neighbours bound it.
        size_t limitLeft = 0, limitRight = n - 1;
        if (k > 0)
            limitLeft = static_cast<size_t>(std::min_element(d.begin() + static_cast<std::ptrdiff_t>(tops[k - 1]),
                                                             d.begin() + static_cast<std::ptrdiff_t>(top)) -
                                            d.begin());
        if (k + 1 < tops.size())
            limitRight = static_cast<size_t>(std::min_element(d.begin() + static_cast<std::ptrdiff_t>(top),
                                                              d.begin() + static_cast<std::ptrdiff_t>(tops[k + 1])) -
                                             d.begin());
        MeltPeak p;
        p.top = top;
        size_t j = top, m = top;
        while (j > limitLeft && d[j] > 0) --j;
        while (m < limitRight && d[m] > 0) ++m;
        p.begin = j;
        p.end = m + 1;
        Vertex(temperatures[top - 1], d[top - 1], temperatures[top], d[top], temperatures[top + 1], d[top + 1], &p.tm,
               &p.height);
        for (size_t i = p.begin; i + 1 < p.end; ++i)
            p.area += (std::max(0.0, d[i]) + std::max(0.0, d[i + 1])) / 2 * (temperatures[i + 1] - temperatures[i]);
        // The width where the peak crosses half its height on either side.
        const double half = p.height / 2;
        double left = temperatures[p.begin], right = temperatures[p.end - 1];
        for (size_t i = top; i > p.begin; --i)
            if (d[i - 1] < half) {
                left = temperatures[i - 1] + (half - d[i - 1]) / (d[i] - d[i - 1]) * (temperatures[i] - temperatures[i - 1]);
                break;
            }
        for (size_t i = top; i + 1 < p.end; ++i)
            if (d[i + 1] < half) {
                right = temperatures[i] + (d[i] - half) / (d[i] - d[i + 1]) * (temperatures[i + 1] - temperatures[i]);
                break;
            }
        p.width = right - left;
        peaks.push_back(p);
    }
    std::stable_sort(peaks.begin(), peaks.end(), [](const MeltPeak& a, const MeltPeak& b) { return a.height > b.height; });
    return peaks;
}

std::vector<MeltPeak> KeepPeaks(std::vector<MeltPeak> peaks, double minimumShare, std::vector<double>* shares) {
    double total = 0;
    for (const MeltPeak& p : peaks) total += p.area;
    std::vector<MeltPeak> kept;
    double keptArea = 0;
    for (const MeltPeak& p : peaks)
        if (total > 0 && p.area / total >= minimumShare) {
            kept.push_back(p);
            keptArea += p.area;
        }
    shares->clear();
    for (const MeltPeak& p : kept) shares->push_back(keptArea > 0 ? p.area / keptArea : 0);
    return kept;
}

unsigned PeakFlags(const std::vector<MeltPeak>& peaks, const std::vector<double>& shares,
                   std::optional<double> expectedTm) {
    if (peaks.empty()) return kMeltNoMelt;
    unsigned flags = 0;
    for (size_t i = 1; i < peaks.size() && i < shares.size(); ++i)
        if (shares[i] >= kSeveralProductsShare) flags |= kMeltSeveralProducts;
    for (const MeltPeak& p : peaks) {
        if (p.tm >= kPrimerDimerBelow) continue;
        const bool expected =
            expectedTm && *expectedTm < kPrimerDimerBelow && std::fabs(p.tm - *expectedTm) <= kTmTolerance;
        if (!expected) flags |= kMeltPrimerDimer;
    }
    if (expectedTm && std::fabs(peaks.front().tm - *expectedTm) > kTmTolerance) flags |= kMeltUnexpectedTm;
    return flags;
}

}  // namespace dz::qpcr
