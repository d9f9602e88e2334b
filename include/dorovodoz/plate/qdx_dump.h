// The dump of a plate document through the output writer: an optional
// header section, then one section per top-level item.
#ifndef DOROVODOZ_PLATE_QDX_DUMP_H
#define DOROVODOZ_PLATE_QDX_DUMP_H

#include <string>

#include "dorovodoz/export.h"
#include "dorovodoz/output/output.h"

// What one dump met, beyond QDXDump's result.
struct QDXDumpResult {
    int openStatus;    // 0, QDX_CANCELLED or QDX_READ_FAILED (the file did not open)
    int openError;     // the system's error number when the file did not open
    int headerStatus;  // 0, or QDX_READ_FAILED when the file is no plate document (wrong magic)
    int loadStatus;    // 0, or the error of the item that ended the walk (QDX_READ_FAILED
                       // for an item kept though it runs past the end of the file, and
                       // for a file that ends inside its header)
    int items;         // top-level items loaded and dumped
    // The bytes the file holds of its header block, and the block's size
    // (1024, or more when the offset table reaches past 1024); both 0 when
    // the header was not read. Fewer held than the size: the file ends
    // inside its header ("truncated: the header holds 4 of 1024 bytes").
    unsigned headerHeld;
    unsigned headerSize;
    // How the document is damaged, in plain words (the document's
    // GetDamage), empty for a whole one: "truncated: item RAWe declares 5000
    // bytes, 10 remain", "truncated or damaged: item DETL holds 2 of 65535
    // children". Always terminated.
    char damage[128];
};

// Why a dump did not get through the document, in plain words, or empty
// when it did. *unreadable (when given) says whether nothing of it could be
// read (the file did not open, or is no plate document), as opposed to a
// header cut short or a damaged item after those dumped.
DOROVODOZ_API std::string QDXDumpFailure(const QDXDumpResult& result, bool* unreadable = nullptr);

extern "C" {
// Dumps the plate document at path (null: asks for it) through a configured
// writer. Always 0: a file that cannot be read gives an all-zero header and
// an empty data section.
DOROVODOZ_API int QDXDump(char* path, CDORovodozOutput& writer);

// The same dump, with what it met in *result (may be null).
DOROVODOZ_API int QDXDumpEx(const char* path, CDORovodozOutput& writer, QDXDumpResult* result);
}

#endif
