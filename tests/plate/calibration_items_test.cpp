// The background ("BKGD") and pure dye ("PDYE", "PDY5") calibrations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "item_bytes.h"

namespace dz::test {
namespace {

// The fixed part of a new item: code, version 10, no records, no channels,
// no exposure, raw fields and reserved bytes zero.
ByteVector NewFixedPart() { return PlateBytes().Fill(4).U32(10).U16(0).U16(0).U32(0).Fill(56).Bytes(); }

// Builds one background well record from its position (row, column), its two 16-bit fields, its
// label and its spectra.
WellBackgroundRecord Well(uint16_t row, uint16_t column, uint16_t constant, uint16_t second, const char* label,
                          std::vector<float> spectra) {
    WellBackgroundRecord well;
    well.position[0] = row;
    well.position[1] = column;
    well.constant = constant;
    well.second = second;
    well.label = label;
    well.spectra = std::move(spectra);
    return well;
}

// A background calibration of two wells, with every carried and reserved
// byte set, and its bytes.
void FillBackground(BackgroundCalibrationItem& item) {
    std::memcpy(item.code, "BG01", 4);
    item.version = 11;
    item.channelCount = 2;
    item.exposureTime = 0x00010203;
    // i / 4 and i % 4 fill the 2-by-4 carried array row by row with 0xC0 through 0xC7.
    for (int i = 0; i < 8; ++i) item.carried[i / 4][i % 4] = static_cast<uint8_t>(0xC0 + i);
    for (int i = 0; i < 48; ++i) item.reserved[i] = static_cast<uint8_t>(i + 1);
    item.wells.push_back(Well(1, 2, 300, 4, "A1", {1.0f, -2.5f}));
    item.wells.push_back(Well(0xFFFF, 0, 0, 0xABCD, "", {}));
    // L must be brought up to date after the wells are added; an item whose L does not describe
    // its records is not written.
    item.UpdateLength();
}

ByteVector BackgroundBytes() {
    PlateBytes b;
    // L = 72 fixed bytes + 20 for the first well (8 for four 16-bit fields, 1 label length, 2
    // label bytes, 1 spectra count, 8 for two floats) + 10 for the second.
    b.Tag("BKGD").U32(72 + 20 + 10);
    // After the code and version, the first 16-bit field is the record count (2) and the second
    // the channel count, also 2 here.
    b.Text("BG01").U32(11).U16(2).U16(2).U32(0x00010203);
    for (int i = 0; i < 8; ++i) b.U8(0xC0 + i);
    for (int i = 0; i < 48; ++i) b.U8(i + 1);
    // A well record: row, column and two 16-bit fields, then a one-byte label length with the
    // label, then a one-byte spectra count with little-endian floats.
    b.U16(1).U16(2).U16(300).U16(4).U8(2).Text("A1").U8(2).FloatLE(1.0f).FloatLE(-2.5f);
    // A well with an empty label and no spectra still takes its two count bytes, 10 bytes in all.
    b.U16(0xFFFF).U16(0).U16(0).U16(0xABCD).U8(0).U8(0);
    return b.Bytes();
}

void ExpectSameBackground(const BackgroundCalibrationItem& a, const BackgroundCalibrationItem& b) {
    EXPECT_EQ(a.GetLength(), b.GetLength());
    EXPECT_EQ(std::memcmp(a.code, b.code, 4), 0);
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.channelCount, b.channelCount);
    EXPECT_EQ(a.exposureTime, b.exposureTime);
    EXPECT_EQ(std::memcmp(a.carried, b.carried, sizeof a.carried), 0);
    EXPECT_EQ(std::memcmp(a.reserved, b.reserved, sizeof a.reserved), 0);
    ASSERT_EQ(a.wells.size(), b.wells.size());
    for (size_t i = 0; i < a.wells.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.wells[i].position[0], b.wells[i].position[0]);
        EXPECT_EQ(a.wells[i].position[1], b.wells[i].position[1]);
        EXPECT_EQ(a.wells[i].constant, b.wells[i].constant);
        EXPECT_EQ(a.wells[i].second, b.wells[i].second);
        EXPECT_EQ(a.wells[i].label, b.wells[i].label);
        EXPECT_EQ(a.wells[i].spectra, b.wells[i].spectra);
    }
}

