// Loading and saving a whole document gives back the bytes loaded: bytes
// that a stored L holds after a value, a list's children or an event list,
// the header as stored, bytes after the place where the walk stops, and
// the stream of an embedded plate. Items and headers changed in memory are
// written as new ones are; values the format writes in one form only are
// written so.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dorovodoz/common/eventlog.h"
#include "dorovodoz/plate/qdx_document.h"
#include "item_bytes.h"

namespace dz::test {
namespace {

// The header of a 96-well plate with rows table entries, filled with fill
// up to 1024 (or none when the table reaches further).
PlateBytes Header(uint16_t rows = 8, uint8_t fill = 0xFF, uint8_t barcodeLength = 5) {
    PlateBytes h;
    h.Text("QDX2").U16(2).U16(1).Text("AbsQ").Text("Run1").Text("p9C ").U16(rows).U16(12).U32(0);
    h.U8(barcodeLength).Text("BC123").Fill(26).Text("Vash").Text("Done").U32(0);
    for (uint16_t i = 0; i < rows; ++i) h.U32(4095);
    if (h.Size() < 1024) h.Fill(1024 - h.Size(), fill);
    return h;
}

// A document: header, items, then bytes after them. The header records
// where the last top-level "TPro" and "RAWa" end, as a save does.
ByteVector Document(const std::vector<ByteVector>& items, const ByteVector& after = {},
                    const PlateBytes& header = Header()) {
    ByteVector bytes = header.Bytes();
    for (const ByteVector& item : items) {
        bytes.insert(bytes.end(), item.begin(), item.end());
        const ByteVector end = PlateBytes().U32(static_cast<uint32_t>(bytes.size())).Bytes();
        if (std::memcmp(item.data(), "TPro", 4) == 0) std::copy(end.begin(), end.end(), bytes.begin() + 24);
        if (std::memcmp(item.data(), "RAWa", 4) == 0) std::copy(end.begin(), end.end(), bytes.begin() + 68);
    }
    bytes.insert(bytes.end(), after.begin(), after.end());
    return bytes;
}

// The first n bytes.
ByteVector Prefix(const PlateBytes& bytes, size_t n) {
    return ByteVector(bytes.Bytes().begin(), bytes.Bytes().begin() + n);
}

ByteVector Item(const char* tag, const PlateBytes& data) { return ItemImage(tag, data.Bytes()); }

ByteVector Long(const char* tag, uint32_t value) { return Item(tag, PlateBytes().U32(value)); }

// A list's data: its count, the fields after it, the children, then more.
PlateBytes List(const std::vector<ByteVector>& children, const ByteVector& after = {}, const ByteVector& fields = {}) {
    PlateBytes data;
    data.U16(static_cast<unsigned>(children.size())).Append(fields);
    for (const ByteVector& child : children) data.Append(child);
    return data.Append(after);
}

uint32_t EventCode(unsigned id, unsigned valueType) { return CMNEventEntry::MakeCode(3, id, valueType); }

// An event list with one plain event and capacity records, then more.
PlateBytes EventList(uint32_t word, uint32_t capacity, const ByteVector& after = {}, uint8_t padding = 0) {
    PlateBytes data;
    data.U32(word).LE32(1).LE32(EventCode(10, 0)).LE32(0x11111111).Fill(8 * (capacity - 1), padding);
    return data.Append(after);
}

// Raw data of version 2 with one position and one reading.
PlateBytes RawData(int sampleWidth, const ByteVector& after) {
    PlateBytes data;
    data.U16(2).U16(12).Fill(12, 0x31).U16(1).U16(1);
    for (int i = 0; i < 8; ++i) data.U16(100 + i);
    for (int i = 0; i < 32; ++i) sampleWidth == 4 ? data.U32(70000 + i) : data.U16(1000 + i);
    return data.Append(after);
}

// The fixed part of a calibration item (count records), then the records.
PlateBytes Calibration(uint16_t count, const ByteVector& records) {
    return PlateBytes().Text("CAL1").U32(10).U16(count).U16(5).U32(300).Fill(56, 0x2C).Append(records);
}

// An embedded plate ("RQPl") holding a header and items, then its end.
ByteVector EmbeddedPlate(const std::vector<ByteVector>& items, const ByteVector& end, uint8_t fill = 0xFF) {
    PlateBytes data;
    data.U16(0).Append(Header(8, fill).Bytes());
    for (const ByteVector& item : items) data.Append(item);
    return Item("RQPl", data.Append(end));
}

const ByteVector kTwo = {0xAB, 0xCD};

struct Fixture {
    const char* what;
    ByteVector bytes;
};

// Documents that load whole and save back byte for byte.
std::vector<Fixture> Fixtures() {
    const ByteVector name = Item("DETN", PlateBytes().Text("FAM"));
    const ByteVector eopl = Long("EOPl", 0);
    const ByteVector oneWell = PlateBytes().U16(1).U16(2).U16(3).U16(4).U8(2).Text("A1").U8(1).FloatLE(0.5f).Bytes();
    const ByteVector oneDye =
        PlateBytes().U16(1).U16(2).U16(3).U8(9).U8(8).U8(3).Text("FAM").U16(5).U16(6).U16(7).U8(1).FloatLE(2).Bytes();
    return {
        // Values whose L is longer than they are.
        {"Long with L 6", Document({Item("VERS", PlateBytes().U32(7).Append(kTwo))})},
        {"Short with L 3", Document({Item("PCRV", PlateBytes().U16(9).U8(0xEE))})},
        {"Byte with L 2", Document({Item("PRER", PlateBytes().U8(1).U8(0x77))})},
        {"Float with L 8", Document({Item("QANT", PlateBytes().FloatLE(1.5f).U32(0xDEADBEEF))})},
        {"Color with L 5", Document({Item("COLR", PlateBytes().U8(1).U8(2).U8(3).Append(kTwo))})},
        {"VExp with L 6", Document({Item("VExp", PlateBytes().U32(16).Append(kTwo))})},
        {"FLTM with L 5", Document({Item("FLTM", PlateBytes().U32(0xFFFFFFFF).U8(9))})},
        {"Expt with L 4", Document({Item("Expt", PlateBytes().U16(1).Append(kTwo))})},
        {"FNam with L 87", Document({Item("FNam", PlateBytes().Fill(85, 'x').Append(kTwo))})},
        {"MAtr with L 46", Document({Item("MAtr", PlateBytes().Fill(45, 3).U8(0x99))})},
        {"Float[n] with L 10", Document({Item("SPCH", PlateBytes().FloatLE(1).FloatLE(2).Append(kTwo))})},
        {"Float[n] with L 3", Document({Item("SPCH", PlateBytes().U8(1).U8(2).U8(3))})},
        // Bytes after an event list.
        {"EvVR with bytes after the list", Document({Item("EvVR", EventList(2, 2, {1, 2, 3}))})},
        {"EvFX with bytes after the list", Document({Item("EvFX", EventList(32768, 32768, {9, 8, 7, 6, 5}))})},
        // Bytes inside a list's L after its children, at any depth.
        {"list longer than its children", Document({Item("SPEC", List({Long("VERS", 1)}, kTwo))})},
        {"empty list with bytes", Document({Item("GLBL", List({}, {1, 2, 3, 4}))})},
        {"detector with bytes in the detectors",
         Document({Item("DETL", List({Item("DETX", List({name}, kTwo))}, {0x5A}))})},
        {"well and plate setup with bytes",
         Document({Item("CELS", List({Item("CELL", List({Item("NAME", PlateBytes().Text("A1"))}, kTwo,
                                                        PlateBytes().U16(0).U16(1).U8(1).Bytes()))},
                                     {0x77, 0x66}))})},
        // Raw data and calibration items with bytes after what they hold.
        {"RAWa with bytes after the readings", Document({Item("RAWa", RawData(2, {1, 2, 3, 4, 5, 6, 7}))})},
        {"RW32 with bytes after the readings", Document({Item("RW32", RawData(4, kTwo))})},
        {"BKGD with bytes after the records", Document({Item("BKGD", Calibration(1, oneWell).Append(kTwo))})},
        {"PDYE with bytes after the records",
         Document({Item("CALI", List({Item("PDYE", Calibration(1, oneDye).U8(1))}))})},
        {"PDY5 with bytes after the records", Document({Item("PDY5", Calibration(0, kTwo))})},
        // The header as stored.
        {"fill of other bytes", Document({Long("VERS", 1)}, {}, Header(8, 0x00))},
        {"offset table past 1024", Document({Long("VERS", 1)}, {}, Header(300))},
        {"file shorter than its header", Prefix(Header(), 100)},
        {"file ending in the offset table", Prefix(Header(300), 1100)},
        {"file ending in the fill", Prefix(Header(), 900)},
        // Bytes after the place where the walk stops.
        {"tag starting with 0", Document({Long("VERS", 1)}, {0, 'A', 'B', 'C', 0, 0, 0, 4, 1, 2, 3, 4, 'X'})},
        {"three stray bytes", Document({Long("VERS", 1)}, {'Q', 'D', 'X'})},
        {"an unknown tag without its length", Document({Long("VERS", 1)}, {'W', 'X', 'Y', 'Z', 0, 0})},
        {"one stray byte after the header", Document({}, {0x41})},
        // Embedded plates as stored.
        {"embedded plate", Document({Item("MPLC", List({EmbeddedPlate({Long("VERS", 2)}, eopl)}))})},
        {"embedded plate with a fill of zeros", Document({EmbeddedPlate({Long("VERS", 2)}, eopl, 0x00)})},
        {"EOPl with L 6", Document({EmbeddedPlate({}, Item("EOPl", PlateBytes().U32(0).Append(kTwo)))})},
        {"EOPl with a value", Document({EmbeddedPlate({Long("VERS", 2)}, Long("EOPl", 5))})},
        {"bytes after EOPl", Document({EmbeddedPlate({}, PlateBytes().Append(eopl).Text("after").Bytes())})},
        {"unknown tags in an embedded plate",
         Document({EmbeddedPlate({PlateBytes().Text("WXYZabcd").Bytes(), Long("VERS", 2)}, eopl)})},
        {"item that fails in an embedded plate",
         Document({EmbeddedPlate(
             {Item("QANT", PlateBytes().Text("ZZ")), PlateBytes().Text("ZZ").Bytes(), Long("TSMP", 3)}, eopl)})},
        {"embedded plate with bytes in its items",
         Document({EmbeddedPlate({Item("SPEC", List({Item("VERS", PlateBytes().U32(1).U8(4))}, kTwo))}, eopl)})},
        // What was already kept stays kept.
        {"unknown item", Document({Item("WXYZ", PlateBytes().Text("data")), Long("VERS", 1)})},
        {"text with its terminator", Document({Item("NAME", PlateBytes().Text("A1").U8(0).U8(0))})},
        {"thermocycle program", Document({Item("TPro", PlateBytes().Text("program").U8(0)), Long("TSMP", 1)})},
    };
}

TEST(PlateRoundTrip, WholeDocumentsSaveAsTheBytesLoaded) {
    for (const Fixture& f : Fixtures()) {
        SCOPED_TRACE(f.what);
        QDX2FileManager doc;
        ASSERT_EQ(LoadDocument(doc, f.bytes), QDX_OK);
        EXPECT_EQ(doc.GetDamage(), "");
        EXPECT_FALSE(doc.HoldsNormalisedValue());
        EXPECT_EQ(SavedDocument(doc), f.bytes);
        // A copy of the document saves the same.
        QDX2FileManager copy;
        copy = doc;
        EXPECT_EQ(SavedDocument(copy), f.bytes);
    }
}

// The values read from the bytes kept are those of items without them.
TEST(PlateRoundTrip, KeptBytesLeaveTheValuesAsTheyWere) {
    QDX2FileManager doc;
    ASSERT_EQ(LoadDocument(doc, Document({Item("VERS", PlateBytes().U32(7).Append(kTwo)),
                                          Item("SPCH", PlateBytes().FloatLE(1).FloatLE(2).Append(kTwo)),
                                          Item("SPEC", List({Long("VERS", 1)}, kTwo)),
                                          Item("EvVR", EventList(2, 2, {1, 2, 3}))})),
              QDX_OK);
    const auto* vers = static_cast<LongItem*>(doc.FindItem("VERS"));
    EXPECT_EQ(vers->GetValue(), 7u);
    EXPECT_EQ(vers->GetLength(), 6u);
    EXPECT_EQ(static_cast<FloatArrayItem*>(doc.FindItem("SPCH"))->GetValues(), (std::vector<float>{1, 2}));
    const auto* spectra = static_cast<ItemList*>(doc.FindItem("SPEC"));
    EXPECT_EQ(spectra->GetCount(), 1);
    EXPECT_EQ(spectra->GetLength(), 2u + 12 + 2);
    auto* events = static_cast<EventRecordItem*>(doc.FindItem("EvVR"));
    EXPECT_EQ(events->GetLog().GetCount(), 1);
    EXPECT_EQ(events->GetLength(), 4u + 4 + 16);  // the list's alone
}

// An item changed in memory is written as a new one with that value is:
// what followed the old value in L is zeros, a list holds its children
// alone, an event item its list alone.
TEST(PlateRoundTrip, ChangedItemsAreWrittenAsNewOnes) {
    struct Case {
        const char* what;
        ByteVector stored;
        void (*change)(PlateItem&);
        ByteVector written;
    } cases[] = {
        {"Long", Item("VERS", PlateBytes().U32(7).Append(kTwo)),
         [](PlateItem& i) { static_cast<LongItem&>(i).SetValue(9); }, Item("VERS", PlateBytes().U32(9).U16(0))},
        {"Float", Item("QANT", PlateBytes().FloatLE(1.5f).U32(0xDEADBEEF)),
         [](PlateItem& i) { static_cast<FloatItem&>(i).SetValue(2.0f); }, Item("QANT", PlateBytes().FloatLE(2).U32(0))},
        {"Color", Item("COLR", PlateBytes().U8(1).U8(2).U8(3).Append(kTwo)),
         [](PlateItem& i) { static_cast<ColorItem&>(i).SetValue(4, 5, 6); },
         Item("COLR", PlateBytes().U8(4).U8(5).U8(6).U16(0))},
        {"Expt", Item("Expt", PlateBytes().U16(1).Append(kTwo)),
         [](PlateItem& i) { static_cast<FlagItem&>(i).SetValue(false); }, Item("Expt", PlateBytes().U16(0).U16(0))},
        {"FNam", Item("FNam", PlateBytes().Fill(85).Append(kTwo)),
         [](PlateItem& i) { static_cast<FilterNamesItem&>(i).SetName(0, "A"); },
         Item("FNam", PlateBytes().Text("A").Fill(84).U16(0))},
        {"MAtr", Item("MAtr", PlateBytes().Fill(45).U8(0x99)),
         [](PlateItem& i) { static_cast<MatrixItem&>(i).second = 1; },
         Item("MAtr", PlateBytes().Fill(4).U8(1).Fill(40).U8(0))},
        {"Float[n]", Item("SPCH", PlateBytes().FloatLE(1).FloatLE(2).Append(kTwo)),
         [](PlateItem& i) { i.PrepareBuffer(); }, Item("SPCH", PlateBytes().Fill(10))},
        {"list given a child", Item("SPEC", List({Long("VERS", 1)}, kTwo)),
         [](PlateItem& i) { static_cast<ItemList&>(i).AddChild(new LongItem("TSMP", 2)); },
         Item("SPEC", List({Long("VERS", 1), Long("TSMP", 2)}))},
        {"list losing a child", Item("SPEC", List({Long("VERS", 1), Long("TSMP", 2)}, kTwo)),
         [](PlateItem& i) {
             auto& list = static_cast<ItemList&>(i);
             list.RemoveChild(list.GetChild(1));
         },
         Item("SPEC", List({Long("VERS", 1)}))},
        {"plate setup given a well", Item("CELS", List({}, kTwo)),
         [](PlateItem& i) { static_cast<PlateSetupItem&>(i).AddWell(new CellComplexItem); },
         Item("CELS", List({Item("CELL", List({}, {}, PlateBytes().U16(0).U16(0).U8(1).Bytes()))}))},
        {"event list given a record", Item("EvVR", EventList(2, 2, {1, 2, 3})),
         [](PlateItem& i) {
             static_cast<EventRecordItem&>(i).GetLog().AddEntry(new CMNEventEntry(EventCode(11, 0), 5), nullptr);
         },
         Item("EvVR", PlateBytes()
                          .U32(2)
                          .LE32(2)
                          .LE32(EventCode(10, 0))
                          .LE32(0x11111111)
                          .LE32(EventCode(11, 0))
                          .LE32(5))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDX2FileManager doc;
        ASSERT_EQ(LoadDocument(doc, Document({c.stored})), QDX_OK);
        ASSERT_EQ(doc.GetItemCount(), 1);
        auto* item = static_cast<PlateItem*>(doc.Items().GetHead());
        c.change(*item);
        EXPECT_EQ(SavedDocument(doc), Document({c.written}));
    }
}

// A changed header writes the fields that changed anew and keeps the
// stored bytes of the others; a header stored short is completed when
// items follow it.
TEST(PlateRoundTrip, ChangedHeadersKeepTheFieldsThatDidNotChange) {
    const ByteVector stored = Document({Long("VERS", 1)}, {}, Header(8, 0xFF, 200));
    QDX2FileManager doc;
    ASSERT_EQ(LoadDocument(doc, stored), QDX_OK);
    EXPECT_EQ(doc.Header().barcodeLength, 31);
    doc.Header().versionMajor = 3;
    ByteVector expected = stored;
    expected[5] = 3;
    expected[28] = 31;
    EXPECT_EQ(SavedDocument(doc), expected);
    doc.Header().barcodeLength = 5;
    expected[28] = 5;
    EXPECT_EQ(SavedDocument(doc), expected);
    // More rows: the header is written anew.
    doc.Header().plateRows = 9;
    ByteVector longer = Document({Long("VERS", 1)}, {}, Header(9));
    longer[5] = 3;
    EXPECT_EQ(SavedDocument(doc), longer);

    const ByteVector header = Header().Bytes();
    QDX2FileManager cut;
    ASSERT_EQ(LoadDocument(cut, ByteVector(header.begin(), header.begin() + 100)), QDX_OK);
    cut.AddItem(new LongItem("VERS", 1));
    // The stored bytes, the fields the file did not hold (the last table
    // entry, 4095 as in a new table), then zeros.
    ByteVector completed(header.begin(), header.begin() + 100);
    completed.insert(completed.end(), {0, 0, 0x0F, 0xFF});
    completed.resize(1024, 0);
    const ByteVector vers = Long("VERS", 1);
    completed.insert(completed.end(), vers.begin(), vers.end());
    EXPECT_EQ(SavedDocument(cut), completed);
}

// A stored barcode length past the 31 bytes of its field is written as 31,
// in a header saved as stored and in one with other fields changed, at the
// top and in an embedded plate; the barcode's bytes stay.
TEST(PlateRoundTrip, BarcodeLengthIsWrittenValid) {
    auto embedded = [](uint8_t barcodeLength) {
        return Item("RQPl", PlateBytes().U16(0).Append(Header(8, 0xFF, barcodeLength).Bytes()).Append(Long("EOPl", 0)));
    };
    struct Case {
        const char* what;
        ByteVector stored, written;
    } cases[] = {
        {"header as stored", Document({Long("VERS", 1)}, {}, Header(8, 0xFF, 200)),
         Document({Long("VERS", 1)}, {}, Header(8, 0xFF, 31))},
        {"header of 255", Document({}, {}, Header(8, 0xFF, 255)), Document({}, {}, Header(8, 0xFF, 31))},
        {"embedded plate's header", Document({embedded(255)}), Document({embedded(31)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDX2FileManager doc;
        ASSERT_EQ(LoadDocument(doc, c.stored), QDX_OK);
        EXPECT_TRUE(doc.HoldsNormalisedValue());
        EXPECT_EQ(SavedDocument(doc), c.written);
    }
}

// Items added to a document whose walk stopped early stand before the bytes
// that stopped it, so that they load again; an embedded plate replaced in
// memory ends with a new "EOPl" item.
TEST(PlateRoundTrip, NewItemsAreWrittenAsNewOnes) {
    const ByteVector rest = {0, 'A', 'B', 'C', 9};
    QDX2FileManager doc;
    ASSERT_EQ(LoadDocument(doc, Document({Long("VERS", 1)}, rest)), QDX_OK);
    doc.AddItem(new LongItem("TSMP", 2));
    const ByteVector saved = SavedDocument(doc);
    EXPECT_EQ(saved, Document({Long("VERS", 1), Long("TSMP", 2)}, rest));
    QDX2FileManager again;
    ASSERT_EQ(LoadDocument(again, saved), QDX_OK);
    EXPECT_EQ(again.GetItemCount(), 2);

    QDX2FileManager plates;
    ASSERT_EQ(LoadDocument(plates, Document({EmbeddedPlate({Long("VERS", 2)}, {})})), QDX_OK);
    auto* embedded = static_cast<EmbeddedPlateItem*>(plates.FindItem("RQPl"));
    ASSERT_NE(embedded, nullptr);
    auto* plate = new QDX2FileManagerComponent;
    plate->Header() = embedded->GetPlate()->Header();
    plate->AddItem(new LongItem("VERS", 2));
    embedded->SetPlate(plate);
    EXPECT_EQ(SavedDocument(plates), Document({EmbeddedPlate({Long("VERS", 2)}, Long("EOPl", 0))}));
}

// Values the format writes in one form only: the document says it holds
// them, and saves them in that form.
TEST(PlateRoundTrip, ValuesWrittenInOneFormOnly) {
    struct Case {
        const char* what;
        ByteVector stored, written;
    } cases[] = {
        {"Expt stored as 2", Item("Expt", PlateBytes().U16(2)), Item("Expt", PlateBytes().U16(0))},
        {"Expt stored as 2 with more bytes", Item("Expt", PlateBytes().U16(2).Append(kTwo)),
         Item("Expt", PlateBytes().U16(0).Append(kTwo))},
        {"EvFX word other than 32768", Item("EvFX", EventList(7, 32768, kTwo)),
         Item("EvFX", EventList(32768, 32768, kTwo))},
        {"event padding that is not zero", Item("EvVR", EventList(3, 3, {}, 0x5A)), Item("EvVR", EventList(3, 3))},
        {"in a list", Item("SPEC", List({Item("Expt", PlateBytes().U16(7))})),
         Item("SPEC", List({Item("Expt", PlateBytes().U16(0))}))},
        {"in an embedded plate", EmbeddedPlate({Item("Expt", PlateBytes().U16(3))}, Long("EOPl", 0)),
         EmbeddedPlate({Item("Expt", PlateBytes().U16(0))}, Long("EOPl", 0))},
        // An embedded plate always ends with "EOPl", which readers look for
        // to find its end; what ended the stream instead stays after it.
        {"embedded plate without EOPl", EmbeddedPlate({Long("VERS", 2)}, {}),
         EmbeddedPlate({Long("VERS", 2)}, Long("EOPl", 0))},
        {"embedded plate ending at EOF", EmbeddedPlate({Long("VERS", 2)}, Long("EOF ", 0)),
         EmbeddedPlate({Long("VERS", 2)}, PlateBytes().Append(Long("EOPl", 0)).Append(Long("EOF ", 0)).Bytes())},
        {"embedded plate ending at QDX2", EmbeddedPlate({}, {'Q', 'D', 'X', '2', 1, 2}),
         EmbeddedPlate({}, PlateBytes().Append(Long("EOPl", 0)).Text("QDX2").U8(1).U8(2).Bytes())},
        {"EOPl cut short", EmbeddedPlate({Long("VERS", 2)}, {'E', 'O', 'P', 'l', 0, 0}),
         EmbeddedPlate({Long("VERS", 2)}, Long("EOPl", 0))},
        {"embedded plate cut in its header", Item("RQPl", PlateBytes().U16(0).Append(Prefix(Header(), 100))),
         EmbeddedPlate({}, Long("EOPl", 0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDX2FileManager doc;
        ASSERT_EQ(LoadDocument(doc, Document({c.stored})), QDX_OK);
        EXPECT_TRUE(doc.HoldsNormalisedValue());
        EXPECT_EQ(SavedDocument(doc), Document({c.written}));
        QDX2FileManager again;
        ASSERT_EQ(LoadDocument(again, SavedDocument(doc)), QDX_OK);
        EXPECT_FALSE(again.HoldsNormalisedValue());
    }
}

}  // namespace
}  // namespace dz::test
