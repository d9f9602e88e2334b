// A file's catalog record: what it reads of traces and plates, against the
// library's own exports of the same files, and its byte form.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "catalog_fixtures.h"
#include "dorovodoz/catalog/catalog.h"
#include "dorovodoz/output/sink.h"
#include "dorovodoz/qpcr/qpcr.h"
#include "dorovodoz/trace/tdfile.h"

namespace dz::test {
namespace {

TEST(CatalogRecord, TraceFactsAreTheSummarysAndTheTrimIsTheExportsRange) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // 60 bases: trimmed; 12 bases: kept whole; no qualities: no range.
    MakeTrace(dir / "long.fsa", "S-long", 400, 60, 3);
    MakeTrace(dir / "short.fsa", "S-short", 100, 12, 2);
    {
        TraceBuilder b(dir / "bare.fsa");
        b.PString("SMPL", 1, "S-bare");
        b.Chars("PBAS", 2, "ACGTACGTACGTACGTACGTACGTA");
    }
    for (const char* name : {"long.fsa", "short.fsa", "bare.fsa"}) {
        const std::string path = dir / name;
        // The false argument leaves the directory entries out of the record, which is why entries
        // is expected to be empty below. The third argument is the sizing result, and it is null
        // here.
        const CatalogRecord r = ExtractCatalogRecord(path, false, nullptr, nullptr);
        const SummaryRow s = SummarizeFile(path.c_str());
        EXPECT_EQ(r.path, path) << name;
        EXPECT_EQ(r.size, FileLengthOf(path)) << name;
        EXPECT_GT(r.mtimeNs, 0) << name;
        EXPECT_EQ(r.hash, HashFileContent(path)) << name;
        // The hash is compared as text: 32 characters, two hex digits for each of the 16 bytes of
        // the 128-bit digest that the hash test further down pins.
        EXPECT_EQ(r.hash.size(), 32u) << name;
        EXPECT_EQ(r.kind, "trace");
        EXPECT_EQ(r.status, "ok") << name;
        EXPECT_EQ(r.failure, "");
        ASSERT_TRUE(r.hasTrace);
        EXPECT_FALSE(r.hasPlate);
        EXPECT_EQ(r.trace.sample, s.sample);
        EXPECT_EQ(r.trace.instrument, s.instrument);
        EXPECT_EQ(r.trace.runDate, s.runDate);
        // All three traces, including the hand-built bare one, report the same byte-order string,
        // so it is checked against a constant rather than against the summary.
        EXPECT_EQ(r.trace.byteOrder, "RXIF");
        EXPECT_EQ(r.trace.dyes, s.dyes);
        EXPECT_EQ(r.trace.scans, s.scans);
        EXPECT_EQ(r.trace.bases, s.bases);
        EXPECT_EQ(r.trace.meanQuality, s.meanQuality);
        EXPECT_TRUE(r.entries.empty());
        // The range --trim keeps, as the FASTA export's record names it.
        CMemorySink fasta;
        // The export is run with trim on, so the header line of its one FASTA record names the
        // range it kept. That is the range the record must carry in trimStart and trimEnd.
        ExportOptions trim;
        trim.trim = true;
        ExportSequence(path.c_str(), SequenceFormat::Fasta, fasta, trim);
        // The first line of the export, cut at the first newline. If there were no newline, find
        // would give npos and substr would take the whole text.
        const std::string head = fasta.Text().substr(0, fasta.Text().find('\n'));
        // The suffix the header should carry, rebuilt from the record. A negative trimStart means
        // no range, which gives an empty suffix. For long.fsa, whose trimStart is 7, the expected
        // header reads '>', then the sample, then " kept 7-" followed by trimEnd and " of " and
        // the base count.
        const std::string kept = r.trace.trimStart < 0
                                     ? std::string()
                                     : " kept " + std::to_string(r.trace.trimStart) + "-" +
                                           std::to_string(r.trace.trimEnd) + " of " + std::to_string(r.trace.bases);
        // bare.fsa has bases but no quality entry, so both ends of its range are -1. Its header is
        // not compared, because the export's wording without a range is not fixed here.
        if (std::string(name) == "bare.fsa") {
            EXPECT_EQ(r.trace.trimStart, -1);
            EXPECT_EQ(r.trace.trimEnd, -1);
        } else {
            EXPECT_EQ(head, ">" + r.trace.sample + kept) << name;
        }
    }
    // The loop only shows that the record and the export agree, which they would even if both were
    // off by the same amount. These two checks pin actual numbers: long.fsa's kept range starts at
    // 7, and short.fsa's ends at 12, its full length.
    EXPECT_EQ(ExtractCatalogRecord(dir / "long.fsa", false, nullptr, nullptr).trace.trimStart, 7);
    EXPECT_EQ(ExtractCatalogRecord(dir / "short.fsa", false, nullptr, nullptr).trace.trimEnd, 12);
}

// Asking for entries lists each directory entry as name, number, type, count and byte size. They
// come back ordered by name (DATA, SCAN, SMPL) rather than in the order the builder wrote them,
// with SMPL first.
TEST(CatalogRecord, EntriesAreTheDirectoryInOrder) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    {
        TraceBuilder b(dir / "t.fsa");
        b.PString("SMPL", 1, "S1");
        b.Shorts("DATA", 9, {1, 2, 3});
        b.Longs("SCAN", 1, {3});
    }
    const CatalogRecord r = ExtractCatalogRecord(dir / "t.fsa", true, nullptr, nullptr);
    std::vector<std::string> entries;
    for (const CatalogEntryRow& e : r.entries)
        entries.push_back(e.name + " " + std::to_string(e.number) + " " + std::to_string(e.type) + " " +
                          std::to_string(e.count) + " " + std::to_string(e.size));
    // Sizes follow from the data written: three shorts take 6 bytes, one long takes 4, and the
    // PString "S1" counts 3 bytes, one more than its two characters.
    EXPECT_EQ(entries, (std::vector<std::string>{"DATA 9 4 3 6", "SCAN 1 5 1 4", "SMPL 1 18 3 3"}));
}

