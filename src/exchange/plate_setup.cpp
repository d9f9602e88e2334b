// Plate setups to and from plate documents.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "dorovodoz/common/status.h"
#include "dorovodoz/exchange/plate_setup.h"
#include "dorovodoz/plate/plate_items.h"
#include "exchange_text.h"
#include "export/plate_data.h"
#include "platform/fs.h"

namespace {

// Version numbers that BuildPlateDocument writes into every header it fills.
constexpr uint16_t kVersionMajor = 2;
constexpr uint16_t kVersionMinor = 3;

// A text item's bytes: its L bytes, those it holds.
std::string TextOf(const PlateItem* item) {
    // A null item or one that is not a CellStringItem gives an empty string, because dynamic_cast
    // yields null for both.
    const auto* text = dynamic_cast<const CellStringItem*>(item);
    if (!text) return "";
    const std::vector<uint8_t>& data = text->Data();
    // The length is capped at the bytes actually held, so a length field larger than the data
    // never reads past the vector.
    return std::string(data.begin(), data.begin() + std::min<size_t>(text->GetLength(), data.size()));
}

// Only ok and failure are set; every other field keeps its default.
ExchangeResult Failed(const std::string& words) {
    ExchangeResult result;
    result.ok = false;
    result.failure = words;
    return result;
}

bool EndsWith(const std::string& text, const char* end) {
    const size_t n = std::strlen(end);
    // Only the tail of text is lowered, so end must be given in lower case; for example "Run.QDT"
    // matches ".qdt".
    return text.size() >= n && dz::exchange::Lower(text.substr(text.size() - n)) == end;
}

}  // namespace

PlateSetup PlateSetupFromDocument(const QDX2FileManager& doc) {
    PlateSetup setup;
    const PlateHeader& h = doc.Header();
    // The plate size comes from the well count when it is 96 or 384, and otherwise from the
    // header's own row and column fields.
    switch (doc.GetWellCount()) {
        case 96: setup.rows = 8, setup.columns = 12; break;
        case 384: setup.rows = 16, setup.columns = 24; break;
        default: setup.rows = h.plateRows, setup.columns = h.plateColumns;
    }
    // The stored length is capped at the array size, and strnlen then stops at the first zero byte
    // inside that length, so trailing zero padding is never copied.
    const size_t barcodeLength = std::min<size_t>(h.barcodeLength, sizeof h.barcode);
    setup.barcode.assign(h.barcode, strnlen(h.barcode, barcodeLength));
    // Always exactly four bytes, including any zero bytes among them.
    setup.assayType.assign(h.assayType, 4);
    // With no plate setup item, wells stays empty.
    if (const PlateSetupItem* wells = dz::exports::FindPlateSetup(doc)) setup.wells = wells->GetWells();
    doc.GetDetectors(&setup.detectors);
    // When the ENDO or TPro item is missing, the field is an empty string, through TextOf.
    setup.endogenousControl = TextOf(doc.FindItem("ENDO"));
    setup.thermalProgram = TextOf(doc.FindItem("TPro"));
    return setup;
}

