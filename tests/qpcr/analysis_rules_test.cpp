// The analysis rules, each on small arrays, and the analysis's own
// choices: options, flags, groups and curves it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis_rules.h"
#include "dorovodoz/qpcr/qpcr.h"

namespace dz::test {
namespace {

using dz::qpcr::Series;

// Cycle numbers 1 through n.
Series Cycles(size_t n) {
    Series c;
    for (size_t i = 1; i <= n; ++i) c.push_back(static_cast<double>(i));
    return c;
}

// A sharp amplification curve over a baseline: level + drift·c + a·E^(c-c0)
// capped at top, plus a fixed alternating wobble of size noise.
Series Curve(size_t n, double level, double drift, double cq, double efficiency, double top, double noise) {
    // At c = cq the growth term is 0.2. The soft cap stays close to that term well below top and
    // approaches top far above it. The wobble alternates sign with the cycle and is halved at
    // every third cycle: +noise at 1, −noise at 2, +noise/2 at 3.
    Series f;
    for (size_t i = 1; i <= n; ++i) {
        const double c = static_cast<double>(i);
        const double grown = 0.2 * std::pow(efficiency, c - cq);
        f.push_back(level + drift * c + grown / std::pow(1 + std::pow(grown / top, 6), 1.0 / 6) +
                    (i % 2 ? noise : -noise) * (i % 3 ? 1 : 0.5));
    }
    return f;
}

TEST(QpcrRules, Baseline) {
    const Series c = Cycles(12);
    const struct {
        const char* name;
        Series fluor;
        double intercept, slope;
    } cases[] = {
        {"flat noise: the mean", {1, 1.01, 0.99, 1, 1.01, 0.99, 1, 1.01, 0.99, 1, 1.01, 0.99}, 1, 0},
        {"a plain drift: the line", {2.0, 1.9, 1.8, 1.7, 1.6, 1.5, 1.4, 1.3, 1.2, 1.1, 1.0, 0.9}, 2.1, -0.1},
        {"a tilt within the noise: the mean",
         {1.00, 1.02, 0.98, 1.01, 1.03, 0.99, 1.02, 1.04, 1.00, 1.03, 1.05, 1.01},
         1.015,
         0},
    };
    for (const auto& k : cases) {
        // Fitted over the points from index 0 up to c.size(), that is, the whole series.
        const dz::qpcr::Baseline b = dz::qpcr::FitBaseline(c, k.fluor, 0, c.size());
        EXPECT_NEAR(b.intercept, k.intercept, 1e-9) << k.name;
        EXPECT_NEAR(b.slope, k.slope, 1e-9) << k.name;
    }
}

TEST(QpcrRules, AmplificationAndBaselineRange) {
    const Series c = Cycles(40);
    const struct {
        const char* name;
        Series fluor;
        bool amplifies;
        size_t begin, end;  // the automatic range's bounds, when it amplifies
        bool found;
    } cases[] = {
        // The rise stands three noises (0.006) above the baseline at
        // cycle 20 or 21, so the baseline ends at cycle 19 to 21.
        {"a curve rising at 25", Curve(40, 1, 0, 25, 1.9, 2, 0.002), true, 2, 19, true},
        {"the same on a falling baseline", Curve(40, 1, -0.01, 25, 1.9, 2, 0.002), true, 2, 19, true},
        {"a flat line with noise", Curve(40, 1, 0, 99, 1.9, 2, 0.002), false, 0, 0, false},
        {"a drift", Curve(40, 1, 0.01, 99, 1.9, 2, 0.002), false, 0, 0, false},
        {"a step",
         [] {
             Series f = Curve(40, 1, 0, 99, 1.9, 2, 0.002);
             // Every point from index 20 (cycle 21) on is raised by 0.5.
             for (size_t i = 20; i < 40; ++i) f[i] += 0.5;
             return f;
         }(),
         false, 0, 0, false},
        {"a spike",
         [] {
             Series f = Curve(40, 1, 0, 99, 1.9, 2, 0.002);
             // A single point at index 20 is raised to 3.
             f[20] = 3;
             return f;
         }(),
         false, 0, 0, false},
        {"rising from the start", Curve(40, 1, 0, 4, 1.9, 2, 0.002), true, 2, 5, false},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(dz::qpcr::Amplifies(c, k.fluor), k.amplifies) << k.name;
        if (!k.amplifies) continue;
        const dz::qpcr::BaselineRange r = dz::qpcr::AutoBaselineRange(c, k.fluor);
        EXPECT_EQ(r.begin, k.begin) << k.name;
        // Where the end was found, the noise lets it fall anywhere from k.end to k.end + 2.
        if (k.found) {
            EXPECT_GE(r.end, k.end) << k.name;
            EXPECT_LE(r.end, k.end + 2) << k.name;
        } else {
            EXPECT_EQ(r.end, k.end) << k.name;
        }
        EXPECT_EQ(r.found, k.found) << k.name;
    }
}

TEST(QpcrRules, Crossing) {
    const Series c = Cycles(6);
    const struct {
        const char* name;
        Series corrected;
        double threshold;
        double cq;  // < 0: none
    } cases[] = {
        {"on the log scale", {0, 0.05, 0.1, 0.4, 0.8, 1.0}, 0.2, 3.5},
        {"on a point", {0, 0.05, 0.1, 0.2, 0.8, 1.0}, 0.2, 4},
        {"from below zero, linearly", {0, 0, -0.1, 0.3, 0.8, 1.0}, 0.2, 3.75},
        {"a spike is no crossing", {0, 0.5, 0.1, 0.1, 0.4, 1.0}, 0.2, 4.5},
        {"never", {0, 0.05, 0.1, 0.1, 0.1, 0.1}, 0.2, -1},
        {"above from the first point", {0.5, 0.6, 0.7, 0.8, 0.9, 1.0}, 0.2, -1},
        {"only at the last point", {0, 0, 0, 0, 0.1, 0.4}, 0.2, 5.5},
    };
    for (const auto& k : cases) {
        const auto cq = dz::qpcr::CrossingCycle(c, k.corrected, k.threshold);
        if (k.cq < 0) {
            EXPECT_FALSE(cq) << k.name;
        } else {
            // ASSERT so that a missing Cq is not dereferenced.
            ASSERT_TRUE(cq) << k.name;
            EXPECT_NEAR(*cq, k.cq, 1e-9) << k.name;
        }
    }
}

TEST(QpcrRules, WindowAndEfficiency) {
    const Series c = Cycles(12);
    Series doubling;
    // Doubling from 0.002 at cycle 1 to 4.096 at cycle 12.
    for (double x : c) doubling.push_back(0.001 * std::pow(2.0, x));  // 0.002 .. 4.1
    const struct {
        const char* name;
        Series corrected;
        dz::qpcr::Band band;
        size_t begin, end;  // empty: none
        double efficiency;
    } cases[] = {
        {"doubling through the band", doubling, {0.01, 0.3}, 3, 8, 2.0},
        {"a narrow band", doubling, {0.1, 0.3}, 0, 0, 0},
        {"never passing the top", doubling, {0.01, 10}, 0, 0, 0},
        {"a dip breaks the rise", {0, 0, 0.02, 0.01, 0.04, 0.08, 0.16, 0.32, 1, 1, 1, 1}, {0.015, 0.5}, 4, 8, 2.0},
    };
    for (const auto& k : cases) {
        const dz::qpcr::Window w = dz::qpcr::CurveWindow(k.corrected, k.band);
        EXPECT_EQ(w.begin, k.begin) << k.name;
        EXPECT_EQ(w.end, k.end) << k.name;
        const auto e = dz::qpcr::WindowEfficiency(c, k.corrected, w);
        // An efficiency exists exactly when there is a window.
        EXPECT_EQ(e.has_value(), k.end > 0) << k.name;
        if (e) {
            EXPECT_NEAR(*e, k.efficiency, 1e-9) << k.name;
        }
    }
}

TEST(QpcrRules, LogLinearTopAndBand) {
    // Twenty curves: sharp ones keep their growth almost to the plateau,
    // logistic ones lose it early.
    std::vector<Series> sharp, logistic;
    for (int k = 0; k < 20; ++k) {
        Series s, l;
        for (int i = 1; i <= 40; ++i) {
            // Each of the twenty curves is shifted 0.37 cycles later than the one before.
            const double x = 1e-4 * std::pow(1.9, i - k * 0.37);
            s.push_back(x / std::pow(1 + std::pow(x / 10, 6), 1.0 / 6));
            // The logistic form bends early: at x = 1 it gives 10/11 ≈ 0.909, already 9 % under
            // pure growth.
            l.push_back(10 * x / (10 + x));
        }
        sharp.push_back(s);
        logistic.push_back(l);
    }
    auto top = [](const std::vector<Series>& curves) {
        std::vector<const Series*> list;
        for (const Series& s : curves) list.push_back(&s);
        return dz::qpcr::LogLinearTop(list, 0.01);
    };
    ASSERT_TRUE(top(sharp));
    ASSERT_TRUE(top(logistic));
    EXPECT_GT(*top(sharp), 4);  // a sharp curve: near its plateau of 10
    EXPECT_LT(*top(logistic), 0.5);
    EXPECT_GT(*top(logistic), 0.1);
    // No curves gives no top.
    EXPECT_FALSE(top({}));

    const struct {
        const char* name;
        double noise;
        std::optional<double> top;
        double plateau, low, high;
    } cases[] = {
        {"from the top down", 0.001, 1.0, 10, 1.0 / std::pow(10.0, 1.2), 1.0},
        {"no lower than five noises", 0.01, 0.2, 10, 0.05, 0.2},
        {"without a top: from ten noises up", 0.001, std::nullopt, 10, 0.01, 0.01 * std::pow(10.0, 1.2)},
        {"without a top, under a low plateau", 0.001, std::nullopt, 1, 0.1 / std::pow(10.0, 1.2), 0.1},
    };
    for (const auto& k : cases) {
        const dz::qpcr::Band b = dz::qpcr::WindowBand(k.noise, k.top, k.plateau);
        EXPECT_NEAR(b.low, k.low, 1e-12) << k.name;
        EXPECT_NEAR(b.high, k.high, 1e-12) << k.name;
    }
    // The threshold is the band's geometric middle: √(0.1·10) = 1, not the arithmetic 5.05.
    EXPECT_NEAR(dz::qpcr::BandThreshold({0.1, 10}), 1, 1e-12);
}

TEST(QpcrRules, MeanEfficiencyLeavesOutOutliers) {
    const struct {
        std::vector<double> efficiencies;
        double mean;  // 0: none
        std::vector<bool> outliers;
    } cases[] = {
        {{1.90, 1.92, 1.94, 1.60}, 1.92, {false, false, false, true}},
        {{1.91, 1.99, 1.95}, 1.95, {false, false, false}},
        {{1.8}, 1.8, {false}},
        {{}, 0, {}},
    };
    for (const auto& k : cases) {
        std::vector<bool> outliers;
        const auto mean = dz::qpcr::MeanEfficiency(k.efficiencies, &outliers);
        EXPECT_EQ(mean.has_value(), k.mean != 0);
        if (mean) {
            EXPECT_NEAR(*mean, k.mean, 1e-9);
        }
        // One outlier mark per efficiency, in the same order.
        EXPECT_EQ(outliers, k.outliers);
    }
}

TEST(QpcrRules, PlateauAndStability) {
    // A flat ending at 10, 10 means the curve has plateaued; a curve still doubling at its last
    // point is still rising.
    EXPECT_FALSE(dz::qpcr::StillRising({0, 0, 1, 4, 8, 9.5, 10, 10}));
    EXPECT_TRUE(dz::qpcr::StillRising({0, 0, 0, 0, 0.5, 1, 2, 4}));
    const Series c = Cycles(8);
    // ΔRn 0.2 at cycle 5 doubling: a baseline of 1 moving 5 % (0.05)
    // moves it by under half a cycle; a baseline of 10 (0.5) loses it.
    const Series corrected = {0.0125, 0.025, 0.05, 0.1, 0.2, 0.4, 0.8, 1.6};
    EXPECT_FALSE(dz::qpcr::UnstableBaseline(c, corrected, 1, 0.2, 5));
    EXPECT_TRUE(dz::qpcr::UnstableBaseline(c, corrected, 10, 0.2, 5));
}

// A run of two targets' curves for the analysis's own choices.
QpcrData SmallRun() {
    QpcrData data;
    data.source = "rdml";
    const double cqs[] = {20, 20.1, 21.2, 30};
    for (int i = 0; i < 4; ++i) {
        QpcrCurve curve;
        curve.run = "R";
        curve.well = "A" + std::to_string(i + 1);
        curve.sample = i < 3 ? "S" : "N";
        curve.sampleType = i < 3 ? "unkn" : "ntc";
        curve.target = "G";
        curve.cycles = Cycles(40);
        curve.fluor = Curve(40, 0.2, 0, cqs[i], 1.9, 2, 0.002);
        data.curves.push_back(curve);
    }
    return data;
}

TEST(QpcrAnalysis, FlagsAndGroups) {
    const QpcrResult r = AnalyseQpcr(SmallRun());
    ASSERT_TRUE(r.ok) << r.failure;
    ASSERT_EQ(r.wells.size(), 4u);
    // 21.2 lies more than a cycle from the other two replicates and is flagged; the NTC amplifies
    // and is flagged as a control.
    const unsigned flags[] = {0, 0, kQpcrReplicateOutlier, kQpcrControlAmplified};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(QpcrFlagWords(r.wells[i].flags), QpcrFlagWords(flags[i])) << i;
        ASSERT_TRUE(r.wells[i].cq) << i;
    }
    // The group mean includes the flagged outlier.
    EXPECT_NEAR(*r.wells[0].cqMean, (*r.wells[0].cq + *r.wells[1].cq + *r.wells[2].cq) / 3, 1e-9);
    EXPECT_TRUE(r.wells[0].cqSd);
    // The NTC is sample N, alone in its group, so it has no SD.
    EXPECT_FALSE(r.wells[3].cqSd);  // a group of one
    ASSERT_EQ(r.targets.size(), 1u);
    EXPECT_TRUE(r.targets[0].thresholdAuto);
    EXPECT_EQ(r.targets[0].amplified, 4);
    ASSERT_TRUE(r.targets[0].meanEfficiency);
    EXPECT_NEAR(*r.targets[0].meanEfficiency, 1.9, 0.02);
    // N0 = threshold / E^Cq. For a threshold of 0.2, E = 1.9 and Cq = 20, 1.9^20 ≈ 3.76e5, so N0 ≈
    // 5.3e-7.
    for (const QpcrWell& w : r.wells)
        EXPECT_NEAR(*w.n0, w.threshold / std::pow(*r.targets[0].meanEfficiency, *w.cq), 1e-15);
}

TEST(QpcrAnalysis, Options) {
    QpcrData data = SmallRun();
    for (QpcrCurve& c : data.curves) {
        // Every curve carries a stored baseline of cycles 3 to 12 and a stored threshold of 0.1,
        // which the default options use.
        c.storedBaseline = true, c.baselineStart = 3, c.baselineEnd = 12;
        c.storedThreshold = true, c.threshold = 0.1;
    }
    const struct {
        const char* name;
        QpcrOptions options;
        int start, end;
        double threshold;
        unsigned flags;  // of the first well
    } cases[] = {
        {"stored", {}, 3, 12, 0.1, 0},
        {"a range", {QpcrOptions::Baseline::Range, 5, 15, QpcrOptions::Threshold::Value, 0.3}, 5, 15, 0.3, 0},
        {"a range past the rise", {QpcrOptions::Baseline::Range, 5, 25}, 5, 25, 0.1, kQpcrBaselineError},
        {"a range outside the run: automatic", {QpcrOptions::Baseline::Range, 50, 60}, 3, 15, 0.1, kQpcrBaselineError},
        {"automatic", {QpcrOptions::Baseline::Auto, 0, 0, QpcrOptions::Threshold::Auto}, 3, 15, -1, 0},
    };
    for (const auto& k : cases) {
        const QpcrResult r = AnalyseQpcr(data, k.options);
        ASSERT_TRUE(r.ok) << k.name;
        const QpcrWell& w = r.wells[0];
        EXPECT_EQ(w.baselineStart, k.start) << k.name;
        EXPECT_EQ(w.baselineEnd, k.end) << k.name;
        // A negative expected threshold marks the automatic case, whose value is not checked.
        if (k.threshold > 0) {
            EXPECT_EQ(w.threshold, k.threshold) << k.name;
        }
        EXPECT_EQ(r.targets[0].thresholdAuto, k.threshold < 0) << k.name;
        EXPECT_EQ(QpcrFlagWords(w.flags), QpcrFlagWords(k.flags)) << k.name;
    }
}

TEST(QpcrAnalysis, CurvesItRefuses) {
    const struct {
        const char* name;
        Series cycles, fluor;
        const char* words;
    } cases[] = {
        {"unequal lengths", {1, 2, 3}, {1, 2}, "has 3 cycles but 2 fluorescence values"},
        {"one cycle", {1}, {1}, "has fewer than two cycles"},
        {"falling cycles", {1, 3, 2}, {1, 1, 1}, "its cycles do not rise"},
        {"a NaN", {1, 2, 3}, {1, std::nan(""), 1}, "the fluorescence of its point 2 is not a finite number"},
        {"a huge cycle", {1, 2, 1e300}, {1, 1, 1}, "its cycle 3 is beyond a million"},
    };
    for (const auto& k : cases) {
        QpcrData data = SmallRun();
        // Each case spoils curve 2 (index 1) of an otherwise valid run.
        data.curves[1].cycles = k.cycles;
        data.curves[1].fluor = k.fluor;
        const QpcrResult r = AnalyseQpcr(data);
        EXPECT_FALSE(r.ok) << k.name;
        // One bad curve refuses the whole analysis: no wells come back.
        EXPECT_TRUE(r.wells.empty()) << k.name;
        // Curves and points are counted from 1. Words starting with "has" follow the curve's name
        // after a space; all others follow a colon.
        EXPECT_EQ(r.failure, std::string("curve 2 (run \"R\", well A2, target \"G\")") +
                                 (k.words[0] == 'h' ? " " : ": ") + k.words)
            << k.name;
    }
}

}  // namespace
}  // namespace dz::test
