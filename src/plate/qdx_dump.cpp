// The plate document dump: header section, then a section per item chosen
// by its type tests.
#include "dorovodoz/plate/qdx_dump.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dorovodoz/common/status.h"
#include "dorovodoz/plate/plate_components.h"
#include "dorovodoz/plate/qdx_document.h"
#include "dorovodoz/platform/object.h"
#include "plate_io.h"

namespace {

// A record's colour as six upper-case hexadecimal digits, first byte first.
#define DZ_COLOR_FORMAT "%.2X%.2X%.2X"

// Prints the document header as one Header element. The four-character codes use %.4s, so they
// print at most four bytes even when they hold no terminating 0 byte.
void HeaderSection(const QDX2FileManager& doc, CDORovodozOutput& w) {
    const PlateHeader& h = doc.Header();
    // The barcode: its length in bytes, never past its field, up to a 0 byte.
    char barcode[256] = {};
    // The stored length is trusted only up to the field's size. For example, barcodeLength 8 over
    // the bytes "AB", then 0, prints "AB".
    size_t length = std::min<size_t>(h.barcodeLength, sizeof h.barcode);
    // The buffer starts zero-filled, so the copy always ends in a 0 byte, whether it stops at the
    // length or at an inner 0.
    for (size_t i = 0; i < length && h.barcode[i] != 0; ++i) barcode[i] = h.barcode[i];
    w.StartElement("Header");
    w.PrintElement("ByteOrder", "%.4s", h.magic);
    w.PrintElement("Version", "%d.%d", h.versionMajor, h.versionMinor);
    w.PrintElement("Instrument_Type", "%.4s", h.instrumentType);
    w.PrintElement("Assay_Type", "%.4s", h.assayType);
    w.PrintElement("Run_Type", "%.4s", h.runType);
    w.PrintElement("Plate_Code", "%.4s", h.plateCode);
    w.PrintElement("Plate_Rows", "%d", h.plateRows);
    w.PrintElement("Plate_Columns", "%d", h.plateColumns);
    w.PrintElement("Barcode", "%s", barcode);
    w.PrintElement("Acquisition_Status", "%.4s", h.acquisitionStatus);
    w.PrintElement("Thermocycle_Offset", "%d", static_cast<int>(h.thermocycleOffset));
    w.PrintElement("AcquisitionData_Offset", "%d", static_cast<int>(h.acquisitionDataOffset));
    // The platform comes from the document, not from a header field.
    w.PrintElement("Instrument_Platform", "%d", doc.GetPlatform());
    w.EndElement("Header");
}

// A cell of the wells table whose text may be empty: an empty one keeps
// its place in the text form (an empty field), so that the columns after
// it stay under their headings; the XML form leaves its element out.
void TextCell(CDORovodozOutput& w, const char* name, const std::string& value) {
    if (value.empty())
        w.PrintToTextOnly("\t");
    else
        w.PrintPlate(name, "%s", value.c_str());
}

// Prints one Well element and one text row per well, under a heading row that only the text form
// gets. Plate_Size is the number of wells GetWells returns, not rows times columns.
void PlateSetupSection(const PlateSetupItem& setup, CDORovodozOutput& w) {
    std::vector<WellRecord> wells = setup.GetWells();
    w.StartElement("Plate_Setup");
    w.PrintElement("Plate_Size", "%d", static_cast<int>(wells.size()));
    w.PrintToTextOnly("Name\tDescription\tColumn\tRow\tInUse\tDetector(s)\tTask(s)\tDetectorUse(s)\tQuantity(s)\n");
    for (const WellRecord& well : wells) {
        w.StartElement("Well");
        TextCell(w, "Name", well.name);
        TextCell(w, "Description", well.description);
        // The numeric cells are always printed, so only the two text cells and a task's two text
        // cells can be empty.
        w.PrintPlate("Column", "%d", well.column);
        w.PrintPlate("Row", "%d", well.row);
        w.PrintPlate("Used", "%d", well.inUse);
        // A well's detector tasks go on that well's text row, after its own cells, four cells per
        // task.
        for (const DetectorTaskRecord& task : well.tasks) {
            w.StartElement("Detector_Task");
            TextCell(w, "Detector", task.detector);
            TextCell(w, "Task", task.task);
            w.PrintPlate("Used", "%d", task.use);
            w.PrintPlate("Quantity", "%.3f", static_cast<double>(task.quantity));
            w.EndElement("Detector_Task");
        }
        w.EndElement("Well");
        // This ends the well's text row after all its tasks.
        w.PrintToTextOnly("\n");
    }
    w.EndElement("Plate_Setup");
}

// Builds the Thermocycle_Program section from whatever item it is given. When that item is not a
// CellStringItem, the section is still printed with an empty Value.
void ThermocycleSection(const PlateItem& item, CDORovodozOutput& w) {
    // Letters and digits only, in order.
    std::string text;
    if (const auto* program = dynamic_cast<const CellStringItem*>(&item)) {
        const std::vector<uint8_t>& data = program->Data();
        // Reading stops at the shorter of the stored bytes and the item's declared length.
        size_t length = std::min<size_t>(data.size(), program->GetLength());
        for (size_t i = 0; i < length; ++i) {
            uint8_t c = data[i];
            // Every other byte is dropped, not replaced. For example, "AB-12 x" prints as "AB12x".
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
                text += static_cast<char>(c);
        }
    }
    w.StartElement("Thermocycle_Program");
    w.PrintToTextOnly("ThermocycleProgram\n");
    w.PrintElement("Value", "%s", text.c_str());
    w.EndElement("Thermocycle_Program");
}

// The detectors come from the document's GetDetectors, not from the item that selected this
// section; that item only fixes where the section appears.
void DetectorsSection(const QDX2FileManager& doc, CDORovodozOutput& w) {
    std::vector<DetectorRecord> detectors;
    doc.GetDetectors(&detectors);
    w.StartElement("Detectors_List");
    w.PrintElement("Detectors_Size", "%d", static_cast<int>(detectors.size()));
    w.PrintToTextOnly(
        "ID\tDetector\tReporter\tQuencher\tDescription\tComment\tOwner\tLocus\tColor\tStart\tEnd\tThreshold\t"
        "AutoCT_Quality\tAutoCT_Baseline\tAutoCT_Threshold\n");
    int id = 0;
    for (const DetectorRecord& d : detectors) {
        w.StartElement("Detector");
        // IDs count from 1 in the order GetDetectors returns them, so they are positions, not
        // stored values.
        w.PrintPlate("ID", "%d", ++id);
        w.PrintPlate("Name", "%s", d.name.c_str());
        w.PrintPlate("Reporter", "%s", d.reporter.c_str());
        w.PrintPlate("Quencher", "%s", d.quencher.c_str());
        w.PrintPlate("Description", "%s", d.description.c_str());
        w.PrintPlate("Comment", "%s", d.comment.c_str());
        w.PrintPlate("Owner", "%s", d.owner.c_str());
        w.PrintPlate("Locus", "%s", d.locus.c_str());
        // Each colour byte prints as two upper-case hex digits. For example, 255, 128, 0 prints as
        // FF8000.
        w.PrintPlate("Color", DZ_COLOR_FORMAT, d.color[0], d.color[1], d.color[2]);
        w.PrintPlate("Start_Baseline", "%d", d.startBaseline);
        w.PrintPlate("End_Baseline", "%d", d.endBaseline);
        w.PrintPlate("Threshold", "%.3f", static_cast<double>(d.threshold));
        w.PrintPlate("AutoCT_Quality", "%d", d.autoCtQuality);
        w.PrintPlate("AutoCT_Baseline", "%d", d.autoBaseline);
        w.PrintPlate("AutoCT_Threshold", "%d", d.autoThreshold);
        w.EndElement("Detector");
        w.PrintToTextOnly("\n");
    }
    w.EndElement("Detectors_List");
}

// Follows the same pattern as the detectors: the records come from the document, IDs count from 1,
// and each record ends its text row.
void MarkersSection(const QDX2FileManager& doc, CDORovodozOutput& w) {
    std::vector<MarkerRecord> markers;
    doc.GetMarkers(&markers);
    w.StartElement("Markers_List");
    w.PrintElement("Markers_Size", "%d", static_cast<int>(markers.size()));
    w.PrintToTextOnly("ID\tMarker\tDescription\tComment\tAlleleX\tAlleleY\tColor\tCV\tOwner\tAutoCT\tCluster\n");
    int id = 0;
    for (const MarkerRecord& m : markers) {
        w.StartElement("Marker");
        w.PrintPlate("ID", "%d", ++id);
        w.PrintPlate("Name", "%s", m.name.c_str());
        w.PrintPlate("Description", "%s", m.description.c_str());
        w.PrintPlate("Comment", "%s", m.comment.c_str());
        w.PrintPlate("Allele_X", "%s", m.alleleX.c_str());
        w.PrintPlate("Allele_Y", "%s", m.alleleY.c_str());
        w.PrintPlate("Color", DZ_COLOR_FORMAT, m.color[0], m.color[1], m.color[2]);
        w.PrintPlate("CV", "%.3f", static_cast<double>(m.cv));
        w.PrintPlate("Owner", "%s", m.owner.c_str());
        w.PrintPlate("AutoCT", "%d", m.autoCt);
        w.PrintPlate("Cluster", "%d", m.cluster);
        w.EndElement("Marker");
        w.PrintToTextOnly("\n");
    }
    w.EndElement("Markers_List");
}

// Looks up each name GetDyes returns with FindDye. A name with no item behind it still gets a Dye
// element, with an empty Name.
void RequiredDyesSection(const RequiredDyesList& dyes, CDORovodozOutput& w) {
    std::vector<CString> names = dyes.GetDyes();
    w.StartElement("Required_Dyes");
    w.PrintElement("Dyes_Size", "%d", static_cast<int>(names.size()));
    for (const CString& name : names) {
        w.StartElement("Dye");
        PlateItem* dye = dyes.FindDye(name);
        CString text = dye ? dye->GetText() : CString();
        w.PrintElement("Name", "%s", text.c_str());
        w.EndElement("Dye");
    }
    w.EndElement("Required_Dyes");
}

// Walks an item tree depth-first. A list prints its own value, then each child inside its own
// Components_List, so the nesting of the output follows the nesting of the items.
void ComponentPrinting(PlateItem& item, CDORovodozOutput& w) {
    if (item.IsItemList()) {
        w.StartElement("Components_List");
        w.PrintElement("Value", "%s", item.ToString().c_str());
        const CObList& children = static_cast<ItemList&>(item).Children();
        for (POSITION pos = children.GetHeadPosition(); pos;)
            ComponentPrinting(*static_cast<PlateItem*>(children.GetNext(pos)), w);
        w.EndElement("Components_List");
    } else {
        w.StartElement("Component");
        w.PrintElement("Value", "%s", item.ToString().c_str());
        w.EndElement("Component");
    }
}

// A well's spectral values as printed, or false when the well is left out:
// a value beyond 100000 in size drops it, and so do values that all print
// as zero.
bool SpectraText(const WellBackgroundRecord& well, uint16_t channelCount, std::string* text) {
    // Only the first channelCount values are printed; any extra values in the well are ignored.
    size_t n = std::min<size_t>(well.spectra.size(), channelCount);
    bool anyValue = false;
    char value[64];
    for (size_t i = 0; i < n; ++i) {
        double v = static_cast<double>(well.spectra[i]);
        // The test is written in negated form, so a NaN, which fails every comparison, also drops
        // the well. For example, 100000.0 passes and 100000.5 drops the well.
        if (!(std::fabs(v) <= 100000.0)) return false;
        std::snprintf(value, sizeof value, "%.3f ", v);
        // The printed text is compared, not the value. So 0.0004 prints as "0.000 " and counts as
        // zero, and -0.0004 prints as "-0.000 ".
        if (std::strcmp(value, "0.000 ") != 0 && std::strcmp(value, "-0.000 ") != 0) anyValue = true;
        *text += value;
    }
    return anyValue;
}

void CalibrationSection(CalibrationList& list, CDORovodozOutput& w) {
    BackgroundCalibrationRecord record;
    bool found = list.GetBackgroundCalibration(record);
    w.StartElement("Calibration_List");
    // Without a background calibration there is nothing to count: the four
    // values are left out and no well is listed.
    if (found) {
        // These four values are printed before the component tree and the wells table.
        w.PrintElement("Plate_Size", "%d", record.WellCount());
        w.PrintElement("Channel_Count", "%d", record.channelCount);
        w.PrintElement("Version", "%d", record.version);
        w.PrintElement("Exposure_Time", "%d", static_cast<int>(record.exposureTime));
    }
    // The list's full item tree is printed whether or not a background calibration was found.
    ComponentPrinting(list, w);
    w.PrintToTextOnly("WellNumber\tConstant\tChannelCount\tSpectralValues\n");
    // Testing found in the loop condition means an unfound record lists no wells, yet the heading
    // row is still printed.
    for (size_t i = 0; found && i < record.wells.size(); ++i) {
        const WellBackgroundRecord& well = record.wells[i];
        if (well.label.empty() || well.spectra.empty()) continue;
        std::string spectra;
        if (!SpectraText(well, record.channelCount, &spectra)) continue;
        w.StartElement("Well");
        // The ID is the well's index in the record, so skipped wells leave gaps, for example 0, 2,
        // 5.
        w.PrintPlate("ID", "%d", static_cast<int>(i));
        w.PrintPlate("Constant", "%d", well.constant);
        // This counts every stored value, which can be more than the channelCount values actually
        // printed.
        w.PrintPlate("Channel_Count", "%d", static_cast<int>(well.spectra.size()));
        w.PrintPlate("Spectra", "%s", spectra.c_str());
        w.EndElement("Well");
        w.PrintToTextOnly("\n");
    }
    w.EndElement("Calibration_List");
}

// Gives each top-level item, in document order, the first section whose type test it passes. An
// item that passes none is printed as a component tree.
void DataSection(QDX2FileManager& doc, CDORovodozOutput& w) {
    w.PrintToTextOnly("\n");
    w.StartElement("Data");
    for (POSITION pos = doc.Items().GetHeadPosition(); pos;) {
        auto* item = static_cast<PlateItem*>(doc.Items().GetNext(pos));
        if (item->IsPlateSetup())
            PlateSetupSection(static_cast<PlateSetupItem&>(*item), w);
        else if (item->IsThermocycleProgram())
            ThermocycleSection(*item, w);
        else if (item->IsDetectorList())
            DetectorsSection(doc, w);
        else if (item->IsRequiredDyes())
            RequiredDyesSection(static_cast<RequiredDyesList&>(*item), w);
        else if (item->IsCalibrationList())
            CalibrationSection(static_cast<CalibrationList&>(*item), w);
        else if (item->IsMarkerList())
            MarkersSection(doc, w);
        else
            ComponentPrinting(*item, w);
    }
    w.EndElement("Data");
}

}  // namespace

