// A file's catalog record: read through the library's readers, and carried
// from a worker process to the writing one as a compact byte string.
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "codec/bytes.h"
#include "dorovodoz/catalog/catalog.h"
#include "dorovodoz/dump/rxif_dump.h"
#include "dorovodoz/export/file_kind.h"
#include "dorovodoz/plate/qdx_document.h"
#include "export/plate_data.h"
#include "export/text.h"
#include "export/trace_data.h"
#include "platform/fs.h"

namespace {

// Quality trimming as the sequence exports do it (--trim): modified Mott
// with a cut-off of 0.05; 20 bases or fewer are kept whole.
constexpr double kMottCutoff = 0.05;
// Only reads longer than this go through MottTrim in ReadTrace; a read of 20 bases or fewer keeps
// its whole span as its trim range.
constexpr size_t kUntrimmedLength = 20;

// The tag name's four characters, without the zero bytes that pad a
// shorter name, as UTF-8.
std::string TagText(int32_t tagName) {
    // The four characters from TagChars are cut back past trailing zero bytes only, so a zero byte
    // inside the name stays, and a name that fills all four keeps n = 4.
    char name[5];
    dz::codec::TagChars(tagName, name);
    size_t n = 4;
    while (n > 0 && name[n - 1] == '\0') --n;
    return dz::exports::CellText(std::string(name, n));
}

// Adds the trim range and, when entries is set, the directory's used slots to a record whose trace
// facts ExtractCatalogRecord has already filled from the summary.
void ReadTrace(const std::string& path, bool entries, CatalogRecord& record) {
    dz::exports::TraceData trace;
    // On a failed open, the trim fields and entries keep whatever the record already held.
    if (trace.Open(path.c_str(), nullptr) != 0) return;  // the summary said why
    const std::string bases = trace.Bases();
    const std::vector<uint8_t> qualities = trace.Qualities();
    if (!qualities.empty() && !bases.empty()) {
        // The whole read as a 0-based inclusive range; MottTrim may narrow it through the two
        // pointers.
        int first = 0, last = static_cast<int>(bases.size()) - 1;
        if (bases.size() > kUntrimmedLength) MottTrim(qualities, kMottCutoff, &first, &last);
        // An empty trimmed range (last below first) sets no trim fields.
        if (last >= first) {
            // Stored 1-based and inclusive: a 0-based span of 0 to 99 is stored as 1 to 100.
            record.trace.trimStart = first + 1;
            record.trace.trimEnd = last + 1;
        }
    }
    if (!entries) return;
    const TDFile* file = trace.File();
    // Bounded by both the loaded directory and the entry count, with a negative count taken as
    // zero; a count of 12 over a directory of 10 visits 10 slots.
    const size_t slots = std::min(file->directory.size(), static_cast<size_t>(std::max(file->EntryCount(), 0)));
    record.entries.reserve(slots);
    for (size_t slot = 0; slot < slots; ++slot) {
        const TDDirEntry& e = file->directory[slot];
        if (e.tagName == 0) continue;  // a free slot
        record.entries.push_back({TagText(e.tagName), e.tagNumber, e.elementType, e.numElements, e.dataSize});
    }
}

// hasPlate becomes true only once the header has been read; the rest of record.plate and the well
// rows come from that document.
void ReadPlate(const std::string& path, CatalogRecord& record) {
    QDX2FileManager doc;
    std::string failure;
    bool headerRead = false;
    // The return value is not checked; headerRead alone decides whether anything is taken.
    LoadPlateDocument(path.c_str(), doc, &failure, &headerRead);
    if (!headerRead) return;  // the summary said why
    const PlateHeader& h = doc.Header();
    CatalogPlateRow& plate = record.plate;
    record.hasPlate = true;
    // The length field is clamped to the array's size, and the text is then cut at its first zero
    // byte; with no zero byte, find gives npos and substr keeps it all.
    size_t length = std::min<size_t>(h.barcodeLength, sizeof h.barcode);
    std::string barcode(h.barcode, length);
    plate.barcode = dz::exports::CellText(barcode.substr(0, barcode.find('\0')));
    plate.assay = dz::exports::CodeText(h.assayType);
    const PlateSetupItem* setup = dz::exports::FindPlateSetup(doc);
    std::vector<WellRecord> wells;
    if (setup) wells = setup->GetWells();
    // The plate's size by its plate code, else as the header gives it.
    switch (doc.GetWellCount()) {
        case 96: plate.rows = 8, plate.columns = 12; break;
        case 384: plate.rows = 16, plate.columns = 24; break;
        default:
            if (h.plateRows > 0 && h.plateColumns > 0) plate.rows = h.plateRows, plate.columns = h.plateColumns;
            break;
    }
    int count = 0;
    // detectors is set only when the count call returns 0.
    if (doc.GetDetectorCount(&count) == 0) plate.detectors = count;
    // Without a setup item, wellsUsed keeps its default and no well rows are added.
    if (!setup) return;
    plate.wellsUsed = 0;
    for (const WellRecord& well : wells) {
        // A well counts as used when it is marked so and holds anything,
        // as the plate pictures count it.
        if (well.IsUsed()) ++plate.wellsUsed;
        const std::string label = dz::exports::WellLabel(well.row, well.column);
        const std::string sample = dz::exports::CellText(well.name);
        // A well without tasks still gives one row, with empty detector and task and no quantity;
        // a well with tasks gives one row per task instead.
        if (well.tasks.empty()) record.wells.push_back({label, sample, std::string(), std::string(), std::nullopt});
        for (const DetectorTaskRecord& task : well.tasks)
            record.wells.push_back({label, sample, dz::exports::CellText(task.detector),
                                    dz::exports::CellText(task.task), static_cast<double>(task.quantity)});
    }
}

// One cq row per analysed well, in the result's order, with its flags turned into words.
void AddCq(const QpcrResult& qpcr, CatalogRecord& record) {
    for (const QpcrWell& well : qpcr.wells)
        record.cq.push_back({dz::exports::CellText(well.run), dz::exports::CellText(well.well),
                             dz::exports::CellText(well.target), well.cq, well.efficiency, well.n0,
                             well.quantityEstimate, QpcrFlagWords(well.flags)});
}

// One row per genotype well that names an existing marker; the marker supplies the name, both
// alleles and the words for the calls.
void AddGenotypes(const QpcrGenotypeResult& genotypes, CatalogRecord& record) {
    const std::vector<QpcrGenotypeMarker>& markers = genotypes.data.markers;
    for (const QpcrGenotypeWell& well : genotypes.data.wells) {
        // The marker is an index into markers, so a well whose index is out of range is dropped
        // and the rows can be fewer than the wells.
        if (well.marker >= markers.size()) continue;  // no marker to name it by
        const QpcrGenotypeMarker& marker = markers[well.marker];
        CatalogGenotypeRow row;
        row.run = dz::exports::CellText(well.run);
        row.well = dz::exports::CellText(well.well);
        row.sample = dz::exports::CellText(well.sample);
        row.marker = dz::exports::CellText(marker.name);
        row.alleleX = dz::exports::CellText(marker.alleleX);
        row.alleleY = dz::exports::CellText(marker.alleleY);
        row.x = well.x;
        row.y = well.y;
        row.call = dz::exports::CellText(QpcrGenotypeCallWords(well.call, marker));
        row.confidence = well.confidence;
        // The stored call is worded with the well's stored code as well as the marker, unlike the
        // fresh call.
        row.storedCall = dz::exports::CellText(QpcrGenotypeCallWords(well.storedCall, marker, well.storedCode));
        row.flags = QpcrGenotypeFlagWords(well.flags);
        record.genotypes.push_back(std::move(row));
    }
}

// One row per found peak, with the dye's name and, where known, its size and the ladder length it
// was matched to.
void AddPeaks(const SizingResult& sizing, CatalogRecord& record) {
    // The first signal with the peak's dye gives the name; when none has it, the name is empty.
    auto dyeName = [&](int dye) {
        for (const DyeSignal& signal : sizing.signals)
            if (signal.dye == dye) return dz::exports::CellText(signal.name);
        return std::string();
    };
    for (const FragmentPeak& peak : sizing.peaks) {
        CatalogPeakRow row;
        row.dye = peak.dye;
        row.dyeName = dyeName(peak.dye);
        row.scan = peak.scan;
        // An unsized peak leaves sizeBp empty, so it is encoded as absent.
        if (peak.sized) row.sizeBp = peak.sizeBp;
        row.height = peak.height;
        row.area = peak.area;
        row.width = peak.width;
        // A negative ladder index means no match; when several matches name the same fragment, the
        // last one's length is kept.
        if (peak.ladderIndex >= 0)
            for (const LadderMatch& match : sizing.matches)
                if (match.fragment == peak.ladderIndex) row.ladderBp = match.bp;
        row.flags = PeakFlagWords(peak.flags);
        record.peaks.push_back(std::move(row));
    }
}

// --- the byte string: a version byte, then every field in order; numbers
// as LEB128 varints (signed ones zigzag-coded), reals as their 8 bytes
// little-endian, texts and lists as their length and then their contents ---

constexpr uint8_t kRecordVersion = 3;

// Builds the byte string in m_out; EncodeCatalogRecord appends the version and flag bytes directly
// through Out and moves the result out at the end.
class Writer {
public:
    // Seven bits per byte, lowest first, with the high bit set on every byte but the last: 300
    // (0x12C) becomes 0xAC then 0x02.
    void Unsigned(uint64_t v) {
        while (v >= 0x80) {
            m_out += static_cast<char>((v & 0x7F) | 0x80);
            v >>= 7;
        }
        m_out += static_cast<char>(v);
    }
    // Zigzag: 0, -1, 1 and -2 become 0, 1, 2 and 3, so small values of either sign take one byte.
    void Signed(int64_t v) { Unsigned((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63)); }
    // The double's bit pattern, lowest byte first, whatever the host's byte order.
    void Real(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 8; ++i) m_out += static_cast<char>(bits >> (8 * i));
    }
    // A flag byte of 1 followed by 8 bytes when present, else the single byte 0.
    void Maybe(const std::optional<double>& v) {
        m_out += static_cast<char>(v ? 1 : 0);
        if (v) Real(*v);
    }
    // The byte length as a varint, then the bytes with no terminator; an empty text is the one
    // byte 0.
    void Text(std::string_view text) {
        Unsigned(text.size());
        m_out += text;
    }
    std::string& Out() { return m_out; }

private:
    std::string m_out;
};