// Builds a pure dye record at position (3, 4) whose other fixed fields always hold the same
// values, so only label, value and spectra vary.
PureDyeRecord Dye(const char* label, uint16_t value, std::vector<float> spectra) {
    PureDyeRecord dye;
    dye.position[0] = 3;
    dye.position[1] = 4;
    dye.value = value;
    dye.raw[0] = 0x5A;
    dye.raw[1] = 0xA5;
    dye.label = label;
    dye.values[0] = 7;
    dye.values[1] = 8;
    dye.values[2] = 0x9999;
    dye.spectra = std::move(spectra);
    return dye;
}

void FillPureDye(PureDyeCalibrationItem& item) {
    std::memcpy(item.code, "PD02", 4);
    item.version = 12;
    item.channelCount = 5;
    item.exposureTime = 2000;
    // 12 raw bytes plus 44 reserved bytes keep the pure dye fixed part at 72 bytes, the same as
    // the background's 8 carried and 48 reserved.
    for (int i = 0; i < 12; ++i) item.raw[i / 4][i % 4] = static_cast<uint8_t>(0x80 + i);
    for (int i = 0; i < 44; ++i) item.reserved[i] = static_cast<uint8_t>(0xFF - i);
    item.dyes.push_back(Dye("FAM", 1, {0.5f}));
    item.dyes.push_back(Dye("", 2, {}));
    item.UpdateLength();
}

ByteVector PureDyeBytes(const char* tag) {
    PlateBytes b;
    // L = 72 + 23 for the first dye (6 for three 16-bit fields, 2 raw, 1 label length, 3 label
    // bytes, 6 for three values, 1 spectra count, 4 for one float) + 16 for the second.
    b.Tag(tag).U32(72 + 23 + 16);
    b.Text("PD02").U32(12).U16(2).U16(5).U32(2000);
    for (int i = 0; i < 12; ++i) b.U8(0x80 + i);
    for (int i = 0; i < 44; ++i) b.U8(0xFF - i);
    // A dye record: position, value, two raw bytes, the counted label, three 16-bit values, then
    // the counted spectra.
    b.U16(3).U16(4).U16(1).U8(0x5A).U8(0xA5).U8(3).Text("FAM").U16(7).U16(8).U16(0x9999).U8(1).FloatLE(0.5f);
    b.U16(3).U16(4).U16(2).U8(0x5A).U8(0xA5).U8(0).U16(7).U16(8).U16(0x9999).U8(0);
    return b.Bytes();
}

void ExpectSamePureDye(const PureDyeCalibrationItem& a, const PureDyeCalibrationItem& b) {
    EXPECT_EQ(a.GetLength(), b.GetLength());
    EXPECT_EQ(std::memcmp(a.code, b.code, 4), 0);
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.channelCount, b.channelCount);
    EXPECT_EQ(a.exposureTime, b.exposureTime);
    EXPECT_EQ(std::memcmp(a.raw, b.raw, sizeof a.raw), 0);
    EXPECT_EQ(std::memcmp(a.reserved, b.reserved, sizeof a.reserved), 0);
    ASSERT_EQ(a.dyes.size(), b.dyes.size());
    for (size_t i = 0; i < a.dyes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.dyes[i].position[0], b.dyes[i].position[0]);
        EXPECT_EQ(a.dyes[i].position[1], b.dyes[i].position[1]);
        EXPECT_EQ(a.dyes[i].value, b.dyes[i].value);
        EXPECT_EQ(std::memcmp(a.dyes[i].raw, b.dyes[i].raw, 2), 0);
        EXPECT_EQ(a.dyes[i].label, b.dyes[i].label);
        EXPECT_EQ(std::memcmp(a.dyes[i].values, b.dyes[i].values, sizeof a.dyes[i].values), 0);
        EXPECT_EQ(a.dyes[i].spectra, b.dyes[i].spectra);
    }
}

