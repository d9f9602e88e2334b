// Values of the plate format on files, and item windows.
#include "plate_io.h"

#include <algorithm>
#include <cstring>

#include "codec/bytes.h"

namespace dz::plate {

uint64_t Remaining(CFile* file) {
    uint64_t length = file->GetLength();
    uint64_t position = file->GetPosition();
    // The result is zero at or past the end, so it never wraps. Through a window it counts the
    // bytes left before the window's end.
    return length > position ? length - position : 0;
}

bool ReadBytes(CFile* file, void* buffer, size_t n) {
    if (n == 0) return true;
    try {
        auto* p = static_cast<uint8_t*>(buffer);
        size_t done = 0;
        while (done < n) {
            // CFile::Read takes an unsigned count, so reads go in pieces of at most 2^30 bytes.
            unsigned chunk = static_cast<unsigned>(std::min<size_t>(n - done, 1u << 30));
            unsigned got = file->Read(p + done, chunk);
            // A read that returns 0 before n bytes arrive is short input and fails.
            if (got == 0) return false;
            done += got;
        }
        return true;
    } catch (const CFileException&) {
        return false;
    }
}

bool ReadU8(CFile* file, uint8_t& value) { return ReadBytes(file, &value, 1); }

bool ReadU16(CFile* file, uint16_t& value) {
    uint8_t b[2];
    if (!ReadBytes(file, b, 2)) return false;
    // Integers are big-endian on file.
    value = static_cast<uint16_t>(dz::codec::Big16(b));
    return true;
}

bool ReadU32(CFile* file, uint32_t& value) {
    uint8_t b[4];
    if (!ReadBytes(file, b, 4)) return false;
    value = static_cast<uint32_t>(dz::codec::Big32(b));
    return true;
}

bool ReadFloatLE(CFile* file, float& value) {
    uint8_t b[4];
    if (!ReadBytes(file, b, 4)) return false;
    // Floats are little-endian, unlike the integers.
    value = dz::codec::LittleFloat(b);
    return true;
}

bool ReadBlock(CFile* file, uint64_t n, std::vector<uint8_t>& out) {
    // The size is checked against what remains before resizing, so a huge declared size fails
    // without allocating.
    if (n > Remaining(file)) return false;
    out.resize(static_cast<size_t>(n));
    return ReadBytes(file, out.data(), out.size());
}

bool SkipBytes(CFile* file, uint64_t n) {
    // A skip past the end is refused and the position does not move.
    if (n > Remaining(file)) return false;
    try {
        file->Seek(static_cast<long long>(n), CFile::current);
        return true;
    } catch (const CFileException&) {
        return false;
    }
}

bool PeekItemLength(CFile* file, uint32_t& length) {
    uint8_t header[8];
    if (Remaining(file) < 8 || !ReadBytes(file, header, 8)) return false;
    try {
        file->Seek(-8, CFile::current);
    } catch (const CFileException&) {
        return false;
    }
    // L is bytes 4 to 7 of the header, after the tag, read big-endian: 00 00 01 00 gives 256.
    length = static_cast<uint32_t>(dz::codec::Big32(header + 4));
    return true;
}

void WriteBytes(CFile* file, const void* buffer, size_t n) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    while (n > 0) {
        // Writes also go in pieces of at most 2^30 bytes.
        unsigned chunk = static_cast<unsigned>(std::min<size_t>(n, 1u << 30));
        file->Write(p, chunk);
        p += chunk;
        n -= chunk;
    }
}

void WriteU8(CFile* file, uint8_t value) { file->Write(&value, 1); }

void WriteU16(CFile* file, uint16_t value) {
    uint8_t b[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    file->Write(b, 2);
}

void WriteU32(CFile* file, uint32_t value) {
    uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                    static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    file->Write(b, 4);
}

void WriteFloatLE(CFile* file, float value) {
    uint8_t b[4];
    dz::codec::PutLittleFloat(value, b);
    file->Write(b, 4);
}

void WriteZeros(CFile* file, uint64_t n) {
    static const uint8_t kZeros[4096] = {};
    while (n > 0) {
        // Zeros are written from a fixed 4096-byte block.
        unsigned chunk = static_cast<unsigned>(std::min<uint64_t>(n, sizeof kZeros));
        file->Write(kZeros, chunk);
        n -= chunk;
    }
}

// A window is one level deeper than what it wraps, and its end is clamped to the bytes left.
FileWindow::FileWindow(CFile* file, uint64_t length) : m_file(file), m_depth(WindowDepth(file) + 1) {
    uint64_t position = file->GetPosition();
    m_end = position + std::min(length, Remaining(file));
}

unsigned FileWindow::Read(void* buffer, unsigned count) {
    uint64_t position = m_file->GetPosition();
    if (position >= m_end) return 0;
    // Reads stop at the window's end. With 10 bytes left, a request for 16 gets 10, and at the end
    // a read gets 0, which ReadBytes treats as short.
    unsigned allowed = static_cast<unsigned>(std::min<uint64_t>(count, m_end - position));
    return m_file->Read(buffer, allowed);
}

// Writing through a window throws.
void FileWindow::Write(const void*, unsigned) { throw CFileException(CFileException::accessDenied, 0); }

unsigned long long FileWindow::Seek(long long offset, unsigned from) {
    // End-relative seeks count from the window's end, and other seeks pass through unchecked.
    if (from == CFile::end) return m_file->Seek(static_cast<long long>(m_end) + offset, CFile::begin);
    return m_file->Seek(offset, from);
}

unsigned long long FileWindow::GetPosition() const { return m_file->GetPosition(); }
// The length is the window's absolute end offset, so Remaining gives end minus position.
unsigned long long FileWindow::GetLength() const { return m_end; }
void FileWindow::SetLength(unsigned long long) { throw CFileException(CFileException::accessDenied, 0); }
void FileWindow::Flush() {}
void FileWindow::Close() {}
void FileWindow::Abort() {}

int WindowDepth(CFile* file) {
    auto* window = dynamic_cast<FileWindow*>(file);
    return window ? window->Depth() : 0;
}

std::string TagWords(const char* tag) {
    std::string words(4, '?');
    for (size_t i = 0; i < 4; ++i) {
        auto c = static_cast<unsigned char>(tag[i]);
        // Bytes outside printable ASCII show as '?', so damage text stays readable.
        if (c >= 0x20 && c < 0x7F) words[i] = static_cast<char>(c);
    }
    return words;
}

std::string HeldChildrenWords(const char* tag, int held, int promised) {
    return "truncated or damaged: item " + TagWords(tag) + " holds " + std::to_string(held) + " of " +
           std::to_string(promised) + " children";
}

std::string TruncatedItemWords(const char* tag, uint64_t declared, uint64_t remain) {
    return "truncated: item " + TagWords(tag) + " declares " + std::to_string(declared) + " bytes, " +
           std::to_string(remain) + " remain";
}

std::string TruncatedHeaderWords(uint64_t held, uint64_t size) {
    return "truncated: the header holds " + std::to_string(held) + " of " + std::to_string(size) + " bytes";
}

}  // namespace dz::plate
