// Sample sheets made into plate documents: the document loads whole and its
// wells table gives the sheet's rows back; the same rows from memory; the
// faults a sheet can have, each naming its line and column (a row and
// column of rows from memory), with nothing written; detectors without a
// colour coloured apart; an existing document kept unless it is to be
// replaced; and the --make-plate front end's messages and exit status.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dorovodoz/exchange/plate_sheet.h"
#include "dorovodoz/exchange/rdml.h"
#include "dorovodoz/export/exports.h"
#include "dorovodoz/output/output.h"
#include "dorovodoz/plate/qdx_document.h"
#include "dorovodoz/plate/qdx_dump.h"
#include "exchange_fixtures.h"
#include "make_plate.h"
#include "support/tables.h"

namespace dz::test {
namespace {

// The sheet below, and the wells table rows it must give (well, row,
// column, name, detector, task, quantity), the wells without a detector
// task left out.
const char kSheet[] =
    "Well\tSample\tDetector\tReporter\tQuencher\tTask\tQuantity\tColor\tDescription\tBarcode\tOperator\n"
    "A1\tStd 1\tFAM target\tFAM\tNFQ\tstandard\t1000\t#0080ff\tfirst standard\tPL-7\tann\n"
    "A1\tStd 1\tVIC ref\tVIC\t\tSTANDARD\t1000\t#20C020\t\t\t\n"
    "\n"
    "a02\tCaf\xC3\xA9 & <co>\tFAM target\t\t\tunknown\t\t\t\t\t\n"
    "A2\t\tVIC ref\tVIC\t\tIPC\t\t\t\tPL-7\t\n"
    "H12\tNTC\tFAM target\tFAM\tNFQ\tNtc\t\t\t\t\t\n"
    "B3\tno task given\tFAM target\t\t\t\t\t\t\t\t\n";

// Rows come back in well order (A1, A2, B3, H12), not sheet order: H12 comes before B3 in the
// sheet. Row and column count from 1 here, so H12 is row 8, column 12. Task names come out in one
// spelling: "standard" and "STANDARD" become "Standard", "Ntc" becomes "NTC", and B3's empty task
// becomes "Unknown". An empty quantity reads "0". The sheet's "a02" is listed as A2, and its blank
// line gives no row.
const std::vector<std::vector<std::string>> kTable = {
    {"A1", "1", "1", "Std 1", "FAM target", "Standard", "1000"},
    {"A1", "1", "1", "Std 1", "VIC ref", "Standard", "1000"},
    {"A2", "1", "2", "Caf\xC3\xA9 & <co>", "FAM target", "Unknown", "0"},
    {"A2", "1", "2", "Caf\xC3\xA9 & <co>", "VIC ref", "IPC", "0"},
    {"B3", "2", "3", "no task given", "FAM target", "Unknown", "0"},
    {"H12", "8", "12", "NTC", "FAM target", "NTC", "0"},
};

// Each test gets a fresh fixture, so every test writes its files into its own temporary folder.
class PlateSheet : public ::testing::Test {
protected:
    // Every file the tests write goes here, apart from the files RunMakePlate is meant not to
    // make, which the last test looks for.
    TempDir dir;

