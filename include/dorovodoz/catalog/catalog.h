// The catalog: one SQLite database holding the summary of every trace file
// and plate document a lab keeps, updated in place run after run. A record
// is what one file contributes (its identity, its status and the rows of
// the tables below); workers extract records, one process writes them.
//
// The schema (PRAGMA user_version 1, application_id 0x445A4354 "DZCT"):
//   files   (id INTEGER PRIMARY KEY, path TEXT UNIQUE, size, mtime_ns, hash,
//            kind, status, failure, catalogued_at)
//   traces  (file_id, sample, instrument, run_date, byte_order, dyes, scans,
//            bases, mean_quality, trim_start, trim_end)
//   entries (file_id, name, number, type, count, size)
//   plates  (file_id, barcode, assay, rows, columns, wells_used, detectors)
//   wells   (file_id, well, sample, detector, task, quantity)
//   peaks   (file_id, dye, dye_name, scan, size_bp, height, area, width,
//            ladder_bp, flags)
// with indexes on traces(sample), traces(run_date), wells(sample) and
// files(status). A value the file does not have is NULL.
#ifndef DOROVODOZ_CATALOG_CATALOG_H
#define DOROVODOZ_CATALOG_CATALOG_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dorovodoz/export.h"
#include "dorovodoz/export/exports.h"
#include "dorovodoz/sizing/sizing.h"

// The traces row. Numbers below 0 (and an empty run date) are unknown.
struct DOROVODOZ_API CatalogTraceRow {
    std::string sample, instrument, runDate, byteOrder;
    int dyes = -1, scans = -1, bases = -1;
    double meanQuality = -1;
    // The bases quality trimming keeps (as --trim keeps them), 1-based and
    // inclusive; -1 when no range is kept (no qualities, or no base passes).
    int trimStart = -1, trimEnd = -1;
};

// One directory entry of a trace file: its tag name and number, element
// type code, element count and data size in bytes.
struct DOROVODOZ_API CatalogEntryRow {
    std::string name;
    int64_t number = 0, type = 0, count = 0, size = 0;
};

// The plates row. Numbers below 0 are unknown.
struct DOROVODOZ_API CatalogPlateRow {
    std::string barcode;
    std::string assay;  // the header's assay code ("AbsQ", "AllD"...), blanks dropped
    int rows = -1, columns = -1;
    int wellsUsed = -1;  // wells in use that have a detector task or a name
    int detectors = -1;
};

// One row of the wells table: a detector task of a well, or a well with
// none (no detector, task and quantity).
struct DOROVODOZ_API CatalogWellRow {
    std::string well;  // "A1"
    std::string sample, detector, task;
    std::optional<double> quantity;
};

// One row of the peak table of the fragment sizing.
struct DOROVODOZ_API CatalogPeakRow {
    int dye = 0;
    std::string dyeName;
    double scan = 0;
    std::optional<double> sizeBp;  // when the peak was sized
    double height = 0, area = 0, width = 0;
    std::optional<double> ladderBp;  // a ladder peak: its fragment's length
    std::string flags;               // PeakFlagWords
};

// Everything one file contributes to the catalog.
struct DOROVODOZ_API CatalogRecord {
    std::string path;  // absolute and normal (CatalogPath)
    int64_t size = -1;
    int64_t mtimeNs = -1;  // -1: unknown, so the next run reads the file again
    std::string hash;      // XXH3-128 of the content, 32 hex digits; empty: unknown
    std::string kind;      // "trace", "plate", or empty for a file of neither kind
    std::string status;    // "ok", "failed" or "unreadable"
    std::string failure;   // what failed, in plain words; empty when ok
    bool hasTrace = false;
    CatalogTraceRow trace;
    std::vector<CatalogEntryRow> entries;  // only when asked for
    bool hasPlate = false;
    CatalogPlateRow plate;
    std::vector<CatalogWellRow> wells;
    std::vector<CatalogPeakRow> peaks;  // only when the fragments were sized
};

// The key of a file in the catalog: the path made absolute (against the
// current folder) and lexically normal ("a/./b/../c" is "a/c"); links are
// not resolved.
DOROVODOZ_API std::string CatalogPath(const std::string& path);

// The XXH3-128 hash of a regular file's content as 32 lowercase hex digits
// (the canonical, big-endian form). Empty, with *error the system's error
// number, when the file cannot be read (a folder, a FIFO or a device is
// refused without waiting on it).
DOROVODOZ_API std::string HashFileContent(const std::string& path, int* error = nullptr);

