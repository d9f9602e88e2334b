// The conversion of input files, one job per file, for every front end:
// which dumps, exports and pictures a file gets, into which outputs, what
// counts as a failure, and its summary record. A runner takes a list of
// jobs through this process or worker processes and hands the results
// back in input order.
#ifndef DOROVODOZ_CONVERT_CONVERT_H
#define DOROVODOZ_CONVERT_CONVERT_H

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dorovodoz/dump/tag_selection.h"
#include "dorovodoz/export.h"
#include "dorovodoz/export/exports.h"
#include "dorovodoz/export/file_kind.h"
#include "dorovodoz/output/sink.h"
#include "dorovodoz/qpcr/qpcr.h"
#include "dorovodoz/render/html.h"
#include "dorovodoz/sizing/sizing.h"

// Where an export goes: nowhere, to BASE.<suffix> or to standard output.
enum class OutputTarget { None, File, Stdout };

// What a job asks for. BASE is outputDirectory joined with the input's file
// name, or the input path itself when outputDirectory is empty.
struct DOROVODOZ_API ConvertOptions {
    // The dumps: the text form to the console and BASE.txt, the XML form to
    // BASE.xml, and the writer's modes.
    bool text = false, xml = false, verbose = false, silent = false, header = false, chars = false;
    bool report = false;    // the structured report instead of the generic dump (trace files)
    bool features = false;  // the feature table after the dump (trace files)
    // The pictures and exports.
    bool picture = false;  // BASE.svg
    OutputTarget fastq = OutputTarget::None, fasta = OutputTarget::None, json = OutputTarget::None;
    bool trim = false;     // quality-trim the sequence exports
    bool scf = false;      // BASE.scf
    bool tsv = false;      // BASE.tsv and BASE.calls.tsv (a plate: its wells in BASE.tsv)
    bool summary = false;  // make the summary record
    bool rdml = false;     // BASE.rdml: a plate document's setup (and qPCR data) as RDML 1.3
    // Fragment sizing of trace files (see dorovodoz/sizing/sizing.h): the
    // peak table BASE.peaks.tsv, and with bins the allele calls
    // BASE.alleles.tsv. When sizing runs, the summary, the JSON export and
    // the pictures show it too.
    bool peaks = false;
    std::vector<AlleleBin> bins;
    double secondAllele = 0.3;  // a second allele's height against the tallest's
    SizingOptions sizing;
    // qPCR results (see dorovodoz/qpcr/qpcr.h) of a plate document's raw
    // readings or an RDML file's curves, analysed once with qpcr:
    // BASE.cq.tsv, BASE.curves.tsv and BASE.stdcurve.tsv, and the results
    // in the JSON export, the summary and the catalog record. A plate
    // document's RDML export carries them too, and is analysed for it even
    // without cq (a document the analysis cannot take then gets its setup
    // alone, with a note).
    bool cq = false;
    QpcrOptions qpcr;
    // The melt curves of the same readings or file: BASE.melt.tsv and
    // BASE.meltcurves.tsv, and qpcr.melt in the JSON export (a plate
    // document's RDML export carries them even without melt). An input
    // without melt curves gets a note, not a failure.
    bool melt = false;
    // The relative quantities of the analysed curves: BASE.rq.tsv, and
    // qpcr.rq in the JSON export. Like cq, it needs the curves analysed.
    bool rq = false;
    QpcrRqOptions rqOptions;
    // The genotypes of an allelic discrimination plate's end-point reads:
    // BASE.genotypes.tsv, "genotypes" in the JSON export, the cluster plot
    // BASE.genotypes.svg with picture, and the calls on the report page.
    bool genotypes = false;
    QpcrGenotypeOptions genotypeOptions;
    // The catalog record of the input (see dorovodoz/catalog/catalog.h),
    // with its directory entries when catalogEntries is set.
    bool catalog = false, catalogEntries = false;
    // With catalog: size the fragments for the record's peaks, writing no
    // peak table.
    bool catalogPeaks = false;
    // With catalog: analyse the qPCR readings for the record's cq rows,
    // writing no tables.
    bool catalogCq = false;
    // With catalog: call a plate document's genotypes for the record's
    // genotypes rows, writing no table.
    bool catalogGenotypes = false;
    // The caller writes standard output itself (a summary there, say): the
    // dump stays off the console.
    bool stdoutTaken = false;
    std::string outputDirectory;
    // The report folder: the input's page goes to DIR/<the job's page>, by
    // default DIR/<input file name>.html (with a caller's sinks, to the sink
    // for ".html"); empty: no page. The index and the shared files are the
    // front end's (WriteReportIndex).
    std::string htmlDirectory;
    TagSelection selection;  // empty: every entry
    // Names the messages a job writes to standard error ("tracelet: PATH:
    // what happened"); empty: the job says nothing and its result holds
    // the words.
    std::string program;