// The wells rows are the rows of the --tsv wells table.
TEST(CatalogRecord, PlateWellsAreTheWellsTable) {
    // Each example plate's record is compared row by row with the wells table that
    // ExportPlateWells writes for the same file.
    for (const char* name : {"plate_96.qdt", "plate_384.qdx"}) {
        const std::string path = kExamples + name;
        const CatalogRecord r = ExtractCatalogRecord(path, false, nullptr, nullptr);
        EXPECT_EQ(r.kind, "plate");
        EXPECT_EQ(r.status, "ok");
        ASSERT_TRUE(r.hasPlate);
        EXPECT_FALSE(r.hasTrace);
        CMemorySink table;
        // A status of 0 means the table was written. Anything else would leave nothing to compare.
        ASSERT_EQ(ExportPlateWells(path.c_str(), table).status, 0);
        std::istringstream lines(table.Text());
        std::string line;
        std::getline(lines, line);  // the header
        std::vector<std::string> expected, got;
        while (std::getline(lines, line)) {
            // well, row, column, name, detector, task, quantity
            std::vector<std::string> cells;
            std::stringstream cellsIn(line);
            std::string cell;
            while (std::getline(cellsIn, cell, '\t')) cells.push_back(cell);
            // getline drops an empty last field, so a well with no quantity yields six cells.
            // Resizing pads it with an empty string so that cells[6] always exists.
            cells.resize(7);
            // The row and column cells (1 and 2) are skipped, because a well row of the record has
            // no such fields.
            expected.push_back(cells[0] + "|" + cells[3] + "|" + cells[4] + "|" + cells[5] + "|" + cells[6]);
        }
        for (const CatalogWellRow& w : r.wells) {
            std::string quantity;
            // A well without a quantity becomes an empty string, matching the empty cell that the
            // table writes for it.
            if (w.quantity) {
                // The table writes the stored float in its shortest form.
                char text[32];
                // Narrowing to float first makes to_chars give the shortest form of the float
                // value, not of the double. Without it, a stored value such as 0.1f would print
                // with many more digits than the table shows.
                auto [end, ec] = std::to_chars(text, text + sizeof text, static_cast<float>(*w.quantity));
                quantity.assign(text, end);
            }
            got.push_back(w.well + "|" + w.sample + "|" + w.detector + "|" + w.task + "|" + quantity);
        }
        // The comparison is of whole vectors, so the record's wells must also come in the table's
        // order.
        EXPECT_EQ(got, expected) << name;
        const SummaryRow s = SummarizeFile(path.c_str());
        EXPECT_EQ(r.plate.detectors, s.detectors) << name;
        const bool big = std::string(name) == "plate_384.qdx";
        // A 384-well plate is 16 rows by 24 columns. A 96-well plate is 8 by 12.
        EXPECT_EQ(r.plate.rows, big ? 16 : 8) << name;
        EXPECT_EQ(r.plate.columns, big ? 24 : 12) << name;
        EXPECT_GT(r.plate.wellsUsed, 0) << name;
        EXPECT_LE(r.plate.wellsUsed, big ? 384 : 96) << name;
        EXPECT_FALSE(r.plate.assay.empty()) << name;
    }
}

