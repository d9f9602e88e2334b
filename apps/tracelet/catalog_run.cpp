#include "catalog_run.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "dorovodoz/catalog/catalog.h"
#include "dorovodoz/export/file_kind.h"
#include "dorovodoz/platform/interrupt.h"
#include "dorovodoz/platform/workers.h"
#include "dorovodoz/util/simple_glob.h"
#include "progress.h"

namespace fs = std::filesystem;

namespace {

// Files read per round of jobs: a run holds the jobs and results of one
// round only, so that its memory does not grow with the number of files.
constexpr size_t kRoundFiles = 1000;
// A batch of records is stored at the latest after this long, so that a
// killed run loses little.
constexpr auto kStoreEvery = std::chrono::seconds(2);
// ...or once it holds this many rows, so that a batch of large plates does
// not hold much memory.
constexpr size_t kStoreRows = 5000;

bool HasWildcard(const std::string& word) { return word.find_first_of("*?") != std::string::npos; }

// What an interrupted run says on standard error: written ahead into one of
// two buffers, the one in use switched once the other is whole, so that
// the signal handler only writes a finished text (write is safe there) and
// then hands the signal to the handler that ends the run.
class InterruptNote {
public:
    InterruptNote() {
        s_owner = ::getpid();
        struct sigaction action {};
        action.sa_handler = &OnSignal;
        sigemptyset(&action.sa_mask);
        for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
        for (size_t i = 0; i < std::size(kSignals); ++i)
            m_installed[i] = ::sigaction(kSignals[i], &action, &s_previous[i]) == 0;
    }
    ~InterruptNote() {
        for (size_t i = 0; i < std::size(kSignals); ++i)
            if (m_installed[i]) ::sigaction(kSignals[i], &s_previous[i], nullptr);
        s_active.store(-1);
    }
    InterruptNote(const InterruptNote&) = delete;
    InterruptNote& operator=(const InterruptNote&) = delete;

    void Set(const std::string& text) {
        const int next = s_active.load() == 0 ? 1 : 0;
        const size_t n = std::min(text.size(), sizeof s_text[next]);
        std::memcpy(s_text[next], text.data(), n);
        s_length[next] = n;
        s_active.store(next);
    }

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

    static void OnSignal(int signal) {
        const struct sigaction* previous = nullptr;
        for (size_t i = 0; i < std::size(kSignals); ++i)
            if (kSignals[i] == signal) previous = &s_previous[i];
        if (previous && previous->sa_handler == SIG_IGN) return;  // the signal does not end the run
        // Workers forked by the run inherit the handler; only the run speaks.
        const int active = s_active.load();
        if (active >= 0 && ::getpid() == s_owner) {
            const ssize_t written = ::write(STDERR_FILENO, s_text[active], s_length[active]);
            (void)written;
        }
        if (previous && !(previous->sa_flags & SA_SIGINFO) && previous->sa_handler != SIG_DFL) {
            previous->sa_handler(signal);
            return;
        }
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    }

    static inline char s_text[2][8192];
    static inline size_t s_length[2];
    static inline std::atomic<int> s_active{-1};
    static inline pid_t s_owner = 0;
    static inline struct sigaction s_previous[std::size(kSignals)];
    bool m_installed[std::size(kSignals)] = {};
};

class CatalogRun {
public:
    // The progress line stands for the files while workers read them; in
    // one process a file's messages come as it is read.
    explicit CatalogRun(const CatalogRunArgs& args)
        : m_args(args),
          m_progress(
              0, args.progress && !args.silent && (args.workers > 1 || (args.timeoutGiven && args.timeoutSeconds > 0))),
          m_traceOptions(TraceOptions(args)),
          m_qpcrOptions(CatalogOptionsText(
              "plate", false, nullptr, nullptr, args.base.cq || args.base.catalogCq ? &args.base.qpcr : nullptr,
              args.base.genotypes || args.base.catalogGenotypes ? &args.base.genotypeOptions : nullptr)) {}

