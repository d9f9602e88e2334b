// The plate document: header, item walk, saving, and embedded plates.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "dorovodoz/common/eventlog.h"
#include "dorovodoz/common/status.h"
#include "dorovodoz/plate/qdx_document.h"
#include "dorovodoz/platform/settings.h"
#include "item_support.h"
#include "platform/fs.h"

using namespace dz::plate;

namespace {

// The object the instrument support code keeps with a document.
class PlateCompanion : public CObject {};

// Guards the examination of event records, shared by every document.
std::mutex g_eventRecordLock;

// The four bytes a whole document starts with; ReadHeader rejects a source that does not begin
// with them, and the embedded-plate walk stops when it meets them, since they open what follows
// the plate.
constexpr char kMagic[4] = {'Q', 'D', 'X', '2'};

// Compares exactly four bytes and no terminator, so both arguments need at least four readable
// bytes; this is why the codes below carry trailing spaces, as in "c9C ".
bool Is(const char* code, const char* text) { return std::memcmp(code, text, 4) == 0; }

// Files the document can read and write: memory files and item windows are
// always open, a file on disk when it has a descriptor.
bool IsUsable(CFile* file) {
    if (!file) return false;
    // Memory files and item windows count as usable without asking IsOpen; any other file must
    // report itself open.
    if (dynamic_cast<CMemFile*>(file) || dynamic_cast<FileWindow*>(file)) return true;
    return file->IsOpen();
}

// A file on disk is read into memory once, so that the walk's many small
// reads cost no system call each; the copy is never longer than the file.
bool LoadIntoMemory(CFile* file, CMemFile& memory) {
    try {
        uint64_t length = file->GetLength();
        // The whole reported length is allocated at once; the loop below may fill less of it.
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        file->SeekToBegin();
        size_t done = 0;
        while (done < bytes.size()) {
            // Each read asks for at most 2^30 bytes so the count fits the unsigned argument; a 3
            // GiB file takes three reads.
            unsigned got =
                file->Read(bytes.data() + done, static_cast<unsigned>(std::min<size_t>(bytes.size() - done, 1u << 30)));
            // A read that returns nothing ends the copy early, and the resize below drops the
            // unfilled part.
            if (got == 0) break;
            done += got;
        }
        bytes.resize(done);
        memory.SetData(bytes.data(), static_cast<unsigned>(bytes.size()));
        return true;
    } catch (const CFileException&) {
        return false;
    }
}

// Where the header holds the barcode's length.
constexpr size_t kBarcodeLengthOffset = 28;

// With the assay kind 1002 ("RQSt"), WriteItems writes only items carrying one of these tags and
// drops all others.
constexpr const char* kRQStTags[] = {"DETL", "GLBL", "CALR", "ENDO", "RQAT", "ROUT", "Conf", "MPLC", "TPro",
                                     "TCex", "EOFF", "ROFF", "SFDO", "SMOT", "FLTM", "FNam", "Expt", "OPTR"};

// The header's fields in file order: integers big-endian, codes and the
// barcode as held, then the offset table.
std::vector<uint8_t> EncodeHeaderFields(const PlateHeader& h) {
    // Field widths are 4+2+2+4+4+4+2+2+4+1+31+4+4+4, so the thermocycle offset sits at byte 24,
    // the barcode length at 28 and the acquisition offset at 68, matching the seeks in the
    // Write...Offset methods.
    ByteImage out;
    out.Bytes(h.magic, 4);
    out.U16(h.versionMajor);
    out.U16(h.versionMinor);
    out.Bytes(h.assayType, 4);
    out.Bytes(h.runType, 4);
    out.Bytes(h.plateCode, 4);
    out.U16(h.plateRows);
    out.U16(h.plateColumns);
    out.U32(h.thermocycleOffset);
    // A barcode length above the field's size is encoded as the size, so a length of 40 is written
    // as 31.
    out.U8(std::min<uint8_t>(h.barcodeLength, sizeof h.barcode));
    out.Bytes(h.barcode, sizeof h.barcode);
    out.Bytes(h.instrumentType, 4);
    out.Bytes(h.acquisitionStatus, 4);
    out.U32(h.acquisitionDataOffset);
    // The table always gets exactly plateRows entries: with 16 rows and 8 known offsets, 8 values
    // are followed by 8 empty markers, and entries past plateRows are not written.
    for (size_t i = 0; i < h.plateRows; ++i)
        out.U32(i < h.offsetTable.size() ? h.offsetTable[i] : PlateHeader::kEmptyOffset);
    return out.Data();
}

// True when the item carries any tag in kRQStTags.
bool KeptForRQSt(const PlateItem* item) {
    for (const char* tag : kRQStTags)
        if (item->HasTag(tag)) return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------- PlateHeader

uint64_t PlateHeader::ItemsOffset() const {
    // Items start at kSize or just past the offset table, whichever is later; each row adds 4
    // bytes, so a table with many rows pushes the items past kSize.
    return std::max<uint64_t>(kSize, kTableOffset + 4 * static_cast<uint64_t>(plateRows));
}

// A negative well count is treated as zero; every array in m_arrays gets one zeroed slot per well.
PlateWellTable::PlateWellTable(int wells) : m_wells(std::max(wells, 0)) {
    for (auto& array : m_arrays) array.assign(static_cast<size_t>(m_wells), 0.0);
}

// --------------------------------------------------------- CMapStringToOwnedOb

struct CMapStringToOwnedOb::Entries {
    // The map owns its values: erasing or replacing an entry deletes its object, and keys are
    // unique and kept in order.
    std::map<std::string, std::unique_ptr<CObject>> map;
};

CMapStringToOwnedOb::~CMapStringToOwnedOb() = default;

void CMapStringToOwnedOb::SetAt(const char* key, CObject* value) {
    // The entries are created on the first SetAt, so an empty map holds no allocation.
    if (!m_entries) m_entries = std::make_unique<Entries>();
    // A null key is stored as the empty string; setting an existing key deletes the object it held
    // before.
    m_entries->map[key ? key : ""].reset(value);
}

CObject* CMapStringToOwnedOb::Lookup(const char* key) const {
    if (!m_entries) return nullptr;
    // A null key looks up the empty-string entry, as SetAt stored it.
    auto found = m_entries->map.find(key ? key : "");
    return found == m_entries->map.end() ? nullptr : found->second.get();
}

// Returns false when nothing was ever set or the key is absent.
bool CMapStringToOwnedOb::RemoveKey(const char* key) { return m_entries && m_entries->map.erase(key ? key : "") > 0; }

// Dropping the entries deletes every owned object at once; GetCount then returns 0.
void CMapStringToOwnedOb::RemoveAll() { m_entries.reset(); }

int CMapStringToOwnedOb::GetCount() const { return m_entries ? static_cast<int>(m_entries->map.size()) : 0; }

// ------------------------------------------------------------ QDX2FileManager

IMPLEMENT_DYNAMIC(QDX2FileManager, CFile)

QDX2FileManager::QDX2FileManager()
    : m_companion(std::make_unique<PlateCompanion>()),
      m_uniformityCorrection(DzGetUniformityCorrection()),
      m_ringXTalkUsed(DzGetRingXTalkUsed()) {}

QDX2FileManager::~QDX2FileManager() {
    // DiscardItems leaves a fresh companion behind, which the reset below then frees.
    DiscardItems();
    m_wellTable.reset();
    m_companion.reset();
    m_secondMap.RemoveAll();
}

QDX2FileManager& QDX2FileManager::operator=(const QDX2FileManager& other) {
    if (this == &other) return *this;
    // Items, preserved runs, tail and stored end are cleared before copying, so nothing of the old
    // document stays mixed with the copy.
    DiscardItems();
    m_wellTable.reset();
    m_header = other.m_header;
    m_documentPath = other.m_documentPath;
    m_platform = other.m_platform;
    m_zeroFlag = other.m_zeroFlag;
    m_uniformityCorrection = other.m_uniformityCorrection;
    for (POSITION pos = other.m_items.GetHeadPosition(); pos;) {
        auto* item = static_cast<const PlateItem*>(other.m_items.GetNext(pos));
        // Each item is cloned, and preserved runs anchored to the original are re-anchored to its
        // clone before the clone is appended, keeping their place in the written order.
        PlateItem* copy = ClonePlateItem(*item);
        for (const Preserved& p : other.m_preserved)
            if (p.before == item) m_preserved.push_back({copy, p.bytes});
        m_items.AddTail(copy);
    }
    // Runs anchored to no item are written after all items, so they are copied after the anchored
    // ones.
    for (const Preserved& p : other.m_preserved)
        if (!p.before) m_preserved.push_back(p);
    m_tail = other.m_tail;
    m_endMissing = other.m_endMissing;
    m_storedEnd = other.m_storedEnd;
    return *this;
}

// Resets everything a load builds (damage text, table, items, preserved runs, tail, end marker,
// first map), but leaves the other header fields as they were until a new header is read.
void QDX2FileManager::DiscardItems() {
    m_damage.clear();
    m_header.offsetTable.clear();
    m_items.RemoveAll();
    m_preserved.clear();
    m_tail.clear();
    m_endMissing = false;
    m_storedEnd.clear();
    m_firstMap.RemoveAll();
    m_companion = std::make_unique<PlateCompanion>();
}

int QDX2FileManager::GetWellCount() const {
    // Plate codes are compared four bytes at a time; a code in neither list gives 0, which makes
    // PreparePlate do nothing.
    for (const char* code : {"c9C ", "p9b ", "p9C "})
        if (Is(m_header.plateCode, code)) return 96;
    for (const char* code : {"c3C ", "p3b ", "p3C "})
        if (Is(m_header.plateCode, code)) return 384;
    return 0;
}

int QDX2FileManager::GetAssayKind() const {
    static const struct {
        const char* code;
        int kind;
    } kKinds[] = {{"BGND", 950},  {"PDye", 951},  {"AbsQ", 1000}, {"RelQ", 1001}, {"RQSt", 1002},
                  {"AllD", 1003}, {"+/- ", 1004}, {"Diss", 1005}, {"Unif", 1006}};
    for (const auto& k : kKinds)
        if (Is(m_header.assayType, k.code)) return k.kind;
    return 0;
}

// ------------------------------------------------------------------ opening

int QDX2FileManager::OpenDocument(const char* path, bool prompt) {
    std::string chosen = path ? path : "";
    // A null path always asks the user, as does prompt; a cancelled prompt returns QDX_CANCELLED
    // without touching the document.
    if (!path || prompt) {
        if (!dz::platform::PromptForPath("Select QDX File to Open", &chosen)) return QDX_CANCELLED;
    }
    // The file is opened read-only; its open error is left in m_openError.
    if (!OpenFile(chosen.c_str(), false, false)) return QDX_READ_FAILED;
    LoadItems(nullptr);  // what loaded stays loaded, whatever the result
    // The items were read from a memory copy, so the file is closed after loading; later saves go
    // through m_documentPath.
    Abort();
    return QDX_OK;
}

bool QDX2FileManager::OpenFile(const char* path, bool write, bool append) {
    if (!path) return false;
    // Any file already open is closed first, so a failed open leaves the object with no open file.
    Abort();
    // The path is recorded before the open, so a failing open still replaces m_documentPath.
    m_documentPath = path;
    // Writing creates a missing file and keeps an existing one's contents; otherwise the file is
    // only read.
    unsigned flags = typeBinary | (write ? modeCreate | modeReadWrite | modeNoTruncate : modeRead);
    CFileException error;
    m_openError = 0;
    if (!Open(path, flags, &error)) {
        // The OS error is kept for GetOpenError; EIO stands in when the exception carries none, so
        // a failed open never reports 0.
        m_openError = error.m_lOsError != 0 ? error.m_lOsError : EIO;
        return false;
    }
    try {
        // In append mode the position is moved to the end; a failure there closes the file and
        // reports the open as failed.
        if (write && append) SeekToEnd();
    } catch (const CFileException&) {
        Abort();
        return false;
    }
    return true;
}

// ------------------------------------------------------------------- header

int QDX2FileManager::ReadHeader() { return ReadHeader(m_header, this); }

int QDX2FileManager::ReadHeader(PlateHeader& header, CFile* source) {
    // A null source means the document's own file.
    if (!source) source = this;
    if (!IsUsable(source)) return QDX_READ_FAILED;
    try {
        source->SeekToBegin();
        char magic[4] = {0, 0, 0, 0};
        // The magic is checked first and the source rewound, so the fields are read from byte 0
        // whatever the position was.
        if (!ReadBytes(source, magic, 4) || !Is(magic, kMagic)) return QDX_READ_FAILED;
        source->SeekToBegin();
    } catch (const CFileException&) {
        return QDX_READ_FAILED;
    }
    return ReadHeaderFields(header, source);
}

// Reads from the current position, not from byte 0, which lets embedded plates be read where they
// stand in a larger stream; the && chain stops at the first read that fails.
int QDX2FileManager::ReadHeaderFields(PlateHeader& header, CFile* source) {
    // A short read leaves the fields it did not reach as they were (zero).
    header = PlateHeader();
    try {
        uint64_t start = source->GetPosition();
        (void)(ReadBytes(source, header.magic, 4) && ReadU16(source, header.versionMajor) &&
               ReadU16(source, header.versionMinor) && ReadBytes(source, header.assayType, 4) &&
               ReadBytes(source, header.runType, 4) && ReadBytes(source, header.plateCode, 4) &&
               ReadU16(source, header.plateRows) && ReadU16(source, header.plateColumns) &&
               ReadU32(source, header.thermocycleOffset) && ReadU8(source, header.barcodeLength) &&
               ReadBytes(source, header.barcode, sizeof header.barcode) &&
               ReadBytes(source, header.instrumentType, 4) && ReadBytes(source, header.acquisitionStatus, 4) &&
               ReadU32(source, header.acquisitionDataOffset));
        // The barcode field holds 31 bytes; a longer length cannot be true.
        header.barcodeLength = std::min<uint8_t>(header.barcodeLength, sizeof header.barcode);
        static const struct {
            const char* code;
            int platform;
        } kPlatforms[] = {{"Qorn", 806}, {"Vash", 807}, {"Lume", 808}, {"Tiva", 809}};
        // m_platform changes only on a match; an unknown instrument code leaves the value it had.
        for (const auto& p : kPlatforms)
            if (Is(header.instrumentType, p.code)) m_platform = p.platform;
        // Every entry starts empty, so a table cut short by the file's end keeps empty markers for
        // the rows it did not reach.
        header.offsetTable.assign(header.plateRows, PlateHeader::kEmptyOffset);
        for (uint32_t& entry : header.offsetTable)
            if (!ReadU32(source, entry)) break;
        // The header's bytes as they are, kept to be written back; the fill
        // is the part after the table.
        const uint64_t tableSize = PlateHeader::kTableOffset + 4 * static_cast<uint64_t>(header.plateRows);
        // The items start at ItemsOffset from where the header began, not from byte 0 of the file.
        const uint64_t itemsStart = start + header.ItemsOffset();
        // The header's raw bytes are read again from its start, so they can be written back
        // unchanged.
        source->Seek(static_cast<long long>(start), CFile::begin);
        // At most ItemsOffset bytes are kept, fewer when the source ends first, so stored is
        // shorter than ItemsOffset for a cut header.
        if (!ReadBlock(source, std::min(header.ItemsOffset(), Remaining(source)), header.stored))
            return QDX_READ_FAILED;
        // The fill is whatever lies between the end of the table and ItemsOffset; when the table
        // reaches past kSize there is none.
        if (header.stored.size() > tableSize)
            header.fill.assign(header.stored.begin() + tableSize, header.stored.end());
        if (start + tableSize < itemsStart) source->Seek(static_cast<long long>(itemsStart), CFile::begin);
        // The encoding of the header as read lets HeaderImage tell which fields changed since
        // loading.
        header.storedFields = EncodeHeaderFields(header);
    } catch (const CFileException&) {
        return QDX_READ_FAILED;
    }
    return QDX_OK;
}

// Builds the header bytes to write: the encoded fields, then the fill, padded with pad up to
// ItemsOffset; stored bytes replace encoded ones where nothing changed.
std::vector<uint8_t> QDX2FileManager::HeaderImage(uint8_t pad, bool follows) const {
    const PlateHeader& h = m_header;
    const std::vector<uint8_t> fields = EncodeHeaderFields(h);
    const size_t size = static_cast<size_t>(h.ItemsOffset());
    std::vector<uint8_t> image = fields;
    if (size > fields.size())
        image.insert(image.end(), h.fill.begin(), h.fill.begin() + std::min(h.fill.size(), size - fields.size()));
    image.resize(std::max(size, fields.size()), pad);
    // A new header, or one whose row count changed the table's length, has nothing to compare with
    // and is written as freshly encoded.
    if (h.stored.empty() || h.storedFields.size() != fields.size()) return image;
    const size_t stored = std::min(h.stored.size(), image.size());
    // The fill counts as unchanged when it equals the stored bytes after the fields; with no
    // stored bytes past the fields, only an empty fill does.
    const bool fillAsRead =
        stored > fields.size()
            ? std::equal(h.fill.begin(), h.fill.end(), h.stored.begin() + fields.size(), h.stored.begin() + stored)
            : h.fill.empty();
    if (fields == h.storedFields && fillAsRead) {
        std::copy(h.stored.begin(), h.stored.begin() + stored, image.begin());
        // With nothing written after it, the header keeps the length it was read with, so a short
        // header is written back just as short.
        if (!follows) image.resize(stored);
    } else {
        // Fields that did not change keep their stored bytes.
        for (size_t i = 0; i < stored && i < fields.size(); ++i)
            if (fields[i] == h.storedFields[i]) image[i] = h.stored[i];
    }
    // The barcode length is always written valid (at most the 31 bytes of
    // its field), whatever byte was stored: a reader trusts it.
    if (image.size() > kBarcodeLengthOffset) image[kBarcodeLengthOffset] = fields[kBarcodeLengthOffset];
    return image;
}

int QDX2FileManager::WriteHeader(CFile* destination) {
    if (!destination) destination = this;
    if (!IsUsable(destination)) return QDX_NOT_OPEN;
    // The assay kind 1002 always gets an "EOF " item after the header, so its header counts as
    // followed even with no items.
    const bool follows = GetAssayKind() == 1002 || !m_items.IsEmpty() || !m_preserved.empty() || !m_tail.empty();
    const std::vector<uint8_t> image = HeaderImage(0, follows);
    return Guarded([&] {
        // The header is always written at byte 0 of the destination.
        destination->SeekToBegin();
        WriteBytes(destination, image.data(), image.size());
        // The file ends with the header (with the whole table, however many
        // rows it has); the items follow.
        destination->SetLength(image.size());
        return QDX_OK;
    });
}

// Patches the four bytes at offset 24, where the thermocycle offset sits in the field layout,
// leaving the rest of the file as it is.
int QDX2FileManager::WriteThermocycleOffset(uint32_t offset, CFile* destination) {
    if (!destination) destination = this;
    if (!IsUsable(destination)) return QDX_NOT_OPEN;
    return Guarded([&] {
        // A file shorter than a whole header is not patched and reports QDX_NOT_OPEN.
        if (destination->GetLength() < PlateHeader::kSize) return QDX_NOT_OPEN;
        destination->Seek(24, CFile::begin);
        WriteU32(destination, offset);
        return QDX_OK;
    });
}

// Patches the four bytes at offset 68, where the acquisition data offset sits in the field layout.
int QDX2FileManager::WriteAcquisitionOffset(uint32_t offset, CFile* destination) {
    if (!destination) destination = this;
    if (!IsUsable(destination)) return QDX_NOT_OPEN;
    return Guarded([&] {
        if (destination->GetLength() < PlateHeader::kSize) return QDX_NOT_OPEN;
        destination->Seek(68, CFile::begin);
        WriteU32(destination, offset);
        return QDX_OK;
    });
}

// Called by WriteItems after an item is written, so the offset recorded is the position just past
// a "TPro" or "RAWa" item; other tags record nothing.
void QDX2FileManager::RecordItemOffset(PlateItem* item, CFile* destination) {
    if (!item) return;
    if (!destination) destination = this;
    bool program = item->HasTag("TPro"), raw = item->HasTag("RAWa");
    if (!program && !raw) return;
    try {
        // The position is cut to 32 bits, the width of the header's offset fields.
        uint32_t position = static_cast<uint32_t>(destination->GetPosition());
        if (program) {
            // The in-memory header is updated too, so a later HeaderImage carries the same offset.
            m_header.thermocycleOffset = position;
            WriteThermocycleOffset(position, destination);
        } else {
            m_header.acquisitionDataOffset = position;
            WriteAcquisitionOffset(position, destination);
        }
        // The patch moved the position into the header; going back to the end lets the next item
        // append after this one.
        destination->SeekToEnd();
    } catch (const CFileException&) {}
}

// -------------------------------------------------------------------- items

void QDX2FileManager::AddItem(PlateItem* item) {
    // A null item is ignored.
    if (item) m_items.AddTail(item);
}

// Returns the first item in list order that carries the tag, or null when none does.
PlateItem* QDX2FileManager::FindItem(const char* tag) const {
    for (POSITION pos = m_items.GetHeadPosition(); pos;) {
        auto* item = static_cast<PlateItem*>(m_items.GetNext(pos));
        if (item->HasTag(tag)) return item;
    }
    return nullptr;
}

bool QDX2FileManager::RemoveItem(PlateItem* item) {
    POSITION pos = m_items.Find(item);
    if (!pos) return false;
    // Unknown items that stood before it now stand before the next one.
    POSITION next = pos;
    m_items.GetNext(next);
    const PlateItem* after = next ? static_cast<const PlateItem*>(m_items.GetAt(next)) : nullptr;
    // Runs anchored to the removed item move to the next one, or to null when it was last, so they
    // are then written after all items.
    for (Preserved& p : m_preserved)
        if (p.before == item) p.before = after;
    m_items.RemoveAt(pos);
    return true;
}

// Mode 1 builds a zeroed well table with one slot per well; any other mode clears the first map
// instead. An unknown plate code returns 0 and changes nothing.
int QDX2FileManager::PreparePlate(int mode) {
    int wells = GetWellCount();
    if (wells <= 0) return 0;
    m_wellTable.reset();
    if (mode == 1)
        m_wellTable = std::make_unique<PlateWellTable>(wells);
    else
        m_firstMap.RemoveAll();
    return wells;
}

int QDX2FileManager::SetTextItem(const char* tag, const CString& text) {
    while (PlateItem* old = FindItem(tag)) RemoveItem(old);
    // Text is cut to 1023 characters; the item stores the length it was given.
    std::string value = text.str().substr(0, 1023);
    m_items.AddTail(new CellStringItem(tag, static_cast<uint32_t>(value.size()), value.data()));
    return QDX_OK;
}

int QDX2FileManager::GetTextItem(const char* tag, CString& text) {
    PlateItem* item = FindItem(tag);
    // A missing item yields empty text; the call always reports QDX_OK.
    text = item ? item->GetText() : CString();
    return QDX_OK;
}

int QDX2FileManager::SetPath(const CString& text) { return SetTextItem("Path", text); }
int QDX2FileManager::GetPath(CString& text) { return GetTextItem("Path", text); }
int QDX2FileManager::SetRQPD(const CString& text) { return SetTextItem("RQPD", text); }
int QDX2FileManager::GetRQPD(CString& text) { return GetTextItem("RQPD", text); }

// True when saving would write some value differently from how it was stored: the header's barcode
// length, or any item that says so.
bool QDX2FileManager::HoldsNormalisedValue() const {
    // A barcode length past its field is written as the field's size.
    if (m_header.stored.size() > kBarcodeLengthOffset &&
        m_header.stored[kBarcodeLengthOffset] > sizeof m_header.barcode)
        return true;
    for (POSITION pos = m_items.GetHeadPosition(); pos;)
        if (static_cast<const PlateItem*>(m_items.GetNext(pos))->HoldsNormalisedValue()) return true;
    return false;
}

void QDX2FileManager::ExamineEventRecords(bool rebuild) {
    // One lock serves every document, so only one examination runs at a time across all of them.
    std::lock_guard<std::mutex> lock(g_eventRecordLock);
    // m_eventState is -1 until the first examination; after that, every call returns at once, even
    // one asking to rebuild.
    if (m_eventState != -1) return;
    m_eventState = 0;
    if (!rebuild) return;
    while (PlateItem* item = FindItem("EvFX")) RemoveItem(item);
    while (PlateItem* item = FindItem("EvVR")) RemoveItem(item);
    m_items.AddHead(new EventRecordItem("EvFX"));
}

// ------------------------------------------------------------------ loading

int QDX2FileManager::LoadItems(CFile* source) {
    // The previous contents are discarded first, so a failed load leaves whatever items were read
    // before the failure.
    DiscardItems();
    if (!source) source = this;
    if (!IsUsable(source)) return QDX_READ_FAILED;
    CMemFile memory;
    CFile* file = source;
    // Memory files and item windows are walked directly; any other file is first copied into
    // memory.
    if (!dynamic_cast<CMemFile*>(source) && !dynamic_cast<FileWindow*>(source)) {
        if (!LoadIntoMemory(source, memory)) return QDX_READ_FAILED;
        file = &memory;
    }
    int result = ReadHeader(m_header, file);
    if (result != QDX_OK) return result;
    // Index of the first preserved run not yet anchored to a known item.
    size_t unresolved = 0;  // preserved items waiting for the next known one
    try {
        uint64_t remaining = Remaining(file);
        while (remaining > 0) {
            const uint64_t at = file->GetPosition();
            char tag[4] = {0, 0, 0, 0};
            if (!ReadBytes(file, tag, 4) || tag[0] == 0) {
                // The walk ends here; what follows is kept as it is.
                file->Seek(static_cast<long long>(at), CFile::begin);
                break;
            }
            // The item reads itself from its own first byte, tag included.
            file->Seek(-4, CFile::current);
            // An item that declares more bytes than the file holds after its
            // header: the file was cut, and this is the last item.
            std::string truncated;
            // The walk compares the declared length with the bytes left after the 8 that precede
            // it: with 100 bytes left and a length of 200, only 92 are there, and the words built
            // say so.
            if (uint32_t length = 0; PeekItemLength(file, length) && length > Remaining(file) - 8)
                truncated = TruncatedItemWords(tag, length, Remaining(file) - 8);
            uint64_t consumed = 0;
            if (PlateTagIndex(tag) >= 0) {
                PlateItem* item = CreatePlateItem(tag);
                int status = item->Read(file, consumed);
                if (status != QDX_OK) {
                    // When the item was cut by the end of the file, the truncation words are
                    // reported in place of the item's own damage text.
                    m_damage = truncated.empty() ? item->GetDamage() : truncated;
                    delete item;
                    result = status;
                    break;
                }
                m_items.AddTail(item);
                // Every unknown run passed since the last known item is anchored to this one, so
                // it is written back just before it.
                for (; unresolved < m_preserved.size(); ++unresolved) m_preserved[unresolved].before = item;
            } else {
                // Not an item of this library: passed over, but its bytes are
                // kept to be written back in their place.
                SkippedItem unknown;
                if (unknown.Read(file, consumed) != QDX_OK) {
                    // Too few bytes for its length: they end the walk and
                    // are kept as they are, like any after it.
                    file->Seek(static_cast<long long>(at), CFile::begin);
                    break;
                }
                CMemFile bytes;
                // The skipped item is written into a memory file to capture its bytes in the form
                // they are written back.
                unknown.Write(&bytes);
                m_preserved.push_back({nullptr, bytes.GetData()});
            }
            // The cut item is already kept and the result stays QDX_OK; only the damage text tells
            // of it.
            if (!truncated.empty()) {
                m_damage = truncated;
                break;
            }
            // An item reporting more bytes than remained ends the walk instead of wrapping the
            // count.
            if (consumed > remaining) break;
            remaining -= consumed;
        }
        // Bytes after a walk that ended cleanly (a tag whose first byte is
        // 0, fewer than 4 bytes left) are written back after the items.
        if (result == QDX_OK && m_damage.empty() && !ReadBlock(file, Remaining(file), m_tail)) m_tail.clear();
    } catch (const CFileException&) {
        result = QDX_READ_FAILED;
    }
    // Event records found in the file mark the document as examined without rebuilding them.
    if (FindItem("EvFX") || FindItem("EvVR")) ExamineEventRecords(false);
    return result;
}

// ------------------------------------------------------------------- saving

int QDX2FileManager::WritePreserved(const PlateItem* item, CFile* destination) {
    return Guarded([&] {
        for (const Preserved& p : m_preserved)
            if (p.before == item) WriteBytes(destination, p.bytes.data(), p.bytes.size());
        return QDX_OK;
    });
}

int QDX2FileManager::WriteItems(CFile* destination) {
    // The assay kind 1002 saves only items with kRQStTags, writes no preserved runs or tail, and
    // ends with an "EOF " item.
    const bool onlyRQSt = GetAssayKind() == 1002;
    int status = QDX_OK;
    for (POSITION pos = m_items.GetHeadPosition(); pos && status == QDX_OK;) {
        auto* item = static_cast<PlateItem*>(m_items.GetNext(pos));
        if (onlyRQSt && !KeptForRQSt(item)) continue;
        if (!onlyRQSt) status = WritePreserved(item, destination);
        if (status == QDX_OK) status = item->Write(destination);
        // Offsets are recorded after the item's bytes, so each patch reflects the position past
        // what was just written.
        if (status == QDX_OK) RecordItemOffset(item, destination);
    }
    // Runs anchored to no item come after the last item and before the tail.
    if (!onlyRQSt && status == QDX_OK) status = WritePreserved(nullptr, destination);
    if (!onlyRQSt && status == QDX_OK && !m_tail.empty()) {
        status = Guarded([&] {
            WriteBytes(destination, m_tail.data(), m_tail.size());
            return QDX_OK;
        });
    }
    if (onlyRQSt) {
        LongItem end("EOF ", 0);
        int written = end.Write(destination);
        // The "EOF " item is written even after a failure, but its result is reported only when
        // everything before it succeeded.
        if (status == QDX_OK) status = written;
    }
    return status;
}

int QDX2FileManager::SaveItems(CFile* destination) {
    // Saving onto itself writes to the document's path: the whole file is replaced, then reopened
    // for appending when it was open before.
    if (!destination || destination == this) {
        if (m_documentPath.IsEmpty()) return QDX_NOT_OPEN;
        bool wasOpen = IsOpen();
        int status = SaveDocument(m_documentPath.c_str());
        if (status == QDX_OK && wasOpen) OpenFile(m_documentPath.c_str(), true, true);
        return status;
    }
    if (!IsUsable(destination)) return QDX_NOT_OPEN;
    // WriteHeader cuts the destination to the header's length, so whatever was written after it
    // before is gone.
    int status = WriteHeader(destination);
    if (status != QDX_OK) return status;
    status = Guarded([&] {
        // The items go after the header, at the end of what was just written.
        destination->SeekToEnd();
        return QDX_OK;
    });
    return status != QDX_OK ? status : WriteItems(destination);
}

int QDX2FileManager::SaveDocument(const char* path) {
    if (!path || !*path) return QDX_NOT_OPEN;
    // The whole document is built in memory first, so a failure while encoding returns before the
    // file on disk is touched.
    CMemFile image;
    int status = SaveItems(&image);
    if (status != QDX_OK) return status;
    const std::vector<unsigned char>& bytes = image.GetData();
    if (dz::platform::WriteFileReplacing(path, bytes.data(), bytes.size()) != 0) return QDX_NOT_OPEN;
    // The path is kept only after the file was written.
    m_documentPath = path;
    return QDX_OK;
}

// --------------------------------------------------- QDX2FileManagerComponent

IMPLEMENT_DYNAMIC(QDX2FileManagerComponent, QDX2FileManager)

QDX2FileManagerComponent::QDX2FileManagerComponent() = default;

int QDX2FileManagerComponent::ReadHeader() { return ReadHeader(m_header, this); }

// No magic check and no rewind: an embedded plate's header is read where the stream stands.
int QDX2FileManagerComponent::ReadHeader(PlateHeader& header, CFile* source) {
    if (!source) source = this;
    if (!IsUsable(source)) return QDX_READ_FAILED;
    return ReadHeaderFields(header, source);
}

int QDX2FileManagerComponent::WriteHeader(CFile* destination) {
    if (!destination) destination = this;
    if (!IsUsable(destination)) return QDX_NOT_OPEN;
    // An "EOPl" item always follows: the header is written whole.
    const std::vector<uint8_t> image = HeaderImage(0xFF, true);
    return Guarded([&] {
        WriteBytes(destination, image.data(), image.size());
        return QDX_OK;
    });
}

// Embedded plates record no offsets in their header.
void QDX2FileManagerComponent::RecordItemOffset(PlateItem*, CFile*) {}

// Unlike the document's save, every item and preserved run is written, whatever the assay kind,
// starting at the destination's current position.
int QDX2FileManagerComponent::SaveItems(CFile* destination) {
    if (!destination) destination = this;
    if (!IsUsable(destination)) return QDX_NOT_OPEN;
    int status = WriteHeader(destination);
    if (status != QDX_OK) return status;
    for (POSITION pos = m_items.GetHeadPosition(); pos && status == QDX_OK;) {
        auto* item = static_cast<PlateItem*>(m_items.GetNext(pos));
        status = WritePreserved(item, destination);
        if (status == QDX_OK) status = item->Write(destination);
    }
    if (status == QDX_OK) status = WritePreserved(nullptr, destination);
    // The plate always ends with "EOPl", which readers of embedded plates
    // look for: the one it was loaded with, else a new one.
    int written = QDX_OK;
    // An end item loaded whole is written back byte for byte.
    if (!m_storedEnd.empty()) {
        written = Guarded([&] {
            WriteBytes(destination, m_storedEnd.data(), m_storedEnd.size());
            return QDX_OK;
        });
    } else {
        LongItem end("EOPl", 0);
        written = end.Write(destination);
    }
    return status != QDX_OK ? status : written;
}

int QDX2FileManagerComponent::LoadItems(CFile* source) {
    DiscardItems();
    if (!source) source = this;
    if (!IsUsable(source)) return QDX_READ_FAILED;
    int result = ReadHeader(m_header, source);
    if (result != QDX_OK) return result;
    size_t unresolved = 0;
    // Bytes passed over (unknown tags, four at a time, and items that failed
    // to read), kept to be written back before the next item.
    std::vector<uint8_t> passed;
    // Moves the bytes passed so far into a preserved run; runs are anchored when the next known
    // item is read.
    auto keepPassed = [&] {
        if (passed.empty()) return;
        m_preserved.push_back({nullptr, std::move(passed)});
        passed.clear();
    };
    // The bytes from start to the position, read again.
    auto bytesSince = [&](uint64_t start, std::vector<uint8_t>& out) {
        // Re-reads the span from start to the current position and appends it, leaving the
        // position where it was; a short read throws and ends the load as failed.
        const uint64_t end = source->GetPosition();
        source->Seek(static_cast<long long>(start), CFile::begin);
        std::vector<uint8_t> bytes;
        if (!ReadBlock(source, end - start, bytes)) throw CFileException(CFileException::endOfFile, 0);
        out.insert(out.end(), bytes.begin(), bytes.end());
    };
    // Stays true unless a whole "EOPl" item is found.
    m_endMissing = true;
    try {
        while (Remaining(source) >= 4) {
            char tag[4];
            uint64_t start = source->GetPosition();
            if (!ReadBytes(source, tag, 4)) break;
            // These end the plate and belong to what follows it.
            if (Is(tag, "EOF ") || Is(tag, kMagic)) {
                source->Seek(static_cast<long long>(start), CFile::begin);
                break;
            }
            if (Is(tag, "EOPl")) {
                source->Seek(-4, CFile::current);
                LongItem end;
                end.Read(source);
                // The position is moved at least past the tag, so the span collected below is
                // never empty.
                if (source->GetPosition() < start + 4) source->Seek(static_cast<long long>(start + 4), CFile::begin);
                bytesSince(start, m_storedEnd);
                // An end cut short by the stream is no end: a whole one
                // takes its place when the plate is saved.
                const std::vector<uint8_t>& e = m_storedEnd;
                // The length is read big-endian from bytes 4 to 7: a stored end of 12 bytes whose
                // length reads 4 is whole, one of 10 bytes is not.
                const uint64_t length = e.size() < 8 ? 0 : (uint64_t{e[4]} << 24) | (e[5] << 16) | (e[6] << 8) | e[7];
                if (e.size() < 8 || e.size() - 8 != length)
                    m_storedEnd.clear();
                else
                    m_endMissing = false;
                break;
            }
            if (PlateTagIndex(tag) < 0) {
                // An unknown tag's four bytes are kept and the search goes on at the next four, so
                // unknown data is scanned for a known tag.
                passed.insert(passed.end(), tag, tag + 4);
                continue;
            }
            // The bytes passed so far become a run written back just before this item.
            keepPassed();
            source->Seek(-4, CFile::current);
            // An item that runs past the end of the stream is damage; it is
            // passed over like one that fails.
            if (uint32_t length = 0; PeekItemLength(source, length) && length > Remaining(source) - 8) {
                if (m_damage.empty()) m_damage = TruncatedItemWords(tag, length, Remaining(source) - 8);
                result = QDX_BAD_ITEM;
                // Only the tag is passed over; the walk then looks for a known tag inside the cut
                // item's bytes.
                source->Seek(static_cast<long long>(start + 4), CFile::begin);
                bytesSince(start, passed);
                continue;
            }
            PlateItem* item = CreatePlateItem(tag);
            // The result is taken from each item in turn, so it ends as the last item's outcome,
            // while m_damage keeps the first damage.
            result = item->Read(source);
            // The first damaged item is told, though reading goes on.
            if (result != QDX_OK && m_damage.empty()) m_damage = item->GetDamage();
            if (result == QDX_OK) {
                m_items.AddTail(item);
                for (; unresolved < m_preserved.size(); ++unresolved) m_preserved[unresolved].before = item;
            } else {
                delete item;  // reading goes on after an item that failed
                // The walk always moves at least past the tag, so a failing item cannot stop it in
                // place.
                if (source->GetPosition() <= start) source->Seek(static_cast<long long>(start + 4), CFile::begin);
                // The bytes the failed item took are kept to be written back as they were.
                bytesSince(start, passed);
            }
        }
    } catch (const CFileException&) {
        result = QDX_READ_FAILED;
    }
    // Bytes passed after the last known item are kept as a run written after all items.
    keepPassed();
    return result;
}

// The size is found by encoding the whole plate into memory and measuring it, which costs a full
// save for each call.
uint64_t QDX2FileManagerComponent::GetStoredSize() const {
    CMemFile image;
    const_cast<QDX2FileManagerComponent*>(this)->SaveItems(&image);
    return image.GetLength();
}

int LoadPlateDocument(const char* path, QDX2FileManager& doc, std::string* failure, bool* headerRead) {
    std::string words;
    if (headerRead) *headerRead = false;
    int status = 0;
    // A null path reports the text for ENOENT; a failed open reports the error the open recorded.
    if (!path || !doc.OpenFile(path, false, false)) {
        status = QDX_READ_FAILED;
        words = DzStatusText(path ? doc.GetOpenError() : ENOENT);
    } else if (doc.ReadHeader() != 0) {
        status = QDX_READ_FAILED;
        words = "not a plate document (wrong magic)";
        doc.Abort();
    } else {
        if (headerRead) *headerRead = true;
        // LoadItems reads from the file just opened, through a memory copy of it.
        status = doc.LoadItems(nullptr);
        // The reader takes a cut header as read, and a damaged document
        // whose last item was kept loads with 0: both fail here.
        const PlateHeader& header = doc.Header();
        // The reasons are checked in order: a cut header first, then the damage text the walk
        // recorded, then any failing status.
        if (header.IsCut())
            words = TruncatedHeaderWords(header.stored.size(), header.ItemsOffset());
        else if (!doc.GetDamage().empty())
            words = doc.GetDamage();
        else if (status != 0)
            words = "truncated or damaged: item " + std::to_string(doc.GetItemCount() + 1) + " cannot be read";
        // A load that returned 0 but has a reason to report still fails.
        if (status == 0 && !words.empty()) status = QDX_READ_FAILED;
        // The file is closed whatever the result; what was loaded stays in the document.
        doc.Abort();
    }
    if (failure) *failure = words;
    return status;
}
