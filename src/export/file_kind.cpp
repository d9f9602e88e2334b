// Telling trace files, plate documents and RDML files apart by their
// content.
#include "dorovodoz/export/file_kind.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "codec/magic.h"
#include "export/kind_sniff.h"
#include "platform/fs.h"

namespace dz::exports {
namespace {

// Little-endian: the bytes 0x34 0x12 give 0x1234. The caller must keep at + 1 inside b.
uint16_t Le16(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
// Built from two 16-bit halves, the low half first; Le64 does the same with two 32-bit halves.
uint32_t Le32(const std::string& b, size_t at) { return Le16(b, at) | static_cast<uint32_t>(Le16(b, at + 2)) << 16; }
uint64_t Le64(const std::string& b, size_t at) { return Le32(b, at) | static_cast<uint64_t>(Le32(b, at + 4)) << 32; }

// Skips what may precede the root element; false when the text ends or
// holds something else first.
bool SkipProlog(std::string_view text, size_t* at) {
    size_t i = *at;
    // Moves i just past the next end marker. An unterminated comment or instruction returns false.
    auto skipPast = [&](std::string_view end) {
        size_t found = text.find(end, i);
        if (found == std::string_view::npos) return false;
        i = found + end.size();
        return true;
    };
    auto starts = [&](std::string_view word) { return text.substr(i, word.size()) == word; };
    for (;;) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
        if (starts("<!--")) {
            if (!skipPast("-->")) return false;
        } else if (starts("<?")) {
            if (!skipPast("?>")) return false;
        } else if (starts("<!DOCTYPE")) {
            // Its internal subset, in brackets, may hold '>'.
            int depth = 0;
            // Adding 9 skips "<!DOCTYPE". In <!DOCTYPE r [<!ENTITY e "x">]> the '>' inside the
            // brackets is at depth 1 and passed over.
            for (i += 9; i < text.size(); ++i) {
                if (text[i] == '[') ++depth;
                if (text[i] == ']') --depth;
                if (text[i] == '>' && depth <= 0) break;
            }
            if (i >= text.size()) return false;
            ++i;
        } else {
            *at = i;
            // Stops at the first character of anything else, which need not be '<'; the caller
            // checks that.
            return i < text.size();
        }
    }
}

}  // namespace

bool ZipNamesMember(const ByteReader& read, uint64_t size, std::string_view member) {
    // The end of central directory record: 22 bytes and a comment of up to
    // 65535, so within the last 65557 bytes; the last one that fits wins.
    constexpr uint64_t kEndRecord = 22, kTail = 65535 + kEndRecord;
    // A file shorter than 22 bytes cannot hold an end record.
    if (size < kEndRecord) return false;
    const uint64_t tailStart = size > kTail ? size - kTail : 0;
    std::string tail;
    if (!read(tailStart, static_cast<size_t>(size - tailStart), &tail)) return false;
    size_t end = std::string::npos;
    // Scans backward from the last offset where 22 bytes fit (78 in a 100-byte tail). A signature
    // counts only if its comment length, at offset 20, keeps the record inside the tail.
    for (size_t i = tail.size() - kEndRecord + 1; i-- > 0;) {
        if (tail.compare(i, 4, "PK\x05\x06", 4) == 0 && i + kEndRecord + Le16(tail, i + 20) <= tail.size()) {
            end = i;
            break;
        }
    }
    if (end == std::string::npos) return false;
    const uint64_t endAt = tailStart + end;  // where the end record is, in the file
    // The record's total entry count, directory size and directory offset sit at offsets 10, 12
    // and 16.
    uint64_t entries = Le16(tail, end + 10);
    uint64_t directorySize = Le32(tail, end + 12);
    uint64_t directoryAt = Le32(tail, end + 16);
    uint64_t directoryEnd = endAt;  // the directory lies before what follows it
    // Any of these three at its all-ones maximum marks a zip64 archive.
    if (entries == 0xFFFF || directorySize == 0xFFFFFFFF || directoryAt == 0xFFFFFFFF) {
        // Zip64: its locator stands just before the end record and points
        // to the zip64 end record, which holds the true numbers.
        std::string locator, record;
        // The 20-byte locator must sit right before the end record; its offset 8 holds the zip64
        // record's position.
        if (endAt < 20 || !read(endAt - 20, 20, &locator) || locator.compare(0, 4, "PK\x06\x07", 4) != 0) return false;
        const uint64_t recordAt = Le64(locator, 8);
        // The zip64 record needs 56 bytes before the locator. Its entry count, directory size and
        // directory offset are at offsets 32, 40 and 48.
        if (recordAt > endAt - 20 || endAt - 20 - recordAt < 56 || !read(recordAt, 56, &record) ||
            record.compare(0, 4, "PK\x06\x06", 4) != 0)
            return false;
        entries = Le64(record, 32);
        directorySize = Le64(record, 40);
        directoryAt = Le64(record, 48);
        directoryEnd = recordAt;
    }
    // Every entry takes 46 bytes and its name at least.
    constexpr uint64_t kEntry = 46;
    // directoryAt is compared first so that the subtraction after it cannot wrap. Also, 460 bytes
    // of directory can hold at most 10 entries of 46 bytes, so a larger count is refused.
    if (directoryAt > directoryEnd || directorySize > directoryEnd - directoryAt ||
        directorySize > kZipDirectoryLimit || entries > directorySize / kEntry)
        return false;
    std::string directory;
    if (!read(directoryAt, static_cast<size_t>(directorySize), &directory)) return false;
    size_t at = 0;
    for (uint64_t e = 0; e < entries; ++e) {
        // The name length is at offset 28, and the extra field and comment lengths at 30 and 32;
        // each length is checked against what is left before the name is read.
        if (directory.size() - at < kEntry || directory.compare(at, 4, "PK\x01\x02", 4) != 0) return false;
        const size_t nameLength = Le16(directory, at + 28);
        const size_t rest = nameLength + Le16(directory, at + 30) + Le16(directory, at + 32);
        if (directory.size() - at - kEntry < rest) return false;
        // A whole-name, case-sensitive match: "dir/rdml_data.xml" does not name rdml_data.xml.
        if (std::string_view(directory).substr(at + kEntry, nameLength) == member) return true;
        at += kEntry + rest;
    }
    return false;
}

bool ZipBytesNameMember(std::string_view bytes, std::string_view member) {
    return ZipNamesMember(
        [bytes](uint64_t offset, size_t n, std::string* out) {
            // The check is written so that offset + n cannot overflow.
            if (offset > bytes.size() || n > bytes.size() - offset) return false;
            out->assign(bytes.substr(static_cast<size_t>(offset), n));
            return true;
        },
        bytes.size(), member);
}

bool XmlRootIsRdml(std::string_view text) {
    // A UTF-8 byte order mark is skipped.
    size_t at = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    // text[at] is in range because SkipProlog returns true only when at < text.size().
    if (!SkipProlog(text, &at) || text[at] != '<') return false;
    size_t end = at + 1;
    // The element name ends at '>', '/' or white space; a tag that runs to the end of the text
    // gives false.
    while (end < text.size() && text[end] != '>' && text[end] != '/' && text[end] != ' ' && text[end] != '\t' &&
           text[end] != '\r' && text[end] != '\n')
        ++end;
    if (end >= text.size()) return false;
    std::string_view name = text.substr(at + 1, end - at - 1);
    size_t colon = name.find(':');
    // Any prefix is dropped, so "x:rdml" matches; the namespace itself is not checked.
    if (colon != std::string_view::npos) name.remove_prefix(colon + 1);
    return name == "rdml";
}

bool MayBeXml(std::string_view leading) {
    if (leading.empty()) return false;
    const char c = leading[0];
    // Only the first byte of a byte order mark, 0xEF, is looked at.
    return c == '<' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\xEF';
}

}  // namespace dz::exports

