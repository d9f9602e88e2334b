/*
 * Calls the genotypes of one marker's wells from their two end-point signals. CallMarker takes an
 * origin and noise level from FindOrigin, then marks NTCs and the wells near the origin. Each
 * other well's offset becomes an angle and a log-magnitude on scaled axes. ChooseMixture fits
 * Gaussian mixtures of one to three genotype clusters by expectation-maximisation in FitMixture,
 * and keeps the admissible fit with the lowest BIC. Clustering runs twice: the second pass
 * rescales by the first clusters' levels and starts from their labels. Posterior then gives each
 * well's confidence, and RobustSpread and FarFrom mark wells far from every cluster as
 * undetermined.
 */
#include "genotype_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace dz::qpcr::genotype {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The median distance of round Gaussian noise of unit standard deviation
// per axis from its centre: √(2 ln 2).
constexpr double kRayleighMedian = 1.1774100225154747;
// 1.4826 × MAD estimates a standard deviation.
constexpr double kMadScale = 1.4826;
// The smallest number a logarithm or a division is taken of.
constexpr double kTiny = 1e-300;
constexpr double kLogBound = 700;

double Distance(double x, double y) { return std::hypot(x, y); }

}  // namespace

// Genotypes 0, 1 and 2 expect angles 0, π/4 and π/2.
double ExpectedAngle(int genotype) { return genotype * kPi / 4; }

// The sector bounds are π/12 and 5π/12. A NaN angle falls in no sector, because every comparison
// with it is false.
bool InSector(int genotype, double angle) {
    switch (genotype) {
        case kXX: return angle < kPi / 12;
        case kXY: return angle >= kPi / 12 && angle <= 5 * kPi / 12;
        default: return angle > 5 * kPi / 12;
    }
}

double Median(std::vector<double> values) { return Quantile(std::move(values), 0.5); }

// Interpolates linearly between sorted values. For {1, 2, 3, 4} with q = 0.9: at = 2.7 and below =
// 2, giving 3 + 0.7*(4-3) = 3.7.
double Quantile(std::vector<double> values, double q) {
    // What is not a number has no place in an order.
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }), values.end());
    if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
    std::sort(values.begin(), values.end());
    const double at = std::clamp(q, 0.0, 1.0) * static_cast<double>(values.size() - 1);
    const size_t below = static_cast<size_t>(at);
    // q of 1 lands on the last index, which has no upper neighbour.
    if (below + 1 >= values.size()) return values.back();
    const double part = at - static_cast<double>(below);
    return values[below] + part * (values[below + 1] - values[below]);
}

