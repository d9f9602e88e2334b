// Feature records: decoding of the byte encoding, printing, the table and
// the dump of the three entries of a trace file.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dorovodoz/dump/feature_table.h"
#include "support/report_fixtures.h"

using namespace dz::test;

namespace {

// What a piece of code wrote to standard output, standard error and a stream.
struct Captured {
    // console and errors hold what reached standard output and standard error while the body ran,
    // and stream holds what the body wrote to the temporary file it was handed.
    std::string console, errors, stream;
};

// Runs body with a fresh temporary file while gtest captures both standard streams, then reads the
// file back from its first byte. If std::tmpfile fails, body receives a null stream and stream
// stays empty.
Captured Capture(const std::function<void(FILE*)>& body) {
    Captured c;
    FILE* stream = std::tmpfile();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    body(stream);
    // C stdio output may still sit in the buffer of stdout, so it is flushed before the capture
    // ends; without this, printed text could be missing from console.
    std::fflush(stdout);
    c.console = testing::internal::GetCapturedStdout();
    c.errors = testing::internal::GetCapturedStderr();
    if (stream) {
        std::fflush(stream);
        // The file position is at the end after writing, so it is moved back to the start before
        // reading.
        std::rewind(stream);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, stream)) > 0) c.stream.append(buf, n);
        // The temporary file is closed only after its text has been copied out.
        std::fclose(stream);
    }
    return c;
}

// Entries XY, CDE, FG, HIJ after a leading zero byte.
const std::string kVocabulary =
    Bytes({0x00, 0x02, 0x58, 0x59, 0x03, 0x43, 0x44, 0x45, 0x02, 0x46, 0x47, 0x03, 0x48, 0x49, 0x4A});
// Key HIJ, one range {10, 20}, mark 7, state 1.
const std::string kExample =
    Bytes({0xDC, 0x00, 0x05, 0x03, 0x84, 0x00, 0x90, 0x0A, 0x00, 0x90, 0x14, 0x00, 0x00, 0x07, 0x01, 0x8E});
// The same text is expected on the console and on the stream, because Print writes to both;
// "Feature # 1" is 11 characters long, which a later test relies on.
const std::string kExamplePrinted =
    "Feature # 1\nKey: HIJ, Comment: \nQualifier: \nLocation Size: 1\nLocation Range[0] = {10, 20}\n"
    "State: 1, Mark: 7\n\n";

// Both helpers view a string as the pointer and 32-bit length that the parser takes; Len narrows
// the size to int32_t.
const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
int32_t Len(const std::string& s) { return static_cast<int32_t>(s.size()); }

// 24 bytes: 16 filler bytes, the count from Be16 at offset 16, then 6 more filler bytes. A header
// of only 16 bytes therefore has no count.
std::string Header(int count) { return std::string(16, '\x11') + Be16(count) + std::string(6, '\x22'); }

// A feature with one range {start, end} (8-bit values) and the given tail
// (qualifier, comment, mark and state, end marker).
std::string OneRange(int id, int key, int start, int end, const std::string& tail) {
    // The id goes at offset 2 and the key index at offset 3; start and end must fit in one byte.
    return Bytes({0xDC, 0x00, id, key, 0x84, 0x00, 0x90, start, 0x00, 0x90, end, 0x00, 0x00}) + tail;
}

// feature owns the decoded record, or is null when none was decoded; cursor is the position after
// the call, since ParseNextFeature advances it.
struct Parsed {
    std::unique_ptr<CFeature> feature;
    int32_t cursor = 0;
    Captured out;
};

// Decodes one feature from a heap copy of exactly the given bytes, so that
// a read past the end is caught by the address sanitizer.
Parsed ParseOne(const std::string& bytes, const std::string& vocabulary = kVocabulary, int32_t cursor = 0) {
    // The table is a local inside the lambda, but the returned feature is held by p.feature and
    // outlives it.
    Parsed p;
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    std::vector<uint8_t> voc(vocabulary.begin(), vocabulary.end());
    p.cursor = cursor;
    p.out = Capture([&](FILE*) {
        CFeatureTable table;
        // Empty buffers are passed as null pointers with length 0, so the parser must not touch
        // them.
        p.feature.reset(table.ParseNextFeature(p.cursor, data.empty() ? nullptr : data.data(), Len(bytes),
                                               voc.empty() ? nullptr : voc.data(), Len(vocabulary)));
    });
    return p;
}

