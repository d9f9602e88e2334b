// Helpers shared by the fuzz targets: a property check that aborts, a byte
// reader that yields zeros once the input is used up, an in-memory file
// with a path the readers can open, and a writer whose outputs stay in
// memory with the console silenced.
#ifndef DZ_FUZZ_FUZZ_SUPPORT_H
#define DZ_FUZZ_FUZZ_SUPPORT_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dorovodoz/output/console.h"
#include "dorovodoz/output/output.h"
#include "dorovodoz/output/sink.h"

namespace dz::fuzz {

// A failed property is a crash the fuzzer keeps as an input.
inline void Require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
}

// Reads little-endian values from the input; past its end every value is 0.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool Empty() const { return m_pos >= m_size; }
    size_t Remaining() const { return m_pos < m_size ? m_size - m_pos : 0; }
    uint8_t U8() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
    uint32_t U32() { return static_cast<uint32_t>(U16()) | (static_cast<uint32_t>(U16()) << 16); }
    // n bytes; what the input no longer holds is filled with a counting pattern.
    std::vector<uint8_t> Bytes(size_t n) {
        std::vector<uint8_t> out(n);
        for (size_t i = 0; i < n; ++i) out[i] = m_pos < m_size ? m_data[m_pos++] : static_cast<uint8_t>(i * 7 + 1);
        return out;
    }
    // The rest of the input.
    std::vector<uint8_t> Rest() {
        std::vector<uint8_t> out(m_data + std::min(m_pos, m_size), m_data + m_size);
        m_pos = m_size;
        return out;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// One anonymous in-memory file for the whole run, refilled per input and
// opened by the readers through its /proc path (no disk involved).
class MemoryFile {
public:
    MemoryFile() : m_fd(memfd_create("dz-fuzz", 0)) {
        if (m_fd >= 0) m_path = "/proc/self/fd/" + std::to_string(m_fd);
    }
    ~MemoryFile() {
        if (m_fd >= 0) close(m_fd);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Replaces the content; false when the file could not be written.
    bool Fill(const uint8_t* data, size_t size) {
        if (m_fd < 0 || ftruncate(m_fd, 0) != 0) return false;
        return size == 0 || pwrite(m_fd, data, size, 0) == static_cast<ssize_t>(size);
    }
    const std::string& Path() const { return m_path; }

private:
    int m_fd;
    std::string m_path;
};

// Silences the console (and myprintf) for the whole run.
inline void SilenceConsole() {
    static const bool done = [] {
        DzSetConsoleHandler(DzDiscardConsole, nullptr);
        return true;
    }();
    (void)done;
}

// A writer with text and XML output on, both kept in memory, and the
// console discarded.
class MemoryWriter {
public:
    MemoryWriter(const std::string& source, int verbose, int header, int printChars)
        : m_text(std::make_shared<CMemorySink>()), m_xml(std::make_shared<CMemorySink>()) {
        SilenceConsole();
        m_writer.SetConsoleSink(std::make_shared<CMemorySink>());
        m_writer.SetTextSink(m_text);
        m_writer.SetXMLSink(m_xml);
        m_writer.Init(1, 1, 0, verbose, 0, header, printChars, CString(), CString(), source.c_str());
    }
    // Ends the outputs (the XML root element closed); their text is complete.
    int Close() { return m_writer.Close(); }
    CDORovodozOutput* operator->() { return &m_writer; }
    CDORovodozOutput* get() { return &m_writer; }
    const std::string& Text() const { return m_text->Text(); }
    const std::string& Xml() const { return m_xml->Text(); }

private:
    std::shared_ptr<CMemorySink> m_text;
    std::shared_ptr<CMemorySink> m_xml;
    CDORovodozOutput m_writer;
};

// Occurrences of needle in text.
inline size_t CountOf(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

}  // namespace dz::fuzz

#endif
