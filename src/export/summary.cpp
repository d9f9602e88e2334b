// One row per input of a batch: what kind of file it is, whether it reads,
// and the facts an analyst sorts a folder by.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "codec/bytes.h"
#include "dorovodoz/export/exports.h"
#include "dorovodoz/export/file_kind.h"
#include "export/plate_data.h"
#include "export/trace_data.h"
#include "text.h"

namespace {

// The bytes pass through CellText, so control bytes become spaces and non-UTF-8 text is read as
// Windows-1252.
std::string Printable(const char* bytes, size_t n) { return dz::exports::CellText(std::string(bytes, n)); }

// Why an entry of the directory cannot be read, without reading it: data
// kept in the entry itself always reads; other data must lie in the file.
std::string FirstTruncatedEntry(const TDFile* file) {
    for (const TDDirEntry& e : file->directory) {
        // Entries with no tag name, and values of at most 4 bytes, are passed over.
        if (e.tagName == 0 || e.dataSize <= 4) continue;
        // The end is computed in 64 bits, so a large offset plus size cannot wrap. For example,
        // offset 1000 and size 600 in a 1500-byte file end at 1600, so the entry is reported
        // truncated.
        if (e.dataOffset <= 0 || static_cast<int64_t>(e.dataOffset) + e.dataSize > file->fileLength) {
            return dz::exports::EntryFailure(e.tagName, e.tagNumber, TDERR_BAD_SIZE);
        }
    }
    return std::string();
}

void SummarizeTrace(const std::string& path, SummaryRow& row) {
    dz::exports::TraceData trace;
    // No tag selection is passed, so the summary sees every entry of the file.
    if (int status = trace.Open(path.c_str(), nullptr); status != 0) {
        row.status = trace.OpenFailure();
        return;
    }
    const TDFile* file = trace.File();
    row.byteOrder = Printable(file->header.magic, 4);
    row.entries = file->EntryCount();
    std::string truncated = FirstTruncatedEntry(file);
    // A truncated entry is reported first. A read failure found later replaces only an "ok".
    row.status = truncated.empty() ? "ok" : truncated;
    row.sample = dz::exports::CellText(trace.Text(TDTagName("SMPL"), 1));
    row.instrument = dz::exports::CellText(trace.Instrument());
    row.runDate = trace.RunDate();

    // Dye# gives the dye count as a 16-bit value. Without it, the DyeN names 1 to 5 that are
    // present are counted instead.
    std::vector<uint8_t> dyeCount = trace.Read(TDTagName("Dye#"), 1);
    if (dyeCount.size() >= 2) {
        row.dyes = dz::codec::Host16(dyeCount.data());
    } else {
        row.dyes = 0;
        for (int dye = 1; dye <= 5; ++dye)
            if (trace.Has(TDTagName("DyeN"), dye)) ++row.dyes;
    }
    // SCAN gives the scan count directly. Otherwise, while scans is still negative, the element
    // count of DATA 1 is taken, or that of DATA 9 when DATA 1 is absent.
    std::vector<uint8_t> scans = trace.Read(TDTagName("SCAN"), 1);
    if (scans.size() >= 4) {
        row.scans = dz::codec::Host32(scans.data());
    } else {
        int16_t type, size;
        int32_t count, dataSize;
        void* cached = nullptr;
        for (int number : {1, 9})
            if (row.scans < 0 && TDGetEntryInfo(const_cast<TDFile*>(file), TDTagName("DATA"), number, &type, &size,
                                                &count, &dataSize, &cached) == 0)
                row.scans = count;
    }
    row.bases = static_cast<int>(trace.Bases().size());
    std::vector<uint8_t> qualities = trace.Qualities();
    if (!qualities.empty()) {
        double sum = 0;
        for (uint8_t q : qualities) sum += q;
        // Qualities {20, 30, 40} give a mean of 30. With no qualities the mean is left as it was.
        row.meanQuality = sum / static_cast<double>(qualities.size());
    }
    if (row.status == "ok" && trace.FailureStatus() != 0) row.status = trace.Failure();
}

void SummarizePlate(const std::string& path, SummaryRow& row) {
    QDX2FileManager doc;
    std::string failure;
    bool headerRead = false;
    int status = LoadPlateDocument(path.c_str(), doc, &failure, &headerRead);
    // Without a readable header there is nothing to describe but the failure. A document whose
    // header read but whose later load failed still fills its cells, with the failure as status.
    if (!headerRead) {
        row.status = failure;
        return;
    }
    row.status = status == 0 ? "ok" : failure;
    row.byteOrder = Printable(doc.Header().magic, 4);
    row.entries = doc.GetItemCount();
    if (const PlateSetupItem* setup = dz::exports::FindPlateSetup(doc)) {
        const std::vector<WellRecord> wells = setup->GetWells();
        row.wells = static_cast<int>(wells.size());
        row.wellsUsed = static_cast<int>(
            std::count_if(wells.begin(), wells.end(), [](const WellRecord& well) { return well.IsUsed(); }));
    }
    int count = 0;
    // The same count variable serves both queries. Each field is set only when its own query
    // returns 0.
    if (doc.GetDetectorCount(&count) == 0) row.detectors = count;
    if (doc.GetMarkerCount(&count) == 0) row.markers = count;
    row.assayType = dz::exports::CodeText(doc.Header().assayType);
}

// A negative count becomes an empty cell rather than a number.
std::string Count(int value) { return value < 0 ? std::string() : std::to_string(value); }

}  // namespace

