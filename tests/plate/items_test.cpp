// The items that hold one value, texts and lists: their bytes, their
// one-line texts, and the registry that makes them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dorovodoz/plate/plate_items.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the item into a fresh memory file and returns all bytes the file then holds. A status
// other than QDX_OK is reported as a test failure, but the bytes are still returned.
Bytes Written(PlateItem& item) {
    CMemFile file;
    EXPECT_EQ(item.Write(&file), QDX_OK);
    return file.GetData();
}

// An item of the registry's class for the bytes' tag, read from them.
std::unique_ptr<PlateItem> ReadBack(const Bytes& bytes, int* status = nullptr) {
    // The registry picks the class from the image's leading four-byte tag. The item then reads the
    // whole image, tag and L included, from the start of a memory file over the same bytes.
    std::unique_ptr<PlateItem> item(CreatePlateItem(reinterpret_cast<const char*>(bytes.data())));
    CMemFile file(bytes.data(), static_cast<unsigned>(bytes.size()));
    int s = item->Read(&file);
    if (status) *status = s;
    return item;
}

// Each int is cast to its low 8 bits, so -2 and 0xFE give the same byte. Cases can therefore mix
// signed values, hex and characters.
Bytes B(std::initializer_list<int> values) {
    Bytes b;
    for (int v : values) b.push_back(static_cast<uint8_t>(v));
    return b;
}

}  // namespace

// Bytes and texts of one item of each value kind, and the same item read back.
TEST(PlateItems, BytesAndTexts) {
    // The two values that the SPCH case writes as 8 little-endian bytes. For example, 1.5f has the
    // bits 0x3FC00000, which are written as 0, 0, 0xC0, 0x3F.
    const float spectrum[] = {1.5f, 2.25f};
    // One item, the whole image it must write (4-byte tag, big-endian L, data) and its ToString
    // line. For example, VERS holds 4000000000 = 0xEE6B2800, so its data bytes are EE 6B 28 00 and
    // L is 4.
    struct Case {
        std::shared_ptr<PlateItem> item;
        Bytes bytes;
        const char* text;
    } cases[] = {
        {std::make_shared<LongItem>("VERS", 4000000000u), B({'V', 'E', 'R', 'S', 0, 0, 0, 4, 0xEE, 0x6B, 0x28, 0}),
         "Tag: VERS, Size: 4, Type: Long, Value: 4000000000"},
        {std::make_shared<ShortItem>("DASB", 65535), B({'D', 'A', 'S', 'B', 0, 0, 0, 2, 0xFF, 0xFF}),
         "Tag: DASB, Size: 2, Type: Short, Value: 65535"},
        {std::make_shared<ByteItem>("DUSE", -2), B({'D', 'U', 'S', 'E', 0, 0, 0, 1, 0xFE}),
         "Tag: DUSE, Size: 1, Type: Byte, Value: -2"},
        {std::make_shared<FloatItem>("QANT", 1.0f), B({'Q', 'A', 'N', 'T', 0, 0, 0, 4, 0, 0, 0x80, 0x3F}),
         "Tag: QANT, Size: 4, Type: Float, Value: 1.000"},
        {std::make_shared<CellStringItem>("NAME", CString("a%b")), B({'N', 'A', 'M', 'E', 0, 0, 0, 3, 'a', '%', 'b'}),
         "Tag: NAME, Size: 3, Type: CellString, Value: a.b"},
        {std::make_shared<ColorItem>(0x0A, 0xB0, 0x00), B({'C', 'O', 'L', 'R', 0, 0, 0, 3, 0x0A, 0xB0, 0}),
         "Tag: COLR, Size: 3, Type: Color, Value: 0AB000"},
        {std::make_shared<FloatArrayItem>("SPCH", 2, spectrum),
         B({'S', 'P', 'C', 'H', 0, 0, 0, 8, 0, 0, 0xC0, 0x3F, 0, 0, 0x10, 0x40}),
         "Tag: SPCH, Size: 8, Type: Float[2], Value: 1.500 2.250"},
        {std::make_shared<ThermocycleItem>(2, "P1"), B({'T', 'P', 'r', 'o', 0, 0, 0, 2, 'P', '1'}),
         "Tag: TPro, Size: 2, Type: CellString, Value: P1"},
        {std::make_shared<LongItem>("EOF ", 0), B({'E', 'O', 'F', ' ', 0, 0, 0, 4, 0, 0, 0, 0}),
         "Tag: EOF , Size: 4, Type: Long, Value: 0"},
        {std::make_shared<ItemList>("SPEC"), B({'S', 'P', 'E', 'C', 0, 0, 0, 2, 0, 0}),
         "Tag: SPEC, Size: 2, Type: ItemList, Items: 0"},
        {std::make_shared<CellComplexItem>(), B({'C', 'E', 'L', 'L', 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 1}),
         "Tag: CELL, Size: 7, Type: CellComplex, Value: 0 0 1"},
        {std::make_shared<SkippedItem>("+/- ", 0), B({'+', '/', '-', ' ', 0, 0, 0, 0}), "Tag:     , Size: 0"},
    };
    // Each case is a round trip: written bytes, then text, then the same bytes read back through
    // the registry. That read must give the same class, text and bytes again.
    for (const Case& c : cases) {
        // Failures inside the loop are labelled with the case's expected text.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Written(*c.item), c.bytes);
        EXPECT_EQ(c.item->ToString().str(), c.text);
        int status = -1;
        auto back = ReadBack(c.bytes, &status);
        EXPECT_EQ(status, QDX_OK);
        // Comparing runtime class pointers requires the registry to make exactly the class, not
        // just some item that happens to write the same bytes.
        EXPECT_EQ(back->GetRuntimeClass(), c.item->GetRuntimeClass());
        EXPECT_EQ(back->ToString().str(), c.text);
        EXPECT_EQ(Written(*back), c.bytes);
    }
    // A default-made base item has no tag, so its text shows n/a with size 0.
    PlateItem unnamed;
    EXPECT_EQ(unnamed.ToString().str(), "Tag: n/a, Size: 0");
}

