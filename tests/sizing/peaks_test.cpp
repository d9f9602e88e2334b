// Peak detection: positions, measures, thresholds and flags on crafted
// signals, and signals that hold no peak at all.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "dorovodoz/sizing/sizing.h"

namespace {

struct Gauss {
    double at, height, sigma;
};

std::vector<int16_t> Signal(size_t n, std::vector<Gauss> peaks, double base = 0, double drift = 0,
                            int16_t clip = 32767) {
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        double x = static_cast<double>(i), y = base + drift * x + 30 * std::sin(x / 300) * (drift != 0);
        for (const Gauss& g : peaks) y += g.height * std::exp(-0.5 * (x - g.at) * (x - g.at) / (g.sigma * g.sigma));
        v[i] = static_cast<int16_t>(std::lround(std::clamp(y, -32768.0, static_cast<double>(clip))));
    }
    return v;
}

DyeSignal Dye(int dye, std::vector<int16_t> samples, bool analysed = true) {
    DyeSignal s;
    s.dye = dye;
    s.analysed = analysed;
    s.samples = std::move(samples);
    return s;
}

TEST(FindPeaks, NoPeakWhereThereIsNone) {
    std::vector<int16_t> alternating(500);
    for (size_t i = 0; i < alternating.size(); ++i) alternating[i] = i % 2 ? 20 : -20;
    const std::vector<std::vector<int16_t>> cases = {
        {},
        {5},
        {1, 400},
        {0, 400, 0},  // a top needs a sample on each side, which it has: see below
        std::vector<int16_t>(300, 0),
        std::vector<int16_t>(300, 32767),
        std::vector<int16_t>(300, -32768),
        alternating,
        Signal(300, {}, 0, 50),  // a steady rise
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        for (bool analysed : {true, false}) {
            std::vector<FragmentPeak> peaks = FindPeaks({Dye(1, cases[c], analysed)});
            size_t expected = c == 3 ? 1 : 0;
            EXPECT_EQ(peaks.size(), expected) << "case " << c << (analysed ? " analysed" : " raw");
            for (const FragmentPeak& p : peaks) {
                EXPECT_TRUE(std::isfinite(p.scan) && std::isfinite(p.height) && std::isfinite(p.area) &&
                            std::isfinite(p.width));
            }
        }
    }
}

TEST(FindPeaks, MeasuresOfAGaussian) {
    struct Case {
        Gauss g;
        bool analysed;
        double base, drift;
    } cases[] = {
        {{100.3, 1000, 2.5}, true, 0, 0},        {{250.75, 3000, 3.2}, true, 0, 0}, {{400.5, 120, 2.0}, true, 0, 0},
        {{100.3, 1000, 2.5}, true, -500, 0},      // analysed data are taken as they are
        {{1500.2, 1200, 2.5}, false, 400, 0.05},  // raw: a drifting baseline removed first
        {{1500.2, 1200, 2.5}, false, -20000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.g.at << " " << c.g.height << (c.analysed ? "" : " raw"));
        std::vector<FragmentPeak> peaks = FindPeaks({Dye(2, Signal(3000, {c.g}, c.base, c.drift), c.analysed)});
        ASSERT_EQ(peaks.size(), 1u);
        const FragmentPeak& p = peaks[0];
        double height = c.analysed ? c.g.height + c.base : c.g.height;
        EXPECT_EQ(p.dye, 2);
        EXPECT_NEAR(p.scan, c.g.at, 0.05);
        EXPECT_NEAR(p.height, height, 0.02 * c.g.height);
        if (c.base == 0 || !c.analysed) {
            EXPECT_NEAR(p.width, 2.3548 * c.g.sigma, 0.04 * c.g.sigma * 2.3548);
        }
        if (c.base == 0) {
            EXPECT_NEAR(p.area, c.g.height * c.g.sigma * std::sqrt(2 * M_PI), 0.02 * c.g.height * c.g.sigma);
        }
        EXPECT_EQ(p.flags, 0u);
        EXPECT_FALSE(p.sized);
        EXPECT_EQ(p.ladderIndex, -1);
    }
}