    // The wells table of a document, the header and the wells without a
    // detector task left out; the number of wells in *wells.
    std::vector<std::vector<std::string>> UsedRows(const std::string& path, int* wells = nullptr) {
        // The wells table is exported into memory, so nothing but the document itself needs to be
        // on disk.
        CMemorySink sink;
        ExportResult r = ExportPlateWells(path.c_str(), sink);
        EXPECT_EQ(r.status, 0) << r.failure;
        // SplitTable's row 0 is the header, so the loop below starts at 1.
        std::vector<std::vector<std::string>> rows, all = dz::test::SplitTable(sink.Text());
        // The count is every table row below the header. A 96-well plate with two wells of two
        // tasks each gives 98.
        if (wells) *wells = static_cast<int>(all.size()) - 1;
        // Only full seven-cell rows whose detector cell (index 4) holds a name are kept.
        for (size_t i = 1; i < all.size(); ++i)
            if (all[i].size() == 7 && !all[i][4].empty()) rows.push_back(all[i]);
        return rows;
    }
};

// The sheet is made into a document twice: once as a template (.qdt) and once, with an upper-case
// extension, as a .QDX. The two differ only in the run type checked below.
TEST_F(PlateSheet, SheetToDocumentToWellsTable) {
    const std::string sheet = dir / "sheet.tsv";
    WriteFile(sheet, kSheet);
    // The extension alone chooses the run type: "plate.qdt" gives "Tmpl", and "plate.QDX" gives
    // "Real", so the extension test ignores case.
    for (const char* name : {"plate.qdt", "plate.QDX"}) {
        SCOPED_TRACE(name);
        const std::string out = dir / name;
        // No options are given, so the plate size comes from the wells. H12 is the farthest well,
        // so the plate has 96 wells.
        ExchangeResult r = MakePlate(sheet, out);
        ASSERT_TRUE(r.ok) << r.failure;
        // Operator is the sheet's only column that the plate has no place for, so it is the only
        // remark, and it does not stop the build.
        EXPECT_EQ(r.remarks, std::vector<std::string>{"column \"Operator\" is not used"});

        QDX2FileManager doc;
        std::string failure;
        // LoadPlateDocument returns 0 on success and puts its reason in failure otherwise.
        ASSERT_EQ(LoadPlateDocument(out.c_str(), doc, &failure), 0) << failure;
        EXPECT_TRUE(doc.GetDamage().empty());
        // Every well of the plate is present, not only the seven the sheet names.
        EXPECT_EQ(doc.GetWellCount(), 96);
        EXPECT_EQ(std::string(doc.Header().runType, 4), std::string(name) == "plate.qdt" ? "Tmpl" : "Real");
        // The sheet gives PL-7 on both A1 and A2. The same barcode twice is no conflict, and it
        // becomes the plate's barcode.
        EXPECT_EQ(std::string(doc.Header().barcode, doc.Header().barcodeLength), "PL-7");
        // A document made from a sheet holds no RAWa item.
        EXPECT_EQ(doc.FindItem("RAWa"), nullptr);

        // The plate dump finds it whole: the plate setup, the detectors and
        // the required dyes.
        QDXDumpResult dump{};
        {
            // Every sink of the writer is a memory sink, so the dump prints nothing to the console
            // or to files while the test runs.
            CDORovodozOutput writer;
            writer.SetConsoleSink(std::make_shared<CMemorySink>());
            writer.SetTextSink(std::make_shared<CMemorySink>());
            writer.SetXMLSink(std::make_shared<CMemorySink>());
            writer.Init(1, 1, 0, 0, 1, 1, 0, CString(), CString(), out.c_str());
            EXPECT_EQ(QDXDumpEx(out.c_str(), writer, &dump), 0);
        }
        // An empty failure text means the dump met nothing it could not read.
        EXPECT_EQ(QDXDumpFailure(dump), "");
        EXPECT_EQ(dump.loadStatus, 0);
        EXPECT_EQ(dump.items, 3);

        // wells starts at 0, so a missing count would show as a failed comparison rather than as a
        // leftover value.
        int wells = 0;
        auto rows = UsedRows(out, &wells);
        EXPECT_EQ(rows, kTable);
        EXPECT_EQ(wells, 96 + 2);  // every well of the plate; A1 and A2 have two rows

        std::vector<DetectorRecord> detectors;
        ASSERT_EQ(doc.GetDetectors(&detectors), QDX_OK);
        ASSERT_EQ(detectors.size(), 2u);
        EXPECT_EQ(detectors[0].name.str(), "FAM target");
        EXPECT_EQ(detectors[0].reporter.str(), "FAM");
        EXPECT_EQ(detectors[0].quencher.str(), "NFQ");
        // The sheet's "#0080ff" is stored as three bytes: 0x00, 0x80, 0xFF.
        EXPECT_EQ(detectors[0].color[0], 0x00);
        EXPECT_EQ(detectors[0].color[1], 0x80);
        EXPECT_EQ(detectors[0].color[2], 0xFF);
        EXPECT_EQ(detectors[1].reporter.str(), "VIC");
        auto* dyes = dynamic_cast<RequiredDyesList*>(doc.FindItem("RqDy"));
        ASSERT_NE(dyes, nullptr);
        // The dyes are the distinct reporters in order of first use. FAM is named four times but
        // is listed once.
        EXPECT_EQ(dyes->GetDyes(), (std::vector<CString>{"FAM", "VIC"}));

        // The setup is read back from the loaded document. Its rows and columns count from 0, so
        // A1 is (0, 0) and A2 is (0, 1).
        const PlateSetup setup = PlateSetupFromDocument(doc);
        for (const WellRecord& w : setup.wells) {
            if (w.row == 0 && w.column == 0) {
                EXPECT_EQ(w.description, "first standard");
            }
            if (w.row == 0 && w.column == 1) {
                // The sheet's UTF-8 "é" (bytes C3 A9) is stored as the single byte E9.
                EXPECT_EQ(w.name, "Caf\xE9 & <co>");  // Windows-1252 in the document
            }
            // A well is in use exactly when it has tasks. H12 is used, while a well the sheet
            // never names, such as A3, is not.
            EXPECT_EQ(w.inUse, w.tasks.empty() ? 0 : 1);
        }
    }
}

// Lower-case and British-spelt headers, quantities written "1e3" and "1000.0", "A02", and a last
// line without a line end all give the same table as kSheet.
TEST_F(PlateSheet, QuotedCommaSeparatedSheetGivesTheSameDocument) {
    // The same table, comma-separated with quoted cells, CR LF line ends, a
    // byte-order mark and a Windows-1252 sheet's bytes.
    const std::string csv =
        "\xEF\xBB\xBFwell,sample,detector,reporter,quencher,task,quantity,colour,description,barcode\r\n"
        "A1,Std 1,FAM target,FAM,NFQ,standard,1e3,#0080FF,\"first standard\",PL-7\r\n"
        "A1,\"Std 1\",VIC ref,VIC,,Standard,1000.0,#20c020,,\r\n"
        "A02,\"Caf\xC3\xA9 & <co>\",FAM target,,,unknown,,,,\r\n"
        "A2,,VIC ref,VIC,,ipc,,,,\r\n"
        "H12,NTC,FAM target,FAM,NFQ,NTC,,,,\r\n"
        "B3,\"no task given\",\"FAM target\",,,,,,,";
    // The BOM, the CR LF ends and the quotes must not reach any cell, or the table below would
    // differ.
    WriteFile(dir / "sheet.csv", csv);
    ASSERT_TRUE(MakePlate(dir / "sheet.csv", dir / "plate.qdt").ok);
    EXPECT_EQ(UsedRows(dir / "plate.qdt"), kTable);

    // Dropping the three BOM bytes and turning "é" into the single byte E9 gives a sheet that is
    // not UTF-8. It must still read as the same table.
    std::string legacy = csv.substr(3);
    legacy.replace(legacy.find("\xC3\xA9"), 2, "\xE9");
    WriteFile(dir / "legacy.csv", legacy);
    ASSERT_TRUE(MakePlate(dir / "legacy.csv", dir / "legacy.qdt").ok);
    EXPECT_EQ(UsedRows(dir / "legacy.qdt"), kTable);
}

// Parsing the text and passing the already split rows must give byte-identical documents. So the
// row path adds nothing and loses nothing, such as order, normalising or defaults.
TEST_F(PlateSheet, RowsFromMemoryAsFromText) {
    PlateSetup fromText, fromRows;
    ASSERT_TRUE(ParsePlateSheet(kSheet, PlateSheetOptions(), &fromText).ok);
    auto table = dz::test::SplitTable(kSheet);
    std::vector<std::string> columns = table.front();
    std::vector<std::vector<std::string>> rows(table.begin() + 1, table.end());
    ExchangeResult r = PlateSetupFromRows(columns, rows, PlateSheetOptions(), &fromRows);
    ASSERT_TRUE(r.ok) << r.failure;
    const std::string a = dir / "text.qdt", b = dir / "rows.qdt";
    ASSERT_TRUE(WritePlateDocument(fromText, a).ok);
    ASSERT_TRUE(WritePlateDocument(fromRows, b).ok);
    EXPECT_EQ(ReadFile(a), ReadFile(b));

    // A fault names the row (from 0); its line counts the header as line 1.
    rows[4][5] = "bogus";
    r = PlateSetupFromRows(columns, rows, PlateSheetOptions(), &fromRows);
    EXPECT_EQ(r.failure, "row 4, column task: unknown task \"bogus\"");
    EXPECT_EQ(r.line, 6);
}

// Rows from memory have no lines and no separators: their faults speak of
// rows (from 0) and columns.
TEST_F(PlateSheet, FaultsOfRowsFromMemory) {
    using Rows = std::vector<std::vector<std::string>>;
    // One fault per case. Columns are matched ignoring case ("well" and "Well" clash), a row of
    // only empty or blank cells counts as no row, and a repeat points back to the row where the
    // pair was first named.
    struct Case {
        const char* name;
        std::vector<std::string> columns;
        Rows rows;
        std::string failure;
    } cases[] = {
        {"no well column", {"sample", "detector"}, {{"s", "D"}}, "column well: the rows have no well column"},
        {"no rows", {"well", "detector"}, {}, "there are no rows"},
        {"only empty rows", {"well", "detector"}, {{"", " "}}, "there are no rows"},
        {"a column named twice",
         {"well", "detector", "Well"},
         {{"A1", "D", "A2"}},
         "column well: the column is named twice"},
        {"a repeat",
         {"well", "detector"},
         {{"A1", "D"}, {"B1", "D"}, {"A1", "D"}},
         "row 2, column detector: well A1 names detector \"D\" again (row 0)"},
        {"a conflict",
         {"well", "detector", "reporter"},
         {{"A1", "D", "FAM"}, {"A2", "D", "VIC"}},
         "row 1, column reporter: detector \"D\" has reporter \"FAM\" (row 0), not \"VIC\""},
    };
    // Each case starts from a fresh setup, so no case depends on what an earlier one parsed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlateSetup setup;
        ExchangeResult r = PlateSetupFromRows(c.columns, c.rows, PlateSheetOptions(), &setup);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.failure, c.failure);
    }
}

