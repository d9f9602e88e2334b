// Sizing whole runs against the truth of the generator that simulated
// them: the example files, their raw channels, and runs with the ladder's
// troubles (fragments missing, one run off the start, most missing, a
// ladder off its stated lengths).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "dorovodoz/dump/tag_selection.h"
#include "dorovodoz/sizing/sizing.h"
#include "fragment_run.h"

namespace {

using dz::fragment_run::Kind;
using dz::fragment_run::RunPlan;
using dz::fragment_run::SimulatedRun;

const std::string kExamples = std::string(DZ_SOURCE_DIR) + "/examples/";

std::vector<DyeSignal> Signals(const SimulatedRun& run, bool analysed = true) {
    std::vector<DyeSignal> signals;
    for (int d = 0; d < run.plan.dyes; ++d) {
        DyeSignal s;
        s.dye = d + 1;
        s.analysed = analysed;
        s.samples = analysed ? run.analysed[static_cast<size_t>(d)] : run.raw[static_cast<size_t>(d)];
        signals.push_back(std::move(s));
    }
    return signals;
}

const FragmentPeak* PeakAt(const SizingResult& r, int dye, double scan) {
    for (const FragmentPeak& p : r.peaks)
        if (p.dye == dye && std::fabs(p.scan - scan) < 1.5) return &p;
    return nullptr;
}

// The matches are the true assignment: every ladder peak the run holds
// (but those another peak makes ambiguous), each to its own fragment at
// its own scan, and nothing else.
void ExpectTrueMatches(const SizingResult& r, const SimulatedRun& run, const std::vector<int>& ambiguous = {}) {
    std::vector<int> expected, found;
    for (const dz::fragment_run::TruePeak& t : run.truth)
        if (t.kind == Kind::Ladder && t.scan >= 0 && t.scan < run.plan.scans &&
            std::find(ambiguous.begin(), ambiguous.end(), t.fragment) == ambiguous.end())
            expected.push_back(t.fragment);
    for (const LadderMatch& m : r.matches) {
        found.push_back(m.fragment);
        EXPECT_EQ(m.bp, run.plan.ladder[static_cast<size_t>(m.fragment)]);
        EXPECT_NEAR(m.scan, run.plan.mobility.ScanOf(m.bp), 0.5) << m.bp;
        EXPECT_EQ(r.peaks[static_cast<size_t>(m.peak)].ladderIndex, m.fragment);
        EXPECT_EQ(r.peaks[static_cast<size_t>(m.peak)].dye, r.standardDye);
    }
    EXPECT_EQ(found, expected);
    EXPECT_EQ(r.matched, static_cast<int>(expected.size()));
}

// Every sample peak inside the matched ladder is found and sized within
// 0.5 bp of its length; those outside are unsized and flagged.
void ExpectTrueSizes(const SizingResult& r, const SimulatedRun& run, double tolerance = 0.5) {
    ASSERT_TRUE(r.ok) << r.failure;
    int inside = 0;
    for (const dz::fragment_run::TruePeak& t : run.truth) {
        if (t.kind != Kind::Sample || t.scan < 10 || t.scan > run.plan.scans - 10) continue;
        const FragmentPeak* p = PeakAt(r, t.dye, t.scan);
        ASSERT_NE(p, nullptr) << "dye " << t.dye << " " << t.bp << " bp";
        if (t.scan >= r.matches.front().scan && t.scan <= r.matches.back().scan) {
            ASSERT_TRUE(p->sized) << t.bp;
            EXPECT_NEAR(p->sizeBp, t.bp, tolerance) << "dye " << t.dye;
            EXPECT_FALSE(p->flags & kPeakOutsideLadder);
            ++inside;
        } else {
            EXPECT_FALSE(p->sized) << t.bp;
            EXPECT_TRUE(p->flags & kPeakOutsideLadder) << t.bp;
        }
    }
    EXPECT_GE(inside, 10);
}

// Peaks as tall as the ladder's in its dye (the fifth), at these lengths.
void AddLikePeaks(SimulatedRun& run, const std::vector<double>& lengths) {
    for (double bp : lengths) {
        long at = std::lround(run.plan.mobility.ScanOf(bp));
        for (long i = -12; i <= 12; ++i) {
            int16_t& v = run.analysed[4][static_cast<size_t>(at + i)];
            v = static_cast<int16_t>(v + std::lround(1200 * std::exp(-0.5 * static_cast<double>(i * i) / 6.25)));
        }
    }
}

TEST(SizingRun, ExampleFiles) {
    for (int dyes : {4, 5}) {
        SCOPED_TRACE(dyes);
        const SimulatedRun run = dz::fragment_run::Simulate(dz::fragment_run::ExamplePlan(dyes));
        const std::string path = kExamples + "fragments_" + std::to_string(dyes) + "dye.fsa";
        std::vector<DyeSignal> signals;
        std::string failure;
        ASSERT_EQ(ReadDyeSignals(path.c_str(), &signals, &failure), 0) << failure;
        ASSERT_EQ(signals.size(), static_cast<size_t>(dyes));
        const char* names[] = {"Dye-B", "Dye-G", "Dye-Y", "Dye-R", "Dye-O"};
        for (int d = 0; d < dyes; ++d) {
            EXPECT_EQ(signals[static_cast<size_t>(d)].dye, d + 1);
            EXPECT_EQ(signals[static_cast<size_t>(d)].name, names[d]);
            EXPECT_TRUE(signals[static_cast<size_t>(d)].analysed);
            EXPECT_EQ(signals[static_cast<size_t>(d)].samples, run.analysed[static_cast<size_t>(d)]);
        }

        SizingResult r = SizeSignals(signals);
        ASSERT_TRUE(r.ok) << r.failure;
        EXPECT_EQ(r.standardName, "ladder500-16");
        EXPECT_EQ(r.standardDye, dyes);
        EXPECT_EQ(r.MatchedText(), "15 of 16");  // 300 bp is left out
        EXPECT_EQ(r.inRange, 16);
        EXPECT_GT(r.quality, 0.9);
        EXPECT_LE(r.quality, 1.0);
        ExpectTrueMatches(r, run);
        ExpectTrueSizes(r, run);
        // The extra peaks of the ladder's dye: the primer front (broad)
        // and the pull-up of the saturated peak.
        const FragmentPeak* primer = PeakAt(r, dyes, run.plan.primerScan);
        ASSERT_NE(primer, nullptr);
        EXPECT_EQ(PeakFlagWords(primer->flags), "broad,outside_ladder");
        const FragmentPeak* pullUp = PeakAt(r, dyes, run.plan.mobility.ScanOf(230));
        ASSERT_NE(pullUp, nullptr);
        EXPECT_EQ(PeakFlagWords(pullUp->flags), "pull_up");
        EXPECT_EQ(pullUp->ladderIndex, -1);
        const FragmentPeak* saturated = PeakAt(r, 3, run.plan.mobility.ScanOf(230));
        ASSERT_NE(saturated, nullptr);
        EXPECT_EQ(PeakFlagWords(saturated->flags), "saturated");
    }
}

TEST(SizingRun, RawChannels) {
    // Only the raw channels kept: their baselines removed, the crosstalk
    // between neighbouring dyes flagged as pull-up.
    TagSelection selection;
    ASSERT_EQ(TagSelection::Parse("DATA.1,DATA.2,DATA.3,DATA.4,DATA.105,DyeN", &selection, nullptr), 0);
    const SimulatedRun run = dz::fragment_run::Simulate(dz::fragment_run::ExamplePlan(5));
    std::vector<DyeSignal> signals;
    std::string failure;
    ASSERT_EQ(ReadDyeSignals((kExamples + "fragments_5dye.fsa").c_str(), &signals, &failure, &selection), 0);
    ASSERT_EQ(signals.size(), 5u);
    for (const DyeSignal& s : signals) EXPECT_FALSE(s.analysed) << s.dye;
    EXPECT_EQ(signals[4].samples, run.raw[4]);
    SizingResult r = SizeSignals(signals);
    ExpectTrueMatches(r, run);
    ExpectTrueSizes(r, run);
}

TEST(SizingRun, LadderTroubles) {
    struct Case {
        const char* what;
        std::vector<int> missing;
        double offset;  // of the mobility curve: where 0 bp would run
        int scans;
        const char* matched;
        int inRange;
        std::vector<double> extras = {};  // peaks as tall as the ladder's in its dye, at these lengths
        std::vector<int> ambiguous = {};  // fragments such a peak lies next to
    } cases[] = {
        {"two fragments side by side", {9, 10}, 450, 6800, "14 of 16", 16},
        {"two apart and the first", {0, 4, 12}, 450, 6800, "13 of 16", 16},
        {"the first ran off the start", {}, -600, 6800, "15 of 16", 15},
        {"the run stopped early", {}, 450, 4300, "10 of 16", 10},
        {"like peaks between the fragments", {9}, 450, 6800, "15 of 16", 16, {42, 62, 120, 180, 225, 275, 375, 425}},
        // 402 bp runs 20 scans after 400 bp: either could be the fragment.
        {"a like peak beside a fragment", {9}, 450, 6800, "14 of 16", 16, {402}, {12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunPlan plan = dz::fragment_run::ExamplePlan(5);
        plan.missing = c.missing;
        plan.mobility.offset = c.offset;
        plan.scans = c.scans;
        if (c.offset < 0) plan.primerFront = 0;
        SimulatedRun run = dz::fragment_run::Simulate(plan);
        AddLikePeaks(run, c.extras);
        SizingResult r = SizeSignals(Signals(run));
        EXPECT_EQ(r.MatchedText(), c.matched);
        EXPECT_EQ(r.inRange, c.inRange);
        ExpectTrueMatches(r, run, c.ambiguous);
        ExpectTrueSizes(r, run);
    }
}

TEST(SizingRun, MobilityFamilies) {
    // Ladders on curves of other shapes than the examples', the short
    // fragments spread wide: every fragment the run holds is assigned to its
    // peak, and every sample peak inside the ladder is sized; clean, and
    // with the troubles the examples' curve copes with.
    using namespace dz::fragment_run;
    const std::vector<double> between = {42, 62, 120, 180, 225, 275, 375, 425};
    struct Case {
        const char* what;
        Mobility mobility;
        std::vector<int> missing = {};
        std::vector<double> extras = {};  // like peaks in the ladder's dye
    } cases[] = {
        {"power", WidePower()},
        {"log-linear", WideLogLinear()},
        {"reptation", WideReptation()},
        {"saturating", WideSaturating()},
        {"power, 50 and 300 bp missing", WidePower(), {1, 9}},
        {"log-linear, 50 bp missing", WideLogLinear(), {1}},
        {"reptation, 490 bp missing", WideReptation(), {14}},
        {"saturating, 75 bp missing", WideSaturating(), {2}},
        {"log-linear, like peaks between", WideLogLinear(), {}, between},
        {"saturating, like peaks between", WideSaturating(), {}, between},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunPlan plan = ExamplePlan(5);
        plan.missing = c.missing;
        plan.mobility = c.mobility;
        plan.primerScan = 200;                  // clear of the 20 bp peak
        plan.samples.push_back({2, 42, 1000});  // sample peaks among the short fragments
        plan.samples.push_back({3, 61.5, 1000});
        plan.samples.push_back({4, 88, 1000});
        SimulatedRun run = Simulate(plan);
        AddLikePeaks(run, c.extras);
        SizingResult r = SizeSignals(Signals(run));
        EXPECT_EQ(r.matched, 16 - static_cast<int>(c.missing.size()));
        EXPECT_EQ(r.inRange, 16);
        ExpectTrueMatches(r, run);
        ExpectTrueSizes(r, run);
    }
}

TEST(SizingRun, SequencingRunsHaveNoLadder) {
    // The base peaks of a sequencing run's last dye: a smooth curve finds
    // some of them at every fragment's place, but none stands out from its
    // like neighbours, so none is a ladder fragment found.
    for (const char* name : {"run_4dye.fsa", "run_5dye.fsa", "run_le.fsa"}) {
        SCOPED_TRACE(name);
        std::vector<DyeSignal> signals;
        ASSERT_EQ(ReadDyeSignals((kExamples + name).c_str(), &signals, nullptr), 0);
        SizingResult r = SizeSignals(signals);
        EXPECT_FALSE(r.ok);
        EXPECT_LT(r.matched, 12);
        EXPECT_EQ(r.failure, r.MatchedText() + " ladder fragments found");
        for (const FragmentPeak& p : r.peaks) EXPECT_FALSE(p.sized);
    }
}

TEST(SizingRun, Methods) {
    const SimulatedRun run = dz::fragment_run::Simulate(dz::fragment_run::ExamplePlan(5));
    for (SizingMethod method : {SizingMethod::LocalSouthern, SizingMethod::Cubic}) {
        SCOPED_TRACE(SizingMethodName(method));
        SizingOptions options;
        options.method = method;
        SizingResult r = SizeSignals(Signals(run), options);
        EXPECT_EQ(r.method, method);
        ExpectTrueSizes(r, run);
        // SizeAt: the ladder's own lengths at its scans (within 0.5 bp for
        // the cubic), nothing outside it.
        double bp = 0;
        for (const LadderMatch& m : r.matches) {
            ASSERT_TRUE(r.SizeAt(m.scan, &bp));
            EXPECT_NEAR(bp, m.bp, method == SizingMethod::Cubic ? 0.5 : 1e-6);
        }
        EXPECT_FALSE(r.SizeAt(r.matches.front().scan - 0.01, &bp));
        EXPECT_FALSE(r.SizeAt(r.matches.back().scan + 0.01, &bp));
        EXPECT_FALSE(r.SizeAt(std::nan(""), &bp));
    }
    EXPECT_STREQ(SizingMethodName(SizingMethod::LocalSouthern), "local_southern");
    EXPECT_STREQ(SizingMethodName(SizingMethod::Cubic), "cubic");
}

TEST(SizingRun, Refusals) {
    // Sizing fails rather than guess: no size, no outside_ladder flag, no
    // SizeAt, no match and no peak marked as the ladder's; only the count
    // of the fragments found is kept.
    auto expectRefused = [](const SizingResult& r, const std::string& failure) {
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.failure, failure);
        EXPECT_TRUE(r.matches.empty());
        for (const FragmentPeak& p : r.peaks) {
            EXPECT_FALSE(p.sized || (p.flags & kPeakOutsideLadder));
            EXPECT_EQ(p.ladderIndex, -1);
        }
        double bp;
        for (const FragmentPeak& p : r.peaks) EXPECT_FALSE(r.SizeAt(p.scan, &bp));
    };
    RunPlan plan = dz::fragment_run::ExamplePlan(5);
    plan.missing = {1, 3, 5, 7, 9, 11, 13, 14, 15};
    SimulatedRun run = dz::fragment_run::Simulate(plan);
    SizingResult r = SizeSignals(Signals(run));
    expectRefused(r, "7 of 16 ladder fragments found");
    EXPECT_EQ(r.matched, 7);

    // 12 of 16 is 75%: enough. 11 is not.
    plan.missing = {1, 5, 9, 13};
    EXPECT_TRUE(SizeSignals(Signals(dz::fragment_run::Simulate(plan))).ok);
    plan.missing = {1, 5, 9, 12, 14};
    expectRefused(SizeSignals(Signals(dz::fragment_run::Simulate(plan))), "11 of 16 ladder fragments found");

    // No ladder at all; another standard than the one run.
    plan.missing.clear();
    plan.ladder = {};
    r = SizeSignals(Signals(dz::fragment_run::Simulate(plan)));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure.substr(r.failure.find(" of ")), " of 16 ladder fragments found");
    SizingOptions other;
    FindSizeStandard("ladder600-36", &other.standard);
    r = SizeSignals(Signals(dz::fragment_run::Simulate(dz::fragment_run::ExamplePlan(5))), other);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure.substr(r.failure.find(" of ")), " of 36 ladder fragments found");

