// HTML text gathered in a buffer and handed to a sink in large pieces, every
// text from a file escaped for its place: character data and attribute
// values as entities, the JSON of a data block with nothing that could end
// the block.
#ifndef DOROVODOZ_SRC_RENDER_HTML_WRITER_H
#define DOROVODOZ_SRC_RENDER_HTML_WRITER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dorovodoz/output/sink.h"
#include "export/chunked_writer.h"
#include "export/json_writer.h"

namespace dz::render {

// Appends text as HTML character data or a quoted attribute value: a text
// valid as UTF-8 throughout is kept, in any other every byte of 0x80 or
// above is read as Windows-1252; '&', '<', '>', '"'
// and '\'' become character references; tabs and line breaks become
// spaces, other control characters and non-characters U+FFFD.
void AppendHtmlText(std::string& out, std::string_view text);

class HtmlWriter : public dz::exports::ChunkedWriter {
public:
    using ChunkedWriter::ChunkedWriter;

    // Markup written as it is.
    HtmlWriter& Raw(std::string_view markup) {
        Append(markup);
        return *this;
    }
    // Text from a file or the command line, escaped (see AppendHtmlText).
    HtmlWriter& Text(std::string_view text) {
        AppendHtmlText(m_buffer, text);
        Spill();
        return *this;
    }
    HtmlWriter& Int(long long value) {
        AppendNumber(value);
        return *this;
    }
};

// Passes JSON on to a sink for a <script type="application/json"> block:
// every '<' as \u003c, so that neither "</script" nor "<!--" can appear,
// and the characters that HTML parsers object to (DEL, the C1 controls,
// U+2028, U+2029, U+FFFE and U+FFFF) as \u escapes. Outside strings JSON
// holds none of them, so the text parses as the same JSON.
class ScriptDataSink : public COutputSink {
public:
    explicit ScriptDataSink(COutputSink& out) : m_out(out) {}
    ~ScriptDataSink() override;

    void Write(const char* data, size_t n) override;
    // Hands on the bytes held back at the end of the last write (the start
    // of a character that may need escaping).
    int Flush() override;

private:
    void Escape(const uint8_t* data, size_t n, bool final);
    COutputSink& m_out;
    std::string m_held;  // at most two bytes
};

// The start of a page up to its first text: the document type, the
// security policy (the shared script and style sheet only, images of the
// page itself), the title, and the body marked with the kind of page
// ("index", "trace", "plate" or "qpcr"). title is escaped; up leads from the
// page's folder to the report folder ("", "../", ...).
void StartPage(HtmlWriter& w, std::string_view title, const char* kind, std::string_view up = {});

// The way up from a page of the report folder ("r1/A01.fsa.html") to the
// folder itself: "../" for each folder of its name.
std::string UpToReport(std::string_view page);

// The JSON of a page's data block as it is written: through the JSON writer
// and the escaping of ScriptDataSink, but for long runs of base64, whose
// digits need no escape, which go straight to the page.
class DataBlock {
public:
    explicit DataBlock(COutputSink& out) : m_out(out), m_script(out), m_stream(m_script), m_json(m_stream) {}

    dz::exports::JsonWriter& Json() { return m_json; }
    // A string value: the base64 of the samples as little-endian 16-bit
    // values.
    void SamplesString(const std::vector<int16_t>& samples);
    // Hands on what is still held; the block is then complete.
    void Finish();

private:
    COutputSink& m_out;
    ScriptDataSink m_script;
    dz::exports::SinkStream m_stream;
    dz::exports::JsonWriter m_json;
};

// The data block and the end of the page: write(DataBlock&) writes the
// block's JSON.
template <class Write>
void EndPage(HtmlWriter& w, COutputSink& out, Write write) {
    w.Raw("<script type=\"application/json\" id=\"dz-data\">");
    w.Flush();
    {
        DataBlock block(out);
        write(block);
        block.Finish();
    }
    w.Raw("</script>\n</body></html>\n");
    w.Flush();
}

}  // namespace dz::render

#endif
