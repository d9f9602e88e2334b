// SCF export: the file's bytes for a tiny trace, and what an independent
// reader (scf_dump, scf_info) finds in the files written: traces, base
// calls, positions, qualities and comments; the notes and failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "dorovodoz/export/exports.h"
#include "support/trace_fixtures.h"

namespace dz::test {
namespace {

// Asks the shell with command -v and discards its output; std::system returns 0 only when the tool
// is found.
bool HaveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Exports the trace at path; the bytes, or "" with *result telling why.
std::string Export(const std::string& path, ExportResult* result = nullptr, const TagSelection* selection = nullptr) {
    // Exports into memory and returns the sink's text whatever the status; callers expect it to be
    // empty when no file is made.
    CMemorySink sink;
    ExportOptions options;
    options.selection = selection;
    ExportResult r = ExportScf(path.c_str(), sink, options);
    if (result) *result = r;
    return sink.Text();
}

// What scf_dump prints, section by section: the lines without their
// trailing "# ..." remarks, empty lines left out.
struct ScfDump {
    // Stays -1 when popen fails, so a check for status 0 also catches a reader that never ran.
    // Otherwise it holds the wait status from pclose, which is 0 for a clean exit.
    int status = -1;
    // Keyed by the heading without its brackets; lines that come before any heading go under the
    // empty name.
    std::map<std::string, std::vector<std::string>> sections;

    // Each line of the <base>_Trace section is one sample, and a missing section gives an empty
    // vector.
    std::vector<long> Trace(const std::string& base) const {
        std::vector<long> values;
        auto it = sections.find(base + "_Trace");
        if (it != sections.end())
            for (const std::string& line : it->second) values.push_back(std::stol(line));
        return values;
    }
    // Base, peak index, probabilities of A, C, G, T.
    using Call = std::tuple<char, long, int, int, int, int>;
    // Splits each line of the Bases section by whitespace into its six fields, in the order of
    // Call.
    std::vector<Call> Calls() const {
        std::vector<Call> calls;
        auto it = sections.find("Bases");
        if (it == sections.end()) return calls;
        for (const std::string& line : it->second) {
            std::istringstream words(line);
            Call c;
            words >> std::get<0>(c) >> std::get<1>(c) >> std::get<2>(c) >> std::get<3>(c) >> std::get<4>(c) >>
                std::get<5>(c);
            calls.push_back(c);
        }
        return calls;
    }
    // A header field by its name, as printed.
    std::string Header(const std::string& field) const {
        auto it = sections.find("Header");
        if (it == sections.end()) return "";
        for (const std::string& line : it->second) {
            size_t space = line.find(' ');
            if (space != std::string::npos && line.substr(space + 1) == field) return line.substr(0, space);
        }
        return "";
    }
};

// Header lines keep their field name (after '#') so that fields can be
// found; other sections drop the remark.
ScfDump RunScfDump(const std::string& path) {
    ScfDump dump;
    // stderr is merged into the pipe, so an error message from scf_dump lands among the lines and
    // status reports the failure.
    std::string cmd = "scf_dump '" + path + "' 2>&1";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe) return dump;
    std::string text;
    char buffer[4096];
    // Reads until fread returns 0, which happens at the end of the output or on an error.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    dump.status = ::pclose(pipe);
    std::istringstream lines(text);
    std::string section, line;
    while (std::getline(lines, line)) {
        // A line such as [Header] opens a section; the size check keeps "[]" from counting as a
        // heading.
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        size_t hash = line.find('#');
        // A header line such as "5 # samples" becomes "5 samples": its first word, a space, then
        // the remark's text after '#' and its blanks.
        if (section == "Header" && hash != std::string::npos) {
            size_t name = line.find_first_not_of(" \t", hash + 1);
            line = line.substr(0, line.find_first_of(" \t")) + " " + line.substr(name);
        } else if (section != "Comments" && hash != std::string::npos) {
            line.resize(hash);
        }
        // Trailing blanks are removed. A line of blanks alone becomes empty, since npos + 1 is 0,
        // and is then left out.
        line.erase(line.find_last_not_of(" \t") + 1);
        if (!line.empty()) dump.sections[section].push_back(line);
    }
    return dump;
}

// Writes the exported bytes to a file scf_dump can read.
ScfDump ExportAndDump(const TempDir& dir, const std::string& tracePath, ExportResult* result = nullptr,
                      const TagSelection* selection = nullptr) {
    // Every call writes the same out.scf and replaces the file of the call before; the scf_info
    // checks read the file written last.
    std::string scf = Export(tracePath, result, selection);
    std::string scfPath = dir / "out.scf";
    WriteFile(scfPath, scf);
    return RunScfDump(scfPath);
}

// Grows the string by four zero bytes and has Put32 fill them at their offset; AppendBig16 does
// the same with two bytes.
void AppendBig32(std::string& s, uint32_t v) {
    s.append(4, '\0');
    Put32(s, s.size() - 4, v);
}
void AppendBig16(std::string& s, uint16_t v) {
    s.append(2, '\0');
    Put16(s, s.size() - 2, v);
}

class ScfExport : public ::testing::Test {
protected:
    // Without the tools the test is skipped, not failed. ScfExportBytes does not use this fixture,
    // so it runs either way.
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        if (!HaveTool("scf_dump") || !HaveTool("scf_info")) GTEST_SKIP() << "scf_dump or scf_info is not installed";
    }
    TempDir dir;
};

