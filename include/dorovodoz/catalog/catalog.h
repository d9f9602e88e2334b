// The catalog: one SQLite database holding the summary of every trace file,
// plate document and RDML file a lab keeps, updated in place run after run. A record
// is what one file contributes (its identity, its status and the rows of
// the tables below); workers extract records, one process writes them.
//
// The schema (PRAGMA user_version 4, application_id 0x445A4354 "DZCT"):
//   files   (id INTEGER PRIMARY KEY, path TEXT UNIQUE, size, mtime_ns, hash,
//            kind, status, failure, catalogued_at, options)
//   traces  (file_id, sample, instrument, run_date, byte_order, dyes, scans,
//            bases, mean_quality, trim_start, trim_end)
//   entries (file_id, name, number, type, count, size, type_code)
//   plates  (file_id, barcode, assay, rows, columns, wells_used, detectors)
//   wells   (file_id, well, sample, detector, task, quantity)
//   peaks   (file_id, dye, dye_name, scan, size_bp, height, area, width,
//            ladder_bp, flags)
//   cq      (file_id, run, well, target, cq, efficiency, n0,
//            quantity_estimate, flags): the qPCR results, one row per well
//            and target, which join wells on file_id and well
//   genotypes (file_id, run, well, sample, marker, allele_x, allele_y, x, y,
//            call, confidence, stored_call, flags): the genotype calls of
//            an allelic discrimination plate, one row per well and marker
// with indexes on traces(sample), traces(run_date), wells(sample),
// cq(file_id, well), genotypes(file_id, well) and files(status). A value
// the file does not have is NULL. A catalog of version 1, 2 or 3 is
// brought to version 4 when opened.
#ifndef DOROVODOZ_CATALOG_CATALOG_H
#define DOROVODOZ_CATALOG_CATALOG_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dorovodoz/dump/tag_selection.h"
#include "dorovodoz/export.h"
#include "dorovodoz/export/exports.h"
#include "dorovodoz/qpcr/qpcr.h"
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
// type code, element count and data size in bytes. The catalog stores the
// type by its name (CatalogTypeName) and its code.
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

// One row of the qPCR results: a well and target of a run.
struct DOROVODOZ_API CatalogCqRow {
    std::string run, well, target;
    std::optional<double> cq, efficiency, n0, quantityEstimate;
    std::string flags;  // QpcrFlagWords
};

// One row of the genotype calls: a well and marker of an allelic
// discrimination plate, as BASE.genotypes.tsv has it.
struct DOROVODOZ_API CatalogGenotypeRow {
    std::string run, well, sample, marker, alleleX, alleleY;
    std::optional<double> x, y;
    std::string call;  // QpcrGenotypeCallWords
    std::optional<double> confidence;
    std::string storedCall;  // empty: none stored
    std::string flags;       // QpcrGenotypeFlagWords
};

// Everything one file contributes to the catalog.
struct DOROVODOZ_API CatalogRecord {
    std::string path;  // the real path (CatalogPath)
    int64_t size = -1;
    int64_t mtimeNs = -1;  // -1: unknown, so the next run reads the file again
    std::string hash;      // XXH3-128 of the content, 32 hex digits; empty: unknown
    std::string kind;      // "trace", "plate", "rdml", or empty for a file of no kind
    std::string status;    // "ok", "failed" or "unreadable"
    std::string failure;   // what failed, in plain words; empty when ok
    bool hasTrace = false;
    CatalogTraceRow trace;
    std::vector<CatalogEntryRow> entries;  // only when asked for
    bool hasPlate = false;
    CatalogPlateRow plate;
    std::vector<CatalogWellRow> wells;
    std::vector<CatalogPeakRow> peaks;          // only when the fragments were sized
    std::vector<CatalogCqRow> cq;               // only when the qPCR results were asked for
    std::vector<CatalogGenotypeRow> genotypes;  // only when the genotype calls were asked for
    // What the record was read with (CatalogOptionsText). Set by the
    // process that stores it; not part of the byte form.
    std::string options;
};

// The key of a file in the catalog: its real path, absolute, with every
// symbolic link resolved, so that a file reached through links is one
// file (hard links stay names of their own). What does not exist is resolved as far as it does and made
// lexically normal beyond ("a/./b/../c" is "a/c").
DOROVODOZ_API std::string CatalogPath(const std::string& path);

// The options that change what a file's record holds, as a canonical text
// that compares exactly: for a trace, its directory entries ("entries")
// and the sizing of its fragments with every setting the peaks depend on
// (a null sizing: not sized; selection: the entries the sizing may read);
// for a plate document or an RDML file, its qPCR results with their
// baseline and threshold settings (a null qpcr: not analysed) and its
// genotype calls with their least confidence (a null genotypes: not
// called); nothing changes the record of a file of no kind (empty text).
DOROVODOZ_API std::string CatalogOptionsText(const std::string& kind, bool entries, const SizingOptions* sizing,
                                             const TagSelection* selection, const QpcrOptions* qpcr = nullptr,
                                             const QpcrGenotypeOptions* genotypes = nullptr);

// The name of an element type as the trace dump names it ("short",
// "pString", "Unknown" for a code it does not know).
DOROVODOZ_API const char* CatalogTypeName(int64_t typeCode);