// ------------------------------------------------------------ new items

TEST(CalibrationItems, NewItemsWriteTheirFixedPart) {
    BackgroundCalibrationItem background;
    EXPECT_EQ(background.GetLength(), 72u);
    EXPECT_EQ(WrittenBytes(background), ItemImage("BKGD", NewFixedPart()));

    PureDyeCalibrationItem pureDye;
    // A pure dye item made without a tag is a "PDYE".
    EXPECT_TRUE(pureDye.HasTag("PDYE"));
    EXPECT_EQ(pureDye.GetLength(), 72u);
    EXPECT_EQ(WrittenBytes(pureDye), ItemImage("PDYE", NewFixedPart()));

    // A new "PDY5" is empty: tag and L = 0 only.
    PureDyeCalibrationItem pdy5("PDY5");
    EXPECT_EQ(pdy5.GetLength(), 0u);
    // Only the 8 bytes of tag and L.
    EXPECT_EQ(WrittenBytes(pdy5), PlateBytes().Tag("PDY5").U32(0).Bytes());
}

TEST(CalibrationItems, UpdateLengthCountsTheFixedPartAndEveryRecord) {
    BackgroundCalibrationItem background;
    background.wells.push_back(Well(0, 0, 0, 0, "abc", {1, 2}));  // 10 + 3 + 8
    background.wells.push_back(Well(0, 0, 0, 0, "", {}));         // 10
    background.UpdateLength();
    // 72 + 21 + 10 = 103.
    EXPECT_EQ(background.GetLength(), 72u + 21 + 10);

    PureDyeCalibrationItem pdy5("PDY5");
    pdy5.UpdateLength();
    EXPECT_EQ(pdy5.GetLength(), 0u);                // an empty "PDY5" stays without data
    pdy5.dyes.push_back(Dye("VIC", 0, {1, 2, 3}));  // 16 + 3 + 12
    pdy5.UpdateLength();
    // 72 + 31 = 103: once a "PDY5" holds a record it gets the full fixed part.
    EXPECT_EQ(pdy5.GetLength(), 72u + 31);
}

// ------------------------------------------------------------ round trips

TEST(CalibrationItems, BackgroundWritesEveryFieldAndReadsItBack) {
    BackgroundCalibrationItem item;
    FillBackground(item);
    const ByteVector bytes = BackgroundBytes();
    ASSERT_EQ(WrittenBytes(item), bytes);

    BackgroundCalibrationItem back;
    uint64_t end = 0;
    // end is where reading stopped; it equals the image size, so the reader took tag, L and
    // exactly L bytes of data.
    ASSERT_EQ(ReadItemBytes(back, bytes, &end), QDX_OK);
    EXPECT_EQ(end, bytes.size());
    ExpectSameBackground(back, item);
    EXPECT_EQ(WrittenBytes(back), bytes);
}

TEST(CalibrationItems, PureDyeWritesEveryFieldAndReadsItBack) {
    // The two tags share one layout and differ only in the tag bytes.
    for (const char* tag : {"PDYE", "PDY5"}) {
        SCOPED_TRACE(tag);
        PureDyeCalibrationItem item(tag);
        FillPureDye(item);
        const ByteVector bytes = PureDyeBytes(tag);
        ASSERT_EQ(WrittenBytes(item), bytes);

        PureDyeCalibrationItem back(tag);
        uint64_t end = 0;
        ASSERT_EQ(ReadItemBytes(back, bytes, &end), QDX_OK);
        EXPECT_EQ(end, bytes.size());
        ExpectSamePureDye(back, item);
        EXPECT_EQ(WrittenBytes(back), bytes);
    }
}

