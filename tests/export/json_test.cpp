// JSON exports of trace files and plate documents: whole documents of small
// crafted files, every element type, hostile bytes and sizes, the example
// files read back by Python's json module, selections and failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "dorovodoz/export/exports.h"
#include "dorovodoz/plate/plate_components.h"
#include "dorovodoz/plate/qdx_document.h"
#include "support/trace_fixtures.h"

namespace dz::test {
namespace {

using namespace std::string_literals;

// Runs the trace export into an in-memory sink and returns whatever text the sink collected. The
// ExportResult is copied out only when the caller passes a place for it. A null selection is the
// default, and the selection tests show that it exports every entry. On a failed export the
// returned text is empty, since the failure tests expect "".
std::string TraceJson(const std::string& path, ExportResult* result = nullptr,
                      const TagSelection* selection = nullptr) {
    CMemorySink sink;
    ExportOptions options;
    options.selection = selection;
    ExportResult r = ExportJson(path.c_str(), sink, options);
    if (result) *result = r;
    return sink.Text();
}

// Same pattern as TraceJson for plate documents. It takes no options and gives back the sink text
// plus an optional copy of the result.
std::string PlateJson(const std::string& path, ExportResult* result = nullptr) {
    CMemorySink sink;
    ExportResult r = ExportPlateJson(path.c_str(), sink);
    if (result) *result = r;
    return sink.Text();
}

// The members of the entries list: what lies between "entries":[ and the
// closing ]}.
std::string EntriesOf(const std::string& json) {
    // "\"entries\":[" is 11 characters long. The size check needs those 11 plus at least the
    // closing "]}", hence at + 13. A text without the list gives "(no entries)", so a comparison
    // fails with a readable value. Example: for `..."entries":[X]}` the substring runs from after
    // '[' to just before the final "]}", giving X. With several entries it would give them
    // comma-joined.
    size_t at = json.find("\"entries\":[");
    if (at == std::string::npos || json.size() < at + 13) return "(no entries)";
    at += 11;
    return json.substr(at, json.size() - 2 - at);
}

// Whether Python's json module reads the text as one UTF-8 JSON document
// (refusing NaN and Infinity, which it would otherwise take) and the
// Python expression `check`, over the document d, holds.
bool PythonAccepts(const TempDir& dir, const std::string& json, const std::string& check = "True") {
    // The script's helper v(name, number) returns the value of the first entry with that tag name
    // and number. If none matches, the [0] raises IndexError, so the script exits non-zero and the
    // check counts as refused.
    WriteFile(dir / "out.json", json);
    WriteFile(dir / "check.py",
              "import json, sys\n"
              "def refuse(name):\n"
              "    raise ValueError(name)\n"
              "d = json.load(open(sys.argv[1], encoding='utf-8'), parse_constant=refuse)\n"
              "def v(name, number):\n"
              "    return [e['value'] for e in d['entries'] if e['name'] == name and e['number'] == number][0]\n"
              "sys.exit(0 if (" +
                  check + ") else 1)\n");
    // Both paths are wrapped in single quotes, so the shell passes each as one argument even when
    // it holds spaces or non-UTF-8 bytes.
    std::string cmd = "python3 '" + (dir / "check.py") + "' '" + (dir / "out.json") + "'";
    // Only a zero exit status counts as acceptance. A refused NaN, a parse error, a failed check,
    // any raised exception or a missing python3 all give false.
    return std::system(cmd.c_str()) == 0;
}

// Each int becomes one char, so values 128 to 255 keep their byte pattern and 0 puts a real NUL
// into the string. String literals cannot do that without ending early.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

class TraceJsonExport : public ::testing::Test {
protected:
    TempDir dir;
};

// One entry of each of three types. Each value's encoding can then be read in place together with
// the header and directory members around it.
TEST_F(TraceJsonExport, WholeDocumentOfASmallTrace) {
    std::string path = dir / "small.fsa";
    {
        TraceBuilder b(path);
        b.Shorts("DATA", 1, {1, -2, 300});
        b.PString("SMPL", 1, "tube \"7\"");
        b.Float("SPAC", 1, 12.5f);
        ASSERT_EQ(b.status(), 0);
    }
    ExportResult r;
    std::string json = TraceJson(path, &r);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.failure, "");
    EXPECT_EQ(r.note, "");
    EXPECT_EQ(json, "{\"file\":\"" + path +
                        R"(","header":{"version":101,"byte_order":"RXIF","swap_size":4,"next_free_position":1039,)"
                        R"("directory":{"name":"tdir","number":1,"type":"directory","type_code":1023,"count":3,)"
                        R"("size":896,"offset":128}},"entries":[)"
                        R"({"name":"DATA","number":1,"type":"short","type_code":4,"count":3,"size":6,)"
                        R"("value":[1,-2,300]},)"
                        R"({"name":"SMPL","number":1,"type":"pString","type_code":18,"count":9,"size":9,)"
                        R"("value":"tube \"7\""},)"
                        R"({"name":"SPAC","number":1,"type":"float","type_code":7,"count":1,"size":4,)"
                        R"("value":[12.5]}]})");
    // Checks that the escaped quotes in the SMPL value read back as plain quotes, not only that
    // the raw text matches.
    EXPECT_TRUE(PythonAccepts(dir, json, "d['entries'][1]['value'] == 'tube \"7\"'"));
}

