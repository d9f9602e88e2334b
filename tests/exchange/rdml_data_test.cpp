// The RDML export of a setup with the data of its reacts: data points, Cq,
// N0, efficiency, exclusions, the melting temperature and melt data points
// on the data element of the right well and detector, in the order the
// schema requires; data that has no place in the setup and numbers RDML
// cannot hold left out with remarks; the setup read back unchanged.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "dorovodoz/exchange/rdml.h"
#include "exchange_fixtures.h"
#include "qpcr_run.h"
#include "rdml_xml.h"

namespace dz::test {
namespace {

// A fixed creation time passed to every export, so the dateMade element, and with it the whole
// document, is the same on every run and can be compared as literal text.
constexpr int64_t kDate = 1767323045;  // 2026-01-02T03:04:05Z
// NaN and the infinities feed the hostile-number cases, where each must stay out of the XML and be
// named in a remark.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Rows and columns are zero-based: row 0, column 0 is A1 in the documents and remarks. The other
// fields keep their defaults, which the expected outputs show write no element, so each test sets
// only the values it checks.
RdmlReactData Data(int row, int column, const std::string& detector, std::vector<RdmlDataPoint> points = {}) {
    RdmlReactData d;
    d.row = row;
    d.column = column;
    d.detector = detector;
    d.points = std::move(points);
    return d;
}

// A standard and an NTC read for a target and a reference, beside a second
// detector of the target's name (written as target "GeneX #2").
PlateSetup SmallPlate() {
    // The third detector repeats "GeneX" with another dye. The export writes it as target "GeneX
    // #2", and data given for "GeneX" goes to the first detector of that name.
    PlateSetup s;
    s.barcode = "QP-1";
    s.detectors = {Detector("GeneX", "FAM"), Detector("Ref", "VIC"), Detector("GeneX", "JOE")};
    s.wells = {Well(0, 0, "Std 1", {Task("GeneX", "Standard", 100), Task("Ref", "Standard", 100)}),
               Well(0, 1, "NTC", {Task("GeneX", "NTC")}), Well(1, 0, "not used", {})};
    return s;
}

// The well A1 of one detector "D", for the data element's own cases.
PlateSetup OneWell() {
    PlateSetup s;
    s.barcode = "one";
    s.detectors = {Detector("D", "FAM")};
    s.wells = {Well(0, 0, "s", {Task("D", "Unknown")})};
    return s;
}

// The lines of the first react between its sample and its end.
std::string FirstReactData(const std::string& xml) {
    // The sample id "s" is used only by OneWell, so the slice starts at its only react. The first
    // closing react tag ends the slice, which works because that plate has one react.
    const std::string from = "<sample id=\"s\"/>\n", to = "      </react>";
    const size_t begin = xml.find(from), end = xml.find(to);
    // The readable marker turns a missing or malformed react into a plain text mismatch. Without
    // this check, substr would be called with a wrapped length.
    if (begin == std::string::npos || end == std::string::npos || end < begin) return "(no react)";
    return xml.substr(begin + from.size(), end - begin - from.size());
}

class RdmlData : public ::testing::Test {
protected:
    TempDir dir;

