// The job for one input file: its kind from its first bytes, then the dump,
// the exports and the pictures it asks for, each output whole or not at
// all, and its summary record.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dorovodoz/catalog/catalog.h"
#include "dorovodoz/common/status.h"
#include "dorovodoz/convert/convert.h"
#include "dorovodoz/dump/feature_table.h"
#include "dorovodoz/dump/rxif_dump.h"
#include "dorovodoz/dump/tessel_dump.h"
#include "dorovodoz/exchange/rdml.h"
#include "dorovodoz/output/console.h"
#include "dorovodoz/output/output.h"
#include "dorovodoz/plate/qdx_dump.h"
#include "dorovodoz/platform/folders.h"
#include "dorovodoz/qpcr/qpcr.h"
#include "dorovodoz/render/html.h"
#include "dorovodoz/render/svg.h"
#include "dorovodoz/sizing/sizing.h"
#include "dorovodoz/trace/trace_file.h"
#include "job.h"

namespace dz::convert {
namespace {

// "a", "a or b", "a, b or c".
std::string Listed(const std::vector<std::string>& words, const char* last) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? std::string(" ") + last + " " : ", ") + words[i];
    return text;
}

// A JSON object with one more member at its end: object is a writer's
// output, "{...}" whole.
std::string WithMember(const std::string& object, const char* name, const std::string& value) {
    if (object.size() < 2 || object.front() != '{' || object.back() != '}') return object;
    std::string text = object.substr(0, object.find_last_not_of(" \n", object.size() - 2) + 1);
    if (text.back() != '{') text += ',';
    return text + "\"" + name + "\":" + value + "}";
}

// How one step of a job ended.
enum class Step { Ok, Failed, Unreadable };

// The console dropped for a silent job; what was installed before comes back.
class SilentConsole {
public:
    explicit SilentConsole(bool on) : m_on(on) {
        if (!m_on) return;
        m_handler = DzGetConsoleHandler(&m_context);
        DzSetConsoleHandler(DzDiscardConsole, nullptr);
    }
    ~SilentConsole() {
        if (m_on) DzSetConsoleHandler(m_handler, m_context);
    }
    SilentConsole(const SilentConsole&) = delete;
    SilentConsole& operator=(const SilentConsole&) = delete;

private:
    bool m_on;
    DzConsoleHandler m_handler = nullptr;
    void* m_context = nullptr;
};

// One output of a job: a file put in place when whole, or a caller's sink.
struct Output {
    std::shared_ptr<COutputSink> sink;
    std::string path;  // the file; empty for a caller's sink
    std::string name;  // how messages name it: the file, or "the .svg output"
    int createError = 0;
};

class Job {
public:
    Job(const ConvertJob& job, ConvertResult& result)
        : m_job(job), m_s(job.options), m_input(job.input), m_result(result) {}

    Step Run(FileKind kind) {
        m_kind = kind;
        m_plate = kind == FileKind::Plate;
        if (!m_job.sinks && m_s.WritesFiles() && !m_s.outputDirectory.empty()) {
            if (int error = DzMakeFolders(m_s.outputDirectory.c_str()); error != 0) {
                Fail("cannot create the output folder " + m_s.outputDirectory + ": " + DzStatusText(error));
                return Step::Failed;
            }
        }
        if (!m_job.sinks && !m_s.htmlDirectory.empty()) {
            if (int error = DzMakeFolders(m_s.htmlDirectory.c_str()); error != 0) {
                Fail("cannot create the report folder " + m_s.htmlDirectory + ": " + DzStatusText(error));
                return Step::Failed;
            }
        }
        SilentConsole quiet(m_s.silent);
        Step done = Step::Ok;
        if (m_s.Dumps()) {
            if (kind == FileKind::Rdml)
                Note(m_s.cq ? "an RDML file has no dump: none written"
                            : "an RDML file has no dump: --cq writes its qPCR results");
            else
                done = Dump();
        }
        if (done != Step::Unreadable) {
            Step exported = Export();
            if (exported != Step::Ok) done = exported;
        }
        if (m_s.Summarizes()) {
            m_result.summary = SummarizeFile(m_input.c_str());
            m_result.summarized = true;
            if (m_sizing) {
                m_result.summary.ladderMatched =
                    std::to_string(m_sizing->matched) + "/" + std::to_string(m_sizing->fragments);
                // A sizing that found too few fragments has no quality to show.
                if (m_sizing->quality > 0) m_result.summary.sizingQuality = m_sizing->quality;
            }
            if (m_curves >= 0) m_result.summary.curves = m_curves;
            if (m_qpcr) {
                m_result.summary.curvesWithCq =
                    static_cast<int>(std::count_if(m_qpcr->wells.begin(), m_qpcr->wells.end(),
                                                   [](const QpcrWell& well) { return well.cq.has_value(); }));
            }
            // A file that does not read whole is a failure even when the
            // summary is all that was asked for.
            if (m_result.summary.status != "ok" && done == Step::Ok) {
                Fail(m_result.summary.status);
                done = Step::Failed;
            }
        }
        return done;
    }