// A detector the sheet gives no colour gets one of a palette, none given
// twice while the palette lasts, passing over the colours the sheet gave.
TEST_F(PlateSheet, DetectorsWithoutColourAreColouredApart) {
    // The palette has ten colours, as the last case lists them. The eleventh and twelfth detectors
    // start over at its first two. A given colour, even black (all zero bytes), is kept as given,
    // and a palette colour already given is skipped by the others.
    struct Case {
        const char* name;
        std::string sheet;
        std::vector<std::string> colours;  // the detectors', in their order
    } cases[] = {
        {"none given", "well\tdetector\nA1\ta\nA1\tb\nA1\tc\n", {"1F77B4", "FF7F0E", "2CA02C"}},
        {"one given, the palette's first",
         "well\tdetector\tcolor\nA1\ta\t\nA1\tb\t#1f77b4\nA1\tc\t\n",
         {"FF7F0E", "1F77B4", "2CA02C"}},
        {"black given", "well\tdetector\tcolor\nA1\ta\t#000000\nA1\tb\t\n", {"000000", "1F77B4"}},
        {"more than ten",
         "well\tdetector\n" +
             [] {
                 // Twelve detectors, a to l, all in well A1. One well may hold many detectors.
                 std::string rows;
                 for (char d = 'a'; d <= 'l'; ++d) rows += std::string("A1\t") + d + "\n";
                 return rows;
             }(),
         {"1F77B4", "FF7F0E", "2CA02C", "D62728", "9467BD", "8C564B", "E377C2", "7F7F7F", "BCBD22", "17BECF", "1F77B4",
          "FF7F0E"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlateSetup setup;
        ExchangeResult r = ParsePlateSheet(c.sheet, PlateSheetOptions(), &setup);
        ASSERT_TRUE(r.ok) << r.failure;
        std::vector<std::string> colours;
        for (const DetectorRecord& d : setup.detectors) {
            // Six hex digits and the terminating zero fit in eight bytes. %02X writes upper case,
            // so the sheet's "#1f77b4" compares as "1F77B4".
            char hex[8];
            std::snprintf(hex, sizeof hex, "%02X%02X%02X", d.color[0], d.color[1], d.color[2]);
            colours.push_back(hex);
        }
        EXPECT_EQ(colours, c.colours);
    }
}

// With no option, any well beyond row H or column 12 makes the plate 384 wells: I1 by its row, A13
// by its column. P24, the last well, still fits. An option of 384 makes the plate 384 wells even
// when it names only A1.
TEST_F(PlateSheet, PlateSizeFromTheWellsOrTheOption) {
    struct Case {
        const char* wells;
        int option;
        int expected;
    } cases[] = {{"A1 H12", 0, 96}, {"A1 I1", 0, 384}, {"A13", 0, 384}, {"P24", 0, 384}, {"A1", 384, 384}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wells);
        std::string sheet = "well\tdetector\n";
        std::istringstream names(c.wells);
        // Each whitespace-separated well name becomes one row with detector D.
        for (std::string w; names >> w;) sheet += w + "\tD\n";
        PlateSheetOptions options;
        options.plate = c.option;
        PlateSetup setup;
        ASSERT_TRUE(ParsePlateSheet(sheet, options, &setup).ok);
        EXPECT_EQ(setup.WellCount(), c.expected);
        const std::string out = dir / "p.qdt";
        // The third argument lets the document replace the file of the previous case, since every
        // case writes p.qdt. Without it the write fails with EEXIST, as the last tests show.
        ASSERT_TRUE(WritePlateDocument(setup, out, true).ok);
        QDX2FileManager doc;
        ASSERT_EQ(LoadPlateDocument(out.c_str(), doc, nullptr), 0);
        EXPECT_EQ(doc.GetWellCount(), c.expected);
    }
}

// Each fault names its line and column, and no document is written: a new
// one does not appear, an old one stays as it was.
TEST_F(PlateSheet, FaultySheetsWriteNothing) {
    // Eight columns, so each row below carries seven tabs.
    const std::string header = "well\tsample\tdetector\treporter\ttask\tquantity\tcolor\tbarcode\n";
    // good.substr(0, 5) is "A1\ts\t". The unknown-task case builds on it a second A1 row with
    // detector E, so only its task is wrong.
    const std::string good = "A1\ts\tD\tFAM\tunknown\t\t\t\n";
    struct Case {
        const char* name;
        std::string sheet;
        int plate;
        std::string failure;
    } cases[] = {
        {"a well outside the plate", header + good + "I1\ts\tD\t\t\t\t\t\n", 96,
         "line 3, column well: well \"I1\" lies outside the 96-well plate"},
        {"a well beyond P24", header + good + "Q1\ts\tD\t\t\t\t\t\n", 0,
         "line 3, column well: well \"Q1\" lies outside the 384-well plate"},
        {"no well name", header + "A0\ts\tD\t\t\t\t\t\n", 0, "line 2, column well: \"A0\" is not a well (A1 to P24)"},
        {"an empty well", header + "\ts\tD\t\t\t\t\t\n", 0, "line 2, column well: no well"},
        {"a well and detector twice", header + good + "B1\ts\tD\t\t\t\t\t\n" + "a1\ts\tD\t\t\t\t\t\n", 0,
         "line 4, column detector: well A1 names detector \"D\" again (line 2)"},
        {"an unknown task", header + good + good.substr(0, 5) + "E\tFAM\tfoo\t\t\t\n", 0,
         "line 3, column task: unknown task \"foo\""},
        {"a quantity that is no number", header + "A1\ts\tD\tFAM\tstandard\tabc\t\t\n", 0,
         "line 2, column quantity: quantity \"abc\" is not a number"},
        {"a quantity that is infinite", header + "A1\ts\tD\tFAM\tstandard\tinf\t\t\n", 0,
         "line 2, column quantity: quantity \"inf\" is not a number"},
        {"a hexadecimal quantity", header + "A1\ts\tD\tFAM\tstandard\t0x10\t\t\n", 0,
         "line 2, column quantity: quantity \"0x10\" is not a number"},
        {"a negative quantity", header + "A1\ts\tD\tFAM\tstandard\t-5\t\t\n", 0,
         "line 2, column quantity: quantity \"-5\" is negative"},
        {"a standard without quantity", header + "A1\ts\tD\tFAM\tStandard\t\t\t\n", 0,
         "line 2, column quantity: a standard needs a quantity"},
        {"a detector given two reporters", header + good + "B1\tt\tD\tVIC\t\t\t\t\n", 0,
         "line 3, column reporter: detector \"D\" has reporter \"FAM\" (line 2), not \"VIC\""},
        {"a well given two samples", header + good + "A1\tother\tE\t\t\t\t\t\n", 0,
         "line 3, column sample: well A1 has sample \"s\" (line 2), not \"other\""},
        {"two barcodes", header + "A1\ts\tD\t\t\t\t\tX1\n" + "A2\ts\tD\t\t\t\t\tX2\n", 0,
         "line 3, column barcode: the plate has barcode \"X1\" (line 2), not \"X2\""},
        {"a barcode too long", header + "A1\ts\tD\t\t\t\t\t" + std::string(32, 'b') + "\n", 0,
         "line 2, column barcode: barcode \"" + std::string(32, 'b') + "\" is longer than 31 bytes"},
        {"a colour that is no colour", header + "A1\ts\tD\t\t\t\tred\t\n", 0,
         "line 2, column color: colour \"red\" is not #RRGGBB"},
        {"a character Windows-1252 lacks", header + "A1\t\xCE\xB1\tD\t\t\t\t\t\n", 0,
         "line 2, column sample: \"\xCE\xB1\" holds a character that a plate document (Windows-1252) cannot hold"},
        {"a control character", header + "A1\ts\tD\t\t\t\t\t" + std::string("x\0", 2) + "\n", 0,
         "line 2, column barcode: the cell holds a control character"},
        {"no well column", "sample\tdetector\ns\tD\n", 0,
         "line 1, column well: the header names no well column (columns are separated by tabs or commas)"},
        {"no detector column", "well,probe\nA1,D\n", 0,
         "line 1, column detector: the header names no detector column (columns are separated by tabs or commas)"},
        {"a column named twice", "well\tdetector\tWell\nA1\tD\tA2\n", 0,
         "line 1, column well: the column is named twice"},
        {"a quote not closed", header + "A1\t\"s\tD\n\nA2\ts\tD\n", 0, "line 2: a quoted cell is not closed"},
        {"a fault after a quoted line break", header + "A1\t\"two\nlines\"\tD\t\t\t\t\t\nA2\ts\tD\t\tfoo\t\t\t\n", 0,
         "line 4, column task: unknown task \"foo\""},
        {"no rows", header + "\n\n", 0, "line 1: the sheet holds no rows below its header"},
        {"an empty sheet", "", 0, "line 1: the sheet is empty"},
    };
    // out never exists. kept is rewritten with a text before each case, so each case can show it
    // left untouched.
    const std::string out = dir / "out.qdt", kept = dir / "kept.qdx";
    const std::string before = "an older document";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sheet = dir / "sheet.txt";
        WriteFile(sheet, c.sheet);
        WriteFile(kept, before);
        MakePlateOptions options;
        options.plate = c.plate;
        options.overwrite = true;  // even so, a faulty sheet leaves the old one
        // A faulty sheet is refused in the same way whether OUT is new or already exists.
        for (const std::string& target : {out, kept}) {
            ExchangeResult r = MakePlate(sheet, target, options);
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.failure, c.failure);
            // The fault is the sheet's, so the path given is the sheet's, not the document's.
            EXPECT_EQ(r.path, sheet);
        }
        EXPECT_FALSE(Exists(out));
        EXPECT_EQ(ReadFile(kept), before);
        // The line and column are told apart too.
        PlateSetup setup;
        PlateSheetOptions sheetOptions;
        sheetOptions.plate = c.plate;
        ExchangeResult parsed = ParsePlateSheet(c.sheet, sheetOptions, &setup);
        EXPECT_EQ("line " + std::to_string(parsed.line) + (parsed.column.empty() ? "" : ", column " + parsed.column),
                  c.failure.substr(0, c.failure.find(':')));
    }
}

