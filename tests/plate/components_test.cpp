// The component records of a plate document: wells, detectors, markers,
// required dyes, calibrations and global settings, as item lists, as
// bytes, and through a saved and loaded document.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "dorovodoz/common/message.h"
#include "dorovodoz/plate/plate_components.h"
#include "dorovodoz/plate/qdx_document.h"
#include "dorovodoz/platform/named_event.h"
#include "item_bytes.h"
#include "support/temp_dir.h"

namespace dz::test {
namespace {

// ---------------------------------------------------------- expected bytes

ByteVector Text(const char* tag, const std::string& text) {
    // The text's characters go in as they are, with no terminator added, so a stored terminator
    // must be part of text itself, as the dye test does with "ROX\0".
    return ItemImage(tag, PlateBytes().Raw(text.data(), text.size()).Bytes());
}
// Each number helper writes one value as the item's data, so the width of the expected item
// follows from the helper chosen: 4 bytes for Long, 2 for Short, 1 for Byte.
ByteVector Long(const char* tag, uint32_t value) { return ItemImage(tag, PlateBytes().U32(value).Bytes()); }
ByteVector Short(const char* tag, uint16_t value) { return ItemImage(tag, PlateBytes().U16(value).Bytes()); }
ByteVector Byte(const char* tag, uint8_t value) { return ItemImage(tag, PlateBytes().U8(value).Bytes()); }
ByteVector Float(const char* tag, float value) { return ItemImage(tag, PlateBytes().FloatLE(value).Bytes()); }
// The three colour bytes go in the order given, so Color("COLR", 1, 2, 3) matches a record whose
// color[0..2] are 1, 2, 3.
ByteVector Color(const char* tag, uint8_t a, uint8_t b, uint8_t c) {
    return ItemImage(tag, PlateBytes().U8(a).U8(b).U8(c).Bytes());
}

// A list's data is a 16-bit child count followed by each child's whole image in order.
// List("DETL", {}) is therefore just the tag with a count of 0.
ByteVector List(const char* tag, std::initializer_list<ByteVector> children) {
    PlateBytes data;
    data.U16(static_cast<unsigned>(children.size()));
    for (const ByteVector& child : children) data.Append(child);
    return ItemImage(tag, data.Bytes());
}

// A cell's header is the child count, row, column and in-use byte, in that order, before its
// children. Tests compare whole byte vectors, so this order must match what CellComplexItem
// writes.
ByteVector Cell(uint16_t row, uint16_t column, uint8_t inUse, std::initializer_list<ByteVector> children) {
    PlateBytes data;
    data.U16(static_cast<unsigned>(children.size())).U16(row).U16(column).U8(inUse);
    for (const ByteVector& child : children) data.Append(child);
    return ItemImage("CELL", data.Bytes());
}

// An item of the class its tag selects, read from bytes.
template <class Item>
std::unique_ptr<Item> ReadAs(const ByteVector& bytes) {
    // Relies on every image starting with its four-byte tag, which is what picks the item class
    // below.
    char tag[4];
    std::memcpy(tag, bytes.data(), 4);
    std::unique_ptr<PlateItem> item(CreatePlateItem(tag));
    // EXPECT rather than ASSERT, so a failed read still returns the item and the test goes on to
    // report its fields.
    EXPECT_EQ(ReadItemBytes(*item, bytes), QDX_OK);
    // When the cast succeeds, ownership passes from item to the returned pointer, so the object is
    // not deleted twice. When it fails, item deletes the object and null is returned, which
    // callers catch with ASSERT_TRUE.
    auto* typed = dynamic_cast<Item*>(item.get());
    if (typed) item.release();
    return std::unique_ptr<Item>(typed);
}

// --------------------------------------------------- records as comparables

auto Fields(const DetectorTaskRecord& t) { return std::make_tuple(t.detector, t.task, t.quantity, t.use); }

// Tasks become a vector of tuples, so a whole well compares with one EXPECT_EQ and gtest can print
// both sides when they differ.
auto Fields(const WellRecord& w) {
    std::vector<decltype(Fields(DetectorTaskRecord()))> tasks;
    for (const DetectorTaskRecord& t : w.tasks) tasks.push_back(Fields(t));
    return std::make_tuple(w.row, w.column, w.inUse, w.name, w.description, tasks);
}

// Text fields go through str() so they compare as std::string. The colour's three raw bytes become
// a three-character string, zeros included.
auto Fields(const DetectorRecord& r) {
    return std::make_tuple(r.name.str(), r.reporter.str(), r.quencher.str(), r.description.str(), r.comment.str(),
                           r.owner.str(), r.locus.str(), std::string(r.color, r.color + 3), r.created, r.modified,
                           r.startBaseline, r.endBaseline, r.threshold, r.autoCtQuality, r.autoBaseline,
                           r.autoThreshold);
}

auto Fields(const MarkerRecord& r) {
    return std::make_tuple(r.name.str(), r.alleleX.str(), r.alleleY.str(), r.description.str(), r.comment.str(),
                           std::string(r.color, r.color + 3), r.created, r.modified, r.owner.str(), r.cv, r.autoCt,
                           r.cluster);
}

auto Fields(const WellBackgroundRecord& w) {
    return std::make_tuple(w.position[0], w.position[1], w.constant, w.second, w.label, w.spectra);
}

auto Fields(const PureDyeRecord& d) {
    return std::make_tuple(d.position[0], d.position[1], d.value, d.raw[0], d.raw[1], d.label, d.values[0], d.values[1],
                           d.values[2], d.spectra);
}

// Turns a vector of records into a vector of their tuples. Record must be default-constructible
// because the element type is taken from Fields(Record()).
template <class Record>
auto Fields(const std::vector<Record>& records) {
    std::vector<decltype(Fields(Record()))> out;
    for (const Record& r : records) out.push_back(Fields(r));
    return out;
}

// Keeps all n bytes, embedded zeros included, so fixed byte arrays compare byte for byte.
std::string Raw(const void* bytes, size_t n) { return std::string(static_cast<const char*>(bytes), n); }

// The well count comes from WellCount(), not a stored field, so the tuple checks that it agrees
// with the wells read back.
auto Fields(const BackgroundCalibrationRecord& r) {
    return std::make_tuple(Raw(r.code, 4), r.version, r.WellCount(), r.channelCount, r.exposureTime,
                           Raw(r.fields, sizeof r.fields), Fields(r.wells));
}

// Unlike the background record, no separate count enters the tuple; the dyes vector carries it.
auto Fields(const PureDyeCalibrationRecord& r) {
    return std::make_tuple(Raw(r.code, 4), r.version, r.channelCount, r.exposureTime, Raw(r.fields, sizeof r.fields),
                           Fields(r.dyes));
}

// ------------------------------------------------------------ sample records

DetectorRecord FullDetector(const char* name = "FAM-1", const char* reporter = "FAM") {
    // Every field is set away from its default, so a round trip that drops or swaps a child shows
    // up as a mismatch.
    DetectorRecord r;
    r.name = name;
    r.reporter = reporter;
    r.quencher = "TAMRA";
    r.description = "desc";
    r.comment = "c";
    r.owner = "me";
    r.locus = "L1";
    r.color[0] = 1;
    r.color[1] = 2;
    r.color[2] = 3;
    r.created = 100;
    r.modified = 200;
    r.startBaseline = 4;
    r.endBaseline = 20;
    r.threshold = 0.5f;
    r.autoCtQuality = 7;
    // -1 checks that the flag keeps its sign: it is written as byte 0xFF (see FullDetectorBytes)
    // and read back as -1.
    r.autoBaseline = -1;
    r.autoThreshold = 1;
    return r;
}

// Only name and reporter are set; everything else keeps the record's defaults, e.g. baselines 3
// and 15 and threshold 0.2.
DetectorRecord NamedDetector(const char* name, const char* reporter = "") {
    DetectorRecord r;
    r.name = name;
    r.reporter = reporter;
    return r;
}

// Every marker field is non-default, including a cv of 1.5 and both flags set to 1.
MarkerRecord FullMarker(const char* name = "SNP1") {
    MarkerRecord r;
    r.name = name;
    r.alleleX = "A";
    r.alleleY = "G";
    r.description = "marker";
    r.comment = "note";
    r.color[0] = 0xFF;
    r.color[1] = 0x80;
    r.color[2] = 0;
    r.created = 5;
    r.modified = 6;
    r.owner = "lab";
    r.cv = 1.5f;
    r.autoCt = 1;
    r.cluster = 1;
    return r;
}

// The allele argument only tells apart records with the same name, as in the replace tests.
MarkerRecord NamedMarker(const char* name, const char* alleleX = "") {
    MarkerRecord r;
    r.name = name;
    r.alleleX = alleleX;
    return r;
}

// The second task has an empty detector name, so its DETT is written without a DNAM child.
WellRecord SampleWell(uint16_t row, uint16_t column, const char* name) {
    WellRecord w;
    w.row = row;
    w.column = column;
    w.inUse = 1;
    w.name = name;
    w.description = "sample well";
    w.tasks.push_back({"FAM-1", "UNKN", 12.5f, 1});
    w.tasks.push_back({"", "NTC", 0.0f, 0});
    return w;
}

// The code, version, exposure time and field bytes are all distinct, so a field read back into the
// wrong place is caught.
BackgroundCalibrationRecord SampleBackground() {
    BackgroundCalibrationRecord r;
    std::memcpy(r.code, "BG02", 4);
    r.version = 12;
    r.channelCount = 2;
    // Four different bytes, so a swapped byte order changes the value.
    r.exposureTime = 0x01020304;
    // i / 4 picks the row and i % 4 the column, so eight bytes fill two rows of four. For example,
    // i = 5 sets fields[1][1] to 0xA5.
    for (int i = 0; i < 8; ++i) r.fields[i / 4][i % 4] = static_cast<uint8_t>(0xA0 + i);
    WellBackgroundRecord a;
    a.position[0] = 1;
    a.position[1] = 2;
    a.constant = 3;
    a.second = 4;
    a.label = "A1";
    a.spectra = {0.25f, -8.0f};
    WellBackgroundRecord b;
    // Well b has the largest 16-bit position, an empty label and no spectra, checking that an
    // empty well survives a round trip.
    b.position[0] = 0xFFFF;
    b.label = "";
    r.wells = {a, b};
    return r;
}

PureDyeCalibrationRecord SamplePureDye() {
    PureDyeCalibrationRecord r;
    std::memcpy(r.code, "PD01", 4);
    r.version = 10;
    r.channelCount = 3;
    r.exposureTime = 77;
    // Twelve bytes fill three rows of four, the same layout as the background record's two.
    for (int i = 0; i < 12; ++i) r.fields[i / 4][i % 4] = static_cast<uint8_t>(0x10 + i);
    PureDyeRecord d;
    d.position[0] = 5;
    d.position[1] = 6;
    d.value = 7;
    d.raw[0] = 0xEE;
    d.raw[1] = 0xDD;
    d.label = "FAM";
    d.values[0] = 1;
    d.values[1] = 2;
    d.values[2] = 3;
    // Three spectrum values, one per channel, matching channelCount of 3.
    d.spectra = {1.0f, 2.0f, 3.0f};
    r.dyes = {d};
    return r;
}

// ------------------------------------------------------- through a document

// A document holding items (owned by it), saved into memory and loaded
// back into a new document.
std::unique_ptr<QDX2FileManager> SavedAndLoaded(std::initializer_list<PlateItem*> items) {
    // The header's magic and assay type are set before saving. The items passed in belong to doc
    // and go with it when it leaves scope; only the loaded document is returned.
    QDX2FileManager doc;
    std::memcpy(doc.Header().magic, "QDX2", 4);
    std::memcpy(doc.Header().assayType, "AbsQ", 4);
    for (PlateItem* item : items) doc.AddItem(item);
    CMemFile saved;
    EXPECT_EQ(doc.SaveItems(&saved), QDX_OK);
    auto loaded = std::make_unique<QDX2FileManager>();
    // The loaded document reads from the saved buffer's bytes, so it shares no item objects with
    // the one that wrote them.
    CMemFile source(saved.GetData().data(), static_cast<unsigned>(saved.GetData().size()));
    EXPECT_EQ(loaded->LoadItems(&source), QDX_OK);
    // One loaded top-level item per item passed in, so no item was merged, split or dropped.
    EXPECT_EQ(loaded->GetItemCount(), static_cast<int>(items.size()));
    return loaded;
}

template <class Item>
Item* Found(const QDX2FileManager& doc, const char* tag) {
    // Gives null both when no item has the tag and when it has another class, so tests can ASSERT
    // on the result.
    return dynamic_cast<Item*>(doc.FindItem(tag));
}

// The tags of a list's children, in order.
std::vector<std::string> ChildTags(const ItemList& list) {
    std::vector<std::string> tags;
    // GetNext returns the child at pos and advances pos, which becomes null after the last child
    // and ends the loop.
    for (POSITION pos = list.Children().GetHeadPosition(); pos;)
        tags.push_back(static_cast<PlateItem*>(list.Children().GetNext(pos))->TagText());
    return tags;
}

// --------------------------------------------------------------------- wells

TEST(PlateComponentsWells, CellWithoutChildrenGivesAnEmptyWell) {
    struct Case {
        uint8_t stored;
        uint8_t inUse;
    };
    // The in-use byte reads as 0 only when it is stored as 0. Any nonzero value, e.g. 2 or 0xFF,
    // reads as 1.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 1}, Case{0xFF, 1}}) {
        // No children at all, so name, description and tasks keep their defaults and only row,
        // column and in-use come from the header.
        auto cell = ReadAs<CellComplexItem>(Cell(3, 11, c.stored, {}));
        ASSERT_TRUE(cell);
        WellRecord well = cell->ToRecord();
        WellRecord expected;
        expected.row = 3;
        expected.column = 11;
        expected.inUse = c.inUse;
        EXPECT_EQ(Fields(well), Fields(expected)) << int(c.stored);
    }
}

TEST(PlateComponentsWells, CellChildrenGiveNameDescriptionAndTasks) {
    // Children are matched by tag, not position: XTRA is skipped, DNAM is found after TASK, a DUSE
    // of 3 reads as use 1, and an empty DETT still gives a task with empty fields.
    auto cell = ReadAs<CellComplexItem>(
        Cell(1, 2, 1,
             {Text("DESC", "the description"), Long("XTRA", 9), Text("NAME", "A2"),
              List("DETT", {Text("TASK", "STND"), Float("QANT", 2.5f), Byte("DUSE", 3), Text("DNAM", "VIC")}),
              List("DETT", {})}));
    ASSERT_TRUE(cell);
    WellRecord expected;
    expected.row = 1;
    expected.column = 2;
    expected.inUse = 1;
    expected.name = "A2";
    expected.description = "the description";
    expected.tasks = {{"VIC", "STND", 2.5f, 1}, {"", "", 0.0f, 0}};
    EXPECT_EQ(Fields(cell->ToRecord()), Fields(expected));
}

TEST(PlateComponentsWells, CellFromRecordWritesChildrenInOrder) {
    // An in-use value of 5 is written as 1, the same rule the reader applies.
    WellRecord well = SampleWell(7, 12, "H12");
    well.inUse = 5;  // stored as 1
    std::unique_ptr<CellComplexItem> cell(CellComplexItem::FromRecord(well));
    // Written order is NAME, DESC, then one DETT per task holding DNAM, TASK, QANT and DUSE. DNAM
    // is left out where the detector name is empty.
    EXPECT_EQ(WrittenBytes(*cell),
              Cell(7, 12, 1,
                   {Text("NAME", "H12"), Text("DESC", "sample well"),
                    List("DETT", {Text("DNAM", "FAM-1"), Text("TASK", "UNKN"), Float("QANT", 12.5f), Byte("DUSE", 1)}),
                    List("DETT", {Text("TASK", "NTC"), Float("QANT", 0.0f), Byte("DUSE", 0)})}));

    // Empty texts and no tasks: the well's own fields alone.
    WellRecord empty;
    empty.row = 1;
    std::unique_ptr<CellComplexItem> bare(CellComplexItem::FromRecord(empty));
    // With empty texts and no tasks, only the header is written: row 1, column 0, in-use 0, no
    // children.
    EXPECT_EQ(WrittenBytes(*bare), Cell(1, 0, 0, {}));
}

TEST(PlateComponentsWells, WellsRoundTripThroughADocument) {
    // A default well as the third record checks that a well with nothing set survives the trip.
    std::vector<WellRecord> wells = {SampleWell(0, 0, "A1"), SampleWell(0, 1, "A2"), WellRecord()};
    auto doc = SavedAndLoaded({PlateSetupItem::FromWells(wells)});
    auto* setup = Found<PlateSetupItem>(*doc, "CELS");
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->GetWellCount(), 3);
    EXPECT_EQ(Fields(setup->GetWells()), Fields(wells));