// A final 0 byte of a text is a terminator; GetText also drops one.
TEST(PlateItems, TextTerminators) {
    int status = -1;
    // L is 4 with a trailing 0 byte; after the read, the item's length is 3 and the 0 is not part
    // of the text.
    auto item = ReadBack(B({'N', 'A', 'M', 'E', 0, 0, 0, 4, 'a', 'b', 'c', 0}), &status);
    ASSERT_EQ(status, QDX_OK);
    EXPECT_EQ(item->GetLength(), 3u);
    EXPECT_EQ(item->GetText().str(), "abc");
    // Built with length 3, so both zeros are kept at construction. The first GetText shows each 0
    // as a dot and drops the last one, so the length then reads 2 and the next text has only one
    // dot.
    CellStringItem held("DESC", 3, "x\0\0");
    EXPECT_EQ(held.GetText().str(), "x..");
    EXPECT_EQ(held.GetLength(), 2u);
    EXPECT_EQ(held.GetText().str(), "x.");
}

TEST(PlateItems, ListsKeepTheirLengthAndChildren) {
    ItemList list("SPEC");
    auto* child = new LongItem("VERS", 1);
    list.AddChild(child);
    // A list's L is its 2-byte count plus each child's whole image. The VERS child is 4 + 4 + 4 =
    // 12 bytes, so L = 2 + 12 = 14.
    EXPECT_EQ(list.GetLength(), 14u);
    EXPECT_EQ(list.GetCount(), 1);
    // The NAME child's image is 8 + 2 = 10 bytes, so L = 14 + 10 = 24. Removing VERS below leaves
    // 2 + 10 = 12.
    list.AddChild(new CellStringItem("NAME", CString("ab")));
    EXPECT_EQ(list.GetLength(), 24u);
    // FindChild returns the very pointer held at index 1, not a copy.
    EXPECT_EQ(list.FindChild("NAME"), list.GetChild(1));
    EXPECT_TRUE(list.RemoveChild(child));
    EXPECT_EQ(list.GetLength(), 12u);
    EXPECT_EQ(list.ToString().str(), "Tag: SPEC, Size: 12, Type: ItemList, Items: 1");
    // An unknown tag inside a list is a kept child that writes its bytes back.
    Bytes bytes = B({'S', 'P', 'E', 'C', 0, 0, 0, 12, 0, 1, 'Z', 'Z', 'Z', 'Z', 0, 0, 0, 2, 7, 8});
    int status = -1;
    auto back = ReadBack(bytes, &status);
    ASSERT_EQ(status, QDX_OK);
    auto* read = static_cast<ItemList*>(back.get());
    ASSERT_EQ(read->GetCount(), 1);
    EXPECT_TRUE(read->GetChild(0)->IsKindOf(RUNTIME_CLASS(SkippedItem)));
    // Writing back repeats the unknown child's bytes exactly, so the round trip loses nothing.
    EXPECT_EQ(Written(*back), bytes);
}

