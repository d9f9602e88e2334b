// tracelet's catalog runs over generated folders, driven through its
// catalog module: first run, no change, files touched, rewritten, deleted
// and renamed, a damaged file, --verify, two runs at once and a run killed
// midway, each checked by the closing line and SQL.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog_fixtures.h"
#include "catalog_run.h"
#include "dorovodoz/catalog/catalog.h"

namespace dz::test {
namespace {

struct RunOutcome {
    int status = -1;
    std::string err;   // standard error
    std::string last;  // its last line
};

RunOutcome RunWith(CatalogRunArgs args) {
    testing::internal::CaptureStderr();
    RunOutcome out;
    out.status = RunCatalog(args);
    out.err = testing::internal::GetCapturedStderr();
    std::string text = out.err;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    out.last = text.substr(text.find_last_of('\n') == std::string::npos ? 0 : text.find_last_of('\n') + 1);
    return out;
}

CatalogRunArgs Args(const std::string& catalog, std::vector<std::string> inputs, int workers = 1) {
    CatalogRunArgs args;
    args.catalog = catalog;
    args.inputs = std::move(inputs);
    args.recursive = true;
    args.workers = workers;
    return args;
}

// Sets a file's modification time (seconds).
void SetTime(const std::string& path, long seconds) {
    struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimes(path.c_str(), times);
}

// The catalog's files and samples, ordered by path, paths relative to root.
std::vector<std::string> Listing(const std::string& catalog, const std::string& root) {
    std::vector<std::string> rows;
    for (const std::string& row :
         Rows(catalog,
              "SELECT f.path, f.kind, f.status, coalesce(t.sample, p.barcode, '-') FROM files f "
              "LEFT JOIN traces t ON t.file_id = f.id LEFT JOIN plates p ON p.file_id = f.id ORDER BY f.path"))
        rows.push_back(row.compare(0, root.size() + 1, root + "/") == 0 ? row.substr(root.size() + 1) : row);
    return rows;
}

// The runs one after another over one folder, each with its closing line,
// its exit status and the catalog it leaves.
TEST(CatalogRun, IncrementalRunsOverAFolder) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string lab = dir / "lab", catalog = dir / "lab.sqlite";
    std::filesystem::create_directories(lab + "/a");
    std::filesystem::create_directories(lab + "/b/deep");
    MakeTrace(lab + "/a/r1.fsa", "S-r1", 400, 60, 1);
    MakeTrace(lab + "/a/r2.fsa", "S-r2", 400, 60, 2);
    MakeTrace(lab + "/a/r3.fsa", "S-r3", 300, 40, 3);
    MakeTrace(lab + "/b/deep/r4.trc", "S-r4", 200, 30, 4);
    std::filesystem::copy_file(kExamples + "plate_96.qdt", lab + "/b/p1.qdt");
    WriteFile(lab + "/b/notes.txt", "run notes\n");
    WriteFile(lab + "/.part", "half");
    for (const char* f : {"/a/r1.fsa", "/a/r2.fsa", "/a/r3.fsa", "/b/deep/r4.trc", "/b/p1.qdt"})
        SetTime(lab + f, 1700000000);
    const std::string line = "tracelet: catalog " + catalog + ": ";
    const std::string plate =
        "b/p1.qdt|plate|ok|" + ExtractCatalogRecord(lab + "/b/p1.qdt", false, nullptr, nullptr).plate.barcode;

    // The first run: every file is new; the notes are skipped.
    RunOutcome first = RunWith(Args(catalog, {lab}, 2));
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "tracelet: skipped 1 file that is neither a trace file nor a plate document\n" + line +
                             "5 new, 0 changed, 0 unchanged, 0 missing, 0 failed\n");
    EXPECT_EQ(Listing(catalog, lab),
              (std::vector<std::string>{"a/r1.fsa|trace|ok|S-r1", "a/r2.fsa|trace|ok|S-r2", "a/r3.fsa|trace|ok|S-r3",
                                        "b/deep/r4.trc|trace|ok|S-r4", plate}));
    EXPECT_EQ(One(catalog, "SELECT count(*) FROM wells"),
              std::to_string(ExtractCatalogRecord(lab + "/b/p1.qdt", false, nullptr, nullptr).wells.size()));
    EXPECT_EQ(One(catalog, "SELECT count(*) FROM entries"), "0");
    EXPECT_EQ(One(catalog, "SELECT mtime_ns FROM files WHERE path LIKE '%r1.fsa'"), "1700000000000000000");

