// The text conversions of the exports: stored texts (UTF-8 when valid
// throughout, else Windows-1252), table cells and record names, paths kept
// as valid UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "text.h"

namespace dz::test {
namespace {

TEST(ExportText, ConversionsKeepEveryByteReadable) {
    using dz::exports::CellText;
    using dz::exports::PathCellText;
    using dz::exports::PathText;
    using dz::exports::StoredText;
    using dz::exports::Utf8FromWindows1252;
    struct Case {
        std::string in;
        std::string utf8, stored, cell, name, path, pathCell, pathName;
    };
    const Case cases[] = {
        {"plain", "plain", "plain", "plain", "plain", "plain", "plain", "plain"},
        // The euro sign, a curly quote and a gap of the code page.
        {"\x80\x93\x81", "\u20AC\u201C\uFFFD", "\u20AC\u201C\uFFFD", "\u20AC\u201C\uFFFD", "\u20AC\u201C\uFFFD",
         "\u20AC\u201C\uFFFD", "\u20AC\u201C\uFFFD", "\u20AC\u201C\uFFFD"},
        // Latin-1 letters; a text or path valid as UTF-8 stays as it is.
        {"\xE9t\xE9", "\u00E9t\u00E9", "\u00E9t\u00E9", "\u00E9t\u00E9", "\u00E9t\u00E9", "\u00E9t\u00E9",
         "\u00E9t\u00E9", "\u00E9t\u00E9"},
        {"\xC3\xA9", "\u00C3\u00A9", "\u00E9", "\u00E9", "\u00E9", "\u00E9", "\u00E9", "\u00E9"},
        // Blanks and control characters: spaces in a cell, '_' in a name.
        {std::string("a\tb\nc d\0e", 9), std::string("a\tb\nc d\0e", 9), std::string("a\tb\nc d\0e", 9), "a b c d e",
         "a_b_c_d_e", std::string("a\tb\nc d\0e", 9), "a b c d e", "a_b_c_d_e"},
        // A text not valid as UTF-8 throughout is Windows-1252 throughout,
        // a path byte by byte.
        {"\xC3\xA5 \x7F\xC3", "\u00C3\u00A5 \x7F\u00C3", "\u00C3\u00A5 \x7F\u00C3", "\u00C3\u00A5  \u00C3",
         "\u00C3\u00A5__\u00C3", "\u00E5 \x7F\u00C3", "\u00E5  \u00C3", "\u00E5__\u00C3"},
        {"\xC3\xA5\xE5", "\u00C3\u00A5\u00E5", "\u00C3\u00A5\u00E5", "\u00C3\u00A5\u00E5", "\u00C3\u00A5\u00E5",
         "\u00E5\u00E5", "\u00E5\u00E5", "\u00E5\u00E5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8FromWindows1252(c.in), c.utf8) << c.in;
        EXPECT_EQ(StoredText(c.in), c.stored) << c.in;
        EXPECT_EQ(CellText(c.in), c.cell) << c.in;
        EXPECT_EQ(CellText(c.in, true), c.name) << c.in;
        EXPECT_EQ(PathText(c.in), c.path) << c.in;
        EXPECT_EQ(PathCellText(c.in), c.pathCell) << c.in;
        EXPECT_EQ(PathCellText(c.in, true), c.pathName) << c.in;
    }
}

}  // namespace
}  // namespace dz::test