    std::unique_ptr<PlateSetupItem> none(PlateSetupItem::FromWells({}));
    // With no wells, CELS holds just a count of 0.
    EXPECT_EQ(WrittenBytes(*none), ItemImage("CELS", PlateBytes().U16(0).Bytes()));
    EXPECT_TRUE(none->GetWells().empty());
}

// ---------------------------------------------------------- global settings

TEST(PlateComponentsGlobal, SettingsWriteTheirChildrenInOrder) {
    GlobalSettingsRecord full;
    full.version = 3;
    full.comment = "hello";
    full.pcrVolume = 25;
    full.reference = "ROX";
    full.unitOfMeasure = 2;
    full.filter = 1;
    full.darkSubtraction = -1;
    full.preRead = 1;
    full.postRead = 0;
    full.log = "log text";
    // The children follow the order VERS, COMM, PCRV, RefN, UOMC, FTRD, DRKS, PRER, POSR, LOGT. A
    // darkSubtraction of -1 is stored as byte 0xFF.
    std::unique_ptr<GlobalSettingsList> list(GlobalSettingsList::FromSettings(full));
    EXPECT_EQ(WrittenBytes(*list),
              List("GLBL",
                   {Long("VERS", 3), Text("COMM", "hello"), Short("PCRV", 25), Text("RefN", "ROX"), Short("UOMC", 2),
                    Byte("FTRD", 1), Byte("DRKS", 0xFF), Byte("PRER", 1), Byte("POSR", 0), Text("LOGT", "log text")}));

    // Texts only when not empty.
    std::unique_ptr<GlobalSettingsList> bare(GlobalSettingsList::FromSettings(GlobalSettingsRecord()));
    // COMM, RefN and LOGT are left out when empty; every number is written even when it is 0.
    EXPECT_EQ(WrittenBytes(*bare), List("GLBL", {Long("VERS", 0), Short("PCRV", 0), Short("UOMC", 0), Byte("FTRD", 0),
                                                 Byte("DRKS", 0), Byte("PRER", 0), Byte("POSR", 0)}));
}