    void ExpectValid(const std::string& xml) {
        // Without the schema, only the text and XPath comparisons run. On failure the validator's
        // log and the document are both printed.
        if (!HaveRdmlSchema()) return;
        std::string log;
        EXPECT_TRUE(ValidRdml(dir, xml, &log)) << log << "\n" << xml;
    }
};

// The whole document: each value on its well and detector, the first
// detector of a repeated name taking the data, the elements in the schema's
// order, a data element without data in its one-line form.
TEST_F(RdmlData, WholeDocumentOfASmallPlate) {
    // The data is passed NTC first and the reference last. The expected document still lists react
    // A1 before A2, with GeneX before Ref inside A1, so the order follows the setup and not the
    // input vector.
    RdmlReactData std1 = Data(0, 0, "GeneX", {{1, 0.5}, {2, 0.51}, {3, 1.25}});
    std1.cq = 2.5;
    std1.n0 = 0.00123;
    std1.ampEff = 1.92;
    RdmlReactData ntc = Data(0, 1, "GeneX", {{1, -0.001}, {2, 0.002}});
    ntc.note = "no_amplification";
    RdmlReactData ref = Data(0, 0, "Ref");
    // The reference has no data points, yet its data element is still written, holding only the
    // exclusion text.
    ref.excluded = "saturated;poor_fit";
    std::vector<std::string> remarks;
    // The second argument appears nowhere in the expected document; both the experiment and run
    // ids are the barcode "QP-1".
    const std::string xml = dz::exchange::RdmlXml(SmallPlate(), "ignored", kDate, &remarks, {ntc, std1, ref});
    EXPECT_EQ(xml, R"(<?xml version="1.0" encoding="UTF-8"?>
<rdml version="1.3" xmlns="http://www.rdml.org">
  <dateMade>2026-01-02T03:04:05Z</dateMade>
  <dye id="FAM"/>
  <dye id="VIC"/>
  <dye id="JOE"/>
  <sample id="Std 1">
    <type>std</type>
    <quantity>
      <value>100</value>
      <unit>other</unit>
    </quantity>
  </sample>
  <sample id="NTC">
    <type>ntc</type>
  </sample>
  <target id="GeneX">
    <type>toi</type>
    <dyeId id="FAM"/>
  </target>
  <target id="Ref">
    <type>toi</type>
    <dyeId id="VIC"/>
  </target>
  <target id="GeneX #2">
    <type>toi</type>
    <dyeId id="JOE"/>
  </target>
  <experiment id="QP-1">
    <run id="QP-1">
      <pcrFormat>
        <rows>8</rows>
        <columns>12</columns>
        <rowLabel>ABC</rowLabel>
        <columnLabel>123</columnLabel>
      </pcrFormat>
      <react id="1">
        <sample id="Std 1"/>
        <data>
          <tar id="GeneX"/>
          <cq>2.5</cq>
          <N0>0.00123</N0>
          <ampEff>1.92</ampEff>
          <adp><cyc>1</cyc><fluor>0.5</fluor></adp>
          <adp><cyc>2</cyc><fluor>0.51</fluor></adp>
          <adp><cyc>3</cyc><fluor>1.25</fluor></adp>
        </data>
        <data>
          <tar id="Ref"/>
          <excl>saturated;poor_fit</excl>
        </data>
      </react>
      <react id="2">
        <sample id="NTC"/>
        <data>
          <tar id="GeneX"/>
          <note>no_amplification</note>
          <adp><cyc>1</cyc><fluor>-0.001</fluor></adp>
          <adp><cyc>2</cyc><fluor>0.002</fluor></adp>
        </data>
      </react>
    </run>
  </experiment>
</rdml>
)");
    // The repeated-name remark is the only one, because all three pieces of data found their well
    // and detector.
    EXPECT_EQ(remarks, std::vector<std::string>{
                           "detector \"GeneX\" repeats the name of an earlier one: written as target \"GeneX #2\""});
    ExpectValid(xml);
}

// Every element the data can hold at once, in the schema's order.
TEST_F(RdmlData, EveryElementAtOnceIsValid) {
    // Every optional field is set at once, so the expected text fixes the full element order: tar,
    // cq, N0, ampEff, meltTemp, excl, note, adp, mdp.
    RdmlReactData d = Data(0, 0, "D", {{1, 0.1}});
    d.cq = 30;
    // The expected text writes 2e-9 with a two-digit exponent, as "2e-09".
    d.n0 = 2e-9;
    d.ampEff = 1.8;
    d.meltTemp = 84.25;
    d.excluded = "replicate_outlier";
    d.note = "no_plateau";
    d.melt = {{65, 2.5}, {65.5, 2.25}};
    // A null remarks pointer is accepted when the caller does not want the remarks.
    const std::string xml = dz::exchange::RdmlXml(OneWell(), "", kDate, nullptr, {d});
    EXPECT_EQ(FirstReactData(xml), R"(        <data>
          <tar id="D"/>
          <cq>30</cq>
          <N0>2e-09</N0>
          <ampEff>1.8</ampEff>
          <meltTemp>84.25</meltTemp>
          <excl>replicate_outlier</excl>
          <note>no_plateau</note>
          <adp><cyc>1</cyc><fluor>0.1</fluor></adp>
          <mdp><tmp>65</tmp><fluor>2.5</fluor></mdp>
          <mdp><tmp>65.5</tmp><fluor>2.25</fluor></mdp>
        </data>
)");
    ExpectValid(xml);
}

// Numbers RDML cannot hold as a float, or would read as "not available",
// never reach the XML; each data element that lost something is named.
TEST_F(RdmlData, HostileNumbersAreLeftOut) {
    // Each remark is this prefix followed by the react's place, its detector and, in parentheses,
    // what was dropped: field names, or counts of data points.
    const std::string kLeftOut =
        "values RDML cannot hold (not finite, beyond a float's range; a negative cq or meltTemp; N0 or ampEff not "
        "above 0) are left out: ";
    const std::string kRepeats = "data points that repeat a cycle of their curve are left out: ";
    // Each case changes a fresh A1 "D" data through set, then compares the exact data element and
    // the exact list of remarks.
    const struct Case {
        const char* name;
        std::function<void(RdmlReactData&)> set;
        std::string data;  // the react's data element
        std::vector<std::string> remarks;
    } cases[] = {
        {"NaN and infinities",
         [](RdmlReactData& d) {
             d.cq = kNaN;
             d.n0 = kInf;
             // With all three values dropped and no points, the data element collapses to its
             // one-line form.
             d.ampEff = -kInf;
         },
         "        <data><tar id=\"D\"/></data>\n",
         {kLeftOut + "A1 \"D\" (cq, N0, ampEff)"}},
        {"beyond a float's range",
         [](RdmlReactData& d) {
             // 1e300, 3.5e38 and -1e39 all lie outside a float's range of about ±3.4028235e38. The
             // lone data point is kept, so the element keeps its multi-line form.
             d.cq = 1e300;
             d.n0 = 3.5e38;
             d.ampEff = -1e39;
             d.points = {{1, 0.5}};
         },
         "        <data>\n          <tar id=\"D\"/>\n          <adp><cyc>1</cyc><fluor>0.5</fluor></adp>\n"
         "        </data>\n",
         {kLeftOut + "A1 \"D\" (cq, N0, ampEff)"}},
        {"RDML's 'not available' and zeros",
         [](RdmlReactData& d) {
             // A cq of -1 is dropped because it is negative. An N0 of 0 and an ampEff of -2 are
             // dropped because they are not above 0.
             d.cq = -1;
             d.n0 = 0;
             d.ampEff = -2;
         },
         "        <data><tar id=\"D\"/></data>\n",
         {kLeftOut + "A1 \"D\" (cq, N0, ampEff)"}},
        {"an N0 too small for a float",
         [](RdmlReactData& d) {
             // A cq of 0 is written, since only a negative cq is dropped. An N0 of 1e-50
             // underflows a float and is reported alone.
             d.cq = 0;
             d.n0 = 1e-50;
         },
         "        <data>\n          <tar id=\"D\"/>\n          <cq>0</cq>\n        </data>\n",
         {kLeftOut + "A1 \"D\" (N0)"}},
        {"the largest and smallest floats",
         [](RdmlReactData& d) {
             // These values round to the largest and smallest floats, so they stay in range. They
             // are written as the float they become, for example 3.4028234e38 as 3.4028235e+38.
             d.n0 = 3.4028234e38;
             d.ampEff = 1.4e-45;
             d.points = {{1, -3.4028234e38}};
         },
         "        <data>\n          <tar id=\"D\"/>\n          <N0>3.4028235e+38</N0>\n"
         "          <ampEff>1.4013e-45</ampEff>\n"
         "          <adp><cyc>1</cyc><fluor>-3.4028235e+38</fluor></adp>\n        </data>\n",
         {}},
        {"data points that are not numbers",
         [](RdmlReactData& d) {
             // Four points go: the NaN cycle, the infinite fluorescence, the 1e39 fluorescence and
             // the -inf cycle. The remark counts them rather than naming them, and only {1, 0.25}
             // is written.
             d.points = {{kNaN, 1}, {1, 0.25}, {2, kInf}, {3, 1e39}, {-kInf, 0}};
         },
         "        <data>\n          <tar id=\"D\"/>\n          <adp><cyc>1</cyc><fluor>0.25</fluor></adp>\n"
         "        </data>\n",
         {kLeftOut + "A1 \"D\" (4 data points)"}},
        {"repeated cycles, also as a float and as -0",
         [](RdmlReactData& d) {
             // -0.0 and 0 are the same cycle, and 1.00000001 becomes cycle 1 as a float. The first
             // of each is kept, -0 is written as 0, and the remark names the first repeat met in
             // input order (cycle 1) followed by "...".
             d.points = {{-0.0, 1}, {1, 2}, {1.00000001, 3}, {0, 4}, {2, 5}};
         },
         "        <data>\n          <tar id=\"D\"/>\n          <adp><cyc>0</cyc><fluor>1</fluor></adp>\n"
         "          <adp><cyc>1</cyc><fluor>2</fluor></adp>\n          <adp><cyc>2</cyc><fluor>5</fluor></adp>\n"
         "        </data>\n",
         {kRepeats + "A1 \"D\" (cycle 1, ...)"}},
        {"cycles as given, fractional and out of order; a float's digits",
         [](RdmlReactData& d) {
             // 17.123456789 is written as 17.123457 and 1/3 as 0.33333334, the digits of their
             // float values. The cycles are written in the order given, with 2.5 first, not
             // sorted.
             d.cq = 17.123456789;
             d.points = {{2.5, 0.1}, {1, 0.2}, {3, 1.0 / 3}};
         },
         "        <data>\n          <tar id=\"D\"/>\n          <cq>17.123457</cq>\n"
         "          <adp><cyc>2.5</cyc><fluor>0.1</fluor></adp>\n          <adp><cyc>1</cyc><fluor>0.2</fluor></adp>\n"
         "          <adp><cyc>3</cyc><fluor>0.33333334</fluor></adp>\n        </data>\n",
         {}},
        {"melt data alone, its temperatures in the order read, a repeat left out",
         [](RdmlReactData& d) {
             // A meltTemp of 0 is written. 70.00000001 equals 70 as a float and is dropped, while
             // 69.9 keeps its place after 70.5 because temperatures are not sorted.
             d.meltTemp = 0;
             d.melt = {{70, 3}, {70.5, 2.75}, {70.00000001, 2.7}, {69.9, 2.5}, {71, 2}};
         },
         "        <data>\n          <tar id=\"D\"/>\n          <meltTemp>0</meltTemp>\n"
         "          <mdp><tmp>70</tmp><fluor>3</fluor></mdp>\n          <mdp><tmp>70.5</tmp><fluor>2.75</fluor></mdp>\n"
         "          <mdp><tmp>69.9</tmp><fluor>2.5</fluor></mdp>\n          <mdp><tmp>71</tmp><fluor>2</fluor></mdp>\n"
         "        </data>\n",
         {"melt data points that repeat a temperature of their curve are left out: A1 \"D\" (temperature 70)"}},
        {"a melting temperature and melt points RDML cannot hold",
         [](RdmlReactData& d) {
             // The negative meltTemp and two melt points, one with a NaN temperature and one with
             // an infinite fluorescence, are dropped together in one remark entry.
             d.meltTemp = -1;
             d.melt = {{kNaN, 1}, {80, 0.5}, {81, kInf}};
         },
         "        <data>\n          <tar id=\"D\"/>\n          <mdp><tmp>80</tmp><fluor>0.5</fluor></mdp>\n"
         "        </data>\n",
         {kLeftOut + "A1 \"D\" (meltTemp, 2 melt data points)"}},
        {"a melting temperature beyond a float",
         [](RdmlReactData& d) { d.meltTemp = 1e300; },
         "        <data><tar id=\"D\"/></data>\n",
         {kLeftOut + "A1 \"D\" (meltTemp)"}},
        {"texts with markup, control bytes and bytes that are not UTF-8",
         [](RdmlReactData& d) {
             // Markup characters become entities, and the control byte becomes U+FFFD. In "]]>",
             // the ">" is escaped. The note's bytes come out as valid UTF-8, as the expected text
             // shows.
             d.excluded = "a<b & c>\x01]]>";
             d.note = "\x81\xE9";
         },
         "        <data>\n          <tar id=\"D\"/>\n          <excl>a&lt;b &amp; c&gt;\xEF\xBF\xBD]]&gt;</excl>\n"
         "          <note>\xEF\xBF\xBD\xC3\xA9</note>\n        </data>\n",
         {}},
    };
    // Each case runs on its own one-well export, and each resulting document is also checked
    // against the schema.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RdmlReactData d = Data(0, 0, "D");
        c.set(d);
        std::vector<std::string> remarks;
        const std::string xml = dz::exchange::RdmlXml(OneWell(), "", kDate, &remarks, {d});
        EXPECT_EQ(FirstReactData(xml), c.data);
        EXPECT_EQ(remarks, c.remarks);
        ExpectValid(xml);
    }
}

// Data for a well or detector the setup does not have, or given again, is
// not written: the document is the setup's alone, and a remark says what
// was left.
TEST_F(RdmlData, DataWithoutAPlaceIsLeftWithARemark) {
    const std::string kUnknown = "data for a well and detector the setup does not have is not written: ";
    const std::string kAgain = "data given again for a well and detector is not written: ";
    const std::string repeatedName =
        "detector \"GeneX\" repeats the name of an earlier one: written as target \"GeneX #2\"";
    // Each case holds the data given and the remarks expected after the setup's own repeated-name
    // remark; the XML must not change at all.
    const struct Case {
        const char* name;
        std::vector<RdmlReactData> data;
        std::vector<std::string> remarks;  // beside the setup's own
    } cases[] = {
        {"a well without a react", {Data(1, 0, "GeneX", {{1, 1}})}, {kUnknown + "B1 \"GeneX\""}},
        {"a place off the plate",
         {Data(-1, 0, "GeneX"), Data(INT_MAX, INT_MAX, "GeneX"), Data(7, 11, "Ref")},
         {kUnknown + "row -1 column 0 \"GeneX\", row 2147483647 column 2147483647 \"GeneX\", H12 \"Ref\""}},
        {"a detector the well has not", {Data(0, 1, "Ref", {{1, 1}})}, {kUnknown + "A2 \"Ref\""}},
        {"the id of a repeated detector's target", {Data(0, 0, "GeneX #2", {{1, 1}})}, {kUnknown + "A1 \"GeneX #2\""}},
        {"a detector in another letter case", {Data(0, 0, "genex", {{1, 1}})}, {kUnknown + "A1 \"genex\""}},
        {"many, the first five named",
         {Data(9, 0, "x"), Data(9, 1, "x"), Data(9, 2, "x"), Data(9, 3, "x"), Data(9, 4, "x"), Data(9, 5, "x"),
          Data(9, 6, "x")},
         {kUnknown + "J1 \"x\", J2 \"x\", J3 \"x\", J4 \"x\", J5 \"x\" and 2 more"}},
    };
    // The export without any data is the reference. Every case must give exactly this text, which
    // proves that data without a place leaves no trace in the document.
    std::vector<std::string> setupRemarks;
    const std::string alone = dz::exchange::RdmlXml(SmallPlate(), "", kDate, &setupRemarks);
    // The setup's own remark must come alone before any data is involved, so each case can expect
    // it first.
    ASSERT_EQ(setupRemarks, std::vector<std::string>{repeatedName});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> remarks;
        EXPECT_EQ(dz::exchange::RdmlXml(SmallPlate(), "", kDate, &remarks, c.data), alone);
        // The setup's remark comes first, then the data remarks. In the cases above, row 9 is
        // written J1 although the plate has eight rows, INT_MAX falls back to the "row … column …"
        // form, H12 lies on the plate but has no well, and names are matched case-sensitively
        // against detectors, not against target ids such as "GeneX #2".
        std::vector<std::string> expected = {repeatedName};
        expected.insert(expected.end(), c.remarks.begin(), c.remarks.end());
        EXPECT_EQ(remarks, expected);
    }