// What cannot be read whole says so, with the summary's words.
TEST(CatalogRecord, DamagedAndForeignFiles) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    MakeTrace(dir / "whole.fsa", "S1");
    const std::string whole = ReadFile(dir / "whole.fsa");
    // Cutting 200 bytes off the end of a whole trace leaves a file that is still known as a trace
    // but fails. Keeping only its first 60 bytes gives one that cannot be read at all.
    WriteFile(dir / "cut.fsa", whole.substr(0, whole.size() - 200));
    WriteFile(dir / "header.fsa", whole.substr(0, 60));
    WriteFile(dir / "notes.txt", "run notes\n");
    // Each case gives a file name with the status, kind and hasTrace that its record must show.
    // absent.fsa is never written, yet it is expected to have kind "trace".
    struct Case {
        const char* name;
        const char* status;
        const char* kind;
        bool trace;
    } cases[] = {
        {"cut.fsa", "failed", "trace", true},
        {"header.fsa", "unreadable", "trace", false},
        {"notes.txt", "unreadable", "", false},
        {"absent.fsa", "unreadable", "trace", false},
    };
    for (const Case& c : cases) {
        const std::string path = dir / c.name;
        const CatalogRecord r = ExtractCatalogRecord(path, false, nullptr, nullptr);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.kind, c.kind) << c.name;
        EXPECT_EQ(r.hasTrace, c.trace) << c.name;
        EXPECT_FALSE(r.failure.empty()) << c.name;
        // A file that does not exist has no summary to compare with, so only existing files have
        // their failure text matched against SummarizeFile's status.
        if (Exists(path)) {
            EXPECT_EQ(r.failure, SummarizeFile(path.c_str()).status) << c.name;
        }
    }
}

