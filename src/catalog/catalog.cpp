// The catalog database: its schema, opening (creating, or validating what
// is there without changing it), looking files up, storing records in
// transactions, marking vanished files and merging catalogs.
#include <sqlite3.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dorovodoz/catalog/catalog.h"
#include "dorovodoz/util/simple_glob.h"
#include "platform/env.h"
#include "platform/fs.h"

namespace {

// "DZCT": tells a catalog from other SQLite databases.
constexpr int32_t kApplicationId = 0x445A4354;
// How long one statement waits for another process's lock, and how often a
// transaction that still found the database busy is tried again.
constexpr int kBusyMilliseconds = 5000;
constexpr int kBusyRetries = 60;

struct Column {
    const char* name;
    const char* type;
};
struct Table {
    const char* name;
    std::vector<Column> columns;  // after file_id
    bool onePerFile;              // file_id is the key
};

// The tables that hold a file's rows, in the order they are filled.
const std::vector<Table>& RowTables() {
    static const std::vector<Table> tables = {
        {"traces",
         {{"sample", "TEXT"},
          {"instrument", "TEXT"},
          {"run_date", "TEXT"},
          {"byte_order", "TEXT"},
          {"dyes", "INTEGER"},
          {"scans", "INTEGER"},
          {"bases", "INTEGER"},
          {"mean_quality", "REAL"},
          {"trim_start", "INTEGER"},
          {"trim_end", "INTEGER"}},
         true},
        {"entries",
         {{"name", "TEXT"}, {"number", "INTEGER"}, {"type", "INTEGER"}, {"count", "INTEGER"}, {"size", "INTEGER"}},
         false},
        {"plates",
         {{"barcode", "TEXT"},
          {"assay", "TEXT"},
          {"rows", "INTEGER"},
          {"columns", "INTEGER"},
          {"wells_used", "INTEGER"},
          {"detectors", "INTEGER"}},
         true},
        {"wells",
         {{"well", "TEXT"}, {"sample", "TEXT"}, {"detector", "TEXT"}, {"task", "TEXT"}, {"quantity", "REAL"}},
         false},
        {"peaks",
         {{"dye", "INTEGER"},
          {"dye_name", "TEXT"},
          {"scan", "REAL"},
          {"size_bp", "REAL"},
          {"height", "REAL"},
          {"area", "REAL"},
          {"width", "REAL"},
          {"ladder_bp", "REAL"},
          {"flags", "TEXT"}},
         false},
    };
    return tables;
}

constexpr const char* kFileColumns = "path, size, mtime_ns, hash, kind, status, failure, catalogued_at";

std::string Quoted(const char* name) { return std::string("\"") + name + "\""; }

std::string ColumnList(const Table& table, const char* prefix) {
    std::string list;
    for (const Column& c : table.columns) list += std::string(", ") + prefix + Quoted(c.name);
    return list;
}

std::string SchemaSql() {
    std::string sql =
        "CREATE TABLE files (id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, size INTEGER, mtime_ns INTEGER, "
        "hash TEXT, kind TEXT, status TEXT NOT NULL, failure TEXT, catalogued_at TEXT NOT NULL);\n";
    for (const Table& t : RowTables()) {
        sql += std::string("CREATE TABLE ") + t.name + " (file_id INTEGER NOT NULL" +
               (t.onePerFile ? " PRIMARY KEY" : "") + " REFERENCES files(id) ON DELETE CASCADE";
        for (const Column& c : t.columns) sql += ", " + Quoted(c.name) + " " + c.type;
        sql += ");\n";
        if (!t.onePerFile) sql += std::string("CREATE INDEX ") + t.name + "_file ON " + t.name + "(file_id);\n";
    }
    sql +=
        "CREATE INDEX traces_sample ON traces(sample);\n"
        "CREATE INDEX traces_run_date ON traces(run_date);\n"
        "CREATE INDEX wells_sample ON wells(sample);\n"
        "CREATE INDEX files_status ON files(status);\n";
    sql += "PRAGMA user_version = " + std::to_string(Catalog::kSchemaVersion) + ";\n";
    sql += "PRAGMA application_id = " + std::to_string(kApplicationId) + ";\n";
    return sql;
}

// What went wrong with the database, in plain words.
std::string ErrorText(sqlite3* db, int rc) {
    const int primary = rc & 0xFF;
    if (primary == SQLITE_FULL) return "the disk is full";
    if (primary == SQLITE_READONLY) return "the catalog is read-only";
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        return "the catalog stayed busy (another process kept it locked)";
    if (primary == SQLITE_NOTADB) return "not an SQLite database (a catalog is one)";
    if (primary == SQLITE_CORRUPT) return "the catalog is damaged (" + std::string(sqlite3_errstr(rc)) + ")";
    if (db && (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN)) {
        const int error = sqlite3_system_errno(db);
        if (error == ENOSPC || error == EDQUOT) return "the disk is full";
        if (error != 0) return std::strerror(error);
    }
    // The system's reason is not always kept; a write refused short of a
    // full disk (a file size limit, say) ends here.
    if (rc == SQLITE_IOERR_WRITE || rc == SQLITE_IOERR_FSYNC || rc == SQLITE_IOERR_TRUNCATE ||
        rc == SQLITE_IOERR_SHMSIZE)
        return "writing to the disk failed (the disk may be full)";
    return db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
}

bool IsBusy(int rc) { return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED; }

// A prepared statement, finalised with its owner.
class Statement {
public:
    Statement() = default;
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    int Prepare(sqlite3* db, const std::string& sql) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        return sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr);
    }
    sqlite3_stmt* operator*() const { return m_stmt; }
    void Reset() {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    // Binds a text, or NULL for an empty one.
    void Text(int at, const std::string& text) {
        if (text.empty())
            sqlite3_bind_null(m_stmt, at);
        else
            sqlite3_bind_text(m_stmt, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    // Binds a number, or NULL for one below 0 (unknown).
    void Count(int at, int64_t value) {
        if (value < 0)
            sqlite3_bind_null(m_stmt, at);
        else
            sqlite3_bind_int64(m_stmt, at, value);
    }
    void Int(int at, int64_t value) { sqlite3_bind_int64(m_stmt, at, value); }
    void Real(int at, const std::optional<double>& value) {
        if (value)
            sqlite3_bind_double(m_stmt, at, *value);
        else
            sqlite3_bind_null(m_stmt, at);
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// Runs SQL without results; SQLITE_OK or the error.
int Exec(sqlite3* db, const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }

// The first integer a query gives, or fallback.
int64_t QueryInt(sqlite3* db, const std::string& sql, int64_t fallback, int* rc = nullptr) {
    Statement s;
    int status = s.Prepare(db, sql);
    int64_t value = fallback;
    if (status == SQLITE_OK) {
        status = sqlite3_step(*s);
        if (status == SQLITE_ROW) {
            value = sqlite3_column_int64(*s, 0);
            status = SQLITE_OK;
        } else if (status == SQLITE_DONE) {
            status = SQLITE_OK;
        }
    }
    if (rc) *rc = status;
    return value;
}

// "2026-03-14T09:26:53Z": now, or SOURCE_DATE_EPOCH when set.
std::string NowText() {
    std::time_t now = std::time(nullptr);
    dz::platform::SourceDateEpoch(&now);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// What the first 100 bytes of an existing file say of it as a catalog.
struct Existing {
    bool exists = false;
    bool empty = false;
    int userVersion = 0;
    int32_t applicationId = 0;
};

uint32_t Be32At(const unsigned char* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Looks at a file without changing it: refuses what is not an SQLite
// database, what another program made and a newer schema. forWriting: a
// file that cannot be written is refused too.
bool Inspect(const std::string& path, bool forWriting, Existing* existing, std::string* failure) {
    dz::platform::PathStatus status;
    if (int error = dz::platform::StatPath(path.c_str(), &status); error != 0) {
        if (error == ENOENT) return true;
        *failure = std::strerror(error);
        return false;
    }
    existing->exists = true;
    if (status.isDirectory) {
        *failure = "a folder, not a catalog";
        return false;
    }
    if (!status.isRegular) {
        *failure = "not a regular file, so not a catalog";
        return false;
    }
    // Its permissions are honoured even by a user who could override them
    // (what the system refuses, SQLite finds when it opens the file).
    if (forWriting && (status.permissions & 0222) == 0) {
        *failure = "the catalog is read-only (its permissions allow no writing); it was left as it is";
        return false;
    }
    int error = 0;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(dz::platform::OpenRegularFileForReading(path.c_str(), &error),
                                                         &std::fclose);
    if (!file) {
        *failure = std::strerror(error != 0 ? error : EIO);
        return false;
    }
    unsigned char header[100];
    const size_t n = std::fread(header, 1, sizeof header, file.get());
    if (n == 0 && !std::ferror(file.get())) {
        existing->empty = true;
        return true;
    }
    static const char kMagic[] = "SQLite format 3";  // with its zero byte: 16 bytes
    if (n < sizeof header || std::memcmp(header, kMagic, sizeof kMagic) != 0) {
        *failure = "not an SQLite database, so not a catalog; it was left as it is";
        return false;
    }
    existing->userVersion = static_cast<int>(Be32At(header + 60));
    existing->applicationId = static_cast<int32_t>(Be32At(header + 68));
    if (existing->applicationId != 0 && existing->applicationId != kApplicationId) {
        *failure = "an SQLite database of another program, not a catalog; it was left as it is";
        return false;
    }
    if (existing->userVersion > Catalog::kSchemaVersion) {
        *failure = "the catalog's schema is version " + std::to_string(existing->userVersion) +
                   ", newer than this program's (" + std::to_string(Catalog::kSchemaVersion) +
                   "); use a newer tracelet. It was left as it is";
        return false;
    }
    return true;
}

// Runs body in a write transaction (BEGIN IMMEDIATE), trying again while
// another process holds the database. SQLITE_OK, or the error with *words
// saying it; a failed transaction is rolled back.
template <typename Body>
int InTransaction(sqlite3* db, const Body& body, std::string* words) {
    int rc = SQLITE_OK;
    for (int attempt = 0; attempt < kBusyRetries; ++attempt) {
        rc = Exec(db, "BEGIN IMMEDIATE");
        if (rc == SQLITE_OK) {
            rc = body();
            if (rc == SQLITE_OK) rc = Exec(db, "COMMIT");
            if (rc == SQLITE_OK) return rc;
            // Said before the rollback, which has errors of its own.
            if (words) *words = ErrorText(db, rc);
            if (!sqlite3_get_autocommit(db)) Exec(db, "ROLLBACK");
        } else if (words) {
            *words = ErrorText(db, rc);
        }
        if (!IsBusy(rc)) return rc;
        std::this_thread::sleep_for(std::chrono::milliseconds(50 + 10 * attempt));
    }
    return rc;
}

}  // namespace

struct Catalog::State {
    sqlite3* db = nullptr;
    Statement lookup, findFile, insertFile, updateFile, noteSeen, seenToRead;
    std::vector<std::unique_ptr<Statement>> deleteRows, insertRows;  // per row table
    bool seenTable = false;

    // The statements are finalised after the connection is closed, which
    // sqlite3_close_v2 allows.
    ~State() {
        if (db) sqlite3_close_v2(db);
    }

    // The run's table of the files it found: in the temporary database of
    // this connection, so that the catalog's file is not touched and a
    // large run's list does not have to fit in memory.
    int MakeSeenTable() {
        if (seenTable) return SQLITE_OK;
        int rc = Exec(db, "CREATE TEMP TABLE IF NOT EXISTS seen (path TEXT PRIMARY KEY) WITHOUT ROWID");
        if (rc == SQLITE_OK) rc = noteSeen.Prepare(db, "INSERT OR IGNORE INTO temp.seen (path) VALUES (?1)");
        seenTable = rc == SQLITE_OK;
        return rc;
    }
};

Catalog::Catalog() = default;
Catalog::~Catalog() { Close(); }

bool Catalog::IsOpen() const { return m_state && m_state->db; }

void Catalog::Close() {
    if (!m_state) return;
    // Statements are finalised by their destructors, then the connection.
    sqlite3* db = m_state->db;
    m_state->db = nullptr;
    m_state.reset();
    if (db) sqlite3_close_v2(db);
}

bool Catalog::Open(const std::string& path, std::string* failure) {
    Close();
    std::string why;
    Existing existing;
    if (!Inspect(path, true, &existing, &why)) {
        if (failure) *failure = why;
        return false;
    }
    const bool fresh = !existing.exists || existing.empty;
    auto state = std::make_unique<State>();
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
    if (!existing.exists) flags |= SQLITE_OPEN_CREATE;
    // Undoes what a failed creation made, so that no half-made catalog stays.
    auto undo = [&] {
        if (state->db) sqlite3_close_v2(state->db);
        state->db = nullptr;
        if (!existing.exists) {
            for (const char* suffix : {"", "-wal", "-shm", "-journal"})
                dz::platform::RemoveFile((path + suffix).c_str());
        }
        // An empty file stays empty: until a checkpoint, what a failed
        // creation wrote went to the -wal file, which SQLite drops.
    };
    auto fail = [&](const std::string& words, bool undoCreation) {
        if (undoCreation) undo();
        if (failure) *failure = words;
        return false;
    };
    int rc = sqlite3_open_v2(path.c_str(), &state->db, flags, nullptr);
    if (rc != SQLITE_OK) return fail("cannot open the catalog: " + ErrorText(state->db, rc), fresh);
    sqlite3_extended_result_codes(state->db, 1);
    if (sqlite3_db_readonly(state->db, "main") == 1) return fail("the catalog is read-only", false);
    sqlite3_busy_timeout(state->db, kBusyMilliseconds);
    sqlite3* db = state->db;

    if (!fresh) {
        // What the database itself says (the header may lag behind a WAL).
        int64_t version = -1, application = 0, tables = 0;
        for (int attempt = 0; attempt < kBusyRetries; ++attempt) {
            version = QueryInt(db, "PRAGMA user_version", -1, &rc);
            if (rc == SQLITE_OK) application = QueryInt(db, "PRAGMA application_id", 0, &rc);
            if (rc == SQLITE_OK) tables = QueryInt(db, "SELECT count(*) FROM sqlite_schema", 0, &rc);
            if (!IsBusy(rc)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (rc != SQLITE_OK) return fail(ErrorText(db, rc), false);
        if (application != kApplicationId && (application != 0 || tables > 0))
            return fail("an SQLite database of another program, not a catalog; it was left as it is", false);
        if (version > kSchemaVersion)
            return fail("the catalog's schema is version " + std::to_string(version) + ", newer than this program's (" +
                            std::to_string(kSchemaVersion) + "); use a newer tracelet. It was left as it is",
                        false);
    }
    // WAL: readers do not wait for the writer, and a killed writer leaves
    // the last committed state. NORMAL syncs at checkpoints, which keeps
    // the catalog consistent.
    for (int attempt = 0; attempt < kBusyRetries; ++attempt) {
        Statement mode;
        rc = mode.Prepare(db, "PRAGMA journal_mode = WAL");
        if (rc == SQLITE_OK) rc = sqlite3_step(*mode);
        if (rc == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(*mode, 0);
            rc = text && std::strcmp(reinterpret_cast<const char*>(text), "wal") == 0 ? SQLITE_OK : SQLITE_CANTOPEN;
        }
        if (!IsBusy(rc)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (rc != SQLITE_OK)
        return fail(std::string(fresh ? "cannot create" : "cannot use") + " the catalog: " + ErrorText(db, rc), fresh);
    Exec(db, "PRAGMA synchronous = NORMAL");

    // A new catalog gets its schema; another process may be making it at
    // the same moment, so it is made only when still missing.
    std::string words;
    rc = InTransaction(
        db,
        [&] {
            int status = SQLITE_OK;
            const int64_t version = QueryInt(db, "PRAGMA user_version", -1, &status);
            if (status != SQLITE_OK || version != 0) return status;
            return Exec(db, SchemaSql());
        },
        &words);
    if (rc != SQLITE_OK) return fail("cannot create the catalog: " + words, fresh);

    // The statements used for every file.
    const std::string returning = " RETURNING id";
    struct {
        Statement& statement;
        std::string sql;
    } prepared[] = {
        {state->lookup, "SELECT size, mtime_ns, hash, status FROM files WHERE path = ?1"},
        {state->findFile, "SELECT id FROM files WHERE path = ?1"},
        {state->insertFile,
         std::string("INSERT INTO files (") + kFileColumns + ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)" + returning},
        {state->updateFile,
         "UPDATE files SET size = ?2, mtime_ns = ?3, hash = ?4, kind = ?5, status = ?6, failure = ?7, "
         "catalogued_at = ?8 WHERE id = ?1"},
    };
    for (auto& p : prepared) {
        if ((rc = p.statement.Prepare(db, p.sql)) != SQLITE_OK)
            return fail("cannot use the catalog: " + ErrorText(db, rc), false);
    }
    for (const Table& t : RowTables()) {
        auto remove = std::make_unique<Statement>();
        auto insert = std::make_unique<Statement>();
        std::string values = "?1";
        for (size_t i = 0; i < t.columns.size(); ++i) values += ", ?" + std::to_string(i + 2);
        if ((rc = remove->Prepare(db, std::string("DELETE FROM ") + t.name + " WHERE file_id = ?1")) != SQLITE_OK ||
            (rc = insert->Prepare(db, std::string("INSERT INTO ") + t.name + " (file_id" + ColumnList(t, "") +
                                          ") VALUES (" + values + ")")) != SQLITE_OK)
            return fail("cannot use the catalog: " + ErrorText(db, rc), false);
        state->deleteRows.push_back(std::move(remove));
        state->insertRows.push_back(std::move(insert));
    }
    m_state = std::move(state);
    m_path = path;
    return true;
}

CatalogLookup Catalog::Lookup(const std::string& path, bool verify) {
    CatalogLookup result;
    dz::platform::PathStatus status;
    if (int error = dz::platform::StatPath(path.c_str(), &status); error != 0 || !status.isRegular) {
        result.state = CatalogFileState::Unreadable;
        result.error = error != 0 ? error : (status.isDirectory ? EISDIR : EINVAL);
        return result;
    }
    result.size = status.size;
    result.mtimeNs = status.modifiedNs;
    if (!IsOpen()) return result;
    Statement& s = m_state->lookup;
    const std::string key = CatalogPath(path);
    sqlite3_bind_text(*s, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    std::string hash;
    if (sqlite3_step(*s) == SQLITE_ROW) {
        const bool sameTime = sqlite3_column_type(*s, 1) != SQLITE_NULL &&
                              sqlite3_column_int64(*s, 1) == result.mtimeNs &&
                              sqlite3_column_type(*s, 0) != SQLITE_NULL && sqlite3_column_int64(*s, 0) == result.size;
        const char* stored = reinterpret_cast<const char*>(sqlite3_column_text(*s, 3));
        const bool missing = stored && std::strcmp(stored, "missing") == 0;
        if (const unsigned char* text = sqlite3_column_text(*s, 2)) hash = reinterpret_cast<const char*>(text);
        result.state = sameTime && !missing ? CatalogFileState::Unchanged : CatalogFileState::Changed;
    }
    s.Reset();
    if (verify && result.state == CatalogFileState::Unchanged) {
        int error = 0;
        const std::string now = HashFileContent(path, &error);
        if (now.empty()) {
            result.state = CatalogFileState::Unreadable;
            result.error = error;
        } else if (now != hash) {
            result.state = CatalogFileState::Changed;
        }
    }
    return result;
}

bool Catalog::Store(const std::vector<CatalogRecord>& records, std::string* failure) {
    if (!IsOpen()) {
        if (failure) *failure = "the catalog is not open";
        return false;
    }
    State& st = *m_state;
    sqlite3* db = st.db;
    for (size_t from = 0; from < records.size(); from += kBatchFiles) {
        const size_t to = std::min(records.size(), from + kBatchFiles);
        const std::string now = NowText();
        std::string words;
        int rc = InTransaction(
            db,
            [&] {
                for (size_t i = from; i < to; ++i) {
                    const CatalogRecord& r = records[i];
                    // The file's row: updated in place when catalogued (its id
                    // stays), its other rows replaced.
                    int64_t id = -1;
                    st.findFile.Text(1, r.path);
                    int status = sqlite3_step(*st.findFile);
                    if (status == SQLITE_ROW) id = sqlite3_column_int64(*st.findFile, 0);
                    st.findFile.Reset();
                    if (status != SQLITE_ROW && status != SQLITE_DONE) return status;
                    Statement& file = id >= 0 ? st.updateFile : st.insertFile;
                    if (id >= 0)
                        file.Int(1, id);
                    else
                        file.Text(1, r.path);
                    file.Count(2, r.size);
                    file.Count(3, r.mtimeNs);
                    file.Text(4, r.hash);
                    file.Text(5, r.kind);
                    file.Text(6, r.status.empty() ? std::string("failed") : r.status);
                    file.Text(7, r.failure);
                    file.Text(8, now);
                    status = sqlite3_step(*file);
                    if (status == SQLITE_ROW && id < 0) {
                        id = sqlite3_column_int64(*file, 0);
                        status = sqlite3_step(*file);
                    }
                    file.Reset();
                    if (status != SQLITE_DONE) return status;
                    if (id < 0) return static_cast<int>(SQLITE_INTERNAL);
                    for (auto& remove : st.deleteRows) {
                        remove->Int(1, id);
                        status = sqlite3_step(**remove);
                        remove->Reset();
                        if (status != SQLITE_DONE) return status;
                    }
                    auto insert = [&](size_t table, const auto& bind) {
                        Statement& s = *st.insertRows[table];
                        s.Int(1, id);
                        bind(s);
                        int done = sqlite3_step(*s);
                        s.Reset();
                        return done == SQLITE_DONE ? SQLITE_OK : done;
                    };
                    if (r.hasTrace) {
                        const CatalogTraceRow& t = r.trace;
                        status = insert(0, [&](Statement& s) {
                            s.Text(2, t.sample);
                            s.Text(3, t.instrument);
                            s.Text(4, t.runDate);
                            s.Text(5, t.byteOrder);
                            s.Count(6, t.dyes);
                            s.Count(7, t.scans);
                            s.Count(8, t.bases);
                            s.Real(9, t.meanQuality >= 0 ? std::optional<double>(t.meanQuality) : std::nullopt);
                            s.Count(10, t.trimStart);
                            s.Count(11, t.trimEnd);
                        });
                        if (status != SQLITE_OK) return status;
                    }
                    for (const CatalogEntryRow& e : r.entries) {
                        status = insert(1, [&](Statement& s) {
                            s.Text(2, e.name);
                            s.Int(3, e.number);
                            s.Int(4, e.type);
                            s.Int(5, e.count);
                            s.Int(6, e.size);
                        });
                        if (status != SQLITE_OK) return status;
                    }
                    if (r.hasPlate) {
                        const CatalogPlateRow& p = r.plate;
                        status = insert(2, [&](Statement& s) {
                            s.Text(2, p.barcode);
                            s.Text(3, p.assay);
                            s.Count(4, p.rows);
                            s.Count(5, p.columns);
                            s.Count(6, p.wellsUsed);
                            s.Count(7, p.detectors);
                        });
                        if (status != SQLITE_OK) return status;
                    }
                    for (const CatalogWellRow& w : r.wells) {
                        status = insert(3, [&](Statement& s) {
                            s.Text(2, w.well);
                            s.Text(3, w.sample);
                            s.Text(4, w.detector);
                            s.Text(5, w.task);
                            s.Real(6, w.quantity);
                        });
                        if (status != SQLITE_OK) return status;
                    }
                    for (const CatalogPeakRow& p : r.peaks) {
                        status = insert(4, [&](Statement& s) {
                            s.Int(2, p.dye);
                            s.Text(3, p.dyeName);
                            s.Real(4, p.scan);
                            s.Real(5, p.sizeBp);
                            s.Real(6, p.height);
                            s.Real(7, p.area);
                            s.Real(8, p.width);
                            s.Real(9, p.ladderBp);
                            s.Text(10, p.flags);
                        });
                        if (status != SQLITE_OK) return status;
                    }
                }
                return static_cast<int>(SQLITE_OK);
            },
            &words);
        if (rc != SQLITE_OK) {
            if (failure) *failure = "cannot write the catalog: " + words;
            return false;
        }
    }
    return true;
}

int Catalog::NoteSeen(const std::string& path, std::string* failure) {
    if (!IsOpen()) {
        if (failure) *failure = "the catalog is not open";
        return -1;
    }
    State& st = *m_state;
    int rc = st.MakeSeenTable();
    if (rc == SQLITE_OK) {
        st.noteSeen.Text(1, CatalogPath(path));
        rc = sqlite3_step(*st.noteSeen);
        st.noteSeen.Reset();
        if (rc == SQLITE_DONE) return sqlite3_changes(st.db) > 0 ? 1 : 0;
    }
    if (failure) *failure = "cannot note the files found: " + ErrorText(st.db, rc);
    return -1;
}

long long Catalog::MarkMissing(const std::vector<CatalogWalk>& walks, std::string* failure) {
    if (!IsOpen()) {
        if (failure) *failure = "the catalog is not open";
        return -1;
    }
    State& st = *m_state;
    long long marked = 0;
    std::string words;
    int rc = st.MakeSeenTable();
    if (rc == SQLITE_OK)
        rc = InTransaction(
            st.db,
            [&] {
                marked = 0;
                Statement select, mark;
                int status =
                    select.Prepare(st.db,
                                   "SELECT id, path FROM files WHERE path > ?1 AND path < ?2 AND status <> 'missing' "
                                   "AND NOT EXISTS (SELECT 1 FROM temp.seen s WHERE s.path = files.path)");
                if (status == SQLITE_OK)
                    status = mark.Prepare(st.db, "UPDATE files SET status = 'missing' WHERE id = ?1");
                if (status != SQLITE_OK) return status;
                for (const CatalogWalk& walk : walks) {
                    // Every path under folder/ lies between "folder/" and "folder0".
                    const std::string folder = walk.folder == "/" ? std::string() : walk.folder;
                    select.Text(1, folder + "/");
                    select.Text(2, folder + "0");
                    std::vector<int64_t> ids;
                    while ((status = sqlite3_step(*select)) == SQLITE_ROW) {
                        const char* path = reinterpret_cast<const char*>(sqlite3_column_text(*select, 1));
                        const char* rest = path + folder.size() + 1;
                        const char* slash = std::strrchr(rest, '/');
                        if (slash && !walk.recursive) continue;
                        const char* name = slash ? slash + 1 : rest;
                        // Hidden folders are not walked, hidden files only by a pattern for them.
                        if (rest[0] == '.' && slash) continue;
                        if (slash && std::string_view(rest, static_cast<size_t>(slash - rest)).find("/.") !=
                                         std::string_view::npos)
                            continue;
                        if (name[0] == '.' && walk.pattern[0] != '.') continue;
                        if (!walk.pattern.empty() && !SimpleGlobMatch(walk.pattern.c_str(), name)) continue;
                        ids.push_back(sqlite3_column_int64(*select, 0));
                    }
                    select.Reset();
                    if (status != SQLITE_DONE) return status;
                    for (int64_t id : ids) {
                        mark.Int(1, id);
                        status = sqlite3_step(*mark);
                        mark.Reset();
                        if (status != SQLITE_DONE) return status;
                        marked += sqlite3_changes(st.db);
                    }
                }
                return static_cast<int>(SQLITE_OK);
            },
            &words);
    if (rc != SQLITE_OK) {
        if (failure) *failure = "cannot write the catalog: " + (words.empty() ? ErrorText(st.db, rc) : words);
        return -1;
    }
    return marked;
}

bool MergeCatalogs(const std::string& target, const std::vector<std::string>& sources, std::string* failure) {
    Catalog catalog;
    std::string why;
    if (!catalog.Open(target, &why)) {
        if (failure) *failure = target + ": " + why;
        return false;
    }
    catalog.Close();
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(target.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> owner(db, &sqlite3_close_v2);
    if (rc != SQLITE_OK) {
        if (failure) *failure = target + ": cannot open the catalog: " + ErrorText(db, rc);
        return false;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyMilliseconds);
    for (const std::string& source : sources) {
        auto refuse = [&](const std::string& words) {
            if (failure) *failure = source + ": " + words;
            return false;
        };
        Existing existing;
        if (!Inspect(source, false, &existing, &why)) return refuse(why);
        if (!existing.exists) return refuse(std::strerror(ENOENT));
        if (existing.empty || existing.applicationId != kApplicationId) return refuse("not a catalog");
        // Attached read-only: a source is never changed.
        std::string uri = "file:";
        for (unsigned char c : source) {
            if (std::isalnum(c) || std::strchr("/._-~", c)) {
                uri += static_cast<char>(c);
            } else {
                char escaped[4];
                std::snprintf(escaped, sizeof escaped, "%%%02X", c);
                uri += escaped;
            }
        }
        uri += "?mode=ro";
        Statement attach;
        rc = attach.Prepare(db, "ATTACH DATABASE ?1 AS source");
        if (rc == SQLITE_OK) {
            sqlite3_bind_text(*attach, 1, uri.c_str(), -1, SQLITE_TRANSIENT);
            rc = sqlite3_step(*attach);
            if (rc == SQLITE_DONE) rc = SQLITE_OK;
        }
        if (rc != SQLITE_OK) return refuse("cannot read the catalog: " + ErrorText(db, rc));
        const int64_t version = QueryInt(db, "PRAGMA source.user_version", -1, &rc);
        if (rc != SQLITE_OK || version < 1 || version > Catalog::kSchemaVersion) {
            Exec(db, "DETACH DATABASE source");
            return refuse(rc != SQLITE_OK ? "cannot read the catalog: " + ErrorText(db, rc)
                                          : "the catalog's schema is version " + std::to_string(version) +
                                                ", which this program cannot merge");
        }
        std::string words;
        rc = InTransaction(
            db,
            [&] {
                // The files the source catalogued at the same time or later.
                std::string sql =
                    "CREATE TEMP TABLE merge_won (path TEXT PRIMARY KEY) WITHOUT ROWID;\n"
                    "INSERT INTO temp.merge_won SELECT s.path FROM source.files s LEFT JOIN main.files f "
                    "ON f.path = s.path WHERE f.id IS NULL OR s.catalogued_at >= f.catalogued_at;\n";
                sql += std::string("INSERT INTO main.files (") + kFileColumns +
                       ") SELECT s.path, s.size, s.mtime_ns, " +
                       "s.hash, s.kind, s.status, s.failure, s.catalogued_at FROM source.files s " +
                       "JOIN temp.merge_won w ON w.path = s.path WHERE true ORDER BY s.id " +
                       "ON CONFLICT (path) DO UPDATE SET size = excluded.size, mtime_ns = excluded.mtime_ns, " +
                       "hash = excluded.hash, kind = excluded.kind, status = excluded.status, " +
                       "failure = excluded.failure, catalogued_at = excluded.catalogued_at;\n";
                for (const Table& t : RowTables()) {
                    sql +=
                        std::string("DELETE FROM main.") + t.name +
                        " WHERE file_id IN (SELECT f.id FROM main.files f JOIN temp.merge_won w ON w.path = f.path);\n";
                    sql += std::string("INSERT INTO main.") + t.name + " (file_id" + ColumnList(t, "") +
                           ") SELECT f.id" + ColumnList(t, "r.") + " FROM source." + t.name +
                           " r JOIN source.files s ON s.id = r.file_id JOIN temp.merge_won w ON w.path = s.path " +
                           "JOIN main.files f ON f.path = s.path ORDER BY r.rowid;\n";
                }
                sql += "DROP TABLE temp.merge_won;\n";
                return Exec(db, sql);
            },
            &words);
        Exec(db, "DROP TABLE IF EXISTS temp.merge_won");
        Exec(db, "DETACH DATABASE source");
        if (rc != SQLITE_OK) {
            if (failure) *failure = target + ": cannot merge " + source + ": " + words;
            return false;
        }
    }
    return true;
}
