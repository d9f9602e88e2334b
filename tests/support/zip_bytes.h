// Test helper: a zip archive of stored (uncompressed) members, byte by
// byte, so that tests can also break its central directory on purpose.
#ifndef DOROVODOZ_TESTS_SUPPORT_ZIP_BYTES_H
#define DOROVODOZ_TESTS_SUPPORT_ZIP_BYTES_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dz::test {

inline void PutLe(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The archive, and where its central directory and end record begin.
struct ZipBytes {
    std::string bytes;
    size_t directoryAt = 0, endAt = 0;
};

// Members as (name, data), stored; no CRC is checked by what reads the
// directory, so it is left 0.
inline ZipBytes StoredZip(const std::vector<std::pair<std::string, std::string>>& members) {
    ZipBytes zip;
    std::string directory;
    for (const auto& [name, data] : members) {
        const size_t offset = zip.bytes.size();
        zip.bytes += std::string("PK\x03\x04", 4);
        PutLe(zip.bytes, 20, 2);  // version needed
        PutLe(zip.bytes, 0, 2);   // flags
        PutLe(zip.bytes, 0, 2);   // stored
        PutLe(zip.bytes, 0, 4);   // time, date
        PutLe(zip.bytes, 0, 4);   // CRC
        PutLe(zip.bytes, data.size(), 4);
        PutLe(zip.bytes, data.size(), 4);
        PutLe(zip.bytes, name.size(), 2);
        PutLe(zip.bytes, 0, 2);
        zip.bytes += name + data;
        directory += std::string("PK\x01\x02", 4);
        PutLe(directory, 20, 2);  // made by
        PutLe(directory, 20, 2);  // needed
        PutLe(directory, 0, 2);
        PutLe(directory, 0, 2);
        PutLe(directory, 0, 4);
        PutLe(directory, 0, 4);
        PutLe(directory, data.size(), 4);
        PutLe(directory, data.size(), 4);
        PutLe(directory, name.size(), 2);
        PutLe(directory, 0, 2);  // extra
        PutLe(directory, 0, 2);  // comment
        PutLe(directory, 0, 2);  // disk
        PutLe(directory, 0, 2);  // internal attributes
        PutLe(directory, 0, 4);  // external attributes
        PutLe(directory, offset, 4);
        directory += name;
    }
    zip.directoryAt = zip.bytes.size();
    zip.bytes += directory;
    zip.endAt = zip.bytes.size();
    zip.bytes += std::string("PK\x05\x06", 4);
    PutLe(zip.bytes, 0, 4);  // disks
    PutLe(zip.bytes, members.size(), 2);
    PutLe(zip.bytes, members.size(), 2);
    PutLe(zip.bytes, directory.size(), 4);
    PutLe(zip.bytes, zip.directoryAt, 4);
    PutLe(zip.bytes, 0, 2);  // comment
    return zip;
}

// The bytes with value written little-endian at offset.
inline std::string Patched(std::string bytes, size_t offset, uint64_t value, int width) {
    std::string le;
    PutLe(le, value, width);
    bytes.replace(offset, static_cast<size_t>(width), le);
    return bytes;
}

}  // namespace dz::test

#endif
