// Small items with layouts of their own: "VExp" and "FLTM" (a u32), "Expt"
// (a u16 flag), "FNam" (five filter names) and "MAtr".
#include <algorithm>
#include <cstring>

#include "dorovodoz/plate/plate_items.h"
#include "item_support.h"

using namespace dz::plate;

namespace {

constexpr uint32_t kFlagSize = 2;
constexpr uint32_t kNamesSize = FilterNamesItem::kNames * FilterNamesItem::kFieldSize;
constexpr size_t kMaxNameLength = FilterNamesItem::kFieldSize - 1;
constexpr uint32_t kMatrixSize = 4 + 1 + 5 * (2 + 2 + 4);  // u32, u8, five groups of u16, u16, u32

// Reads a value at the start of the item's L bytes. Bytes after it (a
// corrupt or newer length) are passed over, so the walk keeps its place;
// an L too short for the value is refused.
template <class Reader>
int ReadExact(CFile* file, uint32_t length, uint32_t size, Reader read) {
    if (!file || length > Remaining(file)) return QDX_READ_FAILED;
    if (length < size) return QDX_BAD_ITEM;
    DataReader in(file, size);
    read(in);
    if (in.Status() != QDX_OK) return in.Status();
    return SkipBytes(file, length - size) ? QDX_OK : QDX_READ_FAILED;
}

// Writes the value and zeros up to L.
template <class Encoder>
int WriteExact(CFile* file, uint32_t length, uint32_t size, Encoder encode) {
    if (!file) return QDX_NOT_OPEN;
    if (length < size) return QDX_BAD_ITEM;
    ByteImage out;
    encode(out);
    int status = WriteImage(file, out);
    if (status != QDX_OK || length == size) return status;
    return Guarded([&] {
        WriteZeros(file, length - size);
        return QDX_OK;
    });
}

}  // namespace

// ------------------------------------------------------------------ ValueItem

IMPLEMENT_DYNCREATE(ValueItem, LongItem)

CString ValueItem::ToString() const { return BaseText(); }

ValueItem::ValueItem(const char* tag) : LongItem(tag, tag && std::strncmp(tag, "FLTM", 4) == 0 ? 0xFFFFFFFFu : 16u) {}

// ------------------------------------------------------------------- FlagItem

IMPLEMENT_DYNCREATE(FlagItem, PlateItem)

FlagItem::FlagItem() : PlateItem("Expt", kFlagSize) {}

int FlagItem::CopyFrom(const PlateItem& other) {
    int status = PlateItem::CopyFrom(other);
    if (status == QDX_OK) m_value = static_cast<const FlagItem&>(other).m_value;
    return status;
}

int FlagItem::ReadData(CFile* file) {
    return ReadExact(file, m_length, kFlagSize, [&](DataReader& in) {
        uint16_t stored = 0;
        if (in.U16(stored)) m_value = stored == 1;
    });
}

int FlagItem::WriteData(CFile* file) {
    return WriteExact(file, m_length, kFlagSize, [&](ByteImage& out) { out.U16(m_value ? 1 : 0); });
}

// ------------------------------------------------------------ FilterNamesItem

IMPLEMENT_DYNCREATE(FilterNamesItem, PlateItem)

FilterNamesItem::FilterNamesItem() : PlateItem("FNam", kNamesSize) {
    const char* defaults[kNames] = {"A", "B", "C", "D", "E"};
    for (int i = 0; i < kNames; ++i) SetName(i, defaults[i]);
}

int FilterNamesItem::CopyFrom(const PlateItem& other) {
    int status = PlateItem::CopyFrom(other);
    if (status == QDX_OK) m_names = static_cast<const FilterNamesItem&>(other).m_names;
    return status;
}

// The fields are kept byte for byte, padding included.
int FilterNamesItem::ReadData(CFile* file) {
    return ReadExact(file, m_length, kNamesSize, [&](DataReader& in) {
        std::array<std::array<char, kFieldSize>, kNames> names{};
        for (auto& field : names) in.Bytes(field.data(), field.size());
        if (in.Status() == QDX_OK) m_names = names;
    });
}

int FilterNamesItem::WriteData(CFile* file) {
    return WriteExact(file, m_length, kNamesSize, [&](ByteImage& out) {
        for (const auto& field : m_names) out.Bytes(field.data(), field.size());
    });
}

std::string FilterNamesItem::GetName(int index) const {
    if (index < 0 || index >= kNames) return std::string();
    const auto& field = m_names[static_cast<size_t>(index)];
    return std::string(field.data(), strnlen(field.data(), field.size()));
}

void FilterNamesItem::SetName(int index, const std::string& name) {
    if (index < 0 || index >= kNames) return;
    auto& field = m_names[static_cast<size_t>(index)];
    field.fill(0);
    std::memcpy(field.data(), name.data(), std::min(name.size(), kMaxNameLength));
}

// ----------------------------------------------------------------- MatrixItem

IMPLEMENT_DYNCREATE(MatrixItem, PlateItem)

MatrixItem::MatrixItem() : PlateItem("MAtr", kMatrixSize) {}

int MatrixItem::CopyFrom(const PlateItem& other) {
    int status = PlateItem::CopyFrom(other);
    if (status != QDX_OK) return status;
    const auto& from = static_cast<const MatrixItem&>(other);
    first = from.first;
    second = from.second;
    groups = from.groups;
    return QDX_OK;
}

int MatrixItem::ReadData(CFile* file) {
    return ReadExact(file, m_length, kMatrixSize, [&](DataReader& in) {
        uint32_t readFirst = 0;
        uint8_t readSecond = 0;
        std::array<Group, 5> readGroups{};
        in.U32(readFirst);
        in.U8(readSecond);
        for (Group& group : readGroups) {
            in.U16(group.a);
            in.U16(group.b);
            in.U32(group.c);
        }
        if (in.Status() != QDX_OK) return;
        first = readFirst;
        second = readSecond;
        groups = readGroups;
    });
}

int MatrixItem::WriteData(CFile* file) {
    return WriteExact(file, m_length, kMatrixSize, [&](ByteImage& out) {
        out.U32(first);
        out.U8(second);
        for (const Group& group : groups) {
            out.U16(group.a);
            out.U16(group.b);
            out.U32(group.c);
        }
    });
}