// Each refusal comes before anything is written, so p.qdt never appears. The path names whatever
// the fault is about: the output name, the source, or nothing for a plate size that belongs to
// neither.
TEST_F(PlateSheet, MakePlateRefusals) {
    const std::string sheet = dir / "sheet.tsv";
    WriteFile(sheet, kSheet);
    struct Case {
        const char* name;
        std::string source, out;
        int plate;
        std::string runId;
        std::string path, failure;
    } cases[] = {
        {"a name of no plate document", sheet, dir / "plate.txt", 0, "", dir / "plate.txt",
         "a plate document is named .qdt (a template) or .qdx"},
        {"a plate of another size", sheet, dir / "p.qdt", 48, "", "", "a plate holds 96 or 384 wells, not 48"},
        {"a run of a sheet", sheet, dir / "p.qdt", 0, "r1", sheet,
         "a sample sheet has no runs to choose from (a run goes with an RDML file)"},
        {"a plate document as source", std::string(DZ_SOURCE_DIR) + "/examples/plate_96.qdt", dir / "p.qdt", 0, "",
         std::string(DZ_SOURCE_DIR) + "/examples/plate_96.qdt", "a plate document, not a sample sheet or an RDML file"},
        {"a missing source", dir / "none.tsv", dir / "p.qdt", 0, "", dir / "none.tsv", "no such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakePlateOptions options;
        options.plate = c.plate;
        options.runId = c.runId;
        ExchangeResult r = MakePlate(c.source, c.out, options);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.path, c.path);
        EXPECT_EQ(r.failure, c.failure);
        EXPECT_FALSE(Exists(dir / "p.qdt"));
    }
    // The output may not replace the source, even by another name.
    const std::string named = dir / "sheet.qdt";
    // The source is a sample sheet under a .qdt name. The link below gives OUT a different name
    // that leads to the same file.
    WriteFile(named, kSheet);
    // Comparing names alone would miss this; the two must be found to be one file.
    ASSERT_EQ(::symlink(named.c_str(), (dir / "link.qdt").c_str()), 0);
    ExchangeResult r = MakePlate(named, dir / "link.qdt");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure, "is the source itself, which the plate document would replace");
    EXPECT_EQ(ReadFile(named), kSheet);
    MakePlateOptions overwrite;
    overwrite.overwrite = true;
    // Being allowed to overwrite does not cover the source: the refusal and the untouched sheet
    // are the same as without it.
    r = MakePlate(named, dir / "link.qdt", overwrite);
    EXPECT_EQ(r.failure, "is the source itself, which the plate document would replace");
    EXPECT_EQ(ReadFile(named), kSheet);
}

