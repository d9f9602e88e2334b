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
    // Uses sqlite3_open, which creates the file when it is absent. The tests use it both to build
    // foreign databases and to change a catalog without going through Catalog. An ASSERT failing
    // here returns from this helper only, not from the calling test.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    // sqlite3_exec's error text is printed with the failure and then freed. On success it stays
    // null, and sqlite3_free of null does nothing.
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
    // Each table's expected columns, in declared order and joined by '|', so one string comparison
    // checks both names and order.
    const std::vector<std::pair<std::string, std::string>> tables = {
        {"files", "id|path|size|mtime_ns|hash|kind|status|failure|catalogued_at|options"},
        {"traces", "file_id|sample|instrument|run_date|byte_order|dyes|scans|bases|mean_quality|trim_start|trim_end"},
        {"entries", "file_id|name|number|type|count|size|type_code"},
        {"plates", "file_id|barcode|assay|rows|columns|wells_used|detectors"},
        {"wells", "file_id|well|sample|detector|task|quantity"},
        {"peaks", "file_id|dye|dye_name|scan|size_bp|height|area|width|ladder_bp|flags"},
        {"cq", "file_id|run|well|target|cq|efficiency|n0|quantity_estimate|flags"},
        {"genotypes", "file_id|run|well|sample|marker|allele_x|allele_y|x|y|call|confidence|stored_call|flags"},
    };
    for (const auto& [table, columns] : tables) {
        std::string got;
        for (const std::string& name : Rows(path, "SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid"))
            got += (got.empty() ? "" : "|") + name;
        EXPECT_EQ(got, columns) << table;
    }
    // Sorted by name, this also shows that the catalog holds no table beyond these eight.
    EXPECT_EQ(Rows(path, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name"),
              (std::vector<std::string>{"cq", "entries", "files", "genotypes", "peaks", "plates", "traces", "wells"}));
    // pk is a column's place in the primary key, so "1" says id comes first in it.
    EXPECT_EQ(One(path, "SELECT pk FROM pragma_table_info('files') WHERE name = 'id'"), "1");
    EXPECT_EQ(One(path, "SELECT count(*) FROM pragma_index_list('files') WHERE \"unique\" = 1 AND origin = 'u'"), "1");
    for (const auto& [table, column] : std::vector<std::pair<std::string, std::string>>{
             {"traces", "sample"}, {"traces", "run_date"}, {"wells", "sample"}, {"files", "status"}}) {
        // seqno 0 is an index's first column, so each listed column must lead some index for a
        // lookup by it to use that index.
        EXPECT_EQ(
            One(path, "SELECT count(*) FROM pragma_index_list('" + table +
                          "') l JOIN pragma_index_info(l.name) i WHERE i.name = '" + column + "' AND i.seqno = 0"),
            "1")
            << table << "(" << column << ")";
    }
    // cq and genotypes join wells by file and well.
    for (const char* index : {"cq_well", "genotypes_well"})
        EXPECT_EQ(Rows(path, std::string("SELECT name FROM pragma_index_info('") + index + "') ORDER BY seqno"),
                  (std::vector<std::string>{"file_id", "well"}))
            << index;
    // The schema version written to new catalogs. The upgrade tests below expect older catalogs to
    // reach this same number.
    EXPECT_EQ(One(path, "PRAGMA user_version"), "4");
    // The journal mode is kept in the file itself, so this separate read-only connection sees the
    // WAL mode that Open set.
    EXPECT_EQ(One(path, "PRAGMA journal_mode"), "wal");
}

// Files a catalog cannot be made of, or that a newer program made: each is
// refused with its reason, and its bytes stay as they were.
TEST(CatalogOpen, UnusableFilesAreLeftAsTheyWere) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // A trace file and a text file named .sqlite are both refused by their content, not their
    // name, as "not an SQLite database".
    MakeTrace(dir / "run.fsa", "S1");
    WriteFile(dir / "notes.sqlite", "Sample sheet\nA1\tNTC\n");
    // A valid SQLite database without a catalog's tables is treated as another program's.
    Sql(dir / "other.sqlite", "CREATE TABLE samples (name TEXT); INSERT INTO samples VALUES ('x');");
    // An application_id unlike a catalog's, with a table of its own, is also refused as another
    // program's.
    Sql(dir / "stranger.sqlite", "PRAGMA application_id = 1234; CREATE TABLE t (x);");
    {
        Catalog made;
        std::string why;
        // The catalog is made by Open and closed when `made` leaves scope, before its version is
        // raised past this program's.
        ASSERT_TRUE(made.Open(dir / "newer.sqlite", &why)) << why;
    }
    // Leaving WAL first keeps the file self-contained, so the later -wal check sees only what the
    // refused Open did. Version 5 is one past the 4 this program writes.
    Sql(dir / "newer.sqlite", "PRAGMA journal_mode = DELETE; PRAGMA user_version = 5;");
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
         "the catalog's schema is version 5, newer than this program's (4); use a newer tracelet. It was left as it "
         "is"},
        {"readonly.sqlite", "the catalog is read-only (its permissions allow no writing); it was left as it is"},
        {"folder.sqlite", "a folder, not a catalog"},
    };
    // For each refused file, its bytes are read before and after Open and must match. Open must
    // report the case's exact reason, leave the Catalog closed, and make no -wal file.
    for (const Case& c : cases) {
        const std::string path = dir / c.name;
        const bool folder = std::filesystem::is_directory(path);
        // A folder has no bytes, so `before` stays empty and the byte comparison below is skipped
        // for it.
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
    // The parent folder does not exist. Open does not create folders and reports the system's
    // error text.
    EXPECT_FALSE(catalog.Open(dir / "absent/lab.sqlite", &why));
    EXPECT_EQ(why, "cannot open the catalog: No such file or directory");
    // An empty file becomes a catalog.
    WriteFile(dir / "empty.sqlite", "");
    // The same Catalog is reused after its refused Open. A zero-byte file becomes a new catalog,
    // unlike the non-empty text file refused above.
    EXPECT_TRUE(catalog.Open(dir / "empty.sqlite", &why)) << why;
}

