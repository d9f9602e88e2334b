// The kind of a file, told from its content whatever its name: a trace file
// (RXIF, in any of its byte orders) or a plate document ("QDX2") by its
// first four bytes, an RDML file as a zip archive holding rdml_data.xml or
// as XML whose root element is rdml. The name is only a fallback, for a
// file that cannot be read.
#ifndef DOROVODOZ_EXPORT_FILE_KIND_H
#define DOROVODOZ_EXPORT_FILE_KIND_H

#include <string>

#include "dorovodoz/export.h"

enum class FileKind { Unknown, Trace, Plate, Rdml };

struct DOROVODOZ_API FileKindProbe {
    // What to handle the file as. Unknown only for a file that was read and
    // is neither kind.
    FileKind kind = FileKind::Unknown;
    // When the file could not be opened or read as a regular file: the
    // system's error number, and kind comes from the name.
    int error = 0;
    std::string leading;  // the first bytes read, four at most
};

DOROVODOZ_API FileKindProbe ProbeFileKind(const char* path);
// ".qdx" and ".qdt" (any letter case) name plate documents, ".rdml" an RDML
// file, anything else a trace file.
DOROVODOZ_API FileKind FileKindByName(const char* path);
// "trace", "plate", "rdml" or "unknown".
DOROVODOZ_API const char* FileKindName(FileKind kind);
// Bytes as a quoted text, non-printable ones escaped: "PK\x03\x04".
DOROVODOZ_API std::string QuoteBytes(const std::string& bytes);
// Why a file of neither kind is refused, from its first bytes:
// not a trace file or plate document (starts with "PK\x03\x04").
DOROVODOZ_API std::string NeitherKindWords(const std::string& leading);

#endif
