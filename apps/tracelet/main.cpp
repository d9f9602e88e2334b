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
#include "options.h"
#include "progress.h"
#include "say.h"
#include "summary_file.h"

#ifndef TRACELET_VERSION
// The version that --version prints when the build defines no TRACELET_VERSION.
#define TRACELET_VERSION "unknown"
#endif

namespace {

// A number in [low, high] from an option's value; false when it is not one.
bool ReadNumber(const char* word, double low, double high, double* value) {
    // strtod sets end to the first character it did not use: no digits leaves end at word, and
    // trailing text such as "0.5x" leaves *end nonzero, so both are refused.
    char* end = nullptr;
    double v = std::strtod(word, &end);
    // The range test is written negated so that a NaN, for which every comparison is false, is
    // refused too; "nan" parses but fails here.
    if (end == word || *end != '\0' || !(v >= low && v <= high)) return false;
    *value = v;
    return true;
}

// A word of decimal digits only.
bool IsNumber(std::string_view word) {
    // At most 9 digits keeps every accepted word below 1,000,000,000, so strtol into long and the
    // casts to int later cannot overflow; an empty word is no number.
    return !word.empty() && word.size() <= 9 && word.find_first_not_of("0123456789") == std::string_view::npos;
}

// Only '*' and '?' make a word a pattern; any other word, brackets included, is taken as a file
// name.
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
    bool force = false;           // --force: it may replace an existing document
    // Set by the first switch in the option loop; --make-plate then refuses the run, naming this
    // option.
    std::string notForMakePlate;  // the first option given that --make-plate does not take
    std::string catalog;          // --catalog: the database
    bool catalogEntries = false, verify = false, recursive = false, merge = false, reread = false;
    // Checked after all options are read, so the sizing options may come before or after --peaks
    // or --bins.
    bool sizingOptionGiven = false;   // one of the sizing options, which need --peaks or --bins
    std::string qpcrOptionGiven;      // the first of --baseline and --threshold, which need an analysis
    std::string rqOptionGiven;        // the first of --reference, --calibrator and --rq-efficiency
    bool minConfidenceGiven = false;  // --min-confidence, which needs --genotypes
};

// --baseline: "auto" or "START-END", cycles from 1 with START < END.
bool ReadBaseline(const std::string& word, QpcrOptions* options) {
    // Fills only the baseline fields; on false the caller refuses the command line, so partial
    // writes never matter.
    if (word == "auto") {
        options->baseline = QpcrOptions::Baseline::Auto;
        return true;
    }
    const size_t dash = word.find('-');
    // Both sides must be digits only, so "3-", "-5" and "a-9" fail, and a second dash as in
    // "1-2-3" makes the right side no number.
    if (dash == std::string::npos || !IsNumber(word.substr(0, dash)) || !IsNumber(word.substr(dash + 1))) return false;
    // strtol stops at the dash, so this reads START from the front of the word.
    const long start = std::strtol(word.c_str(), nullptr, 10);
    const long end = std::strtol(word.c_str() + dash + 1, nullptr, 10);
    // For example "5-3" and "4-4" are refused because END must be above START, "0-10" because
    // cycles count from 1, and an END above 1,000,000 is refused.
    if (start < 1 || end <= start || end > 1000000) return false;
    options->baseline = QpcrOptions::Baseline::Range;
    options->baselineStart = static_cast<int>(start);
    options->baselineEnd = static_cast<int>(end);
    return true;
}

// --threshold: "auto" or a finite number above 0.
bool ReadThreshold(const std::string& word, QpcrOptions* options) {
    if (word == "auto") {
        options->threshold = QpcrOptions::Threshold::Auto;
        return true;
    }
    double value = 0;
    // The upper bound 1e300 refuses "inf", and the separate test above 0 refuses 0, which
    // ReadNumber's range would let through.
    if (!ReadNumber(word.c_str(), 0, 1e300, &value) || !(value > 0)) return false;
    options->threshold = QpcrOptions::Threshold::Value;
    options->thresholdValue = value;
    return true;
}

