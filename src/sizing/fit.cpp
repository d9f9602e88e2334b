#include "fit.h"

#include <algorithm>
#include <cmath>

namespace dz::sizing {

double ParabolaOffset(double left, double top, double right) {
    double curve = left - 2 * top + right;
    if (!(curve < 0)) return 0;
    return std::clamp(0.5 * (left - right) / curve, -0.5, 0.5);
}

double ParabolaTop(double left, double top, double right) {
    double x = ParabolaOffset(left, top, right);
    double a = 0.5 * (left + right) - top, b = 0.5 * (right - left);
    return (a * x + b) * x + top;
}

bool SouthernAt(const LadderPoint& p1, const LadderPoint& p2, const LadderPoint& p3, double scan, double* bp) {
    double m1 = p1.scan, m2 = p2.scan, m3 = p3.scan;
    if (!(m1 < m2 && m2 < m3)) return false;
    // The pole m0 = n / d of L = c / (m - m0) + L0 through the three points;
    // g(m) = m d - n vanishes there and must keep one sign over the points
    // and the scan. d = 0 is the straight line (m0 at infinity).
    double a = (p1.bp - p2.bp) * (m3 - m2), b = (p2.bp - p3.bp) * (m2 - m1);
    double d = b - a, n = b * m3 - a * m1;
    auto g = [&](double m) { return m * d - n; };
    double g1 = g(m1), g2 = g(m2), g3 = g(m3), gs = g(scan);
    bool positive = g1 > 0 && g2 > 0 && g3 > 0 && gs > 0;
    bool negative = g1 < 0 && g2 < 0 && g3 < 0 && gs < 0;
    if (!positive && !negative) return false;
    // Written from the first point so that a far pole (a nearly straight
    // ladder) loses no precision: L = L1 + (L2 - L1) t (m2 - m0) / (m - m0).
    double value = p1.bp + (p2.bp - p1.bp) * ((scan - m1) / (m2 - m1)) * (g2 / gs);
    if (!std::isfinite(value)) return false;
    *bp = value;
    return true;
}

bool LocalSouthern(const std::vector<LadderPoint>& ladder, double scan, double* bp) {
    const size_t n = ladder.size();
    if (n < 3 || !std::isfinite(scan)) return false;
    // k: the last point at or below the scan, kept to an interval that exists.
    auto above =
        std::upper_bound(ladder.begin(), ladder.end(), scan, [](double s, const LadderPoint& p) { return s < p.scan; });
    size_t k = above == ladder.begin() ? 0 : static_cast<size_t>(above - ladder.begin()) - 1;
    k = std::min(k, n - 2);
    double sum = 0;
    int fits = 0;
    double value;
    if (k >= 1 && SouthernAt(ladder[k - 1], ladder[k], ladder[k + 1], scan, &value)) sum += value, ++fits;
    if (k + 2 < n && SouthernAt(ladder[k], ladder[k + 1], ladder[k + 2], scan, &value)) sum += value, ++fits;
    if (fits > 0) {
        *bp = sum / fits;
        return true;
    }
    const LadderPoint &lo = ladder[k], &hi = ladder[k + 1];
    if (!(hi.scan > lo.scan)) return false;
    *bp = lo.bp + (hi.bp - lo.bp) * (scan - lo.scan) / (hi.scan - lo.scan);
    return std::isfinite(*bp);
}

double Cubic::At(double scan) const {
    double s = (scan - centre) / scale;
    return ((a[3] * s + a[2]) * s + a[1]) * s + a[0];
}

bool FitCubic(const std::vector<LadderPoint>& ladder, Cubic* cubic) {
    if (ladder.size() < 4) return false;
    double lo = ladder.front().scan, hi = ladder.front().scan;
    for (const LadderPoint& p : ladder) lo = std::min(lo, p.scan), hi = std::max(hi, p.scan);
    Cubic fit;
    fit.centre = 0.5 * (lo + hi);
    fit.scale = 0.5 * (hi - lo);
    if (!(fit.scale > 0) || !std::isfinite(fit.scale)) return false;
    // Normal equations on the scaled scan (|s| <= 1 keeps them well
    // conditioned), solved with partial pivoting.
    double m[4][5] = {};
    for (const LadderPoint& p : ladder) {
        double s = (p.scan - fit.centre) / fit.scale;
        double pw[7] = {1, s, s * s, s * s * s, 0, 0, 0};
        for (int i = 4; i < 7; ++i) pw[i] = pw[i - 1] * s;
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) m[r][c] += pw[r + c];
            m[r][4] += pw[r] * p.bp;
        }
    }
    double largest = 0;
    for (int r = 0; r < 4; ++r) largest = std::max(largest, m[r][r]);
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
        if (!(std::fabs(m[pivot][col]) > 1e-12 * largest)) return false;
        for (int c = 0; c < 5; ++c) std::swap(m[col][c], m[pivot][c]);
        for (int r = col + 1; r < 4; ++r) {
            double f = m[r][col] / m[col][col];
            for (int c = col; c < 5; ++c) m[r][c] -= f * m[col][c];
        }
    }
    for (int r = 3; r >= 0; --r) {
        double v = m[r][4];
        for (int c = r + 1; c < 4; ++c) v -= m[r][c] * fit.a[c];
        fit.a[r] = v / m[r][r];
        if (!std::isfinite(fit.a[r])) return false;
    }
    *cubic = fit;
    return true;
}

}  // namespace dz::sizing
