// Feeds arbitrary bytes to the sample sheet reader, the plate left to the
// wells or set to 96 or 384 wells by the input's length. A sheet that reads
// builds a document that saves, loads whole and gives back every well
// (place, name, description, tasks) and detector of the setup, and the RDML
// document written of the setup reads back with a well per well. A sheet
// that does not read says where. The same bytes also go to the RDML reader,
// as XML or as a zip archive, which must not crash.
#include <cstdint>
#include <string>
#include <vector>

#include "dorovodoz/exchange/plate_sheet.h"
#include "dorovodoz/exchange/rdml.h"
#include "dorovodoz/plate/qdx_document.h"
#include "fuzz_support.h"
#include "rdml_xml.h"

namespace {

using dz::fuzz::Require;

bool SameTasks(const WellRecord& a, const WellRecord& b) {
    if (a.tasks.size() != b.tasks.size()) return false;
    for (size_t i = 0; i < a.tasks.size(); ++i) {
        const DetectorTaskRecord &x = a.tasks[i], &y = b.tasks[i];
        if (x.detector != y.detector || x.task != y.task || x.quantity != y.quantity || x.use != y.use) return false;
    }
    return true;
}

void CheckDocument(const PlateSetup& setup) {
    QDX2FileManager doc;
    Require(BuildPlateDocument(setup, true, doc).ok, "a setup read from a sheet builds a document");
    CMemFile image;
    Require(doc.SaveItems(&image) == QDX_OK, "the document saves");
    const std::vector<unsigned char>& bytes = image.GetData();
    CMemFile stored(bytes.data(), static_cast<unsigned>(bytes.size()));
    QDX2FileManager back;
    Require(back.LoadItems(&stored) == QDX_OK && back.GetDamage().empty(), "the document loads whole");
    const PlateSetup again = PlateSetupFromDocument(back);
    Require(again.rows == setup.rows && again.columns == setup.columns, "the plate keeps its size");
    Require(again.wells.size() == static_cast<size_t>(setup.WellCount()), "the document holds every well");
    for (const WellRecord& w : setup.wells) {
        const WellRecord& stored = again.wells[static_cast<size_t>(w.row) * setup.columns + w.column];
        Require(stored.row == w.row && stored.column == w.column && stored.inUse == 1, "a well keeps its place");
        Require(stored.name == w.name && stored.description == w.description && SameTasks(stored, w),
                "a well keeps its name, description and tasks");
    }
    Require(again.detectors.size() == setup.detectors.size(), "every detector is kept");
    for (size_t i = 0; i < setup.detectors.size(); ++i)
        Require(again.detectors[i].name == setup.detectors[i].name &&
                    again.detectors[i].reporter == setup.detectors[i].reporter &&
                    again.detectors[i].quencher == setup.detectors[i].quencher,
                "a detector keeps its name and dyes");
    Require(again.barcode == setup.barcode, "the barcode is kept");
}

void CheckRdml(const PlateSetup& setup) {
    const std::string xml = dz::exchange::RdmlXml(setup, "fuzz", 0, nullptr);
    PlateSetup read;
    ExchangeResult r = dz::exchange::SetupFromRdmlXml(xml, RdmlReadOptions(), &read);
    Require(r.ok, "the RDML document written reads back");
    Require(read.wells.size() == setup.wells.size(), "every well of the sheet is a react");
    for (size_t i = 0; i < read.wells.size(); ++i) Require(!read.wells[i].tasks.empty(), "every react has data");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    PlateSheetOptions options;
    options.plate = size % 3 == 0 ? 0 : size % 3 == 1 ? 96 : 384;
    PlateSetup setup;
    ExchangeResult r = ParsePlateSheet(bytes, options, &setup);
    if (r.ok) {
        Require(!setup.wells.empty() && !setup.detectors.empty(), "a sheet that reads names wells and detectors");
        CheckDocument(setup);
        CheckRdml(setup);
    } else {
        Require(r.line >= 1 && !r.failure.empty(), "a faulty sheet says where");
    }

    PlateSetup fromRdml;
    ReadRdmlBytes(bytes, RdmlReadOptions(), &fromRdml);
    return 0;
}
