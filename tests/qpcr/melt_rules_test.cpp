// The rules of the melt analysis, each on small arrays, and the analysis's
// own choices: the curves it flags instead of analysing, and the input it
// refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dorovodoz/qpcr/qpcr.h"
#include "melt_rules.h"
#include "simulated_melt.h"

namespace dz::test {
namespace {

using dz::qpcr::Series;

TEST(MeltRules, JudgeTemperatures) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        Series temperatures;
        unsigned flags;
    } cases[] = {
        {"rising", {60, 60.5, 61, 61.5, 62}, 0},
        {"uneven steps", {60, 60.1, 60.9, 61, 63}, 0},
        {"small falls at the start", {60, 59.9, 59.8, 60.1, 60.4, 60.7}, 0},
        {"a fall of just 1 degree", {60, 61, 62.5, 61.5, 63}, 0},
        {"a fall of more than 1 degree", {60, 61, 62, 60.9, 63}, kMeltBadTemperatures},
        {"small falls adding up to more than 1 degree", {60, 61, 62, 61.5, 61.2, 60.8, 63}, kMeltBadTemperatures},
        {"a repeat", {60, 61, 61, 62, 63}, kMeltBadTemperatures},
        {"a repeat after a fall", {60, 60.5, 60.2, 60.5, 61, 62}, kMeltBadTemperatures},
        {"a NaN", {60, 61, nan, 62, 63}, kMeltBadTemperatures},
        {"an infinity", {60, 61, 62, 63, INFINITY}, kMeltBadTemperatures},
        {"beyond 1000 degrees", {60, 61, 62, 63, 1001}, kMeltBadTemperatures},
        {"four points", {60, 61, 62, 63}, kMeltTooFewPoints},
        {"one point", {60}, kMeltTooFewPoints},
        {"none", {}, kMeltTooFewPoints},
    };
    for (const auto& c : cases) EXPECT_EQ(dz::qpcr::JudgeTemperatures(c.temperatures), c.flags) << c.name;
}

TEST(MeltRules, RisingOrderIsStable) {
    EXPECT_EQ(dz::qpcr::RisingOrder({60.2, 60.1, 60.0, 60.3}), (std::vector<size_t>{2, 1, 0, 3}));
    EXPECT_EQ(dz::qpcr::RisingOrder({1, 0, 1, 0}), (std::vector<size_t>{1, 3, 0, 2}));
}

// A parabola is its own smoothing, and its derivative is exact, on even or
// uneven spacing; a line's noise factor is that of its least-squares slope.
TEST(MeltRules, SmoothedDerivative) {
    const struct {
        const char* name;
        Series t;
        double window;
    } cases[] = {
        {"even, a window of 2 degrees", {60, 60.5, 61, 61.5, 62, 62.5, 63, 63.5, 64}, 2},
        {"uneven", {60, 60.1, 60.7, 61.5, 61.6, 62.4, 63.9, 64}, 1.5},
        {"no window: the five nearest points", {60, 61, 62, 63, 64, 65}, 0},
    };
    for (const auto& c : cases) {
        Series f;
        for (double t : c.t) f.push_back(3 + 0.5 * (t - 60) - 0.25 * (t - 60) * (t - 60));
        const dz::qpcr::Derivative d = dz::qpcr::SmoothedDerivative(c.t, f, c.window);
        ASSERT_EQ(d.derivative.size(), c.t.size()) << c.name;
        for (size_t i = 0; i < c.t.size(); ++i) {
            EXPECT_NEAR(d.smoothed[i], f[i], 1e-9) << c.name << " " << i;
            EXPECT_NEAR(d.derivative[i], -(0.5 - 0.5 * (c.t[i] - 60)), 1e-9) << c.name << " " << i;
            EXPECT_GT(dz::qpcr::DerivativeNoise(c.t, c.window, i), 0) << c.name << " " << i;
        }
    }
    // Five even points, no window: a parabola's slope at the middle point
    // has the variance of the plain least-squares slope, 1 / Σx².
    EXPECT_NEAR(dz::qpcr::DerivativeNoise({0, 1, 2, 3, 4}, 0, 2), std::sqrt(1 / 10.0), 1e-12);
    // Gaussian weights w: the variance is Σw²x² / (Σw·x²)² at the middle of
    // symmetric points.
    const double sigma = 2 / dz::qpcr::kFwhmPerSigma;
    double num = 0, den = 0;
    for (int x = -2; x <= 2; ++x) {  // within 2.5 standard deviations
        const double w = std::exp(-x * x / (2 * sigma * sigma));
        num += w * w * x * x;
        den += w * x * x;
    }
    Series wide;
    for (int x = -20; x <= 20; ++x) wide.push_back(x);
    EXPECT_NEAR(dz::qpcr::DerivativeNoise(wide, 2, 20), std::sqrt(num) / den, 1e-3 * std::sqrt(num) / den);
}

