// Channel and base call tables, the plate wells table, the batch summary and
// tag selections.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dorovodoz/dump/rxif_dump.h"
#include "dorovodoz/export/exports.h"
#include "dorovodoz/trace/trace_file.h"
#include "support/tables.h"
#include "support/trace_fixtures.h"

namespace dz::test {
namespace {

// The example files are read from the source tree, whose path DZ_SOURCE_DIR gives.
const std::string kExamples = std::string(DZ_SOURCE_DIR) + "/examples/";

struct Tables {
    ExportResult result;
    std::string channels, calls;
};

// One call writes both the channel table and the base call table, each into its own sink.
Tables ChannelTables(const std::string& path, const TagSelection* selection = nullptr) {
    CMemorySink channels, calls;
    ExportOptions options;
    options.selection = selection;
    Tables t;
    t.result = ExportChannelTable(path.c_str(), channels, calls, options);
    t.channels = channels.Text();
    t.calls = calls.Text();
    return t;
}

class TableExport : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(TableExport, WholeTablesOfASmallTrace) {
    std::string path = dir / "small.fsa";
    {
        TraceBuilder b(path);
        b.Shorts("DATA", 1, {10, -2, 30});
        b.Shorts("DATA", 2, {4, 5, 6});
        b.Shorts("DATA", 9, {7, 8});        // shorter: its last cell stays empty
        b.Shorts("DATA", 5, {99, 99, 99});  // a run channel, not a dye
        b.PString("DyeN", 1, "FAM\tx");
        b.Chars("PBAS", 1, "AC");
        b.Chars("PCON", 1, std::string{20, 45});
        b.Shorts("PLOC", 1, {0, 2});
    }
    // In the header, DATA 1 takes the DyeN 1 name with its tab as a space plus _raw, and DATA 2,
    // having no dye name, stays DATA2. DATA 9, the analysed dye 1, becomes FAM x_analysed, and
    // DATA 5 gets no column. Negative samples stay as they are.
    Tables t = ChannelTables(path);
    EXPECT_EQ(t.result.status, 0);
    EXPECT_EQ(t.channels,
              "scan\tFAM x_raw\tDATA2\tFAM x_analysed\n"
              "0\t10\t4\t7\n"
              "1\t-2\t5\t8\n"
              "2\t30\t6\t\n");
    // Calls are numbered from 1; quality comes from PCON and scan from PLOC.
    EXPECT_EQ(t.calls,
              "position\tbase\tquality\tscan\n"
              "1\tA\t20\t0\n"
              "2\tC\t45\t2\n");

    // A selection keeps only the channels it names.
    TagSelection selection;
    // Parse accepts a null pointer for the refused text. DATA.2 leaves PBAS out, so the calls
    // table is its header alone.
    ASSERT_EQ(TagSelection::Parse("DATA.2", &selection, nullptr), 0);
    t = ChannelTables(path, &selection);
    EXPECT_EQ(t.channels, "scan\tDATA2\n0\t4\n1\t5\n2\t6\n");
    EXPECT_EQ(t.calls, "position\tbase\tquality\tscan\n");

