// rxif_file and CTraceFile: object access over the tagged-directory layer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "dorovodoz/trace/trace_file.h"
#include "support/trace_fixtures.h"

using namespace dz::test;

// rxif_file reports 0 from IsRXIFFile for an absent file and 1 for a built one, and opens in
// TD_O_BINARY mode only. Copies and assignments share one open handle: after the original is
// destroyed, the open-file list still starts with the copy's handle. The list is empty only once
// the last copy leaves its scope.
TEST(RxifFile, OpensReadOnlyAndClosesOnceAcrossCopies) {
    TempDir dir;
    EXPECT_EQ(rxif_file((dir / "missing.fsa").c_str()).IsRXIFFile(), 0);
    {
        // The builder is scoped so that the file is written and closed before rxif_file opens it.
        // Entry DATA number 1 holds the three shorts 1, 2 and 3.
        TraceBuilder b(dir / "r.fsa");
        b.Shorts("DATA", 1, {1, 2, 3});
    }
    {
        auto first = std::make_unique<rxif_file>((dir / "r.fsa").c_str());
        ASSERT_EQ(first->IsRXIFFile(), 1);
        EXPECT_EQ(first->handle()->accessMode, TD_O_BINARY);
        rxif_file copy(*first);
        rxif_file assigned((dir / "missing.fsa").c_str());
        // Assigning the shared handle over an instance whose open failed must leave a usable
        // handle, since the read below goes through assigned.
        assigned = copy;
        first.reset();  // the copies still hold the open file
        ASSERT_EQ(TDOpenFileList(), copy.handle());
        int16_t v[3];
        int32_t len = 0;
        // Requests 6 bytes, which is three int16_t values, of entry DATA/1 into v; a return of 0
        // is success.
        EXPECT_EQ(TDGetData(assigned.handle(), TDTagName("DATA"), 1, 6, v, &len), 0);
        EXPECT_EQ(v[2], 3);
    }
    EXPECT_EQ(TDOpenFileList(), nullptr);  // closed exactly once, by the last copy
}

// The fixture writes a fresh file holding one entry of each kind the reads need: 21 shorts, a
// date, a time, a length-prefixed string, 300 chars, a one-byte flag and a float. Each test then
// reopens that file by its path.
class TraceFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_path = m_dir / "t.fsa";
        // The file is opened with TD_O_RDWR so that Create can make it, and Close at the end
        // completes it before any test reopens it.
        CTraceFile f(m_path.c_str(), TD_O_RDWR | TD_O_BINARY);
        f.Create();
        int16_t samples[21];
        for (int i = 0; i < 21; ++i) samples[i] = static_cast<int16_t>(100 + i);
        // The samples are 100 through 120, so the entry is 21 * 2 = 42 bytes, as GetDataSize
        // confirms in TypedReads.
        f.Write(TDTagName("DATA"), 1, TD_TYPE_SHORT, samples, sizeof samples);
        uint8_t date[4] = {0xD6, 0x07, 5, 17};  // 2006 in host order, May 17
        f.Write(TDTagName("RUND"), 1, TD_TYPE_DATE, date, 4);
        uint8_t time[4] = {14, 3, 9, 50};
        f.Write(TDTagName("RUNT"), 1, TD_TYPE_TIME, time, 4);
        // Six bytes in all: a count byte of 5 followed by five characters.
        f.Write(TDTagName("SMPL"), 1, TD_TYPE_PSTRING,
                "\x05"
                "A01-x",
                6);
        f.Write(TDTagName("LONG"), 1, TD_TYPE_CHAR, std::string(300, 'L').c_str(), 300);
        char flag = 1;
        f.Write(TDTagName("AUTO"), 1, TD_TYPE_BYTE, &flag, 1);
        float rate = 0.25f;
        f.Write(TDTagName("Rate"), 1, TD_TYPE_FLOAT, &rate, 4);
        f.Close();
    }
    TempDir m_dir;
    std::string m_path;
};

