// Text of floating-point numbers, as std::to_chars and std::from_chars
// write and read them, for standard libraries that lack the floating-point
// overloads (the WebAssembly toolchain's). Built everywhere, so that the
// native tests can hold it to the native standard library.
#ifndef DOROVODOZ_SRC_PLATFORM_FLOAT_CHARS_H
#define DOROVODOZ_SRC_PLATFORM_FLOAT_CHARS_H

#include <charconv>

namespace dz::platform {

// The shortest text that reads back as value: fixed or scientific,
// whichever is shorter (fixed on a tie).
std::to_chars_result FloatToChars(char* first, char* last, double value);
std::to_chars_result FloatToChars(char* first, char* last, float value);
// As printf's %.<precision>f, %.<precision>e or %.<precision>g.
std::to_chars_result FloatToChars(char* first, char* last, double value, std::chars_format format, int precision);
std::to_chars_result FloatToChars(char* first, char* last, float value, std::chars_format format, int precision);

// A decimal number (an optional '-', digits with an optional point, an
// optional exponent) or inf, infinity, nan, nan(chars), without leading
// blanks or '+'. Out of range leaves value unchanged.
std::from_chars_result FloatFromChars(const char* first, const char* last, double& value);
std::from_chars_result FloatFromChars(const char* first, const char* last, float& value);

}  // namespace dz::platform

#endif
