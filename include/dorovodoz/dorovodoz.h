// DORovodoz: readers and dumps of trace files and plate documents, and the
// services shared with client programs. Include this header for all of it.
#ifndef DOROVODOZ_DOROVODOZ_H
#define DOROVODOZ_DOROVODOZ_H

#include "dorovodoz/export.h"
#include "dorovodoz/platform/cstring.h"

#include "dorovodoz/trace/tdfile.h"
#include "dorovodoz/trace/trace_file.h"

#include "dorovodoz/output/hash_table.h"
#include "dorovodoz/output/output.h"

#include "dorovodoz/dump/compress.h"
#include "dorovodoz/dump/rxif_dump.h"

#include "dorovodoz/util/path_parser.h"
#include "dorovodoz/util/simple_glob.h"
#include "dorovodoz/util/simple_opt.h"

#endif
