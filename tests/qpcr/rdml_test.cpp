// The amplification curves of RDML files: what a small document gives, the
// forms of older versions, the files that are refused and the files that
// are known as RDML.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "dorovodoz/qpcr/qpcr.h"
#include "exchange/zip_member.h"
#include "rdml_curves.h"
#include "support/temp_dir.h"

namespace dz::test {
namespace {

// An RDML document: its definitions, then one run of a 96-well plate
// holding the reacts given.
std::string Rdml(const std::string& reacts, const std::string& format =
                                                "<pcrFormat><rows>8</rows><columns>12</columns><rowLabel>ABC</rowLabel>"
                                                "<columnLabel>123</columnLabel></pcrFormat>") {
    // The definitions every test's document shares: sample S1 is a std of 1e4 copies, but of type
    // unkn with quantity 0 for target Ref, and sample N is an ntc. Target G has dye FAM and target
    // Ref an empty dye id. The reacts and the plate format are placed inside run R1, after the
    // format, so a caller can pass an empty format to drop it.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<rdml xmlns=\"http://www.rdml.org\" version=\"1.4\">"
           "<dye id=\"FAM\"/>"
           "<sample id=\"S1\"><type>std</type><quantity><value>1e4</value><unit>cop</unit></quantity>"
           "<type targetId=\"Ref\">unkn</type><quantity targetId=\"Ref\"><value>0</value><unit>cop</unit></quantity>"
           "</sample>"
           "<sample id=\"N\"><type>ntc</type></sample>"
           "<target id=\"G\"><type>toi</type><dyeId id=\"FAM\"/></target>"
           "<target id=\"Ref\"><type>ref</type><dyeId id=\"\"/></target>"
           "<experiment id=\"E\"><run id=\"R1\">" +
           format + reacts + "</run></experiment></rdml>";
}

// The points text goes in as given, so one data element can hold amplification points, melt
// points, both or none.
std::string Data(const std::string& target, const std::string& points) {
    return "<data><tar id=\"" + target + "\"/>" + points + "</data>";
}

// Cycle and fluorescence stay text, so a test can feed the reader malformed numbers as they would
// stand in a file.
std::string Points(std::initializer_list<std::pair<const char*, const char*>> points) {
    std::string text;
    for (const auto& [cyc, fluor] : points)
        text += "<adp><cyc>" + std::string(cyc) + "</cyc><fluor>" + fluor + "</fluor></adp>";
    return text;
}

// The three points every curve of the small document is expected to read back as, in cycles 1 to
// 3.
const std::string kThree = Points({{"1", "1.0"}, {"2", "1.5"}, {"3", "2.25"}});

// React ids count across the rows of the 8 by 12 format, so react 14 lands on row (14 - 1) / 12 =
// 1 and column (14 - 1) % 12 = 1, that is B2, and react 1 on A1. The curves come out with A1
// first, so their order is not the file's. Target G's points are given out of cycle order, with
// spaces and a plus sign, and must still read as cycles 1, 2, 3 with kThree's values.
TEST(QpcrRdml, CurvesOfASmallDocument) {
    const std::string xml = Rdml("<react id=\"14\"><sample id=\"S1\"/>" +
                                 Data("G", Points({{"2", "1.5"}, {"1", " 1.0 "}, {"3", "+2.25e0"}})) +
                                 Data("Ref", kThree) + "</react>" + "<react id=\"1\"><sample id=\"N\"/>" +
                                 "<data><tar id=\"G\"/><excl>pipetting</excl>" + kThree + "</data></react>");
    QpcrData data;
    std::string failure;
    // The reader returns 0 on success and -1 on refusal, with the reason in the failure text.
    ASSERT_EQ(ReadRdmlQpcrBytes(xml, &data, &failure), 0) << failure;
    EXPECT_EQ(data.source, "rdml");
    ASSERT_EQ(data.curves.size(), 3u);
    const struct {
        const char* well;
        int row, column;
        const char* sample;
        const char* type;
        const char* target;
        const char* dye;
        double quantity;  // 0: none
        const char* excluded;
    } expected[] = {
        {"A1", 0, 0, "N", "ntc", "G", "FAM", 0, "pipetting"},
        {"B2", 1, 1, "S1", "std", "G", "FAM", 1e4, ""},
        {"B2", 1, 1, "S1", "unkn", "Ref", "", 0, ""},
    };
    for (size_t i = 0; i < 3; ++i) {
        const QpcrCurve& c = data.curves[i];
        const auto& e = expected[i];
        EXPECT_EQ(c.run, "R1");
        EXPECT_EQ(c.well, e.well);
        EXPECT_EQ(c.row, e.row);
        EXPECT_EQ(c.column, e.column);
        EXPECT_EQ(c.sample, e.sample);
        EXPECT_EQ(c.sampleType, e.type);
        EXPECT_EQ(c.target, e.target);
        EXPECT_EQ(c.dye, e.dye);
        // value_or(0) makes a missing quantity and a quantity of 0 compare alike, so the Ref
        // curve's 0 passes either way.
        EXPECT_EQ(c.quantity.value_or(0), e.quantity) << i;
        EXPECT_EQ(c.excluded, e.excluded);
        EXPECT_EQ(c.cycles, (std::vector<double>{1, 2, 3}));
        EXPECT_EQ(c.fluor, (std::vector<double>{1.0, 1.5, 2.25}));
        // An RDML curve carries no stored baseline or threshold.
        EXPECT_FALSE(c.storedBaseline || c.storedThreshold);
    }
    // Target Ref's empty dye id gives the one note, while the curves still read with an empty dye.
    EXPECT_EQ(data.notes, std::vector<std::string>{"target \"Ref\" names no dye"});
}

// Older and plainer forms: no plate format (the react's id is its well), a
// quantity given as the element's own text (RDML 1.0), a prefixed root, a
// run of melt data beside one of amplification data, in a zip archive.
TEST(QpcrRdml, OlderForms) {
    // The melt run comes before the amplification run, and the only amplification react is 7, so
    // the single curve must come from run "amp".
    const std::string xml =
        "<r:rdml xmlns:r=\"http://www.rdml.org\" version=\"1.0\">"
        "<r:sample id=\"S\"><r:type>std</r:type><r:quantity>250</r:quantity></r:sample>"
        "<r:target id=\"G\"><r:dyeId id=\"SYBR\"/></r:target>"
        "<r:experiment id=\"E\"><r:run id=\"melt\"><r:react id=\"1\"><r:sample id=\"S\"/><r:data><r:tar id=\"G\"/>"
        "<r:mdp><r:tmp>60</r:tmp><r:fluor>1</r:fluor></r:mdp></r:data></r:react></r:run>"
        "<r:run id=\"amp\"><r:react id=\"7\"><r:sample id=\"S\"/><r:data><r:tar id=\"G\"/>"
        "<r:adp><r:cyc>1</r:cyc><r:fluor>3</r:fluor></r:adp><r:adp><r:cyc>2</r:cyc><r:fluor>4</r:fluor></r:adp>"
        "</r:data></r:react></r:run></r:experiment></r:rdml>";
    std::string archive, why;
    // The archive holds the same XML as its one member, named rdml_data.xml.
    ASSERT_TRUE(dz::exchange::ZipOneMember("rdml_data.xml", xml, 0, &archive, &why)) << why;
    // The plain bytes and the zipped bytes must read alike.
    for (const std::string& bytes : {xml, archive}) {
        QpcrData data;
        std::string failure;
        ASSERT_EQ(ReadRdmlQpcrBytes(bytes, &data, &failure), 0) << failure;
        ASSERT_EQ(data.curves.size(), 1u);
        const QpcrCurve& c = data.curves[0];
        EXPECT_EQ(c.run, "amp");
        EXPECT_EQ(c.well, "7");
        // With no plate format, the react's id is taken as the well's text and the row is -1.
        EXPECT_EQ(c.row, -1);
        EXPECT_EQ(c.sampleType, "std");
        // Here the quantity is the quantity element's own text, 250, with no value element.
        EXPECT_EQ(c.quantity.value_or(0), 250);
        EXPECT_EQ(c.dye, "SYBR");
        EXPECT_TRUE(data.notes.empty());
        ASSERT_EQ(data.melts.size(), 1u);
        EXPECT_EQ(data.melts[0].run, "melt");
        EXPECT_EQ(data.melts[0].well, "1");
        EXPECT_EQ(data.melts[0].temperatures, std::vector<double>{60});
    }
}

// The melt counterpart of Points: each pair becomes one mdp element of temperature and
// fluorescence text.
std::string MeltPoints(std::initializer_list<std::pair<const char*, const char*>> points) {
    std::string text;
    for (const auto& [tmp, fluor] : points)
        text += "<mdp><tmp>" + std::string(tmp) + "</tmp><fluor>" + fluor + "</fluor></mdp>";
    return text;
}

// Melt data points beside amplification data points in one data element,
// alone in another, and a run of melt data only: the melt curves take the
// reacts' identity as the amplification curves do, their temperatures in
// the file's order (falls and all), and the target's melting temperature;
// the targets of type "ref" are the reference targets, in the file's order.
TEST(QpcrRdml, MeltCurves) {
    // React 14 holds G's amplification and melt points in one data element and Ref's melt points
    // alone in another. React 1 holds amplification points only.
    std::string xml = Rdml("<react id=\"14\"><sample id=\"S1\"/>" +
                           Data("G", kThree + MeltPoints({{"60.2", "5"}, {"60.1", "4.9"}, {"61", "4"}})) +
                           Data("Ref", MeltPoints({{"60", "3"}, {"61", "2"}})) + "</react>" +
                           "<react id=\"1\"><sample id=\"N\"/>" + Data("G", kThree) + "</react>");
    // Replacing zero characters inserts text, here G's melting temperature with spaces around its
    // value, just before its dye id.
    xml.replace(xml.find("<dyeId id=\"FAM\"/></target>"), 0, "<meltingTemperature> 84.5 </meltingTemperature>");
    // A second run, R2, is added with no plate format and melt data only.
    xml.replace(
        xml.find("</experiment>"), 0,
        "<run id=\"R2\"><react id=\"2\"><sample id=\"N\"/>" + Data("G", MeltPoints({{"70", "1"}})) + "</react></run>");
    // Ref2 is inserted before sample N, which comes before the target definitions, so Ref2 stands
    // ahead of Ref in the file. That is why the reference targets read {"Ref2", "Ref"}.
    xml.replace(xml.find("<sample id=\"N\">"), 0, "<target id=\"Ref2\"><type>ref</type></target>");
    QpcrData data;
    std::string failure;
    ASSERT_EQ(ReadRdmlQpcrBytes(xml, &data, &failure), 0) << failure;
    // Only react 14's G and react 1's G have amplification points, because Ref's data element in
    // react 14 holds melt points alone.
    EXPECT_EQ(data.curves.size(), 2u);
    EXPECT_EQ(data.referenceTargets, (std::vector<std::string>{"Ref2", "Ref"}));
    ASSERT_EQ(data.melts.size(), 3u);
    const struct {
        const char* run;
        const char* well;
        int row, column;
        const char* sample;
        const char* type;
        const char* target;
        const char* dye;
        // Ref has no melting temperature, so 0 here means none; both G melts take G's 84.5.
        double expectedTm;  // 0: none
        std::vector<double> temperatures, fluor;
    } expected[] = {
        {"R1", "B2", 1, 1, "S1", "std", "G", "FAM", 84.5, {60.2, 60.1, 61}, {5, 4.9, 4}},
        {"R1", "B2", 1, 1, "S1", "unkn", "Ref", "", 0, {60, 61}, {3, 2}},
        {"R2", "2", -1, -1, "N", "ntc", "G", "FAM", 84.5, {70}, {1}},
    };
    for (size_t i = 0; i < 3; ++i) {
        const QpcrMeltCurve& m = data.melts[i];
        const auto& e = expected[i];
        // R2 has no plate format, so its melt keeps the react id "2" as its well and -1 for row
        // and column.
        EXPECT_EQ(m.run, e.run) << i;
        EXPECT_EQ(m.well, e.well) << i;
        EXPECT_EQ(m.row, e.row) << i;
        EXPECT_EQ(m.column, e.column) << i;
        EXPECT_EQ(m.sample, e.sample) << i;
        EXPECT_EQ(m.sampleType, e.type) << i;
        EXPECT_EQ(m.target, e.target) << i;
        EXPECT_EQ(m.dye, e.dye) << i;
        EXPECT_EQ(m.expectedTm.value_or(0), e.expectedTm) << i;
        EXPECT_EQ(m.temperatures, e.temperatures) << i;
        EXPECT_EQ(m.fluor, e.fluor) << i;
    }

    // A file of melt data only reads, and its amplification analysis has
    // nothing to do but says no failure.
    QpcrData melts;
    // A file whose only run holds melt points is still accepted.
    ASSERT_EQ(ReadRdmlQpcrBytes(
                  Rdml("<react id=\"3\"><sample id=\"N\"/>" + Data("G", MeltPoints({{"70", "1"}})) + "</react>"),
                  &melts, &failure),
              0)
        << failure;
    EXPECT_TRUE(melts.curves.empty());
    EXPECT_EQ(melts.melts.size(), 1u);
    // With no amplification curves, the analysis succeeds with no wells.
    const QpcrResult amplification = AnalyseQpcr(melts);
    EXPECT_TRUE(amplification.ok) << amplification.failure;
    EXPECT_TRUE(amplification.wells.empty());
}

TEST(QpcrRdml, RefusedFiles) {
    // Every case that uses this lambda puts its points in react 1 of sample S1 for target G, in
    // run R1.
    auto react = [](const std::string& points) {
        return "<react id=\"1\"><sample id=\"S1\"/>" + Data("G", points) + "</react>";
    };
    std::string bomb, why;
    // The member is 64 MiB and one byte of spaces, one byte past the size the reader takes.
    ASSERT_TRUE(dz::exchange::ZipOneMember("rdml_data.xml", std::string((size_t{64} << 20) + 1, ' '), 0, &bomb, &why));
    const struct {
        const char* name;
        std::string bytes;
        const char* words;
    } cases[] = {
        {"a missing cycle", Rdml(react(Points({{"1", "1"}, {"2", "1"}, {"4", "1"}}))),
         "run \"R1\": react \"1\", target \"G\": cycles 3 are missing"},
        {"missing cycles", Rdml(react(Points({{"1", "1"}, {"5", "1"}}))), "cycles 2 to 4 are missing"},
        {"a repeated cycle", Rdml(react(Points({{"1", "1"}, {"2", "1"}, {"2", "1.1"}}))), "cycle 2 is given twice"},
        {"a fractional cycle", Rdml(react(Points({{"1", "1"}, {"1.5", "1"}}))), "cycle \"1.5\" is not a whole number"},
        {"text in fluor", Rdml(react(Points({{"1", "1"}, {"2", "high"}}))),
         "the fluorescence \"high\" of cycle 2 is not a finite number"},
        {"NaN in fluor", Rdml(react(Points({{"1", "1"}, {"2", "NaN"}}))), "\"NaN\" of cycle 2 is not a finite number"},
        {"INF in fluor", Rdml(react(Points({{"1", "-INF"}, {"2", "1"}}))), "is not a finite number"},
        {"text in cyc", Rdml(react(Points({{"one", "1"}, {"2", "1"}}))), "cycle \"one\" is not a finite number"},
        {"a point without fluor", Rdml(react("<adp><cyc>1</cyc></adp>" + Points({{"2", "1"}}))),
         "a data point has no fluor"},
        {"a one-cycle run", Rdml(react(Points({{"1", "1"}}))), "one cycle is no curve"},
        {"a react without data", Rdml(react(kThree) + "<react id=\"2\"><sample id=\"S1\"/></react>"),
         "react \"2\" has no amplification data"},
        {"a react given twice", Rdml(react(kThree) + react(kThree)), "react \"1\" is given twice"},
        {"a target given twice",
         Rdml("<react id=\"1\"><sample id=\"S1\"/>" + Data("G", kThree) + Data("G", kThree) + "</react>"),
         "gives target \"G\" twice"},
        {"a react beyond the plate", Rdml("<react id=\"97\"><sample id=\"S1\"/>" + Data("G", kThree) + "</react>"),
         "react \"97\" is not one of the run's 8 by 12 places"},
        {"a quantity that is text",
         [&] {
             // The std quantity 1e4 of S1 is the first "1e4" in the document. replace returns the
             // changed string, which is returned by value.
             std::string xml = Rdml(react(kThree));
             return xml.replace(xml.find("1e4"), 3, "lots");
         }(),
         "sample \"S1\": its quantity \"lots\" is not a number"},
        {"no data points", Rdml("<react id=\"1\"><sample id=\"S1\"/><data><tar id=\"G\"/></data></react>"),
         "no run of the file holds amplification or melt data points"},
        {"text in tmp", Rdml(react(MeltPoints({{"60", "1"}, {"warm", "1"}}))),
         "run \"R1\": react \"1\", target \"G\": the melt temperature \"warm\" is not a finite number"},
        {"NaN in a melt's fluor", Rdml(react(MeltPoints({{"60", "1"}, {"61", "NaN"}}))),
         "the fluorescence \"NaN\" at 61 degrees is not a finite number"},
        {"a melt point without tmp", Rdml(react("<mdp><fluor>1</fluor></mdp>")), "a melt data point has no tmp"},
        {"an empty melt point", Rdml(react("<mdp/>")), "a melt data point has no tmp"},
        {"a melt point without fluor", Rdml(react("<mdp><tmp>60</tmp></mdp>")), "a melt data point has no fluor"},
        {"a react of a melt run without melt data",
         Rdml(react(MeltPoints({{"60", "1"}})) + "<react id=\"2\"><sample id=\"S1\"/>" + Data("G", "") + "</react>"),
         "react \"2\" has no melt data"},
        {"a melting temperature that is text",
         [&] {
             // A melt react with no other fault, so the only fault is the melting temperature's
             // text.
             std::string xml = Rdml(react(MeltPoints({{"60", "1"}})));
             return xml.replace(xml.find("<dyeId id=\"FAM\"/>"), 0, "<meltingTemperature>high</meltingTemperature>");
         }(),
         "target \"G\": its melting temperature \"high\" is not a number"},
        {"no run", "<rdml xmlns=\"http://www.rdml.org\"/>", "the file holds no run"},
        {"another root", "<html/>", "not an RDML file (its root element is <html>)"},
        {"a document type", "<!DOCTYPE rdml [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><rdml>&x;</rdml>",
         "the RDML document has a document type declaration"},
        {"not XML", "<rdml><run>", "not well-formed XML"},
        {"a zip bomb", bomb, "rdml_data.xml holds more than 64 MiB"},
        {"a zip of something else",
         [] {
             // This archive holds no member named rdml_data.xml; its expected words are empty, so
             // only its refusal is checked.
             std::string zip, why;
             dz::exchange::ZipOneMember("a.txt", "x", 0, &zip, &why);
             dz::exchange::ZipOneMember("b.txt", "y", 0, &zip, &why);
             return zip;
         }(),
         ""},
    };
    // Each case must be refused with a non-empty reason containing its words, and must leave the
    // output untouched.
    for (const auto& c : cases) {
        QpcrData data;
        // A note set beforehand shows whether a refused read wrote into the data.
        data.notes = {"kept"};
        std::string failure;
        EXPECT_EQ(ReadRdmlQpcrBytes(c.bytes, &data, &failure), -1) << c.name;
        // An empty expected text is always found, so for that case only the next check, a
        // non-empty failure, has force.
        EXPECT_NE(failure.find(c.words), std::string::npos) << c.name << ": " << failure;
        EXPECT_FALSE(failure.empty()) << c.name;
        EXPECT_EQ(data.notes, std::vector<std::string>{"kept"}) << c.name << ": the data were touched";
    }
}

// The number syntax refuses NaN, INF, overflow such as 1e999, hex, a comma and a trailing space.
// The small document read " 1.0 " without fault, so the reader must strip an element's spaces
// before parsing.
TEST(QpcrRdml, Numbers) {
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"1", true, 1},     {"-2.5", true, -2.5}, {"+3e2", true, 300}, {".5", true, 0.5},  {"1E-3", true, 0.001},
        {"", false, 0},     {"NaN", false, 0},    {"INF", false, 0},   {"-INF", false, 0}, {"1e999", false, 0},
        {"0x10", false, 0}, {"1,5", false, 0},    {"1 ", false, 0},    {"++1", false, 0},
    };
    for (const auto& c : cases) {
        // The value is only compared when parsing succeeds; on failure, what it holds is not
        // checked.
        double value = -99;
        EXPECT_EQ(dz::qpcr::ParseNumber(c.text, &value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// RDML is known by content, not by file name, both from a zip archive and from XML. A zip counts
// only when its member is rdml_data.xml, and the root must be rdml, with or without a prefix;
// <rdmlx> is not.
TEST(QpcrRdml, KnownByContent) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string rdmlZip, otherZip, why;
    ASSERT_TRUE(dz::exchange::ZipOneMember("rdml_data.xml", Rdml(""), 0, &rdmlZip, &why));
    ASSERT_TRUE(dz::exchange::ZipOneMember("content.xml", Rdml(""), 0, &otherZip, &why));
    // The comment pushes the root element more than 200 bytes past the start of the file.
    const std::string longProlog = "<?xml version=\"1.0\"?>\n<!-- " + std::string(200, '-') + " -->\n<rdml/>";
    const struct {
        const char* name;
        std::string bytes;
        bool rdml;
    } cases[] = {
        {"RDML in a zip", rdmlZip, true},
        {"another zip", otherZip, false},
        {"RDML XML", Rdml(""), true},
        {"a byte order mark, a comment, a type declaration",
         "\xEF\xBB\xBF<!-- x --><!DOCTYPE rdml [<!ENTITY a \"<b>\">]>\n<rdml/>", true},
        {"a prefixed root", "<r:rdml xmlns:r=\"http://www.rdml.org\"/>", true},
        {"a long prolog", longProlog, true},
        {"another root", "<?xml version=\"1.0\"?><rdmlx/>", false},
        {"a plate document", "QDX2", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        // Every case writes over the same file, so the path call sees only the current case's
        // bytes.
        const std::string path = dir / "input";
        std::ofstream(path, std::ios::binary) << c.bytes;
        // Given only the first four bytes, the check must read the rest from the file at the path;
        // given the whole bytes and no path, it must reach the same answer.
        EXPECT_EQ(LooksLikeRdml(c.bytes.substr(0, 4), path.c_str()), c.rdml) << c.name;
        EXPECT_EQ(LooksLikeRdml(c.bytes, nullptr), c.rdml) << c.name;
    }
}

}  // namespace
}  // namespace dz::test