    int Run() {
        std::string why;
        if (!m_catalog.Open(m_args.catalog, &why)) {
            Say(m_args.catalog, why);
            return 2;
        }
        m_catalogPath = CatalogPath(m_args.catalog);
        // Interrupted, the run ends at once: what was committed stays, and
        // the next run goes on from there, which the run says.
        DzEndCleanlyOnSignals();
        m_note.emplace();
        NoteStored();
        for (size_t w = 0; w < m_args.inputs.size() && !m_stopped; ++w)
            Expand(m_args.inputs[w], w >= m_args.literalFrom);
        RunRound();
        if (!m_stopped) Flush();
        m_progress.Finish();
        if (m_stopped) return 2;
        const long long missing = m_catalog.MarkMissing(m_walks, &why);
        if (missing < 0) {
            Say(m_args.catalog, why);
            return 2;
        }
        m_counts.missing = missing;
        if (!m_args.silent) {
            if (m_skipped > 0)
                std::fprintf(stderr,
                             m_skipped == 1
                                 ? "%s: skipped %lld file that is neither a trace file nor a plate document\n"
                                 : "%s: skipped %lld files that are neither trace files nor plate documents\n",
                             m_args.program.c_str(), m_skipped);
            std::fprintf(stderr, "%s: catalog %s: %s\n", m_args.program.c_str(), m_args.catalog.c_str(),
                         CatalogCountsText(m_counts).c_str());
        }
        return m_counts.failed > 0 ? 2 : 0;
    }

private:
    // What this run reads into a trace's record: the entries, and the
    // sizing its jobs do (with its settings and the entries it may read).
    static std::string TraceOptions(const CatalogRunArgs& args) {
        ConvertOptions options = args.base;
        options.catalog = true;
        const bool sizes = options.Sizes();
        return CatalogOptionsText("trace", args.entries, sizes ? &options.sizing : nullptr,
                                  sizes ? &options.selection : nullptr);
    }

    // Keeps the words an interruption would say up to date.
    void NoteStored() {
        if (!m_note) return;
        std::string text = m_progress.On() ? "\r\033[K" : "";
        text += m_args.program + ": catalog " + m_args.catalog + ": interrupted; " + Count(m_storedFiles) +
                (m_storedFiles == 1 ? " file" : " files") +
                " stored in this run. Running it again continues where it stopped.\n";
        m_note->Set(text);
    }

    // 1000 as "1,000", as the closing line writes counts.
    static std::string Count(long long n) {
        const std::string digits = std::to_string(n);
        std::string text;
        for (size_t i = 0; i < digits.size(); ++i) {
            if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
            text += digits[i];
        }
        return text;
    }

    void Say(const std::string& path, const std::string& words) const {
        std::fflush(stdout);
        m_progress.Clear();
        std::fprintf(stderr, "%s: %s: %s\n", m_args.program.c_str(), path.c_str(), words.c_str());
    }
    void Failed(const std::string& path, const std::string& words) {
        Say(path, words);
        ++m_counts.failed;
    }

    // --- the inputs ---

    void Expand(const std::string& word, bool literal) {
        std::error_code ec;
        if (literal || !HasWildcard(word)) {
            if (fs::is_directory(word, ec)) {
                Walk(word, "");
            } else {
                Consider(word, false);
            }
            return;
        }
        const size_t slash = word.find_last_of('/');
        const std::string folder = slash == std::string::npos ? std::string() : word.substr(0, slash);
        const std::string pattern = slash == std::string::npos ? word : word.substr(slash + 1);
        const size_t before = m_found;
        if (m_args.recursive) {
            // The folder part may be a pattern too: each folder it matches
            // is walked.
            if (HasWildcard(folder)) {
                CSimpleGlob folders(GLOBF_SKIP_DOTS | GLOBF_DIRS_ONLY);
                if (folders.Add(folder.c_str()) == 0)
                    for (int i = 0; i < folders.FileCount(); ++i) Walk(folders.File(i), pattern);
            } else {
                Walk(folder.empty() ? std::string(".") : folder, pattern);
            }
        } else {
            CSimpleGlob matches(GLOBF_SKIP_DOTS | GLOBF_FILES_ONLY);
            const int status = matches.Add(word.c_str());
            if (status != 0 && status != GLOBERR_NO_MATCH) {
                Failed(word, "cannot expand the pattern (out of memory)");
                return;
            }
            for (int i = 0; i < matches.FileCount() && !m_stopped; ++i) Consider(matches.File(i), true);
            // Only a folder named as it is was walked whole; a folder part
            // that is a pattern itself is not.
            if (!HasWildcard(folder)) m_walks.push_back({CatalogPath(folder.empty() ? "." : folder), false, pattern});
        }
        if (m_found == before && !m_stopped) Failed(word, "no file matches");
    }

    // Walks a folder (its subfolders too with -R), in name order, taking the
    // files whose names match pattern (empty: all). Hidden files and folders
    // (names beginning with '.') are left out, and links to folders are
    // not followed. A folder that cannot be read fails; its files are not
    // marked missing.
    void Walk(const std::string& root, const std::string& pattern) {
        bool complete = true;
        WalkFolder(root, pattern, complete);
        if (complete) m_walks.push_back({CatalogPath(root), m_args.recursive, pattern});
    }

