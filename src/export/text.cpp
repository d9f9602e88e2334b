#include "text.h"

#include <cstddef>
#include <cstdint>

#include "codec/cp1252.h"

namespace dz::exports {

namespace {

// Length of the valid UTF-8 sequence at p (at most n bytes), or 0.
size_t Utf8SequenceAt(const uint8_t* p, size_t n) {
    if (p[0] < 0x80) return 1;
    size_t len = p[0] >= 0xC2 && p[0] <= 0xDF   ? 2
                 : p[0] >= 0xE0 && p[0] <= 0xEF ? 3
                 : p[0] >= 0xF0 && p[0] <= 0xF4 ? 4
                                                : 0;
    if (len == 0 || len > n) return 0;
    for (size_t i = 1; i < len; ++i)
        if ((p[i] & 0xC0) != 0x80) return 0;
    // Overlong forms, surrogates and code points beyond U+10FFFF.
    if ((p[0] == 0xE0 && p[1] < 0xA0) || (p[0] == 0xED && p[1] > 0x9F) || (p[0] == 0xF0 && p[1] < 0x90) ||
        (p[0] == 0xF4 && p[1] > 0x8F))
        return 0;
    return len;
}

}  // namespace

std::string PathText(const std::string& path) {
    std::string text;
    const auto* p = reinterpret_cast<const uint8_t*>(path.data());
    for (size_t i = 0; i < path.size();) {
        if (size_t len = Utf8SequenceAt(p + i, path.size() - i); len > 0) {
            text.append(path, i, len);
            i += len;
        } else {
            text += Utf8FromWindows1252(std::string(1, path[i]));
            ++i;
        }
    }
    return text;
}

std::string PathCellText(const std::string& path, bool noSpaces) {
    std::string cleaned = path;
    for (char& c : cleaned) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || (noSpaces && b == ' ')) c = noSpaces ? '_' : ' ';
    }
    return PathText(cleaned);
}

std::string Utf8FromWindows1252(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        uint32_t cp = dz::codec::Cp1252CodePoint(c);
        dz::codec::AppendUtf8(out, cp != 0 || c == 0 ? cp : 0xFFFD);
    }
    return out;
}

std::string CellText(const std::string& text, bool noSpaces) {
    std::string cleaned;
    cleaned.reserve(text.size());
    for (unsigned char c : text) {
        bool blank = c < 0x20 || c == 0x7F || c == ' ';
        cleaned += blank ? (noSpaces ? '_' : ' ') : static_cast<char>(c);
    }
    return Utf8FromWindows1252(cleaned);
}

}  // namespace dz::exports
