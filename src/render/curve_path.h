// The path of a curve in an SVG picture, written short: the first point
// absolute, the others relative to the one before, in tenths of a pixel.
#ifndef DOROVODOZ_SRC_RENDER_CURVE_PATH_H
#define DOROVODOZ_SRC_RENDER_CURVE_PATH_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

namespace dz::render {

// A coordinate in tenths of a pixel, as a path's numbers are written.
inline long long Tenths(double value) {
    return std::isfinite(value) ? std::llround(std::clamp(value, -1e8, 1e8) * 10) : 0;
}

inline void AppendTenths(std::string& out, long long tenths) {
    if (tenths < 0) {
        out += '-';
        tenths = -tenths;
    }
    out += std::to_string(tenths / 10);
    if (tenths % 10 != 0) {
        out += '.';
        out += static_cast<char>('0' + tenths % 10);
    }
}

// The path of the points (xs[k], ys[k]) placed by x() and y(): points that
// stay on one height merge into one horizontal step, and deltas are taken
// between rounded points, so that rounding never adds up along the curve.
// An x that is not finite or a y that is not a number breaks the line.
template <class PlaceX, class PlaceY>
std::string CurvePath(size_t n, const double* xs, const double* ys, PlaceX x, PlaceY y) {
    std::string d;
    bool open = false;
    char last = 0;                       // the last command written: 'M', 'l' or 'h'
    long long x0 = 0, y0 = 0, held = 0;  // held: a horizontal step not yet written
    auto flush = [&] {
        if (held == 0) return;
        d += 'h';
        AppendTenths(d, held);
        held = 0;
        last = 'h';
    };
    for (size_t k = 0; k < n; ++k) {
        if (!std::isfinite(xs[k]) || std::isnan(ys[k])) {
            flush();
            open = false;
            continue;
        }
        const long long px = Tenths(x(xs[k])), py = Tenths(y(ys[k]));
        if (!open) {
            flush();
            d += 'M';
            AppendTenths(d, px);
            d += ',';
            AppendTenths(d, py);
            last = 'M';
            open = true;
        } else if (py == y0) {
            held += px - x0;
        } else {
            flush();
            if (last != 'l')
                d += 'l';
            else if (px >= x0)
                d += ' ';
            AppendTenths(d, px - x0);
            if (py >= y0) d += ',';
            AppendTenths(d, py - y0);
            last = 'l';
        }
        x0 = px;
        y0 = py;
    }
    flush();
    return d;
}

}  // namespace dz::render

#endif
