// Text gathered in a buffer and handed to a sink in large pieces, so that
// a sink sees few writes however small the pieces appended. The table and
// picture writers build on it.
#ifndef DOROVODOZ_SRC_EXPORT_CHUNKED_WRITER_H
#define DOROVODOZ_SRC_EXPORT_CHUNKED_WRITER_H

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

#include "dorovodoz/output/sink.h"

namespace dz::exports {

class ChunkedWriter {
public:
    explicit ChunkedWriter(COutputSink& sink) : m_sink(sink) { m_buffer.reserve(kChunk + 1024); }
    ~ChunkedWriter() { Flush(); }
    ChunkedWriter(const ChunkedWriter&) = delete;
    ChunkedWriter& operator=(const ChunkedWriter&) = delete;

    void Flush() {
        if (!m_buffer.empty()) m_sink.Write(m_buffer.data(), m_buffer.size());
        m_buffer.clear();
    }

protected:
    void Append(std::string_view text) {
        m_buffer.append(text);
        Spill();
    }
    // An integer in decimal.
    template <typename T>
    void AppendNumber(T value) {
        char digits[32];
        auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
        (void)ec;  // 32 characters hold every value of the integer types
        m_buffer.append(digits, end);
    }
    // Hands the buffer to the sink once it holds a chunk.
    void Spill() {
        if (m_buffer.size() >= kChunk) Flush();
    }
    std::string m_buffer;

private:
    static constexpr size_t kChunk = 1 << 16;
    COutputSink& m_sink;
};

}  // namespace dz::exports

#endif
