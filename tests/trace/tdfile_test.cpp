// The tagged-directory layer: byte orders, lookups, reading, writing and the
// status codes, including files whose sizes and counts cannot be trusted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <cmath>
#include <cstdlib>

#include "dorovodoz/trace/tdfile.h"
#include "support/trace_fixtures.h"

using namespace dz::test;

namespace {

// Opens the path read-only in binary mode and keeps the status; the destructor closes only when
// RXIFOpen set a handle, so a failed open leaves nothing to close.
struct Opened {
    TDFile* f = nullptr;
    int16_t status;
    explicit Opened(const std::string& path) { status = RXIFOpen(path.c_str(), 0, TD_O_BINARY, &f); }
    ~Opened() {
        if (f) RXIFClose(&f);
    }
};

// Returns the entry as elements of T, or an empty vector when TDGetData fails. The buffer gets one
// element more than maxBytes needs, so maxBytes bytes always fit. With the default 4096 and
// int16_t, that is 2049 elements; a returned len of 20 then trims it to 10.
template <class T>
std::vector<T> Read(TDFile* f, const char (&name)[5], int number, int32_t maxBytes = 4096) {
    std::vector<T> out(static_cast<size_t>(maxBytes) / sizeof(T) + 1);
    int32_t len = 0;
    int16_t s = TDGetData(f, TDTagName(name), number, maxBytes, out.data(), &len);
    EXPECT_EQ(s, 0) << name << " " << number;
    out.resize(s == 0 ? static_cast<size_t>(len) / sizeof(T) : 0);
    return out;
}

}  // namespace

// Every element type written in each byte order reads back in host order.
TEST(TraceRoundTrip, AllTypesInAllByteOrders) {
    for (int16_t swap : {4, 2, 1}) {
        SCOPED_TRACE(swap);
        TempDir dir;
        std::string path = dir / "rt.fsa";
        {
            TraceBuilder b(path, swap);
            b.Shorts("DATA", 1, {10, -2, 7, 32767, -32768});
            // 65535 - 65536 is -1, which is passed as a short and tagged TD_TYPE_WORD, so it must
            // read back as the unsigned 65535.
            b.Shorts("S/N%", 1, {65535 - 65536, 12}, TD_TYPE_WORD);
            b.Longs("SCAN", 1, {123456789, -5});
            b.Floats("Rate", 1, {0.25f, -1.5e10f});
            b.Dates("RUND", 1, {{2006, 5, 17}});
            b.Dates("RUND", 2, {{2006, 5, 17}, {1999, 12, 31}});
            b.Bytes("RUNT", 1, TD_TYPE_TIME, std::string("\x0e\x03\x09\x32", 4));
            b.Bytes("PBAS", 1, TD_TYPE_CHAR, "GATTACA");
            b.Shorts("NOPE", 3, {1});
            int64_t big = 0x0102030405060708LL;
            b.Put("EIGH", 1, 8, 8, 1, &big, 8);
            ASSERT_EQ(b.status(), 0);
        }
        Opened o(path);
        ASSERT_EQ(o.status, 0);
        EXPECT_EQ(o.f->swapSize, swap);
        EXPECT_EQ(Read<int16_t>(o.f, "DATA", 1), (std::vector<int16_t>{10, -2, 7, 32767, -32768}));
        EXPECT_EQ(Read<uint16_t>(o.f, "S/N%", 1), (std::vector<uint16_t>{65535, 12}));
        EXPECT_EQ(Read<int32_t>(o.f, "SCAN", 1), (std::vector<int32_t>{123456789, -5}));
        EXPECT_EQ(Read<float>(o.f, "Rate", 1), (std::vector<float>{0.25f, -1.5e10f}));
        // A date is four bytes: a 2-byte year, then month and day. The single date of "RUND" 1
        // fits the entry itself, while the two dates of "RUND" 2 (8 bytes) need a data block.
        auto inlineDate = Read<uint8_t>(o.f, "RUND", 1);
        ASSERT_EQ(inlineDate.size(), 4u);
        int16_t year;
        std::memcpy(&year, inlineDate.data(), 2);
        EXPECT_EQ(year, 2006);
        EXPECT_EQ(inlineDate[2], 5);
        EXPECT_EQ(inlineDate[3], 17);
        auto twoDates = Read<uint8_t>(o.f, "RUND", 2);
        ASSERT_EQ(twoDates.size(), 8u);
        std::memcpy(&year, twoDates.data() + 4, 2);
        EXPECT_EQ(year, 1999);
        EXPECT_EQ(twoDates[6], 12);
        EXPECT_EQ(Read<uint8_t>(o.f, "RUNT", 1), (std::vector<uint8_t>{14, 3, 9, 50}));
        auto chars = Read<char>(o.f, "PBAS", 1);
        EXPECT_EQ(std::string(chars.begin(), chars.end()), "GATTACA");
        // 8-byte values are stored and read back unreordered in a big-endian
        // file, and unit-swapped both ways in a word-swapped one.
        auto eight = Read<uint8_t>(o.f, "EIGH", 1);
        ASSERT_EQ(eight.size(), 8u);
        // Only the first byte is checked. It must be 0x08, the low byte of big, in every swap
        // size.
        EXPECT_EQ(eight[0], 0x08);
    }
}