// ---------------------------------------------------------------- detectors

ByteVector FullDetectorBytes() {
    // The order matters because tests compare bytes. autoCtQuality goes last as DAQF, and
    // autoBaseline -1 is the byte 0xFF.
    return List("DETX", {Text("DETN", "FAM-1"), Text("DYER", "FAM"), Text("DYEQ", "TAMRA"), Text("DESC", "desc"),
                         Text("COMT", "c"), Color("COLR", 1, 2, 3), Long("DATC", 100), Long("DATM", 200),
                         Text("OWNR", "me"), Text("LOCS", "L1"), Short("DASB", 4), Short("DAEB", 20),
                         Float("DATH", 0.5f), Byte("DAAB", 0xFF), Byte("DAAT", 1), Short("DAQF", 7)});
}

TEST(PlateComponentsDetectors, DetectorFromRecordWritesChildrenInOrder) {
    std::unique_ptr<DetectorItemList> full(DetectorItemList::FromRecord(FullDetector()));
    EXPECT_EQ(WrittenBytes(*full), FullDetectorBytes());

    // Empty texts and zero stamps are left out; the rest is always there.
    std::unique_ptr<DetectorItemList> bare(DetectorItemList::FromRecord(NamedDetector("X")));
    // A bare detector still carries the colour, baselines, threshold and flags, here with their
    // defaults (3, 15, 0.2). DATC and DATM are gone because both stamps are 0.
    EXPECT_EQ(WrittenBytes(*bare),
              List("DETX", {Text("DETN", "X"), Color("COLR", 0, 0, 0), Short("DASB", 3), Short("DAEB", 15),
                            Float("DATH", 0.2f), Byte("DAAB", 0), Byte("DAAT", 0), Short("DAQF", 0)}));
}

