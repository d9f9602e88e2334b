// The conversion layer: files known by their content, the job's outputs
// into files or a caller's sinks, and the runner's order, refusals and
// worker processes.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dorovodoz/convert/convert.h"
#include "dorovodoz/exchange/plate_sheet.h"
#include "dorovodoz/export/file_kind.h"
#include "job.h"
#include "support/temp_dir.h"
#include "support/zip_bytes.h"

namespace dz::test {
namespace {

// DZ_SOURCE_DIR comes from the build; the trailing slash lets sample file names be appended
// directly.
const std::string kExamples = std::string(DZ_SOURCE_DIR) + "/examples/";

// Returns the names directly inside a folder, sorted so that comparisons with expected lists do
// not depend on the order the directory is read in. The directory iterator throws when the folder
// cannot be opened, so callers check that it exists first.
std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Each sample is written under a name whose suffix does not match its content, and the expected
// kind follows the bytes alone. The leading field holds the first four bytes, or fewer when the
// file is shorter: "RX" gives "RX" and an empty file gives "". An archive is RDML only when it
// holds rdml_data.xml. An XML file is RDML only when its root is rdml, even after a byte-order
// mark, a declaration and a comment. Damaged copies of the RDML archive, one cut short and one
// patched, must come out Unknown rather than fail.
TEST(FileKind, TheContentDecidesWhateverTheName) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string trace = ReadFile(kExamples + "run_4dye.fsa");
    const std::string rdml = "<rdml version=\"1.3\" xmlns=\"http://www.rdml.org\"/>";
    const ZipBytes rdmlZip = StoredZip({{"rdml_data.xml", rdml}});
    const ZipBytes otherZip = StoredZip({{"content.xml", rdml}});
    struct Case {
        const char* name;
        std::string bytes;
        FileKind kind;
        const char* leading;
    } cases[] = {
        {"big.qdx", trace, FileKind::Trace, "RXIF"},
        {"little.trc", "FIXR" + std::string(124, '\0'), FileKind::Trace, "FIXR"},
        {"swapped", "IFRX", FileKind::Trace, "IFRX"},
        {"run7.dat", ReadFile(kExamples + "plate_96.qdt"), FileKind::Plate, "QDX2"},
        {"archive.fsa", std::string("PK\x03\x04\x14\x00", 6), FileKind::Unknown, "PK\x03\x04"},
        {"run.qdx", rdmlZip.bytes, FileKind::Rdml, "PK\x03\x04"},
        {"export.xml", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- made by hand -->\n" + rdml, FileKind::Rdml,
         "\xEF\xBB\xBF<"},
        {"plain.rdml", rdml, FileKind::Rdml, "<rdm"},
        {"other.rdml", "<?xml version=\"1.0\"?><plate/>", FileKind::Unknown, "<?xm"},
        {"other.zip", otherZip.bytes, FileKind::Unknown, "PK\x03\x04"},
        {"truncated.rdml", rdmlZip.bytes.substr(0, rdmlZip.endAt + 8), FileKind::Unknown, "PK\x03\x04"},
        {"hostile.rdml", Patched(rdmlZip.bytes, rdmlZip.endAt + 16, 0xFFFFFFF0, 4), FileKind::Unknown, "PK\x03\x04"},
        {"notes.qdx", "Sample sheet\n", FileKind::Unknown, "Samp"},
        {"short.fsa", "RX", FileKind::Unknown, "RX"},
        {"empty.qdt", "", FileKind::Unknown, ""},
    };
    // Every readable file, even one of unknown kind, probes with error 0; an error is kept for a
    // file that cannot be read.
    for (const Case& c : cases) {
        WriteFile(dir / c.name, c.bytes);
        FileKindProbe probe = ProbeFileKind((dir / c.name).c_str());
        EXPECT_EQ(probe.kind, c.kind) << c.name;
        EXPECT_EQ(probe.error, 0) << c.name;
        EXPECT_EQ(probe.leading, c.leading) << c.name;
    }
    // What cannot be read is named by its suffix, with the system's reason.
    std::filesystem::create_directory(dir / "folder.qdx");
    // When the file cannot be read, the kind falls back to the suffix, case-insensitively (".QDT"
    // gives Plate, ".RDML" gives Rdml), and error carries the system's errno. Note that ".qdx"
    // names Plate here, while big.qdx above was judged Trace by its bytes.
    FileKindProbe missing = ProbeFileKind((dir / "missing.QDT").c_str());
    FileKindProbe folder = ProbeFileKind((dir / "folder.qdx").c_str());
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_EQ(missing.kind, FileKind::Plate);
    EXPECT_EQ(folder.error, EISDIR);
    EXPECT_EQ(folder.kind, FileKind::Plate);
    EXPECT_EQ(ProbeFileKind((dir / "missing.fsa").c_str()).kind, FileKind::Trace);
    EXPECT_EQ(ProbeFileKind((dir / "missing.RDML").c_str()).kind, FileKind::Rdml);
}

// The leading bytes are quoted with printable characters kept, quote and backslash escaped with a
// backslash, and other bytes written as \x with two upper-case hex digits. So the bytes ", \, 0
// and 0xFF become \"\\\x00\xFF; an empty file gets its own wording.
TEST(FileKind, NeitherKindIsSaidWithItsBytesEscaped) {
    EXPECT_EQ(NeitherKindWords(std::string("PK\x03\x04", 4)),
              "not a trace file or plate document (starts with \"PK\\x03\\x04\")");
    EXPECT_EQ(NeitherKindWords(std::string("\"\\\0\xFF", 4)),
              "not a trace file or plate document (starts with \"\\\"\\\\\\x00\\xFF\")");
    EXPECT_EQ(NeitherKindWords(""), "not a trace file or plate document (the file is empty)");
}

// A job's options with SOURCE_DATE_EPOCH fixing the dumps' time stamps.
ConvertOptions EveryOutput(const std::string& folder) {
    // Turns on every output the tests compare, with fastq, fasta and json written to files, and
    // sends them all to one folder. Silent keeps the runs quiet, and summary asks for the summary
    // record the tests check.
    ConvertOptions options;
    options.text = options.xml = options.verbose = options.header = true;
    options.silent = true;
    options.picture = options.scf = options.tsv = true;
    options.fastq = options.fasta = options.json = OutputTarget::File;
    options.summary = true;
    options.outputDirectory = folder;
    return options;
}

// Files of either kind under any name convert; files of neither kind fail
// with no outputs, or are skipped when only a pattern named them.
TEST(ConvertJob, KindsComeFromTheContent) {
    // A fixed SOURCE_DATE_EPOCH makes the dumps' time stamps, and so the compared outputs, the
    // same on every run.
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ScopedEnv epoch("SOURCE_DATE_EPOCH", "1700000000");
    struct Case {
        const char* name;
        std::string bytes;
        FileKind kind;
        ConvertStatus status;
        std::vector<std::string> outputs;  // suffixes
        std::string failure;
    } cases[] = {
        {"run7.dat",
         ReadFile(kExamples + "plate_96.qdt"),
         FileKind::Plate,
         ConvertStatus::Ok,
         {".json", ".svg", ".tsv", ".txt", ".xml"},
         ""},
        {"run1.trc",
         ReadFile(kExamples + "run_4dye.fsa"),
         FileKind::Trace,
         ConvertStatus::Ok,
         {".calls.tsv", ".fasta", ".fastq", ".json", ".scf", ".svg", ".tsv", ".txt", ".xml"},
         ""},
        {"run2.qdx",
         ReadFile(kExamples + "run_le.fsa"),
         FileKind::Trace,
         ConvertStatus::Ok,
         {".calls.tsv", ".fasta", ".fastq", ".json", ".scf", ".svg", ".tsv", ".txt", ".xml"},
         ""},
        {"a.zip",
         std::string("PK\x03\x04\x14\x00\x00\x00", 8),
         FileKind::Unknown,
         ConvertStatus::Unreadable,
         {},
         "not a trace file or plate document (starts with \"PK\\x03\\x04\")"},
        {"b.txt",
         "run notes\n",
         FileKind::Unknown,
         ConvertStatus::Unreadable,
         {},
         "not a trace file or plate document (starts with \"run \")"},
        {"c.fsa",
         "",
         FileKind::Unknown,
         ConvertStatus::Unreadable,
         {},
         "not a trace file or plate document (the file is empty)"},
    };
    // Each case is written into the shared "in" folder under its own name, so the cases never
    // overwrite one another.
    for (const Case& c : cases) {
        const std::string in = dir / "in", out = dir / ("out-" + std::string(c.name));
        std::filesystem::create_directories(in);
        WriteFile(in + "/" + c.name, c.bytes);
        // Each input is run once as named directly and once as matched by a pattern; only the
        // second turns a file of neither kind into Skipped.
        for (bool fromPattern : {false, true}) {
            // Clears the first pass's outputs so that the listing below shows only what this pass
            // wrote.
            std::filesystem::remove_all(out);
            ConvertJob job;
            job.input = in + "/" + c.name;
            job.options = EveryOutput(out);
            job.fromPattern = fromPattern;
            ConvertResult r = RunConvertJob(job);
            // A skipped job is expected to have no outputs, no failure words and no summary; every
            // other job is summarized, even one that fails.
            const bool skipped = fromPattern && c.kind == FileKind::Unknown;
            EXPECT_EQ(r.kind, c.kind) << c.name;
            EXPECT_EQ(r.status, skipped ? ConvertStatus::Skipped : c.status) << c.name;
            std::vector<std::string> expected;
            // A trace gives nine outputs and a plate five: the plate gets no .calls.tsv, .fasta,
            // .fastq or .scf. Each output is named with the input's full file name plus the
            // suffix, such as run1.trc.json.
            for (const std::string& suffix : c.outputs) expected.push_back(c.name + suffix);
            std::vector<std::string> outputs;
            for (const std::string& path : r.outputs) outputs.push_back(std::filesystem::path(path).filename());
            std::sort(outputs.begin(), outputs.end());
            EXPECT_EQ(outputs, expected) << c.name;
            // Compares what is on disk as well as what the result reports, so no stray file can
            // slip through; a folder that was never made counts as holding nothing.
            EXPECT_EQ(std::filesystem::exists(out) ? Listing(out) : std::vector<std::string>(), expected) << c.name;
            EXPECT_EQ(r.failures,
                      skipped || c.failure.empty() ? std::vector<std::string>() : std::vector<std::string>{c.failure})
                << c.name;
            EXPECT_EQ(r.summarized, !skipped) << c.name;
            if (r.summarized) {
                // The summary's status is "ok" or else the failure words themselves, such as the
                // escaped leading bytes of a.zip.
                EXPECT_EQ(r.summary.kind, FileKindName(c.kind)) << c.name;
                EXPECT_EQ(r.summary.status, c.failure.empty() ? "ok" : c.failure) << c.name;
            }
        }
    }
}

// The qPCR outputs of each kind: the three tables of a run with raw
// readings (and of its RDML export read back), the words of what cannot be
// analysed, and notes for what does not apply.
TEST(ConvertJob, QpcrOutputsOfEachKind) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ScopedEnv epoch("SOURCE_DATE_EPOCH", "1700000000");
    // An RDML file with data, from the simulated run.
    ConvertJob made;
    made.input = kExamples + "qpcr_96.qdx";
    made.options.rdml = made.options.cq = true;
    made.options.outputDirectory = dir / "made";
    ASSERT_EQ(RunConvertJob(made).status, ConvertStatus::Ok);
    // The RDML output is named after the input's file name plus ".rdml"; moving it out of the
    // output folder gives the RDML cases an input of their own.
    std::filesystem::rename(dir / "made/qpcr_96.qdx.rdml", dir / "sim.rdml");
    // A template: a plate made from a sample sheet, without readings.
    WriteFile(dir / "sheet.csv", "well,sample,detector,reporter\nA1,S1,IL6,FAM\n");
    // The sheet names one well, so the plate is a template with a setup but no readings.
    ASSERT_TRUE(MakePlate(dir / "sheet.csv", dir / "template.qdt").ok);
    // Each value stands for a set of options; the mapping is in the loop below.
    enum Asks { Cq, CqJson, Rdml, Tsv, Melt, Rq, MeltRqJson, Genotypes, CqGenotypesJson };
    const struct {
        const char* name;
        std::string input;
        Asks asks;
        ConvertStatus status;
        std::vector<std::string> outputs;  // suffixes
        std::vector<std::string> said;     // failures, then notes
        // -1 marks a count the summary leaves unset. For example, RDML read only for TSV gives 94
        // curves but -1 with a Cq, while asking for Cq, melt, RQ or genotypes on a run gives 94
        // and 86.
        int curves, withCq;                // the summary's counts
    } cases[] = {
        {"run",
         kExamples + "qpcr_96.qdx",
         Cq,
         ConvertStatus::Ok,
         {".cq.tsv", ".curves.tsv", ".stdcurve.tsv"},
         {},
         94,
         86},
        {"run and JSON",
         kExamples + "qpcr_96.qdx",
         CqJson,
         ConvertStatus::Ok,
         {".cq.tsv", ".curves.tsv", ".json", ".stdcurve.tsv"},
         {},
         94,
         86},
        {"template", dir / "template.qdt", Cq, ConvertStatus::Failed, {}, {"no raw readings: a template"}, -1, -1},
        {"template's RDML",
         dir / "template.qdt",
         Rdml,
         ConvertStatus::Ok,
         {".rdml"},
         {"the RDML export holds the setup alone: no raw readings: a template"},
         -1,
         -1},
        {"trace",
         kExamples + "run_le.fsa",
         Cq,
         ConvertStatus::Ok,
         {},
         {"a trace file has no qPCR readings: no Cq tables written"},
         -1,
         -1},
        {"RDML",
         dir / "sim.rdml",
         CqJson,
         ConvertStatus::Ok,
         {".cq.tsv", ".curves.tsv", ".json", ".stdcurve.tsv"},
         {},
         94,
         86},
        {"RDML without --cq",
         dir / "sim.rdml",
         Tsv,
         ConvertStatus::Ok,
         {},
         {"an RDML file has no tables of its own: --cq writes its qPCR results"},
         94,
         -1},
        {"RDML as RDML",
         dir / "sim.rdml",
         Rdml,
         ConvertStatus::Ok,
         {},
         {"an RDML file is RDML already: none written"},
         94,
         -1},
        {"run without melt readings",
         kExamples + "qpcr_96.qdx",
         Melt,
         ConvertStatus::Ok,
         {},
         {"no melt curves: no melt tables written"},
         94,
         86},
        {"run's relative quantities, nothing named",
         kExamples + "qpcr_96.qdx",
         Rq,
         ConvertStatus::Ok,
         {".rq.tsv"},
         {"no reference target is named: no relative quantity can be given",
          "no calibrator sample is named: no relative quantity can be given"},
         94,
         86},
        {"RDML's melt and relative quantities in JSON",
         dir / "sim.rdml",
         MeltRqJson,
         ConvertStatus::Ok,
         {".json", ".rq.tsv"},
         {"no melt curves: no melt tables written", "no reference target is named: no relative quantity can be given",
          "no calibrator sample is named: no relative quantity can be given"},
         94,
         86},
        {"template's relative quantities",
         dir / "template.qdt",
         Rq,
         ConvertStatus::Failed,
         {},
         {"no raw readings: a template"},
         -1,
         -1},
        {"template's melt",
         dir / "template.qdt",
         Melt,
         ConvertStatus::Failed,
         {},
         {"no raw readings: a template"},
         -1,
         -1},
        {"trace's melt and relative quantities",
         kExamples + "run_le.fsa",
         MeltRqJson,
         ConvertStatus::Ok,
         {".json"},
         {"a trace file has no qPCR readings: no melt or RQ tables written"},
         -1,
         -1},
        {"allelic discrimination plate's genotypes",
         kExamples + "genotypes_384.qdx",
         Genotypes,
         ConvertStatus::Ok,
         {".genotypes.tsv"},
         {},
         -1,
         -1},
        {"run's genotypes: no markers",
         kExamples + "qpcr_96.qdx",
         CqGenotypesJson,
         ConvertStatus::Failed,
         {".cq.tsv", ".curves.tsv", ".json", ".stdcurve.tsv"},
         {"no markers: not an allelic discrimination plate"},
         94,
         86},
        {"trace's genotypes",
         kExamples + "run_le.fsa",
         Genotypes,
         ConvertStatus::Ok,
         {},
         {"a trace file has no qPCR readings: no genotype table written"},
         -1,
         -1},
        {"trace's Cq and genotypes",
         kExamples + "run_le.fsa",
         CqGenotypesJson,
         ConvertStatus::Ok,
         {".json"},
         {"a trace file has no qPCR readings: no Cq or genotype tables written"},
         -1,
         -1},
        {"RDML's genotypes",
         dir / "sim.rdml",
         Genotypes,
         ConvertStatus::Ok,
         {},
         {"an RDML file has no end-point reads: no genotype table written"},
         94,
         -1},
    };
    // Each case writes to its own folder, named after the case, so the listing check sees only
    // that case's files.
    for (const auto& c : cases) {
        const std::string out = dir / c.name;
        ConvertJob job;
        job.input = c.input;
        // CqGenotypesJson turns on three options at once; the run without markers shows that the
        // genotype failure still leaves the Cq tables and JSON written.
        job.options.cq = c.asks == Cq || c.asks == CqJson || c.asks == CqGenotypesJson;
        job.options.json = c.asks == CqJson || c.asks == MeltRqJson || c.asks == CqGenotypesJson ? OutputTarget::File
                                                                                                 : OutputTarget::None;
        job.options.genotypes = c.asks == Genotypes || c.asks == CqGenotypesJson;
        job.options.melt = c.asks == Melt || c.asks == MeltRqJson;
        job.options.rq = c.asks == Rq || c.asks == MeltRqJson;
        job.options.rdml = c.asks == Rdml;
        job.options.tsv = c.asks == Tsv;
        job.options.summary = true;
        job.options.outputDirectory = out;
        // A template fails as soon as any qPCR analysis is asked of it, while asking only for RDML
        // succeeds and comes with a note that just the setup is written.
        const ConvertResult r = RunConvertJob(job);
        EXPECT_EQ(r.status, c.status) << c.name;
        const std::string name = std::filesystem::path(c.input).filename();
        std::vector<std::string> expected, outputs;
        for (const std::string& suffix : c.outputs) expected.push_back(name + suffix);
        for (const std::string& path : r.outputs) outputs.push_back(std::filesystem::path(path).filename());
        std::sort(outputs.begin(), outputs.end());
        EXPECT_EQ(outputs, expected) << c.name;
        EXPECT_EQ(std::filesystem::exists(out) ? Listing(out) : std::vector<std::string>(), expected) << c.name;
        // Failures come first and then notes, each in its own order, so the expected list is
        // compared as one ordered sequence.
        std::vector<std::string> said = r.failures;
        said.insert(said.end(), r.notes.begin(), r.notes.end());
        EXPECT_EQ(said, c.said) << c.name;
        EXPECT_EQ(r.summary.curves, c.curves) << c.name;
        EXPECT_EQ(r.summary.curvesWithCq, c.withCq) << c.name;
        // Every file the job wrote is one it names beforehand.
        for (const std::string& path : r.outputs) {
            const std::vector<std::string> named = JobOutputPaths(job);
            EXPECT_NE(std::find(named.begin(), named.end(), path), named.end()) << c.name << ": " << path;
        }
    }
}