    // The fragment sizing, when the job made one.
    const SizingResult* Sizing() const { return m_sizing ? &*m_sizing : nullptr; }
    // The qPCR results, when the job asked for them and the analysis ran.
    const QpcrResult* Qpcr() const { return m_qpcr && (m_s.cq || (m_s.catalog && m_s.catalogCq)) ? &*m_qpcr : nullptr; }
    // The genotype calls, when the job made them.
    const QpcrGenotypeResult* Genotypes() const { return m_genotypes ? &*m_genotypes : nullptr; }

private:
    void Say(const std::string& words) const { SayAbout(m_s.program, m_input, words); }
    void Fail(const std::string& words) {
        m_result.failures.push_back(words);
        Say(words);
    }
    void Note(const std::string& words) {
        m_result.notes.push_back(words);
        if (!m_s.silent) Say(words);
    }
    // A note the source and each analysis may repeat, said once.
    void NoteOnce(const std::string& words) {
        if (std::find(m_result.notes.begin(), m_result.notes.end(), words) == m_result.notes.end()) Note(words);
    }
    std::string Base() const { return CDORovodozOutput::OutputBase(CString(m_s.outputDirectory), m_input.c_str()); }
    // The report page's name in the report folder, and where it goes.
    std::string PageName() const {
        return m_job.page.empty() ? std::filesystem::path(PagePath()).filename().string() : m_job.page;
    }
    std::string PagePath() const {
        if (m_job.page.empty())
            return CDORovodozOutput::OutputBase(CString(m_s.htmlDirectory), m_input.c_str()) + ".html";
        return (std::filesystem::path(m_s.htmlDirectory) / m_job.page).string();
    }

    // The output for a suffix: BASE<suffix>, the page for ".html", or the
    // caller's sink.
    Output Open(const std::string& suffix) const {
        Output out;
        if (m_job.sinks) {
            out.name = "the " + suffix + " output";
            out.sink = m_job.sinks(suffix);
            if (!out.sink) out.createError = EINVAL;
            return out;
        }
        auto file = std::make_shared<CFileSink>(suffix == ".html" ? PagePath() : Base() + suffix);
        out.path = out.name = file->Path();
        if (!file->IsOpen()) out.createError = file->Error();
        out.sink = std::move(file);
        return out;
    }
    // Closes a whole output; false (after saying why) when it cannot be
    // written.
    bool Keep(Output& out) {
        if (int error = out.sink->Close(); error != 0) {
            Fail("cannot write " + out.name + ": " + DzStatusText(error));
            return false;
        }
        if (!out.path.empty()) m_result.outputs.push_back(out.path);
        return true;
    }

    // Writes what an export produced to standard output, whole or not at all.
    bool WriteStdout(const std::string& text) {
        if (!text.empty() &&
            (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)) {
            Fail(std::string("cannot write standard output: ") + DzStatusText(errno != 0 ? errno : EIO));
            return false;
        }
        return true;
    }

    // --- the dump ---

    // Why nothing of a file could be read, or that a step failed.
    struct Outcome {
        std::string unreadable;
        bool ok = true;
    };

    // The generic dump or the report, then the feature table.
    Outcome DumpTrace(CDORovodozOutput& writer) {
        Outcome out;
        int openStatus = 0;
        const char* path = m_input.c_str();
        if (m_s.report) {
            // The report says why it cannot open a file, but not whether it could.
            openStatus = rxif_file(path).status();
            RXIFDumpTessel(path, &writer);
        } else {
            RXIFDumpResult result{};
            RXIFDumpSelected(path, &writer, &m_s.selection, &result);
            openStatus = result.openStatus;
            if (std::string failure = RXIFDumpFailure(result); openStatus == 0 && !failure.empty()) {
                Fail(failure);
                out.ok = false;
            }
        }
        if (m_s.features) {
            // A file without the three entries is not a failure; one that
            // cannot be opened is.
            try {
                DumpFeatureTable(path, writer.TextStream());
            } catch (int16_t code) {
                std::fflush(stdout);
                std::fprintf(stderr, "Error %d opening file\n", code);
                if (openStatus == 0) openStatus = code;
            } catch (const char* text) {
                Fail(text);
                out.ok = false;
            }
        }
        if (openStatus != 0) out.unreadable = DzStatusText(openStatus);
        return out;
    }

