// tracelet: dumps trace files and plate documents as text and XML, and
// exports them for analysis (sequences, SCF, tables, JSON, a summary).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dorovodoz/dorovodoz.h"

#include "catalog_run.h"
#include "make_plate.h"
#include "progress.h"
#include "say.h"
#include "summary_file.h"

#ifndef TRACELET_VERSION
#define TRACELET_VERSION "unknown"
#endif

namespace {

enum OptionId {
    OPT_HELP = 0,
    OPT_VERBOSE = 1,
    OPT_SILENT = 2,
    OPT_TEXT = 3,
    OPT_XML = 4,
    OPT_HEADER = 5,
    OPT_INPUT = 6,
    OPT_OUTDIR = 7,
    OPT_CHARS = 8,
    OPT_REPORT = 9,
    OPT_FEATURES = 10,
    OPT_VERSION = 11,
    OPT_FASTQ = 12,
    OPT_FASTA = 13,
    OPT_TRIM = 14,
    OPT_SCF = 15,
    OPT_TSV = 16,
    OPT_JSON = 17,
    OPT_SUMMARY = 18,
    OPT_TAGS = 19,
    OPT_PICTURE = 20,
    OPT_JOBS = 21,
    OPT_TIMEOUT = 22,
    OPT_HTML = 23,
    OPT_PEAKS = 24,
    OPT_BINS = 25,
    OPT_SIZE_STANDARD = 26,
    OPT_STANDARD_DYE = 27,
    OPT_SIZING = 28,
    OPT_PEAK_HEIGHT = 29,
    OPT_PEAK_FRACTION = 30,
    OPT_MIN_QUALITY = 31,
    OPT_SECOND_ALLELE = 32,
    OPT_RDML = 33,
    OPT_MAKE_PLATE = 34,
    OPT_PLATE = 35,
    OPT_RUN = 36,
    OPT_CATALOG = 37,
    OPT_CATALOG_ENTRIES = 38,
    OPT_VERIFY = 39,
    OPT_RECURSIVE = 40,
    OPT_MERGE = 41,
};

// The options, in the order the help lists them. The parser's table, the
// usage line and the help text are all made from this one.
struct OptionEntry {
    OptionId id;
    const char* names[4];  // the spellings, the first ones filled
    ESOArgType argType;
    const char* argName;  // shown after the names, or null
    const char* argWord;  // what the argument is, for "requires a ..."
    const char* help;     // lines separated by '\n'
};

const OptionEntry kOptionEntries[] = {
    {OPT_INPUT,
     {"-i"},
     ARG_SEPARATE,
     "FILE",
     "file",
     "an input file; more files and wildcard patterns may follow,\nwith or without -i"},
    {OPT_TEXT, {"-t"}, ARG_NONE, nullptr, nullptr, "write the text form to BASE.txt"},
    {OPT_XML, {"-x"}, ARG_NONE, nullptr, nullptr, "write the XML form to BASE.xml"},
    {OPT_VERBOSE, {"-v"}, ARG_NONE, nullptr, nullptr, "verbose: describe every tag"},
    {OPT_SILENT,
     {"-s"},
     ARG_NONE,
     nullptr,
     nullptr,
     "silent: no dump, report, feature table, progress or notes on\nthe console; failures are still told on standard "
     "error, and an\nexport sent to standard output (=-, --summary -) still goes there"},
    {OPT_HEADER, {"-l"}, ARG_NONE, nullptr, nullptr, "dump the file header as well"},
    {OPT_CHARS,
     {"-c"},
     ARG_NONE,
     nullptr,
     nullptr,
     "show character data that is not all printable as characters\nin the text form ('.' for the others)"},
    {OPT_REPORT,
     {"-r"},
     ARG_NONE,
     nullptr,
     nullptr,
     "print the structured report of the instrument's tags (numbered\nsections) instead of the generic dump; "
     "text only: with -x the\nXML file holds just the properties"},
    {OPT_FEATURES,
     {"-f"},
     ARG_NONE,
     nullptr,
     nullptr,
     "after the dump, print the feature table (FTab, Feat, FVoc) to\nthe console and, with -t, to BASE.txt"},
    {OPT_OUTDIR,
     {"-o"},
     ARG_SEPARATE,
     "DIR",
     "folder",
     "write the output files into DIR (created if missing);\nBASE is DIR/<input file name>, else the input path "
     "itself"},
    {OPT_PICTURE,
     {"-g"},
     ARG_NONE,
     nullptr,
     nullptr,
     "draw BASE.svg: a trace's chromatogram (channels, base calls,\nqualities) or a plate's map of wells"},
    {OPT_FASTQ,
     {"--fastq"},
     ARG_OPTIONAL,
     nullptr,
     nullptr,
     "write the base calls and their qualities to BASE.fastq\n(--fastq=- to standard output)"},
    {OPT_FASTA, {"--fasta"}, ARG_OPTIONAL, nullptr, nullptr, "write the base calls to BASE.fasta (--fasta=- likewise)"},
    {OPT_TRIM,
     {"--trim"},
     ARG_NONE,
     nullptr,
     nullptr,
     "with --fastq or --fasta: keep the range that quality trimming\n(modified Mott, cut-off 0.05) keeps; "
     "the record says which"},
    {OPT_SCF, {"--scf"}, ARG_NONE, nullptr, nullptr, "write the channels and base calls as BASE.scf (SCF 3.00)"},
    {OPT_TSV,
     {"--tsv"},
     ARG_NONE,
     nullptr,
     nullptr,
     "write the channel table (one row per scan) to BASE.tsv and the\nbase calls to BASE.calls.tsv; for a plate, "
     "the wells table\n(row and column counted from 1) to BASE.tsv"},
    {OPT_JSON,
     {"--json"},
     ARG_OPTIONAL,
     nullptr,
     nullptr,
     "write every entry (a plate: its header and sections) as JSON\nto BASE.json (--json=- to standard output, "
     "one line per file)"},
    {OPT_SUMMARY,
     {"--summary"},
     ARG_SEPARATE,
     "FILE",
     "file",
     "write one tab-separated row per input (path, kind, status, ...)\nto FILE as the batch goes ('-': standard "
     "output)"},
    {OPT_HTML,
     {"--html"},
     ARG_SEPARATE,
     "DIR",
     "folder",
     "write a report for a browser into DIR (created if missing):\na page per input, DIR/<input file name>.html, "
     "and at the end\nof the run DIR/index.html (a row per input, failed ones too),\nreport.js and report.css"},
    {OPT_CATALOG,
     {"--catalog"},
     ARG_SEPARATE,
     "FILE",
     "file",
     "store the summary of every input in the catalog FILE (SQLite,\ncreated when missing); a file whose size and "
     "time are unchanged\nis not read again, a catalogued file gone from a folder walked\nbecomes missing; the "
     "run ends with the counts"},
    {OPT_CATALOG_ENTRIES,
     {"--catalog-entries"},
     ARG_NONE,
     nullptr,
     nullptr,
     "with --catalog: store every directory entry of a trace too"},
    {OPT_VERIFY,
     {"--verify"},
     ARG_NONE,
     nullptr,
     nullptr,
     "with --catalog: compare the content's hash of a file whose size\nand time are unchanged"},
    {OPT_RECURSIVE,
     {"-R"},
     ARG_NONE,
     nullptr,
     nullptr,
     "with --catalog: walk the folders named, and a pattern's folder,\nwith all their subfolders"},
    {OPT_MERGE,
     {"--merge"},
     ARG_NONE,
     nullptr,
     nullptr,
     "with --catalog: merge the catalogs named (the FILE words) into\nthe catalog FILE instead of reading files; a "
     "file catalogued in\nseveral keeps its latest record"},
    {OPT_RDML,
     {"--rdml"},
     ARG_NONE,
     nullptr,
     nullptr,
     "write a plate document's setup as RDML 1.3 to BASE.rdml (dyes,\ntargets, samples, a react per used well; no "
     "readings)"},
    {OPT_MAKE_PLATE,
     {"--make-plate"},
     ARG_SEPARATE,
     "SOURCE",
     "sample sheet or RDML file",
     "make the plate document named by the one FILE (.qdt: a\ntemplate, .qdx: a document without readings) from "
     "a sample\nsheet (tab- or comma-separated: well, sample, detector,\nreporter, quencher, task, quantity) or "
     "from an RDML run"},
    {OPT_PLATE, {"--plate"}, ARG_SEPARATE, "96|384", "number of wells", "with --make-plate: the plate's wells"},
    {OPT_RUN,
     {"--run"},
     ARG_SEPARATE,
     "ID",
     "run id",
     "with --make-plate from RDML: the run to take (default: the\nfirst)"},
    {OPT_PEAKS,
     {"--peaks"},
     ARG_NONE,
     nullptr,
     nullptr,
     "size the fragments of a trace: find the peaks of every dye, match\nthe size standard's ladder and write the "
     "peak table (dye, scan,\nsize in bp, height, area, width, ladder fragment, flags) to\nBASE.peaks.tsv; a ladder "
     "mostly not found fails the input"},
    {OPT_BINS,
     {"--bins"},
     ARG_SEPARATE,
     "FILE",
     "file",
     "call alleles against the panel FILE (tab-separated: marker, dye,\nallele, min_bp, max_bp) into "
     "BASE.alleles.tsv"},
    {OPT_SIZE_STANDARD,
     {"--size-standard"},
     ARG_SEPARATE,
     "NAME|FILE",
     "size standard",
     "the ladder: ladder500-16 (the default), ladder600-36,\nladder1200-68, or a file of lengths in bp, one per "
     "line ('#'\ncomments)"},
    {OPT_STANDARD_DYE,
     {"--standard-dye"},
     ARG_SEPARATE,
     "N",
     "dye number",
     "the dye (1-5) that carries the size standard (default: the\nfile's last dye)"},
    {OPT_SIZING,
     {"--sizing"},
     ARG_SEPARATE,
     "METHOD",
     "sizing method",
     "local_southern (the default: a curve through the nearest ladder\nfragments) or cubic (one least-squares "
     "cubic)"},
    {OPT_PEAK_HEIGHT,
     {"--peak-height"},
     ARG_SEPARATE,
     "N",
     "height",
     "the least height of a peak above the baseline (default 50)"},
    {OPT_PEAK_FRACTION,
     {"--peak-fraction"},
     ARG_SEPARATE,
     "F",
     "fraction",
     "the least height of a peak as a fraction of its dye's tallest\n(default 0.02)"},
    {OPT_MIN_QUALITY,
     {"--min-quality"},
     ARG_SEPARATE,
     "Q",
     "quality",
     "the sizing quality (0 to 1) below which sizing fails (default 0.5)"},
    {OPT_SECOND_ALLELE,
     {"--second-allele"},
     ARG_SEPARATE,
     "F",
     "fraction",
     "a marker's second peak is called when it is at least this\nfraction of the tallest's height (default 0.3)"},
    {OPT_TAGS,
     {"-T"},
     ARG_SEPARATE,
     "LIST",
     "list of tags",
     "dump and export only the entries named, e.g. DATA,PBAS.2,SMPL\n(a name alone keeps every number)"},
    {OPT_JOBS,
     {"-j"},
     ARG_OPTIONAL,
     "N",
     "number",
     "convert with up to N worker processes (no N or 0: one per\nprocessor; default 1); outputs are the same, the "
     "console\n"
     "shows each file's block in input order"},
    {OPT_TIMEOUT,
     {"--timeout"},
     ARG_SEPARATE,
     "SECONDS",
     "number of seconds",
     "count an input as failed when its conversion takes longer than\nSECONDS (each input then runs in a worker "
     "process, whatever -j\nis; with -j alone the limit is 300; 0: no limit)"},
    {OPT_VERSION, {"--version"}, ARG_NONE, nullptr, nullptr, "print the name and version"},
    {OPT_HELP, {"-h", "--help", "-?", "-help"}, ARG_NONE, nullptr, nullptr, "show this help"},
};

const OptionEntry* EntryOf(int id) {
    for (const OptionEntry& entry : kOptionEntries)
        if (entry.id == id) return &entry;
    return nullptr;
}

// The parser's table: every spelling of every option, ending with id -1.
std::vector<SOption> OptionTable() {
    std::vector<SOption> table;
    for (const OptionEntry& entry : kOptionEntries)
        for (const char* name : entry.names)
            if (name) table.push_back({entry.id, name, entry.argType});
    table.push_back({-1, nullptr, ARG_NONE});
    return table;
}

// What follows an option's name in the usage line and the help.
std::string ArgumentText(const OptionEntry& entry) {
    if (entry.argType == ARG_OPTIONAL) return entry.argName ? std::string(" [") + entry.argName + "]" : "[=-]";
    return entry.argName ? std::string(" ") + entry.argName : std::string();
}

std::string UsageLine() {
    std::string line = "Usage: tracelet";
    for (const OptionEntry& entry : kOptionEntries) {
        if (entry.id == OPT_INPUT) continue;
        line += std::string(" [") + entry.names[0] + ArgumentText(entry) + "]";
    }
    return line + " [-i] FILE|PATTERN ... [-- FILE ...]\n";
}

std::string HelpText() {
    constexpr size_t kColumn = 18;  // where the explanations start
    std::string text =
        "\n"
        "Dumps trace files (every entry: name, number, type, count, size, values)\n"
        "and plate documents (.qdx, .qdt: header, wells, detectors, markers, dyes,\n"
        "calibration and every other item) to the console and, on request, to\n"
        "BASE.txt and BASE.xml. -r, -f and -c concern trace files only.\n"
        "With a picture or an export (-g, --fastq, --fasta, --scf, --tsv, --json,\n"
        "--summary, --html, --rdml, --peaks, --bins) the dump is made only when -t, -x, -r or -f asks for it,\nand "
        "it stays off the console when an export writes to standard output.\n"
        "\n";
    for (const OptionEntry& entry : kOptionEntries) {
        std::string names = "  ";
        for (const char* name : entry.names) {
            if (!name) break;
            if (names.size() > 2) names += ", ";
            names += name;
        }
        names += ArgumentText(entry);
        names += names.size() + 2 <= kColumn ? std::string(kColumn - names.size(), ' ') : std::string(3, ' ');
        std::string indent(kColumn, ' ');
        const char* line = entry.help;
        text += names;
        while (true) {
            const char* end = std::strchr(line, '\n');
            text.append(line, end ? static_cast<size_t>(end - line) : std::strlen(line));
            text += '\n';
            if (!end) break;
            line = end + 1;
            text += indent;
        }
    }
    text +=
        "  --              the words that follow are files as they stand, even with '-',\n"
        "                  '*' or '?'\n"
        "\n"
        "Each file is known by its first bytes, whatever its name. Patterns ('*',\n"
        "'?') are expanded by tracelet; quote them. A match that is neither a trace\n"
        "file nor a plate document is skipped (and counted). Each output appears\n"
        "whole or not at all. A failed input keeps the outputs it completed, before\n"
        "or after the failure (a dump cut short holds the entries read before the\n"
        "fault); an input that cannot be opened, or is of neither kind, leaves none.\n"
        "\n"
        "Exit status: 0 when every input was dumped, 1 for a usage error,\n"
        "2 when at least one input (or the output folder) failed.\n";
    return text;
}

// A usage error: the message and the usage line on standard error.
int UsageError(const std::string& message) {
    std::fprintf(stderr, "tracelet: %s\n%s", message.c_str(), UsageLine().c_str());
    return 1;
}

// A number in [low, high] from an option's value; false when it is not one.
bool ReadNumber(const char* word, double low, double high, double* value) {
    char* end = nullptr;
    double v = std::strtod(word, &end);
    if (end == word || *end != '\0' || !(v >= low && v <= high)) return false;
    *value = v;
    return true;
}

// A word of decimal digits only.
bool IsNumber(std::string_view word) {
    return !word.empty() && word.size() <= 9 && word.find_first_not_of("0123456789") == std::string_view::npos;
}

bool HasWildcard(const std::string& word) { return word.find_first_of("*?") != std::string::npos; }

// What the command line asks of the run besides the jobs' own options.
struct RunSettings {
    std::string summary;          // the summary file, "-" for standard output
    std::string html;             // the report folder
    int jobs = 1;                 // worker processes; 1: all in this process
    double timeoutSeconds = 300;  // per input, with workers
    bool timeoutGiven = false;    // --timeout: every input runs under it
    std::string bins;             // the allele panel
    std::string sizeStandard;     // a built-in standard's name or a file of lengths
    std::string makePlate;        // --make-plate: the sheet or RDML file
    int plateWells = 0;           // its plate: 96 or 384; 0: as the source needs
    std::string runId;            // its RDML run; empty: the first
    std::string catalog;          // --catalog: the database
    bool catalogEntries = false, verify = false, recursive = false, merge = false;
    bool sizingOptionGiven = false;  // one of the sizing options, which need --peaks or --bins
};

// Converts the inputs and counts what failed and what was skipped.
struct Tally {
    int failed = 0;
    int skipped = 0;
};

// Converts the inputs; with a report, keeps each result for the index.
Tally Convert(const std::vector<ConvertJob>& jobs, const RunSettings& run, SummaryFile& summary,
              std::vector<ConvertResult>* results) {
    const size_t count = jobs.size();
    const bool silent = !jobs.empty() && jobs.front().options.silent;
    const bool timeoutAlways = run.timeoutGiven && run.timeoutSeconds > 0;
    const bool inWorkers = (run.jobs > 1 && count > 1) || (timeoutAlways && count > 0);
    // In one process each input is announced before it is converted; with
    // workers, on a terminal, one progress line stands for them.
    const bool perFileLines = count > 1 && !silent && !(inWorkers && DzStderrIsTerminal());
    Progress progress(count, inWorkers && count > 1 && !silent && DzStderrIsTerminal());
    Tally tally;

    ConvertRunOptions options;
    options.workers = run.jobs;
    options.timeoutSeconds = run.timeoutSeconds;
    options.timeoutAlways = timeoutAlways;
    options.tickMilliseconds = progress.On() ? 500 : 0;
    options.starting = [&](size_t i, bool output) {
        if (perFileLines || output) progress.Clear();
        if (perFileLines) std::fprintf(stderr, "[%zu/%zu] %s\n", i + 1, count, jobs[i].input.c_str());
    };
    options.finished = [&](size_t, ConvertResult& result) {
        if (result.status == ConvertStatus::Skipped) {
            ++tally.skipped;
        } else {
            bool ok = result.Ok();
            if (result.summarized && !summary.Put(SummaryLine(result.summary))) ok = false;
            if (!ok) ++tally.failed;
        }
        if (results) results->push_back(std::move(result));
        progress.Redraw();
    };
    options.progress = [&](size_t done, size_t failed) { progress.Update(done, failed); };
    options.tick = [&] { progress.Redraw(); };
    RunConvertJobs(jobs, options);
    progress.Finish();
    return tally;
}

}  // namespace