// One entry of each type (and the variants of char, float and pString):
// the entry's whole JSON member.
TEST_F(TraceJsonExport, EveryElementType) {
    // Each case writes one entry into a fresh file. It then compares only the entries member,
    // extracted by EntriesOf, against the expected JSON.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::function<void(TraceBuilder&)> put;
        const char* expected;
    } cases[] = {
        {"byte",
         [](TraceBuilder& b) {
             // The byte type is read unsigned, so 255 stays 255.
             b.Bytes("Satd", 1, TD_TYPE_BYTE, Bytes({0, 255, 7}));
         },
         R"({"name":"Satd","number":1,"type":"byte","type_code":1,"count":3,"size":3,"value":[0,255,7]})"},
        {"printable char", [](TraceBuilder& b) { b.Chars("PBAS", 1, "AC\"G\\T"); },
         R"({"name":"PBAS","number":1,"type":"char","type_code":2,"count":6,"size":6,"value":"AC\"G\\T"})"},
        {"char with other bytes",
         [](TraceBuilder& b) {
             // A char entry whose bytes are not all printable (20, NUL, 200) is exported as
             // "char_byte" with a number array instead of a string. Its 0x41 shows as 65.
             b.Bytes("PCON", 1, TD_TYPE_CHAR, Bytes({20, 0x41, 0, 200}));
         },
         R"({"name":"PCON","number":1,"type":"char_byte","type_code":2,"count":4,"size":4,"value":[20,65,0,200]})"},
        {"word",
         [](TraceBuilder& b) {
             // -1 written as a word reads back as 65535, because words are exported unsigned,
             // unlike the short case below.
             b.Shorts("S/N%", 1, {0, -1, 412}, TD_TYPE_WORD);
         },
         R"({"name":"S/N%","number":1,"type":"word","type_code":3,"count":3,"size":6,"value":[0,65535,412]})"},
        {"short",
         [](TraceBuilder& b) {
             // Both ends of the 16-bit signed range must survive unchanged.
             b.Shorts("DATA", 2, {-32768, 32767});
         },
         R"({"name":"DATA","number":2,"type":"short","type_code":4,"count":2,"size":4,"value":[-32768,32767]})"},
        {"long",
         [](TraceBuilder& b) {
             // Both ends of the 32-bit signed range; INT32_MIN must print without overflow as
             // -2147483648.
             b.Longs("OfSc", 1, {INT32_MIN, INT32_MAX, 0});
         },
         R"({"name":"OfSc","number":1,"type":"long","type_code":5,"count":3,"size":12,)"
         R"("value":[-2147483648,2147483647,0]})"},
        {"float",
         [](TraceBuilder& b) {
             // The expected text shows the float formatting: 12.37f prints as 12.37, not its long
             // binary expansion. Whole values keep ".0" (3.0), large ones use an exponent (1e+20),
             // and negative zero keeps its sign (-0.0).
             b.Floats("SPAC", 1, {12.37f, -0.25f, 3.0f, 1e20f, 0.1f, -0.0f});
         },
         R"({"name":"SPAC","number":1,"type":"float","type_code":7,"count":6,"size":24,)"
         R"("value":[12.37,-0.25,3.0,1e+20,0.1,-0.0]})"},
        {"non-finite float",
         [=](TraceBuilder& b) {
             // NaN and both infinities are not valid JSON numbers, so each becomes null while 1.5
             // is kept in place.
             b.Floats("SPAC", 2, {nan, 1.5f, inf, -inf});
         },
         R"({"name":"SPAC","number":2,"type":"float","type_code":7,"count":4,"size":16,)"
         R"("value":[null,1.5,null,null]})"},
        {"date",
         [](TraceBuilder& b) {
             // Two dates take 8 bytes, so each is 4 bytes. The year is zero-padded to four digits:
             // 999 prints as "0999".
             b.Dates("RUND", 1, {{2026, 11, 3}, {999, 1, 31}});
         },
         R"({"name":"RUND","number":1,"type":"date","type_code":10,"count":2,"size":8,)"
         R"("value":["2026-11-03","0999-01-31"]})"},
        {"time", [](TraceBuilder& b) { b.Time("RUNT", 1, 9, 41, 5, 7); },
         R"({"name":"RUNT","number":1,"type":"time","type_code":11,"count":1,"size":4,"value":["09:41:05.07"]})"},
        {"thumbprint",
         [](TraceBuilder& b) {
             // The ten bytes are read big-endian as two 4-byte values and two single bytes. 00 01
             // 86 A0 gives 100000, FF FF FF FE gives -2, then 3 and 1.
             b.Put("THUM", 1, TD_TYPE_THUMBPRINT, 10, 1, Bytes({0, 1, 0x86, 0xA0, 0xFF, 0xFF, 0xFF, 0xFE, 3, 1}).data(),
                   10);
         },
         R"({"name":"THUM","number":1,"type":"thumbprint","type_code":12,"count":1,"size":10,)"
         R"("value":[[100000,-2,3,1]]})"},
        {"short thumbprint",
         [](TraceBuilder& b) {
             // Only six of a thumbprint's bytes are present. 00 00 00 09 gives 9 and the rest of
             // the value reads as 0, so the result is [9,0,0,0] and not an error.
             b.Put("THUM", 2, TD_TYPE_THUMBPRINT, 10, 1, Bytes({0, 0, 0, 9, 0, 0}).data(), 6);
         },
         R"({"name":"THUM","number":2,"type":"thumbprint","type_code":12,"count":1,"size":6,)"
         R"("value":[[9,0,0,0]]})"},
        {"pString", [](TraceBuilder& b) { b.PString("DyeN", 1, "Dye-B"); },
         R"({"name":"DyeN","number":1,"type":"pString","type_code":18,"count":6,"size":6,"value":"Dye-B"})"},
        {"pString longer than its entry",
         [](TraceBuilder& b) {
             // The length byte 0x7F (127) claims more than the two bytes that follow. Only "A1",
             // the bytes actually in the entry, is exported.
             b.Bytes("TUBE", 1, TD_TYPE_PSTRING, Bytes({0x7F, 'A', '1'}));
         },
         R"({"name":"TUBE","number":1,"type":"pString","type_code":18,"count":3,"size":3,"value":"A1"})"},
        {"pString of Windows-1252", [](TraceBuilder& b) { b.PString("User", 1, "Jos\xE9 \x80\x81"); },
         R"({"name":"User","number":1,"type":"pString","type_code":18,"count":8,"size":8,)"
         "\"value\":\"Jos\xC3\xA9 \xE2\x82\xAC\xEF\xBF\xBD\"}"},
        {"gel notes past their length byte",
         [](TraceBuilder& b) { b.Bytes("GELP", 1, TD_TYPE_PSTRING, "\x03gel 4%\0\0"s); },
         R"({"name":"GELP","number":1,"type":"pString","type_code":18,"count":9,"size":9,"value":"gel 4%"})"},
        {"cString", [](TraceBuilder& b) { b.Bytes("RMdN", 1, TD_TYPE_CSTRING, "Run36\0junk"s); },
         R"({"name":"RMdN","number":1,"type":"cString","type_code":19,"count":10,"size":10,"value":"Run36"})"},
        {"unterminated cString", [](TraceBuilder& b) { b.Bytes("RMdN", 2, TD_TYPE_CSTRING, "Run\t36"); },
         R"({"name":"RMdN","number":2,"type":"cString","type_code":19,"count":6,"size":6,"value":"Run\t36"})"},
        {"user-defined",
         [](TraceBuilder& b) {
             // A user-defined record is exported as base64. Its 8 bytes fill two 3-byte groups and
             // a 2-byte remainder, giving 12 characters with one '='.
             b.Record("OffS", 1, Bytes({0, 0, 8, 0xFD, 0, 0, 8, 0xFE}));
         },
         R"({"name":"OffS","number":1,"type":"user_defined","type_code":1024,"count":1,"size":8,)"
         R"("value":"AAAI/QAACP4="})"},
        {"unknown type", [](TraceBuilder& b) { b.Put("XTRA", 1, 1100, 6, 1, "vnd\0\1\2", 6); },
         R"({"name":"XTRA","number":1,"type":"Unknown","type_code":1100,"count":1,"size":6,"value":"dm5kAAEC"})"},
        {"8-byte values", [](TraceBuilder& b) { b.Put("NOIS", 1, 8, 8, 1, "\x40\x18\x14\x7A\xE1\x47\xAE\x14", 8); },
         R"({"name":"NOIS","number":1,"type":"Unknown","type_code":8,"count":1,"size":8,"value":"QBgUeuFHrhQ="})"},
    };
    // Every document is collected into one JSON array, so a single Python run checks that all of
    // them parse.
    std::string documents;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case reuses the same path. The builder lives in its own block, which ends before
        // the export reads the file.
        std::string path = dir / "one.fsa";
        {
            TraceBuilder b(path);
            c.put(b);
            ASSERT_EQ(b.status(), 0);
        }
        ExportResult r;
        std::string json = TraceJson(path, &r);
        EXPECT_EQ(r.status, 0);
        // Each file holds exactly one entry, so EntriesOf yields that entry's whole member.
        EXPECT_EQ(EntriesOf(json), c.expected);
        documents += (documents.empty() ? "[" : ",") + json;
    }
    // len(d) equal to the case count proves that Python parsed every document in the array.
    EXPECT_TRUE(PythonAccepts(dir, documents + "]", "len(d) == " + std::to_string(std::size(cases))));
}

