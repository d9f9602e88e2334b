// Structured report of the trace-file tags one capillary instrument model
// records, printed as numbered sections of text.
#ifndef DOROVODOZ_DUMP_TESSEL_DUMP_H
#define DOROVODOZ_DUMP_TESSEL_DUMP_H

#include <cstdio>

#include "dorovodoz/export.h"
#include "dorovodoz/output/console.h"
#include "dorovodoz/output/output.h"

extern "C" {
// Prints the report of the trace file at path to the console (see
// console.h) and, when the writer has one, to its text stream; nothing goes to the XML stream.
// A file holding PDMF 1 gets the short report (absent tags are skipped),
// any other file the full one (absent tags print "TAG NOT FOUND").
// Diagnostics go to standard error. Returns 2 when the file could not be
// closed (which includes a file that could not be opened), else 0.
// writer may be null: the report then goes to the console only.
DOROVODOZ_API int RXIFDumpTessel(const char* path, CDORovodozOutput* writer);
}

#endif
