// Reading the entries the exports need.
#include "export/trace_data.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "codec/bytes.h"
#include "codec/magic.h"
#include "dorovodoz/common/status.h"
#include "text.h"
#include "trace/entry_read.h"

namespace dz::exports {

// The trace file is closed only if Open succeeded.
TraceData::~TraceData() {
    if (m_file) RXIFClose(&m_file);
}

// The path is kept for the sample-name fallback, and the selection for filtering Has and Read.
int TraceData::Open(const char* path, const TagSelection* selection) {
    m_path = path ? path : "";
    m_selection = selection;
    return OpenTrace(path, &m_file, &m_openFailure);
}

// The open status and its words go into result, so callers can return the result unchanged on
// failure.
bool TraceData::Open(const char* path, const TagSelection* selection, ExportResult& result) {
    int status = Open(path, selection);
    if (status == 0) return true;
    result.status = status;
    result.failure = m_openFailure;
    return false;
}

bool TraceData::Has(int32_t tagName, int32_t tagNumber) const {
    // A null or empty selection admits every entry. Otherwise a deselected entry counts as absent.
    if (!m_file || (m_selection && !m_selection->IsEmpty() && !m_selection->Matches(tagName, tagNumber))) return false;
    int16_t type, size;
    int32_t count, dataSize;
    void* cached = nullptr;
    return TDGetEntryInfo(m_file, tagName, tagNumber, &type, &size, &count, &dataSize, &cached) == 0;
}

std::vector<uint8_t> TraceData::Read(int32_t tagName, int32_t tagNumber, TDDirEntry* entry) const {
    std::vector<uint8_t> data;
    if (!m_file || (m_selection && !m_selection->IsEmpty() && !m_selection->Matches(tagName, tagNumber))) return data;
    // Read by its slot, once and uncached; a block that does not lie in the
    // file is refused before anything is allocated for it.
    int32_t slots = std::min<int32_t>(m_file->EntryCount(), static_cast<int32_t>(m_file->directory.size()));
    for (int32_t slot = 0; slot < slots; ++slot) {
        const TDDirEntry& e = m_file->directory[static_cast<size_t>(slot)];
        // Only the first slot with this name and number is read.
        if (e.tagName != tagName || e.tagNumber != tagNumber) continue;
        if (e.dataSize == 0) break;  // no data: an empty value
        if (int16_t status = dz::trace::ReadEntryAt(m_file, slot, data); status != 0) {
            data.clear();
            // Only the first failure is kept, so a later read cannot overwrite it. The method is
            // const, so these members must be mutable.
            if (m_failStatus == 0) {
                m_failStatus = status;
                m_failure = EntryFailure(tagName, tagNumber, status);
            }
        } else if (entry) {
            *entry = e;
            // The copied entry's data handle is cleared.
            entry->dataHandle = 0;
        }
        break;
    }
    return data;
}

std::string TraceData::Text(int32_t tagName, int32_t tagNumber) const {
    TDDirEntry e{};
    std::vector<uint8_t> data = Read(tagName, tagNumber, &e);
    if (data.empty()) return std::string();
    if (e.elementType == TD_TYPE_PSTRING) {
        // The first byte gives the length, clamped to the bytes present. For example, {5, 'a',
        // 'b', 'c'} gives n = min(5, 3) = 3, so the text is "abc".
        size_t n = std::min<size_t>(data[0], data.size() - 1);
        return std::string(data.begin() + 1, data.begin() + 1 + static_cast<long>(n));
    }
    std::string text(data.begin(), data.end());
    // Other types end at the first NUL byte.
    if (size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return text;
}

// Without SMPL, the sample name is the path after its last '/' or '\'.
std::string TraceData::SampleName() const {
    std::string name = Text(TDTagName("SMPL"), 1);
    if (!name.empty()) return name;
    size_t slash = m_path.find_last_of("/\\");
    return slash == std::string::npos ? m_path : m_path.substr(slash + 1);
}

// This works like SampleName, but the text is cleaned for a table cell, with '_' for blanks when
// noSpaces is set.
std::string TraceData::SampleCell(bool noSpaces) const {
    if (std::string name = Text(TDTagName("SMPL"), 1); !name.empty()) return CellText(name, noSpaces);
    size_t slash = m_path.find_last_of("/\\");
    return PathCellText(slash == std::string::npos ? m_path : m_path.substr(slash + 1), noSpaces);
}

int TraceData::BaseCallNumber() const {
    // PBAS 2 is preferred over PBAS 1, and it must exist and read non-empty. Zero means neither
    // does.
    for (int number : {2, 1})
        if (Has(TDTagName("PBAS"), number) && !Read(TDTagName("PBAS"), number).empty()) return number;
    return 0;
}

std::string TraceData::Bases() const {
    int number = BaseCallNumber();
    if (number == 0) return std::string();
    std::vector<uint8_t> data = Read(TDTagName("PBAS"), number);
    return std::string(data.begin(), data.end());
}

// PCON of the same number is padded with zeros or cut to the base count. For example, 3 qualities
// for 5 bases gain two zeros. No PCON gives an empty vector.
std::vector<uint8_t> TraceData::Qualities() const {
    int number = BaseCallNumber();
    size_t bases = Bases().size();
    std::vector<uint8_t> data = number ? Read(TDTagName("PCON"), number) : std::vector<uint8_t>();
    if (!data.empty()) data.resize(bases, 0);
    return data;
}

std::vector<int32_t> TraceData::Positions() const {
    int number = BaseCallNumber();
    size_t bases = Bases().size();
    // Positions start at -1, and each stays -1 unless a whole PLOC element is present for it.
    // Elements are 4 bytes wide for TD_TYPE_LONG and 2 bytes otherwise.
    std::vector<int32_t> positions(bases, -1);
    if (number == 0) return positions;
    TDDirEntry e{};
    std::vector<uint8_t> data = Read(TDTagName("PLOC"), number, &e);
    size_t width = e.elementType == TD_TYPE_LONG ? 4 : 2;
    for (size_t i = 0; i < bases && (i + 1) * width <= data.size(); ++i)
        positions[i] = width == 4 ? dz::codec::Host32(data.data() + 4 * i) : dz::codec::Host16(data.data() + 2 * i);
    return positions;
}

std::string TraceData::RunDate() const {
    std::vector<uint8_t> date = Read(TDTagName("RUND"), 1);
    if (date.size() < 4) return std::string();
    char text[32];
    // RUND holds a 16-bit year followed by month and day bytes, and RUNT holds hour, minute and
    // second bytes. Together they give YYYY-MM-DDTHH:MM:SS, and a short RUNT drops the time part.
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(dz::codec::Host16(date.data())),
                  unsigned{date[2]}, unsigned{date[3]});
    std::string iso = text;
    std::vector<uint8_t> time = Read(TDTagName("RUNT"), 1);
    if (time.size() >= 3) {
        std::snprintf(text, sizeof text, "T%02u:%02u:%02u", unsigned{time[0]}, unsigned{time[1]}, unsigned{time[2]});
        iso += text;
    }
    return iso;
}

std::string TraceData::Instrument() const {
    std::string name = Text(TDTagName("MCHN"), 1);
    // MCHN is used if present, otherwise MODL.
    return name.empty() ? Text(TDTagName("MODL"), 1) : name;
}

std::string TraceData::DyeName(int dye) const { return Text(TDTagName("DyeN"), dye); }

std::vector<Channel> TraceData::Channels() const {
    struct Slot {
        int number;
        bool analysed;
        int dye;
    };
    // DATA 1 to 4 and 105 are raw and DATA 9 to 12 and 205 analysed, each paired with its dye 1 to
    // 5.
    const Slot slots[] = {{1, false, 1}, {2, false, 2}, {3, false, 3}, {4, false, 4}, {105, false, 5},
                          {9, true, 1},  {10, true, 2}, {11, true, 3}, {12, true, 4}, {205, true, 5}};
    std::vector<Channel> channels;
    for (const Slot& slot : slots) {
        TDDirEntry e{};
        std::vector<uint8_t> data = Read(TDTagName("DATA"), slot.number, &e);
        if (data.empty()) continue;
        Channel c{slot.number, slot.analysed, slot.dye, std::string(), {}};
        std::string dye = DyeName(slot.dye);
        // Without a dye name the label is "DATA" plus the number, for example "DATA9". Otherwise
        // the dye name gets "_raw" or "_analysed".
        c.label = dye.empty() ? "DATA" + std::to_string(slot.number) : dye + (slot.analysed ? "_analysed" : "_raw");
        // Samples are 16-bit, so an odd trailing byte is dropped.
        c.samples.resize(data.size() / 2);
        for (size_t i = 0; i < c.samples.size(); ++i) c.samples[i] = dz::codec::Host16(data.data() + 2 * i);
        channels.push_back(std::move(c));
    }
    return channels;
}

int16_t OpenTrace(const char* path, TDFile** file, std::string* failure) {
    // A null path fails with TDERR_NULL_ARG without trying to open anything.
    int16_t status = path ? RXIFOpen(path, 0, TD_O_BINARY | TD_O_RDONLY, file) : int16_t{TDERR_NULL_ARG};
    std::string words;
    if (status != 0) {
        words = DzStatusText(status);
    } else if (std::memcmp((*file)->header.magic, dz::codec::kPlateMagic, 4) == 0) {
        // The trace reader takes a plate document's mark for a big-endian
        // trace file, whose entries would then all be missing.
        RXIFClose(file);
        status = TDERR_BAD_MAGIC;
        words = "a plate document, not a trace file";
    } else if (!(*file)->hasDirectory) {
        // Without a directory every entry would be missing: nothing could be
        // exported or summarised, and that is no success.
        RXIFClose(file);
        status = TDERR_NO_DIRECTORY;
        words = DzStatusText(status);
    }
    // The failure words stay empty on success.
    if (failure) *failure = words;
    return status;
}

std::string EntryFailure(int32_t tagName, int32_t tagNumber, int status) {
    char name[5];
    TDTagChars(tagName, name);
    std::string entry = std::string("entry ") + name + " " + std::to_string(tagNumber);
    // A size error is worded as truncation. Any other status uses the shared status text.
    if (status == TDERR_BAD_SIZE) return "truncated: " + entry + " lies beyond the end of the file";
    return entry + ": " + DzStatusText(status);
}

bool TakeReadFailure(const TraceData& trace, ExportResult& result) {
    if (trace.FailureStatus() == 0) return false;
    result.status = trace.FailureStatus();
    result.failure = trace.Failure();
    // The note is cleared so the read failure is the only message left in the result.
    result.note.clear();
    return true;
}

}  // namespace dz::exports