TEST(FeatureDecoding, TheExampleRecord) {
    // kExample is 16 bytes long, so a cursor of 16 means the whole record and nothing more was
    // consumed.
    Parsed p = ParseOne(kExample);
    ASSERT_NE(p.feature, nullptr);
    EXPECT_EQ(p.cursor, 16);
    EXPECT_STREQ(p.feature->Key(), "HIJ");
    // A missing comment reads as an empty string, while a missing qualifier reads as null.
    EXPECT_STREQ(p.feature->Comment(), "");
    EXPECT_EQ(p.feature->Qualifier(), nullptr);
    EXPECT_EQ(p.feature->Mark(), 7);
    EXPECT_EQ(p.feature->State(), 1);
    ASSERT_NE(p.feature->Locations(), nullptr);
    ASSERT_EQ(p.feature->Locations()->GetCount(), 1);
    EXPECT_EQ(p.feature->Locations()->GetAt(0).start, 10);
    EXPECT_EQ(p.feature->Locations()->GetAt(0).end, 20);
    EXPECT_EQ(p.out.errors, "");

    // Print is called on the feature that survived its table, and must put the identical block on
    // standard output and on the stream.
    Captured printed = Capture([&](FILE* f) { p.feature->Print(0, f); });
    EXPECT_EQ(printed.console, kExamplePrinted);
    EXPECT_EQ(printed.stream, kExamplePrinted);
}