    // The plate dump; the trace-only modes do not apply.
    Outcome DumpPlate(CDORovodozOutput& writer) {
        Outcome out;
        QDXDumpResult result{};
        QDXDumpEx(m_input.c_str(), writer, &result);
        bool unreadable = false;
        if (std::string failure = QDXDumpFailure(result, &unreadable); unreadable) {
            out.unreadable = failure;
        } else if (!failure.empty()) {
            Fail(failure);
            out.ok = false;
        }
        return out;
    }

    Step Dump() {
        // An export on standard output keeps the console dump out of its way.
        const int silent = m_s.silent || m_s.AnyStdout();
        CDORovodozOutput writer;
        std::vector<Output> given;  // a caller's sinks in place of the files
        if (m_job.sinks) {
            for (const char* suffix : {".txt", ".xml"}) {
                if (!(suffix[1] == 't' ? m_s.text : m_s.xml)) continue;
                given.push_back(Open(suffix));
                if (given.back().createError != 0) {
                    Fail("cannot create " + given.back().name + ": " + DzStatusText(given.back().createError));
                    return Step::Failed;
                }
                if (suffix[1] == 't')
                    writer.SetTextSink(given.back().sink);
                else
                    writer.SetXMLSink(given.back().sink);
            }
        }
        writer.Init(m_s.text, m_s.xml, 0, m_s.verbose, silent, m_s.header, m_s.chars, CString(m_s.outputDirectory),
                    CString(), m_input.c_str());
        if (writer.OutputError() != 0) {
            writer.Discard();
            Fail(writer.OutputFailure() + ": " + DzStatusText(writer.OutputError()));
            return Step::Failed;
        }
        Outcome out = m_plate ? DumpPlate(writer) : DumpTrace(writer);
        if (!out.unreadable.empty()) {
            writer.Discard();
            Fail(out.unreadable);
            return Step::Unreadable;
        }
        if (int error = writer.Close(); error != 0) {
            Fail(writer.OutputFailure() + ": " + DzStatusText(error));
            return Step::Failed;
        }
        if (!m_job.sinks) {
            if (m_s.text) m_result.outputs.push_back(Base() + ".txt");
            if (m_s.xml) m_result.outputs.push_back(Base() + ".xml");
        }
        // The report and the feature table write to the console by themselves.
        if (!silent && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
            Fail(std::string("cannot write standard output: ") + DzStatusText(errno != 0 ? errno : EIO));
            return Step::Failed;
        }
        return out.ok ? Step::Ok : Step::Failed;
    }

    // --- the exports ---

    // One export into BASE<suffix> or onto standard output. A note (nothing
    // to export) is said and leaves no output; a failure too.
    Step RunExport(OutputTarget target, const char* suffix, const std::function<ExportResult(COutputSink&)>& produce) {
        ExportResult result;
        if (target == OutputTarget::Stdout) {
            CMemorySink memory;
            result = produce(memory);
            if (result.status == 0 && !WriteStdout(memory.Text())) return Step::Failed;
        } else {
            Output out = Open(suffix);
            if (out.createError != 0) {
                Fail("cannot create " + out.name + ": " + DzStatusText(out.createError));
                return Step::Failed;
            }
            result = produce(*out.sink);
            if (result.status != 0 || !result.note.empty()) {
                out.sink->Discard();
            } else if (!Keep(out)) {
                return Step::Failed;
            }
        }
        if (result.status != 0) {
            Fail(result.failure);
            return Step::Unreadable;
        }
        if (!result.note.empty()) Note(result.note);
        return Step::Ok;
    }

    // The trace's channel and base call tables, both whole or neither.
    Step RunTables(const ExportOptions& options) {
        Output channels = Open(".tsv"), calls = Open(".calls.tsv");
        for (Output* out : {&channels, &calls}) {
            if (out->createError != 0) {
                for (Output* other : {&channels, &calls})
                    if (other->sink) other->sink->Discard();
                Fail("cannot create " + out->name + ": " + DzStatusText(out->createError));
                return Step::Failed;
            }
        }
        ExportResult result = ExportChannelTable(m_input.c_str(), *channels.sink, *calls.sink, options);
        if (result.status != 0 || !result.note.empty()) {
            channels.sink->Discard();
            calls.sink->Discard();
            if (result.status != 0) {
                Fail(result.failure);
                return Step::Unreadable;
            }
            Note(result.note);
            return Step::Ok;
        }
        for (Output* out : {&channels, &calls})
            if (!Keep(*out)) return Step::Failed;
        return Step::Ok;
    }

