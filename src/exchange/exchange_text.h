// Texts between plate documents (Windows-1252 bytes) and the exchange
// formats (UTF-8, XML).
#ifndef DOROVODOZ_SRC_EXCHANGE_EXCHANGE_TEXT_H
#define DOROVODOZ_SRC_EXCHANGE_EXCHANGE_TEXT_H

#include <string>

namespace dz::exchange {

// A text stored in a plate document as UTF-8 that XML 1.0 can carry: as it
// is when it is valid UTF-8 throughout, else read as Windows-1252; the
// bytes the code page leaves undefined, the control characters XML forbids
// (all below 0x20 but tab, line feed and carriage return) and U+FFFE and
// U+FFFF become U+FFFD.
std::string XmlCharacters(const std::string& stored);

// UTF-8 text (a byte that is no part of valid UTF-8 read as Windows-1252)
// that XML 1.0 can carry: forbidden characters become U+FFFD.
std::string XmlSafe(const std::string& utf8);

// Appends UTF-8 text to out with '&', '<' and '>' escaped, and in an
// attribute value (quoted with '"') also '"', and tab, line feed and
// carriage return as character references, which a reader would otherwise
// turn into spaces. A carriage return in element text is a reference too.
void AppendEscaped(std::string& out, const std::string& utf8, bool attribute);

// Whether text is valid UTF-8 throughout.
bool IsUtf8(const std::string& text);

// UTF-8 text as Windows-1252 bytes: true when every character has a byte;
// a character without one becomes '?' (and the result is false). Bytes
// that are no valid UTF-8 count as Windows-1252 already.
bool Cp1252FromUtf8(const std::string& utf8, std::string* cp1252);

// A text for a message, in quotes: Windows-1252 bytes shown as UTF-8, with
// control characters as spaces.
std::string Quoted(const std::string& cp1252);

// text with the ASCII blanks at both ends taken off.
std::string Trimmed(const std::string& text);

// text in ASCII lower case.
std::string Lower(std::string text);

}  // namespace dz::exchange

#endif
