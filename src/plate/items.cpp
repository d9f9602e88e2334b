// The base item and the items that hold one value or one buffer.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "codec/bytes.h"
#include "dorovodoz/plate/plate_items.h"
#include "plate_io.h"

using namespace dz::plate;

namespace {

// Always clears all four bytes first, then copies up to four characters and stops at the first 0.
// A null tag leaves four zeros, and "AB" becomes 'A','B',0,0.
void CopyTag(char* to, const char* tag) {
    std::memset(to, 0, 4);
    if (!tag) return;
    for (int i = 0; i < 4 && tag[i]; ++i) to[i] = tag[i];
}

// Values are copied only between items of one tag and one class.
bool SameKind(const PlateItem& a, const PlateItem& b) {
    // The tag bytes must match and so must the runtime class. This check is what lets each
    // CopyFrom override static_cast the other item to its own class.
    return std::memcmp(a.Tag(), b.Tag(), 4) == 0 && a.GetRuntimeClass() == b.GetRuntimeClass();
}

}  // namespace

// ------------------------------------------------------------------ PlateItem

IMPLEMENT_DYNCREATE(PlateItem, CObject)

PlateItem::PlateItem() = default;

PlateItem::PlateItem(const char* tag, uint32_t length) : m_length(length) { CopyTag(m_tag, tag); }

PlateItem::~PlateItem() = default;

void PlateItem::SetTag(const char* tag) { CopyTag(m_tag, tag); }

// The argument is padded the same way as the stored tag, so HasTag("AB") matches a stored
// 'A','B',0,0.
bool PlateItem::HasTag(const char* tag) const {
    char t[4];
    CopyTag(t, tag);
    return std::memcmp(m_tag, t, 4) == 0;
}

// Another kind of item is refused with QDX_BAD_ITEM before any field changes. The kept unread
// bytes are copied into a new Unread of this item's own, and a copy onto itself leaves them as
// they are.
int PlateItem::CopyFrom(const PlateItem& other) {
    if (!SameKind(*this, other)) return QDX_BAD_ITEM;
    m_length = other.m_length;
    if (&other != this) m_unread = other.m_unread ? std::make_unique<Unread>(*other.m_unread) : nullptr;
    return QDX_OK;
}

// With n of 0, any kept bytes are dropped. Otherwise m_unread is replaced only after all n bytes
// are read, so a failed read keeps the previous bytes. value records what the bytes followed; a
// null value leaves that record empty.
bool PlateItem::KeepUnread(CFile* file, uint64_t n, const uint8_t* value, size_t size) {
    if (n == 0) {
        m_unread.reset();
        return true;
    }
    auto unread = std::make_unique<Unread>();
    if (!ReadBlock(file, n, unread->bytes)) return false;
    if (value) unread->value.assign(value, value + size);
    m_unread = std::move(unread);
    return true;
}

// Writes exactly n bytes. Kept bytes are used, capped at n, only when valueNow is null or equals
// the recorded value, length included; zeros fill the rest. Example: 3 kept bytes and n of 5 give
// the 3 bytes and 2 zeros. If the value has changed since reading, all 5 are zeros.
void PlateItem::WriteRest(CFile* file, uint64_t n, const uint8_t* valueNow, size_t size) const {
    uint64_t kept = 0;
    if (m_unread &&
        (!valueNow || std::equal(valueNow, valueNow + size, m_unread->value.begin(), m_unread->value.end()))) {
        kept = std::min<uint64_t>(n, m_unread->bytes.size());
        WriteBytes(file, m_unread->bytes.data(), static_cast<size_t>(kept));
    }
    WriteZeros(file, n - kept);
}

// An L that runs past the end of the file fails, and an L shorter than the value returns the
// caller's tooShort code. Any bytes after the value are kept, tied to it: a LongItem with L of 6
// reads 4 value bytes and keeps 2.
int PlateItem::ReadValue(CFile* file, uint8_t* value, size_t size, int tooShort) {
    if (!file || m_length > Remaining(file)) return QDX_READ_FAILED;
    if (m_length < size) return tooShort;
    if (!ReadBytes(file, value, size)) return QDX_READ_FAILED;
    return KeepUnread(file, m_length - size, value, size) ? QDX_OK : QDX_READ_FAILED;
}

