// tracelet's options, in groups by task: one table per group, from which
// the parser's table, the usage line and the help are all made.
#ifndef TRACELET_OPTIONS_H
#define TRACELET_OPTIONS_H

#include <string>
#include <vector>

#include "dorovodoz/util/simple_opt.h"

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
    OPT_REREAD = 42,
    OPT_FORCE = 43,
    OPT_CQ = 44,
    OPT_BASELINE = 45,
    OPT_THRESHOLD = 46,
    OPT_MELT = 47,
    OPT_RQ = 48,
    OPT_REFERENCE = 49,
    OPT_CALIBRATOR = 50,
    OPT_RQ_EFFICIENCY = 51,
    OPT_GENOTYPES = 52,
    OPT_MIN_CONFIDENCE = 53,
};

// One option: its spellings, its argument and one line of help.
struct OptionEntry {
    OptionId id;
    const char* names[4];  // the spellings, the first ones filled
    ESOArgType argType;
    const char* argName;  // shown after the names, or null
    const char* argWord;  // what the argument is, for "requires a ..."
    const char* help;     // one line
};

// The options of one task.
struct OptionGroup {
    const char* title;
    std::vector<OptionEntry> entries;
};

// Every group, in the order the help lists them.
const std::vector<OptionGroup>& OptionGroups();

// The option of an id, or null.
const OptionEntry* EntryOf(int id);

// The parser's table: every spelling of every option, ending with id -1.
std::vector<SOption> OptionTable();

// "Usage: tracelet [-t] ... [-i] FILE|PATTERN ... [-- FILE ...]" and its
// newline: every option, in the order of the groups.
std::string UsageLine();

// What follows the usage line in the help: a few lines on what tracelet
// does, then each group under its title, one line per option.
std::string HelpText();

// The usage error: "tracelet: MESSAGE" and a pointer to the help on
// standard error; 1, the exit status of a usage error.
int UsageError(const std::string& message);

#endif
