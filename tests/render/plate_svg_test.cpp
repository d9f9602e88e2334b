// The plate map: the example plates, a small crafted plate drawn whole with
// hostile texts, the grid chosen for every kind of header, and documents
// that cannot be read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dorovodoz/plate/plate_components.h"
#include "dorovodoz/plate/qdx_document.h"
#include "dorovodoz/render/svg.h"
#include "support/trace_fixtures.h"

namespace dz::test {
namespace {

using namespace std::string_literals;

// Counts matches that may overlap, since each search restarts one character past the previous
// match rather than past its end: "aa" is found twice in "aaa".
size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The picture is returned even when drawing fails, so callers can check that nothing was written;
// result is dereferenced unchecked and must not be null.
std::string DrawPlate(const std::string& path, ExportResult* result, int width = 1400, int height = 520) {
    CMemorySink sink;
    SvgOptions options;
    options.width = width;
    options.height = height;
    *result = DrawPlateSvg(path.c_str(), sink, options);
    return sink.Text();
}

// The texts of the elements of a class, in order.
std::vector<std::string> Texts(const std::string& svg, const std::string& cls) {
    // Only an exact class attribute matches, so "well" would not find "well used". Each match
    // yields the text between the next '>' and the following '<', so only the text before a child
    // tag is returned.
    std::vector<std::string> texts;
    const std::string open = "class=\"" + cls + "\"";
    for (size_t at = svg.find(open); at != std::string::npos; at = svg.find(open, at + 1)) {
        size_t begin = svg.find('>', at) + 1;
        texts.push_back(svg.substr(begin, svg.find('<', begin) - begin));
    }
    return texts;
}

// code is copied into the header as exactly four bytes, so it must hold at least four characters;
// "none" and "p9C " are examples.
struct PlateShape {
    const char* code;
    uint16_t rows, columns;
};

// A plate document of the given header, wells (no plate setup when null)
// and detectors.
void WritePlate(const std::string& path, PlateShape shape, const std::vector<WellRecord>* wells,
                const std::vector<DetectorRecord>& detectors = {}, const std::string& barcode = "") {
    QDX2FileManager doc;
    PlateHeader& h = doc.Header();
    std::memcpy(h.magic, "QDX2", 4);
    h.versionMajor = 2;
    std::memcpy(h.assayType, "AbsQ", 4);
    std::memcpy(h.plateCode, shape.code, 4);
    h.plateRows = shape.rows;
    h.plateColumns = shape.columns;
    // The offset table gets one empty entry per row of the header.
    h.offsetTable.assign(shape.rows, PlateHeader::kEmptyOffset);
    // The barcode is clipped to the header's field size, so a longer one is stored cut short
    // rather than overflowing.
    h.barcodeLength = static_cast<uint8_t>(std::min<size_t>(barcode.size(), sizeof h.barcode));
    std::memcpy(h.barcode, barcode.data(), h.barcodeLength);
    // With null wells no plate setup item is written, which the picture reports with the note "no
    // plate setup".
    if (wells) doc.AddItem(PlateSetupItem::FromWells(*wells));
    if (!detectors.empty()) doc.AddItem(DetectorList::FromRecords(detectors));
    // A failed ASSERT only returns from this helper, so the calling test goes on and fails later,
    // on reading the document.
    ASSERT_EQ(doc.SaveDocument(path.c_str()), QDX_OK);
}

// A well defaults to in use and without tasks; a name alone still makes it count as used.
WellRecord Well(uint16_t row, uint16_t column, const std::string& name, std::vector<DetectorTaskRecord> tasks = {},
                uint8_t inUse = 1) {
    WellRecord well;
    well.row = row;
    well.column = column;
    well.name = name;
    well.inUse = inUse;
    well.tasks = std::move(tasks);
    return well;
}

// The three color bytes become the #RRGGBB fill of the detector's wells and legend entry: 0x00,
// 0x80, 0xFF gives #0080FF.
DetectorRecord Detector(const std::string& name, const std::string& reporter, uint8_t r, uint8_t g, uint8_t b) {
    DetectorRecord d;
    d.name = CString(name);
    d.reporter = CString(reporter);
    d.color[0] = r;
    d.color[1] = g;
    d.color[2] = b;
    return d;
}

// Each test gets its own TempDir, so the fixed file names used below never meet across tests.
class PlateSvg : public ::testing::Test {
protected:
    // The picture of a document that reads: no failure, no note, well-formed.
    std::string DrawOk(const std::string& path, int width = 1400, int height = 520) {
        ExportResult r;
        std::string svg = DrawPlate(path, &r, width, height);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.failure, "");
        EXPECT_EQ(r.note, "");
        // Any failure, status or note fails the test, so documents with dropped wells cannot use
        // this unless the note check is expected to fail.
        EXPECT_TRUE(Parses(svg));
        return svg;
    }
    // Well-formed by xmllint.
    bool Parses(const std::string& svg) {
        // Every call overwrites the same plate.svg, so only the last picture is left on disk.
        WriteFile(dir / "plate.svg", svg);
        return XmlParses(dir / "plate.svg");
    }
    TempDir dir;
};

// The examples: every place of the plate drawn once, labelled, used wells
// filled as the document says and the others hollow.
TEST_F(PlateSvg, ExamplePlates) {
    // A used count of 0 skips the check against the document, and a null firstWell skips the exact
    // markup check; title is only a prefix of the drawn title.
    struct Case {
        const char* file;
        int rows, columns;
        size_t used;
        const char* title;
        const char* legend;  // a detector's entry
        const char* firstWell;
    } cases[] = {
        {"plate_96.qdt", 8, 12, 95, "plate_96.qdt  \xC2\xB7  barcode PL96-G007  \xC2\xB7  96 wells (95 in use, 8 x 12)",
         "845A (VIC)</text>",
         "<circle class=\"well used\" cx=\"66.8\" cy=\"102.8\" r=\"22.5\" fill=\"#0080FF\" stroke=\"#333\">"
         "<title>A1: Sample 1\nA: Unknown\nT: Unknown</title></circle>\n"
         "<text class=\"mark\" x=\"66.8\" y=\"110.6\" font-size=\"22.5\" text-anchor=\"middle\" fill=\"#FFFFFF\" "
         "pointer-events=\"none\">U</text>\n"},
        {"plate_384.qdx", 16, 24, 0, "plate_384.qdx  \xC2\xB7  barcode PL384-0042  \xC2\xB7  384 wells (",
         "FAM target (FAM)</text>", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = DZ_SOURCE_DIR "/examples/"s + c.file;
        std::string svg = DrawOk(path);

        // The used wells as the document holds them.
        QDX2FileManager doc;
        ASSERT_TRUE(doc.OpenFile(path.c_str(), false, false));
        ASSERT_EQ(doc.ReadHeader(), 0);
        ASSERT_EQ(doc.LoadItems(nullptr), 0);
        // The plate setup is looked up by its tag, and the cast assumes the item under that tag is
        // a PlateSetupItem.
        const auto* setup = static_cast<const PlateSetupItem*>(doc.FindItem("CELS"));
        ASSERT_NE(setup, nullptr);
        size_t used = 0;
        for (const WellRecord& well : setup->GetWells())
            used += well.inUse && (!well.tasks.empty() || !well.name.empty());
        if (c.used) {
            EXPECT_EQ(used, c.used);
        }
        EXPECT_EQ(Occurrences(svg, "<circle class=\"well used\""), used);
        // Each grid place not used must be a hollow circle; the trailing space keeps the match to
        // the exact class value.
        EXPECT_EQ(Occurrences(svg, "<circle class=\"well unused\" "), c.rows * c.columns - used);
        // The hollow style occurs once per unused well, so a filled unused well would lower this
        // count.
        EXPECT_EQ(Occurrences(svg, "fill=\"none\" stroke=\"#999\" pointer-events"), c.rows * c.columns - used);

        std::vector<std::string> rows, columns;
        // Row labels are letters from A, so 16 rows run from A to P; column labels count from 1.
        for (int i = 0; i < c.rows; ++i) rows.push_back(std::string(1, static_cast<char>('A' + i)));
        for (int i = 1; i <= c.columns; ++i) columns.push_back(std::to_string(i));
        EXPECT_EQ(Texts(svg, "row-label"), rows);
        EXPECT_EQ(Texts(svg, "column-label"), columns);
        // rfind at 0 is a starts-with test, which lets the 384 case leave its in-use count
        // unchecked.
        EXPECT_EQ(Texts(svg, "title")[0].rfind(c.title, 0), 0u) << Texts(svg, "title")[0];
        EXPECT_NE(svg.find(c.legend), std::string::npos);
        if (c.firstWell) {
            EXPECT_NE(svg.find(c.firstWell), std::string::npos) << svg.substr(0, 4000);
        }
    }
}

// A small plate drawn whole: a well of a listed detector, one of a detector
// that is not listed, one with a name and no task, an unused one, a hostile
// well and detector name, a well beyond the grid and one at a taken place.
TEST_F(PlateSvg, CraftedPlateWhole) {
    // The s suffix keeps the embedded NUL. As the expected picture shows, markup characters and
    // the quote are escaped, the apostrophe is not, \x01, \0 and \x81 become dots, and \xE9 and
    // \xFF show as é and ÿ.
    const std::string hostile = "<b>&\"x'\x01\0\xE9\x81\xFF"s;
    // On the 2 x 3 grid, row 5 lies beyond it and the second (0, 0) lands on a taken place, so
    // both go into the note "2 well(s)", and "std" keeps A1. Used are A1 to B1, since B2 is not in
    // use: 4.
    std::vector<WellRecord> wells = {
        Well(0, 0, "std", {{"FAM", "Standard", 2.5f, 1}, {"VIC", "Unknown", 0, 0}}),
        Well(0, 1, hostile, {{hostile, "ntc", 0, 1}}),
        Well(0, 2, "", {{"gone", "Calibrator", 0, 1}}),
        Well(1, 0, "named only"),
        Well(1, 1, "off", {{"FAM", "Unknown", 0, 1}}, 0),
        Well(5, 0, "beyond"),
        Well(0, 0, "again"),
    };
    // "gone" and VIC are not listed. A3's first task is "gone", so it gets the grey of "detector
    // not listed"; A1 takes FAM's color from its first task and shows VIC as not used.
    std::vector<DetectorRecord> detectors = {Detector("FAM", "FAM", 0x00, 0x80, 0xFF),
                                             Detector(hostile, hostile, 0xF0, 0xF0, 0x20)};
    // The file name holds a byte that is not UTF-8 and markup characters; the title shows it as é
    // with the markup escaped.
    const std::string path = dir / "map\xE9<&>.qdx";
    // The code "none" leaves the grid to the header's 2 x 3.
    WritePlate(path, {"none", 2, 3}, &wells, detectors, "BC<1>");
    std::string svg = DrawOk(path, 640, 330);
    // This is an exact comparison, so any change of layout breaks it. At 640 x 330 the columns sit
    // 119 apart (99.5, 218.5, 337.5), wells have radius 50, and the mark letter comes from the
    // first task: S, N, O.
    EXPECT_EQ(svg, R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="640" height="330" viewBox="0 0 640 330" font-family="sans-serif">
<title>mapé&lt;&amp;&gt;.qdx</title>
<rect width="100%" height="100%" fill="white"/>
<text class="title" x="40" y="24" font-size="16">mapé&lt;&amp;&gt;.qdx  ·  barcode BC&lt;1&gt;  ·  6 wells (4 in use, 2 x 3)</text>
<text class="note" x="40" y="46" font-size="13" fill="#B00000">2 well(s) outside the grid or at a place already taken: not shown</text>
<rect class="plate" x="36" y="72" width="365" height="246" rx="6" fill="#F4F4F4" stroke="#888"/>
<g class="labels" font-size="14" fill="#444" text-anchor="middle">
<text class="column-label" x="99.5" y="67">1</text>
<text class="column-label" x="218.5" y="67">2</text>
<text class="column-label" x="337.5" y="67">3</text>
<text class="row-label" x="22" y="140.4">A</text>
<text class="row-label" x="22" y="259.4">B</text>
</g>
<g class="wells" stroke-width="1">
<circle class="well used" cx="99.5" cy="135.5" r="50" fill="#0080FF" stroke="#333"><title>A1: std
FAM: Standard, quantity 2.5
VIC: Unknown (not used)</title></circle>
<text class="mark" x="99.5" y="153" font-size="50" text-anchor="middle" fill="#FFFFFF" pointer-events="none">S</text>
<circle class="well used" cx="218.5" cy="135.5" r="50" fill="#F0F020" stroke="#333"><title>A2: &lt;b&gt;&amp;&quot;x'..é.ÿ
&lt;b&gt;&amp;&quot;x'..é.ÿ: ntc</title></circle>
<text class="mark" x="218.5" y="153" font-size="50" text-anchor="middle" fill="#000000" pointer-events="none">N</text>
<circle class="well used" cx="337.5" cy="135.5" r="50" fill="#A0A0A0" stroke="#333"><title>A3
gone: Calibrator</title></circle>
<text class="mark" x="337.5" y="153" font-size="50" text-anchor="middle" fill="#000000" pointer-events="none">O</text>
<circle class="well used" cx="99.5" cy="254.5" r="50" fill="#A0A0A0" stroke="#333"><title>B1: named only</title></circle>
<circle class="well unused" cx="218.5" cy="254.5" r="50" fill="none" stroke="#999" pointer-events="visible"><title>B2: off (not in use)
FAM: Unknown</title></circle>
<circle class="well unused" cx="337.5" cy="254.5" r="50" fill="none" stroke="#999" pointer-events="visible"><title>B3</title></circle>
</g>
<g class="legend" font-size="12" fill="#222">
<text x="427" y="84" font-weight="bold">Detectors (reporter)</text>
<g class="detector"><rect x="427" y="93" width="14" height="14" fill="#0080FF" stroke="#333"/><text x="447" y="104">FAM (FAM)</text></g>
<g class="detector"><rect x="427" y="113" width="14" height="14" fill="#F0F020" stroke="#333"/><text x="447" y="124">&lt;b&gt;&amp;&quot;x'..é.ÿ (&lt;b&gt;&amp;&quot;x'..é.ÿ)</text></g>
<rect x="427" y="133" width="14" height="14" fill="#A0A0A0" stroke="#333"/><text x="447" y="144">detector not listed, or none</text>
<text x="427" y="184" font-weight="bold">Task of the first detector</text>
<text x="434" y="204" text-anchor="middle" font-weight="bold">U</text><text x="447" y="204">unknown</text>
<text x="434" y="224" text-anchor="middle" font-weight="bold">S</text><text x="447" y="224">standard</text>
<text x="434" y="244" text-anchor="middle" font-weight="bold">N</text><text x="447" y="244">no-template control (NTC)</text>
<text x="434" y="264" text-anchor="middle" font-weight="bold">O</text><text x="447" y="264">other task</text>
<circle cx="434" cy="280" r="6" fill="none" stroke="#999"/><text x="447" y="284">not in use</text>
</g>
</svg>
)svg");
}

// The grid: by the plate code, else the header's rows and columns when
// sane, else as far as the wells reach (within 32 x 48), else 8 x 12; a
// document without a plate setup gets its empty grid and says so.
TEST_F(PlateSvg, GridOfEveryKindOfHeader) {
    // near reaches row index 2 and column 4, so a grid taken from the wells is 3 x 5. Of far, (31,
    // 47) just fits the 32 x 48 cap and (40, 60) is dropped into the note.
    std::vector<WellRecord> near = {Well(2, 4, "x")};
    std::vector<WellRecord> far = {Well(40, 60, "x"), Well(31, 47, "y")};
    std::vector<WellRecord> none;
    // rows and columns are the expected grid, and a null note means no note element at all.
    struct Case {
        const char* name;
        PlateShape shape;
        const std::vector<WellRecord>* wells;
        int rows, columns;
        size_t used;
        const char* note;
    } cases[] = {
        {"code 384", {"p3C ", 8, 12}, &near, 16, 24, 1, nullptr},
        {"header", {"none", 4, 6}, &near, 4, 6, 1, nullptr},
        {"wells", {"none", 0, 12}, &near, 3, 5, 1, nullptr},
        {"wells capped",
         {"none", 200, 60},
         &far,
         32,
         48,
         1,
         "1 well(s) outside the grid or at a place already taken: not shown"},
        {"nothing", {"none", 0, 0}, &none, 8, 12, 0, nullptr},
        {"no plate setup", {"p9C ", 8, 12}, nullptr, 8, 12, 0, "no plate setup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One path serves every case; WritePlate saves over it each time.
        const std::string path = dir / "grid.qdx";
        WritePlate(path, c.shape, c.wells);
        std::string svg = DrawOk(path);
        // Each place of the grid has exactly one circle, used or unused, so the prefix count
        // equals rows times columns.
        EXPECT_EQ(Occurrences(svg, "<circle class=\"well "), static_cast<size_t>(c.rows * c.columns));
        EXPECT_EQ(Occurrences(svg, "<circle class=\"well used\""), c.used);
        EXPECT_EQ(Texts(svg, "row-label").size(), static_cast<size_t>(c.rows));
        EXPECT_EQ(Texts(svg, "column-label").size(), static_cast<size_t>(c.columns));
        EXPECT_EQ(Texts(svg, "note"), c.note ? std::vector<std::string>{c.note} : std::vector<std::string>{});
    }
}

// What the plate dump tells apart gives a status and a failure, and no
// picture.
TEST_F(PlateSvg, UnreadableDocuments) {
    // 2000 'Z' bytes fail on the magic before anything else is read.
    WriteFile(dir / "wrong.qdx", std::string(2000, 'Z'));
    std::vector<WellRecord> wells = {Well(0, 0, "a", {{"FAM", "Unknown", 0, 1}})};
    WritePlate(dir / "cut.qdx", {"p9C ", 8, 12}, &wells, {Detector("FAM", "FAM", 1, 2, 3)});
    std::string bytes = ReadFile(dir / "cut.qdx");
    // Cutting the last 5 bytes shortens the detector list item, which is saved last: it declares
    // 105 bytes and finds 100.
    WriteFile(dir / "cut.qdx", bytes.substr(0, bytes.size() - 5));
    struct Case {
        const char* name;
        int status;
        const char* failure;
    } cases[] = {
        {"missing.qdx", QDX_READ_FAILED, "no such file"},
        {"wrong.qdx", QDX_READ_FAILED, "not a plate document (wrong magic)"},
        {"cut.qdx", QDX_BAD_ITEM, "truncated: item DETL declares 105 bytes, 100 remain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportResult r;
        // A document that cannot be read leaves the sink empty; missing.qdx is never created.
        EXPECT_EQ(DrawPlate(dir / c.name, &r), "");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.failure, c.failure);
    }
}

}  // namespace
}  // namespace dz::test
