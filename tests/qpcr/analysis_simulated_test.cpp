// The analysis of the simulated run, against its model: Cq, efficiencies
// and the standard curve.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dorovodoz/qpcr/qpcr.h"
#include "simulated_curves.h"

namespace dz::test {
namespace {

using dz::qpcr_run::ExampleRun;
using dz::qpcr_run::ModelCq;

// The members are built in declaration order: the curves are simulated from the plan, and the
// analysis then runs on those curves, so reordering these fields would use one before it is built.
struct Simulated {
    dz::qpcr_run::RunPlan plan = ExampleRun();
    QpcrData data = SimulatedCurves(plan);
    QpcrResult result = AnalyseQpcr(data);
};

// The function-local static builds the run once, on the first call, and every test here reads that
// same instance.
const Simulated& SimulatedRun() {
    static const Simulated run;
    return run;
}

// The plan's well and target of a curve.
const dz::qpcr_run::TargetPlan& TargetOf(const Simulated& s, size_t curve, const dz::qpcr_run::WellPlan** well) {
    *well = &s.plan.wells[curve / 2];
    // Each well of the plan yields two curves in a row, so curve i belongs to well i / 2 and to
    // target i % 2; for example, curve 5 is the second target of well 2.
    return (*well)->targets[curve % 2];
}

TEST(QpcrSimulated, CqWithTheStoredBaselineAndThreshold) {
    const Simulated& s = SimulatedRun();
    // Stops before the loop when the analysis failed; the failure text is streamed to say why.
    ASSERT_TRUE(s.result.ok) << s.result.failure;
    double worst = 0;
    std::string where;
    for (size_t i = 0; i < s.result.wells.size(); ++i) {
        const QpcrWell& w = s.result.wells[i];
        const dz::qpcr_run::WellPlan* well = nullptr;
        const auto& target = TargetOf(s, i, &well);
        // The baseline and threshold must come back exactly as the plan stored them, so the Cq
        // below is read at the same threshold the model uses.
        EXPECT_EQ(w.baselineStart, s.plan.baselineStart);
        EXPECT_EQ(w.baselineEnd, s.plan.baselineEnd);
        EXPECT_EQ(w.threshold, s.plan.threshold);
        const double model = ModelCq(s.plan, *well, target, s.plan.threshold);
        // A negative model Cq marks a target that never reaches the threshold. The curve must then
        // have no Cq and must carry the no-amplification flag. The message dereferences the Cq
        // only when the expectation fails, which is when a Cq exists.
        if (model < 0) {
            EXPECT_FALSE(w.cq) << w.well << " " << w.target << " has a Cq of " << *w.cq << " and never amplifies";
            EXPECT_TRUE(w.flags & kQpcrNoAmplification) << w.well << " " << w.target;
            continue;
        }
        ASSERT_TRUE(w.cq) << w.well << " " << w.target << ": no Cq, model " << model;
        // Only the largest deviation is kept, together with its well and target, so one assertion
        // after the loop reports the worst case.
        if (std::fabs(*w.cq - model) > worst) {
            worst = std::fabs(*w.cq - model);
            where = w.well + " " + w.target;
        }
    }
    EXPECT_LE(worst, 0.05) << "the largest Cq error is " << worst << " cycles (" << where << ")";
}

TEST(QpcrSimulated, EfficiencyOfEveryAmplifyingWell) {
    const Simulated& s = SimulatedRun();
    double worst = 0;
    std::string where;
    for (size_t i = 0; i < s.result.wells.size(); ++i) {
        const QpcrWell& w = s.result.wells[i];
        const dz::qpcr_run::WellPlan* well = nullptr;
        const auto& target = TargetOf(s, i, &well);
        // A target planned with no starting copies has no efficiency to compare, so it is skipped.
        if (target.amplification.n0 <= 0) continue;
        ASSERT_TRUE(w.efficiency) << w.well << " " << w.target << " has no window of linearity";
        const double error = std::fabs(*w.efficiency - target.amplification.efficiency);
        if (error > worst) worst = error, where = w.well + " " + w.target;
    }
    EXPECT_LE(worst, 0.02) << "the largest efficiency error is " << worst << " (" << where << ")";
    for (const QpcrTarget& t : s.result.targets) {
        // A target named as the plan's target is compared with the target efficiency; any other
        // name is compared with the reference efficiency.
        const double model = t.target == s.plan.target ? s.plan.targetEfficiency : s.plan.referenceEfficiency;
        ASSERT_TRUE(t.meanEfficiency) << t.target;
        EXPECT_NEAR(*t.meanEfficiency, model, 0.005) << t.target;
    }
}

TEST(QpcrSimulated, StandardCurveEfficiency) {
    const Simulated& s = SimulatedRun();
    // The run holds exactly one standard curve, for the plan's target, fitted through 18 points.
    ASSERT_EQ(s.result.standards.size(), 1u);
    const QpcrStandardCurve& curve = s.result.standards[0];
    EXPECT_EQ(curve.target, s.plan.target);
    EXPECT_EQ(curve.points, 18);
    EXPECT_GE(curve.r2, 0.999);
    EXPECT_NEAR(curve.efficiency, s.plan.targetEfficiency, 0.02) << "slope " << curve.slope;
    // The percentage must equal the efficiency minus one, times 100; for example, an efficiency of
    // 1.95 gives 95.
    EXPECT_NEAR(curve.efficiencyPercent, (curve.efficiency - 1) * 100, 1e-9);
    // The unknowns' quantities, from the curve, within 25 %: the passive
    // reference's share of each well varies by up to 10 %, and so does the
    // ΔRn it takes to reach the threshold.
    for (size_t i = 0; i < s.result.wells.size(); i += 2) {
        // The loop steps by two, so this is the first curve of each well, the target's.
        const QpcrWell& w = s.result.wells[i];
        const auto& plan = s.plan.wells[i / 2];
        // Only unknowns that amplify normally are estimated; failing and saturating wells are
        // skipped.
        if (plan.task != "Unknown" || plan.failing || plan.saturating) continue;
        ASSERT_TRUE(w.quantityEstimate) << w.well;
        // The estimate is divided by the planned copies, so a ratio within 0.75 to 1.25 passes.
        EXPECT_NEAR(*w.quantityEstimate / plan.targets[0].amplification.n0, 1.0, 0.25) << w.well;
    }
}

}  // namespace
}  // namespace dz::test