// A derivative whose level steps down from 0.8 to 0.1 as its one peak
// melts: the background is that step, the peak left out.
TEST(MeltRules, StepBackground) {
    Series t, d, truth;
    for (int i = 0; i <= 300; ++i) {
        t.push_back(60 + 0.1 * i);
        const double x = t.back(), s = 0.5;
        truth.push_back(0.1 + 0.7 * 0.5 * std::erfc((x - 75) / (s * std::sqrt(2.0))));
        d.push_back(truth.back() + 4 * std::exp(-(x - 75) * (x - 75) / (2 * s * s)));
    }
    const Series b = dz::qpcr::StepBackground(t, d);
    for (size_t i = 0; i < t.size(); ++i) EXPECT_NEAR(b[i], truth[i], 0.005) << t[i];
    // Without a peak, the level of the ends.
    const Series flat(t.size(), 0.3);
    for (double v : dz::qpcr::StepBackground(t, flat)) EXPECT_NEAR(v, 0.3, 1e-12);
}

// Peaks of Gaussians of known place, height and width on an even grid,
// without noise.
TEST(MeltRules, Peaks) {
    auto gauss = [](double x, double at, double height, double fwhm) {
        const double s = fwhm / dz::qpcr::kFwhmPerSigma;
        return height * std::exp(-(x - at) * (x - at) / (2 * s * s));
    };
    Series t, d, noise;
    for (int i = 0; i <= 150; ++i) {
        t.push_back(65 + 0.2 * i);
        d.push_back(gauss(t.back(), 84.05, 2, 1.8) + gauss(t.back(), 74.02, 0.5, 1.5) +
                    gauss(t.back(), 90, 0.005, 1.0));
        noise.push_back(1);
    }
    const std::vector<dz::qpcr::MeltPeak> peaks = dz::qpcr::FindPeaks(t, d, noise, 0);
    ASSERT_EQ(peaks.size(), 3u);
    EXPECT_NEAR(peaks[0].tm, 84.05, 0.01);
    EXPECT_NEAR(peaks[0].height, 2, 0.01);
    EXPECT_NEAR(peaks[0].width, 1.8, 0.02);
    EXPECT_NEAR(peaks[1].tm, 74.02, 0.01);
    EXPECT_NEAR(peaks[1].width, 1.5, 0.02);
    EXPECT_NEAR(peaks[2].tm, 90, 0.01);
    // A Gaussian's area: height · fwhm · 1.0645.
    EXPECT_NEAR(peaks[0].area, 2 * 1.8 * 1.0645, 0.01);
    EXPECT_NEAR(peaks[1].area, 0.5 * 1.5 * 1.0645, 0.01);

    // The noise floor: the small peak goes at a noise of 0.001 (8 · 0.001 is
    // above its height of 0.005); all go at a noise of 1.
    EXPECT_EQ(dz::qpcr::FindPeaks(t, d, noise, 0.001).size(), 2u);
    EXPECT_TRUE(dz::qpcr::FindPeaks(t, d, noise, 1).empty());

    // Shares: the tiny peak is dropped, and the shares are of the two kept.
    std::vector<double> shares;
    const std::vector<dz::qpcr::MeltPeak> kept = dz::qpcr::KeepPeaks(peaks, 0.02, &shares);
    ASSERT_EQ(kept.size(), 2u);
    ASSERT_EQ(shares.size(), 2u);
    EXPECT_NEAR(shares[0] + shares[1], 1, 1e-12);
    EXPECT_NEAR(shares[1], 0.75 / (0.75 + 3.6), 0.002);
}

