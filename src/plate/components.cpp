// The component records of a plate document (wells, detectors, markers,
// required dyes, calibrations, global settings) and their conversions to
// and from item lists.
//
// Reading a list takes from each child only what its class holds: a child
// whose class is not the one its tag selects (a "DETN" that is not a text
// item, in a document built by hand) is passed over, never cast.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dorovodoz/common/message.h"
#include "dorovodoz/plate/plate_components.h"
#include "dorovodoz/plate/plate_items.h"
#include "dorovodoz/plate/qdx_document.h"

namespace dz::plate {
namespace {

constexpr size_t kMaxCalibrationRecords = 0xFFFF;  // the record count is a u16
constexpr size_t kMaxShortCount = 0xFF;            // label bytes and spectra are counted in a u8

// The child as an item of class Item when it carries tag, else null.
template <class Item>
const Item* As(const PlateItem* child, const char* tag) {
    // A matching tag is not enough: dynamic_cast gives null when the child is of another class, so
    // a mistyped child is skipped instead of misread. A null child also gives null, so callers
    // need no separate check.
    return child && child->HasTag(tag) ? dynamic_cast<const Item*>(child) : nullptr;
}

// Readers of one field: true when the child carries tag and holds a value
// of the right class, which then goes to out. Chained with ||, they give
// each child to the one field its tag names.

// A text: exactly its L bytes (those it stores, should L claim more).
bool Take(const PlateItem* child, const char* tag, std::string& out) {
    const auto* text = As<CellStringItem>(child, tag);
    if (!text) return false;
    const std::vector<uint8_t>& data = text->Data();
    // Copies min(L, stored bytes). With L = 10 and 6 bytes stored, the text has 6 bytes; with L =
    // 4 and 6 bytes stored, it has the first 4.
    out.assign(data.begin(), data.begin() + std::min<size_t>(text->GetLength(), data.size()));
    return true;
}

// Goes through the std::string form, so a CString field follows the same L rule.
bool Take(const PlateItem* child, const char* tag, CString& out) { return Take(child, tag, out.str()); }

bool Take(const PlateItem* child, const char* tag, uint32_t& out) {
    const auto* item = As<LongItem>(child, tag);
    if (item) out = item->GetValue();
    return item != nullptr;
}

bool Take(const PlateItem* child, const char* tag, uint16_t& out) {
    const auto* item = As<ShortItem>(child, tag);
    if (item) out = item->GetValue();
    return item != nullptr;
}

bool Take(const PlateItem* child, const char* tag, float& out) {
    const auto* item = As<FloatItem>(child, tag);
    if (item) out = item->GetValue();
    return item != nullptr;
}

bool Take(const PlateItem* child, const char* tag, uint8_t (&out)[3]) {
    const auto* item = As<ColorItem>(child, tag);
    if (item) std::copy(item->GetValue().begin(), item->GetValue().end(), out);
    return item != nullptr;
}

// A byte widened with its sign (0xFF gives -1).
bool TakeSigned(const PlateItem* child, const char* tag, int& out) {
    const auto* item = As<ByteItem>(child, tag);
    if (item) out = item->GetValue();
    return item != nullptr;
}

// A byte flag: non-zero gives 1.
bool TakeFlag(const PlateItem* child, const char* tag, int& out) {
    const auto* item = As<ByteItem>(child, tag);
    if (item) out = item->GetValue() != 0 ? 1 : 0;
    return item != nullptr;
}

// Writers of one child, appended to list.

void PutText(ItemList& list, const char* tag, const std::string& text) {
    // The item's L is the text size narrowed to 32 bits, and its bytes come from text.data(), so
    // no terminator is counted.
    list.AddChild(new CellStringItem(tag, static_cast<uint32_t>(text.size()), text.data()));
}

void PutTextIfAny(ItemList& list, const char* tag, const std::string& text) {
    // An empty text writes no child, so ToRecord later leaves that field as the record was
    // constructed.
    if (!text.empty()) PutText(list, tag, text);
}

void PutTextIfAny(ItemList& list, const char* tag, const CString& text) { PutTextIfAny(list, tag, text.str()); }

void PutColor(ItemList& list, const char* tag, const uint8_t (&color)[3]) {
    auto* item = new ColorItem(tag);
    item->SetValue(color[0], color[1], color[2]);
    list.AddChild(item);
}

void PutStampIfAny(ItemList& list, const char* tag, uint32_t stamp) {
    // A zero stamp writes no child, so ToRecord leaves that field at its initial value.
    if (stamp > 0) list.AddChild(new LongItem(tag, stamp));
}

// Any non-zero value, such as 5 or -1, is stored as 1, which TakeFlag reads back as 1.
int8_t Flag(int value) { return value != 0 ? 1 : 0; }

// The name of a detector or marker list: its name child's text, the
// empty name when it has none. A later name child wins, as in ToRecord.
std::string NameOf(const ItemList& list, const char* tag) {
    std::string name;
    for (POSITION pos = list.Children().GetHeadPosition(); pos;)
        Take(static_cast<const PlateItem*>(list.Children().GetNext(pos)), tag, name);
    return name;
}

// The first of items that is an Item carrying tag and satisfies test, or
// null.
template <class Item, class Test>
Item* FirstOf(const CObList& items, const char* tag, Test test) {
    for (POSITION pos = items.GetHeadPosition(); pos;) {
        const auto* item = As<Item>(static_cast<const PlateItem*>(items.GetNext(pos)), tag);
        // The const_cast lets FindDetector and the other finders return pointers that RemoveChild
        // can take, while the search itself stays on a const list.
        if (item && test(*item)) return const_cast<Item*>(item);
    }
    return nullptr;
}

template <class Item>
Item* FirstOf(const CObList& items, const char* tag) {
    return FirstOf<Item>(items, tag, [](const Item&) { return true; });
}

// The first child of list that is an Item carrying tag and named name by
// its nameTag child; none for an empty name.
template <class Item>
Item* FindNamed(const ItemList& list, const char* tag, const char* nameTag, const CString& name) {
    // An empty name returns null at once, so an unnamed detector or marker can never be found,
    // removed or replaced by name.
    if (name.IsEmpty()) return nullptr;
    // The comparison is exact on bytes, case included, and the first matching child wins.
    return FirstOf<Item>(list.Children(), tag, [&](const Item& item) { return NameOf(item, nameTag) == name.str(); });
}

// The records of every child that is an Item carrying tag, in list order.
template <class Item, class Record>
std::vector<Record> RecordsOf(const ItemList& list, const char* tag) {
    std::vector<Record> records;
    // Children of another tag or class contribute no record, so the result can be shorter than the
    // child list.
    for (POSITION pos = list.Children().GetHeadPosition(); pos;)
        if (const auto* item = As<Item>(static_cast<const PlateItem*>(list.Children().GetNext(pos)), tag))
            records.push_back(item->ToRecord());
    return records;
}

// The number of children of list that are an Item carrying tag.
template <class Item>
int CountOf(const ItemList& list, const char* tag) {
    int count = 0;
    for (POSITION pos = list.Children().GetHeadPosition(); pos;)
        if (As<Item>(static_cast<const PlateItem*>(list.Children().GetNext(pos)), tag)) ++count;
    return count;
}

// Calibration records as the item can store them: at most 65535 records,
// labels of at most 255 bytes and at most 255 spectral values each.
template <class Record>
std::vector<Record> Storable(const std::vector<Record>& records) {
    // Trims a copy, leaving the caller's records unchanged. From 70000 records it keeps the first
    // 65535, from a 300-byte label its first 255 bytes, and from 300 spectral values the first
    // 255.
    std::vector<Record> kept(records.begin(), records.begin() + std::min(records.size(), kMaxCalibrationRecords));
    for (Record& r : kept) {
        if (r.label.size() > kMaxShortCount) r.label.resize(kMaxShortCount);
        if (r.spectra.size() > kMaxShortCount) r.spectra.resize(kMaxShortCount);
    }
    return kept;
}

}  // namespace
}  // namespace dz::plate

