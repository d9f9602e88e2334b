// A simulated real-time PCR run and its truth, shared by the example
// generator, the qPCR tests and the qPCR benchmark: a 96-well plate with a
// six-point tenfold standard series in triplicate, unknowns and NTCs, each
// well read for a target (FAM) and a reference (VIC) beside the passive
// reference ROX. Every curve grows by one known efficiency from a known N0
// until it saturates sharply near its plateau, so that its Cq at any
// threshold below the plateau is known exactly.
#ifndef DOROVODOZ_EXAMPLES_QPCR_RUN_H
#define DOROVODOZ_EXAMPLES_QPCR_RUN_H

#include <cmath>
#include <string>
#include <vector>

#include "fragment_run.h"  // Random

namespace dz::qpcr_run {

using Random = dz::fragment_run::Random;

// The product of a reaction: N0 · E^cycle in its exponential phase, bending
// sharply onto its plateau: P = N0 E^c / (1 + (N0 E^c / plateau)^k)^(1/k).
// With a large sharpness k the growth keeps its one efficiency up to close
// to the plateau.
struct Amplification {
    double n0 = 0;            // copies at cycle 0; 0: no amplification
    double efficiency = 1.9;  // the amplification factor per cycle (2: doubling)
    double plateau = 8e12;    // copies at the plateau
    double sharpness = 6;     // k

    double Product(double cycle) const {
        if (n0 <= 0) return 0;
        const double grown = n0 * std::pow(efficiency, cycle);
        return grown / std::pow(1 + std::pow(grown / plateau, sharpness), 1 / sharpness);
    }
};

// One target read in a well.
struct TargetPlan {
    std::string target;  // the detector's name
    std::string dye;     // its reporter
    Amplification amplification;
};

// One well.
struct WellPlan {
    int row = 0, column = 0;  // from 0
    std::string sample;
    std::string task;     // "Standard", "Unknown" or "NTC"
    double quantity = 0;  // a standard's copies
    std::vector<TargetPlan> targets;
    double rox = 1.0;         // the passive reference's amount, relative (pipetting varies it)
    bool saturating = false;  // its reporter channel reaches the top of its range
    bool failing = false;     // an inhibited reaction: nothing amplifies
};

struct RunPlan {
    int rows = 8, columns = 12;
    int cycles = 40;
    uint64_t seed = 29;
    std::string barcode = "QPCR-0001";
    std::string passiveReference = "ROX";
    // The detectors: target (FAM) and reference (VIC), their efficiencies,
    // and the stored baseline (cycles) and threshold (ΔRn).
    std::string target = "GeneX", targetDye = "FAM";
    std::string reference = "RefGene", referenceDye = "VIC";
    double targetEfficiency = 1.92, referenceEfficiency = 1.96;
    int baselineStart = 3, baselineEnd = 10;
    double threshold = 0.2;
    // Rn per copy: a reporter's amount per copy of product over ROX's. The
    // top standard crosses the threshold near cycle 17, the lowest near 35,
    // and the plateau lies near 2.4.
    double rnPerCopy = 3e-13;
    double rnNoise = 0.002;  // standard deviation of Rn around the curve
    std::vector<WellPlan> wells;
};

// The example's plan: standards of 10^7 down to 10^2 copies in triplicate
// (rows A-C, columns 1-6), eight unknowns in triplicate (rows D-F, columns
// 1-6, then row A, columns 7-12), three NTCs (G1-G3), one saturating well
// (G4) and one that fails (G5); the reference amplifies from a like amount
// in every well but the NTCs and the failing one.
inline RunPlan ExampleRun() {
    RunPlan plan;
    Random rng(plan.seed);
    auto well = [&](int row, int column, std::string sample, std::string task, double copies) {
        WellPlan w;
        w.row = row;
        w.column = column;
        w.sample = std::move(sample);
        w.task = std::move(task);
        w.quantity = w.task == "Standard" ? copies : 0;
        w.rox = 0.9 + 0.2 * rng.Uniform();
        const bool ntc = w.task == "NTC";
        w.targets.push_back({plan.target, plan.targetDye, {ntc ? 0 : copies, plan.targetEfficiency}});
        w.targets.push_back({plan.reference,
                             plan.referenceDye,
                             {ntc ? 0 : 2e4 * (0.8 + 0.4 * rng.Uniform()), plan.referenceEfficiency}});
        plan.wells.push_back(w);
    };
    for (int level = 0; level < 6; ++level)
        for (int r = 0; r < 3; ++r)
            well(r, level, "Std " + std::to_string(level + 1), "Standard", std::pow(10.0, 7 - level));
    const double unknowns[8] = {3.2e6, 8.5e5, 1.1e5, 4.0e4, 6.3e3, 2.0e3, 7.5e2, 3.0e2};
    int next = 0;
    for (int u = 0; u < 8; ++u)
        for (int r = 0; r < 3; ++r, ++next) {
            const int row = next < 18 ? 3 + next / 6 : next / 6 - 3;
            const int column = next < 18 ? next % 6 : 6 + next % 6;
            well(row, column, "Sample " + std::to_string(u + 1), "Unknown", unknowns[u]);
        }
    for (int n = 0; n < 3; ++n) well(6, n, "NTC", "NTC", 0);
    well(6, 3, "Sample 9", "Unknown", 5e7);
    plan.wells.back().saturating = true;
    well(6, 4, "Sample 10", "Unknown", 1e5);
    plan.wells.back().failing = true;
    for (TargetPlan& t : plan.wells.back().targets) t.amplification.n0 = 0;
    return plan;
}

// The noise-free ΔRn of a target in a well at a cycle.
inline double ModelDeltaRn(const RunPlan& plan, const WellPlan& well, const TargetPlan& target, double cycle) {
    return plan.rnPerCopy * target.amplification.Product(cycle) / well.rox;
}

// The cycle at which the noise-free ΔRn crosses the threshold, or a
// negative value when it never does within the run.
inline double ModelCq(const RunPlan& plan, const WellPlan& well, const TargetPlan& target, double threshold) {
    double lo = 0, hi = plan.cycles;
    if (ModelDeltaRn(plan, well, target, hi) < threshold || ModelDeltaRn(plan, well, target, lo) >= threshold)
        return -1;
    for (int i = 0; i < 100; ++i) {
        const double mid = (lo + hi) / 2;
        (ModelDeltaRn(plan, well, target, mid) < threshold ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

}  // namespace dz::qpcr_run

#endif