// Reads what Writer wrote; any read past the end or malformed value makes
// every later read fail, and nothing is allocated beyond what the bytes
// can hold.
class Reader {
public:
    // Only a view is kept, so the bytes must outlive the reader.
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}
    bool Ok() const { return m_ok; }
    // True only with no failure and every byte consumed; DecodeCatalogRecord relies on it to
    // reject trailing bytes.
    bool Done() const { return m_ok && m_at == m_bytes.size(); }
    size_t Left() const { return m_bytes.size() - m_at; }

    // Reads at most ten bytes; the tenth sits at shift 63 and may carry only one bit. Running out
    // before a byte without its high bit also fails, and a failed read returns 0: 0xAC 0x02 reads
    // as 300.
    uint64_t Unsigned() {
        uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (!m_ok || m_at >= m_bytes.size()) break;
            const auto byte = static_cast<uint8_t>(m_bytes[m_at++]);
            if (shift == 63 && byte > 1) break;  // more than 64 bits
            v |= static_cast<uint64_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) return v;
        }
        m_ok = false;
        return 0;
    }
    int64_t Signed() {
        const uint64_t v = Unsigned();
        // Undoes zigzag: 3 gives 1 ^ -1, which is -2.
        return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
    }
    // A signed number that must fit an int.
    int Int() {
        const int64_t v = Signed();
        // A value outside the int range fails the reader rather than being cut.
        if (v < INT32_MIN || v > INT32_MAX) m_ok = false;
        return m_ok ? static_cast<int>(v) : 0;
    }
    double Real() {
        // All 8 bytes must remain, assembled lowest first as Writer wrote them.
        if (!m_ok || Left() < 8) {
            m_ok = false;
            return 0;
        }
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(static_cast<uint8_t>(m_bytes[m_at++])) << (8 * i);
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    std::optional<double> Maybe() {
        const uint64_t present = Byte();
        // Any flag other than 0 or 1 fails; an absent value reads no further bytes.
        if (present > 1) m_ok = false;
        if (!m_ok || present == 0) return std::nullopt;
        return Real();
    }
    std::string Text() {
        const uint64_t n = Unsigned();
        // The length is checked against the bytes left before the string is built, so a forged
        // length allocates nothing.
        if (!m_ok || n > Left()) {
            m_ok = false;
            return std::string();
        }
        std::string text(m_bytes.substr(m_at, n));
        m_at += n;
        return text;
    }
    // A list's length, when at least minBytes per element remain for it.
    size_t Count(size_t minBytes) {
        const uint64_t n = Unsigned();
        if (!m_ok || n > Left() / minBytes) {
            m_ok = false;
            return 0;
        }
        return static_cast<size_t>(n);
    }
    uint8_t Byte() {
        if (!m_ok || Left() < 1) {
            m_ok = false;
            return 0;
        }
        return static_cast<uint8_t>(m_bytes[m_at++]);
    }

private:
    std::string_view m_bytes;
    // The next byte to read.
    size_t m_at = 0;
    // Sticky: once false, every read returns a default and consumes nothing.
    bool m_ok = true;
};

}  // namespace

