// An analysis result as the data of an RDML export's reacts: flags split
// into exclusions and notes by what the well holds, places from the wells'
// labels, the target's mean efficiency beside N0; and the export taking
// every record of a result whose wells and targets are the setup's.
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

}  // namespace
}  // namespace dz::test
