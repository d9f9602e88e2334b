// The tag registry: the known tags, their order, and the class each selects.
#include <cstring>
#include <string>
#include <unordered_map>

#include "dorovodoz/plate/plate_items.h"

namespace {

// The tags in registry order; an index selects the item class.
constexpr const char* kTags[kPlateTagCount] = {
    "GLBL", "VERS", "PRER", "POSR", "LOGT", "COMM", "PCRV", "FTRD", "DRKS", "UOMC", "PDYE", "BKGD", "SPEC", "TSMP",
    "TPro", "RFID", "SPNM", "SPON", "SPRV", "SPCH", "CNTL", "CELS", "CELL", "ROWN", "COLN", "HDAT", "NAME", "DESC",
    "1CTL", "CPLT", "CPNM", "STVL", "STUM", "DYCD", "RAWa", "RAWe", "RAWr", "DETT", "DNAM", "TASK", "QANT", "DUSE",
    "CALI", "RefN", "REPr", "REPn", "REPd", "REPt", "DETL", "DETX", "DETN", "DYER", "DYEQ", "DESC", "COMT", "COLR",
    "DATC", "DATM", "OWNR", "LOCS", "DASB", "DAEB", "DATH", "DAAB", "DAAT", "DAQF", "RqDy", "aDye", "Conf", "MDPW",
    "EOFF", "ROFF", "SFDO", "MPLC", "RQPl", "Path", "RQPD", "EOPl", "EOF ", "CALR", "ENDO", "RQAT", "OPTR", "TCHY",
    "TCEV", "TLOG", "MRKL", "MARK", "MRKN", "ALLX", "ALLY", "Mdsc", "Mcmt", "Mclr", "Mdtc", "Mdtm", "Mown", "CONF",
    "MRAC", "MR2C", "TCex", "ROUT", "ADCe", "ADRw", "ADCl", "ADM1", "Typ1", "Cfd1", "Met1", "ADM2", "Typ2", "Cfd2",
    "Met2", "ADPl", "EvFX", "EvVR", "PoRd", "RW32", "VExp", "MAtr", "SMOT", "CALU", "PDY5", "FLTM", "Expt", "FNam",
};

// Each kind selects the class that Create makes for a tag. Lists that have classes of their own
// get their own kinds.
enum class Kind {
    Skipped,
    Long,
    Short,
    Byte,
    Float,
    Text,
    Thermocycle,
    ThermocycleExtension,
    Color,
    FloatArray,
    List,
    Cell,
    PlateSetup,
    Background,
    PureDye,
    RawData,
    EventRecords,
    Value,
    Flag,
    FilterNames,
    Matrix,
    // lists with classes of their own
    Global,
    DetectorItem,
    MarkerItem,
    AnalysisCell,
    AnalysisPlate,
    Detectors,
    Markers,
    RequiredDyes,
    Calibration,
    UniformityCalibration,
    MultiPlate,
    EmbeddedPlate,
};

// One entry of kKinds: a set of four-character tags and the kind they all share.
struct TagKind {
    const char* tags;  // tags separated by '|'
    Kind kind;
};

// A tag found in no entry stays Skipped. Tags are exactly four characters, so "EOF " carries its
// trailing space.
constexpr TagKind kKinds[] = {
    {"VERS|TSMP|RFID|DYCD|DATC|DATM|EOFF|ROFF|SFDO|EOPl|EOF |Mdtc|Mdtm", Kind::Long},
    {"PCRV|UOMC|ROWN|COLN|1CTL|STUM|DASB|DAEB|DAQF|RQAT|ADRw|ADCl|Typ1|Met1|Typ2|Met2|SMOT", Kind::Short},
    {"PRER|POSR|FTRD|DRKS|SPON|SPRV|HDAT|DUSE|DAAB|DAAT|MRAC|MR2C|ROUT|PoRd", Kind::Byte},
    {"STVL|QANT|DATH|Conf|CONF|Cfd1|Cfd2", Kind::Float},
    {"LOGT|COMM|SPNM|NAME|DESC|DNAM|TASK|RefN|DETN|DYER|DYEQ|COMT|OWNR|LOCS|aDye|Path|RQPD|CALR|ENDO|OPTR|TCHY|TCEV|"
     "TLOG|MRKN|ALLX|ALLY|Mdsc|Mcmt|Mown|ADM1|ADM2",
     Kind::Text},
    {"TPro", Kind::Thermocycle},
    {"TCex", Kind::ThermocycleExtension},
    {"COLR|Mclr", Kind::Color},
    {"SPCH", Kind::FloatArray},
    {"SPEC|CNTL|CPLT|CPNM|DETT", Kind::List},
    {"CELL", Kind::Cell},
    {"CELS", Kind::PlateSetup},
    {"BKGD", Kind::Background},
    {"PDYE|PDY5", Kind::PureDye},
    {"RAWa|REPr|REPn|REPd|REPt|RW32", Kind::RawData},
    {"EvFX|EvVR", Kind::EventRecords},
    {"VExp|FLTM", Kind::Value},
    {"Expt", Kind::Flag},
    {"FNam", Kind::FilterNames},
    {"MAtr", Kind::Matrix},
    {"GLBL", Kind::Global},
    {"DETX", Kind::DetectorItem},
    {"MARK", Kind::MarkerItem},
    {"ADCe", Kind::AnalysisCell},
    {"ADPl", Kind::AnalysisPlate},
    {"DETL", Kind::Detectors},
    {"MRKL", Kind::Markers},
    {"RqDy", Kind::RequiredDyes},
    {"CALI", Kind::Calibration},
    {"CALU", Kind::UniformityCalibration},
    {"MPLC", Kind::MultiPlate},
    {"RQPl", Kind::EmbeddedPlate},
    {"RAWe|RAWr|MDPW", Kind::Skipped},
};

// index maps a tag's four characters to its position in kTags, and kinds is parallel to kTags.
// "DESC" sits at both 27 and 53, so a lookup finds 53, while both positions get the Text kind.
struct Registry {
    std::unordered_map<std::string, int> index;  // a later duplicate replaces an earlier one
    Kind kinds[kPlateTagCount];