int main(int argc, char** argv) {
    // "-j N" and "-jN" are read as "-j=N": the parser takes an optional
    // value only when it is joined.
    std::vector<std::string> joined;
    for (int i = 0; i < argc; ++i) {
        std::string word = argv[i];
        if (word == "--") {
            for (; i < argc; ++i) joined.emplace_back(argv[i]);
            break;
        }
        if (word == "-j" && i + 1 < argc && IsNumber(argv[i + 1])) {
            joined.push_back("-j=" + std::string(argv[++i]));
        } else if (word.size() > 2 && word.compare(0, 2, "-j") == 0 && IsNumber(word.substr(2))) {
            joined.push_back("-j=" + word.substr(2));
        } else {
            joined.push_back(word);
        }
    }
    std::vector<char*> joinedArgs;
    for (std::string& word : joined) joinedArgs.push_back(word.data());
    joinedArgs.push_back(nullptr);
    argc = static_cast<int>(joined.size());
    argv = joinedArgs.data();

    ConvertOptions settings;
    settings.program = "tracelet";
    RunSettings run;
    std::vector<std::string> words;  // -i inputs first, in order, then the other words
    size_t inputOptions = 0;

    // "--" ends the options: what follows is files only.
    int optionWords = argc;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            optionWords = i;
            break;
        }
    }
    const std::vector<SOption> options = OptionTable();
    CSimpleOpt args(optionWords, argv, options.data(), OPTF_EXACT);
    while (args.Next()) {
        const SOption* option = nullptr;
        for (const SOption& o : options)
            if (o.text && std::strcmp(o.text, args.OptionText()) == 0) option = &o;
        switch (args.LastError()) {
            case OPTERR_NONE: break;
            case OPTERR_MISSING_ARG: {
                const OptionEntry* entry = option ? EntryOf(option->id) : nullptr;
                return UsageError(std::string("option ") + args.OptionText() + " requires a " +
                                  (entry && entry->argWord ? entry->argWord : "value"));
            }
            case OPTERR_UNEXPECTED_ARG: return UsageError(std::string("option takes no value: ") + args.OptionText());
            case OPTERR_ARG_NOT_SEPARATE:
                return UsageError(std::string("option ") + args.OptionText() + " takes its value as the next word");
            default: return UsageError(std::string("invalid option ") + args.OptionText());
        }
        switch (args.OptionId()) {
            case OPT_HELP:
                std::fputs(UsageLine().c_str(), stdout);
                std::fputs(HelpText().c_str(), stdout);
                return std::fflush(stdout) == 0 ? 0 : 2;
            case OPT_VERSION: std::printf("tracelet %s\n", TRACELET_VERSION); return std::fflush(stdout) == 0 ? 0 : 2;
            case OPT_VERBOSE: settings.verbose = 1; break;
            case OPT_SILENT: settings.silent = 1; break;
            case OPT_TEXT: settings.text = 1; break;
            case OPT_XML: settings.xml = 1; break;
            case OPT_HEADER: settings.header = 1; break;
            case OPT_CHARS: settings.chars = 1; break;
            case OPT_REPORT: settings.report = 1; break;
            case OPT_FEATURES: settings.features = 1; break;
            case OPT_OUTDIR: settings.outputDirectory = args.OptionArg(); break;
            case OPT_FASTQ:
            case OPT_FASTA:
            case OPT_JSON: {
                const char* value = args.OptionArg();
                if (value && std::strcmp(value, "-") != 0)
                    return UsageError(std::string("option ") + args.OptionText() + " takes no value but '-' (" + value +
                                      ")");
                OutputTarget target = value ? OutputTarget::Stdout : OutputTarget::File;
                (args.OptionId() == OPT_FASTQ   ? settings.fastq
                 : args.OptionId() == OPT_FASTA ? settings.fasta
                                                : settings.json) = target;
                break;
            }
            case OPT_TRIM: settings.trim = true; break;
            case OPT_JOBS: {
                const char* value = args.OptionArg();
                if (value && !IsNumber(value))
                    return UsageError(std::string("-j takes a number of worker processes (") + value + ")");
                long n = value ? std::strtol(value, nullptr, 10) : 0;
                run.jobs = n <= 0 ? DzProcessorCount() : static_cast<int>(std::min(n, 256L));
                break;
            }
            case OPT_TIMEOUT: {
                char* end = nullptr;
                double seconds = std::strtod(args.OptionArg(), &end);
                if (end == args.OptionArg() || *end != '\0' || !(seconds >= 0) || seconds > 1e7)
                    return UsageError(std::string("--timeout takes a number of seconds (") + args.OptionArg() + ")");
                run.timeoutSeconds = seconds;
                run.timeoutGiven = true;
                break;
            }
            case OPT_PICTURE: settings.picture = true; break;
            case OPT_SCF: settings.scf = true; break;
            case OPT_TSV: settings.tsv = true; break;
            case OPT_SUMMARY: run.summary = args.OptionArg(); break;
            case OPT_HTML:
                if (*args.OptionArg() == '\0') return UsageError("option --html requires a folder");
                run.html = args.OptionArg();
                break;
            case OPT_CATALOG:
                if (*args.OptionArg() == '\0') return UsageError("option --catalog requires a file");
                run.catalog = args.OptionArg();
                break;
            case OPT_CATALOG_ENTRIES: run.catalogEntries = true; break;
            case OPT_VERIFY: run.verify = true; break;
            case OPT_RECURSIVE: run.recursive = true; break;
            case OPT_MERGE: run.merge = true; break;
            case OPT_RDML: settings.rdml = true; break;
            case OPT_MAKE_PLATE: run.makePlate = args.OptionArg(); break;
            case OPT_PLATE: {
                std::string wells = args.OptionArg();
                if (wells != "96" && wells != "384") return UsageError("--plate takes 96 or 384 (" + wells + ")");
                run.plateWells = std::stoi(wells);
                break;
            }
            case OPT_RUN: run.runId = args.OptionArg(); break;
            case OPT_PEAKS: settings.peaks = true; break;
            case OPT_BINS: run.bins = args.OptionArg(); break;
            case OPT_SIZE_STANDARD:
                run.sizeStandard = args.OptionArg();
                run.sizingOptionGiven = true;
                break;
            case OPT_STANDARD_DYE: {
                double dye = 0;
                if (!ReadNumber(args.OptionArg(), 1, 5, &dye) || dye != static_cast<int>(dye))
                    return UsageError(std::string("--standard-dye takes a dye number from 1 to 5 (") +
                                      args.OptionArg() + ")");
                settings.sizing.standardDye = static_cast<int>(dye);
                run.sizingOptionGiven = true;
                break;
            }
            case OPT_SIZING: {
                std::string method = args.OptionArg();
                if (method == SizingMethodName(SizingMethod::LocalSouthern))
                    settings.sizing.method = SizingMethod::LocalSouthern;
                else if (method == SizingMethodName(SizingMethod::Cubic))
                    settings.sizing.method = SizingMethod::Cubic;
                else
                    return UsageError("--sizing takes local_southern or cubic (" + method + ")");
                run.sizingOptionGiven = true;
                break;
            }
            case OPT_PEAK_HEIGHT:
            case OPT_PEAK_FRACTION:
            case OPT_MIN_QUALITY:
            case OPT_SECOND_ALLELE: {
                const int id = args.OptionId();
                double* target = id == OPT_PEAK_HEIGHT     ? &settings.sizing.peaks.minHeight
                                 : id == OPT_PEAK_FRACTION ? &settings.sizing.peaks.minFraction
                                 : id == OPT_MIN_QUALITY   ? &settings.sizing.minQuality
                                                           : &settings.secondAllele;
                const double high = id == OPT_PEAK_HEIGHT ? 32767 : 1;
                if (!ReadNumber(args.OptionArg(), 0, high, target))
                    return UsageError(std::string("option ") + args.OptionText() + " takes a number from 0 to " +
                                      (id == OPT_PEAK_HEIGHT ? "32767" : "1") + " (" + args.OptionArg() + ")");
                run.sizingOptionGiven = true;
                break;
            }
            case OPT_TAGS: {
                std::string refused;
                if (TagSelection::Parse(args.OptionArg(), &settings.selection, &refused) != 0)
                    return UsageError("-T: unknown tag name '" + refused + "'");
                break;
            }
            case OPT_INPUT: words.insert(words.begin() + static_cast<long>(inputOptions++), args.OptionArg()); break;
            default: break;
        }
    }
    for (int i = 0; i < args.FileCount(); ++i) words.emplace_back(args.Files()[i]);
    const size_t literalFrom = words.size();  // the words after "--" name files as they are
    for (int i = optionWords + 1; i < argc; ++i) words.emplace_back(argv[i]);
    if (!run.makePlate.empty()) {
        // A plate made from a sheet: the one word left is the document to write.
        if (words.size() != 1) return UsageError("--make-plate takes one output file, .qdt or .qdx");
        return RunMakePlate("tracelet", run.makePlate, words.front(), run.plateWells, run.runId, settings.silent != 0);
    }
    if (run.plateWells != 0 || !run.runId.empty()) return UsageError("--plate and --run go with --make-plate");
    if (words.empty()) return UsageError("no input file");
    if (settings.trim && settings.fastq == OutputTarget::None && settings.fasta == OutputTarget::None)
        return UsageError("--trim goes with --fastq or --fasta");
    int toStdout = (settings.fastq == OutputTarget::Stdout) + (settings.fasta == OutputTarget::Stdout) +
                   (settings.json == OutputTarget::Stdout) + (run.summary == "-");
    if (toStdout > 1) return UsageError("only one export can write to standard output");

    if (run.sizingOptionGiven && !settings.peaks && run.bins.empty())
        return UsageError("the sizing options go with --peaks or --bins");
    // The ladder and the panel are read once, before any input.
    if (!run.sizeStandard.empty()) {
        std::string why;
        if (!LoadSizeStandard(run.sizeStandard, &settings.sizing.standard, &why)) {
            Say(run.sizeStandard, why);
            return 2;
        }
    }
    if (!run.bins.empty()) {
        std::string why;
        if (!ReadBinPanel(run.bins, &settings.bins, &why)) {
            Say(run.bins, why);
            return 2;
        }
        if (settings.bins.empty()) {
            Say(run.bins, "the panel holds no bins");
            return 2;
        }
    }

    if (run.catalog.empty() && (run.catalogEntries || run.verify || run.recursive || run.merge))
        return UsageError("--catalog-entries, --verify, -R and --merge go with --catalog");
    if (run.merge) {
        std::string why;
        if (!MergeCatalogs(run.catalog, words, &why)) {
            std::fprintf(stderr, "tracelet: %s\n", why.c_str());
            return 2;
        }
        return 0;
    }
    if (!run.catalog.empty()) {
        if (!run.summary.empty() || !run.html.empty())
            return UsageError("--catalog stores the summaries: it goes without --summary and --html");
        CatalogRunArgs c;
        c.catalog = run.catalog;
        c.inputs = words;
        c.literalFrom = literalFrom;
        c.recursive = run.recursive;
        c.verify = run.verify;
        c.entries = run.catalogEntries;
        c.workers = run.jobs;
        c.timeoutSeconds = run.timeoutSeconds;
        c.timeoutGiven = run.timeoutGiven;
        c.silent = settings.silent != 0;
        c.progress = !settings.silent && DzStderrIsTerminal();
        c.base = settings;
        // The catalog keeps the peaks: no peak table beside every file of an archive.
        c.base.catalogPeaks = settings.peaks;
        c.base.peaks = false;
        DzEndCleanlyOnSignals();
        return RunCatalog(c);
    }

    settings.summary = !run.summary.empty();
    settings.stdoutTaken = run.summary == "-";
    settings.htmlDirectory = run.html;

    int unmatched = 0;  // patterns that matched nothing count as failed inputs
    // Each word expands on its own, so the inputs keep the order given and
    // the matches of one pattern are sorted among themselves. A plain name
    // is taken as it is; opening it says what is wrong with it. A match of
    // a pattern that is neither a trace file nor a plate document is
    // skipped.
    std::vector<ConvertJob> jobs;
    auto add = [&](std::string input, bool fromPattern) {
        ConvertJob job;
        job.input = std::move(input);
        job.options = settings;
        job.fromPattern = fromPattern;
        jobs.push_back(std::move(job));
    };
    for (size_t w = 0; w < words.size(); ++w) {
        const std::string& word = words[w];
        if (w >= literalFrom || !HasWildcard(word)) {
            add(word, false);
            continue;
        }
        CSimpleGlob matches(GLOBF_SKIP_DOTS | GLOBF_FILES_ONLY);
        int status = matches.Add(word.c_str());
        if (status == 0 && matches.FileCount() == 0) status = GLOBERR_NO_MATCH;
        if (status != 0) {
            Say(word, status == GLOBERR_NO_MATCH ? "no file matches" : "cannot expand the pattern (out of memory)");
            ++unmatched;
            continue;
        }
        for (int i = 0; i < matches.FileCount(); ++i) add(matches.File(i), true);
    }

    // No output may replace an input: such a run writes nothing.
    std::vector<std::string> runOutputs;
    if (!run.summary.empty() && run.summary != "-") runOutputs.push_back(run.summary);
    if (!run.html.empty())
        for (std::string& file : ReportFiles(run.html)) runOutputs.push_back(std::move(file));
    if (OutputInputClash clash; FindOutputThatIsAnInput(jobs, runOutputs, &clash)) {
        return UsageError((clash.output == run.summary ? "the summary " : "the output ") + clash.output +
                          " would replace the input " + clash.input + "; nothing was written");
    }

    if (!settings.outputDirectory.empty()) {
        if (int error = DzMakeFolders(settings.outputDirectory.c_str()); error != 0) {
            Say(settings.outputDirectory, std::string("cannot create the output folder: ") + DzStatusText(error));
            return 2;
        }
    }
    if (!run.html.empty()) {
        if (int error = DzMakeFolders(run.html.c_str()); error != 0) {
            Say(run.html, std::string("cannot create the report folder: ") + DzStatusText(error));
            return 2;
        }
    }

    // Interrupted, the run removes what it had begun and ends with 128 + the
    // signal; what is in place stays, and the summary lists what is done.
    DzEndCleanlyOnSignals();
    SummaryFile summary;
    if (!run.summary.empty() && !summary.Open(run.summary)) return 2;

    std::vector<ConvertResult> results;
    Tally tally = Convert(jobs, run, summary, run.html.empty() ? nullptr : &results);
    int failed = unmatched + tally.failed;
    if (!summary.Close() && failed == 0) ++failed;
    // The report's index, from every input's result, failed ones too. One
    // that cannot be written fails the run, not an input.
    bool indexFailed = false;
    if (!run.html.empty()) {
        std::string why;
        if (WriteReportIndex(results, run.html, &why) != 0) {
            Say(run.html, why);
            indexFailed = true;
        }
    }
    if (std::fflush(stdout) != 0 && failed == 0) {  // nothing reported it yet
        Say("standard output", DzStatusText(errno != 0 ? errno : EIO));
        ++failed;
    }
    if (tally.skipped > 0 && !settings.silent)
        std::fprintf(stderr,
                     tally.skipped == 1
                         ? "tracelet: skipped %d file that is neither a trace file nor a plate document\n"
                         : "tracelet: skipped %d files that are neither trace files nor plate documents\n",
                     tally.skipped);
    if (failed > 0) {
        int total = static_cast<int>(jobs.size()) - tally.skipped + unmatched;
        if (total > 1) std::fprintf(stderr, "tracelet: %d of %d inputs failed\n", failed, total);
        return 2;
    }
    return indexFailed ? 2 : 0;
}
