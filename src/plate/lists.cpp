// Items that nest items: lists, wells, the plate setup, embedded plates.
#include <algorithm>
#include <cstring>

#include "dorovodoz/plate/plate_items.h"
#include "dorovodoz/plate/qdx_document.h"
#include "plate_io.h"

using namespace dz::plate;

namespace {

// A list's count is 16-bit: it holds the first 65535 children only.
constexpr int kMaxChildren = 0xFFFF;
constexpr size_t kMaxWells = kMaxChildren;

// Runs the reading of an item's inside in a window of its L bytes (or of
// what the file still holds), so no child reaches past it, and leaves the
// file at its end whatever the children consumed. Lists nest at most
// kPlateMaxListDepth deep.
template <class Reader>
int ReadInside(CFile* file, uint32_t length, Reader read) {
    // The depth check comes before any window is opened: WindowDepth gives 0 for a plain file and
    // the nesting level for a window, so an item nested too deep fails as a bad item without any
    // of its bytes being read.
    if (WindowDepth(file) >= kPlateMaxListDepth) return QDX_BAD_ITEM;
    // The end is taken before the window opens and clamped to what is left. For example, L of 100
    // with only 40 bytes left gives an end 40 bytes on, so the closing seek never goes past the
    // data.
    uint64_t end = file->GetPosition() + std::min<uint64_t>(length, Remaining(file));
    // The window applies the same clamp, so children see its end as the file's length and
    // Remaining inside it counts only bytes up to L.
    FileWindow window(file, length);
    int status = read(&window);
    try {
        // The seek runs only on success. When the children used fewer bytes than L, it skips the
        // rest. On failure the position stays where reading stopped. A seek that throws becomes a
        // read failure.
        if (status == QDX_OK && file->GetPosition() != end) file->Seek(static_cast<long long>(end), CFile::begin);
    } catch (const CFileException&) {
        return QDX_READ_FAILED;
    }
    return status;
}

// Whether the next child lies whole inside the window: its 8-byte header
// and the L bytes it declares. The position does not move.
bool NextChildIsHeld(CFile* file) {
    uint32_t length = 0;
    // PeekItemLength fails when fewer than 8 bytes remain and restores the position, so the
    // subtraction only runs with at least 8 bytes left. For example, with 20 bytes left, a
    // declared L of 12 is held and 13 is not.
    return PeekItemLength(file, length) && length <= Remaining(file) - 8;
}

}  // namespace

// ------------------------------------------------------------------- ItemList

IMPLEMENT_DYNCREATE(ItemList, PlateItem)

ItemList::ItemList(const char* tag) : PlateItem(tag, 2) {}

ItemList::~ItemList() = default;

void ItemList::ClearChildren() {
    m_children.RemoveAll();
    m_count = 0;
}

int ItemList::CopyFrom(const PlateItem& other) {
    // Only an item of exactly the same runtime class is accepted, which is what makes the
    // static_cast below valid.
    if (other.GetRuntimeClass() != GetRuntimeClass()) return QDX_BAD_ITEM;
    int status = PlateItem::CopyFrom(other);
    if (status != QDX_OK) return status;
    const auto& list = static_cast<const ItemList&>(other);
    ClearChildren();
    for (POSITION pos = list.m_children.GetHeadPosition(); pos;) {
        auto* child = static_cast<PlateItem*>(list.m_children.GetNext(pos));
        // Each child is cloned, so the two lists share no children.
        m_children.AddTail(ClonePlateItem(*child));
    }
    // The count is taken as stored in the other list, not recounted from the clones.
    m_count = list.m_count;
    return QDX_OK;
}

void ItemList::ReleaseBuffer() {
    ClearChildren();
    DropUnread();
}

bool ItemList::IsItemList() const { return true; }

CString ItemList::ToString() const {
    CString text;
    // Items shows m_count, the count read or last set, which can differ from how many children are
    // held.
    text.Format("%s, Type: ItemList, Items: %d", BaseText().c_str(), static_cast<int>(m_count));
    return text;
}