TEST(PlateComponentsDetectors, DetectorReadsBackWhole) {
    auto detector = ReadAs<DetectorItemList>(FullDetectorBytes());
    ASSERT_TRUE(detector);
    EXPECT_EQ(Fields(detector->ToRecord()), Fields(FullDetector()));
}

TEST(PlateComponentsDetectors, MissingChildrenKeepTheDefaults) {
    auto detector = ReadAs<DetectorItemList>(List("DETX", {Text("DETN", "Only")}));
    ASSERT_TRUE(detector);
    DetectorRecord record = detector->ToRecord();
    EXPECT_EQ(Fields(record), Fields(NamedDetector("Only")));
    EXPECT_EQ(record.startBaseline, 3);
    EXPECT_EQ(record.endBaseline, 15);
    EXPECT_FLOAT_EQ(record.threshold, 0.2f);
    // The colour's default is three zero bytes.
    EXPECT_EQ(std::string(record.color, record.color + 3), std::string(3, '\0'));

    DetectorRecord reset = FullDetector();
    // Reset returns every field, text or number, to the value of a new record.
    reset.Reset();
    EXPECT_EQ(Fields(reset), Fields(DetectorRecord()));
}

TEST(PlateComponentsDetectors, FlagBytesWidenWithTheirSign) {
    struct Case {
        uint8_t stored;
        int widened;
    };
    // Both flags read their byte as signed, so 0x7F gives 127, 0x80 gives -128 and 0xFF gives -1.
    // Marker flags read the same bytes as 0 or 1 instead.
    for (const Case& c : {Case{0x00, 0}, Case{0x01, 1}, Case{0x7F, 127}, Case{0x80, -128}, Case{0xFF, -1}}) {
        auto detector = ReadAs<DetectorItemList>(List("DETX", {Byte("DAAB", c.stored), Byte("DAAT", c.stored)}));
        ASSERT_TRUE(detector);
        DetectorRecord record = detector->ToRecord();
        EXPECT_EQ(record.autoBaseline, c.widened) << int(c.stored);
        EXPECT_EQ(record.autoThreshold, c.widened) << int(c.stored);
    }
}

TEST(PlateComponentsDetectors, ChildrenOfTheWrongClassAreIgnored) {
    // A list built by hand: "DETN" as a number, "DATH" as a text, "COLR" as
    // a byte. None of them is read; the detector keeps its defaults.
    DetectorItemList detector;
    // A child is read only when both its tag and its class match, so each of these is skipped.
    detector.AddChild(new LongItem("DETN", 0x41424344));
    detector.AddChild(new CellStringItem("DATH", CString("0.9")));
    detector.AddChild(new ByteItem("COLR", 9));
    detector.AddChild(new CellStringItem("DAAB", CString("x")));
    EXPECT_EQ(Fields(detector.ToRecord()), Fields(DetectorRecord()));

    // A "DETX" that is no detector list is not a detector.
    DetectorList list;
    // The child has tag DETX but is a plain ItemList, so FindDetector and GetDetectors look past
    // it.
    auto* plain = new ItemList("DETX");
    plain->AddChild(new CellStringItem("DETN", CString("ABCD")));
    list.AddChild(plain);
    EXPECT_EQ(list.FindDetector("ABCD"), nullptr);
    EXPECT_TRUE(list.GetDetectors().empty());
}

TEST(PlateComponentsDetectors, FindMatchesTheWholeNameExactly) {
    // "FAM" appears twice, so the search must return the first one.
    std::unique_ptr<DetectorList> list(DetectorList::FromRecords(
        {NamedDetector("FAM", "first"), NamedDetector("VIC"), NamedDetector("FAM", "second")}));
    // The unnamed detector sits at index 3. The case with "" shows that an empty name finds
    // nothing, even though this child's name is empty.
    auto* unnamed = new DetectorItemList;  // a DETX without DETN: the empty name
    unnamed->AddChild(new CellStringItem("DYER", CString("R")));
    list->AddChild(unnamed);

    struct Case {
        const char* name;
        int index;  // -1: none
    };
    // Matching is exact and case-sensitive. "fam", a prefix ("FA") and a longer name ("FAMX") all
    // miss.
    for (const Case& c : {Case{"FAM", 0}, Case{"VIC", 1}, Case{"fam", -1}, Case{"FA", -1}, Case{"FAMX", -1},
                          Case{"", -1}, Case{"ROX", -1}}) {
        PlateItem* expected = c.index < 0 ? nullptr : list->GetChild(c.index);
        EXPECT_EQ(list->FindDetector(c.name), expected) << c.name;
    }
}

// Records every message shown instead of displaying it. The runtime directory is a fresh temporary
// one, so the stealth-mode state starts out unset.
class PlateComponentsMessages : public ::testing::Test {
protected:
    // Stealth mode is cleared in SetUp as well as TearDown, so state left by an earlier run cannot
    // hide messages.
    void SetUp() override {
        ASSERT_TRUE(m_runtime.ok());
        DzClearStealthMode();
        DzSetMessageHandler(&Record, &m_shown);
    }
    void TearDown() override {
        DzSetMessageHandler(nullptr, nullptr);
        DzClearStealthMode();
    }
    // Checks that each message is a plain OK box and answers IDOK as a user would. The context is
    // the fixture's m_shown.
    static int Record(const char* text, unsigned type, int, void* context) {
        EXPECT_EQ(type, MB_OK);
        static_cast<std::vector<std::string>*>(context)->push_back(text);
        return IDOK;
    }