// A trace record with two entries and one peak. Its fixed size, mtime and hash make rows of
// different records compare alike. Entry fields are name, number, type code, count and size, as
// the stored rows below read back (code 4 becomes "short").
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
    // Peak fields as the peaks table reads them back: dye, dye name, scan, size in bp, height,
    // area, width, no ladder size, and flags.
    r.peaks = {{1, "Dye-B", 10.5, 100.0, 50, 60, 2, std::nullopt, "broad"}};
    return r;
}

// In a child process whose files may not grow past limit bytes, stores
// records; the child's exit status says what Store returned, and the words
// come through a pipe.
std::pair<int, std::string> StoreUnderLimit(const std::string& path, rlim_t limit,
                                            const std::vector<CatalogRecord>& records) {
    // The child writes Store's message into fds[1] and the parent reads it from fds[0]. Only the
    // exit status and these bytes leave the child.
    int fds[2];
    if (::pipe(fds) != 0) return {-1, "pipe"};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // Without this, going past RLIMIT_FSIZE kills the process with SIGXFSZ. With the signal
        // ignored, the write fails with EFBIG instead, which SQLite meets as an ordinary failed
        // write.
        std::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limits are set alike, so the child cannot raise the limit again. It bounds
        // file sizes, not the pipe.
        struct rlimit rl = {limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        Catalog catalog;
        std::string why;
        // Store runs only if Open succeeded, so `why` holds whichever step failed, or stays empty.
        bool ok = catalog.Open(path, &why) && catalog.Store(records, &why);
        // A failed write to the pipe also counts as failure, so a lost message is never read as
        // success.
        if (::write(fds[1], why.data(), why.size()) < 0) ok = false;
        // _exit below runs no destructors, so the catalog is closed here by hand.
        catalog.Close();
        ::_exit(ok ? 0 : 1);
    }
    ::close(fds[1]);
    // The parent closed its own write end first; without that, read would never see end of file
    // after the child exits.
    std::string words;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) words.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and is reported as -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, words};
}

// A disk that fills (here a file size limit, which SQLite meets as a
// failed write): a new catalog is not left behind half made; an existing
// one keeps what it held, byte for byte.
TEST(CatalogOpen, AFullDiskLeavesTheCatalogAsItWas) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // 2048 bytes and no records: creating the catalog itself fails. The test expects neither the
    // file nor its -wal to be left behind.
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
    // The bytes after one committed store, which the failed store that follows must leave
    // unchanged.
    const std::string before = ReadFile(path);
    std::vector<CatalogRecord> many;
    for (int i = 0; i < 500; ++i) many.push_back(TraceRecord("/lab/run" + std::to_string(i) + ".fsa", "S"));
    // The limit allows 8192 bytes beyond the current size, far less than 500 records need. Store
    // therefore fails partway and must undo everything it began.
    std::tie(status, words) = StoreUnderLimit(path, static_cast<rlim_t>(before.size()) + 8192, many);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(words, "cannot write the catalog: writing to the disk failed (the disk may be full)");
    // Byte equality shows the failed transaction reached the main file in no way. The single files
    // row and integrity_check below show it still reads as before.
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(Rows(path, "SELECT path, status FROM files"), (std::vector<std::string>{"/lab/a.fsa|ok"}));
    EXPECT_EQ(One(path, "PRAGMA integrity_check"), "ok");
}

// A changed file keeps its id; its rows are replaced, not added to.
TEST(CatalogStore, AChangedFilesRowsAreReplaced) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir / "lab.sqlite";
    // SOURCE_DATE_EPOCH fixes catalogued_at, so the expected rows can spell the time out; both
    // stores here share it.
    ScopedEnv epoch("SOURCE_DATE_EPOCH", "1700000000");
    Catalog catalog;
    std::string why;
    ASSERT_TRUE(catalog.Open(path, &why)) << why;
    // The first store numbers the files 1 and 2 in order.
    ASSERT_TRUE(catalog.Store({TraceRecord("/lab/a.fsa", "S-a"), TraceRecord("/lab/b.fsa", "S-b")}, &why)) << why;
    // The changed record drops the SMPL entry and the peak and now fails, so any row left over
    // from the first store would show up below.
    CatalogRecord changed = TraceRecord("/lab/a.fsa", "S-a2");
    changed.entries.pop_back();
    changed.peaks.clear();
    changed.status = "failed";
    changed.failure = "truncated";
    changed.options = "entries";
    ASSERT_TRUE(catalog.Store({changed}, &why)) << why;
    // a.fsa keeps id 1 and takes every new value. b.fsa's unset failure reads NULL while its empty
    // options read '' under quote(), so options are stored as text even when empty.
    EXPECT_EQ(Rows(path,
                   "SELECT id, path, size, mtime_ns, hash, kind, status, failure, catalogued_at, quote(options) "
                   "FROM files ORDER BY id"),
              (std::vector<std::string>{"1|/lab/a.fsa|100|5|00000000000000000000000000000001|trace|failed|truncated|"
                                        "2023-11-14T22:13:20Z|'entries'",
                                        "2|/lab/b.fsa|100|5|00000000000000000000000000000001|trace|ok|NULL|"
                                        "2023-11-14T22:13:20Z|''"}));
    // scans reads NULL because TraceRecord never fills it.
    EXPECT_EQ(Rows(path, "SELECT file_id, sample, dyes, scans FROM traces ORDER BY file_id"),
              (std::vector<std::string>{"1|S-a2|4|NULL", "2|S-b|4|NULL"}));
    // Entries store the type's name beside its code: 4 reads back as short and 18 as pString. Of
    // a.fsa only DATA remains, because its rows were replaced, not added to.
    EXPECT_EQ(
        Rows(path, "SELECT file_id, name, number, type, count, size, type_code FROM entries ORDER BY file_id, rowid"),
        (std::vector<std::string>{"1|DATA|9|short|10|20|4", "2|DATA|9|short|10|20|4", "2|SMPL|1|pString|3|3|18"}));
    // Only b.fsa's peak remains, since a.fsa's was deleted and none came in its place. REAL values
    // read back as text with a decimal point, so 50 becomes 50.0.
    EXPECT_EQ(Rows(path,
                   "SELECT file_id, dye, dye_name, scan, size_bp, height, area, width, ladder_bp, flags "
                   "FROM peaks"),
              (std::vector<std::string>{"2|1|Dye-B|10.5|100.0|50.0|60.0|2.0|NULL|broad"}));
}

