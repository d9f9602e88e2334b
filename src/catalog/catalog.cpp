// The catalog database: its schema, opening (creating, or validating what
// is there without changing it), looking files up, storing records in
// transactions, marking vanished files and merging catalogs.
#include <sqlite3.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dorovodoz/catalog/catalog.h"
#include "dorovodoz/trace/tdfile.h"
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
         {{"name", "TEXT"},
          {"number", "INTEGER"},
          {"type", "TEXT"},
          {"count", "INTEGER"},
          {"size", "INTEGER"},
          {"type_code", "INTEGER"}},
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
        {"cq",
         {{"run", "TEXT"},
          {"well", "TEXT"},
          {"target", "TEXT"},
          {"cq", "REAL"},
          {"efficiency", "REAL"},
          {"n0", "REAL"},
          {"quantity_estimate", "REAL"},
          {"flags", "TEXT"}},
         false},
        {"genotypes",
         {{"run", "TEXT"},
          {"well", "TEXT"},
          {"sample", "TEXT"},
          {"marker", "TEXT"},
          {"allele_x", "TEXT"},
          {"allele_y", "TEXT"},
          {"x", "REAL"},
          {"y", "REAL"},
          {"call", "TEXT"},
          {"confidence", "REAL"},
          {"stored_call", "TEXT"},
          {"flags", "TEXT"}},
         false},
    };
    return tables;
}

constexpr const char* kFileColumns = "path, size, mtime_ns, hash, kind, status, failure, catalogued_at, options";

std::string Quoted(const char* name) { return std::string("\"") + name + "\""; }

std::string ColumnList(const Table& table, const char* prefix) {
    std::string list;
    for (const Column& c : table.columns) list += std::string(", ") + prefix + Quoted(c.name);
    return list;
}

const Table& RowTable(const char* name) {
    for (const Table& t : RowTables())
        if (std::strcmp(t.name, name) == 0) return t;
    std::abort();  // only the names above are asked for
}

// A row table as it is made, under another name when given, and its index.
std::string CreateTableSql(const Table& t, const char* as = nullptr) {
    const std::string name = as ? as : t.name;
    std::string sql = "CREATE TABLE " + name + " (file_id INTEGER NOT NULL" + (t.onePerFile ? " PRIMARY KEY" : "") +
                      " REFERENCES files(id) ON DELETE CASCADE";
    for (const Column& c : t.columns) sql += ", " + Quoted(c.name) + " " + c.type;
    sql += ");\n";
    return sql;
}

std::string CreateIndexSql(const Table& t) {
    return t.onePerFile ? std::string() : std::string("CREATE INDEX ") + t.name + "_file ON " + t.name + "(file_id);\n";
}

// Joins of cq and wells go by file and well.
std::string CqWellIndexSql() { return "CREATE INDEX cq_well ON cq(file_id, well);\n"; }
// ...and so do joins of genotypes and wells.
std::string GenotypeWellIndexSql() { return "CREATE INDEX genotypes_well ON genotypes(file_id, well);\n"; }

std::string SchemaSql() {
    std::string sql =
        "CREATE TABLE files (id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, size INTEGER, mtime_ns INTEGER, "
        "hash TEXT, kind TEXT, status TEXT NOT NULL, failure TEXT, catalogued_at TEXT NOT NULL, options TEXT);\n";
    for (const Table& t : RowTables()) sql += CreateTableSql(t) + CreateIndexSql(t);
    sql +=
        "CREATE INDEX traces_sample ON traces(sample);\n"
        "CREATE INDEX traces_run_date ON traces(run_date);\n"
        "CREATE INDEX wells_sample ON wells(sample);\n"
        "CREATE INDEX files_status ON files(status);\n" +
        CqWellIndexSql() + GenotypeWellIndexSql();
    sql += "PRAGMA user_version = " + std::to_string(Catalog::kSchemaVersion) + ";\n";
    sql += "PRAGMA application_id = " + std::to_string(kApplicationId) + ";\n";
    return sql;
}

// --- version 1: entries.type held the type's code, and files had no
// options ---

