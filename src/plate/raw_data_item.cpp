// Raw data: a header (version, extension, positions), then readings of one
// block per position, then any bytes after the last whole reading.
//
// The header is 2 bytes of version, 14 more (extension size and two 6-byte
// stamps) when the version is above 1, then the position count N and N
// positions: 18 + 2N bytes for a version 2 item. The readings are counted
// from the bytes after that header, (L - header) / (N x block): for a
// version 2 item this is (L - 18) / (N x block) whenever that many readings
// fit in L, and it never counts a reading that would run past the item.
// A new item's L is its encoded size, 18 + 2N with N positions.
#include <algorithm>
#include <cstring>

#include "codec/bytes.h"
#include "dorovodoz/plate/plate_items.h"
#include "item_support.h"

using namespace dz::plate;

namespace {

constexpr size_t kMaxPositions = 0xFFFF;  // the position count is a u16

void DecodeBlock(const uint8_t* p, int width, RawDataItem::Block& block) {
    for (uint16_t& value : block.values) {
        value = static_cast<uint16_t>(dz::codec::Big16(p));
        p += 2;
    }
    for (uint32_t& sample : block.samples) {
        sample = width == 4 ? static_cast<uint32_t>(dz::codec::Big32(p)) : static_cast<uint16_t>(dz::codec::Big16(p));
        p += width;
    }
}

void EncodeBlock(const RawDataItem::Block& block, int width, ByteImage& out) {
    for (uint16_t value : block.values) out.U16(value);
    for (uint32_t sample : block.samples) {
        if (width == 4)
            out.U32(sample);
        else
            out.U16(static_cast<uint16_t>(sample));
    }
}

}  // namespace

IMPLEMENT_DYNCREATE(RawDataItem, PlateItem)

RawDataItem::RawDataItem(const char* tag) : PlateItem(tag, 0) { m_length = HeaderSize(); }

RawDataItem::RawDataItem(const char* tag, uint16_t positionCount) : PlateItem(tag, 0) {
    positions.resize(positionCount);
    for (uint16_t i = 0; i < positionCount; ++i) positions[i] = static_cast<uint16_t>(i + 1);
    m_length = HeaderSize();
}

int RawDataItem::SampleWidth() const { return HasTag("RW32") ? 4 : 2; }

uint32_t RawDataItem::HeaderSize() const {
    uint64_t size = 2 + (version > 1 ? 2 + sizeof stamps : 0) + 2 + 2 * static_cast<uint64_t>(positions.size());
    return static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
}

int RawDataItem::CopyFrom(const PlateItem& other) {
    int status = PlateItem::CopyFrom(other);
    if (status != QDX_OK || &other == this) return status;
    const auto& from = static_cast<const RawDataItem&>(other);
    version = from.version;
    extensionSize = from.extensionSize;
    std::memcpy(stamps, from.stamps, sizeof stamps);
    positions = from.positions;
    m_readings = from.m_readings;
    m_trailing = from.m_trailing;
    return QDX_OK;
}

// Frees the readings and the bytes kept after them; the header stays, and
// L follows what is left.
void RawDataItem::ReleaseBuffer() {
    std::vector<std::vector<Block>>().swap(m_readings);
    std::vector<uint8_t>().swap(m_trailing);
    UpdateLength();
}

void RawDataItem::UpdateLength() {
    uint64_t size = HeaderSize() + m_trailing.size();
    for (const std::vector<Block>& reading : m_readings) size += reading.size() * static_cast<uint64_t>(BlockSize());
    m_length = static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
}

int RawDataItem::GetReading(int index, std::vector<Block>* blocks) const {
    if (index < 0 || index >= GetReadingCount()) return QDX_BAD_INDEX;
    if (!blocks) return QDX_BAD_ITEM;
    *blocks = m_readings[static_cast<size_t>(index)];
    return QDX_OK;
}