// The qPCR results go to cq, NULL where there is no value, and join wells
// by file and well; a record stored again replaces them.
TEST(CatalogStore, CqRowsJoinWells) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir / "lab.sqlite";
    ScopedEnv epoch("SOURCE_DATE_EPOCH", "1700000000");
    CatalogRecord plate;
    plate.path = "/lab/run.qdx";
    plate.kind = "plate";
    plate.status = "ok";
    plate.hasPlate = true;
    // Well fields: well, sample, detector, task and quantity, with no quantity for the NTC.
    plate.wells = {{"A1", "Std 1", "GeneX", "Standard", 1e4}, {"B1", "NTC", "GeneX", "NTC", std::nullopt}};
    // Cq fields: run, well, target, cq, efficiency, n0, quantity estimate and flags. An empty
    // flags string reads back as NULL, as the first expected row shows.
    plate.cq = {{"R1", "A1", "GeneX", 17.25, 1.9, 1e-6, std::nullopt, ""},
                {"R1", "B1", "GeneX", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "no_amplification"}};
    CatalogRecord rdml;
    rdml.path = "/lab/run.rdml";
    rdml.kind = "rdml";
    rdml.status = "ok";
    // The RDML record has no wells, so its cq row finds no well to join.
    rdml.cq = {{"R2", "C3", "G", 30.5, std::nullopt, 2e-9, 42.0, "control_amplified"}};
    Catalog catalog;
    std::string why;
    ASSERT_TRUE(catalog.Open(path, &why)) << why;
    ASSERT_TRUE(catalog.Store({plate, rdml}, &why)) << why;
    // The LEFT JOIN keeps cq rows whose file has no well rows, giving them a NULL sample. File and
    // well are the columns of the cq_well index.
    const std::string join =
        "SELECT f.kind, c.run, c.well, w.sample, c.target, c.cq, c.efficiency, c.n0, c.quantity_estimate, "
        "quote(c.flags) FROM cq c JOIN files f ON f.id = c.file_id LEFT JOIN wells w ON w.file_id = c.file_id "
        "AND w.well = c.well ORDER BY f.path, c.well";
    // SQLite writes small REALs in exponent form, so 1e-6 reads back as 1.0e-06 and 2e-9 as
    // 2.0e-09.
    EXPECT_EQ(Rows(path, join),
              (std::vector<std::string>{"plate|R1|A1|Std 1|GeneX|17.25|1.9|1.0e-06|NULL|NULL",
                                        "plate|R1|B1|NTC|GeneX|NULL|NULL|NULL|NULL|'no_amplification'",
                                        "rdml|R2|C3|NULL|G|30.5|NULL|2.0e-09|42.0|'control_amplified'"}));
    // Storing the plate again with one cq row deletes both of its old rows. The RDML file's C3 row
    // belongs to another file and stays, giving "A1,C3".
    plate.cq.pop_back();
    ASSERT_TRUE(catalog.Store({plate}, &why)) << why;
    EXPECT_EQ(One(path, "SELECT group_concat(well) FROM cq"), "A1,C3");
}

// The genotype calls go to genotypes, NULL where there is no value, and
// join wells by file and well; a record stored again replaces them.
TEST(CatalogStore, GenotypeRowsJoinWells) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir / "lab.sqlite";
    ScopedEnv epoch("SOURCE_DATE_EPOCH", "1700000000");
    CatalogRecord plate;
    plate.path = "/lab/ad.qdt";
    plate.kind = "plate";
    plate.status = "ok";
    plate.hasPlate = true;
    // A1 has one well row per detector, A and G, so a join on file and well alone would match two
    // rows.
    plate.wells = {{"A1", "S1", "A", "Unknown", std::nullopt},
                   {"A1", "S1", "G", "Unknown", std::nullopt},
                   {"H12", "NTC", "A", "NTC", std::nullopt}};
    // Genotype fields: run, well, sample, marker, allele x, allele y, x, y, call, confidence,
    // stored call and flags.
    plate.genotypes = {{"AD1", "A1", "S1", "rs1", "A", "G", 0.5, 1.25, "A/G", 0.99, "G/G", "disagrees"},
                       {"AD1", "H12", "NTC", "rs1", "A", "G", std::nullopt, std::nullopt, "undetermined", std::nullopt,
                        "", "single_detector"}};
    Catalog catalog;
    std::string why;
    ASSERT_TRUE(catalog.Open(path, &why)) << why;
    ASSERT_TRUE(catalog.Store({plate}, &why)) << why;
    // Matching detector to allele_x picks one of A1's two well rows, so each call joins exactly
    // one well.
    const std::string join =
        "SELECT g.run, g.well, g.sample, w.task, g.marker, g.allele_x, g.allele_y, g.x, g.y, g.call, g.confidence, "
        "quote(g.stored_call), quote(g.flags) FROM genotypes g JOIN files f ON f.id = g.file_id JOIN wells w ON "
        "w.file_id = g.file_id AND w.well = g.well AND w.detector = g.allele_x ORDER BY g.well";
    // H12's empty stored call reads back NULL while A1's reads 'G/G'. Unset x, y and confidence
    // are NULL.
    EXPECT_EQ(Rows(path, join),
              (std::vector<std::string>{"AD1|A1|S1|Unknown|rs1|A|G|0.5|1.25|A/G|0.99|'G/G'|'disagrees'",
                                        "AD1|H12|NTC|NTC|rs1|A|G|NULL|NULL|undetermined|NULL|NULL|'single_detector'"}));
    // Storing again with H12's call removed deletes that row instead of leaving it beside the new
    // ones.
    plate.genotypes.pop_back();
    ASSERT_TRUE(catalog.Store({plate}, &why)) << why;
    EXPECT_EQ(One(path, "SELECT group_concat(well) FROM genotypes"), "A1");
}

