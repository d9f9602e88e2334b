// Telling an RDML file by its content: the names in a zip archive's central
// directory, however the directory is broken, and the root element of XML.
#include "export/kind_sniff.h"

#include <gtest/gtest.h>

#include <string>

#include "support/zip_bytes.h"

namespace dz::test {
namespace {

// The archive with a zip64 end record and locator before its end record,
// whose numbers then say "see zip64".
std::string Zip64(const ZipBytes& zip, uint64_t recordOffsetDelta = 0) {
    // Keeps the local entry and the central directory but drops the classic end record. The zip64
    // record, the locator and a new end record take its place, in that order.
    std::string bytes = zip.bytes.substr(0, zip.endAt);
    // The zip64 record starts where the old end record stood, and the locator names this offset.
    // recordOffsetDelta moves that pointer: adding 1000 points it beyond the end of the file, and
    // -100, wrapped round as a uint64_t, lands 100 bytes before the record.
    const uint64_t recordAt = bytes.size();
    // The directory runs from directoryAt up to the end record, so its size is the difference of
    // the two. The entry count is fixed at 1, which fits the one-member archive the tests pass in.
    const uint64_t entries = 1, size = zip.endAt - zip.directoryAt;
    bytes += std::string("PK\x06\x06", 4);
    PutLe(bytes, 44, 8);  // the record's size after this field
    // The version made by and the version needed come first, then two four-byte disk numbers, the
    // two entry counts, and the directory's size and offset. That makes 2+2+4+4+8+8+8+8 = 44
    // bytes, the size written above.
    PutLe(bytes, 45, 2);
    PutLe(bytes, 45, 2);
    PutLe(bytes, 0, 4);
    PutLe(bytes, 0, 4);
    PutLe(bytes, entries, 8);
    PutLe(bytes, entries, 8);
    PutLe(bytes, size, 8);
    PutLe(bytes, zip.directoryAt, 8);
    // The locator holds the disk with the zip64 record, that record's offset and a total of one
    // disk.
    bytes += std::string("PK\x06\x07", 4);
    PutLe(bytes, 0, 4);
    PutLe(bytes, recordAt + recordOffsetDelta, 8);
    PutLe(bytes, 1, 4);
    // This classic end record puts the largest values in its entry counts, directory size and
    // directory offset, which send a reader to the zip64 record. Its first four-byte zero covers
    // both two-byte disk numbers.
    bytes += std::string("PK\x05\x06", 4);
    PutLe(bytes, 0, 4);
    PutLe(bytes, 0xFFFF, 2);
    PutLe(bytes, 0xFFFF, 2);
    PutLe(bytes, 0xFFFFFFFF, 4);
    PutLe(bytes, 0xFFFFFFFF, 4);
    PutLe(bytes, 0, 2);
    return bytes;
}

TEST(KindSniff, ZipCentralDirectory) {
    const ZipBytes rdml = StoredZip({{"rdml_data.xml", "<rdml/>"}});
    const ZipBytes two = StoredZip({{"mimetype", "x"}, {"rdml_data.xml", "<rdml/>"}});
    const ZipBytes other = StoredZip({{"content.xml", "<rdml/>"}});
    const ZipBytes nested = StoredZip({{"data/rdml_data.xml", "<rdml/>"}});
    // These are the offsets patched below. In the end record, 10 is the total entry count, 12 the
    // directory size, 16 the directory offset and 20 the comment length. In a directory entry, 28
    // is the name length and 30 the extra field length.
    const size_t end = rdml.endAt, dir = rdml.directoryAt;
    std::string commented = rdml.bytes;
    // Writes 5 into the two-byte comment length and appends five bytes, so the comment ends
    // exactly at the end of the file. The case that writes 100 claims more bytes than follow.
    commented = Patched(commented, end + 20, 5, 2) + "hello";
    const struct {
        const char* name;
        std::string bytes;
        bool holds;
    } cases[] = {
        {"the member", rdml.bytes, true},
        {"the second member", two.bytes, true},
        {"a comment after the end record", commented, true},
        {"zip64 end record", Zip64(rdml), true},
        {"another member", other.bytes, false},
        {"the name in a folder", nested.bytes, false},
        {"empty", "", false},
        {"cut before the end record", rdml.bytes.substr(0, end + 10), false},
        {"cut in the directory", rdml.bytes.substr(0, dir + 10) + rdml.bytes.substr(end), false},
        {"a comment longer than the file", Patched(rdml.bytes, end + 20, 100, 2), false},
        {"more entries than the directory holds", Patched(rdml.bytes, end + 10, 2, 2), false},
        {"65535 entries without zip64", Patched(rdml.bytes, end + 10, 0xFFFF, 2), false},
        {"the directory beyond the file", Patched(rdml.bytes, end + 16, 0x7FFFFFF0, 4), false},
        {"the directory past its end record", Patched(rdml.bytes, end + 12, 0xFFFFFF, 4), false},
        {"the directory at the end record", Patched(rdml.bytes, end + 16, end, 4), false},
        {"a name longer than the directory", Patched(rdml.bytes, dir + 28, 0xFFFF, 2), false},
        {"an extra field past the directory", Patched(rdml.bytes, dir + 30, 500, 2), false},
        {"an entry without its signature", Patched(rdml.bytes, dir, 0, 4), false},
        {"zip64 locator pointing past itself", Zip64(rdml, 1000), false},
        {"zip64 locator pointing at something else", Zip64(rdml, static_cast<uint64_t>(-100)), false},
    };
    // Only the exact member name counts, so content.xml and data/rdml_data.xml are refused
    // although they hold the same text. Every broken layout must answer false, and the case name
    // marks any row that fails.
    for (const auto& c : cases) EXPECT_EQ(dz::exports::ZipBytesNameMember(c.bytes, "rdml_data.xml"), c.holds) << c.name;
}

TEST(KindSniff, XmlRoot) {
    // The declaration and a comment of 200 dashes put the root element at byte 232 (21 + 1 + 5 +
    // 200 + 4 + 1 bytes come before it).
    const std::string longProlog = "<?xml version=\"1.0\"?>\n<!-- " + std::string(200, '-') + " -->\n<rdml/>";
    const struct {
        const char* name;
        std::string text;
        bool rdml;
    } cases[] = {
        {"bare", "<rdml/>", true},
        {"with attributes", "<rdml version=\"1.3\" xmlns=\"http://www.rdml.org\">", true},
        {"a declaration and a line break", "<?xml version=\"1.0\"?>\r\n<rdml>", true},
        {"a byte order mark, a comment, a type declaration",
         "\xEF\xBB\xBF<!-- x --><!DOCTYPE rdml [<!ENTITY a \"<b>\">]>\n<rdml/>", true},
        {"a prefixed root", "<r:rdml xmlns:r=\"http://www.rdml.org\"/>", true},
        {"a long prolog", longProlog, true},
        {"another root", "<?xml version=\"1.0\"?><rdmlx/>", false},
        {"a root that contains rdml", "<doc><rdml/></doc>", false},
        {"cut in the root's name", "<rdm", false},
        {"cut in a comment", "<!-- <rdml/>", false},
        {"text first", "rdml <rdml/>", false},
        {"empty", "", false},
    };
    // The answer is true only when the first element after a byte order mark, a declaration,
    // comments and a type declaration is named rdml, with or without a prefix; the type
    // declaration may even hold < inside an entity value. A root named rdmlx, an rdml nested in
    // another root, text before the root and texts cut short all give false.
    for (const auto& c : cases) EXPECT_EQ(dz::exports::XmlRootIsRdml(c.text), c.rdml) << c.name;
}

}  // namespace
}  // namespace dz::test
