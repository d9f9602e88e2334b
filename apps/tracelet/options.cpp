/*
 * Keeps one table of options, grouped as the help shows them, and derives three things from it:
 * the parser's table, the usage line and the help text. An option added to MakeGroups therefore
 * shows up in all three. OptionGroups builds the table once, on first use, and hands out
 * references into it, which EntryOf returns as pointers. UsageError prints a message and gives the
 * usage-error status.
 */
#include "options.h"

#include <cstdio>

namespace {

// The groups, in the order of the help; within a group, the order of the
// usage line.
std::vector<OptionGroup> MakeGroups() {
    // Each entry gives, in order: the id; its names, with the first one shown in the usage line;
    // the argument kind; the argument's placeholder, or nullptr; a further wording of the argument
    // that this file does not read; and the help line. OPT_INPUT is the first entry of the first
    // group. UsageLine skips it, and HelpText appends the "--" line after the group whose first
    // entry it is.
    return {
        {"Inputs and outputs",
         {
             {OPT_INPUT,
              {"-i"},
              ARG_SEPARATE,
              "FILE",
              "file",
              "an input; more files and patterns may follow, -i or not"},
             {OPT_OUTDIR, {"-o"}, ARG_SEPARATE, "DIR", "folder", "write the files into DIR, as DIR/<input name>.*"},
             {OPT_SILENT,
              {"-s"},
              ARG_NONE,
              nullptr,
              nullptr,
              "silent: no dump, progress or notes; failures still told"},
         }},
        {"Dump (text and XML)",
         {
             {OPT_TEXT, {"-t"}, ARG_NONE, nullptr, nullptr, "write the text form to BASE.txt"},
             {OPT_XML, {"-x"}, ARG_NONE, nullptr, nullptr, "write the XML form to BASE.xml"},
             {OPT_VERBOSE, {"-v"}, ARG_NONE, nullptr, nullptr, "verbose: describe every tag"},
             {OPT_HEADER, {"-l"}, ARG_NONE, nullptr, nullptr, "dump the file header as well"},
             {OPT_CHARS, {"-c"}, ARG_NONE, nullptr, nullptr, "show character data not all printable as characters"},
             {OPT_REPORT, {"-r"}, ARG_NONE, nullptr, nullptr, "the structured report of a trace's tags (text only)"},
             {OPT_FEATURES, {"-f"}, ARG_NONE, nullptr, nullptr, "after the dump, a trace's feature table"},
             {OPT_TAGS, {"-T"}, ARG_SEPARATE, "LIST", "list of tags", "only the entries named: DATA,PBAS.2,SMPL"},
         }},
        {"Exports",
         {
             {OPT_FASTQ,
              {"--fastq"},
              ARG_OPTIONAL,
              nullptr,
              nullptr,
              "base calls and qualities to BASE.fastq (=-: stdout)"},
             {OPT_FASTA, {"--fasta"}, ARG_OPTIONAL, nullptr, nullptr, "base calls to BASE.fasta (=-: standard output)"},
             {OPT_TRIM,
              {"--trim"},
              ARG_NONE,
              nullptr,
              nullptr,
              "with --fastq, --fasta: keep what quality trimming keeps"},
             {OPT_SCF, {"--scf"}, ARG_NONE, nullptr, nullptr, "channels and base calls to BASE.scf (SCF 3.00)"},
             {OPT_TSV, {"--tsv"}, ARG_NONE, nullptr, nullptr, "tables: BASE.tsv (channels or wells), BASE.calls.tsv"},
             {OPT_JSON, {"--json"}, ARG_OPTIONAL, nullptr, nullptr, "every entry or section to BASE.json (=-: stdout)"},
             {OPT_SUMMARY,
              {"--summary"},
              ARG_SEPARATE,
              "FILE",
              "file",
              "a row per input to FILE as the batch goes (-: stdout)"},
         }},
        {"Pictures and report",
         {
             {OPT_PICTURE, {"-g"}, ARG_NONE, nullptr, nullptr, "draw BASE.svg: a trace's chromatogram, a plate's map"},
             {OPT_HTML,
              {"--html"},
              ARG_SEPARATE,
              "DIR",
              "folder",
              "a report for a browser in DIR: a page per input, index"},
         }},
        {"Fragment sizing",
         {
             {OPT_PEAKS,
              {"--peaks"},
              ARG_NONE,
              nullptr,
              nullptr,
              "size a trace's peaks against its ladder: BASE.peaks.tsv"},
             {OPT_BINS, {"--bins"}, ARG_SEPARATE, "FILE", "file", "call alleles by the panel FILE: BASE.alleles.tsv"},
             {OPT_SIZE_STANDARD,
              {"--size-standard"},
              ARG_SEPARATE,
              "NAME|FILE",
              "size standard",
              "the ladder (default ladder500-16) or a file"},
             {OPT_STANDARD_DYE,
              {"--standard-dye"},
              ARG_SEPARATE,
              "N",
              "dye number",
              "the ladder's dye, 1-5 (default: the last)"},
             {OPT_SIZING, {"--sizing"}, ARG_SEPARATE, "METHOD", "sizing method", "local_southern (default) or cubic"},
             {OPT_PEAK_HEIGHT, {"--peak-height"}, ARG_SEPARATE, "N", "height", "a peak's least height (default 50)"},
             {OPT_PEAK_FRACTION,
              {"--peak-fraction"},
              ARG_SEPARATE,
              "F",
              "fraction",
              "a peak's least share of its dye's tallest (default 0.02)"},
             {OPT_MIN_QUALITY,
              {"--min-quality"},
              ARG_SEPARATE,
              "Q",
              "quality",
              "the least sizing quality, 0-1 (default 0.5)"},
             {OPT_SECOND_ALLELE,
              {"--second-allele"},
              ARG_SEPARATE,
              "F",
              "fraction",
              "a second allele's least height share (default 0.3)"},
         }},
        {"qPCR",
         {
             {OPT_CQ, {"--cq"}, ARG_NONE, nullptr, nullptr, "Cq, quantities: BASE.cq.tsv, .curves.tsv, .stdcurve.tsv"},
             {OPT_BASELINE,
              {"--baseline"},
              ARG_SEPARATE,
              "auto|START-END",
              "baseline (auto or START-END)",
              "the baseline's cycles (default: as stored)"},
             {OPT_THRESHOLD,
              {"--threshold"},
              ARG_SEPARATE,
              "auto|VALUE",
              "threshold (auto or a value)",
              "the threshold (default: as stored)"},
             {OPT_MELT, {"--melt"}, ARG_NONE, nullptr, nullptr, "melt peaks, Tm: BASE.melt.tsv, BASE.meltcurves.tsv"},
             {OPT_RQ, {"--rq"}, ARG_NONE, nullptr, nullptr, "relative quantities (ddCq) to BASE.rq.tsv"},
             {OPT_REFERENCE,
              {"--reference"},
              ARG_SEPARATE,
              "TARGET,...",
              "list of reference targets",
              "with --rq: the reference targets (default: as stored)"},
             {OPT_CALIBRATOR,
              {"--calibrator"},
              ARG_SEPARATE,
              "SAMPLE",
              "sample",
              "with --rq: the calibrator sample (default: as stored)"},
             {OPT_RQ_EFFICIENCY,
              {"--rq-efficiency"},
              ARG_SEPARATE,
              "E",
              "number",
              "with --rq: E for all targets, 2: 2^-ddCq (default: mean)"},
             {OPT_GENOTYPES,
              {"--genotypes"},
              ARG_NONE,
              nullptr,
              nullptr,
              "allelic discrimination calls to BASE.genotypes.tsv"},
             {OPT_MIN_CONFIDENCE,
              {"--min-confidence"},
              ARG_SEPARATE,
              "X",
              "number",
              "with --genotypes: least confidence, 0-1 (default 0.95)"},
             {OPT_RDML, {"--rdml"}, ARG_NONE, nullptr, nullptr, "a plate's setup and data as RDML 1.3 in BASE.rdml"},
         }},
        {"Batches and cluster",
         {
             {OPT_JOBS, {"-j"}, ARG_OPTIONAL, "N", "number", "up to N worker processes (no N: one per processor)"},
             {OPT_TIMEOUT,
              {"--timeout"},
              ARG_SEPARATE,
              "SECONDS",
              "number of seconds",
              "an input taking longer fails (0: no limit)"},
         }},
        {"Catalog",
         {
             {OPT_CATALOG,
              {"--catalog"},
              ARG_SEPARATE,
              "FILE",
              "file",
              "store every input's summary in the SQLite catalog FILE"},
             {OPT_CATALOG_ENTRIES,
              {"--catalog-entries"},
              ARG_NONE,
              nullptr,
              nullptr,
              "with --catalog: store a trace's entries too"},
             {OPT_VERIFY,
              {"--verify"},
              ARG_NONE,
              nullptr,
              nullptr,
              "with --catalog: hash unchanged files, retry failed ones"},
             {OPT_REREAD, {"--reread"}, ARG_NONE, nullptr, nullptr, "with --catalog: read every file again"},
             {OPT_RECURSIVE, {"-R"}, ARG_NONE, nullptr, nullptr, "with --catalog: walk the folders named, and below"},
             {OPT_MERGE, {"--merge"}, ARG_NONE, nullptr, nullptr, "with --catalog: merge the catalogs named into FILE"},
         }},
        {"Plate making",
         {
             {OPT_MAKE_PLATE,
              {"--make-plate"},
              ARG_SEPARATE,
              "SOURCE OUT",
              "sample sheet or RDML file",
              "make the plate document OUT from a sheet or RDML"},
             {OPT_PLATE,
              {"--plate"},
              ARG_SEPARATE,
              "96|384",
              "number of wells",
              "with --make-plate: the plate's wells"},
             {OPT_RUN, {"--run"}, ARG_SEPARATE, "ID", "run id", "with --make-plate: the RDML run (default: the first)"},
             {OPT_FORCE, {"--force"}, ARG_NONE, nullptr, nullptr, "with --make-plate: replace an existing OUT"},
         }},
        {"Other",
         {
             {OPT_VERSION, {"--version"}, ARG_NONE, nullptr, nullptr, "print the name and version"},
             {OPT_HELP, {"-h", "--help", "-?", "-help"}, ARG_NONE, nullptr, nullptr, "show this help"},
         }},
    };
}

// What follows an option's name in the usage line and the help.
std::string ArgumentText(const OptionEntry& entry) {
    // An optional argument with a placeholder is shown bracketed after a space, so -j gives "-j
    // [N]". Without a placeholder, "[=-]" is glued to the name, so --fastq gives "--fastq[=-]". A
    // separate argument gives "-o DIR", and a plain flag adds nothing.
    if (entry.argType == ARG_OPTIONAL) return entry.argName ? std::string(" [") + entry.argName + "]" : "[=-]";
    return entry.argName ? std::string(" ") + entry.argName : std::string();
}

}  // namespace