    // A ladder of 50 bp steps, its peaks all there, but the lengths the
    // user gave for them are half a bp off, up and down by turns: all matched,
    // yet too far from any smooth curve.
    RunPlan even = dz::fragment_run::ExamplePlan(5);
    even.ladder = {50, 100, 150, 200, 250, 300, 350, 400, 450, 500};
    even.missing.clear();
    SizingOptions off;
    ASSERT_TRUE(ParseSizeStandard("50.5\n99.5\n150.5\n199.5\n250.5\n299.5\n350.5\n399.5\n450.5\n499.5\n", &off.standard,
                                  nullptr));
    const SimulatedRun evenRun = dz::fragment_run::Simulate(even);
    r = SizeSignals(Signals(evenRun), off);
    EXPECT_EQ(r.standardName, "custom");
    EXPECT_EQ(r.MatchedText(), "10 of 10");
    ASSERT_LT(r.quality, 0.5);
    char words[64];
    std::snprintf(words, sizeof words, "sizing quality %.2f is below 0.50", r.quality);
    expectRefused(r, words);
    // Each length to its own peak, not the broad primer front taken for
    // the first and the rest moved up by one.
    off.minQuality = 0;
    r = SizeSignals(Signals(evenRun), off);
    ASSERT_EQ(r.matches.size(), 10u);
    for (const LadderMatch& m : r.matches)
        EXPECT_NEAR(m.scan, even.mobility.ScanOf(even.ladder[static_cast<size_t>(m.fragment)]), 0.5) << m.bp;

    // Signals without the standard's dye, or none at all; a broken standard.
    SizingOptions dye6;
    dye6.standardDye = 6;
    expectRefused(SizeSignals(Signals(run), dye6), "no dye 6 for the size standard");
    expectRefused(SizeSignals({}), "no dye signals");
    SizingOptions broken;
    broken.standard.fragments = {50, 40, 60, 80};
    expectRefused(SizeSignals(Signals(run), broken), "the size standard's lengths are not positive and rising");
}

}  // namespace