TEST(ScfExportBytes, TinyTraceWhole) {
    TempDir dir;
    std::string path = dir / "tiny.fsa";
    {
        TraceBuilder b(path);
        b.PString("SMPL", 1, "s");
        b.Chars("FWO_", 1, "ACGT");
        b.Shorts("DATA", 9, {3, 10});
        b.Shorts("DATA", 10, {-1, 7});
        b.Shorts("DATA", 11, {32767, 0});
        b.Shorts("DATA", 12, {5, 5});
        b.Chars("PBAS", 1, "A");
        b.Bytes("PCON", 1, TD_TYPE_CHAR, std::string(1, 30));
        b.Shorts("PLOC", 1, {1});
        ASSERT_EQ(b.status(), 0);
    }
    // The comment block ends with a NUL, and comments_size counts it.
    const std::string comments = std::string("NAME=s\nTRACES=analysed (DATA 9-12)\nBASE_ORDER=ACGT\n") + '\0';
    std::string expected = ".scf";
    // These are SCF 3 header fields: magic, 2 samples, samples at 128, 1 base, clip points 0 and
    // 0, and bases at 144, which is 128 plus 4 traces of 2 two-byte samples. Then come the
    // comments' size and their offset 156, which is 144 plus one 12-byte base record.
    for (uint32_t v : {2u, 128u, 1u, 0u, 0u, 144u, static_cast<uint32_t>(comments.size()), 156u})
        AppendBig32(expected, v);
    expected += "3.00";
    // Sample size 2 and code set 2 follow, then no private data, whose offset lies where the
    // comments end.
    for (uint32_t v : {2u, 2u, 0u, static_cast<uint32_t>(156 + comments.size())}) AppendBig32(expected, v);
    // Pads the header to 128 bytes. With base order ACGT the traces are DATA 9 to 12 in the order
    // A, C, G, T. For example, DATA 11 {32767, 0} has first differences 32767 and -32767, and
    // second differences 32767 and -65534, which is 2 modulo 2^16.
    expected.append(128 - expected.size(), '\0');
    // Second differences modulo 2^16; -1 is clamped to 0 first.
    for (uint16_t v : {3, 4, 0, 7, 0x7fff, 0x0002, 5, 0xfffb}) AppendBig16(expected, v);
    AppendBig32(expected, 1);                                           // peak index
    expected += std::string{30, 0, 0, 0} + "A" + std::string(3, '\0');  // probabilities A C G T, base, spare
    expected += comments;

    ExportResult r;
    EXPECT_EQ(Export(path, &r), expected);
    // A full trace exports with status 0 and no note.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.note, "");
}

