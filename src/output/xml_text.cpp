/*
 * Turns stored byte text into UTF-8 fit for XML. IsPlainText reports whether a run can be copied
 * unchanged, and AppendText does the conversion: it replaces disallowed control bytes with '.',
 * escapes &, < and > when asked, keeps valid UTF-8 sequences and maps other high bytes through
 * Windows-1252. Utf8Length is a strict local check that also refuses characters XML does not
 * allow.
 */
#include "output/xml_text.h"

#include <cstdint>

#include "codec/cp1252.h"

namespace dz::output {
namespace {

// Length of the valid UTF-8 sequence at s (at most n bytes), or 0.
size_t Utf8Length(const unsigned char* s, size_t n) {
    unsigned char c = s[0];
    size_t len;
    uint32_t cp;
    // Lead bytes C0 and C1 are excluded because they could only start overlong two-byte forms
    // below U+0080.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (len > n) return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    // For example, E0 80 80 decodes to 0, which is below 0x800, so it is refused; F4 90 80 80
    // decodes to 0x110000, which is beyond Unicode, so it is refused too.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;  // overlong
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;                                               // surrogates
    if (cp == 0xFFFE || cp == 0xFFFF) return 0;                                               // not XML characters
    return len;
}

bool IsBadControl(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F; }

}  // namespace

bool IsPlainText(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // Every non-ASCII byte makes the run not plain, as does any byte that AppendText would
        // replace or escape.
        if (c >= 0x80 || IsBadControl(c) || c == '&' || c == '<' || c == '>') return false;
    }
    return true;
}

void AppendText(std::string& out, const char* s, size_t n, bool escapeMarkup) {
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    // A text valid as UTF-8 throughout is UTF-8; any other is Windows-1252.
    const bool utf8 = dz::codec::StoredTextIsUtf8(s, n);
    size_t i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c < 0x80) {
            if (IsBadControl(c)) {
                out += '.';
            } else if (escapeMarkup && c == '&') {
                out += "&amp;";
            } else if (escapeMarkup && c == '<') {
                out += "&lt;";
            } else if (escapeMarkup && c == '>') {
                out += "&gt;";
            } else {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        if (utf8) {
            // A character XML does not allow (U+FFFE, U+FFFF) is a '.'.
            const size_t len = dz::codec::Utf8SequenceAt(p + i, n - i);
            // When the strict check disagrees with the codec's length, one '.' stands for the
            // whole sequence. For example, EF BF BE decodes to U+FFFE, and i still advances by the
            // codec's length.
            if (Utf8Length(p + i, n - i) == len)
                out.append(s + i, len);
            else
                out += '.';
            i += len;
            continue;
        }
        uint32_t cp = dz::codec::Cp1252CodePoint(c);
        // A code point of 0 from the Windows-1252 table is written as '.'.
        if (cp == 0) {
            out += '.';
        } else {
            dz::codec::AppendUtf8(out, cp);
        }
        ++i;
    }
}

}  // namespace dz::output