// Bytes after the value are written only when L exceeds the value's size. They come back through
// WriteRest, unchanged only while the value is the one read.
int PlateItem::WriteValue(CFile* file, const uint8_t* value, size_t size) {
    if (!file) return QDX_NOT_OPEN;
    return Guarded([&] {
        WriteBytes(file, value, size);
        if (m_length > size) WriteRest(file, m_length - size, value, size);
        return QDX_OK;
    });
}

bool PlateItem::HoldsNormalisedValue() const { return false; }

// A short tag or length fails with QDX_BAD_ITEM. An L of 0 skips ReadData and drops kept bytes.
// consumed grows by m_length as it stands after ReadData, plus the 8 header bytes.
int PlateItem::Read(CFile* file, uint64_t& consumed) {
    if (!file) return QDX_READ_FAILED;
    uint8_t tag[4];
    if (!ReadBytes(file, tag, 4)) return QDX_BAD_ITEM;
    std::memcpy(m_tag, tag, 4);
    uint32_t length = 0;
    if (!ReadU32(file, length)) return QDX_BAD_ITEM;
    m_length = length;
    if (m_length > 0) {
        int status = ReadData(file);
        if (status != QDX_OK) return status;
    } else {
        m_unread.reset();
    }
    consumed += static_cast<uint64_t>(m_length) + 8;
    return QDX_OK;
}

int PlateItem::Read(CFile* file) {
    uint64_t consumed = 0;
    return Read(file, consumed);
}

// L is reset from GetTotalSize minus the 8 header bytes, so an override of GetTotalSize decides
// the L written into the header and the bytes WriteData sees. A total that needs more than 32 bits
// is refused, and with L of 0 only the header is written.
int PlateItem::Write(CFile* file) {
    if (!file) return QDX_NOT_OPEN;
    uint64_t total = GetTotalSize();
    if (total - 8 > UINT32_MAX) return QDX_BAD_ITEM;
    m_length = static_cast<uint32_t>(total - 8);
    int status = Guarded([&] {
        WriteBytes(file, m_tag, 4);
        WriteU32(file, m_length);
        return QDX_OK;
    });
    if (status != QDX_OK || m_length == 0) return status;
    return WriteData(file);
}

// Four tag bytes and a u32 length precede the L data bytes.
uint64_t PlateItem::GetTotalSize() const { return static_cast<uint64_t>(m_length) + 8; }

void PlateItem::PrepareBuffer() {}
void PlateItem::ReleaseBuffer() {}

bool PlateItem::IsPlateSetup() const { return false; }
bool PlateItem::IsThermocycleProgram() const { return false; }
bool PlateItem::IsItemList() const { return false; }
bool PlateItem::IsDetectorList() const { return false; }
bool PlateItem::IsRequiredDyes() const { return false; }
bool PlateItem::IsCalibrationList() const { return false; }
bool PlateItem::IsMarkerList() const { return false; }

// A tag whose first byte is 0 shows as n/a. Otherwise each byte that is not an ASCII letter or
// digit shows as a space, so 'A','B',0,0 prints "Tag: AB  ".
CString PlateItem::BaseText() const {
    CString text;
    if (m_tag[0] == 0) {
        text.Format("Tag: n/a, Size: %d", static_cast<int>(m_length));
        return text;
    }
    char shown[4];
    for (int i = 0; i < 4; ++i) {
        unsigned char c = static_cast<unsigned char>(m_tag[i]);
        bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        shown[i] = alnum ? static_cast<char>(c) : ' ';
    }
    text.Format("Tag: %c%c%c%c, Size: %d", shown[0], shown[1], shown[2], shown[3], static_cast<int>(m_length));
    return text;
}

CString PlateItem::ToString() const { return BaseText(); }

CString PlateItem::GetText() { return CString(); }

// The base class holds no data, so it writes L zero bytes to keep the length it declared.
int PlateItem::WriteData(CFile* file) {
    if (!file) return QDX_NOT_OPEN;
    return Guarded([&] {
        WriteZeros(file, m_length);
        return QDX_OK;
    });
}

int PlateItem::ReadData(CFile* file) {
    // Passing over the data never fails, even past the end of the file.
    if (!SkipBytes(file, m_length)) SkipBytes(file, Remaining(file));
    return QDX_OK;
}

