// The rules of the genotype calls, each a small function of arrays: the
// origin and noise level of a marker, the scaling of its axes, the mixture
// over angle and log-magnitude that chooses which genotypes are present,
// the clusters' robust spread, and the calls of one marker's wells.
// docs/qpcr.md ("Genotype calls") gives the method and its constants.
#ifndef DOROVODOZ_SRC_QPCR_GENOTYPE_RULES_H
#define DOROVODOZ_SRC_QPCR_GENOTYPE_RULES_H

#include <array>
#include <optional>
#include <vector>

#include "dorovodoz/qpcr/qpcr.h"

namespace dz::qpcr::genotype {

// A well is close to the origin, and so not amplified, within this many
// noise levels of it.
inline constexpr double kNoAmplificationNoise = 6;
// The noise level is never below this share of the 90th percentile of the
// wells' distances from the origin: a few NTCs that read alike would else
// give a noise of 0.
inline constexpr double kNoiseFloorShare = 0.01;
// Without NTCs and without a pre-read, the origin is estimated from the
// wells nearest (0, 0): those within kLowestReach times the smallest
// distance, unless their median distance is above kLowestApart of all the
// wells' median: then every well seems amplified, and the origin stays
// (0, 0).
inline constexpr double kLowestReach = 1.5;
inline constexpr double kLowestApart = 0.5;
// An axis is scaled by this quantile of the amplified wells' signal on it
// (the level of its homozygote, or of the heterozygote when that
// homozygote is missing), but by no less than kMinScaleRatio of the other
// axis's scale, so that a marker with one homozygote only does not blow
// its other axis up.
inline constexpr double kScaleQuantile = 0.95;
inline constexpr double kMinScaleRatio = 0.25;
// The smallest spreads of a cluster: in angle (radians) and log-magnitude.
inline constexpr double kMinAngleSpread = 0.01, kMinLogSpread = 0.01;
// A genotype's cluster must hold about two wells at least (the sum of
// their posteriors at least this), so that a lone stray well does not
// make one.
inline constexpr double kMinClusterWells = 1.5;
// A well beyond this many robust standard deviations (1.4826 × MAD) of
// every cluster, in angle or in log-magnitude, is far from every cluster.
// The angle carries the genotype; the magnitude follows the well's amount
// of DNA, which varies more and with heavier tails, and a bright or dim
// well still lies on its genotype's line: its multiple is larger. With a
// spread of 0.12, a well below about half its cluster's magnitude is far.
inline constexpr double kFarAngleSpread = 4;
inline constexpr double kFarLogSpread = 5;
// The expectation-maximisation rounds at most, and the change of the
// log-likelihood per well below which it stops.
inline constexpr int kMaxRounds = 100;
inline constexpr double kConvergence = 1e-7;

// The genotypes, in angle order: X/X near 0°, X/Y near 45°, Y/Y near 90°.
enum Genotype { kXX = 0, kXY = 1, kYY = 2 };
// Each genotype's angle in the scaled plane, and the sector its cluster's
// mean must lie in: X/X below 15°, X/Y from 15° to 75°, Y/Y above 75°. A
// homozygote's other allele stays near the origin (its probe lights up by
// cross-reaction only, a quarter of its own homozygote's light at most),
// so its cluster hugs its axis; a heterozygote's two signals may stand in
// any ratio from about 1:3.7 to 3.7:1 once each axis is scaled by its
// highest cluster.
double ExpectedAngle(int genotype);
bool InSector(int genotype, double angle);

// The median of values (not a number for none).
double Median(std::vector<double> values);
// The q-quantile (0 to 1) of values, interpolated between order statistics;
// values that are not numbers are left out.
double Quantile(std::vector<double> values, double q);

// The origin and noise level of a marker.
struct Origin {
    double x = 0, y = 0, noise = 0;
    bool fromControls = false;  // set by NTCs
};
// From the NTCs when there are any: their lower half by x + y (an
// amplified NTC lies higher), at least one, gives the origin (its median x
// and y) and the noise (the median distance from it over 1.1774, a
// standard deviation per axis for round Gaussian noise). Without NTCs, (0,
// 0) when the signals are differences from a pre-read, else the median of
// the wells nearest (0, 0) (see kLowestReach); the noise is then its
// floor alone. The floor: kNoiseFloorShare of the 90th
// percentile of the other wells' distances from the origin.
Origin FindOrigin(const std::vector<double>& ntcX, const std::vector<double>& ntcY, const std::vector<double>& x,
                  const std::vector<double>& y, bool differences);

// The scales of the two axes over the amplified wells' signals less the
// origin.
struct Scales {
    double x = 1, y = 1;
};
Scales ScaleAxes(const std::vector<double>& dx, const std::vector<double>& dy);
// The scales from clusters found on those axes: each axis's the highest
// median of a cluster of kMinClusterWells wells at least (so a homozygote
// sets its own axis, and a missing one's axis is set by the heterozygotes,
// which then lie near 45°), with the same guard; fallback when there are
// none. cluster holds each well's cluster, below clusters.
Scales ClusterLevels(const std::vector<double>& dx, const std::vector<double>& dy, const std::vector<size_t>& cluster,
                     size_t clusters, const Scales& fallback);

// One cluster of a mixture: a genotype, its weight, and its mean and
// variance in angle and log-magnitude.
struct Cluster {
    int genotype = kXX;
    double weight = 0, wells = 0;
    double angle = 0, angleVar = 0, logR = 0, logRVar = 0;
};
struct Mixture {
    std::vector<Cluster> clusters;  // in genotype order
    double logLikelihood = 0, bic = 0;
    bool admissible = false;  // every cluster in its sector with enough wells
};
// A mixture of the given genotypes (a non-empty subset, in order) fitted by
// expectation-maximisation from a deterministic start: each well first in
// the cluster of its genotype in start (when given and in the subset),
// else of the nearest expected angle.
Mixture FitMixture(const std::vector<double>& angle, const std::vector<double>& logR, const std::vector<int>& genotypes,
                   const std::vector<int>* start = nullptr);
// The admissible mixture of least BIC over the seven non-empty subsets of
// the three genotypes; with start (a genotype per well), each subset is
// fitted from both starts and the better fit kept.
Mixture ChooseMixture(const std::vector<double>& angle, const std::vector<double>& logR,
                      const std::vector<int>* start = nullptr);
// A well's most likely cluster (index into the clusters) and its posterior.
std::pair<size_t, double> Posterior(const Mixture& mixture, double angle, double logR);

// A cluster's robust centre and spread.
struct Spread {
    double angle = 0, angleSd = 0, logR = 0, logRSd = 0;
};
// From its wells' angles and log-magnitudes: the medians, the angle's
// 1.4826 × MAD, and the log-magnitude's spread as given (pooled over the
// clusters), with floors: the constants above, and what the noise alone
// spreads a well of the cluster's magnitude over (noise / magnitude).
Spread RobustSpread(const std::vector<double>& angle, const std::vector<double>& logR, double logRSd,
                    double scaledNoise);
// The spread of log-magnitude within clusters, pooled: 1.4826 × the median
// of every well's distance from its cluster's median. A well's amount of
// DNA sets its magnitude whatever its genotype, so all the clusters share
// this spread, and a small cluster's own MAD would be too uncertain.
double PooledLogSpread(const std::vector<std::vector<double>>& logRByCluster);
bool FarFrom(const Spread& spread, double angle, double logR);

// One well of a marker as the calling sees it.
struct Point {
    std::optional<double> x, y;  // none: not read (not called)
    bool ntc = false;
};
struct PointCall {
    QpcrGenotypeCall call = QpcrGenotypeCall::Undetermined;
    std::optional<double> confidence;
    unsigned flags = 0;  // kGenotypeLowConfidence, kGenotypeFarFromCluster, kGenotypeNtcAmplified
};
struct MarkerCalls {
    Origin origin;
    Scales scales;
    Mixture mixture;
    std::vector<PointCall> calls;  // one per point
};
// Calls the wells of one marker.
MarkerCalls CallMarker(const std::vector<Point>& points, bool differences, double minConfidence);

}  // namespace dz::qpcr::genotype

#endif
