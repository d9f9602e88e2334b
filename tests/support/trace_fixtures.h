// Helpers shared by the trace tests: scratch folders, crafted trace files
// written through the library's own writing side, file and stream capture.
#ifndef DZ_TESTS_TRACE_FIXTURES_H
#define DZ_TESTS_TRACE_FIXTURES_H

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dorovodoz/trace/tdfile.h"
#include "support/temp_dir.h"

namespace dz::test {

// Gives -1 when stat fails, so a missing file is told apart from an empty one of length 0.
inline long FileLengthOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// How many times what occurs in text (overlapping occurrences counted).
inline size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // Searching again from one past each hit is what counts overlaps: "aa" occurs twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// True when xmllint accepts the file as well-formed XML.
inline bool XmlParses(const std::string& path) {
    // Standard error is discarded, and any nonzero status from the shell, a missing tool included,
    // counts as not well-formed.
    std::string cmd = "xmllint --noout '" + path + "' 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
}

// Fixed clock and file times, so the properties block is reproducible.
constexpr long kFixedTime = 1700000000;  // Tue Nov 14 22:13:20 2023 UTC
// The same instant as kFixedTime in ctime's layout without its newline; it matches only with TZ at
// UTC, as UseFixedClock sets.
constexpr const char* kFixedCtime = "Tue Nov 14 22:13:20 2023";

// SOURCE_DATE_EPOCH carries the same value as kFixedTime, and tzset makes the process reread TZ at
// once. Both stay set for the rest of the process.
inline void UseFixedClock() {
    ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

// Access and modification times are set alike; a failure of utime is ignored.
inline void SetMtime(const std::string& path) {
    struct utimbuf t;
    t.actime = kFixedTime;
    t.modtime = kFixedTime;
    ::utime(path.c_str(), &t);
}

// Builds a trace file entry by entry with TDPutData.
class TraceBuilder {
public:
    explicit TraceBuilder(const std::string& path, int16_t swapSize = 4, int16_t dirExtend = 0) {
        m_status = TDCreateFile(path.c_str(), TD_O_RDWR | TD_O_BINARY, 256, dirExtend, &m_file);
        // The swap size is set only when it differs from 4, and only after the file was created.
        if (m_status == 0 && swapSize != 4) m_status = TDSetSwapSize(m_file, swapSize);
    }
    ~TraceBuilder() { Close(); }
    // Returns 0 without a call when creation left no file.
    int16_t Close() {
        if (!m_file) return 0;
        return RXIFClose(&m_file);
    }
    TDFile* file() const { return m_file; }
    int16_t status() const { return m_status; }

    int16_t Put(const char (&name)[5], int32_t number, int16_t type, int16_t elemSize, int32_t count, const void* data,
                int32_t size) {
        // TDPutData takes the byte size before the data pointer, the reverse of Put's order. Only
        // the first nonzero status is kept, so status() after many calls shows the earliest
        // failure while each call still returns its own.
        int16_t s = TDPutData(m_file, TDTagName(name), number, type, elemSize, count, size, data);
        if (s != 0 && m_status == 0) m_status = s;
        return s;
    }
    int16_t Shorts(const char (&name)[5], int32_t number, std::vector<int16_t> v, int16_t type = TD_TYPE_SHORT) {
        // Count is the number of elements and size their bytes: three values give count 3 and size
        // 6, taken from memory in host order.
        return Put(name, number, type, 2, static_cast<int32_t>(v.size()), v.data(), static_cast<int32_t>(v.size() * 2));
    }
    int16_t Longs(const char (&name)[5], int32_t number, std::vector<int32_t> v) {
        return Put(name, number, TD_TYPE_LONG, 4, static_cast<int32_t>(v.size()), v.data(),
                   static_cast<int32_t>(v.size() * 4));
    }
    int16_t Floats(const char (&name)[5], int32_t number, std::vector<float> v) {
        return Put(name, number, TD_TYPE_FLOAT, 4, static_cast<int32_t>(v.size()), v.data(),
                   static_cast<int32_t>(v.size() * 4));
    }
    int16_t Bytes(const char (&name)[5], int32_t number, int16_t type, const std::string& bytes) {
        return Put(name, number, type, 1, static_cast<int32_t>(bytes.size()), bytes.data(),
                   static_cast<int32_t>(bytes.size()));
    }
    int16_t PString(const char (&name)[5], int32_t number, const std::string& s) {
        // A leading byte holds the length, so "abc" is written as four bytes with count 4.
        return Bytes(name, number, TD_TYPE_PSTRING, std::string(1, static_cast<char>(s.size())) + s);
    }
    // Float, Raw, Chars, Record, Date and Time drop the returned status; a failure of theirs shows
    // through status().
    void Float(const char (&name)[5], int32_t number, float v) { Floats(name, number, {v}); }
    void Raw(const char (&name)[5], int32_t number, int16_t type, const std::string& bytes) {
        Bytes(name, number, type, bytes);
    }
    void Chars(const char (&name)[5], int32_t number, const std::string& s) { Bytes(name, number, TD_TYPE_CHAR, s); }
    // A record of a user-defined type: stored and read back as is.
    void Record(const char (&name)[5], int32_t number, const std::string& bytes) {
        // The element size is the record's whole length and the count is 1, so the record is one
        // element of that size.
        Put(name, number, TD_TYPE_USER, static_cast<int16_t>(bytes.size()), 1, bytes.data(),
            static_cast<int32_t>(bytes.size()));
    }
    void Date(const char (&name)[5], int32_t number, int year, int month, int day) {
        Dates(name, number, {{year, month, day}});
    }
    void Time(const char (&name)[5], int32_t number, int h, int m, int s, int hs) {
        // Hours, minutes, seconds and hundredths, one byte each.
        uint8_t t[4] = {static_cast<uint8_t>(h), static_cast<uint8_t>(m), static_cast<uint8_t>(s),
                        static_cast<uint8_t>(hs)};
        Put(name, number, TD_TYPE_TIME, 4, 1, t, 4);
    }
    int16_t Dates(const char (&name)[5], int32_t number, std::vector<std::array<int, 3>> ymd) {
        std::vector<uint8_t> d;
        for (auto& x : ymd) {
            // Each date takes four bytes: the year as a 16-bit value copied in host byte order,
            // then month and day one byte each. Two dates give count 2 and size 8.
            int16_t y = static_cast<int16_t>(x[0]);
            uint8_t b[2];
            std::memcpy(b, &y, 2);
            d.insert(d.end(), {b[0], b[1], static_cast<uint8_t>(x[1]), static_cast<uint8_t>(x[2])});
        }
        return Put(name, number, TD_TYPE_DATE, 4, static_cast<int32_t>(ymd.size()), d.data(),
                   static_cast<int32_t>(d.size()));
    }

private:
    TDFile* m_file = nullptr;
    int16_t m_status = 0;
};

// Big-endian helpers for hand-made bytes.
inline void Put16(std::string& s, size_t at, uint16_t v) {
    // The string must already reach at + 1; the bytes overwrite, nothing is appended.
    s[at] = static_cast<char>(v >> 8);
    s[at + 1] = static_cast<char>(v);
}
inline void Put32(std::string& s, size_t at, uint32_t v) {
    // Byte i takes shift 24 - 8i, so 0x01020304 becomes 01 02 03 04 from at onward; s must already
    // hold four bytes there.
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

}  // namespace dz::test

#endif
