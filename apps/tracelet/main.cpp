// tracelet: dumps trace files and plate documents as text and XML, and
// exports them for analysis (sequences, SCF, tables, JSON, a summary).
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dorovodoz/dorovodoz.h"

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
    {OPT_SILENT, {"-s"}, ARG_NONE, nullptr, nullptr, "silent: write nothing to the console"},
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
     "with -j: stop a worker that spends longer than SECONDS on one\ninput and count the input as failed "
     "(default 300; 0: no limit)"},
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
        "--summary) the dump is made only when -t, -x, -r or -f asks for it, and\n"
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
        "Patterns ('*', '?') are expanded by tracelet; quote them. Outputs appear\n"
        "whole or not at all: a failed input leaves none, or those of the entries\n"
        "read before the fault.\n"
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

// Every other message: "tracelet: PATH: what happened".
void Say(const std::string& path, const std::string& what) {
    std::fflush(stdout);
    std::fprintf(stderr, "tracelet: %s: %s\n", path.c_str(), what.c_str());
}

bool IsPlateDocument(const std::string& path) {
    PathParser parts(path.c_str());
    std::string ext = parts.ext();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".qdx" || ext == ".qdt";
}

// A word of decimal digits only.
bool IsNumber(std::string_view word) {
    return !word.empty() && word.size() <= 9 && word.find_first_not_of("0123456789") == std::string_view::npos;
}

bool HasWildcard(const std::string& word) { return word.find_first_of("*?") != std::string::npos; }

// Where an export goes: nowhere, to BASE.<suffix> or to standard output.
enum class Target { None, File, Stdout };

struct Settings {
    int text = 0, xml = 0, verbose = 0, silent = 0, header = 0, chars = 0, report = 0, features = 0;
    std::string outputDirectory;
    Target fastq = Target::None, fasta = Target::None, json = Target::None;
    bool scf = false, tsv = false, trim = false, picture = false;
    std::string summary;  // the summary file, "-" for standard output
    TagSelection selection;
    int jobs = 1;                 // worker processes; 1: all in this process
    double timeoutSeconds = 300;  // per input, with workers

    bool AnyExport() const {
        return fastq != Target::None || fasta != Target::None || json != Target::None || scf || tsv || picture ||
               !summary.empty();
    }
    bool AnyStdout() const {
        return fastq == Target::Stdout || fasta == Target::Stdout || json == Target::Stdout || summary == "-";
    }
    // Whether the dump is made at all.
    bool Dumps() const { return !AnyExport() || text || xml || report || features; }
    // Whether an input writes files of its own (BASE.*).
    bool WritesFiles() const {
        return text || xml || fastq == Target::File || fasta == Target::File || json == Target::File || scf || tsv ||
               picture;
    }
};

// Why a file could not be read at all, in plain words, or empty when it could.
struct Outcome {
    std::string unreadable;  // nothing of the file could be read: no outputs
    bool ok = true;          // false: a failure already reported
};

// How one step of an input ended.
enum class Step { Ok, Failed, Unreadable };

// The trace dumps: the generic dump or the report, then the feature table.
Outcome DumpTrace(const std::string& input, const Settings& s, CDORovodozOutput& writer) {
    Outcome out;
    int openStatus = 0;
    if (s.report) {
        // The report says why it cannot open a file, but not whether it could.
        openStatus = rxif_file(input.c_str()).status();
        RXIFDumpTessel(input.c_str(), &writer);
    } else {
        RXIFDumpResult result{};
        RXIFDumpSelected(input.c_str(), &writer, &s.selection, &result);
        openStatus = result.openStatus;
        if (std::string failure = RXIFDumpFailure(result); openStatus == 0 && !failure.empty()) {
            Say(input, failure);
            out.ok = false;
        }
    }
    if (s.features) {
        // A file without the three entries is not a failure; one that cannot
        // be opened is.
        try {
            DumpFeatureTable(input.c_str(), writer.TextStream());
        } catch (int16_t code) {
            std::fflush(stdout);
            std::fprintf(stderr, "Error %d opening file\n", code);
            if (openStatus == 0) openStatus = code;
        } catch (const char* text) {
            Say(input, text);
            out.ok = false;
        }
    }
    if (openStatus != 0) out.unreadable = DzStatusText(openStatus);
    return out;
}