// The test vectors of RFC 4648 as user-defined records, and one whose
// bytes give every digit in order.
TEST_F(TraceJsonExport, Base64OfRecords) {
    // Each of the 16 rounds (k = 0, 4, ..., 60) packs the four 6-bit values k, k+1, k+2, k+3 into
    // 24 bits. Those bits give three bytes that encode to the base64 digits numbered k to k+3.
    // Example: k = 0 gives v = 0x1083, bytes 00 10 83, and the digits "ABCD". 48 bytes thus give
    // all 64 digits in order.
    std::string every;
    for (uint32_t k = 0; k < 64; k += 4) {
        uint32_t v = (k << 18) | ((k + 1) << 12) | ((k + 2) << 6) | (k + 3);
        // Each cast to char keeps only the low 8 bits of the shifted value, splitting the 24 bits
        // into three bytes.
        every += {static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
    }
    std::string path = dir / "records.fsa";
    {
        TraceBuilder b(path);
        const char* vectors[] = {"f", "fo", "foo", "foob", "fooba", "foobar"};
        // Records UDEF 1 to 6 hold "f" to "foobar". UDEF 7 holds the 48 bytes built above, so the
        // entries' order matches the expected list.
        for (int i = 0; i < 6; ++i) b.Record("UDEF", i + 1, vectors[i]);
        b.Record("UDEF", 7, every);
        ASSERT_EQ(b.status(), 0);
    }
    EXPECT_TRUE(PythonAccepts(dir, TraceJson(path),
                              "[e['value'] for e in d['entries']] == ['Zg==', 'Zm8=', 'Zm9v', 'Zm9vYg==', 'Zm9vYmE=', "
                              "'Zm9vYmFy', 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/']"));
}

// Control characters, NUL, every byte from 0x80, non-finite floats, an odd
// tag name and a path that is no UTF-8: the document stays valid JSON and
// the texts read back as the code points of their bytes.
TEST_F(TraceJsonExport, HostileBytesStayValidJson) {
    // high holds the 128 bytes 0x80 to 0xFF. controls holds bytes 0 to 0x1F followed by DEL,
    // quote, backslash and slash, all of which JSON text must escape or may escape.
    std::string high;
    for (int c = 0x80; c <= 0xFF; ++c) high += static_cast<char>(c);
    std::string controls;
    for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
    controls += "\x7F\"\\/";
    // The path holds the bytes E9 and FF, which are not valid UTF-8. The check expects them back
    // as the code points U+00E9 and U+00FF.
    std::string path = dir / "hostile\xE9\xFF.fsa";
    {
        TraceBuilder b(path);
        // A pString of control characters, including NUL. The check expects every one back
        // unchanged.
        b.PString("CMNT", 1, controls);
        b.PString("CMNT", 2, high.substr(0, 100));
        // A cString of all 128 high bytes, then a NUL and "x". The export stops at the NUL, so the
        // value equals the full Windows-1252 decoding with no "x".
        b.Bytes("RMdN", 1, TD_TYPE_CSTRING, high + '\0' + "x");
        // A char entry holding a NUL is not printable text, so it is expected as the number array
        // [65, 0, 67].
        b.Chars("PBAS", 1, "A\0C"s);
        b.Floats("SPAC", 1, {std::nanf(""), -std::numeric_limits<float>::infinity(), 1.0f});
        // A tag name with a control byte, a quote, a backslash and 0xFF. The v() lookup finds it
        // by those same code points, so tag names are escaped and read back byte for byte.
        b.Put("\x01\"\\\xFF", 3, TD_TYPE_BYTE, 1, 1, "\x05", 1);
        ASSERT_EQ(b.status(), 0);
    }
    ExportResult r;
    std::string json = TraceJson(path, &r);
    EXPECT_EQ(r.status, 0);
    // Python's Windows-1252 leaves the five unused bytes undefined; the
    // export gives U+FFFD for them, as errors='replace' does.
    const std::string cp1252 = "bytes(range(0x80, 0x100)).decode('cp1252', errors='replace')";
    // The JSON is printed on failure, so a refused document can be inspected.
    EXPECT_TRUE(PythonAccepts(dir, json,
                              "d['file'].endswith('hostile' + chr(0xE9) + chr(0xFF) + '.fsa') and "
                              "v('CMNT', 1) == ''.join(map(chr, range(32))) + chr(127) + chr(34) + chr(92) + '/' and "
                              "v('CMNT', 2) == " +
                                  cp1252 + "[:100] and v('RMdN', 1) == " + cp1252 +
                                  " and "
                                  "v('PBAS', 1) == [65, 0, 67] and v('SPAC', 1) == [None, None, 1.0] and "
                                  "v(chr(1) + chr(34) + chr(92) + chr(255), 3) == [5]"))
        << json;
}

// Files the trace reader opens but that hold no entry to export: one of
// the version without a directory, and a plate document (whose mark the
// reader takes for a big-endian trace file). Both fail; nothing is written.
TEST_F(TraceJsonExport, FilesWithoutDirectoryFail) {
    // bare is 128 bytes: the RXIF mark, the 16-bit value 2 at offset 4, and zeros elsewhere.
    std::string bare(128, '\0');
    bare.replace(0, 4, "RXIF");
    Put16(bare, 4, 2);
    WriteFile(dir / "bare.fsa", bare);
    // The plate example is copied under a trace file's extension, so only its contents can tell
    // the reader what it is.
    WriteFile(dir / "plate.fsa", ReadFile(std::string(DZ_SOURCE_DIR) + "/examples/plate_96.qdt"));
    struct Case {
        const char* name;
        int status;
        const char* failure;
    } cases[] = {
        {"bare.fsa", TDERR_NO_DIRECTORY, "the trace file has no directory"},
        {"plate.fsa", TDERR_BAD_MAGIC, "a plate document, not a trace file"},
    };
    for (const Case& c : cases) {
        ExportResult r;
        // An empty result shows that nothing reached the sink before the failure.
        EXPECT_EQ(TraceJson(dir / c.name, &r), "") << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.failure, c.failure) << c.name;
    }
}

