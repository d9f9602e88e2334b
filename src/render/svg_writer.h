// SVG text gathered in a buffer and handed to a sink in large pieces, with
// every text from a file cleaned as the XML dumps clean it.
#ifndef DOROVODOZ_SRC_RENDER_SVG_WRITER_H
#define DOROVODOZ_SRC_RENDER_SVG_WRITER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "dorovodoz/output/sink.h"
#include "export/chunked_writer.h"
#include "output/xml_text.h"

namespace dz::render {

class SvgWriter : public dz::exports::ChunkedWriter {
public:
    using ChunkedWriter::ChunkedWriter;

    // Markup written as it is.
    SvgWriter& Raw(std::string_view markup) {
        Append(markup);
        return *this;
    }
    // Text from a file, as character data or an attribute value: cleaned to
    // well-formed UTF-8, markup characters and quotes escaped.
    SvgWriter& Text(std::string_view text);
    SvgWriter& Int(long long value) {
        AppendNumber(value);
        return *this;
    }
    // A coordinate with one decimal, enough for a screen and short to write.
    // Values beyond any picture (or not numbers) are pinned, never converted
    // out of range.
    SvgWriter& Coord(double value) {
        if (!(value > -1e9)) value = value < 0 ? -1e9 : 0;
        if (value > 1e9) value = 1e9;
        long long tenths = static_cast<long long>(value * 10 + (value < 0 ? -0.5 : 0.5));
        if (tenths < 0) {
            m_buffer += '-';
            tenths = -tenths;
        }
        AppendNumber(tenths / 10);
        if (tenths % 10 != 0) {
            m_buffer += '.';
            m_buffer += static_cast<char>('0' + tenths % 10);
        }
        return *this;
    }
};

// Text from a file as SvgWriter::Text writes it, for a part that takes
// markup.
inline std::string SvgText(std::string_view text) {
    std::string cleaned, escaped;
    dz::output::AppendText(cleaned, text.data(), text.size(), true);
    escaped.reserve(cleaned.size());
    for (char c : cleaned) {
        if (c == '"')
            escaped += "&quot;";
        else
            escaped += c;
    }
    return escaped;
}

inline SvgWriter& SvgWriter::Text(std::string_view text) { return Raw(SvgText(text)); }

// "#RRGGBB" of three bytes.
inline std::string HexColor(uint8_t r, uint8_t g, uint8_t b) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", r, g, b);
    return text;
}

}  // namespace dz::render

#endif