// The XXH3-128 hash of a regular file's content as 32 lowercase hex digits
// (the canonical, big-endian form). Empty, with *error the system's error
// number, when the file cannot be read (a folder, a FIFO or a device is
// refused without waiting on it).
DOROVODOZ_API std::string HashFileContent(const std::string& path, int* error = nullptr);

// Reads the catalog record of a file through the library: its size,
// modification time and hash, its kind from its first bytes, the summary
// (summary, when given, is taken as the file's: a job that made one lends
// it), a trace's trim range and, with entries, its directory; a plate's
// header facts, wells and detectors; the peaks of sizing, the rows of the
// qPCR results and a plate's genotype calls when given. status and
// failure say whether the file reads whole.
DOROVODOZ_API CatalogRecord ExtractCatalogRecord(const std::string& path, bool entries, const SizingResult* sizing,
                                                 const SummaryRow* summary, const QpcrResult* qpcr = nullptr,
                                                 const QpcrGenotypeResult* genotypes = nullptr);

// A record as a compact byte string, and back. Decoding refuses (false,
// *record unchanged) anything that is not a whole record of this version.
DOROVODOZ_API std::string EncodeCatalogRecord(const CatalogRecord& record);
DOROVODOZ_API bool DecodeCatalogRecord(const std::string& bytes, CatalogRecord* record);

// What a run did, for its closing line.
struct DOROVODOZ_API CatalogCounts {
    long long added = 0, changed = 0, unchanged = 0, missing = 0, failed = 0;
    long long reread = 0;        // unchanged files read again for other options
    long long forced = 0;        // ...and because the run asked for it (--reread)
    long long retried = 0;       // unchanged files that had failed, read again (--verify)
    long long failedBefore = 0;  // of the unchanged: those catalogued as failed
};
// "120 new, 3 changed, 9,877 unchanged, 2 missing, 1 failed"; with files
// read again, "... 3 changed, 7 re-read for new options, 2 re-read as
// asked, 1 retried, 9,877 unchanged (4 of them failed before), ...": a
// part whose count is 0 is left out.
DOROVODOZ_API std::string CatalogCountsText(const CatalogCounts& counts);

// What the catalog knows of a file against the file as it is now.
enum class CatalogFileState {
    New,        // not catalogued
    Changed,    // size or modification time differ (with verify: or the
                // content), it was missing or its time is unknown
    Options,    // unchanged, but catalogued with other options (or not
                // known with which)
    Forced,     // unchanged, read again because the run asks to
    Retry,      // unchanged, catalogued as failed, and the run verifies
    Unchanged,  // to be left as catalogued
    Unreadable  // the file cannot be looked at (see CatalogLookup::error)
};

// What a run asks of Lookup.
struct DOROVODOZ_API CatalogLookupOptions {
    // A file whose size and time are unchanged is hashed and compared as
    // well, and one catalogued as failed is read again.
    bool verify = false;
    bool reread = false;       // every file is read again
    std::string traceOptions;  // CatalogOptionsText of a trace in this run
    std::string qpcrOptions;   // ...and of a plate document or an RDML file
};

struct DOROVODOZ_API CatalogLookup {
    CatalogFileState state = CatalogFileState::New;
    int error = 0;  // with Unreadable: the system's error number
    int64_t size = -1, mtimeNs = -1;
    bool failedBefore = false;  // catalogued as failed or unreadable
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
    static constexpr int kSchemaVersion = 4;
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
    // A catalog of an older schema is brought to this one in one
    // transaction, its rows kept; a file whose options it cannot tell
    // gets none (NULL), so that the next run reads it again.
    bool Open(const std::string& path, std::string* failure);
    bool IsOpen() const;
    void Close();
    const std::string& Path() const { return m_path; }

    // What the catalog knows of the file at path (CatalogPath is applied)
    // against its size and modification time now, and of the options it
    // was catalogued with against the run's (a trace's, traceOptions; a
    // plate document's or RDML file's, qpcrOptions; no other kind has any).
    CatalogLookup Lookup(const std::string& path, const CatalogLookupOptions& options);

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

// What a merge did.
struct DOROVODOZ_API CatalogMergeCounts {
    long long sources = 0;   // catalogs merged
    long long records = 0;   // files they hold, together
    long long added = 0;     // files new to the target
    long long replaced = 0;  // files whose target record a newer one replaced
    // The rest of the records: another at least as new was kept (the
    // target's, or a later source's of the same file).
    long long older = 0;
};
// "2 catalogs, 1,234 records: 1,200 new, 30 replaced, 4 older left out".
DOROVODOZ_API std::string CatalogMergeCountsText(const CatalogMergeCounts& counts);

// Merges catalogs into target (created when missing): every file of the
// sources is added, or replaces target's row and rows when the source
// catalogued it at the same time or later (of two sources, the later
// named wins a tie). The sources are read only; all of them go into the
// target in one transaction, so that either all are merged or, on any
// failure, none is and the target stays as it was. False, with *failure
// naming the catalog and what happened, when target cannot be used, a
// source is no catalog of this or an older schema, or a source is the
// target itself.
DOROVODOZ_API bool MergeCatalogs(const std::string& target, const std::vector<std::string>& sources,
                                 std::string* failure, CatalogMergeCounts* counts = nullptr);

#endif