    TempDir m_runtime;
    // Declared after m_runtime, so the directory exists before its path is put in the environment;
    // members are built in declaration order.
    ScopedEnv m_runtimeEnv{"XDG_RUNTIME_DIR", m_runtime.path()};
    std::vector<std::string> m_shown;
};

TEST_F(PlateComponentsMessages, DetectorWithoutANameIsRefused) {
    const std::string message = "Cannot add a Detector Component if detector name is not specified";
    DetectorList list;
    ASSERT_TRUE(list.AddDetector(NamedDetector("A")));
    // The list's bytes before the refused calls, to show that a refusal leaves the list unchanged.
    ByteVector before = WrittenBytes(list);

    // Add and replace each refuse the nameless record and each shows the message once.
    EXPECT_FALSE(list.AddDetector(FullDetector("")));
    EXPECT_FALSE(list.ReplaceDetector(FullDetector("")));
    EXPECT_EQ(m_shown, std::vector<std::string>({message, message}));
    EXPECT_EQ(WrittenBytes(list), before);

    // Refused all the same, but not shown while the stealth mode is on.
    ASSERT_TRUE(DzSignalStealthMode());
    EXPECT_FALSE(list.AddDetector(DetectorRecord()));
    EXPECT_EQ(m_shown.size(), 2u);
    ASSERT_TRUE(DzClearStealthMode());
    EXPECT_EQ(WrittenBytes(list), before);

    // Building a list skips such records.
    m_shown.clear();
    // FromRecords skips the nameless record, shows the message once, and builds the same bytes as
    // a list holding only "A".
    std::unique_ptr<DetectorList> built(DetectorList::FromRecords({NamedDetector(""), NamedDetector("A")}));
    EXPECT_EQ(WrittenBytes(*built), before);
    EXPECT_EQ(m_shown, std::vector<std::string>({message}));
}

TEST_F(PlateComponentsMessages, MarkerWithoutANameIsRefused) {
    const std::string message = "Cannot add a Marker Component if marker name is not specified";
    MarkerList list;
    // The list holds one named marker, so the refused calls below can be checked against its
    // bytes.
    ASSERT_TRUE(list.AddMarker(NamedMarker("M")));
    ByteVector before = WrittenBytes(list);

    EXPECT_FALSE(list.AddMarker(FullMarker("")));
    EXPECT_FALSE(list.ReplaceMarker(FullMarker("")));
    EXPECT_EQ(m_shown, std::vector<std::string>({message, message}));

    // As with detectors, stealth mode hides the message but the marker is still refused.
    ASSERT_TRUE(DzSignalStealthMode());
    EXPECT_FALSE(list.AddMarker(MarkerRecord()));
    EXPECT_EQ(m_shown.size(), 2u);
    ASSERT_TRUE(DzClearStealthMode());
    EXPECT_EQ(WrittenBytes(list), before);
}

TEST(PlateComponentsDetectors, ReplaceRemovesTheFirstOfTheNameAndAppends) {
    std::unique_ptr<DetectorList> list(
        DetectorList::FromRecords({NamedDetector("A", "one"), NamedDetector("B"), NamedDetector("A", "two")}));
    // Only the first "A" ("one") is removed; the new record is appended at the end and "two" stays
    // where it was.
    EXPECT_TRUE(list->ReplaceDetector(NamedDetector("A", "three")));
    std::vector<DetectorRecord> expected = {NamedDetector("B"), NamedDetector("A", "two"), NamedDetector("A", "three")};
    EXPECT_EQ(Fields(list->GetDetectors()), Fields(expected));

    // A new name is appended; the list's bytes are those of a list built
    // from the records directly.
    EXPECT_TRUE(list->ReplaceDetector(NamedDetector("C")));
    expected.push_back(NamedDetector("C"));
    std::unique_ptr<DetectorList> direct(DetectorList::FromRecords(expected));
    // Equal bytes also mean the list's count and child order match a list built directly from the
    // records.
    EXPECT_EQ(WrittenBytes(*list), WrittenBytes(*direct));
}

TEST(PlateComponentsDetectors, RemoveDestroysTheFirstOfTheName) {
    std::unique_ptr<DetectorList> list(
        DetectorList::FromRecords({NamedDetector("A", "one"), NamedDetector("B"), NamedDetector("A", "two")}));
    // An unknown name or an empty name removes nothing and returns false.
    EXPECT_FALSE(list->RemoveDetector("Z"));
    EXPECT_FALSE(list->RemoveDetector(""));
    // Only the first "A" goes, so the remaining bytes equal a list of "B" and the second "A".
    EXPECT_TRUE(list->RemoveDetector("A"));
    std::unique_ptr<DetectorList> direct(DetectorList::FromRecords({NamedDetector("B"), NamedDetector("A", "two")}));
    EXPECT_EQ(WrittenBytes(*list), WrittenBytes(*direct));
    EXPECT_TRUE(list->RemoveDetector("A"));
    EXPECT_TRUE(list->RemoveDetector("B"));
    EXPECT_TRUE(list->GetDetectors().empty());
    // Once emptied, the list still writes its tag with a count of 0.
    EXPECT_EQ(WrittenBytes(*list), List("DETL", {}));
}

TEST(PlateComponentsDetectors, DetectorsRoundTripThroughADocument) {
    std::vector<DetectorRecord> records = {FullDetector(), NamedDetector("VIC", "VIC"), FullDetector("ROX", "ROX")};
    // Flags of 1 and -1 and a zero creation stamp. The zero stamp is not written and reads back as
    // 0.
    records[2].autoBaseline = 1;
    records[2].autoThreshold = -1;
    records[2].created = 0;
    auto doc = SavedAndLoaded({DetectorList::FromRecords(records)});
    int count = -1;
    EXPECT_EQ(doc->GetDetectorCount(&count), QDX_OK);
    EXPECT_EQ(count, 3);
    std::vector<DetectorRecord> loaded;
    EXPECT_EQ(doc->GetDetectors(&loaded), QDX_OK);
    EXPECT_EQ(Fields(loaded), Fields(records));
    ASSERT_TRUE(Found<DetectorList>(*doc, "DETL"));
    // "ROX" is found at child 2 of the loaded list, so lookup works on items read from bytes.
    EXPECT_EQ(Found<DetectorList>(*doc, "DETL")->FindDetector("ROX"), Found<DetectorList>(*doc, "DETL")->GetChild(2));
}

// ------------------------------------------------------------------ markers