TEST_F(ScfExport, ReaderSeesTracesCallsAndComments) {
    std::string path = dir / "run.fsa";
    {
        TraceBuilder b(path);
        b.PString("SMPL", 1, "tube\t7");
        b.PString("MCHN", 1, "m1");
        b.Chars("FWO_", 1, "GATC");  // dye 1 G, 2 A, 3 T, 4 C
        b.Shorts("DATA", 1, {9, 9, 9, 9, 9});
        b.Shorts("DATA", 2, {9, 9, 9, 9, 9});
        b.Shorts("DATA", 3, {9, 9, 9, 9, 9});
        b.Shorts("DATA", 4, {9, 9, 9, 9, 9});
        b.Shorts("DATA", 9, {0, 100, -20, 32767, 5});
        b.Shorts("DATA", 10, {1, 2, 3, 4, 5});
        b.Shorts("DATA", 11, {-32768, 0, 32767, 0, 1});
        b.Shorts("DATA", 12, {500, 400, 300, 200, 100});
        b.Chars("PBAS", 1, "NNNNN");
        b.Chars("PBAS", 2, "AcG?T");
        b.Bytes("PCON", 2, TD_TYPE_CHAR, std::string{10, 20, 30, 40});  // one short: the last is 0
        b.Shorts("PLOC", 2, {1, -1, 99, 3});                            // one short as well
        ASSERT_EQ(b.status(), 0);
    }
    ExportResult r;
    // The calls come from PBAS 2, not PBAS 1, so the N calls of PBAS 1 never appear in the dump.
    ScfDump dump = ExportAndDump(dir, path, &r);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(dump.status, 0);
    EXPECT_EQ(dump.Header("version"), "3.00");
    EXPECT_EQ(dump.Header("samples"), "5");
    EXPECT_EQ(dump.Header("bases"), "5");
    EXPECT_EQ(dump.Header("sample_size"), "2");
    // Base order GATC puts DATA 9 under G, 10 under A, 11 under T and 12 under C. The negative
    // samples -20 and -32768 are written as 0.
    EXPECT_EQ(dump.Trace("A"), (std::vector<long>{1, 2, 3, 4, 5}));
    EXPECT_EQ(dump.Trace("C"), (std::vector<long>{500, 400, 300, 200, 100}));
    EXPECT_EQ(dump.Trace("G"), (std::vector<long>{0, 100, 0, 32767, 5}));
    // In the calls checked next, the lower-case c keeps its case and has its quality under C. The
    // '?' becomes N with its quality 40 under all four bases, and the fifth call, past the four
    // PCON values, has 0.
    EXPECT_EQ(dump.Trace("T"), (std::vector<long>{0, 0, 32767, 0, 1}));
    // Positions past the traces are clamped to the last sample; a missing
    // or negative one repeats the one before.
    EXPECT_EQ(dump.Calls(), (std::vector<ScfDump::Call>{{'A', 1, 10, 0, 0, 0},
                                                        {'c', 1, 0, 20, 0, 0},
                                                        {'G', 4, 0, 0, 30, 0},
                                                        {'N', 3, 40, 40, 40, 40},
                                                        {'T', 3, 0, 0, 0, 0}}));
    // The tab in SMPL becomes a space in NAME, MCHN is written as MACH, and TRACES and BASE_ORDER
    // name the channel set and the order used.
    EXPECT_EQ(dump.sections["Comments"],
              (std::vector<std::string>{"NAME=tube 7", "MACH=m1", "TRACES=analysed (DATA 9-12)", "BASE_ORDER=GATC"}));
    // scf_info must also read the file written last and exit with status 0.
    EXPECT_EQ(std::system(("scf_info '" + dir / "out.scf" + "' >/dev/null 2>&1").c_str()), 0);
}

