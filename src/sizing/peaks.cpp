// Peaks of the dye signals: the baseline of raw channels, light smoothing,
// the tops that stand out of their neighbourhood, and their measures and
// flags. Every pass is linear in the samples.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "dorovodoz/sizing/sizing.h"
#include "fit.h"

namespace dz::sizing {
namespace {

// The window of the baseline estimate, in scans: wider than any peak's
// foot, narrow enough to follow the drift of a raw channel.
constexpr size_t kBaselineWindow = 201;
// A top next to a taller one counts as a peak of its own only when the
// signal dips between them by this fraction of the smaller's height.
constexpr double kSeparatingDip = 0.1;
// A peak this many times wider at half height than its channel's median
// peak is broad.
constexpr double kBroadFactor = 2;
constexpr int16_t kCeiling = 32767;

// Minimum (or maximum) over a centred window of every sample, in one pass.
std::vector<double> RunningExtreme(const std::vector<double>& v, size_t half, bool minimum) {
    const size_t n = v.size();
    std::vector<double> out(n);
    std::deque<size_t> window;  // indices whose values rise (minimum) or fall (maximum)
    auto better = [minimum](double a, double b) { return minimum ? a <= b : a >= b; };
    size_t next = 0;  // the next index to enter the window
    for (size_t i = 0; i < n; ++i) {
        size_t last = std::min(n - 1, i + half);
        for (; next <= last; ++next) {
            while (!window.empty() && better(v[next], v[window.back()])) window.pop_back();
            window.push_back(next);
        }
        while (window.front() + half < i) window.pop_front();
        out[i] = v[window.front()];
    }
    return out;
}

std::vector<double> RunningMean(const std::vector<double>& v, size_t half) {
    const size_t n = v.size();
    std::vector<double> out(n);
    std::vector<double> prefix(n + 1, 0.0);
    for (size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + v[i];
    for (size_t i = 0; i < n; ++i) {
        size_t lo = i > half ? i - half : 0, hi = std::min(n, i + half + 1);
        out[i] = (prefix[hi] - prefix[lo]) / static_cast<double>(hi - lo);
    }
    return out;
}

// The signal above its baseline: analysed channels as they are; raw ones
// less a smoothed opening (running minimum, then running maximum), which
// follows a drifting baseline under the peaks without rising into them.
std::vector<double> AboveBaseline(const DyeSignal& signal) {
    std::vector<double> y(signal.samples.begin(), signal.samples.end());
    if (signal.analysed || y.empty()) return y;
    const size_t half = kBaselineWindow / 2;
    std::vector<double> base = RunningMean(RunningExtreme(RunningExtreme(y, half, true), half, false), half / 2);
    for (size_t i = 0; i < y.size(); ++i) y[i] -= base[i];
    return y;
}

struct Top {
    size_t first, last;  // its flat top (one sample for most)
    double value;        // smoothed signal there
    double leftValley;   // lowest smoothed value between it and the top before
    size_t At() const { return (first + last) / 2; }
};

// The first sample from i on that rises above the one before it to at
// least `least`, or n; *lowest takes the lowest sample passed. Most samples
// start no top: a tight loop of its own keeps the running minimum in a
// register.
[[gnu::noinline]] size_t NextRise(const double* s, size_t i, size_t n, double least, double* lowest) {
    double low = *lowest;
    for (; i < n; ++i) {
        double v = s[i];
        if (v >= least && v > s[i - 1]) break;  // the first test is the one rarely true
        low = v < low ? v : low;
    }
    *lowest = low;
    return i;
}

// The tops of the smoothed signal at least `least` high, a top that does
// not stand out of a taller neighbour merged into it (a stack pass, linear
// in the samples). Lower tops, which can be no peak, are passed over: on a
// noisy baseline they would be most of the work.
std::vector<Top> FindTops(const std::vector<double>& s, double least) {
    std::vector<Top> tops;
    const size_t n = s.size();
    double lowest = s.empty() ? 0 : s[0];  // since the last top
    for (size_t i = 1; i < n;) {
        i = NextRise(s.data(), i, n, least, &lowest);
        if (i == n) break;
        size_t j = i;
        while (j + 1 < n && s[j + 1] == s[i]) ++j;
        if (j + 1 < n && s[j + 1] < s[i]) {
            Top top{i, j, s[i], lowest};
            bool keep = true;
            while (keep && !tops.empty()) {
                Top& before = tops.back();
                double smaller = std::min(before.value, top.value);
                double dip = std::max(kSeparatingDip * std::max(smaller, 0.0), 1.0);
                if (smaller - top.leftValley >= dip) break;
                if (top.value > before.value) {
                    top.leftValley = std::min(top.leftValley, before.leftValley);
                    tops.pop_back();
                } else {
                    keep = false;  // the lowest point since `before` stays top.leftValley
                }
            }
            if (keep) {
                tops.push_back(top);
                lowest = std::numeric_limits<double>::infinity();
            } else {
                lowest = top.leftValley;
            }
        }
        i = j + 1;
    }
    return tops;
}

// Measures the kept tops of one channel and flags the saturated and broad.
void MeasurePeaks(const DyeSignal& signal, const std::vector<double>& y, const std::vector<double>& s,
                  const std::vector<Top>& tops, std::vector<FragmentPeak>& out) {
    const size_t n = s.size();
    const std::vector<int16_t>& raw = signal.samples;
    int16_t ceiling = *std::max_element(raw.begin(), raw.end());
    size_t first = out.size();
    for (size_t t = 0; t < tops.size(); ++t) {
        const Top& top = tops[t];
        size_t i = top.At();
        size_t leftLimit = t > 0 ? tops[t - 1].last : 0, rightLimit = t + 1 < tops.size() ? tops[t + 1].first : n - 1;
        // The peak's foot: down each side while the signal keeps falling and
        // is above the baseline, never past the next peak's top.
        size_t left = top.first, right = top.last;
        while (left > leftLimit && s[left - 1] <= s[left] && s[left] > 0) --left;
        while (right < rightLimit && s[right + 1] <= s[right] && s[right] > 0) ++right;

        FragmentPeak p;
        p.dye = signal.dye;
        if (top.first == top.last) {
            p.scan = static_cast<double>(i) + ParabolaOffset(s[i - 1], s[i], s[i + 1]);
        } else {
            p.scan = 0.5 * static_cast<double>(top.first + top.last);
        }
        // Height from the unsmoothed signal, which smoothing would lower.
        size_t best = i;
        for (size_t k = i - 1; k <= i + 1; ++k)
            if (y[k] > y[best]) best = k;
        p.height = best > 0 && best + 1 < n ? ParabolaTop(y[best - 1], y[best], y[best + 1]) : y[best];
        for (size_t k = left; k <= right; ++k) p.area += std::max(0.0, y[k]);
        // Full width at half height on the unsmoothed signal, which
        // smoothing would widen, interpolated between samples.
        double half = p.height / 2;
        double xl = static_cast<double>(left), xr = static_cast<double>(right);
        for (size_t k = best; k > left && y[k] >= half; --k)
            if (y[k - 1] < half) {
                xl = static_cast<double>(k - 1) + (half - y[k - 1]) / (y[k] - y[k - 1]);
                break;
            }
        for (size_t k = best; k < right && y[k] >= half; ++k)
            if (y[k + 1] < half) {
                xr = static_cast<double>(k) + (y[k] - half) / (y[k] - y[k + 1]);
                break;
            }
        p.width = p.height > 0 ? xr - xl : 0;
        // Saturated: the detector's ceiling inside the peak, or a flat top
        // at the channel's highest value.
        size_t run = 0, longest = 0;
        for (size_t k = left; k <= right; ++k) {
            if (raw[k] == kCeiling) p.flags |= kPeakSaturated;
            run = raw[k] == ceiling ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        if (longest >= 3 && ceiling > 0) p.flags |= kPeakSaturated;
        out.push_back(p);
    }
    size_t count = out.size() - first;
    if (count >= 3) {
        std::vector<double> widths;
        for (size_t k = first; k < out.size(); ++k) widths.push_back(out[k].width);
        std::nth_element(widths.begin(), widths.begin() + static_cast<long>(count / 2), widths.end());
        double median = widths[count / 2];
        for (size_t k = first; k < out.size(); ++k)
            if (out[k].width > kBroadFactor * median) out[k].flags |= kPeakBroad;
    }
}

}  // namespace

std::string PeakFlagWords(unsigned flags) {
    static const struct {
        unsigned flag;
        const char* word;
    } kWords[] = {{kPeakSaturated, "saturated"},
                  {kPeakPullUp, "pull_up"},
                  {kPeakBroad, "broad"},
                  {kPeakOutsideLadder, "outside_ladder"}};
    std::string words;
    for (const auto& w : kWords) {
        if (!(flags & w.flag)) continue;
        if (!words.empty()) words += ',';
        words += w.word;
    }
    return words;
}

}  // namespace dz::sizing

std::string PeakFlagWords(unsigned flags) { return dz::sizing::PeakFlagWords(flags); }

std::vector<FragmentPeak> FindPeaks(const std::vector<DyeSignal>& signals, const PeakOptions& options) {
    using namespace dz::sizing;
    std::vector<FragmentPeak> peaks;
    for (const DyeSignal& signal : signals) {
        const size_t n = signal.samples.size();
        if (n < 3) continue;
        std::vector<double> y = AboveBaseline(signal);
        std::vector<double> s(n);
        s[0] = (3 * y[0] + y[1]) / 4;
        s[n - 1] = (y[n - 2] + 3 * y[n - 1]) / 4;
        for (size_t i = 1; i + 1 < n; ++i) s[i] = (y[i - 1] + 2 * y[i] + y[i + 1]) / 4;
        std::vector<Top> tops = FindTops(s, options.minHeight);
        double tallest = 0;
        for (const Top& t : tops) tallest = std::max(tallest, t.value);
        double floor = std::max(options.minHeight, options.minFraction * tallest);
        std::erase_if(tops, [&](const Top& t) { return !(t.value >= floor); });
        size_t first = peaks.size();
        MeasurePeaks(signal, y, s, tops, peaks);
        // The heights measured on the unsmoothed signal must pass too.
        tallest = 0;
        for (size_t k = first; k < peaks.size(); ++k) tallest = std::max(tallest, peaks[k].height);
        floor = std::max(options.minHeight, options.minFraction * tallest);
        peaks.erase(std::remove_if(peaks.begin() + static_cast<long>(first), peaks.end(),
                                   [&](const FragmentPeak& p) { return !(p.height >= floor); }),
                    peaks.end());
    }
    std::stable_sort(peaks.begin(), peaks.end(), [](const FragmentPeak& a, const FragmentPeak& b) {
        return a.dye != b.dye ? a.dye < b.dye : a.scan < b.scan;
    });
    // Pull-up: a much taller peak of another dye at the same scan. The
    // peaks of each dye are a run rising in scan, searched by bisection.
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t k = 0; k < peaks.size(); ++k)
        if (k == 0 || peaks[k].dye != peaks[k - 1].dye) runs.push_back({k, k});
    for (size_t r = 0; r < runs.size(); ++r) runs[r].second = r + 1 < runs.size() ? runs[r + 1].first : peaks.size();
    for (const auto& [begin, end] : runs)
        for (size_t k = begin; k < end; ++k) {
            FragmentPeak& p = peaks[k];
            for (const auto& [otherBegin, otherEnd] : runs) {
                if (otherBegin == begin) continue;
                auto q = std::lower_bound(peaks.begin() + static_cast<long>(otherBegin),
                                          peaks.begin() + static_cast<long>(otherEnd), p.scan - options.pullUpScans,
                                          [](const FragmentPeak& a, double scan) { return a.scan < scan; });
                for (; q != peaks.begin() + static_cast<long>(otherEnd) && q->scan <= p.scan + options.pullUpScans; ++q)
                    if (p.height > 0 && q->height >= options.pullUpRatio * p.height) p.flags |= kPeakPullUp;
            }
        }
    return peaks;
}