// Makes the path absolute, falling back to the given path when that fails.
std::string CatalogPath(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path given(path);
    std::filesystem::path absolute = std::filesystem::absolute(given, ec);
    if (ec) absolute = given;
    // Links resolved as far as the path exists (a file named through a link
    // and by its real path is one file); what is beyond is taken lexically.
    std::filesystem::path real = std::filesystem::weakly_canonical(absolute, ec);
    // When weakly_canonical fails, the absolute path is normalized lexically instead.
    std::string normal = (ec ? absolute : real).lexically_normal().string();
    // "runs/" and "runs" are one folder.
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

const char* CatalogTypeName(int64_t typeCode) {
    // A code outside the 16-bit signed range is named as type 0 rather than cut to an int.
    return typeCode < INT16_MIN || typeCode > INT16_MAX ? RXIFTypeName(0) : RXIFTypeName(static_cast<int>(typeCode));
}

namespace {

// A number in the shortest form that reads back as the same double.
std::string Exact(double value) {
    // to_chars without a format gives the shortest text that reads back exactly; a failure gives
    // "?".
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : std::string("?");
}

// A selection's items sorted and without repeats, so that the same choice
// of entries named in another order gives the same text.
std::string SelectionText(const TagSelection& selection) {
    std::vector<std::string> words;
    for (const TagSelection::Item& item : selection.items) {
        char name[5];
        dz::codec::TagChars(item.tagName, name);
        std::string word = dz::exports::CellText(std::string(name, std::strlen(name)));
        if (!item.anyNumber) word += "." + std::to_string(item.tagNumber);
        words.push_back(std::move(word));
    }
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : ",") + word;
    return text;
}

// The standard by name when it is one built in, else its lengths.
std::string StandardText(const SizeStandard& given) {
    // A copy, so an empty standard can be replaced by the named default without changing the
    // caller's options.
    SizeStandard standard = given;
    if (standard.fragments.empty()) FindSizeStandard("ladder500-16", &standard);  // as the sizing does
    // The first built-in whose fragment list compares exactly equal gives its name; otherwise the
    // lengths are listed, comma-separated.
    for (const std::string& name : SizeStandardNames()) {
        SizeStandard builtIn;
        if (FindSizeStandard(name, &builtIn) && builtIn.fragments == standard.fragments) return name;
    }
    std::string text;
    for (double bp : standard.fragments) text += (text.empty() ? "" : ",") + Exact(bp);
    return text;
}

// The qPCR analysis's settings as the options text names them.
std::string QpcrOptionsText(const QpcrOptions& qpcr) {
    // A range baseline of 3 to 15 with a threshold of 0.2 gives "cq(baseline=3-15 threshold=0.2)".
    std::string text = "cq(baseline=";
    switch (qpcr.baseline) {
        case QpcrOptions::Baseline::Stored: text += "stored"; break;
        case QpcrOptions::Baseline::Auto: text += "auto"; break;
        case QpcrOptions::Baseline::Range:
            text += std::to_string(qpcr.baselineStart) + "-" + std::to_string(qpcr.baselineEnd);
            break;
    }
    text += " threshold=";
    switch (qpcr.threshold) {
        case QpcrOptions::Threshold::Stored: text += "stored"; break;
        case QpcrOptions::Threshold::Auto: text += "auto"; break;
        case QpcrOptions::Threshold::Value: text += Exact(qpcr.thresholdValue); break;
    }
    return text + ")";
}

}  // namespace