    void WalkFolder(const std::string& folder, const std::string& pattern, bool& complete) {
        std::error_code ec;
        std::vector<std::pair<std::string, bool>> names;  // name, whether a folder to walk
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.empty() || name[0] == '.') continue;
            std::error_code kind;
            const bool folderHere = it->is_directory(kind) && !it->is_symlink(kind);
            if (folderHere ? m_args.recursive : it->is_regular_file(kind)) names.emplace_back(name, folderHere);
        }
        if (ec) {
            Failed(folder, "cannot read the folder: " + ec.message());
            complete = false;
            return;
        }
        std::sort(names.begin(), names.end());
        const std::string prefix = folder == "/" ? folder : folder + "/";
        for (const auto& [name, isFolder] : names) {
            if (m_stopped) return;
            if (isFolder)
                WalkFolder(prefix + name, pattern, complete);
            else if (pattern.empty() || SimpleGlobMatch(pattern.c_str(), name.c_str()))
                Consider(prefix + name, true);
        }
    }

    // One file found: looked up in the catalog, and queued when it is to be
    // read.
    void Consider(const std::string& path, bool fromPattern) {
        ++m_found;
        // The catalog's own files, in a folder it catalogs, are no inputs.
        if (fromPattern) {
            const std::string key = CatalogPath(path);
            for (const char* suffix : {"", "-wal", "-shm", "-journal"})
                if (key == m_catalogPath + suffix) return;
        }
        std::string why;
        const int noted = m_catalog.NoteSeen(path, &why);
        if (noted < 0) {
            Say(m_args.catalog, why);
            m_stopped = true;
            return;
        }
        if (noted == 0) return;  // named twice
        CatalogLookupOptions lookupOptions;
        lookupOptions.verify = m_args.verify;
        lookupOptions.reread = m_args.reread;
        lookupOptions.traceOptions = m_traceOptions;
        lookupOptions.qpcrOptions = m_qpcrOptions;
        const CatalogLookup lookup = m_catalog.Lookup(path, lookupOptions);
        switch (lookup.state) {
            case CatalogFileState::Unchanged:
                ++m_counts.unchanged;
                if (lookup.failedBefore) ++m_counts.failedBefore;
                return;
            case CatalogFileState::Unreadable:
                Failed(path, lookup.error == EINVAL ? std::string("not a regular file") : std::strerror(lookup.error));
                return;
            case CatalogFileState::New:
            case CatalogFileState::Changed:
            case CatalogFileState::Options:
            case CatalogFileState::Forced:
            case CatalogFileState::Retry: break;
        }
        ConvertJob job;
        job.input = path;
        job.options = m_args.base;
        job.options.catalog = true;
        job.options.catalogEntries = m_args.entries;
        job.options.program = m_args.program;
        job.options.silent = m_args.silent || m_args.base.silent;
        job.fromPattern = fromPattern;
        m_jobs.push_back(std::move(job));
        m_states.push_back(lookup.state);
        m_progress.SetTotal(m_queued + m_jobs.size());
        // With outputs of their own, the jobs run in one round, so that the
        // runner can refuse two that would write the same files.
        if (m_jobs.size() >= kRoundFiles && !m_args.base.WritesFiles() && m_args.base.htmlDirectory.empty()) RunRound();
    }

    // --- reading and storing ---

    void RunRound() {
        if (m_jobs.empty() || m_stopped) return;
        const bool timeoutAlways = m_args.timeoutGiven && m_args.timeoutSeconds > 0;
        ConvertRunOptions options;
        options.workers = m_args.workers;
        options.timeoutSeconds = m_args.timeoutSeconds;
        options.timeoutAlways = timeoutAlways;
        options.tickMilliseconds = m_progress.On() ? 500 : 0;
        options.starting = [&](size_t, bool output) {
            if (output) m_progress.Clear();
        };
        options.finished = [&](size_t i, ConvertResult& result) { Finished(i, result); };
        options.tick = [&] { m_progress.Redraw(); };
        RunConvertJobs(m_jobs, options);
        m_queued += m_jobs.size();
        m_jobs.clear();
        m_states.clear();
        if (!m_stopped) Flush();
    }

    void Finished(size_t i, ConvertResult& result) {
        ++m_done;
        if (result.status == ConvertStatus::Skipped) {
            ++m_skipped;
        } else {
            CatalogRecord record;
            if (result.catalogRecord.empty() || !DecodeCatalogRecord(result.catalogRecord, &record)) {
                // The job did not get to its record (its worker was lost):
                // the file is catalogued as failed, with no time, so that
                // the next run tries it again.
                record = CatalogRecord();
                record.path = CatalogPath(result.input);
                record.kind = result.kind == FileKind::Unknown ? std::string() : FileKindName(result.kind);
                record.status = result.status == ConvertStatus::Ok ? "failed" : ConvertStatusName(result.status);
                for (const std::string& words : result.failures)
                    record.failure += (record.failure.empty() ? "" : "; ") + words;
                if (record.failure.empty()) record.failure = "no catalog record came back";
            }
            if (!result.Ok() || record.status != "ok") ++m_counts.failed;
            record.options = record.kind == "trace"                            ? m_traceOptions
                             : record.kind == "plate" || record.kind == "rdml" ? m_qpcrOptions
                                                                               : std::string();
            switch (m_states[i]) {
                case CatalogFileState::New: ++m_counts.added; break;
                case CatalogFileState::Options: ++m_counts.reread; break;
                case CatalogFileState::Forced: ++m_counts.forced; break;
                case CatalogFileState::Retry: ++m_counts.retried; break;
                default: ++m_counts.changed; break;
            }
            m_batchRows += 1 + record.entries.size() + record.wells.size() + record.peaks.size() + record.cq.size();
            m_batch.push_back(std::move(record));
            if (m_batch.size() >= Catalog::kBatchFiles || m_batchRows >= kStoreRows ||
                std::chrono::steady_clock::now() - m_stored > kStoreEvery)
                Flush();
        }
        m_progress.Update(m_done, static_cast<size_t>(m_counts.failed));
    }

    void Flush() {
        m_stored = std::chrono::steady_clock::now();
        if (m_batch.empty() || m_stopped) return;
        std::string why;
        if (!m_catalog.Store(m_batch, &why)) {
            Say(m_args.catalog, why);
            m_stopped = true;  // the files of the batch are read again next time
        } else {
            m_storedFiles += static_cast<long long>(m_batch.size());
            NoteStored();
        }
        m_batch.clear();
        m_batchRows = 0;
    }

    const CatalogRunArgs& m_args;
    mutable Progress m_progress;
    const std::string m_traceOptions;  // what a trace's record is read with in this run
    const std::string m_qpcrOptions;   // ...and a plate document's or RDML file's
    std::string m_catalogPath;         // the catalog's key, to keep its own files out
    Catalog m_catalog;
    std::optional<InterruptNote> m_note;  // from the catalog's opening on
    long long m_storedFiles = 0;          // records committed by this run
    std::vector<CatalogWalk> m_walks;
    std::vector<ConvertJob> m_jobs;          // the round being gathered
    std::vector<CatalogFileState> m_states;  // new or changed, for each job
    std::vector<CatalogRecord> m_batch;      // records not yet stored
    size_t m_batchRows = 0;                  // the rows they hold
    std::chrono::steady_clock::time_point m_stored = std::chrono::steady_clock::now();
    CatalogCounts m_counts;
    size_t m_found = 0;   // files named or found, before deduplication
    size_t m_queued = 0;  // jobs of the rounds run
    size_t m_done = 0;
    long long m_skipped = 0;
    bool m_stopped = false;  // the catalog could not be written: no more work
};

}  // namespace