// Directory entries whose sizes, counts or offsets the file cannot back:
// the export ends with the entry's status, allocates nothing for a size
// the file cannot hold, and reads no element beyond the data.
TEST_F(TraceJsonExport, DamagedEntries) {
    constexpr size_t kSlot = 128;  // the first directory slot (big-endian fields)
    // Each case patches one 32-bit field of the DATA entry's directory slot and may cut bytes from
    // the end. It then expects either a failure status or a whole export with value_json as DATA's
    // value.
    struct Case {
        const char* what;
        size_t field;  // offset in the slot: 12 count, 16 size, 20 offset
        uint32_t value;
        long cut;  // bytes cut from the end of the file
        int status;
        const char* value_json;  // the entry's value when the export is whole
    } cases[] = {
        {"data past the end of the file", 16, 16, 6, TDERR_BAD_SIZE, nullptr},
        {"a size far beyond the file", 16, 0x7FFFFFF0u, 0, TDERR_BAD_SIZE, nullptr},
        {"a negative size", 16, static_cast<uint32_t>(-6), 0, TDERR_BAD_MAXLEN, nullptr},
        {"a negative offset", 20, 0x80000000u, 0, TDERR_BAD_SIZE, nullptr},
        {"no data", 16, 0, 0, 0, "[]"},
        {"a count far beyond the data", 12, 0x7FFFFFFFu, 0, 0, "[1,2,3,4,5,6,7,8]"},
        {"a negative count", 12, static_cast<uint32_t>(-1), 0, 0, "[]"},
        {"a size shorter than the count", 16, 5, 0, 0, "[1,2]"},
    };
    // How the cases work out. Size 16 matches the eight shorts, so only the 6-byte cut puts the
    // entry past the end. The size -6 gives BAD_MAXLEN, not BAD_SIZE. A count beyond the data is
    // bounded by the 16 bytes, giving all eight shorts. A size of 5 holds two whole shorts, giving
    // [1,2].
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir / "damaged.fsa";
        {
            TraceBuilder b(path);
            b.Shorts("DATA", 1, {1, 2, 3, 4, 5, 6, 7, 8});
            ASSERT_EQ(b.status(), 0);
        }
        std::string bytes = ReadFile(path);
        // Put32 writes the value big-endian into the slot field, matching the builder's big-endian
        // directory.
        Put32(bytes, kSlot + c.field, c.value);
        // Most cases cut 0 bytes, leaving the file's length unchanged.
        bytes.resize(bytes.size() - static_cast<size_t>(c.cut));
        WriteFile(path, bytes);
        ExportResult r;
        std::string json = TraceJson(path, &r);
        EXPECT_EQ(r.status, c.status);
        // rfind(prefix, 0) == 0 tests that the failure text starts with the prefix. The size
        // failures share one wording, and the others are prefixed with the entry's name and
        // number.
        if (c.status != 0) {
            EXPECT_EQ(
                r.failure.rfind(
                    c.status == TDERR_BAD_SIZE ? "truncated: entry DATA 1 lies beyond the end" : "entry DATA 1: ", 0),
                0u)
                << r.failure;
        } else {
            EXPECT_EQ(r.failure, "");
            // DATA 1 is the only entry, so its value must be the last member, followed directly by
            // "}]}".
            EXPECT_NE(json.find("\"value\":" + std::string(c.value_json) + "}]}"), std::string::npos) << json;
            EXPECT_TRUE(PythonAccepts(dir, json));
        }
    }
    // The failure is worded as the dump's.
    std::string bytes = ReadFile(dir / "damaged.fsa");
    Put32(bytes, kSlot + 16, 0x7FFFFFF0u);
    WriteFile(dir / "damaged.fsa", bytes);
    ExportResult r;
    TraceJson(dir / "damaged.fsa", &r);
    EXPECT_EQ(r.failure, "truncated: entry DATA 1 lies beyond the end of the file");
}

