// What sizing hands out: the peak table and the JSON object as whole
// texts, the instrument's stored peaks beside ours, and the dye signals of
// files that do not read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dorovodoz/sizing/sizing.h"
#include "fragment_run.h"
#include "support/trace_fixtures.h"

namespace {

using dz::test::TraceBuilder;

// Example files are found under the source folder given by DZ_SOURCE_DIR.
const std::string kExamples = std::string(DZ_SOURCE_DIR) + "/examples/";

// The peak starts unsized. SmallSizing fills sized and sizeBp through SizeAt.
FragmentPeak Peak(int dye, double scan, double height, double area, double width, unsigned flags = 0) {
    FragmentPeak p;
    p.dye = dye;
    p.scan = scan;
    p.height = height;
    p.area = area;
    p.width = width;
    p.flags = flags;
    return p;
}

// A small sizing: four ladder fragments matched in dye 5, one sample peak
// sized, one outside the ladder, one that no file would hold (negative).
SizingResult SmallSizing() {
    SizingResult r;
    r.ok = true;
    // The quotes in the name check JSON escaping. The tab in dye 2's name checks that the table
    // turns it into a space.
    r.standardName = "lab \"A\"";
    r.standardDye = 5;
    r.fragments = 5;
    r.matched = 4;
    r.inRange = 5;
    r.quality = 0.98765;
    r.signals.resize(3);
    r.signals[0].dye = 1;
    r.signals[0].name = "Gr\xC3\xBCn";
    r.signals[1].dye = 2;
    r.signals[1].name = "Tab\there";
    r.signals[2].dye = 5;
    r.signals[2].name = "Dye-O";
    r.peaks = {Peak(1, 1350.254, 1234.4, 7000.4, 5.126), Peak(2, 900.5, -0.2, 0, 0, kPeakOutsideLadder),
               Peak(5, 1000, 1500, 8000, 5.2),           Peak(5, 1200, 1400, 7600, 5.3),
               Peak(5, 1500, 1300, 7400, 5.5),           Peak(5, 1800, 1300, 7300, 5.6, kPeakPullUp | kPeakBroad)};
    const double bps[] = {35, 50, 75, 139.5};
    for (int k = 0; k < 4; ++k) {
        // Matches 0 to 3 pair peaks 2 to 5 with ladder indices 0, 1, 2 and 4, skipping 3. With
        // fragments 5 and matched 4, the JSON reports "4 of 5".
        r.matches.push_back({k == 3 ? 4 : k, bps[k], 2 + k, r.peaks[static_cast<size_t>(2 + k)].scan});
        r.peaks[static_cast<size_t>(2 + k)].ladderIndex = k == 3 ? 4 : k;
    }
    // Peak 1 at scan 900.5 lies below the first match at 1000, so SizeAt fails and its size_bp
    // column stays empty. Peak 0 at 1350.254 lies between matches and gets a size.
    for (FragmentPeak& p : r.peaks) p.sized = r.SizeAt(p.scan, &p.sizeBp);
    return r;
}

TEST(SizingOutput, PeakTable) {
    SizingResult r = SmallSizing();
    ASSERT_TRUE(r.peaks[0].sized);
    // 62.3449 prints as 62.34, showing one rounding to two decimals.
    r.peaks[0].sizeBp = 62.3449;  // a size of our own choosing, to see its rounding
    CMemorySink out;
    WritePeakTable(r, out);
    // Scan, size and width have two decimals, while height and area are whole numbers, e.g. 1234.4
    // gives 1234 and -0.2 gives 0. ladder_bp is printed in its shortest form (139.5) and is empty
    // for sample peaks. Several flags are joined by commas.
    EXPECT_EQ(out.Text(),
              "dye\tdye_name\tscan\tsize_bp\theight\tarea\twidth\tladder_bp\tflags\n"
              "1\tGr\xC3\xBCn\t1350.25\t62.34\t1234\t7000\t5.13\t\t\n"
              "2\tTab here\t900.50\t\t0\t0\t0.00\t\toutside_ladder\n"
              "5\tDye-O\t1000.00\t35.00\t1500\t8000\t5.20\t35\t\n"
              "5\tDye-O\t1200.00\t50.00\t1400\t7600\t5.30\t50\t\n"
              "5\tDye-O\t1500.00\t75.00\t1300\t7400\t5.50\t75\t\n"
              "5\tDye-O\t1800.00\t139.50\t1300\t7300\t5.60\t139.5\tpull_up,broad\n");
}

TEST(SizingOutput, Json) {
    SizingResult r = SmallSizing();
    std::vector<StoredPeak> stored(2);
    stored[0].source = "SdPk";
    stored[0].dye = 5;
    stored[0].scan = 1200;
    stored[0].storedBp = 50;
    stored[0].sized = true;
    stored[0].sizeBp = 50;
    stored[1].source = "PEAK";
    stored[1].scan = 700;
    stored[1].storedBp = 20.5;
    // quality is rounded to three decimals (0.98765 gives 0.988). A stored peak that is not sized
    // gets size_bp null, and a dye left unset prints as 0.
    EXPECT_EQ(SizingJson(r, stored),
              "{\"standard\":\"lab \\\"A\\\"\",\"standard_dye\":5,\"method\":\"local_southern\",\"ok\":true,"
              "\"failure\":null,\"matched\":\"4 of 5\",\"matched_count\":4,\"fragments\":5,\"in_range\":5,"
              "\"quality\":0.988,\"matches\":[{\"bp\":35,\"scan\":1000.00},{\"bp\":50,\"scan\":1200.00},"
              "{\"bp\":75,\"scan\":1500.00},{\"bp\":139.5,\"scan\":1800.00}],"
              "\"stored\":[{\"source\":\"SdPk\",\"dye\":5,\"scan\":1200.00,\"stored_bp\":50.00,\"size_bp\":50.00},"
              "{\"source\":\"PEAK\",\"dye\":0,\"scan\":700.00,\"stored_bp\":20.50,\"size_bp\":null}]}");
    r.ok = false;
    r.method = SizingMethod::Cubic;
    r.failure = "3 of 5 ladder fragments found";
    // With no stored peaks the array is empty but still present.
    std::string json = SizingJson(r, {});
    EXPECT_NE(json.find("\"method\":\"cubic\",\"ok\":false,\"failure\":\"3 of 5 ladder fragments found\""),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"stored\":[]}"), std::string::npos) << json;
}