int RawDataItem::AddReading(const std::vector<Block>& blocks) {
    // A reading without positions takes no bytes and could not be read back.
    if (positions.empty() || blocks.size() != positions.size()) return QDX_BAD_INDEX;
    if (SampleWidth() == 2) {
        for (const Block& block : blocks)
            for (uint32_t sample : block.samples)
                if (sample > 0xFFFF) return QDX_BAD_ITEM;  // would not survive a 16-bit sample
    }
    uint64_t grown = m_length + blocks.size() * static_cast<uint64_t>(BlockSize());
    if (grown > UINT32_MAX) return QDX_BAD_ITEM;
    m_readings.push_back(blocks);
    m_length = static_cast<uint32_t>(grown);
    return QDX_OK;
}

int RawDataItem::ReadData(CFile* file) {
    if (!file || m_length > Remaining(file)) return QDX_READ_FAILED;
    DataReader in(file, m_length);
    uint16_t readVersion = 0;
    uint16_t readExtension = 12;
    uint8_t readStamps[2][6] = {};
    in.U16(readVersion);
    if (readVersion > 1) {
        in.U16(readExtension);
        in.Bytes(readStamps, sizeof readStamps);
    }
    uint16_t count = 0;
    std::vector<uint8_t> bytes;
    if (!in.U16(count) || !in.Block(2u * count, bytes)) return in.Status();
    std::vector<uint16_t> readPositions(count);
    for (size_t i = 0; i < readPositions.size(); ++i)
        readPositions[i] = static_cast<uint16_t>(dz::codec::Big16(bytes.data() + 2 * i));

    // Whole readings only; whatever follows the last one is kept as it is.
    const int width = SampleWidth();
    const uint64_t blockSize = BlockSize();
    const uint64_t readingSize = count * blockSize;
    const uint64_t readingCount = count == 0 ? 0 : in.Left() / readingSize;
    std::vector<std::vector<Block>> readings;
    readings.reserve(static_cast<size_t>(readingCount));
    for (uint64_t r = 0; r < readingCount; ++r) {
        if (!in.Block(readingSize, bytes)) return in.Status();
        std::vector<Block>& reading = readings.emplace_back(count);
        for (size_t i = 0; i < reading.size(); ++i) DecodeBlock(bytes.data() + i * blockSize, width, reading[i]);
    }
    std::vector<uint8_t> trailing;
    if (!in.Block(in.Left(), trailing)) return in.Status();

    version = readVersion;
    extensionSize = readExtension;
    std::memcpy(stamps, readStamps, sizeof stamps);
    positions.swap(readPositions);
    m_readings.swap(readings);
    m_trailing.swap(trailing);
    return QDX_OK;
}

int RawDataItem::WriteData(CFile* file) {
    if (!file) return QDX_NOT_OPEN;
    if (m_length == 0 && positions.empty() && m_readings.empty() && m_trailing.empty())
        return QDX_OK;  // an empty item has no data
    // Every reading must have one block per position, and the whole must be
    // exactly L bytes, or the file could not be read back.
    if (positions.size() > kMaxPositions) return QDX_BAD_ITEM;
    for (const std::vector<Block>& reading : m_readings)
        if (reading.size() != positions.size()) return QDX_BAD_ITEM;
    const uint64_t readingSize = positions.size() * static_cast<uint64_t>(BlockSize());
    if (HeaderSize() + m_readings.size() * readingSize + m_trailing.size() != m_length) return QDX_BAD_ITEM;

    ByteImage out;
    out.U16(version);
    if (version > 1) {
        out.U16(extensionSize);
        out.Bytes(stamps, sizeof stamps);
    }
    out.U16(static_cast<uint16_t>(positions.size()));
    for (uint16_t position : positions) out.U16(position);
    int status = WriteImage(file, out);
    const int width = SampleWidth();
    for (size_t r = 0; r < m_readings.size() && status == QDX_OK; ++r) {
        out.Clear();
        for (const Block& block : m_readings[r]) EncodeBlock(block, width, out);
        status = WriteImage(file, out);
    }
    if (status != QDX_OK) return status;
    return Guarded([&] {
        WriteBytes(file, m_trailing.data(), m_trailing.size());
        return QDX_OK;
    });
}