    // Whether the job sizes the fragments of a trace file.
    bool Sizes() const { return peaks || !bins.empty() || (catalog && catalogPeaks); }
    // Whether the job analyses qPCR readings for the results (a plate
    // document's RDML export is analysed for its data even when not).
    bool Analyses() const { return cq || melt || rq || (catalog && catalogCq); }
    // Whether the job calls the genotypes of a plate document's end-point
    // reads.
    bool CallsGenotypes() const { return genotypes || (catalog && catalogGenotypes); }
    bool AnyExport() const;
    bool AnyStdout() const;
    // Whether the dump is made: always unless only exports are asked for.
    bool Dumps() const;
    // Whether an input writes files of its own (BASE.*).
    bool WritesFiles() const;
    // Whether the job makes the input's summary record: for the summary and
    // for the report's index.
    bool Summarizes() const;
};

// Makes the output for a suffix (".txt", ".xml", ".svg", ".amplification.svg",
// ".fastq", ".fasta", ".scf", ".tsv", ".calls.tsv", ".json", ".rdml",
// ".peaks.tsv", ".alleles.tsv", ".cq.tsv", ".curves.tsv", ".stdcurve.tsv",
// ".melt.tsv", ".meltcurves.tsv", ".rq.tsv", ".genotypes.tsv", ".genotypes.svg")
// in place of the file BASE.<suffix>, and for ".html" in place of the
// report page.
// A job closes the sink when the output is whole and discards it when not.
using ConvertSinkFactory = std::function<std::shared_ptr<COutputSink>(const std::string& suffix)>;

struct DOROVODOZ_API ConvertJob {
    std::string input;
    ConvertOptions options;
    // When set, every output of the job goes to the sinks it makes rather
    // than to files (such a job always runs in the caller's process).
    ConvertSinkFactory sinks;
    // Named by a pattern rather than by the caller: a file of neither kind
    // is skipped, not failed.
    bool fromPattern = false;
    // The report page's name in the report folder ("r1/A01.fsa.html");
    // empty: "<input file name>.html". See NameReportPages.
    std::string page;
};

// Names the report pages of a run: each input's path below the folder that
// holds all the inputs, plus ".html" ("runs/r1/A01.fsa" and
// "runs/r2/A01.fsa" give "r1/A01.fsa.html" and "r2/A01.fsa.html"), so that
// inputs of one name in different folders get pages of their own. Inputs
// all in one folder keep "<input file name>.html". Only jobs with a report
// folder, no sinks and no page named yet are named.
// RunConvertJobs and FindOutputThatIsAnInput name the pages of their jobs
// this way themselves.
DOROVODOZ_API void NameReportPages(std::vector<ConvertJob>& jobs);

enum class ConvertStatus {
    Ok,          // every output asked for was made
    Failed,      // something failed; what was read is kept in the outputs
    Unreadable,  // nothing of the file could be read: no outputs
    Skipped,     // a file of neither kind that only a pattern named
};
// "ok", "failed", "unreadable" or "skipped".
DOROVODOZ_API const char* ConvertStatusName(ConvertStatus status);

struct DOROVODOZ_API ConvertResult {
    std::string input;
    FileKind kind = FileKind::Unknown;
    ConvertStatus status = ConvertStatus::Ok;
    std::vector<std::string> failures;  // what failed, in plain words, in the order met
    std::vector<std::string> notes;     // what was said that is no failure
    std::vector<std::string> outputs;   // the files put in place
    bool summarized = false;            // summary holds the input's record
    SummaryRow summary;
    // With a report folder: what the index shows beside the summary (the
    // page's name once it is in place, the range trimming keeps, a plate's
    // barcode, the small picture).
    ReportRow report;
    // With options.catalog: the input's catalog record, encoded (see
    // dorovodoz/catalog/catalog.h), for every input that was not skipped.
    std::string catalogRecord;

