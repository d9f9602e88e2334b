// The background ("BKGD") and pure dye ("PDYE", "PDY5") calibrations: a
// 72-byte fixed part, then one record per well or per dye.
#include <algorithm>
#include <cstring>

#include "codec/bytes.h"
#include "dorovodoz/plate/plate_items.h"
#include "item_support.h"

using namespace dz::plate;

namespace {

constexpr uint32_t kFixedSize = 72;
constexpr size_t kMaxRecords = 0xFFFF;   // the record count is a u16
constexpr size_t kMaxShortCount = 0xFF;  // label bytes and spectra are counted in a u8

// Smallest records: every field present, no label bytes, no spectra.
constexpr uint64_t kMinWellRecord = 10;
constexpr uint64_t kMinDyeRecord = 16;

bool ReadLabel(DataReader& in, std::string& label) {
    uint8_t size = 0;
    if (!in.U8(size) || !in.Need(size)) return false;
    label.resize(size);
    return in.Bytes(label.data(), size);
}

bool ReadSpectra(DataReader& in, std::vector<float>& spectra) {
    uint8_t count = 0;
    std::vector<uint8_t> bytes;
    if (!in.U8(count) || !in.Block(4u * count, bytes)) return false;
    spectra.resize(count);
    for (size_t i = 0; i < spectra.size(); ++i) spectra[i] = dz::codec::LittleFloat(bytes.data() + 4 * i);
    return true;
}

void PutLabel(ByteImage& out, const std::string& label) {
    out.U8(static_cast<uint8_t>(label.size()));
    out.Bytes(label.data(), label.size());
}

void PutSpectra(ByteImage& out, const std::vector<float>& spectra) {
    out.U8(static_cast<uint8_t>(spectra.size()));
    for (float value : spectra) out.FloatLE(value);
}

// Whether the records can be stored: their count, label sizes and spectra
// counts must fit the format's counters.
template <class Record>
bool Storable(const std::vector<Record>& records) {
    if (records.size() > kMaxRecords) return false;
    return std::all_of(records.begin(), records.end(), [](const Record& r) {
        return r.label.size() <= kMaxShortCount && r.spectra.size() <= kMaxShortCount;
    });
}

// The fixed part and the records, each its smallest size plus its label
// and spectra.
template <class Record>
uint64_t EncodedSize(const std::vector<Record>& records, uint64_t minRecord) {
    uint64_t size = kFixedSize;
    for (const Record& r : records) size += minRecord + r.label.size() + 4 * static_cast<uint64_t>(r.spectra.size());
    return size;
}

// The fields of the fixed part, from one item to another.
void CopyFixedPart(BackgroundCalibrationItem& to, const BackgroundCalibrationItem& from) {
    std::memcpy(to.code, from.code, sizeof to.code);
    to.version = from.version;
    to.channelCount = from.channelCount;
    to.exposureTime = from.exposureTime;
    std::memcpy(to.carried, from.carried, sizeof to.carried);
    std::memcpy(to.reserved, from.reserved, sizeof to.reserved);
    to.trailing = from.trailing;
}

void CopyFixedPart(PureDyeCalibrationItem& to, const PureDyeCalibrationItem& from) {
    std::memcpy(to.code, from.code, sizeof to.code);
    to.version = from.version;
    to.channelCount = from.channelCount;
    to.exposureTime = from.exposureTime;
    std::memcpy(to.raw, from.raw, sizeof to.raw);
    std::memcpy(to.reserved, from.reserved, sizeof to.reserved);
    to.trailing = from.trailing;
}

}  // namespace

// ------------------------------------------------- BackgroundCalibrationItem

IMPLEMENT_DYNCREATE(BackgroundCalibrationItem, PlateItem)

BackgroundCalibrationItem::BackgroundCalibrationItem() : PlateItem("BKGD", kFixedSize) {}

int BackgroundCalibrationItem::CopyFrom(const PlateItem& other) {
    int status = PlateItem::CopyFrom(other);
    if (status != QDX_OK || &other == this) return status;
    const auto& from = static_cast<const BackgroundCalibrationItem&>(other);
    CopyFixedPart(*this, from);
    wells = from.wells;
    return QDX_OK;
}

void BackgroundCalibrationItem::ReleaseBuffer() {
    std::vector<WellBackgroundRecord>().swap(wells);
    trailing.clear();
    if (m_length != 0) UpdateLength();
}

void BackgroundCalibrationItem::UpdateLength() {
    m_length = static_cast<uint32_t>(std::min<uint64_t>(GetTotalSize() - 8, UINT32_MAX));
}

uint64_t BackgroundCalibrationItem::GetTotalSize() const {
    if (m_length == 0 && wells.empty() && trailing.empty()) return 8;  // an empty item has no data
    return 8 + EncodedSize(wells, kMinWellRecord) + trailing.size();
}

int BackgroundCalibrationItem::ReadData(CFile* file) {
    if (!file || m_length > Remaining(file)) return QDX_READ_FAILED;
    DataReader in(file, m_length);
    BackgroundCalibrationItem read;
    uint16_t count = 0;
    in.Bytes(read.code, 4);
    in.U32(read.version);
    in.U16(count);
    in.U16(read.channelCount);
    in.U32(read.exposureTime);
    in.Bytes(read.carried, sizeof read.carried);
    in.Bytes(read.reserved, sizeof read.reserved);
    // Every record takes at least its fixed fields: a count the item
    // cannot hold is refused before the records are made.
    if (!in.Need(count * kMinWellRecord)) return in.Status();
    read.wells.resize(count);
    for (WellBackgroundRecord& well : read.wells) {
        in.U16(well.position[0]);
        in.U16(well.position[1]);
        in.U16(well.constant);
        in.U16(well.second);
        if (!ReadLabel(in, well.label) || !ReadSpectra(in, well.spectra)) break;
    }
    if (in.Status() != QDX_OK) return in.Status();
    // Bytes after the records are kept and written back.
    if (in.Left() != 0 && !in.Block(in.Left(), read.trailing)) return in.Status();

    CopyFixedPart(*this, read);
    wells.swap(read.wells);
    return QDX_OK;
}

