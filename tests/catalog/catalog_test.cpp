// The catalog database: its schema, the files it refuses (left as they
// were), storing and replacing a file's rows, marking vanished files and
// merging catalogs.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog_fixtures.h"
#include "dorovodoz/catalog/catalog.h"

namespace dz::test {
namespace {

// Runs SQL on a database of the test's own.
void Sql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// The tables and their columns, and the indexes the queries rely on. More
// columns may come; these must stay as they are.
TEST(CatalogSchema, TablesColumnsAndIndexes) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir / "lab.sqlite";
    Catalog catalog;
    std::string why;
    ASSERT_TRUE(catalog.Open(path, &why)) << why;
    const std::vector<std::pair<std::string, std::string>> tables = {
        {"files", "id|path|size|mtime_ns|hash|kind|status|failure|catalogued_at"},
        {"traces", "file_id|sample|instrument|run_date|byte_order|dyes|scans|bases|mean_quality|trim_start|trim_end"},
        {"entries", "file_id|name|number|type|count|size"},
        {"plates", "file_id|barcode|assay|rows|columns|wells_used|detectors"},
        {"wells", "file_id|well|sample|detector|task|quantity"},
        {"peaks", "file_id|dye|dye_name|scan|size_bp|height|area|width|ladder_bp|flags"},
    };
    for (const auto& [table, columns] : tables) {
        std::string got;
        for (const std::string& name : Rows(path, "SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid"))
            got += (got.empty() ? "" : "|") + name;
        EXPECT_EQ(got, columns) << table;
    }
    EXPECT_EQ(Rows(path, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name"),
              (std::vector<std::string>{"entries", "files", "peaks", "plates", "traces", "wells"}));
    EXPECT_EQ(One(path, "SELECT pk FROM pragma_table_info('files') WHERE name = 'id'"), "1");
    EXPECT_EQ(One(path, "SELECT count(*) FROM pragma_index_list('files') WHERE \"unique\" = 1 AND origin = 'u'"), "1");
    for (const auto& [table, column] : std::vector<std::pair<std::string, std::string>>{
             {"traces", "sample"}, {"traces", "run_date"}, {"wells", "sample"}, {"files", "status"}}) {
        EXPECT_EQ(
            One(path, "SELECT count(*) FROM pragma_index_list('" + table +
                          "') l JOIN pragma_index_info(l.name) i WHERE i.name = '" + column + "' AND i.seqno = 0"),
            "1")
            << table << "(" << column << ")";
    }
    EXPECT_EQ(One(path, "PRAGMA user_version"), "1");
    EXPECT_EQ(One(path, "PRAGMA journal_mode"), "wal");
}

// Files a catalog cannot be made of, or that a newer program made: each is
// refused with its reason, and its bytes stay as they were.
TEST(CatalogOpen, UnusableFilesAreLeftAsTheyWere) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    MakeTrace(dir / "run.fsa", "S1");
    WriteFile(dir / "notes.sqlite", "Sample sheet\nA1\tNTC\n");
    Sql(dir / "other.sqlite", "CREATE TABLE samples (name TEXT); INSERT INTO samples VALUES ('x');");
    Sql(dir / "stranger.sqlite", "PRAGMA application_id = 1234; CREATE TABLE t (x);");
    {
        Catalog made;
        std::string why;
        ASSERT_TRUE(made.Open(dir / "newer.sqlite", &why)) << why;
    }
    Sql(dir / "newer.sqlite", "PRAGMA journal_mode = DELETE; PRAGMA user_version = 2;");
    {
        Catalog made;
        std::string why;
        ASSERT_TRUE(made.Open(dir / "readonly.sqlite", &why)) << why;
    }
    ::chmod((dir / "readonly.sqlite").c_str(), 0444);
    std::filesystem::create_directory(dir / "folder.sqlite");
    struct Case {
        const char* name;
        const char* why;
    } cases[] = {
        {"run.fsa", "not an SQLite database, so not a catalog; it was left as it is"},
        {"notes.sqlite", "not an SQLite database, so not a catalog; it was left as it is"},
        {"other.sqlite", "an SQLite database of another program, not a catalog; it was left as it is"},
        {"stranger.sqlite", "an SQLite database of another program, not a catalog; it was left as it is"},
        {"newer.sqlite",
         "the catalog's schema is version 2, newer than this program's (1); use a newer tracelet. It was left as it "
         "is"},
        {"readonly.sqlite", "the catalog is read-only (its permissions allow no writing); it was left as it is"},
        {"folder.sqlite", "a folder, not a catalog"},
    };
    for (const Case& c : cases) {
        const std::string path = dir / c.name;
        const bool folder = std::filesystem::is_directory(path);
        const std::string before = folder ? std::string() : ReadFile(path);
        Catalog catalog;
        std::string why;
        EXPECT_FALSE(catalog.Open(path, &why)) << c.name;
        EXPECT_EQ(why, c.why) << c.name;
        EXPECT_FALSE(catalog.IsOpen());
        if (!folder) {
            EXPECT_EQ(ReadFile(path), before) << c.name;
        }
        EXPECT_FALSE(Exists(path + "-wal")) << c.name;
    }
    // A catalog in a folder that does not exist is not made.
    Catalog catalog;
    std::string why;
    EXPECT_FALSE(catalog.Open(dir / "absent/lab.sqlite", &why));
    EXPECT_EQ(why, "cannot open the catalog: No such file or directory");
    // An empty file becomes a catalog.
    WriteFile(dir / "empty.sqlite", "");
    EXPECT_TRUE(catalog.Open(dir / "empty.sqlite", &why)) << why;
}

CatalogRecord TraceRecord(const std::string& path, const std::string& sample) {
    CatalogRecord r;
    r.path = path;
    r.size = 100;
    r.mtimeNs = 5;
    r.hash = "00000000000000000000000000000001";
    r.kind = "trace";
    r.status = "ok";
    r.hasTrace = true;
    r.trace.sample = sample;
    r.trace.dyes = 4;
    r.entries = {{"DATA", 9, 4, 10, 20}, {"SMPL", 1, 18, 3, 3}};
    r.peaks = {{1, "Dye-B", 10.5, 100.0, 50, 60, 2, std::nullopt, "broad"}};
    return r;
}

// In a child process whose files may not grow past limit bytes, stores
// records; the child's exit status says what Store returned, and the words
// come through a pipe.
std::pair<int, std::string> StoreUnderLimit(const std::string& path, rlim_t limit,
                                            const std::vector<CatalogRecord>& records) {
    int fds[2];
    if (::pipe(fds) != 0) return {-1, "pipe"};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl = {limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        Catalog catalog;
        std::string why;
        bool ok = catalog.Open(path, &why) && catalog.Store(records, &why);
        if (::write(fds[1], why.data(), why.size()) < 0) ok = false;
        catalog.Close();
        ::_exit(ok ? 0 : 1);
    }
    ::close(fds[1]);
    std::string words;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) words.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, words};
}