uint64_t ItemList::ChildrenSize() const {
    uint64_t size = 0;
    int n = 0;
    // Only the first kMaxChildren children are sized, the same ones WriteChildren writes, so the
    // size matches the bytes written.
    for (POSITION pos = m_children.GetHeadPosition(); pos && n < kMaxChildren; ++n)
        size += static_cast<const PlateItem*>(m_children.GetNext(pos))->GetTotalSize();
    return size;
}

uint64_t ItemList::GetTotalSize() const {
    uint64_t children = ChildrenSize();
    // A list with zero L and no children is a bare 8-byte header, with no count or fixed fields.
    if (m_length == 0 && children == 0) return 8;
    // The header, then the fields before the children, the children, and any bytes kept from after
    // them.
    return 8 + FixedSize() + children + UnreadSize();
}

std::string ItemList::GetDamage() const { return m_damage; }

bool ItemList::HoldsNormalisedValue() const {
    for (POSITION pos = m_children.GetHeadPosition(); pos;)
        if (static_cast<const PlateItem*>(m_children.GetNext(pos))->HoldsNormalisedValue()) return true;
    return false;
}

// The count field is 16-bit, so a list of 70000 children writes 65535.
uint16_t ItemList::CountToWrite() const { return static_cast<uint16_t>(std::min(m_children.GetCount(), 0xFFFF)); }

// A plain list has no fields between its count and its children, and subclasses override this.
int ItemList::ReadFixed(CFile*) { return QDX_OK; }

int ItemList::WriteFixed(CFile*) { return QDX_OK; }

// Bytes inside L after the children are kept as unread.
int ItemList::ReadData(CFile* file) {
    // Damage and kept bytes from an earlier read are cleared so that a reread starts fresh.
    m_damage.clear();
    DropUnread();
    return ReadInside(file, m_length, [&](CFile* inside) {
        int status = ReadChildren(inside);
        // Bytes are kept only after the children read cleanly. Remaining is measured against the
        // window, so only bytes up to L are kept.
        if (status == QDX_OK && !KeepUnread(inside, Remaining(inside))) status = QDX_READ_FAILED;
        return status;
    });
}

int ItemList::ReadChildren(CFile* file) {
    ClearChildren();
    uint16_t count = 0;
    // The count is read big-endian and stored as it was found, even when fewer children turn out
    // to be held.
    if (!ReadU16(file, count)) return QDX_READ_FAILED;
    m_count = count;
    // The order on file is the count, then the subclass's fixed fields, then the children.
    int status = ReadFixed(file);
    if (status != QDX_OK) return status;
    return ReadChildItems(file, count);
}

int ItemList::ReadChildItems(CFile* file, int count) {
    for (int i = 0; i < count; ++i) {
        // A count that promises more than the list's L holds is damage, not
        // a list that ends early.
        if (!NextChildIsHeld(file)) {
            // For example, a count of 5 whose third child is not held records "holds 2 of 5
            // children". The two children already read stay in the list.
            m_damage = HeldChildrenWords(m_tag, i, count);
            return QDX_BAD_ITEM;
        }
        char tag[4] = {0, 0, 0, 0};
        if (!ReadBytes(file, tag, 4)) return QDX_READ_FAILED;
        PlateItem* child = CreatePlateItem(tag);
        // The tag is only peeked to choose the class, and stepping back 4 bytes lets the child
        // read its whole header itself.
        file->Seek(-4, CFile::current);
        int status = child->Read(file);
        if (status != QDX_OK) {
            // The failing child's damage is passed up and the child is deleted, while earlier
            // children stay.
            m_damage = child->GetDamage();
            delete child;
            return status;
        }
        m_children.AddTail(child);
    }
    return QDX_OK;
}

int ItemList::WriteData(CFile* file) {
    if (!file) return QDX_NOT_OPEN;
    int status = Guarded([&] {
        // Writing follows the read order: the count, then the fixed fields, then the children,
        // then the kept bytes.
        WriteU16(file, CountToWrite());
        return WriteFixed(file);
    });
    if (status == QDX_OK) status = WriteChildren(file);
    // Kept bytes are written only when a read held some, so lists built in memory end with their
    // children.
    if (status != QDX_OK || !m_unread) return status;
    return Guarded([&] {
        WriteRest(file, UnreadSize());
        return QDX_OK;
    });
}

