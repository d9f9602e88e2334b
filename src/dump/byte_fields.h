// Numbers out of entry data: standard element types arrive in host order,
// records of user-defined types as stored (big-endian fields).
#ifndef DOROVODOZ_SRC_DUMP_BYTE_FIELDS_H
#define DOROVODOZ_SRC_DUMP_BYTE_FIELDS_H

#include <cstdint>
#include <cstring>

namespace dz::dump {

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

}  // namespace dz::dump

#endif