// A bump on the flank of a peak that stands out of it by less than the
// noise floor is no peak of its own.
TEST(MeltRules, ProminenceOnAFlank) {
    Series t, d, noise;
    for (int i = 0; i <= 100; ++i) {
        t.push_back(70 + 0.2 * i);
        const double x = t.back();
        d.push_back(std::exp(-(x - 80) * (x - 80) / 2) + (i == 40 ? 0.1 : 0));
        noise.push_back(1);
    }
    EXPECT_EQ(dz::qpcr::FindPeaks(t, d, noise, 0.005).size(), 1u);  // floor 0.04
    EXPECT_EQ(dz::qpcr::FindPeaks(t, d, noise, 0.001).size(), 2u);  // floor 0.008
}

TEST(MeltRules, Flags) {
    auto peak = [](double tm, double area) {
        dz::qpcr::MeltPeak p;
        p.tm = tm;
        p.area = area;
        return p;
    };
    const std::optional<double> none;
    const struct {
        const char* name;
        std::vector<dz::qpcr::MeltPeak> peaks;
        std::vector<double> shares;
        std::optional<double> expected;
        unsigned flags;
    } cases[] = {
        {"no peak", {}, {}, none, kMeltNoMelt},
        {"one product", {peak(84, 1)}, {1}, none, 0},
        {"a second product of 10 %", {peak(84, 9), peak(88, 1)}, {0.9, 0.1}, none, kMeltSeveralProducts},
        {"a second product of 9 %", {peak(84, 9.1), peak(88, 0.9)}, {0.91, 0.09}, none, 0},
        {"a small dimer", {peak(84, 9.5), peak(74, 0.5)}, {0.95, 0.05}, none, kMeltPrimerDimer},
        {"a large dimer", {peak(84, 8), peak(74, 2)}, {0.8, 0.2}, none, kMeltSeveralProducts | kMeltPrimerDimer},
        {"a dimer alone (an NTC)", {peak(74, 1)}, {1}, none, kMeltPrimerDimer},
        {"a dimer alone, a product expected at 84", {peak(74, 1)}, {1}, 84.0, kMeltPrimerDimer | kMeltUnexpectedTm},
        {"a product expected at 76.5", {peak(77.4, 1)}, {1}, 76.5, 0},
        {"a product expected at 76.5, found 1.1 off", {peak(77.6, 1)}, {1}, 76.5, kMeltPrimerDimer | kMeltUnexpectedTm},
        {"expected at 84, found at 84.9", {peak(84.9, 1)}, {1}, 84.0, 0},
        {"expected at 84, found at 85.1", {peak(85.1, 1)}, {1}, 84.0, kMeltUnexpectedTm},
        {"the expected Tm judges the main peak only",
         {peak(84, 9), peak(88, 1)},
         {0.9, 0.1},
         84.0,
         kMeltSeveralProducts},
    };
    for (const auto& c : cases) EXPECT_EQ(dz::qpcr::PeakFlags(c.peaks, c.shares, c.expected), c.flags) << c.name;
}

QpcrMeltCurve Melt(const char* well, Series temperatures, Series fluor) {
    QpcrMeltCurve c;
    c.run = "R";
    c.well = well;
    c.target = "G";
    c.temperatures = std::move(temperatures);
    c.fluor = std::move(fluor);
    return c;
}