TEST(FeatureDecoding, KeyIndexForms) {
    // Each entry is one length byte followed by its characters, so entry i is "K" followed by i.
    std::string big(1, '\0');  // leading zero, then entries K0, K1, ...
    for (int i = 0; i < 300; ++i) {
        std::string k = "K" + std::to_string(i);
        big += static_cast<char>(k.size()) + k;
    }
    // A single entry of 40 characters, longer than the 31 a key can keep.
    std::string longKey = std::string(1, '\x28') + std::string(40, 'L');
    struct Case {
        const char* what;
        std::string keyBytes, vocabulary, key;
    } cases[] = {
        {"plain index", Bytes({0x02}), kVocabulary, "FG"},
        {"0x91 means 273", Bytes({0x91}), big, "K273"},
        {"16-bit index", Bytes({0xA1, 0x01, 0x00}), big, "K256"},
        {"negative index", Bytes({0xA1, 0xFF, 0xFF}), kVocabulary, ""},
        {"past the last entry", Bytes({0x04}), kVocabulary, ""},
        {"no vocabulary", Bytes({0x00}), "", ""},
        {"cut to 31 characters", Bytes({0x00}), longKey, std::string(31, 'L')},
        {"entry runs past the end", Bytes({0x01}), Bytes({0x01, 'a', 0x09, 'b', 'c'}), "bc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case wraps its key bytes in the same start and tail, so the cursor must end
        // exactly at the last byte whether the key form takes one or three bytes.
        std::string bytes = Bytes({0xDC, 0x00, 0x05}) + c.keyBytes +
                            Bytes({0x84, 0x00, 0x90, 0x01, 0x00, 0x90, 0x02, 0x00, 0x00, 0x00, 0x01, 0x8E});
        // An index outside the vocabulary, or no vocabulary at all, still yields a feature, with
        // an empty key.
        Parsed p = ParseOne(bytes, c.vocabulary);
        ASSERT_NE(p.feature, nullptr);
        EXPECT_EQ(p.feature->Key(), c.key);
        EXPECT_EQ(p.cursor, Len(bytes));
    }
}

TEST(FeatureDecoding, RangesValuesQualifiersAndComments) {
    // One row per form of range, value, qualifier or comment; each row also fixes the mark and
    // state that must follow.
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::pair<int, int>> ranges;
        const char* qualifier;  // null: none
        std::string comment;
        int mark, state;
    } cases[] = {
        {"two ranges, 16- and 32-bit values",
         Bytes({0xDC, 0x00, 0x05, 0x00, 0x9A, 0x00, 0x00, 0x00, 0x00, 0xA0, 0xFF, 0x38,
                0x00, 0xB0, 0x00, 0x01, 0x11, 0x70, 0x00, 0x00, 0x00, 0x00, 0x00, 0x90,
                0x05, 0x00, 0x90, 0x06, 0x00, 0x00, 0x00, 0x00, 0x03, 0x02, 0x8E}),
         {{-200, 70000}, {5, 6}},
         nullptr,
         "",
         3,
         2},
        {"unknown value marker reads as 0",
         OneRange(5, 0, 0, 9, "").replace(6, 2, "\x77") + Bytes({0x01, 0x01, 0x8E}),
         {{0, 9}},
         nullptr,
         "",
         1,
         1},
        {"qualifier",
         OneRange(5, 0, 1, 2, Bytes({0x92, 0x01, 0x9C, 0x82, 0x04, 0x01, 0x8E})),
         {{1, 2}},
         "\x01\x9C",
         "",
         4,
         1},
        {"empty qualifier", OneRange(5, 0, 1, 2, Bytes({0x92, 0x82, 0x04, 0x01, 0x8E})), {{1, 2}}, nullptr, "", 4, 1},
        // After a comment the mark and state are read even when one is 0x8E.
        {"8-bit comment",
         OneRange(5, 0, 1, 2, Bytes({0xD0, 0x03, 'a', 'b', 'c', 0x8E, 0x01, 0x8E})),
         {{1, 2}},
         nullptr,
         "abc",
         0x8E,
         1},
        {"16-bit comment cut to 255",
         OneRange(5, 0, 1, 2, Bytes({0xE0, 0x01, 0x2C}) + std::string(300, 'z') + Bytes({0x00, 0x01, 0x8E})),
         {{1, 2}},
         nullptr,
         std::string(255, 'z'),
         0,
         1},
        {"no mark and state before the end marker", OneRange(5, 0, 1, 2, Bytes({0x8E})), {{1, 2}}, nullptr, "", 0, 0},
    };
    // The case is taken by reference to avoid copying the byte strings.
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Parsed p = ParseOne(c.bytes);
        ASSERT_NE(p.feature, nullptr);
        // Every row must be consumed to its last byte, and no row may print an error.
        EXPECT_EQ(p.cursor, Len(c.bytes));
        EXPECT_EQ(p.out.errors, "");
        ASSERT_EQ(p.feature->Locations()->GetCount(), static_cast<int>(c.ranges.size()));
        for (size_t i = 0; i < c.ranges.size(); ++i) {
            EXPECT_EQ(p.feature->Locations()->GetAt(static_cast<int>(i)).start, c.ranges[i].first);
            EXPECT_EQ(p.feature->Locations()->GetAt(static_cast<int>(i)).end, c.ranges[i].second);
        }
        // A qualifier is compared as text only when one is expected; otherwise it must be null, so
        // an empty qualifier has to come back as null, not as an empty string.
        if (c.qualifier)
            EXPECT_STREQ(p.feature->Qualifier(), c.qualifier);
        else
            EXPECT_EQ(p.feature->Qualifier(), nullptr);
        // Comment returns a C string, compared here by content against the expected std::string.
        EXPECT_EQ(p.feature->Comment(), c.comment);
        EXPECT_EQ(p.feature->Mark(), c.mark);
        EXPECT_EQ(p.feature->State(), c.state);
    }
}

TEST(FeatureDecoding, UnknownLocationTypeGivesAZeroRange) {
    // Location type 0x07 is not a known type; key byte 0x01 selects CDE.
    Parsed p = ParseOne(Bytes({0xDC, 0x00, 0x05, 0x01, 0x07, 0x01, 0x8E}));
    ASSERT_NE(p.feature, nullptr);
    // The parser names the problem on standard error and goes on decoding.
    EXPECT_EQ(p.out.errors, "ParseNextFeature: Got a location type I don't understand!\n");
    // In place of the unknown location a single range {0, 0} is stored, and the mark and state
    // after it are still read.
    ASSERT_EQ(p.feature->Locations()->GetCount(), 1);
    EXPECT_EQ(p.feature->Locations()->GetAt(0).start, 0);
    EXPECT_EQ(p.feature->Locations()->GetAt(0).end, 0);
    EXPECT_STREQ(p.feature->Key(), "CDE");
    EXPECT_EQ(p.feature->Mark(), 7);
    EXPECT_EQ(p.feature->State(), 1);
}