// Files under a walked folder that were not noted as seen become missing. The folder, recursion
// and name pattern of each walk decide which files count.
TEST(CatalogStore, VanishedFilesUnderTheWalkedFoldersBecomeMissing) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir / "lab.sqlite";
    Catalog catalog;
    std::string why;
    ASSERT_TRUE(catalog.Open(path, &why)) << why;
    std::vector<CatalogRecord> records;
    // Files at the top of /lab, in sub and deeper, in a hidden folder, and in sibling folders
    // whose names begin with "/lab".
    for (const char* file : {"/lab/a.fsa", "/lab/b.fsa", "/lab/b.qdt", "/lab/sub/c.fsa", "/lab/.hidden/d.fsa",
                             "/lab2/e.fsa", "/labx/f.fsa", "/lab/sub/deep/g.fsa"})
        records.push_back(TraceRecord(file, "S"));
    ASSERT_TRUE(catalog.Store(records, &why)) << why;
    // NoteSeen returns how many rows it matched. a.fsa is one, so every walk below counts it as
    // seen.
    ASSERT_EQ(catalog.NoteSeen("/lab/a.fsa", &why), 1);
    // The same file written with a "./" part matches no row, because paths are compared as stored.
    ASSERT_EQ(catalog.NoteSeen("/lab/./a.fsa", &why), 0);
    // a.fsa is never missing since it was seen, and .hidden/d.fsa is never missing even in a
    // recursive walk. /lab2 and /labx count only when walked themselves, so /lab is matched as a
    // folder, not as a string prefix. "*.fsa" leaves b.qdt out, while "?.fsa" matches the
    // one-letter names c.fsa and g.fsa.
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
        // Each case starts with every file ok, so each count covers that case's walks only. The
        // seen note on a.fsa is not reset by this update.
        Sql(path, "UPDATE files SET status = 'ok'");
        // MarkMissing returns how many files it marked.
        EXPECT_EQ(catalog.MarkMissing(c.walks, &why), static_cast<long long>(c.missing.size())) << why;
        std::vector<std::string> missing = Rows(path, "SELECT path FROM files WHERE status = 'missing' ORDER BY path");
        std::vector<std::string> expected = c.missing;
        // The expected paths are sorted to match the query's ORDER BY path, since the last case
        // lists them unsorted.
        std::sort(expected.begin(), expected.end());
        // After the last case, three files are missing: /labx/f.fsa, /lab/sub/c.fsa and
        // /lab/sub/deep/g.fsa. That is why the count of their traces rows below is 3.
        EXPECT_EQ(missing, expected);
    }
    // The rows of a missing file are kept.
    EXPECT_EQ(One(path, "SELECT count(*) FROM traces t JOIN files f ON f.id = t.file_id WHERE f.status = 'missing'"),
              "3");
}

// Everything a catalog holds but ids and times, a row per line, files by path.
std::vector<std::string> Content(const std::string& path) {
    // Ids and catalogued_at are left out, so catalogs made at different times or by merging
    // compare equal when they hold the same records. Rows follow path, then insertion order.
    std::vector<std::string> rows;
    for (const char* sql :
         {"SELECT path, size, mtime_ns, hash, kind, status, failure, quote(options) FROM files ORDER BY path",
          "SELECT f.path, t.sample, t.instrument, t.run_date, t.byte_order, t.dyes, t.scans, t.bases, "
          "t.mean_quality, t.trim_start, t.trim_end FROM traces t JOIN files f ON f.id = t.file_id ORDER BY 1",
          "SELECT f.path, e.name, e.number, e.type, e.count, e.size, e.type_code FROM entries e JOIN files f "
          "ON f.id = e.file_id ORDER BY 1, e.rowid",
          "SELECT f.path, p.barcode, p.assay, p.rows, p.columns, p.wells_used, p.detectors FROM plates p "
          "JOIN files f ON f.id = p.file_id ORDER BY 1",
          "SELECT f.path, w.well, w.sample, w.detector, w.task, w.quantity FROM wells w JOIN files f "
          "ON f.id = w.file_id ORDER BY 1, w.rowid",
          "SELECT f.path, p.dye, p.dye_name, p.scan, p.size_bp, p.height, p.area, p.width, p.ladder_bp, p.flags "
          "FROM peaks p JOIN files f ON f.id = p.file_id ORDER BY 1, p.rowid"})
        for (std::string& row : Rows(path, sql)) rows.push_back(std::move(row));
    return rows;
}