    // A repeat: the first is written, the second told.
    RdmlReactData first = Data(0, 1, "GeneX", {{1, 1}}), second = Data(0, 1, "GeneX", {{1, 2}});
    // The second piece of data for A2 "GeneX" must not replace or join the first.
    std::vector<std::string> remarks;
    const std::string xml = dz::exchange::RdmlXml(SmallPlate(), "", kDate, &remarks, {first, second});
    RdmlXPath x(xml);
    // React 2 is A2. Its only fluorescence, "1", is the first piece of data's value, and the
    // single adp in the document confirms that nothing else was added.
    EXPECT_EQ(x("string(//r:react[@id='2']/r:data/r:adp/r:fluor)"), "1");
    EXPECT_EQ(x.Count("//r:adp"), 1);
    EXPECT_EQ(remarks, (std::vector<std::string>{repeatedName, kAgain + "A2 \"GeneX\""}));
}

// ------------------------------------------------ the simulated run's plate

// The setup of the simulated run: its detectors, and a well per planned
// well with a task per target.
PlateSetup ModelSetup(const dz::qpcr_run::RunPlan& plan) {
    // Each target of a planned well gets a task of the well's own task type and quantity. The
    // quantity is narrowed to float here.
    PlateSetup s;
    s.barcode = plan.barcode;
    s.rows = plan.rows;
    s.columns = plan.columns;
    s.endogenousControl = plan.reference;
    s.detectors = {Detector(plan.target, plan.targetDye), Detector(plan.reference, plan.referenceDye)};
    for (const dz::qpcr_run::WellPlan& w : plan.wells) {
        std::vector<DetectorTaskRecord> tasks;
        for (const dz::qpcr_run::TargetPlan& t : w.targets)
            tasks.push_back(Task(t.target, w.task, static_cast<float>(w.quantity)));
        s.wells.push_back(Well(w.row, w.column, w.sample, tasks));
    }
    return s;
}