TEST(TraceFileLayout, BigEndianBytesOnDisk) {
    TempDir dir;
    std::string path = dir / "be.fsa";
    {
        TraceBuilder b(path);
        b.Shorts("DATA", 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
        ASSERT_EQ(b.status(), 0);
    }
    std::string bytes = ReadFile(path);
    ASSERT_GE(bytes.size(), 128u + 896u + 20u);
    EXPECT_EQ(bytes.substr(0, 4), "RXIF");
    // 0x0065 is 101, stored big-endian.
    EXPECT_EQ(bytes.substr(4, 2), std::string("\x00\x65", 2));  // version 101
    EXPECT_EQ(bytes.substr(6, 4), "tdir");
    // Bytes 34 to 127, the rest of the 128-byte header after the directory entry, are all 0xFF.
    EXPECT_EQ(bytes.substr(34, 94), std::string(94, '\xff'));
    EXPECT_EQ(bytes.substr(128, 4), "DATA");                                  // first directory slot
    // Bytes 8 to 11 of a 28-byte slot hold the element type and element size, each two bytes wide.
    EXPECT_EQ(bytes.substr(128 + 8, 4), std::string("\x00\x04\x00\x02", 4));  // type 4, size 2
    // The data block starts at 1024, right after 128 header bytes and 32 slots of 28 bytes (896).
    EXPECT_EQ(bytes.substr(1024, 4), std::string("\x00\x01\x00\x02", 4));     // data block, big-endian
    // Reversing the magic declares a little-endian file: nothing is converted.
    std::string le = bytes;
    // With the magic reversed, the big-endian version bytes 00 65 are read unconverted as 0x6500,
    // not 101, so the open fails on the version.
    le.replace(0, 4, "FIXR");
    WriteFile(dir / "le.fsa", le);
    Opened o(dir / "le.fsa");
    EXPECT_EQ(o.status, TDERR_BAD_VERSION);  // the version now reads 0x6500
}

TEST(TraceWriting, CreateGrowReplaceAndOrder) {
    TempDir dir;
    std::string path = dir / "w.fsa";
    TraceBuilder b(path);
    ASSERT_EQ(b.status(), 0);
    TDFile* f = b.file();
    // A new file: 128-byte header and 32 zeroed slots.
    EXPECT_EQ(FileLengthOf(path), 128 + 896);
    EXPECT_EQ(f->header.dirEntry.dataOffset, 128);
    EXPECT_EQ(f->header.dirEntry.dataSize, 896);
    // 6 bytes take a block at the end; 4 bytes then go inline; 8 bytes need new space.
    ASSERT_EQ(b.Shorts("DATA", 1, {1, 2, 3}), 0);
    EXPECT_EQ(f->directory[0].dataOffset, 1024);
    ASSERT_EQ(b.Shorts("DATA", 1, {7, 8}), 0);
    int32_t len = 0;
    int16_t two[2];
    ASSERT_EQ(TDGetData(f, TDTagName("DATA"), 1, 4, two, &len), 0);
    EXPECT_EQ(two[0], 7);
    EXPECT_EQ(two[1], 8);
    // Eight bytes do not fit the old 6-byte block at 1024, so they are placed at the end of the
    // file: 1024 + 6 = 1030.
    ASSERT_EQ(b.Shorts("DATA", 1, {1, 2, 3, 4}), 0);
    EXPECT_EQ(f->directory[0].dataOffset, 1030);
    // Entries put in any order are found; 33 entries grow the directory by 16 slots.
    for (int i = 32; i >= 1; --i) ASSERT_EQ(b.Shorts("ZZZZ", i * 7 % 33, {static_cast<int16_t>(i)}), 0) << i;
    EXPECT_EQ(f->header.dirEntry.numElements, 33);
    EXPECT_EQ(f->header.dirEntry.dataSize, 48 * 28);
    EXPECT_GT(f->header.dirEntry.dataOffset, 1024);
    ASSERT_EQ(b.Close(), 0);
    Opened o(path);
    ASSERT_EQ(o.status, 0);
    for (int i = 1; i <= 32; ++i) {
        auto v = Read<int16_t>(o.f, "ZZZZ", i * 7 % 33);
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0], i);
    }
    // The slots must be sorted by tag name, then by tag number, whatever order they were written
    // in.
    for (int i = 1; i < o.f->header.dirEntry.numElements; ++i) {
        const TDDirEntry& a = o.f->directory[i - 1];
        const TDDirEntry& c = o.f->directory[i];
        EXPECT_TRUE(a.tagName < c.tagName || (a.tagName == c.tagName && a.tagNumber < c.tagNumber));
    }
}

