// The first four bytes of the two file families: a trace file in each of
// its byte orders, and a plate document. A file's kind is told from these,
// never from its name.
#ifndef DOROVODOZ_SRC_CODEC_MAGIC_H
#define DOROVODOZ_SRC_CODEC_MAGIC_H

#include <cstddef>
#include <cstring>

namespace dz::codec {

inline constexpr char kTraceMagic[] = "RXIF";              // big-endian
inline constexpr char kTraceMagicLittleEndian[] = "FIXR";  // the same four bytes reversed
inline constexpr char kTraceMagicWordSwapped[] = "IFRX";   // its two 16-bit halves exchanged
inline constexpr char kPlateMagic[] = "QDX2";

enum class MagicKind { Unknown, Trace, Plate };

// What the leading bytes of a file say it is; fewer than four bytes say
// nothing.
inline MagicKind KindOfMagic(const void* bytes, size_t n) {
    if (n < 4) return MagicKind::Unknown;
    for (const char* magic : {kTraceMagic, kTraceMagicLittleEndian, kTraceMagicWordSwapped})
        if (std::memcmp(bytes, magic, 4) == 0) return MagicKind::Trace;
    if (std::memcmp(bytes, kPlateMagic, 4) == 0) return MagicKind::Plate;
    return MagicKind::Unknown;
}

}  // namespace dz::codec

#endif