    // Nothing changed.
    RunOutcome second = RunWith(Args(catalog, {lab}));
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.last, line + "0 new, 0 changed, 5 unchanged, 0 missing, 0 failed");

    // r1 touched, r2 rewritten, r3 deleted, r4 renamed (the old name
    // vanishes, the new one is new).
    SetTime(lab + "/a/r1.fsa", 1700000500);
    MakeTrace(lab + "/a/r2.fsa", "S-r2-again", 500, 80, 9);
    std::filesystem::remove(lab + "/a/r3.fsa");
    std::filesystem::rename(lab + "/b/deep/r4.trc", lab + "/b/deep/r4-renamed.trc");
    RunOutcome third = RunWith(Args(catalog, {lab}));
    EXPECT_EQ(third.status, 0);
    EXPECT_EQ(third.last, line + "1 new, 2 changed, 1 unchanged, 2 missing, 0 failed");
    EXPECT_EQ(Listing(catalog, lab),
              (std::vector<std::string>{"a/r1.fsa|trace|ok|S-r1", "a/r2.fsa|trace|ok|S-r2-again",
                                        "a/r3.fsa|trace|missing|S-r3", "b/deep/r4-renamed.trc|trace|ok|S-r4",
                                        "b/deep/r4.trc|trace|missing|S-r4", plate}));
    EXPECT_EQ(One(catalog, "SELECT count(*) FROM traces"), "5");  // r2's row replaced, not added to
    EXPECT_EQ(One(catalog,
                  "SELECT t.scans || ' ' || t.bases FROM traces t JOIN files f ON f.id = t.file_id "
                  "WHERE f.path LIKE '%r2.fsa'"),
              "500 80");

    // A damaged file: it fails, and is catalogued with its reason.
    const std::string whole = ReadFile(lab + "/a/r1.fsa");
    WriteFile(lab + "/a/cut.fsa", whole.substr(0, whole.size() - 100));
    RunOutcome fourth = RunWith(Args(catalog, {lab}));
    EXPECT_EQ(fourth.status, 2);
    const SummaryRow cut = SummarizeFile((lab + "/a/cut.fsa").c_str());
    EXPECT_EQ(fourth.err, "tracelet: " + lab + "/a/cut.fsa: " + cut.status +
                              "\ntracelet: skipped 1 file that is neither a trace file nor a plate document\n" + line +
                              "1 new, 0 changed, 4 unchanged, 0 missing, 1 failed\n");
    EXPECT_EQ(Rows(catalog, "SELECT status, failure FROM files WHERE path LIKE '%cut.fsa'"),
              (std::vector<std::string>{"failed|" + cut.status}));
    // Unchanged, it is not read again, and nothing fails in this run; the
    // line says the catalog still holds the failure.
    RunOutcome fifth = RunWith(Args(catalog, {lab}));
    EXPECT_EQ(fifth.status, 0);
    EXPECT_EQ(fifth.last, line + "0 new, 0 changed, 5 unchanged (1 of them failed before), 0 missing, 0 failed");

    // Content changed behind the same size and time: only --verify sees it.
    const std::string before = ReadFile(lab + "/a/r1.fsa");
    std::string after = before;
    after.replace(after.find("S-r1"), 4, "S-r9");
    WriteFile(lab + "/a/r1.fsa", after);
    SetTime(lab + "/a/r1.fsa", 1700000500);
    EXPECT_EQ(RunWith(Args(catalog, {lab})).last,
              line + "0 new, 0 changed, 5 unchanged (1 of them failed before), 0 missing, 0 failed");
    // --verify also tries the failed file again, which fails again.
    CatalogRunArgs verify = Args(catalog, {lab});
    verify.verify = true;
    RunOutcome verified = RunWith(verify);
    EXPECT_EQ(verified.status, 2);
    EXPECT_EQ(verified.err, "tracelet: " + lab + "/a/cut.fsa: " + cut.status +
                                "\ntracelet: skipped 1 file that is neither a trace file nor a plate document\n" +
                                line + "0 new, 1 changed, 1 retried, 3 unchanged, 0 missing, 1 failed\n");
    EXPECT_EQ(One(catalog,
                  "SELECT t.sample FROM traces t JOIN files f ON f.id = t.file_id WHERE f.path LIKE "
                  "'%a/r1.fsa'"),
              "S-r9");

    // A file that comes back is read again; one that a pattern no longer
    // matches, in a folder not walked, is left alone.
    MakeTrace(lab + "/a/r3.fsa", "S-r3-back", 300, 40, 3);
    RunOutcome back = RunWith(Args(catalog, {lab + "/a/*.fsa"}));
    EXPECT_EQ(back.last, line + "0 new, 1 changed, 3 unchanged (1 of them failed before), 0 missing, 0 failed");
    EXPECT_EQ(One(catalog, "SELECT status FROM files WHERE path LIKE '%a/r3.fsa'"), "ok");
    EXPECT_EQ(One(catalog, "SELECT count(*) FROM files WHERE status = 'missing'"), "1");
}

