#include "ladder.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace dz::sizing {
namespace {

// The chain search. A pair is a peak matched to a fragment; consecutive
// pairs of a chain rise in both. A step between two pairs has a slope
// (scans per bp) at a length (the middle of its two fragments). Mobility
// curves differ in shape, and at the short end of a ladder the slope
// changes fast, so a chain is not asked to keep its slope but to change it
// smoothly: each step's log slope is predicted from the two steps before
// it, their trend (change of log slope per change of log length) carried
// on, and kCurve times the square of the miss is the cost. A chain's second
// step, which has no trend to follow, pays kStart times the square of its
// change of log slope. A penalty per peak that looks like no ladder peak;
// less kReward per pair. The chain of least cost wins.
constexpr double kCurve = 100;       // missing the predicted slope by 10% costs 1
constexpr double kStart = 10;        // a chain's first change of slope costs a tenth as much
constexpr double kReward = 5;        // a pair is worth a miss of about 22%
constexpr double kFlagged = 5;       // a pull-up or broad peak gains a chain nothing by itself
constexpr double kTrendStep = 0.1;   // a trend is taken over at least this change of log length
constexpr double kMaxChange = 1;     // no step's slope is e times the one before, or 1/e of it
constexpr size_t kHistories = 3;     // chains kept per state...
constexpr double kMargin = 5;        // ...that cost at most this much more than its cheapest...
constexpr double kSameTrend = 0.1;   // ...and whose trends differ by this much at least
constexpr size_t kPeakStep = 8;      // a step passes over at most 7 peaks...
constexpr size_t kFragmentStep = 3;  // ...and at most 2 fragments
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Candidate {
    double scan;
    double penalty;
    size_t peak;  // index into the peaks
};

std::vector<Candidate> Candidates(const std::vector<FragmentPeak>& peaks, const std::vector<size_t>& dyePeaks,
                                  size_t fragments) {
    std::vector<size_t> kept = dyePeaks;
    // The tallest few: ladder peaks stand above noise, and the search stays
    // small on a noisy channel.
    size_t cap = 2 * fragments + 10;
    auto taller = [&](size_t a, size_t b) { return peaks[a].height > peaks[b].height; };
    if (kept.size() > cap) {
        std::nth_element(kept.begin(), kept.begin() + static_cast<long>(cap), kept.end(), taller);
        kept.resize(cap);
        std::sort(kept.begin(), kept.end());
    }
    // Heights far below the ladder's usual height make a peak less likely.
    std::vector<double> heights;
    for (size_t k : kept) heights.push_back(peaks[k].height);
    std::sort(heights.begin(), heights.end(), std::greater<>());
    heights.resize(std::min(heights.size(), fragments));
    double usual = heights.empty() ? 1 : heights[heights.size() / 2];
    std::vector<Candidate> out;
    for (size_t k : kept) {
        const FragmentPeak& p = peaks[k];
        double penalty = (p.flags & (kPeakPullUp | kPeakBroad)) ? kFlagged : 0;
        if (p.height > 0 && p.height < usual) penalty += std::log(usual / p.height);
        if (p.height <= 0) penalty += kReward;
        out.push_back({p.scan, penalty, k});
    }
    return out;
}

struct Pair {
    size_t candidate;
    size_t fragment;
};

// A chain ending in a state: its cost, its trend there, and the history
// it continues (-1: it starts with the state's step).
struct History {
    float cost = std::numeric_limits<float>::infinity();
    float trend = 0;
    int32_t back = -1;
};

// The best chain of pairs, rising in scan and length.
std::vector<Pair> BestChain(const std::vector<Candidate>& cands, const std::vector<double>& fragments) {
    const size_t nc = cands.size(), nf = fragments.size();
    constexpr size_t kSteps = kPeakStep * kFragmentStep;
    // State (c, f, s): the chain's last pair is (c, f), and step s came
    // into it from (c - 1 - s / kFragmentStep, f - 1 - s % kFragmentStep),
    // which fixes the log slope of its last step. The cost of what comes
    // next depends on the chain's trend as well, which the state does not
    // fix, so each state keeps a few chains ending so, each with its trend:
    // a chain that is cheaper so far but bends the wrong way does not push
    // out the one that follows the curve.
    const size_t states = nc * nf * kSteps;
    std::vector<float> slope(states, 0);
    std::vector<History> histories(states * kHistories);
    auto stepIndex = [&](size_t c, size_t f, size_t s) { return (c * nf + f) * kSteps + s; };
    // The logs of the scan and length differences of every step, and of
    // the length in the middle of it, once.
    std::vector<double> logScans(nc * kPeakStep, kInf), logLengths(nf * kFragmentStep, kInf),
        logMiddles(nf * kFragmentStep, kInf);
    for (size_t c = 0; c < nc; ++c)
        for (size_t d = 1; d <= kPeakStep && d <= c; ++d)
            if (double ds = cands[c].scan - cands[c - d].scan; ds > 0) logScans[c * kPeakStep + d - 1] = std::log(ds);
    for (size_t f = 0; f < nf; ++f)
        for (size_t d = 1; d <= kFragmentStep && d <= f; ++d)
            if (double dl = fragments[f] - fragments[f - d]; dl > 0) {
                logLengths[f * kFragmentStep + d - 1] = std::log(dl);
                logMiddles[f * kFragmentStep + d - 1] = std::log(0.5 * (fragments[f] + fragments[f - d]));
            }
    double bestCost = kInf;
    size_t best = 0;
    for (size_t c = 0; c < nc; ++c)
        for (size_t f = 0; f < nf; ++f)
            for (size_t s = 0; s < kSteps; ++s) {
                size_t dc = 1 + s / kFragmentStep, df = 1 + s % kFragmentStep;
                if (dc > c || df > f) continue;
                size_t pc = c - dc, pf = f - df;
                double ls = logScans[c * kPeakStep + dc - 1], ll = logLengths[f * kFragmentStep + df - 1];
                if (ls == kInf || ll == kInf) continue;
                double x = ls - ll;  // the log of the slope, scans per bp
                double u = logMiddles[f * kFragmentStep + df - 1];
                const double own = cands[c].penalty - kReward;
                size_t here = stepIndex(c, f, s);
                slope[here] = static_cast<float>(x);
                // The state's histories, cheapest first, kept here while
                // the chains into it are offered. A chain must cost less
                // than the bar: the dearest kept, and not much more than
                // the cheapest. Of two chains of about the same trend,
                // which have the same future, only the cheaper is kept.
                // Nor can a chain win that, with a pair for every fragment
                // left, would not beat the best chain found so far.
                History kept[kHistories];
                const double hopeless = bestCost + kReward * static_cast<double>(std::min(nf - 1 - f, nc - 1 - c));
                double bar = hopeless;
                auto offer = [&](double cost, double trend, int32_t back) {
                    if (!(cost < bar)) return;
                    size_t k = kHistories - 1;
                    for (size_t same = 0; same < kHistories; ++same)
                        if (back >= 0 && kept[same].back >= 0 && std::fabs(kept[same].trend - trend) < kSameTrend) {
                            if (!(cost < kept[same].cost)) return;
                            k = same;
                            break;
                        }
                    for (; k > 0 && cost < kept[k - 1].cost; --k) kept[k] = kept[k - 1];
                    kept[k] = {static_cast<float>(cost), static_cast<float>(trend), back};
                    bar = std::min({static_cast<double>(kept[kHistories - 1].cost), kept[0].cost + kMargin, hopeless});
                };
                // Starting the chain at the previous pair, or continuing one
                // that ends there.
                offer(cands[pc].penalty - kReward + own, 0, -1);
                size_t base = stepIndex(pc, pf, 0);
                for (size_t t = 0; t < kSteps; ++t) {
                    // Histories rise in cost and bends cost nothing less
                    // than 0: once one cannot pass the bar, none can.
                    const History* before = &histories[(base + t) * kHistories];
                    if (!(before[0].cost + own < bar)) continue;
                    double change = x - slope[base + t];
                    if (std::fabs(change) > kMaxChange) continue;
                    double du = u - logMiddles[pf * kFragmentStep + t % kFragmentStep];
                    double trend = change / std::max(du, kTrendStep);
                    for (size_t k = 0; k < kHistories && before[k].cost + own < bar; ++k) {
                        double miss = change - before[k].trend * du;
                        double bend = before[k].back < 0 ? kStart * change * change : kCurve * miss * miss;
                        offer(before[k].cost + bend + own, trend, static_cast<int32_t>((base + t) * kHistories + k));
                    }
                }
                std::copy(kept, kept + kHistories, &histories[here * kHistories]);
                if (kept[0].cost < bestCost) bestCost = kept[0].cost, best = here * kHistories;
            }
    std::vector<Pair> chain;
    if (bestCost == kInf) return chain;
    for (int64_t at = static_cast<int64_t>(best); at >= 0;) {
        size_t step = static_cast<size_t>(at) / kHistories;
        size_t node = step / kSteps, s = step % kSteps;
        size_t c = node / nf, f = node % nf;
        chain.push_back({c, f});
        if (histories[static_cast<size_t>(at)].back < 0)
            chain.push_back({c - 1 - s / kFragmentStep, f - 1 - s % kFragmentStep});
        at = histories[static_cast<size_t>(at)].back;
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

std::vector<LadderPoint> Points(const std::vector<LadderMatch>& matches) {
    std::vector<LadderPoint> points;
    for (const LadderMatch& m : matches) points.push_back({m.scan, m.bp});
    return points;
}

// The scan at which a fragment of bp is expected: the Local Southern curve
// of scan against length inside the matched ladder, the straight line
// through the two end matches beyond it.
double ExpectedScan(const std::vector<LadderMatch>& matches, double bp) {
    std::vector<LadderPoint> swapped;
    for (const LadderMatch& m : matches) swapped.push_back({m.bp, m.scan});
    const LadderPoint *a = nullptr, *b = nullptr;
    if (bp < swapped.front().scan) a = &swapped[0], b = &swapped[1];
    if (bp > swapped.back().scan) a = &swapped[swapped.size() - 2], b = &swapped.back();
    double scan;
    if (!a && LocalSouthern(swapped, bp, &scan)) return scan;
    if (!a) a = &swapped[0], b = &swapped.back();
    return a->bp + (b->bp - a->bp) * (bp - a->scan) / (b->scan - a->scan);
}

// How far an end match lies from where the chain search's curve puts it,
// in bp: the log slopes of the two steps next to it, carried on with their
// trend over the step to it. Beyond the ladder's ends the Local Southern
// curve extrapolates a hyperbola, which the short end's fast change of
// slope can bend away from; this follows the change. first: the first
// match, else the last; at least four matches.
double TrendResidual(const std::vector<LadderMatch>& matches, bool first) {
    const size_t n = matches.size();
    // a, b, c: the three matches next to the end, outwards; e: the end.
    const LadderMatch &e = first ? matches[0] : matches[n - 1], &a = first ? matches[3] : matches[n - 4],
                      &b = first ? matches[2] : matches[n - 3], &c = first ? matches[1] : matches[n - 2];
    auto logSlope = [](const LadderMatch& p, const LadderMatch& q) {
        return std::log((q.scan - p.scan) / (q.bp - p.bp));
    };
    auto logMiddle = [](const LadderMatch& p, const LadderMatch& q) { return std::log(0.5 * (p.bp + q.bp)); };
    double xOuter = logSlope(b, c), xInner = logSlope(a, b);
    double uOuter = logMiddle(b, c), uInner = logMiddle(a, b), uEnd = logMiddle(c, e);
    double du = uOuter - uInner;
    double trend = (xOuter - xInner) / std::copysign(std::max(std::fabs(du), kTrendStep), du);
    double slope = std::exp(xOuter + trend * (uEnd - uOuter));
    double expected = c.scan + slope * (e.bp - c.bp);
    double residual = std::fabs(expected - e.scan) / slope;
    return std::isfinite(residual) ? residual : kInf;
}

// Drops, worst first, the matches that lie too far from the curve through
// the others: farther than 1 bp and than a tenth of the distance to the
// nearest other match (a sixth at the ladder's ends, where the curve
// extrapolates, and there from the curve of the chain search too).
void DropStrays(std::vector<LadderMatch>& matches) {
    while (matches.size() > 4) {
        std::vector<double> residuals = LeaveOneOutResiduals(Points(matches));
        residuals.front() = std::min(residuals.front(), TrendResidual(matches, true));
        residuals.back() = std::min(residuals.back(), TrendResidual(matches, false));
        size_t worst = matches.size();
        double worstExcess = 0;
        for (size_t k = 0; k < matches.size(); ++k) {
            double gap = kInf;
            if (k > 0) gap = std::min(gap, matches[k].bp - matches[k - 1].bp);
            if (k + 1 < matches.size()) gap = std::min(gap, matches[k + 1].bp - matches[k].bp);
            bool end = k == 0 || k + 1 == matches.size();
            double tolerance = std::max(1.0, gap * (end ? 1.0 / 6 : 0.1));
            double excess = residuals[k] / tolerance;
            if (excess > 1 && excess > worstExcess) worst = k, worstExcess = excess;
        }
        if (worst == matches.size()) return;
        matches.erase(matches.begin() + static_cast<long>(worst));
    }
}

// Keeps only the matches that are ladder fragments found: the peaks of a
// ladder stand out of their dye. A peak "like" a match is one at least half
// as tall as the matches' median that is no pull-up and not broad.
// - When like peaks that no match holds outnumber the matches inside the
//   ladder's range, the dye holds no distinct ladder (the base peaks of a
//   sequencing run, say, where a smooth curve always finds some peaks at
//   the fragments' places): none is found.
// - A match with another like peak within a tenth of the way to its
//   neighbours' places is ambiguous: not found.
void KeepDistinct(const std::vector<FragmentPeak>& peaks, const std::vector<size_t>& dyePeaks,
                  const std::vector<double>& fragments, std::vector<LadderMatch>& matches) {
    if (matches.size() < 2) return;
    std::vector<double> heights;
    std::vector<bool> used(peaks.size(), false);
    for (const LadderMatch& m : matches) {
        heights.push_back(peaks[static_cast<size_t>(m.peak)].height);
        used[static_cast<size_t>(m.peak)] = true;
    }
    std::nth_element(heights.begin(), heights.begin() + static_cast<long>(heights.size() / 2), heights.end());
    const double like = 0.5 * heights[heights.size() / 2];
    auto isLike = [&](size_t k) {
        const FragmentPeak& p = peaks[k];
        return !used[k] && !(p.flags & (kPeakPullUp | kPeakBroad)) && p.height >= like;
    };
    size_t others = 0;
    for (size_t k : dyePeaks)
        if (peaks[k].scan > matches.front().scan && peaks[k].scan < matches.back().scan && isLike(k)) ++others;
    if (others > matches.size()) {
        matches.clear();
        return;
    }
    std::vector<LadderMatch> distinct;
    for (const LadderMatch& m : matches) {
        size_t f = static_cast<size_t>(m.fragment);
        double before = f > 0 ? ExpectedScan(matches, fragments[f - 1]) : kInf;
        double after = f + 1 < fragments.size() ? ExpectedScan(matches, fragments[f + 1]) : kInf;
        if (before == kInf) before = 2 * m.scan - after;
        if (after == kInf) after = 2 * m.scan - before;
        double lo = m.scan - 0.1 * (m.scan - before), hi = m.scan + 0.1 * (after - m.scan);
        auto k = std::upper_bound(dyePeaks.begin(), dyePeaks.end(), lo,
                                  [&](double scan, size_t peak) { return scan < peaks[peak].scan; });
        bool alone = true;
        for (; k != dyePeaks.end() && peaks[*k].scan < hi && alone; ++k) alone = !isLike(*k);
        if (alone) distinct.push_back(m);
    }
    matches = std::move(distinct);
}

}  // namespace

std::vector<double> LeaveOneOutResiduals(const std::vector<LadderPoint>& points) {
    std::vector<double> residuals(points.size(), 0.0);
    if (points.size() < 4) return residuals;
    std::vector<LadderPoint> others(points.size() - 1);
    for (size_t k = 0; k < points.size(); ++k) {
        std::copy(points.begin(), points.begin() + static_cast<long>(k), others.begin());
        std::copy(points.begin() + static_cast<long>(k) + 1, points.end(), others.begin() + static_cast<long>(k));
        double bp;
        if (LocalSouthern(others, points[k].scan, &bp)) residuals[k] = std::fabs(bp - points[k].bp);
    }
    return residuals;
}

double LadderQuality(const std::vector<LadderPoint>& points) {
    if (points.size() < 4) return 0;
    std::vector<double> residuals = LeaveOneOutResiduals(points);
    double sum = 0;
    for (size_t k = 1; k + 1 < residuals.size(); ++k) sum += residuals[k] * residuals[k];
    double rms = std::sqrt(sum / static_cast<double>(residuals.size() - 2));
    return 1 / (1 + rms * rms);
}

LadderAssignment MatchLadder(const std::vector<FragmentPeak>& peaks, const std::vector<size_t>& dyePeaks,
                             const std::vector<double>& fragments, size_t scans) {
    LadderAssignment result;
    std::vector<Candidate> cands = Candidates(peaks, dyePeaks, fragments.size());
    std::vector<Pair> chain = BestChain(cands, fragments);
    for (const Pair& p : chain) {
        size_t peak = cands[p.candidate].peak;
        result.matches.push_back(
            {static_cast<int>(p.fragment), fragments[p.fragment], static_cast<int>(peak), peaks[peak].scan});
    }
    std::vector<LadderMatch>& matches = result.matches;
    if (matches.size() < 3) return result;
    DropStrays(matches);

    // Fragments the curve places on a peak of the dye that no match holds:
    // the nearest within a tenth of the way to the neighbouring fragments.
    std::vector<bool> matched(fragments.size(), false), used(peaks.size(), false);
    for (const LadderMatch& m : matches)
        matched[static_cast<size_t>(m.fragment)] = true, used[static_cast<size_t>(m.peak)] = true;
    bool added = false;
    for (size_t f = 0; f < fragments.size(); ++f) {
        if (matched[f]) continue;
        double expected = ExpectedScan(matches, fragments[f]);
        if (!(expected >= 0 && expected <= static_cast<double>(scans))) continue;
        double nearest = kInf;
        if (f > 0) nearest = std::min(nearest, expected - ExpectedScan(matches, fragments[f - 1]));
        if (f + 1 < fragments.size()) nearest = std::min(nearest, ExpectedScan(matches, fragments[f + 1]) - expected);
        double tolerance = std::max(2.0, 0.1 * nearest);
        // Between the matches of the fragments around it.
        auto after = std::lower_bound(matches.begin(), matches.end(), static_cast<int>(f),
                                      [](const LadderMatch& m, int fragment) { return m.fragment < fragment; });
        double lo = after == matches.begin() ? -kInf : std::prev(after)->scan;
        double hi = after == matches.end() ? kInf : after->scan;
        size_t best = peaks.size();
        for (size_t k : dyePeaks) {
            double d = std::fabs(peaks[k].scan - expected);
            if (used[k] || d > tolerance || !(peaks[k].scan > lo && peaks[k].scan < hi)) continue;
            if (best == peaks.size() || d < std::fabs(peaks[best].scan - expected)) best = k;
        }
        if (best == peaks.size()) continue;
        matches.insert(after, {static_cast<int>(f), fragments[f], static_cast<int>(best), peaks[best].scan});
        used[best] = true;
        added = true;
    }
    if (added) DropStrays(matches);
    KeepDistinct(peaks, dyePeaks, fragments, matches);

    // The fragments the run holds: those matched, and those the curve
    // extended to the run's ends places inside it.
    for (size_t f = 0; f < fragments.size(); ++f) matched[f] = false;
    for (const LadderMatch& m : matches) matched[static_cast<size_t>(m.fragment)] = true;
    for (size_t f = 0; f < fragments.size(); ++f) {
        if (matched[f]) {
            ++result.inRange;
            continue;
        }
        if (matches.size() < 2) continue;
        double expected = ExpectedScan(matches, fragments[f]);
        if (expected >= 0 && expected <= static_cast<double>(scans) - 1) ++result.inRange;
    }
    return result;
}

}  // namespace dz::sizing