// Plate and RDML kinds describe their qPCR and genotype settings, the trace kind its entries and
// peak settings, and any other kind gives an empty text; equal settings give equal text.
std::string CatalogOptionsText(const std::string& kind, bool entries, const SizingOptions* sizing,
                               const TagSelection* selection, const QpcrOptions* qpcr,
                               const QpcrGenotypeOptions* genotypes) {
    if (kind == "plate" || kind == "rdml") {
        std::string text;
        if (qpcr) text = QpcrOptionsText(*qpcr);
        if (genotypes)
            text += std::string(text.empty() ? "" : " ") +
                    "genotypes(min_confidence=" + Exact(genotypes->minConfidence) + ")";
        return text;
    }
    if (kind != "trace") return std::string();
    // Entries together with sizing give "entries peaks(...)"; with neither, the text is empty.
    std::string text = entries ? "entries" : "";
    if (sizing) {
        const SizingOptions& s = *sizing;
        text += std::string(text.empty() ? "" : " ") + "peaks(standard=" + StandardText(s.standard) +
                " dye=" + std::to_string(s.standardDye) + " method=" + SizingMethodName(s.method) +
                " min_height=" + Exact(s.peaks.minHeight) + " min_fraction=" + Exact(s.peaks.minFraction) +
                " pull_up_ratio=" + Exact(s.peaks.pullUpRatio) + " pull_up_scans=" + Exact(s.peaks.pullUpScans) +
                " min_matched=" + Exact(s.minMatched) + " min_quality=" + Exact(s.minQuality);
        // The tag selection appears only inside the peaks part, so without sizing it is left out.
        if (selection && !selection->IsEmpty()) text += " tags=" + SelectionText(*selection);
        text += ")";
    }
    return text;
}