int ItemList::WriteChildren(CFile* file) {
    int n = 0;
    // The loop stops after kMaxChildren children, matching the clamped count written before them.
    for (POSITION pos = m_children.GetHeadPosition(); pos && n < kMaxChildren; ++n) {
        int status = static_cast<PlateItem*>(m_children.GetNext(pos))->Write(file);
        if (status != QDX_OK) return status;
    }
    return QDX_OK;
}

// L grows and shrinks by the child's total size (a write recounts it whole).
// A list changed so no longer holds the bytes that followed its children.
void ItemList::AddChild(PlateItem* child) {
    if (!child) return;
    if (m_unread) {
        // L loses the kept bytes, clamped so it cannot go below zero. For example, L of 30 with 6
        // kept bytes becomes 24.
        m_length -= static_cast<uint32_t>(std::min<uint64_t>(m_length, UnreadSize()));
        DropUnread();
    }
    // A list stored with no data gains its own fields with its first child.
    if (m_length == 0 && m_children.IsEmpty()) m_length = FixedSize();
    // The test is made before adding, so a child is counted in L only while it is within the first
    // 65535 that get written.
    bool counted = m_children.GetCount() < kMaxChildren;
    m_children.AddTail(child);
    // L saturates at UINT32_MAX instead of wrapping.
    if (counted) m_length = static_cast<uint32_t>(std::min<uint64_t>(m_length + child->GetTotalSize(), UINT32_MAX));
    m_count = CountToWrite();
}

bool ItemList::RemoveChild(PlateItem* child) {
    POSITION pos = m_children.Find(child);
    if (!pos) return false;
    // The child is only unlinked here, and nothing in this method deletes it.
    m_children.RemoveAt(pos);
    DropUnread();
    // L is recounted from the whole size less the 8-byte header once the kept bytes are gone.
    m_length = static_cast<uint32_t>(std::min<uint64_t>(GetTotalSize() - 8, UINT32_MAX));
    m_count = CountToWrite();
    return true;
}

PlateItem* ItemList::GetChild(int index) const {
    if (index < 0) return nullptr;
    POSITION pos = m_children.GetHeadPosition();
    // The walk is linear, and an index past the end gives null.
    for (int i = 0; pos; ++i) {
        CObject* o = m_children.GetNext(pos);
        if (i == index) return static_cast<PlateItem*>(o);
    }
    return nullptr;
}

PlateItem* ItemList::FindChild(const char* tag) const {
    for (POSITION pos = m_children.GetHeadPosition(); pos;) {
        auto* child = static_cast<PlateItem*>(m_children.GetNext(pos));
        // The first child with a matching tag wins when tags repeat.
        if (child->HasTag(tag)) return child;
    }
    return nullptr;
}

// ------------------------------------------------------------ CellComplexItem

IMPLEMENT_DYNCREATE(CellComplexItem, ItemList)

CellComplexItem::CellComplexItem() : ItemList("CELL") { m_length = 7; }

int CellComplexItem::CopyFrom(const PlateItem& other) {
    // The base copy checks the runtime class, so the cast below is valid.
    int status = ItemList::CopyFrom(other);
    if (status != QDX_OK) return status;
    const auto& cell = static_cast<const CellComplexItem&>(other);
    m_row = cell.m_row;
    m_column = cell.m_column;
    m_inUse = cell.m_inUse;
    return QDX_OK;
}

CString CellComplexItem::ToString() const {
    CString text;
    text.Format("%s, Type: CellComplex, Value: %d %d %d", BaseText().c_str(), static_cast<int>(m_row),
                static_cast<int>(m_column), static_cast<int>(m_inUse));
    return text;
}

int CellComplexItem::ReadFixed(CFile* file) {
    // Row, column and in-use take 2, 2 and 1 bytes after the count and before the children, and
    // any short read fails the item.
    if (!ReadU16(file, m_row) || !ReadU16(file, m_column) || !ReadU8(file, m_inUse)) return QDX_READ_FAILED;
    return QDX_OK;
}

int CellComplexItem::WriteFixed(CFile* file) {
    WriteU16(file, m_row);
    WriteU16(file, m_column);
    WriteU8(file, m_inUse);
    return QDX_OK;
}