// --reference: target names separated by commas, none of them empty.
bool ReadReferences(const std::string& word, std::vector<std::string>* references) {
    // The names are gathered apart first, so a word that is refused adds none of its names to the
    // list.
    std::vector<std::string> names;
    size_t from = 0;
    for (;;) {
        const size_t comma = word.find(',', from);
        names.push_back(word.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        // A piece between two commas, before a leading comma or after a trailing one is empty and
        // refuses the word; an empty word fails the same way.
        if (names.back().empty()) return false;
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    // Repeated --reference options add up, each name once: "GAPDH,ACTB,GAPDH" after an earlier
    // "ACTB" adds only GAPDH.
    for (const std::string& name : names)
        if (std::find(references->begin(), references->end(), name) == references->end()) references->push_back(name);
    return true;
}

// Converts the inputs and counts what failed and what was skipped.
struct Tally {
    int failed = 0;
    int skipped = 0;
};

// Converts the inputs; with a report, keeps each result for the index.
Tally Convert(const std::vector<ConvertJob>& jobs, const RunSettings& run, SummaryFile& summary,
              std::vector<ConvertResult>* results) {
    // Runs every job through RunConvertJobs, counting failures and skips through its finished
    // callback, and draws either per-input lines or one progress line.
    const size_t count = jobs.size();
    // Every job is built from the same settings, so the first job's silent flag stands for all of
    // them.
    const bool silent = !jobs.empty() && jobs.front().options.silent;
    const bool timeoutAlways = run.timeoutGiven && run.timeoutSeconds > 0;
    // Workers are used for more than one input with -j above 1, or for any input at all when a
    // positive timeout was given, since the timeout works only in a worker.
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
        // The progress line is erased before a per-input line or before a job that writes to the
        // terminal, so the two texts do not mix.
        if (perFileLines || output) progress.Clear();
        if (perFileLines) std::fprintf(stderr, "[%zu/%zu] %s\n", i + 1, count, jobs[i].input.c_str());
    };
    options.finished = [&](size_t, ConvertResult& result) {
        if (result.status == ConvertStatus::Skipped) {
            ++tally.skipped;
        } else {
            bool ok = result.Ok();
            // A summary line that cannot be written fails that input even when its conversion
            // succeeded.
            if (result.summarized && !summary.Put(SummaryLine(result.summary))) ok = false;
            if (!ok) ++tally.failed;
        }
        // The result is moved only after it was counted, because counting reads its status and
        // summary.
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

// Rewrites the arguments, then parses options, checks their combinations, and hands off to
// make-plate, merge, catalog or the plain conversion, each with its own exit status.
int main(int argc, char** argv) {
    // "-j N" and "-jN" are read as "-j=N": the parser takes an optional
    // value only when it is joined.
    std::vector<std::string> joined;
    for (int i = 0; i < argc; ++i) {
        std::string word = argv[i];
        // Everything from "--" on is copied unchanged, so "-j" or "-j4" there stays a file name.
        if (word == "--") {
            for (; i < argc; ++i) joined.emplace_back(argv[i]);
            break;
        }
        // "-j 4" becomes "-j=4" only when the next word is a number; in "-j input.ab1" the -j
        // stays bare and later means the processor count.
        if (word == "-j" && i + 1 < argc && IsNumber(argv[i + 1])) {
            joined.push_back("-j=" + std::string(argv[++i]));
        } else if (word.size() > 2 && word.compare(0, 2, "-j") == 0 && IsNumber(word.substr(2))) {
            joined.push_back("-j=" + word.substr(2));
        } else {
            joined.push_back(word);
        }
    }
    // These pointers point into the strings of joined, which must not change or go out of scope
    // while argv is used.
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
    // Only the words before the first "--" go to the option parser; optionWords is argc when there
    // is none.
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
        // The entry is looked up by text only so that a missing value can be named with its
        // argument word in the message; the last entry with that text wins.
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
        // A first pass over the option, only to note the first one that --make-plate does not
        // take.
        switch (args.OptionId()) {
            case OPT_MAKE_PLATE:
            case OPT_PLATE:
            case OPT_RUN:
            case OPT_FORCE:
            case OPT_OUTDIR:
            case OPT_SILENT:
            case OPT_INPUT: break;
            default:
                if (run.notForMakePlate.empty()) run.notForMakePlate = args.OptionText();
        }
        switch (args.OptionId()) {
            case OPT_HELP:
                std::fputs(UsageLine().c_str(), stdout);
                std::fputs(HelpText().c_str(), stdout);
                // A help or version text that could not be flushed to standard output ends with
                // exit 2.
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
                // These exports take either no value, writing a file, or "-", writing to standard
                // output; any other value is refused.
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
                // A bare -j or "-j=0" gives 0, which means as many workers as processors; larger
                // values are capped at 256.
                long n = value ? std::strtol(value, nullptr, 10) : 0;
                run.jobs = n <= 0 ? DzProcessorCount() : static_cast<int>(std::min(n, 256L));
                break;
            }
            case OPT_TIMEOUT: {
                char* end = nullptr;
                double seconds = std::strtod(args.OptionArg(), &end);
                // Zero seconds is accepted; Convert then sees no positive timeout and does not
                // force inputs into workers.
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
                // An empty value as in "--html=" is refused here, since an empty run.html means no
                // report.
                if (*args.OptionArg() == '\0') return UsageError("option --html requires a folder");
                run.html = args.OptionArg();
                break;
            case OPT_CATALOG:
                if (*args.OptionArg() == '\0') return UsageError("option --catalog requires a file");
                run.catalog = args.OptionArg();
                break;
            case OPT_CATALOG_ENTRIES: run.catalogEntries = true; break;
            case OPT_VERIFY: run.verify = true; break;
            case OPT_REREAD: run.reread = true; break;
            case OPT_RECURSIVE: run.recursive = true; break;
            case OPT_MERGE: run.merge = true; break;
            case OPT_RDML: settings.rdml = true; break;
            case OPT_CQ: settings.cq = true; break;
            case OPT_BASELINE:
                if (!ReadBaseline(args.OptionArg(), &settings.qpcr))
                    return UsageError(std::string("--baseline takes auto or START-END, cycles from 1 with START "
                                                  "before END (") +
                                      args.OptionArg() + ")");
                if (run.qpcrOptionGiven.empty()) run.qpcrOptionGiven = "--baseline";
                break;
            case OPT_THRESHOLD:
                if (!ReadThreshold(args.OptionArg(), &settings.qpcr))
                    return UsageError(std::string("--threshold takes auto or a number above 0 (") + args.OptionArg() +
                                      ")");
                if (run.qpcrOptionGiven.empty()) run.qpcrOptionGiven = "--threshold";
                break;
            case OPT_MELT: settings.melt = true; break;
            case OPT_RQ: settings.rq = true; break;
            case OPT_REFERENCE:
                if (!ReadReferences(args.OptionArg(), &settings.rqOptions.references))
                    return UsageError(std::string("--reference takes target names separated by commas (") +
                                      args.OptionArg() + ")");
                if (run.rqOptionGiven.empty()) run.rqOptionGiven = "--reference";
                break;
            case OPT_CALIBRATOR:
                // An empty calibrator is refused, so an empty string cannot be taken for a
                // calibrator given.
                if (*args.OptionArg() == '\0') return UsageError("option --calibrator requires a sample");
                settings.rqOptions.calibrator = args.OptionArg();
                if (run.rqOptionGiven.empty()) run.rqOptionGiven = "--calibrator";
                break;
            case OPT_RQ_EFFICIENCY: {
                double efficiency = 0;
                // The range starts at 1, and the test above 1 then refuses exactly 1.
                if (!ReadNumber(args.OptionArg(), 1, 10, &efficiency) || !(efficiency > 1))
                    return UsageError(std::string("--rq-efficiency takes a number above 1, at most 10 (") +
                                      args.OptionArg() + ")");
                settings.rqOptions.efficiency = efficiency;
                if (run.rqOptionGiven.empty()) run.rqOptionGiven = "--rq-efficiency";
                break;
            }
            case OPT_GENOTYPES: settings.genotypes = true; break;
            case OPT_MIN_CONFIDENCE:
                // Writes straight into the genotype options; a refused value ends the run before
                // they are used.
                if (!ReadNumber(args.OptionArg(), 0, 1, &settings.genotypeOptions.minConfidence))
                    return UsageError(std::string("--min-confidence takes a number from 0 to 1 (") + args.OptionArg() +
                                      ")");
                run.minConfidenceGiven = true;
                break;
            case OPT_MAKE_PLATE: run.makePlate = args.OptionArg(); break;
            case OPT_PLATE: {
                std::string wells = args.OptionArg();
                if (wells != "96" && wells != "384") return UsageError("--plate takes 96 or 384 (" + wells + ")");
                // Only "96" or "384" reach stoi, so it cannot throw.
                run.plateWells = std::stoi(wells);
                break;
            }
            case OPT_RUN: run.runId = args.OptionArg(); break;
            case OPT_FORCE: run.force = true; break;
            case OPT_PEAKS: settings.peaks = true; break;
            case OPT_BINS: run.bins = args.OptionArg(); break;
            case OPT_SIZE_STANDARD:
                run.sizeStandard = args.OptionArg();
                run.sizingOptionGiven = true;
                break;
            case OPT_STANDARD_DYE: {
                double dye = 0;
                // The dye must be a whole number from 1 to 5: "2.5" passes ReadNumber but fails
                // the integer test.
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
                // The four options share one reader: the pointer picks the field, and the upper
                // bound is 32767 for a peak height and 1 for the fractions.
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
            // Inputs named with -i come first, in the order given; inputOptions is the position
            // after the last of them.
            case OPT_INPUT: words.insert(words.begin() + static_cast<long>(inputOptions++), args.OptionArg()); break;
            default: break;
        }
    }
    for (int i = 0; i < args.FileCount(); ++i) words.emplace_back(args.Files()[i]);
    // Words at literalFrom and later came after "--" and are never expanded as patterns.
    const size_t literalFrom = words.size();  // the words after "--" name files as they are
    for (int i = optionWords + 1; i < argc; ++i) words.emplace_back(argv[i]);
    if (!run.makePlate.empty()) {
        // A plate made from a sheet: the one word left is the document to write.
        if (!run.notForMakePlate.empty()) return UsageError("--make-plate goes without " + run.notForMakePlate);
        // Besides the sheet named by --make-plate, exactly one word must remain: the document to
        // write.
        if (words.size() != 1) return UsageError("--make-plate takes one output file, .qdt or .qdx");
        MakePlateOptions plate;
        plate.plate = run.plateWells;
        plate.runId = run.runId;
        plate.overwrite = run.force;
        return RunMakePlate("tracelet", run.makePlate, words.front(), settings.outputDirectory, plate,
                            settings.silent != 0);
    }
    // These three options mean nothing without --make-plate, which returned above when given.
    if (run.plateWells != 0 || !run.runId.empty() || run.force)
        return UsageError("--plate, --run and --force go with --make-plate");
    if (words.empty()) return UsageError("no input file");
    if (settings.trim && settings.fastq == OutputTarget::None && settings.fasta == OutputTarget::None)
        return UsageError("--trim goes with --fastq or --fasta");
    // Each bool adds 0 or 1, so toStdout counts the exports aimed at standard output; two of them
    // would mix their texts.
    int toStdout = (settings.fastq == OutputTarget::Stdout) + (settings.fasta == OutputTarget::Stdout) +
                   (settings.json == OutputTarget::Stdout) + (run.summary == "-");
    if (toStdout > 1) return UsageError("only one export can write to standard output");

    if (run.sizingOptionGiven && !settings.peaks && run.bins.empty())
        return UsageError("the sizing options go with --peaks or --bins");
    if (!run.qpcrOptionGiven.empty() && !settings.cq && !settings.rdml && !settings.rq && !settings.melt)
        return UsageError(run.qpcrOptionGiven + " goes with --cq, --rq, --melt or --rdml");
    if (!run.rqOptionGiven.empty() && !settings.rq) return UsageError(run.rqOptionGiven + " goes with --rq");
    if (run.minConfidenceGiven && !settings.genotypes) return UsageError("--min-confidence goes with --genotypes");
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
        // A panel read without error but holding no bins could size nothing, so it ends the run.
        if (settings.bins.empty()) {
            Say(run.bins, "the panel holds no bins");
            return 2;
        }
    }

    // Checked before the merge and catalog branches, so these options never pass silently in a
    // plain run.
    if (run.catalog.empty() && (run.catalogEntries || run.verify || run.reread || run.recursive || run.merge))
        return UsageError("--catalog-entries, --verify, --reread, -R and --merge go with --catalog");
    // A merge takes only the catalog, the inputs and silence; conversion options given with it are
    // not passed on.
    if (run.merge) {
        CatalogRunArgs m;
        m.catalog = run.catalog;
        m.inputs = words;
        m.literalFrom = literalFrom;
        m.silent = settings.silent != 0;
        return RunCatalogMerge(m);
    }
    if (!run.catalog.empty()) {
        // The catalog holds each input's summary itself, so a summary file or report beside it is
        // refused.
        if (!run.summary.empty() || !run.html.empty())
            return UsageError("--catalog stores the summaries: it goes without --summary and --html");
        if (settings.melt || settings.rq)
            return UsageError("--catalog stores no melt or RQ tables: it goes without --melt and --rq");
        CatalogRunArgs c;
        c.catalog = run.catalog;
        c.inputs = words;
        c.literalFrom = literalFrom;
        c.recursive = run.recursive;
        c.verify = run.verify;
        c.reread = run.reread;
        c.entries = run.catalogEntries;
        c.workers = run.jobs;
        c.timeoutSeconds = run.timeoutSeconds;
        c.timeoutGiven = run.timeoutGiven;
        c.silent = settings.silent != 0;
        // The progress line is asked for only on a terminal and when not silent; CatalogRun also
        // needs workers or a timeout before it draws one.
        c.progress = !settings.silent && DzStderrIsTerminal();
        c.base = settings;
        // The catalog keeps the peaks: no peak table beside every file of an archive.
        c.base.catalogPeaks = settings.peaks;
        c.base.peaks = false;
        // ...and the qPCR results: no Cq tables either.
        c.base.catalogCq = settings.cq;
        c.base.cq = false;
        // ...and the genotype calls: no genotype tables.
        c.base.catalogGenotypes = settings.genotypes;
        c.base.genotypes = false;
        DzEndCleanlyOnSignals();
        return RunCatalog(c);
    }

    // The summary, standard output and report settings are set only on this path, after the
    // catalog branch returned, so catalog jobs never carry them.
    settings.summary = !run.summary.empty();
    settings.stdoutTaken = run.summary == "-";
    settings.htmlDirectory = run.html;

    // Added to the failures at the end, so a pattern with no match makes the run exit 2.
    int unmatched = 0;  // patterns that matched nothing count as failed inputs
    // Each word expands on its own, so the inputs keep the order given and
    // the matches of one pattern are sorted among themselves. A plain name
    // is taken as it is; opening it says what is wrong with it. A match of
    // a pattern that is neither a trace file nor a plate document is
    // skipped.
    std::vector<ConvertJob> jobs;
    // Each job gets its own copy of settings; fromPattern lets a match that is no trace or plate
    // be skipped instead of failed.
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
        // An expansion without error but without files is treated as no match, so the same message
        // and count apply.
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
    // "-" names standard output, not a file, so it cannot replace an input.
    if (!run.summary.empty() && run.summary != "-") runOutputs.push_back(run.summary);
    if (!run.html.empty())
        for (std::string& file : ReportFiles(run.html)) runOutputs.push_back(std::move(file));
    // Checked before any folder is made or any job runs, so a clash leaves everything as it was.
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
    // The summary is opened after the folders exist; on failure the run ends with 2.
    if (!run.summary.empty() && !summary.Open(run.summary)) return 2;

    std::vector<ConvertResult> results;
    // Results are kept only with --html, where the index needs them; otherwise nullptr spares
    // holding every result.
    Tally tally = Convert(jobs, run, summary, run.html.empty() ? nullptr : &results);
    int failed = unmatched + tally.failed;
    // A summary that fails to close adds a failure only when none was counted, so the run still
    // ends with 2.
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
    // Standard output is flushed last to catch a late write error; errno 0 is reported as EIO.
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
        // The total counts the inputs not skipped plus the patterns that matched nothing: 10 jobs,
        // 2 skipped and 1 unmatched pattern give "3 of 9 inputs failed".
        int total = static_cast<int>(jobs.size()) - tally.skipped + unmatched;
        if (total > 1) std::fprintf(stderr, "tracelet: %d of %d inputs failed\n", failed, total);
        return 2;
    }
    // A report index that could not be written fails the run without counting as a failed input.
    return indexFailed ? 2 : 0;
}