TEST(CatalogRun, InputsNamedPatternsAndFailures) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string catalog = dir / "lab.sqlite";
    std::filesystem::create_directories(dir / "runs/sub");
    MakeTrace(dir / "runs/a.fsa", "S-a");
    MakeTrace(dir / "runs/b.fsa", "S-b");
    MakeTrace(dir / "runs/sub/c.fsa", "S-c");
    WriteFile(dir / "runs/notes.txt", "x");
    CatalogRunArgs args = Args(
        catalog, {dir / "runs/notes.txt", dir / "runs", dir / "runs/a.fsa", dir / "runs/*.qdx", dir / "absent.fsa"});
    args.recursive = false;
    args.entries = true;
    RunOutcome out = RunWith(args);
    EXPECT_EQ(out.status, 2);
    // A folder without -R gives its own files; a file named twice is taken
    // once (as first named); a pattern that matches nothing, a file that is
    // not there and a file of neither kind named as it is fail, the last
    // catalogued as unreadable.
    EXPECT_EQ(out.err, "tracelet: " + dir / "runs/*.qdx" + ": no file matches\n" +
                           "tracelet: " + dir / "absent.fsa: No such file or directory\n" + "tracelet: " +
                           dir / "runs/notes.txt: not a trace file or plate document (starts with \"x\")\n" +
                           "tracelet: catalog " + catalog + ": 3 new, 0 changed, 0 unchanged, 0 missing, 3 failed\n");
    EXPECT_EQ(Listing(catalog, dir / "runs"),
              (std::vector<std::string>{"a.fsa|trace|ok|S-a", "b.fsa|trace|ok|S-b", "notes.txt|NULL|unreadable|-"}));
    EXPECT_EQ(One(catalog, "SELECT count(DISTINCT file_id) FROM entries"), "2");
    // Silent: only the failures are said.
    args.silent = true;
    out = RunWith(args);
    EXPECT_EQ(out.err, "tracelet: " + dir / "runs/*.qdx" + ": no file matches\n" +
                           "tracelet: " + dir / "absent.fsa: No such file or directory\n");
    // A catalog that cannot be used: exit 2, its reason, nothing read.
    WriteFile(dir / "notes.sqlite", "not a database");
    out = RunWith(Args(dir / "notes.sqlite", {dir / "runs"}));
    EXPECT_EQ(out.status, 2);
    EXPECT_EQ(out.err, "tracelet: " + dir / "notes.sqlite" +
                           ": not an SQLite database, so not a catalog; it was left as it is\n");
    EXPECT_EQ(ReadFile(dir / "notes.sqlite"), "not a database");
}

// A catalog inside the folder it catalogs is not one of its inputs.
TEST(CatalogRun, TheCatalogInItsOwnFolder) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    MakeTrace(dir / "a.fsa", "S-a");
    WriteFile(dir / "notes.txt", "x");
    const std::string catalog = dir / "lab.sqlite";
    for (int run = 0; run < 2; ++run) {
        RunOutcome out = RunWith(Args(catalog, {dir.path()}));
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(out.err,
                  "tracelet: skipped 1 file that is neither a trace file nor a plate document\n"
                  "tracelet: catalog " +
                      catalog + (run == 0 ? ": 1 new, 0 changed, 0 unchanged" : ": 0 new, 0 changed, 1 unchanged") +
                      ", 0 missing, 0 failed\n");
    }
    EXPECT_EQ(One(catalog, "SELECT count(*) FROM files"), "1");
}

