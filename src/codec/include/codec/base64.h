// RFC 4648 base64 with padding, for bytes the text outputs carry whole
// (JSON values of user-defined types, the report's channels and pictures).
#ifndef DOROVODOZ_SRC_CODEC_BASE64_H
#define DOROVODOZ_SRC_CODEC_BASE64_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace dz::codec {

inline std::string Base64(const void* data, size_t n) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* d = static_cast<const uint8_t*>(data);
    std::string out((n + 2) / 3 * 4, '=');
    char* o = out.data();
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        uint32_t v = (uint32_t{d[i]} << 16) | (uint32_t{d[i + 1]} << 8) | d[i + 2];
        *o++ = kDigits[v >> 18];
        *o++ = kDigits[(v >> 12) & 63];
        *o++ = kDigits[(v >> 6) & 63];
        *o++ = kDigits[v & 63];
    }
    if (n - i == 1) {
        uint32_t v = uint32_t{d[i]} << 16;
        *o++ = kDigits[v >> 18];
        *o++ = kDigits[(v >> 12) & 63];
    } else if (n - i == 2) {
        uint32_t v = (uint32_t{d[i]} << 16) | (uint32_t{d[i + 1]} << 8);
        *o++ = kDigits[v >> 18];
        *o++ = kDigits[(v >> 12) & 63];
        *o++ = kDigits[(v >> 6) & 63];
    }
    return out;
}

}  // namespace dz::codec

#endif
