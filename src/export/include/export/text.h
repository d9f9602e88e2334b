// Text conversions shared by the exports.
#ifndef DOROVODOZ_SRC_EXPORT_INCLUDE_TEXT_H
#define DOROVODOZ_SRC_EXPORT_INCLUDE_TEXT_H

#include <string>

namespace dz::exports {

// Windows-1252 bytes as UTF-8 (the five bytes the code page leaves unused
// become U+FFFD).
std::string Utf8FromWindows1252(const std::string& text);

// A text stored in a file as UTF-8, by the rule every output follows: as it
// is when it is valid UTF-8 throughout, else read as Windows-1252.
std::string StoredText(const std::string& text);

// A text fit for one cell of a tab-separated table or one word of a record
// name: tabs, line breaks and other control characters become spaces
// (or, with noSpaces, every blank becomes '_'), the rest is decoded as
// StoredText does.
std::string CellText(const std::string& text, bool noSpaces = false);

// A path as given: its valid UTF-8 sequences as they are, any other byte
// read as Windows-1252, so that the result is valid UTF-8.
std::string PathText(const std::string& path);

// A path for one cell of a tab-separated table or one word of a record
// name: as PathText, but tabs, line breaks and other control characters
// become spaces (with noSpaces, every blank becomes '_'), so that the row
// keeps its columns.
std::string PathCellText(const std::string& path, bool noSpaces = false);

}  // namespace dz::exports

#endif