using namespace dz::plate;

// ---------------------------------------------------------------------- wells

WellRecord CellComplexItem::ToRecord() const {
    WellRecord well;
    well.row = GetRow();
    well.column = GetColumn();
    // Any non-zero in-use value becomes 1.
    well.inUse = GetInUse() != 0 ? 1 : 0;
    for (POSITION pos = m_children.GetHeadPosition(); pos;) {
        const auto* child = static_cast<const PlateItem*>(m_children.GetNext(pos));
        // NAME and DESC are taken first; any other child that is not an ItemList tagged DETT is
        // passed over.
        if (Take(child, "NAME", well.name) || Take(child, "DESC", well.description)) continue;
        const auto* dett = As<ItemList>(child, "DETT");
        if (!dett) continue;
        // Each DETT list yields one task, even a list with no recognized children, in which case
        // the task's fields keep their initial values.
        DetectorTaskRecord task;
        for (POSITION p = dett->Children().GetHeadPosition(); p;) {
            const auto* c = static_cast<const PlateItem*>(dett->Children().GetNext(p));
            // The || chain stops at the first reader that accepts the child, and a repeated tag
            // overwrites the earlier value.
            Take(c, "DNAM", task.detector) || Take(c, "TASK", task.task) || Take(c, "QANT", task.quantity) ||
                TakeFlag(c, "DUSE", task.use);
        }
        well.tasks.push_back(std::move(task));
    }
    return well;
}

