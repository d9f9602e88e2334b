// FASTQ and FASTA records: naming, qualities, trimming and the notes for
// files without base calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dorovodoz/export/exports.h"
#include "support/trace_fixtures.h"

namespace dz::test {
namespace {

std::string Export(const std::string& path, SequenceFormat format, bool trim = false, ExportResult* result = nullptr,
                   const TagSelection* selection = nullptr) {
    CMemorySink sink;
    ExportOptions options;
    options.trim = trim;
    options.selection = selection;
    ExportResult r = ExportSequence(path.c_str(), format, sink, options);
    if (result) *result = r;
    return sink.Text();
}

class SequenceExport : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(SequenceExport, FastqAndFastaOfTheLaterCalls) {
    std::string path = dir / "run.fsa";
    {
        TraceBuilder b(path);
        b.PString("SMPL", 1, "tube 7\tA");
        b.Chars("PBAS", 1, "NNNN");
        b.Chars("PBAS", 2, "ACGTn?");
        b.Bytes("PCON", 2, TD_TYPE_CHAR, std::string{0, 10, 20, 40, 93, static_cast<char>(200)});
        ASSERT_EQ(b.status(), 0);
    }
    ExportResult r;
    EXPECT_EQ(Export(path, SequenceFormat::Fastq, false, &r), "@tube_7_A\nACGTnN\n+\n!+5I~~\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.note, "");
    EXPECT_EQ(Export(path, SequenceFormat::Fasta), ">tube_7_A\nACGTnN\n");

    // Without PBAS 2 in the selection the first calls are used; without
    // their qualities FASTA still has a record and FASTQ a note.
    TagSelection only1;
    std::string refused;
    ASSERT_EQ(TagSelection::Parse("PBAS.1,PCON,SMPL", &only1, &refused), 0);
    EXPECT_EQ(Export(path, SequenceFormat::Fasta, false, nullptr, &only1), ">tube_7_A\nNNNN\n");
    EXPECT_EQ(Export(path, SequenceFormat::Fastq, false, &r, &only1), "");
    EXPECT_EQ(r.note, "no qualities (PCON 1): no record");
}

TEST_F(SequenceExport, NamesAndNotesOfFilesWithoutCalls) {
    std::string path = dir / "bare.fsa";
    {
        TraceBuilder b(path);
        b.Shorts("DATA", 1, {1, 2, 3});
    }
    ExportResult r;
    EXPECT_EQ(Export(path, SequenceFormat::Fastq, false, &r), "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.note, "no base calls (PBAS 1 or 2): no record");

    EXPECT_EQ(Export(dir / "missing.fsa", SequenceFormat::Fasta, false, &r), "");
    EXPECT_NE(r.status, 0);
    EXPECT_FALSE(r.failure.empty());

    // No sample name: the file name; long sequences wrap at 60 in FASTA.
    std::string calls(130, 'A');
    {
        TraceBuilder b(path);
        b.Chars("PBAS", 1, calls);
    }
    EXPECT_EQ(Export(path, SequenceFormat::Fasta),
              ">bare.fsa\n" + calls.substr(0, 60) + "\n" + calls.substr(60, 60) + "\n" + calls.substr(120) + "\n");
}

// A record is named by the sample, decoded from Windows-1252 as every text
// from inside the file, or, without one, by the file name as it was given
// (UTF-8 as it is, a byte that is not UTF-8 as its Windows-1252 character).
TEST_F(SequenceExport, RecordNamesFromTheSampleOrTheFileName) {
    struct Case {
        const char* what;
        std::string file, sample, name;
    } cases[] = {
        {"sample in Windows-1252", "s.fsa", "Caf\xE9 1", "Caf\xC3\xA9_1"},
        {"file name in UTF-8", "\xC3\xA5ngstr\xC3\xB6m run.fsa", "", "\xC3\xA5ngstr\xC3\xB6m_run.fsa"},
        {"file name in Latin-1", "\xE5 run.fsa", "", "\xC3\xA5_run.fsa"},
        {"file name with a tab", "a\tb.fsa", "", "a_b.fsa"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / c.file;
        {
            TraceBuilder b(path);
            if (!c.sample.empty()) b.PString("SMPL", 1, c.sample);
            b.Chars("PBAS", 1, "ACGT");
        }
        EXPECT_EQ(Export(path, SequenceFormat::Fasta), ">" + c.name + "\nACGT\n");
    }
}

TEST(MottTrim, KeepsTheBestScoringRun) {
    struct Case {
        std::vector<uint8_t> qualities;
        int first, last;
    };
    const Case cases[] = {
        {{40, 40, 40}, 0, 2},
        {{0, 0, 40, 40, 40, 0, 0}, 2, 4},
        // A single poor base inside a good run costs less than it joins.
        {{5, 40, 40, 10, 40, 40, 40, 0}, 1, 6},
        // Two good runs split by a long poor stretch: the longer one wins.
        {{40, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 40, 40}, 12, 14},
        {{0, 0, 0}, 0, -1},
        {{}, 0, -1},
    };
    for (const Case& c : cases) {
        int first = -7, last = -7;
        MottTrim(c.qualities, 0.05, &first, &last);
        EXPECT_EQ(first, c.first) << ::testing::PrintToString(c.qualities);
        EXPECT_EQ(last, c.last) << ::testing::PrintToString(c.qualities);
    }
}

TEST_F(SequenceExport, TrimmingNamesTheKeptRange) {
    std::string path = dir / "trim.fsa";
    std::string bases, quals;
    for (int i = 0; i < 30; ++i) {
        bases += "ACGT"[i % 4];
        quals += static_cast<char>(i < 5 || i >= 27 ? 2 : 35);
    }
    {
        TraceBuilder b(path);
        b.PString("SMPL", 1, "s1");
        b.Chars("PBAS", 1, bases);
        b.Bytes("PCON", 1, TD_TYPE_CHAR, quals);
    }
    std::string q35(22, static_cast<char>(33 + 35));
    EXPECT_EQ(Export(path, SequenceFormat::Fastq, true),
              "@s1 kept 6-27 of 30\n" + bases.substr(5, 22) + "\n+\n" + q35 + "\n");

    // 20 bases or fewer stay whole, however poor.
    {
        TraceBuilder b(path);
        b.Chars("PBAS", 1, bases.substr(0, 20));
        b.Bytes("PCON", 1, TD_TYPE_CHAR, std::string(20, '\0'));
    }
    EXPECT_EQ(Export(path, SequenceFormat::Fasta, true), ">trim.fsa kept 1-20 of 20\n" + bases.substr(0, 20) + "\n");

    // Longer and all poor: nothing is left, which is said, not written.
    {
        TraceBuilder b(path);
        b.Chars("PBAS", 1, bases);
        b.Bytes("PCON", 1, TD_TYPE_CHAR, std::string(30, '\0'));
    }
    ExportResult r;
    EXPECT_EQ(Export(path, SequenceFormat::Fastq, true, &r), "");
    EXPECT_EQ(r.note, "no base passes quality trimming: no record");
}

}  // namespace
}  // namespace dz::test
