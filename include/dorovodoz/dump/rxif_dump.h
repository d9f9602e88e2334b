// Generic dump of a trace file: header and every directory entry.
#ifndef DOROVODOZ_DUMP_RXIF_DUMP_H
#define DOROVODOZ_DUMP_RXIF_DUMP_H

#include "dorovodoz/export.h"
#include "dorovodoz/output/output.h"

extern "C" {
// Dumps the trace file at path through a configured writer. Diagnostics go
// to standard error. Returns 2 when the file could not be closed (which
// includes a file that could not be opened), else 0.
DOROVODOZ_API int RXIFDump(const char* path, CDORovodozOutput* writer);
}

#endif