TEST_F(TraceFileTest, TypedReads) {
    CTraceFile f(m_path.c_str(), TD_O_BINARY);
    f.Open();
    int16_t type = 0;
    ASSERT_TRUE(f.GetType(TDTagName("DATA"), 1, &type));
    EXPECT_EQ(type, TD_TYPE_SHORT);
    EXPECT_FALSE(f.Exists(TDTagName("DATA"), 2));
    int32_t size = 0;
    ASSERT_TRUE(f.GetDataSize(TDTagName("DATA"), 1, &size));
    EXPECT_EQ(size, 42);
    bool flag = false;
    EXPECT_TRUE(f.ReadFlag(TDTagName("AUTO"), 1, &flag));
    EXPECT_TRUE(flag);
    float rate = 0;
    EXPECT_TRUE(f.ReadFloat(TDTagName("Rate"), 1, &rate));
    EXPECT_EQ(rate, 0.25f);
    int16_t m, d, y, h, mi, s;
    // The six outputs come from RUND and RUNT entry 1; the fourth time byte, 50, has no output of
    // its own.
    EXPECT_TRUE(f.ReadRunDateTime(1, &m, &d, &y, &h, &mi, &s));
    EXPECT_EQ((std::vector<int>{m, d, y, h, mi, s}), (std::vector<int>{5, 17, 2006, 14, 3, 9}));
    // Entry 2 exists for neither tag, so the call returns false but still sets the outputs to
    // 1/1/1970 00:00:00.
    EXPECT_FALSE(f.ReadRunDateTime(2, &m, &d, &y, &h, &mi, &s));
    EXPECT_EQ((std::vector<int>{m, d, y, h, mi, s}), (std::vector<int>{1, 1, 1970, 0, 0, 0}));
    // A length-prefixed string becomes a plain one; a long entry yields an empty text.
    char* text = nullptr;
    EXPECT_TRUE(f.ReadString(TDTagName("SMPL"), 1, &text));
    EXPECT_STREQ(text, "A01-x");
    char* first = text;
    EXPECT_TRUE(f.ReadString(TDTagName("LONG"), 1, &text));
    EXPECT_STREQ(text, "");
    EXPECT_STREQ(first, "A01-x");  // earlier results stay valid
    EXPECT_FALSE(f.ReadString(TDTagName("NONE"), 1, &text));
    // A buffer too small for the entry: found, nothing read, zero-filled.
    char small[8];
    std::memset(small, 'x', sizeof small);
    int32_t len = sizeof small;
    // The 42-byte entry does not fit in 8 bytes. ReadInto still returns true because the entry
    // exists, but sets len to 0 and zero-fills the buffer.
    EXPECT_TRUE(f.ReadInto(TDTagName("DATA"), 1, small, &len));
    EXPECT_EQ(len, 0);
    EXPECT_EQ(std::string(small, 8), std::string(8, '\0'));
    int16_t* values = nullptr;
    int32_t count = 0;
    // The array is allocated for the caller, who releases it with std::free.
    ASSERT_TRUE(f.ReadShortArray(TDTagName("DATA"), 1, &values, &count));
    EXPECT_EQ(count, 21);
    EXPECT_EQ(values[20], 120);
    std::free(values);
    EXPECT_TRUE(f.ReleaseData(TDTagName("DATA"), 1) == false);  // nothing stays cached after a read
    f.Close();
    EXPECT_FALSE(f.Exists(TDTagName("DATA"), 1));  // no file open: every query says no
}

// The block is allocated for the caller and freed with std::free. units counts 16-bit units, so 33
// bytes round up to 17 units and byte 33 is the zero pad. Bytes 4-5 hold the length and 6-7 the
// first sample, both high byte first. The first step, 101 - 100 = 1, fills bytes 8-9. The five
// 2-byte steps end at byte 17, so byte 18 is the first one-byte step, also 1.
TEST_F(TraceFileTest, CompressedShortArray) {
    CTraceFile f(m_path.c_str(), TD_O_BINARY);
    f.Open();
    int16_t* block = nullptr;
    int32_t units = 0;
    ASSERT_TRUE(f.ReadCompressedShortArray(TDTagName("DATA"), 1, &block, &units));
    const auto* bytes = reinterpret_cast<const uint8_t*>(block);
    // "KWd1", length, first sample 100, five 2-byte steps, then 15 one-byte
    // steps: 33 bytes, padded to 17 units.
    ASSERT_EQ(units, 17);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 4), "KWd1");
    EXPECT_EQ(bytes[4] * 256 + bytes[5], 33);
    EXPECT_EQ(bytes[6] * 256 + bytes[7], 100);
    EXPECT_EQ(bytes[8] * 256 + bytes[9], 1);
    EXPECT_EQ(bytes[18], 1);
    EXPECT_EQ(bytes[33], 0);
    std::free(block);
}

// Failures are thrown as an int16_t errno value: ENOENT when the file is missing, and EBADF when
// writing through a file opened without TD_O_RDWR.
TEST_F(TraceFileTest, FailuresRaiseTheStatus) {
    CTraceFile missing((m_dir / "missing.fsa").c_str(), TD_O_BINARY);
    try {
        missing.Open();
        FAIL() << "opening a missing file must raise";
    } catch (int16_t status) {
        EXPECT_EQ(status, ENOENT);
    }
    CTraceFile readOnly(m_path.c_str(), TD_O_BINARY);
    readOnly.Open();
    int16_t v = 1;
    try {
        readOnly.Write(TDTagName("DATA"), 9, TD_TYPE_SHORT, &v, 2);
        // This Write is reached only if the first one did not throw; FAIL runs only when neither
        // write raised.
        readOnly.Write(TDTagName("DATA"), 10, TD_TYPE_SHORT, std::vector<int16_t>(8).data(), 16);
        FAIL() << "writing into a read-only file must raise";
    } catch (int16_t status) {
        EXPECT_EQ(status, EBADF);
    }
}