// Curves the analysis flags instead of analysing; they get no peaks and no
// no_melt. A curve with small falls is analysed, its points in rising order.
TEST(MeltAnalysis, BadCurves) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    MeltModel model;
    model.products = {{10, 84}};
    Series t, f;
    SimulateMelt(model, &t, &f);
    Series settling = t, settlingFluor = f;
    settling[1] = t[0] - 0.1;  // 65, 64.9, 65.4, ...
    const struct {
        const char* name;
        QpcrMeltCurve curve;
        unsigned flags;
        const char* note;
    } cases[] = {
        {"a fall of more than 1 degree", Melt("A1", {60, 61, 62, 63, 61.9, 64}, {6, 5, 4, 3, 2, 1}),
         kMeltBadTemperatures, ""},
        {"a repeat", Melt("A2", {60, 61, 62, 62, 63, 64}, {6, 5, 4, 3, 2, 1}), kMeltBadTemperatures, ""},
        {"one point", Melt("A3", {60}, {1}), kMeltTooFewPoints, ""},
        {"no points", Melt("A4", {}, {}), kMeltTooFewPoints, ""},
        {"a NaN fluorescence", Melt("A5", {60, 61, 62, 63, 64}, {1, 1, nan, 1, 1}), kMeltBadTemperatures,
         "melt curve of run \"R\", well \"A5\", target \"G\": the fluorescence of its point 3 is not a finite "
         "number: not analysed"},
        {"a fluorescence beyond 1e30", Melt("A8", {60, 61, 62, 63, 64}, {1, 1, 1, -2e30, 1}), kMeltBadTemperatures,
         "melt curve of run \"R\", well \"A8\", target \"G\": the fluorescence of its point 4 is beyond 1e30: not "
         "analysed"},
        {"too many points", Melt("A9", Series(10001, 60), Series(10001, 1)), kMeltBadTemperatures,
         "melt curve of run \"R\", well \"A9\", target \"G\" has 10001 points, more than 10000: not analysed"},
        {"fewer fluorescence values", Melt("A6", {60, 61, 62, 63, 64}, {1, 1}), kMeltBadTemperatures,
         "melt curve of run \"R\", well \"A6\", target \"G\" has 5 temperatures but 2 fluorescence values: not "
         "analysed"},
        {"small falls at the start", Melt("A7", settling, settlingFluor), 0, ""},
    };
    QpcrData data;
    data.source = "rdml";
    for (const auto& c : cases) data.melts.push_back(c.curve);
    const QpcrMeltResult result = AnalyseMelt(data);
    ASSERT_TRUE(result.ok) << result.failure;
    ASSERT_EQ(result.wells.size(), std::size(cases));
    std::vector<std::string> notes;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QpcrMeltWell& w = result.wells[i];
        EXPECT_EQ(w.curve, i);
        EXPECT_EQ(w.well, data.melts[i].well);
        EXPECT_EQ(w.flags, cases[i].flags) << cases[i].name << ": " << QpcrMeltFlagWords(w.flags);
        if (*cases[i].note) notes.push_back(cases[i].note);
        if (cases[i].flags) {
            EXPECT_TRUE(w.peaks.empty()) << cases[i].name;
            EXPECT_TRUE(w.derivative.empty()) << cases[i].name;
            EXPECT_EQ(w.temperatures, data.melts[i].temperatures) << cases[i].name;
        }
    }
    EXPECT_EQ(result.notes, notes);
    const QpcrMeltWell& settled = result.wells.back();
    ASSERT_EQ(settled.peaks.size(), 1u);
    EXPECT_NEAR(settled.peaks[0].tm, 84, 0.1);
    EXPECT_EQ(settled.temperatures[0], t[0] - 0.1);
    EXPECT_EQ(settled.temperatures[1], t[0]);
    EXPECT_EQ(settled.fluor[0], f[1]);
    EXPECT_EQ(settled.fluor[1], f[0]);
    EXPECT_EQ(settled.derivative.size(), t.size());

    // Only an input without any melt curve fails.
    const QpcrMeltResult none = AnalyseMelt(QpcrData());
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.failure, "no melt curves: the input holds no melt data");
}

// A flat curve (no product, no dimer) has no peak, whatever its noise.
TEST(MeltAnalysis, NoMelt) {
    QpcrData data;
    for (uint32_t seed = 1; seed <= 100; ++seed) {
        MeltModel model;
        model.noise = 0.01;
        model.seed = seed;
        QpcrMeltCurve c = Melt("A1", {}, {});
        SimulateMelt(model, &c.temperatures, &c.fluor);
        data.melts.push_back(c);
    }
    const QpcrMeltResult result = AnalyseMelt(data);
    for (const QpcrMeltWell& w : result.wells) {
        EXPECT_EQ(w.flags, kMeltNoMelt) << QpcrMeltFlagWords(w.flags);
        for (const QpcrMeltPeak& p : w.peaks) ADD_FAILURE() << p.tm << " " << p.height << " " << p.width;
    }
}

}  // namespace
}  // namespace dz::test
