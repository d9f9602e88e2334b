/*
 * Formats numbers and texts into the table cells and JSON values of the qPCR outputs. Numbers go
 * through std::to_chars, which ignores the locale. A value that is absent or not finite becomes an
 * empty text, and JsonNumber turns that into null.
 */
#include "table_cells.h"

#include <charconv>
#include <cmath>

#include "export/text.h"

namespace dz::qpcr {

std::string Significant(double value, int digits) {
    if (!std::isfinite(value)) return std::string();
    char text[64];
    // Adding 0.0 turns −0.0 into +0.0, so a negative zero prints as 0.
    auto [end, error] = std::to_chars(text, text + sizeof text, value + 0.0, std::chars_format::general, digits);
    return error == std::errc() ? std::string(text, end) : std::string();
}

std::string Exact(double value) {
    if (!std::isfinite(value)) return std::string();
    char text[64];
    auto [end, error] = std::to_chars(text, text + sizeof text, value + 0.0);
    return error == std::errc() ? std::string(text, end) : std::string();
}

std::string Cell(const std::optional<double>& value, std::string (*format)(double, int), int places) {
    return value ? format(*value, places) : std::string();
}

std::string TextCell(const std::string& text) { return dz::exports::CellText(text); }

void JsonNumber(dz::exports::JsonWriter& w, const std::string& text) {
    // The text is written unquoted, so callers pass only text that a number formatter produced.
    if (text.empty())
        w.Null();
    else
        w.RawValue(text.data(), text.size(), rapidjson::kNumberType);
}

void JsonString(dz::exports::JsonWriter& w, const std::string& text) {
    dz::exports::Utf8String(w, dz::exports::StoredText(text));
}

void JsonWords(dz::exports::JsonWriter& w, const std::string& words) {
    w.StartArray();
    // Splits at each comma; an empty text gives an empty array, and a trailing comma adds no empty
    // word.
    for (size_t at = 0; at < words.size();) {
        size_t comma = words.find(',', at);
        if (comma == std::string::npos) comma = words.size();
        w.String(words.data() + at, static_cast<rapidjson::SizeType>(comma - at));
        at = comma + 1;
    }
    w.EndArray();
}

void JsonStatus(dz::exports::JsonWriter& w, bool ok, const std::string& failure) {
    dz::exports::Key(w, "ok");
    w.Bool(ok);
    dz::exports::Key(w, "failure");
    if (ok)
        w.Null();
    else
        JsonString(w, failure);
}

void JsonNotes(dz::exports::JsonWriter& w, const std::vector<std::string>& notes) {
    dz::exports::Key(w, "notes");
    w.StartArray();
    for (const std::string& n : notes) JsonString(w, n);
    w.EndArray();
}

}  // namespace dz::qpcr