TEST(FeatureDecoding, BadMarkersGiveNoFeature) {
    // A first byte that is not the start marker gives no feature, and the cursor moves past that
    // one byte only.
    Parsed notStart = ParseOne(Bytes({0x00}) + kExample);
    EXPECT_EQ(notStart.feature, nullptr);
    EXPECT_EQ(notStart.cursor, 1);
    // 0x85 where the key should be gives no feature; the cursor stops just after the bad byte, at
    // 4.
    Parsed badKey = ParseOne(Bytes({0xDC, 0x00, 0x05, 0x85, 0x84}));
    EXPECT_EQ(badKey.feature, nullptr);
    EXPECT_EQ(badKey.cursor, 4);
}

// The three lines a RXI_Ambiguity feature prints when its end marker is not where expected; the
// later tests compare standard error against them exactly.
const std::string kAmbiguityMessages =
    "ParseNextFeature: Can't find end of RXI_Ambiguity feature!\n"
    "Non standard Ambiguity feature. A maximum of 2 ambiguity ranges is supported.\n"
    "Bypassing uploading RXI_Ambiguity feature, will continue with next feature...\n";

TEST(FeatureDecoding, FeaturesWithoutEndMarker) {
    // Ambiguity (id 2): kept with mark 0 and a state of 0, 1 or 2 (else 0);
    // decoding goes on after the next end marker.
    for (int state : {5, 2}) {
        SCOPED_TRACE(state);
        // After the state come extra bytes, and the end marker only follows them; kExample is
        // appended to show where decoding resumes.
        std::string bytes = OneRange(2, 0, 1, 2, Bytes({0x09, state, 0x33, 0x44, 0x8E})) + kExample;
        Parsed p = ParseOne(bytes);
        ASSERT_NE(p.feature, nullptr);
        EXPECT_EQ(p.out.errors, kAmbiguityMessages);
        // State 5 falls outside 0 to 2 and reads as 0, while state 2 is kept.
        EXPECT_EQ(p.feature->State(), state == 2 ? 2 : 0);
        EXPECT_EQ(p.feature->Mark(), 0);
        // The cursor stops just past the end marker, at the first byte of kExample.
        EXPECT_EQ(p.cursor, Len(bytes) - Len(kExample));
    }
    // Any other id: no feature, two lines naming the id as a character.
    std::string other = OneRange('A', 0, 1, 2, Bytes({0x09, 0x01, 0x33, 0x8E})) + kExample;
    // Id 'A' is not the ambiguity id, so the record is dropped, yet the cursor still moves past
    // the next end marker.
    Parsed p = ParseOne(other);
    EXPECT_EQ(p.feature, nullptr);
    EXPECT_EQ(p.out.errors,
              "ParseNextFeature: Can't find end of feature!, current feature id=A\n"
              "Remaining features might not be uploaded to the database.\n");
    EXPECT_EQ(p.cursor, Len(other) - Len(kExample));
    // The search for the end marker stops at the end of the data.
    std::string unended = OneRange(2, 0, 1, 2, Bytes({0x09, 0x01, 0x33, 0x44}));
    // With no end marker in the data, the search ends at the end of the data and the ambiguity
    // feature keeps its state of 1.
    Parsed q = ParseOne(unended);
    ASSERT_NE(q.feature, nullptr);
    EXPECT_EQ(q.feature->State(), 1);
    EXPECT_EQ(q.cursor, Len(unended));
}

TEST(FeatureDecoding, TruncatedDataNeverReadsPastTheEnd) {
    // Every prefix of two features (ranges, qualifier, comment) decodes
    // without reading past its end: a feature cut off by the end is dropped
    // and the table ends there.
    std::string first =
        Bytes({0xDC, 0x00, 0x05, 0xA1, 0x00, 0x03, 0x9A, 0x00, 0x00, 0x00, 0x00, 0xB0, 0x00, 0x00, 0x01, 0x00,
               0x00, 0xA0, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x90, 0x05, 0x00, 0x90, 0x06, 0x00, 0x00,
               0x00, 0x00, 0x92, 0x41, 0x42, 0x82, 0xE0, 0x00, 0x02, 'h',  'i',  0x01, 0x01, 0x8E});
    // first ends exactly where kExample begins, so the two lengths mark the only points where no
    // feature is cut.
    std::string all = first + kExample;
    // Every length from 0 to the full size is tried, both boundaries included.
    for (size_t length = 0; length <= all.size(); ++length) {
        SCOPED_TRACE(length);
        // A heap vector of exactly length bytes, so a read past the cut is caught by the address
        // sanitizer.
        std::vector<uint8_t> data(all.begin(), all.begin() + static_cast<long>(length));
        // The header asks for two features in every case, however short the data.
        std::string header = Header(2);
        CFeatureTable table;
        Captured out = Capture([&](FILE* f) {
            table.ParseFeatureTable(U8(kVocabulary), Len(kVocabulary), U8(header), Len(header),
                                    data.empty() ? nullptr : data.data(), static_cast<int32_t>(length), f);
        });
        // For example, a length equal to first.size() keeps one feature, and one byte less keeps
        // none.
        int complete = length >= all.size() ? 2 : length >= first.size() ? 1 : 0;
        EXPECT_EQ(table.GetCount(), complete);
        // The "ends inside a feature" message must appear only when the cut falls strictly within
        // a feature, never at 0 or at a boundary.
        bool insideFeature = length != 0 && length != first.size() && length != all.size();
        EXPECT_EQ(out.errors.find("ParseNextFeature: Feature data ends inside a feature!\n") != std::string::npos,
                  insideFeature);
        // Once first is complete, its key, qualifier and comment must come through unchanged at
        // every longer length.
        if (complete >= 1) {
            EXPECT_STREQ(table.GetAt(0)->Key(), "HIJ");
            EXPECT_STREQ(table.GetAt(0)->Qualifier(), "AB");
            EXPECT_STREQ(table.GetAt(0)->Comment(), "hi");
        }
    }
}

