// Numbers and tag names out of file bytes, shared by the readers and the
// dumps of both file families. Standard element types of trace entries
// arrive in host order; records of user-defined types and plate documents
// keep their stored big-endian fields.
#ifndef DOROVODOZ_SRC_CODEC_BYTES_H
#define DOROVODOZ_SRC_CODEC_BYTES_H

#include <cstdint>
#include <cstring>

namespace dz::codec {

inline int16_t Host16(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline int32_t Host32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline float HostFloat(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

inline int16_t Big16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>((p[0] << 8) | p[1])); }

inline int32_t Big32(const uint8_t* p) {
    return static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                                (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]));
}

inline float BigFloat(const uint8_t* p) {
    uint32_t bits = static_cast<uint32_t>(Big32(p));
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// A float stored little-endian (the plate format's one exception to
// big-endian order), whatever the host's order.
inline float LittleFloat(const uint8_t* p) {
    uint32_t bits = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                    (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

inline void PutLittleFloat(float value, uint8_t* p) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    p[0] = static_cast<uint8_t>(bits);
    p[1] = static_cast<uint8_t>(bits >> 8);
    p[2] = static_cast<uint8_t>(bits >> 16);
    p[3] = static_cast<uint8_t>(bits >> 24);
}

// A tag name's four characters as the 32-bit value the readers compare,
// first character most significant. A shorter text is padded with zeros.
constexpr int32_t TagValue(const char* chars) {
    uint32_t v = 0;
    bool ended = false;
    for (int i = 0; i < 4; ++i) {
        if (!ended && chars[i] == '\0') ended = true;
        v = (v << 8) | (ended ? 0u : static_cast<unsigned char>(chars[i]));
    }
    return static_cast<int32_t>(v);
}

// The four characters of a tag value, first character first, whatever the
// byte order of the file it came from; out receives a terminating NUL.
inline void TagChars(int32_t value, char out[5]) {
    uint32_t v = static_cast<uint32_t>(value);
    out[0] = static_cast<char>(v >> 24);
    out[1] = static_cast<char>(v >> 16);
    out[2] = static_cast<char>(v >> 8);
    out[3] = static_cast<char>(v);
    out[4] = '\0';
}

}  // namespace dz::codec

#endif