// ------------------------------------------------------------- PlateSetupItem

IMPLEMENT_DYNCREATE(PlateSetupItem, PlateItem)

PlateSetupItem::PlateSetupItem() : PlateItem("CELS", 2) {}

PlateSetupItem::~PlateSetupItem() { ReleaseBuffer(); }

void PlateSetupItem::ReleaseBuffer() {
    // The plate setup owns its wells and deletes them here, and its destructor relies on this.
    for (CellComplexItem* well : m_wells) delete well;
    m_wells.clear();
    DropUnread();
}

int PlateSetupItem::CopyFrom(const PlateItem& other) {
    // Both the runtime class and the tag must match.
    if (other.GetRuntimeClass() != GetRuntimeClass() || std::memcmp(m_tag, other.Tag(), 4) != 0) return QDX_BAD_ITEM;
    // Copying onto itself returns at once, because ReleaseBuffer would otherwise delete the wells
    // before they could be cloned.
    if (&other == this) return QDX_OK;
    // Released first: the unread bytes copied below are the other's.
    ReleaseBuffer();
    int status = PlateItem::CopyFrom(other);
    if (status != QDX_OK) return status;
    for (const CellComplexItem* well : static_cast<const PlateSetupItem&>(other).m_wells)
        m_wells.push_back(static_cast<CellComplexItem*>(ClonePlateItem(*well)));
    return QDX_OK;
}

bool PlateSetupItem::IsPlateSetup() const { return true; }

std::string PlateSetupItem::GetDamage() const { return m_damage; }

bool PlateSetupItem::HoldsNormalisedValue() const {
    return std::any_of(m_wells.begin(), m_wells.end(),
                       [](const CellComplexItem* well) { return well->HoldsNormalisedValue(); });
}

uint64_t PlateSetupItem::GetTotalSize() const {
    if (m_length == 0 && m_wells.empty()) return 8;
    // The 2 bytes are the well count. For example, one 15-byte well and 3 kept bytes give 8 + 2 +
    // 3 + 15 = 28.
    uint64_t size = 8 + 2 + UnreadSize();
    for (size_t i = 0; i < m_wells.size() && i < kMaxWells; ++i) size += m_wells[i]->GetTotalSize();
    return size;
}

CellComplexItem* PlateSetupItem::GetWell(int index) const {
    // An index is valid only in the range 0 to GetWellCount minus one, and any other gives null.
    if (index < 0 || index >= GetWellCount()) return nullptr;
    return m_wells[static_cast<size_t>(index)];
}

void PlateSetupItem::AddWell(CellComplexItem* well) {
    if (!well) return;
    if (m_unread) {
        m_length -= static_cast<uint32_t>(std::min<uint64_t>(m_length, UnreadSize()));
        DropUnread();
    }
    // An empty stored setup first gains its 2-byte count.
    if (m_length == 0 && m_wells.empty()) m_length = 2;
    m_wells.push_back(well);
    // The size is checked after the push, so well 65535 adds to L and well 65536 does not.
    if (m_wells.size() <= kMaxWells)
        m_length = static_cast<uint32_t>(std::min<uint64_t>(m_length + well->GetTotalSize(), UINT32_MAX));
}

int PlateSetupItem::ReadData(CFile* file) {
    m_damage.clear();
    DropUnread();
    return ReadInside(file, m_length, [&](CFile* inside) {
        // Earlier wells are deleted inside the window, after the depth check has passed.
        ReleaseBuffer();
        uint16_t count = 0;
        if (!ReadU16(inside, count)) return QDX_READ_FAILED;
        // Each well is read as a CELL whatever its tag; the wells are made
        // as they are read, so a count the bytes cannot hold costs nothing.
        for (int i = 0; i < count; ++i) {
            if (!NextChildIsHeld(inside)) {
                m_damage = HeldChildrenWords(m_tag, i, count);
                return QDX_BAD_ITEM;
            }
            auto* well = new CellComplexItem;
            int status = well->Read(inside);
            if (status != QDX_OK) {
                m_damage = well->GetDamage();
                delete well;
                return status;
            }
            m_wells.push_back(well);
        }
        // Bytes after the wells are kept as unread.
        return KeepUnread(inside, Remaining(inside)) ? QDX_OK : QDX_READ_FAILED;
    });
}

