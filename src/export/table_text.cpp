/*
 * Numbers become fixed-point cell text, non-finite values become empty cells, and rows are written
 * as tab-separated lines to an output sink.
 */
#include "export/table_text.h"

#include <charconv>
#include <cmath>

namespace dz::exports {

std::string FixedText(double value, int decimals) {
    // NaN and infinity give an empty cell.
    if (!std::isfinite(value)) return std::string();
    // Rounded first, so that what rounds to zero is "0.00", not "-0.00".
    const double scale = std::pow(10.0, decimals);
    // Adding 0.0 turns a negative zero into positive zero. For example, -0.004 at 2 decimals
    // rounds to -0.0 and prints as "0.00".
    if (std::fabs(value) < 1e15) value = std::round(value * scale) / scale + 0.0;
    char text[400];
    auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    // If to_chars fails, the cell is empty rather than holding partial text.
    return error == std::errc() ? std::string(text, end) : std::string();
}

void WriteTableRow(COutputSink& out, std::initializer_list<std::string> cells) {
    std::string line;
    bool first = true;
    for (const std::string& c : cells) {
        if (!first) line += '\t';
        line += c;
        first = false;
    }
    line += '\n';
    out.Write(line.data(), line.size());
}

}  // namespace dz::exports
