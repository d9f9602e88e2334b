// The RDML export of plate documents (the bundled examples and crafted
// plates, hostile names among them), checked against the RDML schema and
// counted against the document; RDML read back into plate documents; and
// RDML files that cannot be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dorovodoz/exchange/rdml.h"
#include "dorovodoz/plate/qdx_document.h"
#include "exchange/zip_member.h"
#include "exchange_fixtures.h"
#include "rdml_xml.h"
#include "tasks.h"

namespace dz::test {
namespace {

// Tests the RDML export of plate documents and the RDML reader that turns such files back into
// plate setups. ExportOf runs ExportRdml into an in-memory sink with a fixed dateMade and takes
// the XML out of the one-member archive. The RdmlExport fixture checks each export against counts
// taken again from the saved document by CountsOf, and against the RDML schema where it is
// present. The crafted plates carry the remarks and XPath values their exports must give, and
// those marked roundTrips join the bundled examples in a document-to-RDML-to-document trip
// compared by UsedWellRows and DetectorRows. The RdmlRead tests feed hand-written XML straight to
// ReadRdmlBytes to check how a run and a plate are chosen, how the barcode is taken and which
// files are refused.
const std::string kExamples = std::string(DZ_SOURCE_DIR) + "/examples/";
// Seconds given as options.dateMade so every export's dateMade is the same text; the same number
// is set as SOURCE_DATE_EPOCH below, where it must give that same text.
constexpr int64_t kDate = 1767323045;  // 2026-01-02T03:04:05Z

// One export's outcome: the status and remarks, the zip bytes as the sink received them (the round
// trip hands these whole to ReadRdmlBytes), and the XML member taken from them.
struct Export {
    ExportResult result;
    std::string archive;
    std::string xml;  // its rdml_data.xml
};

// The archive checks are EXPECTs, not ASSERTs, so a bad export still returns; the XPath checks
// that follow then fail on whatever member was found.
Export ExportOf(const std::string& path) {
    CMemorySink sink;
    RdmlOptions options;
    options.dateMade = kDate;
    Export e;
    e.result = ExportRdml(path.c_str(), sink, options);
    e.archive = sink.Text();
    Archive a = OpenArchive(e.archive);
    EXPECT_TRUE(a.opened) << path;
    EXPECT_EQ(a.names, std::vector<std::string>{"rdml_data.xml"}) << path;
    e.xml = a.member;
    return e;
}

// What the document holds that RDML counts: its used wells (each place
// once), their detector tasks (each detector once per well), the detector
// names of the list and of the wells, and the sample names of used wells.
struct DocumentCounts {
    // reacts counts used places, data the distinct detectors of each used well, targets every
    // listed detector plus well detectors the list lacks, names the distinct sample names of used
    // wells.
    int reacts = 0, data = 0, targets = 0, names = 0;
};

// For RepeatedPlate: places A1, A2, A3, B1, B2 give 5 reacts; B1's ghost, FAM, FAM give 2 data, so
// data is 6; targets are FAM, FAM, HEX and ghost, 4; names are S, T, U, 3, and extraSamples adds 1
// for the second S.
DocumentCounts CountsOf(const PlateSetup& setup) {
    DocumentCounts c;
    std::set<std::pair<int, int>> places;
    std::set<std::string> detectors, names;
    // Each listed detector counts even when its name repeats, since the export writes the repeat
    // as a target of its own (FAM #2 in RepeatedPlate).
    for (const DetectorRecord& d : setup.detectors) ++c.targets, detectors.insert(d.name.str());
    for (const WellRecord& w : setup.wells) {
        // A well with no tasks is not used; a place already seen is skipped, as the export leaves
        // the repeat out.
        if (w.tasks.empty() || !places.insert({w.row, w.column}).second) continue;
        ++c.reacts;
        // An empty name counts as one name, as the export gathers those wells under one sample.
        names.insert(w.name);
        std::set<std::string> once;
        for (const DetectorTaskRecord& t : w.tasks) {
            // A detector a well names twice is one data element.
            if (!once.insert(t.detector).second) continue;
            ++c.data;
            // A detector only the wells name adds a target of its own.
            if (detectors.insert(t.detector).second) ++c.targets;
        }
    }
    c.names = static_cast<int>(names.size());
    return c;
}

// The used wells as text rows ("A1|name|detector|task|quantity"), with the
// three known tasks in a document's spelling and quantities of standards
// only: what a round trip through RDML must keep.
std::vector<std::string> UsedWellRows(const PlateSetup& setup) {
    // Wells with no tasks give no rows, since the inner loop has nothing to walk.
    std::vector<std::string> rows;
    for (const WellRecord& w : setup.wells) {
        std::set<std::string> once;
        for (const DetectorTaskRecord& t : w.tasks) {
            // Only a detector's first task in a well is kept, matching the one data element the
            // export writes for it.
            if (!once.insert(t.detector).second) continue;
            std::string task = t.task;
            // Other spellings of the three tasks, such as Plate384's "standard", "UNKNOWN" and
            // "ntc", become one spelling, so a reader's spelling need not match the document's;
            // any other task, such as "Blocked IPC", is compared as it stands.
            switch (dz::exchange::KindOfTask(t.task)) {
                case dz::exchange::TaskKind::Unknown: task = "Unknown"; break;
                case dz::exchange::TaskKind::Standard: task = "Standard"; break;
                case dz::exchange::TaskKind::Ntc: task = "NTC"; break;
                default: break;
            }
            // Only a standard's quantity is compared; other tasks print 0 whatever quantity they
            // hold.
            const bool standard = task == "Standard";
            char row[512];
            // Row 15, column 23 of Plate384 gives "P24|last|SYBR|NTC|0"; %g writes 2.5 * 21 as
            // 52.5.
            std::snprintf(row, sizeof row, "%c%d|%s|%s|%s|%g", 'A' + w.row, w.column + 1, w.name.c_str(),
                          t.detector.c_str(), task.c_str(), standard ? t.quantity : 0.0f);
            rows.push_back(row);
        }
    }
    // Sorted so the order of the wells in either document does not matter.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Kept in list order, not sorted, so a round trip must keep the detectors' order as well as their
// names and reporters.
std::vector<std::string> DetectorRows(const PlateSetup& setup) {
    std::vector<std::string> rows;
    for (const DetectorRecord& d : setup.detectors) rows.push_back(d.name.str() + "|" + d.reporter.str());
    return rows;
}

// ------------------------------------------------------------ crafted plates

PlateSetup Plate96() {
    // Column 0 holds standards and column 11 NTCs, both detectors sharing each well's task and
    // quantity.
    PlateSetup s;
    s.barcode = "PL-96-A";
    // The detector named here is the one whose target the export types "ref"; the other becomes
    // "toi".
    s.endogenousControl = "VIC reference";
    s.thermalProgram = "Stage 1: 95.0 C, 10:00\nStage 2: 40 cycles of 95.0 C, 0:15 and 60.0 C, 1:00\n";
    s.detectors = {Detector("FAM target", "FAM", "target gene", "lot 7"), Detector("VIC reference", "VIC")};
    for (int row = 0; row < 8; ++row) {
        for (int column = 0; column < 12; ++column) {
            std::string task = column == 0 ? "Standard" : column == 11 ? "NTC" : "Unknown";
            // Sample numbers follow row * 12 + column, so react 14 (row 1, column 1) holds "Sample
            // 13".
            std::string name = column == 0    ? "Std " + std::to_string(row + 1)
                               : column == 11 ? "NTC"
                                              : "Sample " + std::to_string(row * 12 + column);
            // 10 << row doubles down the column: row 3, "Std 4", gets 80.
            float quantity = column == 0 ? static_cast<float>(10 << row) : 0.0f;
            s.wells.push_back(
                Well(row, column, name, {Task("FAM target", task, quantity), Task("VIC reference", task, quantity)}));
        }
    }
    return s;
}

PlateSetup Plate384() {
    PlateSetup s;
    // A 16 by 24 plate; the export's pcrFormat must give these.
    s.rows = 16;
    s.columns = 24;
    s.detectors = {Detector("SYBR", "SYBR Green", "intercalating dye")};
    // Rows 0, 3, ..., 15 and columns 0, 5, ..., 20: 30 wells; row 3, column 0 is react 3 * 24 + 0
    // + 1 = 73, and "S0-20" is a standard of 2.5 * 21 = 52.5.
    for (int row = 0; row < 16; row += 3)
        for (int column = 0; column < 24; column += 5)
            s.wells.push_back(
                Well(row, column, "S" + std::to_string(row) + "-" + std::to_string(column),
                     {Task("SYBR", row == 0 ? "standard" : "UNKNOWN", 2.5f * static_cast<float>(column + 1))}));
    // The last place, react 384, shows ids reach rows * columns.
    s.wells.push_back(Well(15, 23, "last", {Task("SYBR", "ntc")}));
    return s;
}

// Names with markup, quotes, control bytes and the bytes Windows-1252
// leaves undefined.
PlateSetup HostilePlate() {
    PlateSetup s;
    // One string of hard characters, put into every name, barcode and text the export writes.
    const std::string odd = std::string("A&B<C>\"'\x01\x1F\t\n\r") + "\x81\x8D\x8F\x90\x9D" + "\xE9";
    s.barcode = "BC&<1>\x02";
    s.endogenousControl = "ref " + odd;
    s.thermalProgram = std::string("hold <95> & cycle\x03\x81 ]]> end");
    s.detectors = {Detector("det " + odd, "dye " + odd, "desc " + odd, "comment\x7F"), Detector("ref " + odd, "\x90")};
    s.wells.push_back(
        Well(0, 0, "sample " + odd, {Task("det " + odd, "Standard", 12.5f), Task("ref " + odd, "task " + odd)}));
    // The expected remark says the second of these one-byte names, once written, is a name already
    // taken, so it is written with " #2".
    s.wells.push_back(Well(0, 1, std::string("\x81"), {Task("det " + odd, "Unknown")}));
    s.wells.push_back(Well(0, 2, std::string("\x8D"), {Task("det " + odd, "Unknown")}));
    // Place 7, 11 is react 96; its name is the text that closes a CDATA section.
    s.wells.push_back(Well(7, 11, "]]>", {Task("ref " + odd, "NTC")}));
    return s;
}

// Repeated names: two detectors of one name, a sample name set up two
// ways, a detector the list lacks, a well naming a detector twice.
PlateSetup RepeatedPlate() {
    PlateSetup s;
    // The second FAM must come out as "FAM #2" with its own dye; HEX's empty reporter becomes the
    // "unnamed dye".
    s.detectors = {Detector("FAM", "FAM"), Detector("FAM", "JOE"), Detector("HEX", "")};
    s.wells.push_back(Well(0, 0, "S", {Task("FAM", "Unknown")}));
    // The same name as Standard here and Unknown in A1 and A3: this react (id 2) gets "S #2",
    // while A3 (id 3) keeps "S".
    s.wells.push_back(Well(0, 1, "S", {Task("FAM", "Standard", 5)}));
    s.wells.push_back(Well(0, 2, "S", {Task("FAM", "Unknown")}));
    // ghost is not in the list, so it becomes a target of its own; FAM twice in B1 is told and
    // written once.
    s.wells.push_back(Well(1, 0, "T", {Task("ghost", "Unknown"), Task("FAM", "NTC"), Task("FAM", "Unknown")}));
    s.wells.push_back(Well(1, 1, "U", {Task("HEX", "Unknown")}));
    return s;
}

// Tasks other than the three, and wells whose detectors have different
// tasks or quantities.
PlateSetup MixedPlate() {
    PlateSetup s;
    s.detectors = {Detector("FAM", "FAM"), Detector("IPC", "VIC")};
    s.endogenousControl = "IPC";
    // IPC is not one of the three tasks: the sample is typed "unkn" per target and keeps the task
    // as "task for IPC".
    s.wells.push_back(Well(0, 0, "P", {Task("FAM", "Unknown"), Task("IPC", "IPC")}));
    s.wells.push_back(Well(0, 1, "P", {Task("FAM", "Unknown"), Task("IPC", "IPC")}));
    s.wells.push_back(Well(0, 2, "Q", {Task("FAM", "Blocked IPC"), Task("IPC", "Blocked IPC")}));
    // The detectors' quantities differ, so each quantity is written with its targetId.
    s.wells.push_back(Well(2, 3, "R", {Task("FAM", "Standard", 100), Task("IPC", "Standard", 1000)}));
    // An empty name becomes the sample "unnamed sample", with the empty name kept as an
    // annotation.
    s.wells.push_back(Well(2, 4, "", {Task("FAM", "Unknown")}));
    // An empty task is still kept, as one annotation with an empty value.
    s.wells.push_back(Well(2, 5, "E", {Task("FAM", "")}));
    return s;
}

// One crafted plate and what its export must show; the same list feeds the export test and, for
// roundTrips plates, the round trip.
struct Crafted {
    const char* name;
    std::function<PlateSetup()> make;
    int extraSamples;                       // samples beyond one per sample name
    std::vector<std::string> remarks;       // each said, in this order (words they start with)
    std::map<std::string, std::string> is;  // XPath expressions and their values
    bool roundTrips;                        // reads back to the same setup
};

// Built once on first call; the function makers run again each time a test calls make.
const std::vector<Crafted>& CraftedPlates() {
    static const std::vector<Crafted> plates = {
        {"96 wells: standards, NTCs, an endogenous control",
         Plate96,
         0,
         {},
         {{"string(//r:target[@id='VIC reference']/r:type)", "ref"},
          {"string(//r:target[@id='FAM target']/r:type)", "toi"},
          {"string(//r:target[@id='FAM target']/r:description)", "target gene\nlot 7"},
          {"count(//r:sample[r:type='std'])", "8"},
          {"string(//r:sample[@id='Std 4']/r:quantity/r:value)", "80"},
          {"string(//r:sample[@id='Std 4']/r:quantity/r:unit)", "other"},
          {"string(//r:sample[@id='NTC']/r:type)", "ntc"},
          {"string(//r:experiment/@id)", "PL-96-A"},
          {"string(//r:run/@id)", "PL-96-A"},
          {"string(//r:run/r:description)",
           "Stage 1: 95.0 C, 10:00\nStage 2: 40 cycles of 95.0 C, 0:15 and 60.0 C, 1:00\n"},
          {"string(//r:react[@id='14']/r:sample/@id)", "Sample 13"},
          {"count(//r:adp | //r:mdp | //r:cq)", "0"}},
         true},
        {"384 wells",
         Plate384,
         0,
         {},
         {{"string(//r:pcrFormat/r:rows)", "16"},
          {"string(//r:pcrFormat/r:columns)", "24"},
          {"string(//r:react[@id='384']/r:sample/@id)", "last"},
          {"string(//r:react[@id='73']/r:sample/@id)", "S3-0"},
          {"string(//r:sample[@id='S0-20']/r:quantity/r:value)", "52.5"},
          {"string(//r:target/r:dyeId/@id)", "SYBR Green"}},
         true},
        {"hostile names",
         HostilePlate,
         0,
         {"sample \"\xEF\xBF\xBD\" is written as \"\xEF\xBF\xBD #2\": its name is taken"},
         {{"string(//r:target[1]/@id)",
           "det "
           "A&B<C>\"'"
           "\xEF\xBF\xBD\xEF\xBF\xBD\t\n\r\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xC3\xA9"},
          {"string(//r:experiment/@id)", "BC&<1>\xEF\xBF\xBD"},
          {"string(//r:run/r:description)", "hold <95> & cycle\xEF\xBF\xBD\xEF\xBF\xBD ]]> end"},
          {"count(//r:target[r:type='ref'])", "1"},
          {"string(//r:target[2]/r:dyeId/@id)", "\xEF\xBF\xBD"},
          {"string(//r:react[@id='96']/r:sample/@id)", "]]>"}},
         false},
        {"repeated names",
         RepeatedPlate,
         1,
         {"detector \"FAM\" repeats", "detector \"ghost\" of the wells", "well B1 names detector \"FAM\" twice",
          "sample \"S\" is set up in 2 ways"},
         {{"string(//r:target[2]/@id)", "FAM #2"},
          {"string(//r:target[2]/r:dyeId/@id)", "JOE"},
          {"string(//r:target[@id='ghost']/r:dyeId/@id)", "unnamed dye"},
          {"string(//r:target[@id='HEX']/r:dyeId/@id)", "unnamed dye"},
          {"string(//r:dye[@id='unnamed dye']/r:description)", "no reporter dye is named in the plate document"},
          {"string(//r:react[@id='2']/r:sample/@id)", "S #2"},
          {"string(//r:react[@id='3']/r:sample/@id)", "S"},
          {"string(//r:sample[@id='S #2']/r:annotation[r:property='sample name']/r:value)", "S"}},
         false},
        {"other tasks and mixed wells",
         MixedPlate,
         0,
         {"wells without a sample name"},
         {{"string(//r:sample[@id='Q']/r:annotation[r:property='task']/r:value)", "Blocked IPC"},
          {"string(//r:sample[@id='Q']/r:type)", "unkn"},
          {"string(//r:sample[@id='P']/r:type[@targetId='IPC'])", "unkn"},
          {"string(//r:sample[@id='P']/r:annotation[r:property='task for IPC']/r:value)", "IPC"},
          {"string(//r:sample[@id='R']/r:quantity[@targetId='IPC']/r:value)", "1000"},
          {"string(//r:sample[@id='E']/r:annotation[r:property='task']/r:value)", ""},
          {"count(//r:sample[@id='E']/r:annotation[r:property='task'])", "1"},
          {"string(//r:sample[@id='unnamed sample']/r:annotation[r:property='sample name']/r:value)", ""},
          {"string(//r:target[@id='IPC']/r:type)", "ref"}},
         true},
    };
    return plates;
}

class RdmlExport : public ::testing::Test {
protected:
    // Saved plates and the files the schema check works with go here.
    TempDir dir;

    // The export's counts against the document's, and schema validity.
    void CheckAgainstDocument(const Export& e, const std::string& path, int extraSamples) {
        // The counts come from the document as loaded again, not from the crafted setup, so what
        // saving changed is counted too.
        QDX2FileManager doc;
        ASSERT_EQ(LoadPlateDocument(path.c_str(), doc, nullptr), 0) << path;
        const PlateSetup setup = PlateSetupFromDocument(doc);
        const DocumentCounts c = CountsOf(setup);
        RdmlXPath x(e.xml);
        ASSERT_TRUE(x.Parsed()) << e.xml;
        // extraSamples covers names split in two, as "S" and "S #2" in RepeatedPlate.
        EXPECT_EQ(x.Count("/r:rdml/r:sample"), c.names + extraSamples) << path;
        EXPECT_EQ(x.Count("/r:rdml/r:target"), c.targets) << path;
        EXPECT_EQ(x.Count("//r:run/r:react"), c.reacts) << path;
        EXPECT_EQ(x.Count("//r:react/r:data"), c.data) << path;
        EXPECT_EQ(x.Count("/r:rdml/r:experiment/r:run"), 1) << path;
        EXPECT_EQ(x("string(/r:rdml/@version)"), "1.3");
        EXPECT_EQ(x("string(/r:rdml/r:dateMade)"), "2026-01-02T03:04:05Z");
        // Each react's id is its place counted row by row.
        for (const WellRecord& w : setup.wells) {
            if (w.tasks.empty()) continue;
            // Plate96's A2 is 0 * 12 + 1 + 1 = 2; Plate384's last well is 15 * 24 + 23 + 1 = 384;
            // a place used twice must still give one react.
            const std::string id = std::to_string(w.row * setup.columns + w.column + 1);
            EXPECT_EQ(x.Count("//r:react[@id='" + id + "']"), 1) << path << " well " << w.row << "," << w.column;
        }
        // Without the schema the counts and ids are still checked; only validity is skipped.
        if (HaveRdmlSchema()) {
            std::string log;
            EXPECT_TRUE(ValidRdml(dir, e.xml, &log)) << path << ":\n" << log << "\n" << e.xml;
        }
    }
};

TEST_F(RdmlExport, BundledExamplesAreValidAndCountTheDocument) {
    DZ_REQUIRE_RDML_SCHEMA();
    const struct {
        const char* name;
        const char* barcode;
        int dyes;  // the detectors' reporters
    } cases[] = {{"plate_96.qdt", "PL96-G007", 2}, {"plate_384.qdx", "PL384-0042", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = kExamples + c.name;
        Export e = ExportOf(path);
        ASSERT_EQ(e.result.status, 0) << e.result.failure;
        EXPECT_TRUE(e.result.note.empty());
        // gtest builds the message only when the check fails, so front() is called only when
        // remarks is not empty.
        EXPECT_TRUE(e.result.remarks.empty()) << e.result.remarks.front();
        CheckAgainstDocument(e, path, 0);
        RdmlXPath x(e.xml);
        EXPECT_EQ(x("string(//r:run/@id)"), c.barcode);
        EXPECT_EQ(x.Count("/r:rdml/r:dye"), c.dyes);
    }
}

TEST_F(RdmlExport, CraftedPlatesAreValidAndCountTheDocument) {
    DZ_REQUIRE_RDML_SCHEMA();
    for (const Crafted& plate : CraftedPlates()) {
        SCOPED_TRACE(plate.name);
        // Every crafted plate is saved over the same file in turn.
        const std::string path = dir / "plate.qdt";
        ASSERT_TRUE(SavePlate(plate.make(), path).ok);
        Export e = ExportOf(path);
        ASSERT_EQ(e.result.status, 0) << e.result.failure;
        ASSERT_EQ(e.result.remarks.size(), plate.remarks.size()) << ::testing::PrintToString(e.result.remarks);
        for (size_t i = 0; i < plate.remarks.size(); ++i)
            EXPECT_EQ(e.result.remarks[i].rfind(plate.remarks[i], 0), 0u) << e.result.remarks[i];
        CheckAgainstDocument(e, path, plate.extraSamples);
        RdmlXPath x(e.xml);
        for (const auto& [expression, value] : plate.is) EXPECT_EQ(x(expression), value) << expression;
    }
}

// The whole document of a small plate: the order of the elements, the
// samples by first use, per-target types for a well whose detectors differ.
TEST_F(RdmlExport, WholeDocumentOfASmallPlate) {
    PlateSetup s;
    s.barcode = "BC-1";
    s.endogenousControl = "VIC ref";
    s.thermalProgram = "Stage 1: 95.0 C";
    s.detectors = {Detector("FAM target", "FAM", "assay"), Detector("VIC ref", "VIC")};
    // The wells are given out of place order; the expected XML still lists reacts by id and
    // samples by the react that first uses them. B2 has no tasks, so it gives no react and no
    // sample.
    s.wells = {Well(1, 2, "Mix", {Task("FAM target", "Unknown"), Task("VIC ref", "IPC")}),
               Well(0, 0, "Std 1", {Task("FAM target", "Standard", 100), Task("VIC ref", "Standard", 100)}),
               Well(0, 1, "S & <1>", {Task("FAM target", "Unknown"), Task("VIC ref", "unknown")}),
               Well(1, 0, "", {Task("FAM target", "NTC")}), Well(1, 1, "not used", {})};
    std::vector<std::string> remarks;
    // With a barcode set, the experiment and run are named by it, as the expected BC-1 shows.
    const std::string xml = dz::exchange::RdmlXml(s, "ignored", kDate, &remarks);
    EXPECT_EQ(xml, R"(<?xml version="1.0" encoding="UTF-8"?>
<rdml version="1.3" xmlns="http://www.rdml.org">
  <dateMade>2026-01-02T03:04:05Z</dateMade>
  <dye id="FAM"/>
  <dye id="VIC"/>
  <sample id="Std 1">
    <type>std</type>
    <quantity>
      <value>100</value>
      <unit>other</unit>
    </quantity>
  </sample>
  <sample id="S &amp; &lt;1&gt;">
    <type>unkn</type>
  </sample>
  <sample id="unnamed sample">
    <annotation>
      <property>sample name</property>
      <value></value>
    </annotation>
    <type>ntc</type>
  </sample>
  <sample id="Mix">
    <annotation>
      <property>task for VIC ref</property>
      <value>IPC</value>
    </annotation>
    <type targetId="FAM target">unkn</type>
    <type targetId="VIC ref">unkn</type>
  </sample>
  <target id="FAM target">
    <description>assay</description>
    <type>toi</type>
    <dyeId id="FAM"/>
  </target>
  <target id="VIC ref">
    <type>ref</type>
    <dyeId id="VIC"/>
  </target>
  <experiment id="BC-1">
    <run id="BC-1">
      <description>Stage 1: 95.0 C</description>
      <pcrFormat>
        <rows>8</rows>
        <columns>12</columns>
        <rowLabel>ABC</rowLabel>
        <columnLabel>123</columnLabel>
      </pcrFormat>
      <react id="1">
        <sample id="Std 1"/>
        <data><tar id="FAM target"/></data>
        <data><tar id="VIC ref"/></data>
      </react>
      <react id="2">
        <sample id="S &amp; &lt;1&gt;"/>
        <data><tar id="FAM target"/></data>
        <data><tar id="VIC ref"/></data>
      </react>
      <react id="13">
        <sample id="unnamed sample"/>
        <data><tar id="FAM target"/></data>
      </react>
      <react id="15">
        <sample id="Mix"/>
        <data><tar id="FAM target"/></data>
        <data><tar id="VIC ref"/></data>
      </react>
    </run>
  </experiment>
</rdml>
)");
    // The empty name gives the only remark.
    EXPECT_EQ(remarks,
              std::vector<std::string>{"wells without a sample name are written as sample \"unnamed sample\""});
}

TEST_F(RdmlExport, RunNamedByTheFileWithoutABarcode) {
    PlateSetup s = Plate384();
    // Plate384 has no barcode, so the experiment and run take the file's name without its
    // extension, markup characters and all.
    const std::string path = dir / "run & <7>.qdx";
    QDX2FileManager doc;
    ASSERT_TRUE(BuildPlateDocument(s, false, doc).ok);
    ASSERT_EQ(doc.SaveDocument(path.c_str()), QDX_OK);
    Export e = ExportOf(path);
    ASSERT_EQ(e.result.status, 0);
    RdmlXPath x(e.xml);
    EXPECT_EQ(x("string(//r:experiment/@id)"), "run & <7>");
    EXPECT_EQ(x("string(//r:run/@id)"), "run & <7>");
}

// A document whose wells lie beyond its plate, one place twice: the run's
// format takes them all, the repeat is told and left out.
TEST_F(RdmlExport, WellsBeyondThePlateAndTwiceInOnePlace) {
    PlateSetup s;
    s.detectors = {Detector("D", "FAM")};
    QDX2FileManager doc;
    ASSERT_TRUE(BuildPlateDocument(s, true, doc).ok);
    // The setup item is replaced by wells written directly, so a place can repeat and a row can
    // lie beyond the plate.
    doc.RemoveItem(doc.FindItem("CELS"));
    doc.AddItem(PlateSetupItem::FromWells({Well(0, 0, "a", {Task("D", "Unknown")}), Well(0, 0, "b", {Task("D", "NTC")}),
                                           Well(9, 3, "c", {Task("D", "Unknown")})}));
    const std::string path = dir / "odd.qdt";
    ASSERT_EQ(doc.SaveDocument(path.c_str()), QDX_OK);
    Export e = ExportOf(path);
    ASSERT_EQ(e.result.status, 0);
    EXPECT_EQ(e.result.remarks,
              (std::vector<std::string>{
                  "the wells reach beyond the plate's 8 rows and 12 columns: the run's format is 10 by 12",
                  "well A1 is set up twice: the repeat is not written"}));
    RdmlXPath x(e.xml);
    EXPECT_EQ(x("string(//r:pcrFormat/r:rows)"), "10");
    EXPECT_EQ(x("string(//r:react[@id='1']/r:sample/@id)"), "a");
    EXPECT_EQ(x("string(//r:react[@id='112']/r:sample/@id)"), "c");
    EXPECT_EQ(x.Count("//r:react"), 2);
    if (HaveRdmlSchema()) {
        std::string log;
        EXPECT_TRUE(ValidRdml(dir, e.xml, &log)) << log;
    }
}

TEST_F(RdmlExport, MadeNowOrAtSourceDateEpoch) {
    const std::string path = kExamples + "plate_96.qdt";
    auto dateMade = [&] {
        CMemorySink sink;
        // No options here, so the date comes from the environment or the clock.
        EXPECT_EQ(ExportRdml(path.c_str(), sink).status, 0);
        return RdmlXPath(OpenArchive(sink.Text()).member)("string(//r:dateMade)");
    };
    {
        ScopedEnv epoch("SOURCE_DATE_EPOCH", "1767323045");
        EXPECT_EQ(dateMade(), "2026-01-02T03:04:05Z");
    }
    // With the variable unset the clock is used.
    ScopedEnv unset("SOURCE_DATE_EPOCH", nullptr);
    // The clock's time, not the epoch's: the minute it was made in.
    auto minute = [] {
        char text[32];
        std::time_t t = std::time(nullptr);
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M", std::gmtime(&t));
        return std::string(text);
    };
    // Reading the minute before and after brackets the export, so a minute turning over between
    // them still passes.
    const std::string before = minute(), now = dateMade(), after = minute();
    // 20 characters: date, "T", hours, minutes, seconds and "Z"; the first 16 run up to the
    // minute.
    EXPECT_EQ(now.size(), 20u) << now;
    EXPECT_TRUE(now.substr(0, 16) == before || now.substr(0, 16) == after) << now;
}

TEST_F(RdmlExport, DocumentsThatGiveNoRdml) {
    CMemorySink sink;
    // A file that is not there fails with a status and a failure text.
    ExportResult missing = ExportRdml((dir / "none.qdt").c_str(), sink);
    EXPECT_NE(missing.status, 0);
    EXPECT_FALSE(missing.failure.empty());

    // A document without a plate setup: a note, nothing to keep.
    QDX2FileManager doc;
    ASSERT_TRUE(BuildPlateDocument(PlateSetup(), true, doc).ok);
    // The document keeps everything but its plate setup.
    doc.RemoveItem(doc.FindItem("CELS"));
    const std::string path = dir / "no_setup.qdt";
    ASSERT_EQ(doc.SaveDocument(path.c_str()), QDX_OK);
    ExportResult empty = ExportRdml(path.c_str(), sink);
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.note, "no plate setup: no RDML file");
    // The same sink took both exports, so its empty text shows neither wrote anything.
    EXPECT_TRUE(sink.Text().empty());
}

// ------------------------------------------------------------- round trips

// Document -> RDML -> setup -> document: the same used wells, samples,
// tasks, detectors, endogenous control and thermal program.
TEST_F(RdmlExport, DocumentThroughRdmlAndBack) {
    // The bundled examples, then each crafted plate that reads back to the same setup.
    std::vector<std::pair<std::string, std::string>> documents = {{"plate_96.qdt", kExamples + "plate_96.qdt"},
                                                                  {"plate_384.qdx", kExamples + "plate_384.qdx"}};
    for (const Crafted& plate : CraftedPlates()) {
        if (!plate.roundTrips) continue;
        // Named by the list's size so each crafted plate has its own file; its stem is what a
        // missing barcode falls back to.
        const std::string path = dir / (std::to_string(documents.size()) + ".qdt");
        ASSERT_TRUE(SavePlate(plate.make(), path).ok);
        documents.emplace_back(plate.name, path);
    }
    for (const auto& [name, path] : documents) {
        SCOPED_TRACE(name);
        QDX2FileManager original;
        ASSERT_EQ(LoadPlateDocument(path.c_str(), original, nullptr), 0);
        const PlateSetup before = PlateSetupFromDocument(original);

        Export e = ExportOf(path);
        ASSERT_EQ(e.result.status, 0);
        PlateSetup read;
        // The archive bytes, not the XML, are read, so the zip reading is part of the trip.
        ExchangeResult r = ReadRdmlBytes(e.archive, RdmlReadOptions(), &read);
        ASSERT_TRUE(r.ok) << r.failure;
        // The message calls front() only when the check fails, that is when remarks is not empty.
        EXPECT_TRUE(r.remarks.empty()) << r.remarks.front();

        // The run's id comes back as the barcode: the barcode, or the file's
        // name that stood for it.
        EXPECT_EQ(read.barcode, before.barcode.empty() ? std::filesystem::path(path).stem().string() : before.barcode);

        // The one file each document is written to in turn.
        const std::string again = dir / "again.qdx";
        ExchangeResult w = WritePlateDocument(read, again, true);
        ASSERT_TRUE(w.ok) << w.failure;
        QDX2FileManager back;
        std::string failure;
        ASSERT_EQ(LoadPlateDocument(again.c_str(), back, &failure), 0) << failure;
        const PlateSetup after = PlateSetupFromDocument(back);
        EXPECT_EQ(UsedWellRows(after), UsedWellRows(before));
        EXPECT_EQ(DetectorRows(after), DetectorRows(before));
        EXPECT_EQ(after.rows, before.rows);
        EXPECT_EQ(after.columns, before.columns);
        EXPECT_EQ(after.endogenousControl, before.endogenousControl);
        EXPECT_EQ(after.thermalProgram, before.thermalProgram);
        // The well counts of the two documents must match as well as the used wells.
        EXPECT_EQ(back.GetWellCount(), original.GetWellCount());
    }
}

TEST(RdmlRead, ChoosesTheRunAndThePlate) {
    const std::string xml = R"(<?xml version="1.0"?>
<rdml version="1.3" xmlns="http://www.rdml.org">
  <dye id="FAM"/>
  <sample id="a"><type>std</type><quantity><value>1e3</value><unit>cop</unit></quantity></sample>
  <target id="T"><type>toi</type><dyeId id="FAM"/></target>
  <experiment id="e1">
    <run id="first"><pcrFormat><rows>8</rows><columns>12</columns><rowLabel>ABC</rowLabel><columnLabel>123</columnLabel></pcrFormat>
      <react id="96"><sample id="a"/><data><tar id="T"/></data></react></run>
  </experiment>
  <experiment id="e2">
    <run id="second"><pcrFormat><rows>16</rows><columns>24</columns><rowLabel>ABC</rowLabel><columnLabel>123</columnLabel></pcrFormat>
      <react id="25"><sample id="b"/><data><tar id="U"/></data></react></run>
  </experiment>
</rdml>)";
    PlateSetup first;
    ExchangeResult r = ReadRdmlBytes(xml, RdmlReadOptions(), &first);
    ASSERT_TRUE(r.ok) << r.failure;
    // With default options the first run is read, on its own 8 by 12 format.
    EXPECT_EQ(first.rows, 8);
    ASSERT_EQ(first.wells.size(), 1u);
    // React 96 on 12 columns is place 95: row 95 / 12 = 7, column 95 % 12 = 11.
    EXPECT_EQ(first.wells[0].row, 7);
    EXPECT_EQ(first.wells[0].column, 11);
    ASSERT_EQ(first.wells[0].tasks.size(), 1u);
    EXPECT_EQ(first.wells[0].tasks[0].task, "Standard");
    // "1e3" is read as a number in exponent form.
    EXPECT_EQ(first.wells[0].tasks[0].quantity, 1000.0f);

    RdmlReadOptions on384;
    // Asking for a 384-well plate widens the setup, but the react is still placed by its run's 12
    // columns.
    on384.plate = 384;
    PlateSetup big;
    ASSERT_TRUE(ReadRdmlBytes(xml, on384, &big).ok);
    EXPECT_EQ(big.columns, 24);
    EXPECT_EQ(big.wells[0].row, 7);  // the run's own format places the react

    RdmlReadOptions second;
    second.runId = "second";
    PlateSetup other;
    r = ReadRdmlBytes(xml, second, &other);
    ASSERT_TRUE(r.ok) << r.failure;
    EXPECT_EQ(other.rows, 16);
    // React 25 on 24 columns is place 24: row 1, column 0; its sample "b" is not declared, yet it
    // names the well.
    EXPECT_EQ(other.wells[0].row, 1);
    EXPECT_EQ(other.wells[0].column, 0);
    EXPECT_EQ(other.wells[0].name, "b");
    ASSERT_EQ(other.detectors.size(), 2u);  // T, and U that only the data name
    EXPECT_EQ(other.detectors[1].name.str(), "U");
    // RDML has no colours: the detectors are coloured apart.
    EXPECT_EQ(std::vector<uint8_t>(other.detectors[0].color, other.detectors[0].color + 3),
              (std::vector<uint8_t>{0x1F, 0x77, 0xB4}));
    EXPECT_EQ(std::vector<uint8_t>(other.detectors[1].color, other.detectors[1].color + 3),
              (std::vector<uint8_t>{0xFF, 0x7F, 0x0E}));
    // The sample and the target the file does not declare are told.
    EXPECT_EQ(r.remarks.size(), 2u);
}

// The run's id is the plate's barcode, as the export names the run by it.
TEST(RdmlRead, TheRunsIdIsTheBarcode) {
    // Each run id, the barcode it must give and the remarks that go with it; a too-long id still
    // reads, but without a barcode.
    struct Case {
        std::string id, barcode;
        std::vector<std::string> remarks;
    } cases[] = {
        {"PL384-0042", "PL384-0042", {}},
        {" PL 7 ", "PL 7", {}},
        {"Caf\xC3\xA9", "Caf\xE9", {}},  // Windows-1252 in the document
        {std::string(31, 'b'), std::string(31, 'b'), {}},
        {std::string(32, 'b'),
         "",
         {"run \"" + std::string(32, 'b') +
          "\": its id is longer than a barcode (31 bytes): the plate has no barcode"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // A run with a format and no reacts is enough for the barcode.
        const std::string xml =
            "<rdml version='1.3' xmlns='http://www.rdml.org'><experiment id='e'><run id='" + c.id +
            "'><pcrFormat><rows>8</rows><columns>12</columns></pcrFormat></run></experiment></rdml>";
        PlateSetup setup;
        ExchangeResult r = ReadRdmlBytes(xml, RdmlReadOptions(), &setup);
        ASSERT_TRUE(r.ok) << r.failure;
        EXPECT_EQ(setup.barcode, c.barcode);
        EXPECT_EQ(r.remarks, c.remarks);
    }
}

TEST(RdmlRead, FilesThatAreRefused) {
    const std::string format = "<pcrFormat><rows>8</rows><columns>12</columns></pcrFormat>";
    // Wraps its text in one run "r" of one experiment.
    auto run = [&](const std::string& inside) {
        return "<rdml version='1.3' xmlns='http://www.rdml.org'><experiment id='e'><run id='r'>" + inside +
               "</run></experiment></rdml>";
    };
    // An archive whose one member is not rdml_data.xml is read all the same.
    std::string other, why;
    // A zip whose single member has another name and another root: it is read through to the root
    // check.
    ASSERT_TRUE(dz::exchange::ZipOneMember("a.xml", "<a/>", kDate, &other, &why)) << why;
    struct Case {
        const char* name;
        std::string bytes;
        int plate;
        std::string runId;
        std::string words;
    } cases[] = {
        {"not XML", "<rdml", 0, "", "not well-formed XML (line 1)"},
        {"another root", "<plate/>", 0, "", "not an RDML file (its root element is <plate>)"},
        {"a document type",
         "<!DOCTYPE rdml [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]><rdml>&b;</rdml>", 0, "",
         "the RDML document has a document type declaration"},
        {"no run", "<rdml xmlns='http://www.rdml.org'/>", 0, "", "the file holds no run"},
        {"a run not there", run(format), 0, "x", "no run \"x\" (its runs: \"r\")"},
        {"no format", run(""), 0, "", "run \"r\" has no readable pcrFormat"},
        {"a free format", run("<pcrFormat><rows>-1</rows><columns>1</columns></pcrFormat>"), 0, "",
         "run \"r\" has a free format"},
        {"a format too large", run("<pcrFormat><rows>32</rows><columns>48</columns></pcrFormat>"), 0, "",
         "does not fit a 384-well plate"},
        {"a 384 format on 96", run("<pcrFormat><rows>16</rows><columns>24</columns></pcrFormat>"), 96, "",
         "does not fit a 96-well plate"},
        {"a react outside", run(format + "<react id='97'/>"), 0, "", "react \"97\" is not one of its 96 places"},
        {"a react twice", run(format + "<react id='5'/><react id='5'/>"), 0, "", "react 5 is given twice"},
        {"an archive of something else", other, 0, "", "not an RDML file (its root element is <a>)"},
        {"an archive cut short", other.substr(0, other.size() - 1), 0, "", "not a readable zip archive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RdmlReadOptions options;
        options.plate = c.plate;
        options.runId = c.runId;
        PlateSetup setup;
        // A marker that shows a refused file leaves the setup as it was.
        setup.barcode = "untouched";
        ExchangeResult r = ReadRdmlBytes(c.bytes, options, &setup);
        EXPECT_FALSE(r.ok);
        // Only the given words must appear in the failure text, not the whole of it.
        EXPECT_NE(r.failure.find(c.words), std::string::npos) << r.failure;
        EXPECT_EQ(setup.barcode, "untouched");
    }
}

}  // namespace
}  // namespace dz::test
