// Helpers shared by the numerics tests.
#ifndef DZ_TESTS_NUMERICS_SUPPORT_H
#define DZ_TESTS_NUMERICS_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "dorovodoz/numerics/numerics.h"

namespace dz::test {

// True when f throws the numerics dimension error (an int of value -1).
template <class F>
bool ThrowsDimensionError(F&& f) {
    try {
        f();
    } catch (int e) {
        return e == -1;
    } catch (...) {
        return false;
    }
    return false;
}

// Everything written to the FILE* handed to write.
template <class F>
std::string CaptureFile(F&& write) {
    FILE* f = std::tmpfile();
    if (!f) return "<no tmpfile>";
    write(f);
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buf[512];
    std::size_t got = 0;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
    std::fclose(f);
    return text;
}

// Everything written to standard output while write runs.
template <class F>
std::string CaptureStandardOutput(F&& write) {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    write();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// A rows x cols matrix from a row-major list of values.
inline CMatrix MakeMatrix(long rows, long cols, std::initializer_list<float> values) {
    CMatrix m(rows, cols);
    auto it = values.begin();
    for (long i = 1; i <= rows; ++i)
        for (long j = 1; j <= cols; ++j) m[i][j] = it != values.end() ? *it++ : 0.0f;
    return m;
}

// Deterministic values in [-1, 1).
class Lcg {
public:
    explicit Lcg(std::uint32_t seed) : m_state(seed) {}
    float Next() {
        m_state = m_state * 1664525u + 1013904223u;
        return static_cast<float>(m_state >> 8) / static_cast<float>(1u << 23) - 1.0f;
    }

private:
    std::uint32_t m_state;
};

inline CMatrix RandomMatrix(long rows, long cols, std::uint32_t seed) {
    Lcg rng(seed);
    CMatrix m(rows, cols);
    for (long i = 1; i <= rows; ++i)
        for (long j = 1; j <= cols; ++j) m[i][j] = rng.Next();
    return m;
}

}  // namespace dz::test

#endif