CellComplexItem* CellComplexItem::FromRecord(const WellRecord& record) {
    auto* cell = new CellComplexItem;
    cell->SetPlace(record.row, record.column);
    cell->SetInUse(record.inUse != 0 ? 1 : 0);
    PutTextIfAny(*cell, "NAME", record.name);
    PutTextIfAny(*cell, "DESC", record.description);
    for (const DetectorTaskRecord& task : record.tasks) {
        auto* dett = new ItemList("DETT");
        PutTextIfAny(*dett, "DNAM", task.detector);
        PutTextIfAny(*dett, "TASK", task.task);
        // QANT and DUSE are always written, but DNAM and TASK only when non-empty, so every task
        // comes back from ToRecord with its quantity and use flag.
        dett->AddChild(new FloatItem("QANT", task.quantity));
        dett->AddChild(new ByteItem("DUSE", Flag(task.use)));
        cell->AddChild(dett);
    }
    return cell;
}

std::vector<WellRecord> PlateSetupItem::GetWells() const {
    std::vector<WellRecord> wells;
    wells.reserve(m_wells.size());
    // Builds one record per well, in m_wells order, through CellComplexItem::ToRecord.
    for (const CellComplexItem* well : m_wells) wells.push_back(well->ToRecord());
    return wells;
}

PlateSetupItem* PlateSetupItem::FromWells(const std::vector<WellRecord>& wells) {
    auto* setup = new PlateSetupItem;
    // Wells are added in record order, and no duplicate row or column is checked here.
    for (const WellRecord& well : wells) setup->AddWell(CellComplexItem::FromRecord(well));
    return setup;
}

// ------------------------------------------------------------ global settings

GlobalSettingsList* GlobalSettingsList::FromSettings(const GlobalSettingsRecord& settings) {
    auto* list = new GlobalSettingsList;
    // VERS, PCRV, UOMC and the four byte settings are always written; COMM, RefN and LOGT are
    // written only when non-empty.
    list->AddChild(new LongItem("VERS", settings.version));
    PutTextIfAny(*list, "COMM", settings.comment);
    list->AddChild(new ShortItem("PCRV", settings.pcrVolume));
    PutTextIfAny(*list, "RefN", settings.reference);
    list->AddChild(new ShortItem("UOMC", settings.unitOfMeasure));
    list->AddChild(new ByteItem("FTRD", settings.filter));
    list->AddChild(new ByteItem("DRKS", settings.darkSubtraction));
    list->AddChild(new ByteItem("PRER", settings.preRead));
    list->AddChild(new ByteItem("POSR", settings.postRead));
    PutTextIfAny(*list, "LOGT", settings.log);
    return list;
}

// ------------------------------------------------------------------ detectors