// With NTCs, the origin is the median of their lower half and the noise their spread. With no NTCs
// and no pre-read, the origin may come from a well-separated group of low wells. Otherwise the
// origin keeps the Origin defaults. In every case the noise is then raised to a floor set by all
// the wells.
Origin FindOrigin(const std::vector<double>& ntcX, const std::vector<double>& ntcY, const std::vector<double>& x,
                  const std::vector<double>& y, bool differences) {
    Origin o;
    auto centre = [&](const std::vector<double>& xs, const std::vector<double>& ys, const std::vector<size_t>& which) {
        std::vector<double> cx, cy;
        for (size_t i : which) {
            cx.push_back(xs[i]);
            cy.push_back(ys[i]);
        }
        o.x = Median(cx);
        o.y = Median(cy);
    };
    if (!ntcX.empty()) {
        // The lower half of the NTCs by x + y: a contaminated NTC lies higher.
        std::vector<size_t> order(ntcX.size());
        std::iota(order.begin(), order.end(), size_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return ntcX[a] + ntcY[a] < ntcX[b] + ntcY[b]; });
        // (n+1)/2 keeps the lower half rounded up: 5 NTCs keep 3, and 1 NTC keeps 1.
        order.resize((order.size() + 1) / 2);
        centre(ntcX, ntcY, order);
        std::vector<double> distances;
        for (size_t i : order) distances.push_back(Distance(ntcX[i] - o.x, ntcY[i] - o.y));
        // If the NTC noise is round Gaussian, dividing the median distance by √(2 ln 2) gives a
        // per-axis standard deviation.
        o.noise = Median(distances) / kRayleighMedian;
        o.fromControls = true;
    } else if (!differences && !x.empty()) {
        // The wells nearest (0, 0) are unamplified when they lie well apart
        // from the rest.
        std::vector<size_t> order(x.size());
        std::iota(order.begin(), order.end(), size_t{0});
        std::vector<double> magnitude(x.size());
        for (size_t i = 0; i < x.size(); ++i) magnitude[i] = Distance(x[i], y[i]);
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return magnitude[a] < magnitude[b]; });
        size_t lowest = 1;
        while (lowest < order.size() && magnitude[order[lowest]] <= kLowestReach * magnitude[order[0]]) ++lowest;
        order.resize(lowest);
        std::vector<double> low;
        for (size_t i : order) low.push_back(magnitude[i]);
        // The low group sets the origin only if its median magnitude is at most kLowestApart times
        // the median of all magnitudes.
        if (Median(low) <= kLowestApart * Median(magnitude)) centre(x, y, order);
    }
    std::vector<double> distances;
    for (size_t i = 0; i < x.size(); ++i) distances.push_back(Distance(x[i] - o.x, y[i] - o.y));
    // The floor is kNoiseFloorShare times the 0.9 quantile of the wells' distances from the
    // origin; it is 0 when there are no wells.
    const double floor = distances.empty() ? 0 : kNoiseFloorShare * Quantile(distances, 0.9);
    o.noise = std::max({o.noise, floor, kTiny});
    // A non-finite noise is replaced by kTiny, so noise always ends finite and positive.
    if (!std::isfinite(o.noise)) o.noise = kTiny;
    return o;
}

// Scales each axis by its kScaleQuantile quantile of the offsets, but never below kMinScaleRatio
// times the other axis's, which bounds the ratio of the two scales. A non-positive or non-finite
// result gives the default Scales.
Scales ScaleAxes(const std::vector<double>& dx, const std::vector<double>& dy) {
    Scales s;
    if (dx.empty()) return s;
    const double qx = Quantile(dx, kScaleQuantile), qy = Quantile(dy, kScaleQuantile);
    s.x = std::max(qx, kMinScaleRatio * qy);
    s.y = std::max(qy, kMinScaleRatio * qx);
    if (!(s.x > kTiny) || !(s.y > kTiny) || !std::isfinite(s.x) || !std::isfinite(s.y)) s = Scales();
    return s;
}

Scales ClusterLevels(const std::vector<double>& dx, const std::vector<double>& dy, const std::vector<size_t>& cluster,
                     size_t clusters, const Scales& fallback) {
    std::vector<std::vector<double>> xs(clusters), ys(clusters);
    // Offsets whose label is not below clusters are ignored.
    for (size_t j = 0; j < dx.size() && j < cluster.size(); ++j) {
        if (cluster[j] >= clusters) continue;
        xs[cluster[j]].push_back(dx[j]);
        ys[cluster[j]].push_back(dy[j]);
    }
    double lx = -std::numeric_limits<double>::infinity(), ly = lx;
    for (size_t k = 0; k < clusters; ++k) {
        // The levels are the largest per-cluster medians among clusters holding at least
        // kMinClusterWells wells. If no cluster qualifies, lx stays -inf, the check fails and
        // fallback is returned.
        if (static_cast<double>(xs[k].size()) < kMinClusterWells) continue;
        lx = std::max(lx, Median(xs[k]));
        ly = std::max(ly, Median(ys[k]));
    }
    Scales s;
    s.x = std::max(lx, kMinScaleRatio * ly);
    s.y = std::max(ly, kMinScaleRatio * lx);
    if (!(s.x > kTiny) || !(s.y > kTiny) || !std::isfinite(s.x) || !std::isfinite(s.y)) return fallback;
    return s;
}