// Makes count traces in folder.
void MakeTraces(const std::string& folder, int count) {
    std::filesystem::create_directories(folder);
    for (int i = 0; i < count; ++i)
        MakeTrace(folder + "/run" + std::to_string(i) + ".fsa", "S" + std::to_string(i), 100 + i % 50, 30, i);
}

// Two runs on one catalog at the same time both finish, and each file is
// in it once.
TEST(CatalogRun, TwoRunsAtOnce) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string catalog = dir / "lab.sqlite";
    MakeTraces(dir / "runs", 1500);
    pid_t children[2];
    for (pid_t& child : children) {
        child = ::fork();
        if (child == 0) {
            CatalogRunArgs args = Args(catalog, {dir / "runs"});
            args.silent = true;
            ::_exit(RunCatalog(args));
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(One(catalog, "SELECT count(*), count(DISTINCT path), sum(status = 'ok') FROM files"), "1500|1500|1500");
    EXPECT_EQ(One(catalog, "SELECT count(*), count(DISTINCT file_id) FROM traces"), "1500|1500");
    EXPECT_EQ(One(catalog, "PRAGMA integrity_check"), "ok");
}

// A run killed midway leaves the batches it committed and nothing of the
// one it was writing; the next run reads only what is left.
TEST(CatalogRun, AKilledRunIsResumed) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string catalog = dir / "lab.sqlite";
    MakeTraces(dir / "runs", 40);
    pid_t child = ::fork();
    if (child == 0) {
        // The first 25 files committed, then a transaction left open when
        // the process dies.
        Catalog c;
        std::string why;
        std::vector<CatalogRecord> part;
        for (int i = 0; i < 25; ++i)
            part.push_back(
                ExtractCatalogRecord(dir / ("runs/run" + std::to_string(i) + ".fsa"), false, nullptr, nullptr));
        if (!c.Open(catalog, &why) || !c.Store(part, &why)) ::_exit(3);
        sqlite3* db = nullptr;
        sqlite3_open(catalog.c_str(), &db);
        sqlite3_exec(db,
                     "BEGIN IMMEDIATE; INSERT INTO files (path, status, catalogued_at) VALUES ('/half', 'ok', 'x');"
                     "INSERT INTO traces (file_id, sample) VALUES (last_insert_rowid(), 'half');",
                     nullptr, nullptr, nullptr);
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(One(catalog, "SELECT count(*) FROM files"), "25");
    RunOutcome resumed = RunWith(Args(catalog, {dir / "runs"}, 2));
    EXPECT_EQ(resumed.status, 0);
    EXPECT_EQ(resumed.last, "tracelet: catalog " + catalog + ": 15 new, 0 changed, 25 unchanged, 0 missing, 0 failed");
    EXPECT_EQ(One(catalog, "SELECT count(*), count(DISTINCT path) FROM files"), "40|40");
    EXPECT_EQ(One(catalog, "SELECT count(*) FROM traces WHERE sample = 'half'"), "0");
    EXPECT_EQ(One(catalog, "PRAGMA integrity_check"), "ok");
}

// The same with a real run, killed with its workers once it has committed
// something: whatever the moment, the catalog opens whole and a second run
// completes it.
TEST(CatalogRun, ARunKilledWithItsWorkersIsResumed) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string catalog = dir / "lab.sqlite";
    MakeTraces(dir / "runs", 3000);
    pid_t child = ::fork();
    if (child == 0) {
        ::setpgid(0, 0);
        CatalogRunArgs args = Args(catalog, {dir / "runs"}, 2);
        args.silent = true;
        ::_exit(RunCatalog(args));
    }
    ::setpgid(child, child);
    // Waits until a batch is committed (or the run ended), then kills the
    // run and its workers.
    auto committed = [&] {
        sqlite3* db = nullptr;
        sqlite3_stmt* stmt = nullptr;
        bool some = sqlite3_open_v2(catalog.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
                    sqlite3_prepare_v2(db, "SELECT count(*) FROM files", -1, &stmt, nullptr) == SQLITE_OK &&
                    sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int(stmt, 0) > 0;
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return some;
    };
    for (int i = 0; i < 2000; ++i) {
        if (Exists(catalog) && committed()) break;
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) break;
        ::usleep(10000);
    }
    ::kill(-child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const int kept = std::stoi(One(catalog, "SELECT count(*) FROM files"));
    EXPECT_EQ(One(catalog, "PRAGMA integrity_check"), "ok");
    RunOutcome resumed = RunWith(Args(catalog, {dir / "runs"}, 2));
    EXPECT_EQ(resumed.status, 0);
    EXPECT_EQ(resumed.last, "tracelet: catalog " + catalog + ": " + CatalogCountsText({3000 - kept, 0, kept, 0, 0}));
    EXPECT_EQ(One(catalog, "SELECT count(*), count(DISTINCT path), sum(status = 'ok') FROM files"), "3000|3000|3000");
}

// Runs with other options over files that did not change: a file is read
// again when what its record holds depends on them (a trace's entries, its
// sizing and the sizing's settings), and only then; --reread reads every
// file. A failure of an earlier run's options does not outlive them.
TEST(CatalogRun, OptionsThatChangeARecordReadItAgain) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string lab = std::filesystem::canonical(dir.path()).string() + "/lab";
    const std::string catalog = dir / "lab.sqlite";
    std::filesystem::create_directories(lab);
    std::filesystem::copy_file(kExamples + "fragments_4dye.fsa", lab + "/frag.fsa");  // sizes
    MakeTrace(lab + "/t.fsa", "S-t");                                                 // has no ladder: its sizing fails
    std::filesystem::copy_file(kExamples + "plate_96.qdt", lab + "/p.qdt");
    enum Options { Plain, Peaks, PeaksTaller, Entries, EntriesTags, Reread, Verify };
    struct Case {
        Options options;
        int status;
        std::string counts;
        std::vector<std::string> files;  // name, status, options (begun), peaks?, entries?
    } cases[] = {
        {Plain,
         0,
         "3 new, 0 changed, 0 unchanged, 0 missing, 0 failed",
         {"frag.fsa|ok||0|0", "p.qdt|ok||0|0", "t.fsa|ok||0|0"}},
        {Peaks,
         2,
         "0 new, 0 changed, 2 re-read for new options, 1 unchanged, 0 missing, 1 failed",
         {"frag.fsa|ok|peaks(standa|1|0", "p.qdt|ok||0|0", "t.fsa|failed|peaks(standa|1|0"}},
        {Peaks,
         0,
         "0 new, 0 changed, 3 unchanged (1 of them failed before), 0 missing, 0 failed",
         {"frag.fsa|ok|peaks(standa|1|0", "p.qdt|ok||0|0", "t.fsa|failed|peaks(standa|1|0"}},
        {PeaksTaller,
         2,
         "0 new, 0 changed, 2 re-read for new options, 1 unchanged, 0 missing, 1 failed",
         {"frag.fsa|ok|peaks(standa|1|0", "p.qdt|ok||0|0", "t.fsa|failed|peaks(standa|1|0"}},
        {Plain,
         0,
         "0 new, 0 changed, 2 re-read for new options, 1 unchanged, 0 missing, 0 failed",
         {"frag.fsa|ok||0|0", "p.qdt|ok||0|0", "t.fsa|ok||0|0"}},
        {Entries,
         0,
         "0 new, 0 changed, 2 re-read for new options, 1 unchanged, 0 missing, 0 failed",
         {"frag.fsa|ok|entries|0|1", "p.qdt|ok||0|0", "t.fsa|ok|entries|0|1"}},
        // Tags change only what the sizing reads.
        {EntriesTags,
         0,
         "0 new, 0 changed, 3 unchanged, 0 missing, 0 failed",
         {"frag.fsa|ok|entries|0|1", "p.qdt|ok||0|0", "t.fsa|ok|entries|0|1"}},
        {Reread,
         0,
         "0 new, 0 changed, 3 re-read as asked, 0 unchanged, 0 missing, 0 failed",
         {"frag.fsa|ok|entries|0|1", "p.qdt|ok||0|0", "t.fsa|ok|entries|0|1"}},
        {Verify,
         0,
         "0 new, 0 changed, 3 unchanged, 0 missing, 0 failed",
         {"frag.fsa|ok|entries|0|1", "p.qdt|ok||0|0", "t.fsa|ok|entries|0|1"}},
    };
    int step = 0;
    for (const Case& c : cases) {
        ++step;
        CatalogRunArgs args = Args(catalog, {lab});
        args.entries = c.options >= Entries;
        args.reread = c.options == Reread;
        args.verify = c.options == Verify;
        // As tracelet asks for the peaks: kept in the catalog, no peak table.
        args.base.catalogPeaks = c.options == Peaks || c.options == PeaksTaller;
        if (c.options == PeaksTaller) args.base.sizing.peaks.minHeight = 100;
        if (c.options == EntriesTags) {
            std::string refused;
            ASSERT_EQ(TagSelection::Parse("DATA,SMPL", &args.base.selection, &refused), 0);
        }
        RunOutcome out = RunWith(args);
        EXPECT_EQ(out.status, c.status) << step << ": " << out.err;
        EXPECT_EQ(out.last, "tracelet: catalog " + catalog + ": " + c.counts) << step;
        EXPECT_EQ(Rows(catalog, "SELECT replace(path, '" + lab +
                                    "/', ''), status, substr(options, 1, 12), "
                                    "EXISTS (SELECT 1 FROM peaks WHERE file_id = id), "
                                    "EXISTS (SELECT 1 FROM entries WHERE file_id = id) FROM files ORDER BY path"),
                  c.files)
            << step;
    }
    EXPECT_FALSE(Exists(lab + "/frag.fsa.peaks.tsv"));
}

