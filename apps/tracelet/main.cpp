// tracelet: dumps trace files as text and XML.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dorovodoz/dorovodoz.h"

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
};

// The options, in the order the help lists them. The parser's table and the
// help text are both made from this one.
struct OptionSpec {
    OptionId id;
    const char* names[4];  // the spellings, the first ones filled
    ESOArgType argType;
    const char* argName;  // shown after the names, or null
    const char* help;     // lines separated by '\n'
};

const OptionSpec kOptionSpecs[] = {
    {OPT_INPUT, {"-i"}, ARG_SEPARATE, "FILE", "first input file; more files and wildcard patterns may follow"},
    {OPT_TEXT, {"-t"}, ARG_NONE, nullptr, "write the text form to BASE.txt"},
    {OPT_XML, {"-x"}, ARG_NONE, nullptr, "write the XML form to BASE.xml"},
    {OPT_VERBOSE, {"-v"}, ARG_NONE, nullptr, "verbose: describe every tag"},
    {OPT_SILENT, {"-s"}, ARG_NONE, nullptr, "silent: write nothing to the console"},
    {OPT_HEADER, {"-l"}, ARG_NONE, nullptr, "dump the file header as well"},
    {OPT_CHARS,
     {"-c"},
     ARG_NONE,
     nullptr,
     "show character data that is not all printable as characters\nin the text form ('.' for the others)"},
    {OPT_REPORT,
     {"-r"},
     ARG_NONE,
     nullptr,
     "print the structured report of the instrument's tags (numbered\nsections) instead of the generic dump; "
     "text only: with -x the\nXML file holds just the properties"},
    {OPT_FEATURES,
     {"-f"},
     ARG_NONE,
     nullptr,
     "after the dump, print the feature table (FTab, Feat, FVoc) to\nthe console and, with -t, to BASE.txt"},
    {OPT_OUTDIR,
     {"-o"},
     ARG_SEPARATE,
     "DIR",
     "write the output files into DIR (created if missing);\nBASE is DIR/<input file name>, else the input path "
     "itself"},
    {OPT_HELP, {"-?", "-h", "-help", "--help"}, ARG_NONE, nullptr, "show this help"},
};

// The parser's table: every spelling of every option, ending with id -1.
std::vector<SOption> OptionTable() {
    std::vector<SOption> table;
    for (const OptionSpec& spec : kOptionSpecs)
        for (const char* name : spec.names)
            if (name) table.push_back({spec.id, name, spec.argType});
    table.push_back({-1, nullptr, ARG_NONE});
    return table;
}

