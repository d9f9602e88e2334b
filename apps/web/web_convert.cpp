// The entry points of the WebAssembly module: one input, already in the
// module's memory file system, through the library's conversion job, its
// outputs handed to the script piece by piece as they are written; with
// the report asked for, its page too, and the report's index of the inputs
// converted since the last reset.
#include <emscripten/emscripten.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "dorovodoz/convert/convert.h"
#include "dorovodoz/export/file_kind.h"
#include "dorovodoz/output/sink.h"

// An output handed to the script in pieces of a few megabytes as it is
// written (dz_web_piece: a view of the module's memory, which the script
// copies before it returns), so that the module's memory holds at most one
// piece of it: a 50 MB trace's text is twice its size. The script drops
// the pieces of an output the job discards. A piece the script cannot take
// (its memory is exhausted) fails the output with ENOMEM, as a full disk
// fails a file.
EM_JS(int, dz_web_piece, (int sink, const char* data, size_t n), {
    try {
        Module.dzPiece(sink, HEAPU8.subarray(data, data + n));
        return 0;
    } catch (error) {
        return 1;
    }
});
EM_JS(void, dz_web_drop, (int sink), { Module.dzDrop(sink); });

namespace {

// The failure of an input whose conversion exhausted the module's memory.
constexpr const char* kOutOfMemory = "out of memory: the file needs more memory than the browser gives this page";

class PieceSink : public COutputSink {
public:
    explicit PieceSink(int id) : id_(id) {}
    void Write(const char* data, size_t n) override {
        if (closed_ || Error() != 0) return;
        try {
            buffer_.append(data, n);
        } catch (const std::bad_alloc&) {
            SetError(ENOMEM);
            return;
        }
        if (buffer_.size() >= kPiece) Hand();
    }
    int Flush() override {
        if (!buffer_.empty() && Error() == 0) Hand();
        return Error();
    }
    int Close() override {
        int error = Flush();
        closed_ = true;
        std::string().swap(buffer_);
        return error;
    }
    void Discard() override {
        discarded_ = true;
        closed_ = true;
        std::string().swap(buffer_);
        dz_web_drop(id_);
    }
    bool Kept() const { return closed_ && !discarded_ && Error() == 0; }
    int Id() const { return id_; }

private:
    static constexpr size_t kPiece = size_t{4} << 20;
    void Hand() {
        if (dz_web_piece(id_, buffer_.data(), buffer_.size()) != 0) SetError(ENOMEM);
        buffer_.clear();
    }
    int id_;
    std::string buffer_;
    bool closed_ = false, discarded_ = false;
};

void AppendJsonText(std::string& out, const std::string& text) {
    out += '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

void AppendJsonList(std::string& out, const std::vector<std::string>& texts) {
    out += '[';
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ',';
        AppendJsonText(out, texts[i]);
    }
    out += ']';
}

// "name=value" lines; a flag is on when its value is "1".
std::map<std::string, std::string> ReadSettings(const char* text) {
    std::map<std::string, std::string> settings;
    const char* at = text;
    while (at && *at) {
        const char* end = std::strchr(at, '\n');
        std::string line = end ? std::string(at, end) : std::string(at);
        size_t equals = line.find('=');
        if (equals != std::string::npos) settings[line.substr(0, equals)] = line.substr(equals + 1);
        at = end ? end + 1 : nullptr;
    }
    return settings;
}

// The options of a job, named as the Python binding names its convert
// arguments. False with *why when one is refused.
bool OptionsOf(const std::map<std::string, std::string>& settings, ConvertOptions* options, std::string* why) {
    auto flag = [&](const char* name) {
        auto found = settings.find(name);
        return found != settings.end() && found->second == "1";
    };
    options->text = flag("text");
    options->xml = flag("xml");
    options->verbose = flag("verbose");
    options->header = flag("header");
    options->chars = flag("chars");
    options->report = flag("report");
    options->features = flag("features");
    options->picture = flag("picture");
    options->fastq = flag("fastq") ? OutputTarget::File : OutputTarget::None;
    options->fasta = flag("fasta") ? OutputTarget::File : OutputTarget::None;
    options->json = flag("json") ? OutputTarget::File : OutputTarget::None;
    options->trim = flag("trim");
    options->scf = flag("scf");
    options->tsv = flag("tsv");
    options->rdml = flag("rdml");
    options->peaks = flag("peaks");
    options->cq = flag("cq");
    options->melt = flag("melt");
    options->rq = flag("rq");
    options->genotypes = flag("genotypes");
    // The page goes to the job's sink for ".html"; the folder only names it.
    if (flag("html")) options->htmlDirectory = "report";
    options->silent = true;
    options->stdoutTaken = true;
    if (options->trim && options->fastq == OutputTarget::None && options->fasta == OutputTarget::None) {
        *why = "trim goes with fastq or fasta";
        return false;
    }
    auto confidence = settings.find("min_confidence");
    if (confidence != settings.end() && !confidence->second.empty()) {
        if (!options->genotypes) {
            *why = "min_confidence goes with genotypes";
            return false;
        }
        char* end = nullptr;
        double value = std::strtod(confidence->second.c_str(), &end);
        if (end == confidence->second.c_str() || *end != '\0' || !(value >= 0 && value <= 1)) {
            *why = "min_confidence is a number from 0 to 1";
            return false;
        }
        options->genotypeOptions.minConfidence = value;
    }
    auto tags = settings.find("tags");
    if (tags != settings.end() && !tags->second.empty()) {
        std::string refused;
        if (TagSelection::Parse(tags->second.c_str(), &options->selection, &refused) != 0) {
            *why = "unknown tag name '" + refused + "'";
            return false;
        }
    }
    return true;
}

// The results of the inputs converted with the report asked for, for its
// index (dz_web_report), until dz_web_forget.
std::vector<ConvertResult>& Kept() {
    static std::vector<ConvertResult> kept;
    return kept;
}

// The input's page in the report: "<name>.html", unless that is the index
// or an earlier input's page (the inputs of a batch come from anywhere, so
// two may share a name), then "<name> (2).html" and so on.
std::string UnusedPageName(const std::string& name) {
    auto taken = [](const std::string& page) {
        if (page == "index.html") return true;
        for (const ConvertResult& result : Kept())
            if (result.report.page == page) return true;
        return false;
    };
    std::string page = name + ".html";
    for (int n = 2; taken(page); ++n) page = name + " (" + std::to_string(n) + ").html";
    return page;
}

std::string Convert(const char* input, const char* settingsText) {
    ConvertJob job;
    job.input = input;
    std::string why;
    std::string result = "{";
    if (!OptionsOf(ReadSettings(settingsText), &job.options, &why)) {
        result += "\"error\":";
        AppendJsonText(result, why);
        return result + "}";
    }
    std::string name = job.input.substr(job.input.rfind('/') + 1);
    if (!job.options.htmlDirectory.empty()) job.page = UnusedPageName(name);
    std::vector<std::pair<std::string, std::shared_ptr<PieceSink>>> sinks;
    job.sinks = [&](const std::string& suffix) {
        auto sink = std::make_shared<PieceSink>(static_cast<int>(sinks.size()));
        sinks.emplace_back(suffix, sink);
        return sink;
    };
    ConvertResult converted;
    try {
        converted = RunConvertJob(job);
    } catch (const std::bad_alloc&) {
        // The module's memory is exhausted: the input fails, its outputs are
        // dropped, and the next input starts afresh.
        for (auto& [suffix, sink] : sinks) sink->Discard();
        converted = ConvertResult{};
        converted.input = job.input;
        converted.kind = ProbeFileKind(job.input.c_str()).kind;
        converted.status = ConvertStatus::Failed;
        converted.failures.push_back(kOutOfMemory);
    }
    std::vector<std::string> outputs;
    std::vector<int> pieces;
    std::string page;
    int pagePiece = -1;
    for (auto& [suffix, sink] : sinks) {
        if (!sink->Kept()) continue;
        if (suffix == ".html") {
            // The report's page, named as in a report folder, apart from
            // the outputs; and what the index links to, as when the page is
            // a file.
            page = job.page;
            pagePiece = sink->Id();
            converted.report.page = page;
            continue;
        }
        outputs.push_back(name + suffix);
        pieces.push_back(sink->Id());
    }
    result += "\"kind\":";
    AppendJsonText(result, FileKindName(converted.kind));
    result += ",\"status\":";
    AppendJsonText(result, ConvertStatusName(converted.status));
    result += ",\"words\":";
    AppendJsonText(result, ConvertStatusWords(converted));
    result += ",\"failures\":";
    AppendJsonList(result, converted.failures);
    result += ",\"notes\":";
    AppendJsonList(result, converted.notes);
    result += ",\"outputs\":";
    AppendJsonList(result, outputs);
    result += ",\"pieces\":[";
    for (size_t i = 0; i < pieces.size(); ++i) result += (i > 0 ? "," : "") + std::to_string(pieces[i]);
    result += "]";
    if (!job.options.htmlDirectory.empty()) {
        result += ",\"page\":";
        AppendJsonText(result, page);
        result += ",\"pagePiece\":" + std::to_string(pagePiece);
        Kept().push_back(std::move(converted));
    }
    return result + "}";
}

}  // namespace