namespace {

// Whether an open file of neither binary kind is an RDML file: its central
// directory names rdml_data.xml, or its first 64 KiB hold XML whose root
// element is rdml.
bool IsRdmlFile(std::FILE* file, const std::string& leading) {
    // leading holds at most four bytes; a shorter one never matches the zip magic.
    const bool zip = leading.compare(0, 4, dz::exports::kZipLocalMagic, 4) == 0;
    if (!zip && !dz::exports::MayBeXml(leading)) return false;
    auto seek = [file](uint64_t offset) {
        // fseek takes a long, so offsets above LONG_MAX are refused rather than cut short.
        return offset <= static_cast<uint64_t>(LONG_MAX) && std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0;
    };
    auto read = [file, seek](uint64_t offset, size_t n, std::string* out) {
        if (!seek(offset)) return false;
        out->assign(n, '\0');
        return std::fread(out->data(), 1, n, file) == n;
    };
    if (!zip) {
        // head shrinks to what was read, so a file shorter than 64 KiB is sniffed as it is.
        std::string head(dz::exports::kXmlSniffBytes, '\0');
        if (!seek(0)) return false;
        head.resize(std::fread(head.data(), 1, head.size(), file));
        return dz::exports::XmlRootIsRdml(head);
    }
    if (std::fseek(file, 0, SEEK_END) != 0) return false;
    // ftell gives -1 on failure, which the size > 0 test refuses.
    const long size = std::ftell(file);
    return size > 0 && dz::exports::ZipNamesMember(read, static_cast<uint64_t>(size), dz::exports::kRdmlMemberName);
}

}  // namespace