TEST_F(ScfExport, ChannelSetAndBaseOrder) {
    struct Case {
        const char* name;
        std::string order;  // FWO_ 1, none when empty
        std::vector<std::pair<int, std::vector<int16_t>>> data;
        std::vector<long> a, c, g, t;
        std::string traces, baseOrder;
    };
    // Take the lower-case gatc case: dye 1 is G, 2 A, 3 T and 4 C. So A gets DATA 10 {2}, C DATA
    // 12 {4}, G DATA 9 {1} and T DATA 11 {3}, and BASE_ORDER is written in upper case. Missing
    // channels and short ones are padded with zeros to the longest one.
    const Case cases[] = {
        {"no base order: dyes 1-4 are A C G T",
         "",
         {{9, {1}}, {10, {2}}, {11, {3}}, {12, {4}}},
         {1},
         {2},
         {3},
         {4},
         "analysed (DATA 9-12)",
         "ACGT"},
        {"lower-case order",
         "gatc",
         {{9, {1}}, {10, {2}}, {11, {3}}, {12, {4}}},
         {2},
         {4},
         {1},
         {3},
         "analysed (DATA 9-12)",
         "GATC"},
        {"order that repeats a base is ignored",
         "GATT",
         {{9, {1}}, {10, {2}}, {11, {3}}, {12, {4}}},
         {1},
         {2},
         {3},
         {4},
         "analysed (DATA 9-12)",
         "ACGT"},
        {"raw only", "TCAG", {{1, {1}}, {2, {2}}, {3, {3}}, {4, {4}}}, {3}, {2}, {4}, {1}, "raw (DATA 1-4)", "TCAG"},
        {"complete raw beats incomplete analysed",
         "ACGT",
         {{1, {1}}, {2, {2}}, {3, {3}}, {4, {4}}, {9, {7}}, {10, {8}}},
         {1},
         {2},
         {3},
         {4},
         "raw (DATA 1-4)",
         "ACGT"},
        {"incomplete and unequal: padded with zeros",
         "ACGT",
         {{9, {1, 2, 3}}, {11, {5}}},
         {1, 2, 3},
         {0, 0, 0},
         {5, 0, 0},
         {0, 0, 0},
         "analysed (DATA 9-12)",
         "ACGT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir / "case.fsa";
        {
            TraceBuilder b(path);
            b.PString("SMPL", 1, "s");
            if (!c.order.empty()) b.Chars("FWO_", 1, c.order);
            for (const auto& [number, samples] : c.data) b.Shorts("DATA", number, samples);
            ASSERT_EQ(b.status(), 0);
        }
        ScfDump dump = ExportAndDump(dir, path);
        ASSERT_EQ(dump.status, 0);
        EXPECT_EQ(dump.Trace("A"), c.a);
        EXPECT_EQ(dump.Trace("C"), c.c);
        EXPECT_EQ(dump.Trace("G"), c.g);
        EXPECT_EQ(dump.Trace("T"), c.t);
        EXPECT_EQ(dump.sections["Comments"],
                  (std::vector<std::string>{"NAME=s", "TRACES=" + c.traces, "BASE_ORDER=" + c.baseOrder}));
    }
}

TEST_F(ScfExport, SelectionLeavingOutTheAnalysedChannels) {
    std::string path = dir / "sel.fsa";
    {
        TraceBuilder b(path);
        for (int n : {1, 2, 3, 4}) b.Shorts("DATA", n, {static_cast<int16_t>(n), 0});
        for (int n : {9, 10, 11, 12}) b.Shorts("DATA", n, {static_cast<int16_t>(10 * n), 0});
        b.Chars("FWO_", 1, "CGTA");
        ASSERT_EQ(b.status(), 0);
    }
    TagSelection raw;
    std::string refused;
    // Only DATA 1 to 4 are selected, so the analysed channels are not used although they are
    // present. FWO_ and SMPL are not selected either, which gives the default order ACGT and a
    // NAME taken from the file name.
    ASSERT_EQ(TagSelection::Parse("DATA.1,DATA.2,DATA.3,DATA.4", &raw, &refused), 0);
    ScfDump dump = ExportAndDump(dir, path, nullptr, &raw);
    ASSERT_EQ(dump.status, 0);
    // FWO_ is not selected: dyes 1-4 are A, C, G, T.
    EXPECT_EQ(dump.Trace("A"), (std::vector<long>{1, 0}));
    EXPECT_EQ(dump.Trace("T"), (std::vector<long>{4, 0}));
    EXPECT_EQ(dump.sections["Comments"],
              (std::vector<std::string>{"NAME=sel.fsa", "TRACES=raw (DATA 1-4)", "BASE_ORDER=ACGT"}));
}

TEST_F(ScfExport, NotesAndFailures) {
    // Channels without base calls: traces and no bases, still a valid file.
    std::string path = dir / "nocalls.fsa";
    {
        TraceBuilder b(path);
        for (int n : {1, 2, 3, 4}) b.Shorts("DATA", n, {1, 2, 3});
        ASSERT_EQ(b.status(), 0);
    }
    // A trace with raw channels but no PBAS still exports, with status 0 and no note, as a file of
    // zero bases.
    ExportResult r;
    ScfDump dump = ExportAndDump(dir, path, &r);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.note, "");
    ASSERT_EQ(dump.status, 0);
    EXPECT_EQ(dump.Header("bases"), "0");
    EXPECT_TRUE(dump.Calls().empty());
    // G is dye 3 under the default order, so its trace is DATA 3.
    EXPECT_EQ(dump.Trace("G"), (std::vector<long>{1, 2, 3}));
    EXPECT_EQ(std::system(("scf_info '" + dir / "out.scf" + "' >/dev/null 2>&1").c_str()), 0);

    // Base calls but no channel of a base (DATA 105 is the fifth dye).
    std::string bare = dir / "bare.fsa";
    {
        TraceBuilder b(bare);
        b.Chars("PBAS", 1, "ACGT");
        b.Shorts("DATA", 105, {1, 2});
        ASSERT_EQ(b.status(), 0);
    }
    // No SCF file is written, yet the status stays 0: a note, not a failure, tells why.
    EXPECT_EQ(Export(bare, &r), "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.note, "no channels (DATA 1-4 or 9-12): no SCF file");

    // A channel entry too short for one sample is no channel.
    {
        TraceBuilder b(bare);
        b.Chars("PBAS", 1, "A");
        b.Shorts("PLOC", 1, {5});
        // bare.fsa is rebuilt. One byte of short type holds no two-byte sample, so DATA 9 counts
        // as absent and the same note results.
        b.Bytes("DATA", 9, TD_TYPE_SHORT, "x");
        ASSERT_EQ(b.status(), 0);
    }
    EXPECT_EQ(Export(bare, &r), "");
    EXPECT_EQ(r.note, "no channels (DATA 1-4 or 9-12): no SCF file");

    // A missing file fails with a nonzero status, a failure text and no note.
    EXPECT_EQ(Export(dir / "missing.fsa", &r), "");
    EXPECT_NE(r.status, 0);
    EXPECT_FALSE(r.failure.empty());
    EXPECT_EQ(r.note, "");
}

}  // namespace
}  // namespace dz::test
