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
        if (!std::isfinite(t) || std::fabs(t) > kMeltMostTemperature || t < highest - kMeltMostFall)
            return kMeltBadTemperatures;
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
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return temperatures[a] < temperatures[b]; });
    return order;
}

namespace {

// e^−z for z ≥ 0. Up to z = 4.5 (three standard deviations, past the
// reach of the smoothing's weights) without a call to exp(): e^−z =
// (e^−z/16)^16, the inner one by its Taylor series to the 4th power, a
// relative error under 3·10⁻⁴, far below what moves a fit.
double Gaussian(double z) {
    if (z > 4.5) return std::exp(-z);
    const double y = -z / 16;
    double p = 1 + y * (1 + y * (1.0 / 2 + y * (1.0 / 6 + y * (1.0 / 24))));
    p *= p;
    p *= p;
    p *= p;
    return p * p;
}

// The points a fit at point i takes: those within kSmoothReach standard
// deviations, but at least the kSmoothMinPoints nearest.
void FitPoints(const Series& temperatures, size_t n, size_t i, double half, size_t* a, size_t* b) {
    const double t = temperatures[i];
    *a = static_cast<size_t>(
        std::lower_bound(temperatures.begin(), temperatures.begin() + static_cast<std::ptrdiff_t>(i), t - half) -
        temperatures.begin());
    *b = static_cast<size_t>(std::upper_bound(temperatures.begin() + static_cast<std::ptrdiff_t>(i),
                                              temperatures.begin() + static_cast<std::ptrdiff_t>(n), t + half) -
                             temperatures.begin());
    const size_t least = std::min(n, kSmoothMinPoints);
    while (*b - *a < least) {
        // The nearer of the two neighbours joins.
        if (*a == 0)
            ++*b;
        else if (*b == n)
            --*a;
        else if (t - temperatures[*a - 1] <= temperatures[*b] - t)
            --*a;
        else
            ++*b;
    }
}

double SigmaOf(double window) { return std::isfinite(window) && window > 0 ? window / kFwhmPerSigma : 0; }

// The inverse's cofactors of the normal equations of y = c0 + c1 x + c2 x²
// from the weighted sums Σw·x^k, k to 4, and their determinant.
struct Cofactors {
    double c00, c01, c02, c11, c12, det;
};
Cofactors Invert(double s0, double s1, double s2, double s3, double s4) {
    Cofactors c;
    c.c00 = s2 * s4 - s3 * s3;
    c.c01 = s2 * s3 - s1 * s4;
    c.c02 = s1 * s3 - s2 * s2;
    c.c11 = s0 * s4 - s2 * s2;
    c.c12 = s1 * s2 - s0 * s3;
    c.det = s0 * c.c00 + s1 * c.c01 + s2 * c.c02;
    return c;
}

}  // namespace