// The 128-bit XXH3 hash of the content as 32 lowercase hex digits; on any failure it is empty and
// *error is nonzero, on success *error is 0, and error may be null.
std::string HashFileContent(const std::string& path, int* error) {
    int openError = 0;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
        dz::platform::OpenRegularFileForReading(path.c_str(), &openError), &std::fclose);
    if (!file) {
        // EIO stands in when the open gave no error code.
        if (error) *error = openError != 0 ? openError : EIO;
        return std::string();
    }
    // The state and the file are released by their deleters on every return path.
    std::unique_ptr<XXH3_state_t, XXH_errorcode (*)(XXH3_state_t*)> state(XXH3_createState(), &XXH3_freeState);
    if (!state || XXH3_128bits_reset(state.get()) != XXH_OK) {
        if (error) *error = ENOMEM;
        return std::string();
    }
    // Read in 64 KiB chunks, so memory use does not grow with the file.
    std::vector<char> buffer(1 << 16);
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0)
        XXH3_128bits_update(state.get(), buffer.data(), n);
    // fread returns 0 both at the end and on an error, so ferror tells them apart.
    if (std::ferror(file.get())) {
        if (error) *error = errno != 0 ? errno : EIO;
        return std::string();
    }
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(state.get()));
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    // Canonical order puts the hash's most significant byte first, and each byte becomes two
    // digits, high nibble first.
    for (unsigned char byte : canonical.digest) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    if (error) *error = 0;
    return hex;
}