    // The report page, which shows what failed so far (the dump, the
    // sizing). One that shows only part of the file (an entry or item
    // could not be read) is kept, and the input fails.
    Step RunPage(const ExportOptions& options, const SizingResult* sizing) {
        ReportPageContext context;
        context.page = PageName();
        context.failures = m_result.failures;
        context.qpcr = m_qpcr ? &*m_qpcr : nullptr;
        context.melt = m_melt ? &*m_melt : nullptr;
        context.rq = m_rq ? &*m_rq : nullptr;
        context.genotypes = m_genotypes ? &*m_genotypes : nullptr;
        // A page in a folder of the report (inputs of several folders).
        if (!m_job.sinks && context.page.find('/') != std::string::npos) {
            const std::string folder = std::filesystem::path(PagePath()).parent_path().string();
            if (int error = DzMakeFolders(folder.c_str()); error != 0) {
                Fail("cannot create the report folder " + folder + ": " + DzStatusText(error));
                return Step::Failed;
            }
        }
        Output out = Open(".html");
        if (out.createError != 0) {
            Fail("cannot create " + out.name + ": " + DzStatusText(out.createError));
            return Step::Failed;
        }
        const char* path = m_input.c_str();
        ReportPageResult page = m_kind == FileKind::Rdml ? WriteQpcrPage(path, *out.sink, context)
                                : m_plate                ? WritePlatePage(path, *out.sink, context)
                                                         : WriteTracePage(path, *out.sink, options, sizing, context);
        if (page.status != 0) {
            out.sink->Discard();
            Fail(page.failure);
            return Step::Unreadable;
        }
        m_result.report = std::move(page.row);
        if (!Keep(out)) return Step::Failed;
        if (!out.path.empty()) m_result.report.page = context.page;
        if (!page.damage.empty()) {
            // The dump may have said the same already.
            if (std::find(m_result.failures.begin(), m_result.failures.end(), page.damage) == m_result.failures.end())
                Fail(page.damage);
            return Step::Failed;
        }
        return Step::Ok;
    }

    // Sizes the fragments once for every output that shows the sizes. A
    // sizing that fails (the ladder is not found) fails the input, and
    // leaves the peaks unsized; a file whose channels cannot be read is
    // unreadable.
    Step Size() {
        std::vector<DyeSignal> signals;
        std::string failure;
        if (int status = ReadDyeSignals(m_input.c_str(), &signals, &failure, &m_s.selection); status != 0) {
            Fail(failure);
            return Step::Unreadable;
        }
        m_sizing = SizeSignals(std::move(signals), m_s.sizing);
        m_stored = ReadStoredPeaks(m_input.c_str(), *m_sizing);
        m_sizingJson = SizingJson(*m_sizing, m_stored);
        if (!m_sizing->ok) {
            Fail("sizing failed: " + m_sizing->failure);
            return Step::Failed;
        }
        return Step::Ok;
    }

    // A table made from the sizing into BASE<suffix>.
    Step RunSizingTable(const char* suffix, const std::function<void(COutputSink&)>& write) {
        Output out = Open(suffix);
        if (out.createError != 0) {
            Fail("cannot create " + out.name + ": " + DzStatusText(out.createError));
            return Step::Failed;
        }
        write(*out.sink);
        return Keep(out) ? Step::Ok : Step::Failed;
    }