std::string PlateItem::GetDamage() const { return std::string(); }

// ---------------------------------------------------------------- SkippedItem

IMPLEMENT_DYNCREATE(SkippedItem, PlateItem)

SkippedItem::SkippedItem(const char* tag, uint32_t length) : PlateItem(tag, length) {}

// The static_cast holds because PlateItem::CopyFrom has already checked that the classes match.
int SkippedItem::CopyFrom(const PlateItem& other) {
    int status = PlateItem::CopyFrom(other);
    if (status == QDX_OK) {
        m_data = static_cast<const SkippedItem&>(other).m_data;
        m_cut = static_cast<const SkippedItem&>(other).m_cut;
    }
    return status;
}

// Swapping with an empty vector frees the capacity as well as the contents.
void SkippedItem::ReleaseBuffer() { std::vector<uint8_t>().swap(m_data); }

int SkippedItem::ReadData(CFile* file) {
    // The bytes are kept so that a save gives them back. An item running
    // past the end keeps what there is, and its L as declared.
    uint64_t available = std::min<uint64_t>(m_length, Remaining(file));
    // A failed read leaves no bytes, and the check below then marks the item cut whenever L is
    // above 0.
    if (!ReadBlock(file, available, m_data)) m_data.clear();
    m_cut = m_data.size() < m_length;
    return QDX_OK;
}

// A cut item is written with the bytes it holds: nothing is made up for
// those the file did not have.
uint64_t SkippedItem::GetTotalSize() const { return 8 + (m_cut ? m_data.size() : static_cast<uint64_t>(m_length)); }

// Writes the held bytes up to L, then zeros. For a cut item GetTotalSize has already lowered L:
// with L of 100 and 60 bytes held, Write sets L to 60, and the 60 bytes are written with no zeros.
int SkippedItem::WriteData(CFile* file) {
    if (!file) return QDX_NOT_OPEN;
    return Guarded([&] {
        size_t kept = std::min<size_t>(m_data.size(), m_length);
        WriteBytes(file, m_data.data(), kept);
        WriteZeros(file, m_length - kept);
        return QDX_OK;
    });
}

// ------------------------------------------------------------------- scalars

IMPLEMENT_DYNCREATE(LongItem, PlateItem)

LongItem::LongItem(const char* tag, uint32_t value) : PlateItem(tag, 4), m_value(value) {}

// The value is copied only after the base has matched tag and class. ShortItem, ByteItem,
// FloatItem and ColorItem follow the same pattern.
int LongItem::CopyFrom(const PlateItem& other) {
    int status = PlateItem::CopyFrom(other);
    if (status == QDX_OK) m_value = static_cast<const LongItem&>(other).m_value;
    return status;
}

CString LongItem::ToString() const {
    CString text;
    text.Format("%s, Type: Long, Value: %u", BaseText().c_str(), m_value);
    return text;
}

// Four big-endian bytes. An L below 4 returns QDX_READ_FAILED, and bytes beyond 4 are kept.
int LongItem::ReadData(CFile* file) {
    uint8_t value[4];
    int status = ReadValue(file, value, sizeof value, QDX_READ_FAILED);
    if (status == QDX_OK) m_value = static_cast<uint32_t>(dz::codec::Big32(value));
    return status;
}

// High byte first, the order Big32 reads back.
int LongItem::WriteData(CFile* file) {
    const uint8_t value[4] = {static_cast<uint8_t>(m_value >> 24), static_cast<uint8_t>(m_value >> 16),
                              static_cast<uint8_t>(m_value >> 8), static_cast<uint8_t>(m_value)};
    return WriteValue(file, value, sizeof value);
}

IMPLEMENT_DYNCREATE(ShortItem, PlateItem)

ShortItem::ShortItem(const char* tag, uint16_t value) : PlateItem(tag, 2), m_value(value) {}

int ShortItem::CopyFrom(const PlateItem& other) {
    int status = PlateItem::CopyFrom(other);
    if (status == QDX_OK) m_value = static_cast<const ShortItem&>(other).m_value;
    return status;
}

CString ShortItem::ToString() const {
    CString text;
    text.Format("%s, Type: Short, Value: %d", BaseText().c_str(), static_cast<int>(m_value));
    return text;
}