// The plate dump; the trace-only options do not apply.
Outcome DumpPlate(const std::string& input, CDORovodozOutput& writer) {
    Outcome out;
    QDXDumpResult result{};
    QDXDumpEx(input.c_str(), writer, &result);
    bool unreadable = false;
    if (std::string failure = QDXDumpFailure(result, &unreadable); unreadable) {
        out.unreadable = failure;
    } else if (!failure.empty()) {
        Say(input, failure);
        out.ok = false;
    }
    return out;
}

// Dumps one input.
Step DumpOne(const std::string& input, const Settings& s) {
    // An export on standard output keeps the console dump out of its way.
    int silent = s.silent || s.AnyStdout();
    CDORovodozOutput writer;
    writer.Init(s.text, s.xml, 0, s.verbose, silent, s.header, s.chars, CString(s.outputDirectory), CString(),
                input.c_str());
    if (writer.OutputError() != 0) {
        writer.Discard();
        Say(input, writer.OutputFailure() + ": " + DzStatusText(writer.OutputError()));
        return Step::Failed;
    }
    Outcome out = IsPlateDocument(input) ? DumpPlate(input, writer) : DumpTrace(input, s, writer);
    if (!out.unreadable.empty()) {
        writer.Discard();
        Say(input, out.unreadable);
        return Step::Unreadable;
    }
    if (int error = writer.Close(); error != 0) {
        Say(input, writer.OutputFailure() + ": " + DzStatusText(error));
        return Step::Failed;
    }
    // The report and the feature table write to the console by themselves.
    if (!silent && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
        Say(input, std::string("cannot write standard output: ") + DzStatusText(errno != 0 ? errno : EIO));
        return Step::Failed;
    }
    return out.ok ? Step::Ok : Step::Failed;
}

// Writes what an export produced to standard output, whole or not at all.
bool WriteStdout(const std::string& input, const std::string& text) {
    if (!text.empty() &&
        (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)) {
        Say(input, std::string("cannot write standard output: ") + DzStatusText(errno != 0 ? errno : EIO));
        return false;
    }
    return true;
}

// Runs one export of an input into BASE<suffix> or onto standard output.
// A note (nothing to export) is said and leaves no file; a failure is said
// and leaves no file either.
Step RunExport(const std::string& input, const Settings& s, Target target, const char* suffix,
               const std::function<ExportResult(COutputSink&)>& produce) {
    ExportResult result;
    if (target == Target::Stdout) {
        CMemorySink memory;
        result = produce(memory);
        if (result.status == 0 && !WriteStdout(input, memory.Text())) return Step::Failed;
    } else {
        CFileSink file(CDORovodozOutput::OutputBase(CString(s.outputDirectory), input.c_str()) + suffix);
        if (!file.IsOpen()) {
            Say(input, "cannot create " + file.Path() + ": " + DzStatusText(file.Error()));
            return Step::Failed;
        }
        result = produce(file);
        if (result.status != 0 || !result.note.empty()) {
            file.Discard();
        } else if (int error = file.Close(); error != 0) {
            Say(input, "cannot write " + file.Path() + ": " + DzStatusText(error));
            return Step::Failed;
        }
    }
    if (result.status != 0) {
        Say(input, result.failure);
        return Step::Unreadable;
    }
    if (!result.note.empty() && !s.silent) Say(input, result.note);
    return Step::Ok;
}