    // Reads the curves once and analyses them once, for every output that
    // shows the results. An RDML file is read for its status and curves
    // even when nothing asks for the analysis; one that does not read is
    // unreadable. A plate document that cannot be analysed fails --cq and
    // --rq, and leaves its RDML export without data. The melt curves are
    // analysed for --melt and a plate document's RDML export; --melt alone
    // does not fail when the amplification curves cannot be analysed.
    Step Analyse() {
        const char* path = m_input.c_str();
        if (m_kind == FileKind::Trace) {
            std::vector<std::string> tables;
            if (m_s.cq) tables.push_back("Cq");
            if (m_s.melt) tables.push_back("melt");
            if (m_s.rq) tables.push_back("RQ");
            if (m_s.genotypes) tables.push_back("genotype");
            if (!tables.empty())
                Note("a trace file has no qPCR readings: no " + Listed(tables, "or") + " tables written");
            return Step::Ok;
        }
        const bool rdmlFile = m_kind == FileKind::Rdml;
        // An RDML file holds nothing else to show: its picture and page are
        // its results, so they ask for the analysis as --cq does.
        const bool wanted = m_s.cq || m_s.rq || (m_s.catalog && m_s.catalogCq) ||
                            (rdmlFile && (m_s.picture || !m_s.htmlDirectory.empty()));
        // The melt curves too, for the tables, a plate's RDML export and an
        // RDML file's picture and page.
        const bool melts = m_s.melt || (m_plate && m_s.rdml) || (rdmlFile && wanted);
        QpcrData data;
        std::string failure;
        if (rdmlFile) {
            if (ReadRdmlQpcr(path, &data, &failure) != 0) {
                Fail(failure);
                return Step::Unreadable;
            }
        } else if (ReadPlateQpcr(path, &data, &failure) != 0) {
            if (wanted || m_s.melt) {
                Fail(failure);
                return Step::Failed;
            }
            Note("the RDML export holds the setup alone: " + failure);
            return Step::Ok;
        }
        m_curves = static_cast<int>(data.curves.size());
        if (!wanted && !m_s.melt && rdmlFile) return Step::Ok;
        for (const std::string& note : data.notes) NoteOnce(note);
        Step done = Step::Ok;
        QpcrResult result = AnalyseQpcr(data, m_s.qpcr);
        if (!result.ok) {
            const std::string why = "the qPCR analysis failed: " + result.failure;
            if (wanted) {
                Fail(why);
                done = Step::Failed;
            } else {
                Note(m_s.melt ? why : "the RDML export holds the setup alone: " + why);
            }
        } else {
            for (const std::string& note : result.notes) NoteOnce(note);
        }
        std::string json = QpcrJson(result);
        if (result.ok) m_qpcr = std::move(result);
        if (melts) {
            QpcrMeltResult melt = AnalyseMelt(data);
            if (melt.ok) {
                for (const std::string& note : melt.notes) NoteOnce(note);
            } else if (m_s.melt) {
                // No melt curves is what most inputs have: no failure.
                if (data.melts.empty())
                    Note("no melt curves: no melt tables written");
                else {
                    Fail("the melt analysis failed: " + melt.failure);
                    done = Step::Failed;
                }
            }
            if (m_s.melt) json = WithMember(json, "melt", QpcrMeltJson(melt));
            if (melt.ok) m_melt = std::move(melt);
        }
        if (m_s.rq) {
            QpcrRqResult rq;
            if (m_qpcr) {
                rq = RelativeQuantities(data, *m_qpcr, m_s.rqOptions);
                if (rq.ok) {
                    for (const std::string& note : rq.notes) NoteOnce(note);
                } else {
                    Fail("the relative quantification failed: " + rq.failure);
                    done = Step::Failed;
                }
            } else {
                // The analysis said why it failed.
                rq.failure = "the curves were not analysed";
            }
            json = WithMember(json, "rq", QpcrRqJson(rq));
            if (rq.ok) m_rq = std::move(rq);
        }
        if ((m_s.cq || m_s.melt || m_s.rq) && m_s.json != OutputTarget::None) m_qpcrJson = std::move(json);
        return done;
    }

    // Reads a plate document's end-point reads and calls their genotypes
    // once, for every output that shows them. A trace file or an RDML file
    // has none (a note, as for the other qPCR tables); a plate document
    // that cannot be genotyped (no markers, no post-read, a calibration
    // that cannot be used) fails, its JSON member saying why.
    Step CallPlateGenotypes() {
        if (m_kind == FileKind::Trace) {
            // Analyse said it with the other qPCR tables.
            if (m_s.genotypes && !m_s.Analyses()) Note("a trace file has no qPCR readings: no genotype table written");
            return Step::Ok;
        }
        if (m_kind == FileKind::Rdml) {
            if (m_s.genotypes) Note("an RDML file has no end-point reads: no genotype table written");
            return Step::Ok;
        }
        QpcrGenotypeData data;
        QpcrGenotypeResult result;
        Step done = Step::Ok;
        if (ReadPlateGenotypes(m_input.c_str(), &data, &result.failure) != 0) {
            Fail(result.failure);
            done = Step::Failed;
        } else {
            for (const std::string& note : data.notes) NoteOnce(note);
            result = CallGenotypes(data, m_s.genotypeOptions);
            if (result.ok) {
                for (const std::string& note : result.notes) NoteOnce(note);
            } else {
                Fail("the genotype calling failed: " + result.failure);
                done = Step::Failed;
            }
        }
        if (m_s.genotypes && m_s.json != OutputTarget::None) m_genotypesJson = QpcrGenotypeJson(result);
        if (result.ok) m_genotypes = std::move(result);
        return done;
    }

