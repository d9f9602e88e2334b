// The header and the sections of the plate dump as one JSON document:
//
//   {"file": "plate.qdt",
//    "header": {"byte_order": "QDX2", "version": "2.3", ..., "instrument_platform": 807},
//    "plate_setup": {"plate_size": 96, "wells": [{"name": "Sample A1", ..., "detector_tasks": [...]}]},
//    "thermocycle_program": {"value": "Stage1500C", "text": "Stage 1: 50.0 C"},
//    "detectors": [{"id": 1, "name": "FAM target", ..., "threshold": 0.2, ...}],
//    "markers": [...], "required_dyes": ["FAM", "VIC"],
//    "calibration": {"plate_size": 96, ..., "wells": [{"id": 0, ..., "spectra": [920.0, ...]}]},
//    "items": [{"tag": "GLBL", "size": 117, "description": "Tag: GLBL, ...", "items": [...]}, ...]}
//
// The sections carry the dump's fields under snake_case names, numbers as
// numbers and texts decoded from Windows-1252. A section is null when the
// document has no item of its kind; a document holds one of each, and
// should it hold more the first is shown (the dump's detector and marker
// sections always show the first list), while "items" lists every
// top-level item, and the children of every list, with the one-line
// description the dump gives it.
#include <rapidjson/writer.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "dorovodoz/common/status.h"
#include "dorovodoz/export/exports.h"
#include "dorovodoz/plate/plate_components.h"
#include "dorovodoz/plate/qdx_document.h"
#include "export/plate_data.h"
#include "json_writer.h"
#include "text.h"

