// The HTML report of a batch: one page per input (a trace's channels, base
// calls and entries; a plate's wells, detectors and markers, with its
// amplification results, melt results and relative quantities when
// analysed; an RDML file's results), an index of the batch, and the script
// and style sheet the pages share. Each page is
// plain HTML with its data in a JSON block that the script reads; every
// text from a file is escaped for its place. The writers write to sinks.
#ifndef DOROVODOZ_RENDER_HTML_H
#define DOROVODOZ_RENDER_HTML_H

#include <cstddef>
#include <string>
#include <vector>

#include "dorovodoz/export.h"
#include "dorovodoz/export/exports.h"
#include "dorovodoz/output/sink.h"
#include "dorovodoz/qpcr/qpcr.h"
#include "dorovodoz/sizing/sizing.h"

// What the index shows of an input beside its summary record.
struct DOROVODOZ_API ReportRow {
    std::string page;       // the page's name in the report folder ("run1.fsa.html", "r1/A01.fsa.html"); empty: none
    std::string name;       // the input as the index names it ("r1/A01.fsa"); empty: its file name
    std::string kept;       // the bases quality trimming keeps, 1-based ("6-412"); empty: no qualities or none kept
    std::string barcode;    // a plate's barcode, UTF-8
    std::string thumbnail;  // "data:image/svg+xml;base64,...": the chromatogram or plate map, small; or empty
};

// How writing a page went. status 0: the page is whole, to be kept; else
// the file could not be read (failure says why) and the page is not to be
// kept. damage, when not empty, says why a page that was written shows only
// part of the file (an entry or item that could not be read): the page is
// kept and says so, and the input has failed.
struct DOROVODOZ_API ReportPageResult {
    int status = 0;
    std::string failure;
    std::string damage;
    ReportRow row;  // kept, barcode and thumbnail (the page's name is the caller's)
};

// Where a page stands in the report, and what its caller found wrong with
// the input before writing it.
struct DOROVODOZ_API ReportPageContext {
    // The page's name in the report folder ("run1.fsa.html", "r1/A01.fsa.html"):
    // its folders say how far up the index and the shared files are.
    std::string page;
    // What failed for the input before its page (the dump, the sizing), in
    // the order met. The page shows them, with what it could not read
    // itself, as the input's status.
    std::vector<std::string> failures;
    // The input's qPCR results, when it was analysed: a plate's page shows
    // them beside its wells; an RDML file's page (WriteQpcrPage) is made of
    // them. Null: none.
    const QpcrResult* qpcr = nullptr;
    // The input's melt results and relative quantities, when it was
    // analysed for them: the page shows the melt plot and the RQ chart
    // beside the amplification results. Null: none.
    const QpcrMeltResult* melt = nullptr;
    const QpcrRqResult* rq = nullptr;
    // The input's genotype calls, when it was called for them: a plate's
    // page shows the cluster plots and colours its map by call. Null: none.
    const QpcrGenotypeResult* genotypes = nullptr;
};

// The page of a trace file: title, the channels (analysed and raw, as
// base64 of little-endian 16-bit samples), the base calls with positions,
// qualities and the range quality trimming keeps (modified Mott, cut-off
// 0.05, 20 bases or fewer kept whole), and every entry with the start of
// its value. The selection, when given, limits the entries and channels.
// With a fragment sizing, the page says how it went and, when it
// succeeded, the chromatogram gets a base-pair axis.
DOROVODOZ_API ReportPageResult WriteTracePage(const char* path, COutputSink& out,
                                              const ExportOptions& options = ExportOptions(),
                                              const SizingResult* sizing = nullptr,
                                              const ReportPageContext& context = ReportPageContext());

// The page of a plate document: header, wells with their detector tasks,
// detectors, markers, required dyes and calibration. With the document's
// qPCR results (context.qpcr), the amplification plot (linear or log, the
// thresholds, a click on a well of the map highlights its curves and a
// click on a curve its well) and each target's standard curve with its
// equation, R² and efficiency; without scripts, the Cq of each well and
// the standard curves as text. With melt results (context.melt), the melt
// plot (the derivative or the fluorescence against the temperature, the
// main peaks' Tm marked, a click on a well or a curve highlighting the
// well as the amplification plot does) and the peaks as text; with
// relative quantities (context.rq), a bar chart per target on a log axis,
// the samples side by side with their 95 % intervals and the calibrator at
// 1, and the rows without a quantity listed with their flags. With genotype
// calls (context.genotypes), per marker the cluster plot and a choice to
// colour the plate map by its calls: a click on a point pins its well on
// the map, a click on a well marks its point, each saying the well's
// sample, call, confidence and stored call; without scripts, the calls as
// text.
DOROVODOZ_API ReportPageResult WritePlatePage(const char* path, COutputSink& out,
                                              const ReportPageContext& context = ReportPageContext());

// The page of an input known only by its qPCR results (an RDML file):
// context.qpcr (and context.melt and context.rq), drawn as a plate's page
// draws them, with a plate map of the wells by target for each run whose
// wells have plate places. It never reads the file: path names the input.
// Melt results without amplification results (a file of melt curves
// alone) show as melt results beside no amplification curves. No results
// given: status -1 and no page. A failed analysis gets a page that says
// why, its failure as the page's damage.
DOROVODOZ_API ReportPageResult WriteQpcrPage(const char* path, COutputSink& out, const ReportPageContext& context);

// One input in the index. Numbers below 0 and empty texts of the summary
// are unknown.
struct DOROVODOZ_API ReportIndexRow {
    std::string path;    // the input as given
    std::string kind;    // "trace", "plate" or "unknown"
    std::string status;  // "ok" or what failed
    SummaryRow summary;
    ReportRow report;
};

// The index of a batch: the counts and one table row per input, linked to
// its page when it has one. skipped counts the files left out.
DOROVODOZ_API void WriteReportIndexPage(const std::vector<ReportIndexRow>& rows, size_t skipped, COutputSink& out);

// The script and the style sheet the pages load, as the library holds them.
DOROVODOZ_API const std::string& ReportScript();      // report.js
DOROVODOZ_API const std::string& ReportStyleSheet();  // report.css

// Writes report.js and report.css into folder (which must exist), each
// whole or not at all. 0, or the error number with *failure (when given)
// naming the file and what happened.
DOROVODOZ_API int WriteReportAssets(const std::string& folder, std::string* failure = nullptr);

// The name of a file in the report folder as a relative link: every byte
// but letters, digits, '-', '.', '_', '~' and the '/' between folders
// percent-encoded ("run 1#.fsa.html" gives "run%201%23.fsa.html",
// "r1/A01.fsa.html" stays), so a name never reads as a scheme, a query, a
// fragment or a path from the root.
DOROVODOZ_API std::string ReportLink(const std::string& fileName);

#endif
