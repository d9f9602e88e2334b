// Texts stored in both file families are Windows-1252, unless they are
// valid UTF-8 throughout: their code points, and UTF-8 for the outputs that
// need it.
#ifndef DOROVODOZ_SRC_CODEC_CP1252_H
#define DOROVODOZ_SRC_CODEC_CP1252_H

#include <cstddef>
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

// The length of the valid UTF-8 sequence of two to four bytes at p (at
// most n bytes, n at least 1) and, when cp is given, its code point; 0 for
// a single byte (ASCII or not) and for anything that is no valid sequence:
// overlong forms, surrogates and code points beyond U+10FFFF.
inline size_t Utf8SequenceAt(const uint8_t* p, size_t n, uint32_t* cp = nullptr) {
    const size_t len = p[0] >= 0xC2 && p[0] <= 0xDF   ? 2
                       : p[0] >= 0xE0 && p[0] <= 0xEF ? 3
                       : p[0] >= 0xF0 && p[0] <= 0xF4 ? 4
                                                      : 0;
    if (len == 0 || len > n) return 0;
    for (size_t i = 1; i < len; ++i)
        if ((p[i] & 0xC0) != 0x80) return 0;
    if ((p[0] == 0xE0 && p[1] < 0xA0) || (p[0] == 0xED && p[1] > 0x9F) || (p[0] == 0xF0 && p[1] < 0x90) ||
        (p[0] == 0xF4 && p[1] > 0x8F))
        return 0;
    if (cp) {
        uint32_t v = p[0] & (0x7F >> len);
        for (size_t i = 1; i < len; ++i) v = (v << 6) | (p[i] & 0x3F);
        *cp = v;
    }
    return len;
}

// Whether the n bytes at p are valid UTF-8 throughout (ASCII included).
inline bool IsUtf8Text(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const size_t len = Utf8SequenceAt(p + i, n - i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

// The one rule by which every output reads a text stored in a file: a text
// that is valid UTF-8 throughout is UTF-8, any other is Windows-1252. So a
// text shows the same in the XML, the SVG, the JSON and the tables.
inline bool StoredTextIsUtf8(const char* text, size_t n) {
    return IsUtf8Text(reinterpret_cast<const uint8_t*>(text), n);
}

}  // namespace dz::codec

#endif
