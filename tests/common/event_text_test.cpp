/*
 * Tests how an event code and an optional 8-byte value become text through EventMakeStringForID,
 * and how device codes become names through EventMakeStringForDevice. Texts come from built-in
 * strings, or from the description file named by DOROVODOZ_EVENT_DESC. The fixture clears the
 * shared static state of CMNEventLogUtility before and after each test: the loaded flag, the line
 * strings and the accumulated continuation text. Helpers build little-endian value bytes that Text
 * pads to eight. The file is read on the first call that finds a regular file there and is not
 * read again until Reset, so each test writes its descriptions before its first lookup.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "dorovodoz/common/eventlog.h"
#include "support/temp_dir.h"

namespace {

class EventTextTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so tmp exists before desc names a file inside it;
    // that file stays absent until WriteDescriptions, which leaves the built-in texts in force.
    dz::test::TempDir tmp;
    dz::test::ScopedEnv desc{"DOROVODOZ_EVENT_DESC", tmp / "Log_EventDesc.txt"};

    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    // Without this, a file loaded or characters accumulated by one test would carry into the next,
    // because the lines are loaded only once.
    static void Reset() {
        CMNEventLogUtility::s_bEventsLoaded = false;
        CMNEventLogUtility::s_eventStrings.RemoveAll();
        CMNEventLogUtility::s_inAccum = false;
        CMNEventLogUtility::s_AccumStr8.Empty();
    }

    // Takes effect only if no description file has been loaded since the last Reset.
    void WriteDescriptions(const std::string& text) { dz::test::WriteFile(tmp / "Log_EventDesc.txt", text); }

    // The text of event id with a value of the given type and bytes
    // (no value when bytes is null).
    static std::string Text(unsigned id, unsigned type, const void* bytes) {
        // The device number 1 is fixed; only the id and value type vary.
        CMNEventEntry e(CMNEventEntry::MakeCode(1, id, type));
        if (bytes == nullptr) return CMNEventLogUtility::EventMakeStringForID(&e, nullptr).str();
        // The null case passes no value entry at all, which differs from an entry of zero bytes.
        CMNEventValueEntry v(bytes);
        return CMNEventLogUtility::EventMakeStringForID(&e, &v).str();
    }
    static std::string Text(unsigned id, unsigned type, std::vector<unsigned char> bytes) {
        // Padding to eight bytes gives the value entry a full value to read; for example,
        // Le16(300) becomes 2C 01 followed by six zero bytes.
        bytes.resize(8, 0);
        return Text(id, type, bytes.data());
    }
    static std::vector<unsigned char> Le16(int v) {
        return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    }
    // Two 32-bit words, least significant byte first, with the second word defaulting to zero;
    // Le32(1200) gives B0 04 00 00 followed by four zero bytes.
    static std::vector<unsigned char> Le32(std::uint32_t v, std::uint32_t w = 0) {
        std::vector<unsigned char> b;
        for (std::uint32_t x : {v, w})
            for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(x >> (8 * i)));
        return b;
    }
    // The float bit patterns are copied with memcpy, so the test controls the exact bytes stored.
    static std::vector<unsigned char> Float2(float a, float b) {
        std::uint32_t ua, ub;
        std::memcpy(&ua, &a, 4);
        std::memcpy(&ub, &b, 4);
        return Le32(ua, ub);
    }
    // The low word comes first, so the eight bytes are the double's little-endian pattern.
    static std::vector<unsigned char> Double(double d) {
        std::uint64_t u;
        std::memcpy(&u, &d, 8);
        return Le32(static_cast<std::uint32_t>(u), static_cast<std::uint32_t>(u >> 32));
    }
    // At most eight characters are copied and no terminator is added; a shorter string ends in the
    // zeros added by padding.
    static std::vector<unsigned char> Chars(const char* s) { return std::vector<unsigned char>(s, s + strnlen(s, 8)); }
};

}  // namespace

// The cases show type 0 means no value and that ids 1 and 2 keep their built-in text whatever the
// value. Unknown ids append the value: type 7 as DATE, type 11 as TRUE for 1 and FALSE for 2,
// characters in groups of four, and type 63 as eight hex bytes.
TEST_F(EventTextTest, BuiltInTextsWithoutADescriptionFile) {
    struct Case {
        unsigned id;
        unsigned type;
        std::vector<unsigned char> value;
        bool hasValue;
        const char* want;
    } cases[] = {
        {1, 0, {}, false, "Run Started"},
        {1, 7, Double(45000.5), true, "Run Started"},
        {1, 2, Le16(300), true, "Run Started"},
        {2, 0, {}, false, "Run Ended"},
        {2, 5, Double(1.0), true, "Run Ended"},
        {57, 0, {}, false, "Unknown Event ID = 57"},
        {57, 5, {}, false, "Unknown Event ID = 57"},  // value type without a value
        {57, 2, Le16(300), true, "Unknown Event ID = 57, has value(s) = 300"},
        {57, 7, Double(45000.5), true, "Unknown Event ID = 57, has DATE value"},
        {57, 11, {1}, true, "Unknown Event ID = 57, has value(s) = TRUE"},
        {57, 11, {2}, true, "Unknown Event ID = 57, has value(s) = FALSE"},
        {57, 3, Le32(0xFFFFFFFBu), true, "Unknown Event ID = 57, has value(s) = -5"},
        {57, 19, Le32(0xFFFFFFFFu), true, "Unknown Event ID = 57, has value(s) = 4294967295"},
        {57, 4, Float2(1.5f, 0), true, "Unknown Event ID = 57, has value(s) = 1.5"},
        {57, 5, Double(-0.25), true, "Unknown Event ID = 57, has value(s) = -0.25"},
        {57, 16, {0xFF}, true, "Unknown Event ID = 57, has value(s) = -1"},
        {57, 34, Chars("ABCDEFGH"), true, "Unknown Event ID = 57, has value(s) = 'A' 'B' 'C' 'D'  'E' 'F' 'G' 'H'"},
        {57,
         36,
         {1, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0x80},
         true,
         "Unknown Event ID = 57, has value(s) = 0x0001 0xffffffff 0x7fff 0xffff8000"},
        {57, 37, Le32(1, 0xFFFFFFFFu), true, "Unknown Event ID = 57, has value(s) = 0x00000001 0xffffffff"},
        {57, 38, Float2(1.5f, -2.0f), true, "Unknown Event ID = 57, has value(s) = 1.5 -2"},
        {57,
         1,
         {1, 2, 3, 4, 5, 6, 7, 0xFF},
         true,
         "Unknown Event ID = 57, has value(s) = 0x01 0x02 0x03 0x04  0x05 0x06 0x07 0xff"},
        {57, 63, {0x10}, true, "Unknown Event ID = 57, has value(s) = 0x10 0x00 0x00 0x00  0x00 0x00 0x00 0x00"},
        {0, 0, {}, false, "Unknown Event ID = 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.id << "/" << c.type);
        EXPECT_EQ(c.hasValue ? Text(c.id, c.type, c.value) : Text(c.id, c.type, nullptr), c.want);
    }
    // No description file was written, so the built-in texts were used.
    EXPECT_FALSE(CMNEventLogUtility::s_bEventsLoaded);
    // A null entry yields an empty string rather than a crash.
    EXPECT_STREQ(CMNEventLogUtility::EventMakeStringForID(nullptr, nullptr), "");
}

// Id 16383 with type 33 acts as a continuation. Each such record prints nothing and stores its
// eight characters, and the next type-33 event prints the stored text followed by its own
// characters.
TEST_F(EventTextTest, LongStringsAcrossContinuationRecordsWithoutAFile) {
    EXPECT_EQ(Text(16383, 33, Chars("KLMNOPQR")), "");
    EXPECT_EQ(Text(16383, 33, Chars("STUVWXYZ")), "");
    EXPECT_EQ(Text(57, 33, Chars("12")), "Unknown Event ID = 57, has value(s) = KLMNOPQRSTUVWXYZ12");
    EXPECT_FALSE(CMNEventLogUtility::s_inAccum);
    // An event of another type discards what was collected.
    EXPECT_EQ(Text(16383, 33, Chars("ABCDEFGH")), "");
    // The type-2 event clears the stored "ABCDEFGH", so the following "xy" stands alone.
    EXPECT_EQ(Text(57, 2, Le16(1)), "Unknown Event ID = 57, has value(s) = 1");
    EXPECT_EQ(Text(57, 33, Chars("xy")), "Unknown Event ID = 57, has value(s) = xy");
}

TEST_F(EventTextTest, DescriptionFileTemplates) {
    WriteDescriptions(
        "Nothing\n"
        "Run begins\n"
        "Run stops\n"
        "<Reserved>Spare %d slot\n"
        "<Reserved>no id here\n"
        "Lamp at %d hours\r\n"
        "Flag %s\n"
        "Bytes %02x-%02x\n"
        "Loaded %s\n"
        "Temperature %5.1f C\n");
    struct Case {
        unsigned id;
        unsigned type;
        std::vector<unsigned char> value;
        bool hasValue;
        const char* want;
    } cases[] = {
        {1, 0, {}, false, "Run begins"},
        {2, 7, Double(1.0), true, "Run stops"},
        {3, 0, {}, false, "Spare 3 slot"},
        {4, 0, {}, false, "<Reserved>no id here"},
        {5, 3, Le32(1200), true, "Lamp at 1200 hours"},
        {5, 0, {}, false, "Lamp at %d hours"},  // a template with conversions and no value
        {6, 11, {1}, true, "Flag TRUE"},
        {7, 1, {0xAB, 0x01}, true, "Bytes ab-01"},
        {9, 5, Double(95.5), true, "Temperature  95.5 C"},
        {10, 2, Le16(300), true, "Unknown Event ID = 10"},
        {4000, 0, {}, false, "Unknown Event ID = 4000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(c.hasValue ? Text(c.id, c.type, c.value) : Text(c.id, c.type, nullptr), c.want);
    }
    EXPECT_TRUE(CMNEventLogUtility::s_bEventsLoaded);
    // Ten lines give ten strings, so id 10 falls outside them and gets the unknown text without
    // its value.
    EXPECT_EQ(CMNEventLogUtility::s_eventStrings.GetCount(), 10);

    // Continuations filled into "Loaded %s".
    EXPECT_EQ(Text(16383, 33, Chars("KLMNOPQR")), "");
    EXPECT_EQ(Text(16383, 33, Chars("STUVWXYZ")), "");
    EXPECT_EQ(Text(8, 33, Chars("12")), "Loaded KLMNOPQRSTUVWXYZ12");
    // A continuation followed by an event of type 2 discards the characters.
    EXPECT_EQ(Text(16383, 33, Chars("ABCDEFGH")), "");
    // A short value does not match %s, so the template comes back unformatted.
    EXPECT_EQ(Text(8, 2, Le16(5)), "Loaded %s");
    EXPECT_EQ(Text(8, 33, Chars("xy")), "Loaded xy");

    // Loaded once: a changed file is not read again.
    WriteDescriptions("Changed\nChanged\n");
    // The loaded flag keeps the first file's lines, so the change is not seen.
    EXPECT_EQ(Text(1, 0, nullptr), "Run begins");
}

// A directory, /dev/zero and the FIFO are not regular files. Each one leaves the built-in text in
// use and nothing loaded.
TEST_F(EventTextTest, OnlyARegularFileIsLoaded) {
    // A FIFO nobody writes to must not hold the reader up.
    const std::string fifo = tmp.path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {tmp.path(), std::string("/dev/zero"), fifo}) {
        SCOPED_TRACE(path);
        dz::test::ScopedEnv other("DOROVODOZ_EVENT_DESC", path);
        EXPECT_EQ(Text(1, 0, nullptr), "Run Started");
        EXPECT_FALSE(CMNEventLogUtility::s_bEventsLoaded);
    }
}

// Only ids 0 to 16383 get a line, so 16400 lines keep 16384 strings.
TEST_F(EventTextTest, EntriesStopAtTheLargestEventId) {
    std::string text;
    for (int i = 0; i < 16400; ++i) text += "line " + std::to_string(i) + "\n";
    WriteDescriptions(text);
    EXPECT_EQ(Text(16382, 0, nullptr), "line 16382");
    EXPECT_EQ(CMNEventLogUtility::s_eventStrings.GetCount(), 16384);
}

TEST_F(EventTextTest, FileAppearingLaterIsLoadedThen) {
    EXPECT_EQ(Text(1, 0, nullptr), "Run Started");
    WriteDescriptions("zero\none\n");
    EXPECT_EQ(Text(1, 0, nullptr), "one");
}

// 600 b's split into 511 and 89. The last line counts even without a line break.
TEST_F(EventTextTest, LongLinesSplitIntoPiecesOf511) {
    const std::string a(511, 'a'), b(600, 'b');
    WriteDescriptions(a + "\n" + b + "\nlast");
    // a is exactly one piece; its line break then ends an empty piece.
    EXPECT_EQ(Text(0, 0, nullptr), a);
    EXPECT_EQ(Text(1, 0, nullptr), "");
    EXPECT_EQ(Text(2, 0, nullptr), std::string(511, 'b'));
    EXPECT_EQ(Text(3, 0, nullptr), std::string(89, 'b'));
    EXPECT_EQ(Text(4, 0, nullptr), "last");
    EXPECT_EQ(CMNEventLogUtility::s_eventStrings.GetCount(), 5);
}

// Any template whose conversions do not match the value's type and count comes back verbatim. This
// covers %n, positional and star widths, mismatched length modifiers, a trailing % and dates.
TEST_F(EventTextTest, HostileTemplatesAreNotFormatted) {
    struct Case {
        const char* tmpl;
        unsigned type;
        std::vector<unsigned char> value;
        std::string want;
    } cases[] = {
        {"%s", 4, Float2(1.0f, 0), "%s"},
        {"%s%s%s%s%s%s%s%s%s%s", 3, Le32(1), "%s%s%s%s%s%s%s%s%s%s"},
        {"count %n", 3, Le32(1), "count %n"},
        {"%d %d", 2, Le16(1), "%d %d"},
        {"%999999999d", 3, Le32(1), "%999999999d"},
        {"%1$d", 3, Le32(1), "%1$d"},
        {"%*d", 37, Le32(5, 6), "%*d"},
        {"%lld", 3, Le32(1), "%lld"},
        {"%Lf", 5, Double(1.0), "%Lf"},
        {"%ls", 11, {1}, "%ls"},
        {"%lc", 34, Chars("A"), "%lc"},
        {"%p", 3, Le32(1), "%p"},
        {"%hf", 5, Double(1.0), "%hf"},
        {"100%", 3, Le32(1), "100%"},
        {"%d", 7, Double(1.0), "%d"},  // dates are never formatted
        {"%f", 3, Le32(1), "%f"},
        {"%x", 38, Float2(1, 2), "%x"},
        // Forms that match their arguments.
        {"%%d done %d", 3, Le32(7), "%d done 7"},
        {"%d", 1, {9, 8, 7}, "9"},  // fewer conversions than arguments
        {"%-+6d|%#x", 37, Le32(5, 255), "+5    |0xff"},
        {"%hhd %hd %ld %lu", 36, {0xFF, 0x01, 0xFF, 0xFF, 3, 0, 0xFF, 0xFF}, "-1 -1 3 4294967295"},
        {"%lf|%.3e", 38, Float2(0.5f, 1000.0f), "0.500000|1.000e+03"},
        {"A%cB", 34, {0, 'x'}, "A"},  // the text ends at a zero character
        {"<Reserved>%d %s", 3, Le32(1), "5 %s"},
        {"<Reserved>%d %d", 3, Le32(1), "5 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tmpl);
        // Resetting before each case forces the new file to be loaded.
        Reset();
        // Event id 5 takes the template.
        WriteDescriptions(std::string("0\n1\n2\n3\n4\n") + c.tmpl + "\n");
        EXPECT_EQ(Text(5, c.type, c.value), c.want);
    }
    // Wide but bounded widths are honoured.
    Reset();
    WriteDescriptions("0\n1\n2\n3\n4\n%1000.1f\n");
    // 1e308 printed with %.1f is 309 digits plus ".0", which is 311 characters, so the width of
    // 1000 adds 689 leading spaces.
    std::string wide = Text(5, 5, Double(1e308));
    EXPECT_EQ(wide.size(), 1000u);
    EXPECT_EQ(wide.substr(wide.size() - 2), ".0");
    EXPECT_EQ(wide.find_first_not_of(' '), 1000u - 311u);  // 309 digits and ".0"
    Reset();
    WriteDescriptions("0\n1\n2\n3\n4\n%1000d\n");
    EXPECT_EQ(Text(5, 3, Le32(1)), std::string(999, ' ') + "1");
}

// Device codes 0, 10, 11 and 63 and a null entry all give an empty name.
TEST_F(EventTextTest, DeviceNames) {
    const char* names[] = {"", "TC", "Lamp", "CCD", "Tray", "Filter", "Shutter", "Comm", "FW", "Block", "", ""};
    for (unsigned d = 0; d < 12; ++d) {
        CMNEventEntry e(CMNEventEntry::MakeCode(d, 5, 0));
        EXPECT_STREQ(CMNEventLogUtility::EventMakeStringForDevice(&e), names[d]) << d;
    }
    CMNEventEntry top(CMNEventEntry::MakeCode(63, 5, 0));
    EXPECT_STREQ(CMNEventLogUtility::EventMakeStringForDevice(&top), "");
    EXPECT_STREQ(CMNEventLogUtility::EventMakeStringForDevice(nullptr), "");
}
