// Delta compression of signed 16-bit sample arrays (trace channels).
#ifndef DOROVODOZ_DUMP_COMPRESS_H
#define DOROVODOZ_DUMP_COMPRESS_H

#include <cstdint>

#include "dorovodoz/export.h"

// Packs count samples into out as a "KWd1" stream: magic, total length
// (16-bit), first sample, then one coded step per further sample. All
// numbers are big-endian. *outSize holds the capacity of out on entry and
// the number of bytes written on return.
//
// Returns 0 on success; -14 when samples, out or outSize is null or count is
// negative; -11 when the capacity is too small, when count exceeds 32767 or
// when the stream would grow beyond 65535 bytes (the limit of its length
// field). When a -11 is returned part-way through, *outSize and the length
// field describe the complete steps written so far.
DOROVODOZ_API int16_t CompressShortArray(const int16_t* samples, int32_t count, uint8_t* out, int32_t* outSize);

#endif
