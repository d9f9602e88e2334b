// Exports for analysis: the base calls as FASTQ or FASTA (quality-trimmed
// or not), the trace as an SCF file, the channels and base calls as
// tab-separated tables, every entry as JSON, and one summary row per file.
// Each writes to a sink (a file, standard output or memory).
#ifndef DOROVODOZ_EXPORT_EXPORTS_H
#define DOROVODOZ_EXPORT_EXPORTS_H

#include <cstdint>
#include <string>
#include <vector>

#include "dorovodoz/dump/tag_selection.h"
#include "dorovodoz/export.h"
#include "dorovodoz/output/sink.h"

struct DOROVODOZ_API ExportOptions {
    const TagSelection* selection = nullptr;  // null: every entry
    bool trim = false;                        // quality-trim the sequence exports
    // The fragment sizing as a JSON object, written by the JSON export as
    // its "sizing" member; null: none.
    const std::string* sizingJson = nullptr;
    // The qPCR results as a JSON object, written by the JSON export of a
    // plate document (and of an RDML file) as its "qpcr" member; null: none.
    const std::string* qpcrJson = nullptr;
    // The genotype calls as a JSON object, written by the JSON export of a
    // plate document as its "genotypes" member; null: none.
    const std::string* genotypesJson = nullptr;
};

// What an export met. status is 0 when the export is whole; else the
// trace layer's status (or a plate code) of what could not be read, with
// failure saying it in plain words, and the output is not to be kept.
// note, when not empty, says why nothing was exported from a file that was
// read (no base calls, no channels): that is no failure.
struct DOROVODOZ_API ExportResult {
    int status = 0;
    std::string failure;
    std::string note;
    // What was said of an output that is kept (ids made unique, say): for
    // standard error, one line each; neither a failure nor a note.
    std::vector<std::string> remarks;
};

enum class SequenceFormat { Fastq, Fasta };

// The called bases (PBAS 2, else 1) with their qualities (PCON of the same
// number) as one FASTQ or FASTA record named by the sample (SMPL 1, else
// the file name). With trim, the modified Mott trimming (error probability
// from the quality, cut-off 0.05; 20 bases or fewer are kept whole) keeps
// one range, named in the record's description.
DOROVODOZ_API ExportResult ExportSequence(const char* path, SequenceFormat format, COutputSink& out,
                                          const ExportOptions& options = ExportOptions());

// The range the modified Mott algorithm keeps: [*first, *last] (0-based,
// inclusive); *first > *last when nothing is kept.
DOROVODOZ_API void MottTrim(const std::vector<uint8_t>& qualities, double cutoff, int* first, int* last);

// The analysed channels (else the raw ones) and the base calls with their
// positions and qualities as an SCF version 3 file.
DOROVODOZ_API ExportResult ExportScf(const char* path, COutputSink& out,
                                     const ExportOptions& options = ExportOptions());

// The channel table (scan number, then one column per channel present:
// DATA 1-4 and 105 raw, 9-12 and 205 analysed) and the base call table
// (position, base, quality, scan), tab-separated with one header line each.
DOROVODOZ_API ExportResult ExportChannelTable(const char* path, COutputSink& channels, COutputSink& calls,
                                              const ExportOptions& options = ExportOptions());

// Every entry and the header fields of a trace file as one JSON document.
DOROVODOZ_API ExportResult ExportJson(const char* path, COutputSink& out,
                                      const ExportOptions& options = ExportOptions());

// The wells of a plate document as a table (well, row, column, name,
// detector, task, quantity), one row per detector task.
DOROVODOZ_API ExportResult ExportPlateWells(const char* path, COutputSink& out);
// The header and the sections of the plate dump as one JSON document, with
// the qPCR results and the genotype calls when options carry them.
DOROVODOZ_API ExportResult ExportPlateJson(const char* path, COutputSink& out,
                                           const ExportOptions& options = ExportOptions());
// The JSON document of an RDML file: {"file": path, "kind": "rdml", "qpcr":
// options.qpcrJson}; a note and nothing to keep without results.
DOROVODOZ_API ExportResult ExportRdmlFileJson(const char* path, COutputSink& out, const ExportOptions& options);

// One line of the batch summary of a trace file, a plate document or an
// RDML file.
struct DOROVODOZ_API SummaryRow {
    std::string path;
    std::string kind;    // "trace", "plate", "rdml", or "unknown" for a file of no kind
    std::string status;  // "ok", or what failed
    std::string byteOrder;
    int entries = -1;  // -1: unknown
    std::string sample, instrument, runDate;
    int dyes = -1, scans = -1, bases = -1;
    double meanQuality = -1;
    int wells = -1;      // the wells of the plate setup
    int wellsUsed = -1;  // of them, those in use that hold a detector task or a name
    int detectors = -1, markers = -1;
    std::string assayType;  // the header's assay code ("AbsQ", "AllD"...), blanks at its end dropped
    // When the fragments were sized: ladder fragments matched of the
    // standard's ("14/16"), and the sizing quality (0 to 1; -1: none).
    std::string ladderMatched;
    double sizingQuality = -1;
    // qPCR: the amplification curves read (of a plate document analysed, or
    // an RDML file), and of them those the analysis gave a Cq; -1: none.
    int curves = -1, curvesWithCq = -1;
};
// The summary of one file (status "ok" or the reason it could not be read),
// its kind told by its content.
DOROVODOZ_API SummaryRow SummarizeFile(const char* path);
// The header line and one row as tab-separated UTF-8 text, each with its
// newline. The path is written as it was given (a byte that is not part of
// valid UTF-8 read as Windows-1252, tabs, line breaks and other control
// characters as spaces, so that the row keeps its columns); the texts
// from inside the file are decoded from Windows-1252.
DOROVODOZ_API std::string SummaryHeaderLine();
DOROVODOZ_API std::string SummaryLine(const SummaryRow& row);

#endif
