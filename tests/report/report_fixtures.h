// Helpers of the report and feature-table tests: scratch folders, crafted
// trace files written through the library's writing side, captured output.
#ifndef DZ_TESTS_REPORT_FIXTURES_H
#define DZ_TESTS_REPORT_FIXTURES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

#include "dorovodoz/trace/tdfile.h"

namespace dzreport {

// A fresh, empty folder for one test, removed afterwards.
class TempDir {
public:
    // The root is DZ_TEST_TMP when it is set and not empty, else /tmp. The mkdir result is
    // ignored, so a root that already exists is fine and a configured one that is missing gets
    // created.
    TempDir() {
        const char* base = std::getenv("DZ_TEST_TMP");
        std::string root = base && *base ? base : "/tmp";
        ::mkdir(root.c_str(), 0777);
        std::string templ = root + "/dzreport-XXXXXX";
        // mkdtemp rewrites the trailing XXXXXX in place and creates the folder, so it needs a
        // writable, NUL-terminated copy of the template rather than the string's own buffer.
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        const char* made = ::mkdtemp(buf.data());
        // When mkdtemp fails, path_ falls back to the root itself, so the test's files land
        // directly in the root.
        path_ = made ? made : root;
    }
    ~TempDir() {
        // Single quotes keep a path with spaces as one argument to the shell.
        std::string cmd = "rm -rf '" + path_ + "'";
        // A nonzero status is accepted without any action, so a folder left behind does not fail
        // the test.
        if (std::system(cmd.c_str()) != 0) {
        }
    }
    // Joins with one slash, e.g. dir / "panel.tsv" gives path_ + "/panel.tsv".
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Reads in binary mode, so bytes come back with no newline translation. A file that cannot be
// opened gives an empty string rather than an error.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    // trunc drops the old contents, so a shorter write leaves no tail of the previous bytes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Fixed clock and file times, so the writer's properties are reproducible.
constexpr long kFixedTime = 1700000000;
constexpr const char* kFixedCtime = "Tue Nov 14 22:13:20 2023";

// The overwrite flag 1 replaces any value inherited from the environment. tzset makes the new TZ
// take effect for later time formatting in this process.
inline void UseFixedClock() {
    ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

// Both the access and modification times become kFixedTime. The utime result is not checked.
inline void SetMtime(const std::string& path) {
    struct utimbuf t;
    t.actime = kFixedTime;
    t.modtime = kFixedTime;
    ::utime(path.c_str(), &t);
}

// Big-endian bytes, the way the records of user-defined types are stored.
inline std::string Be16(int v) {
    // The high byte comes first, e.g. Be16(0x1234) gives 0x12 then 0x34. Only the low 16 bits of v
    // count.
    return std::string{static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
}
inline std::string Be32(int32_t v) {
    // v is converted to unsigned before shifting, so negatives split cleanly, e.g. -1 gives four
    // 0xFF bytes. Each char keeps only the low 8 bits of its shift.
    uint32_t u = static_cast<uint32_t>(v);
    return std::string{static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8),
                       static_cast<char>(u)};
}
inline std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    // Each int is cut to one byte, so the list is meant for values 0 to 255.
    for (int v : b) s += static_cast<char>(v);
    return s;
}

// Builds a trace file entry by entry with TDPutData (values in host order).
class TraceBuilder {
public:
    explicit TraceBuilder(const std::string& path, int16_t swapSize = 4) {
        // status_ keeps the first nonzero status. The swap size is only set when creation
        // succeeded and a size other than 4 was asked for.
        status_ = TDCreateFile(path.c_str(), TD_O_RDWR | TD_O_BINARY, 256, 0, &file_);
        if (status_ == 0 && swapSize != 4) status_ = TDSetSwapSize(file_, swapSize);
    }
    ~TraceBuilder() { Close(); }
    // When no file is held, Close returns 0 without calling RXIFClose.
    int16_t Close() { return file_ ? RXIFClose(&file_) : 0; }
    int16_t status() const { return status_; }

    void Put(const char (&name)[5], int32_t number, int16_t type, int16_t elemSize, int32_t count, const void* data,
             int32_t size) {
        // TDPutData takes the byte size before the data pointer, the reverse of Put's own
        // parameter order. Only the first failure is kept; later ones do not overwrite it.
        int16_t s = TDPutData(file_, TDTagName(name), number, type, elemSize, count, size, data);
        if (s != 0 && status_ == 0) status_ = s;
    }
    void Shorts(const char (&name)[5], int32_t number, std::vector<int16_t> v) {
        // count is the number of elements and size is the byte count, 2 per short, e.g. {1, 2, 3}
        // gives count 3 and size 6.
        Put(name, number, TD_TYPE_SHORT, 2, static_cast<int32_t>(v.size()), v.data(),
            static_cast<int32_t>(v.size() * 2));
    }
    void Longs(const char (&name)[5], int32_t number, std::vector<int32_t> v) {
        Put(name, number, TD_TYPE_LONG, 4, static_cast<int32_t>(v.size()), v.data(),
            static_cast<int32_t>(v.size() * 4));
    }
    void Float(const char (&name)[5], int32_t number, float v) { Put(name, number, TD_TYPE_FLOAT, 4, 1, &v, 4); }
    void Raw(const char (&name)[5], int32_t number, int16_t type, const std::string& bytes) {
        Put(name, number, type, 1, static_cast<int32_t>(bytes.size()), bytes.data(),
            static_cast<int32_t>(bytes.size()));
    }
    void Chars(const char (&name)[5], int32_t number, const std::string& s) { Raw(name, number, TD_TYPE_CHAR, s); }
    void PString(const char (&name)[5], int32_t number, const std::string& s) {
        // The length goes into one leading byte, so texts up to 255 bytes fit, e.g. "no channels"
        // is stored as byte 11 followed by the 11 characters.
        Raw(name, number, TD_TYPE_PSTRING, std::string(1, static_cast<char>(s.size())) + s);
    }
    // A record of a user-defined type: stored and read back as is.
    void Record(const char (&name)[5], int32_t number, const std::string& bytes) {
        // The whole record is one element: elemSize is its full length and count is 1. The length
        // is narrowed to int16_t.
        Put(name, number, TD_TYPE_USER, static_cast<int16_t>(bytes.size()), 1, bytes.data(),
            static_cast<int32_t>(bytes.size()));
    }
    void Date(const char (&name)[5], int32_t number, int year, int month, int day) {
        uint8_t d[4];
        int16_t y = static_cast<int16_t>(year);
        // The year's two bytes are copied in host order, unlike the big-endian helpers above.
        // Month and day follow as one byte each.
        std::memcpy(d, &y, 2);
        d[2] = static_cast<uint8_t>(month);
        d[3] = static_cast<uint8_t>(day);
        Put(name, number, TD_TYPE_DATE, 4, 1, d, 4);
    }
    void Time(const char (&name)[5], int32_t number, int h, int m, int s, int hs) {
        // h, m, s and hs each take one byte, in that order.
        uint8_t t[4] = {static_cast<uint8_t>(h), static_cast<uint8_t>(m), static_cast<uint8_t>(s),
                        static_cast<uint8_t>(hs)};
        Put(name, number, TD_TYPE_TIME, 4, 1, t, 4);
    }

private:
    // Null until TDCreateFile fills it, so Close does nothing for a builder whose file was never
    // created.
    TDFile* file_ = nullptr;
    int16_t status_ = 0;
};

}  // namespace dzreport

#endif
