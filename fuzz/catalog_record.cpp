// Decodes arbitrary bytes as a catalog record, the form in which a worker
// hands a file's record to the process that writes the catalog. Bytes that
// are refused leave the record as it was. A record that decodes encodes
// again in its shortest form (never longer than the bytes it came from),
// which decodes to the same record and encodes to the same bytes; that
// form cut short by a byte, or with a byte after it, is refused.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "dorovodoz/catalog/catalog.h"
#include "fuzz_support.h"

namespace {

using dz::fuzz::Require;

// Reals by their bits, so that a NaN is the same as itself.
bool SameReal(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool SameMaybe(const std::optional<double>& a, const std::optional<double>& b) {
    return a.has_value() == b.has_value() && (!a || SameReal(*a, *b));
}

bool SameTrace(const CatalogTraceRow& a, const CatalogTraceRow& b) {
    return a.sample == b.sample && a.instrument == b.instrument && a.runDate == b.runDate &&
           a.byteOrder == b.byteOrder && a.dyes == b.dyes && a.scans == b.scans && a.bases == b.bases &&
           SameReal(a.meanQuality, b.meanQuality) && a.trimStart == b.trimStart && a.trimEnd == b.trimEnd;
}

bool SamePlate(const CatalogPlateRow& a, const CatalogPlateRow& b) {
    return a.barcode == b.barcode && a.assay == b.assay && a.rows == b.rows && a.columns == b.columns &&
           a.wellsUsed == b.wellsUsed && a.detectors == b.detectors;
}

bool SameEntry(const CatalogEntryRow& a, const CatalogEntryRow& b) {
    return a.name == b.name && a.number == b.number && a.type == b.type && a.count == b.count && a.size == b.size;
}

bool SameWell(const CatalogWellRow& a, const CatalogWellRow& b) {
    return a.well == b.well && a.sample == b.sample && a.detector == b.detector && a.task == b.task &&
           SameMaybe(a.quantity, b.quantity);
}

bool SamePeak(const CatalogPeakRow& a, const CatalogPeakRow& b) {
    return a.dye == b.dye && a.dyeName == b.dyeName && SameReal(a.scan, b.scan) && SameMaybe(a.sizeBp, b.sizeBp) &&
           SameReal(a.height, b.height) && SameReal(a.area, b.area) && SameReal(a.width, b.width) &&
           SameMaybe(a.ladderBp, b.ladderBp) && a.flags == b.flags;
}

bool SameCq(const CatalogCqRow& a, const CatalogCqRow& b) {
    return a.run == b.run && a.well == b.well && a.target == b.target && SameMaybe(a.cq, b.cq) &&
           SameMaybe(a.efficiency, b.efficiency) && SameMaybe(a.n0, b.n0) &&
           SameMaybe(a.quantityEstimate, b.quantityEstimate) && a.flags == b.flags;
}

template <typename Row, typename Same>
bool SameRows(const std::vector<Row>& a, const std::vector<Row>& b, Same same) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i])) return false;
    return true;
}

bool SameRecord(const CatalogRecord& a, const CatalogRecord& b) {
    return a.path == b.path && a.size == b.size && a.mtimeNs == b.mtimeNs && a.hash == b.hash && a.kind == b.kind &&
           a.status == b.status && a.failure == b.failure && a.hasTrace == b.hasTrace && SameTrace(a.trace, b.trace) &&
           SameRows(a.entries, b.entries, SameEntry) && a.hasPlate == b.hasPlate && SamePlate(a.plate, b.plate) &&
           SameRows(a.wells, b.wells, SameWell) && SameRows(a.peaks, b.peaks, SamePeak) && SameRows(a.cq, b.cq, SameCq);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // A record that is not empty, to see that a refusal leaves it alone.
    CatalogRecord before;
    before.path = "/lab/a.fsa";
    before.status = "ok";
    before.hasTrace = true;
    before.entries.push_back({"DATA", 9, 4, 10, 20});
    CatalogRecord record = before;
    if (!DecodeCatalogRecord(bytes, &record)) {
        Require(SameRecord(record, before), "a refused record leaves the record as it was");
        return 0;
    }

    const std::string encoded = EncodeCatalogRecord(record);
    Require(encoded.size() <= bytes.size(), "the encoding is the shortest form");
    CatalogRecord again = before;
    Require(DecodeCatalogRecord(encoded, &again), "an encoded record decodes");
    Require(SameRecord(record, again), "the encoding decodes to the same record");
    Require(EncodeCatalogRecord(again) == encoded, "the encoding encodes to the same bytes");

    CatalogRecord other;
    Require(!DecodeCatalogRecord(encoded.substr(0, encoded.size() - 1), &other), "a record cut short is refused");
    Require(!DecodeCatalogRecord(encoded + '\0', &other), "a record with a byte after it is refused");
    return 0;
}