const std::vector<OptionGroup>& OptionGroups() {
    // As a function-local static, the vector is built on the first call, that initialisation is
    // thread-safe, and it lives until the program ends. This keeps every reference from here, and
    // every pointer from EntryOf, valid.
    static const std::vector<OptionGroup> groups = MakeGroups();
    return groups;
}

// A linear search through every group. When an id appears twice the earlier entry wins, and an
// unknown id gives nullptr.
const OptionEntry* EntryOf(int id) {
    for (const OptionGroup& group : OptionGroups())
        for (const OptionEntry& entry : group.entries)
            if (entry.id == id) return &entry;
    return nullptr;
}

// Makes one row per name, so "-h", "--help", "-?" and "-help" become four rows that share
// OPT_HELP. Null names are skipped.
std::vector<SOption> OptionTable() {
    std::vector<SOption> table;
    for (const OptionGroup& group : OptionGroups())
        for (const OptionEntry& entry : group.entries)
            for (const char* name : entry.names)
                if (name) table.push_back({entry.id, name, entry.argType});
    // The last row, with id -1 and a null name, marks the end of the table, so a reader can stop
    // there without being given its size.
    table.push_back({-1, nullptr, ARG_NONE});
    return table;
}

// Only the first name of each entry is shown, so help appears as "[-h]". Inputs are left out of
// the loop and given once at the end, where "[-i]" is optional because bare words are inputs too.
std::string UsageLine() {
    std::string line = "Usage: tracelet";
    for (const OptionGroup& group : OptionGroups())
        for (const OptionEntry& entry : group.entries) {
            if (entry.id == OPT_INPUT) continue;
            // For example, OPT_TAGS adds " [-T LIST]" and OPT_JOBS adds " [-j [N]]".
            line += std::string(" [") + entry.names[0] + ArgumentText(entry) + "]";
        }
    return line + " [-i] FILE|PATTERN ... [-- FILE ...]\n";
}