namespace {

// The log-density of a well under each cluster (its weight included), and
// their log-sum.
struct ClusterTerms {
    // constant is log(weight) − ½log(angleVar) − ½log(logRVar) − log(2π), the weighted log
    // normalisation of a two-variable diagonal Gaussian. The two inverses are the quadratic terms'
    // factors.
    double constant, angleInv, logRInv;
};

std::vector<ClusterTerms> TermsOf(const std::vector<Cluster>& clusters) {
    std::vector<ClusterTerms> terms;
    for (const Cluster& c : clusters)
        terms.push_back({std::log(std::max(c.weight, kTiny)) - 0.5 * std::log(c.angleVar) - 0.5 * std::log(c.logRVar) -
                             std::log(2 * kPi),
                         0.5 / c.angleVar, 0.5 / c.logRVar});
    return terms;
}

// Fills p (one per cluster) with each cluster's log-density at the well;
// gives their log-sum.
double LogDensities(const std::vector<Cluster>& clusters, const std::vector<ClusterTerms>& terms, double angle,
                    double logR, double* p) {
    double top = -std::numeric_limits<double>::infinity();
    for (size_t k = 0; k < clusters.size(); ++k) {
        const double da = angle - clusters[k].angle, dl = logR - clusters[k].logR;
        p[k] = terms[k].constant - da * da * terms[k].angleInv - dl * dl * terms[k].logRInv;
        top = std::max(top, p[k]);
    }
    double sum = 0;
    // Subtracting the largest term before exponentiating keeps the sum from underflowing to 0 when
    // every density is tiny.
    for (size_t k = 0; k < clusters.size(); ++k) sum += std::exp(p[k] - top);
    return top + std::log(sum);
}

// The cluster a well starts in: its genotype's in start when given and in
// the subset, else the one of the nearest expected angle.
size_t StartCluster(const std::vector<double>& angle, const std::vector<int>& genotypes, const std::vector<int>* start,
                    size_t i) {
    const size_t K = genotypes.size();
    // A given start is used only when its genotype is in this subset; otherwise the nearest
    // expected angle decides.
    for (size_t k = 0; start && i < start->size() && k < K; ++k)
        if (genotypes[k] == (*start)[i]) return k;
    size_t best = 0;
    // A tie keeps the earlier cluster.
    for (size_t k = 1; k < K; ++k)
        if (std::fabs(angle[i] - ExpectedAngle(genotypes[k])) < std::fabs(angle[i] - ExpectedAngle(genotypes[best])))
            best = k;
    return best;
}

// Whether the given start puts any well elsewhere than the nearest angles.
bool StartDiffers(const std::vector<double>& angle, const std::vector<int>& genotypes, const std::vector<int>& start) {
    for (size_t i = 0; i < angle.size(); ++i)
        if (StartCluster(angle, genotypes, &start, i) != StartCluster(angle, genotypes, nullptr, i)) return true;
    return false;
}

double Variance(const std::vector<double>& v, double mean) {
    double s = 0;
    for (double x : v) s += (x - mean) * (x - mean);
    return v.empty() ? 0 : s / static_cast<double>(v.size());
}

}  // namespace