// The cq rows are the analysis's wells, one per well and target, each on a
// well and detector of the wells rows; an RDML file is of its own kind and
// contributes its cq rows alone.
TEST(CatalogRecord, CqRowsAreTheAnalysisWells) {
    const std::string path = kExamples + "qpcr_96.qdx";
    QpcrData data;
    std::string failure;
    // ReadPlateQpcr returns 0 when it has read the data. Otherwise it fills failure, which the
    // assertion prints.
    ASSERT_EQ(ReadPlateQpcr(path.c_str(), &data, &failure), 0) << failure;
    const QpcrResult result = AnalyseQpcr(data);
    ASSERT_TRUE(result.ok) << result.failure;
    // The fifth argument hands the record the analysis result whose wells become its cq rows.
    const CatalogRecord r = ExtractCatalogRecord(path, false, nullptr, nullptr, &result);
    EXPECT_EQ(r.status, "ok");
    // Rows and analysis wells are matched by index, so the record must keep the analysis's order
    // as well as its count.
    ASSERT_EQ(r.cq.size(), result.wells.size());
    for (size_t i = 0; i < r.cq.size(); ++i) {
        const CatalogCqRow& row = r.cq[i];
        const QpcrWell& well = result.wells[i];
        EXPECT_EQ(row.run + "|" + row.well + "|" + row.target + "|" + row.flags,
                  well.run + "|" + well.well + "|" + well.target + "|" + QpcrFlagWords(well.flags));
        EXPECT_EQ(row.cq, well.cq);
        EXPECT_EQ(row.n0, well.n0);
        // Every cq row must join a wells row on well name and on target equal to detector.
        const bool joins = std::any_of(r.wells.begin(), r.wells.end(), [&](const CatalogWellRow& w) {
            return w.well == row.well && w.detector == row.target;
        });
        EXPECT_TRUE(joins) << row.well << " " << row.target;
    }
    // Without the analysis result, the same file yields no cq rows.
    EXPECT_TRUE(ExtractCatalogRecord(path, false, nullptr, nullptr).cq.empty());

    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // A minimal RDML document: one empty rdml element.
    WriteFile(dir / "run.rdml", "<?xml version=\"1.0\"?>\n<rdml xmlns=\"http://www.rdml.org\" version=\"1.3\"/>");
    // The analysis given was made from a different file. The test only requires the RDML record to
    // take its cq rows from that result and to carry no plate or trace facts.
    const CatalogRecord rdml = ExtractCatalogRecord(dir / "run.rdml", false, nullptr, nullptr, &result);
    EXPECT_EQ(rdml.kind, "rdml");
    EXPECT_EQ(rdml.status, "ok");
    EXPECT_FALSE(rdml.hasPlate || rdml.hasTrace);
    EXPECT_TRUE(rdml.wells.empty());
    EXPECT_EQ(rdml.cq.size(), result.wells.size());
}

// The genotypes rows are the rows of the genotype table of the same calls:
// the same texts, and numbers that round to the table's.
TEST(CatalogRecord, GenotypeRowsAreTheGenotypeTable) {
    const std::string path = kExamples + "plate_96.qdt";
    QpcrGenotypeData data;
    std::string failure;
    ASSERT_EQ(ReadPlateGenotypes(path.c_str(), &data, &failure), 0) << failure;
    const QpcrGenotypeResult result = CallGenotypes(data);
    ASSERT_TRUE(result.ok) << result.failure;
    CMemorySink table;
    WriteGenotypeTable(result, table);
    std::istringstream lines(table.Text());
    std::string line;
    std::getline(lines, line);
    // Fixing the header fixes the column indices used below: text in 0–4, 7, 9 and 10, numbers in
    // 5, 6 and 8.
    ASSERT_EQ(line, "well\tsample\tmarker\tallele_x\tallele_y\tx\ty\tcall\tconfidence\tstored_call\tflags");
    // The sixth argument is the genotype result. The fifth, the qPCR analysis, is null.
    const CatalogRecord r = ExtractCatalogRecord(path, false, nullptr, nullptr, nullptr, &result);
    EXPECT_EQ(r.status, "ok");
    ASSERT_FALSE(r.genotypes.empty());
    // A number of the table: its decimals say how closely the row's agrees.
    auto near = [](const std::optional<double>& value, const std::string& cell) {
        if (cell.empty()) return !value.has_value();
        const size_t point = cell.find('.');
        const double step = point == std::string::npos ? 1 : std::pow(10.0, -double(cell.size() - point - 1));
        return value.has_value() && std::fabs(*value - std::stod(cell)) <= step / 2 * (1 + 1e-9);
    };
    for (const CatalogGenotypeRow& row : r.genotypes) {
        ASSERT_TRUE(std::getline(lines, line));
        std::vector<std::string> cells;
        std::istringstream fields(line);
        for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
        // getline yields no field after a final tab, so an empty last column (flags) is added back
        // by hand.
        if (line.back() == '\t') cells.emplace_back();
        ASSERT_EQ(cells.size(), 11u) << line;
        EXPECT_EQ(row.well + "|" + row.sample + "|" + row.marker + "|" + row.alleleX + "|" + row.alleleY + "|" +
                      row.call + "|" + row.storedCall + "|" + row.flags,
                  cells[0] + "|" + cells[1] + "|" + cells[2] + "|" + cells[3] + "|" + cells[4] + "|" + cells[7] + "|" +
                      cells[9] + "|" + cells[10]);
        EXPECT_TRUE(near(row.x, cells[5])) << line;
        EXPECT_TRUE(near(row.y, cells[6])) << line;
        EXPECT_TRUE(near(row.confidence, cells[8])) << line;
    }
    // Once every record row has consumed a line, the table must have no lines left: the counts
    // match.
    EXPECT_FALSE(std::getline(lines, line)) << line;
    EXPECT_TRUE(ExtractCatalogRecord(path, false, nullptr, nullptr).genotypes.empty());
}