namespace {

using dz::exports::Float;
using dz::exports::JsonWriter;
using dz::exports::Key;
using dz::exports::SinkStream;

// Plate texts may hold any byte. A RapidJSON string is at most 4 GiB, far
// beyond what an item can hold once loaded; a longer text is cut there, at
// the start of a character, rather than miscounted.
void Text(JsonWriter& w, std::string_view bytes) {
    std::string text = dz::exports::StoredText(std::string(bytes));
    size_t n = text.size();
    if (n > std::numeric_limits<rapidjson::SizeType>::max()) {
        n = std::numeric_limits<rapidjson::SizeType>::max();
        while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
    }
    w.String(text.data(), static_cast<rapidjson::SizeType>(n));
}

// A four-character code as the dump shows it ("%.4s": up to a 0 byte).
void Code(JsonWriter& w, const char (&code)[4]) { Text(w, std::string_view(code, strnlen(code, 4))); }

// A record's colour as six upper-case hexadecimal digits, first byte first.
void Color(JsonWriter& w, const uint8_t (&color)[3]) {
    char text[8];
    std::snprintf(text, sizeof text, "%.2X%.2X%.2X", color[0], color[1], color[2]);
    w.String(text, 6);
}

void HeaderSection(JsonWriter& w, const QDX2FileManager& doc) {
    const PlateHeader& h = doc.Header();
    // The barcode: its length in bytes, never past its field, up to a 0 byte.
    size_t length = std::min<size_t>(h.barcodeLength, sizeof h.barcode);
    length = strnlen(h.barcode, length);
    char version[16];
    int n = std::snprintf(version, sizeof version, "%u.%u", unsigned{h.versionMajor}, unsigned{h.versionMinor});
    Key(w, "header");
    w.StartObject();
    Key(w, "byte_order");
    Code(w, h.magic);
    Key(w, "version");
    w.String(version, static_cast<rapidjson::SizeType>(n));
    Key(w, "instrument_type");
    Code(w, h.instrumentType);
    Key(w, "assay_type");
    Code(w, h.assayType);
    Key(w, "run_type");
    Code(w, h.runType);
    Key(w, "plate_code");
    Code(w, h.plateCode);
    Key(w, "plate_rows");
    w.Uint(h.plateRows);
    Key(w, "plate_columns");
    w.Uint(h.plateColumns);
    Key(w, "barcode");
    Text(w, std::string_view(h.barcode, length));
    Key(w, "acquisition_status");
    Code(w, h.acquisitionStatus);
    Key(w, "thermocycle_offset");
    w.Uint(h.thermocycleOffset);
    Key(w, "acquisition_data_offset");
    w.Uint(h.acquisitionDataOffset);
    Key(w, "instrument_platform");
    w.Int(doc.GetPlatform());
    w.EndObject();
}

void PlateSetupSection(JsonWriter& w, const PlateSetupItem* setup) {
    Key(w, "plate_setup");
    if (!setup) {
        w.Null();
        return;
    }
    std::vector<WellRecord> wells = setup->GetWells();
    w.StartObject();
    Key(w, "plate_size");
    w.Uint(static_cast<unsigned>(wells.size()));
    Key(w, "wells");
    w.StartArray();
    for (const WellRecord& well : wells) {
        w.StartObject();
        Key(w, "name");
        Text(w, well.name);
        Key(w, "description");
        Text(w, well.description);
        Key(w, "column");
        w.Uint(well.column);
        Key(w, "row");
        w.Uint(well.row);
        Key(w, "used");
        w.Uint(well.inUse);
        Key(w, "detector_tasks");
        w.StartArray();
        for (const DetectorTaskRecord& task : well.tasks) {
            w.StartObject();
            Key(w, "detector");
            Text(w, task.detector);
            Key(w, "task");
            Text(w, task.task);
            Key(w, "used");
            w.Int(task.use);
            Key(w, "quantity");
            Float(w, task.quantity);
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
}

// "value" is the program as the dump shows it, its letters and digits
// only; "text" is the whole program.
void ThermocycleSection(JsonWriter& w, const PlateItem* item) {
    Key(w, "thermocycle_program");
    if (!item) {
        w.Null();
        return;
    }
    std::string_view program;
    if (const auto* cells = dynamic_cast<const CellStringItem*>(item)) {
        const std::vector<uint8_t>& data = cells->Data();
        program = std::string_view(reinterpret_cast<const char*>(data.data()),
                                   std::min<size_t>(data.size(), cells->GetLength()));
    }
    std::string value;
    for (char c : program)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) value += c;
    w.StartObject();
    Key(w, "value");
    Text(w, value);
    Key(w, "text");
    Text(w, program);
    w.EndObject();
}

void DetectorsSection(JsonWriter& w, const QDX2FileManager& doc, bool present) {
    Key(w, "detectors");
    if (!present) {
        w.Null();
        return;
    }
    std::vector<DetectorRecord> detectors;
    doc.GetDetectors(&detectors);
    w.StartArray();
    int id = 0;
    for (const DetectorRecord& d : detectors) {
        w.StartObject();
        Key(w, "id");
        w.Int(++id);
        Key(w, "name");
        Text(w, d.name.str());
        Key(w, "reporter");
        Text(w, d.reporter.str());
        Key(w, "quencher");
        Text(w, d.quencher.str());
        Key(w, "description");
        Text(w, d.description.str());
        Key(w, "comment");
        Text(w, d.comment.str());
        Key(w, "owner");
        Text(w, d.owner.str());
        Key(w, "locus");
        Text(w, d.locus.str());
        Key(w, "color");
        Color(w, d.color);
        Key(w, "start_baseline");
        w.Uint(d.startBaseline);
        Key(w, "end_baseline");
        w.Uint(d.endBaseline);
        Key(w, "threshold");
        Float(w, d.threshold);
        Key(w, "auto_ct_quality");
        w.Uint(d.autoCtQuality);
        Key(w, "auto_ct_baseline");
        w.Int(d.autoBaseline);
        Key(w, "auto_ct_threshold");
        w.Int(d.autoThreshold);
        w.EndObject();
    }
    w.EndArray();
}

void MarkersSection(JsonWriter& w, const QDX2FileManager& doc, bool present) {
    Key(w, "markers");
    if (!present) {
        w.Null();
        return;
    }
    std::vector<MarkerRecord> markers;
    doc.GetMarkers(&markers);
    w.StartArray();
    int id = 0;
    for (const MarkerRecord& m : markers) {
        w.StartObject();
        Key(w, "id");
        w.Int(++id);
        Key(w, "name");
        Text(w, m.name.str());
        Key(w, "description");
        Text(w, m.description.str());
        Key(w, "comment");
        Text(w, m.comment.str());
        Key(w, "allele_x");
        Text(w, m.alleleX.str());
        Key(w, "allele_y");
        Text(w, m.alleleY.str());
        Key(w, "color");
        Color(w, m.color);
        Key(w, "cv");
        Float(w, m.cv);
        Key(w, "owner");
        Text(w, m.owner.str());
        Key(w, "auto_ct");
        w.Int(m.autoCt);
        Key(w, "cluster");
        w.Int(m.cluster);
        w.EndObject();
    }
    w.EndArray();
}

// The dye names as stored (the dump's XML makes markup characters '.').
void RequiredDyesSection(JsonWriter& w, const RequiredDyesList* dyes) {
    Key(w, "required_dyes");
    if (!dyes) {
        w.Null();
        return;
    }
    w.StartArray();
    for (const CString& name : dyes->GetDyes()) Text(w, name.str());
    w.EndArray();
}

// Whether the dump lists a well of the background calibration: one with a
// label and values, none of them beyond 100000 in size, not all printing
// as zero with three decimals.
bool ListedWell(const WellBackgroundRecord& well, uint16_t channelCount) {
    if (well.label.empty() || well.spectra.empty()) return false;
    size_t n = std::min<size_t>(well.spectra.size(), channelCount);
    bool anyValue = false;
    for (size_t i = 0; i < n; ++i) {
        double v = static_cast<double>(well.spectra[i]);
        if (!(std::fabs(v) <= 100000.0)) return false;
        char text[64];
        std::snprintf(text, sizeof text, "%.3f", v);
        if (std::strcmp(text, "0.000") != 0 && std::strcmp(text, "-0.000") != 0) anyValue = true;
    }
    return anyValue;
}

// Without a background calibration the four values are null and no well
// is listed, as the dump leaves them out.
void CalibrationSection(JsonWriter& w, const CalibrationList* list) {
    Key(w, "calibration");
    if (!list) {
        w.Null();
        return;
    }
    BackgroundCalibrationRecord record;
    bool found = list->GetBackgroundCalibration(record);
    w.StartObject();
    Key(w, "plate_size");
    found ? w.Uint(record.WellCount()) : w.Null();
    Key(w, "channel_count");
    found ? w.Uint(record.channelCount) : w.Null();
    Key(w, "version");
    found ? w.Int(record.version) : w.Null();
    Key(w, "exposure_time");
    found ? w.Uint(record.exposureTime) : w.Null();
    Key(w, "wells");
    w.StartArray();
    for (size_t i = 0; found && i < record.wells.size(); ++i) {
        const WellBackgroundRecord& well = record.wells[i];
        if (!ListedWell(well, record.channelCount)) continue;
        w.StartObject();
        Key(w, "id");
        w.Uint(static_cast<unsigned>(i));
        Key(w, "label");
        Text(w, well.label);
        Key(w, "constant");
        w.Uint(well.constant);
        Key(w, "channel_count");
        w.Uint(static_cast<unsigned>(well.spectra.size()));
        // The values the dump prints: as many as there are channels.
        Key(w, "spectra");
        w.StartArray();
        for (size_t c = 0, n = std::min<size_t>(well.spectra.size(), record.channelCount); c < n; ++c)
            Float(w, well.spectra[c]);
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
}

// Lists nest at most kPlateMaxListDepth deep (deeper ones fail to load).
void ItemRecord(JsonWriter& w, const PlateItem& item) {
    w.StartObject();
    Key(w, "tag");
    std::string_view tag(item.Tag(), 4);
    while (!tag.empty() && tag.back() == '\0') tag.remove_suffix(1);
    Text(w, tag);
    Key(w, "size");
    w.Uint(item.GetLength());
    Key(w, "description");
    Text(w, item.ToString().str());
    if (item.IsItemList()) {
        Key(w, "items");
        w.StartArray();
        const CObList& children = static_cast<const ItemList&>(item).Children();
        for (POSITION pos = children.GetHeadPosition(); pos;)
            ItemRecord(w, *static_cast<const PlateItem*>(children.GetNext(pos)));
        w.EndArray();
    }
    w.EndObject();
}

template <class Item>
const Item* First(const QDX2FileManager& doc, bool (PlateItem::*test)() const) {
    for (POSITION pos = doc.Items().GetHeadPosition(); pos;) {
        const auto* item = static_cast<const PlateItem*>(doc.Items().GetNext(pos));
        if ((item->*test)()) return static_cast<const Item*>(item);
    }
    return nullptr;
}

}  // namespace

ExportResult ExportPlateJson(const char* path, COutputSink& out, const ExportOptions& options) {
    ExportResult result;
    QDX2FileManager doc;
    // The whole document is read before anything is written.
    if (int status = LoadPlateDocument(path, doc, &result.failure); status != 0) {
        result.status = status;
        return result;
    }

    SinkStream stream(out);
    JsonWriter w(stream);
    w.StartObject();
    Key(w, "file");
    std::string file = dz::exports::PathText(path);
    w.String(file.data(), static_cast<rapidjson::SizeType>(file.size()));
    HeaderSection(w, doc);
    PlateSetupSection(w, First<PlateSetupItem>(doc, &PlateItem::IsPlateSetup));
    ThermocycleSection(w, First<PlateItem>(doc, &PlateItem::IsThermocycleProgram));
    DetectorsSection(w, doc, First<PlateItem>(doc, &PlateItem::IsDetectorList) != nullptr);
    MarkersSection(w, doc, First<PlateItem>(doc, &PlateItem::IsMarkerList) != nullptr);
    RequiredDyesSection(w, First<RequiredDyesList>(doc, &PlateItem::IsRequiredDyes));
    CalibrationSection(w, First<CalibrationList>(doc, &PlateItem::IsCalibrationList));
    Key(w, "items");
    w.StartArray();
    for (POSITION pos = doc.Items().GetHeadPosition(); pos;)
        ItemRecord(w, *static_cast<const PlateItem*>(doc.Items().GetNext(pos)));
    w.EndArray();
    if (options.qpcrJson) {
        Key(w, "qpcr");
        w.RawValue(options.qpcrJson->data(), options.qpcrJson->size(), rapidjson::kObjectType);
    }
    if (options.genotypesJson) {
        Key(w, "genotypes");
        w.RawValue(options.genotypesJson->data(), options.genotypesJson->size(), rapidjson::kObjectType);
    }
    w.EndObject();  // flushes the stream
    return result;
}

ExportResult ExportRdmlFileJson(const char* path, COutputSink& out, const ExportOptions& options) {
    ExportResult result;
    if (!options.qpcrJson) {
        result.note = "an RDML file's JSON holds its qPCR results: none written without --cq, --melt or --rq";
        return result;
    }
    SinkStream stream(out);
    JsonWriter w(stream);
    w.StartObject();
    Key(w, "file");
    std::string file = dz::exports::PathText(path);
    w.String(file.data(), static_cast<rapidjson::SizeType>(file.size()));
    Key(w, "kind");
    w.String("rdml");
    Key(w, "qpcr");
    w.RawValue(options.qpcrJson->data(), options.qpcrJson->size(), rapidjson::kObjectType);
    w.EndObject();
    return result;
}