// A merge of chunk catalogs holds what one catalog of every file holds;
// the later of two records of one file wins.
TEST(CatalogMerge, ChunksMergeIntoOneCatalog) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::vector<CatalogRecord> all;
    for (int i = 0; i < 7; ++i) {
        CatalogRecord r = TraceRecord("/lab/run" + std::to_string(i) + ".fsa", "S" + std::to_string(i));
        // Record 3 becomes a plate with no trace, entries or peaks, so the merge must carry plates
        // and wells too.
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
    // Makes a catalog of records from..to, catalogued at the given epoch. An ASSERT inside this
    // lambda leaves only the lambda.
    auto make = [&](const std::string& path, size_t from, size_t to, const char* epoch) {
        ScopedEnv at("SOURCE_DATE_EPOCH", epoch);
        Catalog catalog;
        std::string why;
        ASSERT_TRUE(catalog.Open(path, &why)) << why;
        ASSERT_TRUE(catalog.Store(std::vector<CatalogRecord>(all.begin() + from, all.begin() + to), &why)) << why;
    };
    // single holds all seven records at once and is the reference. c1 and c2 split them 4 and 3,
    // with c2 catalogued 100 seconds after c1.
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
    // c1's bytes, kept to show that merging only reads a source.
    const std::string c1 = ReadFile(dir / "c1.sqlite");
    std::string why;
    CatalogMergeCounts counts;
    ASSERT_TRUE(MergeCatalogs(dir / "merged.sqlite", {dir / "c1.sqlite", dir / "c2.sqlite"}, &why, &counts)) << why;
    // Of seven records only run5 was already in the target, so 6 are new and 1 is replaced. None
    // is older than what the target holds.
    EXPECT_EQ(CatalogMergeCountsText(counts), "2 catalogs, 7 records: 6 new, 1 replaced, 0 older left out");
    EXPECT_EQ(ReadFile(dir / "c1.sqlite"), c1);  // a source is only read
    const std::vector<std::string> single = Content(dir / "single.sqlite");
    // 7 files, 6 traces (record 3 is a plate), 12 entries (two per trace), 1 plate, 2 wells and 6
    // peaks.
    EXPECT_EQ(single.size(), 7u + 6 + 12 + 1 + 2 + 6);
    // Equal content shows that the "old" sample of run5 is gone.
    EXPECT_EQ(Content(dir / "merged.sqlite"), single);
    // Two distinct times, c1's and c2's: merged records keep the time they were catalogued at in
    // their source, and the old record's time is gone.
    EXPECT_EQ(Rows(dir / "merged.sqlite", "SELECT DISTINCT catalogued_at FROM files ORDER BY 1"),
              (std::vector<std::string>{"2023-11-14T22:15:00Z", "2023-11-14T22:16:40Z"}));
    // Merged again: every record is as old as the one the target holds,
    // and replaces it (the target is unchanged but for its times).
    ASSERT_TRUE(MergeCatalogs(dir / "merged.sqlite", {dir / "c2.sqlite"}, &why, &counts)) << why;
    // c2's records carry the same times as the target's copies. An equal time counts as replacing,
    // not as older.
    EXPECT_EQ(CatalogMergeCountsText(counts), "1 catalog, 3 records: 0 new, 3 replaced, 0 older left out");
    EXPECT_EQ(Content(dir / "merged.sqlite"), single);
}

// Either every source goes in or none does; a target that is not there
// stays so when the merge fails.
TEST(CatalogMerge, AllOrNothing) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    auto make = [&](const std::string& path, const std::vector<std::string>& files, const char* epoch) {
        ScopedEnv at("SOURCE_DATE_EPOCH", epoch);
        Catalog catalog;
        std::string why;
        ASSERT_TRUE(catalog.Open(path, &why)) << why;
        std::vector<CatalogRecord> records;
        for (const std::string& file : files) records.push_back(TraceRecord(file, "S"));
        ASSERT_TRUE(catalog.Store(records, &why)) << why;
    };
    // The times rise from older to target to newer, which decides which record of each file wins.
    make(dir / "target.sqlite", {"/lab/a.fsa", "/lab/b.fsa"}, "1700000100");
    make(dir / "newer.sqlite", {"/lab/a.fsa", "/lab/c.fsa"}, "1700000200");
    make(dir / "older.sqlite", {"/lab/b.fsa", "/lab/c.fsa", "/lab/d.fsa"}, "1700000000");
    WriteFile(dir / "notes.txt", "x");
    const std::string target = dir / "target.sqlite";
    // In each failing case the bad source is named, and the target keeps its bytes, or stays
    // absent if it was absent. In the last case, a.fsa from newer replaces the target's and c.fsa
    // from newer is new. older's b.fsa is older than the target's and its c.fsa older than
    // newer's, so both are left out. d.fsa is new: 2 new, 1 replaced, 2 left out.
    struct Case {
        std::string target;
        std::vector<std::string> sources;
        std::string why;  // empty: merged, with these counts
        std::string counts;
        std::vector<std::string> files;  // what the target then holds, and when each record was made
    } cases[] = {
        {target,
         {dir / "newer.sqlite", dir / "notes.txt"},
         dir / "notes.txt" + ": not an SQLite database, so not a catalog; it was left as it is",
         "",
         {"/lab/a.fsa|2023-11-14T22:15:00Z", "/lab/b.fsa|2023-11-14T22:15:00Z"}},
        {target,
         {dir / "newer.sqlite", dir / "absent.sqlite"},
         dir / "absent.sqlite" + ": No such file or directory",
         "",
         {"/lab/a.fsa|2023-11-14T22:15:00Z", "/lab/b.fsa|2023-11-14T22:15:00Z"}},
        {target,
         {dir / "newer.sqlite", target},
         target + ": the catalog merged into, so not one of the catalogs to merge",
         "",
         {"/lab/a.fsa|2023-11-14T22:15:00Z", "/lab/b.fsa|2023-11-14T22:15:00Z"}},
        {dir / "new.sqlite",
         {dir / "older.sqlite", dir / "notes.txt"},
         dir / "notes.txt" + ": not an SQLite database, so not a catalog; it was left as it is",
         "",
         {}},
        // c.fsa is in both sources: the newer record wins, the older is left out.
        {target,
         {dir / "newer.sqlite", dir / "older.sqlite"},
         "",
         "2 catalogs, 5 records: 2 new, 1 replaced, 2 older left out",
         {"/lab/a.fsa|2023-11-14T22:16:40Z", "/lab/b.fsa|2023-11-14T22:15:00Z", "/lab/c.fsa|2023-11-14T22:16:40Z",
          "/lab/d.fsa|2023-11-14T22:13:20Z"}},
    };
    for (const Case& c : cases) {
        const bool there = Exists(c.target);
        const std::string before = there ? ReadFile(c.target) : std::string();
        std::string why;
        CatalogMergeCounts counts;
        // MergeCatalogs returns true exactly when the case expects no reason.
        EXPECT_EQ(MergeCatalogs(c.target, c.sources, &why, &counts), c.why.empty()) << c.why;
        EXPECT_EQ(why, c.why);
        if (c.why.empty()) {
            EXPECT_EQ(CatalogMergeCountsText(counts), c.counts);
        } else if (there) {
            EXPECT_EQ(ReadFile(c.target), before) << c.why;
        } else {
            EXPECT_FALSE(Exists(c.target)) << c.why;
        }
        // Whenever the target exists afterwards, its paths and their times must be as the case
        // lists them.
        if (Exists(c.target)) {
            EXPECT_EQ(Rows(c.target, "SELECT path, catalogued_at FROM files ORDER BY path"), c.files) << c.why;
        }
    }
}

