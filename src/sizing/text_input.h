// The small text files sizing reads (size standards, bin panels): whole
// reading with a cap, lines, cells and numbers, and user text in messages.
#ifndef DOROVODOZ_SRC_SIZING_TEXT_INPUT_H
#define DOROVODOZ_SRC_SIZING_TEXT_INPUT_H

#include <string>
#include <string_view>
#include <vector>

namespace dz::sizing {

// Larger files are refused: a size standard or a panel is a few kilobytes.
constexpr size_t kMaxTextFile = 4 << 20;
// A longer ladder is refused: matching costs grow with its square.
constexpr size_t kMaxLadderFragments = 200;

// The file's bytes; false with *failure in plain words ("no such file",
// "larger than 4 MiB, not a ...") when it cannot be read whole.
bool ReadTextFile(const std::string& path, const char* what, std::string* text, std::string* failure);

// The lines of a text (ended by LF, CR LF or CR), a leading UTF-8 byte
// order mark dropped.
std::vector<std::string_view> SplitLines(std::string_view text);
// The text between separators (tab for a panel's cells).
std::vector<std::string_view> SplitCells(std::string_view line, char separator);
// Without spaces and tabs at either end.
std::string_view Trim(std::string_view text);

// A decimal number making up the whole text ("35", "139.5", "1e2"); false
// for anything else, infinities and NaN included.
bool ParseNumber(std::string_view text, double* value);

// A piece of user text for a message: quoted, cut to 40 bytes, control
// characters as spaces, and valid UTF-8 whatever its bytes.
std::string Quote(std::string_view text);
// Any bytes as valid UTF-8 on one line: valid sequences as they are, other
// bytes read as Windows-1252, control characters as spaces.
std::string PlainText(std::string_view text);
// A number as the shortest text that reads back as it ("35", "139.5").
std::string NumberText(double value);
// "0.9996 is below 1.00": floor with as many decimals as it needs (two at
// least), value with as many more as show it below floor.
std::string BelowText(double value, double floor);

}  // namespace dz::sizing

#endif