// The steps run in order: stat, hash, summary, then the kind's own readers; status ends as "ok",
// "failed" or "unreadable", with failure giving the reason where one is known.
CatalogRecord ExtractCatalogRecord(const std::string& path, bool entries, const SizingResult* sizing,
                                   const SummaryRow* summary, const QpcrResult* qpcr,
                                   const QpcrGenotypeResult* genotypes) {
    CatalogRecord record;
    record.path = CatalogPath(path);
    // The size and time before reading: a file changed while it is read
    // then reads as changed on the next run.
    dz::platform::PathStatus status;
    // A failed stat leaves size, time and hash unset and takes the kind from the file name alone.
    if (int error = dz::platform::StatPath(path.c_str(), &status); error != 0) {
        record.status = "unreadable";
        record.failure = std::strerror(error);
        record.kind = FileKindName(FileKindByName(path.c_str()));
        return record;
    }
    record.size = status.size;
    record.mtimeNs = status.modifiedNs;
    int hashError = 0;
    record.hash = HashFileContent(path, &hashError);
    // A summary passed by the caller is reused instead of summarizing the file a second time.
    const SummaryRow row = summary ? *summary : SummarizeFile(path.c_str());
    // Only the three kinds named here are kept; any other becomes empty and falls to the final
    // branch as unreadable.
    record.kind = row.kind == "trace" || row.kind == "plate" || row.kind == "rdml" ? row.kind : std::string();
    // The kind is already set here, so an unhashable file still records what kind it is.
    if (record.hash.empty()) {
        record.status = "unreadable";
        record.failure = std::strerror(hashError);
        return record;
    }
    record.status = row.status == "ok" ? "ok" : "failed";
    // The summary's own status text becomes the failure reason.
    if (row.status != "ok") record.failure = row.status;
    if (record.kind == "trace") {
        // A trace whose header or directory does not read has no facts.
        if (row.byteOrder.empty()) {
            record.status = "unreadable";
            return record;
        }
        record.hasTrace = true;
        CatalogTraceRow& t = record.trace;
        t.sample = row.sample;
        t.instrument = row.instrument;
        t.runDate = row.runDate;
        t.byteOrder = row.byteOrder;
        t.dyes = row.dyes;
        t.scans = row.scans;
        t.bases = row.bases;
        t.meanQuality = row.meanQuality;
        ReadTrace(path, entries, record);
        // Peaks are added even when ReadTrace could not open the file.
        if (sizing) AddPeaks(*sizing, record);
    } else if (record.kind == "plate") {
        ReadPlate(path, record);
        // A plate whose header does not read is unreadable, and its cq and genotype rows are
        // skipped.
        if (!record.hasPlate) record.status = "unreadable";
        if (qpcr && record.hasPlate) AddCq(*qpcr, record);
        if (genotypes && record.hasPlate) AddGenotypes(*genotypes, record);
    } else if (record.kind == "rdml") {
        // Its curves and their results are all an RDML file contributes;
        // whether it reads, the job that read it says.
        if (qpcr) AddCq(*qpcr, record);
    } else {
        record.status = "unreadable";
    }
    return record;
}

