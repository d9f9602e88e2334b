// Small items with layouts of their own: "VExp" and "FLTM" (a u32), "Expt"
// (a u16 flag), "FNam" (five filter names) and "MAtr".
#include <algorithm>
#include <cstring>

#include "codec/bytes.h"
#include "dorovodoz/plate/plate_items.h"
#include "item_support.h"

using namespace dz::plate;

namespace {

constexpr uint32_t kFlagSize = 2;
// Each name is a fixed field of kFieldSize bytes. kMaxNameLength keeps one byte of each field for
// a terminating zero when a name is set.
constexpr uint32_t kNamesSize = FilterNamesItem::kNames * FilterNamesItem::kFieldSize;
constexpr size_t kMaxNameLength = FilterNamesItem::kFieldSize - 1;
// 4 + 1 + 5 * 8 = 45 bytes: first at offset 0, second at 4, and group i at 5 + 8 * i.
constexpr uint32_t kMatrixSize = 4 + 1 + 5 * (2 + 2 + 4);  // u32, u8, five groups of u16, u16, u32

// Values are read from their bytes in the item: big-endian integers.
class ValueBytes {
public:
    // No read checks bounds, so the caller must pass a buffer at least as long as everything it
    // reads.
    explicit ValueBytes(const uint8_t* bytes) : m_p(bytes) {}
    uint8_t U8() { return *m_p++; }
    uint16_t U16() {
        uint16_t value = static_cast<uint16_t>(dz::codec::Big16(m_p));
        m_p += 2;
        return value;
    }
    uint32_t U32() {
        uint32_t value = static_cast<uint32_t>(dz::codec::Big32(m_p));
        m_p += 4;
        return value;
    }
    void Bytes(void* out, size_t n) {
        std::memcpy(out, m_p, n);
        m_p += n;
    }

private:
    const uint8_t* m_p;
};

}  // namespace

// ------------------------------------------------------------------ ValueItem

IMPLEMENT_DYNCREATE(ValueItem, LongItem)

CString ValueItem::ToString() const { return BaseText(); }

// The second argument is 0xFFFFFFFF for a tag whose first four bytes are "FLTM" and 16 for any
// other tag, a null tag included.
ValueItem::ValueItem(const char* tag) : LongItem(tag, tag && std::strncmp(tag, "FLTM", 4) == 0 ? 0xFFFFFFFFu : 16u) {}

// ------------------------------------------------------------------- FlagItem

IMPLEMENT_DYNCREATE(FlagItem, PlateItem)

FlagItem::FlagItem() : PlateItem("Expt", kFlagSize) {}

// The static_cast relies on other being a FlagItem. The flag fields are copied only when the base
// copy succeeds.
int FlagItem::CopyFrom(const PlateItem& other) {
    int status = PlateItem::CopyFrom(other);
    if (status == QDX_OK) {
        m_value = static_cast<const FlagItem&>(other).m_value;
        m_normalised = static_cast<const FlagItem&>(other).m_normalised;
    }
    return status;
}

// Bytes after the value are kept as unread; an L too short for the value
// is refused (the same for the other items of this file).
int FlagItem::ReadData(CFile* file) {
    uint8_t value[kFlagSize];
    int status = ReadValue(file, value, kFlagSize, QDX_BAD_ITEM);
    if (status != QDX_OK) return status;
    const auto stored = static_cast<uint16_t>(dz::codec::Big16(value));
    // A stored 0 gives false. A stored 1 gives true. Any stored value above 1 gives false and sets
    // m_normalised.
    m_value = stored == 1;
    m_normalised = stored > 1;
    // The value as read is the flag it gives, which is written as 1 or 0.
    if (m_unread) m_unread->value = {0, static_cast<uint8_t>(m_value ? 1 : 0)};
    return QDX_OK;
}

int FlagItem::WriteData(CFile* file) {
    if (file && m_length < kFlagSize) return QDX_BAD_ITEM;
    // The flag is always written as 0 then 1 or 0, so a stored value above 1 does not survive a
    // read and write. HoldsNormalisedValue reports that case.
    const uint8_t value[kFlagSize] = {0, static_cast<uint8_t>(m_value ? 1 : 0)};
    return WriteValue(file, value, kFlagSize);
}

bool FlagItem::HoldsNormalisedValue() const { return m_normalised; }

// ------------------------------------------------------------ FilterNamesItem

IMPLEMENT_DYNCREATE(FilterNamesItem, PlateItem)

FilterNamesItem::FilterNamesItem() : PlateItem("FNam", kNamesSize) {
    // The defaults go through SetName, so each field is zero-padded.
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
    uint8_t value[kNamesSize];
    int status = ReadValue(file, value, kNamesSize, QDX_BAD_ITEM);
    if (status != QDX_OK) return status;
    ValueBytes in(value);
    // Fields are filled in order. A field with no zero byte keeps all kFieldSize bytes.
    for (auto& field : m_names) in.Bytes(field.data(), field.size());
    return QDX_OK;
}

int FilterNamesItem::WriteData(CFile* file) {
    // The length check applies only when a file is given.
    if (file && m_length < kNamesSize) return QDX_BAD_ITEM;
    ByteImage out;
    for (const auto& field : m_names) out.Bytes(field.data(), field.size());
    return WriteValue(file, out.Data().data(), out.Size());
}

std::string FilterNamesItem::GetName(int index) const {
    if (index < 0 || index >= kNames) return std::string();
    const auto& field = m_names[static_cast<size_t>(index)];
    // strnlen stops at the field size, so a field with no zero byte yields all kFieldSize
    // characters.
    return std::string(field.data(), strnlen(field.data(), field.size()));
}

void FilterNamesItem::SetName(int index, const std::string& name) {
    if (index < 0 || index >= kNames) return;
    auto& field = m_names[static_cast<size_t>(index)];
    field.fill(0);
    // fill(0) clears what a longer earlier name left behind. A name longer than kMaxNameLength
    // loses its tail. A name with an embedded zero reads back through GetName only up to that
    // zero.
    std::memcpy(field.data(), name.data(), std::min(name.size(), kMaxNameLength));
}

// ----------------------------------------------------------------- MatrixItem

IMPLEMENT_DYNCREATE(MatrixItem, PlateItem)

MatrixItem::MatrixItem() : PlateItem("MAtr", kMatrixSize) {}

// The static_cast relies on other being a MatrixItem.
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
    uint8_t value[kMatrixSize];
    int status = ReadValue(file, value, kMatrixSize, QDX_BAD_ITEM);
    if (status != QDX_OK) return status;
    ValueBytes in(value);
    // The order here, u32, u8, then a, b, c for each group, must match WriteData byte for byte.
    first = in.U32();
    second = in.U8();
    for (Group& group : groups) {
        group.a = in.U16();
        group.b = in.U16();
        group.c = in.U32();
    }
    return QDX_OK;
}

int MatrixItem::WriteData(CFile* file) {
    if (file && m_length < kMatrixSize) return QDX_BAD_ITEM;
    ByteImage out;
    // Same field order as ReadData, so the 45 bytes keep their layout.
    out.U32(first);
    out.U8(second);
    for (const Group& group : groups) {
        out.U16(group.a);
        out.U16(group.b);
        out.U32(group.c);
    }
    return WriteValue(file, out.Data().data(), out.Size());
}
