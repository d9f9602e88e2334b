// One stored text reads the same in every output that decodes it: the XML
// dump, the picture, the report page, the JSON export, the tables and the
// summary. A text valid as UTF-8 throughout is UTF-8, any other is
// Windows-1252.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dorovodoz/dump/rxif_dump.h"
#include "dorovodoz/export/exports.h"
#include "dorovodoz/plate/plate_components.h"
#include "dorovodoz/plate/qdx_document.h"
#include "dorovodoz/plate/qdx_dump.h"
#include "dorovodoz/render/html.h"
#include "dorovodoz/render/svg.h"
#include "support/trace_fixtures.h"

namespace dz::test {
namespace {

// stored holds the raw bytes written to both files, and shown is the text every output must
// contain.
struct Case {
    const char* what;
    std::string stored;  // as the file holds it
    std::string shown;   // as every output shows it
};

// The rule is applied to the whole text. In the third case the trailing \xE5 makes it invalid
// UTF-8, so C3 A5 also reads as Windows-1252, giving Ã¥å; in the fourth the \x80 turns the UTF-8
// euro into three characters.
const Case kCases[] = {
    {"UTF-8", "r\xC3\xA5", "r\u00E5"},
    {"Windows-1252", "r\xE5", "r\u00E5"},
    {"Windows-1252 that is not UTF-8 throughout", "r\xC3\xA5\xE5", "r\u00C3\u00A5\u00E5"},
    {"the euro sign in each", "\xE2\x82\xAC \x80", "\u00E2\u201A\u00AC \u20AC"},
    {"the euro sign as UTF-8", "\xE2\x82\xAC", "\u20AC"},
};

// The XML form of the dump of path.
std::string DumpXml(const std::string& path, bool plate) {
    // The XML sink is shared, so it outlives the writer, and the inner block ends the writer's
    // life before the text is read.
    auto xml = std::make_shared<CMemorySink>();
    {
        CDORovodozOutput writer;
        // The text form goes to a sink that is thrown away; only the XML is checked.
        writer.SetTextSink(std::make_shared<CMemorySink>());
        writer.SetXMLSink(xml);
        writer.Init(1, 1, 0, 0, 1, 0, 0, CString(), CString(), path.c_str());
        plate ? QDXDump(const_cast<char*>(path.c_str()), writer) : RXIFDump(path.c_str(), &writer);
    }
    return xml->Text();
}

template <typename Export>
std::string Output(Export&& run) {
    CMemorySink sink;
    run(sink);
    return sink.Text();
}

TEST(StoredTexts, OneRuleInEveryOutput) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    UseFixedClock();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Both files are rewritten for each case under the same names.
        const std::string trace = dir / "t.fsa";
        {
            TraceBuilder b(trace);
            // The stored text goes into both the sample name and the dye name.
            b.PString("SMPL", 1, c.stored);
            b.PString("DyeN", 1, c.stored);
            b.Shorts("DATA", 9, {1, 5, 2, 7});
        }
        const std::string plate = dir / "p.qdx";
        {
            QDX2FileManager doc;
            PlateHeader& h = doc.Header();
            std::memcpy(h.magic, "QDX2", 4);
            std::memcpy(h.plateCode, "p9C ", 4);
            h.plateRows = 8;
            h.plateColumns = 12;
            std::vector<WellRecord> wells(1);
            wells[0].inUse = 1;
            // The single well carries the stored text as its name, with a FAM task so it counts as
            // used.
            wells[0].name = c.stored;
            wells[0].tasks.push_back({"FAM", "Unknown", 0.0f, 1});
            doc.AddItem(PlateSetupItem::FromWells(wells));
            ASSERT_EQ(doc.SaveDocument(plate.c_str()), QDX_OK);
        }
        CMemorySink channels, calls;
        const std::vector<std::pair<const char*, std::string>> outputs = {
            {"trace XML", DumpXml(trace, false)},
            {"trace JSON", Output([&](CMemorySink& s) { ExportJson(trace.c_str(), s); })},
            {"trace SVG", Output([&](CMemorySink& s) { DrawTraceSvg(trace.c_str(), s); })},
            {"trace page", Output([&](CMemorySink& s) { WriteTracePage(trace.c_str(), s); })},
            {"trace summary", SummaryLine(SummarizeFile(trace.c_str()))},
            {"plate XML", DumpXml(plate, true)},
            {"plate JSON", Output([&](CMemorySink& s) { ExportPlateJson(plate.c_str(), s); })},
            {"plate SVG", Output([&](CMemorySink& s) { DrawPlateSvg(plate.c_str(), s); })},
            {"plate page", Output([&](CMemorySink& s) { WritePlatePage(plate.c_str(), s); })},
            {"wells table", Output([&](CMemorySink& s) { ExportPlateWells(plate.c_str(), s); })},
        };
        // Each output must contain the shown form somewhere; on failure the whole output is
        // printed under its name.
        for (const auto& [name, text] : outputs)
            EXPECT_NE(text.find(c.shown), std::string::npos) << name << "\n" << text;
    }
}

}  // namespace
}  // namespace dz::test
