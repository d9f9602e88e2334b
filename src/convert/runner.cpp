// Running a list of jobs: in this process one after the other, or in
// worker processes with each job's console output replayed in input order.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dorovodoz/convert/convert.h"
#include "dorovodoz/output/output.h"
#include "dorovodoz/platform/workers.h"
#include "job.h"
#include "platform/fs.h"

namespace dz::convert {
namespace {

// --- a result as bytes: every field as its decimal length, ':' and itself ---

void Put(std::string& out, std::string_view field) {
    out += std::to_string(field.size());
    out += ':';
    out += field;
}
void Put(std::string& out, long long value) { Put(out, std::to_string(value)); }
void Put(std::string& out, double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    Put(out, std::string_view(text));
}
void Put(std::string& out, const std::vector<std::string>& list) {
    Put(out, static_cast<long long>(list.size()));
    for (const std::string& item : list) Put(out, item);
}

class Reader {
public:
    explicit Reader(const std::string& bytes) : m_bytes(bytes) {}
    bool Get(std::string& field) {
        size_t colon = m_bytes.find(':', m_at);
        if (!m_ok || colon == std::string::npos || colon == m_at || colon - m_at > 12) return m_ok = false;
        size_t n = 0;
        for (size_t i = m_at; i < colon; ++i) {
            if (m_bytes[i] < '0' || m_bytes[i] > '9') return m_ok = false;
            n = n * 10 + static_cast<size_t>(m_bytes[i] - '0');
        }
        if (n > m_bytes.size() - colon - 1) return m_ok = false;
        field.assign(m_bytes, colon + 1, n);
        m_at = colon + 1 + n;
        return true;
    }
    template <typename Int>
    bool Get(Int& value) {
        std::string text;
        if (!Get(text)) return false;
        char* end = nullptr;
        long long v = std::strtoll(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0') return m_ok = false;
        value = static_cast<Int>(v);
        return true;
    }
    bool Get(double& value) {
        std::string text;
        if (!Get(text)) return false;
        char* end = nullptr;
        value = std::strtod(text.c_str(), &end);
        return m_ok = !text.empty() && *end == '\0';
    }
    bool Get(std::vector<std::string>& list) {
        size_t n = 0;
        if (!Get(n) || n > m_bytes.size()) return m_ok = false;
        list.resize(n);
        for (std::string& item : list)
            if (!Get(item)) return false;
        return true;
    }
    bool Done() const { return m_ok && m_at == m_bytes.size(); }

private:
    const std::string& m_bytes;
    size_t m_at = 0;
    bool m_ok = true;
};

// The place of a path, absolute and normal, to tell two paths that name
// the same file apart from two that do not.
std::string Place(const std::string& path) {
    std::error_code ec;
    std::filesystem::path given(path);
    std::filesystem::path absolute = std::filesystem::absolute(given, ec);
    return (ec ? given : absolute).lexically_normal().string();
}

// The place an input's outputs take (BASE), to tell two inputs that would
// write the same files apart from two that would not.
std::string OutputPlace(const ConvertJob& job) {
    return Place(CDORovodozOutput::OutputBase(CString(job.options.outputDirectory), job.input.c_str()));
}

// Where the input's report page goes.
std::string PagePath(const ConvertJob& job) {
    if (job.page.empty())
        return CDORovodozOutput::OutputBase(CString(job.options.htmlDirectory), job.input.c_str()) + ".html";
    return (std::filesystem::path(job.options.htmlDirectory) / job.page).string();
}

// The name of each input below the folder that holds the inputs of its
// report ("r1/A01.fsa"); empty for a job whose page keeps its default name
// (no report folder, sinks, a page named already, inputs all in one folder).
std::vector<std::string> PageNames(const std::vector<ConvertJob>& jobs) {
    std::vector<std::string> names(jobs.size());
    // Per report folder: the jobs, each input's place, and the folder that
    // holds them all.
    struct Report {
        std::vector<size_t> jobs;
        std::vector<std::filesystem::path> places;
        std::filesystem::path common;
        bool oneFolder = true;
    };
    std::map<std::string, Report> reports;
    for (size_t i = 0; i < jobs.size(); ++i) {
        const ConvertJob& job = jobs[i];
        if (job.options.htmlDirectory.empty() || job.sinks || !job.page.empty()) continue;
        std::filesystem::path place(Place(job.input));
        if (!place.has_filename() || !place.has_parent_path()) continue;  // names no file: its job says so
        Report& report = reports[Place(job.options.htmlDirectory)];
        const std::filesystem::path folder = place.parent_path();
        if (report.jobs.empty()) {
            report.common = folder;
        } else if (folder != report.common) {
            report.oneFolder = false;
            // The folders both paths begin with.
            std::filesystem::path common;
            for (auto a = report.common.begin(), b = folder.begin();
                 a != report.common.end() && b != folder.end() && *a == *b; ++a, ++b)
                common /= *a;
            report.common = common;
        }
        report.jobs.push_back(i);
        report.places.push_back(std::move(place));
    }
    for (const auto& [folder, report] : reports) {
        if (report.oneFolder) continue;
        for (size_t k = 0; k < report.jobs.size(); ++k) {
            const std::filesystem::path name = report.places[k].lexically_relative(report.common);
            if (!name.empty() && *name.begin() != "..") names[report.jobs[k]] = name.string();
        }
    }
    return names;
}

// The jobs with their pages named, and the names.
std::vector<ConvertJob> Named(const std::vector<ConvertJob>& jobs, std::vector<std::string>* names) {
    std::vector<ConvertJob> named = jobs;
    *names = PageNames(jobs);
    for (size_t i = 0; i < named.size(); ++i)
        if (!(*names)[i].empty()) named[i].page = (*names)[i] + ".html";
    return named;
}

// The folders a job writes files into.
std::vector<std::string> OutputFolders(const ConvertJob& job) {
    std::vector<std::string> folders;
    if (job.sinks) return folders;
    auto add = [&](const std::string& base) {
        std::string folder = std::filesystem::path(Place(base)).parent_path().string();
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    };
    if (job.options.WritesFiles())
        add(CDORovodozOutput::OutputBase(CString(job.options.outputDirectory), job.input.c_str()));
    if (!job.options.htmlDirectory.empty()) add(PagePath(job));
    return folders;
}

// A job that failed without running to its end. Its summary record holds
// the file's facts when the file was not the trouble (a refused job); its
// status says why.
ConvertResult FailedJob(const ConvertJob& job, const std::string& why, bool fileSummary) {
    ConvertResult result;
    result.input = job.input;
    result.kind = ProbeFileKind(job.input.c_str()).kind;
    result.status = ConvertStatus::Failed;
    result.failures.push_back(why);
    if (job.options.Summarizes()) {
        if (fileSummary) {
            result.summary = SummarizeFile(job.input.c_str());
        } else {
            result.summary.path = job.input;
            result.summary.kind = FileKindName(result.kind);
        }
        result.summary.status = ConvertStatusWords(result);
        result.summarized = true;
    }
    return result;
}

// A job whose outputs would replace an earlier job's: it fails without
// running.
ConvertResult Refused(const ConvertJob& job, const std::string& why) { return FailedJob(job, why, true); }

// A job whose worker was lost (or never started).
ConvertResult Lost(const ConvertJob& job, const std::string& why) { return FailedJob(job, why, false); }

// Refuses every job whose files would replace those of an earlier one,
// saying so before anything runs. A job claims its BASE (BASE.*) and its
// report page (DIR/<page>, ending in .html), which no BASE output shares a name with;
// a page may not be the report's index either. The reasons, empty for jobs
// that run.
std::vector<std::string> RefuseCollisions(const std::vector<ConvertJob>& jobs) {
    std::vector<std::string> refusals(jobs.size());
    // The place claimed, with ".*" for a BASE and ".html" for a page, and
    // the job that claims it (none for the index).
    constexpr size_t kIndex = static_cast<size_t>(-1);
    std::map<std::string, size_t> places;
    // A file a pattern matched that is of neither kind is skipped: it
    // writes nothing, so it claims no place. Only files that meet another
    // at one place are looked at.
    auto skipped = [&](size_t i) {
        return jobs[i].fromPattern && ProbeFileKind(jobs[i].input.c_str()).kind == FileKind::Unknown;
    };
    for (size_t i = 0; i < jobs.size(); ++i) {
        const ConvertJob& job = jobs[i];
        if (job.sinks) continue;
        std::vector<std::string> claims;
        if (job.options.WritesFiles()) claims.push_back(OutputPlace(job) + ".*");
        if (!job.options.htmlDirectory.empty()) {
            places.emplace(Place(job.options.htmlDirectory + "/index") + ".html", kIndex);
            claims.push_back(Place(PagePath(job)));
        }
        // A job refused claims nothing; one that meets a skipped file takes
        // its place, a skipped file leaves the place to the job there.
        for (const std::string& place : claims) {
            auto at = places.find(place);
            if (at == places.end() || skipped(i) || (at->second != kIndex && skipped(at->second))) continue;
            refusals[i] = at->second == kIndex
                              ? "its report page would replace the report's index (" + at->first + ")"
                              : "its outputs would replace those of " + jobs[at->second].input + " (" + at->first + ")";
            SayAbout(job.options.program, job.input, refusals[i]);
            break;
        }
        if (!refusals[i].empty()) continue;
        for (const std::string& place : claims)
            if (auto [at, isNew] = places.emplace(place, i); !isNew && !skipped(i)) at->second = i;
    }
    return refusals;
}

// Removes what killed runs left in the folders the jobs write into, each
// folder once.
void RemoveStaleParts(const std::vector<ConvertJob>& jobs) {
    std::set<std::string> folders;
    for (const ConvertJob& job : jobs)
        for (const std::string& folder : OutputFolders(job))
            if (folders.insert(folder).second) DzRemoveStaleParts(folder.c_str());
}

void RunHere(const std::vector<ConvertJob>& jobs, const std::vector<std::string>& refusals,
             const ConvertRunOptions& options) {
    for (size_t i = 0; i < jobs.size(); ++i) {
        ConvertResult result;
        if (!refusals[i].empty()) {
            if (options.starting) options.starting(i, false);
            result = Refused(jobs[i], refusals[i]);
        } else {
            FileKindProbe probe = ProbeFileKind(jobs[i].input.c_str());
            bool skipped = jobs[i].fromPattern && probe.kind == FileKind::Unknown;
            if (!skipped && options.starting) options.starting(i, true);
            result = RunJob(jobs[i], probe);
        }
        if (options.finished) options.finished(i, result);
    }
}

int RunInWorkers(const std::vector<ConvertJob>& jobs, const std::vector<std::string>& refusals,
                 const ConvertRunOptions& options) {
    struct Finished {
        bool ready = false;
        ConvertResult result;
        std::string out, err;
    };
    const size_t count = jobs.size();
    std::vector<Finished> finished(count);
    std::vector<size_t> run;  // the jobs the workers take
    for (size_t i = 0; i < count; ++i) {
        if (refusals[i].empty()) {
            run.push_back(i);
            continue;
        }
        finished[i].ready = true;
        finished[i].result = Refused(jobs[i], refusals[i]);
    }
    size_t emitted = 0, done = count - run.size(), failed = done;
    auto emit = [&] {
        for (; emitted < count && finished[emitted].ready; ++emitted) {
            Finished& f = finished[emitted];
            if (f.result.status != ConvertStatus::Skipped && options.starting)
                options.starting(emitted, !f.out.empty() || !f.err.empty());
            if (!f.out.empty()) std::fwrite(f.out.data(), 1, f.out.size(), stdout);
            std::fflush(stdout);
            if (!f.err.empty()) std::fwrite(f.err.data(), 1, f.err.size(), stderr);
            if (options.finished) options.finished(emitted, f.result);
            f = Finished{true, ConvertResult{}, std::string(), std::string()};  // handed on: let it go
        }
    };

    DzWorkerOptions workerOptions;
    workerOptions.workers = options.workers;
    workerOptions.timeoutSeconds = options.timeoutSeconds;
    workerOptions.tickMilliseconds = options.tickMilliseconds;
    int status = DzRunInWorkers(
        run.size(), workerOptions, [&](size_t j) { return EncodeResult(RunConvertJob(jobs[run[j]])); },
        [&](size_t j, DzJobOutcome& outcome) {
            const size_t i = run[j];
            const ConvertJob& job = jobs[i];
            Finished& f = finished[i];
            f.ready = true;
            if (outcome.done && DecodeResult(outcome.result, &f.result)) {
                f.out = std::move(outcome.out);
                f.err = std::move(outcome.err);
            } else {
                std::string why = outcome.done ? "its worker process sent back no result" : outcome.failure;
                f.result = Lost(job, why);
                if (!job.options.program.empty()) f.err = job.options.program + ": " + job.input + ": " + why + "\n";
                // What it had begun to write, it never put in place.
                if (outcome.worker > 0)
                    for (const std::string& folder : OutputFolders(job))
                        DzRemoveLeftovers(folder.empty() ? "." : folder.c_str(), outcome.worker);
            }
            ++done;
            if (!f.result.Ok()) ++failed;
            if (options.progress) options.progress(done, failed);
            emit();
        },
        options.tick);
    emit();  // the refused jobs after the last worker's, if any
    return status;
}

}  // namespace

std::string EncodeResult(const ConvertResult& r) {
    std::string out;
    Put(out, r.input);
    Put(out, static_cast<long long>(r.kind));
    Put(out, static_cast<long long>(r.status));
    Put(out, r.failures);
    Put(out, r.notes);
    Put(out, r.outputs);
    Put(out, static_cast<long long>(r.summarized));
    const SummaryRow& s = r.summary;
    for (const std::string* field : {&s.path, &s.kind, &s.status, &s.byteOrder, &s.sample, &s.instrument, &s.runDate,
                                     &s.assayType, &s.ladderMatched})
        Put(out, *field);
    for (int value :
         {s.entries, s.dyes, s.scans, s.bases, s.wells, s.wellsUsed, s.detectors, s.markers, s.curves, s.curvesWithCq})
        Put(out, static_cast<long long>(value));
    Put(out, s.meanQuality);
    Put(out, s.sizingQuality);
    for (const std::string* field : {&r.report.page, &r.report.kept, &r.report.barcode, &r.report.thumbnail})
        Put(out, *field);
    Put(out, r.catalogRecord);
    return out;
}

bool DecodeResult(const std::string& bytes, ConvertResult* result) {
    Reader in(bytes);
    ConvertResult r;
    int kind = 0, status = 0, summarized = 0;
    in.Get(r.input);
    in.Get(kind);
    in.Get(status);
    in.Get(r.failures);
    in.Get(r.notes);
    in.Get(r.outputs);
    in.Get(summarized);
    SummaryRow& s = r.summary;
    for (std::string* field : {&s.path, &s.kind, &s.status, &s.byteOrder, &s.sample, &s.instrument, &s.runDate,
                               &s.assayType, &s.ladderMatched})
        in.Get(*field);
    for (int* value : {&s.entries, &s.dyes, &s.scans, &s.bases, &s.wells, &s.wellsUsed, &s.detectors, &s.markers,
                       &s.curves, &s.curvesWithCq})
        in.Get(*value);
    in.Get(s.meanQuality);
    in.Get(s.sizingQuality);
    for (std::string* field : {&r.report.page, &r.report.kept, &r.report.barcode, &r.report.thumbnail}) in.Get(*field);
    in.Get(r.catalogRecord);
    if (!in.Done() || kind < 0 || kind > static_cast<int>(FileKind::Rdml) || status < 0 ||
        status > static_cast<int>(ConvertStatus::Skipped))
        return false;
    r.kind = static_cast<FileKind>(kind);
    r.status = static_cast<ConvertStatus>(status);
    r.summarized = summarized != 0;
    *result = std::move(r);
    return true;
}

}  // namespace dz::convert

void NameReportPages(std::vector<ConvertJob>& jobs) {
    std::vector<std::string> names;
    jobs = dz::convert::Named(jobs, &names);
}

int RunConvertJobs(const std::vector<ConvertJob>& given, const ConvertRunOptions& givenOptions) {
    // The pages named, and each result with its input's name in the report.
    std::vector<std::string> names;
    const std::vector<ConvertJob> jobs = dz::convert::Named(given, &names);
    ConvertRunOptions options = givenOptions;
    options.finished = [&](size_t index, ConvertResult& result) {
        if (!names[index].empty()) result.report.name = names[index];
        if (givenOptions.finished) givenOptions.finished(index, result);
    };
    dz::convert::RemoveStaleParts(jobs);
    const std::vector<std::string> refusals = dz::convert::RefuseCollisions(jobs);
    bool inWorkers = (options.workers > 1 && jobs.size() > 1) || (options.timeoutAlways && !jobs.empty());
    for (const ConvertJob& job : jobs)
        if (job.sinks) inWorkers = false;  // a caller's sinks live in this process
    if (!inWorkers) {
        dz::convert::RunHere(jobs, refusals, options);
        return 0;
    }
    return dz::convert::RunInWorkers(jobs, refusals, options);
}

std::vector<std::string> JobOutputPaths(const ConvertJob& job) {
    std::vector<std::string> paths;
    if (job.sinks) return paths;
    const ConvertOptions& o = job.options;
    const std::string base = CDORovodozOutput::OutputBase(CString(o.outputDirectory), job.input.c_str());
    const std::pair<bool, const char*> outputs[] = {
        {o.text, ".txt"},
        {o.xml, ".xml"},
        {o.picture, ".svg"},
        {o.picture, ".amplification.svg"},
        {o.picture, ".melt.svg"},
        {o.fastq == OutputTarget::File, ".fastq"},
        {o.fasta == OutputTarget::File, ".fasta"},
        {o.scf, ".scf"},
        {o.tsv, ".tsv"},
        {o.tsv, ".calls.tsv"},
        {o.json == OutputTarget::File, ".json"},
        {o.rdml, ".rdml"},
        {o.peaks, ".peaks.tsv"},
        {!o.bins.empty(), ".alleles.tsv"},
        {o.cq, ".cq.tsv"},
        {o.cq, ".curves.tsv"},
        {o.cq, ".stdcurve.tsv"},
        {o.melt, ".melt.tsv"},
        {o.melt, ".meltcurves.tsv"},
        {o.rq, ".rq.tsv"},
        {o.genotypes, ".genotypes.tsv"},
        {o.picture && o.genotypes, ".genotypes.svg"},
    };
    for (const auto& [wanted, suffix] : outputs)
        if (wanted) paths.push_back(base + suffix);
    if (!o.htmlDirectory.empty()) paths.push_back(dz::convert::PagePath(job));
    return paths;
}

bool FindOutputThatIsAnInput(const std::vector<ConvertJob>& jobs, const std::vector<std::string>& runOutputs,
                             OutputInputClash* clash) {
    // The inputs that exist, by identity: a name that does not exist yet
    // replaces nothing.
    std::map<std::pair<uint64_t, uint64_t>, std::vector<const ConvertJob*>> inputs;
    for (const ConvertJob& job : jobs) {
        dz::platform::PathStatus status;
        if (dz::platform::StatPath(job.input.c_str(), &status) == 0 && status.isRegular)
            inputs[{status.device, status.inode}].push_back(&job);
    }
    auto check = [&](const std::string& output) {
        dz::platform::PathStatus status;
        if (dz::platform::StatPath(output.c_str(), &status) != 0) return false;
        auto found = inputs.find({status.device, status.inode});
        if (found == inputs.end()) return false;
        for (const ConvertJob* job : found->second) {
            // A file a pattern matched that is of neither kind is skipped, so
            // an output may replace it (last run's index in a folder that
            // 'runs/*' names, say).
            if (job->fromPattern && ProbeFileKind(job->input.c_str()).kind == FileKind::Unknown) continue;
            if (clash) *clash = OutputInputClash{output, job->input};
            return true;
        }
        return false;
    };
    if (inputs.empty()) return false;
    for (const std::string& output : runOutputs)
        if (check(output)) return true;
    std::vector<std::string> names;
    for (const ConvertJob& job : dz::convert::Named(jobs, &names))
        for (const std::string& output : JobOutputPaths(job))
            if (check(output)) return true;
    return false;
}