// Reads the catalog record of a file through the library: its size,
// modification time and hash, its kind from its first bytes, the summary
// (summary, when given, is taken as the file's: a job that made one lends
// it), a trace's trim range and, with entries, its directory; a plate's
// header facts, wells and detectors; the peaks of sizing when given. status
// and failure say whether the file reads whole.
DOROVODOZ_API CatalogRecord ExtractCatalogRecord(const std::string& path, bool entries, const SizingResult* sizing,
                                                 const SummaryRow* summary);

// A record as a compact byte string, and back. Decoding refuses (false,
// *record unchanged) anything that is not a whole record of this version.
DOROVODOZ_API std::string EncodeCatalogRecord(const CatalogRecord& record);
DOROVODOZ_API bool DecodeCatalogRecord(const std::string& bytes, CatalogRecord* record);

// What a run did, for its closing line.
struct DOROVODOZ_API CatalogCounts {
    long long added = 0, changed = 0, unchanged = 0, missing = 0, failed = 0;
};
// "120 new, 3 changed, 9,877 unchanged, 2 missing, 1 failed".
DOROVODOZ_API std::string CatalogCountsText(const CatalogCounts& counts);

// What the catalog knows of a file against the file as it is now.
enum class CatalogFileState {
    New,        // not catalogued
    Changed,    // size or modification time differ (with verify: or the
                // content), it was missing or its time is unknown
    Unchanged,  // to be left as catalogued
    Unreadable  // the file cannot be looked at (see CatalogLookup::error)
};

struct DOROVODOZ_API CatalogLookup {
    CatalogFileState state = CatalogFileState::New;
    int error = 0;  // with Unreadable: the system's error number
    int64_t size = -1, mtimeNs = -1;
};

// A folder the run walked, for marking the files that vanished from it.
struct DOROVODOZ_API CatalogWalk {
    std::string folder;      // CatalogPath of the folder
    bool recursive = false;  // its subfolders too
    std::string pattern;     // file names it took ('*' and '?'); empty: every name
};

// A catalog open for reading and writing: one SQLite connection, in WAL
// mode with a busy timeout, so that several processes may use one catalog
// (each write retries while another process holds the database).
class DOROVODOZ_API Catalog {
public:
    static constexpr int kSchemaVersion = 1;
    static constexpr size_t kBatchFiles = 1000;  // files per transaction at most

    Catalog();
    ~Catalog();
    Catalog(const Catalog&) = delete;
    Catalog& operator=(const Catalog&) = delete;

    // Opens the catalog at path, creating it (and its schema) when there is
    // no file or an empty one. Refuses, with *failure in plain words and
    // the file left as it was, a file that is not an SQLite database, an
    // SQLite database that is not a catalog, a catalog with a newer schema
    // than this program's, a file that cannot be written (its permissions
    // allow no writing, or the file system is read-only), and a disk that
    // fills while the schema is made (a file the call created is removed).
    bool Open(const std::string& path, std::string* failure);
    bool IsOpen() const;
    void Close();
    const std::string& Path() const { return m_path; }

    // What the catalog knows of the file at path (CatalogPath is applied)
    // against its size and modification time now; with verify, a file
    // whose size and time are unchanged is hashed and compared as well.
    CatalogLookup Lookup(const std::string& path, bool verify);

    // Stores the records: each file's row is added or replaced together with
    // its rows in the other tables, in transactions of up to kBatchFiles
    // files, retried while another process holds the database. A file's
    // catalogued_at is the time of storing (SOURCE_DATE_EPOCH, when set,
    // stands for now). False, with *failure, when a transaction could not
    // be committed (the ones before it stay).
    bool Store(const std::vector<CatalogRecord>& records, std::string* failure);

    // Notes a file this run found, for the run only (not in the catalog),
    // so that MarkMissing can tell which files vanished and a file named
    // twice is taken once. 1 when noted, 0 when it was noted before, -1
    // with *failure when it cannot be noted.
    int NoteSeen(const std::string& path, std::string* failure);
    // Marks every catalogued file under the walked folders that this run
    // did not see (NoteSeen) and that is not already missing as "missing";
    // its rows are kept. Names beginning with '.' are not walked unless the
    // pattern begins with '.'. The number marked, or -1 with *failure.
    long long MarkMissing(const std::vector<CatalogWalk>& walks, std::string* failure);

private:
    struct State;
    std::unique_ptr<State> m_state;
    std::string m_path;
};

// Merges catalogs into target (created when missing): every file of each
// source is added, or replaces target's row and rows when the source
// catalogued it at the same time or later. The sources are read only;
// each is merged in one transaction (ATTACH and INSERT ... ON CONFLICT).
// False, with *failure naming the catalog and what happened, when target
// cannot be used or a source is no catalog of this or an older schema.
DOROVODOZ_API bool MergeCatalogs(const std::string& target, const std::vector<std::string>& sources,
                                 std::string* failure);

#endif