// A folder reached through a link and by its real path, and a file with a
// second name, are catalogued once, under their real paths; links to
// folders inside a walked folder are not followed.
TEST(CatalogRun, EachFileOnceUnderItsRealPath) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string root = std::filesystem::canonical(dir.path()).string();
    const std::string catalog = root + "/lab.sqlite";
    std::filesystem::create_directories(root + "/real/sub");
    MakeTrace(root + "/real/a.fsa", "S-a");
    MakeTrace(root + "/real/sub/b.fsa", "S-b");
    std::filesystem::create_symlink("a.fsa", root + "/real/second-name.fsa");
    std::filesystem::create_directory_symlink("sub", root + "/real/sub-again");
    std::filesystem::create_directory_symlink("real", root + "/via");
    RunOutcome first = RunWith(Args(catalog, {root + "/real", root + "/via", root + "/via/sub/b.fsa"}));
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.last, "tracelet: catalog " + catalog + ": 2 new, 0 changed, 0 unchanged, 0 missing, 0 failed");
    EXPECT_EQ(Listing(catalog, root),
              (std::vector<std::string>{"real/a.fsa|trace|ok|S-a", "real/sub/b.fsa|trace|ok|S-b"}));
    // Walked through the link, a vanished file is missing under its real path.
    std::filesystem::remove(root + "/real/sub/b.fsa");
    RunOutcome second = RunWith(Args(catalog, {root + "/via"}));
    EXPECT_EQ(second.last, "tracelet: catalog " + catalog + ": 0 new, 0 changed, 1 unchanged, 1 missing, 0 failed");
    EXPECT_EQ(Listing(catalog, root),
              (std::vector<std::string>{"real/a.fsa|trace|ok|S-a", "real/sub/b.fsa|trace|missing|S-b"}));
}

