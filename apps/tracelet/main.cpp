// tracelet: dumps trace files as text and XML.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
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

const SOption kOptions[] = {
    {OPT_HELP, "-?", ARG_NONE},      {OPT_HELP, "-h", ARG_NONE},     {OPT_HELP, "-help", ARG_NONE},
    {OPT_HELP, "--help", ARG_NONE},  {OPT_VERBOSE, "-v", ARG_NONE},  {OPT_SILENT, "-s", ARG_NONE},
    {OPT_TEXT, "-t", ARG_NONE},      {OPT_XML, "-x", ARG_NONE},      {OPT_HEADER, "-l", ARG_NONE},
    {OPT_CHARS, "-c", ARG_NONE},     {OPT_INPUT, "-i", ARG_SEPARATE}, {OPT_OUTDIR, "-o", ARG_SEPARATE},
    {OPT_REPORT, "-r", ARG_NONE},    {OPT_FEATURES, "-f", ARG_NONE},  {-1, nullptr, ARG_NONE},
};

const char* const kHelp =
    "\n"
    "Dumps trace files (every entry: name, number, type, count, size, values)\n"
    "to the console and, on request, to BASE.txt and BASE.xml.\n"
    "\n"
    "  -i FILE   first input file; more files and wildcard patterns may follow\n"
    "  -t        write the text form to BASE.txt\n"
    "  -x        write the XML form to BASE.xml\n"
    "  -v        verbose: describe every tag\n"
    "  -s        silent: write nothing to the console\n"
    "  -l        dump the file header as well\n"
    "  -c        show character data that is not all printable as characters\n"
    "            in the text form ('.' for the others)\n"
    "  -r        print the structured report of the instrument's tags (numbered\n"
    "            sections) instead of the generic dump; text only: with -x the\n"
    "            XML file holds just the properties\n"
    "  -f        after the dump, print the feature table (FTab, Feat, FVoc) to\n"
    "            the console and, with -t, to BASE.txt\n"
    "  -o DIR    write the output files into DIR (created if missing);\n"
    "            BASE is DIR/<input file name>, else the input path itself\n"
    "  -?, -h, -help, --help   show this help\n"
    "\n"
    "Exit status: 0 when every input was dumped, 1 for a usage error,\n"
    "2 when at least one input failed.\n";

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

bool EnsureDirectory(const std::string& dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    std::string partial;
    for (size_t i = 0; i <= dir.size(); ++i) {
        if (i == dir.size() || dir[i] == '/') {
            partial = dir.substr(0, i);
            if (!partial.empty() && stat(partial.c_str(), &st) != 0 && mkdir(partial.c_str(), 0777) != 0 &&
                errno != EEXIST)
                return false;
        }
    }
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct Settings {
    int text = 0, xml = 0, verbose = 0, silent = 0, header = 0, chars = 0, report = 0, features = 0;
    std::string outputDirectory;
};

// The structured report and the feature table always print to standard
// output; in silent mode it points at /dev/null while they run.
class QuietStdout {
public:
    explicit QuietStdout(bool on) {
        if (!on) return;
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        int null = open("/dev/null", O_WRONLY);
        if (saved_ < 0 || null < 0 || dup2(null, STDOUT_FILENO) < 0) {
            if (saved_ >= 0) close(saved_);
            saved_ = -1;
        }
        if (null >= 0) close(null);
    }
    ~QuietStdout() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved_ = -1;
};

// Dumps one input; false when it failed.
bool DumpOne(const std::string& input, const Settings& s) {
    if (IsPlateDocument(input)) {
        std::fprintf(stderr, "tracelet: %s: plate documents are not supported yet\n", input.c_str());
        return false;
    }
    CDORovodozOutput writer;
    writer.Init(s.text, s.xml, 0, s.verbose, s.silent, s.header, s.chars, CString(s.outputDirectory),
                CString(), input.c_str());
    bool ok = true;
    if (s.text && !writer.TextStream()) {
        std::fprintf(stderr, "tracelet: %s: cannot create the text output\n", input.c_str());
        ok = false;
    }
    if (s.xml && !writer.XMLStream()) {
        std::fprintf(stderr, "tracelet: %s: cannot create the XML output\n", input.c_str());
        ok = false;
    }
    QuietStdout quiet(s.silent && (s.report || s.features));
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
    CSimpleOpt args(argc, argv, kOptions, OPTF_EXACT);
    while (args.Next()) {
        if (args.LastError() != OPTERR_NONE) {
            std::fprintf(stderr, "Invalid argument: %s\n", args.OptionText());
            PrintUsage(stderr);
            return 1;
        }
        switch (args.OptionId()) {
            case OPT_HELP:
                PrintUsage(stdout);
                std::fputs(kHelp, stdout);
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

    if (!settings.outputDirectory.empty() && !EnsureDirectory(settings.outputDirectory)) {
        std::fprintf(stderr, "tracelet: cannot use output directory %s\n", settings.outputDirectory.c_str());
        return 1;
    }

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
