/*
 * Converts text between the Windows-1252 bytes of plate documents and UTF-8 for XML exchange.
 * XmlCharacters chooses, by IsUtf8, between XmlSafe and Cp1252Xml. XmlSafe keeps each valid UTF-8
 * sequence and sends every other byte through Cp1252Xml one at a time, and both turn whatever XML
 * 1.0 cannot hold into U+FFFD. Cp1252FromUtf8 goes the other way, using Cp1252Byte to find each
 * character's byte.
 */
#include "exchange_text.h"

#include <cstddef>
#include <cstdint>

#include "codec/cp1252.h"
#include "export/text.h"

namespace dz::exchange {

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// The Windows-1252 byte of a code point, or 0 when there is none (the code
// point 0 itself aside).
uint8_t Cp1252Byte(uint32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<uint8_t>(cp);
    // Code points for bytes 0x80 to 0x9F come from the 32-entry table. Zero entries are skipped so
    // an undefined slot never matches, and a code point found nowhere gives 0.
    for (int i = 0; i < 32; ++i)
        if (dz::codec::kCp1252High[i] != 0 && dz::codec::kCp1252High[i] == cp) return static_cast<uint8_t>(0x80 + i);
    return 0;
}

// Windows-1252 bytes as UTF-8 that XML 1.0 can carry.
std::string Cp1252Xml(const std::string& cp1252) {
    std::string out;
    out.reserve(cp1252.size());
    for (unsigned char c : cp1252) {
        uint32_t cp = dz::codec::Cp1252CodePoint(c);
        // Controls other than tab, LF and CR are not XML 1.0 characters; cp 0 also catches any
        // byte the code page maps to nothing.
        bool forbidden = (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || cp == 0;
        dz::codec::AppendUtf8(out, forbidden ? kReplacement : cp);
    }
    return out;
}

}  // namespace

std::string XmlCharacters(const std::string& stored) { return IsUtf8(stored) ? XmlSafe(stored) : Cp1252Xml(stored); }

std::string XmlSafe(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
    for (size_t i = 0; i < utf8.size();) {
        uint32_t cp = 0;
        // ASCII bytes are not decoded: len stays 0, so they take the one-byte Cp1252Xml path
        // below, which replaces forbidden controls. For example, 0x01 becomes U+FFFD, and a lone
        // 0x93 is read as Windows-1252.
        size_t len = p[i] < 0x80 ? 0 : dz::codec::Utf8SequenceAt(p + i, utf8.size() - i, &cp);
        if (len == 0) {
            out += Cp1252Xml(std::string(1, static_cast<char>(p[i++])));
            continue;
        }
        // These two are valid UTF-8 but not XML characters; every other valid sequence is copied
        // byte for byte.
        if (cp == 0xFFFE || cp == 0xFFFF)
            dz::codec::AppendUtf8(out, kReplacement);
        else
            out.append(utf8, i, len);
        i += len;
    }
    return out;
}

void AppendEscaped(std::string& out, const std::string& utf8, bool attribute) {
    for (char c : utf8) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += attribute ? "&quot;" : "\""; break;
            case '\t': out += attribute ? "&#9;" : "\t"; break;
            case '\n': out += attribute ? "&#10;" : "\n"; break;
            // A carriage return is always a reference, since XML line-end handling would otherwise
            // read it back as a line feed.
            case '\r': out += "&#13;"; break;
            // Every byte of a multi-byte UTF-8 character is 0x80 or above, so these pass through
            // unchanged.
            default: out += c;
        }
    }
}

bool IsUtf8(const std::string& text) { return dz::codec::StoredTextIsUtf8(text.data(), text.size()); }

bool Cp1252FromUtf8(const std::string& utf8, std::string* cp1252) {
    bool whole = true;
    std::string out;
    out.reserve(utf8.size());
    const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
    for (size_t i = 0; i < utf8.size();) {
        if (p[i] < 0x80) {
            out += static_cast<char>(p[i++]);
            continue;
        }
        uint32_t cp = 0;
        size_t len = dz::codec::Utf8SequenceAt(p + i, utf8.size() - i, &cp);
        // A byte that starts no valid UTF-8 sequence is kept as it is, as Windows-1252 already,
        // and leaves whole true.
        if (len == 0) {
            out += static_cast<char>(p[i++]);
            continue;
        }
        uint8_t b = Cp1252Byte(cp);
        if (b == 0) {
            whole = false;
            b = '?';
        }
        out += static_cast<char>(b);
        i += len;
    }
    *cp1252 = std::move(out);
    return whole;
}

std::string Quoted(const std::string& cp1252) { return "\"" + dz::exports::CellText(cp1252) + "\""; }

std::string Trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return "";
    size_t last = text.find_last_not_of(" \t\r\n\f\v");
    // For "  ab " first is 2 and last is 3, giving substr(2, 2) = "ab".
    return text.substr(first, last - first + 1);
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace dz::exchange