TEST(SizingOutput, StoredPeaksOfTheExample) {
    // The simulated run with plan 5 gives the true peaks to compare against the example file's
    // stored ones.
    const dz::fragment_run::SimulatedRun run = dz::fragment_run::Simulate(dz::fragment_run::ExamplePlan(5));
    const std::string path = kExamples + "fragments_5dye.fsa";
    std::vector<DyeSignal> signals;
    ASSERT_EQ(ReadDyeSignals(path.c_str(), &signals, nullptr), 0);
    SizingResult r = SizeSignals(signals);
    ASSERT_TRUE(r.ok) << r.failure;
    std::vector<StoredPeak> stored = ReadStoredPeaks(path.c_str(), r);
    std::vector<const dz::fragment_run::TruePeak*> ladder, samples;
    for (const auto& t : run.truth) {
        if (t.kind == dz::fragment_run::Kind::Ladder) ladder.push_back(&t);
        if (t.kind == dz::fragment_run::Kind::Sample) samples.push_back(&t);
    }
    // In the directory's order: PEAK 1, then SdPk 5.
    ASSERT_EQ(stored.size(), samples.size() + ladder.size());
    for (size_t k = 0; k < stored.size(); ++k) {
        const StoredPeak& s = stored[k];
        // The first samples.size() entries are PEAK records and the rest are SdPk. SdPk bp must be
        // exact, while PEAK bp may differ by up to 1e-4.
        bool sdpk = k >= samples.size();
        const dz::fragment_run::TruePeak& t = sdpk ? *ladder[k - samples.size()] : *samples[k];
        SCOPED_TRACE(testing::Message() << s.source << " " << t.bp);
        EXPECT_EQ(s.source, sdpk ? "SdPk" : "PEAK");
        EXPECT_EQ(s.dye, sdpk ? 5 : 0);
        EXPECT_EQ(s.scan, std::lround(t.scan));
        EXPECT_NEAR(s.storedBp, t.bp, sdpk ? 0 : 1e-4);
        // A stored peak is sized only when its scan lies within the first and last matched scans,
        // and then it must be within 0.5 bp of the truth.
        bool inside = s.scan >= r.matches.front().scan && s.scan <= r.matches.back().scan;
        EXPECT_EQ(s.sized, inside);
        if (inside) {
            EXPECT_NEAR(s.sizeBp, t.bp, 0.5);
        }
    }
}

