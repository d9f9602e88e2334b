// tracelet --catalog FILE: the summary of every input stored in a catalog
// (an SQLite database), read again only for files that are new or changed.
#ifndef TRACELET_CATALOG_RUN_H
#define TRACELET_CATALOG_RUN_H

#include <cstddef>
#include <string>
#include <vector>

#include "dorovodoz/convert/convert.h"

struct CatalogRunArgs {
    std::string program = "tracelet";  // names the messages
    std::string catalog;               // the database, created when missing
    // Files, patterns ('*', '?') and folders, in order. From literalFrom on
    // (the words after "--") a word is taken as it stands, never as a
    // pattern.
    std::vector<std::string> inputs;
    size_t literalFrom = static_cast<size_t>(-1);
    // -R: a folder named walks its subfolders too, and a pattern matches
    // file names in its folder and every folder below. Without it a folder
    // named gives the files directly in it.
    bool recursive = false;
    bool verify = false;          // --verify: a file whose size and time are unchanged is hashed and compared
                                  // too, and one catalogued as failed is read again
    bool reread = false;          // --reread: every file is read again
    bool entries = false;         // --catalog-entries: every directory entry of a trace in the entries table
    int workers = 1;              // -j: worker processes; 1: every file in this process
    double timeoutSeconds = 300;  // per file, with workers
    bool timeoutGiven = false;    // --timeout: every file runs under it in a worker
    bool silent = false;          // -s: no progress, no closing lines; failures are still said
    bool progress = false;        // the progress line (a terminal, not silent)
    // The jobs' options: what the command line asked for besides the catalog
    // (sizing, other outputs); the run sets catalog, catalogEntries,
    // program and silent on it.
    ConvertOptions base;
};

// Opens the catalog (a file it cannot use is left as it is: "tracelet:
// lab.sqlite: why" on standard error, exit 2), expands the inputs, reads
// the files that are new or changed, or were catalogued with other options
// (CatalogOptionsText), through the conversion layer (in worker processes
// with -j; only this process writes the catalog, in transactions of up to
// 1,000 files), marks the catalogued files that vanished from the folders
// walked as missing, and ends with the line
//   tracelet: catalog lab.sqlite: 120 new, 3 changed, 9,877 unchanged, 2 missing, 1 failed
// (unless silent; see CatalogCountsText). The exit status: 0 when every
// input read in this run was catalogued, 2 when one failed (a pattern that
// matched nothing too) or the catalog could not be used. Interrupted by a
// signal, it says how many files it stored and that a rerun goes on from
// there, and ends with 128 + the signal's number.
int RunCatalog(const CatalogRunArgs& args);

// tracelet --catalog FILE --merge CATALOG...: the inputs (files and
// patterns, expanded as RunCatalog expands them; a pattern's match that is
// the catalog itself is left out) merged into the catalog in one
// transaction, ending with the line
//   tracelet: catalog ALL.sqlite: merged 2 catalogs, 1,234 records: 1,200 new, 30 replaced, 4 older left out
// (unless silent). A catalog that cannot be merged, or a pattern that
// matches nothing, merges nothing (exit 2).
int RunCatalogMerge(const CatalogRunArgs& args);

#endif