// A catalog of the first schema (entries.type held the code, files had no
// options) as it was made. Opened, it is brought to the current schema in
// place; merged, its records are read as the current schema holds them.
// Either way, a file's options are what its rows tell, or NULL.
TEST(CatalogOpen, AFirstSchemaCatalogIsBroughtUpToDate) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string old = dir / "old.sqlite";
    // A first-schema catalog built by hand. It has the application_id a catalog carries,
    // user_version 1, integer codes in entries.type and no options column. Each file row shows one
    // case of how options are filled in.
    Sql(old,
        "PRAGMA application_id = 1146766164;"
        "CREATE TABLE files (id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, size INTEGER, mtime_ns INTEGER, "
        "hash TEXT, kind TEXT, status TEXT NOT NULL, failure TEXT, catalogued_at TEXT NOT NULL);"
        "CREATE TABLE traces (file_id INTEGER NOT NULL PRIMARY KEY REFERENCES files(id) ON DELETE CASCADE, "
        "\"sample\" TEXT, \"instrument\" TEXT, \"run_date\" TEXT, \"byte_order\" TEXT, \"dyes\" INTEGER, "
        "\"scans\" INTEGER, \"bases\" INTEGER, \"mean_quality\" REAL, \"trim_start\" INTEGER, \"trim_end\" INTEGER);"
        "CREATE TABLE entries (file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE, \"name\" TEXT, "
        "\"number\" INTEGER, \"type\" INTEGER, \"count\" INTEGER, \"size\" INTEGER);"
        "CREATE INDEX entries_file ON entries(file_id);"
        "CREATE TABLE plates (file_id INTEGER NOT NULL PRIMARY KEY REFERENCES files(id) ON DELETE CASCADE, "
        "\"barcode\" TEXT, \"assay\" TEXT, \"rows\" INTEGER, \"columns\" INTEGER, \"wells_used\" INTEGER, "
        "\"detectors\" INTEGER);"
        "CREATE TABLE wells (file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE, \"well\" TEXT, "
        "\"sample\" TEXT, \"detector\" TEXT, \"task\" TEXT, \"quantity\" REAL);"
        "CREATE INDEX wells_file ON wells(file_id);"
        "CREATE TABLE peaks (file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE, \"dye\" INTEGER, "
        "\"dye_name\" TEXT, \"scan\" REAL, \"size_bp\" REAL, \"height\" REAL, \"area\" REAL, \"width\" REAL, "
        "\"ladder_bp\" REAL, \"flags\" TEXT);"
        "CREATE INDEX peaks_file ON peaks(file_id);"
        "CREATE INDEX traces_sample ON traces(sample);"
        "CREATE INDEX traces_run_date ON traces(run_date);"
        "CREATE INDEX wells_sample ON wells(sample);"
        "CREATE INDEX files_status ON files(status);"
        "PRAGMA user_version = 1;"
        "INSERT INTO files (id, path, kind, status, failure, catalogued_at) VALUES "
        "(1, '/lab/p.qdt', 'plate', 'ok', NULL, 't'), (2, '/lab/entries.fsa', 'trace', 'ok', NULL, 't'), "
        "(3, '/lab/plain.fsa', 'trace', 'ok', NULL, 't'), (4, '/lab/sized.fsa', 'trace', 'ok', NULL, 't'), "
        "(5, '/lab/failed.fsa', 'trace', 'failed', 'sizing failed', 't'), "
        "(6, '/lab/notes.txt', NULL, 'unreadable', 'not a trace file', 't'), "
        "(7, '/lab/gone.fsa', 'trace', 'missing', NULL, 't');"
        "INSERT INTO plates (file_id, barcode) VALUES (1, 'PL');"
        "INSERT INTO wells (file_id, well) VALUES (1, 'A1'), (1, 'A2');"
        "INSERT INTO traces (file_id, sample) VALUES (2, 'S2'), (3, 'S3'), (4, 'S4'), (5, 'S5'), (7, 'S7');"
        "INSERT INTO entries VALUES (2, 'DATA', 9, 4, 10, 20), (2, 'SMPL', 1, 18, 3, 3), (2, 'Zz', 1, 99, 1, 1), "
        "(4, 'tdir', 1, 1023, 0, 0);"
        "INSERT INTO peaks (file_id, dye, scan) VALUES (4, 1, 10.5);");
    const std::string kept = dir / "old-copy.sqlite";
    // A copy to merge from, so that the merge reads a file the later Open has not upgraded.
    std::filesystem::copy_file(old, kept);
    // The same content must come from both merging and upgrading. Options are 'entries' for the
    // file with entry rows, NULL for the file with peaks and for the failed and missing ones, and
    // '' for the rest. Codes 4 and 18 become short and pString, and 99 and 1023 become Unknown
    // while type_code keeps the number.
    const std::vector<std::string> expected = {
        "/lab/entries.fsa|NULL|NULL|NULL|trace|ok|NULL|'entries'",
        "/lab/failed.fsa|NULL|NULL|NULL|trace|failed|sizing failed|NULL",
        "/lab/gone.fsa|NULL|NULL|NULL|trace|missing|NULL|NULL",
        "/lab/notes.txt|NULL|NULL|NULL|NULL|unreadable|not a trace file|''",
        "/lab/p.qdt|NULL|NULL|NULL|plate|ok|NULL|''",
        "/lab/plain.fsa|NULL|NULL|NULL|trace|ok|NULL|''",
        "/lab/sized.fsa|NULL|NULL|NULL|trace|ok|NULL|NULL",
        "/lab/entries.fsa|S2|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL",
        "/lab/failed.fsa|S5|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL",
        "/lab/gone.fsa|S7|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL",
        "/lab/plain.fsa|S3|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL",
        "/lab/sized.fsa|S4|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL",
        "/lab/entries.fsa|DATA|9|short|10|20|4",
        "/lab/entries.fsa|SMPL|1|pString|3|3|18",
        "/lab/entries.fsa|Zz|1|Unknown|1|1|99",
        "/lab/sized.fsa|tdir|1|Unknown|0|0|1023",
        "/lab/p.qdt|PL|NULL|NULL|NULL|NULL|NULL",
        "/lab/p.qdt|A1|NULL|NULL|NULL|NULL",
        "/lab/p.qdt|A2|NULL|NULL|NULL|NULL",
        "/lab/sized.fsa|1|NULL|10.5|NULL|NULL|NULL|NULL|NULL|NULL",
    };
    // Merged into a new catalog, the old one read only.
    std::string why;
    // The merge target did not exist, so it is made new and given the old catalog's records.
    ASSERT_TRUE(MergeCatalogs(dir / "merged.sqlite", {kept}, &why)) << why;
    EXPECT_EQ(Content(dir / "merged.sqlite"), expected);
    // The source keeps version 1, so merging did not upgrade it.
    EXPECT_EQ(One(kept, "PRAGMA user_version"), "1");
    // Opened: brought up to date in place, its schema a new catalog's.
    Catalog catalog;
    // Opening upgrades the old file in place. Closing it before reading lets the test's own
    // connections see the result.
    ASSERT_TRUE(catalog.Open(old, &why)) << why;
    catalog.Close();
    EXPECT_EQ(Content(old), expected);
    const std::string schema =
        "SELECT m.type, m.name, p.name, p.type FROM sqlite_schema m LEFT JOIN pragma_table_info(m.name) p "
        "WHERE m.name NOT LIKE 'sqlite_%' ORDER BY 1, 2, p.cid";
    // The LEFT JOIN keeps every schema object even where table_info gives no columns, so tables,
    // indexes and columns must all match a newly made catalog's.
    EXPECT_EQ(Rows(old, schema), Rows(dir / "merged.sqlite", schema));
    EXPECT_EQ(One(old, "PRAGMA user_version"), "4");
    EXPECT_EQ(One(old, "PRAGMA integrity_check"), "ok");
}