std::string HelpText() {
    constexpr size_t kColumn = 12;  // where the explanations start
    std::string text =
        "\n"
        "Dumps trace files (every entry: name, number, type, count, size, values)\n"
        "to the console and, on request, to BASE.txt and BASE.xml.\n"
        "\n";
    for (const OptionSpec& spec : kOptionSpecs) {
        std::string names = "  ";
        for (const char* name : spec.names) {
            if (!name) break;
            if (names.size() > 2) names += ", ";
            names += name;
        }
        if (spec.argName) names = names + " " + spec.argName;
        names += names.size() < kColumn ? std::string(kColumn - names.size(), ' ') : std::string(3, ' ');
        std::string indent(kColumn, ' ');
        const char* line = spec.help;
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
        "\n"
        "Exit status: 0 when every input was dumped, 1 for a usage error,\n"
        "2 when at least one input failed.\n";
    return text;
}

void PrintUsage(FILE* to) {
    std::fflush(stdout);
    if (to == stdout) {
        CSimpleOpt::ShowUsage();
    } else {
        std::fputs(TraceletUsageLine(), to);
    }
}

bool IsPlateDocument(const std::string& path) {
    PathParser parts(path.c_str());
    std::string ext = parts.ext();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".qdx" || ext == ".qdt";
}

struct Settings {
    int text = 0, xml = 0, verbose = 0, silent = 0, header = 0, chars = 0, report = 0, features = 0;
    std::string outputDirectory;
};

// Dumps one input; false when it failed.
bool DumpOne(const std::string& input, const Settings& s) {
    if (IsPlateDocument(input)) {
        std::fprintf(stderr, "tracelet: %s: plate documents are not supported yet\n", input.c_str());
        return false;
    }
    CDORovodozOutput writer;
    writer.Init(s.text, s.xml, 0, s.verbose, s.silent, s.header, s.chars, CString(s.outputDirectory), CString(),
                input.c_str());
    bool ok = true;
    if (s.text && !writer.TextStream()) {
        std::fprintf(stderr, "tracelet: %s: cannot create the text output\n", input.c_str());
        ok = false;
    }
    if (s.xml && !writer.XMLStream()) {
        std::fprintf(stderr, "tracelet: %s: cannot create the XML output\n", input.c_str());
        ok = false;
    }
    if (s.report) {
        if (RXIFDumpTessel(input.c_str(), &writer) != 0) ok = false;
    } else if (RXIFDump(input.c_str(), &writer) != 0) {
        ok = false;
    }
    if (s.features) {
        // A file without the three entries is not a failure; one that cannot
        // be opened is.
        try {
            DumpFeatureTable(input.c_str(), writer.TextStream());
        } catch (int16_t code) {
            std::fflush(stdout);
            std::fprintf(stderr, "Error %d opening file\n", code);
            ok = false;
        } catch (const char* text) {
            std::fflush(stdout);
            std::fprintf(stderr, "tracelet: %s: %s\n", input.c_str(), text);
            ok = false;
        }
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    std::vector<std::string> patterns;  // -i inputs first, in order, then the other words
    size_t inputOptions = 0;
    const std::vector<SOption> options = OptionTable();
    CSimpleOpt args(argc, argv, options.data(), OPTF_EXACT);
    while (args.Next()) {
        if (args.LastError() != OPTERR_NONE) {
            std::fprintf(stderr, "Invalid argument: %s\n", args.OptionText());
            PrintUsage(stderr);
            return 1;
        }
        switch (args.OptionId()) {
            case OPT_HELP:
                PrintUsage(stdout);
                std::fputs(HelpText().c_str(), stdout);
                return 0;
            case OPT_VERBOSE: settings.verbose = 1; break;
            case OPT_SILENT: settings.silent = 1; break;
            case OPT_TEXT: settings.text = 1; break;
            case OPT_XML: settings.xml = 1; break;
            case OPT_HEADER: settings.header = 1; break;
            case OPT_CHARS: settings.chars = 1; break;
            case OPT_REPORT: settings.report = 1; break;
            case OPT_FEATURES: settings.features = 1; break;
            case OPT_OUTDIR: settings.outputDirectory = args.OptionArg(); break;
            case OPT_INPUT:
                patterns.insert(patterns.begin() + static_cast<long>(inputOptions++), args.OptionArg());
                break;
            default: break;
        }
    }
    if (patterns.empty()) {
        std::fprintf(stderr, "tracelet: no input file (use -i FILE)\n");
        PrintUsage(stderr);
        return 1;
    }
    for (int i = 0; i < args.FileCount(); ++i) patterns.emplace_back(args.Files()[i]);

    if (!settings.outputDirectory.empty()) {
        if (int error = DzMakeFolders(settings.outputDirectory.c_str()); error != 0) {
            std::fprintf(stderr, "tracelet: cannot use output directory %s: %s\n", settings.outputDirectory.c_str(),
                         DzStatusText(error));
            return 1;
        }
    }
    // The structured report and the feature table print to the console
    // whatever the writer's silent setting is; a silent run drops it.
    if (settings.silent) DzSetConsoleHandler(DzDiscardConsole, nullptr);

    // Each word expands on its own, so the inputs keep the order given and
    // the matches of one pattern are sorted among themselves.
    CSimpleGlob inputs(GLOBF_SKIP_DOTS | GLOBF_ADD_UNMATCHED);
    for (const std::string& p : patterns) {
        if (inputs.Add(p.c_str()) < 0) {
            std::fprintf(stderr, "Error expanding wildcards\n");
            return 2;
        }
    }

    int count = inputs.FileCount();
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        std::string input = inputs.File(i);
        if (count > 1 && !settings.silent) std::fprintf(stderr, "[%d/%d] %s\n", i + 1, count, input.c_str());
        if (!DumpOne(input, settings)) ++failed;
    }
    std::fflush(stdout);
    if (failed > 0) {
        if (count > 1) std::fprintf(stderr, "tracelet: %d of %d inputs failed\n", failed, count);
        return 2;
    }
    return 0;
}