// A caller's sinks receive exactly what the files would hold.
TEST(ConvertJob, CallerSinksGetWhatTheFilesGet) {
    // Each input is converted twice, once into files and once into sinks supplied by the caller,
    // and each sink's text must equal the matching file.
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ScopedEnv epoch("SOURCE_DATE_EPOCH", "1700000000");
    for (const char* name : {"run_4dye.fsa", "plate_384.qdx"}) {
        ConvertJob toFiles;
        toFiles.input = kExamples + name;
        toFiles.options = EveryOutput(dir / "files");
        // The header shows the output's descriptor, which differs between a file and a sink, so it
        // is turned off in both runs.
        toFiles.options.header = false;  // it shows the descriptor, which differs
        ConvertResult filed = RunConvertJob(toFiles);
        ASSERT_EQ(filed.status, ConvertStatus::Ok) << name;

        std::map<std::string, std::shared_ptr<CMemorySink>> memory;
        // The copy keeps every option but the folder; the sink factory is called with each
        // output's suffix, makes a fresh memory sink for it, and records it under that suffix.
        ConvertJob toMemory = toFiles;
        toMemory.options.outputDirectory.clear();
        toMemory.sinks = [&](const std::string& suffix) { return memory[suffix] = std::make_shared<CMemorySink>(); };
        ConvertResult kept = RunConvertJob(toMemory);
        EXPECT_EQ(kept.status, ConvertStatus::Ok) << name;
        // Sinks are not listed as output paths; the map is the only record of what was produced.
        EXPECT_TRUE(kept.outputs.empty()) << name;
        // One sink per file that the file run wrote, so no output is dropped or added when going
        // to sinks.
        EXPECT_EQ(memory.size(), filed.outputs.size()) << name;
        for (const auto& [suffix, sink] : memory) {
            // The suffix keys the sinks receive are the same suffixes the file names carry, such
            // as ".txt".
            std::string file = ReadFile(dir / "files/" + std::string(name) + suffix);
            // Guards against an empty file matching an empty sink and so proving nothing.
            EXPECT_FALSE(file.empty()) << name << suffix;
            EXPECT_EQ(sink->Text(), file) << name << suffix;
        }
    }
}