// The data of the simulated run as an analysis would give it: Rn over a
// flat baseline, the model's Cq and N0 at the threshold, its efficiency;
// the saturating well excluded, the failing one noted.
std::vector<RdmlReactData> ModelData(const dz::qpcr_run::RunPlan& plan) {
    std::vector<RdmlReactData> data;
    for (const dz::qpcr_run::WellPlan& w : plan.wells)
        for (const dz::qpcr_run::TargetPlan& t : w.targets) {
            // There is one data element per well and target, and each gets a point for every cycle
            // from 1 to plan.cycles.
            RdmlReactData d = Data(w.row, w.column, t.target);
            for (int c = 1; c <= plan.cycles; ++c)
                d.points.push_back({static_cast<double>(c), 1.0 + dz::qpcr_run::ModelDeltaRn(plan, w, t, c)});
            const double cq = dz::qpcr_run::ModelCq(plan, w, t, plan.threshold);
            // A negative Cq from the model means the curve never reaches the threshold. Cq, ampEff
            // and N0 then stay unset, and the note below is set instead.
            if (cq >= 0) {
                d.cq = cq;
                d.ampEff = t.amplification.efficiency;
                // N0 is the threshold divided by the efficiency raised to Cq. For example, a
                // threshold of 0.2, an efficiency of 2 and a Cq of 20 give 0.2 / 1048576, about
                // 1.9e-7.
                d.n0 = plan.threshold / std::pow(t.amplification.efficiency, cq);
            }
            if (w.saturating) d.excluded = "saturated";
            if (cq < 0) d.note = "no_amplification";
            data.push_back(d);
        }
    return data;
}