// Two big-endian bytes; any extra bytes are kept as with LongItem.
int ShortItem::ReadData(CFile* file) {
    uint8_t value[2];
    int status = ReadValue(file, value, sizeof value, QDX_READ_FAILED);
    if (status == QDX_OK) m_value = static_cast<uint16_t>(dz::codec::Big16(value));
    return status;
}

int ShortItem::WriteData(CFile* file) {
    const uint8_t value[2] = {static_cast<uint8_t>(m_value >> 8), static_cast<uint8_t>(m_value)};
    return WriteValue(file, value, sizeof value);
}

IMPLEMENT_DYNCREATE(ByteItem, PlateItem)

ByteItem::ByteItem(const char* tag, int8_t value) : PlateItem(tag, 1), m_value(value) {}

int ByteItem::CopyFrom(const PlateItem& other) {
    int status = PlateItem::CopyFrom(other);
    if (status == QDX_OK) m_value = static_cast<const ByteItem&>(other).m_value;
    return status;
}

CString ByteItem::ToString() const {
    CString text;
    text.Format("%s, Type: Byte, Value: %d", BaseText().c_str(), static_cast<int>(m_value));
    return text;
}

// The one byte is read as a signed value.
int ByteItem::ReadData(CFile* file) {
    uint8_t value = 0;
    int status = ReadValue(file, &value, 1, QDX_READ_FAILED);
    if (status == QDX_OK) m_value = static_cast<int8_t>(value);
    return status;
}

int ByteItem::WriteData(CFile* file) {
    const auto value = static_cast<uint8_t>(m_value);
    return WriteValue(file, &value, 1);
}

IMPLEMENT_DYNCREATE(FloatItem, PlateItem)

FloatItem::FloatItem(const char* tag, float value) : PlateItem(tag, 4), m_value(value) {}

int FloatItem::CopyFrom(const PlateItem& other) {
    int status = PlateItem::CopyFrom(other);
    if (status == QDX_OK) m_value = static_cast<const FloatItem&>(other).m_value;
    return status;
}

CString FloatItem::ToString() const {
    CString text;
    text.Format("%s, Type: Float, Value: %.3f", BaseText().c_str(), static_cast<double>(m_value));
    return text;
}

// Floats are little-endian, unlike the integer items.
int FloatItem::ReadData(CFile* file) {
    uint8_t value[4];
    int status = ReadValue(file, value, sizeof value, QDX_READ_FAILED);
    if (status == QDX_OK) m_value = dz::codec::LittleFloat(value);
    return status;
}

int FloatItem::WriteData(CFile* file) {
    uint8_t value[4];
    dz::codec::PutLittleFloat(m_value, value);
    return WriteValue(file, value, sizeof value);
}

// ------------------------------------------------------------ CellStringItem

IMPLEMENT_DYNCREATE(CellStringItem, PlateItem)

CellStringItem::CellStringItem(const char* tag) : PlateItem(tag, 0) {}

// A null pointer gives an empty text whatever length is passed.
CellStringItem::CellStringItem(const char* tag, uint32_t length, const void* bytes) : PlateItem(tag, 0) {
    SetData(bytes, bytes ? length : 0);
}

// Takes the string's size, which leaves out the terminating 0 byte.
CellStringItem::CellStringItem(const char* tag, const CString& text) : PlateItem(tag, 0) {
    SetData(text.c_str(), static_cast<uint32_t>(text.str().size()));
}

// L follows the new data, and the dropped-zero count is cleared, so the new text is written with
// no terminator added.
void CellStringItem::SetData(const void* bytes, uint32_t length) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    m_data.assign(p, p + (p ? length : 0));
    m_length = static_cast<uint32_t>(m_data.size());
    m_droppedZeros = 0;
}

int CellStringItem::CopyFrom(const PlateItem& other) {
    int status = PlateItem::CopyFrom(other);
    if (status != QDX_OK) return status;
    const auto& text = static_cast<const CellStringItem&>(other);
    m_data = text.m_data;
    m_droppedZeros = text.m_droppedZeros;
    return QDX_OK;
}

// Counting the dropped zeros makes the saved L include them again.
uint64_t CellStringItem::GetTotalSize() const { return PlateItem::GetTotalSize() + m_droppedZeros; }

