// Raw data items: header, positions, readings and the bytes after them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "item_bytes.h"

namespace dz::test {
namespace {

using Block = RawDataItem::Block;

// A block whose values and samples count up from base.
Block MakeBlock(uint32_t base) {
    // Values count up from base and are cast to 16 bits; samples count up from base + 100.
    Block block;
    for (int i = 0; i < RawDataItem::kBlockValues; ++i) block.values[i] = static_cast<uint16_t>(base + i);
    for (int i = 0; i < RawDataItem::kBlockSamples; ++i) block.samples[i] = base + 100 + i;
    return block;
}

// Values are always 16-bit. Samples are 32-bit when width is 4, otherwise they keep their low 16
// bits.
PlateBytes& AppendBlock(PlateBytes& b, const Block& block, int width) {
    for (uint16_t value : block.values) b.U16(value);
    for (uint32_t sample : block.samples) {
        if (width == 4)
            b.U32(sample);
        else
            b.U16(sample);
    }
    return b;
}

// The version 2 header of an item with positions 1..count.
PlateBytes Header(uint16_t count) {
    PlateBytes b;
    // Version 2, extension size 12, then twelve stamp bytes (two stamps of six) and the count.
    // That makes 18 bytes, plus 2 per position.
    b.U16(2).U16(12).Fill(12).U16(count);
    for (uint16_t i = 1; i <= count; ++i) b.U16(i);
    return b;
}

// Compares blocks bytewise, both arrays of each, and needs the same number of blocks.
bool SameBlocks(const std::vector<Block>& a, const std::vector<Block>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::memcmp(a[i].values, b[i].values, sizeof a[i].values) != 0) return false;
        if (std::memcmp(a[i].samples, b[i].samples, sizeof a[i].samples) != 0) return false;
    }
    return true;
}

// ------------------------------------------------------------ new items

TEST(RawDataItem, NewItemWritesItsHeader) {
    RawDataItem item;
    EXPECT_TRUE(item.HasTag("RAWa"));
    // 18 is the version 2 header with no positions.
    EXPECT_EQ(item.GetLength(), 18u);
    EXPECT_EQ(item.version, 2);
    EXPECT_EQ(item.extensionSize, 12);
    EXPECT_EQ(item.GetReadingCount(), 0);
    EXPECT_EQ(WrittenBytes(item), ItemImage("RAWa", Header(0).Bytes()));
}

TEST(RawDataItem, NewItemWithPositionsCountsThemInItsLength) {
    // L is the encoded size, 18 + 2N, so that the item writes exactly L bytes.
    RawDataItem item("REPr", 3);
    // For 3 positions, L = 18 + 2 × 3 = 24.
    EXPECT_EQ(item.GetLength(), 24u);
    EXPECT_EQ(item.positions, (std::vector<uint16_t>{1, 2, 3}));
    int status = -1;
    EXPECT_EQ(WrittenBytes(item, &status), ItemImage("REPr", Header(3).Bytes()));
    EXPECT_EQ(status, QDX_OK);
}