// A file OUT names is kept (EEXIST) unless it is to be replaced: told
// before the source is read, and again when the document would take the
// name, so that a file made in between is kept too.
TEST_F(PlateSheet, ExistingDocumentIsKeptUnlessReplaced) {
    // out is rewritten with old before each case, so "replaced" is seen by its content changing.
    const std::string sheet = dir / "sheet.tsv", out = dir / "plate.qdx", old = "a document with readings";
    WriteFile(sheet, kSheet);
    struct Case {
        const char* name;
        std::string source;
        bool overwrite;
        bool ok;
        std::string failure;
    } cases[] = {
        {"kept", sheet, false, false, "the file exists already"},
        {"kept before the source is read", dir / "missing.tsv", false, false, "the file exists already"},
        {"replaced", sheet, true, true, ""},
    };
    // "kept before the source is read" names a missing source, yet reports the existing file and
    // not "no such file". So OUT is checked before the source is opened.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(out, old);
        MakePlateOptions options;
        options.overwrite = c.overwrite;
        ExchangeResult r = MakePlate(c.source, out, options);
        EXPECT_EQ(r.ok, c.ok) << r.failure;
        EXPECT_EQ(r.failure, c.failure);
        // A kept file is reported with EEXIST; success leaves error at 0.
        EXPECT_EQ(r.error, c.ok ? 0 : EEXIST);
        EXPECT_EQ(ReadFile(out) == old, !c.ok);
    }

    // At the moment of putting it in place: a name taken by then (a file, a
    // dangling link, a folder) is kept, and no part file is left beside it.
    PlateSetup setup;
    // The setup is parsed once. Writing it straight into taken names tests the final check, which
    // MakePlate's early check cannot reach.
    ASSERT_TRUE(ParsePlateSheet(kSheet, PlateSheetOptions(), &setup).ok);
    TempDir place;
    WriteFile(place / "file.qdt", old);
    // A link to a name that does not exist still takes its own name, and is kept.
    ASSERT_EQ(::symlink("nowhere", (place / "link.qdt").c_str()), 0);
    ASSERT_EQ(::mkdir((place / "folder.qdt").c_str(), 0755), 0);
    for (const char* name : {"file.qdt", "link.qdt", "folder.qdt"}) {
        SCOPED_TRACE(name);
        // No replace flag, so each taken name must be refused.
        ExchangeResult r = WritePlateDocument(setup, place / name);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, EEXIST);
        EXPECT_EQ(r.failure, "the file exists already");
    }
    EXPECT_EQ(ReadFile(place / "file.qdt"), old);
    // Only the three names that were there before may be listed: a failed write leaves no extra
    // file in the folder.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(place.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"file.qdt", "folder.qdt", "link.qdt"}));
    // With the replace flag the same write succeeds and the old text is gone.
    ASSERT_TRUE(WritePlateDocument(setup, place / "file.qdt", true).ok);
    EXPECT_NE(ReadFile(place / "file.qdt"), old);
}

