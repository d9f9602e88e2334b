// Helpers shared by the trace tests: scratch folders, crafted trace files
// written through the library's own writing side, file and stream capture.
#ifndef DZ_TESTS_TRACE_FIXTURES_H
#define DZ_TESTS_TRACE_FIXTURES_H

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

#include "dorovodoz/trace/tdfile.h"

namespace dztest {

// A fresh, empty folder for one test, removed afterwards.
class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("DZ_TEST_TMP");
        std::string root = base && *base ? base : "/tmp";
        ::mkdir(root.c_str(), 0777);
        std::string templ = root + "/dztrace-XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        const char* made = ::mkdtemp(buf.data());
        path_ = made ? made : root;
    }
    ~TempDir() {
        std::string cmd = "rm -rf '" + path_ + "'";
        if (std::system(cmd.c_str()) != 0) {
        }
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline long FileLengthOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

inline bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// True when xmllint accepts the file as well-formed XML.
inline bool XmlParses(const std::string& path) {
    std::string cmd = "xmllint --noout '" + path + "' 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
}

// Fixed clock and file times, so the properties block is reproducible.
constexpr long kFixedTime = 1700000000;  // Tue Nov 14 22:13:20 2023 UTC
constexpr const char* kFixedCtime = "Tue Nov 14 22:13:20 2023";

inline void UseFixedClock() {
    ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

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
        status_ = TDCreateFile(path.c_str(), TD_O_RDWR | TD_O_BINARY, 256, dirExtend, &file_);
        if (status_ == 0 && swapSize != 4) status_ = TDSetSwapSize(file_, swapSize);
    }
    ~TraceBuilder() { Close(); }
    int16_t Close() {
        if (!file_) return 0;
        return RXIFClose(&file_);
    }
    TDFile* file() const { return file_; }
    int16_t status() const { return status_; }

    int16_t Put(const char (&name)[5], int32_t number, int16_t type, int16_t elemSize, int32_t count,
                const void* data, int32_t size) {
        int16_t s = TDPutData(file_, TDTagName(name), number, type, elemSize, count, size, data);
        if (s != 0 && status_ == 0) status_ = s;
        return s;
    }
    int16_t Shorts(const char (&name)[5], int32_t number, std::vector<int16_t> v, int16_t type = TD_TYPE_SHORT) {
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
        return Bytes(name, number, TD_TYPE_PSTRING, std::string(1, static_cast<char>(s.size())) + s);
    }
    int16_t Dates(const char (&name)[5], int32_t number, std::vector<std::array<int, 3>> ymd) {
        std::vector<uint8_t> d;
        for (auto& x : ymd) {
            int16_t y = static_cast<int16_t>(x[0]);
            uint8_t b[2];
            std::memcpy(b, &y, 2);
            d.insert(d.end(), {b[0], b[1], static_cast<uint8_t>(x[1]), static_cast<uint8_t>(x[2])});
        }
        return Put(name, number, TD_TYPE_DATE, 4, static_cast<int32_t>(ymd.size()), d.data(),
                   static_cast<int32_t>(d.size()));
    }

private:
    TDFile* file_ = nullptr;
    int16_t status_ = 0;
};

// Big-endian helpers for hand-made bytes.
inline void Put16(std::string& s, size_t at, uint16_t v) {
    s[at] = static_cast<char>(v >> 8);
    s[at + 1] = static_cast<char>(v);
}
inline void Put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

}  // namespace dztest

#endif