int PlateSetupItem::WriteData(CFile* file) {
    if (!file) return QDX_NOT_OPEN;
    int status = Guarded([&] {
        // The count is clamped to 65535, and the loop below writes only that many wells.
        WriteU16(file, static_cast<uint16_t>(std::min(m_wells.size(), kMaxWells)));
        return QDX_OK;
    });
    for (size_t i = 0; status == QDX_OK && i < m_wells.size() && i < kMaxWells; ++i) status = m_wells[i]->Write(file);
    if (status != QDX_OK || !m_unread) return status;
    return Guarded([&] {
        WriteRest(file, UnreadSize());
        return QDX_OK;
    });
}

// --------------------------------------------------------------- list classes

IMPLEMENT_DYNCREATE(GlobalSettingsList, ItemList)
GlobalSettingsList::GlobalSettingsList() : ItemList("GLBL") {}

IMPLEMENT_DYNCREATE(DetectorItemList, ItemList)
DetectorItemList::DetectorItemList() : ItemList("DETX") {}

IMPLEMENT_DYNCREATE(MarkerItemList, ItemList)
MarkerItemList::MarkerItemList() : ItemList("MARK") {}

IMPLEMENT_DYNCREATE(AnalysisCellList, ItemList)
IMPLEMENT_DYNCREATE(AnalysisPlateList, ItemList)

IMPLEMENT_DYNCREATE(DetectorList, ItemList)
DetectorList::DetectorList() : ItemList("DETL") {}
bool DetectorList::IsDetectorList() const { return true; }

IMPLEMENT_DYNCREATE(MarkerList, ItemList)
MarkerList::MarkerList() : ItemList("MRKL") {}
bool MarkerList::IsMarkerList() const { return true; }

IMPLEMENT_DYNCREATE(RequiredDyesList, ItemList)
RequiredDyesList::RequiredDyesList() : ItemList("RqDy") {}
bool RequiredDyesList::IsRequiredDyes() const { return true; }

IMPLEMENT_DYNCREATE(CalibrationList, ItemList)
CalibrationList::CalibrationList(const char* tag) : ItemList(tag) {}
bool CalibrationList::IsCalibrationList() const { return true; }

IMPLEMENT_DYNCREATE(UniformityCalibrationList, CalibrationList)
UniformityCalibrationList::UniformityCalibrationList() : CalibrationList("CALU") {}
// The UniformityCalibrationList is a CalibrationList by class but answers false here, so code
// testing this flag passes over CALU lists.
bool UniformityCalibrationList::IsCalibrationList() const { return false; }

// ---------------------------------------------------------- EmbeddedPlateItem

IMPLEMENT_DYNCREATE(EmbeddedPlateItem, ItemList)

EmbeddedPlateItem::EmbeddedPlateItem() : ItemList("RQPl") {}

// The item owns its plate.
EmbeddedPlateItem::~EmbeddedPlateItem() { delete m_plate; }

QDX2FileManagerComponent* EmbeddedPlateItem::GetPlate() {
    // The plate is made on first use, so this never returns null.
    if (!m_plate) m_plate = new QDX2FileManagerComponent;
    return m_plate;
}

void EmbeddedPlateItem::SetPlate(QDX2FileManagerComponent* plate) {
    // The old plate is deleted unless it is the one being set, and the item takes ownership of the
    // new one.
    if (plate != m_plate) delete m_plate;
    DropUnread();
    m_plate = plate;
    if (m_plate) {
        // Path and RQPD are copied when the plate is set, not read from it later.
        m_plate->GetPath(m_path);
        m_plate->GetRQPD(m_rqpd);
    }
    UpdateLength();
}

void EmbeddedPlateItem::UpdateLength() {
    // L is the whole size less the 8-byte header, clamped to 32 bits, and follows the plate's
    // stored size.
    m_length = static_cast<uint32_t>(std::min<uint64_t>(GetTotalSize() - 8, UINT32_MAX));
}