// The field order here is the format DecodeCatalogRecord reads; the two functions must change
// together.
std::string EncodeCatalogRecord(const CatalogRecord& r) {
    Writer w;
    w.Out() += static_cast<char>(kRecordVersion);
    for (const std::string* text : {&r.path, &r.hash, &r.kind, &r.status, &r.failure}) w.Text(*text);
    w.Signed(r.size);
    w.Signed(r.mtimeNs);
    // A flag byte, with the trace fields following only when it is 1; the plate block works the
    // same way.
    w.Out() += static_cast<char>(r.hasTrace ? 1 : 0);
    if (r.hasTrace) {
        const CatalogTraceRow& t = r.trace;
        for (const std::string* text : {&t.sample, &t.instrument, &t.runDate, &t.byteOrder}) w.Text(*text);
        for (int v : {t.dyes, t.scans, t.bases, t.trimStart, t.trimEnd}) w.Signed(v);
        w.Real(t.meanQuality);
    }
    // Every list is written with its count, even when the count is 0.
    w.Unsigned(r.entries.size());
    for (const CatalogEntryRow& e : r.entries) {
        w.Text(e.name);
        for (int64_t v : {e.number, e.type, e.count, e.size}) w.Signed(v);
    }
    w.Out() += static_cast<char>(r.hasPlate ? 1 : 0);
    if (r.hasPlate) {
        const CatalogPlateRow& p = r.plate;
        w.Text(p.barcode);
        w.Text(p.assay);
        for (int v : {p.rows, p.columns, p.wellsUsed, p.detectors}) w.Signed(v);
    }
    w.Unsigned(r.wells.size());
    for (const CatalogWellRow& well : r.wells) {
        for (const std::string* text : {&well.well, &well.sample, &well.detector, &well.task}) w.Text(*text);
        w.Maybe(well.quantity);
    }
    w.Unsigned(r.peaks.size());
    for (const CatalogPeakRow& p : r.peaks) {
        w.Signed(p.dye);
        w.Text(p.dyeName);
        w.Real(p.scan);
        w.Maybe(p.sizeBp);
        for (double v : {p.height, p.area, p.width}) w.Real(v);
        w.Maybe(p.ladderBp);
        w.Text(p.flags);
    }
    w.Unsigned(r.cq.size());
    for (const CatalogCqRow& c : r.cq) {
        for (const std::string* text : {&c.run, &c.well, &c.target}) w.Text(*text);
        for (const std::optional<double>* v : {&c.cq, &c.efficiency, &c.n0, &c.quantityEstimate}) w.Maybe(*v);
        w.Text(c.flags);
    }
    w.Unsigned(r.genotypes.size());
    for (const CatalogGenotypeRow& g : r.genotypes) {
        for (const std::string* text : {&g.run, &g.well, &g.sample, &g.marker, &g.alleleX, &g.alleleY}) w.Text(*text);
        w.Maybe(g.x);
        w.Maybe(g.y);
        w.Text(g.call);
        w.Maybe(g.confidence);
        w.Text(g.storedCall);
        w.Text(g.flags);
    }
    return std::move(w.Out());
}