// Catalogs made before the qPCR results (schema 2) or the genotype calls
// (schema 3) had tables of their own: opened, each gains the tables it
// lacks and keeps every row; merged, its rows come along.
TEST(CatalogOpen, AnOlderSchemaCatalogGainsTheTablesItLacks) {
    const struct {
        int version;
        const char* older;  // what makes a catalog of this one that version
    } cases[] = {
        {2, "DROP TABLE cq; DROP TABLE genotypes; PRAGMA user_version = 2;"},
        {3, "DROP TABLE genotypes; PRAGMA user_version = 3;"},
    };
    // Each version gets its own folder. The epoch is pinned so both records carry the same time.
    for (const auto& c : cases) {
        TempDir dir;
        ASSERT_TRUE(dir.ok());
        const std::string old = dir / "old.sqlite";
        ScopedEnv epoch("SOURCE_DATE_EPOCH", "1700000000");
        {
            Catalog made;
            std::string why;
            ASSERT_TRUE(made.Open(old, &why)) << why;
            // Two trace records, which give 4 entries and 2 peaks.
            ASSERT_TRUE(made.Store({TraceRecord("/lab/a.fsa", "S-a"), TraceRecord("/lab/b.fsa", "S-b")}, &why)) << why;
        }
        // Dropping the later tables and lowering user_version makes this catalog one of that
        // version.
        Sql(old, c.older);
        const std::string rows =
            "SELECT (SELECT group_concat(path) FROM files), (SELECT group_concat(sample) FROM traces), "
            "(SELECT count(*) FROM entries), (SELECT count(*) FROM peaks)";
        const std::string before = One(old, rows);
        ASSERT_EQ(before, "/lab/a.fsa,/lab/b.fsa|S-a,S-b|4|2");
        std::string why;
        // Merging reads a catalog lacking cq, and for version 2 genotypes too, and still brings
        // its rows along.
        ASSERT_TRUE(MergeCatalogs(dir / "merged.sqlite", {old}, &why)) << c.version << ": " << why;
        EXPECT_EQ(One(dir / "merged.sqlite", rows), before) << c.version;
        // Merging left the source at its version.
        EXPECT_EQ(One(old, "PRAGMA user_version"), std::to_string(c.version));
        Catalog catalog;
        // Opening adds the missing tables in place and raises the version to 4.
        ASSERT_TRUE(catalog.Open(old, &why)) << c.version << ": " << why;
        catalog.Close();
        EXPECT_EQ(One(old, rows), before) << c.version;
        EXPECT_EQ(One(old, "PRAGMA user_version"), "4") << c.version;
        // The added tables start empty.
        EXPECT_EQ(One(old, "SELECT (SELECT count(*) FROM cq) + (SELECT count(*) FROM genotypes)"), "0") << c.version;
        // The added tables get the same file-and-well indexes a new catalog has.
        for (const char* index : {"cq_well", "genotypes_well"})
            EXPECT_EQ(Rows(old, std::string("SELECT name FROM pragma_index_info('") + index + "') ORDER BY seqno"),
                      (std::vector<std::string>{"file_id", "well"}))
                << c.version << " " << index;
        EXPECT_EQ(One(old, "PRAGMA integrity_check"), "ok") << c.version;
    }
}