TEST(RawDataItem, SampleWidthFollowsTheTag) {
    const struct {
        const char* tag;
        int width;
    } cases[] = {{"RAWa", 2}, {"REPr", 2}, {"REPn", 2}, {"REPd", 2}, {"REPt", 2}, {"RW32", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        // Of these tags, only RW32 stores 4-byte samples.
        EXPECT_EQ(RawDataItem(c.tag).SampleWidth(), c.width);
    }
}

// ------------------------------------------------------------ readings

TEST(RawDataItem, ReadingsAreWrittenBlockByBlock) {
    for (const char* tag : {"RAWa", "RW32"}) {
        SCOPED_TRACE(tag);
        RawDataItem item(tag, 2);
        const int width = item.SampleWidth();
        // A block is 8 values of 2 bytes plus 32 samples of width bytes. That is 80 bytes for RAWa
        // and 144 for RW32.
        const uint32_t block = 16 + 32 * width;
        ASSERT_EQ(item.AddReading({MakeBlock(10), MakeBlock(20)}), QDX_OK);
        ASSERT_EQ(item.AddReading({MakeBlock(30), MakeBlock(40)}), QDX_OK);
        // 22 is the header with two positions. Two readings of two blocks each add four blocks,
        // for example 22 + 4 × 80 = 342 for RAWa.
        EXPECT_EQ(item.GetLength(), 22 + 4 * block);
        EXPECT_EQ(item.GetReadingCount(), 2);

        PlateBytes data = Header(2);
        // Readings are written in order, each one as a block per position.
        for (uint32_t base : {10, 20, 30, 40}) AppendBlock(data, MakeBlock(base), width);
        const ByteVector bytes = ItemImage(tag, data.Bytes());
        ASSERT_EQ(WrittenBytes(item), bytes);

        RawDataItem back(tag);
        uint64_t end = 0;
        ASSERT_EQ(ReadItemBytes(back, bytes, &end), QDX_OK);
        // The read ends exactly at the item's last byte.
        EXPECT_EQ(end, bytes.size());
        EXPECT_EQ(back.GetLength(), item.GetLength());
        EXPECT_EQ(back.positions, item.positions);
        ASSERT_EQ(back.GetReadingCount(), 2);
        for (int r = 0; r < 2; ++r) {
            std::vector<Block> a, b;
            ASSERT_EQ(item.GetReading(r, &a), QDX_OK);
            ASSERT_EQ(back.GetReading(r, &b), QDX_OK);
            EXPECT_TRUE(SameBlocks(a, b)) << "reading " << r;
        }
        EXPECT_EQ(WrittenBytes(back), bytes);
    }
}

TEST(RawDataItem, ThirtyTwoBitSamplesKeepTheirHighBits) {
    RawDataItem item("RW32", 1);
    Block block;
    block.samples[0] = 0x12345678;
    // 0xFFFFFFFF only survives because RW32 writes samples as 4 bytes.
    block.samples[31] = 0xFFFFFFFF;
    ASSERT_EQ(item.AddReading({block}), QDX_OK);
    RawDataItem back("RW32");
    ASSERT_EQ(ReadItemBytes(back, WrittenBytes(item)), QDX_OK);
    std::vector<Block> blocks;
    ASSERT_EQ(back.GetReading(0, &blocks), QDX_OK);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].samples[0], 0x12345678u);
    EXPECT_EQ(blocks[0].samples[31], 0xFFFFFFFFu);
}

TEST(RawDataItem, ReadingsThatCannotBeStoredAreRefused) {
    RawDataItem item("RAWa", 2);
    // A reading needs exactly one block per position, so for two positions both 1 block and 3
    // blocks are refused.
    EXPECT_EQ(item.AddReading({MakeBlock(1)}), QDX_BAD_INDEX);
    EXPECT_EQ(item.AddReading({MakeBlock(1), MakeBlock(2), MakeBlock(3)}), QDX_BAD_INDEX);
    Block wide;
    wide.samples[5] = 0x10000;  // does not fit a 16-bit sample
    // A sample above 0xFFFF in a 16-bit item is refused as a bad item, not truncated.
    EXPECT_EQ(item.AddReading({MakeBlock(1), wide}), QDX_BAD_ITEM);
    RawDataItem noPositions;
    EXPECT_EQ(noPositions.AddReading({}), QDX_BAD_INDEX);
    // A refused reading changes neither the count nor L: 22 and 18 are the bare headers.
    EXPECT_EQ(item.GetReadingCount(), 0);
    EXPECT_EQ(item.GetLength(), 22u);
    EXPECT_EQ(noPositions.GetLength(), 18u);
}

TEST(RawDataItem, ReadingsBeyondThoseHeldAreBadIndexes) {
    RawDataItem item("RAWa", 1);
    ASSERT_EQ(item.AddReading({MakeBlock(5)}), QDX_OK);
    std::vector<Block> blocks;
    EXPECT_EQ(item.GetReading(-1, &blocks), QDX_BAD_INDEX);
    EXPECT_EQ(item.GetReading(1, &blocks), QDX_BAD_INDEX);
    // An out-of-range index leaves the output vector as it was.
    EXPECT_TRUE(blocks.empty());
    EXPECT_EQ(item.GetReading(0, &blocks), QDX_OK);
    EXPECT_TRUE(SameBlocks(blocks, {MakeBlock(5)}));
}

// ------------------------------------------------------------ layouts read