// Example: reading "AB" plus a 0 leaves data "AB", L of 2 and one dropped zero. Here the data
// briefly becomes "AB" plus a 0 with L of 3, PlateItem::Write puts 3 in the header, and the
// shorter text and counts are restored whatever the status.
int CellStringItem::Write(CFile* file) {
    if (m_droppedZeros == 0) return PlateItem::Write(file);
    // Written with its zeros, then the text is as it was.
    const uint32_t length = m_length, zeros = m_droppedZeros;
    const std::vector<uint8_t> data = m_data;
    // Trimming to L places the restored zeros directly after the text.
    m_data.resize(std::min<size_t>(m_data.size(), length));
    m_data.insert(m_data.end(), zeros, 0);
    m_length = length + zeros;
    m_droppedZeros = 0;
    int status = PlateItem::Write(file);
    m_data = data;
    m_length = length;
    m_droppedZeros = zeros;
    return status;
}

// Makes L zero bytes ready to be filled.
void CellStringItem::PrepareBuffer() { m_data.assign(m_length, 0); }

void CellStringItem::ReleaseBuffer() {
    std::vector<uint8_t>().swap(m_data);
    m_droppedZeros = 0;
}

namespace {

// The first `length` bytes as text, 0 bytes and markup characters made '.'.
CString CleanText(const std::vector<uint8_t>& data, uint32_t length) {
    // Uses no more than the bytes actually held, even when L claims more.
    std::string text(data.begin(), data.begin() + std::min<size_t>(length, data.size()));
    for (char& c : text)
        if (c == 0 || c == '%' || c == '<' || c == '>' || c == '&') c = '.';
    return CString(text);
}

}  // namespace

// After building the text, a final 0 within L is dropped and counted, so Write puts it back. Each
// call drops at most one. Example: after reading "A" plus two 0s, the data is "A" plus a 0, and
// GetText returns "A." and leaves "A" with two dropped zeros.
CString CellStringItem::GetText() {
    CString text = CleanText(m_data, m_length);
    if (m_length > 0 && m_length <= m_data.size() && m_data[m_length - 1] == 0) {
        --m_length;
        m_data.resize(m_length);
        ++m_droppedZeros;
    }
    return text;
}

CString CellStringItem::ToString() const {
    CString text;
    text.Format("%s, Type: CellString, Value: %s", BaseText().c_str(), CleanText(m_data, m_length).c_str());
    return text;
}

// Only one final 0 is taken off here; earlier zeros stay in the text.
int CellStringItem::ReadData(CFile* file) {
    if (!ReadBlock(file, m_length, m_data)) return QDX_READ_FAILED;
    // A final 0 byte is a terminator, not text.
    m_droppedZeros = 0;
    if (!m_data.empty() && m_data.back() == 0) {
        m_data.pop_back();
        --m_length;
        m_droppedZeros = 1;
    }
    return QDX_OK;
}

// Bytes missing below L, as after a shorter buffer, are written as zeros.
int CellStringItem::WriteData(CFile* file) {
    if (!file) return QDX_NOT_OPEN;
    return Guarded([&] {
        size_t kept = std::min<size_t>(m_data.size(), m_length);
        WriteBytes(file, m_data.data(), kept);
        WriteZeros(file, m_length - kept);
        return QDX_OK;
    });
}

IMPLEMENT_DYNCREATE(ThermocycleItem, CellStringItem)

ThermocycleItem::ThermocycleItem() : CellStringItem("TPro") {}

ThermocycleItem::ThermocycleItem(uint32_t length, const void* bytes) : CellStringItem("TPro", length, bytes) {}

bool ThermocycleItem::IsThermocycleProgram() const { return true; }

IMPLEMENT_DYNCREATE(ThermocycleExtensionItem, CellStringItem)

ThermocycleExtensionItem::ThermocycleExtensionItem() : CellStringItem("TCex") {}

// ------------------------------------------------------------------ ColorItem

IMPLEMENT_DYNCREATE(ColorItem, PlateItem)

ColorItem::ColorItem(const char* tag) : PlateItem(tag, 3) {}

ColorItem::ColorItem(uint8_t first, uint8_t second, uint8_t third)
    : PlateItem("COLR", 3), m_value{first, second, third} {}