DetectorRecord DetectorItemList::ToRecord() const {
    DetectorRecord r;
    for (POSITION pos = m_children.GetHeadPosition(); pos;) {
        const auto* c = static_cast<const PlateItem*>(m_children.GetNext(pos));
        // Each child feeds the one field its tag names and stops the chain; a child with an
        // unknown tag or the wrong class changes nothing. DAAB and DAAT are read with their sign,
        // so a stored 0xFF gives -1.
        Take(c, "DETN", r.name) || Take(c, "DYER", r.reporter) || Take(c, "DYEQ", r.quencher) ||
            Take(c, "DESC", r.description) || Take(c, "COMT", r.comment) || Take(c, "OWNR", r.owner) ||
            Take(c, "LOCS", r.locus) || Take(c, "COLR", r.color) || Take(c, "DATC", r.created) ||
            Take(c, "DATM", r.modified) || Take(c, "DASB", r.startBaseline) || Take(c, "DAEB", r.endBaseline) ||
            Take(c, "DATH", r.threshold) || Take(c, "DAQF", r.autoCtQuality) || TakeSigned(c, "DAAB", r.autoBaseline) ||
            TakeSigned(c, "DAAT", r.autoThreshold);
    }
    return r;
}

DetectorItemList* DetectorItemList::FromRecord(const DetectorRecord& record) {
    auto* list = new DetectorItemList;
    PutTextIfAny(*list, "DETN", record.name);
    PutTextIfAny(*list, "DYER", record.reporter);
    PutTextIfAny(*list, "DYEQ", record.quencher);
    PutTextIfAny(*list, "DESC", record.description);
    PutTextIfAny(*list, "COMT", record.comment);
    // The color is always written, even when all three components are zero, whereas the stamps
    // below are written only when positive.
    PutColor(*list, "COLR", record.color);
    PutStampIfAny(*list, "DATC", record.created);
    PutStampIfAny(*list, "DATM", record.modified);
    PutTextIfAny(*list, "OWNR", record.owner);
    PutTextIfAny(*list, "LOCS", record.locus);
    list->AddChild(new ShortItem("DASB", record.startBaseline));
    list->AddChild(new ShortItem("DAEB", record.endBaseline));
    list->AddChild(new FloatItem("DATH", record.threshold));
    list->AddChild(new ByteItem("DAAB", static_cast<int8_t>(record.autoBaseline)));
    list->AddChild(new ByteItem("DAAT", static_cast<int8_t>(record.autoThreshold)));
    list->AddChild(new ShortItem("DAQF", record.autoCtQuality));
    return list;
}

bool DetectorList::AddDetector(const DetectorRecord& record) {
    // A name is required because every lookup goes by name; without one, the user gets a message
    // box and nothing is added.
    if (record.name.IsEmpty()) {
        DzMessageBox("Cannot add a Detector Component if detector name is not specified", MB_OK, IDOK);
        return false;
    }
    // Names already present are not checked: a second detector with the same name is added too,
    // and FindDetector then returns the first of them.
    AddChild(DetectorItemList::FromRecord(record));
    return true;
}

DetectorItemList* DetectorList::FindDetector(const CString& name) const {
    return FindNamed<DetectorItemList>(*this, "DETX", "DETN", name);
}

bool DetectorList::RemoveDetector(const CString& name) {
    DetectorItemList* detector = FindDetector(name);
    // Removes only the first detector with that name; returns false when none matches or
    // RemoveChild reports failure.
    return detector && RemoveChild(detector);
}

bool DetectorList::ReplaceDetector(const DetectorRecord& record) {
    // A failed removal is ignored, so a name not yet present is simply added. A record with no
    // name removes nothing, and AddDetector then refuses it.
    RemoveDetector(record.name);
    return AddDetector(record);
}

std::vector<DetectorRecord> DetectorList::GetDetectors() const {
    return RecordsOf<DetectorItemList, DetectorRecord>(*this, "DETX");
}