TEST(RawDataItem, HeadersOfEveryVersionAreReadAndWrittenBack) {
    struct Case {
        const char* name;
        ByteVector data;
        uint16_t version;
        uint16_t positions;
        int readings;
    };
    Block block = MakeBlock(7);
    const Case cases[] = {
        {"version 2 with stamps",
         AppendBlock(PlateBytes().U16(2).U16(12).Text("STAMP1").Text("STAMP2").U16(1).U16(9), block, 2).Bytes(), 2, 1,
         1},
        {"version 3, an extension size of its own",
         AppendBlock(PlateBytes().U16(3).U16(0x00FF).Fill(12, 0xAB).U16(1).U16(4), block, 2).Bytes(), 3, 1, 1},
        {"version 1, no extension", AppendBlock(PlateBytes().U16(1).U16(1).U16(3), block, 2).Bytes(), 1, 1, 1},
        {"version 0, two readings",
         AppendBlock(AppendBlock(PlateBytes().U16(0).U16(1).U16(1), block, 2), block, 2).Bytes(), 0, 1, 2},
        {"no positions, bytes after the header", Header(0).Text("unread").Bytes(), 2, 0, 0},
        {"positions and no readings", Header(5).Bytes(), 2, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ByteVector bytes = ItemImage("RAWa", c.data);
        RawDataItem item;
        uint64_t end = 0;
        ASSERT_EQ(ReadItemBytes(item, bytes, &end), QDX_OK);
        EXPECT_EQ(end, bytes.size());
        EXPECT_EQ(item.version, c.version);
        EXPECT_EQ(item.positions.size(), c.positions);
        EXPECT_EQ(item.GetReadingCount(), c.readings);
        EXPECT_EQ(WrittenBytes(item), bytes);
    }
}

TEST(RawDataItem, AnItemWithoutDataStaysWithoutData) {
    // With L 0 there is no header at all. The item keeps L 0 and writes only its tag and L.
    const ByteVector bytes = PlateBytes().Tag("RAWa").U32(0).Bytes();
    RawDataItem item;
    ASSERT_EQ(ReadItemBytes(item, bytes), QDX_OK);
    EXPECT_EQ(item.GetLength(), 0u);
    EXPECT_EQ(WrittenBytes(item), bytes);
}

TEST(RawDataItem, StampsAndExtensionSizeAreKept) {
    RawDataItem item;
    ByteVector bytes = ItemImage("RAWa", PlateBytes().U16(2).U16(0x1234).Text("ABCDEF").Text("GHIJKL").U16(0).Bytes());
    ASSERT_EQ(ReadItemBytes(item, bytes), QDX_OK);
    // The extension size is kept as read, even though the stamps are still twelve bytes.
    EXPECT_EQ(item.extensionSize, 0x1234);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(item.stamps[0]), 6), "ABCDEF");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(item.stamps[1]), 6), "GHIJKL");
    EXPECT_EQ(WrittenBytes(item), bytes);
}

TEST(RawDataItem, BytesAfterTheLastWholeReadingAreKept) {
    // One reading of one position (80 bytes), then 79 bytes: (L - 18) / 80
    // would count two readings, but only one fits after the 20-byte header.
    PlateBytes data = Header(1);
    AppendBlock(data, MakeBlock(3), 2);
    for (int i = 0; i < 79; ++i) data.U8(0x30 + i);
    const ByteVector bytes = ItemImage("REPd", data.Bytes());
    RawDataItem item("REPd");
    uint64_t end = 0;
    ASSERT_EQ(ReadItemBytes(item, bytes, &end), QDX_OK);
    EXPECT_EQ(end, bytes.size());
    EXPECT_EQ(item.GetReadingCount(), 1);
    // L is 179 and includes the 79 kept bytes.
    EXPECT_EQ(item.GetLength(), 20u + 80 + 79);
    EXPECT_EQ(WrittenBytes(item), bytes);

    // A reading added afterwards goes before the kept bytes, and the item
    // reads back with both.
    ASSERT_EQ(item.AddReading({MakeBlock(4)}), QDX_OK);
    RawDataItem back("REPd");
    ASSERT_EQ(ReadItemBytes(back, WrittenBytes(item)), QDX_OK);
    // L is now 259, and (259 - 20) / 80 gives 2 readings with 239 - 160 = 79 bytes kept.
    EXPECT_EQ(back.GetReadingCount(), 2);
    EXPECT_EQ(back.GetLength(), item.GetLength());
    EXPECT_EQ(WrittenBytes(back), WrittenBytes(item));
}

// ------------------------------------------------------------ corrupt data