// A disk that fills (here a file size limit, which SQLite meets as a
// failed write): a new catalog is not left behind half made; an existing
// one keeps what it held, byte for byte.
TEST(CatalogOpen, AFullDiskLeavesTheCatalogAsItWas) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    auto [status, words] = StoreUnderLimit(dir / "new.sqlite", 2048, {});
    EXPECT_EQ(status, 1);
    EXPECT_EQ(words, "cannot create the catalog: writing to the disk failed (the disk may be full)");
    EXPECT_FALSE(Exists(dir / "new.sqlite"));
    EXPECT_FALSE(Exists(dir / "new.sqlite-wal"));

    const std::string path = dir / "lab.sqlite";
    {
        Catalog catalog;
        std::string why;
        ASSERT_TRUE(catalog.Open(path, &why));
        ASSERT_TRUE(catalog.Store({TraceRecord("/lab/a.fsa", "S-a")}, &why)) << why;
    }
    const std::string before = ReadFile(path);
    std::vector<CatalogRecord> many;
    for (int i = 0; i < 500; ++i) many.push_back(TraceRecord("/lab/run" + std::to_string(i) + ".fsa", "S"));
    std::tie(status, words) = StoreUnderLimit(path, static_cast<rlim_t>(before.size()) + 8192, many);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(words, "cannot write the catalog: writing to the disk failed (the disk may be full)");
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(Rows(path, "SELECT path, status FROM files"), (std::vector<std::string>{"/lab/a.fsa|ok"}));
    EXPECT_EQ(One(path, "PRAGMA integrity_check"), "ok");
}

