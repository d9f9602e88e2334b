// Documents that are odd or damaged: items stored with no data, lists whose
// count promises more children than they hold, and items whose L runs past
// the end of the file. Through the document, LoadPlateDocument and the dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dorovodoz/plate/qdx_document.h"
#include "dorovodoz/plate/qdx_dump.h"
#include "item_bytes.h"
#include "support/temp_dir.h"

namespace dz::test {
namespace {

// The header of every document here: a 96-well plate, no items (with more
// rows, an offset table that reaches past 1024 bytes).
ByteVector HeaderImage(uint16_t rows = 8) {
    QDX2FileManager doc;
    PlateHeader& h = doc.Header();
    std::memcpy(h.magic, "QDX2", 4);
    h.versionMajor = 2;
    std::memcpy(h.assayType, "AbsQ", 4);
    std::memcpy(h.plateCode, "p9C ", 4);
    h.plateRows = rows;
    h.plateColumns = 12;
    h.offsetTable.assign(rows, PlateHeader::kEmptyOffset);
    CMemFile file;
    EXPECT_EQ(doc.SaveItems(&file), QDX_OK);
    return file.GetData();
}

ByteVector Document(const std::vector<ByteVector>& items) {
    PlateBytes bytes;
    bytes.Append(HeaderImage());
    for (const ByteVector& item : items) bytes.Append(item);
    return bytes.Bytes();
}

ByteVector Long(const char* tag, uint32_t value) { return ItemImage(tag, PlateBytes().U32(value).Bytes()); }

// A list's data: its count, the fields after it, then the children.
ByteVector ListData(uint16_t count, const std::vector<ByteVector>& children, const ByteVector& fixed = {}) {
    PlateBytes bytes;
    bytes.U16(count).Append(fixed);
    for (const ByteVector& child : children) bytes.Append(child);
    return bytes.Bytes();
}

// A well's row, column and in-use flag.
ByteVector CellFields(uint16_t row, uint16_t column) { return PlateBytes().U16(row).U16(column).U8(1).Bytes(); }

struct Dumped {
    std::string text, xml;
    QDXDumpResult result{};
};

// The dump without its header section, text and XML from the data section on.
Dumped DumpOf(const std::string& path) {
    auto text = std::make_shared<CMemorySink>(), xml = std::make_shared<CMemorySink>();
    Dumped d;
    {
        ScopedEnv epoch("SOURCE_DATE_EPOCH", "1700000000");
        CDORovodozOutput writer;
        writer.SetTextSink(text);
        writer.SetXMLSink(xml);
        writer.Init(1, 1, 0, 0, 1, 0, 0, CString(), CString(), path.c_str());
        EXPECT_EQ(QDXDumpEx(path.c_str(), writer, &d.result), 0);
    }
    d.text = text->Text();
    d.xml = xml->Text();
    d.text = d.text.substr(d.text.find("\n", d.text.find("Data_Source_Last_Modified")) + 1);
    d.xml = d.xml.substr(d.xml.find("</Properties>\n") + 14);
    return d;
}

// What each reader of a file says of it: LoadPlateDocument's code and
// words, and the dump's result and failure words.
struct Verdict {
    int status = 0;
    std::string failure;
    int items = 0;
    Dumped dump;
    std::string dumpFailure;
    bool unreadable = true;
};

Verdict Judge(const TempDir& dir, const ByteVector& bytes) {
    const std::string path = dir / "damaged.qdx";
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
    Verdict v;
    QDX2FileManager doc;
    v.status = LoadPlateDocument(path.c_str(), doc, &v.failure);
    v.items = doc.GetItemCount();
    v.dump = DumpOf(path);
    v.dumpFailure = QDXDumpFailure(v.dump.result, &v.unreadable);
    return v;
}

// Items of every class stored with L = 0 are saved as they were read: the
// tag and L = 0, nothing more.
TEST(PlateDamage, ZeroLengthItemsAreSavedAsRead) {
    const char* const tags[] = {"VERS", "PCRV", "PRER", "QANT", "NAME", "TPro", "TCex", "COLR", "SPCH", "SPEC",
                                "GLBL", "DETX", "MARK", "ADCe", "ADPl", "DETL", "MRKL", "RqDy", "CALI", "CALU",
                                "MPLC", "RQPl", "CELL", "CELS", "BKGD", "PDYE", "PDY5", "RAWa", "RW32", "RAWe",
                                "EvFX", "EvVR", "VExp", "FLTM", "Expt", "FNam", "MAtr", "WXYZ"};
    for (const char* tag : tags) {
        SCOPED_TRACE(tag);
        ByteVector bytes = Document({ItemImage(tag, {}), Long("TSMP", 7)});
        // A save records in the header where "TPro" and "RAWa" end (at
        // offsets 24 and 68): the fixture holds those ends already.
        const ByteVector end = PlateBytes().U32(1024 + 8).Bytes();
        if (std::strcmp(tag, "TPro") == 0) std::copy(end.begin(), end.end(), bytes.begin() + 24);
        if (std::strcmp(tag, "RAWa") == 0) std::copy(end.begin(), end.end(), bytes.begin() + 68);
        QDX2FileManager doc;
        ASSERT_EQ(LoadDocument(doc, bytes), QDX_OK);
        EXPECT_EQ(doc.GetDamage(), "");
        const bool known = PlateTagIndex(tag) >= 0;
        ASSERT_EQ(doc.GetItemCount(), known ? 2 : 1);
        if (known) {
            const auto* item = static_cast<PlateItem*>(doc.Items().GetHead());
            EXPECT_EQ(item->TagText(), tag);
            EXPECT_EQ(item->GetLength(), 0u);
        }
        EXPECT_EQ(SavedDocument(doc), bytes);
    }
}

// Inside lists too: an empty detector in the detectors, an empty name in a
// detector, an empty well in the plate setup, an empty embedded plate.
TEST(PlateDamage, ZeroLengthChildrenAreSavedAsRead) {
    const ByteVector detector = ItemImage("DETX", ListData(2, {ItemImage("DETN", {}), ItemImage("DASB", {})}));
    const ByteVector bytes = Document({
        ItemImage("DETL", ListData(2, {ItemImage("DETX", {}), detector})),
        ItemImage("CELS", ListData(2, {ItemImage("CELL", {}), ItemImage("CELL", ListData(0, {}, CellFields(0, 1)))})),
        ItemImage("MPLC", ListData(1, {ItemImage("RQPl", {})})),
    });
    QDX2FileManager doc;
    ASSERT_EQ(LoadDocument(doc, bytes), QDX_OK);
    ASSERT_EQ(doc.GetItemCount(), 3);
    auto* setup = static_cast<PlateSetupItem*>(doc.FindItem("CELS"));
    ASSERT_NE(setup, nullptr);
    ASSERT_EQ(setup->GetWellCount(), 2);
    EXPECT_EQ(setup->GetWell(0)->GetLength(), 0u);
    EXPECT_EQ(SavedDocument(doc), bytes);
}

// A list stored empty gets its count back with its first child: L is that
// of a new list with the child (2 + 12), and so are the bytes written.
TEST(PlateDamage, ChildAddedToAListStoredEmpty) {
    ItemList list("SPEC");
    ASSERT_EQ(ReadItemBytes(list, ItemImage("SPEC", {})), QDX_OK);
    ASSERT_EQ(WrittenBytes(list), ItemImage("SPEC", {}));
    list.AddChild(new LongItem("VERS", 3));
    EXPECT_EQ(list.GetLength(), 14u);
    EXPECT_EQ(WrittenBytes(list), ItemImage("SPEC", ListData(1, {Long("VERS", 3)})));
    PlateSetupItem setup;
    ASSERT_EQ(ReadItemBytes(setup, ItemImage("CELS", {})), QDX_OK);
    ASSERT_EQ(WrittenBytes(setup), ItemImage("CELS", {}));
    setup.AddWell(new CellComplexItem);
    EXPECT_EQ(setup.GetLength(), 2u + 15u);
    EXPECT_EQ(WrittenBytes(setup),
              ItemImage("CELS", ListData(1, {ItemImage("CELL", ListData(0, {}, CellFields(0, 0)))})));
}

// Every list class whose count promises more children than its L holds:
// the load stops with QDX_BAD_ITEM, the list is not kept, the item before
// it is, and every reader gives the same words.
TEST(PlateDamage, ListsPromisingMoreChildrenThanTheyHold) {
    const ByteVector vers = Long("VERS", 1), tsmp = Long("TSMP", 2);
    const ByteVector cell = ItemImage("CELL", ListData(0, {}, CellFields(0, 0)));
    // An embedded plate (its count is not used) whose detectors are damaged;
    // its walk goes on to the item after them and to its end.
    const ByteVector embedded = PlateBytes()
                                    .U16(0)
                                    .Append(HeaderImage())
                                    .Append(ItemImage("DETL", ListData(65535, {vers, tsmp})))
                                    .Append(vers)
                                    .Append(Long("EOPl", 0))
                                    .Bytes();
    struct Case {
        const char* what;
        const char* tag;
        ByteVector data;
        const char* words;
    } cases[] = {
        {"detectors", "DETL", ListData(65535, {vers, tsmp}),
         "truncated or damaged: item DETL holds 2 of 65535 children"},
        {"plain list", "SPEC", ListData(3, {vers}), "truncated or damaged: item SPEC holds 1 of 3 children"},
        {"count with no children", "CNTL", ListData(1, {}), "truncated or damaged: item CNTL holds 0 of 1 children"},
        {"CPLT", "CPLT", ListData(2, {vers}), "truncated or damaged: item CPLT holds 1 of 2 children"},
        {"CPNM", "CPNM", ListData(2, {vers}), "truncated or damaged: item CPNM holds 1 of 2 children"},
        {"detector task", "DETT", ListData(4, {vers, vers}), "truncated or damaged: item DETT holds 2 of 4 children"},
        {"global settings", "GLBL", ListData(10, {vers}), "truncated or damaged: item GLBL holds 1 of 10 children"},
        {"one detector", "DETX", ListData(16, {vers}), "truncated or damaged: item DETX holds 1 of 16 children"},
        {"one marker", "MARK", ListData(12, {}), "truncated or damaged: item MARK holds 0 of 12 children"},
        {"analysis cell", "ADCe", ListData(10, {vers}), "truncated or damaged: item ADCe holds 1 of 10 children"},
        {"analysis plate", "ADPl", ListData(2, {vers}), "truncated or damaged: item ADPl holds 1 of 2 children"},
        {"markers", "MRKL", ListData(300, {vers}), "truncated or damaged: item MRKL holds 1 of 300 children"},
        {"required dyes", "RqDy", ListData(5, {ItemImage("aDye", PlateBytes().Text("FAM").Bytes())}),
         "truncated or damaged: item RqDy holds 1 of 5 children"},
        {"calibration", "CALI", ListData(2, {vers}), "truncated or damaged: item CALI holds 1 of 2 children"},
        {"uniformity calibration", "CALU", ListData(2, {}), "truncated or damaged: item CALU holds 0 of 2 children"},
        {"embedded plates", "MPLC", ListData(7, {vers}), "truncated or damaged: item MPLC holds 1 of 7 children"},
        {"well", "CELL", ListData(3, {vers}, CellFields(1, 2)),
         "truncated or damaged: item CELL holds 1 of 3 children"},
        {"plate setup", "CELS", ListData(96, {cell, cell}), "truncated or damaged: item CELS holds 2 of 96 children"},
        // What is left is less than a child's header, or a child that runs
        // past the list's end: neither is a child the list holds.
        {"part of a header left", "SPEC", PlateBytes().Append(ListData(2, {vers})).Text("VER").Bytes(),
         "truncated or damaged: item SPEC holds 1 of 2 children"},
        {"child past the list's end", "SPEC", ListData(2, {vers, ItemImage("WXYZ", 100, {1, 2})}),
         "truncated or damaged: item SPEC holds 1 of 2 children"},
        {"well past the setup's end", "CELS", ListData(2, {cell, ItemImage("CELL", 9, {})}),
         "truncated or damaged: item CELS holds 1 of 2 children"},
        // The innermost damaged list is named.
        {"damaged detector in the detectors", "DETL", ListData(1, {ItemImage("DETX", ListData(16, {vers, vers}))}),
         "truncated or damaged: item DETX holds 2 of 16 children"},
        {"damaged well in the plate setup", "CELS", ListData(1, {ItemImage("CELL", ListData(2, {}, CellFields(0, 0)))}),
         "truncated or damaged: item CELL holds 0 of 2 children"},
        {"damaged plate embedded", "RQPl", embedded, "truncated or damaged: item DETL holds 2 of 65535 children"},
        // An embedded plate's item that runs past the plate's end damages
        // it in the same way.
        {"item past the end of the plate embedded", "RQPl",
         PlateBytes().U16(0).Append(HeaderImage()).Append(ItemImage("VERS", 100, {0, 0, 0, 1})).Bytes(),
         "truncated: item VERS declares 100 bytes, 4 remain"},
        {"damaged plate embedded in the embedded plates", "MPLC", ListData(1, {ItemImage("RQPl", embedded)}),
         "truncated or damaged: item DETL holds 2 of 65535 children"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ByteVector bytes = Document({vers, ItemImage(c.tag, c.data), tsmp});
        QDX2FileManager doc;
        EXPECT_EQ(LoadDocument(doc, bytes), QDX_BAD_ITEM);
        EXPECT_EQ(doc.GetDamage(), c.words);
        ASSERT_EQ(doc.GetItemCount(), 1);
        EXPECT_TRUE(static_cast<PlateItem*>(doc.Items().GetHead())->HasTag("VERS"));
        EXPECT_EQ(doc.FindItem(c.tag), nullptr);

        Verdict v = Judge(dir, bytes);
        EXPECT_EQ(v.status, QDX_BAD_ITEM);
        EXPECT_EQ(v.failure, c.words);
        EXPECT_EQ(v.items, 1);
        EXPECT_EQ(v.dump.result.loadStatus, QDX_BAD_ITEM);
        EXPECT_EQ(v.dump.result.items, 1);
        EXPECT_EQ(v.dumpFailure, c.words);
        EXPECT_FALSE(v.unreadable);
    }
}

// An item whose L runs past the end of the file ends the walk. Every reader
// says so in the same words: the tag, the L stored, and the bytes the file
// holds after the item's header. An item that could be read as far as the
// file goes is kept (the load itself gives 0, the readers QDX_READ_FAILED);
// others fail as they did.
TEST(PlateDamage, ItemsRunningPastTheEndOfTheFile) {
    const ByteVector vers = Long("VERS", 1);
    struct Case {
        const char* what;
        ByteVector item;
        int load;  // LoadItems
        bool kept;
        int status;  // LoadPlateDocument and the dump
        const char* words;
    } cases[] = {
        {"skipped item", ItemImage("RAWe", 5000, ByteVector(10, 0xAB)), QDX_OK, true, QDX_READ_FAILED,
         "truncated: item RAWe declares 5000 bytes, 10 remain"},
        {"unknown item", ItemImage("ZZZZ", 300, {1, 2, 3, 4}), QDX_OK, false, QDX_READ_FAILED,
         "truncated: item ZZZZ declares 300 bytes, 4 remain"},
        {"whole list in a longer L", ItemImage("SPEC", 5000, ListData(1, {vers})), QDX_OK, true, QDX_READ_FAILED,
         "truncated: item SPEC declares 5000 bytes, 14 remain"},
        {"list short of children", ItemImage("DETL", 900, ListData(3, {vers})), QDX_BAD_ITEM, false, QDX_BAD_ITEM,
         "truncated: item DETL declares 900 bytes, 14 remain"},
        {"value", ItemImage("TSMP", 5000, {0, 0, 0, 1}), QDX_READ_FAILED, false, QDX_READ_FAILED,
         "truncated: item TSMP declares 5000 bytes, 4 remain"},
        {"text", ItemImage("NAME", 100, PlateBytes().Text("abc").Bytes()), QDX_READ_FAILED, false, QDX_READ_FAILED,
         "truncated: item NAME declares 100 bytes, 3 remain"},
        {"nothing after the header", ItemImage("RAWa", 0xFFFFFFFF, {}), QDX_READ_FAILED, false, QDX_READ_FAILED,
         "truncated: item RAWa declares 4294967295 bytes, 0 remain"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ByteVector bytes = Document({vers, c.item});
        QDX2FileManager doc;
        EXPECT_EQ(LoadDocument(doc, bytes), c.load);
        EXPECT_EQ(doc.GetDamage(), c.words);
        EXPECT_EQ(doc.GetItemCount(), c.kept ? 2 : 1);

        Verdict v = Judge(dir, bytes);
        EXPECT_EQ(v.status, c.status);
        EXPECT_EQ(v.failure, c.words);
        EXPECT_EQ(v.items, c.kept ? 2 : 1);
        EXPECT_EQ(v.dump.result.loadStatus, c.status);
        EXPECT_EQ(v.dumpFailure, c.words);
        EXPECT_FALSE(v.unreadable);

        // What was kept saves as a whole document.
        QDX2FileManager again;
        EXPECT_EQ(LoadDocument(again, SavedDocument(doc)), QDX_OK);
        EXPECT_EQ(again.GetDamage(), "");
        EXPECT_EQ(again.GetItemCount(), doc.GetItemCount());
    }
}

// The dump tells the item as stored: L 5000, not the 10 bytes held. A save
// writes the bytes there were, with their own length.
TEST(PlateDamage, CutItemIsDumpedWithItsStoredLength) {
    TempDir dir;
    const ByteVector bytes = Document({Long("VERS", 1), ItemImage("RAWe", 5000, ByteVector(10, 0xAB))});
    Verdict v = Judge(dir, bytes);
    EXPECT_EQ(v.dump.text,
              "\n"
              "Value: Tag: VERS, Size: 4, Type: Long, Value: 1\n"
              "Value: Tag: RAWe, Size: 5000\n");
    EXPECT_EQ(v.dump.xml,
              "<Data>\n"
              "<Component>\n<Value>Tag: VERS, Size: 4, Type: Long, Value: 1</Value>\n</Component>\n"
              "<Component>\n<Value>Tag: RAWe, Size: 5000</Value>\n</Component>\n"
              "</Data>\n</RX_Root>\n");

    QDX2FileManager doc;
    ASSERT_EQ(LoadDocument(doc, bytes), QDX_OK);
    const auto* cut = static_cast<SkippedItem*>(doc.FindItem("RAWe"));
    ASSERT_NE(cut, nullptr);
    EXPECT_TRUE(cut->IsCut());
    EXPECT_EQ(cut->GetLength(), 5000u);
    EXPECT_EQ(cut->Data(), ByteVector(10, 0xAB));
    EXPECT_EQ(SavedDocument(doc), Document({Long("VERS", 1), ItemImage("RAWe", ByteVector(10, 0xAB))}));
}

// A file that ends inside its header block: the reader takes it as read
// (the fields it did not reach are zero, the load gives 0 and no damage),
// but LoadPlateDocument and the dump tell it as truncated, with the bytes
// the file holds of the header and the header's size (longer than 1024
// when the offset table reaches past it). A header that is whole is no
// damage, even with nothing after it.
TEST(PlateDamage, FilesEndingInsideTheirHeader) {
    const ByteVector header = HeaderImage(), longHeader = HeaderImage(300);
    ASSERT_EQ(header.size(), 1024u);
    ASSERT_EQ(longHeader.size(), 72u + 4 * 300);
    auto prefix = [](const ByteVector& bytes, size_t n) { return ByteVector(bytes.begin(), bytes.begin() + n); };
    struct Case {
        const char* what;
        ByteVector bytes;
        const char* words;  // empty: whole
        unsigned held, size;
    } cases[] = {
        {"the magic alone", prefix(header, 4), "truncated: the header holds 4 of 1024 bytes", 4, 1024},
        {"cut in the fields", prefix(header, 21), "truncated: the header holds 21 of 1024 bytes", 21, 1024},
        {"cut in the offset table", prefix(header, 100), "truncated: the header holds 100 of 1024 bytes", 100, 1024},
        {"cut in the fill", prefix(header, 1023), "truncated: the header holds 1023 of 1024 bytes", 1023, 1024},
        {"a long table cut at 1024", prefix(longHeader, 1024), "truncated: the header holds 1024 of 1272 bytes", 1024,
         1272},
        {"a long table cut after 1024", prefix(longHeader, 1100), "truncated: the header holds 1100 of 1272 bytes",
         1100, 1272},
        {"exactly 1024 bytes", header, "", 1024, 1024},
        {"a long table whole", longHeader, "", 1272, 1272},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDX2FileManager doc;
        EXPECT_EQ(LoadDocument(doc, c.bytes), QDX_OK);
        EXPECT_EQ(doc.GetDamage(), "");
        EXPECT_EQ(doc.Header().IsCut(), *c.words != 0);
        EXPECT_EQ(std::string(doc.Header().magic, 4), "QDX2");

        const std::string path = dir / "header.qdx";
        WriteFile(path, std::string(c.bytes.begin(), c.bytes.end()));
        QDX2FileManager loaded;
        std::string failure = "unset";
        bool headerRead = false;
        EXPECT_EQ(LoadPlateDocument(path.c_str(), loaded, &failure, &headerRead), *c.words ? QDX_READ_FAILED : QDX_OK);
        EXPECT_EQ(failure, c.words);
        EXPECT_TRUE(headerRead);

        Verdict v = Judge(dir, c.bytes);
        EXPECT_EQ(v.dump.result.loadStatus, *c.words ? QDX_READ_FAILED : QDX_OK);
        EXPECT_EQ(v.dump.result.headerHeld, c.held);
        EXPECT_EQ(v.dump.result.headerSize, c.size);
        EXPECT_EQ(v.dump.result.damage[0], '\0');
        EXPECT_EQ(v.dumpFailure, c.words);
        EXPECT_FALSE(v.unreadable);  // the outputs are kept, as for other damage
        EXPECT_EQ(v.dump.text, "\n");
        EXPECT_EQ(v.dump.xml, "<Data>\n</Data>\n</RX_Root>\n");
    }
}

// The dump of the file holding "QDX2" alone, with its header section: the
// magic, and zero for every field the file does not reach.
TEST(PlateDamage, DumpOfTheMagicAlone) {
    TempDir dir;
    const std::string path = dir / "magic.qdx";
    WriteFile(path, "QDX2");
    auto text = std::make_shared<CMemorySink>();
    QDXDumpResult r{};
    {
        CDORovodozOutput writer;
        writer.SetTextSink(text);
        writer.Init(1, 0, 0, 0, 1, 1, 0, CString(), CString(), path.c_str());
        EXPECT_EQ(QDXDumpEx(path.c_str(), writer, &r), 0);
    }
    const std::string t = text->Text();
    EXPECT_EQ(t.substr(t.find("ByteOrder")),
              "ByteOrder: QDX2\nVersion: 0.0\nInstrument_Type: \nAssay_Type: \nRun_Type: \nPlate_Code: \n"
              "Plate_Rows: 0\nPlate_Columns: 0\nBarcode: \nAcquisition_Status: \nThermocycle_Offset: 0\n"
              "AcquisitionData_Offset: 0\nInstrument_Platform: 0\n\n");
    bool unreadable = true;
    EXPECT_EQ(QDXDumpFailure(r, &unreadable), "truncated: the header holds 4 of 1024 bytes");
    EXPECT_FALSE(unreadable);
    EXPECT_EQ(r.openStatus, 0);
    EXPECT_EQ(r.headerStatus, 0);
    EXPECT_EQ(r.items, 0);
}

// A whole document gives no damage and no failure words.
TEST(PlateDamage, WholeDocumentHasNoDamage) {
    TempDir dir;
    const ByteVector bytes =
        Document({Long("VERS", 1), ItemImage("DETL", ListData(1, {ItemImage("DETX", ListData(1, {Long("DATC", 5)}))})),
                  ItemImage("RAWe", ByteVector(10, 0xAB))});
    QDX2FileManager doc;
    EXPECT_EQ(LoadDocument(doc, bytes), QDX_OK);
    EXPECT_EQ(doc.GetDamage(), "");
    Verdict v = Judge(dir, bytes);
    EXPECT_EQ(v.status, QDX_OK);
    EXPECT_EQ(v.failure, "");
    EXPECT_EQ(v.dump.result.loadStatus, QDX_OK);
    EXPECT_EQ(v.dump.result.damage[0], '\0');
    EXPECT_EQ(v.dumpFailure, "");
    EXPECT_EQ(SavedDocument(doc), bytes);
}

}  // namespace
}  // namespace dz::test
