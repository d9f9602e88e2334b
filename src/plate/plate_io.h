// Reading and writing the plate format's values on a file: big-endian
// integers, little-endian floats, raw bytes, and windows that keep the
// reading of an item inside its own bytes.
#ifndef DOROVODOZ_SRC_PLATE_PLATE_IO_H
#define DOROVODOZ_SRC_PLATE_PLATE_IO_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dorovodoz/plate/plate_items.h"
#include "dorovodoz/platform/file.h"

namespace dz::plate {

// Bytes from the position to the end of the file (or of the window).
uint64_t Remaining(CFile* file);

// Exactly n bytes, or false (a short read or a file error).
bool ReadBytes(CFile* file, void* buffer, size_t n);
bool ReadU8(CFile* file, uint8_t& value);
bool ReadU16(CFile* file, uint16_t& value);
bool ReadU32(CFile* file, uint32_t& value);
bool ReadFloatLE(CFile* file, float& value);
// n bytes into out, refused (false, nothing allocated) when fewer remain.
bool ReadBlock(CFile* file, uint64_t n, std::vector<uint8_t>& out);
// Moves the position by n bytes, refused when fewer remain.
bool SkipBytes(CFile* file, uint64_t n);
// The L of the item at the position, when its 8-byte header is there; the
// position does not move.
bool PeekItemLength(CFile* file, uint32_t& length);

// Writers raise CFileException like the file's own Write.
void WriteBytes(CFile* file, const void* buffer, size_t n);
void WriteU8(CFile* file, uint8_t value);
void WriteU16(CFile* file, uint16_t value);
void WriteU32(CFile* file, uint32_t value);
void WriteFloatLE(CFile* file, float value);
void WriteZeros(CFile* file, uint64_t n);

// Runs a writer, turning a file exception into QDX_NOT_OPEN.
template <class F>
int Guarded(F&& write) {
    try {
        return write();
    } catch (const CFileException&) {
        return QDX_NOT_OPEN;
    }
}

// A view of the bytes [position, position + length) of another file, for
// reading the inside of one item: reads stop at its end, so no item can
// reach into the bytes after its parent. Positions are those of the file
// beneath. Windows nest; each knows how deep it is.
class FileWindow : public CFile {
public:
    FileWindow(CFile* file, uint64_t length);
    int Depth() const { return m_depth; }

    unsigned Read(void* buffer, unsigned count) override;
    void Write(const void* buffer, unsigned count) override;
    unsigned long long Seek(long long offset, unsigned from) override;
    unsigned long long GetPosition() const override;
    unsigned long long GetLength() const override;
    void SetLength(unsigned long long newLength) override;
    void Flush() override;
    void Close() override;
    void Abort() override;

private:
    CFile* m_file;
    uint64_t m_end;
    int m_depth;
};

// How deep in windows a file is (0 for a file itself).
int WindowDepth(CFile* file);

// Words of a damaged document. A tag is shown as its four characters, each
// byte that is no printable ASCII as '?'.
std::string TagWords(const char* tag);
// "truncated or damaged: item DETL holds 2 of 65535 children"
std::string HeldChildrenWords(const char* tag, int held, int promised);
// "truncated: item RAWe declares 5000 bytes, 10 remain" (after its header)
std::string TruncatedItemWords(const char* tag, uint64_t declared, uint64_t remain);
// "truncated: the header holds 4 of 1024 bytes" (a file that ends inside
// its header block, of size bytes)
std::string TruncatedHeaderWords(uint64_t held, uint64_t size);

}  // namespace dz::plate

#endif
