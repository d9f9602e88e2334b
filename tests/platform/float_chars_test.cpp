// The fallback floating-point text functions against the native standard
// library's std::to_chars and std::from_chars, over tricky values and many
// random bit patterns.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "platform/float_chars.h"

namespace {

// Formats with the standard library's shortest form. A failure becomes the text "error", so
// Fallback's failures must match as well as its digits.
template <typename T>
std::string Native(T value) {
    char text[64];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : "error";
}

// Same as Native but through FloatToChars.
template <typename T>
std::string Fallback(T value) {
    char text[64];
    auto [end, ec] = dz::platform::FloatToChars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : "error";
}

// The precision overloads use a 512-byte buffer because fixed notation of large values with many
// digits runs long.
template <typename T>
std::string Native(T value, std::chars_format format, int precision) {
    char text[512];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value, format, precision);
    return ec == std::errc() ? std::string(text, end) : "error";
}

template <typename T>
std::string Fallback(T value, std::chars_format format, int precision) {
    char text[512];
    auto [end, ec] = dz::platform::FloatToChars(text, text + sizeof text, value, format, precision);
    return ec == std::errc() ? std::string(text, end) : "error";
}

const double kInf = std::numeric_limits<double>::infinity();

// These values sit on formatting edges: simple decimal fractions, powers of ten around the switch
// between fixed and exponent forms, powers of two, subnormal and extreme magnitudes, and
// infinities and NaNs of both signs.
const double kTrickyDoubles[] = {
    0.0,
    -0.0,
    1.0,
    -1.0,
    0.1,
    0.2,
    0.3,
    1.0 / 3,
    2.0 / 3,
    10.0,
    100.0,
    1e4,
    1e5,
    12345.0,
    123456.0,
    1e15,
    1e16,
    1e17,
    1e21,
    1e22,
    1e23,
    9007199254740992.0,
    9007199254740993.0,
    123456789012345680000.0,
    12300000000000001048576.0,
    1.5e-3,
    1e-4,
    1.2e-4,
    1e-5,
    0.001,
    5e-324,
    2.2250738585072014e-308,
    2.2250738585072009e-308,
    1.7976931348623157e308,
    4.9406564584124654e-324,
    9.5367431640625e-07,
    0x1p-1022,
    0x1p1023,
    0x1p-1074,
    0x1p60,
    0x1p63,
    0x1p64,
    0x1p-10,
    0x1p-100,
    8.41e21,
    2.5,
    0.5,
    1234.5678,
    -273.15,
    3.141592653589793,
    2.718281828459045,
    1e100,
    1e-100,
    1e300,
    1e-300,
    299792458.0,
    6.02214076e23,
    kInf,
    -kInf,
    std::numeric_limits<double>::quiet_NaN(),
    -std::numeric_limits<double>::quiet_NaN(),
};

const float kTrickyFloats[] = {
    0.0f,     -0.0f,       1.0f,        0.1f,        0.2f,   0.3f,        1.0f / 3,     3.4028235e38f, 1.17549435e-38f,
    1.4e-45f, 16777216.0f, 16777217.0f, 1e10f,       1e-10f, 123456.0f,   1234567.0f,   12345678.0f,   0x1p-126f,
    0x1p127f, 0x1p-149f,   0x1p30f,     8.589973e9f, 2.5f,   3.14159265f, 9.999999e-5f, 7.038531e-26f,
};

TEST(FloatChars, ShortestMatchesNativeOnTrickyValues) {
    for (double value : kTrickyDoubles) {
        EXPECT_EQ(Fallback(value), Native(value)) << value;
        // Each double is also narrowed to float, so the double list doubles as a second float
        // list.
        EXPECT_EQ(Fallback(static_cast<float>(value)), Native(static_cast<float>(value))) << value;
    }
    for (float value : kTrickyFloats) EXPECT_EQ(Fallback(value), Native(value)) << value;
}

TEST(FloatChars, ShortestMatchesNativeOnRandomBits) {
    // The fixed seed makes every run test the same 50000 patterns, so a failure can be reproduced.
    // ASSERT stops at the first mismatch and prints it in hex float form.
    std::mt19937_64 random(20261213);
    std::uniform_real_distribution<double> measure(-5000.0, 5000.0);
    for (int i = 0; i < 50000; ++i) {
        // Raw 64-bit patterns reach every class of double, including NaNs with payloads,
        // infinities and subnormals.
        uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        ASSERT_EQ(Fallback(value), Native(value)) << std::hexfloat << value;
        // The float takes bits 11 to 42 of the same pattern.
        uint32_t bits32 = static_cast<uint32_t>(bits >> 11);
        float single;
        std::memcpy(&single, &bits32, sizeof single);
        ASSERT_EQ(Fallback(single), Native(single)) << std::hexfloat << single;
        // Values like the measurements the library writes.
        double reading = measure(random);
        ASSERT_EQ(Fallback(reading), Native(reading)) << std::hexfloat << reading;
        ASSERT_EQ(Fallback(static_cast<float>(reading)), Native(static_cast<float>(reading)));
    }
}