DetectorList* DetectorList::FromRecords(const std::vector<DetectorRecord>& records) {
    auto* list = new DetectorList;
    // Nameless records are dropped, each with its own message box, so the list can hold fewer
    // detectors than there were records.
    for (const DetectorRecord& record : records) list->AddDetector(record);
    return list;
}

// -------------------------------------------------------------------- markers

// A marker's fields are read from the marker tags ("Mdsc", "Mcmt", "Mclr",
// "Mdtc", "Mdtm", "Mown"); a marker written with the generic tags ("DESC",
// "COMT", "COLR", "DATC", "DATM", "OWNR") instead gives its values from
// those. The generic tags are read first, so a marker tag always wins.
MarkerRecord MarkerItemList::ToRecord() const {
    MarkerRecord r;
    for (POSITION pos = m_children.GetHeadPosition(); pos;) {
        const auto* c = static_cast<const PlateItem*>(m_children.GetNext(pos));
        Take(c, "DESC", r.description) || Take(c, "COMT", r.comment) || Take(c, "COLR", r.color) ||
            Take(c, "DATC", r.created) || Take(c, "DATM", r.modified) || Take(c, "OWNR", r.owner);
    }
    for (POSITION pos = m_children.GetHeadPosition(); pos;) {
        const auto* c = static_cast<const PlateItem*>(m_children.GetNext(pos));
        // MRKN, ALLX, ALLY, CONF, MRAC and MR2C have no generic form, so they are read only in
        // this pass; MRAC and MR2C become 0 or 1.
        Take(c, "MRKN", r.name) || Take(c, "ALLX", r.alleleX) || Take(c, "ALLY", r.alleleY) ||
            Take(c, "Mdsc", r.description) || Take(c, "Mcmt", r.comment) || Take(c, "Mclr", r.color) ||
            Take(c, "Mdtc", r.created) || Take(c, "Mdtm", r.modified) || Take(c, "Mown", r.owner) ||
            Take(c, "CONF", r.cv) || TakeFlag(c, "MRAC", r.autoCt) || TakeFlag(c, "MR2C", r.cluster);
    }
    return r;
}

// New markers carry the marker tags, which ToRecord reads back.
MarkerItemList* MarkerItemList::FromRecord(const MarkerRecord& record) {
    auto* list = new MarkerItemList;
    PutTextIfAny(*list, "MRKN", record.name);
    PutTextIfAny(*list, "ALLX", record.alleleX);
    PutTextIfAny(*list, "ALLY", record.alleleY);
    PutTextIfAny(*list, "Mdsc", record.description);
    PutTextIfAny(*list, "Mcmt", record.comment);
    PutColor(*list, "Mclr", record.color);
    PutStampIfAny(*list, "Mdtc", record.created);
    PutStampIfAny(*list, "Mdtm", record.modified);
    PutTextIfAny(*list, "Mown", record.owner);
    // A negative cv writes no CONF child, so reading back leaves cv as MarkerRecord initializes
    // it; a cv of zero is still written.
    if (record.cv >= 0.0f) list->AddChild(new FloatItem("CONF", record.cv));
    list->AddChild(new ByteItem("MRAC", Flag(record.autoCt)));
    list->AddChild(new ByteItem("MR2C", Flag(record.cluster)));
    return list;
}

bool MarkerList::AddMarker(const MarkerRecord& record) {
    // As with detectors, a name is required because FindMarker matches by MRKN text.
    if (record.name.IsEmpty()) {
        DzMessageBox("Cannot add a Marker Component if marker name is not specified", MB_OK, IDOK);
        return false;
    }
    // Duplicate names are added as well, and FindMarker returns the first.
    AddChild(MarkerItemList::FromRecord(record));
    return true;
}

MarkerItemList* MarkerList::FindMarker(const CString& name) const {
    return FindNamed<MarkerItemList>(*this, "MARK", "MRKN", name);
}

bool MarkerList::RemoveMarker(const CString& name) {
    MarkerItemList* marker = FindMarker(name);
    return marker && RemoveChild(marker);
}

bool MarkerList::ReplaceMarker(const MarkerRecord& record) {
    // Follows the same order as ReplaceDetector: it removes the first marker with the same name,
    // ignoring a failure, then adds the record, which refuses an empty name.
    RemoveMarker(record.name);
    return AddMarker(record);
}

