/*
 * Writes texts and floats for the JSON exports: a text longer than RapidJSON's length type can
 * count is refused with false, and a float that is not finite becomes null.
 */
#include "json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace dz::exports {

bool Utf8String(JsonWriter& w, std::string_view text) {
    if (text.size() > std::numeric_limits<rapidjson::SizeType>::max()) return false;
    w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    return true;
}

void Float(JsonWriter& w, float v) {
    if (!std::isfinite(v)) {
        w.Null();
        return;
    }
    char text[40];
    // Two bytes stay free for ".0", so 3.0f, printed as "3", is written as "3.0" and still reads
    // as a float.
    char* end = std::to_chars(text, text + sizeof text - 2, v).ptr;
    if (std::find_if(text, end, [](char c) { return c == '.' || c == 'e'; }) == end) {
        *end++ = '.';
        *end++ = '0';
    }
    w.RawValue(text, static_cast<size_t>(end - text), rapidjson::kNumberType);
}

}  // namespace dz::exports