FileKind FileKindByName(const char* path) {
    std::string name = path ? path : "";
    size_t dot = name.find_last_of('.');
    size_t slash = name.find_last_of("/\\");
    // The dot must follow the last separator: "dir.v2/trace" and a name without a dot are trace
    // files.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return FileKind::Trace;
    std::string ext = name.substr(dot);
    // Lower case first, so ".QDX" and ".Rdml" match.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".qdx" || ext == ".qdt") return FileKind::Plate;
    return ext == ".rdml" ? FileKind::Rdml : FileKind::Trace;
}

FileKindProbe ProbeFileKind(const char* path) {
    FileKindProbe probe;
    // Regular files only, opened without blocking: a FIFO or a device is
    // left to the reader, which says what is wrong with it.
    std::FILE* file = dz::platform::OpenRegularFileForReading(path, &probe.error);
    if (!file) {
        // When the file does not open, probe.error keeps the reason and the kind falls back to the
        // name.
        probe.kind = FileKindByName(path);
        return probe;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> owner(file, &std::fclose);
    char bytes[4];
    size_t n = std::fread(bytes, 1, sizeof bytes, file);
    // A short read without an error is just a short file, and probing goes on with n bytes.
    if (n < sizeof bytes && std::ferror(file)) {
        probe.error = EIO;
        probe.kind = FileKindByName(path);
        return probe;
    }
    probe.leading.assign(bytes, n);
    switch (dz::codec::KindOfMagic(bytes, n)) {
        case dz::codec::MagicKind::Trace: probe.kind = FileKind::Trace; break;
        case dz::codec::MagicKind::Plate: probe.kind = FileKind::Plate; break;
        case dz::codec::MagicKind::Unknown:
            // Only files that no magic recognizes are read again as possible RDML; moving the file
            // position here does no harm, since owner only closes the file.
            probe.kind = IsRdmlFile(file, probe.leading) ? FileKind::Rdml : FileKind::Unknown;
            break;
    }
    return probe;
}

const char* FileKindName(FileKind kind) {
    switch (kind) {
        case FileKind::Trace: return "trace";
        case FileKind::Plate: return "plate";
        case FileKind::Rdml: return "rdml";
        // Unknown falls through to the final return, as does any value outside the enum.
        case FileKind::Unknown: break;
    }
    return "unknown";
}

std::string QuoteBytes(const std::string& bytes) {
    std::string text = "\"";
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += ch;
        } else if (c >= 0x20 && c < 0x7F) {
            text += ch;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        }
    }
    return text + "\"";
}

std::string NeitherKindWords(const std::string& leading) {
    // Empty leading bytes are reported as an empty file rather than as an empty quoted string.
    return "not a trace file or plate document (" +
           (leading.empty() ? std::string("the file is empty") : "starts with " + QuoteBytes(leading)) + ")";
}
