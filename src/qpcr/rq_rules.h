// The rules of relative quantification, each a small function of numbers:
// the mean and standard deviation of a group of Cq values, Student's t
// quantile, the efficiency-corrected relative quantity of a target to its
// reference targets and a calibrator, and its 95 % interval.
#ifndef DOROVODOZ_SRC_QPCR_RQ_RULES_H
#define DOROVODOZ_SRC_QPCR_RQ_RULES_H

#include <optional>
#include <vector>

namespace dz::qpcr {

// The Cq values of one target in one sample.
struct CqGroup {
    double mean = 0;
    double sd = 0;  // with n - 1 degrees of freedom; 0 for one value
    int n = 0;
};
CqGroup Summarise(const std::vector<double>& cqs);

// The q quantile (0.5 < q < 1) of Student's t distribution with df > 0
// degrees of freedom (fractional df allowed), found by bisection of its
// distribution function to 1e-10; NaN for df that is not above 0.
double StudentQuantile(double q, double df);

// One term of a relative quantity: a target's (or reference's) Cq in the
// sample and in the calibrator, and its efficiency (the amplification
// factor per cycle).
struct RqTerm {
    CqGroup sample, calibrator;
    double efficiency = 2;
};

struct Rq {
    double dcq = 0, ddcq = 0;  // with the references' mean Cq
    double rq = 0;
    std::optional<double> low, high;  // the 95 % interval, when every group has two values or more
};

// The relative quantity of a target to the geometric mean of its
// references' relative quantities, each E^(Cq in the calibrator − Cq in the
// sample):
//   rq = E_t^(ΔCq_t) / (Π_r E_r^(ΔCq_r))^(1/R).
// With every E = 2 this is 2^(−ΔΔCq). The interval propagates each group's
// standard error of the mean through ln rq, and takes Student's t with the
// Welch–Satterthwaite degrees of freedom of those terms; the efficiencies
// are taken as exact. When the sample is the calibrator, its groups count
// once. references must not be empty.
Rq RelativeQuantity(const RqTerm& target, const std::vector<RqTerm>& references, bool sampleIsCalibrator);

}  // namespace dz::qpcr

#endif