// Interrupted, the run says how many files it stored, which the catalog
// holds, and the next run goes on from there.
TEST(CatalogRun, AnInterruptedRunSaysWhatItStored) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string catalog = dir / "lab.sqlite";
    const std::string said = dir / "said.txt";
    MakeTraces(dir / "runs", 3000);
    pid_t child = ::fork();
    if (child == 0) {
        FILE* err = std::fopen(said.c_str(), "w");
        if (!err || ::dup2(fileno(err), STDERR_FILENO) < 0) ::_exit(3);
        CatalogRunArgs args = Args(catalog, {dir / "runs"}, 2);
        args.silent = true;  // an interruption is said even so
        ::_exit(RunCatalog(args));
    }
    auto committed = [&] {
        sqlite3* db = nullptr;
        sqlite3_stmt* stmt = nullptr;
        bool some = sqlite3_open_v2(catalog.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
                    sqlite3_prepare_v2(db, "SELECT count(*) FROM files", -1, &stmt, nullptr) == SQLITE_OK &&
                    sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int(stmt, 0) > 0;
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return some;
    };
    bool ended = false;
    for (int i = 0; i < 3000 && !ended; ++i) {
        if (Exists(catalog) && committed()) break;
        int status = 0;
        ended = ::waitpid(child, &status, WNOHANG) == child;
        ::usleep(10000);
    }
    ASSERT_FALSE(ended) << "the run ended before it could be interrupted";
    ::kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
    const long long kept = std::stoll(One(catalog, "SELECT count(*) FROM files"));
    CatalogCounts stored;
    stored.added = kept;
    const std::string count = CatalogCountsText(stored).substr(0, CatalogCountsText(stored).find(' '));
    EXPECT_EQ(ReadFile(said), "tracelet: catalog " + catalog + ": interrupted; " + count +
                                  (kept == 1 ? " file" : " files") +
                                  " stored in this run. Running it again continues where it stopped.\n");
    RunOutcome resumed = RunWith(Args(catalog, {dir / "runs"}, 2));
    EXPECT_EQ(resumed.status, 0);
    EXPECT_EQ(resumed.last, "tracelet: catalog " + catalog + ": " + CatalogCountsText({3000 - kept, 0, kept, 0, 0}));
}

