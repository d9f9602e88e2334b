// Generic dump of a trace file: header and every directory entry.
#ifndef DOROVODOZ_DUMP_RXIF_DUMP_H
#define DOROVODOZ_DUMP_RXIF_DUMP_H

#include <cstdint>
#include <string>

#include "dorovodoz/dump/tag_selection.h"
#include "dorovodoz/export.h"
#include "dorovodoz/output/output.h"

// What one dump met, beyond RXIFDump's result. Every status is 0 when that
// step succeeded (or was not reached).
struct RXIFDumpResult {
    int16_t openStatus;       // why the file could not be opened
    int16_t headerStatus;     // why the header could not be dumped
    int16_t directoryStatus;  // why the directory dump stopped (TDERR_NOT_FOUND after a failed entry)
    int16_t entryStatus;      // the read status of the entry that stopped the dump
    int32_t entryTagName;     // and that entry's tag name (in-memory form) and number
    int32_t entryTagNumber;
    int32_t entriesDumped;  // entries written before the dump ended
    int16_t closeStatus;    // why closing failed
};

extern "C" {
// Dumps the trace file at path through a configured writer. Diagnostics go
// to standard error. Returns 2 when the file could not be closed (which
// includes a file that could not be opened), else 0: a dump that stopped
// part-way still returns 0 (RXIFDumpEx tells).
DOROVODOZ_API int RXIFDump(const char* path, CDORovodozOutput* writer);

// The same dump, with what it met in *result (may be null). The messages and
// the result are RXIFDump's.
DOROVODOZ_API int RXIFDumpEx(const char* path, CDORovodozOutput* writer, RXIFDumpResult* result);
}

// Why a dump that opened its file did not get through all of it, in plain
// words ("truncated: entry DATA 1 lies beyond the end of the file"), or
// empty when it did.
DOROVODOZ_API std::string RXIFDumpFailure(const RXIFDumpResult& result);

// The dump's name of an element type ("short", "pString", "user_defined";
// "Unknown" for a code it does not know). A char entry whose bytes are not
// all printable is dumped as "char_byte".
DOROVODOZ_API const char* RXIFTypeName(int elementType);

// The same dump of the entries a selection keeps (null or empty: all), in
// directory order; the header is dumped whole.
DOROVODOZ_API int RXIFDumpSelected(const char* path, CDORovodozOutput* writer, const TagSelection* selection,
                                   RXIFDumpResult* result);

#endif