TEST(CalibrationItems, RecordsOfTheLargestSizesRoundTrip) {
    BackgroundCalibrationItem item;
    // 255 is the largest label length and spectra count one byte can hold.
    item.wells.push_back(Well(1, 1, 1, 1, std::string(255, 'L').c_str(), std::vector<float>(255, 0.25f)));
    item.UpdateLength();
    // 72 + 10 + 255 + 1020, the last being 255 floats of 4 bytes.
    EXPECT_EQ(item.GetLength(), 72u + 10 + 255 + 1020);
    const ByteVector bytes = WrittenBytes(item);
    // The 8 bytes of tag and L come before the L data bytes.
    ASSERT_EQ(bytes.size(), 8u + item.GetLength());
    BackgroundCalibrationItem back;
    ASSERT_EQ(ReadItemBytes(back, bytes), QDX_OK);
    ExpectSameBackground(back, item);
}

TEST(CalibrationItems, EmptyPureDyeReadsAsEmpty) {
    PureDyeCalibrationItem item("PDY5");
    const ByteVector bytes = PlateBytes().Tag("PDY5").U32(0).Bytes();
    ASSERT_EQ(ReadItemBytes(item, bytes), QDX_OK);
    EXPECT_TRUE(item.dyes.empty());
    EXPECT_EQ(WrittenBytes(item), bytes);
}

// ------------------------------------------------------------ corrupt data

struct CorruptCase {
    const char* name;
    ByteVector bytes;
    // The status ReadItemBytes must return for these bytes.
    int status;
};

// The fixed part of a background calibration that announces count wells.
PlateBytes BackgroundHead(uint16_t count) {
    PlateBytes b;
    // Code, version 10, the given record count, one channel, no exposure and 56 zero bytes: the
    // 72-byte fixed part.
    b.Text("BKGD").U32(10).U16(count).U16(1).U32(0).Fill(56);
    return b;
}

PlateBytes PureDyeHead(uint16_t count) {
    PlateBytes b;
    b.Text("PDYE").U32(10).U16(count).U16(1).U32(0).Fill(56);
    return b;
}

TEST(CalibrationItems, BackgroundThatItsLengthCannotHoldIsRefused) {
    // The smallest well: four 16-bit fields and two zero counts, 10 bytes.
    const ByteVector oneWell = PlateBytes().U16(1).U16(1).U16(1).U16(1).U8(0).U8(0).Bytes();
    const CorruptCase cases[] = {
        {"fixed part cut short by L", ItemImage("BKGD", ByteVector(40, 0)), QDX_BAD_ITEM},
        {"fixed part cut short by the file", ItemImage("BKGD", 72, ByteVector(40, 0)), QDX_READ_FAILED},
        {"65535 wells in no bytes", ItemImage("BKGD", BackgroundHead(0xFFFF).Bytes()), QDX_BAD_ITEM},
        {"65535 wells, L beyond the file", ItemImage("BKGD", 72 + 655350, BackgroundHead(0xFFFF).Bytes()),
         QDX_READ_FAILED},
        {"two wells, one present", ItemImage("BKGD", BackgroundHead(2).Append(oneWell).Bytes()), QDX_BAD_ITEM},
        {"label running past the end",
         ItemImage("BKGD", BackgroundHead(1).U16(1).U16(1).U16(1).U16(1).U8(200).Text("abcde").Bytes()), QDX_BAD_ITEM},
        {"spectra running past the end",
         ItemImage("BKGD", BackgroundHead(1).U16(1).U16(1).U16(1).U16(1).U8(0).U8(255).FloatLE(1).Bytes()),
         QDX_BAD_ITEM},
        {"record cut before its label length", ItemImage("BKGD", BackgroundHead(1).U16(1).U16(1).U16(1).Bytes()),
         QDX_BAD_ITEM},
    };
    for (const CorruptCase& c : cases) {
        SCOPED_TRACE(c.name);
        BackgroundCalibrationItem item;
        EXPECT_EQ(ReadItemBytes(item, c.bytes), c.status);
        // Nothing of a refused item is taken.
        EXPECT_EQ(item.version, 10u);
        EXPECT_TRUE(item.wells.empty());
    }
    // Bytes after the last record are kept and written back.
    const ByteVector extra = ItemImage("BKGD", BackgroundHead(1).Append(oneWell).U8(0xAA).Bytes());
    BackgroundCalibrationItem item;
    ASSERT_EQ(ReadItemBytes(item, extra), QDX_OK);
    // The byte after the last record is kept in trailing and written back after the records.
    EXPECT_EQ(item.trailing, ByteVector{0xAA});
    EXPECT_EQ(WrittenBytes(item), extra);
}

