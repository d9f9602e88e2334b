// Single-byte texts of both file families are Windows-1252: their code
// points, and UTF-8 for the outputs that need it.
#ifndef DOROVODOZ_SRC_CODEC_CP1252_H
#define DOROVODOZ_SRC_CODEC_CP1252_H

#include <cstdint>
#include <string>

namespace dz::codec {

// Code points of Windows-1252 0x80..0x9F; 0 where the code page leaves a gap.
inline constexpr uint16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                             0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                             0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                             0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The code point of a Windows-1252 byte; 0 for the five bytes the code page
// leaves unused.
constexpr uint32_t Cp1252CodePoint(uint8_t c) { return c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c; }

// Appends a code point below U+10000 as UTF-8.
inline void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace dz::codec

#endif
