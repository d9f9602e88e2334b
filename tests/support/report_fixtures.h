// Helpers of the report and feature-table tests: the byte layout of the
// records they store (the trace fixtures do the rest).
#ifndef DZ_TESTS_REPORT_FIXTURES_H
#define DZ_TESTS_REPORT_FIXTURES_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/trace_fixtures.h"

namespace dz::test {

// Big-endian bytes, the way the records of user-defined types are stored.
inline std::string Be16(int v) { return std::string{static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)}; }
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

}  // namespace dz::test

#endif