TEST(CalibrationItems, PureDyeThatItsLengthCannotHoldIsRefused) {
    // The smallest dye, 16 bytes: position, value, raw, a zero label length, three values and a
    // zero spectra count.
    const ByteVector oneDye = PlateBytes().U16(1).U16(1).U16(1).U16(0).U8(0).U16(0).U16(0).U16(0).U8(0).Bytes();
    const CorruptCase cases[] = {
        {"fixed part cut short by L", ItemImage("PDYE", ByteVector(71, 0)), QDX_BAD_ITEM},
        {"fixed part cut short by the file", ItemImage("PDYE", 72, ByteVector(71, 0)), QDX_READ_FAILED},
        {"4096 dyes in 15 bytes each", ItemImage("PDYE", PureDyeHead(4096).Fill(4096 * 15).Bytes()), QDX_BAD_ITEM},
        {"two dyes, one present", ItemImage("PDYE", PureDyeHead(2).Append(oneDye).Bytes()), QDX_BAD_ITEM},
        {"label running past the end",
         ItemImage("PDYE", PureDyeHead(1).U16(1).U16(1).U16(1).U16(0).U8(255).Fill(20).Bytes()), QDX_BAD_ITEM},
        {"spectra running past the end",
         ItemImage("PDYE", PureDyeHead(1).U16(1).U16(1).U16(1).U16(0).U8(0).Fill(6).U8(2).FloatLE(1).Bytes()),
         QDX_BAD_ITEM},
    };
    for (const CorruptCase& c : cases) {
        SCOPED_TRACE(c.name);
        PureDyeCalibrationItem item;
        EXPECT_EQ(ReadItemBytes(item, c.bytes), c.status);
        EXPECT_TRUE(item.dyes.empty());
        // A refused item keeps its zero code as well as an empty record list.
        EXPECT_EQ(std::memcmp(item.code, "\0\0\0\0", 4), 0);
    }
    const ByteVector extra = ItemImage("PDYE", PureDyeHead(1).Append(oneDye).Fill(3, 0x55).Bytes());
    PureDyeCalibrationItem item;
    ASSERT_EQ(ReadItemBytes(item, extra), QDX_OK);
    EXPECT_EQ(item.trailing, ByteVector(3, 0x55));
    EXPECT_EQ(WrittenBytes(item), extra);
}

TEST(CalibrationItems, DeclaredCountsAllocateNothingTheFileDoesNotHold) {
    // L and the counts claim the most the format allows; the file holds the
    // fixed part only.
    const ByteVector background = ItemImage("BKGD", 0xFFFFFFF0, BackgroundHead(0xFFFF).Bytes());
    const ByteVector pureDye = ItemImage("PDYE", 0xFFFFFFF0, PureDyeHead(0xFFFF).Bytes());
    // 256u << 20 is 256 MiB; the lambda's return value 1 or 2 tells which item did not fail as
    // expected.
    int rc = RunWithAddressLimit(256u << 20, [&] {
        BackgroundCalibrationItem b;
        if (ReadItemBytes(b, background) != QDX_READ_FAILED) return 1;
        PureDyeCalibrationItem p;
        if (ReadItemBytes(p, pureDye) != QDX_READ_FAILED) return 2;
        return 0;
    });
    EXPECT_EQ(rc, 0);
}

// ------------------------------------------------------------ writing

