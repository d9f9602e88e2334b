// The curves of sizing: the top of a peak, the Local Southern hyperbola
// through three ladder points and the global cubic of length against scan.
#ifndef DOROVODOZ_SRC_SIZING_FIT_H
#define DOROVODOZ_SRC_SIZING_FIT_H

#include <array>
#include <vector>

namespace dz::sizing {

// A matched ladder fragment: where it ran and how long it is.
struct LadderPoint {
    double scan;
    double bp;
};

// The vertex of the parabola through three equally spaced samples (left,
// top, right), as an offset from the middle one, within [-0.5, 0.5]; 0 when
// the three do not make a top (flat or not curving down).
double ParabolaOffset(double left, double top, double right);
// The parabola's value at that offset.
double ParabolaTop(double left, double top, double right);

// L = c / (m - m0) + L0 through three points with rising scans, evaluated
// at scan; false when the points fix no such curve (they lie on a line, or
// the pole m0 falls between the points or at the scan).
bool SouthernAt(const LadderPoint& a, const LadderPoint& b, const LadderPoint& c, double scan, double* bp);

// Local Southern over ladder points rising in scan: for a scan between
// points k and k+1, the average of the curves through (k-1, k, k+1) and
// (k, k+1, k+2), or the one of them that exists at the ends. A triple that
// fixes no curve gives way to the straight line through k and k+1. Scans
// before the first point or after the last are sized from the end triple
// (callers keep to the range). False with fewer than three points.
bool LocalSouthern(const std::vector<LadderPoint>& ladder, double scan, double* bp);

// Least squares bp = a0 + a1 s + a2 s^2 + a3 s^3 with s = (scan - centre) /
// scale. False with fewer than four points or a singular system.
struct Cubic {
    double centre = 0, scale = 1;
    std::array<double, 4> a{};
    double At(double scan) const;
};
bool FitCubic(const std::vector<LadderPoint>& ladder, Cubic* cubic);

}  // namespace dz::sizing

#endif