std::string HelpText() {
    constexpr size_t kColumn = 24;  // where the explanations start
    std::string text =
        "\n"
        "Dumps trace files and plate documents (.qdx, .qdt) as text and XML, and\n"
        "exports, draws, sizes, reports and catalogues them; analyses the qPCR\n"
        "readings of plate documents and RDML files. BASE is the input's path,\n"
        "or DIR/<input name> with -o. A file's kind comes from its content. With\n"
        "only exports asked for, the dump is made when -t, -x, -r or -f asks for\n"
        "it.\n";
    for (const OptionGroup& group : OptionGroups()) {
        text += std::string("\n") + group.title + ":\n";
        for (const OptionEntry& entry : group.entries) {
            // The names start after two spaces of indent, so a size above 2 means a name is
            // already there and a comma is needed. The loop stops at the first null name.
            std::string names = "  ";
            for (const char* name : entry.names) {
                if (!name) break;
                if (names.size() > 2) names += ", ";
                names += name;
            }
            names += ArgumentText(entry);
            // The explanation starts at column 24 when the names leave room for at least two
            // spaces; otherwise exactly two spaces follow and the line runs past the column. For
            // example, "  -o DIR" is 8 characters, and 8 + 2 <= 24, so 16 spaces are added. "
            // --size-standard NAME|FILE" is 27 characters, so it gets two spaces. The help line "
            // -h, --help, -?, -help" is 23 characters, which also takes the two-space branch.
            names += names.size() + 2 <= kColumn ? std::string(kColumn - names.size(), ' ') : std::string(2, ' ');
            text += names + entry.help + "\n";
        }
        // "--" is not an entry of the table, so its line is written here by hand. The four
        // characters "  --" plus kColumn - 4 = 20 spaces put its text at column 24, like the
        // others.
        if (group.entries.front().id == OPT_INPUT)
            text +=
                std::string("  --") + std::string(kColumn - 4, ' ') + "the words after it are files as they stand\n";
    }
    text +=
        "\n"
        "Patterns ('*', '?') are expanded by tracelet: quote them. Each output\n"
        "appears whole or not at all. Exit status: 0 when every input was\n"
        "converted, 1 for a usage error, 2 when an input or an output failed.\n"
        "The README tells every option in full.\n";
    return text;
}

// Returns 1 so that a caller can hand it on directly as the usage-error exit status the help
// describes.
int UsageError(const std::string& message) {
    std::fprintf(stderr, "tracelet: %s\nTry 'tracelet -h' for more information.\n", message.c_str());
    return 1;
}