TEST(FloatChars, PrecisionFormsMatchNative) {
    const struct {
        std::chars_format format;
        int precision;
    } cases[] = {
        {std::chars_format::fixed, 0},   {std::chars_format::fixed, 2},      {std::chars_format::fixed, 6},
        {std::chars_format::fixed, 17},  {std::chars_format::general, 1},    {std::chars_format::general, 4},
        {std::chars_format::general, 6}, {std::chars_format::general, 17},   {std::chars_format::scientific, 3},
        {std::chars_format::hex, 4},     {std::chars_format::scientific, 0},
    };
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> measure(-1e6, 1e6);
    for (const auto& c : cases) {
        for (double value : kTrickyDoubles) {
            if (c.format == std::chars_format::fixed && std::fabs(value) > 1e200) continue;  // wider than the buffer
            EXPECT_EQ(Fallback(value, c.format, c.precision), Native(value, c.format, c.precision)) << value;
        }
        for (int i = 0; i < 20000; ++i) {
            // The reading is scaled by 10 to a power from -6 to 5, since random() % 12 gives 0 to
            // 11 and 6 is subtracted. Magnitudes therefore run up to about 1e11.
            double value = measure(random) * std::pow(10.0, static_cast<int>(random() % 12) - 6);
            ASSERT_EQ(Fallback(value, c.format, c.precision), Native(value, c.format, c.precision)) << value;
            float single = static_cast<float>(value);
            // The same value narrowed to float is checked with the same format and precision.
            ASSERT_EQ(Fallback(single, c.format, c.precision), Native(single, c.format, c.precision)) << value;
        }
    }
}

TEST(FloatChars, TooSmallBufferFails) {
    // Four characters fit none of these shortest forms: 123456, 0.125, -1e-300 and 1e-07 need 6,
    // 5, 7 and 5. Both functions must therefore report value_too_large.
    char text[4];
    for (double value : {123456.0, 0.125, -1e-300, 1e-7}) {
        auto native = std::to_chars(text, text + sizeof text, value);
        auto fallback = dz::platform::FloatToChars(text, text + sizeof text, value);
        EXPECT_EQ(fallback.ec, native.ec) << value;
        EXPECT_EQ(fallback.ec, std::errc::value_too_large) << value;
    }
}

TEST(FloatChars, ReadingMatchesNative) {
    // The inputs cover partial matches such as 1e and 12abc, and forms from_chars rejects: +1, a
    // leading space, empty text, a lone sign or a lone dot. They also include special words, hex
    // text read only up to the x, overflow, underflow and long digit strings.
    const char* texts[] = {
        "0",
        "-0",
        "1",
        "1.5",
        ".5",
        "5.",
        "-.5e3",
        "1e",
        "1e+",
        "1e-2x",
        "12abc",
        "+1",
        " 1",
        "",
        "-",
        ".",
        "e5",
        "inf",
        "-INF",
        "Infinity",
        "infinit",
        "nan",
        "NaN(12_ab)",
        "nan(",
        "1e400",
        "-1e400",
        "1e-400",
        "4e-324",
        "2.4703282292062328e-324",
        "0x1p3",
        "0.000000000000000000000000000001",
        "123456789012345678901234567890",
        "3.4028236e38",
        "1e-46",
        "00012.50",
    };
    for (const char* text : texts) {
        const char* end = text + std::strlen(text);
        // Both outputs start at -7, so the test also checks that a failed parse leaves the value
        // untouched in the same way.
        double native = -7, fallback = -7;
        auto n = std::from_chars(text, end, native);
        auto f = dz::platform::FloatFromChars(text, end, fallback);
        // Consumed length, error code and value must all agree. The value is compared as formatted
        // text, so NaNs, which never compare equal, and signed zeros still match exactly.
        EXPECT_EQ(f.ptr - text, n.ptr - text) << text;
        EXPECT_EQ(f.ec, n.ec) << text;
        EXPECT_EQ(Native(fallback), Native(native)) << text;
        float native32 = -7, fallback32 = -7;
        auto n32 = std::from_chars(text, end, native32);
        auto f32 = dz::platform::FloatFromChars(text, end, fallback32);
        EXPECT_EQ(f32.ptr - text, n32.ptr - text) << text;
        EXPECT_EQ(f32.ec, n32.ec) << text;
        EXPECT_EQ(Native(fallback32), Native(native32)) << text;
    }
}

}  // namespace
