// Helpers of the report and feature-table tests: scratch folders, crafted
// trace files written through the library's writing side, captured output.
#ifndef DZ_TESTS_REPORT_FIXTURES_H
#define DZ_TESTS_REPORT_FIXTURES_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/trace_fixtures.h"

namespace dzreport {

using dztest::kFixedCtime;
using dztest::kFixedTime;
using dztest::ReadFile;
using dztest::SetMtime;
using dztest::TempDir;
using dztest::UseFixedClock;
using dztest::WriteFile;

// Big-endian bytes, the way the records of user-defined types are stored.
inline std::string Be16(int v) {
    return std::string{static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
}
inline std::string Be32(int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    return std::string{static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8),
                       static_cast<char>(u)};
}
inline std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s += static_cast<char>(v);
    return s;
}

// The trace tests' builder, with the few entry kinds the reports need.
class TraceBuilder : public dztest::TraceBuilder {
public:
    explicit TraceBuilder(const std::string& path, int16_t swapSize = 4) : dztest::TraceBuilder(path, swapSize) {}

    void Float(const char (&name)[5], int32_t number, float v) { Floats(name, number, {v}); }
    void Raw(const char (&name)[5], int32_t number, int16_t type, const std::string& bytes) {
        Bytes(name, number, type, bytes);
    }
    void Chars(const char (&name)[5], int32_t number, const std::string& s) { Bytes(name, number, TD_TYPE_CHAR, s); }
    // A record of a user-defined type: stored and read back as is.
    void Record(const char (&name)[5], int32_t number, const std::string& bytes) {
        Put(name, number, TD_TYPE_USER, static_cast<int16_t>(bytes.size()), 1, bytes.data(),
            static_cast<int32_t>(bytes.size()));
    }
    void Date(const char (&name)[5], int32_t number, int year, int month, int day) {
        Dates(name, number, {{year, month, day}});
    }
    void Time(const char (&name)[5], int32_t number, int h, int m, int s, int hs) {
        uint8_t t[4] = {static_cast<uint8_t>(h), static_cast<uint8_t>(m), static_cast<uint8_t>(s),
                        static_cast<uint8_t>(hs)};
        Put(name, number, TD_TYPE_TIME, 4, 1, t, 4);
    }
};

}  // namespace dzreport

#endif