// The trace channel and base call tables, both whole or neither.
Step RunTables(const std::string& input, const Settings& s, const ExportOptions& options) {
    std::string base = CDORovodozOutput::OutputBase(CString(s.outputDirectory), input.c_str());
    CFileSink channels(base + ".tsv"), calls(base + ".calls.tsv");
    for (CFileSink* file : {&channels, &calls}) {
        if (!file->IsOpen()) {
            channels.Discard();
            calls.Discard();
            Say(input, "cannot create " + file->Path() + ": " + DzStatusText(file->Error()));
            return Step::Failed;
        }
    }
    ExportResult result = ExportChannelTable(input.c_str(), channels, calls, options);
    if (result.status != 0 || !result.note.empty()) {
        channels.Discard();
        calls.Discard();
        if (result.status != 0) {
            Say(input, result.failure);
            return Step::Unreadable;
        }
        if (!s.silent) Say(input, result.note);
        return Step::Ok;
    }
    for (CFileSink* file : {&channels, &calls}) {
        if (int error = file->Close(); error != 0) {
            Say(input, "cannot write " + file->Path() + ": " + DzStatusText(error));
            return Step::Failed;
        }
    }
    return Step::Ok;
}

// The exports of one input, in a fixed order; the first that finds the
// input unreadable ends them (it said why).
Step ExportOne(const std::string& input, const Settings& s) {
    ExportOptions options;
    options.selection = &s.selection;
    options.trim = s.trim;
    const char* path = input.c_str();
    bool plate = IsPlateDocument(input);
    std::vector<std::function<Step()>> steps;
    auto traceOnly = [&](const char* what) {
        return [&input, &s, what] {
            if (!s.silent) Say(input, std::string("a plate document has no ") + what + ": none written");
            return Step::Ok;
        };
    };
    if (s.picture)
        steps.push_back([&] {
            return RunExport(input, s, Target::File, ".svg", [&](COutputSink& out) {
                return plate ? DrawPlateSvg(path, out) : DrawTraceSvg(path, out);
            });
        });
    if (s.fastq != Target::None)
        steps.push_back(plate ? traceOnly("base calls") : std::function<Step()>([&] {
            return RunExport(input, s, s.fastq, ".fastq", [&](COutputSink& out) {
                return ExportSequence(path, SequenceFormat::Fastq, out, options);
            });
        }));
    if (s.fasta != Target::None)
        steps.push_back(plate ? traceOnly("base calls") : std::function<Step()>([&] {
            return RunExport(input, s, s.fasta, ".fasta", [&](COutputSink& out) {
                return ExportSequence(path, SequenceFormat::Fasta, out, options);
            });
        }));
    if (s.scf)
        steps.push_back(plate ? traceOnly("channels for SCF") : std::function<Step()>([&] {
            return RunExport(input, s, Target::File, ".scf",
                             [&](COutputSink& out) { return ExportScf(path, out, options); });
        }));
    if (s.tsv)
        steps.push_back(plate ? std::function<Step()>([&] {
            return RunExport(input, s, Target::File, ".tsv",
                             [&](COutputSink& out) { return ExportPlateWells(path, out); });
        })
                              : std::function<Step()>([&] { return RunTables(input, s, options); }));
    if (s.json != Target::None)
        steps.push_back([&] {
            return RunExport(input, s, s.json, ".json", [&](COutputSink& out) {
                ExportResult r = plate ? ExportPlateJson(path, out) : ExportJson(path, out, options);
                out.Write("\n", 1);
                return r;
            });
        });
    Step outcome = Step::Ok;
    for (const auto& step : steps) {
        Step done = step();
        if (done == Step::Unreadable) return done;
        if (done == Step::Failed) outcome = done;
    }
    return outcome;
}

// The batch summary: its header at once, then a row per input as each is
// done, so that an interrupted batch keeps the rows written.
class SummaryFile {
public:
    // False (after saying why) when the file cannot be created.
    bool Open(const std::string& path) {
        m_path = path;
        m_file = path == "-" ? stdout : std::fopen(path.c_str(), "w");
        if (!m_file) {
            Say(path, std::string("cannot create the summary: ") + DzStatusText(errno));
            return false;
        }
        return Put(SummaryHeaderLine());
    }
    ~SummaryFile() {
        if (m_file && m_file != stdout) std::fclose(m_file);
    }
    bool Put(const std::string& line) {
        if (!m_file) return true;
        if (std::fwrite(line.data(), 1, line.size(), m_file) != line.size() || std::fflush(m_file) != 0) {
            if (!m_failed)
                Say(m_path, std::string("cannot write the summary: ") + DzStatusText(errno != 0 ? errno : EIO));
            m_failed = true;
        }
        return !m_failed;
    }
    bool Close() {
        bool ok = !m_failed;
        if (m_file && m_file != stdout && std::fclose(m_file) != 0) {
            if (ok) Say(m_path, std::string("cannot write the summary: ") + DzStatusText(errno));
            ok = false;
        }
        m_file = nullptr;
        return ok;
    }

private:
    std::string m_path;
    FILE* m_file = nullptr;
    bool m_failed = false;
};