// A result crosses from a worker as it left it.
TEST(ConvertResults, EncodeAndDecodeEveryField) {
    // Every field is given an unusual value so that a lost or truncated field shows up after
    // decoding.
    ConvertResult r;
    // The input holds a NUL byte in its twelve characters, which the encoding has to carry intact.
    r.input = std::string("in/\x00odd:name", 12);
    r.kind = FileKind::Rdml;
    r.status = ConvertStatus::Failed;
    // An empty failure string must survive as its own entry.
    r.failures = {"truncated: item RAWe declares 5000 bytes, 10 remain", ""};
    r.notes = {"a plate document has no base calls: none written"};
    r.outputs = {"out/a.txt", "out/a.xml"};
    r.summarized = true;
    r.summary.path = r.input;
    r.summary.kind = "plate";
    r.summary.status = "12:34";
    r.summary.entries = 8;
    r.summary.wells = 96;
    r.summary.wellsUsed = 80;
    r.summary.assayType = "AllD";
    // The mean quality has enough digits that only an exact round trip of the double passes the
    // equality check.
    r.summary.meanQuality = 22.258139534883721;
    r.summary.ladderMatched = "14/16";
    r.summary.sizingQuality = 0.987654;
    r.summary.curves = 384;
    r.summary.curvesWithCq = 301;
    r.report.page = "a.qdt.html";
    r.report.kept = "6-412";
    r.report.barcode = "PL:96";
    r.report.thumbnail = "data:image/svg+xml;base64,PHN2Zy8+";
    // The record is binary, with a NUL and a 0xFF byte inside it.
    r.catalogRecord = std::string("\x01\x0c/in/odd:name\x00\xff", 16);
    ConvertResult back;
    ASSERT_TRUE(dz::convert::DecodeResult(dz::convert::EncodeResult(r), &back));
    // Encoding the decoded result again must give the same bytes, which covers fields that are not
    // checked one by one below.
    EXPECT_EQ(dz::convert::EncodeResult(back), dz::convert::EncodeResult(r));
    EXPECT_EQ(back.summary.meanQuality, r.summary.meanQuality);
    EXPECT_EQ(back.kind, FileKind::Rdml);
    // Every column of the summary row.
    EXPECT_EQ(SummaryLine(back.summary), SummaryLine(r.summary));
    EXPECT_EQ(back.failures, r.failures);
    EXPECT_EQ(back.input, r.input);
    EXPECT_EQ(back.report.page, r.report.page);
    EXPECT_EQ(back.report.kept, r.report.kept);
    EXPECT_EQ(back.report.barcode, r.report.barcode);
    EXPECT_EQ(back.report.thumbnail, r.report.thumbnail);
    EXPECT_EQ(back.catalogRecord, r.catalogRecord);
    // Anything else is refused, never read past its end.
    std::string bytes = dz::convert::EncodeResult(r);
    // Rejected inputs: nothing at all, the encoding cut one byte short, trailing bytes after a
    // complete result, a length far past the data, and malformed fields.
    for (const std::string& bad : std::vector<std::string>{std::string(), bytes.substr(0, bytes.size() - 1),
                                                           bytes + "0:", "99999999999999:x", std::string("1:x1:9")})
        EXPECT_FALSE(dz::convert::DecodeResult(bad, &back)) << bad;
}