TEST(RawDataItem, HeadersTheLengthCannotHoldAreRefused) {
    struct Case {
        const char* name;
        ByteVector bytes;
        int status;
    };
    const Case cases[] = {
        {"version only", ItemImage("RAWa", PlateBytes().U16(2).Bytes()), QDX_BAD_ITEM},
        {"stamps cut short", ItemImage("RAWa", PlateBytes().U16(2).U16(12).Fill(5).Bytes()), QDX_BAD_ITEM},
        {"no position count", ItemImage("RAWa", PlateBytes().U16(1).Bytes()), QDX_BAD_ITEM},
        {"65535 positions in 4 bytes", ItemImage("RAWa", PlateBytes().U16(1).U16(0xFFFF).U32(1).Bytes()), QDX_BAD_ITEM},
        {"L beyond the file", ItemImage("RAWa", 0xFFFFFFF0, Header(1).Bytes()), QDX_READ_FAILED},
        {"L one byte beyond the file", ItemImage("RAWa", 21, Header(1).Bytes()), QDX_READ_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The item already holds positions and a version, so anything a refused read took would
        // show.
        RawDataItem item("RAWa", 2);
        EXPECT_EQ(ReadItemBytes(item, c.bytes), c.status);
        // Nothing of a refused item is taken.
        EXPECT_EQ(item.positions, (std::vector<uint16_t>{1, 2}));
        EXPECT_EQ(item.version, 2);
    }
}

TEST(RawDataItem, DeclaredSizesAllocateNothingTheFileDoesNotHold) {
    // About 4 GB of readings declared in a few dozen bytes.
    const ByteVector bytes = ItemImage("RW32", 0xFFFFFFF0, Header(1).Bytes());
    // 256u << 20 is 256 MiB. The lambda runs in a child process under that limit and returns 0
    // only if the read fails with QDX_READ_FAILED.
    int rc = RunWithAddressLimit(256u << 20, [&] {
        RawDataItem item("RW32");
        return ReadItemBytes(item, bytes) == QDX_READ_FAILED ? 0 : 1;
    });
    EXPECT_EQ(rc, 0);
}

// ------------------------------------------------------------ writing

TEST(RawDataItem, ALengthThatDoesNotDescribeTheItemIsNotWritten) {
    RawDataItem item("RAWa", 1);
    ASSERT_EQ(item.AddReading({MakeBlock(1)}), QDX_OK);
    CMemFile file;

    // Positions changed under readings made for the old ones.
    item.positions.push_back(2);
    item.UpdateLength();
    // UpdateLength follows the new positions, but the stored reading still has one block for two
    // positions, so WriteData refuses.
    EXPECT_EQ(item.WriteData(&file), QDX_BAD_ITEM);

    // L not following a change of the header.
    RawDataItem stale("RAWa", 1);
    stale.version = 1;
    // Version 1 has a smaller header, but L is still the version 2 value of 20, so nothing is
    // written.
    EXPECT_EQ(stale.WriteData(&file), QDX_BAD_ITEM);
    EXPECT_EQ(file.GetLength(), 0u);
    stale.UpdateLength();
    EXPECT_EQ(stale.GetLength(), 6u);
    EXPECT_EQ(stale.WriteData(&file), QDX_OK);
    // WriteData writes the data alone, with no tag or L: version 1, count 1, position 1.
    EXPECT_EQ(file.GetData(), PlateBytes().U16(1).U16(1).U16(1).Bytes());

    EXPECT_EQ(stale.WriteData(nullptr), QDX_NOT_OPEN);
}

// ------------------------------------------------------------ copy, release

TEST(RawDataItem, CopyTakesEverythingOfTheSameTag) {
    PlateBytes data = Header(1);
    AppendBlock(data, MakeBlock(9), 2).Text("rest");
    const ByteVector bytes = ItemImage("REPn", data.Bytes());
    RawDataItem item("REPn");
    ASSERT_EQ(ReadItemBytes(item, bytes), QDX_OK);

    RawDataItem copy("REPn");
    // Copying from the same tag takes the reading and the kept "rest" bytes, so the copy writes
    // the same image.
    ASSERT_EQ(copy.CopyFrom(item), QDX_OK);
    EXPECT_EQ(copy.GetReadingCount(), 1);
    EXPECT_EQ(WrittenBytes(copy), bytes);

    RawDataItem other("REPt");
    // A different tag is refused and the target stays a bare header of L 18.
    EXPECT_EQ(other.CopyFrom(item), QDX_BAD_ITEM);
    EXPECT_EQ(other.GetReadingCount(), 0);
    EXPECT_EQ(other.GetLength(), 18u);
}

TEST(RawDataItem, ReleaseDropsReadingsAndKeptBytes) {
    PlateBytes data = Header(2);
    // With two positions, one reading is two blocks, so the two blocks make a single reading and
    // "rest" is kept.
    AppendBlock(AppendBlock(data, MakeBlock(1), 2), MakeBlock(2), 2).Text("rest");
    RawDataItem item;
    ASSERT_EQ(ReadItemBytes(item, ItemImage("RAWa", data.Bytes())), QDX_OK);
    ASSERT_EQ(item.GetReadingCount(), 1);
    item.ReleaseBuffer();
    EXPECT_EQ(item.GetReadingCount(), 0);
    EXPECT_EQ(item.positions.size(), 2u);
    // Release keeps the positions, so L falls back to 18 + 2 × 2 = 22.
    EXPECT_EQ(item.GetLength(), 22u);
    EXPECT_EQ(WrittenBytes(item), ItemImage("RAWa", Header(2).Bytes()));
}

}  // namespace
}  // namespace dz::test