    Registry() {
        for (int i = 0; i < kPlateTagCount; ++i) {
            index[kTags[i]] = i;
            kinds[i] = Kind::Skipped;
            for (const TagKind& k : kKinds) {
                // Steps through one entry four characters at a time, skipping each '|'. For
                // "COLR|Mclr", p moves by 5 to "Mclr", whose p[4] is the terminator, so the loop
                // stops after comparing it.
                for (const char* p = k.tags; *p; p += (p[4] == '|') ? 5 : 4) {
                    // A match in a later entry overwrites the kind an earlier entry set.
                    if (std::strncmp(p, kTags[i], 4) == 0) kinds[i] = k.kind;
                    if (p[4] != '|') break;
                }
            }
        }
    }
};

// Built once, on first use, and never changed: lookups need no lock.
const Registry& TheRegistry() {
    static const Registry registry;
    return registry;
}

// Only the classes that take a tag receive it here. The others are tagged afterwards by
// CreatePlateItem.
PlateItem* Create(Kind kind, const char* tag) {
    switch (kind) {
        case Kind::Long: return new LongItem(tag);
        case Kind::Short: return new ShortItem(tag);
        case Kind::Byte: return new ByteItem(tag);
        case Kind::Float: return new FloatItem(tag);
        case Kind::Text: return new CellStringItem(tag);
        case Kind::Thermocycle: return new ThermocycleItem;
        case Kind::ThermocycleExtension: return new ThermocycleExtensionItem;
        case Kind::Color: return new ColorItem(tag);
        case Kind::FloatArray: return new FloatArrayItem(tag);
        case Kind::List: return new ItemList(tag);
        case Kind::Cell: return new CellComplexItem;
        case Kind::PlateSetup: return new PlateSetupItem;
        case Kind::Background: return new BackgroundCalibrationItem;
        case Kind::PureDye: return new PureDyeCalibrationItem(tag);
        case Kind::RawData: return new RawDataItem(tag);
        case Kind::EventRecords: return new EventRecordItem(tag);
        case Kind::Value: return new ValueItem(tag);
        case Kind::Flag: return new FlagItem;
        case Kind::FilterNames: return new FilterNamesItem;
        case Kind::Matrix: return new MatrixItem;
        case Kind::Global: return new GlobalSettingsList;
        case Kind::DetectorItem: return new DetectorItemList;
        case Kind::MarkerItem: return new MarkerItemList;
        case Kind::AnalysisCell: return new AnalysisCellList;
        case Kind::AnalysisPlate: return new AnalysisPlateList;
        case Kind::Detectors: return new DetectorList;
        case Kind::Markers: return new MarkerList;
        case Kind::RequiredDyes: return new RequiredDyesList;
        case Kind::Calibration: return new CalibrationList;
        case Kind::UniformityCalibration: return new UniformityCalibrationList;
        case Kind::MultiPlate: return new MultiPlateList;
        case Kind::EmbeddedPlate: return new EmbeddedPlateItem;
        case Kind::Skipped: break;
    }
    // Skipped, like any unmatched kind, becomes a SkippedItem, which keeps the tag.
    return new SkippedItem(tag);
}

}  // namespace

// Returns null for an index outside the table.
const char* PlateTagAt(int index) { return index >= 0 && index < kPlateTagCount ? kTags[index] : nullptr; }

// Only the first four characters are looked up, so "GLBLX" finds 0. A shorter tag is padded with 0
// bytes, so "EOF" does not find "EOF ".
int PlateTagIndex(const char* tag) {
    if (!tag) return -1;
    char key[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && tag[i]; ++i) key[i] = tag[i];
    const Registry& r = TheRegistry();
    auto found = r.index.find(std::string(key, 4));
    return found == r.index.end() ? -1 : found->second;
}

// The new item belongs to the caller. An unknown or null tag still yields a SkippedItem carrying
// whatever characters were given.
PlateItem* CreatePlateItem(const char* tag) {
    int index = PlateTagIndex(tag);
    char key[5] = {0, 0, 0, 0, 0};
    for (int i = 0; tag && i < 4 && tag[i]; ++i) key[i] = tag[i];
    if (index < 0) return new SkippedItem(key);
    PlateItem* item = Create(TheRegistry().kinds[index], key);
    // Without this step, classes built without a tag, such as ThermocycleItem for "TPro", would
    // not carry the tag that was asked for.
    item->SetTag(key);
    return item;
}

PlateItem* ClonePlateItem(const PlateItem& item) {
    // Dynamic creation first makes an object of the item's own class. Only when that yields
    // nothing is a class chosen again from the tag.
    auto* copy = static_cast<PlateItem*>(item.GetRuntimeClass()->CreateObject());
    if (!copy) copy = CreatePlateItem(item.TagText().c_str());
    copy->SetTag(item.TagText().c_str());
    if (copy->CopyFrom(item) == QDX_OK) return copy;
    // A class of the caller's own that cannot be made again: its bytes are
    // kept as an item that writes them back.
    delete copy;
    CMemFile bytes;
    copy = new SkippedItem;
    // If writing the item fails, the copy stays an empty SkippedItem.
    if (const_cast<PlateItem&>(item).Write(&bytes) == QDX_OK) {
        bytes.SeekToBegin();
        copy->Read(&bytes);
    }
    return copy;
}
