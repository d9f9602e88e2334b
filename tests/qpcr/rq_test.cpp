// Relative quantification: Student's t, the quantity of one target against
// its references and a calibrator, the grouping and flags of whole results,
// and the table and JSON of a small result byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dorovodoz/output/sink.h"
#include "dorovodoz/qpcr/qpcr.h"
#include "rq_rules.h"

namespace dz::test {
namespace {

using dz::qpcr::CqGroup;
using dz::qpcr::RqTerm;

// Each case pairs an upper quantile q and degrees of freedom df with a t read from tables to four
// decimals, so the 5e-4 tolerance covers that rounding. df = 2.5 checks that fractional degrees of
// freedom, as Welch–Satterthwaite gives them, are accepted, and df = 1e7 must land on the normal's
// 1.9600.
TEST(RqRules, StudentQuantileMatchesTables) {
    const struct {
        double q, df, t;
    } cases[] = {
        {0.975, 1, 12.7062}, {0.975, 2, 4.3027},   {0.975, 4, 2.7764},   {0.975, 10, 2.2281},
        {0.95, 5, 2.0150},   {0.975, 1e7, 1.9600}, {0.975, 2.5, 3.5747},
    };
    for (const auto& c : cases) EXPECT_NEAR(dz::qpcr::StudentQuantile(c.q, c.df), c.t, 5e-4) << c.q << " " << c.df;
    // Zero degrees of freedom and a quantile below one half are both expected to give NaN rather
    // than a number.
    EXPECT_TRUE(std::isnan(dz::qpcr::StudentQuantile(0.975, 0)));
    EXPECT_TRUE(std::isnan(dz::qpcr::StudentQuantile(0.4, 3)));
}

// The sample SD divides by n − 1: for 20, 21, 22 the squared deviations sum to 2, and 2 / 2 gives
// SD 1, where dividing by n would give about 0.816.
TEST(RqRules, SummariseGivesMeanAndSampleSd) {
    const CqGroup g = dz::qpcr::Summarise({20, 21, 22});
    EXPECT_EQ(g.n, 3);
    EXPECT_DOUBLE_EQ(g.mean, 21);
    EXPECT_DOUBLE_EQ(g.sd, 1);
    // An empty input gives n 0, and a single value gives SD 0 rather than a division by zero.
    EXPECT_EQ(dz::qpcr::Summarise({}).n, 0);
    EXPECT_EQ(dz::qpcr::Summarise({7}).sd, 0);
}

// Pfaffl's ratio with two references, computed by hand, and the interval of
// three replicates per group: Student's t with the Welch–Satterthwaite
// degrees of freedom, which are 8 when four groups of three share one
// variance.
TEST(RqRules, EfficiencyCorrectedQuantityAndInterval) {
    // Each RqTerm holds the sample's group, then the calibrator's group, then the efficiency, and
    // each group is {mean, sd, n}.
    RqTerm target{{24.0, 0.2, 3}, {26.0, 0.2, 3}, 1.9};
    std::vector<RqTerm> refs = {{{18.0, 0, 1}, {18.5, 0, 1}, 1.95}, {{20.0, 0, 1}, {20.0, 0, 1}, 2.05}};
    dz::qpcr::Rq r = dz::qpcr::RelativeQuantity(target, refs, false);
    // Target term: 1.9 raised to the calibrator's Cq minus the sample's, 26 − 24 = 2. Each
    // reference uses the same difference, 0.5 and 0, and the square root takes the geometric mean
    // of the two reference terms.
    const double byHand = std::pow(1.9, 2.0) / std::sqrt(std::pow(1.95, 0.5) * std::pow(2.05, 0.0));
    EXPECT_NEAR(r.rq, byHand, 1e-12);
    // dcq is the target's Cq minus the mean reference Cq in the sample, (18 + 20) / 2 = 19. ddcq
    // then subtracts the calibrator's dcq, 26 − 19.25, giving −1.75.
    EXPECT_NEAR(r.dcq, 24.0 - 19.0, 1e-12);
    EXPECT_NEAR(r.ddcq, 5.0 - (26.0 - 19.25), 1e-12);
    // The target's groups have three replicates, yet reference groups of one value with SD 0 leave
    // the interval empty.
    EXPECT_FALSE(r.low) << "single reference values have no spread to propagate";

    // One reference with three replicates and efficiency 2 throughout reduces rq to 2^−ΔΔCq. Here
    // ΔΔCq = 6 − 7.5 = −1.5, so rq ≈ 2.83.
    refs = {{{18.0, 0.2, 3}, {18.5, 0.2, 3}, 2}};
    target.efficiency = 2;
    r = dz::qpcr::RelativeQuantity(target, refs, false);
    EXPECT_NEAR(r.rq, std::pow(2.0, -(24.0 - 18.0 - (26.0 - 18.5))), 1e-12);
    ASSERT_TRUE(r.low && r.high);
    // Four groups (target and reference, in sample and calibrator) each add a variance of 0.2² /
    // 3. Their sum is about 0.0533 and its root about 0.231, and ln 2 turns cycles into the
    // natural log of the quantity, giving about 0.160.
    const double se = std::log(2.0) * std::sqrt(4 * 0.04 / 3);
    // Welch–Satterthwaite with four equal variances v, each on 2 degrees of freedom, gives (4v)² /
    // (4v² / 2) = 8.
    const double half = dz::qpcr::StudentQuantile(0.975, 8) * se;
    // The interval is symmetric in log space: high = rq · e^half and low = rq / e^half.
    EXPECT_NEAR(std::log(*r.high / r.rq), half, 1e-9);
    EXPECT_NEAR(std::log(r.rq / *r.low), half, 1e-9);
    // t(0.975, 8) is about 2.306, above 1.96 × 1.1 ≈ 2.156.
    EXPECT_GT(half, 1.96 * se * 1.1) << "t with 8 degrees of freedom is wider than the normal";

    // The calibrator against itself: 1, its groups counted once.
    RqTerm self{{26.0, 0.2, 3}, {26.0, 0.2, 3}, 2};
    std::vector<RqTerm> selfRefs = {{{18.5, 0.2, 3}, {18.5, 0.2, 3}, 2}};
    // With the flag set, the sample and the calibrator are the same wells, so only two groups
    // count. The variance is 2 · 0.04 / 3, and the degrees of freedom are (2v)² / (2v² / 2) = 4.
    r = dz::qpcr::RelativeQuantity(self, selfRefs, true);
    EXPECT_DOUBLE_EQ(r.rq, 1);
    ASSERT_TRUE(r.low);
    EXPECT_NEAR(std::log(1 / *r.low), dz::qpcr::StudentQuantile(0.975, 4) * std::log(2.0) * std::sqrt(2 * 0.04 / 3),
                1e-9);
}

// A result built well by well: sample, target, Cq, and flags.
struct WellSpec {
    const char* sample;
    const char* type;
    const char* target;
    double cq;  // negative: no Cq
    unsigned flags = 0;
};

// Builds a result with one well per spec and one target entry per efficiency pair, all in the run
// "run". Every target gets amplified = 3.
QpcrResult Result(const std::vector<WellSpec>& wells, const std::vector<std::pair<const char*, double>>& efficiencies) {
    QpcrResult r;
    r.ok = true;
    r.source = "plate";
    for (const WellSpec& s : wells) {
        QpcrWell w;
        // The curve index is the well's position, because it is read before the push.
        w.curve = r.wells.size();
        w.run = "run";
        w.sample = s.sample;
        w.sampleType = s.type;
        w.target = s.target;
        // A negative Cq leaves w.cq unset, which stands for an undetermined well.
        if (s.cq >= 0) w.cq = s.cq;
        w.flags = s.flags;
        r.wells.push_back(w);
    }
    for (const auto& [target, e] : efficiencies) {
        QpcrTarget t;
        t.run = "run";
        t.target = target;
        // Only a positive efficiency is stored; otherwise meanEfficiency stays unset. A target
        // absent from the list, such as ODD below, has no entry at all.
        if (e > 0) t.meanEfficiency = e;
        t.amplified = 3;
        r.targets.push_back(t);
    }
    return r;
}

// Each way a quantity cannot be given leaves it empty with its flag word;
// the others are computed by hand as 2^-ΔΔCq.
TEST(RelativeQuantities, GroupsFlagsAndHandComputedQuantities) {
    // The wells cover each case once. LOW has no Cq in cal. trt holds a replicate outlier at 30.
    // nor has no REF well, und's REF is undetermined, the NTC well has type ntc, and one sample
    // name is empty.
    const QpcrResult result = Result(
        {
            {"cal", "unkn", "REF", 20.0},
            {"cal", "unkn", "REF", 20.2},
            {"cal", "unkn", "GOI", 25.0},
            {"cal", "unkn", "GOI", 25.2},
            {"cal", "unkn", "LOW", -1},
            {"cal", "unkn", "ODD", 24.0},
            {"trt", "unkn", "REF", 21.0},
            {"trt", "unkn", "REF", 21.0},
            {"trt", "unkn", "GOI", 23.0},
            {"trt", "unkn", "GOI", 23.2},
            {"trt", "unkn", "GOI", 30.0, kQpcrReplicateOutlier},
            {"trt", "unkn", "LOW", 30.0},
            {"trt", "unkn", "ODD", 26.0},
            {"nor", "unkn", "GOI", 22.0},
            {"und", "unkn", "REF", -1},
            {"und", "unkn", "GOI", 22.0},
            {"ntc", "ntc", "GOI", 35.0},
            {"", "unkn", "GOI", 20.0},
        },
        {{"REF", 1.9}, {"GOI", 1.8}, {"LOW", 1.9}});
    QpcrData data;
    data.source = "plate";
    data.referenceTargets = {"REF"};
    data.calibrator = "cal";
    QpcrRqOptions options;
    // A fixed efficiency replaces every target's own, so each row reports 2.0 and ODD, which has
    // none of its own, still gets a quantity.
    options.efficiency = 2;
    const QpcrRqResult rq = RelativeQuantities(data, result, options);
    ASSERT_TRUE(rq.ok);
    EXPECT_EQ(rq.calibrator, "cal");

    struct Expected {
        const char* sample;
        const char* target;
        const char* flags;
        double rq;  // 0: none
    };
    // trt has GOI (23.0 + 23.2) / 2 = 23.1 with the outlier dropped, and REF 21.0. cal has GOI
    // 25.1 and REF 20.1. So ΔΔCq = 2.1 − 5.0 = −2.9, and rq = 2^2.9 ≈ 7.46.
    const double ddcqTrt = (23.1 - 21.0) - (25.1 - 20.1);
    // Rows run in the order samples first appear in the wells: cal, trt, nor, und. REF, the NTC
    // and the unnamed sample give no rows. trt's ODD has ΔΔCq = 5 − 3.9 = 1.1, so rq ≈ 0.467.
    const Expected expected[] = {
        {"cal", "GOI", "", 1},
        {"cal", "LOW", "no_cq,no_calibrator", 0},
        {"cal", "ODD", "", 1},
        {"trt", "GOI", "", std::pow(2.0, -ddcqTrt)},
        {"trt", "LOW", "no_calibrator", 0},
        {"trt", "ODD", "", std::pow(2.0, -((26.0 - 21.0) - (24.0 - 20.1)))},
        {"nor", "GOI", "no_reference", 0},
        {"und", "GOI", "reference_undetermined", 0},
    };
    // ASSERT stops the test on a count mismatch, so the indexed reads below stay inside expected.
    ASSERT_EQ(rq.rows.size(), std::size(expected));
    for (size_t i = 0; i < rq.rows.size(); ++i) {
        const QpcrRqRow& row = rq.rows[i];
        SCOPED_TRACE(row.sample + " " + row.target);
        EXPECT_EQ(row.sample, expected[i].sample);
        EXPECT_EQ(row.target, expected[i].target);
        // Flags are compared as comma-joined words in a fixed order, such as
        // "no_cq,no_calibrator".
        EXPECT_EQ(QpcrRqFlagWords(row.flags), expected[i].flags);
        EXPECT_EQ(row.reference, "REF");
        EXPECT_EQ(row.efficiency, 2.0);
        if (expected[i].rq > 0) {
            ASSERT_TRUE(row.rq);
            EXPECT_NEAR(*row.rq, expected[i].rq, 1e-9);
        } else {
            EXPECT_FALSE(row.rq);
            EXPECT_FALSE(row.rqLow);
        }
    }
    // The replicate outlier is left out of trt's GOI.
    EXPECT_EQ(rq.rows[3].replicates, 2);
    EXPECT_NEAR(*rq.rows[3].ddcq, ddcqTrt, 1e-9);
    EXPECT_NEAR(*rq.rows[3].dcq, 23.1 - 21.0, 1e-9);

    // Each target's own mean efficiency when none is given; a target without
    // one gets no quantity.
    const QpcrRqResult own = RelativeQuantities(data, result);
    EXPECT_NEAR(*own.rows[3].rq, std::pow(1.8, 25.1 - 23.1) / std::pow(1.9, 20.1 - 21.0), 1e-9);
    // Row 2 is cal's ODD, whose target has no efficiency entry.
    EXPECT_EQ(QpcrRqFlagWords(own.rows[2].flags), "no_efficiency");
    EXPECT_FALSE(own.rows[2].rq);
}

TEST(RelativeQuantities, WhatIsNamedAndWhatIsMissing) {
    const QpcrResult result =
        Result({{"a", "unkn", "R1", 20}, {"a", "unkn", "R2", 22}, {"a", "unkn", "G", 25}, {"b", "unkn", "G", 24}},
               {{"R1", 2}, {"R2", 2}, {"G", 2}});
    QpcrData data;
    data.referenceTargets = {"R1"};
    data.calibrator = "a";

    // The options override what the source names; two references give the
    // geometric mean of their quantities.
    QpcrRqOptions options;
    // These replace the reference R1 and the calibrator named in data. The two references' Cqs in
    // a are averaged, (20 + 22) / 2 = 21, so dcq = 25 − 21 = 4.
    options.references = {"R1", "R2"};
    options.calibrator = "a";
    QpcrRqResult rq = RelativeQuantities(data, result, options);
    ASSERT_EQ(rq.rows.size(), 2u);
    EXPECT_EQ(rq.rows[0].reference, "R1,R2");
    EXPECT_DOUBLE_EQ(*rq.rows[0].dcq, 25 - 21);
    // Sample b holds no well of R1 or R2.
    EXPECT_EQ(QpcrRqFlagWords(rq.rows[1].flags), "no_reference");

    // Nothing named: every row says so, and the notes say what to give.
    rq = RelativeQuantities(QpcrData(), result);
    ASSERT_TRUE(rq.ok);
    for (const QpcrRqRow& row : rq.rows) EXPECT_EQ(QpcrRqFlagWords(row.flags), "no_reference,no_calibrator");
    ASSERT_EQ(rq.notes.size(), 2u);
    EXPECT_NE(rq.notes[0].find("no reference target"), std::string::npos);

    // A calibrator or reference that no well holds is noted.
    options.references = {"R9"};
    options.calibrator = "zz";
    rq = RelativeQuantities(data, result, options);
    ASSERT_EQ(rq.notes.size(), 2u);
    EXPECT_EQ(rq.notes[0], "the reference target \"R9\" is in no well");
    EXPECT_EQ(rq.notes[1], "the calibrator sample \"zz\" is in no well");

    // An analysis that failed gives its failure.
    QpcrResult failed;
    failed.failure = "no curves";
    rq = RelativeQuantities(data, failed);
    EXPECT_FALSE(rq.ok);
    EXPECT_EQ(rq.failure, "no curves");
}

// The expected bytes fix the formats. Efficiency 1.93456 prints as 1.9346, dcq 2.1 as 2.100, rq
// 7.4643 as 7.464, and rq_high 11.1 stays 11.1.
TEST(RelativeQuantities, TableAndJsonBytes) {
    QpcrRqResult r;
    r.ok = true;
    r.references = {"REF"};
    r.calibrator = "cal";
    QpcrRqRow a;
    a.sample = "trt";
    a.target = "GOI";
    a.reference = "REF";
    a.calibrator = "cal";
    a.efficiency = 1.93456;
    a.dcq = 2.1;
    a.ddcq = -2.9;
    a.rq = 7.4643;
    a.rqLow = 5.01234;
    a.rqHigh = 11.1;
    a.replicates = 3;
    QpcrRqRow b;
    // The tab becomes a space in the table, so the tab-separated columns keep their count, and it
    // is escaped as \t in the JSON.
    b.sample = "a\tb";
    b.target = "LOW";
    b.reference = "REF";
    b.calibrator = "cal";
    // Row b sets no numbers, so each one prints as an empty cell or null, and replicates prints as
    // 0.
    b.flags = kRqNoCq | kRqNoCalibrator;
    r.rows = {a, b};
    CMemorySink table;
    WriteRqTable(r, table);
    EXPECT_EQ(table.Take(),
              "sample\ttarget\treference\tcalibrator\tefficiency\tdcq\tddcq\trq\trq_low\trq_high\tflags\n"
              "trt\tGOI\tREF\tcal\t1.9346\t2.100\t-2.900\t7.464\t5.012\t11.1\t\n"
              "a b\tLOW\tREF\tcal\t\t\t\t\t\t\tno_cq,no_calibrator\n");
    EXPECT_EQ(
        QpcrRqJson(r),
        "{\"ok\":true,\"failure\":null,\"references\":[\"REF\"],\"calibrator\":\"cal\",\"rows\":["
        "{\"sample\":\"trt\",\"target\":\"GOI\",\"reference\":\"REF\",\"calibrator\":\"cal\",\"efficiency\":1.9346,"
        "\"dcq\":2.100,\"ddcq\":-2.900,\"rq\":7.464,\"rq_low\":5.012,\"rq_high\":11.1,\"replicates\":3,\"flags\":[]},"
        "{\"sample\":\"a\\tb\",\"target\":\"LOW\",\"reference\":\"REF\",\"calibrator\":\"cal\",\"efficiency\":null,"
        "\"dcq\":null,\"ddcq\":null,\"rq\":null,\"rq_low\":null,\"rq_high\":null,\"replicates\":0,"
        "\"flags\":[\"no_cq\",\"no_calibrator\"]}],\"notes\":[]}");
}

}  // namespace
}  // namespace dz::test