// The runner hands results back in input order whether the jobs ran here
// or in workers, refuses a job that would overwrite an earlier one's files
// and skips what a pattern matched that is neither kind.
TEST(ConvertRunner, SameResultsInOrderWithOrWithoutWorkers) {
    // Runs the same five jobs in this process and with two workers, keeping each run's encoded
    // results so they can be compared at the end.
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ScopedEnv epoch("SOURCE_DATE_EPOCH", "1700000000");
    WriteFile(dir / "notes.txt", "notes");
    std::filesystem::create_directories(dir / "a");
    // A copy of run_le.fsa with the same file name, so its outputs would land on the first job's
    // outputs in the shared folder.
    WriteFile(dir / "a/run_le.fsa", ReadFile(kExamples + "run_le.fsa"));
    std::map<int, std::vector<std::string>> runs;
    for (int workers : {1, 2}) {
        const std::string out = dir / ("out" + std::to_string(workers));
        std::vector<ConvertJob> jobs;
        // The jobs, in order: 0 converts, 1 converts, 2 is neither kind and came from a pattern
        // (skipped), 3 is the copy (refused), and 4 does not exist.
        for (std::string input : {kExamples + "run_le.fsa", kExamples + "plate_96.qdt", dir / "notes.txt",
                                  dir / "a/run_le.fsa", dir / "missing.fsa"}) {
            ConvertJob job;
            job.input = input;
            job.options = EveryOutput(out);
            job.fromPattern = input.find("notes") != std::string::npos;
            jobs.push_back(job);
        }
        // The skipped job never starts, while the refused and missing ones do; every job finishes,
        // in input order, whether or not workers ran it.
        std::vector<size_t> started, finished;
        ConvertRunOptions options;
        options.workers = workers;
        options.starting = [&](size_t i, bool) { started.push_back(i); };
        options.finished = [&](size_t i, ConvertResult& r) {
            finished.push_back(i);
            runs[workers].push_back(dz::convert::EncodeResult(r));
        };
        // Refusals, skips and failures still leave the runner's return value at 0.
        EXPECT_EQ(RunConvertJobs(jobs, options), 0);
        EXPECT_EQ(started, (std::vector<size_t>{0, 1, 3, 4})) << workers;
        EXPECT_EQ(finished, (std::vector<size_t>{0, 1, 2, 3, 4})) << workers;
        ConvertResult r;
        ASSERT_TRUE(dz::convert::DecodeResult(runs[workers][3], &r));
        EXPECT_EQ(r.status, ConvertStatus::Failed);
        ASSERT_EQ(r.failures.size(), 1u);
        // The refusal message begins by naming the earlier input whose outputs the job would
        // replace.
        EXPECT_EQ(r.failures[0].rfind("its outputs would replace those of " + kExamples + "run_le.fsa", 0), 0u);
        ASSERT_TRUE(dz::convert::DecodeResult(runs[workers][2], &r));
        EXPECT_EQ(r.status, ConvertStatus::Skipped);
        ASSERT_TRUE(dz::convert::DecodeResult(runs[workers][4], &r));
        EXPECT_EQ(r.failures, std::vector<std::string>{"no such file"});
    }
    // The outputs name their folder, so compare them with it taken out.
    for (std::string& encoded : runs[2]) {
        for (size_t at; (at = encoded.find("out2")) != std::string::npos;) encoded.replace(at, 4, "out1");
    }
    EXPECT_EQ(runs[1], runs[2]);
}

