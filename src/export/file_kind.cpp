// Telling trace files from plate documents by their first bytes.
#include "dorovodoz/export/file_kind.h"

#include <cctype>
#include <cerrno>
#include <cstdio>

#include "codec/magic.h"
#include "platform/fs.h"

FileKind FileKindByName(const char* path) {
    std::string name = path ? path : "";
    size_t dot = name.find_last_of('.');
    size_t slash = name.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return FileKind::Trace;
    std::string ext = name.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".qdx" || ext == ".qdt" ? FileKind::Plate : FileKind::Trace;
}

FileKindProbe ProbeFileKind(const char* path) {
    FileKindProbe probe;
    // Regular files only, opened without blocking: a FIFO or a device is
    // left to the reader, which says what is wrong with it.
    std::FILE* file = dz::platform::OpenRegularFileForReading(path, &probe.error);
    if (!file) {
        probe.kind = FileKindByName(path);
        return probe;
    }
    char bytes[4];
    size_t n = std::fread(bytes, 1, sizeof bytes, file);
    if (n < sizeof bytes && std::ferror(file)) probe.error = EIO;
    std::fclose(file);
    if (probe.error != 0) {
        probe.kind = FileKindByName(path);
        return probe;
    }
    probe.leading.assign(bytes, n);
    switch (dz::codec::KindOfMagic(bytes, n)) {
        case dz::codec::MagicKind::Trace: probe.kind = FileKind::Trace; break;
        case dz::codec::MagicKind::Plate: probe.kind = FileKind::Plate; break;
        case dz::codec::MagicKind::Unknown: probe.kind = FileKind::Unknown; break;
    }
    return probe;
}

const char* FileKindName(FileKind kind) {
    switch (kind) {
        case FileKind::Trace: return "trace";
        case FileKind::Plate: return "plate";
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
    return "not a trace file or plate document (" +
           (leading.empty() ? std::string("the file is empty") : "starts with " + QuoteBytes(leading)) + ")";
}