TEST(FindPeaks, Thresholds) {
    struct Case {
        std::vector<Gauss> peaks;
        PeakOptions options;
        std::vector<double> found;
    } cases[] = {
        {{{100, 1000, 2.5}, {300, 40, 2.5}}, PeakOptions(), {100}},                 // below 50
        {{{100, 10000, 2.5}, {300, 150, 2.5}}, PeakOptions(), {100}},               // below 2% of the tallest
        {{{100, 10000, 2.5}, {300, 150, 2.5}}, PeakOptions{50, 0.01}, {100, 300}},  // above 1%
        {{{100, 1000, 2.5}, {300, 40, 2.5}}, PeakOptions{30, 0.02}, {100, 300}},    // above 30
        {{{100, 1000, 2.5}, {118, 800, 2.5}}, PeakOptions(), {100, 118}},           // close, apart
    };
    for (const Case& c : cases) {
        std::vector<FragmentPeak> peaks = FindPeaks({Dye(1, Signal(500, c.peaks))}, c.options);
        ASSERT_EQ(peaks.size(), c.found.size()) << c.found.size();
        for (size_t k = 0; k < peaks.size(); ++k) EXPECT_NEAR(peaks[k].scan, c.found[k], 0.3);
    }
    // Ripples on a broad top make many small tops: one peak.
    std::vector<int16_t> rippled = Signal(500, {{200, 1000, 8}});
    for (size_t i = 0; i < rippled.size(); ++i) rippled[i] = static_cast<int16_t>(rippled[i] + (i % 4 == 1 ? 8 : 0));
    std::vector<FragmentPeak> peaks = FindPeaks({Dye(1, rippled)});
    ASSERT_EQ(peaks.size(), 1u);
    EXPECT_NEAR(peaks[0].scan, 200, 1.0);
}

TEST(FindPeaks, Flags) {
    // Dye 1: a peak clipped at the ceiling and an ordinary one. Dye 2: a
    // flat top at the channel's highest value, bleed-through of dye 1's
    // peaks (12x and 3x smaller) and a broad peak among narrow ones.
    std::vector<int16_t> one = Signal(2000, {{300, 60000, 2.5}, {900, 3000, 2.5}});
    std::vector<int16_t> two =
        Signal(2000, {{300.6, 5000, 2.5}, {900, 1000, 2.5}, {1200, 800, 2.5}, {1400, 900, 2.5}, {1700, 900, 12}});
    for (int i = 597; i <= 603; ++i) two[static_cast<size_t>(i)] = 6000;  // flat at the channel's top
    // Given dye 2 first: the peaks come out by dye, then scan.
    std::vector<FragmentPeak> peaks = FindPeaks({Dye(2, two), Dye(1, one)});
    struct Expected {
        int dye;
        double scan;
        unsigned flags;
    } expected[] = {
        {1, 300, kPeakSaturated},
        {1, 900, 0},
        {2, 300.6, kPeakPullUp},
        {2, 600, kPeakSaturated},
        {2, 900, 0},
        {2, 1200, 0},
        {2, 1400, 0},
        {2, 1700, kPeakBroad},
    };
    ASSERT_EQ(peaks.size(), std::size(expected));
    for (size_t k = 0; k < peaks.size(); ++k) {
        EXPECT_EQ(peaks[k].dye, expected[k].dye) << k;
        EXPECT_NEAR(peaks[k].scan, expected[k].scan, 0.3) << k;
        EXPECT_EQ(PeakFlagWords(peaks[k].flags), PeakFlagWords(expected[k].flags)) << k;
    }
    // Farther apart than pullUpScans: no pull-up.
    PeakOptions near;
    near.pullUpScans = 0.3;
    EXPECT_EQ(FindPeaks({Dye(2, two), Dye(1, one)}, near)[2].flags, 0u);
}

TEST(FindPeaks, FlagWords) {
    EXPECT_EQ(PeakFlagWords(0), "");
    EXPECT_EQ(PeakFlagWords(kPeakBroad), "broad");
    EXPECT_EQ(PeakFlagWords(kPeakOutsideLadder | kPeakSaturated | kPeakPullUp | kPeakBroad),
              "saturated,pull_up,broad,outside_ladder");
}

}  // namespace
