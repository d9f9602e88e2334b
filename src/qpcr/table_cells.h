// The cells of the qPCR tables and JSON objects. Numbers are written the
// same whatever the process's locale; a value that is not there leaves its
// cell empty (null in JSON), never "nan".
#ifndef DOROVODOZ_SRC_QPCR_TABLE_CELLS_H
#define DOROVODOZ_SRC_QPCR_TABLE_CELLS_H

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "export/json_writer.h"

namespace dz::qpcr {

// A number with `digits` significant digits, in the shorter of its fixed
// and exponent forms ("1.234e-09", "0.2").
std::string Significant(double value, int digits);
// The shortest text that reads back as the value.
std::string Exact(double value);
// An optional number in a format, empty when absent.
std::string Cell(const std::optional<double>& value, std::string (*format)(double, int), int places);
// A text as a table cell.
std::string TextCell(const std::string& text);

// A number's text as a JSON number, null when empty.
void JsonNumber(dz::exports::JsonWriter& w, const std::string& text);
// A stored text as a JSON string.
void JsonString(dz::exports::JsonWriter& w, const std::string& text);
// Comma-separated flag words as an array of strings.
void JsonWords(dz::exports::JsonWriter& w, const std::string& words);
// The members "ok" and "failure" (null when ok) of a result.
void JsonStatus(dz::exports::JsonWriter& w, bool ok, const std::string& failure);
// The member "notes": the texts as an array.
void JsonNotes(dz::exports::JsonWriter& w, const std::vector<std::string>& notes);

// The members that name a result's curve: run, well, sample, sample_type,
// target and dye.
template <class Well>
void JsonWellIdentity(dz::exports::JsonWriter& w, const Well& c) {
    const std::pair<const char*, const std::string*> members[] = {
        {"run", &c.run},       {"well", &c.well}, {"sample", &c.sample}, {"sample_type", &c.sampleType},
        {"target", &c.target}, {"dye", &c.dye},
    };
    for (const auto& [key, text] : members) {
        w.Key(key);
        JsonString(w, *text);
    }
}

}  // namespace dz::qpcr

#endif