// Returns false on a wrong version, a flag above 1, any failed read or trailing bytes, leaving
// *record untouched; after a failure each read returns a default, so the loops finish quickly.
bool DecodeCatalogRecord(const std::string& bytes, CatalogRecord* record) {
    Reader in(bytes);
    // An empty string reads as 0, which is not the version, so it is rejected.
    if (in.Byte() != kRecordVersion) return false;
    CatalogRecord r;
    for (std::string* text : {&r.path, &r.hash, &r.kind, &r.status, &r.failure}) *text = in.Text();
    r.size = in.Signed();
    r.mtimeNs = in.Signed();
    const uint8_t hasTrace = in.Byte();
    if (hasTrace > 1) return false;
    r.hasTrace = hasTrace == 1;
    if (r.hasTrace) {
        CatalogTraceRow& t = r.trace;
        for (std::string* text : {&t.sample, &t.instrument, &t.runDate, &t.byteOrder}) *text = in.Text();
        for (int* v : {&t.dyes, &t.scans, &t.bases, &t.trimStart, &t.trimEnd}) *v = in.Int();
        t.meanQuality = in.Real();
    }
    // Each element takes at least as many bytes as its fields' least forms.
    r.entries.resize(in.Count(5));
    for (CatalogEntryRow& e : r.entries) {
        e.name = in.Text();
        for (int64_t* v : {&e.number, &e.type, &e.count, &e.size}) *v = in.Signed();
    }
    const uint8_t hasPlate = in.Byte();
    if (hasPlate > 1) return false;
    r.hasPlate = hasPlate == 1;
    if (r.hasPlate) {
        CatalogPlateRow& p = r.plate;
        p.barcode = in.Text();
        p.assay = in.Text();
        for (int* v : {&p.rows, &p.columns, &p.wellsUsed, &p.detectors}) *v = in.Int();
    }
    // Four one-byte text lengths plus the quantity flag: 5 bytes.
    r.wells.resize(in.Count(5));
    for (CatalogWellRow& well : r.wells) {
        for (std::string* text : {&well.well, &well.sample, &well.detector, &well.task}) *text = in.Text();
        well.quantity = in.Maybe();
    }
    // A one-byte dye, name length, 8-byte scan, size flag, three 8-byte reals, ladder flag and
    // flags length: 37 bytes.
    r.peaks.resize(in.Count(37));
    for (CatalogPeakRow& p : r.peaks) {
        p.dye = in.Int();
        p.dyeName = in.Text();
        p.scan = in.Real();
        p.sizeBp = in.Maybe();
        for (double* v : {&p.height, &p.area, &p.width}) *v = in.Real();
        p.ladderBp = in.Maybe();
        p.flags = in.Text();
    }
    // Three text lengths, four presence flags and the flags length: 8 bytes.
    r.cq.resize(in.Count(8));
    for (CatalogCqRow& c : r.cq) {
        for (std::string* text : {&c.run, &c.well, &c.target}) *text = in.Text();
        for (std::optional<double>* v : {&c.cq, &c.efficiency, &c.n0, &c.quantityEstimate}) *v = in.Maybe();
        c.flags = in.Text();
    }
    // Seven text lengths, since call and stored call count too, and three presence flags, for 12
    // bytes in all... counted once: six texts, x, y, call, confidence, stored call and flags make
    // 12.
    r.genotypes.resize(in.Count(12));
    for (CatalogGenotypeRow& g : r.genotypes) {
        for (std::string* text : {&g.run, &g.well, &g.sample, &g.marker, &g.alleleX, &g.alleleY}) *text = in.Text();
        g.x = in.Maybe();
        g.y = in.Maybe();
        g.call = in.Text();
        g.confidence = in.Maybe();
        g.storedCall = in.Text();
        g.flags = in.Text();
    }
    // Trailing bytes fail as well as a failed read.
    if (!in.Done()) return false;
    *record = std::move(r);
    return true;
}

namespace {

// 9877 as "9,877".
std::string Grouped(long long n) {
    // A comma goes before each digit with a multiple of three digits after it, never right after
    // the sign: -1234567 becomes "-1,234,567".
    std::string digits = std::to_string(n), out;
    const size_t sign = n < 0 ? 1 : 0;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > sign && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace

// Reread, forced, retried and failed-before appear only when nonzero; new, changed, unchanged,
// missing and failed are always shown, so 1 new and 9877 unchanged give "1 new, 0 changed, 9,877
// unchanged, 0 missing, 0 failed".
std::string CatalogCountsText(const CatalogCounts& c) {
    std::string text = Grouped(c.added) + " new, " + Grouped(c.changed) + " changed, ";
    if (c.reread != 0) text += Grouped(c.reread) + " re-read for new options, ";
    if (c.forced != 0) text += Grouped(c.forced) + " re-read as asked, ";
    if (c.retried != 0) text += Grouped(c.retried) + " retried, ";
    text += Grouped(c.unchanged) + " unchanged";
    if (c.failedBefore != 0) text += " (" + Grouped(c.failedBefore) + " of them failed before)";
    return text + ", " + Grouped(c.missing) + " missing, " + Grouped(c.failed) + " failed";
}

// Only a count of exactly 1 takes the singular, for catalogs and records alike.
std::string CatalogMergeCountsText(const CatalogMergeCounts& c) {
    return Grouped(c.sources) + (c.sources == 1 ? " catalog, " : " catalogs, ") + Grouped(c.records) +
           (c.records == 1 ? " record: " : " records: ") + Grouped(c.added) + " new, " + Grouped(c.replaced) +
           " replaced, " + Grouped(c.older) + " older left out";
}