// The name of a type code column: CASE code WHEN 1 THEN 'byte' ... END.
std::string TypeNameSql(const std::string& code) {
    std::string sql = "CASE " + code;
    for (int type = 0; type <= TD_TYPE_USER; ++type) {
        const char* name = CatalogTypeName(type);
        if (std::strcmp(name, "Unknown") != 0) sql += " WHEN " + std::to_string(type) + " THEN '" + name + "'";
    }
    return sql + " ELSE 'Unknown' END";
}

// The options a file of a version 1 catalog was catalogued with, as far as
// its rows tell: none for a file that is no trace; for a trace that read
// whole, entries when it has entry rows, and no sizing when it has no
// peaks (a sized trace that reads whole has its ladder's peaks). A sized
// trace, or one that failed, gets NULL: not known.
std::string Version1OptionsSql(const std::string& schema, const std::string& file) {
    return "CASE WHEN " + file + ".kind IS NOT 'trace' THEN '' WHEN " + file + ".status = 'ok' AND NOT EXISTS " +
           "(SELECT 1 FROM " + schema + ".peaks p WHERE p.file_id = " + file + ".id) THEN CASE WHEN EXISTS " +
           "(SELECT 1 FROM " + schema + ".entries e WHERE e.file_id = " + file + ".id) THEN '" +
           CatalogOptionsText("trace", true, nullptr, nullptr) + "' ELSE '' END END";
}

// Brings a catalog of version 1 to this one, in the caller's transaction.
std::string MigrateFromVersion1Sql() {
    const Table& entries = RowTable("entries");
    std::string sql = "ALTER TABLE files ADD COLUMN options TEXT;\n";
    sql += "UPDATE files SET options = " + Version1OptionsSql("main", "files") + ";\n";
    sql += CreateTableSql(entries, "entries_new");
    sql += "INSERT INTO entries_new (file_id" + ColumnList(entries, "") + ") SELECT file_id, name, number, " +
           TypeNameSql("type") + ", count, size, type FROM entries ORDER BY rowid;\n";
    sql += "DROP TABLE entries;\nALTER TABLE entries_new RENAME TO entries;\n" + CreateIndexSql(entries);
    return sql;
}

// --- version 2: no qPCR results ---

// Brings a catalog of version 2 to this one, in the caller's transaction:
// the cq table is added, every other row stays as it was.
std::string MigrateFromVersion2Sql() {
    const Table& cq = RowTable("cq");
    return CreateTableSql(cq) + CreateIndexSql(cq) + CqWellIndexSql();
}

// --- version 3: no genotype calls ---

// Brings a catalog of version 3 to this one, in the caller's transaction:
// the genotypes table is added, every other row stays as it was (a plate
// catalogued before was catalogued without genotypes, as its options say).
std::string MigrateFromVersion3Sql() {
    const Table& genotypes = RowTable("genotypes");
    return CreateTableSql(genotypes) + CreateIndexSql(genotypes) + GenotypeWellIndexSql();
}

