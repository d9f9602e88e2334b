// The cluster plot of genotype calls: a small result drawn whole, a table
// of the results it must draw sensibly (a marker that failed, no called
// wells, hostile names, signals no reading gives, many markers, none), the
// simulated run as the library calls it, and a failed reading refused.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "dorovodoz/plate/qdx_document.h"
#include "dorovodoz/render/svg.h"
#include "qpcr_genotype.h"
#include "support/temp_dir.h"
#include "support/trace_fixtures.h"
#include "svg_picture_test.h"

namespace dz::test {
namespace {

using namespace std::string_literals;

// Builds a marker with the given name and alleles. Its dyes are always FAM for X and VIC for Y,
// which is why the expected axis labels read "allele X: A (FAM)" and "allele Y: G (VIC)". Its
// failure is left at its default, so the marker counts as called.
QpcrGenotypeMarker Marker(const std::string& name, const std::string& x, const std::string& y) {
    QpcrGenotypeMarker m;
    m.name = name;
    m.alleleX = x;
    m.alleleY = y;
    m.dyeX = "FAM";
    m.dyeY = "VIC";
    return m;
}

// Builds one well. The run is "AD run", the same as in Result, so each panel title ends in "· AD
// run". The sample is "S-" followed by the well, e.g. "S-A1", and it appears in every mark's hover
// title. Leaving confidence empty drops the "confidence" part from that title, as for A5 and A6.
QpcrGenotypeWell Well(size_t marker, const std::string& well, std::optional<double> x, std::optional<double> y,
                      QpcrGenotypeCall call, std::optional<double> confidence = std::nullopt) {
    QpcrGenotypeWell w;
    w.run = "AD run";
    w.well = well;
    w.sample = "S-" + well;
    w.sampleType = "unkn";
    w.marker = marker;
    w.x = x;
    w.y = y;
    w.call = call;
    w.confidence = confidence;
    return w;
}

// Wraps markers and wells into a result with ok set and the shared run name. Both vectors are
// moved in, so callers pass temporaries or copies.
QpcrGenotypeResult Result(std::vector<QpcrGenotypeMarker> markers, std::vector<QpcrGenotypeWell> wells) {
    QpcrGenotypeResult r;
    r.ok = true;
    r.data.run = "AD run";
    r.data.markers = std::move(markers);
    r.data.wells = std::move(wells);
    return r;
}

using GenotypeSvg = SvgPictureTest<QpcrGenotypeResult, DrawGenotypeSvg>;

// One marker drawn whole: a well of each call in its colour and mark (NTC a
// square, undetermined a cross, on top of all), the stored call and flags
// of a well that differs from it on hover, a well without signals counted
// in the legend, not drawn; the axes named by the alleles and their dyes.
TEST_F(GenotypeSvg, SmallResultWhole) {
    // Seven wells: one per call, plus A7, which has neither signal. A4 is undetermined at
    // confidence 0.6 and sits among the called clusters. Its cross is drawn last, so it lies on
    // top of every circle.
    std::vector<QpcrGenotypeWell> wells = {
        Well(0, "A1", 1.8, 0.1, QpcrGenotypeCall::XX, 0.999),
        Well(0, "A2", 1.0, 0.9, QpcrGenotypeCall::XY, 0.98),
        Well(0, "A3", 0.2, 2.0, QpcrGenotypeCall::YY, 0.9995),
        Well(0, "A4", 1.4, 1.6, QpcrGenotypeCall::Undetermined, 0.6),
        Well(0, "A5", 0.02, -0.01, QpcrGenotypeCall::Ntc),
        Well(0, "A6", 0.05, 0.03, QpcrGenotypeCall::NoAmplification),
        Well(0, "A7", std::nullopt, std::nullopt, QpcrGenotypeCall::Undetermined),
    };
    // A stored call of XY differs from A4's undetermined call. Together with these flags, this
    // makes its title end "stored A/G · … · disagrees,low_confidence". It also gives the legend
    // line "1 differs from the stored calls".
    wells[3].storedCall = QpcrGenotypeCall::XY;
    wells[3].flags = kGenotypeDisagrees | kGenotypeLowConfidence;
    wells[4].sampleType = "ntc";
    // A7 has no x or y, so it gets no mark. It is still counted: in "undetermined (2)" together
    // with A4, and in "1 well without signals".
    wells[6].flags = kGenotypeSingleDetector;
    // The expected picture is 644 by 400 although 1400 is passed as the first size. The width
    // follows the single panel and its legend, not the number given.
    const std::string svg = DrawOk(Result({Marker("rs42", "A", "G")}, wells), 1400, 400);
    // Worked scale: the frame runs from x 70 to 364, and the X ticks put 0 at 84.7 and 2 at 350.6.
    // One unit is therefore about 132.95 px, so A2's x of 1 lands at 84.7 + 132.95 = 217.7. A4's x
    // of 1.4 gives a cross centre of 270.8, with the path starting 3.5 px left of it. Groups come
    // in the order no amplification, NTC, XX, XY, YY, undetermined. Confidence is printed with
    // three decimals (0.9995 shows as 1.000), and signals as shortest text (x 1, y 0.9).
    EXPECT_EQ(svg, R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="644" height="400" viewBox="0 0 644 400" font-family="sans-serif">
<title>Genotypes · rs42</title>
<rect width="100%" height="100%" fill="white"/>
<g class="marker">
<text class="title" x="70" y="26" font-size="16">Genotypes · rs42 · AD run</text>
<rect class="frame" x="70" y="56" width="294" height="294" fill="none" stroke="#444"/>
<g class="ticks" font-size="11" fill="#444">
<line x1="84.7" y1="350" x2="84.7" y2="355" stroke="#444"/><text x="84.7" y="368" text-anchor="middle">0</text>
<line x1="151.2" y1="350" x2="151.2" y2="355" stroke="#444"/><text x="151.2" y="368" text-anchor="middle">0.5</text>
<line x1="217.7" y1="350" x2="217.7" y2="355" stroke="#444"/><text x="217.7" y="368" text-anchor="middle">1</text>
<line x1="284.2" y1="350" x2="284.2" y2="355" stroke="#444"/><text x="284.2" y="368" text-anchor="middle">1.5</text>
<line x1="350.6" y1="350" x2="350.6" y2="355" stroke="#444"/><text x="350.6" y="368" text-anchor="middle">2</text>
<line x1="65" y1="335.3" x2="364" y2="335.3" stroke="#E4E4E4"/><text x="62" y="339.3" text-anchor="end">0</text>
<line x1="65" y1="268.8" x2="364" y2="268.8" stroke="#E4E4E4"/><text x="62" y="272.8" text-anchor="end">0.5</text>
<line x1="65" y1="202.3" x2="364" y2="202.3" stroke="#E4E4E4"/><text x="62" y="206.3" text-anchor="end">1</text>
<line x1="65" y1="135.8" x2="364" y2="135.8" stroke="#E4E4E4"/><text x="62" y="139.8" text-anchor="end">1.5</text>
<line x1="65" y1="69.4" x2="364" y2="69.4" stroke="#E4E4E4"/><text x="62" y="73.4" text-anchor="end">2</text>
<text x="217" y="386" text-anchor="middle" font-size="12">allele X: A (FAM)</text>
<text x="16" y="203" text-anchor="middle" font-size="12" transform="rotate(-90 16 203)">allele Y: G (VIC)</text>
</g>
<g class="calls no_amplification" fill="#A0A0A0">
<circle data-well="A6" cx="91.3" cy="331.3" r="3.5"><title>A6 · S-A6 · no_amplification · x 0.05, y 0.03</title></circle>
</g>
<g class="calls ntc" fill="#9467BD">
<rect data-well="A5" x="83.9" y="333.1" width="7" height="7"><title>A5 · S-A5 · ntc · x 0.02, y -0.01</title></rect>
</g>
<g class="calls xx" fill="#1F77B4">
<circle data-well="A1" cx="324" cy="322" r="3.5"><title>A1 · S-A1 · A/A · confidence 0.999 · x 1.8, y 0.1</title></circle>
</g>
<g class="calls xy" fill="#2CA02C">
<circle data-well="A2" cx="217.7" cy="215.6" r="3.5"><title>A2 · S-A2 · A/G · confidence 0.980 · x 1, y 0.9</title></circle>
</g>
<g class="calls yy" fill="#D62728">
<circle data-well="A3" cx="111.3" cy="69.4" r="3.5"><title>A3 · S-A3 · G/G · confidence 1.000 · x 0.2, y 2</title></circle>
</g>
<g class="calls undetermined" stroke="#000000" stroke-width="1.5" fill="none">
<path data-well="A4" d="M267.4,119.1l7,7m0-7l-7,7"><title>A4 · S-A4 · undetermined · confidence 0.600 · stored A/G · x 1.4, y 1.6 · disagrees,low_confidence</title></path>
</g>
<g class="legend" font-size="12" fill="#222">
<circle cx="395" cy="60" r="3.5" fill="#1F77B4"/><text x="408" y="64">A/A (1)</text>
<circle cx="395" cy="80" r="3.5" fill="#2CA02C"/><text x="408" y="84">A/G (1)</text>
<circle cx="395" cy="100" r="3.5" fill="#D62728"/><text x="408" y="104">G/G (1)</text>
<path d="M391.5,116.5l7,7m0-7l-7,7" stroke="#000000" stroke-width="1.5" fill="none"/><text x="408" y="124">undetermined (2)</text>
<rect x="391.5" y="136.5" width="7" height="7" fill="#9467BD"/><text x="408" y="144">NTC (1)</text>
<circle cx="395" cy="160" r="3.5" fill="#A0A0A0"/><text x="408" y="164">no amplification (1)</text>
<text x="388" y="184" fill="#666">1 well without signals</text>
<text x="388" y="204" fill="#666">1 differs from the stored calls</text>
</g>
</g>
</svg>
)svg");
}

// What each result must show, and must not: every picture well-formed.
TEST_F(GenotypeSvg, ResultsDrawnSensibly) {
    // A NaN signal is not a reading. The "signals no reading gives" case expects such a well to be
    // counted as without signals and never drawn.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Holds markup characters, both quotes, a control byte and a byte that is not UTF-8 on its
    // own. The expectations show the control byte replaced by '.', the lone byte re-encoded as two
    // UTF-8 bytes, and the apostrophe kept as it is.
    const std::string hostile = "<b>&\"x'\x01\xE9"s;
    QpcrGenotypeMarker failed = Marker("rs2", "C", "T");
    // The failure text contains angle brackets. It must appear escaped after "not called: ", which
    // also tests that a failure text is escaped like a name.
    failed.failure = "no detector named <C>";
    QpcrGenotypeMarker named = Marker(hostile, hostile, "</text><script>");
    named.dyeX = hostile;
    QpcrGenotypeWell hostileWell = Well(0, hostile, 1.0, 0.1, QpcrGenotypeCall::XX, 0.99);
    hostileWell.sample = "</title><script>alert(1)</script>";
    // A stored call of Other carries only its code. The well's title must show it as "stored code
    // 7".
    hostileWell.storedCall = QpcrGenotypeCall::Other;
    hostileWell.storedCode = 7;
    std::vector<QpcrGenotypeMarker> many;
    // Thirty markers, against the 24 panels the picture draws: the case expects m0 to m23 drawn
    // and the line "6 more markers not drawn".
    for (int i = 0; i < 30; ++i) many.push_back(Marker("m" + std::to_string(i), "A", "G"));

    // Each entry in shown must occur somewhere in the SVG, no entry in absent may occur, and each
    // counted text must occur exactly the given number of times.
    struct Case {
        const char* name;
        QpcrGenotypeResult result;
        std::vector<std::string> shown;
        std::vector<std::string> absent;
        std::vector<std::pair<std::string, size_t>> counted;
    };
    // Notes on the cases. In the failed-marker case there are two marker groups but one frame: the
    // failed marker gets a title and its reason, but no plot and no "C/C" legend. With no called
    // wells the legend still lists zero counts, but there is no empty XX group and no summary
    // lines. A well naming marker 5, when only one marker exists, is neither drawn nor counted:
    // "A/G (1)" counts A2 alone.
    const std::vector<Case> cases = {
        {"a marker that failed beside one called",
         Result({Marker("rs1", "A", "G"), failed}, {Well(0, "A1", 1.0, 0.1, QpcrGenotypeCall::XX, 0.99),
                                                    Well(0, "A2", 0.1, 1.0, QpcrGenotypeCall::YY, 0.99)}),
         {"Genotypes \xC2\xB7 rs2 \xC2\xB7 AD run</text>", "not called: no detector named &lt;C&gt;</text>", "A/A (1)"},
         {"C/C ("},
         {{"<g class=\"marker\">", 2}, {"class=\"frame\"", 1}, {"data-well=", 2}}},
        {"no called wells",
         Result({Marker("rs1", "A", "G")}, {Well(0, "A1", 0.01, 0.02, QpcrGenotypeCall::NoAmplification),
                                            Well(0, "A2", 0.02, 0.01, QpcrGenotypeCall::NoAmplification),
                                            Well(0, "A3", 0, 0, QpcrGenotypeCall::Ntc)}),
         {"A/A (0)", "A/G (0)", "G/G (0)", "undetermined (0)", "NTC (1)", "no amplification (2)"},
         {"<g class=\"calls xx\"", "without signals", "stored calls"},
         {{"data-well=", 3}, {"<rect data-well=", 1}}},
        {"hostile names",
         Result({named}, {hostileWell}),
         {"Genotypes \xC2\xB7 &lt;b&gt;&amp;&quot;x'.\xC3\xA9", "allele X: &lt;b&gt;&amp;&quot;x'.\xC3\xA9 (&lt;b&gt;",
          "allele Y: &lt;/text&gt;&lt;script&gt;", "data-well=\"&lt;b&gt;&amp;&quot;x'.\xC3\xA9\"",
          "&lt;/title&gt;&lt;script&gt;alert(1)&lt;/script&gt;", "stored code 7"},
         {"<b>", "<script", "</title><script", "\x01"},
         {{"data-well=", 1}}},
        {"signals no reading gives",
         Result({Marker("rs1", "A", "G")}, {Well(0, "A1", 1.0, 0.5, QpcrGenotypeCall::XX, 0.99),
                                            Well(0, "A2", nan, 0.5, QpcrGenotypeCall::XY, 0.99),
                                            Well(0, "A3", 1e300, -1e300, QpcrGenotypeCall::YY, 0.99),
                                            Well(5, "A4", 1.0, 1.0, QpcrGenotypeCall::XY, 0.99)}),
         {"1 well without signals", "A/G (1)", "G/G (1)", "x 1e+300, y -1e+300"},
         {"nan", "inf", "data-well=\"A4\""},
         {{"data-well=", 2}}},
        {"a marker without wells",
         Result({Marker("rs1", "A", "G")}, {}),
         {"no wells read this marker</text>", "A/A (0)"},
         {"data-well="},
         {{"class=\"frame\"", 1}}},
        {"no markers", Result({}, {}), {"no markers in this input</text>"}, {"class=\"frame\""}, {}},
        {"more markers than panels",
         Result(many, {}),
         {"6 more markers not drawn</text>", "Genotypes \xC2\xB7 m23 \xC2\xB7"},
         {"Genotypes \xC2\xB7 m24 \xC2\xB7"},
         {{"<g class=\"marker\">", 24}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // DrawOk comes from the shared picture fixture. Its output is printed in full on each
        // failed expectation, so a mismatch shows the whole SVG.
        const std::string svg = DrawOk(c.result);
        for (const std::string& text : c.shown) EXPECT_NE(svg.find(text), std::string::npos) << text << "\n" << svg;
        for (const std::string& text : c.absent) EXPECT_EQ(svg.find(text), std::string::npos) << text << "\n" << svg;
        for (const auto& [text, n] : c.counted) EXPECT_EQ(Count(svg, text), n) << text;
    }
}

// The simulated run of 96 wells as the library reads and calls it: a panel
// per marker, a mark per well with signals, in the group of its call, and
// the legend's counts those of the calls.
TEST_F(GenotypeSvg, SimulatedRunEachWellMarked) {
    // Goes through the library end to end: the example run is built into a plate document, read
    // back as genotype data from that document's "plate_96.qdt", called, and drawn. Each step
    // asserts, so a failure stops before drawing.
    QDX2FileManager doc;
    dz::qpcr_genotype::BuildGenotypeDocument(dz::qpcr_genotype::ExampleGenotypeRun96(), doc);
    QpcrGenotypeData data;
    std::string failure;
    ASSERT_EQ(ReadPlateGenotypes(doc, "plate_96.qdt", &data, &failure), 0) << failure;
    const QpcrGenotypeResult result = CallGenotypes(data);
    ASSERT_TRUE(result.ok) << result.failure;
    ASSERT_EQ(result.data.markers.size(), 2u);
    const std::string svg = DrawOk(result);
    EXPECT_EQ(Count(svg, "<g class=\"marker\">"), 2u);
    size_t plotted = 0;
    // A well is expected to get a mark only when both its x and its y are present. This must equal
    // the number of data-well attributes in the SVG.
    for (const QpcrGenotypeWell& w : result.data.wells) plotted += w.x && w.y ? 1 : 0;
    EXPECT_EQ(Count(svg, " data-well=\""), plotted);
    for (size_t m = 0; m < result.data.markers.size(); ++m) {
        const QpcrGenotypeMarker& marker = result.data.markers[m];
        SCOPED_TRACE(marker.name);
        // Each panel is located by its title. It ends where the next marker group starts. For the
        // last panel that find returns npos, and npos minus from is so large that substr takes the
        // rest of the SVG.
        const size_t from = svg.find("Genotypes \xC2\xB7 " + marker.name + " \xC2\xB7");
        ASSERT_NE(from, std::string::npos);
        const std::string panel = svg.substr(from, svg.find("<g class=\"marker\">", from) - from);
        for (QpcrGenotypeCall call : {QpcrGenotypeCall::XX, QpcrGenotypeCall::XY, QpcrGenotypeCall::YY}) {
            int n = 0;
            // Counts the wells of this marker with this call. The legend text built from it, e.g.
            // ">A/A (12)</text>", must appear inside the panel.
            for (const QpcrGenotypeWell& w : result.data.wells) n += w.marker == m && w.call == call ? 1 : 0;
            const std::string words = QpcrGenotypeCallWords(call, marker);
            EXPECT_NE(panel.find(">" + words + " (" + std::to_string(n) + ")</text>"), std::string::npos) << words;
        }
    }
}

// A failed reading gets no picture: its failure, in its words.
TEST_F(GenotypeSvg, FailedReadingDrawsNothing) {
    // A result with only a failure set, as a failed reading leaves it.
    QpcrGenotypeResult r;
    r.failure = "no markers: not an allelic discrimination plate";
    ExportResult status;
    // Draw writes nothing, gives status -1 and hands the result's failure text on unchanged.
    EXPECT_EQ(Draw(r, &status), "");
    EXPECT_EQ(status.status, -1);
    EXPECT_EQ(status.failure, r.failure);
}

}  // namespace
}  // namespace dz::test