// Dumps and exports one input, and gives its summary row when a summary is
// asked for; false when any of it failed.
bool ProcessOne(const std::string& input, const Settings& s, std::string* summaryRow) {
    Step done = Step::Ok;
    if (s.Dumps()) done = DumpOne(input, s);
    if (done != Step::Unreadable) {
        Step exported = ExportOne(input, s);
        if (exported != Step::Ok) done = exported;
    }
    if (!s.summary.empty()) {
        SummaryRow row = SummarizeFile(input.c_str());
        *summaryRow = SummaryLine(row);
        // A file that does not read whole is a failure even when the
        // summary is all that was asked for.
        if (row.status != "ok" && done == Step::Ok) {
            Say(input, row.status);
            done = Step::Failed;
        }
    }
    return done == Step::Ok;
}

// The place an input's outputs take, to tell two inputs that would write
// the same files apart from two that would not.
std::string OutputPlace(const Settings& s, const std::string& input) {
    std::error_code ec;
    std::filesystem::path base = CDORovodozOutput::OutputBase(CString(s.outputDirectory), input.c_str());
    std::filesystem::path absolute = std::filesystem::absolute(base, ec);
    return (ec ? base : absolute).lexically_normal().string();
}

// The batch in this process, one input after the other, each announced on
// standard error. The number of failed inputs.
int RunHere(const std::vector<std::string>& inputs, const std::vector<bool>& refused, const Settings& s,
            SummaryFile& summary) {
    int failed = 0;
    const size_t count = inputs.size();
    for (size_t i = 0; i < count; ++i) {
        const std::string& input = inputs[i];
        if (count > 1 && !s.silent) std::fprintf(stderr, "[%zu/%zu] %s\n", i + 1, count, input.c_str());
        if (refused[i]) {
            ++failed;
            summary.Put(SummaryLine(SummarizeFile(input.c_str())));
        } else {
            std::string row;
            bool ok = ProcessOne(input, s, &row);
            if (!s.summary.empty() && !summary.Put(row)) ok = false;
            if (!ok) ++failed;
        }
    }
    return failed;
}

// The progress of a batch on a terminal: one line on standard error,
// replaced in place (files done of total, failed, files per second, time
// left), taken away while the outputs of a file are written.
class Progress {
public:
    Progress(size_t total, bool on) : m_total(total), m_on(on), m_start(std::chrono::steady_clock::now()) {}

    void Update(size_t done, size_t failed) {
        m_done = done;
        m_failed = failed;
        Draw(false);
    }
    // Takes the line away while a file's outputs are written.
    void Clear() {
        if (m_drawn) std::fputs("\r\033[K", stderr);  // the cursor to the start, the line erased
        m_drawn = false;
    }
    // Puts the line back: at once when it was taken away, else at most
    // ten times a second.
    void Redraw() { Draw(false); }
    bool On() const { return m_on; }
    // The last state, kept on its line.
    void Finish() {
        Draw(true);
        if (m_on) std::fputc('\n', stderr);
    }

private:
    void Draw(bool final) {
        if (!m_on) return;
        const auto now = std::chrono::steady_clock::now();
        if (m_drawn && !final && now - m_drawnAt < std::chrono::milliseconds(100)) return;
        m_drawnAt = now;
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        double rate = seconds > 0 ? static_cast<double>(m_done) / seconds : 0;
        char line[160];
        int n = std::snprintf(line, sizeof line, "\r\033[K[%zu/%zu] %zu failed, %.1f files/s", m_done, m_total,
                              m_failed, rate);
        std::string text(line, static_cast<size_t>(std::max(n, 0)));
        if (final) {
            std::snprintf(line, sizeof line, ", %.1f s", seconds);
            text += line;
        } else if (rate > 0 && m_done < m_total) {
            long left = std::lround(static_cast<double>(m_total - m_done) / rate);
            std::snprintf(line, sizeof line, ", %ld:%02ld left", left / 60, left % 60);
            text += line;
        }
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
        m_drawn = true;
    }

