// The melt tables and the melt JSON object of a small result, byte for
// byte.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dorovodoz/qpcr/qpcr.h"

namespace dz::test {
namespace {

// Two wells: a product with a dimer (an expected Tm, a name that holds a
// tab), and a curve of too few points, without peaks or a derivative.
QpcrMeltResult SmallMelt() {
    // Built by hand rather than analysed, so the writers see exactly these values; ok is set
    // because a default result is not ok, as the failed JSON case shows.
    QpcrMeltResult r;
    r.ok = true;
    r.source = "rdml";
    QpcrMeltWell a;
    a.run = "Run 1";
    a.well = "A1";
    // The tab becomes a space in the table, keeping its columns apart, and \t in the JSON.
    a.sample = "S\t1";
    a.sampleType = "unkn";
    a.target = "GeneX";
    a.dye = "SYBR";
    a.expectedTm = 84.5;
    // Each peak is tm, height, width, share, going by the expected output: tm and width keep two
    // decimals (84.4567 to 84.46, 1.5 to 1.50), share three (0.87654 to 0.877), height at most
    // three without trailing zeros (2.345678 to 2.346, 0.25 as is).
    a.peaks = {{84.4567, 2.345678, 1.8049, 0.87654}, {74.004, 0.25, 1.5, 0.12346}};
    a.flags = kMeltSeveralProducts | kMeltPrimerDimer;
    a.temperatures = {65, 65.25};
    a.fluor = {10.5, 10.25};
    // Curve values print in the shortest form of six significant digits: 0.123456789 as 0.123457,
    // -1e-7 as -1e-07, 65.25 and 10.5 unchanged.
    a.derivative = {0.123456789, -1e-7};
    QpcrMeltWell b;
    b.curve = 1;
    b.run = "Run 1";
    b.well = "A2";
    b.sample = "NTC";
    b.sampleType = "ntc";
    b.target = "GeneX";
    b.dye = "SYBR";
    b.flags = kMeltTooFewPoints;
    b.temperatures = {65};
    // A NaN reading is an empty cell in the curve table and null in the JSON; the empty derivative
    // leaves its cell empty too and gives [].
    b.fluor = {std::nan("")};
    r.wells = {a, b};
    r.notes = {"a \"note\""};
    return r;
}

// Each writer fills a memory sink whose Take returns the text; the peak table repeats the well's
// flags on each peak row and gives a well without peaks one row of empty peak columns.
TEST(MeltTables, WholeOutputs) {
    const QpcrMeltResult r = SmallMelt();
    const struct {
        const char* name;
        void (*write)(const QpcrMeltResult&, COutputSink&);
        const char* expected;
    } cases[] = {
        {"melt", WriteMeltTable,
         "run\twell\tsample\ttarget\tpeak\ttm\theight\twidth\tshare\tflags\n"
         "Run 1\tA1\tS 1\tGeneX\t1\t84.46\t2.346\t1.80\t0.877\tseveral_products,primer_dimer\n"
         "Run 1\tA1\tS 1\tGeneX\t2\t74.00\t0.25\t1.50\t0.123\tseveral_products,primer_dimer\n"
         "Run 1\tA2\tNTC\tGeneX\t\t\t\t\t\ttoo_few_points\n"},
        {"meltcurves", WriteMeltCurveTable,
         "run\twell\ttarget\ttemperature\tfluor\tderivative\n"
         "Run 1\tA1\tGeneX\t65\t10.5\t0.123457\n"
         "Run 1\tA1\tGeneX\t65.25\t10.25\t-1e-07\n"
         "Run 1\tA2\tGeneX\t65\t\t\n"},
    };
    for (const auto& c : cases) {
        CMemorySink sink;
        c.write(r, sink);
        EXPECT_EQ(sink.Take(), c.expected) << c.name;
    }
    // An empty result: the header alone.
    CMemorySink sink;
    WriteMeltTable(QpcrMeltResult(), sink);
    EXPECT_EQ(sink.Take(), "run\twell\tsample\ttarget\tpeak\ttm\theight\twidth\tshare\tflags\n");
}

// Keys come in a fixed order; failure is null while ok, and expected_tm is null when unset.
TEST(MeltTables, Json) {
    EXPECT_EQ(QpcrMeltJson(SmallMelt()),
              "{\"source\":\"rdml\",\"ok\":true,\"failure\":null,\"wells\":["
              "{\"run\":\"Run 1\",\"well\":\"A1\",\"sample\":\"S\\t1\",\"sample_type\":\"unkn\",\"target\":\"GeneX\","
              "\"dye\":\"SYBR\",\"expected_tm\":84.50,\"peaks\":["
              "{\"tm\":84.46,\"height\":2.346,\"width\":1.80,\"share\":0.877},"
              "{\"tm\":74.00,\"height\":0.25,\"width\":1.50,\"share\":0.123}],"
              "\"flags\":[\"several_products\",\"primer_dimer\"],\"temperatures\":[65,65.25],\"fluor\":[10.5,10.25],"
              "\"derivative\":[0.123457,-1e-07]},"
              "{\"run\":\"Run 1\",\"well\":\"A2\",\"sample\":\"NTC\",\"sample_type\":\"ntc\",\"target\":\"GeneX\","
              "\"dye\":\"SYBR\",\"expected_tm\":null,\"peaks\":[],\"flags\":[\"too_few_points\"],"
              "\"temperatures\":[65],\"fluor\":[null],\"derivative\":[]}],"
              "\"notes\":[\"a \\\"note\\\"\"]}");
    // ok stays false by default; the failure text is written as a string and the empty wells and
    // notes as [].
    QpcrMeltResult failed;
    failed.source = "plate";
    failed.failure = "no melt curves: the input holds no melt data";
    EXPECT_EQ(QpcrMeltJson(failed),
              "{\"source\":\"plate\",\"ok\":false,\"failure\":\"no melt curves: the input holds "
              "no melt data\",\"wells\":[],\"notes\":[]}");
}

}  // namespace
}  // namespace dz::test