// Always returns 0. What went wrong is reported only through result, which QDXDumpFailure turns
// into words.
int QDXDumpEx(const char* path, CDORovodozOutput& writer, QDXDumpResult* result) {
    // Zero-initialising marks each step that was never run as 0. That keeps headerHeld <
    // headerSize false when the header was never read.
    QDXDumpResult r{};
    QDX2FileManager doc;
    // Opened as the document would open itself, but with each step's
    // result kept: a file that cannot be read still gets its sections.
    std::string chosen = path ? path : "";
    if (!path) {
        r.openStatus = doc.OpenDocument(nullptr, true);
    } else if (!doc.OpenFile(path, false, false)) {
        r.openStatus = QDX_READ_FAILED;
        r.openError = doc.GetOpenError();
    } else {
        r.headerStatus = doc.ReadHeader();
        // Items are loaded even after a failed header read, so each status is recorded on its own.
        r.loadStatus = doc.LoadItems(nullptr);
        // The file is let go once both reads are done, before any section is printed. The sections
        // work only from what was loaded.
        doc.Abort();
        // The byte counts are taken only from a header that was read. For example, 4 held of 1024
        // later fails the load.
        if (r.headerStatus == 0) {
            const PlateHeader& h = doc.Header();
            r.headerHeld = static_cast<unsigned>(h.stored.size());
            r.headerSize = static_cast<unsigned>(h.ItemsOffset());
        }
    }
    const std::string& damage = doc.GetDamage();
    // snprintf cuts a long damage text to fit r.damage and always ends it with a 0 byte.
    std::snprintf(r.damage, sizeof r.damage, "%s", damage.c_str());
    // The reader takes a cut header as read, and a damaged document whose
    // last item was kept loads with 0: the dump fails them.
    if (r.loadStatus == 0 && (!damage.empty() || r.headerHeld < r.headerSize)) r.loadStatus = QDX_READ_FAILED;
    doc.PreparePlate(1);
    // The header section is printed only when the writer asks for it. The data section is always
    // printed.
    if (writer.Header()) HeaderSection(doc, writer);
    DataSection(doc, writer);
    r.items = doc.GetItemCount();
    if (result) *result = r;
    return 0;
}

// The same dump with the result discarded.
int QDXDump(char* path, CDORovodozOutput& writer) { return QDXDumpEx(path, writer, nullptr); }

// Returns the first reason that applies, in a fixed order, or an empty string when the dump met
// none. Only open and header failures count as unreadable; truncation and damage do not.
std::string QDXDumpFailure(const QDXDumpResult& r, bool* unreadable) {
    if (unreadable) *unreadable = r.openStatus != 0 || r.headerStatus != 0;
    if (r.openStatus != 0) return DzStatusText(r.openError != 0 ? r.openError : r.openStatus);
    if (r.headerStatus != 0) return "not a plate document (wrong magic)";
    if (r.headerHeld < r.headerSize) return dz::plate::TruncatedHeaderWords(r.headerHeld, r.headerSize);
    // strnlen keeps the copy inside r.damage even if its text fills the field.
    if (r.damage[0] != 0) return std::string(r.damage, strnlen(r.damage, sizeof r.damage));
    // The item named is the one after the last loaded. For example, 12 items loaded gives "item 13
    // cannot be read".
    if (r.loadStatus != 0) return "truncated or damaged: item " + std::to_string(r.items + 1) + " cannot be read";
    return std::string();
}
