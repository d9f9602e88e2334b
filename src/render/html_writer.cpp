#include "html_writer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "codec/base64.h"
#include "codec/cp1252.h"

namespace dz::render {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Characters an HTML document should not hold as they are.
bool Unwanted(uint32_t cp) {
    return (cp >= 0x7F && cp <= 0x9F) || (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE;
}

}  // namespace

void AppendHtmlText(std::string& out, std::string_view text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    // A text valid as UTF-8 throughout is UTF-8; any other is Windows-1252.
    const bool utf8 = dz::codec::StoredTextIsUtf8(text.data(), n);
    for (size_t i = 0; i < n;) {
        const uint8_t c = p[i];
        if (c < 0x80) {
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                case '\'': out += "&#39;"; break;
                case '\t':
                case '\n':
                case '\r': out += ' '; break;
                default:
                    if (c < 0x20 || c == 0x7F)
                        out += kReplacement;
                    else
                        out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        uint32_t cp = 0;
        if (size_t len = utf8 ? dz::codec::Utf8SequenceAt(p + i, n - i, &cp) : 0; len > 0) {
            if (Unwanted(cp))
                out += kReplacement;
            else
                out.append(text.data() + i, len);
            i += len;
            continue;
        }
        // A byte of a text that is not UTF-8: its Windows-1252 character.
        cp = dz::codec::Cp1252CodePoint(c);
        if (cp == 0)
            out += kReplacement;
        else
            dz::codec::AppendUtf8(out, cp);
        ++i;
    }
}

ScriptDataSink::~ScriptDataSink() { Flush(); }

void ScriptDataSink::Write(const char* data, size_t n) {
    if (m_held.empty()) {
        Escape(reinterpret_cast<const uint8_t*>(data), n, false);
        return;
    }
    std::string joined = m_held;
    m_held.clear();
    joined.append(data, n);
    Escape(reinterpret_cast<const uint8_t*>(joined.data()), joined.size(), false);
}

int ScriptDataSink::Flush() {
    if (!m_held.empty()) {
        std::string held;
        held.swap(m_held);
        Escape(reinterpret_cast<const uint8_t*>(held.data()), held.size(), true);
    }
    return m_out.Error();
}

void ScriptDataSink::Escape(const uint8_t* p, size_t n, bool final) {
    static constexpr char kHex[] = "0123456789abcdef";
    // The bytes that may start something to escape: '<', DEL and the lead
    // bytes C2 (C1 controls), E2 (U+2028, U+2029) and EF (U+FDD0-FDEF,
    // U+FFFE, U+FFFF).
    static constexpr auto kLead = [] {
        std::array<bool, 256> lead{};
        for (uint8_t c : {uint8_t{'<'}, uint8_t{0x7F}, uint8_t{0xC2}, uint8_t{0xE2}, uint8_t{0xEF}}) lead[c] = true;
        return lead;
    }();
    size_t run = 0;  // where the bytes not yet handed on begin
    auto escape = [&](size_t at, size_t len, uint32_t cp) {
        if (at > run) m_out.Write(reinterpret_cast<const char*>(p) + run, at - run);
        const char text[6] = {'\\',         'u', kHex[(cp >> 12) & 15], kHex[(cp >> 8) & 15], kHex[(cp >> 4) & 15],
                              kHex[cp & 15]};
        m_out.Write(text, sizeof text);
        run = at + len;
    };
    size_t end = n;  // what is handed on now; the rest is held
    for (size_t i = 0; i < n;) {
        const uint8_t c = p[i];
        if (!kLead[c]) {
            ++i;
            continue;
        }
        if (c == '<' || c == 0x7F) {
            escape(i, 1, c);
            ++i;
            continue;
        }
        const size_t need = c == 0xC2 ? 2 : 3;
        if (n - i < need && !final) {
            // The rest may complete the character: keep it for the next write.
            m_held.assign(reinterpret_cast<const char*>(p) + i, n - i);
            end = i;
            break;
        }
        uint32_t cp = 0;
        size_t len = n - i >= need ? dz::codec::Utf8SequenceAt(p + i, need, &cp) : 0;
        if (len == need && (Unwanted(cp) || cp == 0x2028 || cp == 0x2029)) {
            escape(i, len, cp);
            i += len;
        } else {
            ++i;
        }
    }
    if (end > run) m_out.Write(reinterpret_cast<const char*>(p) + run, end - run);
}

void StartPage(HtmlWriter& w, std::string_view title, const char* kind, std::string_view up) {
    w.Raw("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n");
    w.Raw(
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'self'; "
        "style-src 'self'; img-src 'self' data:; connect-src 'none'; font-src 'none'; base-uri 'none'; "
        "form-action 'none'\">\n");
    w.Raw("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>").Text(title);
    w.Raw("</title>\n<link rel=\"stylesheet\" href=\"").Raw(up).Raw("report.css\">\n<script src=\"").Raw(up);
    w.Raw("report.js\" defer></script>\n");
    w.Raw("</head><body data-page=\"").Raw(kind).Raw("\">\n");
}

std::string UpToReport(std::string_view page) {
    std::string up;
    for (size_t i = 0; i < page.size(); ++i)
        if (page[i] == '/' && i > 0 && page[i - 1] != '/') up += "../";
    return up;
}

void DataBlock::SamplesString(const std::vector<int16_t>& samples) {
    // The opening quote through the writer, which puts the value in place;
    // the digits and the closing quote after what the writer holds.
    m_json.RawValue("\"", 1, rapidjson::kStringType);
    m_stream.Flush();
    m_script.Flush();
    constexpr size_t kChunk = 3 * 8192;  // samples a piece: a whole number of base64 groups
    std::vector<uint8_t> bytes;
    for (size_t from = 0; from < samples.size(); from += kChunk) {
        const size_t n = std::min(kChunk, samples.size() - from);
        bytes.resize(2 * n);
        for (size_t i = 0; i < n; ++i) {
            const auto v = static_cast<uint16_t>(samples[from + i]);
            bytes[2 * i] = static_cast<uint8_t>(v & 0xFF);
            bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
        const std::string digits = dz::codec::Base64(bytes.data(), bytes.size());
        m_out.Write(digits.data(), digits.size());
    }
    m_out.Write("\"", 1);
}

void DataBlock::Finish() {
    m_stream.Flush();
    m_script.Flush();
}

}  // namespace dz::render