// The peaks rows are the rows of the peak table of the same sizing.
TEST(CatalogRecord, PeaksAreThePeakTable) {
    const std::string path = kExamples + "run_5dye.fsa";
    std::vector<DyeSignal> signals;
    std::string failure;
    ASSERT_EQ(ReadDyeSignals(path.c_str(), &signals, &failure), 0) << failure;
    // The sizing is done once and passed both to the record and, below, to the peak table, so both
    // describe the same peaks.
    const SizingResult sizing = SizeSignals(signals);
    const CatalogRecord r = ExtractCatalogRecord(path, false, &sizing, nullptr);
    EXPECT_TRUE(ExtractCatalogRecord(path, false, nullptr, nullptr).peaks.empty());
    CMemorySink table;
    WritePeakTable(sizing, table);
    std::istringstream lines(table.Text());
    std::string line;
    std::getline(lines, line);  // the header
    size_t row = 0;
    while (std::getline(lines, line)) {
        std::vector<std::string> cells;
        std::stringstream cellsIn(line);
        std::string cell;
        while (std::getline(cellsIn, cell, '\t')) cells.push_back(cell);
        // Padding to nine cells keeps an empty flags column, dropped by getline, addressable as
        // cells[8].
        cells.resize(9);
        // This is checked before indexing, so a table with more rows than the record fails instead
        // of reading past r.peaks.
        ASSERT_LT(row, r.peaks.size());
        const CatalogPeakRow& p = r.peaks[row++];
        EXPECT_EQ(std::to_string(p.dye), cells[0]);
        EXPECT_EQ(p.dyeName, cells[1]);
        // The table rounds: scans, sizes and widths to 2 places, heights and areas to whole numbers.
        EXPECT_NEAR(p.scan, std::stod(cells[2]), 0.0051);
        // An empty size cell stands for a peak with no size, and vice versa.
        EXPECT_EQ(p.sizeBp.has_value(), !cells[3].empty());
        if (p.sizeBp) {
            EXPECT_NEAR(*p.sizeBp, std::stod(cells[3]), 0.0051);
        }
        EXPECT_NEAR(p.height, std::stod(cells[4]), 0.51);
        EXPECT_NEAR(p.area, std::stod(cells[5]), 0.51);
        EXPECT_NEAR(p.width, std::stod(cells[6]), 0.0051);
        EXPECT_EQ(p.ladderBp.has_value(), !cells[7].empty());
        if (p.ladderBp) {
            EXPECT_NEAR(*p.ladderBp, std::stod(cells[7]), 1e-6);
        }
        EXPECT_EQ(p.flags, cells[8]);
    }
    // Together with the check inside the loop, the counts match both ways. The next check keeps
    // the loop from passing with no rows at all.
    EXPECT_EQ(row, r.peaks.size());
    EXPECT_GT(row, 0u);
}

