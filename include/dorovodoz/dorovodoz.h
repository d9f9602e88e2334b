// DORovodoz: readers and dumps of trace files and plate documents, and the
// services shared with client programs. Include this header for all of it.
#ifndef DOROVODOZ_DOROVODOZ_H
#define DOROVODOZ_DOROVODOZ_H

#include "dorovodoz/export.h"
#include "dorovodoz/platform/cstring.h"
#include "dorovodoz/platform/date.h"
#include "dorovodoz/platform/file.h"
#include "dorovodoz/platform/folders.h"
#include "dorovodoz/platform/interrupt.h"
#include "dorovodoz/platform/message.h"
#include "dorovodoz/platform/named_event.h"
#include "dorovodoz/platform/object.h"
#include "dorovodoz/platform/process.h"
#include "dorovodoz/platform/settings.h"
#include "dorovodoz/platform/workers.h"

#include "dorovodoz/trace/tdfile.h"
#include "dorovodoz/trace/trace_file.h"

#include "dorovodoz/output/console.h"
#include "dorovodoz/output/hash_table.h"
#include "dorovodoz/output/output.h"
#include "dorovodoz/output/sink.h"

#include "dorovodoz/compress/compress.h"
#include "dorovodoz/dump/feature_table.h"
#include "dorovodoz/dump/rxif_dump.h"
#include "dorovodoz/dump/tag_selection.h"
#include "dorovodoz/dump/tessel_dump.h"

#include "dorovodoz/plate/plate_components.h"
#include "dorovodoz/plate/plate_items.h"
#include "dorovodoz/plate/qdx_document.h"
#include "dorovodoz/plate/qdx_dump.h"

#include "dorovodoz/catalog/catalog.h"
#include "dorovodoz/convert/convert.h"
#include "dorovodoz/exchange/plate_setup.h"
#include "dorovodoz/exchange/plate_sheet.h"
#include "dorovodoz/exchange/rdml.h"
#include "dorovodoz/export/exports.h"
#include "dorovodoz/export/file_kind.h"
#include "dorovodoz/qpcr/qpcr.h"
#include "dorovodoz/render/html.h"
#include "dorovodoz/render/svg.h"
#include "dorovodoz/sizing/sizing.h"

#include "dorovodoz/common/eventlog.h"
#include "dorovodoz/common/message.h"
#include "dorovodoz/common/status.h"
#include "dorovodoz/common/xerr.h"

#include "dorovodoz/numerics/numerics.h"

#include "dorovodoz/util/dorovodoz_utils.h"
#include "dorovodoz/util/path_parser.h"
#include "dorovodoz/util/simple_glob.h"
#include "dorovodoz/util/simple_opt.h"

#endif
