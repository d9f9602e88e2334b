// Included ahead of every source by the WebAssembly build, whose standard
// library declares no floating-point std::to_chars or std::from_chars:
// these give the same text as the native ones (platform/float_chars.h).
#ifndef DOROVODOZ_SRC_PLATFORM_STD_FLOAT_CHARS_H
#define DOROVODOZ_SRC_PLATFORM_STD_FLOAT_CHARS_H

#ifdef __cplusplus
#include "float_chars.h"

namespace std {

inline to_chars_result to_chars(char* first, char* last, double value) {
    return dz::platform::FloatToChars(first, last, value);
}
inline to_chars_result to_chars(char* first, char* last, float value) {
    return dz::platform::FloatToChars(first, last, value);
}
inline to_chars_result to_chars(char* first, char* last, double value, chars_format format, int precision) {
    return dz::platform::FloatToChars(first, last, value, format, precision);
}
inline to_chars_result to_chars(char* first, char* last, float value, chars_format format, int precision) {
    return dz::platform::FloatToChars(first, last, value, format, precision);
}
inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format = chars_format::general) {
    return dz::platform::FloatFromChars(first, last, value);
}
inline from_chars_result from_chars(const char* first, const char* last, float& value,
                                    chars_format = chars_format::general) {
    return dz::platform::FloatFromChars(first, last, value);
}

}  // namespace std
#endif

#endif