// A changed file keeps its id; its rows are replaced, not added to.
TEST(CatalogStore, AChangedFilesRowsAreReplaced) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir / "lab.sqlite";
    ScopedEnv epoch("SOURCE_DATE_EPOCH", "1700000000");
    Catalog catalog;
    std::string why;
    ASSERT_TRUE(catalog.Open(path, &why)) << why;
    ASSERT_TRUE(catalog.Store({TraceRecord("/lab/a.fsa", "S-a"), TraceRecord("/lab/b.fsa", "S-b")}, &why)) << why;
    CatalogRecord changed = TraceRecord("/lab/a.fsa", "S-a2");
    changed.entries.pop_back();
    changed.peaks.clear();
    changed.status = "failed";
    changed.failure = "truncated";
    ASSERT_TRUE(catalog.Store({changed}, &why)) << why;
    EXPECT_EQ(Rows(path,
                   "SELECT id, path, size, mtime_ns, hash, kind, status, failure, catalogued_at FROM files "
                   "ORDER BY id"),
              (std::vector<std::string>{
                  "1|/lab/a.fsa|100|5|00000000000000000000000000000001|trace|failed|truncated|2023-11-14T22:13:20Z",
                  "2|/lab/b.fsa|100|5|00000000000000000000000000000001|trace|ok|NULL|2023-11-14T22:13:20Z"}));
    EXPECT_EQ(Rows(path, "SELECT file_id, sample, dyes, scans FROM traces ORDER BY file_id"),
              (std::vector<std::string>{"1|S-a2|4|NULL", "2|S-b|4|NULL"}));
    EXPECT_EQ(Rows(path, "SELECT file_id, name, number, type, count, size FROM entries ORDER BY file_id, rowid"),
              (std::vector<std::string>{"1|DATA|9|4|10|20", "2|DATA|9|4|10|20", "2|SMPL|1|18|3|3"}));
    EXPECT_EQ(Rows(path,
                   "SELECT file_id, dye, dye_name, scan, size_bp, height, area, width, ladder_bp, flags "
                   "FROM peaks"),
              (std::vector<std::string>{"2|1|Dye-B|10.5|100.0|50.0|60.0|2.0|NULL|broad"}));
}

TEST(CatalogStore, VanishedFilesUnderTheWalkedFoldersBecomeMissing) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir / "lab.sqlite";
    Catalog catalog;
    std::string why;
    ASSERT_TRUE(catalog.Open(path, &why)) << why;
    std::vector<CatalogRecord> records;
    for (const char* file : {"/lab/a.fsa", "/lab/b.fsa", "/lab/b.qdt", "/lab/sub/c.fsa", "/lab/.hidden/d.fsa",
                             "/lab2/e.fsa", "/labx/f.fsa", "/lab/sub/deep/g.fsa"})
        records.push_back(TraceRecord(file, "S"));
    ASSERT_TRUE(catalog.Store(records, &why)) << why;
    ASSERT_EQ(catalog.NoteSeen("/lab/a.fsa", &why), 1);
    ASSERT_EQ(catalog.NoteSeen("/lab/./a.fsa", &why), 0);
    struct Case {
        std::vector<CatalogWalk> walks;
        std::vector<std::string> missing;
    } cases[] = {
        {{{"/lab", false, "*.fsa"}}, {"/lab/b.fsa"}},
        {{{"/lab", false, ""}}, {"/lab/b.fsa", "/lab/b.qdt"}},
        {{{"/lab", true, ""}}, {"/lab/b.fsa", "/lab/b.qdt", "/lab/sub/c.fsa", "/lab/sub/deep/g.fsa"}},
        {{{"/lab/sub", true, "?.fsa"}, {"/labx", false, ""}}, {"/labx/f.fsa", "/lab/sub/c.fsa", "/lab/sub/deep/g.fsa"}},
    };
    for (const Case& c : cases) {
        Sql(path, "UPDATE files SET status = 'ok'");
        EXPECT_EQ(catalog.MarkMissing(c.walks, &why), static_cast<long long>(c.missing.size())) << why;
        std::vector<std::string> missing = Rows(path, "SELECT path FROM files WHERE status = 'missing' ORDER BY path");
        std::vector<std::string> expected = c.missing;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(missing, expected);
    }
    // The rows of a missing file are kept.
    EXPECT_EQ(One(path, "SELECT count(*) FROM traces t JOIN files f ON f.id = t.file_id WHERE f.status = 'missing'"),
              "3");
}