    // Tables that go together (the Cq tables, the melt tables), each whole
    // or not at all; none when one of them cannot be created or written
    // (one that cannot be put in place leaves those before it in place).
    Step RunTableGroup(const std::vector<std::pair<const char*, std::function<void(COutputSink&)>>>& tables) {
        std::vector<Output> outs;
        for (const auto& table : tables) {
            outs.push_back(Open(table.first));
            if (outs.back().createError != 0) {
                for (Output& out : outs)
                    if (out.sink) out.sink->Discard();
                Fail("cannot create " + outs.back().name + ": " + DzStatusText(outs.back().createError));
                return Step::Failed;
            }
        }
        for (size_t i = 0; i < tables.size(); ++i) tables[i].second(*outs[i].sink);
        // What could not be written (a full disk) leaves none of them.
        for (Output& out : outs)
            if (int error = out.sink->Flush(); error != 0) {
                for (Output& other : outs) other.sink->Discard();
                Fail("cannot write " + out.name + ": " + DzStatusText(error));
                return Step::Failed;
            }
        for (Output& out : outs)
            if (!Keep(out)) {
                for (Output& other : outs)
                    if (other.sink) other.sink->Discard();
                return Step::Failed;
            }
        return Step::Ok;
    }

    Step RunQpcrTables() {
        return RunTableGroup({{".cq.tsv", [this](COutputSink& out) { WriteCqTable(*m_qpcr, out); }},
                              {".curves.tsv", [this](COutputSink& out) { WriteCurveTable(*m_qpcr, out); }},
                              {".stdcurve.tsv", [this](COutputSink& out) { WriteStandardCurveTable(*m_qpcr, out); }}});
    }

    Step RunMeltTables() {
        return RunTableGroup({{".melt.tsv", [this](COutputSink& out) { WriteMeltTable(*m_melt, out); }},
                              {".meltcurves.tsv", [this](COutputSink& out) { WriteMeltCurveTable(*m_melt, out); }}});
    }

