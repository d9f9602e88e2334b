/*
 * Computes the numbers behind relative quantification. Summarise reduces a group of Cq values to
 * its mean, sample standard deviation and count. RelativeQuantity combines such groups for a
 * target and its references into ΔCq, ΔΔCq and an efficiency-weighted rq, and gives a 95 %
 * interval when every group it counts has two values or more. The interval's width comes from
 * StudentQuantile, which inverts a Student distribution built on a continued-fraction incomplete
 * beta function. No state is kept between calls.
 */
#include "rq_rules.h"

#include <cmath>
#include <limits>

namespace dz::qpcr {

CqGroup Summarise(const std::vector<double>& cqs) {
    CqGroup g;
    g.n = static_cast<int>(cqs.size());
    // An empty group keeps mean and sd at 0 with n = 0; a single value keeps sd at 0, because the
    // n - 1 divisor below would be zero.
    if (cqs.empty()) return g;
    double sum = 0;
    for (double c : cqs) sum += c;
    g.mean = sum / g.n;
    if (g.n > 1) {
        double squares = 0;
        for (double c : cqs) squares += (c - g.mean) * (c - g.mean);
        g.sd = std::sqrt(squares / (g.n - 1));
    }
    return g;
}

namespace {

// The continued fraction of the regularised incomplete beta function,
// evaluated by the modified Lentz method.
double BetaFraction(double a, double b, double x) {
    constexpr double kTiny = 1e-300;
    const double qab = a + b, qap = a + 1, qam = a - 1;
    double c = 1, d = 1 - qab * x / qap;
    if (std::fabs(d) < kTiny) d = kTiny;
    d = 1 / d;
    double h = d;
    // Each pass applies the even term and then the odd term of the fraction. The tiny floor stops
    // a zero denominator from being inverted. The loop ends once a step changes h by less than
    // 1e-15, or after 300 passes.
    for (int m = 1; m <= 300; ++m) {
        const int m2 = 2 * m;
        double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
        d = 1 + aa * d;
        if (std::fabs(d) < kTiny) d = kTiny;
        c = 1 + aa / c;
        if (std::fabs(c) < kTiny) c = kTiny;
        d = 1 / d;
        h *= d * c;
        aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
        d = 1 + aa * d;
        if (std::fabs(d) < kTiny) d = kTiny;
        c = 1 + aa / c;
        if (std::fabs(c) < kTiny) c = kTiny;
        d = 1 / d;
        const double step = d * c;
        h *= step;
        if (std::fabs(step - 1) < 1e-15) break;
    }
    return h;
}

// The regularised incomplete beta function I_x(a, b), 0 <= x <= 1.
double IncompleteBeta(double a, double b, double x) {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    const double front =
        std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log1p(-x));
    // The fraction converges quickly only below (a + 1) / (a + b + 2); above that point the
    // symmetry I_x(a, b) = 1 − I_(1−x)(b, a) is used.
    if (x < (a + 1) / (a + b + 2)) return front * BetaFraction(a, b, x) / a;
    return 1 - front * BetaFraction(b, a, 1 - x) / b;
}

// P(T <= t) for t >= 0.
double StudentDistribution(double t, double df) { return 1 - 0.5 * IncompleteBeta(df / 2, 0.5, df / (df + t * t)); }

}  // namespace

double StudentQuantile(double q, double df) {
    if (!(df > 0) || !(q > 0.5 && q < 1)) return std::numeric_limits<double>::quiet_NaN();
    // The bracket [0, high] doubles until it holds the quantile. For q = 0.975 and a large df,
    // F(1) < q but F(2) ≈ 0.977, so high stops at 2 and bisection narrows [0, 2] toward about
    // 1.96.
    double low = 0, high = 1;
    while (StudentDistribution(high, df) < q && high < 1e12) high *= 2;
    for (int i = 0; i < 200 && high - low > 1e-10 * high; ++i) {
        const double mid = 0.5 * (low + high);
        (StudentDistribution(mid, df) < q ? low : high) = mid;
    }
    return 0.5 * (low + high);
}

Rq RelativeQuantity(const RqTerm& target, const std::vector<RqTerm>& references, bool sampleIsCalibrator) {
    Rq r;
    const double count = static_cast<double>(references.size());
    double referenceSample = 0, referenceCalibrator = 0, logReferences = 0;
    for (const RqTerm& ref : references) {
        referenceSample += ref.sample.mean / count;
        referenceCalibrator += ref.calibrator.mean / count;
        logReferences += (ref.calibrator.mean - ref.sample.mean) * std::log(ref.efficiency) / count;
    }
    r.dcq = target.sample.mean - referenceSample;
    r.ddcq = r.dcq - (target.calibrator.mean - referenceCalibrator);
    // With every E = 2, a target Cq of 24 in the sample and 26 in the calibrator, and one
    // reference at 18 in both, ln rq = 2 ln 2, so rq = 4 and ΔΔCq = (24 − 18) − (26 − 18) = −2.
    const double logRq = (target.calibrator.mean - target.sample.mean) * std::log(target.efficiency) - logReferences;
    r.rq = std::exp(logRq);

    // Each group's variance of its mean, weighted by its part in ln rq, and
    // its degrees of freedom.
    double variance = 0, welch = 0;
    bool complete = true;
    auto add = [&](const CqGroup& g, double weight) {
        if (g.n < 2) {
            complete = false;
            return;
        }
        const double v = weight * weight * g.sd * g.sd / g.n;
        variance += v;
        welch += v * v / (g.n - 1);
    };
    auto addTerm = [&](const RqTerm& term, double share) {
        const double weight = std::log(term.efficiency) * share;
        add(term.sample, weight);
        // When the sample is the calibrator, its calibrator groups are the same wells, so only the
        // sample groups add variance.
        if (!sampleIsCalibrator) add(term.calibrator, weight);
    };
    addTerm(target, 1);
    for (const RqTerm& ref : references) addTerm(ref, 1 / count);
    // A group with fewer than two Cqs has no spread to estimate, so low and high stay empty. When
    // every spread is zero, the interval collapses onto rq and the 0/0 in the degrees of freedom
    // is avoided.
    if (!complete) return r;
    if (variance == 0) {
        r.low = r.high = r.rq;
        return r;
    }
    const double df = variance * variance / welch;
    const double half = StudentQuantile(0.975, df) * std::sqrt(variance);
    r.low = std::exp(logRq - half);
    r.high = std::exp(logRq + half);
    return r;
}

}  // namespace dz::qpcr