Mixture FitMixture(const std::vector<double>& angle, const std::vector<double>& logR, const std::vector<int>& genotypes,
                   const std::vector<int>* start) {
    Mixture m;
    const size_t n = angle.size(), K = genotypes.size();
    // p has room for three clusters, so more than three genotypes, or no wells, give an empty
    // Mixture.
    if (n == 0 || K == 0 || K > 3) return m;
    const double nd = static_cast<double>(n);
    const double minAngleVar = kMinAngleSpread * kMinAngleSpread, minLogVar = kMinLogSpread * kMinLogSpread;
    const double meanLog = std::accumulate(logR.begin(), logR.end(), 0.0) / nd;
    // The log variance of all wells, kept at least at the floor, serves the clusters left empty.
    const double logVar = std::max(Variance(logR, meanLog), minLogVar);

    // The start: each well in the cluster of the nearest expected angle; a
    // cluster that gets none starts narrow at its expected angle, so that
    // it takes wells only where there are some.
    std::vector<double> resp(n * K, 0.0);
    for (size_t i = 0; i < n; ++i) resp[i * K + StartCluster(angle, genotypes, start, i)] = 1;
    m.clusters.resize(K);
    auto maximise = [&]() {
        for (size_t k = 0; k < K; ++k) {
            Cluster& c = m.clusters[k];
            c.genotype = genotypes[k];
            double w = 0, sa = 0, sl = 0;
            for (size_t i = 0; i < n; ++i) {
                const double r = resp[i * K + k];
                w += r;
                sa += r * angle[i];
                sl += r * logR[i];
            }
            c.wells = w;
            if (w < 1e-9) {
                // Half a well's weight keeps the cluster's log weight finite.
                c.weight = 0.5 / nd;
                c.angle = ExpectedAngle(c.genotype);
                c.angleVar = minAngleVar;
                c.logR = meanLog;
                c.logRVar = logVar;
                continue;
            }
            c.weight = w / nd;
            c.angle = sa / w;
            c.logR = sl / w;
            double va = 0, vl = 0;
            for (size_t i = 0; i < n; ++i) {
                const double r = resp[i * K + k];
                va += r * (angle[i] - c.angle) * (angle[i] - c.angle);
                vl += r * (logR[i] - c.logR) * (logR[i] - c.logR);
            }
            // The floors keep a cluster from collapsing onto a single well. There the variance
            // would reach 0 and the likelihood would grow without bound.
            c.angleVar = std::max(va / w, minAngleVar);
            c.logRVar = std::max(vl / w, minLogVar);
        }
    };
    maximise();
    double previous = -std::numeric_limits<double>::infinity();
    double p[3];
    for (int round = 0; round < kMaxRounds; ++round) {
        const std::vector<ClusterTerms> terms = TermsOf(m.clusters);
        double total = 0;
        for (size_t i = 0; i < n; ++i) {
            const double sum = LogDensities(m.clusters, terms, angle[i], logR[i], p);
            total += sum;
            for (size_t k = 0; k < K; ++k) resp[i * K + k] = std::exp(p[k] - sum);
        }
        m.logLikelihood = total;
        maximise();
        // A cluster that has lost its wells does not come back.
        bool dying = false;
        for (const Cluster& c : m.clusters) dying = dying || c.wells < 0.1;
        // The loop stops early once the total log-likelihood changes by less than kConvergence per
        // well. With 96 wells, the change must be under 96·kConvergence.
        if (dying || std::fabs(total - previous) < kConvergence * nd) break;
        previous = total;
    }
    // The likelihood of the final parameters.
    const std::vector<ClusterTerms> terms = TermsOf(m.clusters);
    m.logLikelihood = 0;
    for (size_t i = 0; i < n; ++i) m.logLikelihood += LogDensities(m.clusters, terms, angle[i], logR[i], p);
    // Each cluster has two means, two variances and one weight. The weights sum to 1, so one is
    // not free: 5K − 1 parameters.
    const double parameters = 5.0 * static_cast<double>(K) - 1;
    m.bic = -2 * m.logLikelihood + parameters * std::log(nd);
    m.admissible = std::isfinite(m.bic);
    for (const Cluster& c : m.clusters)
        m.admissible =
            m.admissible && InSector(c.genotype, c.angle) && (K == 1 || c.wells >= std::min(kMinClusterWells, nd));
    return m;
}

Mixture ChooseMixture(const std::vector<double>& angle, const std::vector<double>& logR,
                      const std::vector<int>* start) {
    Mixture best;
    // Bits 0 to 2 of subset choose genotypes 0 to 2: 1 gives {0}, 3 gives {0, 1}, and 7 gives {0,
    // 1, 2}.
    for (int subset = 1; subset < 8; ++subset) {
        std::vector<int> genotypes;
        for (int g = 0; g < 3; ++g)
            if (subset & (1 << g)) genotypes.push_back(g);
        Mixture m = FitMixture(angle, logR, genotypes);
        if (start && genotypes.size() > 1 && StartDiffers(angle, genotypes, *start)) {
            // The expectation-maximisation finds a local optimum: of the two
            // starts, the better fit.
            Mixture other = FitMixture(angle, logR, genotypes, start);
            if (other.logLikelihood > m.logLikelihood) m = std::move(other);
        }
        // The lowest BIC wins among admissible fits; on a tie, the earlier subset stays.
        if (m.admissible && (!best.admissible || m.bic < best.bic)) best = std::move(m);
    }
    if (!best.admissible && !angle.empty()) {
        // Angles that are not numbers: one cluster of the genotype whose
        // sector holds the median angle.
        const double median = Median(angle);
        int g = InSector(kXX, median) ? kXX : InSector(kXY, median) ? kXY : kYY;
        best = FitMixture(angle, logR, {g});
    }
    return best;
}