    // Nothing to tabulate is a note; a missing file a failure.
    ASSERT_EQ(TagSelection::Parse("SMPL", &selection, nullptr), 0);
    // SMPL alone selects nothing to tabulate, which gives status 0 and a note rather than a
    // failure.
    t = ChannelTables(path, &selection);
    EXPECT_EQ(t.result.status, 0);
    EXPECT_EQ(t.result.note, "no channels (DATA) and no base calls (PBAS): no table");
    t = ChannelTables(dir / "none.fsa");
    EXPECT_NE(t.result.status, 0);
    EXPECT_EQ(t.channels, "");
}

TEST_F(TableExport, ChannelTableOfAnExampleReadsBackAsTheReaderGives) {
    for (const char* name : {"run_4dye.fsa", "run_5dye.fsa", "run_le.fsa"}) {
        SCOPED_TRACE(name);
        std::string path = kExamples + name;
        Tables t = ChannelTables(path);
        ASSERT_EQ(t.result.status, 0);
        auto rows = dz::test::SplitTable(t.channels);
        ASSERT_GT(rows.size(), 1u);
        // This is the order the table's columns must follow: raw dyes 1 to 4 and 105, then
        // analysed 9 to 12 and 205. A channel the file lacks has no column and is skipped.
        const std::vector<int> numbers = {1, 2, 3, 4, 105, 9, 10, 11, 12, 205};
        CTraceFile file(path.c_str(), TD_O_RDONLY | TD_O_BINARY);
        file.Open();
        size_t column = 1;
        for (int number : numbers) {
            int16_t* values = nullptr;
            int32_t count = 0;
            if (!file.Exists(TDTagName("DATA"), static_cast<int16_t>(number))) continue;
            // ReadShortArray allocates the samples, which are freed below with std::free. Each
            // channel must have exactly one row per sample after the header.
            ASSERT_TRUE(file.ReadShortArray(TDTagName("DATA"), static_cast<int16_t>(number), &values, &count));
            ASSERT_EQ(rows.size(), static_cast<size_t>(count) + 1);
            for (int32_t i = 0; i < count; ++i) {
                const auto& row = rows[static_cast<size_t>(i) + 1];
                ASSERT_EQ(row.size(), rows[0].size());
                ASSERT_EQ(std::stoi(row[0]), i);
                // Column 0 holds the scan number, counted from 0, and each cell must equal the
                // reader's own value.
                ASSERT_EQ(std::stoi(row[column]), values[i]) << "DATA " << number << " scan " << i;
            }
            std::free(values);
            ++column;
        }
        // Every table column must have been matched by a channel, with none left over.
        EXPECT_EQ(column, rows[0].size());
        file.Close();
    }
}

TEST_F(TableExport, WellsTableOfThePlateExample) {
    CMemorySink sink;
    ExportResult r = ExportPlateWells((kExamples + "plate_96.qdt").c_str(), sink);
    ASSERT_EQ(r.status, 0);
    auto rows = dz::test::SplitTable(sink.Text());
    // Two detector tasks per well, but for one empty well (a row).
    ASSERT_EQ(rows.size(), 1u + 95 * 2 + 1);
    // The text up to the second newline holds the header and the first detector task of well A1.
    EXPECT_EQ(sink.Text().substr(0, sink.Text().find('\n', sink.Text().find('\n') + 1) + 1),
              "well\trow\tcolumn\tname\tdetector\ttask\tquantity\n"
              "A1\t1\t1\tSample 1\tA\tUnknown\t0\n");
    EXPECT_EQ(rows.back(), (std::vector<std::string>{"H12", "8", "12", "NTC", "845A", "NTC", "0"}));
    // The empty well E12 keeps its row and column numbers but leaves the other four cells empty.
    EXPECT_NE(sink.Text().find("\nE12\t5\t12\t\t\t\t\n"), std::string::npos);

    CMemorySink none;
    // A trace file is refused by its magic, and nothing is written.
    r = ExportPlateWells((kExamples + "run_le.fsa").c_str(), none);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.failure, "not a plate document (wrong magic)");
    EXPECT_EQ(none.Text(), "");
}

TEST_F(TableExport, SummaryRowsOfTracesPlatesAndFailures) {
    EXPECT_EQ(SummaryHeaderLine(),
              "path\tkind\tstatus\tbyte_order\tentries\tsample\tinstrument\trun_date\tdyes\tscans\tbases_called\t"
              "mean_quality\twells\twells_used\tdetectors\tmarkers\tassay_type\tladder_matched\tsizing_quality\t"
              "curves\tcurves_with_cq\n");

    std::string good = dir / "good.fsa";
    {
        TraceBuilder b(good);
        b.PString("SMPL", 1, "s\t1");
        b.PString("MCHN", 1, "inst");
        b.Date("RUND", 1, 2024, 3, 5);
        b.Time("RUNT", 1, 9, 8, 7, 0);
        b.PString("DyeN", 1, "A");
        b.PString("DyeN", 2, "B");
        b.Shorts("DATA", 1, {1, 2, 3, 4});
        b.Chars("PBAS", 1, "ACG");
        b.Chars("PCON", 1, std::string{10, 20, 31});
    }
    // entries counts the nine entries written, and RUND and RUNT join into one date-time. The mean
    // quality (10 + 20 + 31) / 3 = 20.333 is written with two decimals, and the plate columns stay
    // empty.
    EXPECT_EQ(SummaryLine(SummarizeFile(good.c_str())),
              good + "\ttrace\tok\tRXIF\t9\ts 1\tinst\t2024-03-05T09:08:07\t2\t4\t3\t20.33\t\t\t\t\t\t\t\t\t\n");

    // A damaged copy: the directory reads, but DATA 1 points past the end.
    std::string cut = dir / "cut.fsa";
    {
        std::ifstream in(good, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The directory entry of DATA 1 is found by its name followed by the four-byte number 1.
        size_t entry = bytes.find(std::string("DATA\0\0\0\1", 8));
        ASSERT_NE(entry, std::string::npos);
        // Sets the field at offset 20 of that entry to 1 MiB, far beyond the end of this small
        // file.
        Put32(bytes, entry + 20, 1u << 20);
        std::ofstream(cut, std::ios::binary) << bytes;
    }
    // The row reports the failure and still fills fields, such as the sample, from entries it can
    // read.
    SummaryRow row = SummarizeFile(cut.c_str());
    EXPECT_EQ(row.kind, "trace");
    EXPECT_EQ(row.status, "truncated: entry DATA 1 lies beyond the end of the file");
    EXPECT_EQ(row.sample, "s 1");

    // A missing file fills only the path, kind and status cells.
    row = SummarizeFile((dir / "missing.fsa").c_str());
    EXPECT_EQ(SummaryLine(row), dir / "missing.fsa" + "\ttrace\tno such file\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\n");

    // A plate: its wells and those in use, and its assay type in words.
    row = SummarizeFile((kExamples + "plate_384.qdx").c_str());
    EXPECT_EQ(row.wells, 384);
    EXPECT_EQ(row.wellsUsed, 362);
    EXPECT_EQ(row.assayType, "AbsQ");
    row = SummarizeFile((kExamples + "plate_96.qdt").c_str());
    EXPECT_EQ(row.kind, "plate");
    EXPECT_EQ(row.status, "ok");
    EXPECT_EQ(row.assayType, "AllD");
    EXPECT_EQ(row.wells, 96);
    EXPECT_GT(row.detectors, 0);
    EXPECT_GT(row.entries, 0);
    // bases is -1 for a plate, which sets it apart from a trace with 0 calls.
    EXPECT_EQ(row.bases, -1);
}

// The path of a row is written as it was given: UTF-8 as it is (never read
// as Windows-1252, as the texts from inside the file are), a byte that is
// not UTF-8 as its Windows-1252 character, so that the table stays UTF-8,
// and control characters as spaces, so that the row keeps its columns. The
// JSON export's "file" is the same text.
TEST_F(TableExport, SummaryPathsAsGiven) {
    struct Case {
        std::string name, cell;
    } cases[] = {
        {"plain.fsa", "plain.fsa"},
        {"\xC3\xA5ngstr\xC3\xB6m.fsa", "\xC3\xA5ngstr\xC3\xB6m.fsa"},                // UTF-8
        {"\xE2\x82\xAC \xF0\x9F\xA7\xAC.fsa", "\xE2\x82\xAC \xF0\x9F\xA7\xAC.fsa"},  // 3- and 4-byte sequences
        {"\xE5ngstr\xF6m.fsa", "\xC3\xA5ngstr\xC3\xB6m.fsa"},                        // Latin-1 bytes
        {"tab\there\nnew line\x7F.fsa", "tab here new line .fsa"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        const std::string path = dir / c.name;
        {
            TraceBuilder b(path);
            b.PString("SMPL", 1, "\xC5s");  // Windows-1252 inside the file
            b.Shorts("DATA", 1, {1, 2});
        }
        // SMPL's byte C5 is written as the UTF-8 pair C3 85. The row shows 2 entries, 0 dyes, 2
        // scans and 0 bases, and the mean quality is empty without calls.
        EXPECT_EQ(SummaryLine(SummarizeFile(path.c_str())),
                  dir / c.cell + "\ttrace\tok\tRXIF\t2\t\xC3\x85s\t\t\t0\t2\t0\t\t\t\t\t\t\t\t\t\t\n");
        if (c.name.find_first_of("\t\n") != std::string::npos) continue;  // escaped in JSON
        CMemorySink json;
        ASSERT_EQ(ExportJson(path.c_str(), json, ExportOptions()).status, 0);
        // The JSON's file value must be the same text as the table's path cell.
        EXPECT_NE(json.Text().find("\"file\":\"" + (dir / c.cell) + "\""), std::string::npos) << json.Text();
    }
}

// A plate document that ends inside its header: its row fails in the
// dump's words, with what the header holds.
TEST_F(TableExport, SummaryOfAPlateCutInItsHeader) {
    std::string bytes = ReadFile(kExamples + "plate_96.qdt");
    // Three plate documents are cut at 4, 1000 and 1024 bytes; only the last holds the whole
    // header.
    WriteFile(dir / "magic.qdt", "QDX2");
    WriteFile(dir / "header.qdt", bytes.substr(0, 1000));
    WriteFile(dir / "whole.qdt", bytes.substr(0, 1024));
    // With four bytes, the status tells how much of the 1024-byte header is there; the magic QDX2
    // fills the byte_order cell and entries is 0.
    EXPECT_EQ(SummaryLine(SummarizeFile((dir / "magic.qdt").c_str())),
              dir / "magic.qdt" +
                  "\tplate\ttruncated: the header holds 4 of 1024 bytes\tQDX2\t0\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\n");
    // At 1000 bytes the assay type AllD is already read from the partial header.
    EXPECT_EQ(
        SummaryLine(SummarizeFile((dir / "header.qdt").c_str())),
        dir / "header.qdt" +
            "\tplate\ttruncated: the header holds 1000 of 1024 bytes\tQDX2\t0\t\t\t\t\t\t\t\t\t\t\t\tAllD\t\t\t\t\n");
    // A whole header with nothing after it counts as ok.
    EXPECT_EQ(SummarizeFile((dir / "whole.qdt").c_str()).status, "ok");
}

// An entry an export needs but cannot read fails the export, in the dump's
// words, instead of passing for an absent one; nothing is written.
TEST_F(TableExport, UnreadableEntriesFailEveryTraceExport) {
    for (const char* tag : {"DATA", "PBAS"}) {
        SCOPED_TRACE(tag);
        std::string path = dir / "damaged.fsa";
        {
            TraceBuilder b(path);
            b.Shorts("DATA", 1, {1, 2, 3, 4, 5, 6});
            b.Shorts("DATA", 2, {1, 2, 3, 4, 5, 6});
            b.Shorts("DATA", 3, {1, 2, 3, 4, 5, 6});
            b.Shorts("DATA", 4, {1, 2, 3, 4, 5, 6});
            b.Chars("PBAS", 1, "ACGTACGT");
            b.Chars("PCON", 1, std::string(8, 30));
        }
        std::string bytes = ReadFile(path);
        // The entry is found by its tag and the number 1, and its offset field at 20 is then
        // pushed beyond the end of the file.
        size_t entry = bytes.find(std::string(tag) + std::string("\0\0\0\1", 4));
        ASSERT_NE(entry, std::string::npos);
        Put32(bytes, entry + 20, 1u << 20);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

        const std::string failure = std::string("truncated: entry ") + tag + " 1 lies beyond the end of the file";
        CMemorySink a, b;
        ExportResult r = ExportChannelTable(path.c_str(), a, b);
        // The channel table fails with TDERR_BAD_SIZE and the failure text, and neither sink
        // receives anything.
        EXPECT_EQ(r.status, TDERR_BAD_SIZE);
        EXPECT_EQ(r.failure, failure);
        EXPECT_EQ(a.Text() + b.Text(), "");
        CMemorySink scf;
        r = ExportScf(path.c_str(), scf);
        EXPECT_EQ(r.failure, failure);
        EXPECT_EQ(scf.Text(), "");
        // The FASTQ export is checked only for damage to PBAS, because the base calls are what it
        // reads.
        if (std::string(tag) == "PBAS") {
            CMemorySink fastq;
            r = ExportSequence(path.c_str(), SequenceFormat::Fastq, fastq);
            EXPECT_EQ(r.failure, failure);
            EXPECT_EQ(r.note, "");
            EXPECT_EQ(fastq.Text(), "");
        }
    }
}

TEST(TagSelectionParse, NamesNumbersAndRefusals) {
    struct Case {
        const char* text;
        int status;
        const char* refused;
        size_t items;
    };
    // A bare tag takes every number. A number must be decimal, not negative and not too large, and
    // a misspelled tag, an empty item and empty text are refused.
    const Case cases[] = {
        {"DATA", 0, "", 1},
        {"DATA,PBAS.2,SMPL", 0, "", 3},
        {"DATA.105", 0, "", 1},
        {"DTAA", -1, "DTAA", 0},
        {"DATA,PBAS.x", -1, "PBAS.x", 0},
        {"DATA.", -1, "DATA.", 0},
        {"DATA.-1", -1, "DATA.-1", 0},
        {"DATA,,SMPL", -1, "", 0},
        {"", -1, "", 0},
        {"DATA.99999999999", -1, "DATA.99999999999", 0},
    };
    for (const Case& c : cases) {
        TagSelection selection;
        // refused starts as "unset", so the check sees it overwritten, even by "" for an empty
        // item or empty text.
        std::string refused = "unset";
        EXPECT_EQ(TagSelection::Parse(c.text, &selection, &refused), c.status) << c.text;
        if (c.status == 0) {
            EXPECT_EQ(selection.items.size(), c.items) << c.text;
        } else {
            EXPECT_EQ(refused, c.refused) << c.text;
        }
    }
    TagSelection selection;
    ASSERT_EQ(TagSelection::Parse("DATA,PBAS.2", &selection, nullptr), 0);
    // DATA without a number matches any number, 205 included; PBAS.2 matches only 2, and tags that
    // are not named match nothing.
    EXPECT_TRUE(selection.Matches(TDTagName("DATA"), 205));
    EXPECT_TRUE(selection.Matches(TDTagName("PBAS"), 2));
    EXPECT_FALSE(selection.Matches(TDTagName("PBAS"), 1));
    EXPECT_FALSE(selection.Matches(TDTagName("SMPL"), 1));
    // A default-constructed selection matches every tag.
    EXPECT_TRUE(TagSelection().Matches(TDTagName("SMPL"), 1));
}

}  // namespace
}  // namespace dz::test
