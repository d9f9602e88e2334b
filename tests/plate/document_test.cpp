// Plate documents: the item walk, saving and loading, the header, embedded
// plates, and files that cannot be trusted.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dorovodoz/common/eventlog.h"
#include "dorovodoz/plate/qdx_document.h"
#include "support/temp_dir.h"

using dz::test::ReadFile;
using dz::test::TempDir;
using dz::test::WriteFile;

namespace {

using Bytes = std::vector<uint8_t>;

void Code(char* field, const char* text) { std::memcpy(field, text, 4); }

// A document with a header and no items.
void SetHeader(QDX2FileManager& doc, const char* plateCode = "p9C ", const char* assay = "AbsQ") {
    PlateHeader& h = doc.Header();
    Code(h.magic, "QDX2");
    h.versionMajor = 2;
    h.versionMinor = 1;
    Code(h.assayType, assay);
    Code(h.runType, "Run1");
    Code(h.plateCode, plateCode);
    h.plateRows = 8;
    h.plateColumns = 12;
    h.offsetTable.assign(8, PlateHeader::kEmptyOffset);
    h.barcodeLength = 5;
    std::memcpy(h.barcode, "BC123", 5);
    Code(h.instrumentType, "Vash");
    Code(h.acquisitionStatus, "Done");
}

// The bytes a document saves.
Bytes Image(QDX2FileManager& doc) {
    CMemFile file;
    EXPECT_EQ(doc.SaveItems(&file), QDX_OK);
    return file.GetData();
}

// The bytes of one item.
Bytes ItemBytes(PlateItem& item) {
    CMemFile file;
    EXPECT_EQ(item.Write(&file), QDX_OK);
    return file.GetData();
}

int Load(QDX2FileManager& doc, const Bytes& bytes) {
    CMemFile file(bytes.data(), static_cast<unsigned>(bytes.size()));
    return doc.LoadItems(&file);
}

// Every item's class and bytes, in order.
std::vector<std::string> Describe(const QDX2FileManager& doc) {
    std::vector<std::string> out;
    for (POSITION pos = doc.Items().GetHeadPosition(); pos;) {
        auto* item = static_cast<PlateItem*>(doc.Items().GetNext(pos));
        Bytes b = ItemBytes(*item);
        out.push_back(std::string(item->GetRuntimeClass()->m_lpszClassName) + ":" + std::string(b.begin(), b.end()));
    }
    return out;
}

// A document with items of every kind of value, nested lists, wells, a
// thermocycle program, raw data, event records and an embedded plate.
void Populate(QDX2FileManager& doc) {
    SetHeader(doc);
    auto* global = new GlobalSettingsList;
    global->AddChild(new LongItem("VERS", 3));
    global->AddChild(new CellStringItem("COMM", CString("a comment")));
    global->AddChild(new ShortItem("PCRV", 65535));
    global->AddChild(new ByteItem("PRER", -3));
    doc.AddItem(global);
    auto* setup = new PlateSetupItem;
    for (int w = 0; w < 3; ++w) {
        auto* well = new CellComplexItem;
        well->SetPlace(static_cast<uint16_t>(w / 12), static_cast<uint16_t>(w % 12));
        well->AddChild(new CellStringItem("NAME", CString("well")));
        auto* task = new ItemList("DETT");
        task->AddChild(new CellStringItem("DNAM", CString("FAM")));
        task->AddChild(new FloatItem("QANT", 1.5f));
        task->AddChild(new ByteItem("DUSE", 1));
        well->AddChild(task);
        setup->AddWell(well);
    }
    doc.AddItem(setup);
    auto* detectors = new DetectorList;
    auto* detector = new DetectorItemList;
    detector->AddChild(new CellStringItem("DETN", CString("FAM")));
    detector->AddChild(new ColorItem(0x0A, 0xB0, 0x00));
    detector->AddChild(new ShortItem("DASB", 3));
    detector->AddChild(new FloatItem("DATH", 0.2f));
    detectors->AddChild(detector);
    doc.AddItem(detectors);
    const float spectrum[] = {1.5f, 2.25f, -3.0f};
    doc.AddItem(new FloatArrayItem("SPCH", 3, spectrum));
    const char program[] = "Stage 1: 95.0 C, 10:00";
    doc.AddItem(new ThermocycleItem(sizeof program - 1, program));
    auto* raw = new RawDataItem("RW32", 2);
    std::vector<RawDataItem::Block> reading(2);
    reading[1].values[7] = 7;
    reading[1].samples[31] = 0x12345678;
    raw->AddReading(reading);
    doc.AddItem(raw);
    auto* calibration = new CalibrationList;
    auto* background = new BackgroundCalibrationItem;
    background->channelCount = 2;
    WellBackgroundRecord well;
    well.label = "A1";
    well.spectra = {100.5f, -2.0f};
    background->wells.push_back(well);
    background->UpdateLength();
    calibration->AddChild(background);
    auto* pureDye = new PureDyeCalibrationItem;
    PureDyeRecord dye;
    dye.label = "FAM";
    dye.spectra = {0.25f};
    pureDye->dyes.push_back(dye);
    pureDye->UpdateLength();
    calibration->AddChild(pureDye);
    doc.AddItem(calibration);
    auto* events = new EventRecordItem("EvVR", 4);
    events->GetLog().AddEntry(new CMNEventEntry(5, 1234), nullptr);
    doc.AddItem(events);
    auto* plates = new MultiPlateList;
    auto* embedded = new EmbeddedPlateItem;
    auto* inner = new QDX2FileManagerComponent;
    SetHeader(*inner, "c3C ");
    inner->AddItem(new LongItem("VERS", 9));
    inner->SetPath(CString("/runs/inner.qdx"));
    inner->SetRQPD(CString("rqpd"));
    embedded->SetPlate(inner);
    plates->AddChild(embedded);
    doc.AddItem(plates);
}

}  // namespace

