// The built-in table of trace-file tag descriptions shown in verbose dumps.
#ifndef DOROVODOZ_SRC_OUTPUT_TAG_DESCRIPTIONS_H
#define DOROVODOZ_SRC_OUTPUT_TAG_DESCRIPTIONS_H

#include "dorovodoz/output/hash_table.h"
#include "dorovodoz/platform/cstring.h"

// Key "NAME-number" for one numbered tag, or a bare tag name for a
// description that holds for every number of that tag. Descriptions are
// single-byte text (Windows-1252 punctuation in a few rows).
struct TagDescriptionRow {
    const char* key;
    const char* description;
};

// The 211 rows in table order; *count receives their number when not null.
const TagDescriptionRow* TagDescriptionRows(int* count);

// Bucket index of key: h = 4 * h + c over the characters taken as signed
// bytes, in 32-bit two's-complement arithmetic, made non-negative, modulo the
// bucket count. Only h = -2^31 stays negative and so gives an index out of
// range; a null or empty key or a non-positive bucket count gives -1.
int TagDescriptionHash(const char* key, int bucketCount);

// Inserts the rows in table order. The values point at CString objects that
// live for the whole process, so the table must never delete them.
void FillTagDescriptionTable(CHashTable<CString>& table);

#endif