// A record with every part filled in and edge values throughout: a path with a NUL and a 0xFF
// byte, a size over 32 bits, a negative mtime, the smallest int as an entry number, 1e-300, and
// both absent and present optionals.
CatalogRecord FullRecord() {
    CatalogRecord r;
    // The explicit length of 18 (8 + 1 + 4 + 1 + 4 bytes) keeps the embedded NUL. The char-pointer
    // constructor would stop at it.
    r.path = std::string("/lab/odd\x00name\xff.fsa", 18);
    r.size = 123456789012;
    r.mtimeNs = -1;
    r.hash = "0123456789abcdef0123456789abcdef";
    r.kind = "trace";
    r.status = "failed";
    r.failure = "truncated: entry DATA 1 lies beyond the end of the file";
    r.hasTrace = true;
    r.trace = {"S\xC3\xA9", "3730", "2025-03-14T09:26:53", "RXIF", 4, 8000, 612, 31.25, 7, 598};
    // The smallest int is written as -2147483647 - 1 because 2147483648 does not fit in an int, so
    // negating that literal would give a wider type.
    r.entries = {{"DATA", 9, 4, 8000, 16000}, {"tdir", -2147483647 - 1, 1023, 0, 0}};
    r.hasPlate = true;
    r.plate = {"PL-1", "AbsQ", 8, 12, 94, 3};
    r.wells = {{"A1", "NTC", "FAM", "NTC", std::nullopt}, {"H12", "std", "VIC", "Standard", 1e-300}};
    r.peaks = {{1, "Dye-B", 1234.5, 250.25, 900, 5000, 3.5, std::nullopt, "pull_up"},
               {4, "Dye-R", 2000.75, std::nullopt, 40, 100, 2, 300.0, ""}};
    r.cq = {{"PL-1", "A1", "GAPDH", 24.125, 1.93, 1e-9, std::nullopt, ""},
            {"PL-1", "H12", "", std::nullopt, std::nullopt, std::nullopt, 1e-300, "no_amplification,poor_fit"}};
    r.genotypes = {{"PL-1", "A1", "S1", "rs1", "A", "G", 0.5, 1.25, "A/G", 0.99, "G/G", "disagrees"},
                   {"PL-1", "B1", "", "rs1", "A", "G", std::nullopt, std::nullopt, "undetermined", std::nullopt, "",
                    "single_detector"}};
    return r;
}

TEST(CatalogRecord, BytesCarryEveryField) {
    const CatalogRecord r = FullRecord();
    const std::string bytes = EncodeCatalogRecord(r);
    CatalogRecord back;
    ASSERT_TRUE(DecodeCatalogRecord(bytes, &back));
    // Re-encoding the decoded record gives back the same bytes, so every field that the encoding
    // writes survives the round trip. The checks that follow look at the edge values one by one.
    EXPECT_EQ(EncodeCatalogRecord(back), bytes);
    EXPECT_EQ(back.path, r.path);
    EXPECT_EQ(back.size, r.size);
    EXPECT_EQ(back.mtimeNs, -1);
    EXPECT_EQ(back.failure, r.failure);
    EXPECT_EQ(back.trace.meanQuality, 31.25);
    EXPECT_EQ(back.trace.trimEnd, 598);
    EXPECT_EQ(back.entries[1].number, -2147483647 - 1);
    EXPECT_EQ(back.plate.wellsUsed, 94);
    EXPECT_FALSE(back.wells[0].quantity.has_value());
    EXPECT_EQ(back.wells[1].quantity, 1e-300);
    EXPECT_EQ(back.peaks[0].sizeBp, 250.25);
    EXPECT_FALSE(back.peaks[1].sizeBp.has_value());
    EXPECT_EQ(back.peaks[1].ladderBp, 300.0);
    EXPECT_EQ(back.peaks[0].flags, "pull_up");
    ASSERT_EQ(back.cq.size(), 2u);
    EXPECT_EQ(back.cq[0].cq, 24.125);
    EXPECT_EQ(back.cq[0].n0, 1e-9);
    EXPECT_FALSE(back.cq[0].quantityEstimate.has_value());
    EXPECT_FALSE(back.cq[1].efficiency.has_value());
    EXPECT_EQ(back.cq[1].quantityEstimate, 1e-300);
    EXPECT_EQ(back.cq[1].flags, "no_amplification,poor_fit");
    ASSERT_EQ(back.genotypes.size(), 2u);
    EXPECT_EQ(back.genotypes[0].y, 1.25);
    EXPECT_EQ(back.genotypes[0].confidence, 0.99);
    EXPECT_EQ(back.genotypes[0].storedCall, "G/G");
    EXPECT_EQ(back.genotypes[0].alleleY, "G");
    EXPECT_FALSE(back.genotypes[1].x.has_value());
    EXPECT_FALSE(back.genotypes[1].confidence.has_value());
    EXPECT_EQ(back.genotypes[1].flags, "single_detector");
}