TEST(PlateDocument, EveryKindOfItemSurvivesSaveAndLoad) {
    QDX2FileManager original;
    Populate(original);
    Bytes image = Image(original);
    QDX2FileManager loaded;
    ASSERT_EQ(Load(loaded, image), QDX_OK);
    EXPECT_EQ(Describe(loaded), Describe(original));
    EXPECT_EQ(Image(loaded), image);
    // The embedded plate came back whole, with its texts collected.
    auto* plates = static_cast<MultiPlateList*>(loaded.FindItem("MPLC"));
    ASSERT_NE(plates, nullptr);
    ASSERT_EQ(plates->GetPaths().GetCount(), 1);
    EXPECT_EQ(plates->GetPaths().GetHead(), "/runs/inner.qdx");
    EXPECT_EQ(plates->GetRQPDs().GetHead(), "rqpd");
    EmbeddedPlateItem* inner = plates->FindPlate("/runs/inner.qdx");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->GetPlate()->GetWellCount(), 384);
    ASSERT_NE(inner->GetPlate()->FindItem("VERS"), nullptr);
    EXPECT_EQ(static_cast<LongItem*>(inner->GetPlate()->FindItem("VERS"))->GetValue(), 9u);
    // The header fields and the platform.
    EXPECT_EQ(loaded.GetWellCount(), 96);
    EXPECT_EQ(loaded.GetAssayKind(), 1000);
    EXPECT_EQ(loaded.GetPlatform(), 807);
    EXPECT_EQ(std::string(loaded.Header().barcode, loaded.Header().barcodeLength), "BC123");
    // Event records were examined on loading, and hold what was stored.
    EXPECT_EQ(loaded.GetEventRecordState(), 0);
    EXPECT_EQ(static_cast<EventRecordItem*>(loaded.FindItem("EvVR"))->GetLog().GetCount(), 1);
    std::vector<RawDataItem::Block> reading;
    ASSERT_EQ(static_cast<RawDataItem*>(loaded.FindItem("RW32"))->GetReading(0, &reading), QDX_OK);
    EXPECT_EQ(reading[1].samples[31], 0x12345678u);
    // A copy holds clones of every item.
    QDX2FileManager copy;
    copy = loaded;
    EXPECT_EQ(Describe(copy), Describe(loaded));
    EXPECT_NE(copy.FindItem("GLBL"), loaded.FindItem("GLBL"));
}