// The summary row's status is the input's, whatever failed: reading the
// file, sizing it or writing an output, in this process or in a worker, and
// a job refused before it ran. It says it as the report's index does.
TEST(ConvertJob, TheSummarySaysWhatBecameOfTheInput) {
    // Three failures of different kinds, each run alone and then twice with workers; the row's
    // status must say what happened to the input, in the same words the report index uses.
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    WriteFile(dir / "a.fsa", ReadFile(kExamples + "run_4dye.fsa"));
    // A directory where the .xml output would go makes that one output impossible to write.
    std::filesystem::create_directories(dir / "blocked/a.fsa.xml");  // a folder in the way of BASE.xml
    struct Case {
        const char* what;
        std::string input;
        ConvertOptions options;
        std::string status;  // the start of the row's status
    } cases[] = {
        {"a sizing that fails", kExamples + "run_le.fsa", ConvertOptions(), "sizing failed"},
        {"an output that cannot be written", dir / "a.fsa", ConvertOptions(), "cannot write "},
        {"a file that sizes", kExamples + "fragments_4dye.fsa", ConvertOptions(), "ok"},
    };
    // The options are set after the array is built; each case writes to its own folder.
    cases[0].options.peaks = true;
    cases[0].options.outputDirectory = dir / "sized";
    cases[1].options.xml = true;
    cases[1].options.outputDirectory = dir / "blocked";
    cases[2].options.peaks = true;
    cases[2].options.outputDirectory = dir / "good";
    for (Case& c : cases) {
        c.options.summary = true;
        c.options.silent = true;
        for (int workers : {1, 2}) {
            SCOPED_TRACE(std::string(c.what) + (workers > 1 ? " in a worker" : ""));
            // With two workers the same input is given twice, so the second job is refused and
            // shows a refusal's summary.
            std::vector<ConvertJob> jobs(workers);  // with workers, the same input twice: the second is refused
            for (ConvertJob& job : jobs) {
                job.input = c.input;
                job.options = c.options;
            }
            std::vector<ConvertResult> results;
            ConvertRunOptions options;
            options.workers = workers;
            options.finished = [&](size_t, ConvertResult& r) { results.push_back(std::move(r)); };
            RunConvertJobs(jobs, options);
            ASSERT_EQ(results.size(), jobs.size());
            const ConvertResult& r = results[0];
            ASSERT_TRUE(r.summarized);
            // Only the start of the status is fixed: the sizing and write failures go on with
            // details.
            EXPECT_EQ(r.summary.status.rfind(c.status, 0), 0u) << r.summary.status;
            EXPECT_EQ(r.summary.status, ReportIndexRowOf(r).status);
            // Ok() holds only for the case whose status is exactly "ok".
            EXPECT_EQ(r.Ok(), c.status == "ok");
            if (workers > 1) {
                EXPECT_EQ(results[1].summary.status.rfind("its outputs would replace those of ", 0), 0u)
                    << results[1].summary.status;
                // A refused job still reports the kind read from its file.
                EXPECT_EQ(results[1].summary.kind, "trace");  // the file's facts stay
            }
        }
    }
}