std::vector<MarkerRecord> MarkerList::GetMarkers() const {
    return RecordsOf<MarkerItemList, MarkerRecord>(*this, "MARK");
}

MarkerList* MarkerList::FromRecords(const std::vector<MarkerRecord>& records) {
    auto* list = new MarkerList;
    // Nameless records are skipped with a message box each.
    for (const MarkerRecord& record : records) list->AddMarker(record);
    return list;
}

// ------------------------------------------------------------- document level

int QDX2FileManager::GetDetectorCount(int* count) const {
    // Only the first DETL list of class DetectorList is consulted. With none, *count is 0 and the
    // result is QDX_BAD_ITEM; a null count is allowed, and then only the status is returned.
    const auto* list = FirstOf<DetectorList>(Items(), "DETL");
    if (count) *count = list ? CountOf<DetectorItemList>(*list, "DETX") : 0;
    return list ? QDX_OK : QDX_BAD_ITEM;
}

int QDX2FileManager::GetDetectors(std::vector<DetectorRecord>* records) const {
    const auto* list = FirstOf<DetectorList>(Items(), "DETL");
    // When there is no detector list, the output is emptied rather than left as it was.
    if (records) *records = list ? list->GetDetectors() : std::vector<DetectorRecord>();
    return list ? QDX_OK : QDX_BAD_ITEM;
}

int QDX2FileManager::GetMarkerCount(int* count) const {
    // Same pattern for markers: the first MRKL list is used and its MARK children are counted,
    // giving 0 and QDX_BAD_ITEM when the list is missing.
    const auto* list = FirstOf<MarkerList>(Items(), "MRKL");
    if (count) *count = list ? CountOf<MarkerItemList>(*list, "MARK") : 0;
    return list ? QDX_OK : QDX_BAD_ITEM;
}

int QDX2FileManager::GetMarkers(std::vector<MarkerRecord>* records) const {
    const auto* list = FirstOf<MarkerList>(Items(), "MRKL");
    if (records) *records = list ? list->GetMarkers() : std::vector<MarkerRecord>();
    return list ? QDX_OK : QDX_BAD_ITEM;
}

// ------------------------------------------------------------- required dyes

void RequiredDyesList::AddDye(const CString& name) {
    // Empty names are ignored and duplicates are added again; the name's bytes become the aDye
    // text, with L equal to its size.
    if (!name.IsEmpty()) PutText(*this, "aDye", name.str());
}

PlateItem* RequiredDyesList::FindDye(const CString& name) const {
    const std::string& wanted = name.str();
    for (POSITION pos = m_children.GetHeadPosition(); pos;) {
        const auto* dye = As<CellStringItem>(static_cast<const PlateItem*>(m_children.GetNext(pos)), "aDye");
        // A dye matches only when its L equals the name size and it stores at least that many
        // bytes; the bytes must then be equal. For example, 'FAM' matches an aDye with L = 3
        // storing F, A, M, but not one with L = 4 storing 'FAM ', nor one with L = 3 storing only
        // 2 bytes.
        if (!dye || dye->GetLength() != wanted.size() || dye->Data().size() < wanted.size()) continue;
        if (std::equal(wanted.begin(), wanted.end(), dye->Data().begin())) return const_cast<CellStringItem*>(dye);
    }
    return nullptr;
}

bool RequiredDyesList::RemoveDye(const CString& name) {
    // Removes only the first matching dye.
    PlateItem* dye = FindDye(name);
    return dye && RemoveChild(dye);
}

std::vector<CString> RequiredDyesList::GetDyes() const {
    std::vector<CString> dyes;
    for (POSITION pos = m_children.GetHeadPosition(); pos;) {
        std::string dye;
        // Every aDye text item yields one name, including an empty one when L is 0, and dyes are
        // returned in list order.
        if (Take(static_cast<const PlateItem*>(m_children.GetNext(pos)), "aDye", dye)) dyes.emplace_back(dye);
    }
    return dyes;
}

// --------------------------------------------------------------- calibration