    // The exports in a fixed order; the first that finds the input
    // unreadable ends them (it said why). The page comes first, so that a
    // file read in part still gets one.
    Step Export() {
        ExportOptions options;
        options.selection = &m_s.selection;
        options.trim = m_s.trim;
        const char* path = m_input.c_str();
        const bool plate = m_plate;
        const bool rdmlFile = m_kind == FileKind::Rdml;
        const char* kindWords = rdmlFile ? "an RDML file" : "a plate document";
        std::vector<std::function<Step()>> steps;
        auto notHere = [this, kindWords](const char* what) {
            return [this, kindWords, what] {
                Note(std::string(kindWords) + " has no " + what + ": none written");
                return Step::Ok;
            };
        };
        auto traceOnly = notHere;
        // Sizing and the qPCR analysis come first: the page, the picture and
        // the JSON show them.
        Step sized = Step::Ok;
        if (m_s.Analyses() || rdmlFile || (plate && m_s.rdml)) {
            sized = Analyse();
            if (sized == Step::Unreadable) return sized;
        }
        if (m_s.CallsGenotypes()) {
            Step done = CallPlateGenotypes();
            if (done != Step::Ok) sized = done;
        }
        if (m_s.Sizes()) {
            if (plate || rdmlFile) {
                Note(std::string(kindWords) + " has no fragments to size: no peaks written");
            } else {
                Step done = Size();
                if (done == Step::Unreadable) return done;
                if (done != Step::Ok) sized = done;
            }
        }
        const SizingResult* sizing = m_sizing ? &*m_sizing : nullptr;
        if (m_sizing) options.sizingJson = &m_sizingJson;
        if (!m_qpcrJson.empty()) options.qpcrJson = &m_qpcrJson;
        if (!m_genotypesJson.empty() && plate) options.genotypesJson = &m_genotypesJson;
        if (!m_s.htmlDirectory.empty()) steps.push_back([&] { return RunPage(options, sizing); });
        // The amplification plot of the results, beside a plate's map.
        if (m_s.picture && m_qpcr)
            steps.push_back([&] {
                return RunExport(OutputTarget::File, ".amplification.svg",
                                 [&](COutputSink& out) { return DrawAmplificationSvg(*m_qpcr, out); });
            });
        // The melt plot, when the input has melt curves.
        if (m_s.picture && m_melt && m_melt->ok && !m_melt->wells.empty())
            steps.push_back([&] {
                return RunExport(OutputTarget::File, ".melt.svg",
                                 [&](COutputSink& out) { return DrawMeltSvg(*m_melt, out); });
            });
        // The cluster plot of the genotype calls.
        if (m_s.picture && m_s.genotypes && m_genotypes && m_genotypes->ok)
            steps.push_back([&] {
                return RunExport(OutputTarget::File, ".genotypes.svg",
                                 [&](COutputSink& out) { return DrawGenotypeSvg(*m_genotypes, out); });
            });
        if (m_s.picture && !rdmlFile)
            steps.push_back([&] {
                return RunExport(OutputTarget::File, ".svg", [&](COutputSink& out) {
                    SvgOptions svg;
                    svg.sizing = sizing;
                    return plate ? DrawPlateSvg(path, out, svg) : DrawTraceSvg(path, out, svg);
                });
            });
        if (m_s.fastq != OutputTarget::None)
            steps.push_back(plate || rdmlFile ? traceOnly("base calls") : std::function<Step()>([&] {
                return RunExport(m_s.fastq, ".fastq", [&](COutputSink& out) {
                    return ExportSequence(path, SequenceFormat::Fastq, out, options);
                });
            }));
        if (m_s.fasta != OutputTarget::None)
            steps.push_back(plate || rdmlFile ? traceOnly("base calls") : std::function<Step()>([&] {
                return RunExport(m_s.fasta, ".fasta", [&](COutputSink& out) {
                    return ExportSequence(path, SequenceFormat::Fasta, out, options);
                });
            }));
        if (m_s.scf)
            steps.push_back(plate || rdmlFile ? traceOnly("channels for SCF") : std::function<Step()>([&] {
                return RunExport(OutputTarget::File, ".scf",
                                 [&](COutputSink& out) { return ExportScf(path, out, options); });
            }));
        if (m_s.tsv && rdmlFile)
            steps.push_back([this] {
                Note("an RDML file has no tables of its own: --cq writes its qPCR results");
                return Step::Ok;
            });
        if (m_s.tsv && !rdmlFile)
            steps.push_back(plate ? std::function<Step()>([&] {
                return RunExport(OutputTarget::File, ".tsv",
                                 [&](COutputSink& out) { return ExportPlateWells(path, out); });
            })
                                  : std::function<Step()>([&] { return RunTables(options); }));
        if (m_s.json != OutputTarget::None)
            steps.push_back([&] {
                return RunExport(m_s.json, ".json", [&](COutputSink& out) {
                    ExportResult r = rdmlFile ? ExportRdmlFileJson(path, out, options)
                                     : plate  ? ExportPlateJson(path, out, options)
                                              : ExportJson(path, out, options);
                    out.Write("\n", 1);
                    return r;
                });
            });
        if (m_s.rdml)
            steps.push_back(!plate ? std::function<Step()>([this, rdmlFile] {
                Note(rdmlFile ? "an RDML file is RDML already: none written"
                              : "a trace file has no plate setup: no RDML written");
                return Step::Ok;
            })
                                   : std::function<Step()>([&] {
                                         return RunExport(OutputTarget::File, ".rdml", [&](COutputSink& out) {
                                             RdmlOptions rdml;
                                             std::vector<std::string> remarks;
                                             rdml.data = QpcrRdmlData(m_qpcr ? &*m_qpcr : nullptr,
                                                                      m_melt ? &*m_melt : nullptr, &remarks);
                                             ExportResult r = ExportRdml(path, out, rdml);
                                             // What the data left out is said only of an RDML file kept.
                                             if (r.status == 0 && r.note.empty())
                                                 for (const std::string& remark : remarks) Note(remark);
                                             for (const std::string& remark : r.remarks) Note(remark);
                                             return r;
                                         });
                                     }));
        if (m_qpcr && m_s.cq) steps.push_back([this] { return RunQpcrTables(); });
        if (m_melt && m_s.melt) steps.push_back([this] { return RunMeltTables(); });
        if (m_rq && m_s.rq)
            steps.push_back([this] {
                return RunTableGroup({{".rq.tsv", [this](COutputSink& out) { WriteRqTable(*m_rq, out); }}});
            });
        if (m_genotypes && m_s.genotypes)
            steps.push_back([this] {
                return RunTableGroup(
                    {{".genotypes.tsv", [this](COutputSink& out) { WriteGenotypeTable(*m_genotypes, out); }}});
            });
        if (m_sizing && m_s.peaks)
            steps.push_back([&] {
                return RunSizingTable(".peaks.tsv", [&](COutputSink& out) { WritePeakTable(*m_sizing, out); });
            });
        if (sizing && sizing->ok && !m_s.bins.empty())
            steps.push_back([&] {
                std::vector<AlleleCall> calls = CallAlleles(*sizing, m_s.bins, m_s.secondAllele);
                return RunSizingTable(".alleles.tsv", [&](COutputSink& out) { WriteAlleleTable(calls, out); });
            });
        Step outcome = sized;
        for (const auto& step : steps) {
            Step done = step();
            if (done == Step::Unreadable) return done;
            if (done == Step::Failed) outcome = done;
        }
        return outcome;
    }

