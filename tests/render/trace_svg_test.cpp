// The chromatogram: the column reduction, the elements drawn for a crafted
// trace, hostile texts, files without channels or that cannot be read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dorovodoz/render/svg.h"
#include "support/trace_fixtures.h"

namespace dz::test {
namespace {

// Writes the SVG to a file and asks xmllint whether it is well-formed.
bool SvgParses(const TempDir& dir, const std::string& svg) {
    std::string path = dir / "picture.svg";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << svg;
    return XmlParses(path);
}

std::string Draw(const std::string& path, ExportResult* result = nullptr) {
    CMemorySink sink;
    ExportResult r = DrawTraceSvg(path.c_str(), sink);
    if (result) *result = r;
    return sink.Text();
}

TEST(ReduceColumns, KeepsTheExtremesOfEveryColumn) {
    struct Case {
        std::vector<int16_t> samples;
        int columns;
        std::vector<std::pair<int, int>> expected;  // min, max per column
    };
    const Case cases[] = {
        {{5, 1, 9, 3}, 2, {{1, 5}, {3, 9}}},
        {{5, 1, 9, 3}, 4, {{5, 5}, {1, 1}, {9, 9}, {3, 3}}},
        {{5, 1, 9}, 8, {{5, 5}, {1, 1}, {9, 9}}},  // fewer samples than columns: one each
        // A single-sample spike survives however many samples a column takes.
        {{0, 0, 0, 0, 0, 0, 32767, 0, 0, 0, 0, -32768}, 3, {{0, 0}, {0, 32767}, {-32768, 0}}},
        // Uneven shares: sample i goes to column i * 3 / 7.
        {{1, 2, 3, 4, 5, 6, 7}, 3, {{1, 3}, {4, 5}, {6, 7}}},
        {{}, 4, {}},
        {{1, 2}, 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<SignalColumn> reduced = ReduceColumns(c.samples.data(), c.samples.size(), c.columns);
        std::vector<std::pair<int, int>> got;
        for (const SignalColumn& s : reduced) got.emplace_back(s.min, s.max);
        EXPECT_EQ(got, c.expected) << ::testing::PrintToString(c.samples) << " in " << c.columns;
    }
}

class TraceSvg : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(TraceSvg, ChannelsCallsAndLegendOfACraftedTrace) {
    std::string path = dir / "small.fsa";
    {
        TraceBuilder b(path);
        b.Shorts("DATA", 1, {1, 2, 3, 4, 5, 6});  // raw: left out, analysed data are there
        b.Shorts("DATA", 9, {10, 200, 30, 40, 5, 6});
        b.Shorts("DATA", 10, {1, 2, 300, 4, 5, 6});
        b.Shorts("DATA", 205, {1, 2, 3, 4, 500, 6});
        b.PString("DyeN", 1, "FAM");
        b.PString("DyeN", 5, "Dye-O");
        b.PString("SMPL", 1, "s<1>&\"x\"\x01\xFF");
        b.Chars("PBAS", 1, "ACGTN");
        b.Chars("PCON", 1, std::string{10, 20, 30, 40, 50});
        b.Shorts("PLOC", 1, {1, 2, -1, 4, 99});
    }
    ExportResult r;
    std::string svg = Draw(path, &r);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(SvgParses(dir, svg)) << svg;
    EXPECT_EQ(Count(svg, "<polyline class=\"channel\""), 3u);
    EXPECT_EQ(Count(svg, "class=\"call\""), 5u);
    EXPECT_EQ(Count(svg, "class=\"quality\""), 5u);
    EXPECT_NE(svg.find(">FAM</text>"), std::string::npos);
    EXPECT_NE(svg.find(">DATA 10</text>"), std::string::npos);  // no DyeN 2
    EXPECT_NE(svg.find(">Dye-O</text>"), std::string::npos);
    EXPECT_NE(svg.find("analysed data"), std::string::npos);
    // The hostile sample name is escaped, its stray bytes cleaned.
    EXPECT_NE(svg.find("s&lt;1&gt;&amp;&quot;x&quot;.\xC3\xBF"), std::string::npos) << svg;
}

TEST_F(TraceSvg, LongTracesStaySmallAndKeepTheirPeaks) {
    std::string path = dir / "long.fsa";
    std::vector<int16_t> flat(50000, 100);
    flat[31234] = 30000;  // one scan of a peak
    {
        TraceBuilder b(path);
        for (int n : {1, 2, 3, 4}) b.Shorts("DATA", n, flat);
    }
    std::string svg = Draw(path);
    EXPECT_TRUE(SvgParses(dir, svg));
    EXPECT_LT(svg.size(), 2u << 20);
    // The peak is the top of the signal range: y of the plot's top edge.
    EXPECT_NE(svg.find(",92 "), std::string::npos);
    EXPECT_NE(svg.find("raw data"), std::string::npos);
}

TEST_F(TraceSvg, FilesWithoutChannelsOrUnreadable) {
    std::string path = dir / "calls.fsa";
    {
        TraceBuilder b(path);
        b.Chars("PBAS", 1, "ACGT");
    }
    ExportResult r;
    std::string svg = Draw(path, &r);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(SvgParses(dir, svg));
    EXPECT_NE(svg.find("no channels (DATA 1-4, 105, 9-12 or 205) in this file"), std::string::npos);

    EXPECT_EQ(Draw(dir / "missing.fsa", &r), "");
    EXPECT_NE(r.status, 0);
    EXPECT_FALSE(r.failure.empty());
}

TEST_F(TraceSvg, ExampleRuns) {
    for (const char* name : {"run_4dye.fsa", "run_5dye.fsa", "run_le.fsa"}) {
        SCOPED_TRACE(name);
        std::string svg = Draw(std::string(DZ_SOURCE_DIR) + "/examples/" + name);
        EXPECT_TRUE(SvgParses(dir, svg));
        EXPECT_GE(Count(svg, "<polyline class=\"channel\""), 4u);
        EXPECT_GT(Count(svg, "class=\"call\""), 40u);
    }
}

}  // namespace
}  // namespace dz::test