TEST(CalibrationItems, RecordsTheLengthDoesNotDescribeAreNotWritten) {
    // Records added without UpdateLength: what would be written is not L
    // bytes, so nothing is.
    BackgroundCalibrationItem stale;
    stale.wells.push_back(Well(1, 1, 1, 1, "x", {}));
    CMemFile file;
    EXPECT_EQ(stale.WriteData(&file), QDX_BAD_ITEM);
    EXPECT_EQ(file.GetLength(), 0u);

    // Counts the format cannot store.
    BackgroundCalibrationItem longLabel;
    // A 256-character label does not fit the one-byte label length.
    longLabel.wells.push_back(Well(1, 1, 1, 1, std::string(256, 'x').c_str(), {}));
    longLabel.UpdateLength();
    EXPECT_EQ(longLabel.WriteData(&file), QDX_BAD_ITEM);

    PureDyeCalibrationItem manySpectra;
    // 256 spectra do not fit the one-byte spectra count.
    manySpectra.dyes.push_back(Dye("x", 1, std::vector<float>(256, 1.0f)));
    manySpectra.UpdateLength();
    EXPECT_EQ(manySpectra.WriteData(&file), QDX_BAD_ITEM);

    PureDyeCalibrationItem pdy5("PDY5");
    // Without UpdateLength the "PDY5" keeps L = 0, which does not describe its record.
    pdy5.dyes.push_back(Dye("x", 1, {}));
    EXPECT_EQ(pdy5.WriteData(&file), QDX_BAD_ITEM);
    // None of the refused writes above put any byte into the file.
    EXPECT_EQ(file.GetLength(), 0u);

    // A null file gives QDX_NOT_OPEN.
    EXPECT_EQ(BackgroundCalibrationItem().WriteData(nullptr), QDX_NOT_OPEN);
    EXPECT_EQ(PureDyeCalibrationItem().WriteData(nullptr), QDX_NOT_OPEN);
}

// ------------------------------------------------------------ copy, release

TEST(CalibrationItems, CopyTakesEveryFieldOfTheSameTag) {
    BackgroundCalibrationItem background;
    FillBackground(background);
    BackgroundCalibrationItem backgroundCopy;
    ASSERT_EQ(backgroundCopy.CopyFrom(background), QDX_OK);
    ExpectSameBackground(backgroundCopy, background);

    PureDyeCalibrationItem pureDye;
    FillPureDye(pureDye);
    PureDyeCalibrationItem pureDyeCopy;
    ASSERT_EQ(pureDyeCopy.CopyFrom(pureDye), QDX_OK);
    ExpectSamePureDye(pureDyeCopy, pureDye);

    // Another tag, or another class, is refused and changes nothing.
    PureDyeCalibrationItem pdy5("PDY5");
    // The source is a "PDYE", so a "PDY5" refuses it and stays empty with L = 0.
    EXPECT_EQ(pdy5.CopyFrom(pureDye), QDX_BAD_ITEM);
    EXPECT_TRUE(pdy5.dyes.empty());
    EXPECT_EQ(pdy5.GetLength(), 0u);
    EXPECT_EQ(backgroundCopy.CopyFrom(pureDye), QDX_BAD_ITEM);
    // A failed copy from another class leaves both wells in place.
    EXPECT_EQ(backgroundCopy.wells.size(), 2u);
}

TEST(CalibrationItems, ReleaseDropsTheRecordsAndKeepsTheItemWritable) {
    BackgroundCalibrationItem background;
    FillBackground(background);
    background.ReleaseBuffer();
    EXPECT_TRUE(background.wells.empty());
    // L drops back to the 72 fixed bytes and the fixed fields are kept.
    EXPECT_EQ(background.GetLength(), 72u);
    EXPECT_EQ(background.version, 11u);
    int status = -1;
    // 80 = 8 bytes of tag and L + the 72-byte fixed part.
    EXPECT_EQ(WrittenBytes(background, &status).size(), 80u);
    EXPECT_EQ(status, QDX_OK);

    PureDyeCalibrationItem pdy5("PDY5");
    pdy5.ReleaseBuffer();
    // An empty "PDY5" keeps L = 0 after release.
    EXPECT_EQ(pdy5.GetLength(), 0u);
}

}  // namespace
}  // namespace dz::test