    size_t m_total, m_done = 0, m_failed = 0;
    bool m_on, m_drawn = false;
    std::chrono::steady_clock::time_point m_start, m_drawnAt;
};

// The batch in worker processes. Each worker converts an input with its
// console output captured; the outputs are replayed here in input order,
// each file's as one block, so that the console reads as in a run of one
// process. The number of failed inputs.
int RunInWorkers(const std::vector<std::string>& inputs, const std::vector<bool>& refused, const Settings& s,
                 SummaryFile& summary) {
    struct Finished {
        bool ready = false, ok = false;
        std::string out, err, row;
    };
    const size_t count = inputs.size();
    std::vector<Finished> finished(count);
    std::vector<size_t> jobs;  // the inputs the workers convert
    for (size_t i = 0; i < count; ++i) {
        if (!refused[i]) {
            jobs.push_back(i);
            continue;
        }
        finished[i].ready = true;
        if (!s.summary.empty()) finished[i].row = SummaryLine(SummarizeFile(inputs[i].c_str()));
    }
    const bool perFileLines = count > 1 && !s.silent && !DzStderrIsTerminal();
    Progress progress(count, count > 1 && !s.silent && DzStderrIsTerminal());
    size_t emitted = 0, done = count - jobs.size(), failed = done;
    int failedInputs = 0;
    auto emit = [&] {
        for (; emitted < count && finished[emitted].ready; ++emitted) {
            Finished& f = finished[emitted];
            if (perFileLines || !f.out.empty() || !f.err.empty()) progress.Clear();
            if (perFileLines) std::fprintf(stderr, "[%zu/%zu] %s\n", emitted + 1, count, inputs[emitted].c_str());
            if (!f.out.empty()) std::fwrite(f.out.data(), 1, f.out.size(), stdout);
            std::fflush(stdout);
            if (!f.err.empty()) std::fwrite(f.err.data(), 1, f.err.size(), stderr);
            if (!s.summary.empty() && !summary.Put(f.row)) f.ok = false;
            if (!f.ok) ++failedInputs;
            f.out = std::string();  // written: let them go
            f.err = std::string();
            f.row = std::string();
        }
        progress.Redraw();
    };

    DzWorkerOptions options;
    options.workers = s.jobs;
    options.timeoutSeconds = s.timeoutSeconds;
    options.tickMilliseconds = progress.On() ? 500 : 0;
    DzRunInWorkers(
        jobs.size(), options,
        [&](size_t j) {
            std::string row;
            bool ok = ProcessOne(inputs[jobs[j]], s, &row);
            return (ok ? "1" : "0") + row;
        },
        [&](size_t j, DzJobOutcome& outcome) {
            const size_t i = jobs[j];
            Finished& f = finished[i];
            f.ready = true;
            if (outcome.done && !outcome.result.empty()) {
                f.ok = outcome.result[0] == '1';
                f.row = outcome.result.substr(1);
                f.out = std::move(outcome.out);
                f.err = std::move(outcome.err);
            } else {
                // The worker is gone, or could not be started: the input
                // failed, and its summary row says why.
                f.err = "tracelet: " + inputs[i] + ": " + outcome.failure + "\n";
                // What it had begun to write, it never put in place.
                if (outcome.worker > 0) {
                    std::filesystem::path base(
                        CDORovodozOutput::OutputBase(CString(s.outputDirectory), inputs[i].c_str()));
                    DzRemoveLeftovers(base.parent_path().empty() ? "." : base.parent_path().c_str(), outcome.worker);
                }
                SummaryRow row;
                row.path = inputs[i];
                row.kind = IsPlateDocument(inputs[i]) ? "plate" : "trace";
                row.status = outcome.failure;
                f.row = SummaryLine(row);
            }
            ++done;
            if (!f.ok) ++failed;
            progress.Update(done, failed);
            emit();
        },
        [&] { progress.Redraw(); });
    emit();  // the refused inputs after the last worker's, if any
    progress.Finish();
    return failedInputs;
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

    Settings settings;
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
                Target target = value ? Target::Stdout : Target::File;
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
                settings.jobs = n <= 0 ? DzProcessorCount() : static_cast<int>(std::min(n, 256L));
                break;
            }
            case OPT_TIMEOUT: {
                char* end = nullptr;
                double seconds = std::strtod(args.OptionArg(), &end);
                if (end == args.OptionArg() || *end != '\0' || !(seconds >= 0) || seconds > 1e7)
                    return UsageError(std::string("--timeout takes a number of seconds (") + args.OptionArg() + ")");
                settings.timeoutSeconds = seconds;
                break;
            }
            case OPT_PICTURE: settings.picture = true; break;
            case OPT_SCF: settings.scf = true; break;
            case OPT_TSV: settings.tsv = true; break;
            case OPT_SUMMARY: settings.summary = args.OptionArg(); break;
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
    if (words.empty()) return UsageError("no input file");
    if (settings.trim && settings.fastq == Target::None && settings.fasta == Target::None)
        return UsageError("--trim goes with --fastq or --fasta");
    int toStdout = (settings.fastq == Target::Stdout) + (settings.fasta == Target::Stdout) +
                   (settings.json == Target::Stdout) + (settings.summary == "-");
    if (toStdout > 1) return UsageError("only one export can write to standard output");

    int unmatched = 0;  // patterns that matched nothing count as failed inputs
    // Each word expands on its own, so the inputs keep the order given and
    // the matches of one pattern are sorted among themselves. A plain name
    // is taken as it is; opening it says what is wrong with it.
    std::vector<std::string> inputs;
    for (size_t w = 0; w < words.size(); ++w) {
        const std::string& word = words[w];
        if (w >= literalFrom || !HasWildcard(word)) {
            inputs.push_back(word);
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
        for (int i = 0; i < matches.FileCount(); ++i) inputs.emplace_back(matches.File(i));
    }

    if (!settings.outputDirectory.empty()) {
        if (int error = DzMakeFolders(settings.outputDirectory.c_str()); error != 0) {
            Say(settings.outputDirectory, std::string("cannot create the output folder: ") + DzStatusText(error));
            return 2;
        }
    }
    // The structured report and the feature table print to the console
    // whatever the writer's silent setting is; a silent run drops it.
    if (settings.silent) DzSetConsoleHandler(DzDiscardConsole, nullptr);

    // Two inputs that would write the same files: the later one is refused
    // before anything is written.
    std::vector<bool> refused(inputs.size(), false);
    if (settings.WritesFiles()) {
        std::map<std::string, size_t> places;
        for (size_t i = 0; i < inputs.size(); ++i) {
            auto [at, isNew] = places.emplace(OutputPlace(settings, inputs[i]), i);
            if (isNew) continue;
            refused[i] = true;
            Say(inputs[i], "its outputs would replace those of " + inputs[at->second] + " (" + at->first + ".*)");
        }
    }

    SummaryFile summary;
    if (!settings.summary.empty() && !summary.Open(settings.summary)) return 2;

    const int count = static_cast<int>(inputs.size());
    int failed = unmatched;
    if (settings.jobs > 1 && count > 1)
        failed += RunInWorkers(inputs, refused, settings, summary);
    else
        failed += RunHere(inputs, refused, settings, summary);
    if (!summary.Close() && failed == 0) ++failed;
    if (std::fflush(stdout) != 0 && failed == 0) {  // nothing reported it yet
        Say("standard output", DzStatusText(errno != 0 ? errno : EIO));
        ++failed;
    }
    if (failed > 0) {
        int total = count + unmatched;
        if (total > 1) std::fprintf(stderr, "tracelet: %d of %d inputs failed\n", failed, total);
        return 2;
    }
    return 0;
}
