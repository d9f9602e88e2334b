/*
 * Reads the small text inputs of sizing, takes them apart and formats numbers and user text for
 * messages. ReadTextFile loads a whole file under the kMaxTextFile cap. SplitLines, Trim and
 * SplitCells then return views into the caller's text, so that text must outlive them, and
 * ParseNumber reads each value. PlainText, Quote, NumberText and BelowText build message text with
 * std::to_chars and std::from_chars, which ignore the locale.
 */
#include "text_input.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "dorovodoz/common/status.h"
#include "export/text.h"

namespace dz::sizing {

// fstat catches a directory, which fopen may open without error.
bool ReadTextFile(const std::string& path, const char* what, std::string* text, std::string* failure) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *failure = DzStatusText(errno);
        return false;
    }
    struct stat st;
    if (::fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        *failure = DzStatusText(EISDIR);
        return false;
    }
    text->clear();
    char buffer[64 * 1024];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        // The cap is tested before appending, so a file of exactly 4 MiB is still read.
        if (text->size() + got > kMaxTextFile) {
            std::fclose(f);
            *failure = std::string("larger than 4 MiB, not ") + what;
            return false;
        }
        text->append(buffer, got);
    }
    bool bad = std::ferror(f) != 0;
    // errno is saved before fclose can change it; EIO is reported when the read set none.
    int error = errno;
    std::fclose(f);
    if (bad) *failure = DzStatusText(error ? error : EIO);
    return !bad;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
    // "a\r\nb\rc\n" gives a, b and c: CR LF counts as one end, and a final end adds no empty line,
    // while "a\n\nb" keeps the empty middle line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

std::vector<std::string_view> SplitCells(std::string_view line, char separator) {
    std::vector<std::string_view> cells;
    size_t start = 0;
    // Letting i reach size closes the last cell: "a\t\tb" gives a, an empty cell and b, and an
    // empty line gives one empty cell.
    for (size_t i = 0; i <= line.size(); ++i) {
        if (i < line.size() && line[i] != separator) continue;
        cells.push_back(line.substr(start, i - start));
        start = i + 1;
    }
    return cells;
}

std::string_view Trim(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    return text.substr(b, e - b);
}

bool ParseNumber(std::string_view text, double* value) {
    if (text.empty()) return false;
    double v = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars accepts no leading space or plus sign, and fails out of double range.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

std::string Quote(std::string_view text) {
    std::string cut(text.substr(0, 40));
    std::string quoted = "\"" + PlainText(cut) + "\"";
    if (text.size() > 40) quoted += "...";
    return quoted;
}

std::string PlainText(std::string_view text) { return dz::exports::PathCellText(std::string(text)); }

std::string NumberText(double value) {
    char text[32];
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::string("0");
}

std::string BelowText(double value, double floor) {
    auto text = [](double v, int decimals) {
        char buffer[400];
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
        return error == std::errc() ? std::string(buffer, end) : std::string();
    };
    auto read = [](const std::string& t) {
        double v = std::nan("");
        std::from_chars(t.data(), t.data() + t.size(), v);
        return v;
    };
    // Rounding keeps the order, so some number of decimals shows the value
    // below the floor when it is.
    int f = 2;
    while (f < 17 && read(text(floor, f)) != floor) ++f;
    int v = f;
    while (v < 17 && !(read(text(value, v)) < floor)) ++v;
    return text(value, v) + " is below " + text(floor, f);
}

}  // namespace dz::sizing