TEST(SizingOutput, StoredPeaksReadWithCare) {
    dz::test::TempDir dir;
    const std::string path = dir / "stored.fsa";
    auto record = [](int bp, int scan) {
        // Eight bytes, with the bp in the 16-bit slot at offset 0 and the scan in the 32-bit slot
        // at offset 2.
        std::string r(8, '\0');
        dz::test::Put16(r, 0, static_cast<uint16_t>(bp));
        dz::test::Put32(r, 2, static_cast<uint32_t>(scan));
        return r;
    };
    {
        TraceBuilder b(path);
        // One whole record and five bytes of another.
        std::string sdpk = record(50, 1300) + record(75, 1500).substr(0, 5);
        b.Put("SdPk", 4, TD_TYPE_USER, 13, 1, sdpk.data(), static_cast<int32_t>(sdpk.size()));
        // Records too short to hold a size: none.
        std::string shortPeaks(60, '\0');
        b.Put("PEAK", 1, TD_TYPE_USER, 20, 3, shortPeaks.data(), 60);
        // A count far beyond the data: the two records there are.
        std::string peaks(80, '\0');
        // Each 40-byte record has its scan at offset 0 and its bp at offset 26, so the second
        // record uses offsets 40 and 66.
        dz::test::Put32(peaks, 0, 900);
        dz::test::Put32(peaks, 26, 0x41A40000u);  // 20.5f
        dz::test::Put32(peaks, 40, 1250);
        dz::test::Put32(peaks, 66, 0x7FC00000u);  // NaN: left out
        b.Put("PEAK", 2, TD_TYPE_USER, 40, 1000, peaks.data(), 80);
        ASSERT_EQ(b.status(), 0);
    }
    SizingResult r = SmallSizing();
    std::vector<StoredPeak> stored = ReadStoredPeaks(path.c_str(), r);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].source, "PEAK");  // the directory's order: PEAK before SdPk
    EXPECT_EQ(stored[0].scan, 900);
    EXPECT_EQ(stored[0].storedBp, 20.5);
    // Scan 900 lies below the first match at 1000. SdPk's scan 1300 lies between 1200 and 1500, so
    // it gets a size, and that size equals what SizeAt gives directly.
    EXPECT_FALSE(stored[0].sized);  // before the ladder
    EXPECT_EQ(stored[1].source, "SdPk");
    // The dye comes from the entry's number, 4.
    EXPECT_EQ(stored[1].dye, 4);
    EXPECT_EQ(stored[1].scan, 1300);
    EXPECT_EQ(stored[1].storedBp, 50);
    EXPECT_TRUE(stored[1].sized);
    double bp = 0;
    ASSERT_TRUE(r.SizeAt(1300, &bp));
    EXPECT_EQ(stored[1].sizeBp, bp);

    // A missing file and a plate document both give an empty list rather than a failure.
    EXPECT_TRUE(ReadStoredPeaks((dir / "missing.fsa").c_str(), r).empty());
    EXPECT_TRUE(ReadStoredPeaks((kExamples + "plate_96.qdt").c_str(), r).empty());
    // An entry whose data lies beyond the end of the file is passed over.
    std::string bytes = dz::test::ReadFile(path);
    dz::test::Put32(bytes, 128 + 28 + 16, 0x7FFFFFF0u);  // the data size of the second entry, PEAK 2
    dz::test::WriteFile(path, bytes);
    stored = ReadStoredPeaks(path.c_str(), r);
    // Only the damaged entry is lost; SdPk is still read.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].source, "SdPk");
}

TEST(SizingOutput, SignalsOfFilesThatDoNotRead) {
    dz::test::TempDir dir;
    {
        TraceBuilder b(dir / "cut.fsa");
        b.Shorts("DATA", 9, {1, 2, 3, 4, 5, 6, 7, 8});
        b.Shorts("DATA", 10, {1, 2, 3, 4});
    }
    std::string bytes = dz::test::ReadFile(dir / "cut.fsa");
    // Makes the first entry, DATA 9, claim data past the end of the file.
    dz::test::Put32(bytes, 128 + 16, 0x7FFFFFF0u);
    dz::test::WriteFile(dir / "cut.fsa", bytes);
    {
        TraceBuilder b(dir / "none.fsa");
        b.PString("SMPL", 1, "no channels");
    }
    struct Case {
        std::string path;
        int status;
        const char* failure;
        size_t signals;
    } cases[] = {
        {dir / "missing.fsa", 2, "no such file", 0},
        {kExamples + "plate_96.qdt", TDERR_BAD_MAGIC, "a plate document, not a trace file", 0},
        {dir / "cut.fsa", TDERR_BAD_SIZE, "truncated: entry DATA 9 lies beyond the end of the file", 0},
        {dir / "none.fsa", 0, "", 0},
        {kExamples + "run_le.fsa", 0, "", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Starting with one signal and the text "stale" shows that every case overwrites both,
        // even on success.
        std::vector<DyeSignal> signals(1);
        std::string failure = "stale";
        EXPECT_EQ(ReadDyeSignals(c.path.c_str(), &signals, &failure), c.status);
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(signals.size(), c.signals);
    }
    // An empty signal list gives a failed sizing with this message.
    EXPECT_EQ(SizeSignals({}).failure, "no dye signals");
}

}  // namespace