int ColorItem::CopyFrom(const PlateItem& other) {
    int status = PlateItem::CopyFrom(other);
    if (status == QDX_OK) m_value = static_cast<const ColorItem&>(other).m_value;
    return status;
}

CString ColorItem::ToString() const {
    CString text;
    // Each byte is shown as at least two hex digits, so {255, 0, 16} prints FF0010.
    text.Format("%s, Type: Color, Value: %.2X%.2X%.2X", BaseText().c_str(), m_value[0], m_value[1], m_value[2]);
    return text;
}

// The bytes go into a local array first, so a failed read leaves the old colour.
int ColorItem::ReadData(CFile* file) {
    std::array<uint8_t, 3> value{};
    int status = ReadValue(file, value.data(), value.size(), QDX_READ_FAILED);
    if (status == QDX_OK) m_value = value;
    return status;
}

int ColorItem::WriteData(CFile* file) { return WriteValue(file, m_value.data(), m_value.size()); }

// ------------------------------------------------------------- FloatArrayItem

IMPLEMENT_DYNCREATE(FloatArrayItem, PlateItem)

FloatArrayItem::FloatArrayItem(const char* tag) : PlateItem(tag, 0) {}

// A null values pointer gives no values and L of 0. Otherwise L is 4 bytes for each value.
FloatArrayItem::FloatArrayItem(const char* tag, uint32_t count, const float* values) : PlateItem(tag, 0) {
    if (values) m_values.assign(values, values + count);
    m_length = static_cast<uint32_t>(m_values.size() * 4);
}

int FloatArrayItem::CopyFrom(const PlateItem& other) {
    int status = PlateItem::CopyFrom(other);
    if (status == QDX_OK) m_values = static_cast<const FloatArrayItem&>(other).m_values;
    return status;
}

// Both change the values: bytes after the last whole value are zeros then.
void FloatArrayItem::PrepareBuffer() {
    // Example: L of 10 gives 2 zero values, and the 2 kept bytes are dropped, so they are written
    // as zeros.
    m_values.assign(m_length / 4, 0.0f);
    DropUnread();
}

void FloatArrayItem::ReleaseBuffer() {
    std::vector<float>().swap(m_values);
    DropUnread();
}

CString FloatArrayItem::ToString() const {
    CString text;
    text.Format("%s, Type: Float[%d], Value:", BaseText().c_str(), static_cast<int>(m_length / 4));
    std::string s = text.str();
    char value[64];
    // At most L / 4 values are listed, even if more are held.
    for (size_t i = 0; i < m_values.size() && i < m_length / 4; ++i) {
        std::snprintf(value, sizeof value, " %.3f", static_cast<double>(m_values[i]));
        s += value;
    }
    return CString(s);
}

// L / 4 values; the bytes after the last whole one (L not a multiple of
// 4) are kept as unread.
int FloatArrayItem::ReadData(CFile* file) {
    std::vector<uint8_t> bytes;
    // Only the whole values are read. With L of 10, 8 bytes give 2 floats, and the last 2 bytes
    // are kept without a value record, so they are written back whatever the floats become.
    if (m_length > Remaining(file) || !ReadBlock(file, m_length - m_length % 4, bytes)) return QDX_READ_FAILED;
    if (!KeepUnread(file, m_length % 4)) return QDX_READ_FAILED;
    m_values.resize(bytes.size() / 4);
    for (size_t i = 0; i < m_values.size(); ++i) m_values[i] = dz::codec::LittleFloat(bytes.data() + 4 * i);
    return QDX_OK;
}

// Exactly L / 4 values are written: missing ones become zeros and any beyond L / 4 are left out.
// The L % 4 rest bytes follow.
int FloatArrayItem::WriteData(CFile* file) {
    if (!file) return QDX_NOT_OPEN;
    return Guarded([&] {
        const uint32_t whole = m_length / 4;
        size_t count = std::min<size_t>(m_values.size(), whole);
        std::vector<uint8_t> bytes(4 * static_cast<size_t>(whole), 0);
        for (size_t i = 0; i < count; ++i) dz::codec::PutLittleFloat(m_values[i], bytes.data() + 4 * i);
        WriteBytes(file, bytes.data(), bytes.size());
        WriteRest(file, m_length % 4);
        return QDX_OK;
    });
}