// Every check that can fail runs before the header is touched at the reset below, so a failed call
// leaves doc as it was.
ExchangeResult BuildPlateDocument(const PlateSetup& setup, bool isTemplate, QDX2FileManager& doc) {
    const char* plateCode = nullptr;
    // Only 8 by 12 and 16 by 24 get a plate code; any other shape is refused below.
    if (setup.rows == 8 && setup.columns == 12) plateCode = "p9C ";
    if (setup.rows == 16 && setup.columns == 24) plateCode = "p3C ";
    if (!plateCode)
        return Failed("a plate of " + std::to_string(setup.rows) + " rows and " + std::to_string(setup.columns) +
                      " columns is neither a 96- nor a 384-well plate");
    if (setup.barcode.size() > sizeof(PlateHeader::barcode))
        return Failed("the barcode " + dz::exchange::Quoted(setup.barcode) + " is longer than 31 bytes");
    if (setup.assayType.size() > 4)
        return Failed("the assay code " + dz::exchange::Quoted(setup.assayType) + " is longer than 4 bytes");

    // Every well of the plate in row order, those the setup names in use.
    std::vector<WellRecord> grid(static_cast<size_t>(setup.WellCount()));
    // given marks the wells the setup names, so that a second mention of the same well is caught.
    std::vector<bool> given(grid.size(), false);
    for (size_t i = 0; i < grid.size(); ++i) {
        // Each well first gets its place from its row-order index; with 12 columns, index 13
        // becomes row 1, column 1.
        grid[i].row = static_cast<uint16_t>(i / static_cast<size_t>(setup.columns));
        grid[i].column = static_cast<uint16_t>(i % static_cast<size_t>(setup.columns));
    }
    for (const WellRecord& well : setup.wells) {
        const std::string label = dz::exports::WellLabel(well.row, well.column);
        // Checked before the index is computed, because an out-of-range row or column would index
        // past grid.
        if (well.row >= setup.rows || well.column >= setup.columns)
            return Failed("well " + label + " lies outside the " + std::to_string(setup.WellCount()) + "-well plate");
        // For example, row 2 and column 5 on a 24-column plate give 2 * 24 + 5 = 53.
        const size_t at = static_cast<size_t>(well.row) * static_cast<size_t>(setup.columns) + well.column;
        if (given[at]) return Failed("well " + label + " is given twice");
        given[at] = true;
        // The named well replaces the default record whole; its row and column equal the ones the
        // grid already held.
        grid[at] = well;
    }
    for (const DetectorRecord& d : setup.detectors)
        if (d.name.str().empty()) return Failed("a detector has no name");

    PlateHeader& h = doc.Header();
    // Resetting to a default header first keeps nothing from an earlier document; fields that are
    // not set below stay at their defaults.
    h = PlateHeader();
    std::memcpy(h.magic, "QDX2", 4);
    h.versionMajor = kVersionMajor;
    h.versionMinor = kVersionMinor;
    // An assay code shorter than four bytes leaves the rest of the field as the reset header had
    // it.
    std::memcpy(h.assayType, setup.assayType.data(), setup.assayType.size());
    std::memcpy(h.runType, isTemplate ? "Tmpl" : "Real", 4);
    std::memcpy(h.plateCode, plateCode, 4);
    h.plateRows = static_cast<uint16_t>(setup.rows);
    h.plateColumns = static_cast<uint16_t>(setup.columns);
    // One entry per plate row, each kEmptyOffset.
    h.offsetTable.assign(static_cast<size_t>(setup.rows), PlateHeader::kEmptyOffset);
    h.barcodeLength = static_cast<uint8_t>(setup.barcode.size());
    std::memcpy(h.barcode, setup.barcode.data(), setup.barcode.size());
    std::memcpy(h.acquisitionStatus, "None", 4);

    // grid holds every well of the plate, not only the ones the setup names.
    doc.AddItem(PlateSetupItem::FromWells(grid));
    // These are created with new and handed to the document through AddItem below; nothing here
    // deletes them.
    auto* detectors = new DetectorList;
    auto* dyes = new RequiredDyesList;
    for (const DetectorRecord& d : setup.detectors) {
        detectors->AddDetector(d);
        // Each distinct non-empty reporter is listed once, in the order its detectors first name
        // it.
        if (!d.reporter.str().empty() && !dyes->FindDye(d.reporter)) dyes->AddDye(d.reporter);
    }
    doc.AddItem(detectors);
    doc.AddItem(dyes);
    // The ENDO and TPro items are written only when their text is non-empty; when read back, a
    // missing item gives the same empty string.
    if (!setup.endogenousControl.empty())
        doc.AddItem(new CellStringItem("ENDO", static_cast<uint32_t>(setup.endogenousControl.size()),
                                       setup.endogenousControl.data()));
    if (!setup.thermalProgram.empty())
        doc.AddItem(
            new ThermocycleItem(static_cast<uint32_t>(setup.thermalProgram.size()), setup.thermalProgram.data()));
    return ExchangeResult();
}

ExchangeResult WritePlateDocument(const PlateSetup& setup, const std::string& path, bool overwrite) {
    ExchangeResult result;
    // The extension, matched without regard to case, decides between a template and a run
    // document.
    const bool isTemplate = EndsWith(path, ".qdt");
    if (!isTemplate && !EndsWith(path, ".qdx")) {
        result = Failed("a plate document is named .qdt (a template) or .qdx");
    } else {
        QDX2FileManager doc;
        result = BuildPlateDocument(setup, isTemplate, doc);
        if (result.ok) {
            // The document is first saved into memory, and the file is written only when SaveItems
            // succeeds.
            CMemFile image;
            int status = doc.SaveItems(&image);
            const std::vector<unsigned char>& bytes = image.GetData();
            int error = 0;
            if (status == QDX_OK)
                error = overwrite ? dz::platform::WriteFileReplacing(path, bytes.data(), bytes.size())
                                  : dz::platform::WriteFileNew(path, bytes.data(), bytes.size());
            if (status != QDX_OK) {
                result = Failed(std::string("cannot make the document: ") + DzStatusText(status));
            } else if (error == EEXIST) {
                result = Failed("the file exists already");
                result.error = error;
            } else if (error != 0) {
                result = Failed(std::string("cannot write the document: ") + DzStatusText(error));
                result.error = error;
            }
        }
    }
    // The path is attached only on failure.
    if (!result.ok) result.path = path;
    return result;
}