// A small plate of hostile names and repeated detectors, with data.
PlateSetup HostileNames() {
    PlateSetup s;
    // The names mix markup characters, a quote, an apostrophe, a control byte, a tab, a newline
    // and bytes outside ASCII, so escaping and byte replacement are exercised on ids and not only
    // on texts.
    const std::string odd = std::string("A&B<C>\"'\x01\t\n") + "\x81\x9D\xE9";
    s.barcode = "BC&<1>";
    // The first two detectors share a name. The third has an empty name and dye, and the expected
    // XPath looks for its data under the target id "unnamed detector".
    s.detectors = {Detector("det " + odd, "dye " + odd), Detector("det " + odd, "\x90"), Detector("", "")};
    // Well (2, 3) becomes react 28, since react ids count row by row across 12 columns: 2 × 12 + 3
    // + 1.
    s.wells = {Well(0, 0, "sample " + odd, {Task("det " + odd, "Standard", 12.5f), Task("", "NTC")}),
               Well(2, 3, "]]>", {Task("det " + odd, "task " + odd)})};
    return s;
}

std::vector<RdmlReactData> HostileNamesData() {
    const std::string odd = std::string("A&B<C>\"'\x01\t\n") + "\x81\x9D\xE9";
    // The first detector of the repeated name receives this data, and the empty-named detector
    // receives b. c goes to the only task of well (2, 3).
    RdmlReactData a = Data(0, 0, "det " + odd, {{1, 0.5}, {2, 0.75}});
    a.cq = 1.5;
    a.excluded = "saturated";
    RdmlReactData b = Data(0, 0, "", {{1, 0.5}});
    b.note = "no_amplification";
    RdmlReactData c = Data(2, 3, "det " + odd, {{1, 0.5}});
    c.n0 = 1e-3;
    return {a, b, c};
}