// The winning cluster is the one with the highest weighted log-density. Its posterior is that
// density's share of the sum.
std::pair<size_t, double> Posterior(const Mixture& mixture, double angle, double logR) {
    if (mixture.clusters.empty()) return {0, 0.0};
    double p[3];
    const double sum = LogDensities(mixture.clusters, TermsOf(mixture.clusters), angle, logR, p);
    size_t best = 0;
    for (size_t k = 1; k < mixture.clusters.size(); ++k)
        if (p[k] > p[best]) best = k;
    const double posterior = std::exp(p[best] - sum);
    // A non-finite posterior becomes 0.
    return {best, std::isfinite(posterior) ? std::clamp(posterior, 0.0, 1.0) : 0.0};
}

Spread RobustSpread(const std::vector<double>& angle, const std::vector<double>& logR, double logRSd,
                    double scaledNoise) {
    Spread s;
    if (angle.empty()) return s;
    s.angle = Median(angle);
    s.logR = Median(logR);
    std::vector<double> da;
    for (double a : angle) da.push_back(std::fabs(a - s.angle));
    // The noise alone spreads a well of magnitude r over noise / r radians,
    // and its log-magnitude as much.
    const double noiseSpread = scaledNoise / std::max(std::exp(s.logR), kTiny);
    // The median absolute deviation is scaled to a standard deviation. Neither spread falls below
    // its floor or the spread the noise alone causes.
    s.angleSd = std::max({kMadScale * Median(da), kMinAngleSpread, noiseSpread});
    s.logRSd = std::max({logRSd, kMinLogSpread, noiseSpread});
    return s;
}

// Pools each cluster's deviations about its own median. For clusters {1, 2, 3} and {5, 5}, the
// deviations {1, 0, 1, 0, 0} have median 0.
double PooledLogSpread(const std::vector<std::vector<double>>& logRByCluster) {
    std::vector<double> deviations;
    for (const std::vector<double>& logR : logRByCluster) {
        const double median = Median(logR);
        for (double l : logR) deviations.push_back(std::fabs(l - median));
    }
    return deviations.empty() ? 0 : kMadScale * Median(deviations);
}

bool FarFrom(const Spread& spread, double angle, double logR) {
    // Far means outside the box of kFarAngleSpread angle deviations by kFarLogSpread log
    // deviations. A NaN coordinate counts as far, because the comparisons fail.
    return !(std::fabs(angle - spread.angle) <= kFarAngleSpread * spread.angleSd &&
             std::fabs(logR - spread.logR) <= kFarLogSpread * spread.logRSd);
}