// A tag with a number keeps that one entry, and a bare tag keeps every number of it. A selection
// matching nothing ("PBAS.2") still succeeds with an empty list. The header's directory count
// stays 5 whatever is selected.
TEST_F(TraceJsonExport, SelectionKeepsOnlyTheNamedEntries) {
    std::string path = dir / "run.fsa";
    {
        TraceBuilder b(path);
        b.Shorts("DATA", 1, {1});
        b.Shorts("DATA", 2, {2});
        b.Chars("PBAS", 1, "ACGT");
        b.PString("SMPL", 1, "s1");
        b.PString("SMPL", 2, "s2");
        ASSERT_EQ(b.status(), 0);
    }
    struct Case {
        const char* selection;
        const char* names;  // name.number of the entries kept, in order
    } cases[] = {
        {"DATA.2,SMPL", "DATA.2 SMPL.1 SMPL.2"},
        {"PBAS", "PBAS.1"},
        {"PBAS.2", ""},
        {nullptr, "DATA.1 DATA.2 PBAS.1 SMPL.1 SMPL.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection ? c.selection : "(none)");
        TagSelection selection;
        std::string refused;
        if (c.selection) {
            // Parse must return 0 for every selection here. The refused text is not checked.
            ASSERT_EQ(TagSelection::Parse(c.selection, &selection, &refused), 0);
        }
        ExportResult r;
        std::string json = TraceJson(path, &r, c.selection ? &selection : nullptr);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(PythonAccepts(dir, json,
                                  "' '.join(e['name'] + '.' + str(e['number']) for e in d['entries']) == '" +
                                      std::string(c.names) + "' and d['header']['directory']['count'] == 5"));
    }
    // An empty selection keeps every entry.
    TagSelection none;
    // A default-constructed TagSelection must give exactly the same document as passing no
    // selection at all.
    EXPECT_EQ(TraceJson(path, nullptr, &none), TraceJson(path));
}

// The bundled examples: Python reads them, and a few values are checked.
TEST_F(TraceJsonExport, ExampleFiles) {
    // Each example file is exported and its document checked by one Python expression. The
    // expression uses v() to look up entries by name and number.
    struct Case {
        const char* file;
        const char* check;
    } cases[] = {
        {"run_4dye.fsa",
         "d['header']['byte_order'] == 'RXIF' and d['header']['swap_size'] == 4 and len(d['entries']) == 133 and "
         "v('SMPL', 1) == 'Sample-A01' and len(v('DATA', 1)) == 7000 and v('DATA', 1)[:3] == [439, 432, 436] and "
         "v('DATA', 9)[:3] == [-4, -1, -2] and v('RUND', 1) == ['2026-11-03'] and v('RUNT', 1) == ['09:41:05.00'] "
         "and v('SPAC', 1) == [12.37] and v('SPAC', 2) == 'Caller 1.4.0' and v('S/N%', 1) == [412, 388, 297, 355] "
         "and v('PCON', 1)[:3] == [21, 46, 52] and v('THUM', 1) == [[100000, 12345, 3, 1]] and "
         "v('CMNT', 1) == 'Fragment analysis demo run <ladder & sample>' and v('GELP', 1) == 'Polymer-7' and "
         "v('OffS', 1) == 'AAAI/QAACP4=' and v('XTRA', 1) == 'dm5kAAEC'"},
        {"run_5dye.fsa",
         "len(d['entries']) == 148 and v('SMPL', 1) == 'Sample-B02' and v('DyeN', 5) == 'Dye-O' and "
         "v('DyeB', 1) == 'SSSSL' and v('SCAN', 1) == [8000] and v('RUND', 1) == ['2026-11-05']"},
        {"run_le.fsa",
         "d['header']['byte_order'] == 'FIXR' and d['header']['swap_size'] == 1 and len(d['entries']) == 134 and "
         "v('SMPL', 1) == 'Sample-C03' and v('SCAN', 1) == [1600] and v('OfSc', 1) == [2301, 2302, 4410] and "
         "v('RUNT', 4) == ['08:21:20.00'] and len(v('PBAS', 2)) == 43"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ExportResult r;
        // DZ_SOURCE_DIR is joined to "/examples/" by literal concatenation, so it must expand to a
        // string literal.
        std::string json = TraceJson(std::string(DZ_SOURCE_DIR "/examples/") + c.file, &r);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(PythonAccepts(dir, json, c.check));
    }
}

// A file that cannot be opened or is no trace file: its status and words,
// and nothing written.
TEST_F(TraceJsonExport, UnreadableFiles) {
    // A file of 300 'Z' bytes and an empty file both fail on the byte-order mark with the same
    // words. A missing file gives the system's ENOENT as its status.
    WriteFile(dir / "wrong.fsa", std::string(300, 'Z'));
    WriteFile(dir / "empty.fsa", "");
    struct Case {
        const char* name;
        int status;
        const char* failure;
    } cases[] = {
        {"missing.fsa", ENOENT, "no such file"},
        {"wrong.fsa", TDERR_BAD_MAGIC, "not a trace file (unknown byte-order mark)"},
        {"empty.fsa", TDERR_BAD_MAGIC, "not a trace file (unknown byte-order mark)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportResult r;
        EXPECT_EQ(TraceJson(dir / c.name, &r), "");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.failure, c.failure);
    }
}

// ------------------------------------------------------------------ plates

void Code(char* field, const char* text) { std::memcpy(field, text, 4); }

// A small document with one item of each section and a list of others.
void CraftPlate(const std::string& path, const std::string& wellName = "a<b & 50%", float quantity = 12.5f) {
    // Builds a plate document in memory, one item of each section, and saves it. Most expected
    // values in the whole-document test below come from the fields set here.
    QDX2FileManager doc;
    PlateHeader& h = doc.Header();
    Code(h.magic, "QDX2");
    h.versionMajor = 2;
    h.versionMinor = 3;
    Code(h.assayType, "AbsQ");
    Code(h.runType, "Real");
    Code(h.plateCode, "p9C ");
    h.plateRows = 8;
    h.plateColumns = 12;
    // Eight offset-table slots, all marked empty.
    h.offsetTable.assign(8, PlateHeader::kEmptyOffset);
    h.barcodeLength = 31;
    // The length 31 covers the whole literal: 30 characters plus its terminator. The export stops
    // at the first NUL, so the barcode reads "BC-1".
    std::memcpy(h.barcode, "BC-1\0junk after the terminator", 31);
    Code(h.instrumentType, "Qorn");
    // The embedded NUL cuts the field, so the export shows "Do".
    Code(h.acquisitionStatus, "Do\0e");

    // The second well keeps its defaults except column 1. It appears with an empty name, used 0
    // and an empty detector_tasks list.
    std::vector<WellRecord> wells(2);
    wells[0].name = wellName;
    wells[0].inUse = 1;
    // The task's fields map to detector, task, quantity and used in the export. The quantity comes
    // from the parameter, so the hostile test can pass NaN.
    wells[0].tasks.push_back({"FAM", "Standard", quantity, 1});
    wells[1].column = 1;
    doc.AddItem(PlateSetupItem::FromWells(wells));

    // sizeof - 1 drops the terminator, so the item is 11 bytes. The expected JSON shows the full
    // text under "text" and "Hold950C" under "value", with spaces and the dot left out.
    const char program[] = "Hold 95.0 C";
    doc.AddItem(new ThermocycleItem(sizeof program - 1, program));

    DetectorRecord detector;
    detector.name = CString("FAM");
    detector.reporter = CString("FAM");
    // The third color byte stays 0, giving "0AB000".
    detector.color[0] = 0x0A;
    detector.color[1] = 0xB0;
    // -1 shows as auto_ct_baseline -1 and as the signed byte item DAAB with Value -1.
    detector.autoBaseline = -1;
    std::vector<DetectorRecord> detectors = {detector};
    doc.AddItem(DetectorList::FromRecords(detectors));

    auto* dyes = new RequiredDyesList;
    dyes->AddDye(CString("FAM"));
    doc.AddItem(dyes);

    BackgroundCalibrationRecord background;
    Code(background.code, "BKGD");
    background.channelCount = 2;
    background.exposureTime = 512;
    WellBackgroundRecord zeros, kept;
    zeros.label = "A1";
    zeros.spectra = {0.0f, 0.0001f};  // prints as zeros: not listed
    kept.label = "A2";
    kept.constant = 7;
    kept.spectra = {920.0f, 0.5f, 9.0f};  // a third value beyond the channel count
    background.wells = {zeros, kept};
    // Only a background record is given; the second argument is null.
    doc.AddItem(CalibrationList::FromRecords(&background, nullptr));

    MarkerRecord marker;
    marker.name = CString("rs1");
    marker.cv = 1.25f;
    marker.autoCt = 1;
    std::vector<MarkerRecord> markers = {marker};
    doc.AddItem(MarkerList::FromRecords(markers));

    // A generic item list outside the typed sections. It appears only under "items", as SPEC
    // holding PRER with the signed byte -1.
    auto* list = new ItemList("SPEC");
    list->AddChild(new ByteItem("PRER", -1));
    doc.AddItem(list);
    // ASSERT_EQ may only be used in a function returning void, which CraftPlate is.
    ASSERT_EQ(doc.SaveDocument(path.c_str()), QDX_OK);
}

class PlateJsonExport : public ::testing::Test {
protected:
    TempDir dir;
};

// Fields CraftPlate leaves unset show their defaults in the expected text, such as start_baseline
// 3 and threshold 0.2. The item descriptions print the same float as "0.200".
TEST_F(PlateJsonExport, WholeDocumentOfACraftedPlate) {
    std::string path = dir / "crafted.qdx";
    CraftPlate(path);
    ExportResult r;
    std::string json = PlateJson(path, &r);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.failure, "");
    EXPECT_EQ(
        json,
        "{\"file\":\"" + path + "\"," +
            R"("header":{"byte_order":"QDX2","version":"2.3","instrument_type":"Qorn","assay_type":"AbsQ",)"
            R"("run_type":"Real","plate_code":"p9C ","plate_rows":8,"plate_columns":12,"barcode":"BC-1",)"
            R"("acquisition_status":"Do","thermocycle_offset":1158,"acquisition_data_offset":0,)"
            R"("instrument_platform":806},)"
            R"("plate_setup":{"plate_size":2,)"
            R"("wells":[{"name":"a<b & 50%","description":"","column":0,"row":0,"used":1,)"
            R"("detector_tasks":[{"detector":"FAM","task":"Standard","used":1,"quantity":12.5}]},{"name":"",)"
            R"("description":"","column":1,"row":0,"used":0,)"
            R"("detector_tasks":[]}]},)"
            R"("thermocycle_program":{"value":"Hold950C","text":"Hold 95.0 C"},)"
            R"("detectors":[{"id":1,"name":"FAM","reporter":"FAM","quencher":"","description":"","comment":"",)"
            R"("owner":"","locus":"","color":"0AB000","start_baseline":3,"end_baseline":15,"threshold":0.2,)"
            R"("auto_ct_quality":0,"auto_ct_baseline":-1,"auto_ct_threshold":0}],)"
            R"("markers":[{"id":1,"name":"rs1","description":"","comment":"","allele_x":"","allele_y":"",)"
            R"("color":"000000","cv":1.25,"owner":"","auto_ct":1,"cluster":0}],)"
            R"("required_dyes":["FAM"],)"
            R"("calibration":{"plate_size":2,"channel_count":2,"version":10,"exposure_time":512,)"
            R"("wells":[{"id":1,"label":"A2","constant":7,"channel_count":3,"spectra":[920.0,0.5]}]},)"
            R"("items":[)"
            R"({"tag":"CELS","size":107,"description":"Tag: CELS, Size: 107"},)"
            R"({"tag":"TPro","size":11,"description":"Tag: TPro, Size: 11, Type: CellString, Value: Hold 95.0 C"},)"
            R"({"tag":"DETL","size":105,"description":"Tag: DETL, Size: 105, Type: ItemList, Items: 1",)"
            R"("items":[)"
            R"({"tag":"DETX","size":95,"description":"Tag: DETX, Size: 95, Type: ItemList, Items: 9",)"
            R"("items":[)"
            R"({"tag":"DETN","size":3,"description":"Tag: DETN, Size: 3, Type: CellString, Value: FAM"},)"
            R"({"tag":"DYER","size":3,"description":"Tag: DYER, Size: 3, Type: CellString, Value: FAM"},)"
            R"({"tag":"COLR","size":3,"description":"Tag: COLR, Size: 3, Type: Color, Value: 0AB000"},)"
            R"({"tag":"DASB","size":2,"description":"Tag: DASB, Size: 2, Type: Short, Value: 3"},)"
            R"({"tag":"DAEB","size":2,"description":"Tag: DAEB, Size: 2, Type: Short, Value: 15"},)"
            R"({"tag":"DATH","size":4,"description":"Tag: DATH, Size: 4, Type: Float, Value: 0.200"},)"
            R"({"tag":"DAAB","size":1,"description":"Tag: DAAB, Size: 1, Type: Byte, Value: -1"},)"
            R"({"tag":"DAAT","size":1,"description":"Tag: DAAT, Size: 1, Type: Byte, Value: 0"},)"
            R"({"tag":"DAQF","size":2,"description":"Tag: DAQF, Size: 2, Type: Short, Value: 0"}]}]},)"
            R"({"tag":"RqDy","size":13,"description":"Tag: RqDy, Size: 13, Type: ItemList, Items: 1",)"
            R"("items":[)"
            R"({"tag":"aDye","size":3,"description":"Tag: aDye, Size: 3, Type: CellString, Value: FAM"}]},)"
            R"({"tag":"CALI","size":126,"description":"Tag: CALI, Size: 126, Type: ItemList, Items: 1",)"
            R"("items":[)"
            R"({"tag":"BKGD","size":116,"description":"Tag: BKGD, Size: 116"}]},)"
            R"({"tag":"MRKL","size":64,"description":"Tag: MRKL, Size: 64, Type: ItemList, Items: 1",)"
            R"("items":[)"
            R"({"tag":"MARK","size":54,"description":"Tag: MARK, Size: 54, Type: ItemList, Items: 5",)"
            R"("items":[)"
            R"({"tag":"MRKN","size":3,"description":"Tag: MRKN, Size: 3, Type: CellString, Value: rs1"},)"
            R"({"tag":"Mclr","size":3,"description":"Tag: Mclr, Size: 3, Type: Color, Value: 000000"},)"
            R"({"tag":"CONF","size":4,"description":"Tag: CONF, Size: 4, Type: Float, Value: 1.250"},)"
            R"({"tag":"MRAC","size":1,"description":"Tag: MRAC, Size: 1, Type: Byte, Value: 1"},)"
            R"({"tag":"MR2C","size":1,"description":"Tag: MR2C, Size: 1, Type: Byte, Value: 0"}]}]},)"
            R"({"tag":"SPEC","size":11,"description":"Tag: SPEC, Size: 11, Type: ItemList, Items: 1",)"
            R"("items":[)"
            R"({"tag":"PRER","size":1,"description":"Tag: PRER, Size: 1, Type: Byte, Value: -1"}]}]})");
    // Confirms that the exact text above is also a document Python's json module accepts.
    EXPECT_TRUE(PythonAccepts(dir, json));
}

// Texts of any bytes, a path that is no UTF-8 and a quantity that is no
// number: valid JSON, the texts read as Windows-1252, the quantity null.
TEST_F(PlateJsonExport, HostileTextsAndValues) {
    // The path's byte E9 is not valid UTF-8, and the check expects it back as U+00E9.
    std::string path = dir / "hostile\xE9.qdx";
    // The well name holds NUL, a control byte, DEL, 0xE9 and 0x81, a quote, a backslash and "</>".
    // Under Windows-1252, E9 reads as U+00E9, 0x81 has no character and reads as U+FFFD, and "</>"
    // passes unchanged. A NaN quantity is expected as null.
    CraftPlate(path, "a\0b\x01\x7F\xE9\x81\"\\</>"s, std::numeric_limits<float>::quiet_NaN());
    ExportResult r;
    std::string json = PlateJson(path, &r);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(PythonAccepts(dir, json,
                              "d['file'].endswith('hostile' + chr(0xE9) + '.qdx') and "
                              "d['plate_setup']['wells'][0]['name'] == 'a' + chr(0) + 'b' + chr(1) + chr(127) + "
                              "chr(0xE9) + chr(0xFFFD) + chr(34) + chr(92) + '</>' and "
                              "d['plate_setup']['wells'][0]['detector_tasks'][0]['quantity'] is None"))
        << json;
}

// The two bundled plate documents are each checked by one Python expression over d, reaching into
// nested items by index.
TEST_F(PlateJsonExport, ExampleDocuments) {
    struct Case {
        const char* file;
        const char* check;
    } cases[] = {
        {"plate_96.qdt",
         "d['header']['barcode'] == 'PL96-G007' and d['header']['plate_code'] == 'p9C ' and "
         "d['header']['assay_type'] == 'AllD' and "
         "d['header']['thermocycle_offset'] == 19670 and d['header']['instrument_platform'] == 808 and "
         "d['plate_setup']['plate_size'] == 96 and len(d['plate_setup']['wells']) == 96 and "
         "d['plate_setup']['wells'][0]['name'] == 'Sample 1' and "
         "d['plate_setup']['wells'][89]['description'] == 'no template control' and "
         "d['plate_setup']['wells'][89]['detector_tasks'][1] == "
         "{'detector': 'T', 'task': 'NTC', 'used': 1, 'quantity': 0.0} and "
         "d['plate_setup']['wells'][59]['used'] == 0 and "
         "[x['name'] for x in d['detectors']] == ['A', 'T', '845G', '845A'] and "
         "d['detectors'][1]['owner'] == 'genotyping lab' and d['detectors'][0]['color'] == '0080FF' and "
         "d['markers'][0]['allele_y'] == 'T' and d['markers'][1]['allele_x'] == '845G' and "
         "d['markers'][0]['description'] == 'sickle cell variant' and d['markers'][1]['color'] == '0000C0' and "
         "d['required_dyes'] == ['FAM', 'VIC', 'ROX'] and d['calibration']['exposure_time'] == 500 and "
         "d['calibration']['wells'][1]['spectra'] == [829.0, 873.0, 921.0, 1005.0, 1071.0] and "
         "d['thermocycle_program']['value'] == "
         "'Stage1preread600C100Stage2950C1000Stage340cyclesof950C015and600C100Stage4postread600C100' and "
         "d['thermocycle_program']['text'].startswith('Stage 1: pre-read, 60.0 C, 1:00') and "
         "[x['tag'] for x in d['items']] == "
         "['GLBL', 'CELS', 'DETL', 'MRKL', 'RqDy', 'CALI', 'TPro', 'RAWa', 'ADPl', 'EvVR'] and "
         "d['items'][0]['items'][1]['description'] == 'Tag: COMM, Size: 25, Type: CellString, Value: Genotyping "
         "run, 2 markers' and "
         "d['items'][8]['items'][0]['items'][2]['description'] == 'Tag: ADM1, Size: 9, Type: CellString, Value: "
         "SNP rs334' and "
         "d['items'][8]['items'][0]['items'][4]['description'] == 'Tag: Cfd1, Size: 4, Type: Float, Value: 0.970'"},
        {"plate_384.qdx",
         "d['header']['barcode'] == 'PL384-0042' and d['header']['acquisition_status'] == 'Done' and "
         "d['header']['acquisition_data_offset'] == 259971 and d['header']['plate_rows'] == 16 and "
         "d['plate_setup']['plate_size'] == 384 and d['calibration']['plate_size'] == 384 and "
         "len(d['detectors']) == 3 and len(d['markers']) == 2 and "
         "[x['tag'] for x in d['items']][-2:] == ['RAWa', 'EvVR'] and d['items'][-2]['size'] == 185106"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ExportResult r;
        std::string json = PlateJson(std::string(DZ_SOURCE_DIR "/examples/") + c.file, &r);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(PythonAccepts(dir, json, c.check));
    }
}

// What the plate dump tells apart: a file that does not open, one that is
// no plate document, one that ends inside its header, and an item that
// cannot be read; nothing is written.
TEST_F(PlateJsonExport, UnreadableDocuments) {
    // cut.qdx loses its last 5 bytes, so SPEC, the last item, declares 11 bytes while 6 remain.
    // magic.qdx and header.qdx end at 4 and 1000 bytes inside the 1024-byte header.
    WriteFile(dir / "wrong.qdx", std::string(2000, 'Z'));
    CraftPlate(dir / "cut.qdx");
    std::string bytes = ReadFile(dir / "cut.qdx");
    WriteFile(dir / "cut.qdx", bytes.substr(0, bytes.size() - 5));
    WriteFile(dir / "magic.qdx", "QDX2");
    WriteFile(dir / "header.qdx", bytes.substr(0, 1000));
    struct Case {
        const char* name;
        int status;
        const char* failure;
    } cases[] = {
        {"missing.qdx", QDX_READ_FAILED, "no such file"},
        {"wrong.qdx", QDX_READ_FAILED, "not a plate document (wrong magic)"},
        {"cut.qdx", QDX_BAD_ITEM, "truncated: item SPEC declares 11 bytes, 6 remain"},
        // Files that end inside their header.
        {"magic.qdx", QDX_READ_FAILED, "truncated: the header holds 4 of 1024 bytes"},
        {"header.qdx", QDX_READ_FAILED, "truncated: the header holds 1000 of 1024 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportResult r;
        // Every failure leaves the sink empty, and its status and words must match the case
        // exactly.
        EXPECT_EQ(PlateJson(dir / c.name, &r), "");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.failure, c.failure);
    }
}

}  // namespace
}  // namespace dz::test
