// Reading entries by directory slot: once, into the caller's buffer, with
// nothing left cached, and never beyond the file.
#include <gtest/gtest.h>

#include "dorovodoz/trace/tdfile.h"
#include "support/trace_fixtures.h"
#include "trace/entry_read.h"

using namespace dz::test;
using dz::trace::ReadEntryAt;

namespace {

class EntryRead : public ::testing::Test {
protected:
    // "AAAA" 1 {1} inline, "BBBB" 1 ten shorts, "CCCC" 1 {3} inline.
    std::string Bytes() {
        std::string path = m_dir / "three.fsa";
        {
            TraceBuilder b(path, 4, 4);
            b.Shorts("AAAA", 1, {1});
            b.Shorts("BBBB", 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
            b.Shorts("CCCC", 1, {3});
        }
        return ReadFile(path);
    }
    TDFile* Open(const std::string& bytes) {
        std::string path = m_dir / "read.fsa";
        WriteFile(path, bytes);
        TDFile* f = nullptr;
        EXPECT_EQ(RXIFOpen(path.c_str(), 0, TD_O_BINARY, &f), 0);
        return f;
    }
    static std::vector<int16_t> Shorts(const std::vector<uint8_t>& data, size_t count) {
        std::vector<int16_t> v(count);
        std::memcpy(v.data(), data.data(), count * 2);
        return v;
    }
    TempDir m_dir;
};

}  // namespace

TEST_F(EntryRead, EachSlotOnceAndNothingCached) {
    TDFile* f = Open(Bytes());
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> data;
    ASSERT_EQ(ReadEntryAt(f, 1, data, 16), 0);
    ASSERT_EQ(data.size(), 20u + 16u);
    EXPECT_EQ(Shorts(data, 10), (std::vector<int16_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 20, data.end()), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(f->directory[1].dataHandle, 0);  // nothing cached
    // Inline data comes from the entry itself.
    ASSERT_EQ(ReadEntryAt(f, 2, data), 0);
    EXPECT_EQ(data, (std::vector<uint8_t>{3, 0}));
    // A block already cached by TDGetData is copied and stays cached.
    int16_t values[10];
    int32_t length = 0;
    ASSERT_EQ(TDGetData(f, TDTagName("BBBB"), 1, 20, values, &length), 0);
    int32_t handle = f->directory[1].dataHandle;
    ASSERT_NE(handle, 0);
    ASSERT_EQ(ReadEntryAt(f, 1, data), 0);
    EXPECT_EQ(Shorts(data, 10)[9], 10);
    EXPECT_EQ(f->directory[1].dataHandle, handle);
    EXPECT_EQ(RXIFClose(&f), 0);
}

// Slots are read as stored, even where a lookup by name would miss them.
TEST_F(EntryRead, UnsortedDirectoryReadsEverySlot) {
    std::string bytes = Bytes();
    std::string first = bytes.substr(128, 28), last = bytes.substr(128 + 56, 28);
    bytes.replace(128, 28, last);
    bytes.replace(128 + 56, 28, first);
    TDFile* f = Open(bytes);
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> data;
    ASSERT_EQ(ReadEntryAt(f, 0, data), 0);
    EXPECT_EQ(data, (std::vector<uint8_t>{3, 0}));
    ASSERT_EQ(ReadEntryAt(f, 2, data), 0);
    EXPECT_EQ(data, (std::vector<uint8_t>{1, 0}));
    RXIFClose(&f);
}

TEST_F(EntryRead, StatusesInTheirOrder) {
    const std::string valid = Bytes();
    const size_t slot1 = 128 + 28;  // "BBBB" 1, the entry with a data block
    struct Case {
        const char* what;
        size_t at;  // 0: the file as written
        uint32_t value;
        int32_t slot;
        int16_t want;
    } cases[] = {
        {"slot below 0", 0, 0, -1, TDERR_NOT_FOUND},
        {"slot past the entries in use", 0, 0, 3, TDERR_NOT_FOUND},
        {"block beyond the file", slot1 + 20, 0x00100000, 1, TDERR_BAD_SIZE},
        {"size beyond the file", slot1 + 16, 0x7FFFFFFF, 1, TDERR_BAD_SIZE},
        {"size 0", slot1 + 16, 0, 1, TDERR_BAD_MAXLEN},
        {"negative size", slot1 + 16, 0xFFFFFFF0, 1, TDERR_BAD_MAXLEN},
        {"block at offset 0", slot1 + 20, 0, 1, TDERR_NO_DATA},
    };
    for (const Case& c : cases) {
        std::string bytes = valid;
        if (c.at != 0) Put32(bytes, c.at, c.value);
        TDFile* f = Open(bytes);
        ASSERT_NE(f, nullptr) << c.what;
        std::vector<uint8_t> data;
        EXPECT_EQ(ReadEntryAt(f, c.slot, data), c.want) << c.what;
        RXIFClose(&f);
    }
    std::vector<uint8_t> data;
    EXPECT_EQ(ReadEntryAt(nullptr, 0, data), TDERR_NOT_OPEN);
    std::string v2 = valid;
    Put16(v2, 4, 2);
    TDFile* f = Open(v2);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadEntryAt(f, 0, data), TDERR_NO_DIRECTORY);
    RXIFClose(&f);
}

// Data written after opening lies beyond the length seen at open; the
// writes make it known, so it reads back.
TEST_F(EntryRead, WritesRaiseTheKnownLength) {
    std::string path = m_dir / "grow.fsa";
    TDFile* f = nullptr;
    ASSERT_EQ(TDCreateFile(path.c_str(), TD_O_RDWR | TD_O_BINARY, 256, 4, &f), 0);
    std::vector<int16_t> values(3000, 7);
    ASSERT_EQ(TDPutData(f, TDTagName("DATA"), 1, TD_TYPE_SHORT, 2, 3000, 6000, values.data()), 0);
    EXPECT_EQ(f->fileLength, FileLengthOf(path));
    std::vector<uint8_t> data;
    ASSERT_EQ(ReadEntryAt(f, 0, data), 0);
    EXPECT_EQ(Shorts(data, 3000)[2999], 7);
    EXPECT_EQ(RXIFClose(&f), 0);
}