TEST(PlateComponentsMarkers, MarkerFromRecordWritesTheMarkerTagsInOrder) {
    // Markers use their own tags for the fields they share with detectors: Mdsc, Mcmt, Mclr, Mdtc,
    // Mdtm, Mown. CONF carries cv, MRAC autoCt and MR2C cluster.
    std::unique_ptr<MarkerItemList> full(MarkerItemList::FromRecord(FullMarker()));
    EXPECT_EQ(WrittenBytes(*full),
              List("MARK", {Text("MRKN", "SNP1"), Text("ALLX", "A"), Text("ALLY", "G"), Text("Mdsc", "marker"),
                            Text("Mcmt", "note"), Color("Mclr", 0xFF, 0x80, 0), Long("Mdtc", 5), Long("Mdtm", 6),
                            Text("Mown", "lab"), Float("CONF", 1.5f), Byte("MRAC", 1), Byte("MR2C", 1)}));

    // Empty texts, zero stamps and a negative CV are left out; a CV of 0
    // is written; the flags are stored as 0 or 1.
    MarkerRecord bare = NamedMarker("M");
    bare.cv = -1.0f;
    bare.cluster = 7;
    std::unique_ptr<MarkerItemList> item(MarkerItemList::FromRecord(bare));
    // The cv of -1 leaves CONF out, and the cluster of 7 is written as 1.
    EXPECT_EQ(WrittenBytes(*item),
              List("MARK", {Text("MRKN", "M"), Color("Mclr", 0, 0, 0), Byte("MRAC", 0), Byte("MR2C", 1)}));
    // A cv of exactly 0 is kept, so CONF appears between Mclr and MRAC.
    bare.cv = 0.0f;
    item.reset(MarkerItemList::FromRecord(bare));
    EXPECT_EQ(ChildTags(*item), std::vector<std::string>({"MRKN", "Mclr", "CONF", "MRAC", "MR2C"}));
}

TEST(PlateComponentsMarkers, MarkerReadsBackWhole) {
    std::unique_ptr<MarkerItemList> written(MarkerItemList::FromRecord(FullMarker()));
    // The bytes written from the record are read back to the same record.
    auto marker = ReadAs<MarkerItemList>(WrittenBytes(*written));
    ASSERT_TRUE(marker);
    EXPECT_EQ(Fields(marker->ToRecord()), Fields(FullMarker()));
}

TEST(PlateComponentsMarkers, MarkerWithTheGenericTagsReadsBackWhole) {
    // The generic tags DESC, COMT, COLR, DATC, DATM and OWNR are read into the same marker fields.
    ByteVector generic =
        List("MARK", {Text("MRKN", "SNP1"), Text("ALLX", "A"), Text("ALLY", "G"), Text("DESC", "marker"),
                      Text("COMT", "note"), Color("COLR", 0xFF, 0x80, 0), Long("DATC", 5), Long("DATM", 6),
                      Text("OWNR", "lab"), Float("CONF", 1.5f), Byte("MRAC", 1), Byte("MR2C", 1)});
    auto marker = ReadAs<MarkerItemList>(generic);
    ASSERT_TRUE(marker);
    EXPECT_EQ(Fields(marker->ToRecord()), Fields(FullMarker()));

    // Where both are present the marker tag wins, whatever the order.
    auto both = ReadAs<MarkerItemList>(List("MARK", {Text("Mdsc", "new"), Text("DESC", "old"), Long("DATC", 1),
                                                     Long("Mdtc", 2), Color("Mclr", 1, 1, 1), Color("COLR", 2, 2, 2)}));
    ASSERT_TRUE(both);
    MarkerRecord record = both->ToRecord();
    EXPECT_EQ(record.description, "new");
    EXPECT_EQ(record.created, 2u);
    EXPECT_EQ(std::string(record.color, record.color + 3), std::string(3, '\1'));
}

TEST(PlateComponentsMarkers, FlagBytesAreTakenAsZeroOrOne) {
    struct Case {
        uint8_t stored;
        int flag;
    };
    // Any nonzero byte reads as 1, 0x80 and 0xFF included. This differs from the detector flags,
    // which keep their sign.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 1}, Case{0x80, 1}, Case{0xFF, 1}}) {
        auto marker = ReadAs<MarkerItemList>(List("MARK", {Byte("MRAC", c.stored), Byte("MR2C", c.stored)}));
        ASSERT_TRUE(marker);
        MarkerRecord record = marker->ToRecord();
        EXPECT_EQ(record.autoCt, c.flag) << int(c.stored);
        EXPECT_EQ(record.cluster, c.flag) << int(c.stored);

        // A cell task's DUSE byte follows the same 0-or-1 rule as the marker flags.
        auto cell = ReadAs<CellComplexItem>(Cell(0, 0, 1, {List("DETT", {Byte("DUSE", c.stored)})}));
        ASSERT_TRUE(cell);
        ASSERT_EQ(cell->ToRecord().tasks.size(), 1u);
        EXPECT_EQ(cell->ToRecord().tasks[0].use, c.flag) << int(c.stored);
    }
}

TEST(PlateComponentsMarkers, FindReplaceAndRemoveByName) {
    std::unique_ptr<MarkerList> list(
        MarkerList::FromRecords({NamedMarker("S1", "one"), NamedMarker("S2"), NamedMarker("S1", "two")}));
    // Finds the first "S1". A different case or an empty name finds nothing.
    EXPECT_EQ(list->FindMarker("S1"), list->GetChild(0));
    EXPECT_EQ(list->FindMarker("s1"), nullptr);
    EXPECT_EQ(list->FindMarker(""), nullptr);
    // As with detectors, the first "S1" is removed and the new one is appended.
    EXPECT_TRUE(list->ReplaceMarker(NamedMarker("S1", "three")));
    std::vector<MarkerRecord> expected = {NamedMarker("S2"), NamedMarker("S1", "two"), NamedMarker("S1", "three")};
    EXPECT_EQ(Fields(list->GetMarkers()), Fields(expected));
    EXPECT_TRUE(list->RemoveMarker("S2"));
    // The second removal of "S2" fails because no marker of that name is left.
    EXPECT_FALSE(list->RemoveMarker("S2"));
    expected.erase(expected.begin());
    std::unique_ptr<MarkerList> direct(MarkerList::FromRecords(expected));
    EXPECT_EQ(WrittenBytes(*list), WrittenBytes(*direct));
}

TEST(PlateComponentsMarkers, MarkersRoundTripThroughADocument) {
    std::vector<MarkerRecord> records = {FullMarker(), NamedMarker("SNP2", "T")};
    // One full marker and one with only a name and allele, so both the fully written and the
    // sparsely written forms round-trip.
    auto doc = SavedAndLoaded({MarkerList::FromRecords(records)});
    int count = -1;
    EXPECT_EQ(doc->GetMarkerCount(&count), QDX_OK);
    EXPECT_EQ(count, 2);
    std::vector<MarkerRecord> loaded;
    EXPECT_EQ(doc->GetMarkers(&loaded), QDX_OK);
    EXPECT_EQ(Fields(loaded), Fields(records));
}