// The tables a catalog of a version has (cq came with version 3,
// genotypes with version 4).
bool TableInVersion(const Table& table, int64_t version) {
    if (std::strcmp(table.name, "cq") == 0) return version >= 3;
    if (std::strcmp(table.name, "genotypes") == 0) return version >= 4;
    return true;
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
            if (status != SQLITE_OK) return status;
            if (version == 0) return Exec(db, SchemaSql());
            if (version >= kSchemaVersion) return status;
            std::string sql;
            if (version == 1) sql += MigrateFromVersion1Sql();
            if (version <= 2) sql += MigrateFromVersion2Sql();
            if (version <= 3) sql += MigrateFromVersion3Sql();
            return Exec(db, sql + "PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";\n");
        },
        &words);
    if (rc != SQLITE_OK)
        return fail(std::string(fresh ? "cannot create" : "cannot use") + " the catalog: " + words, fresh);

    // The statements used for every file.
    const std::string returning = " RETURNING id";
    struct {
        Statement& statement;
        std::string sql;
    } prepared[] = {
        {state->lookup, "SELECT size, mtime_ns, hash, status, kind, options FROM files WHERE path = ?1"},
        {state->findFile, "SELECT id FROM files WHERE path = ?1"},
        {state->insertFile, std::string("INSERT INTO files (") + kFileColumns +
                                ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)" + returning},
        {state->updateFile,
         "UPDATE files SET size = ?2, mtime_ns = ?3, hash = ?4, kind = ?5, status = ?6, failure = ?7, "
         "catalogued_at = ?8, options = ?9 WHERE id = ?1"},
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

CatalogLookup Catalog::Lookup(const std::string& path, const CatalogLookupOptions& options) {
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
    bool sameOptions = false;
    auto text = [&](int column) {
        const unsigned char* value = sqlite3_column_text(*s, column);
        return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
    };
    if (sqlite3_step(*s) == SQLITE_ROW) {
        const bool sameTime = sqlite3_column_type(*s, 1) != SQLITE_NULL &&
                              sqlite3_column_int64(*s, 1) == result.mtimeNs &&
                              sqlite3_column_type(*s, 0) != SQLITE_NULL && sqlite3_column_int64(*s, 0) == result.size;
        const std::string stored = text(3);
        hash = text(2);
        result.failedBefore = stored == "failed" || stored == "unreadable";
        // Options not known (NULL) are no run's.
        sameOptions = sqlite3_column_type(*s, 5) != SQLITE_NULL &&
                      text(5) == (text(4) == "trace"                        ? options.traceOptions
                                  : text(4) == "plate" || text(4) == "rdml" ? options.qpcrOptions
                                                                            : std::string());
        result.state = sameTime && stored != "missing" ? CatalogFileState::Unchanged : CatalogFileState::Changed;
    }
    s.Reset();
    if (options.verify && result.state == CatalogFileState::Unchanged) {
        int error = 0;
        const std::string now = HashFileContent(path, &error);
        if (now.empty()) {
            result.state = CatalogFileState::Unreadable;
            result.error = error;
        } else if (now != hash) {
            result.state = CatalogFileState::Changed;
        }
    }
    if (result.state == CatalogFileState::Unchanged) {
        if (!sameOptions)
            result.state = CatalogFileState::Options;
        else if (options.verify && result.failedBefore)
            result.state = CatalogFileState::Retry;
        else if (options.reread)
            result.state = CatalogFileState::Forced;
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
                    // Empty options are known to be none: stored as '', not NULL.
                    sqlite3_bind_text(*file, 9, r.options.data(), static_cast<int>(r.options.size()), SQLITE_TRANSIENT);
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
                            s.Text(4, CatalogTypeName(e.type));
                            s.Int(5, e.count);
                            s.Int(6, e.size);
                            s.Int(7, e.type);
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
                    for (const CatalogCqRow& c : r.cq) {
                        status = insert(5, [&](Statement& s) {
                            s.Text(2, c.run);
                            s.Text(3, c.well);
                            s.Text(4, c.target);
                            s.Real(5, c.cq);
                            s.Real(6, c.efficiency);
                            s.Real(7, c.n0);
                            s.Real(8, c.quantityEstimate);
                            s.Text(9, c.flags);
                        });
                        if (status != SQLITE_OK) return status;
                    }
                    for (const CatalogGenotypeRow& g : r.genotypes) {
                        status = insert(6, [&](Statement& s) {
                            s.Text(2, g.run);
                            s.Text(3, g.well);
                            s.Text(4, g.sample);
                            s.Text(5, g.marker);
                            s.Text(6, g.alleleX);
                            s.Text(7, g.alleleY);
                            s.Real(8, g.x);
                            s.Real(9, g.y);
                            s.Text(10, g.call);
                            s.Real(11, g.confidence);
                            s.Text(12, g.storedCall);
                            s.Text(13, g.flags);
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

namespace {

// A path as an SQLite URI with the open mode ("ro", "rw").
std::string FileUri(const std::string& path, const char* mode) {
    std::string uri = "file:";
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("/._-~", c)) {
            uri += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            uri += escaped;
        }
    }
    return uri + "?mode=" + mode;
}

// Attaches a database file under a schema name; SQLITE_OK or the error.
int Attach(sqlite3* db, const std::string& path, const char* mode, const char* as) {
    Statement attach;
    int rc = attach.Prepare(db, std::string("ATTACH DATABASE ?1 AS ") + as);
    if (rc == SQLITE_OK) {
        const std::string uri = FileUri(path, mode);
        sqlite3_bind_text(*attach, 1, uri.c_str(), -1, SQLITE_TRANSIENT);
        rc = sqlite3_step(*attach);
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    return rc;
}

// The merge's own tables: every source's files (m_files, keyed by the
// source's number and the file's id there) and rows (m_<table>).
std::string StageTablesSql() {
    std::string sql = "CREATE TABLE m_files (src INTEGER, sid INTEGER, " + std::string(kFileColumns) +
                      ", PRIMARY KEY (src, sid)) WITHOUT ROWID;\n";
    for (const Table& t : RowTables()) {
        sql += std::string("CREATE TABLE m_") + t.name + " (src INTEGER, sid INTEGER";
        for (const Column& c : t.columns) sql += ", " + Quoted(c.name);
        sql += std::string(");\nCREATE INDEX m_") + t.name + "_file ON m_" + t.name + "(src, sid);\n";
    }
    return sql;
}

// Copies the files and rows of the source attached as "source" into the
// merge's tables, as this version holds them.
std::string StageSql(size_t source, int64_t version) {
    const std::string src = std::to_string(source);
    std::string sql = "INSERT INTO main.m_files SELECT " + src +
                      ", s.id, s.path, s.size, s.mtime_ns, s.hash, s.kind, " +
                      "s.status, s.failure, s.catalogued_at, " +
                      (version >= 2 ? std::string("s.options") : Version1OptionsSql("source", "s")) +
                      " FROM source.files s ORDER BY s.id;\n";
    for (const Table& t : RowTables()) {
        if (!TableInVersion(t, version)) continue;
        std::string columns = ColumnList(t, "r.");
        if (version < 2 && std::strcmp(t.name, "entries") == 0)
            columns = ", r.name, r.number, " + TypeNameSql("r.type") + ", r.count, r.size, r.type";
        sql += std::string("INSERT INTO main.m_") + t.name + " SELECT " + src + ", r.file_id" + columns +
               " FROM source." + t.name + " r ORDER BY r.rowid;\n";
    }
    return sql;
}

// Puts the winning records into the catalog attached as "catalog": of each
// file's records the latest (of two as late, the later source's), unless
// the catalog's own is later still. m_won keeps which won and whether the
// file was new to the catalog.
std::string ApplySql() {
    std::string sql =
        "DROP TABLE IF EXISTS main.m_won;\n"
        "CREATE TABLE main.m_won (path TEXT PRIMARY KEY, src INTEGER, sid INTEGER, added INTEGER) WITHOUT ROWID;\n"
        "INSERT INTO main.m_won SELECT b.path, b.src, b.sid, NOT EXISTS (SELECT 1 FROM catalog.files f "
        "WHERE f.path = b.path) FROM (SELECT path, src, sid, catalogued_at, row_number() OVER "
        "(PARTITION BY path ORDER BY catalogued_at DESC, src DESC) AS n FROM main.m_files) b "
        "WHERE b.n = 1 AND NOT EXISTS (SELECT 1 FROM catalog.files f WHERE f.path = b.path AND "
        "f.catalogued_at > b.catalogued_at);\n"
        "CREATE INDEX main.m_won_source ON m_won(src, sid);\n";
    sql += std::string("INSERT INTO catalog.files (") + kFileColumns + ") SELECT m.path, m.size, m.mtime_ns, " +
           "m.hash, m.kind, m.status, m.failure, m.catalogued_at, m.options FROM main.m_won w " +
           "JOIN main.m_files m ON m.src = w.src AND m.sid = w.sid WHERE true ORDER BY m.src, m.sid " +
           "ON CONFLICT (path) DO UPDATE SET size = excluded.size, mtime_ns = excluded.mtime_ns, " +
           "hash = excluded.hash, kind = excluded.kind, status = excluded.status, failure = excluded.failure, " +
           "catalogued_at = excluded.catalogued_at, options = excluded.options;\n";
    for (const Table& t : RowTables()) {
        sql += std::string("DELETE FROM catalog.") + t.name +
               " WHERE file_id IN (SELECT f.id FROM catalog.files f JOIN main.m_won w ON w.path = f.path);\n";
        sql += std::string("INSERT INTO catalog.") + t.name + " (file_id" + ColumnList(t, "") + ") SELECT f.id" +
               ColumnList(t, "r.") + " FROM main.m_" + t.name +
               " r JOIN main.m_won w ON w.src = r.src AND w.sid = r.sid " +
               "JOIN catalog.files f ON f.path = w.path ORDER BY r.rowid;\n";
    }
    return sql;
}

}  // namespace

bool MergeCatalogs(const std::string& target, const std::vector<std::string>& sources, std::string* failure,
                   CatalogMergeCounts* counts) {
    auto refuse = [&](const std::string& path, const std::string& words) {
        if (failure) *failure = path + ": " + words;
        return false;
    };
    // A target it cannot use is refused before the sources are read; it is
    // made (when missing) only once they all are.
    std::string why;
    Existing existingTarget;
    if (!Inspect(target, true, &existingTarget, &why)) return refuse(target, why);
    dz::platform::PathStatus targetStatus;
    const bool targetThere = dz::platform::StatPath(target.c_str(), &targetStatus) == 0;

    // The sources are read one at a time (few databases can be attached at
    // once) into a private temporary database, so that the target is
    // written only when every source has been read, in one transaction.
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2("", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> owner(db, &sqlite3_close_v2);
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, kBusyMilliseconds);
        rc = Exec(db, StageTablesSql());
    }
    if (rc != SQLITE_OK) return refuse(target, "cannot merge: " + ErrorText(db, rc));
    CatalogMergeCounts made;
    for (size_t i = 0; i < sources.size(); ++i) {
        const std::string& source = sources[i];
        Existing existing;
        if (!Inspect(source, false, &existing, &why)) return refuse(source, why);
        if (!existing.exists) return refuse(source, std::strerror(ENOENT));
        if (existing.empty || existing.applicationId != kApplicationId) return refuse(source, "not a catalog");
        dz::platform::PathStatus status;
        if (targetThere && dz::platform::StatPath(source.c_str(), &status) == 0 &&
            status.device == targetStatus.device && status.inode == targetStatus.inode)
            return refuse(source, "the catalog merged into, so not one of the catalogs to merge");
        // Attached read-only: a source is never changed.
        if ((rc = Attach(db, source, "ro", "source")) != SQLITE_OK)
            return refuse(source, "cannot read the catalog: " + ErrorText(db, rc));
        const int64_t version = QueryInt(db, "PRAGMA source.user_version", -1, &rc);
        if (rc == SQLITE_OK && version >= 1 && version <= Catalog::kSchemaVersion) {
            rc = Exec(db, "BEGIN;\n" + StageSql(i, version) + "COMMIT;");
            if (rc != SQLITE_OK && !sqlite3_get_autocommit(db)) Exec(db, "ROLLBACK");
        }
        if (rc != SQLITE_OK) why = "cannot read the catalog: " + ErrorText(db, rc);
        Exec(db, "DETACH DATABASE source");
        if (rc != SQLITE_OK) return refuse(source, why);
        if (version < 1 || version > Catalog::kSchemaVersion)
            return refuse(source, "the catalog's schema is version " + std::to_string(version) +
                                      ", which this program cannot merge");
        ++made.sources;
    }
    made.records = QueryInt(db, "SELECT count(*) FROM main.m_files", 0, &rc);
    if (rc != SQLITE_OK) return refuse(target, "cannot merge: " + ErrorText(db, rc));

    // The target made or brought to this schema, then written in one go.
    {
        Catalog catalog;
        if (!catalog.Open(target, &why)) return refuse(target, why);
    }
    if ((rc = Attach(db, target, "rw", "catalog")) != SQLITE_OK)
        return refuse(target, "cannot open the catalog: " + ErrorText(db, rc));
    std::string words;
    rc = InTransaction(
        db,
        [&] {
            int status = Exec(db, ApplySql());
            if (status == SQLITE_OK)
                made.added = QueryInt(db, "SELECT count(*) FROM main.m_won WHERE added", 0, &status);
            if (status == SQLITE_OK)
                made.replaced = QueryInt(db, "SELECT count(*) FROM main.m_won WHERE NOT added", 0, &status);
            return status;
        },
        &words);
    if (rc != SQLITE_OK) return refuse(target, "cannot merge: " + words + "; nothing was merged");
    made.older = made.records - made.added - made.replaced;
    if (counts) *counts = made;
    return true;
}
