// An analysis result as the data of an RDML export's reacts: flags split
// into exclusions and notes by what the well holds, places from the wells'
// labels, the target's mean efficiency beside N0; melt curves joining the
// data of their well and target; and the export taking every record of a
// result whose wells and targets are the setup's, its melt data read back
// as it was written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dorovodoz/exchange/rdml.h"
#include "dorovodoz/qpcr/qpcr.h"

namespace dz::test {
namespace {

QpcrWell Curve(const std::string& well, const std::string& target, const std::string& sampleType = "unkn",
               unsigned flags = 0) {
    QpcrWell w;
    w.run = "run";
    w.well = well;
    w.target = target;
    w.sampleType = sampleType;
    w.flags = flags;
    return w;
}

QpcrResult ResultOf(std::vector<QpcrWell> wells) {
    QpcrResult r;
    r.ok = true;
    r.source = "plate";
    r.wells = std::move(wells);
    return r;
}

std::string Number(const std::optional<double>& v) { return v ? ::testing::PrintToString(*v) : "-"; }

// A record as one line of text, whole.
std::string RecordText(const RdmlReactData& d) {
    std::string text = std::to_string(d.row) + "," + std::to_string(d.column) + " " + d.detector + " cq " +
                       Number(d.cq) + " N0 " + Number(d.n0) + " ampEff " + Number(d.ampEff) + " excl [" + d.excluded +
                       "] note [" + d.note + "] adp";
    for (const RdmlDataPoint& p : d.points)
        text += " " + ::testing::PrintToString(p.cycle) + ":" + ::testing::PrintToString(p.fluor);
    return text;
}

// Which flags exclude: those that make any well's results unfit, and no
// amplification where the sample must amplify; the rest are notes.
TEST(QpcrRdmlData, FlagsAsExclusionsAndNotes) {
    const unsigned all = kQpcrNoAmplification | kQpcrNoPlateau | kQpcrBaselineError | kQpcrUnstableBaseline |
                         kQpcrEfficiencyOutlier | kQpcrPoorFit | kQpcrReplicateOutlier | kQpcrSaturated;
    const struct Case {
        const char* sampleType;
        unsigned flags;
        const char* excluded;
        const char* note;
    } cases[] = {
        {"unkn", 0, "", ""},
        {"ntc", kQpcrNoAmplification, "", "no_amplification"},
        {"nac", kQpcrNoAmplification, "", "no_amplification"},
        {"unkn", kQpcrNoAmplification, "", "no_amplification"},
        {"Blocked IPC", kQpcrNoAmplification, "", "no_amplification"},
        {"std", kQpcrNoAmplification, "no_amplification", ""},
        {"pos", kQpcrNoAmplification, "no_amplification", ""},
        {"Positive Control", kQpcrNoAmplification, "no_amplification", ""},
        {"IPC", kQpcrNoAmplification, "no_amplification", ""},
        {"unkn", kQpcrSaturated | kQpcrPoorFit, "poor_fit;saturated", ""},
        {"ntc", all, "baseline_error;unstable_baseline;poor_fit;replicate_outlier;saturated",
         "no_amplification;no_plateau;efficiency_outlier"},
        {"std", all, "no_amplification;baseline_error;unstable_baseline;poor_fit;replicate_outlier;saturated",
         "no_plateau;efficiency_outlier"},
        {"ntc", kQpcrControlAmplified, "", "control_amplified"},  // a finding about the run, kept in view
        {"unkn", 0x200u, "", ""},                                 // a bit of no flag says nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sampleType) + " " + std::to_string(c.flags));
        const std::vector<RdmlReactData> data = QpcrRdmlData(ResultOf({Curve("A1", "T", c.sampleType, c.flags)}));
        ASSERT_EQ(data.size(), 1u);
        EXPECT_EQ(data[0].excluded, c.excluded);
        EXPECT_EQ(data[0].note, c.note);
    }
}

// The records of a result, whole: the place from the label, the data
// points as given (as many as both arrays hold), the target's mean
// efficiency of the same run, not the well's own; curves whose label is no
// plate place told in one remark.
TEST(QpcrRdmlData, WholeRecordsOfAResult) {
    QpcrWell a1 = Curve("A1", "GeneX", "std", kQpcrNoPlateau);
    a1.cycles = {1, 2, 3};
    a1.fluor = {0.5, 0.75, 1.5};
    a1.corrected = {0, 0.25, 1};
    a1.cq = 2.5;
    a1.n0 = 0.012;
    a1.efficiency = 1.85;
    QpcrWell h12 = Curve("H12", "Ref", "ntc", kQpcrNoAmplification);
    h12.cycles = {1, 2, 3};
    h12.fluor = {0.5, 0.5};
    QpcrWell aa10 = Curve("AA10", "GeneX");
    aa10.run = "other run";
    std::vector<QpcrWell> wells = {a1, h12, aa10};
    for (const char* label : {"17", "a1", "A0", "A", "1A", "A1B", "A01", "AAAAA1", "A99999999", ""})
        wells.push_back(Curve(label, "GeneX"));
    QpcrResult result = ResultOf(wells);
    QpcrTarget geneX;
    geneX.run = "run";
    geneX.target = "GeneX";
    geneX.meanEfficiency = 1.92;
    QpcrTarget ref = geneX;
    ref.target = "Ref";
    ref.meanEfficiency.reset();
    result.targets = {geneX, ref};

    std::vector<std::string> remarks;
    std::vector<std::string> got;
    for (const RdmlReactData& d : QpcrRdmlData(result, &remarks)) got.push_back(RecordText(d));
    EXPECT_EQ(got, (std::vector<std::string>{
                       "0,0 GeneX cq 2.5 N0 0.012 ampEff 1.92 excl [] note [no_plateau] adp 1:0.5 2:0.75 3:1.5",
                       "7,11 Ref cq - N0 - ampEff - excl [] note [no_amplification] adp 1:0.5 2:0.5",
                       "26,9 GeneX cq - N0 - ampEff - excl [] note [] adp",
                   }));
    EXPECT_EQ(remarks, std::vector<std::string>{"10 curves have no plate place and are not written in RDML: \"17\", "
                                                "\"a1\", \"A0\", \"A\", \"1A\" and 5 more"});

    QpcrResult failed = result;
    failed.ok = false;
    EXPECT_TRUE(QpcrRdmlData(failed, &remarks).empty());
}

// A setup's export takes every record of a result whose wells and targets
// are the setup's (the first of two detectors of one name among them), and
// tells of one that is not.
TEST(QpcrRdmlData, TheExportTakesTheResultsRecords) {
    PlateSetup setup;
    DetectorRecord geneX, ref, again;
    geneX.name = "GeneX";
    geneX.reporter = "FAM";
    ref.name = "Ref \xE9";  // a stored name, in Windows-1252
    ref.reporter = "VIC";
    again.name = "GeneX";
    again.reporter = "JOE";
    setup.detectors = {geneX, ref, again};
    for (int column = 0; column < 3; ++column) {
        WellRecord w;
        w.row = 1;
        w.column = static_cast<uint16_t>(column);
        w.inUse = 1;
        w.name = "S";
        w.tasks = {{"GeneX", "Unknown", 0, 1}, {"Ref \xE9", "Unknown", 0, 1}};
        setup.wells.push_back(w);
    }
    std::vector<QpcrWell> wells;
    for (const char* label : {"B1", "B2", "B3"})
        for (const char* target : {"GeneX", "Ref \xE9"}) {
            QpcrWell w = Curve(label, target);
            w.cycles = {1, 2};
            w.fluor = {0.5, 0.6};
            w.cq = 1.5;
            wells.push_back(w);
        }
    struct Case {
        const char* name;
        std::vector<QpcrWell> wells;
        std::vector<std::string> remarks;  // beside the repeated detector's
    };
    std::vector<Case> cases = {{"every well and target the setup's", wells, {}}};
    wells.push_back(Curve("C1", "GeneX"));
    cases.push_back({"a well the setup does not have",
                     wells,
                     {"data for a well and detector the setup does not have is not written: C1 \"GeneX\""}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RdmlOptions options;
        options.dateMade = 0;
        options.data = QpcrRdmlData(ResultOf(c.wells));
        ASSERT_EQ(options.data.size(), c.wells.size());
        CMemorySink sink;
        ExportResult exported = ExportRdml(setup, "run", sink, options);
        ASSERT_EQ(exported.status, 0) << exported.failure;
        std::vector<std::string> expected = {
            "detector \"GeneX\" repeats the name of an earlier one: written as target \"GeneX #2\""};
        expected.insert(expected.end(), c.remarks.begin(), c.remarks.end());
        EXPECT_EQ(exported.remarks, expected);

        // Reading it back gives the setup's wells.
        PlateSetup read;
        ExchangeResult r = ReadRdmlBytes(sink.Text(), RdmlReadOptions(), &read);
        ASSERT_TRUE(r.ok) << r.failure;
        ASSERT_EQ(read.wells.size(), 3u);
        EXPECT_EQ(read.wells[2].tasks.size(), 2u);
    }
}

QpcrMeltWell Melt(const std::string& well, const std::string& target, std::vector<double> peaks,
                  std::vector<double> temperatures = {70, 70.5}, std::vector<double> fluor = {2, 1.5}) {
    QpcrMeltWell w;
    w.run = "run";
    w.well = well;
    w.target = target;
    for (double tm : peaks) w.peaks.push_back({tm, 1, 1, 1});
    w.temperatures = std::move(temperatures);
    w.fluor = std::move(fluor);
    return w;
}

// A record's melt data as one line of text.
std::string MeltText(const RdmlReactData& d) {
    std::string text = std::to_string(d.row) + "," + std::to_string(d.column) + " " + d.detector + " adp " +
                       std::to_string(d.points.size()) + " meltTemp " + Number(d.meltTemp) + " mdp";
    for (const RdmlMeltPoint& p : d.melt)
        text += " " + ::testing::PrintToString(p.tmp) + ":" + ::testing::PrintToString(p.fluor);
    return text;
}

// The melt curve of a well and target lands on the data of its amplification
// curve, or on data of its own; its main (first) peak is the melting
// temperature, and a curve without a peak has none.
TEST(QpcrRdmlData, MeltCurvesJoinTheirWellsData) {
    QpcrWell a1 = Curve("A1", "GeneX");
    a1.cycles = {1, 2};
    a1.fluor = {0.5, 0.6};
    const QpcrResult amplified = ResultOf({a1, Curve("A2", "GeneX")});
    QpcrResult failed = amplified;
    failed.ok = false;
    QpcrMeltResult melt;
    melt.ok = true;
    melt.source = "plate";
    melt.wells = {Melt("A1", "GeneX", {84.25, 76.5}), Melt("B1", "GeneX", {}, {65, 65.5, 66}, {3, 2.75, 2.5}),
                  Melt("A1", "Ref", {80}), Melt("A1", "GeneX", {90}, {95}, {1}), Melt("melt 7", "GeneX", {81})};
    QpcrMeltResult noMelt = melt;
    noMelt.ok = false;
    const struct Case {
        const char* name;
        const QpcrResult* result;
        const QpcrMeltResult* melt;
        std::vector<std::string> records;
        std::vector<std::string> remarks;
    } cases[] = {
        {"both",
         &amplified,
         &melt,
         {"0,0 GeneX adp 2 meltTemp 84.25 mdp 70:2 70.5:1.5", "0,1 GeneX adp 0 meltTemp - mdp",
          "1,0 GeneX adp 0 meltTemp - mdp 65:3 65.5:2.75 66:2.5", "0,0 Ref adp 0 meltTemp 80 mdp 70:2 70.5:1.5"},
         {"1 curve has no plate place and is not written in RDML: \"melt 7\""}},
        {"melt alone",
         nullptr,
         &melt,
         {"0,0 GeneX adp 0 meltTemp 84.25 mdp 70:2 70.5:1.5", "1,0 GeneX adp 0 meltTemp - mdp 65:3 65.5:2.75 66:2.5",
          "0,0 Ref adp 0 meltTemp 80 mdp 70:2 70.5:1.5"},
         {"1 curve has no plate place and is not written in RDML: \"melt 7\""}},
        {"an amplification that failed",
         &failed,
         &melt,
         {"0,0 GeneX adp 0 meltTemp 84.25 mdp 70:2 70.5:1.5", "1,0 GeneX adp 0 meltTemp - mdp 65:3 65.5:2.75 66:2.5",
          "0,0 Ref adp 0 meltTemp 80 mdp 70:2 70.5:1.5"},
         {"1 curve has no plate place and is not written in RDML: \"melt 7\""}},
        {"a melt analysis that failed",
         &amplified,
         &noMelt,
         {"0,0 GeneX adp 2 meltTemp - mdp", "0,1 GeneX adp 0 meltTemp - mdp"},
         {}},
        {"neither", nullptr, nullptr, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> remarks, got;
        for (const RdmlReactData& d : QpcrRdmlData(c.result, c.melt, &remarks)) got.push_back(MeltText(d));
        EXPECT_EQ(got, c.records);
        EXPECT_EQ(remarks, c.remarks);
    }
}

// The melt data a setup's export writes reads back as the same melt curve,
// its temperatures in the order given (a small fall kept).
TEST(QpcrRdmlData, MeltDataReadsBack) {
    PlateSetup setup;
    DetectorRecord geneX;
    geneX.name = "GeneX";
    geneX.reporter = "SYBR";
    setup.detectors = {geneX};
    WellRecord w;
    w.row = 0;
    w.column = 1;
    w.inUse = 1;
    w.name = "S";
    w.tasks = {{"GeneX", "Unknown", 0, 1}};
    setup.wells = {w};
    QpcrWell a2 = Curve("A2", "GeneX");
    a2.cycles = {1, 2, 3};
    a2.fluor = {0.5, 0.6, 0.7};
    QpcrMeltResult melt;
    melt.ok = true;
    melt.wells = {Melt("A2", "GeneX", {84.125}, {65, 65.25, 65.125, 66}, {3.5, 3.25, 3.0625, 0.1})};
    const QpcrResult result = ResultOf({a2});
    RdmlOptions options;
    options.dateMade = 0;
    options.data = QpcrRdmlData(&result, &melt);
    CMemorySink sink;
    ExportResult exported = ExportRdml(setup, "run", sink, options);
    ASSERT_EQ(exported.status, 0) << exported.failure;
    EXPECT_TRUE(exported.remarks.empty());
    QpcrData read;
    std::string failure;
    ASSERT_EQ(ReadRdmlQpcrBytes(sink.Text(), &read, &failure), 0) << failure;
    ASSERT_EQ(read.curves.size(), 1u);
    EXPECT_EQ(read.curves[0].fluor, a2.fluor);
    ASSERT_EQ(read.melts.size(), 1u);
    EXPECT_EQ(read.melts[0].well, "A2");
    EXPECT_EQ(read.melts[0].target, "GeneX");
    EXPECT_EQ(read.melts[0].temperatures, (std::vector<double>{65, 65.25, 65.125, 66}));
    EXPECT_EQ(read.melts[0].fluor, (std::vector<double>{3.5, 3.25, 3.0625, 0.1}));
}

}  // namespace
}  // namespace dz::test