// ------------------------------------------------------------ document level

TEST(PlateComponentsDocument, MissingListsGiveBadItemAndNoRecords) {
    QDX2FileManager doc;
    // Both tags are present but neither item is of a list class, so the document has no detectors
    // or markers to report.
    doc.AddItem(new ItemList("DETL"));  // not a detector list: no detectors
    doc.AddItem(new LongItem("MRKL", 1));
    int count = 5;
    // On QDX_BAD_ITEM the count is still set to 0 rather than left at 5.
    EXPECT_EQ(doc.GetDetectorCount(&count), QDX_BAD_ITEM);
    EXPECT_EQ(count, 0);
    count = 5;
    EXPECT_EQ(doc.GetMarkerCount(&count), QDX_BAD_ITEM);
    EXPECT_EQ(count, 0);
    std::vector<DetectorRecord> detectors = {FullDetector()};
    // The output vector is emptied even on failure, so stale records never remain.
    EXPECT_EQ(doc.GetDetectors(&detectors), QDX_BAD_ITEM);
    EXPECT_TRUE(detectors.empty());
    std::vector<MarkerRecord> markers = {FullMarker()};
    EXPECT_EQ(doc.GetMarkers(&markers), QDX_BAD_ITEM);
    EXPECT_TRUE(markers.empty());
    // A null output pointer also gives QDX_BAD_ITEM.
    EXPECT_EQ(doc.GetDetectorCount(nullptr), QDX_BAD_ITEM);
    EXPECT_EQ(doc.GetMarkers(nullptr), QDX_BAD_ITEM);

    // Empty lists: 0 and no records.
    doc.AddItem(new DetectorList);
    doc.AddItem(new MarkerList);
    count = 5;
    EXPECT_EQ(doc.GetDetectorCount(&count), QDX_OK);
    EXPECT_EQ(count, 0);
    count = 5;
    EXPECT_EQ(doc.GetMarkerCount(&count), QDX_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(doc.GetDetectors(&detectors), QDX_OK);
    EXPECT_TRUE(detectors.empty());
    EXPECT_EQ(doc.GetMarkers(&markers), QDX_OK);
    EXPECT_TRUE(markers.empty());
}

// ------------------------------------------------------------ required dyes

TEST(PlateComponentsDyes, NamesAreAddedFoundAndRemovedExactly) {
    RequiredDyesList dyes;
    // The empty name is dropped, but duplicates are kept in the order they were added.
    dyes.AddDye("FAM");
    dyes.AddDye("");  // ignored
    dyes.AddDye("VIC");
    dyes.AddDye("FAM");
    EXPECT_EQ(WrittenBytes(dyes), List("RqDy", {Text("aDye", "FAM"), Text("aDye", "VIC"), Text("aDye", "FAM")}));
    EXPECT_EQ(dyes.GetDyes(), std::vector<CString>({"FAM", "VIC", "FAM"}));

    struct Case {
        const char* name;
        int index;  // -1: none
    };
    // Exact, whole and case-sensitive matching, which returns the first match. "" finds nothing
    // because AddDye stored no empty name.
    for (const Case& c :
         {Case{"FAM", 0}, Case{"VIC", 1}, Case{"fam", -1}, Case{"FA", -1}, Case{"FAMX", -1}, Case{"", -1}}) {
        PlateItem* expected = c.index < 0 ? nullptr : dyes.GetChild(c.index);
        EXPECT_EQ(dyes.FindDye(c.name), expected) << c.name;
    }

    // Only the first "FAM" is removed, leaving "VIC" then the second "FAM".
    EXPECT_TRUE(dyes.RemoveDye("FAM"));
    EXPECT_FALSE(dyes.RemoveDye("ROX"));
    EXPECT_EQ(WrittenBytes(dyes), List("RqDy", {Text("aDye", "VIC"), Text("aDye", "FAM")}));
}

TEST(PlateComponentsDyes, StoredNamesAreMatchedByTheirLength) {
    // A terminated name, an empty one, and an item of the wrong tag.
    auto dyes = ReadAs<RequiredDyesList>(List(
        "RqDy", {Text("aDye", std::string("ROX\0", 4)), Text("aDye", ""), Text("NAME", "FAM"), Text("aDye", "FAM")}));
    ASSERT_TRUE(dyes);
    // The stored name "ROX\0" still matches "ROX", so the comparison stops at the stored
    // terminator.
    EXPECT_EQ(dyes->FindDye("ROX"), dyes->GetChild(0));
    // Unlike a name added with AddDye, an empty name read from bytes is kept and can be found with
    // "".
    EXPECT_EQ(dyes->FindDye(""), dyes->GetChild(1));
    EXPECT_EQ(dyes->FindDye("FAM"), dyes->GetChild(3));
    // GetDyes lists only the aDye children, the empty one included.
    EXPECT_EQ(dyes->GetDyes(), std::vector<CString>({"ROX", "", "FAM"}));
}

TEST(PlateComponentsDyes, DyesRoundTripThroughADocument) {
    // The list goes to the document, which owns it from then on; it is not deleted here.
    auto* dyes = new RequiredDyesList;
    for (const char* name : {"FAM", "VIC", "ROX"}) dyes->AddDye(name);
    auto doc = SavedAndLoaded({dyes});
    auto* loaded = Found<RequiredDyesList>(*doc, "RqDy");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetDyes(), std::vector<CString>({"FAM", "VIC", "ROX"}));
}

// -------------------------------------------------------------- calibration