int RunCatalog(const CatalogRunArgs& args) { return CatalogRun(args).Run(); }

int RunCatalogMerge(const CatalogRunArgs& args) {
    auto say = [&](const std::string& path, const std::string& words) {
        std::fprintf(stderr, "%s: %s: %s\n", args.program.c_str(), path.c_str(), words.c_str());
    };
    const std::string target = CatalogPath(args.catalog);
    std::vector<std::string> sources;
    bool refused = false;
    for (size_t w = 0; w < args.inputs.size(); ++w) {
        const std::string& word = args.inputs[w];
        if (w >= args.literalFrom || !HasWildcard(word)) {
            sources.push_back(word);
            continue;
        }
        CSimpleGlob matches(GLOBF_SKIP_DOTS | GLOBF_FILES_ONLY);
        const int status = matches.Add(word.c_str());
        if (status != 0 && status != GLOBERR_NO_MATCH) {
            say(word, "cannot expand the pattern (out of memory)");
            refused = true;
            continue;
        }
        int taken = 0;
        for (int i = 0; i < matches.FileCount(); ++i) {
            // The catalog merged into, and its own files, are no source.
            const std::string key = CatalogPath(matches.File(i));
            bool own = false;
            for (const char* suffix : {"", "-wal", "-shm", "-journal"}) own = own || key == target + suffix;
            if (own) continue;
            sources.push_back(matches.File(i));
            ++taken;
        }
        if (taken == 0) {
            say(word, "no file matches");
            refused = true;
        }
    }
    CatalogMergeCounts counts;
    std::string why;
    if (!refused && !MergeCatalogs(args.catalog, sources, &why, &counts)) {
        std::fprintf(stderr, "%s: %s\n", args.program.c_str(), why.c_str());
        refused = true;
    }
    if (refused) {
        say("catalog " + args.catalog, "nothing merged; the catalog is as it was");
        return 2;
    }
    if (!args.silent) say("catalog " + args.catalog, "merged " + CatalogMergeCountsText(counts));
    return 0;
}