// Every cut, every byte changed and every count made huge is refused or
// read as some record, never read past the end; the record given is left
// alone when refused.
TEST(CatalogRecord, MalformedBytesAreRefused) {
    const std::string bytes = EncodeCatalogRecord(FullRecord());
    CatalogRecord untouched;
    untouched.path = "kept";
    // Every proper prefix is refused, the empty one included. A refused decode must leave the
    // given record as it was.
    for (size_t n = 0; n < bytes.size(); ++n) {
        CatalogRecord r = untouched;
        EXPECT_FALSE(DecodeCatalogRecord(bytes.substr(0, n), &r)) << n;
        EXPECT_EQ(r.path, "kept");
    }
    // One extra byte at the end is refused as well, so a decode must use the bytes exactly.
    EXPECT_FALSE(DecodeCatalogRecord(bytes + '\0', &untouched));
    // Each byte is set in turn to four values. The result is ignored, since a changed byte may
    // still decode to some record.
    for (size_t at = 0; at < bytes.size(); ++at) {
        for (unsigned char value : {0x00, 0x7F, 0x80, 0xFF}) {
            std::string bad = bytes;
            bad[at] = static_cast<char>(value);
            CatalogRecord r;
            DecodeCatalogRecord(bad, &r);  // either way, no crash and no overread (ASan)
        }
    }
    // A count or length of 2^63 with nothing behind it.
    std::string huge(1, '\x03');  // this version
    huge += std::string(9, '\xFF') + '\x01';
    EXPECT_FALSE(DecodeCatalogRecord(huge, &untouched));
    // Changing only the first byte to a neighbouring value makes the same bytes unreadable.
    for (char version : {'\x02', '\x04'})  // another version
        EXPECT_FALSE(DecodeCatalogRecord(std::string(1, version) + bytes.substr(1), &untouched)) << int(version);
}

TEST(CatalogRecord, PathsAndCounts) {
    const std::string here = std::filesystem::current_path().string();
    // A relative path is made absolute against the working directory, and "." and ".." are
    // resolved: "runs/./a/../b.fsa" becomes the directory plus "/runs/b.fsa". Doubled and trailing
    // slashes are dropped, except for "/" itself.
    EXPECT_EQ(CatalogPath("runs/./a/../b.fsa"), here + "/runs/b.fsa");
    EXPECT_EQ(CatalogPath("/data//runs/"), "/data/runs");
    EXPECT_EQ(CatalogPath("/"), "/");
    CatalogCounts counts;
    counts.added = 120;
    counts.changed = 3;
    counts.unchanged = 9877;
    counts.missing = 2;
    counts.failed = 1;
    // Counts are grouped in thousands with commas: 9877 becomes "9,877" and 1000 becomes "1,000",
    // while 999 is left as it is.
    EXPECT_EQ(CatalogCountsText(counts), "120 new, 3 changed, 9,877 unchanged, 2 missing, 1 failed");
    // The brace order is added, changed, unchanged, missing, failed, as the text shows.
    counts = {1234567, 0, 999, 1000, 0};
    EXPECT_EQ(CatalogCountsText(counts), "1,234,567 new, 0 changed, 999 unchanged, 1,000 missing, 0 failed");
}

TEST(CatalogRecord, HashIsXxh3Of128BitsOfTheContent) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    WriteFile(dir / "empty", "");
    WriteFile(dir / "abc", "abc");
    // The canonical (big-endian) XXH3-128 of no bytes and of "abc" with seed 0.
    EXPECT_EQ(HashFileContent(dir / "empty"), "99aa06d3014798d86001c324468d497f");
    EXPECT_EQ(HashFileContent(dir / "abc"), "06b05ab6733a618578af5f94892f3950");
    int error = 0;
    // When the file cannot be read, the result is empty and the error goes to the optional
    // out-parameter: ENOENT for a missing file.
    EXPECT_EQ(HashFileContent(dir / "absent", &error), "");
    EXPECT_EQ(error, ENOENT);
    // A directory also gives an empty hash. Only a nonzero error is required, not a particular
    // one.
    EXPECT_EQ(HashFileContent(dir.path(), &error), "");
    EXPECT_NE(error, 0);
}

}  // namespace
}  // namespace dz::test