Smoother::Smoother(const Series& temperatures, double window) : m_temperatures(temperatures) {
    const size_t n = temperatures.size();
    m_begin.assign(n, 0);
    m_end.assign(n, 0);
    m_first.assign(n + 1, 0);
    if (n < 3) return;
    const double sigma = SigmaOf(window), half = kSmoothReach * sigma;
    const double scale = sigma > 0 ? 1 / (2 * sigma * sigma) : 0;
    // Every point takes about as many points as the first full window.
    {
        size_t a = 0, b = 0;
        FitPoints(temperatures, n, n / 2, half, &a, &b);
        m_value.reserve(n * (b - a + 2));
        m_slope.reserve(n * (b - a + 2));
    }
    for (size_t i = 0; i < n; ++i) {
        size_t a = 0, b = 0;
        FitPoints(temperatures, n, i, half, &a, &b);
        m_begin[i] = a;
        m_end[i] = b;
        m_first[i] = m_value.size();
        // Σw·x^k (k to 4), x the distance in temperature; the weights
        // kept in m_value meanwhile.
        const double t = temperatures[i];
        double s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0;
        for (size_t j = a; j < b; ++j) {
            const double x = temperatures[j] - t;
            const double w = sigma > 0 ? Gaussian(x * x * scale) : 1;
            m_value.push_back(w);
            const double w1 = w * x, w2 = w1 * x, w3 = w2 * x;
            s0 += w;
            s1 += w1;
            s2 += w2;
            s3 += w3;
            s4 += w3 * x;
        }
        // The fit's value and slope at the point are sums of the
        // fluorescence, each point weighted by w times its row of the
        // inverse of the normal equations.
        const Cofactors c = Invert(s0, s1, s2, s3, s4);
        double inverse = std::fabs(c.det) > 0 ? 1 / c.det : 0;
        if (!std::isfinite(inverse)) inverse = 0;  // points too close to fit apart
        for (size_t k = m_first[i], j = a; j < b; ++k, ++j) {
            const double x = temperatures[j] - t, w = m_value[k] * inverse;
            m_value[k] = w * (c.c00 + x * (c.c01 + x * c.c02));
            m_slope.push_back(w * (c.c01 + x * (c.c11 + x * c.c12)));
        }
    }
    m_first[n] = m_value.size();
}

Derivative Smoother::Apply(const Series& fluor) const {
    const size_t n = std::min(m_temperatures.size(), fluor.size());
    Derivative out;
    out.smoothed.assign(n, 0);
    out.derivative.assign(n, 0);
    if (n < 3 || fluor.size() != m_temperatures.size()) return out;
    for (size_t i = 0; i < n; ++i) {
        double value = 0, slope = 0;
        const double* y = fluor.data() + m_begin[i];
        const double* a = m_value.data() + m_first[i];
        const double* b = m_slope.data() + m_first[i];
        for (size_t k = 0, count = m_end[i] - m_begin[i]; k < count; ++k) {
            value += a[k] * y[k];
            slope += b[k] * y[k];
        }
        out.smoothed[i] = value;
        out.derivative[i] = -slope;
    }
    return out;
}

double Smoother::Noise(size_t i) const {
    if (i + 1 >= m_first.size()) return 0;
    double sum = 0;
    for (size_t k = m_first[i]; k < m_first[i + 1]; ++k) sum += m_slope[k] * m_slope[k];
    return std::sqrt(sum);
}

Derivative SmoothedDerivative(const Series& temperatures, const Series& fluor, double window) {
    return Smoother(temperatures, window).Apply(fluor);
}

double DerivativeNoise(const Series& temperatures, double window, size_t i) {
    return Smoother(temperatures, window).Noise(i);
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
    while (highBegin > 0 &&
           (n - highBegin < least || temperatures[highBegin - 1] >= temperatures[n - 1] - kBackgroundHigh))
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
        // The width where the peak crosses half its height on either side,
        // interpolated between the points around each crossing.
        const double half = p.height / 2;
        double left = temperatures[p.begin], right = temperatures[p.end - 1];
        for (size_t i = top; i > p.begin; --i)
            if (d[i - 1] < half) {
                left = d[i] > half ? temperatures[i - 1] +
                                         (half - d[i - 1]) / (d[i] - d[i - 1]) * (temperatures[i] - temperatures[i - 1])
                                   : temperatures[i];
                break;
            }
        for (size_t i = top; i + 1 < p.end; ++i)
            if (d[i + 1] < half) {
                right = d[i] > half ? temperatures[i] +
                                          (d[i] - half) / (d[i] - d[i + 1]) * (temperatures[i + 1] - temperatures[i])
                                    : temperatures[i];
                break;
            }
        left = std::min(left, temperatures[top]);
        right = std::max(right, temperatures[top]);
        p.width = right - left;
        peaks.push_back(p);
    }
    std::stable_sort(peaks.begin(), peaks.end(),
                     [](const MeltPeak& a, const MeltPeak& b) { return a.height > b.height; });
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