// A merge of chunk catalogs holds what one catalog of every file holds;
// the later of two records of one file wins.
TEST(CatalogMerge, ChunksMergeIntoOneCatalog) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::vector<CatalogRecord> all;
    for (int i = 0; i < 7; ++i) {
        CatalogRecord r = TraceRecord("/lab/run" + std::to_string(i) + ".fsa", "S" + std::to_string(i));
        if (i == 3) {
            r.kind = "plate";
            r.hasTrace = false;
            r.entries.clear();
            r.peaks.clear();
            r.hasPlate = true;
            r.plate = {"PL", "AbsQ", 8, 12, 2, 1};
            r.wells = {{"A1", "x", "FAM", "Unknown", 1.5}, {"A2", "", "", "", std::nullopt}};
        }
        all.push_back(r);
    }
    auto make = [&](const std::string& path, size_t from, size_t to, const char* epoch) {
        ScopedEnv at("SOURCE_DATE_EPOCH", epoch);
        Catalog catalog;
        std::string why;
        ASSERT_TRUE(catalog.Open(path, &why)) << why;
        ASSERT_TRUE(catalog.Store(std::vector<CatalogRecord>(all.begin() + from, all.begin() + to), &why)) << why;
    };
    make(dir / "single.sqlite", 0, 7, "1700000000");
    make(dir / "c1.sqlite", 0, 4, "1700000100");
    make(dir / "c2.sqlite", 4, 7, "1700000200");
    // An older record of run5 in the target loses to c2's.
    CatalogRecord old = all[5];
    old.trace.sample = "old";
    {
        ScopedEnv at("SOURCE_DATE_EPOCH", "1600000000");
        Catalog target;
        std::string why;
        ASSERT_TRUE(target.Open(dir / "merged.sqlite", &why));
        ASSERT_TRUE(target.Store({old}, &why));
    }
    const std::string c1 = ReadFile(dir / "c1.sqlite");
    std::string why;
    ASSERT_TRUE(MergeCatalogs(dir / "merged.sqlite", {dir / "c1.sqlite", dir / "c2.sqlite"}, &why)) << why;
    EXPECT_EQ(ReadFile(dir / "c1.sqlite"), c1);  // a source is only read
    auto content = [](const std::string& path) {
        std::vector<std::string> rows;
        for (const char* sql :
             {"SELECT path, size, mtime_ns, hash, kind, status, failure FROM files ORDER BY path",
              "SELECT f.path, t.sample, t.instrument, t.run_date, t.byte_order, t.dyes, t.scans, t.bases, "
              "t.mean_quality, t.trim_start, t.trim_end FROM traces t JOIN files f ON f.id = t.file_id ORDER BY 1",
              "SELECT f.path, e.name, e.number, e.type, e.count, e.size FROM entries e JOIN files f ON f.id = "
              "e.file_id "
              "ORDER BY 1, e.rowid",
              "SELECT f.path, p.barcode, p.assay, p.rows, p.columns, p.wells_used, p.detectors FROM plates p "
              "JOIN files f ON f.id = p.file_id ORDER BY 1",
              "SELECT f.path, w.well, w.sample, w.detector, w.task, w.quantity FROM wells w JOIN files f "
              "ON f.id = w.file_id ORDER BY 1, w.rowid",
              "SELECT f.path, p.dye, p.dye_name, p.scan, p.size_bp, p.height, p.area, p.width, p.ladder_bp, p.flags "
              "FROM peaks p JOIN files f ON f.id = p.file_id ORDER BY 1, p.rowid"})
            for (std::string& row : Rows(path, sql)) rows.push_back(std::move(row));
        return rows;
    };
    const std::vector<std::string> single = content(dir / "single.sqlite");
    EXPECT_EQ(single.size(), 7u + 6 + 12 + 1 + 2 + 6);
    EXPECT_EQ(content(dir / "merged.sqlite"), single);
    EXPECT_EQ(Rows(dir / "merged.sqlite", "SELECT DISTINCT catalogued_at FROM files ORDER BY 1"),
              (std::vector<std::string>{"2023-11-14T22:15:00Z", "2023-11-14T22:16:40Z"}));
    // A source that is no catalog is refused, the target kept.
    const std::string merged = ReadFile(dir / "merged.sqlite");
    WriteFile(dir / "notes.txt", "x");
    EXPECT_FALSE(MergeCatalogs(dir / "merged.sqlite", {dir / "notes.txt"}, &why));
    EXPECT_EQ(why, dir / "notes.txt" + ": not an SQLite database, so not a catalog; it was left as it is");
    EXPECT_EQ(ReadFile(dir / "merged.sqlite"), merged);
}

}  // namespace
}  // namespace dz::test