extern "C" {

// Converts the file input with the options of settings ("name=value"
// lines), handing its outputs to the script in pieces (dz_web_piece). The
// result as JSON (kind, status, words, failures, notes, outputs and the
// pieces' sink of each; or error when the options are refused), to be
// released with dz_web_free.
EMSCRIPTEN_KEEPALIVE char* dz_web_convert(const char* input, const char* settings) {
    std::string result;
    try {
        result = Convert(input, settings);
    } catch (const std::bad_alloc&) {
        result = std::string("{\"failed\":\"") + kOutOfMemory + "\"}";
    }
    char* copy = static_cast<char*>(std::malloc(result.size() + 1));
    if (copy) std::memcpy(copy, result.c_str(), result.size() + 1);
    return copy;
}

EMSCRIPTEN_KEEPALIVE void dz_web_free(char* text) { std::free(text); }

// Writes the report's index of the inputs converted with the report asked
// for since the last dz_web_forget (index.html, with the script and style
// sheet the pages share) into folder. An empty text when written, else
// the words of the failure (NULL: out of memory), to be released with
// dz_web_free.
EMSCRIPTEN_KEEPALIVE char* dz_web_report(const char* folder) {
    std::string why;
    try {
        if (WriteReportIndex(Kept(), folder, &why) != 0 && why.empty()) why = "cannot write the report's index";
    } catch (const std::bad_alloc&) {
        why = "cannot write the report's index: out of memory";
    }
    return strdup(why.c_str());
}

// Forgets the results kept for the report's index.
EMSCRIPTEN_KEEPALIVE void dz_web_forget() { std::vector<ConvertResult>().swap(Kept()); }
}
