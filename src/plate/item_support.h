// Reading and writing the data part of items whose data has a layout of
// its own: a reader that never passes the item's L, and a byte image that
// is built whole before anything is written.
#ifndef DOROVODOZ_SRC_PLATE_ITEM_SUPPORT_H
#define DOROVODOZ_SRC_PLATE_ITEM_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/bytes.h"
#include "dorovodoz/plate/plate_items.h"
#include "plate_io.h"

namespace dz::plate {

// Reads the L data bytes of one item. A count or a length that the rest of
// the item cannot hold fails with QDX_BAD_ITEM before anything is allocated
// or read for it; a short read of the file fails with QDX_READ_FAILED. The
// first failure sticks: later calls do nothing and return false.
class DataReader {
public:
    DataReader(CFile* file, uint64_t length) : m_file(file), m_left(length) {}

    uint64_t Left() const { return m_left; }
    int Status() const { return m_status; }

    // Whether n more bytes are left in the item (consumes nothing).
    bool Need(uint64_t n) {
        if (m_status != QDX_OK) return false;
        if (n > m_left) m_status = QDX_BAD_ITEM;
        return m_status == QDX_OK;
    }
    bool Bytes(void* out, size_t n) {
        if (!Need(n)) return false;
        if (!ReadBytes(m_file, out, n)) {
            m_status = QDX_READ_FAILED;
            return false;
        }
        m_left -= n;
        return true;
    }
    // n bytes into out, allocated only once the item is known to hold them.
    bool Block(uint64_t n, std::vector<uint8_t>& out) {
        if (!Need(n)) return false;
        if (!ReadBlock(m_file, n, out)) {
            m_status = QDX_READ_FAILED;
            return false;
        }
        m_left -= n;
        return true;
    }
    bool U8(uint8_t& value) { return Bytes(&value, 1); }
    bool U16(uint16_t& value) {
        uint8_t b[2];
        if (!Bytes(b, 2)) return false;
        value = static_cast<uint16_t>((b[0] << 8) | b[1]);
        return true;
    }
    bool U32(uint32_t& value) {
        uint8_t b[4];
        if (!Bytes(b, 4)) return false;
        value = (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
                (static_cast<uint32_t>(b[2]) << 8) | b[3];
        return true;
    }

private:
    CFile* m_file;
    uint64_t m_left;
    int m_status = QDX_OK;
};

// Data bytes in the plate format's order (integers big-endian, floats
// little-endian), collected in memory so that an item is checked whole
// before any of it reaches the file.
class ByteImage {
public:
    void U8(uint8_t value) { m_bytes.push_back(value); }
    void U16(uint16_t value) {
        m_bytes.push_back(static_cast<uint8_t>(value >> 8));
        m_bytes.push_back(static_cast<uint8_t>(value));
    }
    void U32(uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) m_bytes.push_back(static_cast<uint8_t>(value >> shift));
    }
    void FloatLE(float value) {
        uint8_t b[4];
        dz::codec::PutLittleFloat(value, b);
        m_bytes.insert(m_bytes.end(), b, b + 4);
    }
    void Bytes(const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), p, p + n);
    }
    void Clear() { m_bytes.clear(); }
    size_t Size() const { return m_bytes.size(); }
    const std::vector<uint8_t>& Data() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// Writes the image; QDX_NOT_OPEN when the file fails.
inline int WriteImage(CFile* file, const ByteImage& image) {
    return Guarded([&] {
        WriteBytes(file, image.Data().data(), image.Size());
        return QDX_OK;
    });
}

}  // namespace dz::plate

#endif
