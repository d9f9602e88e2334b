// What the JSON exports share: a RapidJSON stream into a sink and the
// values RapidJSON does not write the way the exports want.
#ifndef DOROVODOZ_SRC_EXPORT_INCLUDE_JSON_WRITER_H
#define DOROVODOZ_SRC_EXPORT_INCLUDE_JSON_WRITER_H

#include <rapidjson/writer.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "dorovodoz/output/sink.h"

namespace dz::exports {

// A RapidJSON output stream that hands what it is given to a sink in
// chunks of 64 KiB.
class SinkStream {
public:
    using Ch = char;
    explicit SinkStream(COutputSink& out) : m_out(out), m_buffer(kChunk) {}
    void Put(char c) {
        if (m_used == kChunk) Flush();
        m_buffer[m_used++] = c;
    }
    void Flush() {
        if (m_used > 0) m_out.Write(m_buffer.data(), m_used);
        m_used = 0;
    }

private:
    static constexpr size_t kChunk = 64 * 1024;
    COutputSink& m_out;
    std::vector<char> m_buffer;
    size_t m_used = 0;
};

using JsonWriter = rapidjson::Writer<SinkStream>;

template <size_t N>
void Key(JsonWriter& w, const char (&key)[N]) {
    w.Key(key, N - 1);
}

// A UTF-8 text as a JSON string; false when it is longer than a RapidJSON
// string can be (4 GiB), which only a file of more than a gigabyte of text
// in one entry could ask for.
bool Utf8String(JsonWriter& w, std::string_view text);

// A float as the shortest text that reads back as the same float, with
// ".0" added to whole numbers so that every value parses as a real number.
// JSON has no NaN or infinity: those become null, and the value keeps its
// place.
void Float(JsonWriter& w, float v);

}  // namespace dz::exports

#endif