int BackgroundCalibrationItem::WriteData(CFile* file) {
    if (!file) return QDX_NOT_OPEN;
    if (m_length == 0 && wells.empty() && trailing.empty()) return QDX_OK;  // an empty item has no data
    // What is written must be exactly L bytes the reader can take back.
    if (!Storable(wells) || EncodedSize(wells, kMinWellRecord) + trailing.size() != m_length) return QDX_BAD_ITEM;
    ByteImage out;
    out.Bytes(code, 4);
    out.U32(version);
    out.U16(static_cast<uint16_t>(wells.size()));
    out.U16(channelCount);
    out.U32(exposureTime);
    out.Bytes(carried, sizeof carried);
    out.Bytes(reserved, sizeof reserved);
    for (const WellBackgroundRecord& well : wells) {
        out.U16(well.position[0]);
        out.U16(well.position[1]);
        out.U16(well.constant);
        out.U16(well.second);
        PutLabel(out, well.label);
        PutSpectra(out, well.spectra);
    }
    out.Bytes(trailing.data(), trailing.size());
    return WriteImage(file, out);
}

// ---------------------------------------------------- PureDyeCalibrationItem

IMPLEMENT_DYNCREATE(PureDyeCalibrationItem, PlateItem)

// A new "PDY5" is empty (L = 0); a new "PDYE" holds its fixed part.
PureDyeCalibrationItem::PureDyeCalibrationItem(const char* tag) : PlateItem(tag, 0) {
    if (!HasTag("PDY5")) m_length = kFixedSize;
}

int PureDyeCalibrationItem::CopyFrom(const PlateItem& other) {
    int status = PlateItem::CopyFrom(other);
    if (status != QDX_OK || &other == this) return status;
    const auto& from = static_cast<const PureDyeCalibrationItem&>(other);
    CopyFixedPart(*this, from);
    dyes = from.dyes;
    return QDX_OK;
}

void PureDyeCalibrationItem::ReleaseBuffer() {
    std::vector<PureDyeRecord>().swap(dyes);
    trailing.clear();
    if (m_length != 0) UpdateLength();
}

void PureDyeCalibrationItem::UpdateLength() {
    m_length = static_cast<uint32_t>(std::min<uint64_t>(GetTotalSize() - 8, UINT32_MAX));
}

uint64_t PureDyeCalibrationItem::GetTotalSize() const {
    if (m_length == 0 && dyes.empty() && trailing.empty()) return 8;  // an empty item has no data
    return 8 + EncodedSize(dyes, kMinDyeRecord) + trailing.size();
}

int PureDyeCalibrationItem::ReadData(CFile* file) {
    if (!file || m_length > Remaining(file)) return QDX_READ_FAILED;
    DataReader in(file, m_length);
    PureDyeCalibrationItem read;
    uint16_t count = 0;
    in.Bytes(read.code, 4);
    in.U32(read.version);
    in.U16(count);
    in.U16(read.channelCount);
    in.U32(read.exposureTime);
    in.Bytes(read.raw, sizeof read.raw);
    in.Bytes(read.reserved, sizeof read.reserved);
    if (!in.Need(count * kMinDyeRecord)) return in.Status();
    read.dyes.resize(count);
    for (PureDyeRecord& dye : read.dyes) {
        in.U16(dye.position[0]);
        in.U16(dye.position[1]);
        in.U16(dye.value);
        in.Bytes(dye.raw, sizeof dye.raw);
        if (!ReadLabel(in, dye.label)) break;
        for (uint16_t& value : dye.values) in.U16(value);
        if (!ReadSpectra(in, dye.spectra)) break;
    }
    if (in.Status() != QDX_OK) return in.Status();
    if (in.Left() != 0 && !in.Block(in.Left(), read.trailing)) return in.Status();

    CopyFixedPart(*this, read);
    dyes.swap(read.dyes);
    return QDX_OK;
}

int PureDyeCalibrationItem::WriteData(CFile* file) {
    if (!file) return QDX_NOT_OPEN;
    if (m_length == 0 && dyes.empty() && trailing.empty()) return QDX_OK;  // an empty item has no data
    if (!Storable(dyes) || EncodedSize(dyes, kMinDyeRecord) + trailing.size() != m_length) return QDX_BAD_ITEM;
    ByteImage out;
    out.Bytes(code, 4);
    out.U32(version);
    out.U16(static_cast<uint16_t>(dyes.size()));
    out.U16(channelCount);
    out.U32(exposureTime);
    out.Bytes(raw, sizeof raw);
    out.Bytes(reserved, sizeof reserved);
    for (const PureDyeRecord& dye : dyes) {
        out.U16(dye.position[0]);
        out.U16(dye.position[1]);
        out.U16(dye.value);
        out.Bytes(dye.raw, sizeof dye.raw);
        PutLabel(out, dye.label);
        for (uint16_t value : dye.values) out.U16(value);
        PutSpectra(out, dye.spectra);
    }
    out.Bytes(trailing.data(), trailing.size());
    return WriteImage(file, out);
}
