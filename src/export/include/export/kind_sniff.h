// Telling an RDML file by its content without reading it as one: the names
// in a zip archive's central directory, and the root element of an XML
// document. Plain byte work with bounded reads, shared by the kind probe
// and the RDML readers.
#ifndef DOROVODOZ_SRC_EXPORT_KIND_SNIFF_H
#define DOROVODOZ_SRC_EXPORT_KIND_SNIFF_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace dz::exports {

inline constexpr char kZipLocalMagic[] = "PK\x03\x04";
inline constexpr char kRdmlMemberName[] = "rdml_data.xml";
// How far into a file the XML sniff reads for the root element.
inline constexpr size_t kXmlSniffBytes = 64 * 1024;
// The largest central directory looked through: an RDML archive holds a
// file or two, so a larger one is no RDML file.
inline constexpr uint64_t kZipDirectoryLimit = 4 << 20;

// Reads n bytes at offset into *out; false when they cannot all be read.
using ByteReader = std::function<bool(uint64_t offset, size_t n, std::string* out)>;

// Whether a zip archive of size bytes, read through read, names member in
// its central directory. The end record is looked for in the last 64 KiB
// and 22 bytes (zip64's too, through its locator); the directory's offset,
// size and entries are checked against the file's size before anything is
// read, and an archive that does not hold together holds nothing.
bool ZipNamesMember(const ByteReader& read, uint64_t size, std::string_view member);
// The same for an archive in memory.
bool ZipBytesNameMember(std::string_view bytes, std::string_view member);

// Whether the text begins an XML document whose root element is "rdml"
// (with or without a prefix): what precedes the root (a byte order mark,
// the XML declaration, comments, processing instructions, a document type
// declaration) is skipped. Text cut off before the root element is not.
bool XmlRootIsRdml(std::string_view text);

// Whether leading bytes may begin XML: '<', white space or a UTF-8 byte
// order mark.
bool MayBeXml(std::string_view leading);

}  // namespace dz::exports

#endif