int EmbeddedPlateItem::CopyFrom(const PlateItem& other) {
    int status = ItemList::CopyFrom(other);
    if (status != QDX_OK) return status;
    const auto& embedded = static_cast<const EmbeddedPlateItem&>(other);
    delete m_plate;
    m_plate = nullptr;
    // The plate is copied by assignment into a fresh plate, and an other with no plate leaves this
    // one with none.
    if (embedded.m_plate) *GetPlate() = *embedded.m_plate;
    m_path = embedded.m_path;
    m_rqpd = embedded.m_rqpd;
    return QDX_OK;
}

void EmbeddedPlateItem::ReleaseBuffer() {
    ItemList::ReleaseBuffer();
    delete m_plate;
    m_plate = nullptr;
}

// The plate stands in for children, so the list's total size follows the plate's stored size.
uint64_t EmbeddedPlateItem::ChildrenSize() const { return m_plate ? m_plate->GetStoredSize() : 0; }

bool EmbeddedPlateItem::HoldsNormalisedValue() const {
    // A plate whose end is missing counts as holding a normalised value.
    return m_plate && (m_plate->HoldsNormalisedValue() || m_plate->EndIsMissing());
}

// The count is written back as it was read, since the plate does not come from a child list.
uint16_t EmbeddedPlateItem::CountToWrite() const { return m_count; }

int EmbeddedPlateItem::ReadChildren(CFile* file) {
    uint16_t count = 0;
    if (!ReadU16(file, count)) return QDX_READ_FAILED;
    m_count = count;  // carried, not used
    // No fixed fields are read. The plate loads everything after the count inside the item's
    // window.
    int status = GetPlate()->LoadItems(file);
    // Path and RQPD are taken even when loading failed.
    m_plate->GetPath(m_path);
    m_plate->GetRQPD(m_rqpd);
    // A damaged list in the embedded plate damages the item that holds it,
    // even where the plate's own walk went on past it.
    if (!m_plate->GetDamage().empty()) {
        m_damage = m_plate->GetDamage();
        // An error status from the load is kept, and otherwise the damage alone makes the item
        // bad.
        return status != QDX_OK ? status : QDX_BAD_ITEM;
    }
    return status;
}

// With no plate, nothing follows the count.
int EmbeddedPlateItem::WriteChildren(CFile* file) { return m_plate ? m_plate->SaveItems(file) : QDX_OK; }

// ------------------------------------------------------------- MultiPlateList

IMPLEMENT_DYNCREATE(MultiPlateList, ItemList)

MultiPlateList::MultiPlateList() : ItemList("MPLC") {}

int MultiPlateList::CopyFrom(const PlateItem& other) {
    int status = ItemList::CopyFrom(other);
    if (status != QDX_OK) return status;
    const auto& list = static_cast<const MultiPlateList&>(other);
    // The path and RQPD lists are rebuilt from the other list.
    m_paths.RemoveAll();
    m_rqpds.RemoveAll();
    for (const CString& path : list.m_paths) m_paths.AddTail(path);
    for (const CString& rqpd : list.m_rqpds) m_rqpds.AddTail(rqpd);
    return QDX_OK;
}

void MultiPlateList::ReleaseBuffer() {
    ItemList::ReleaseBuffer();
    m_paths.RemoveAll();
    m_rqpds.RemoveAll();
}

int MultiPlateList::ReadChildren(CFile* file) {
    m_paths.RemoveAll();
    m_rqpds.RemoveAll();
    // Paths are gathered even when reading fails, from the children read before the failure.
    int status = ItemList::ReadChildren(file);
    for (POSITION pos = m_children.GetHeadPosition(); pos;) {
        // Children that are not embedded plates are passed over.
        auto* plate = dynamic_cast<EmbeddedPlateItem*>(m_children.GetNext(pos));
        if (!plate) continue;
        m_paths.AddTail(plate->GetPath());
        m_rqpds.AddTail(plate->GetRQPD());
    }
    return status;
}

EmbeddedPlateItem* MultiPlateList::FindPlate(const char* path) const {
    if (!path) return nullptr;
    for (POSITION pos = m_children.GetHeadPosition(); pos;) {
        auto* plate = dynamic_cast<EmbeddedPlateItem*>(m_children.GetNext(pos));
        // The first plate whose path matches is returned.
        if (plate && plate->GetPath() == path) return plate;
    }
    return nullptr;
}