TEST(PlateComponentsCalibration, CalibrationsRoundTripThroughADocument) {
    BackgroundCalibrationRecord background = SampleBackground();
    PureDyeCalibrationRecord pureDye = SamplePureDye();
    // A pure-dye record with no dyes is stored as a uniformity calibration, which holds only the
    // fixed part.
    PureDyeCalibrationRecord uniformity;  // no dyes: the fixed part alone
    std::memcpy(uniformity.code, "UNIF", 4);
    uniformity.version = 3;
    uniformity.exposureTime = 9;
    auto doc = SavedAndLoaded(
        {CalibrationList::FromRecords(&background, &pureDye), UniformityCalibrationList::FromPureDye(uniformity)});

    auto* cali = Found<CalibrationList>(*doc, "CALI");
    ASSERT_TRUE(cali);
    // Children keep the order of the FromRecords arguments: background first, then pure dye.
    EXPECT_EQ(ChildTags(*cali), std::vector<std::string>({"BKGD", "PDYE"}));
    BackgroundCalibrationRecord loadedBackground;
    ASSERT_TRUE(cali->GetBackgroundCalibration(loadedBackground));
    EXPECT_EQ(Fields(loadedBackground), Fields(background));
    PureDyeCalibrationRecord loadedPureDye;
    ASSERT_TRUE(cali->GetPureDyeCalibration(loadedPureDye));
    EXPECT_EQ(Fields(loadedPureDye), Fields(pureDye));

    auto* calu = Found<UniformityCalibrationList>(*doc, "CALU");
    ASSERT_TRUE(calu);
    // The uniformity list holds a single child, PDY5, checked against a fixed length.
    EXPECT_EQ(ChildTags(*calu), std::vector<std::string>({"PDY5"}));
    EXPECT_EQ(calu->GetChild(0)->GetLength(), 72u);
    PureDyeCalibrationRecord loadedUniformity;
    ASSERT_TRUE(calu->GetPureDyeCalibration(loadedUniformity));
    EXPECT_EQ(Fields(loadedUniformity), Fields(uniformity));
    BackgroundCalibrationRecord untouched;
    // The uniformity list has no background item, so the call fails.
    EXPECT_FALSE(calu->GetBackgroundCalibration(untouched));
}

TEST(PlateComponentsCalibration, BackgroundCopiesItsWellRecords) {
    // With both pointers null, the list has no children.
    std::unique_ptr<CalibrationList> list(CalibrationList::FromRecords(nullptr, nullptr));
    EXPECT_EQ(WrittenBytes(*list), List("CALI", {}));
    BackgroundCalibrationRecord none = SampleBackground();
    EXPECT_FALSE(list->GetBackgroundCalibration(none));
    // A failed Get leaves its argument as it was.
    EXPECT_EQ(Fields(none), Fields(SampleBackground()));  // left as it was

    list->ReplaceBackgroundCalibration(SampleBackground());
    BackgroundCalibrationRecord copy;
    ASSERT_TRUE(list->GetBackgroundCalibration(copy));
    // Changing the copy returned by Get must not reach the stored calibration, as the second Get
    // shows.
    copy.wells[0].label = "changed";
    copy.wells[0].spectra[0] = 99.0f;
    BackgroundCalibrationRecord again;
    ASSERT_TRUE(list->GetBackgroundCalibration(again));
    EXPECT_EQ(Fields(again), Fields(SampleBackground()));
}

TEST(PlateComponentsCalibration, ReplaceRemovesTheFirstAndAppends) {
    BackgroundCalibrationRecord first = SampleBackground();
    BackgroundCalibrationRecord second = SampleBackground();
    std::memcpy(second.code, "BG03", 4);
    second.wells.pop_back();
    PureDyeCalibrationRecord pureDye = SamplePureDye();
    std::unique_ptr<CalibrationList> list(CalibrationList::FromRecords(&first, &pureDye));

    // Replace removes the existing BKGD and appends the new one, so the order becomes PDYE, BKGD.
    list->ReplaceBackgroundCalibration(second);
    EXPECT_EQ(ChildTags(*list), std::vector<std::string>({"PDYE", "BKGD"}));
    BackgroundCalibrationRecord record;
    ASSERT_TRUE(list->GetBackgroundCalibration(record));
    EXPECT_EQ(Fields(record), Fields(second));

    pureDye.exposureTime = 1234;
    // Replacing the pure dye moves it to the end in turn, giving BKGD, PDYE again.
    list->ReplacePureDyeCalibration(pureDye);
    EXPECT_EQ(ChildTags(*list), std::vector<std::string>({"BKGD", "PDYE"}));

    // The list's bytes are those of a list built from the records directly.
    std::unique_ptr<CalibrationList> direct(CalibrationList::FromRecords(&second, &pureDye));
    // Equal bytes mean the replaced items hold exactly the new records, the background with its
    // one remaining well.
    EXPECT_EQ(WrittenBytes(*list), WrittenBytes(*direct));
}

TEST(PlateComponentsCalibration, RecordsAreCutToWhatTheItemCanStore) {
    BackgroundCalibrationRecord background = SampleBackground();
    // A 300-character label and 300 spectrum values, more than the item keeps.
    background.wells[0].label = std::string(300, 'x');
    background.wells[0].spectra.assign(300, 1.0f);
    PureDyeCalibrationRecord pureDye = SamplePureDye();
    pureDye.dyes[0].label = std::string(256, 'y');
    auto doc = SavedAndLoaded({CalibrationList::FromRecords(&background, &pureDye)});
    auto* cali = Found<CalibrationList>(*doc, "CALI");
    ASSERT_TRUE(cali);

    BackgroundCalibrationRecord loaded;
    ASSERT_TRUE(cali->GetBackgroundCalibration(loaded));
    // The label and the spectra are both cut to their first 255 entries.
    EXPECT_EQ(loaded.wells[0].label, std::string(255, 'x'));
    EXPECT_EQ(loaded.wells[0].spectra, std::vector<float>(255, 1.0f));
    PureDyeCalibrationRecord loadedPureDye;
    ASSERT_TRUE(cali->GetPureDyeCalibration(loadedPureDye));
    // A 256-character dye label also loses its last character, leaving 255.
    EXPECT_EQ(loadedPureDye.dyes[0].label, std::string(255, 'y'));
}

TEST(PlateComponentsCalibration, ItemsOfTheWrongClassAreNotCalibrations) {
    CalibrationList list;
    // These items have the calibration tags but other classes, so Get skips them.
    list.AddChild(new CellStringItem("BKGD", CString("text")));
    list.AddChild(new LongItem("PDYE", 1));
    BackgroundCalibrationRecord background;
    PureDyeCalibrationRecord pureDye;
    EXPECT_FALSE(list.GetBackgroundCalibration(background));
    EXPECT_FALSE(list.GetPureDyeCalibration(pureDye));

    // Replacing leaves them and appends the real ones.
    list.ReplaceBackgroundCalibration(SampleBackground());
    list.ReplacePureDyeCalibration(SamplePureDye());
    EXPECT_EQ(ChildTags(list), std::vector<std::string>({"BKGD", "PDYE", "BKGD", "PDYE"}));
    // Get passes over the leading wrong-class BKGD and returns the appended calibration.
    ASSERT_TRUE(list.GetBackgroundCalibration(background));
    EXPECT_EQ(Fields(background), Fields(SampleBackground()));
}

}  // namespace
}  // namespace dz::test