SummaryRow SummarizeFile(const char* path) {
    SummaryRow row;
    // A null path gives an empty path cell. The kind probe still runs on the original pointer.
    row.path = path ? path : "";
    FileKindProbe probe = ProbeFileKind(path);
    row.kind = FileKindName(probe.kind);
    // Plate and trace files are opened and described. An RDML file is only named, and any other
    // file gets words about its leading bytes.
    if (probe.kind == FileKind::Plate)
        SummarizePlate(row.path, row);
    else if (probe.kind == FileKind::Trace)
        SummarizeTrace(row.path, row);
    else if (probe.kind == FileKind::Rdml)
        row.status = "ok";  // known by its content; what its reading finds, the job adds
    else
        row.status = NeitherKindWords(probe.leading);
    return row;
}

// The 21 column names must stay in the same order as the 21 cells of SummaryLine.
std::string SummaryHeaderLine() {
    return "path\tkind\tstatus\tbyte_order\tentries\tsample\tinstrument\trun_date\tdyes\tscans\tbases_called\t"
           "mean_quality\twells\twells_used\tdetectors\tmarkers\tassay_type\tladder_matched\tsizing_quality\t"
           "curves\tcurves_with_cq\n";
}

std::string SummaryLine(const SummaryRow& row) {
    char quality[32] = "";
    // A negative mean quality or sizing quality leaves its cell empty. Otherwise they print with 2
    // and 3 decimals.
    if (row.meanQuality >= 0) std::snprintf(quality, sizeof quality, "%.2f", row.meanQuality);
    char sizing[32] = "";
    if (row.sizingQuality >= 0) std::snprintf(sizing, sizeof sizing, "%.3f", row.sizingQuality);
    std::string line;
    for (const std::string& cell : {dz::exports::PathCellText(row.path),
                                    row.kind,
                                    dz::exports::CellText(row.status),
                                    row.byteOrder,
                                    Count(row.entries),
                                    row.sample,
                                    row.instrument,
                                    row.runDate,
                                    Count(row.dyes),
                                    Count(row.scans),
                                    Count(row.bases),
                                    std::string(quality),
                                    Count(row.wells),
                                    Count(row.wellsUsed),
                                    Count(row.detectors),
                                    Count(row.markers),
                                    row.assayType,
                                    row.ladderMatched,
                                    std::string(sizing),
                                    Count(row.curves),
                                    Count(row.curvesWithCq)}) {
        line += cell;
        line += '\t';
    }
    // The cell list is never empty, so the last tab always exists and becomes the line end.
    line.back() = '\n';
    return line;
}