MarkerCalls CallMarker(const std::vector<Point>& points, bool differences, double minConfidence) {
    MarkerCalls out;
    out.calls.assign(points.size(), PointCall());
    // A point is used only when both signals are present and finite.
    auto read = [](const Point& p) { return p.x && p.y && std::isfinite(*p.x) && std::isfinite(*p.y); };
    std::vector<double> ntcX, ntcY, x, y;
    for (const Point& p : points) {
        if (!read(p)) continue;
        (p.ntc ? ntcX : x).push_back(*p.x);
        (p.ntc ? ntcY : y).push_back(*p.y);
    }
    out.origin = FindOrigin(ntcX, ntcY, x, y, differences);
    const Origin& o = out.origin;

    std::vector<size_t> amplified;
    std::vector<double> dx, dy;
    for (size_t i = 0; i < points.size(); ++i) {
        const Point& p = points[i];
        PointCall& c = out.calls[i];
        if (!read(p)) continue;
        // Near the origin means within kNoAmplificationNoise times the noise; an NTC that is not
        // near is flagged as amplified.
        const bool near = Distance(*p.x - o.x, *p.y - o.y) <= kNoAmplificationNoise * o.noise;
        if (p.ntc) {
            c.call = QpcrGenotypeCall::Ntc;
            if (!near) c.flags |= kGenotypeNtcAmplified;
        } else if (near) {
            c.call = QpcrGenotypeCall::NoAmplification;
        } else {
            amplified.push_back(i);
            dx.push_back(*p.x - o.x);
            dy.push_back(*p.y - o.y);
        }
    }
    if (amplified.empty()) return out;

    // The clusters twice: on the axes scaled by a high quantile, then on
    // the axes scaled by the levels of those clusters.
    const size_t n = amplified.size();
    std::vector<double> angle(n), logR(n);
    std::vector<std::pair<size_t, double>> best(n);
    std::vector<size_t> label(n);
    auto cluster = [&](const Scales& scales, const std::vector<int>* start) {
        out.scales = scales;
        for (size_t j = 0; j < n; ++j) {
            const double sx = dx[j] / scales.x, sy = dy[j] / scales.y;
            angle[j] = std::atan2(sy, sx);
            // Bounded, so that a well whose scaled signal overflows still
            // has a number.
            logR[j] = std::clamp(std::log(std::max(Distance(sx, sy), kTiny)), -kLogBound, kLogBound);
        }
        out.mixture = ChooseMixture(angle, logR, start);
        for (size_t j = 0; j < n; ++j) {
            best[j] = Posterior(out.mixture, angle[j], logR[j]);
            label[j] = best[j].first;
        }
    };
    cluster(ScaleAxes(dx, dy), nullptr);
    // Only wells past the origin test are clustered, so n is at least 1 here.
    if (out.mixture.clusters.empty()) return out;
    std::vector<int> start(n);
    // The first pass's labels, taken as genotypes, start the second pass's fits.
    for (size_t j = 0; j < n; ++j) start[j] = out.mixture.clusters[label[j]].genotype;
    cluster(ClusterLevels(dx, dy, label, out.mixture.clusters.size(), out.scales), &start);
    const Mixture& m = out.mixture;
    const size_t K = m.clusters.size();
    if (K == 0) return out;

    // Each cluster's robust spread over its wells.
    std::vector<std::vector<double>> clusterAngle(K), clusterLogR(K);
    for (size_t j = 0; j < n; ++j) {
        clusterAngle[label[j]].push_back(angle[j]);
        clusterLogR[label[j]].push_back(logR[j]);
    }
    // Dividing by the smaller scale gives the larger of the two scaled noise values.
    const double scaledNoise = o.noise / std::min(out.scales.x, out.scales.y);
    const double logRSd = PooledLogSpread(clusterLogR);
    std::vector<Spread> spreads;
    // Clusters without wells get no spread, so they cannot make a well count as near.
    for (size_t k = 0; k < K; ++k)
        if (!clusterAngle[k].empty())
            spreads.push_back(RobustSpread(clusterAngle[k], clusterLogR[k], logRSd, scaledNoise));

    static const QpcrGenotypeCall kCalls[] = {QpcrGenotypeCall::XX, QpcrGenotypeCall::XY, QpcrGenotypeCall::YY};
    for (size_t j = 0; j < n; ++j) {
        PointCall& c = out.calls[amplified[j]];
        const auto [k, posterior] = best[j];
        // Genotypes 0, 1 and 2 index XX, XY and YY.
        c.call = kCalls[m.clusters[k].genotype];
        c.confidence = posterior;
        const bool far =
            std::all_of(spreads.begin(), spreads.end(), [&](const Spread& s) { return FarFrom(s, angle[j], logR[j]); });
        if (far) c.flags |= kGenotypeFarFromCluster;
        if (posterior < minConfidence) c.flags |= kGenotypeLowConfidence;
        // The confidence is kept even when the call is set to Undetermined.
        if (far || posterior < minConfidence) c.call = QpcrGenotypeCall::Undetermined;
    }
    return out;
}

}  // namespace dz::qpcr::genotype