// --make-plate from an RDML file: the export of a plate made from a sheet
// makes the same plate again, on a 384-well plate when asked.
TEST_F(PlateSheet, MakePlateFromRdml) {
    WriteFile(dir / "sheet.tsv", kSheet);
    ASSERT_TRUE(MakePlate(dir / "sheet.tsv", dir / "first.qdt").ok);
    // Closing the sink must succeed before first.rdml is read back below.
    CFileSink sink(dir / "first.rdml");
    ASSERT_EQ(ExportRdml((dir / "first.qdt").c_str(), sink).status, 0);
    ASSERT_EQ(sink.Close(), 0);

    // The RDML file holds one run, so no run id is needed, and the plate size again comes from the
    // wells: 96.
    ExchangeResult r = MakePlate(dir / "first.rdml", dir / "second.qdx");
    ASSERT_TRUE(r.ok) << r.failure;
    EXPECT_EQ(UsedRows(dir / "second.qdx"), kTable);
    QDX2FileManager second;
    ASSERT_EQ(LoadPlateDocument((dir / "second.qdx").c_str(), second, nullptr), 0);
    EXPECT_EQ(std::string(second.Header().barcode, second.Header().barcodeLength), "PL-7");  // the run's id

    MakePlateOptions options;
    // Asking for 384 wells keeps the wells where they were. The table is unchanged, and only the
    // number of wells grows, to 384 + 2 rows.
    options.plate = 384;
    options.runId = "PL-7";
    r = MakePlate(dir / "first.rdml", dir / "third.qdt", options);
    ASSERT_TRUE(r.ok) << r.failure;
    int wells = 0;
    EXPECT_EQ(UsedRows(dir / "third.qdt", &wells), kTable);
    EXPECT_EQ(wells, 384 + 2);

    // An unknown run id lists the runs there are, and nothing is written.
    options.runId = "other";
    r = MakePlate(dir / "first.rdml", dir / "fourth.qdt", options);
    EXPECT_EQ(r.failure, "no run \"other\" (its runs: \"PL-7\")");
    EXPECT_FALSE(Exists(dir / "fourth.qdt"));
}