// Items the library does not know keep their bytes and their places.
TEST(PlateDocument, UnknownItemsAreWrittenBackInPlace) {
    QDX2FileManager doc;
    SetHeader(doc);
    doc.AddItem(new LongItem("VERS", 1));
    doc.AddItem(new LongItem("TSMP", 2));
    Bytes image = Image(doc);
    // An unknown item between the two, one at the end, and one inside a list.
    const Bytes unknown = {'Z', 'Z', 'Z', 'Z', 0, 0, 0, 3, 'a', 'b', 'c'};
    const Bytes tail = {'Q', 'Q', 'Q', 'Q', 0, 0, 0, 1, 9};
    Bytes list = {'S', 'P', 'E', 'C', 0, 0, 0, 2 + 11, 0, 1};
    list.insert(list.end(), unknown.begin(), unknown.end());
    image.insert(image.begin() + 1024 + 12, unknown.begin(), unknown.end());
    image.insert(image.end(), list.begin(), list.end());
    image.insert(image.end(), tail.begin(), tail.end());
    QDX2FileManager loaded;
    ASSERT_EQ(Load(loaded, image), QDX_OK);
    EXPECT_EQ(loaded.GetItemCount(), 3);  // the walk lists the known items only
    auto* spectra = static_cast<ItemList*>(loaded.FindItem("SPEC"));
    ASSERT_NE(spectra, nullptr);
    ASSERT_EQ(spectra->GetCount(), 1);
    EXPECT_TRUE(spectra->GetChild(0)->IsKindOf(RUNTIME_CLASS(SkippedItem)));
    EXPECT_EQ(Image(loaded), image);
    // Removing the item an unknown one stood before keeps it in its place.
    ASSERT_TRUE(loaded.RemoveItem(loaded.FindItem("TSMP")));
    Bytes after = Image(loaded);
    EXPECT_NE(std::search(after.begin(), after.end(), unknown.begin(), unknown.end()), after.end());
}