// The report page is one more output of a job: beside the other outputs in
// its own folder, or to a caller's sink, with the index's facts in the
// result.
TEST(ConvertJob, TheReportPageIsOneMoreOutput) {
    // Converts a trace and a plate, each to one text output and a report page, first to files and
    // then to sinks.
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ScopedEnv epoch("SOURCE_DATE_EPOCH", "1700000000");
    const struct {
        const char* name;
        const char* kept;
        const char* barcode;
    } cases[] = {{"run_4dye.fsa", "1-473", ""}, {"plate_96.qdt", "", "PL96-G007"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConvertJob job;
        job.input = kExamples + c.name;
        job.options.silent = job.options.text = true;
        job.options.outputDirectory = dir / "out";
        // The report folder is two levels down and not made beforehand, so the job has to create
        // it.
        job.options.htmlDirectory = dir / "report/deeper";
        const std::string page = dir / "report/deeper/" + std::string(c.name) + ".html";
        // The paths named beforehand and those the run reports are the same, with the text output
        // first and the page last.
        EXPECT_EQ(JobOutputPaths(job), (std::vector<std::string>{dir / "out/" + std::string(c.name) + ".txt", page}));
        ConvertResult r = RunConvertJob(job);
        EXPECT_EQ(r.status, ConvertStatus::Ok);
        EXPECT_EQ(r.outputs, (std::vector<std::string>{dir / "out/" + std::string(c.name) + ".txt", page}));
        // The page is named relative to the report folder, as the input's file name plus ".html".
        EXPECT_EQ(r.report.page, std::string(c.name) + ".html");
        // A trace has a kept range and no barcode, and the plate the reverse.
        EXPECT_EQ(r.report.kept, c.kept);
        EXPECT_EQ(r.report.barcode, c.barcode);
        EXPECT_EQ(r.report.thumbnail.rfind("data:image/svg+xml;base64,", 0), 0u);
        // The index needs the summary record, asked for or not.
        EXPECT_TRUE(r.summarized);
        EXPECT_EQ(r.summary.status, "ok");
        const std::string written = ReadFile(page);
        // The page embeds a JSON block whose first key is the page.
        EXPECT_NE(written.find("<script type=\"application/json\" id=\"dz-data\">{\"page\":\""), std::string::npos);

        std::map<std::string, std::shared_ptr<CMemorySink>> memory;
        // Keeps both folders but adds sinks, so every output, the page included, goes to a sink
        // instead of a file.
        ConvertJob toMemory = job;
        toMemory.sinks = [&](const std::string& suffix) { return memory[suffix] = std::make_shared<CMemorySink>(); };
        ConvertResult kept = RunConvertJob(toMemory);
        EXPECT_EQ(kept.status, ConvertStatus::Ok);
        ASSERT_EQ(memory.count(".html"), 1u);
        EXPECT_EQ(memory[".html"]->Text(), written);
        // With the page in a sink there is no file for the index to link, yet the thumbnail
        // matches the file run's.
        EXPECT_EQ(kept.report.page, "");  // no file of the folder
        EXPECT_EQ(kept.report.thumbnail, r.report.thumbnail);
    }
}

// The files under a folder, by their paths below it.
std::vector<std::string> Tree(const std::string& folder) {
    // Lists regular files at any depth, as paths relative to the folder and sorted; the folders
    // themselves are left out.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) names.push_back(entry.path().lexically_relative(folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// Inputs of one name in different folders get a page each, the folders
// below the one that holds them all kept in the report folder; the same
// file twice still meets, and a page may not take the index's name.
// Without a report nothing of theirs meets (their outputs go beside them).
TEST(ConvertRunner, PagesKeepTheInputsFoldersAndOnlyTheSameFileMeets) {
    // The same trace is copied to five places, including "c/index", which has no suffix.
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    for (const char* folder : {"a", "b/deep", "c"}) std::filesystem::create_directories(dir / folder);
    for (const char* name : {"a/x.fsa", "b/x.fsa", "b/deep/x.fsa", "c/index", "c/y.fsa"})
        WriteFile(dir / name, ReadFile(kExamples + "run_le.fsa"));
    // The expected refusal message names the first input; the case below adds the page path in
    // parentheses.
    const std::string again = "its outputs would replace those of " + dir / "a/x.fsa";
    const struct {
        const char* name;
        bool report;
        std::vector<std::string> inputs;
        std::vector<std::string> refused;  // why, per input; empty: it runs
        std::vector<std::string> names;    // the index's name of each
        std::vector<std::string> pages;    // the report folder's pages
    } cases[] = {
        {"one folder", true, {"a/x.fsa"}, {""}, {""}, {"x.fsa.html"}},
        {"three folders",
         true,
         {"a/x.fsa", "b/x.fsa", "b/deep/x.fsa"},
         {"", "", ""},
         {"a/x.fsa", "b/x.fsa", "b/deep/x.fsa"},
         {"a/x.fsa.html", "b/deep/x.fsa.html", "b/x.fsa.html"}},
        {"the same file twice",
         true,
         {"a/x.fsa", "b/x.fsa", "b/../a/x.fsa"},
         {"", "", again + " (" + dir / "out/a/x.fsa.html)"},
         {"a/x.fsa", "b/x.fsa", "a/x.fsa"},
         {"a/x.fsa.html", "b/x.fsa.html"}},
        {"the index's name",
         true,
         {"c/index", "c/y.fsa"},
         {"its report page would replace the report's index (" + dir / "out/index.html)", ""},
         {"", ""},
         {"y.fsa.html"}},
        {"no report", false, {"a/x.fsa", "b/x.fsa", "c/index"}, {"", "", ""}, {"", "", ""}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir / "out");
        std::vector<ConvertJob> jobs;
        for (const std::string& input : c.inputs) {
            ConvertJob job;
            job.input = dir / input;
            job.options.silent = true;
            // Without a report folder no output folder is set either, so each input's outputs go
            // beside it and same-named inputs in different folders never meet.
            if (c.report) job.options.htmlDirectory = dir / "out";
            jobs.push_back(job);
        }
        std::vector<ConvertResult> results;
        ConvertRunOptions options;
        options.finished = [&](size_t, ConvertResult& r) { results.push_back(r); };
        RunConvertJobs(jobs, options);
        ASSERT_EQ(results.size(), c.inputs.size());
        // Each page by its name in the report folder.
        auto page = [&](size_t i) {
            const std::string name = std::filesystem::path(c.inputs[i]).filename().string();
            return (c.names[i].empty() ? name : c.names[i]) + ".html";
        };
        // Naming is run on a copy of the jobs, so the paths named beforehand can be checked
        // against what the runner did.
        std::vector<ConvertJob> named = jobs;
        NameReportPages(named);
        for (size_t i = 0; i < results.size(); ++i) {
            EXPECT_EQ(results[i].failures,
                      c.refused[i].empty() ? std::vector<std::string>() : std::vector<std::string>{c.refused[i]})
                << i;
            EXPECT_EQ(results[i].report.name, c.names[i]) << i;
            if (!c.report) continue;
            // The page the index links is the one written, where the job
            // says it writes it.
            EXPECT_EQ(results[i].report.page, c.refused[i].empty() ? page(i) : std::string()) << i;
            EXPECT_EQ(JobOutputPaths(named[i]), std::vector<std::string>{dir / "out/" + page(i)}) << i;
        }
        // Only pages of jobs that ran are in the report folder, and there is none at all without a
        // report.
        EXPECT_EQ(std::filesystem::exists(dir / "out") ? Tree(dir / "out") : std::vector<std::string>(), c.pages);
    }
}

// The index has a row for every input but those skipped, failed ones with
// their words and no link when they have no page; the same with workers.
TEST(ReportIndex, EveryInputButTheSkippedHasARow) {
    // Builds an index from five inputs in one folder, once here and once with two workers, and
    // checks the two indexes are identical.
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    WriteFile(dir / "notes.txt", "notes");
    // A truncated copy whose name holds a space and a '#', checking both that a partly read file
    // still gets a page and that its link is escaped.
    WriteFile(dir / "cut 1#.fsa", ReadFile(kExamples + "run_4dye.fsa").substr(0, 100000));
    // All in one folder: the pages by their file names.
    for (const char* name : {"run_le.fsa", "plate_96.qdt"}) WriteFile(dir / name, ReadFile(kExamples + name));
    std::map<int, std::string> indexes;
    for (int workers : {1, 2}) {
        const std::string out = dir / ("report" + std::to_string(workers));
        std::vector<ConvertJob> jobs;
        for (std::string input :
             {dir / "run_le.fsa", dir / "missing.fsa", dir / "notes.txt", dir / "cut 1#.fsa", dir / "plate_96.qdt"}) {
            ConvertJob job;
            job.input = input;
            job.options.silent = true;
            job.options.htmlDirectory = out;
            job.fromPattern = input.find("notes") != std::string::npos;
            jobs.push_back(job);
        }
        std::vector<ConvertResult> results;
        ConvertRunOptions options;
        options.workers = workers;
        options.finished = [&](size_t, ConvertResult& r) { results.push_back(std::move(r)); };
        EXPECT_EQ(RunConvertJobs(jobs, options), 0);
        std::string failure;
        // Writes index.html, report.js and report.css beside the pages the jobs wrote.
        ASSERT_EQ(WriteReportIndex(results, out, &failure), 0) << failure;
        EXPECT_EQ(Listing(out), (std::vector<std::string>{"cut 1#.fsa.html", "index.html", "plate_96.qdt.html",
                                                          "report.css", "report.js", "run_le.fsa.html"}));
        indexes[workers] = ReadFile(out + "/index.html");
    }
    EXPECT_EQ(indexes[1], indexes[2]);
    const std::string& index = indexes[1];
    // Takes the JSON between the data script's opening tag and the next </script> and parses it.
    const std::string open = "<script type=\"application/json\" id=\"dz-data\">";
    size_t from = index.find(open) + open.size();
    std::string block = index.substr(from, index.find("</script>", from) - from);
    rapidjson::Document d;
    d.Parse(block.c_str());
    ASSERT_FALSE(d.HasParseError());
    // Four rows and files: the skipped notes file is counted but has no row; the missing and
    // truncated inputs are the two failures.
    EXPECT_EQ(d["counts"]["files"].GetInt(), 4);
    EXPECT_EQ(d["counts"]["failed"].GetInt(), 2);
    EXPECT_EQ(d["counts"]["skipped"].GetInt(), 1);
    // Since the skipped input has no row, rows[2] is the truncated input and rows[3] the plate.
    const auto rows = d["rows"].GetArray();
    ASSERT_EQ(rows.Size(), 4u);
    // Returns "?" for a value that is not a string, so a wrong type fails the comparison instead
    // of reading a string that is not there.
    auto text = [](const rapidjson::Value& v) { return v.IsString() ? std::string(v.GetString()) : std::string("?"); };
    EXPECT_EQ(text(rows[0]["href"]), "run_le.fsa.html");
    EXPECT_EQ(text(rows[0]["status"]), "ok");
    EXPECT_EQ(text(rows[0]["kept"]), "1-43");
    EXPECT_EQ(rows[0]["bases"].GetInt(), 43);
    EXPECT_TRUE(rows[1]["href"].IsNull());
    EXPECT_EQ(text(rows[1]["status"]), "no such file");
    EXPECT_TRUE(rows[1]["thumbnail"].IsNull());
    EXPECT_EQ(text(rows[2]["file"]), "cut 1#.fsa");
    // The space is escaped as %20 and the '#' as %23 in the link, while the file column keeps the
    // plain name.
    EXPECT_EQ(text(rows[2]["href"]), "cut%201%23.fsa.html");  // a page of what was read
    EXPECT_EQ(text(rows[2]["status"]), "truncated: entry APFN 1 lies beyond the end of the file");
    EXPECT_EQ(text(rows[3]["barcode"]), "PL96-G007");
    EXPECT_EQ(rows[3]["wells"].GetInt(), 96);

    // A folder that cannot be written leaves the index out and says why.
    WriteFile(dir / "a file", "");
    std::string failure;
    EXPECT_EQ(WriteReportIndex({}, dir / "a file", &failure), ENOTDIR);
    EXPECT_EQ(failure, "cannot create " + dir / "a file/report.js" + ": not a directory");
    // ReportFiles lists the three shared files in a fixed order: index.html, report.js,
    // report.css.
    EXPECT_EQ(ReportFiles(dir / "r"),
              (std::vector<std::string>{dir / "r/index.html", dir / "r/report.js", dir / "r/report.css"}));
}

}  // namespace
}  // namespace dz::test
