// The tables and the JSON object of a small result, byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dorovodoz/qpcr/qpcr.h"

namespace dz::test {
namespace {

// Two wells of one target: a standard with every value, and an NTC with
// none (and a name that holds a tab), and the standard curve.
QpcrResult SmallResult() {
    QpcrResult r;
    r.ok = true;
    r.source = "rdml";
    QpcrWell a;
    a.run = "Run 1";
    a.well = "A1";
    a.sample = "Std 1";
    a.sampleType = "std";
    a.target = "GeneX";
    a.dye = "FAM";
    // Prints as 1000000 in both outputs, not in exponent form.
    a.quantity = 1e6;
    // Cq prints with three decimals (17.080) and efficiency with four (1.9199). n0 and
    // quantityEstimate print in four-digit exponent form, 2.346e-06 and 9.877e+05.
    a.cq = 17.0804;
    a.efficiency = 1.91987;
    a.n0 = 2.3456789e-6;
    a.baselineStart = 3;
    a.baselineEnd = 12;
    a.threshold = 0.2;
    a.quantityEstimate = 987654.3;
    a.cqMean = 17.1;
    // Prints as 0.042.
    a.cqSd = 0.0424;
    // Two flag bits become the words "no_plateau,replicate_outlier", in the table and as a JSON
    // array.
    a.flags = kQpcrNoPlateau | kQpcrReplicateOutlier;
    a.cycles = {1, 2};
    a.fluor = {1.25, 1.5};
    // A tiny negative value prints as -1e-07 in the curve table, not rounded to zero.
    a.corrected = {-0.0000001, 0.25};
    QpcrWell b;
    b.run = "Run 1";
    b.well = "A2";
    // The tab becomes a space in the table and \t in the JSON.
    b.sample = "no\ttemplate";
    b.sampleType = "ntc";
    b.target = "GeneX";
    b.dye = "FAM";
    // A NaN efficiency prints as an empty cell and as null, the same as the unset quantity, Cq and
    // n0.
    b.efficiency = std::nan("");
    b.baselineStart = 3;
    b.baselineEnd = 40;
    b.threshold = 0.2;
    b.flags = kQpcrNoAmplification;
    b.cycles = {1};
    b.fluor = {0.5};
    b.corrected = {0};
    r.wells = {a, b};
    QpcrTarget t;
    t.run = "Run 1";
    t.target = "GeneX";
    t.dye = "FAM";
    t.threshold = 0.2;
    // Appears as threshold_auto true in the JSON.
    t.thresholdAuto = true;
    // Prints with four decimals: 1.9200.
    t.meanEfficiency = 1.92;
    t.wells = 2;
    t.amplified = 1;
    r.targets = {t};
    QpcrStandardCurve s;
    s.run = "Run 1";
    s.target = "GeneX";
    s.points = 18;
    // The standard curve prints slope -3.5123, intercept 38.123, r2 0.9999, efficiency 1.9269 and
    // percent 92.69.
    s.slope = -3.51234;
    s.intercept = 38.1234;
    s.r2 = 0.99987;
    s.efficiency = 1.92694;
    s.efficiencyPercent = 92.694;
    r.standards = {s};
    // The quotes in the note are escaped as \" in the JSON.
    r.notes = {"target \"X\" names no dye"};
    return r;
}

// One table per writer, each written into a fresh sink and compared whole.
TEST(QpcrTables, WholeOutputs) {
    const QpcrResult r = SmallResult();
    const struct {
        const char* name;
        void (*write)(const QpcrResult&, COutputSink&);
        const char* expected;
    } cases[] = {
        {"cq", WriteCqTable,
         "run\twell\tsample\tsample_type\ttarget\tdye\tquantity\tcq\tefficiency\tn0\tbaseline_start\tbaseline_end\t"
         "threshold\tquantity_estimate\tcq_mean\tcq_sd\tflags\n"
         "Run 1\tA1\tStd 1\tstd\tGeneX\tFAM\t1000000\t17.080\t1.9199\t2.346e-06\t3\t12\t0.2\t9.877e+05\t17.100\t"
         "0.042\tno_plateau,replicate_outlier\n"
         "Run 1\tA2\tno template\tntc\tGeneX\tFAM\t\t\t\t\t3\t40\t0.2\t\t\t\tno_amplification\n"},
        {"curves", WriteCurveTable,
         "run\twell\ttarget\tcycle\tfluor\tcorrected\n"
         "Run 1\tA1\tGeneX\t1\t1.25\t-1e-07\n"
         "Run 1\tA1\tGeneX\t2\t1.5\t0.25\n"
         "Run 1\tA2\tGeneX\t1\t0.5\t0\n"},
        {"stdcurve", WriteStandardCurveTable,
         "run\ttarget\tpoints\tslope\tintercept\tr2\tefficiency\tefficiency_percent\n"
         "Run 1\tGeneX\t18\t-3.5123\t38.123\t0.9999\t1.9269\t92.69\n"},
    };
    for (const auto& c : cases) {
        // A new sink per case keeps one writer's bytes out of the next case's result.
        CMemorySink sink;
        c.write(r, sink);
        EXPECT_EQ(sink.Take(), c.expected) << c.name;
    }
}

TEST(QpcrTables, Json) {
    // The JSON holds no cycles or fluorescence. Both wells show window_start and window_end as 0,
    // though SmallResult never sets them.
    EXPECT_EQ(QpcrJson(SmallResult()),
              "{\"source\":\"rdml\",\"ok\":true,\"failure\":null,\"wells\":["
              "{\"run\":\"Run 1\",\"well\":\"A1\",\"sample\":\"Std 1\",\"sample_type\":\"std\",\"target\":\"GeneX\","
              "\"dye\":\"FAM\",\"quantity\":1000000,\"cq\":17.080,\"efficiency\":1.9199,\"n0\":2.346e-06,"
              "\"baseline_start\":3,\"baseline_end\":12,\"threshold\":0.2,\"quantity_estimate\":9.877e+05,"
              "\"cq_mean\":17.100,\"cq_sd\":0.042,\"window_start\":0,\"window_end\":0,"
              "\"flags\":[\"no_plateau\",\"replicate_outlier\"]},"
              "{\"run\":\"Run 1\",\"well\":\"A2\",\"sample\":\"no\\ttemplate\",\"sample_type\":\"ntc\","
              "\"target\":\"GeneX\",\"dye\":\"FAM\",\"quantity\":null,\"cq\":null,\"efficiency\":null,\"n0\":null,"
              "\"baseline_start\":3,\"baseline_end\":40,\"threshold\":0.2,\"quantity_estimate\":null,"
              "\"cq_mean\":null,\"cq_sd\":null,\"window_start\":0,\"window_end\":0,\"flags\":[\"no_amplification\"]}],"
              "\"targets\":[{\"run\":\"Run 1\",\"target\":\"GeneX\",\"dye\":\"FAM\",\"threshold\":0.2,"
              "\"threshold_auto\":true,\"mean_efficiency\":1.9200,\"wells\":2,\"amplified\":1}],"
              "\"standards\":[{\"run\":\"Run 1\",\"target\":\"GeneX\",\"points\":18,\"slope\":-3.5123,"
              "\"intercept\":38.123,\"r2\":0.9999,\"efficiency\":1.9269,\"efficiency_percent\":92.69}],"
              "\"notes\":[\"target \\\"X\\\" names no dye\"]}");
}

}  // namespace
}  // namespace dz::test