TEST(TraceReading, InlineDataAndCaching) {
    TempDir dir;
    std::string path = dir / "c.fsa";
    {
        TraceBuilder b(path);
        b.Shorts("DATA", 1, {0x0102, 0x0304});
        b.Shorts("DATA", 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
        // Type 256, element size 4, count 4: 16 bytes are declared, but only 8 are stored.
        b.Put("ODD1", 1, 256, 4, 4, "abcdefgh", 8);  // element size x count (16) beyond the 8 stored bytes
        ASSERT_EQ(b.status(), 0);
    }
    Opened o(path);
    ASSERT_EQ(o.status, 0);
    int16_t buf[16] = {};
    int32_t len = 0;
    // A 4-byte entry cut to 2 bytes comes from the directory entry itself.
    ASSERT_EQ(TDGetData(o.f, TDTagName("DATA"), 1, 2, buf, &len), 0);
    EXPECT_EQ(len, 2);
    EXPECT_EQ(buf[0], 0x0102);
    int16_t type, size;
    int32_t count, dataSize;
    // The pointer starts non-null, so the check below proves that TDGetEntryInfo wrote nullptr
    // into it.
    void* cached = reinterpret_cast<void*>(1);
    ASSERT_EQ(TDGetEntryInfo(o.f, TDTagName("DATA"), 1, &type, &size, &count, &dataSize, &cached), 0);
    EXPECT_EQ(cached, nullptr);  // inline data is never cached
    ASSERT_EQ(TDGetData(o.f, TDTagName("DATA"), 2, 100, buf, &len), 0);
    EXPECT_EQ(len, 20);
    EXPECT_EQ(buf[9], 10);
    ASSERT_EQ(TDGetEntryInfo(o.f, TDTagName("DATA"), 2, &type, &size, &count, &dataSize, &cached), 0);
    // Reading the 20-byte block left it cached on the entry. After TDFreeData releases it, the
    // entry reports no cached data again.
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(TDFreeData(cached), 0);
    ASSERT_EQ(TDGetEntryInfo(o.f, TDTagName("DATA"), 2, &type, &size, &count, &dataSize, &cached), 0);
    EXPECT_EQ(cached, nullptr);
    // Types 128 and 256 report element size x count; bytes beyond the data read as zero.
    char odd[32];
    // The 'x' fill shows which bytes were written. Bytes 0 to 7 get the data, 8 to 15 are zeroed
    // up to the reported 16, and byte 16 keeps its 'x'.
    std::memset(odd, 'x', sizeof odd);
    ASSERT_EQ(TDGetData(o.f, TDTagName("ODD1"), 1, 32, odd, &len), 0);
    EXPECT_EQ(len, 16);
    EXPECT_EQ(std::string(odd, 16), std::string("abcdefgh") + std::string(8, '\0'));
    EXPECT_EQ(odd[16], 'x');
}

// Status codes of the reader, each from a minimal situation.
TEST(TraceStatus, ArgumentAndLookupErrors) {
    TempDir dir;
    std::string path = dir / "s.fsa";
    {
        TraceBuilder b(path);
        b.Shorts("DATA", 1, {1, 2, 3});
        b.Shorts("DATA", 3, {4, 5, 6});
    }
    Opened o(path);
    ASSERT_EQ(o.status, 0);
    int16_t buf[8];
    int32_t len;
    // The index starts at -1, so the insertion point written by TDFindEntry further down is
    // visible.
    int16_t idx = -1;
    struct Case {
        const char* what;
        int16_t got;
        int16_t want;
    } cases[] = {
        {"no handle", TDGetData(nullptr, TDTagName("DATA"), 1, 8, buf, &len), TDERR_NOT_OPEN},
        {"tag 0", TDGetData(o.f, 0, 1, 8, buf, &len), TDERR_BAD_TAG},
        {"max 0", TDGetData(o.f, TDTagName("DATA"), 1, 0, buf, &len), TDERR_BAD_MAXLEN},
        {"no buffer", TDGetData(o.f, TDTagName("DATA"), 1, 8, nullptr, &len), TDERR_NULL_ARG},
        {"absent", TDGetData(o.f, TDTagName("DATA"), 2, 8, buf, &len), TDERR_NOT_FOUND},
        {"free null", TDFreeData(nullptr), TDERR_NO_BUFFER},
        {"no array", TDFindEntry(nullptr, 1, 1, 1, &idx), TDERR_NO_DIRECTORY},
        {"negative count", TDFindEntry(o.f->directory.data(), -1, 1, 1, &idx), TDERR_BAD_COUNT},
        {"open missing", RXIFOpen((dir / "missing.fsa").c_str(), 0, TD_O_BINARY, &o.f), TDERR_IN_USE},
    };
    // Each status was already computed when the array was built, in the order listed. The "open
    // missing" case passes o.f, which still holds the open file, so the open is refused with
    // TDERR_IN_USE; the checks below go on using o.f.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    // The insertion point of an absent entry keeps the order.
    EXPECT_EQ(TDFindEntry(o.f->directory.data(), 2, TDTagName("DATA"), 2, &idx), TDERR_NOT_FOUND);
    EXPECT_EQ(idx, 1);
    TDFile* none = nullptr;
    // Opening a path that does not exist into an empty handle returns the system's ENOENT and
    // leaves the handle null.
    EXPECT_EQ(RXIFOpen((dir / "missing.fsa").c_str(), 0, TD_O_BINARY, &none), ENOENT);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(RXIFClose(&none), TDERR_NOT_OPEN);
    EXPECT_EQ(RXIFClose(nullptr), TDERR_NULL_ARG);
    // A block no open file owns is released all the same.
    void* stray = std::malloc(16);
    EXPECT_EQ(TDFreeData(stray), TDERR_NOT_OWNED);
}

TEST(TraceStatus, WritingErrors) {
    TempDir dir;
    TraceBuilder b(dir / "we.fsa");
    ASSERT_EQ(b.status(), 0);
    TDFile* f = b.file();
    // The TDPutData cases pass type 4, element size 2, count 1, data size 2 and this short,
    // changing one argument at a time.
    int16_t one = 1;
    TDFile* other = nullptr;
    struct Case {
        const char* what;
        int16_t got;
        int16_t want;
    } cases[] = {
        {"no file", TDPutData(nullptr, TDTagName("DATA"), 1, 4, 2, 1, 2, &one), TDERR_NOT_OPEN},
        {"tag 0", TDPutData(f, 0, 1, 4, 2, 1, 2, &one), TDERR_BAD_TAG},
        {"negative size", TDPutData(f, TDTagName("DATA"), 1, 4, 2, 1, -2, &one), TDERR_BAD_SIZE},
        {"size 0 with data", TDPutData(f, TDTagName("DATA"), 1, 4, 2, 1, 0, &one), TDERR_BAD_SIZE},
        {"size 0 no data", TDPutData(f, TDTagName("DATA"), 1, 4, 2, 1, 0, nullptr), TDERR_NULL_ARG},
        {"data missing", TDPutData(f, TDTagName("DATA"), 1, 4, 2, 1, 2, nullptr), TDERR_NULL_ARG},
        {"file extend", TDCreateFile((dir / "x.fsa").c_str(), TD_O_RDWR, -1, 0, &other), TDERR_BAD_FILE_EXTEND},
        {"dir extend", TDCreateFile((dir / "y.fsa").c_str(), TD_O_RDWR, 0, -1, &other), TDERR_BAD_COUNT},
        {"no place", TDCreateFile((dir / "z.fsa").c_str(), TD_O_RDWR, 0, 0, nullptr), TDERR_NULL_ARG},
        {"no path", TDCreateFile(nullptr, TD_O_RDWR, 0, 0, &other), TDERR_NULL_ARG},
        {"swap size", TDSetSwapSize(f, 3), TDERR_BAD_SWAP_SIZE},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    // None of the failing TDCreateFile calls stored a handle.
    EXPECT_EQ(other, nullptr);
    // No failing TDPutData call left an entry behind.
    EXPECT_EQ(f->EntryCount(), 0);
    // Without growth allowance, data cannot go past the end of the file.
    f->fileExtend = 0;
    // Eight bytes cannot go inline, so they need a new block past the current end of the file.
    EXPECT_EQ(TDPutData(f, TDTagName("DATA"), 1, 4, 2, 4, 8, "abcdefgh"), TDERR_NO_ROOM);
}

// Hand-made headers and directories: what the reader refuses and why.
class CorruptFiles : public ::testing::Test {
protected:
    // A big-endian file with one entry "DATA" 1 of 10 shorts.
    std::string Valid() {
        std::string path = m_dir / "valid.fsa";
        {
            TraceBuilder b(path, 4, 2);
            b.Shorts("DATA", 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
        }
        return ReadFile(path);
    }
    int16_t OpenBytes(const std::string& bytes, TDFile** f) {
        std::string path = m_dir / "corrupt.fsa";
        WriteFile(path, bytes);
        return RXIFOpen(path.c_str(), 0, TD_O_BINARY, f);
    }
    TempDir m_dir;
};

TEST_F(CorruptFiles, HeaderAndDirectoryAreChecked) {
    const std::string valid = Valid();
    // 128 header bytes, then 56 bytes of directory (two 28-byte slots), then 20 bytes for the ten
    // shorts: 204 bytes in all.
    ASSERT_EQ(valid.size(), 128u + 56u + 20u);
    struct Case {
        const char* what;
        std::string bytes;
        int16_t want;
    };
    std::vector<Case> cases;
    // Returns a copy of the valid bytes with one change applied, so every case starts from the
    // same file.
    auto with = [&](auto change) {
        std::string b = valid;
        change(b);
        return b;
    };
    cases.push_back({"empty file", "", TDERR_BAD_MAGIC});
    cases.push_back({"unknown magic", with([](std::string& b) { b.replace(0, 4, "ABCD"); }), TDERR_BAD_MAGIC});
    cases.push_back({"version 100", with([](std::string& b) { Put16(b, 4, 100); }), TDERR_BAD_VERSION});
    cases.push_back({"QDX2 magic, version 7", with([](std::string& b) {
                         b.replace(0, 4, "QDX2");
                         Put16(b, 4, 7);
                     }),
                     TDERR_BAD_VERSION});
    // The header's directory entry begins at byte 6. Its element count is at 6 + 12, its data size
    // at 6 + 16 and its offset at 6 + 20, the same layout as each slot. A count of 3 is more than
    // the two slots that fit in 56 bytes.
    cases.push_back({"count beyond slots", with([](std::string& b) { Put32(b, 6 + 12, 3); }), TDERR_BAD_COUNT});
    cases.push_back({"negative count", with([](std::string& b) { Put32(b, 6 + 12, 0xFFFFFFFF); }), TDERR_BAD_COUNT});
    // The directory would span 190 to 246, past the end of the 204-byte file.
    cases.push_back({"directory past end", with([](std::string& b) { Put32(b, 6 + 20, 190); }), TDERR_BAD_SIZE});
    // One entry in a directory of 0x7FFFFFF0 bytes: the count fits, the file does not.
    cases.push_back({"huge directory", with([](std::string& b) { Put32(b, 6 + 16, 0x7FFFFFF0); }), TDERR_BAD_SIZE});
    cases.push_back(
        {"negative directory size", with([](std::string& b) { Put32(b, 6 + 16, 0xFFFFFF00); }), TDERR_BAD_SIZE});
    // An offset of 0 is reported as having no data, not as a bad size.
    cases.push_back({"directory offset 0", with([](std::string& b) { Put32(b, 6 + 20, 0); }), TDERR_NO_DATA});
    // 150 bytes stop 22 bytes into the directory, so it cannot be read whole.
    cases.push_back({"truncated directory", valid.substr(0, 150), TDERR_BAD_SIZE});
    for (const Case& c : cases) {
        TDFile* f = nullptr;
        EXPECT_EQ(OpenBytes(c.bytes, &f), c.want) << c.what;
        EXPECT_EQ(f, nullptr) << c.what;
        // After each failed open, no file is left in the open-file list.
        EXPECT_EQ(TDOpenFileList(), nullptr) << c.what;  // nothing left registered
    }
}

TEST_F(CorruptFiles, EntriesAreNeverTrustedBeyondTheFile) {
    const std::string valid = Valid();
    const size_t slot = 128;  // the only entry's directory slot
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        int16_t want;
    } cases[] = {
        {"data size beyond the file", slot + 16, 0x7FFFFFFF, TDERR_BAD_SIZE},
        {"offset beyond the file", slot + 20, 0x00100000, TDERR_BAD_SIZE},
        {"negative offset", slot + 20, 0xFFFFFFF0, TDERR_BAD_SIZE},
        {"negative data size", slot + 16, 0xFFFFFFF0, TDERR_NO_DATA},
        {"offset 0", slot + 20, 0, TDERR_NO_DATA},
    };
    for (const Case& c : cases) {
        std::string bytes = valid;
        Put32(bytes, c.at, c.value);
        TDFile* f = nullptr;
        ASSERT_EQ(OpenBytes(bytes, &f), 0) << c.what;
        std::vector<char> buf(64);
        int32_t len = 0;
        EXPECT_EQ(TDGetData(f, TDTagName("DATA"), 1, 64, buf.data(), &len), c.want) << c.what;
        EXPECT_EQ(RXIFClose(&f), 0);
    }
    // A huge element count never converts more than the block holds.
    std::string bytes = valid;
    // A count of 0x7FFFFFFF elements against a 20-byte block. Reading with a limit of 20 must
    // still return the ten shorts as written.
    Put32(bytes, slot + 12, 0x7FFFFFFF);
    TDFile* f = nullptr;
    ASSERT_EQ(OpenBytes(bytes, &f), 0);
    int16_t values[10];
    int32_t len = 0;
    ASSERT_EQ(TDGetData(f, TDTagName("DATA"), 1, 20, values, &len), 0);
    EXPECT_EQ(values[9], 10);
    RXIFClose(&f);
}

TEST_F(CorruptFiles, VersionTwoHasNoDirectory) {
    std::string bytes = Valid();
    // Version 2 opens successfully, but without a directory, so every lookup returns
    // TDERR_NO_DIRECTORY.
    Put16(bytes, 4, 2);
    TDFile* f = nullptr;
    ASSERT_EQ(OpenBytes(bytes, &f), 0);
    EXPECT_FALSE(f->hasDirectory);
    int16_t v[4];
    int32_t len;
    EXPECT_EQ(TDGetData(f, TDTagName("DATA"), 1, 8, v, &len), TDERR_NO_DIRECTORY);
    EXPECT_EQ(RXIFClose(&f), 0);
    // "QDX2" passes the magic test as a big-endian file.
    bytes = Valid();
    bytes.replace(0, 4, "QDX2");
    ASSERT_EQ(OpenBytes(bytes, &f), 0);
    // A swap size of 4, the same as a file starting with "RXIF".
    EXPECT_EQ(f->swapSize, 4);
    RXIFClose(&f);
}

TEST_F(CorruptFiles, UnsortedDirectoryHidesEntries) {
    std::string path = m_dir / "unsorted.fsa";
    {
        TraceBuilder b(path);
        b.Shorts("AAAA", 1, {1});
        b.Shorts("BBBB", 1, {2});
        b.Shorts("CCCC", 1, {3});
    }
    std::string bytes = ReadFile(path);
    // Swap the first and last slots.
    std::string first = bytes.substr(128, 28), last = bytes.substr(128 + 56, 28);
    bytes.replace(128, 28, last);
    bytes.replace(128 + 56, 28, first);
    TDFile* f = nullptr;
    ASSERT_EQ(OpenBytes(bytes, &f), 0);
    int16_t v;
    int32_t len;
    EXPECT_EQ(TDGetData(f, TDTagName("BBBB"), 1, 2, &v, &len), 0);
    EXPECT_EQ(TDGetData(f, TDTagName("AAAA"), 1, 2, &v, &len), TDERR_NOT_FOUND);
    RXIFClose(&f);
}

TEST_F(CorruptFiles, DirectorySmallerThanOneEntry) {
    std::string bytes = Valid();
    // 20 bytes are less than one 28-byte slot, so no slot is read and the directory in memory is
    // empty.
    Put32(bytes, 6 + 12, 0);   // no entries
    Put32(bytes, 6 + 16, 20);  // 20 bytes: not one whole slot
    TDFile* f = nullptr;
    ASSERT_EQ(OpenBytes(bytes, &f), 0);
    EXPECT_TRUE(f->directory.empty());
    int16_t v;
    int32_t len;
    EXPECT_EQ(TDGetData(f, TDTagName("DATA"), 1, 2, &v, &len), TDERR_NOT_FOUND);
    EXPECT_EQ(RXIFClose(&f), 0);
}

// A directory whose data size is no multiple of 28 keeps its tail; writing
// to it never reads past the slots held in memory.
TEST_F(CorruptFiles, DirectorySizeBetweenWholeRecordsIsWritable) {
    std::string path = m_dir / "odd.fsa";
    {
        TraceBuilder b(path, 4, 1);
        ASSERT_EQ(b.status(), 0);
    }
    std::string bytes = ReadFile(path);
    ASSERT_EQ(bytes.size(), 128u + 28u);
    Put32(bytes, 6 + 16, 30);  // 30 bytes: one whole slot and a 2-byte tail
    // Two zero bytes are appended so that the 30-byte directory at 128 still ends inside the file
    // (158 bytes).
    bytes += std::string(2, '\0');
    // Each round writes the directory back once, through TDSetSwapSize or through TDPutData. After
    // reopening, the declared size must still be 30.
    for (bool setSwap : {false, true}) {
        SCOPED_TRACE(setSwap ? "TDSetSwapSize" : "TDPutData");
        WriteFile(path, bytes);
        TDFile* f = nullptr;
        ASSERT_EQ(RXIFOpen(path.c_str(), 0, TD_O_RDWR | TD_O_BINARY, &f), 0);
        ASSERT_EQ(f->directory.size(), 1u);
        if (setSwap) {
            ASSERT_EQ(TDSetSwapSize(f, 1), 0);
        } else {
            int16_t v[3] = {7, 8, 9};
            ASSERT_EQ(TDPutData(f, TDTagName("DATA"), 1, TD_TYPE_SHORT, 2, 3, 6, v), 0);
        }
        ASSERT_EQ(RXIFClose(&f), 0);
        ASSERT_EQ(RXIFOpen(path.c_str(), 0, TD_O_BINARY, &f), 0);
        EXPECT_EQ(f->header.dirEntry.dataSize, 30);
        if (setSwap) {
            EXPECT_EQ(f->swapSize, 1);
        } else {
            int16_t back[3] = {};
            int32_t len = 0;
            ASSERT_EQ(TDGetData(f, TDTagName("DATA"), 1, 6, back, &len), 0);
            EXPECT_EQ(back[2], 9);
        }
        RXIFClose(&f);
    }
}

// User data of the directory's element type is not the directory: its
// records read back exactly as written, also after the file is reopened.
TEST(TraceRoundTrip, DirectoryTypedUserDataKeepsEveryByte) {
    TempDir dir;
    std::string records(56, '\0');
    // i * 7 + 1 gives each of the 56 bytes a different value, so any reordering or conversion of
    // the records would show.
    for (size_t i = 0; i < records.size(); ++i) records[i] = static_cast<char>(i * 7 + 1);
    for (int16_t swap : {4, 2, 1}) {
        SCOPED_TRACE(swap);
        std::string path = dir / ("dir" + std::to_string(swap) + ".fsa");
        {
            TraceBuilder b(path, swap);
            // Element size 28 and count 2: two records the size of a slot, 56 bytes, stored under
            // the directory's own element type.
            b.Put("RECS", 1, TD_TYPE_DIRECTORY, 28, 2, records.data(), 56);
            ASSERT_EQ(b.status(), 0);
        }
        Opened o(path);
        ASSERT_EQ(o.status, 0);
        std::string back(56, 'x');
        int32_t len = 0;
        ASSERT_EQ(TDGetData(o.f, TDTagName("RECS"), 1, 56, back.data(), &len), 0);
        EXPECT_EQ(len, 56);
        EXPECT_EQ(back, records);
    }
}