TEST(FeatureTable, PrintsOnlyFeaturesWithAState) {
    // States 1, 0 and 2: blocks 1 and 3 are printed, all three are kept.
    std::string features = OneRange(5, 0, 1, 2, Bytes({0x00, 0x01, 0x8E})) +
                           OneRange(5, 1, 3, 4, Bytes({0x00, 0x00, 0x8E})) +
                           OneRange(5, 2, 5, 6, Bytes({0x92, 0x01, 0x9C, 0x82, 0x08, 0x02, 0x8E}));
    // The header count of 3 matches the three features, and also sets the capacity checked below.
    std::string header = Header(3);
    CFeatureTable table;
    Captured out = Capture([&](FILE* f) {
        table.ParseFeatureTable(U8(kVocabulary), Len(kVocabulary), U8(header), Len(header), U8(features), Len(features),
                                f);
    });
    // Blocks are numbered by position in the table, so the printed numbers are 1 and 3; the
    // qualifier of the third prints in hexadecimal.
    const std::string expected =
        "Feature # 1\nKey: XY, Comment: \nQualifier: \nLocation Size: 1\nLocation Range[0] = {1, 2}\n"
        "State: 1, Mark: 0\n\n"
        "Feature # 3\nKey: FG, Comment: \nQualifier: 0x1FFFFFF9C\nLocation Size: 1\nLocation Range[0] = {5, 6}\n"
        "State: 2, Mark: 8\n\n";
    EXPECT_EQ(out.console, expected);
    EXPECT_EQ(out.stream, expected);
    EXPECT_EQ(out.errors, "");
    EXPECT_EQ(table.GetCount(), 3);
    // The capacity equals the count from the header, with no extra slots.
    EXPECT_EQ(table.GetCapacity(), 3);
    EXPECT_STREQ(table.GetAt(1)->Key(), "CDE");
    EXPECT_EQ(table.GetAt(1)->State(), 0);
    // An index past the count gives null.
    EXPECT_EQ(table.GetAt(3), nullptr);
}

TEST(FeatureTable, AmbiguityWithoutEndMarkerIsSkippedInPrint) {
    // State 5 in an ambiguity feature without end marker reads as 0, so it is kept but not
    // printed.
    std::string features = OneRange(2, 0, 1, 2, Bytes({0x09, 0x05, 0x33, 0x8E})) + kExample;
    std::string header = Header(2);
    CFeatureTable table;
    Captured out = Capture([&](FILE* f) {
        table.ParseFeatureTable(U8(kVocabulary), Len(kVocabulary), U8(header), Len(header), U8(features), Len(features),
                                f);
    });
    EXPECT_EQ(out.errors, kAmbiguityMessages);
    // substr(11) drops "Feature # 1", since the example record sits second in this table.
    EXPECT_EQ(out.console, "Feature # 2" + kExamplePrinted.substr(11));
    EXPECT_EQ(table.GetCount(), 2);
}

