// Small items with layouts of their own: "VExp", "FLTM", "Expt", "FNam" and
// "MAtr".
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "item_bytes.h"

namespace dz::test {
namespace {

// One row per item kind. make returns a new heap item that the caller owns, and the tests wrap it
// in std::unique_ptr. bytes is the whole image: the 4-character tag, a U32 length, then the body.
struct NewItemCase {
    const char* name;
    std::function<PlateItem*()> make;
    ByteVector bytes;  // what the new item writes
};

// Builds the default FNam image. It has five 17-byte fields, each a one-letter name followed by 16
// zero bytes, so the length is 5 × 17 = 85.
ByteVector NewFilterNames() {
    PlateBytes b;
    b.Tag("FNam").U32(85);
    for (const char* name : {"A", "B", "C", "D", "E"}) b.Text(name).Fill(16);
    return b.Bytes();
}

// Builds the default MAtr image: a U32 of 1, a U8 of 0, then five groups of U16 0, U16 1 and U32
// 0. The body is 4 + 1 + 5 × 8 = 45 bytes.
ByteVector NewMatrix() {
    PlateBytes b;
    b.Tag("MAtr").U32(45).U32(1).U8(0);
    for (int i = 0; i < 5; ++i) b.U16(0).U16(1).U32(0);
    return b.Bytes();
}

std::vector<NewItemCase> NewItemCases() {
    return {
        {"VExp", [] { return new ValueItem("VExp"); }, PlateBytes().Tag("VExp").U32(4).U32(16).Bytes()},
        {"FLTM", [] { return new ValueItem("FLTM"); }, PlateBytes().Tag("FLTM").U32(4).U32(0xFFFFFFFF).Bytes()},
        {"Expt", [] { return new FlagItem; }, PlateBytes().Tag("Expt").U32(2).U16(0).Bytes()},
        {"FNam", [] { return new FilterNamesItem; }, NewFilterNames()},
        {"MAtr", [] { return new MatrixItem; }, NewMatrix()},
    };
}

// A new item's body length plus the 8 header bytes must match its default image, and the item must
// write exactly that image. status starts at -1, so a writer that never sets it fails the last
// check.
TEST(ValueItems, NewItemsWriteTheirDefaults) {
    for (const NewItemCase& c : NewItemCases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<PlateItem> item(c.make());
        EXPECT_EQ(item->GetLength() + 8, c.bytes.size());
        int status = -1;
        EXPECT_EQ(WrittenBytes(*item, &status), c.bytes);
        EXPECT_EQ(status, QDX_OK);
    }
}

// Reading an image must consume all of it, so end lands on its size. Writing afterwards must then
// reproduce the image byte for byte.
TEST(ValueItems, BytesReadBackWriteTheSameBytes) {
    for (const NewItemCase& c : NewItemCases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<PlateItem> item(c.make());
        uint64_t end = 0;
        ASSERT_EQ(ReadItemBytes(*item, c.bytes, &end), QDX_OK);
        EXPECT_EQ(end, c.bytes.size());
        EXPECT_EQ(WrittenBytes(*item), c.bytes);
    }
}

// A ValueItem made without a tag behaves as VExp. Each tag brings its own default value, and the
// FLTM body is 4 bytes.
TEST(ValueItems, ValueDefaultsFollowTheTag) {
    EXPECT_EQ(ValueItem().GetValue(), 16u);
    EXPECT_TRUE(ValueItem().HasTag("VExp"));
    EXPECT_EQ(ValueItem("VExp").GetValue(), 16u);
    EXPECT_EQ(ValueItem("FLTM").GetValue(), 4294967295u);
    EXPECT_EQ(ValueItem("FLTM").GetLength(), 4u);
}

// The stored number replaces the tag's default and is written back unchanged.
TEST(ValueItems, ValueReadsItsStoredNumber) {
    ValueItem item("FLTM");
    ByteVector bytes = PlateBytes().Tag("FLTM").U32(4).U32(0x01020304).Bytes();
    ASSERT_EQ(ReadItemBytes(item, bytes), QDX_OK);
    EXPECT_EQ(item.GetValue(), 0x01020304u);
    EXPECT_EQ(WrittenBytes(item), bytes);
}

// Only a stored 1 reads as true. 0x0100 and 0xFFFF show that the whole 16 bits are compared, and
// every false value is written back as 0.
TEST(FlagItem, OneIsTrueAndAnyOtherValueIsFalse) {
    struct Case {
        unsigned stored;
        bool value;
        unsigned written;
    };
    const Case cases[] = {{0, false, 0}, {1, true, 1}, {2, false, 0}, {0x0100, false, 0}, {0xFFFF, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        FlagItem item;
        ASSERT_EQ(ReadItemBytes(item, PlateBytes().Tag("Expt").U32(2).U16(c.stored).Bytes()), QDX_OK);
        EXPECT_EQ(item.GetValue(), c.value);
        EXPECT_EQ(WrittenBytes(item), PlateBytes().Tag("Expt").U32(2).U16(c.written).Bytes());
    }
}

// SetName cuts names to 16 characters and ignores indexes outside 0..4, and GetName returns an
// empty string for those indexes. Each name goes into a 17-byte zero-padded field, so FAM takes 3
// + 14 bytes and the cut name takes 16 + 1.
TEST(FilterNamesItem, NamesAreCutToSixteenCharactersAndZeroPadded) {
    FilterNamesItem item;
    item.SetName(0, "FAM");
    item.SetName(1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    item.SetName(2, "");
    item.SetName(5, "ignored");
    item.SetName(-1, "ignored");
    EXPECT_EQ(item.GetName(0), "FAM");
    EXPECT_EQ(item.GetName(1), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(item.GetName(2), "");
    EXPECT_EQ(item.GetName(3), "D");
    EXPECT_EQ(item.GetName(5), "");
    EXPECT_EQ(item.GetName(-1), "");

    PlateBytes expected;
    expected.Tag("FNam").U32(85);
    // Field 2 is empty, so it is written as 17 zero bytes. Field 3 keeps its default D.
    expected.Text("FAM").Fill(14).Text("ABCDEFGHIJKLMNOP").Fill(1).Fill(17).Text("D").Fill(16).Text("E").Fill(16);
    EXPECT_EQ(WrittenBytes(item), expected.Bytes());
}

TEST(FilterNamesItem, FieldsAreKeptByteForByte) {
    // Bytes after a name's terminator and a field with no terminator at all
    // come back as they were read.
    PlateBytes b;
    b.Tag("FNam").U32(85);
    // Field 0 is 3 letters, a zero, 8 letters and five 0x7F bytes, 17 in all. GetName stops at the
    // zero, but the write keeps the rest.
    b.Text("ROX").U8(0).Text("leftover").Fill(5, 0x7F);
    // A name filling all 17 bytes has no terminator, and GetName returns it whole.
    b.Text("SEVENTEEN-LETTERS");
    b.Fill(17, 0xEE);
    // An all-zero field reads as an empty name.
    b.Fill(17);
    b.Text("E").Fill(16);
    FilterNamesItem item;
    ASSERT_EQ(ReadItemBytes(item, b.Bytes()), QDX_OK);
    EXPECT_EQ(item.GetName(0), "ROX");
    EXPECT_EQ(item.GetName(1), "SEVENTEEN-LETTERS");
    EXPECT_EQ(item.GetName(2), std::string(17, '\xEE'));
    EXPECT_EQ(item.GetName(3), "");
    EXPECT_EQ(WrittenBytes(item), b.Bytes());
}

// Fields are written in the order first, second, then each group's a, b and c. Reading that image
// back must restore every one.
TEST(MatrixItem, FieldsAreWrittenInOrder) {
    MatrixItem item;
    item.first = 0x0A0B0C0D;
    item.second = 0xEE;
    for (int i = 0; i < 5; ++i) item.groups[i] = {static_cast<uint16_t>(i), static_cast<uint16_t>(100 + i), 1000u * i};
    PlateBytes expected;
    expected.Tag("MAtr").U32(45).U32(0x0A0B0C0D).U8(0xEE);
    for (int i = 0; i < 5; ++i) expected.U16(i).U16(100 + i).U32(1000u * i);
    ASSERT_EQ(WrittenBytes(item), expected.Bytes());

    MatrixItem back;
    ASSERT_EQ(ReadItemBytes(back, expected.Bytes()), QDX_OK);
    EXPECT_EQ(back.first, item.first);
    EXPECT_EQ(back.second, item.second);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(back.groups[i].a, item.groups[i].a);
        EXPECT_EQ(back.groups[i].b, item.groups[i].b);
        EXPECT_EQ(back.groups[i].c, item.groups[i].c);
    }
}

// In each pair the first image's length is below what the layout needs (1 for 2, 84 for 85, 44 for
// 45), which gives QDX_BAD_ITEM. The second image declares more bytes than follow, which gives
// QDX_READ_FAILED.
TEST(ValueItems, LengthsTooShortForTheLayoutAreRefused) {
    struct Case {
        const char* name;
        std::function<PlateItem*()> make;
        ByteVector bytes;
        int status;
    };
    const Case cases[] = {
        {"flag shorter than its value", [] { return new FlagItem; }, ItemImage("Expt", {0}), QDX_BAD_ITEM},
        {"flag running past the file", [] { return new FlagItem; }, ItemImage("Expt", 2, {0}), QDX_READ_FAILED},
        {"names one byte short", [] { return new FilterNamesItem; }, ItemImage("FNam", ByteVector(84, 'x')),
         QDX_BAD_ITEM},
        {"names running past the file", [] { return new FilterNamesItem; }, ItemImage("FNam", 85, ByteVector(50, 'x')),
         QDX_READ_FAILED},
        {"matrix one byte short", [] { return new MatrixItem; }, ItemImage("MAtr", ByteVector(44, 1)), QDX_BAD_ITEM},
        {"matrix running past the file", [] { return new MatrixItem; }, ItemImage("MAtr", 0xFFFFFFF0, {1, 2, 3}),
         QDX_READ_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<PlateItem> item(c.make());
        EXPECT_EQ(ReadItemBytes(*item, c.bytes), c.status);
    }
    // Bytes after the value are passed over; L stays, written as zeros.
    FlagItem flag;
    // The body {0, 1, 0, 0} has length 4. Its first two bytes read as 1, so the flag is true, and
    // the write reproduces all four bytes.
    const ByteVector longer = ItemImage("Expt", {0, 1, 0, 0});
    ASSERT_EQ(ReadItemBytes(flag, longer), QDX_OK);
    EXPECT_TRUE(flag.GetValue());
    EXPECT_EQ(WrittenBytes(flag), longer);
    MatrixItem matrix;
    // A MAtr body one byte longer than 45 is accepted too.
    EXPECT_EQ(ReadItemBytes(matrix, ItemImage("MAtr", ByteVector(46, 1))), QDX_OK);
}

// Both reads declare full lengths but supply too few bytes. The items must keep the defaults from
// NewFilterNames and NewMatrix: name A, first 1 and b of 1.
TEST(ValueItems, AFailedReadLeavesTheValueAsItWas) {
    FilterNamesItem names;
    EXPECT_EQ(ReadItemBytes(names, ItemImage("FNam", 85, ByteVector(40, 'x'))), QDX_READ_FAILED);
    EXPECT_EQ(names.GetName(0), "A");
    MatrixItem matrix;
    EXPECT_EQ(ReadItemBytes(matrix, ItemImage("MAtr", 45, ByteVector(20, 9))), QDX_READ_FAILED);
    EXPECT_EQ(matrix.first, 1u);
    EXPECT_EQ(matrix.groups[4].b, 1);
}

// With a length set below the layout's size, WriteData refuses with QDX_BAD_ITEM and leaves the
// file empty. A null file gives QDX_NOT_OPEN.
TEST(ValueItems, WritingALengthTooShortForTheLayoutIsRefused) {
    FlagItem flag;
    flag.SetLength(1);
    MatrixItem matrix;
    matrix.SetLength(40);
    for (PlateItem* item : std::initializer_list<PlateItem*>{&flag, &matrix}) {
        CMemFile file;
        EXPECT_EQ(item->WriteData(&file), QDX_BAD_ITEM);
        EXPECT_EQ(file.GetLength(), 0u);
        EXPECT_EQ(item->WriteData(nullptr), QDX_NOT_OPEN);
    }
}

// CopyFrom copies only between items with the same tag. Two ValueItems with different tags are
// refused just as two different classes are, and a refused copy leaves the target's value as it
// was.
TEST(ValueItems, CopyTakesTheValueOfTheSameTagOnly) {
    FlagItem flag;
    flag.SetValue(true);
    FlagItem flagCopy;
    EXPECT_EQ(flagCopy.CopyFrom(flag), QDX_OK);
    EXPECT_TRUE(flagCopy.GetValue());

    FilterNamesItem names;
    names.SetName(2, "Cy5");
    FilterNamesItem namesCopy;
    EXPECT_EQ(namesCopy.CopyFrom(names), QDX_OK);
    EXPECT_EQ(namesCopy.GetName(2), "Cy5");

    MatrixItem matrix;
    matrix.first = 7;
    matrix.groups[3].c = 99;
    MatrixItem matrixCopy;
    EXPECT_EQ(matrixCopy.CopyFrom(matrix), QDX_OK);
    EXPECT_EQ(matrixCopy.first, 7u);
    EXPECT_EQ(matrixCopy.groups[3].c, 99u);

    ValueItem exposure("VExp");
    exposure.SetValue(3);
    ValueItem filter("FLTM");
    EXPECT_EQ(filter.CopyFrom(exposure), QDX_BAD_ITEM);
    EXPECT_EQ(filter.GetValue(), 4294967295u);
    EXPECT_EQ(matrixCopy.CopyFrom(flag), QDX_BAD_ITEM);
    EXPECT_EQ(matrixCopy.first, 7u);
}

}  // namespace
}  // namespace dz::test
