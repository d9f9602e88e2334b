// The melt plot: a small result drawn whole with hostile texts, the model
// melt of the simulated run (each Tm marked on its curve's peak), several
// runs, results without curves, failed ones and values no analysis gives.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "dorovodoz/render/html.h"
#include "dorovodoz/render/svg.h"
#include "model_melt.h"
#include "qpcr_result.h"
#include "support/trace_fixtures.h"
#include "svg_picture_test.h"

namespace dz::test {
namespace {

using namespace std::string_literals;

QpcrMeltWell Melt(const std::string& run, const std::string& well, const std::string& target,
                  std::vector<double> temperatures, std::vector<double> derivative, unsigned flags = 0) {
    QpcrMeltWell w;
    w.run = run;
    w.well = well;
    w.sample = "s";
    w.sampleType = "unkn";
    w.target = target;
    w.dye = "SYBR";
    w.flags = flags;
    w.temperatures = std::move(temperatures);
    w.derivative = std::move(derivative);
    w.fluor.assign(w.temperatures.size(), 1.0);
    return w;
}

QpcrMeltPeak Peak(double tm, double height, double share) {
    QpcrMeltPeak p;
    p.tm = tm;
    p.height = height;
    p.width = 2;
    p.share = share;
    return p;
}

// The value of an attribute in the markup that starts at `at`.
double Attribute(const std::string& svg, size_t at, const std::string& name) {
    size_t from = svg.find(" " + name + "=\"", at) + name.size() + 3;
    return std::stod(svg.substr(from, svg.find('"', from) - from));
}

// The points of a path of M, l and h commands, as drawn.
std::vector<std::pair<double, double>> PathPoints(const std::string& d) {
    std::vector<std::pair<double, double>> points;
    double x = 0, y = 0;
    char command = 0;
    size_t i = 0;
    auto number = [&] {
        size_t end = i + 1;
        while (end < d.size() && (std::isdigit(static_cast<unsigned char>(d[end])) || d[end] == '.')) ++end;
        double v = std::stod(d.substr(i, end - i));
        i = end;
        if (i < d.size() && (d[i] == ',' || d[i] == ' ')) ++i;
        return v;
    };
    while (i < d.size()) {
        if (std::isalpha(static_cast<unsigned char>(d[i]))) command = d[i++];
        if (command == 'M') {
            x = number();
            y = number();
        } else if (command == 'l') {
            x += number();
            y += number();
        } else if (command == 'h') {
            x += number();
        } else {
            ADD_FAILURE() << "unexpected command in " << d;
            break;
        }
        points.emplace_back(x, y);
    }
    return points;
}

using MeltSvg = SvgPictureTest<QpcrMeltResult, DrawMeltSvg>;

// Two curves drawn whole: one with two peaks (the main one filled, the
// other hollow, each on its curve) and an expected Tm, whose value below 0
// sets the bottom of the axis; one without a peak (faint) whose missing
// value breaks its line; every text escaped, a stored text that is not
// UTF-8 read as Windows-1252.
TEST_F(MeltSvg, SmallResultWhole) {
    const std::string hostile = "<b>&\"x'\x01\xE9"s;
    QpcrMeltResult r;
    r.ok = true;
    r.source = "rdml";
    r.wells.push_back(Melt("R&1", "A1", hostile, {70, 75, 80, 85, 90}, {0, 1, 4, 1, -0.5}, kMeltSeveralProducts));
    r.wells.back().sample = hostile;
    r.wells.back().expectedTm = 80.5;
    r.wells.back().peaks = {Peak(80, 4, 0.8), Peak(75, 1, 0.2)};
    r.wells.push_back(Melt("R&1", "A2", hostile, {70, 75, 80, 85, 90}, {0, 0, std::nan(""), 0, 0}, kMeltNoMelt));
    const std::string svg = DrawOk(r, 500, 300);
    EXPECT_EQ(svg, R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="500" height="300" viewBox="0 0 500 300" font-family="sans-serif">
<title>Melt · R&amp;1</title>
<rect width="100%" height="100%" fill="white"/>
<g class="run">
<text class="title" x="70" y="26" font-size="16">Melt · R&amp;1</text>
<rect class="frame" x="70" y="56" width="243.3" height="194" fill="none" stroke="#444"/>
<g class="ticks" font-size="11" fill="#444">
<line x1="70" y1="250" x2="70" y2="255" stroke="#444"/><text x="70" y="268" text-anchor="middle">70</text>
<line x1="94.3" y1="250" x2="94.3" y2="255" stroke="#444"/><text x="94.3" y="268" text-anchor="middle">72</text>
<line x1="118.7" y1="250" x2="118.7" y2="255" stroke="#444"/><text x="118.7" y="268" text-anchor="middle">74</text>
<line x1="143" y1="250" x2="143" y2="255" stroke="#444"/><text x="143" y="268" text-anchor="middle">76</text>
<line x1="167.3" y1="250" x2="167.3" y2="255" stroke="#444"/><text x="167.3" y="268" text-anchor="middle">78</text>
<line x1="191.7" y1="250" x2="191.7" y2="255" stroke="#444"/><text x="191.7" y="268" text-anchor="middle">80</text>
<line x1="216" y1="250" x2="216" y2="255" stroke="#444"/><text x="216" y="268" text-anchor="middle">82</text>
<line x1="240.3" y1="250" x2="240.3" y2="255" stroke="#444"/><text x="240.3" y="268" text-anchor="middle">84</text>
<line x1="264.7" y1="250" x2="264.7" y2="255" stroke="#444"/><text x="264.7" y="268" text-anchor="middle">86</text>
<line x1="289" y1="250" x2="289" y2="255" stroke="#444"/><text x="289" y="268" text-anchor="middle">88</text>
<line x1="313.3" y1="250" x2="313.3" y2="255" stroke="#444"/><text x="313.3" y="268" text-anchor="middle">90</text>
<line x1="65" y1="229.5" x2="313.3" y2="229.5" stroke="#E4E4E4"/><text x="62" y="233.5" text-anchor="end">0</text>
<line x1="65" y1="188.4" x2="313.3" y2="188.4" stroke="#E4E4E4"/><text x="62" y="192.4" text-anchor="end">1</text>
<line x1="65" y1="147.4" x2="313.3" y2="147.4" stroke="#E4E4E4"/><text x="62" y="151.4" text-anchor="end">2</text>
<line x1="65" y1="106.3" x2="313.3" y2="106.3" stroke="#E4E4E4"/><text x="62" y="110.3" text-anchor="end">3</text>
<line x1="65" y1="65.2" x2="313.3" y2="65.2" stroke="#E4E4E4"/><text x="62" y="69.2" text-anchor="end">4</text>
<text x="191.7" y="286" text-anchor="middle" font-size="12">temperature (°C)</text>
<text x="16" y="153" text-anchor="middle" font-size="12" transform="rotate(-90 16 153)">−dF/dT</text>
</g>
<line class="expected" x1="197.8" y1="56" x2="197.8" y2="250" stroke="#1F77B4" stroke-width="1.2" stroke-dasharray="7 4"><title>expected Tm of &lt;b&gt;&amp;&quot;x'.é: 80.50 °C</title></line>
<g class="curves faint" stroke="#1F77B4" fill="none" stroke-width="1.2" stroke-opacity="0.3" stroke-linejoin="round">
<path d="M70,229.5h60.8M252.5,229.5h60.8"><title>A2 · s · &lt;b&gt;&amp;&quot;x'.é · no peak · no_melt</title></path>
</g>
<g class="curves" stroke="#1F77B4" fill="none" stroke-width="1.2" stroke-linejoin="round">
<path d="M70,229.5l60.8-41.1 60.9-123.2 60.8,123.2 60.8,61.6"><title>A1 · &lt;b&gt;&amp;&quot;x'.é · &lt;b&gt;&amp;&quot;x'.é · Tm 80.00 °C (80 %), 75.00 °C (20 %) · several_products</title></path>
</g>
<g class="peaks" stroke="#1F77B4" fill="#1F77B4">
<circle class="tm" cx="191.7" cy="65.2" r="3"><title>A1 · &lt;b&gt;&amp;&quot;x'.é · Tm 80.00 °C</title></circle>
<circle fill="white" cx="130.8" cy="188.4" r="3"><title>A1 · &lt;b&gt;&amp;&quot;x'.é · peak 75.00 °C</title></circle>
</g>
<g class="legend" font-size="12" fill="#222">
<g class="target"><rect x="337.3" y="53" width="14" height="14" fill="#1F77B4"/><text x="357.3" y="64">&lt;b&gt;&amp;&quot;x'.é (SYBR)</text><text x="357.3" y="79" font-size="11" fill="#666">2 curves · Tm 80.0 °C · 2 flagged</text></g>
<circle cx="344.3" cy="94" r="3" fill="#444"/><text x="357.3" y="98">Tm of the main peak</text>
<circle cx="344.3" cy="114" r="3" fill="white" stroke="#444"/><text x="357.3" y="118">another peak</text>
<line x1="337.3" y1="134" x2="351.3" y2="134" stroke="#444" stroke-width="1.2" stroke-dasharray="4 2"/><text x="357.3" y="138">expected Tm</text>
<line x1="337.3" y1="154" x2="351.3" y2="154" stroke="#444" stroke-opacity="0.3" stroke-width="1.2"/><text x="357.3" y="158">faint: no peak</text>
</g>
</g>
</svg>
)svg");
}

// The model melt of the simulated run: a curve per well and target, those
// without a peak faint (none here: the controls melt a primer dimer), each
// main peak marked at the top of its curve and at its Tm on the axis, an
// expected Tm per target, and a legend of the targets with their mean Tm.
TEST_F(MeltSvg, ModelRunMarksEachTmOnItsCurve) {
    const QpcrResult amplification = dz::bench::ModelQpcrResult(dz::bench::QpcrPlan(96, 40));
    const QpcrMeltResult r = ModelMeltResult(amplification);
    const std::string svg = DrawOk(r);
    EXPECT_EQ(Count(svg, "<path d="), r.wells.size());
    EXPECT_EQ(Count(svg, "<g class=\"curves faint\""), 0u);
    EXPECT_EQ(Count(svg, "<line class=\"expected\""), 2u);
    size_t peaks = 0, curves = 0, flagged = 0;
    double tmSum = 0;
    for (const QpcrMeltWell& w : r.wells) {
        peaks += w.peaks.size();
        if (w.target != "GeneX") continue;
        ++curves;
        flagged += w.flags != 0;
        tmSum += w.peaks[0].tm;
    }
    EXPECT_EQ(Count(svg, "<circle class=\"tm\""), r.wells.size());
    EXPECT_EQ(Count(svg, "<circle fill=\"white\" cx="), peaks - r.wells.size());
    char legend[200];
    std::snprintf(legend, sizeof legend,
                  "%zu curves \xC2\xB7 Tm %.1f \xC2\xB0"
                  "C \xC2\xB7 %zu flagged</text>",
                  curves, tmSum / static_cast<double>(curves), flagged);
    EXPECT_NE(svg.find(">GeneX (FAM)</text><text x=\"1124\" y=\"79\" font-size=\"11\" fill=\"#666\">"s + legend),
              std::string::npos)
        << svg.substr(svg.find("<g class=\"legend\""), 600);

    // The temperature axis from its ticks at 70 and 80.
    const size_t seventy = svg.find("text-anchor=\"middle\">70</text>");
    const size_t eighty = svg.find("text-anchor=\"middle\">80</text>");
    ASSERT_NE(seventy, std::string::npos);
    ASSERT_NE(eighty, std::string::npos);
    const double x70 = Attribute(svg, svg.rfind("<text", seventy), "x");
    const double x80 = Attribute(svg, svg.rfind("<text", eighty), "x");
    for (const QpcrMeltWell& w : r.wells) {
        SCOPED_TRACE(w.well + " " + w.target);
        const std::string title =
            "<title>" + w.well + " \xC2\xB7 " + w.sample + " \xC2\xB7 " + w.target + " \xC2\xB7 Tm ";
        const size_t at = svg.find(title);
        ASSERT_NE(at, std::string::npos);
        const size_t d = svg.rfind("<path d=\"", at) + 9;
        const auto points = PathPoints(svg.substr(d, svg.find('"', d) - d));
        // The highest point of the curve (the least y) is its main peak's.
        size_t top = 0;
        for (size_t k = 1; k < points.size(); ++k)
            if (points[k].second < points[top].second) top = k;
        const size_t mark = svg.find("<circle class=\"tm\"", svg.find("<g class=\"peaks\""));
        ASSERT_NE(mark, std::string::npos);
        const std::string markTitle = "<title>" + w.well + " \xC2\xB7 " + w.target + " \xC2\xB7 Tm ";
        const size_t circle = svg.rfind("<circle", svg.find(markTitle, mark));
        EXPECT_NEAR(Attribute(svg, circle, "cx"), points[top].first, 0.11);
        EXPECT_NEAR(Attribute(svg, circle, "cy"), points[top].second, 0.11);
        EXPECT_NEAR(70 + (Attribute(svg, circle, "cx") - x70) * 10 / (x80 - x70), w.peaks[0].tm, 0.01);
    }
}

// Runs drawn one above the other, a target in the same colour in each;
// beyond 24 runs, the others counted; a run or result without curves says
// so; a failed analysis gets no picture; values no analysis gives (not
// finite, far out, temperatures backwards, a curve without values) draw a
// well-formed picture.
TEST_F(MeltSvg, RunsResultsWithoutCurvesAndOddValues) {
    auto result = [](int runs) {
        QpcrMeltResult r;
        r.ok = true;
        r.source = "rdml";
        for (int i = 1; i <= runs; ++i) {
            const std::string run = "run " + std::to_string(i);
            if (i == 1) r.wells.push_back(Melt(run, "A1", "T1", {80, 81, 82}, {0, 2, 0}));
            r.wells.push_back(Melt(run, "A2", "T2", {80, 81, 82}, {0, 2, 0}));
            r.wells.back().expectedTm = 81;
        }
        return r;
    };
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    QpcrMeltResult odd;
    odd.ok = true;
    odd.wells.push_back(Melt("odd", "A1", "T1", {nan, 1e300, -1e300, inf}, {inf, -inf, nan, 1e308}));
    odd.wells.back().peaks = {Peak(inf, nan, 1), Peak(1e300, 1e300, 0)};
    odd.wells.back().expectedTm = nan;
    odd.wells.push_back(Melt("odd", "A2", "T2", {3, 2, 1}, {1e-300, -1e-300, 0}));
    odd.wells.push_back(Melt("odd", "A3", "T1", {}, {}, kMeltTooFewPoints));
    struct Case {
        const char* name;
        QpcrMeltResult result;
        int height;
        size_t panels, paths;
        std::vector<std::string> texts;  // each in the picture
    } cases[] = {
        {"one run",
         result(1),
         520,
         1,
         2,
         {"<title>Melt \xC2\xB7 run 1</title>",
          ">expected Tm of T2: 81.00 \xC2\xB0"
          "C<"}},
        {"two runs",
         result(2),
         1040,
         2,
         3,
         {"<title>Melt</title>", ">Melt \xC2\xB7 run 1</text>", ">Melt \xC2\xB7 run 2</text>"}},
        {"30 runs", result(30), 24 * 520 + 30, 24, 25, {">6 more runs not drawn</text>"}},
        {"no runs", QpcrMeltResult(), 520, 0, 0, {">no melt curves in this input</text>"}},
        {"odd values", odd, 520, 1, 2, {">T1 (SYBR)</text>", "2 curves \xC2\xB7 1 flagged</text>"}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.result.ok = true;
        const std::string svg = DrawOk(c.result);
        EXPECT_EQ(Attribute(svg, svg.find("<svg"), "height"), c.height);
        EXPECT_EQ(Count(svg, "<g class=\"run\">"), c.panels);
        EXPECT_EQ(Count(svg, "<path d="), c.paths);
        EXPECT_EQ(svg.find("nan"), std::string::npos);
        EXPECT_EQ(svg.find("inf"), std::string::npos);
        for (const std::string& text : c.texts) EXPECT_NE(svg.find(text), std::string::npos) << text;
        // T2 is the second target of the result: the second colour, in every run.
        if (c.panels > 0) {
            EXPECT_EQ(Count(svg, "<g class=\"curves\" stroke=\"#D62728\""), c.panels);
        }
    }

    QpcrMeltResult failed;
    failed.failure = "no melt curves";
    ExportResult status;
    EXPECT_EQ(Draw(failed, &status), "");
    EXPECT_EQ(status.status, -1);
    EXPECT_EQ(status.failure, "no melt curves");
}

// The shared real melt curves (an RDML file of 50 wells of one target),
// analysed and drawn: a curve and a marked main peak per well, each mark
// at its Tm on the temperature axis, the expected Tm dashed; and the page
// of the file with them.
TEST_F(MeltSvg, RealMeltCurvesDrawnAndPaged) {
    const std::string path = DZ_SOURCE_DIR "/../shared/qpcr/melt_50_wells.rdml";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no " << path;
    QpcrData data;
    std::string failure;
    ASSERT_EQ(ReadRdmlQpcr(path.c_str(), &data, &failure), 0) << failure;
    const QpcrMeltResult melt = AnalyseMelt(data);
    ASSERT_TRUE(melt.ok) << melt.failure;
    ASSERT_EQ(melt.wells.size(), 50u);
    size_t peaked = 0;
    for (const QpcrMeltWell& w : melt.wells) peaked += !w.peaks.empty();
    const std::string svg = DrawOk(melt);
    EXPECT_EQ(Count(svg, "<path d="), 50u);
    EXPECT_EQ(Count(svg, "<circle class=\"tm\""), peaked);
    EXPECT_GE(peaked, 45u);
    EXPECT_EQ(Count(svg, "<line class=\"expected\""), 1u);
    const size_t seventy = svg.find("text-anchor=\"middle\">70</text>");
    const size_t eighty = svg.find("text-anchor=\"middle\">80</text>");
    ASSERT_NE(seventy, std::string::npos);
    ASSERT_NE(eighty, std::string::npos);
    const double x70 = Attribute(svg, svg.rfind("<text", seventy), "x");
    const double x80 = Attribute(svg, svg.rfind("<text", eighty), "x");
    size_t at = svg.find("<circle class=\"tm\"");
    for (const QpcrMeltWell& w : melt.wells) {
        if (w.peaks.empty()) continue;
        ASSERT_NE(at, std::string::npos);
        EXPECT_NEAR(70 + (Attribute(svg, at, "cx") - x70) * 10 / (x80 - x70), w.peaks[0].tm, 0.02) << w.well;
        at = svg.find("<circle class=\"tm\"", at + 1);
    }

    QpcrResult amplification = AnalyseQpcr(data);
    ReportPageContext context;
    context.qpcr = &amplification;
    context.melt = &melt;
    CMemorySink sink;
    const ReportPageResult page = WriteQpcrPage(path.c_str(), sink, context);
    EXPECT_EQ(page.status, 0);
    WriteFile(dir / "page.html", sink.Text());
    const std::string cmd = "xmllint --html --noout '" + (dir / "page.html") + "' 2>&1";
    FILE* lint = popen(cmd.c_str(), "r");
    ASSERT_NE(lint, nullptr);
    char buffer[256];
    std::string said;
    while (size_t n = fread(buffer, 1, sizeof buffer, lint)) said.append(buffer, n);
    EXPECT_EQ(pclose(lint), 0);
    EXPECT_EQ(said, "");
    EXPECT_EQ(Count(sink.Text(), "<table class=\"dz-melt\">"), 1u);
}

}  // namespace
}  // namespace dz::test
