// Turning arbitrary bytes into well-formed UTF-8 XML character data.
#ifndef DOROVODOZ_SRC_OUTPUT_XML_TEXT_H
#define DOROVODOZ_SRC_OUTPUT_XML_TEXT_H

#include <cstddef>
#include <string>

namespace dz::output {

// Appends s[0..n) to out as XML character data: with escapeMarkup, '&', '<'
// and '>' become entity references; control bytes other than TAB, LF and CR
// become '.'. A text that is valid UTF-8 throughout is kept as it is
// (but for the non-characters U+FFFE and U+FFFF, which XML forbids and
// which become '.'); in any other, every byte of 0x80 or above is read as
// Windows-1252 and written as UTF-8 (its five undefined codes become '.').
void AppendText(std::string& out, const char* s, size_t n, bool escapeMarkup);

// True when s[0..n) needs no change from AppendText.
bool IsPlainText(const char* s, size_t n);

}  // namespace dz::output

#endif