// The setup as text: what reading an RDML file back gives.
std::string SetupText(const PlateSetup& s) {
    // Every field the comparison relies on is flattened into one string, so a difference anywhere
    // shows in a single text diff. The same function serves both readings, so formatting details
    // such as to_string's decimals cancel out.
    std::string text = s.barcode + "|" + std::to_string(s.rows) + "x" + std::to_string(s.columns) + "|" +
                       s.endogenousControl + "|" + s.thermalProgram + "\n";
    for (const DetectorRecord& d : s.detectors) text += "detector " + d.name.str() + "|" + d.reporter.str() + "\n";
    for (const WellRecord& w : s.wells) {
        text += "well " + std::to_string(w.row) + "," + std::to_string(w.column) + "|" + w.name + "\n";
        for (const DetectorTaskRecord& t : w.tasks)
            text += "  " + t.detector + "|" + t.task + "|" + std::to_string(t.quantity) + "\n";
    }
    return text;
}

// The exports with and without data are valid, the data lands where it
// belongs, and reading either back gives one setup.
TEST_F(RdmlData, ValidAndReadBackAsTheSetup) {
    const dz::qpcr_run::RunPlan plan = dz::qpcr_run::ExampleRun();
    // Every data element gets plan.cycles points, and react 1 has 40, so 3760 adp means 94 data
    // elements. Of those, 86 carry a Cq.
    const std::string g = "r:data[r:tar/@id='GeneX']";
    const struct Case {
        const char* name;
        PlateSetup setup;
        std::vector<RdmlReactData> data;
        std::map<std::string, std::string> is;  // XPath expressions of the export with data, and their values
    } cases[] = {
        {"the simulated run",
         ModelSetup(plan),
         ModelData(plan),
         {{"count(//r:adp)", "3760"},
          {"count(//r:data[r:cq])", "86"},
          {"count(//r:data[r:excl])", "2"},
          {"count(//r:react[@id='1']/" + g + "/r:adp)", "40"},
          {"round(//r:react[@id='1']/" + g + "/r:cq)", "17"},
          {"string(//r:react[@id='1']/" + g + "/r:ampEff)", "1.92"},
          {"string(//r:react[@id='76']/" + g + "/r:excl)", "saturated"},
          {"string(//r:react[@id='77']/" + g + "/r:note)", "no_amplification"},
          {"count(//r:react[@id='77']/r:data/r:cq)", "0"}}},
        {"hostile names",
         HostileNames(),
         HostileNamesData(),
         {{"count(//r:adp)", "4"},
          {"string(//r:react[@id='1']/r:data[1]/r:excl)", "saturated"},
          {"string(//r:react[@id='1']/r:data[1]/r:cq)", "1.5"},
          {"string(//r:react[@id='1']/r:data[r:tar/@id='unnamed detector']/r:note)", "no_amplification"},
          {"string(//r:react[@id='28']/r:data/r:N0)", "0.001"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Index 0 holds the export without data and index 1 the export with it, for both the
        // archive bytes and the XML inside.
        std::string archives[2], xmls[2];
        for (int with = 0; with < 2; ++with) {
            RdmlOptions options;
            options.dateMade = kDate;
            if (with) options.data = c.data;
            CMemorySink sink;
            // The export writes an archive into the sink, and OpenArchive takes its XML member out
            // for validation and XPath queries.
            ExportResult result = ExportRdml(c.setup, "run", sink, options);
            ASSERT_EQ(result.status, 0) << result.failure;
            // All data in these cases has a place on its plate, so no "not written" remark may
            // appear.
            for (const std::string& r : result.remarks) EXPECT_EQ(r.find("not written"), std::string::npos) << r;
            archives[with] = sink.Text();
            Archive a = OpenArchive(archives[with]);
            ASSERT_TRUE(a.opened);
            xmls[with] = a.member;
            ExpectValid(xmls[with]);
        }
        RdmlXPath x(xmls[1]);
        for (const auto& [expression, value] : c.is) EXPECT_EQ(x(expression), value) << expression;
        // Without data, none of the data elements may appear in the document.
        EXPECT_EQ(RdmlXPath(xmls[0]).Count("//r:adp | //r:cq | //r:N0 | //r:ampEff | //r:excl | //r:note"), 0);

        PlateSetup read[2];
        for (int with = 0; with < 2; ++with) {
            // Both archives are read back as setups. Failing to read either stops the case before
            // the comparison.
            ExchangeResult r = ReadRdmlBytes(archives[with], RdmlReadOptions(), &read[with]);
            ASSERT_TRUE(r.ok) << r.failure;
        }
        // The data written into the export must not change the setup that reading it back gives.
        EXPECT_EQ(SetupText(read[1]), SetupText(read[0]));
    }
}

}  // namespace
}  // namespace dz::test
