// The amplification plot: a small result drawn whole with hostile texts,
// the simulated run of the examples, several runs, results without curves
// and failed ones, and the pieces the plot is made of (the log floor, the
// places of wells, the colours and the equation).
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dorovodoz/render/svg.h"
#include "qpcr_result.h"
#include "qpcr_view.h"
#include "support/trace_fixtures.h"
#include "svg_picture_test.h"

namespace dz::test {
namespace {

using namespace std::string_literals;

QpcrWell Curve(const std::string& run, const std::string& well, const std::string& target,
               std::vector<double> corrected, std::optional<double> cq = std::nullopt, unsigned flags = 0) {
    QpcrWell w;
    w.run = run;
    w.well = well;
    w.sample = "s";
    w.sampleType = "unkn";
    w.target = target;
    w.dye = "FAM";
    w.cq = cq;
    w.flags = flags;
    for (size_t i = 0; i < corrected.size(); ++i) w.cycles.push_back(static_cast<double>(i + 1));
    w.corrected = std::move(corrected);
    w.fluor = w.corrected;
    return w;
}

QpcrTarget Target(const std::string& run, const std::string& name, double threshold, bool automatic = false) {
    QpcrTarget t;
    t.run = run;
    t.target = name;
    t.dye = "FAM";
    t.threshold = threshold;
    t.thresholdAuto = automatic;
    return t;
}

using AmplificationSvg = SvgPictureTest<QpcrResult, DrawAmplificationSvg>;

// Two curves drawn whole: one rising through its threshold, one flagged
// (faint) whose values at or below the floor lie on it and whose missing
// value breaks its line; every text escaped, a stored text that is not
// UTF-8 read as Windows-1252.
TEST_F(AmplificationSvg, SmallResultWhole) {
    const std::string hostile = "<b>&\"x'\x01\xE9"s;
    QpcrResult r;
    r.ok = true;
    r.source = "plate";
    r.wells.push_back(Curve("R&1", "A1", hostile, {0.001, 0.01, 0.1, 1}, 2.5));
    r.wells.back().sample = hostile;
    r.wells.push_back(Curve("R&1", "A2", hostile, {-0.01, std::nan(""), 0, 0}, std::nullopt, kQpcrNoAmplification));
    r.targets.push_back(Target("R&1", hostile, 0.05, true));
    const std::string svg = DrawOk(r, 500, 300);
    EXPECT_EQ(svg, R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="500" height="300" viewBox="0 0 500 300" font-family="sans-serif">
<title>Amplification · R&amp;1</title>
<rect width="100%" height="100%" fill="white"/>
<g class="run">
<text class="title" x="70" y="26" font-size="16">Amplification · R&amp;1</text>
<rect class="frame" x="70" y="56" width="243.3" height="194" fill="none" stroke="#444"/>
<g class="ticks" font-size="11" fill="#444">
<line x1="70" y1="250" x2="70" y2="255" stroke="#444"/><text x="70" y="268" text-anchor="middle">1</text>
<line x1="151.1" y1="250" x2="151.1" y2="255" stroke="#444"/><text x="151.1" y="268" text-anchor="middle">2</text>
<line x1="232.2" y1="250" x2="232.2" y2="255" stroke="#444"/><text x="232.2" y="268" text-anchor="middle">3</text>
<line x1="313.3" y1="250" x2="313.3" y2="255" stroke="#444"/><text x="313.3" y="268" text-anchor="middle">4</text>
<line x1="65" y1="250" x2="313.3" y2="250" stroke="#E4E4E4"/><text x="62" y="254" text-anchor="end">0.0001</text>
<line x1="65" y1="202.7" x2="313.3" y2="202.7" stroke="#E4E4E4"/><text x="62" y="206.7" text-anchor="end">0.001</text>
<line x1="65" y1="155.4" x2="313.3" y2="155.4" stroke="#E4E4E4"/><text x="62" y="159.4" text-anchor="end">0.01</text>
<line x1="65" y1="108" x2="313.3" y2="108" stroke="#E4E4E4"/><text x="62" y="112" text-anchor="end">0.1</text>
<line x1="65" y1="60.7" x2="313.3" y2="60.7" stroke="#E4E4E4"/><text x="62" y="64.7" text-anchor="end">1</text>
<text x="191.7" y="286" text-anchor="middle" font-size="12">cycle</text>
<text x="16" y="153" text-anchor="middle" font-size="12" transform="rotate(-90 16 153)">ΔRn (log scale)</text>
</g>
<g class="curves faint" stroke="#1F77B4" fill="none" stroke-width="1.2" stroke-opacity="0.3" stroke-linejoin="round">
<path d="M70,250M232.2,250h81.1"><title>A2 · s · &lt;b&gt;&amp;&quot;x'.é · Cq undetermined · no_amplification</title></path>
</g>
<g class="curves" stroke="#1F77B4" fill="none" stroke-width="1.2" stroke-linejoin="round">
<path d="M70,202.7l81.1-47.3 81.1-47.4 81.1-47.3"><title>A1 · &lt;b&gt;&amp;&quot;x'.é · &lt;b&gt;&amp;&quot;x'.é · Cq 2.50</title></path>
</g>
<line class="threshold" x1="70" y1="122.3" x2="313.3" y2="122.3" stroke="#1F77B4" stroke-width="1.5" stroke-dasharray="7 4"><title>threshold of &lt;b&gt;&amp;&quot;x'.é: 0.05</title></line>
<g class="legend" font-size="12" fill="#222">
<g class="target"><rect x="337.3" y="53" width="14" height="14" fill="#1F77B4"/><text x="357.3" y="64">&lt;b&gt;&amp;&quot;x'.é (FAM)</text><text x="357.3" y="79" font-size="11" fill="#666">1 of 2 amplified · threshold 0.05 (auto)</text></g>
<line x1="337.3" y1="94" x2="351.3" y2="94" stroke="#444" stroke-width="1.5" stroke-dasharray="4 2"/><text x="357.3" y="98">threshold</text>
<line x1="337.3" y1="114" x2="351.3" y2="114" stroke="#444" stroke-opacity="0.3" stroke-width="1.2"/><text x="357.3" y="118">faint: no amplification</text>
</g>
</g>
</svg>
)svg");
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

// The value of an attribute in the markup that starts at `at`.
double Attribute(const std::string& svg, size_t at, const std::string& name) {
    size_t from = svg.find(" " + name + "=\"", at) + name.size() + 3;
    return std::stod(svg.substr(from, svg.find('"', from) - from));
}

// The simulated run of the examples: a curve per well and target, the
// flagged ones faint, a dashed threshold per target, and each curve
// crossing its threshold's line at its Cq on the cycle axis.
TEST_F(AmplificationSvg, SimulatedRunCrossesItsThresholdsAtItsCq) {
    const QpcrResult r = dz::bench::ModelQpcrResult(dz::bench::QpcrPlan(96, 40));
    const std::string svg = DrawOk(r);
    size_t faint = 0;
    for (const QpcrWell& w : r.wells) faint += (w.flags & kQpcrNoAmplification) ? 1 : 0;
    EXPECT_EQ(faint, 8u);  // three NTCs and the failing well, both targets
    EXPECT_EQ(Count(svg, "<path d="), r.wells.size());
    const size_t faintGroups = svg.find("<g class=\"curves\"");
    EXPECT_EQ(Count(svg.substr(0, faintGroups), "<path d="), faint);  // faint curves first, under the others
    EXPECT_EQ(Count(svg, "<line class=\"threshold\""), 2u);
    EXPECT_NE(svg.find(">GeneX (FAM)</text><text x=\"1124\" y=\"79\" font-size=\"11\" fill=\"#666\">43 of 47 amplified "
                       "\xC2\xB7 threshold 0.2</text>"),
              std::string::npos);
    EXPECT_NE(svg.find(">RefGene (VIC)</text>"), std::string::npos);

    // The cycle axis from its ticks at 5 and 10; the threshold's line.
    const size_t five = svg.find("text-anchor=\"middle\">5</text>"), ten = svg.find("text-anchor=\"middle\">10</text>");
    ASSERT_NE(five, std::string::npos);
    ASSERT_NE(ten, std::string::npos);
    const double x5 = Attribute(svg, svg.rfind("<text", five), "x"), x10 = Attribute(svg, svg.rfind("<text", ten), "x");
    const double thresholdY = Attribute(svg, svg.find("<line class=\"threshold\""), "y1");
    size_t checked = 0;
    for (const QpcrWell& w : r.wells) {
        if (!w.cq) continue;
        SCOPED_TRACE(w.well + " " + w.target);
        const std::string title =
            "<title>" + w.well + " \xC2\xB7 " + w.sample + " \xC2\xB7 " + w.target + " \xC2\xB7 Cq ";
        const size_t at = svg.find(title);
        ASSERT_NE(at, std::string::npos);
        const size_t d = svg.rfind("<path d=\"", at) + 9;
        const auto points = PathPoints(svg.substr(d, svg.find('"', d) - d));
        // Where the line first reaches the threshold, on the cycle axis.
        double crossing = -1;
        for (size_t k = 1; k < points.size() && crossing < 0; ++k) {
            const auto [xa, ya] = points[k - 1];
            const auto [xb, yb] = points[k];
            if (ya > thresholdY && yb <= thresholdY) crossing = xa + (xb - xa) * (ya - thresholdY) / (ya - yb);
        }
        EXPECT_NEAR(5 + (crossing - x5) * 5 / (x10 - x5), *w.cq, 0.1);
        ++checked;
    }
    EXPECT_EQ(checked, r.wells.size() - faint);
}

// A 384-well run of two targets and 45 cycles stays a picture of a few
// hundred kilobytes.
TEST_F(AmplificationSvg, LargeRunStaysSmall) {
    const QpcrResult r = dz::bench::ModelQpcrResult(dz::bench::QpcrPlan(384, 45));
    ASSERT_EQ(r.wells.size(), 768u);
    const std::string svg = DrawOk(r);
    EXPECT_EQ(Count(svg, "<path d="), 768u);
    EXPECT_LE(svg.size(), 300u * 1024u);
}

// Runs drawn one above the other, a target in the same colour in each;
// beyond 24 runs, the others counted; a run or result without curves says
// so; a failed analysis gets no picture.
TEST_F(AmplificationSvg, RunsAndResultsWithoutCurves) {
    auto result = [](int runs, bool curves) {
        QpcrResult r;
        r.ok = true;
        r.source = "rdml";
        for (int i = 1; i <= runs; ++i) {
            const std::string run = "run " + std::to_string(i);
            if (i == 1) r.targets.push_back(Target(run, "T1", 100));
            r.targets.push_back(Target(run, "T2", 100));
            if (curves) r.wells.push_back(Curve(run, "A1", "T2", {1, 10, 1000}, 2.0));
        }
        return r;
    };
    struct Case {
        const char* name;
        QpcrResult result;
        int height;
        size_t panels;
        std::vector<std::string> texts;  // each in the picture
    } cases[] = {
        {"one run", result(1, true), 520, 1, {"<title>Amplification \xC2\xB7 run 1</title>", "corrected fluorescence"}},
        {"two runs",
         result(2, true),
         1040,
         2,
         {"<title>Amplification</title>", ">Amplification \xC2\xB7 run 1</text>",
          ">Amplification \xC2\xB7 run 2</text>"}},
        {"30 runs", result(30, true), 24 * 520 + 30, 24, {">6 more runs not drawn</text>"}},
        {"no curves in a run", result(1, false), 520, 1, {">no curves in this run</text>"}},
        {"no runs", QpcrResult(), 520, 0, {">no amplification curves in this input</text>"}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.result.ok = true;
        const std::string svg = DrawOk(c.result);
        EXPECT_EQ(Attribute(svg, svg.find("<svg"), "height"), c.height);
        EXPECT_EQ(Count(svg, "<g class=\"run\">"), c.panels);
        for (const std::string& text : c.texts) EXPECT_NE(svg.find(text), std::string::npos) << text;
        // T2 is the second target of the result: the second colour, in every run.
        EXPECT_EQ(Count(svg, "stroke=\"#D62728\" stroke-width=\"1.5\" stroke-dasharray"), c.panels);
        EXPECT_EQ(Count(svg, "<path d="), c.result.wells.empty() ? 0 : c.panels);
    }

    QpcrResult failed;
    failed.failure = "no raw readings: a template";
    ExportResult status;
    EXPECT_EQ(Draw(failed, &status), "");
    EXPECT_EQ(status.status, -1);
    EXPECT_EQ(status.failure, "no raw readings: a template");
}

// The bottom of the log axis: two decades below the lowest threshold, at
// most five below the highest value, four without a threshold, a power of
// ten.
TEST(QpcrView, LogFloor) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double highest, threshold, floor;
    } cases[] = {
        {2.4, 0.2, 1e-3},       // 0.002, down to a power of ten
        {2.4, 0.0, 1e-4},       // 2.4e-4
        {1000, 1e-6, 1e-2},     // a threshold far below: five decades under the top
        {5000, 500, 1},         // 5
        {0, 0, 1e-4},           // nothing above 0: as for a top of 1
        {nan, 0, 1e-4},         //
        {1, 10, 1e-4},          // a threshold above the values is not theirs
        {1e300, 3e299, 1e297},  // 3e297, rounded down
        {1e-320, 0, 1e-4},      // too small to draw under: as for a top of 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.highest) + " " + std::to_string(c.threshold));
        const double floor = dz::render::LogFloor(c.highest, c.threshold);
        EXPECT_NEAR(std::log10(floor), std::log10(c.floor), 1e-9);
    }
}

TEST(QpcrView, WellPlaces) {
    struct Case {
        const char* label;
        bool place;
        int row, column;
    } cases[] = {
        {"A1", true, 0, 0},     {"P24", true, 15, 23}, {"AF48", true, 31, 47}, {"Z100", true, 25, 99},
        {"A01", false, 0, 0},   {"a1", false, 0, 0},   {"17", false, 0, 0},    {"A", false, 0, 0},
        {"", false, 0, 0},      {"A1x", false, 0, 0},  {"ABC1", false, 0, 0},  {"A0", false, 0, 0},
        {"A1000", false, 0, 0}, {"A-1", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        int row = -7, column = -7;
        EXPECT_EQ(dz::render::WellPlace(c.label, &row, &column), c.place);
        if (c.place) {
            EXPECT_EQ(row, c.row);
            EXPECT_EQ(column, c.column);
        } else {
            EXPECT_EQ(row, -7);
        }
    }
}

TEST(QpcrView, StandardEquation) {
    struct Case {
        double slope, intercept;
        const char* equation;
    } cases[] = {
        {-3.32193, 38.0449, "Cq = -3.322 \xC2\xB7 log10(q) + 38.04"},
        {-3.5, -2, "Cq = -3.500 \xC2\xB7 log10(q) - 2.00"},
        {-0.00001, 0.001, "Cq = 0.000 \xC2\xB7 log10(q) + 0.00"},
    };
    for (const Case& c : cases) {
        QpcrStandardCurve s;
        s.slope = c.slope;
        s.intercept = c.intercept;
        EXPECT_EQ(dz::render::StandardEquation(s), c.equation);
    }
}

}  // namespace
}  // namespace dz::test