// The count comes from the header alone, even when the data would hold more features.
TEST(FeatureTable, CountFromHeaderAndCorruptCounts) {
    struct Case {
        const char* what;
        std::string header;
        int count, capacity;
        const char* errors;
    } cases[] = {
        {"header too short for the count", std::string(16, '\x01'), 0, 0, ""},
        {"negative count", Header(-3), 0, 0, ""},
        // A corrupt count gets no more slots than the data can fill.
        {"count far beyond the data", Header(32767), 1, 3,
         "ParseFeatureTable: Feature data ends before feature # 2 of 32767\n"},
    };
    // One 16-byte record serves every row.
    std::string features = kExample;
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFeatureTable table;
        Captured out = Capture([&](FILE* f) {
            table.ParseFeatureTable(U8(kVocabulary), Len(kVocabulary), U8(c.header), Len(c.header), U8(features),
                                    Len(features), f);
        });
        EXPECT_EQ(table.GetCount(), c.count);
        EXPECT_EQ(table.GetCapacity(), c.capacity);
        EXPECT_EQ(out.errors, c.errors);
        // The example block is printed only when it was decoded.
        EXPECT_EQ(out.console, c.count ? kExamplePrinted : "");
    }
}

// Each added feature is moved into the table, and capacity grows in steps of five.
TEST(FeatureTable, AddFeatureGrowsByFiveAndTakesOwnership) {
    CFeatureTable table;
    for (int i = 1; i <= 6; ++i) {
        // The feature is a stack object; the table must keep its own copies of the pointers it
        // took.
        CFeature f("key", "comment", "q");
        auto* list = new CLocationList;
        list->Add(LocationRange(i, i + 1));
        // The list is on the heap and is never deleted here, because it passes to the feature and
        // then to the table.
        f.SetLocations(list);
        f.SetState(i);
        // AddFeature returns the count after adding.
        EXPECT_EQ(table.AddFeature(f), i);
        EXPECT_EQ(f.Qualifier(), nullptr);  // moved into the table
        EXPECT_EQ(f.Locations(), nullptr);
        // Capacity is 5 for the first five features and 10 at the sixth.
        EXPECT_EQ(table.GetCapacity(), i <= 5 ? 5 : 10);
    }
    // Index 5 is the sixth feature, whose range started at 6.
    EXPECT_STREQ(table.GetAt(5)->Qualifier(), "q");
    EXPECT_EQ(table.GetAt(5)->Locations()->GetAt(0).start, 6);
    EXPECT_EQ(table.GetAt(0)->State(), 1);
}

TEST(FeatureRecords, LocationList) {
    LocationRange unset;
    // A default range holds INT32_MIN at both ends, unlike the {0, 0} that an index out of range
    // returns.
    EXPECT_EQ(unset.start, INT32_MIN);
    EXPECT_EQ(unset.end, INT32_MIN);
    CLocationList list;
    // An empty list answers GetAt(0) with a zero range rather than failing.
    EXPECT_EQ(list.GetAt(0).start, 0);
    // Add returns the new count.
    EXPECT_EQ(list.Add(LocationRange(1, 2)), 1);
    EXPECT_EQ(list.Add(LocationRange(3, 4)), 2);
    LocationRange r;
    // The two-argument GetAt fills r and also returns the range.
    EXPECT_EQ(list.GetAt(1, r).end, 4);
    EXPECT_EQ(r.start, 3);
    // Indexes past the end and negative indexes both give a zero range.
    EXPECT_EQ(list.GetAt(2).end, 0);
    EXPECT_EQ(list.GetAt(-1).start, 0);
    // The copy keeps its own ranges: clearing the source afterwards leaves it with two.
    CLocationList copy(list);
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(copy.GetCount(), 2);
    EXPECT_EQ(copy.GetAt(0).end, 2);
}

