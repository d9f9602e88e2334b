// Event records of a plate: a u32, then an event record list in its
// capacity form (4 + 8 x capacity bytes). "EvVR" stores its capacity in the
// u32; "EvFX" always has 32768 and writes 32768 there.
#include <algorithm>
#include <memory>

#include "dorovodoz/common/eventlog.h"
#include "dorovodoz/plate/plate_items.h"
#include "item_support.h"

using namespace dz::plate;

namespace {

constexpr uint64_t kRecordSize = 8;

uint64_t ListSize(uint64_t capacity) { return 4 + kRecordSize * capacity; }

// The count and the records of a list, without padding: what tells whether
// the records are still those read.
std::vector<uint8_t> RecordsImage(CMNEventLog& log) {
    CMemFile image;
    if (log.WriteRecords(&image, false, -1) != 0) return {};
    return image.GetData();
}

}  // namespace

IMPLEMENT_DYNCREATE(EventRecordItem, PlateItem)

EventRecordItem::EventRecordItem(const char* tag, uint32_t capacity)
    : PlateItem(tag, 0), m_log(new CMNEventLog), m_capacity(capacity) {
    if (HasTag("EvFX")) m_capacity = kFixedCapacity;
    // No list can be larger than a signed 32-bit length allows.
    m_capacity = static_cast<uint32_t>(std::min<uint64_t>(m_capacity, CMNEventLog::kMaxRecords));
    m_length = static_cast<uint32_t>(4 + ListSize(m_capacity));
}

EventRecordItem::~EventRecordItem() { delete m_log; }

int EventRecordItem::CopyFrom(const PlateItem& other) {
    int status = PlateItem::CopyFrom(other);
    if (status != QDX_OK || &other == this) return status;
    const auto& from = static_cast<const EventRecordItem&>(other);
    *m_log = *from.m_log;
    m_capacity = from.m_capacity;
    m_normalised = from.m_normalised;
    return QDX_OK;
}

// Empties the list; its capacity, and so L, stay.
void EventRecordItem::ReleaseBuffer() { m_log->DeleteAll(); }

int EventRecordItem::ReadData(CFile* file) {
    if (!file || m_length > Remaining(file)) return QDX_READ_FAILED;
    DataReader in(file, m_length);
    uint32_t word = 0;
    if (!in.U32(word)) return in.Status();
    const bool fixed = HasTag("EvFX");
    const uint64_t capacity = fixed ? kFixedCapacity : word;
    // A capacity the rest of the item cannot hold is refused before the list
    // is read.
    if (capacity > static_cast<uint64_t>(CMNEventLog::kMaxRecords) || ListSize(capacity) > in.Left())
        return QDX_BAD_ITEM;
    const uint64_t extra = in.Left() - ListSize(capacity);

    auto log = std::make_unique<CMNEventLog>();
    const uint64_t start = file->GetPosition();
    if (log->ReadRecords(file, static_cast<long>(capacity)) != 0) return QDX_BAD_ITEM;
    // The padding records after the list are written as zeros: ones that
    // are not make the item one that saves other bytes than it was read from.
    bool normalised = fixed && word != kFixedCapacity;
    try {
        file->Seek(static_cast<long long>(start + log->GetStoredSize(-1)), CFile::begin);
        uint8_t chunk[4096];
        for (uint64_t left = ListSize(capacity) - static_cast<uint64_t>(log->GetStoredSize(-1)); left > 0;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(left, sizeof chunk));
            if (!ReadBytes(file, chunk, n)) return QDX_READ_FAILED;
            normalised = normalised || std::any_of(chunk, chunk + n, [](uint8_t b) { return b != 0; });
            left -= n;
        }
    } catch (const CFileException&) {
        return QDX_READ_FAILED;
    }
    // Bytes after the list are kept as unread, with the records they
    // followed: they are written back while the records are those. L is
    // the list's alone.
    const std::vector<uint8_t> records = extra > 0 ? RecordsImage(*log) : std::vector<uint8_t>();
    if (!KeepUnread(file, extra, records.data(), records.size())) return QDX_READ_FAILED;
    m_length = static_cast<uint32_t>(4 + ListSize(capacity));

    delete m_log;
    m_log = log.release();
    m_capacity = static_cast<uint32_t>(capacity);
    m_normalised = normalised;
    return QDX_OK;
}

int EventRecordItem::WriteData(CFile* file) {
    if (!file) return QDX_NOT_OPEN;
    if (m_length == 0 && m_log->IsEmpty()) return QDX_OK;  // an empty item has no data
    const bool fixed = HasTag("EvFX");
    const uint64_t capacity = fixed ? kFixedCapacity : m_capacity;
    // The list must fit its capacity, and the item must be exactly as long
    // as the list it holds.
    const int stored = m_log->GetStoredSize(-1);
    if (stored < 0 || static_cast<uint64_t>(stored) > ListSize(capacity) || 4 + ListSize(capacity) != m_length)
        return QDX_BAD_ITEM;
    int status = Guarded([&] {
        WriteU32(file, fixed ? kFixedCapacity : static_cast<uint32_t>(capacity));
        return QDX_OK;
    });
    if (status != QDX_OK) return status;
    return m_log->WriteRecords(file, false, static_cast<long>(capacity)) == 0 ? QDX_OK : QDX_NOT_OPEN;
}

size_t EventRecordItem::KeptUnreadSize() const {
    if (!m_unread || RecordsImage(*m_log) != m_unread->value) return 0;
    return m_unread->bytes.size();
}

uint64_t EventRecordItem::GetTotalSize() const { return PlateItem::GetTotalSize() + KeptUnreadSize(); }

// The list, then the bytes that followed it while the records are those
// read; L counts both.
int EventRecordItem::Write(CFile* file) {
    const size_t kept = KeptUnreadSize();
    if (kept == 0) return PlateItem::Write(file);
    if (!file) return QDX_NOT_OPEN;
    const uint64_t length = static_cast<uint64_t>(m_length) + kept;
    if (length > UINT32_MAX) return QDX_BAD_ITEM;
    int status = Guarded([&] {
        WriteBytes(file, m_tag, 4);
        WriteU32(file, static_cast<uint32_t>(length));
        return QDX_OK;
    });
    if (status == QDX_OK) status = WriteData(file);
    if (status != QDX_OK) return status;
    return Guarded([&] {
        WriteRest(file, kept);
        return QDX_OK;
    });
}

bool EventRecordItem::HoldsNormalisedValue() const { return m_normalised; }
