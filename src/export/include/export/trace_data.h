// A trace file opened for the exports: its entries by name and number,
// limited to a selection, and the pieces the exports share (sample name,
// base calls, qualities, positions, channels, dye names).
#ifndef DOROVODOZ_SRC_EXPORT_INCLUDE_TRACE_DATA_H
#define DOROVODOZ_SRC_EXPORT_INCLUDE_TRACE_DATA_H

#include <cstdint>
#include <string>
#include <vector>

#include "dorovodoz/export/exports.h"
#include "dorovodoz/trace/tdfile.h"

namespace dz::exports {

struct Channel {
    int number;         // DATA number
    bool analysed;      // 9-12 and 205
    int dye;            // 1 to 5
    std::string label;  // column header: the dye name and raw/analysed, or DATAn
    std::vector<int16_t> samples;
};

class TraceData {
public:
    TraceData() = default;
    ~TraceData();
    TraceData(const TraceData&) = delete;
    TraceData& operator=(const TraceData&) = delete;

    // Opens the file (see OpenTrace); 0 or the trace layer's status, with
    // OpenFailure() saying why.
    int Open(const char* path, const TagSelection* selection);
    const std::string& OpenFailure() const { return m_openFailure; }
    // The same for an export: false, with the status and its words in
    // result, when the file does not open.
    bool Open(const char* path, const TagSelection* selection, ExportResult& result);
    TDFile* File() const { return m_file; }
    const std::string& Path() const { return m_path; }

    // Whether the selection keeps the entry and the file holds it.
    bool Has(int32_t tagName, int32_t tagNumber) const;
    // The entry's data in host order (empty when it is not kept, absent,
    // without data or unreadable); *entry receives its directory entry when
    // given. The first entry that cannot be read is remembered (see
    // FailureStatus): an export must not pass it over as absent.
    std::vector<uint8_t> Read(int32_t tagName, int32_t tagNumber, TDDirEntry* entry = nullptr) const;
    // A pString entry's text (also accepts cString and char entries).
    std::string Text(int32_t tagName, int32_t tagNumber) const;

    // SMPL 1, else the file name.
    std::string SampleName() const;
    // The same as one cell of UTF-8 text (see CellText): SMPL 1 decoded
    // from Windows-1252, else the file name as it was given (PathCellText).
    std::string SampleCell(bool noSpaces = false) const;
    // The number of the base calls used (PBAS 2 when kept and present, else
    // 1), 0 when there are none.
    int BaseCallNumber() const;
    std::string Bases() const;
    // Qualities of the base calls (PCON of the same number), as many as there
    // are bases (missing values are 0), or none when there is no PCON.
    std::vector<uint8_t> Qualities() const;
    // Scan positions of the base calls (PLOC of the same number), as many as
    // there are bases: missing values are -1.
    std::vector<int32_t> Positions() const;
    // RUND 1 (and RUNT 1) in ISO 8601, "2026-11-03T09:41:05", or empty.
    std::string RunDate() const;
    // MCHN 1, else MODL 1, or empty.
    std::string Instrument() const;
    // DyeN n, or empty.
    std::string DyeName(int dye) const;
    // The channels kept and present: DATA 1-4 and 105 raw, 9-12 and 205
    // analysed, in that order.
    std::vector<Channel> Channels() const;

    // The status of the first entry that could not be read, 0 when none,
    // and why, in the words of the dump's messages.
    int FailureStatus() const { return m_failStatus; }
    const std::string& Failure() const { return m_failure; }

private:
    TDFile* m_file = nullptr;
    std::string m_path;
    std::string m_openFailure;
    const TagSelection* m_selection = nullptr;
    mutable int m_failStatus = 0;
    mutable std::string m_failure;
};

// Opens a trace file for an export or a summary. Besides what the trace
// reader refuses, a plate document and a file without a directory are
// refused: 0, or the status with *failure in plain words.
int16_t OpenTrace(const char* path, TDFile** file, std::string* failure);
// Why an entry could not be read: "truncated: entry DATA 1 lies beyond the
// end of the file", or "entry DATA 1: " and the status in words.
std::string EntryFailure(int32_t tagName, int32_t tagNumber, int status);
// When an entry of the trace could not be read, puts its status and words
// in result (dropping any note) and returns true.
bool TakeReadFailure(const TraceData& trace, ExportResult& result);

}  // namespace dz::exports

#endif