// tracelet --catalog ALL --merge: patterns expanded (the catalog itself
// left out), every catalog or none merged, and the counts said.
TEST(CatalogRun, MergesPatternsAllOrNothing) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    auto make = [&](const std::string& path, const std::string& file) {
        Catalog c;
        std::string why;
        ASSERT_TRUE(c.Open(path, &why)) << why;
        CatalogRecord r = ExtractCatalogRecord(kExamples + "run_le.fsa", false, nullptr, nullptr);
        r.path = file;
        ASSERT_TRUE(c.Store({r}, &why)) << why;
    };
    make(dir / "chunk-1.sqlite", "/lab/a.fsa");
    make(dir / "chunk-2.sqlite", "/lab/b.fsa");
    WriteFile(dir / "notes.txt", "x");
    const std::string all = dir / "chunk-all.sqlite";
    struct Case {
        std::vector<std::string> inputs;
        int status;
        std::string err;
    } cases[] = {
        {{dir / "chunk-1.sqlite", dir / "absent-*.sqlite"},
         2,
         "tracelet: " + dir / "absent-*.sqlite" + ": no file matches\ntracelet: catalog " + all +
             ": nothing merged; the catalog is as it was\n"},
        {{dir / "chunk-1.sqlite", dir / "notes.txt"},
         2,
         "tracelet: " + dir / "notes.txt" +
             ": not an SQLite database, so not a catalog; it was left as it is\ntracelet: catalog " + all +
             ": nothing merged; the catalog is as it was\n"},
        {{dir / "chunk-*.sqlite"},
         0,
         "tracelet: catalog " + all + ": merged 2 catalogs, 2 records: 2 new, 0 replaced, 0 older left out\n"},
        // Now the pattern matches the catalog merged into, which is left out.
        {{dir / "chunk-?.sqlite", dir / "chunk-*.sqlite"},
         0,
         "tracelet: catalog " + all + ": merged 4 catalogs, 4 records: 0 new, 2 replaced, 2 older left out\n"},
    };
    for (const Case& c : cases) {
        CatalogRunArgs args;
        args.catalog = all;
        args.inputs = c.inputs;
        testing::internal::CaptureStderr();
        const int status = RunCatalogMerge(args);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(status, c.status) << c.err;
        if (c.status != 0) {
            EXPECT_FALSE(Exists(all)) << c.err;
        }
    }
    EXPECT_EQ(Rows(all, "SELECT path FROM files ORDER BY path"),
              (std::vector<std::string>{"/lab/a.fsa", "/lab/b.fsa"}));
}

}  // namespace
}  // namespace dz::test
