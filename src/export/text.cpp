/*
 * Converts stored text and file paths into UTF-8 cell text. Bytes that already form UTF-8 are
 * kept, any other byte is read as Windows-1252, and control bytes and DEL are replaced so a cell
 * cannot break a tab-separated row.
 */
#include "text.h"

#include <cstddef>
#include <cstdint>

#include "codec/cp1252.h"

namespace dz::exports {

std::string PathText(const std::string& path) {
    std::string text;
    const auto* p = reinterpret_cast<const uint8_t*>(path.data());
    for (size_t i = 0; i < path.size();) {
        // ASCII bytes pass one at a time. Otherwise the length of a valid UTF-8 sequence is used,
        // and a length of 0 sends that single byte through the Windows-1252 conversion.
        if (size_t len = p[i] < 0x80 ? 1 : dz::codec::Utf8SequenceAt(p + i, path.size() - i); len > 0) {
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
        // With noSpaces, spaces become '_' as well, and the control bytes become '_' instead of '
        // '.
        if (b < 0x20 || b == 0x7F || (noSpaces && b == ' ')) c = noSpaces ? '_' : ' ';
    }
    return PathText(cleaned);
}

std::string Utf8FromWindows1252(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        uint32_t cp = dz::codec::Cp1252CodePoint(c);
        // Cp1252CodePoint gives 0 for a byte it has no mapping for. Any byte but 0 that gets 0
        // becomes U+FFFD.
        dz::codec::AppendUtf8(out, cp != 0 || c == 0 ? cp : 0xFFFD);
    }
    return out;
}

std::string StoredText(const std::string& text) {
    return dz::codec::StoredTextIsUtf8(text.data(), text.size()) ? text : Utf8FromWindows1252(text);
}

std::string CellText(const std::string& text, bool noSpaces) {
    std::string cleaned;
    cleaned.reserve(text.size());
    for (unsigned char c : text) {
        // Spaces count as blanks too, so they stay spaces unless noSpaces turns every blank into
        // '_'.
        bool blank = c < 0x20 || c == 0x7F || c == ' ';
        cleaned += blank ? (noSpaces ? '_' : ' ') : static_cast<char>(c);
    }
    return StoredText(cleaned);
}

}  // namespace dz::exports