    const ConvertJob& m_job;
    const ConvertOptions& m_s;
    const std::string& m_input;
    ConvertResult& m_result;
    FileKind m_kind = FileKind::Unknown;
    bool m_plate = false;
    std::optional<SizingResult> m_sizing;  // when the job sized the fragments
    std::vector<StoredPeak> m_stored;
    std::string m_sizingJson;
    int m_curves = -1;                              // the amplification curves read; -1: none
    std::optional<QpcrResult> m_qpcr;               // when the job analysed them
    std::optional<QpcrMeltResult> m_melt;           // the melt curves, when the job analysed some
    std::optional<QpcrRqResult> m_rq;               // the relative quantities, when --rq made them
    std::string m_qpcrJson;                         // for the JSON export
    std::optional<QpcrGenotypeResult> m_genotypes;  // the genotype calls, when the job made them
    std::string m_genotypesJson;                    // for the JSON export
};

}  // namespace

void SayAbout(const std::string& program, const std::string& input, const std::string& words) {
    if (program.empty()) return;
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s: %s\n", program.c_str(), input.c_str(), words.c_str());
}

namespace {

// The input's catalog record. What its reading finds wrong fails the input,
// as it does the summary; the record keeps the job's verdict and words.
void AddCatalogRecord(const ConvertJob& job, ConvertResult& result, const SizingResult* sizing, const QpcrResult* qpcr,
                      const QpcrGenotypeResult* genotypes) {
    CatalogRecord record = ExtractCatalogRecord(job.input, job.options.catalogEntries, sizing,
                                                result.summarized ? &result.summary : nullptr, qpcr, genotypes);
    if (record.status != "ok" && result.status == ConvertStatus::Ok) {
        result.status = record.status == "unreadable" ? ConvertStatus::Unreadable : ConvertStatus::Failed;
        result.failures.push_back(record.failure.empty() ? std::string("the file does not read") : record.failure);
        SayAbout(job.options.program, job.input, result.failures.back());
    }
    record.status = ConvertStatusName(result.status);
    record.failure.clear();
    for (const std::string& words : result.failures) record.failure += (record.failure.empty() ? "" : "; ") + words;
    result.catalogRecord = EncodeCatalogRecord(record);
}

}  // namespace

ConvertResult RunJob(const ConvertJob& job, const FileKindProbe& probe) {
    ConvertResult result;
    result.input = job.input;
    result.kind = probe.kind;
    if (probe.kind == FileKind::Unknown) {
        if (job.fromPattern) {
            result.status = ConvertStatus::Skipped;
            return result;
        }
        result.status = ConvertStatus::Unreadable;
        result.failures.push_back(NeitherKindWords(probe.leading));
        SayAbout(job.options.program, job.input, result.failures.back());
        if (job.options.Summarizes()) {
            result.summary = SummarizeFile(job.input.c_str());
            result.summarized = true;
        }
        if (job.options.catalog) AddCatalogRecord(job, result, nullptr, nullptr, nullptr);
        return result;
    }
    Job run(job, result);
    switch (run.Run(probe.kind)) {
        case Step::Ok: result.status = ConvertStatus::Ok; break;
        case Step::Failed: result.status = ConvertStatus::Failed; break;
        case Step::Unreadable: result.status = ConvertStatus::Unreadable; break;
    }
    if (job.options.catalog) AddCatalogRecord(job, result, run.Sizing(), run.Qpcr(), run.Genotypes());
    // The summary row says what became of the input, not only whether the
    // file reads: a sizing or an output that failed fails the row too.
    if (result.summarized) result.summary.status = ConvertStatusWords(result);
    return result;
}

}  // namespace dz::convert

bool ConvertOptions::AnyExport() const {
    return fastq != OutputTarget::None || fasta != OutputTarget::None || json != OutputTarget::None || scf || tsv ||
           picture || summary || rdml || catalog || !htmlDirectory.empty() || Sizes() || Analyses() || CallsGenotypes();
}

bool ConvertOptions::AnyStdout() const {
    return fastq == OutputTarget::Stdout || fasta == OutputTarget::Stdout || json == OutputTarget::Stdout ||
           stdoutTaken;
}

bool ConvertOptions::Dumps() const { return !AnyExport() || text || xml || report || features; }

bool ConvertOptions::WritesFiles() const {
    return text || xml || fastq == OutputTarget::File || fasta == OutputTarget::File || json == OutputTarget::File ||
           scf || tsv || picture || rdml || peaks || !bins.empty() || cq || melt || rq || genotypes;
}

bool ConvertOptions::Summarizes() const { return summary || !htmlDirectory.empty(); }

const char* ConvertStatusName(ConvertStatus status) {
    switch (status) {
        case ConvertStatus::Ok: return "ok";
        case ConvertStatus::Failed: return "failed";
        case ConvertStatus::Unreadable: return "unreadable";
        case ConvertStatus::Skipped: return "skipped";
    }
    return "failed";
}

ConvertResult RunConvertJob(const ConvertJob& job) {
    return dz::convert::RunJob(job, ProbeFileKind(job.input.c_str()));
}