TEST(PlateDocument, WalkEdgeCases) {
    QDX2FileManager base;
    SetHeader(base);
    const Bytes header = Image(base);
    ASSERT_EQ(header.size(), 1024u);
    auto with = [&](Bytes items) {
        Bytes b = header;
        b.insert(b.end(), items.begin(), items.end());
        return b;
    };
    const Bytes vers = {'V', 'E', 'R', 'S', 0, 0, 0, 4, 0, 0, 0, 7};
    struct Case {
        const char* what;
        Bytes bytes;
        int result;
        int items;
    } cases[] = {
        {"header only", header, QDX_OK, 0},
        {"zero first tag byte ends the walk", with({0, 'A', 'B', 'C', 0, 0, 0, 0, 'V', 'E', 'R', 'S'}), QDX_OK, 0},
        {"item, then zeros", with({'V', 'E', 'R', 'S', 0, 0, 0, 4, 0, 0, 0, 7, 0, 0, 0, 0}), QDX_OK, 1},
        // A list whose L reaches past the end is kept, and the walk ends.
        {"list longer than the file",
         with({'S', 'P', 'E', 'C', 0, 0, 0, 200, 0, 1, 'V', 'E', 'R', 'S', 0, 0, 0, 4, 0, 0, 0, 1}), QDX_OK, 1},
        {"value cut short", with({'V', 'E', 'R', 'S', 0, 0, 0, 4, 0, 0}), QDX_READ_FAILED, 0},
        {"text longer than the file", with({'N', 'A', 'M', 'E', 0x7F, 0xFF, 0xFF, 0xFF, 'x'}), QDX_READ_FAILED, 0},
        {"length cut short", with({'V', 'E', 'R', 'S', 0, 0}), QDX_BAD_ITEM, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDX2FileManager doc;
        EXPECT_EQ(Load(doc, c.bytes), c.result);
        EXPECT_EQ(doc.GetItemCount(), c.items);
    }
    // Items read before a fault stay loaded.
    Bytes bytes = with(vers);
    bytes.insert(bytes.end(), {'N', 'A', 'M', 'E', 0x7F, 0xFF, 0xFF, 0xFF});
    QDX2FileManager doc;
    EXPECT_EQ(Load(doc, bytes), QDX_READ_FAILED);
    EXPECT_EQ(doc.GetItemCount(), 1);
    // The magic must match all four bytes.
    Bytes wrong = header;
    wrong[3] = '3';
    EXPECT_EQ(Load(doc, wrong), QDX_READ_FAILED);
}

// Lists nest at most kPlateMaxListDepth deep; a child never reads past its parent.
TEST(PlateDocument, HostileNesting) {
    QDX2FileManager base;
    SetHeader(base);
    Bytes image = Image(base);
    auto nested = [](int depth) {
        Bytes inner = {'V', 'E', 'R', 'S', 0, 0, 0, 4, 0, 0, 0, 1};
        for (int d = 0; d < depth; ++d) {
            uint32_t length = static_cast<uint32_t>(inner.size() + 2);
            Bytes list = {'S',
                          'P',
                          'E',
                          'C',
                          static_cast<uint8_t>(length >> 24),
                          static_cast<uint8_t>(length >> 16),
                          static_cast<uint8_t>(length >> 8),
                          static_cast<uint8_t>(length),
                          0,
                          1};
            list.insert(list.end(), inner.begin(), inner.end());
            inner = list;
        }
        return inner;
    };
    for (auto [depth, result] :
         {std::pair{kPlateMaxListDepth, QDX_OK}, std::pair{kPlateMaxListDepth + 1, QDX_BAD_ITEM}}) {
        Bytes b = image;
        Bytes n = nested(depth);
        b.insert(b.end(), n.begin(), n.end());
        QDX2FileManager doc;
        EXPECT_EQ(Load(doc, b), result) << depth;
    }
    // A child that claims more than its list holds fails inside the list,
    // though the file holds the bytes: the list holds none of its children.
    Bytes b = image;
    b.insert(b.end(), {'S', 'P', 'E', 'C', 0, 0, 0, 14, 0, 1, 'V', 'E', 'R', 'S', 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 2});
    QDX2FileManager doc;
    EXPECT_EQ(Load(doc, b), QDX_BAD_ITEM);
    EXPECT_EQ(doc.GetItemCount(), 0);
    EXPECT_EQ(doc.GetDamage(), "truncated or damaged: item SPEC holds 0 of 1 children");
}

TEST(PlateDocument, HeaderCodes) {
    struct {
        const char* plateCode;
        int wells;
    } plates[] = {{"c9C ", 96}, {"p9b ", 96}, {"p9C ", 96}, {"c3C ", 384}, {"p3b ", 384}, {"p3C ", 384}, {"p9C_", 0}};
    for (const auto& p : plates) {
        QDX2FileManager doc;
        SetHeader(doc, p.plateCode);
        EXPECT_EQ(doc.GetWellCount(), p.wells) << p.plateCode;
        EXPECT_EQ(doc.PreparePlate(1), p.wells);
        EXPECT_EQ(doc.GetWellTable() != nullptr, p.wells > 0);
    }
    struct {
        const char* code;
        int kind;
    } assays[] = {{"BGND", 950},  {"PDye", 951}, {"AbsQ", 1000}, {"RelQ", 1001}, {"RQSt", 1002}, {"AllD", 1003},
                  {"+/- ", 1004}, {"+/-_", 0},   {"Diss", 1005}, {"Unif", 1006}, {"absq", 0}};
    for (const auto& a : assays) {
        QDX2FileManager doc;
        SetHeader(doc, "p9C ", a.code);
        EXPECT_EQ(doc.GetAssayKind(), a.kind) << a.code;
    }
}

// A table of 300 rows runs past 1024 bytes: it is written whole and the
// items follow it. A barcode length above 31 is taken as 31.
TEST(PlateDocument, LongOffsetTableAndBarcode) {
    QDX2FileManager doc;
    SetHeader(doc);
    doc.Header().plateRows = 300;
    doc.Header().offsetTable.assign(300, 0);
    for (uint32_t i = 0; i < 300; ++i) doc.Header().offsetTable[i] = i * 3;
    doc.AddItem(new LongItem("VERS", 5));
    Bytes image = Image(doc);
    ASSERT_EQ(image.size(), 72u + 1200u + 12u);
    EXPECT_EQ(std::string(image.begin() + 1272, image.begin() + 1276), "VERS");
    image[28] = 200;  // barcode length
    QDX2FileManager loaded;
    ASSERT_EQ(Load(loaded, image), QDX_OK);
    EXPECT_EQ(loaded.Header().offsetTable, doc.Header().offsetTable);
    EXPECT_EQ(loaded.GetItemCount(), 1);
    EXPECT_EQ(loaded.Header().barcodeLength, 31);
}

// For the RQSt assay only the items it keeps are written, then "EOF ".
// Writing "TPro" and "RAWa" records where they end in the header.
TEST(PlateDocument, SavingRulesAndRecordedOffsets) {
    QDX2FileManager doc;
    SetHeader(doc, "p9C ", "RQSt");
    doc.AddItem(new LongItem("VERS", 1));  // not kept for RQSt
    doc.AddItem(new LongItem("EOFF", 2));
    Bytes image = Image(doc);
    Bytes expected(image.begin(), image.begin() + 1024);
    const Bytes items = {'E', 'O', 'F', 'F', 0, 0, 0, 4, 0, 0, 0, 2, 'E', 'O', 'F', ' ', 0, 0, 0, 4, 0, 0, 0, 0};
    expected.insert(expected.end(), items.begin(), items.end());
    EXPECT_EQ(image, expected);

    QDX2FileManager offsets;
    SetHeader(offsets);
    offsets.AddItem(new LongItem("VERS", 1));
    offsets.AddItem(new ThermocycleItem(3, "abc"));
    offsets.AddItem(new RawDataItem("RAWa", 0));
    image = Image(offsets);
    auto u32 = [&](size_t at) {
        return (uint32_t{image[at]} << 24) | (uint32_t{image[at + 1]} << 16) | (uint32_t{image[at + 2]} << 8) |
               image[at + 3];
    };
    EXPECT_EQ(u32(24), 1024u + 12 + 11);
    EXPECT_EQ(u32(68), 1024u + 12 + 11 + 8 + 18);
    EXPECT_EQ(offsets.Header().thermocycleOffset, 1024u + 12 + 11);
}

TEST(PlateDocument, TextItemsEventRecordsAndLookups) {
    QDX2FileManager doc;
    SetHeader(doc);
    doc.AddItem(new LongItem("VERS", 1));
    doc.AddItem(new LongItem("VERS", 2));
    EXPECT_EQ(static_cast<LongItem*>(doc.FindItem("VERS"))->GetValue(), 1u);  // the first in file order
    EXPECT_EQ(doc.FindItem("NONE"), nullptr);
    CString text;
    EXPECT_EQ(doc.GetPath(text), QDX_OK);
    EXPECT_TRUE(text.IsEmpty());
    doc.SetPath(CString("first"));
    doc.SetPath(CString(std::string(2000, 'p')));
    EXPECT_EQ(doc.GetPath(text), QDX_OK);
    EXPECT_EQ(text.str(), std::string(1023, 'p'));
    EXPECT_EQ(doc.GetItemCount(), 3);  // the second text replaced the first, at the end
    EXPECT_TRUE(static_cast<PlateItem*>(doc.Items().GetTail())->HasTag("Path"));
    // Examination once; rebuilding puts a fresh "EvFX" at the head.
    doc.AddItem(new EventRecordItem("EvVR", 2));
    EXPECT_EQ(doc.GetEventRecordState(), -1);
    doc.ExamineEventRecords(true);
    EXPECT_EQ(doc.GetEventRecordState(), 0);
    EXPECT_TRUE(static_cast<PlateItem*>(doc.Items().GetHead())->HasTag("EvFX"));
    EXPECT_EQ(doc.FindItem("EvVR"), nullptr);
    EXPECT_EQ(doc.FindItem("EvFX")->GetLength(), 262152u);
}

TEST(PlateDocument, OpeningAndPrompting) {
    TempDir dir;
    QDX2FileManager doc;
    // Without a terminal, the prompt is cancelled at once.
    int saved = ::dup(STDIN_FILENO);
    FILE* null = std::fopen("/dev/null", "r");
    ::dup2(::fileno(null), STDIN_FILENO);
    EXPECT_EQ(doc.OpenDocument(nullptr, false), QDX_CANCELLED);
    EXPECT_EQ(doc.OpenDocument((dir / "x.qdx").c_str(), true), QDX_CANCELLED);
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    std::fclose(null);
    EXPECT_EQ(doc.OpenDocument((dir / "missing.qdx").c_str(), false), QDX_READ_FAILED);
    // A document on disk opens, loads and closes again.
    QDX2FileManager original;
    Populate(original);
    ASSERT_EQ(original.SaveDocument((dir / "plate.qdx").c_str()), QDX_OK);
    ASSERT_EQ(doc.OpenDocument((dir / "plate.qdx").c_str(), false), QDX_OK);
    EXPECT_FALSE(doc.IsOpen());
    EXPECT_EQ(Describe(doc), Describe(original));
    EXPECT_EQ(doc.GetDocumentPath(), (dir / "plate.qdx").c_str());
}

// A save that cannot be finished leaves the document as it was, and no
// partial file behind.
TEST(PlateDocument, FailedSaveKeepsTheOldDocument) {
    TempDir dir;
    const std::string path = dir / "plate.qdx";
    QDX2FileManager small;
    SetHeader(small);
    ASSERT_EQ(small.SaveDocument(path.c_str()), QDX_OK);
    const std::string before = ReadFile(path);
    // A larger document saved under a file size limit smaller than it.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        QDX2FileManager big;
        Populate(big);
        big.AddItem(new EventRecordItem("EvFX"));
        ::_exit(big.SaveDocument(path.c_str()) == QDX_NOT_OPEN ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadFile(path), before);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 1);
    // A folder that does not exist: nothing to save into.
    QDX2FileManager doc;
    SetHeader(doc);
    EXPECT_EQ(doc.SaveDocument((dir / "no/such/plate.qdx").c_str()), QDX_NOT_OPEN);
}