TEST(PlateItems, CopiesAndClones) {
    LongItem a("VERS", 1), b("VERS", 2), other("TSMP", 3);
    // CopyFrom takes the value only from an item of the same class and the same tag.
    EXPECT_EQ(a.CopyFrom(b), QDX_OK);
    EXPECT_EQ(a.GetValue(), 2u);
    // A different tag is refused with QDX_BAD_ITEM even within the same class.
    EXPECT_EQ(a.CopyFrom(other), QDX_BAD_ITEM);
    ShortItem sameTag("VERS", 9);
    EXPECT_EQ(a.CopyFrom(sameTag), QDX_BAD_ITEM);  // another class
    DetectorList list;
    auto* detector = new DetectorItemList;
    detector->AddChild(new CellStringItem("DETN", CString("VIC")));
    list.AddChild(detector);
    // The clone keeps the subclass, so it still answers IsDetectorList, and it writes the same
    // bytes as the source, nested child included.
    std::unique_ptr<PlateItem> clone(ClonePlateItem(list));
    EXPECT_TRUE(clone->IsDetectorList());
    EXPECT_EQ(Written(*clone), Written(list));
}

// The registry: 126 tags in order, each making the class of its kind.
TEST(PlateItems, Registry) {
    // Indexes run from 0 to kPlateTagCount - 1, and index 126 is already past the end, which gives
    // nullptr.
    EXPECT_STREQ(PlateTagAt(0), "GLBL");
    EXPECT_STREQ(PlateTagAt(78), "EOF ");
    EXPECT_STREQ(PlateTagAt(125), "FNam");
    EXPECT_EQ(PlateTagAt(126), nullptr);
    EXPECT_EQ(PlateTagIndex("DESC"), 53);  // the later of its two places
    EXPECT_EQ(PlateTagIndex("XXXX"), -1);
    struct {
        const char* tag;
        const CRuntimeClass* cls;
    } kinds[] = {
        {"VERS", RUNTIME_CLASS(LongItem)},
        {"SMOT", RUNTIME_CLASS(ShortItem)},
        {"PoRd", RUNTIME_CLASS(ByteItem)},
        {"Cfd2", RUNTIME_CLASS(FloatItem)},
        {"ADM2", RUNTIME_CLASS(CellStringItem)},
        {"TPro", RUNTIME_CLASS(ThermocycleItem)},
        {"TCex", RUNTIME_CLASS(ThermocycleExtensionItem)},
        {"Mclr", RUNTIME_CLASS(ColorItem)},
        {"SPCH", RUNTIME_CLASS(FloatArrayItem)},
        {"DETT", RUNTIME_CLASS(ItemList)},
        {"CELL", RUNTIME_CLASS(CellComplexItem)},
        {"CELS", RUNTIME_CLASS(PlateSetupItem)},
        {"BKGD", RUNTIME_CLASS(BackgroundCalibrationItem)},
        {"PDY5", RUNTIME_CLASS(PureDyeCalibrationItem)},
        {"RW32", RUNTIME_CLASS(RawDataItem)},
        {"EvVR", RUNTIME_CLASS(EventRecordItem)},
        {"FLTM", RUNTIME_CLASS(ValueItem)},
        {"Expt", RUNTIME_CLASS(FlagItem)},
        {"FNam", RUNTIME_CLASS(FilterNamesItem)},
        {"MAtr", RUNTIME_CLASS(MatrixItem)},
        {"GLBL", RUNTIME_CLASS(GlobalSettingsList)},
        {"ADPl", RUNTIME_CLASS(AnalysisPlateList)},
        {"DETL", RUNTIME_CLASS(DetectorList)},
        {"MRKL", RUNTIME_CLASS(MarkerList)},
        {"RqDy", RUNTIME_CLASS(RequiredDyesList)},
        {"CALI", RUNTIME_CLASS(CalibrationList)},
        {"CALU", RUNTIME_CLASS(UniformityCalibrationList)},
        {"MPLC", RUNTIME_CLASS(MultiPlateList)},
        {"RQPl", RUNTIME_CLASS(EmbeddedPlateItem)},
        {"MDPW", RUNTIME_CLASS(SkippedItem)},
        {"WXYZ", RUNTIME_CLASS(SkippedItem)},
    };
    // Unknown tags such as WXYZ, like the registered MDPW, give a SkippedItem that still carries
    // the tag it was made for.
    for (const auto& k : kinds) {
        std::unique_ptr<PlateItem> item(CreatePlateItem(k.tag));
        EXPECT_EQ(item->GetRuntimeClass(), k.cls) << k.tag;
        EXPECT_TRUE(item->HasTag(k.tag)) << k.tag;
    }
    // Type tests: "CALU" is a calibration list only by class, not by test.
    std::unique_ptr<PlateItem> calu(CreatePlateItem("CALU")), cali(CreatePlateItem("CALI")),
        cels(CreatePlateItem("CELS")), cell(CreatePlateItem("CELL"));
    // CALU's class is UniformityCalibrationList, yet it answers false to IsCalibrationList.
    EXPECT_FALSE(calu->IsCalibrationList());
    EXPECT_TRUE(cali->IsCalibrationList());
    EXPECT_TRUE(cels->IsPlateSetup());
    // CELS is a plate setup without being an item list, while CELL is one.
    EXPECT_FALSE(cels->IsItemList());
    EXPECT_TRUE(cell->IsItemList());
    int known = 0;
    // Only checks that every tag is found somewhere, not at its own index, since a tag listed
    // twice such as DESC maps to its later place.
    for (int i = 0; i < kPlateTagCount; ++i) known += PlateTagIndex(PlateTagAt(i)) >= 0;
    EXPECT_EQ(known, kPlateTagCount);
}

// A list's count is 16-bit: a list holding more children keeps the first
// 65535 when written, and what is written reads back whole.
TEST(PlateItems, ListsBeyondTheirCountWriteWhatTheyCanCount) {
    ItemList list("SPEC");
    // 65536 children, one more than the 16-bit count can hold; the int8_t cast lets the values
    // wrap.
    for (int i = 0; i < 65536; ++i) list.AddChild(new ByteItem("PRER", static_cast<int8_t>(i)));
    Bytes bytes = Written(list);
    // Each ByteItem image is 4 + 4 + 1 = 9 bytes. The total is 8 for the list's tag and L, plus 2
    // for the count, plus 65535 × 9, which gives 589825 bytes.
    EXPECT_EQ(bytes.size(), 8u + 2 + 65535u * 9);
    // The count occupies bytes 8 and 9, big-endian, and is 0xFFFF.
    EXPECT_EQ(bytes[8], 0xFF);
    EXPECT_EQ(bytes[9], 0xFF);
    int status = -1;
    auto back = ReadBack(bytes, &status);
    ASSERT_EQ(status, QDX_OK);
    EXPECT_EQ(static_cast<ItemList*>(back.get())->GetCount(), 65535);
    EXPECT_EQ(Written(*back), bytes);
}