// What tracelet says: "tracelet: PATH: ..." and exit status 2 on failure,
// remarks unless silent, 0 when the document was written; an existing OUT
// kept unless forced; OUT placed in the output folder, which is made.
TEST_F(PlateSheet, FrontEndMessagesAndStatus) {
    const std::string bad = dir / "bad.tsv", good = dir / "good.tsv", old = dir / "old.qdt";
    WriteFile(bad, "well\tdetector\ttask\nA1\tD\tunknown\nA2\tD\tfoo\n");
    WriteFile(good, "well\tdetector\textra\nA1\tD\tx\n");
    struct Case {
        std::string source, out, folder;
        bool silent, force;
        int status;
        std::string written, said;
    } cases[] = {
        {bad, "out.qdt", "", false, false, 2, "", "tracelet: " + bad + ": line 3, column task: unknown task \"foo\"\n"},
        {bad, "out.qdt", "", true, false, 2, "", "tracelet: " + bad + ": line 3, column task: unknown task \"foo\"\n"},
        {good, dir / "out.qdt", "", false, false, 0, dir / "out.qdt",
         "tracelet: " + good + ": column \"extra\" is not used\n"},
        {good, dir / "out.qdt", "", true, false, 0, dir / "out.qdt", ""},
        {good, old, "", true, false, 2, "", "tracelet: " + old + ": the file exists already (--force replaces it)\n"},
        {good, old, "", true, true, 0, old, ""},
        {good, "elsewhere/out.qdt", dir / "sub/folder", true, false, 0, dir / "sub/folder/out.qdt", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        // old is restored before each case, because the forced case replaces it and the check at
        // 686 then removes it.
        WriteFile(old, "an older document");
        MakePlateOptions options;
        options.overwrite = c.force;
        ::testing::internal::CaptureStderr();
        // The first argument is the program name that starts each message. Status 2 is a failure
        // and 0 a written document. Silence drops remarks but never failures.
        int status = RunMakePlate("tracelet", c.source, c.out, c.folder, options, c.silent);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.said);
        EXPECT_EQ(status, c.status);
        if (!c.written.empty()) {
            QDX2FileManager doc;
            EXPECT_EQ(LoadPlateDocument(c.written.c_str(), doc, nullptr), 0);
            // The written document is removed, so the check below for dir/out.qdt holds for the
            // next case too.
            std::remove(c.written.c_str());
        }
        EXPECT_FALSE(Exists(dir / "out.qdt"));
        // A relative OUT must not appear in the working directory when the sheet fails.
        EXPECT_FALSE(Exists("out.qdt"));
    }
    // The last case must leave old as it was, since its document goes into the output folder
    // instead.
    EXPECT_EQ(ReadFile(old), "an older document");
}

}  // namespace
}  // namespace dz::test