bool CalibrationList::GetBackgroundCalibration(BackgroundCalibrationRecord& record) const {
    // Only the first BKGD item of the right class is read. The record receives code, version,
    // counts, the carried bytes and the wells, while reserved bytes and trailing data stay with
    // the item.
    const auto* item = FirstOf<BackgroundCalibrationItem>(m_children, "BKGD");
    if (!item) return false;
    std::memcpy(record.code, item->code, sizeof record.code);
    record.version = static_cast<int>(item->version);
    record.channelCount = item->channelCount;
    record.exposureTime = item->exposureTime;
    std::memcpy(record.fields, item->carried, sizeof record.fields);
    record.wells = item->wells;
    return true;
}

void CalibrationList::ReplaceBackgroundCalibration(const BackgroundCalibrationRecord& record) {
    // Only the first BKGD item is removed, so any further one stays in the list.
    if (BackgroundCalibrationItem* old = FirstOf<BackgroundCalibrationItem>(m_children, "BKGD")) RemoveChild(old);
    auto* item = new BackgroundCalibrationItem;
    std::memcpy(item->code, record.code, sizeof item->code);
    item->version = static_cast<uint32_t>(record.version);
    item->channelCount = record.channelCount;
    item->exposureTime = record.exposureTime;
    std::memcpy(item->carried, record.fields, sizeof item->carried);
    // Trimming to the counters' limits here keeps WriteData's Storable check from refusing the
    // item.
    item->wells = Storable(record.wells);
    // L becomes 72 plus, for each well, 10 bytes, its label and 4 bytes per spectral value. For
    // example, one well with a 3-byte label and 2 values gives L = 72 + 10 + 3 + 8 = 93.
    item->UpdateLength();
    AddChild(item);
}

bool CalibrationList::GetPureDyeCalibration(PureDyeCalibrationRecord& record) const {
    const auto* item = FirstOf<PureDyeCalibrationItem>(m_children, PureDyeTag());
    if (!item) return false;
    std::memcpy(record.code, item->code, sizeof record.code);
    record.version = static_cast<int>(item->version);
    record.channelCount = item->channelCount;
    record.exposureTime = item->exposureTime;
    std::memcpy(record.fields, item->raw, sizeof record.fields);
    record.dyes = item->dyes;
    return true;
}

void CalibrationList::ReplacePureDyeCalibration(const PureDyeCalibrationRecord& record) {
    // PureDyeTag() gives the tag used both to find the old item and to build the new one.
    if (PureDyeCalibrationItem* old = FirstOf<PureDyeCalibrationItem>(m_children, PureDyeTag())) RemoveChild(old);
    auto* item = new PureDyeCalibrationItem(PureDyeTag());
    std::memcpy(item->code, record.code, sizeof item->code);
    item->version = static_cast<uint32_t>(record.version);
    item->channelCount = record.channelCount;
    item->exposureTime = record.exposureTime;
    std::memcpy(item->raw, record.fields, sizeof item->raw);
    item->dyes = Storable(record.dyes);
    // A new "PDY5" is empty; built from a record it holds the fixed part.
    item->SetLength(72);
    // Because L is set to 72 first, a record with no dyes still gives L = 72 rather than the empty
    // item's 0. One dye with a 2-byte label and one spectral value gives 72 + 16 + 2 + 4 = 94.
    item->UpdateLength();
    AddChild(item);
}

CalibrationList* CalibrationList::FromRecords(const BackgroundCalibrationRecord* background,
                                              const PureDyeCalibrationRecord* pureDye) {
    auto* list = new CalibrationList;
    // Either pointer may be null, in which case that calibration is left out of the list.
    if (background) list->ReplaceBackgroundCalibration(*background);
    if (pureDye) list->ReplacePureDyeCalibration(*pureDye);
    return list;
}

UniformityCalibrationList* UniformityCalibrationList::FromPureDye(const PureDyeCalibrationRecord& record) {
    auto* list = new UniformityCalibrationList;
    // Only a pure dye calibration is set here; this call adds no background item.
    list->ReplacePureDyeCalibration(record);
    return list;
}