TEST(FeatureRecords, ConstructionAndEquality) {
    std::string longKey(40, 'k'), longComment(300, 'c');
    // The constructor keeps at most 31 key characters and 255 comment characters, and stores an
    // empty qualifier as null.
    CFeature cut(longKey.c_str(), longComment.c_str(), "");
    EXPECT_EQ(std::string(cut.Key()), std::string(31, 'k'));
    EXPECT_EQ(std::string(cut.Comment()), std::string(255, 'c'));
    EXPECT_EQ(cut.Qualifier(), nullptr);

    // IsEqual returns an int, 1 for equal and 0 otherwise.
    CFeature a("k", "c", nullptr), b("k", "c", "");
    EXPECT_EQ(a.IsEqual(b), 1);  // a missing qualifier equals an empty one
    b.SetLocations(new CLocationList);
    EXPECT_EQ(a.IsEqual(b), 1);  // locations are not compared
    CFeature c("k", "c", "x");
    EXPECT_EQ(a.IsEqual(c), 0);
    // A copy differs from its source as soon as the mark changes, so the mark is compared.
    CFeature d(a);
    d.SetMark(1);
    EXPECT_EQ(a.IsEqual(d), 0);
    CFeature e(c);  // a deep copy
    EXPECT_EQ(e.IsEqual(c), 1);
    // The copy holds its own qualifier buffer, at a different address with the same text.
    EXPECT_NE(e.Qualifier(), c.Qualifier());

    // A default feature has state 0, and Print skips every feature whose state is 0.
    CFeature quiet;
    Captured out = Capture([&](FILE* f) { quiet.Print(0, f); });
    EXPECT_EQ(out.console, "");  // state 0
}

class FeatureDump : public ::testing::Test {
protected:
    // Writes a trace file with any subset of the three entries, each with number 1, and returns
    // its path; the builder status must be 0.
    std::string Make(const std::string& name, bool table, bool features, bool vocabulary) {
        std::string path = m_dir / name;
        TraceBuilder b(path);
        std::string header = Header(2);
        // The second feature uses key index 1 (CDE), the range {0x30, 0x40} that prints as {48,
        // 64}, and an 8-bit comment "ok" before mark 0 and state 2.
        std::string data = kExample + OneRange(5, 1, 0x30, 0x40, Bytes({0xD0, 0x02, 'o', 'k', 0x00, 0x02, 0x8E}));
        if (table) b.Record("FTab", 1, header);
        if (features) b.Record("Feat", 1, data);
        if (vocabulary) b.Record("FVoc", 1, kVocabulary);
        EXPECT_EQ(b.status(), 0);
        return path;
    }
    // Every file a test writes goes into this directory.
    TempDir m_dir;
};

TEST_F(FeatureDump, WholeTextOnConsoleAndStream) {
    std::string path = Make("features.fsa", true, true, true);
    int status = -1;
    // DumpFeatureTable returns the status; its text goes to the console and to f.
    Captured out = Capture([&](FILE* f) { status = DumpFeatureTable(path.c_str(), f); });
    // The blocks are bracketed by a start line and an end line, on both outputs.
    const std::string expected = "Start of Feature Table\n" + kExamplePrinted +
                                 "Feature # 2\nKey: CDE, Comment: ok\nQualifier: \nLocation Size: 1\n"
                                 "Location Range[0] = {48, 64}\nState: 2, Mark: 0\n\n"
                                 "End of Feature Table\n";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.console, expected);
    EXPECT_EQ(out.stream, expected);
    EXPECT_EQ(out.errors, "");
}

TEST_F(FeatureDump, MissingEntries) {
    struct Case {
        bool table, features, vocabulary;
        const char* line;
    } cases[] = {
        {false, true, true, "Tag Missing: [FTab,1]\n"},
        {true, false, true, "Tag Missing: [Feat,1]\n"},
        {true, true, false, "Tag Missing: [FVoc,1]\n"},
        {false, false, false, "Tag Missing: [FTab,1]\n"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string path = Make("m" + std::to_string(i++) + ".fsa", c.table, c.features, c.vocabulary);
        int status = -1;
        Captured out = Capture([&](FILE* f) { status = DumpFeatureTable(path.c_str(), f); });
        // Each missing entry gives status 1, and the output stops after the named tag, with no end
        // line.
        EXPECT_EQ(status, 1);
        EXPECT_EQ(out.console, std::string("Start of Feature Table\n") + c.line);
        EXPECT_EQ(out.stream, out.console);
    }
}

TEST_F(FeatureDump, UnopenableFileRaisesTheStatus) {
    std::string path = m_dir / "missing.fsa";
    // DumpFeatureTable reports a file it cannot open by throwing an int16_t, not by its return
    // value.
    int16_t raised = 0;
    Captured out = Capture([&](FILE* f) {
        try {
            DumpFeatureTable(path.c_str(), f);
        } catch (int16_t status) {
            raised = status;
        }
    });
    EXPECT_EQ(raised, 2);
    // The start line is written before the open fails.
    EXPECT_EQ(out.console, "Start of Feature Table\n");
    EXPECT_EQ(out.stream, "Start of Feature Table\n");
}

}  // namespace