    bool Ok() const { return status == ConvertStatus::Ok || status == ConvertStatus::Skipped; }
};

// The input's status in words, as the summary, the report's index and the
// catalog give it: "ok" (a skipped input too), or each of its failures
// once, in the order met, joined by "; " (the status's name when no words
// were said).
DOROVODOZ_API std::string ConvertStatusWords(const ConvertResult& result);

// Converts one input in this process.
DOROVODOZ_API ConvertResult RunConvertJob(const ConvertJob& job);

struct DOROVODOZ_API ConvertRunOptions {
    int workers = 1;              // worker processes; 1: every job in this process
    double timeoutSeconds = 300;  // with workers: a job running longer fails; 0: no limit
    // Every job runs under timeoutSeconds, in a worker process, even a job
    // alone or with one worker (a file that stalls its reader, say a FIFO
    // or a hung mount, then fails instead of holding the run for good).
    bool timeoutAlways = false;
    int tickMilliseconds = 0;  // with workers: calls tick at least this often; 0: never
    // Called in input order for every job that is not skipped, just before
    // its console output appears (in this process: before it runs).
    // output says whether there is any: with workers it is known, in this
    // process it is taken to be true (and false for a refused job).
    std::function<void(size_t index, bool output)> starting;
    // Called in input order with each job's result, after its console
    // output; the result may be moved from.
    std::function<void(size_t index, ConvertResult& result)> finished;
    // With workers: called as jobs end, in the order they end, with the
    // count of jobs ended and of those that failed.
    std::function<void(size_t done, size_t failed)> progress;
    std::function<void()> tick;
};

// Runs the jobs, their report pages named by NameReportPages (each result's
// report.name then holds the input's path below the inputs' folder, for
// the index). Jobs whose files would replace those of an earlier job
// (the same BASE, or the same page in the report folder) are refused
// before anything runs: they fail and say so, as does a job whose page
// would be the report's index.
// Part files that processes of this machine left in the jobs' output
// folders when they were killed are removed first.
// With workers, each job's standard output and standard error are
// replayed in input order, each job's as one block, so that the console
// reads as in one process; a worker that crashes or passes the time limit
// fails its job only, and the files the job began are removed. 0, or an
// errno when not one worker could be started (the jobs then fail with the
// reason).
DOROVODOZ_API int RunConvertJobs(const std::vector<ConvertJob>& jobs, const ConvertRunOptions& options);

// The files a job writes (BASE.<suffix> for each output its options ask
// for, whatever the file's kind, and its report page), none when it writes
// into a caller's sinks.
DOROVODOZ_API std::vector<std::string> JobOutputPaths(const ConvertJob& job);

// The files of a report besides the pages: index.html, report.js and
// report.css in folder.
DOROVODOZ_API std::vector<std::string> ReportFiles(const std::string& folder);

// The row of the report's index for a result: its summary record, its
// status (ConvertStatusWords) and its report facts.
DOROVODOZ_API ReportIndexRow ReportIndexRowOf(const ConvertResult& result);

// Writes the report's index of the results into folder (index.html: one row
// per result that was not skipped) with the script and style sheet the
// pages share, each file whole or not at all. 0, or the error number with
// *failure (when given) naming the file and what happened.
DOROVODOZ_API int WriteReportIndex(const std::vector<ConvertResult>& results, const std::string& folder,
                                   std::string* failure = nullptr);

// An output of a run that is one of its inputs: the same file, told by
// device and inode.
struct DOROVODOZ_API OutputInputClash {
    std::string output;
    std::string input;
};
// Looks for an output of the run (every job's, and the run's own, such as
// a summary file) that is one of the jobs' inputs. True, with *clash,
// when there is one: such a run must write nothing.
DOROVODOZ_API bool FindOutputThatIsAnInput(const std::vector<ConvertJob>& jobs,
                                           const std::vector<std::string>& runOutputs, OutputInputClash* clash);

#endif