// The options a record is read with, as the text that is stored and compared.
TEST(CatalogOptions, ACanonicalText) {
    // plain holds the default sizing options, and usual below is their text.
    SizingOptions plain;
    SizingOptions named = plain;
    // The default standard found by name and then renamed still prints as ladder500-16, so the
    // text does not follow the name field.
    ASSERT_TRUE(FindSizeStandard("ladder500-16", &named.standard));
    named.standard.name = "my ladder";
    SizingOptions tuned = plain;
    // A standard that is not a known ladder prints as its list of fragments.
    tuned.standard.fragments = {50, 100.5, 200, 300};
    tuned.standardDye = 5;
    tuned.method = SizingMethod::Cubic;
    tuned.peaks.minHeight = 80;
    // 0.1 + 0.2 is not 0.3 in binary. The text prints 0.30000000000000004, enough digits to read
    // back the same double.
    tuned.peaks.minFraction = 0.1 + 0.2;
    tuned.minQuality = 0;
    TagSelection some, same;
    std::string refused;
    // some and same differ in order and repetition, yet give the same tags text below: sorted and
    // without duplicates.
    ASSERT_EQ(TagSelection::Parse("SMPL,DATA.9,DATA", &some, &refused), 0) << refused;
    ASSERT_EQ(TagSelection::Parse("DATA,DATA.9,SMPL,DATA", &same, &refused), 0) << refused;
    // Left open so that cases can append tags before the closing ")".
    const std::string usual =
        "peaks(standard=ladder500-16 dye=0 method=local_southern min_height=50 min_fraction=0.02 pull_up_ratio=5 "
        "pull_up_scans=1.5 min_matched=0.75 min_quality=0.5";
    struct Case {
        std::string kind;
        bool entries;
        const SizingOptions* sizing;
        const TagSelection* selection;
        std::string text;
    } cases[] = {
        {"trace", false, nullptr, nullptr, ""},
        {"trace", true, nullptr, &some, "entries"},
        {"trace", false, &plain, nullptr, usual + ")"},
        {"trace", false, &named, nullptr, usual + ")"},  // the default standard, named
        {"trace", true, &plain, &some, "entries " + usual + " tags=DATA,DATA.9,SMPL)"},
        {"trace", true, &plain, &same, "entries " + usual + " tags=DATA,DATA.9,SMPL)"},
        {"trace", false, &tuned, nullptr,
         "peaks(standard=50,100.5,200,300 dye=5 method=cubic min_height=80 min_fraction=0.30000000000000004 "
         "pull_up_ratio=5 pull_up_scans=1.5 min_matched=0.75 min_quality=0)"},
        {"plate", true, &tuned, &some, ""},
        {"", true, &tuned, &some, ""},
    };
    // Entries alone give "entries" with no tags, because tags appear only inside peaks(...). Kinds
    // other than "trace" give empty text whatever the options.
    for (const Case& c : cases)
        EXPECT_EQ(CatalogOptionsText(c.kind, c.entries, c.sizing, c.selection), c.text) << c.text;
    // The qPCR results and their settings, for plate documents and RDML
    // files alike; nothing of them for a trace.
    QpcrOptions stored, range, value;
    // A baseline range prints as its first and last cycle, here 3-15.
    range.baseline = QpcrOptions::Baseline::Range;
    range.baselineStart = 3;
    range.baselineEnd = 15;
    range.threshold = QpcrOptions::Threshold::Auto;
    value.baseline = QpcrOptions::Baseline::Auto;
    value.threshold = QpcrOptions::Threshold::Value;
    value.thresholdValue = 0.1 + 0.2;
    const struct {
        const char* kind;
        const QpcrOptions* qpcr;
        std::string text;
    } qpcrCases[] = {
        {"plate", nullptr, ""},
        {"plate", &stored, "cq(baseline=stored threshold=stored)"},
        {"rdml", &range, "cq(baseline=3-15 threshold=auto)"},
        {"rdml", &value, "cq(baseline=auto threshold=0.30000000000000004)"},
        {"trace", &value, ""},
        {"", &value, ""},
    };
    // Default QpcrOptions print as stored for both baseline and threshold. Only plate and rdml
    // kinds get a cq(...) text.
    for (const auto& c : qpcrCases)
        EXPECT_EQ(CatalogOptionsText(c.kind, false, nullptr, nullptr, c.qpcr), c.text) << c.text;
    // The genotype calls and their least confidence, beside the qPCR
    // results or alone; a file catalogued without them keeps its text.
    QpcrGenotypeOptions usualCalls, laxCalls;
    // usualCalls keeps the default least confidence, which prints as 0.95.
    laxCalls.minConfidence = 0.5;
    const struct {
        const char* kind;
        const QpcrOptions* qpcr;
        const QpcrGenotypeOptions* genotypes;
        std::string text;
    } genotypeCases[] = {
        {"plate", nullptr, nullptr, ""},
        {"plate", nullptr, &usualCalls, "genotypes(min_confidence=0.95)"},
        {"plate", &stored, &laxCalls, "cq(baseline=stored threshold=stored) genotypes(min_confidence=0.5)"},
        {"rdml", nullptr, &laxCalls, "genotypes(min_confidence=0.5)"},
        {"trace", &stored, &usualCalls, ""},
        {"", nullptr, &usualCalls, ""},
    };
    // The genotypes text follows the cq text after a space, stands alone without qPCR options, and
    // is empty for a trace or an empty kind.
    for (const auto& c : genotypeCases)
        EXPECT_EQ(CatalogOptionsText(c.kind, false, nullptr, nullptr, c.qpcr, c.genotypes), c.text) << c.text;
}

}  // namespace
}  // namespace dz::test
