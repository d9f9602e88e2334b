/*
 * Prints a fixed plain-text report of chosen tags from one file to the writer's text stream. A
 * file holding the PDMF tag gets the short report; one without it gets the full report, which also
 * lists absent tags. Report::Run prints a common part, then the chosen part. Every read goes
 * through Get, which keeps the latest status in m_last, skips absent tags, and throws
 * ReportStopped on any other error so Run ends the report at once. Structured records are decoded
 * from tables of field layouts.
 */
#include "dorovodoz/dump/tessel_dump.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "codec/bytes.h"
#include "dorovodoz/trace/tdfile.h"

namespace {

using namespace dz::codec;

// A read error other than an absent tag: the report ends with it.
struct ReportStopped {
    int16_t status;
};

// I16, I32 and F32 fields are decoded big-endian, U8 is one raw byte, and Text ends at a zero
// byte.
enum class FieldKind { I16, U8, I32, F32, Text };

// offset plus size stays within the 256-byte buffer Record reads into.
struct Field {
    const char* name;
    FieldKind kind;
    int offset;
    int size;  // text fields: the most characters the field holds
};

// tag names the entry read, name prefixes each printed field, and request is the number of bytes
// asked for.
struct RecordLayout {
    const char* tag;
    const char* name;
    int32_t request;
    const Field* fields;
    size_t count;
};

// Three 32-bit fields fill exactly the 12 bytes kRate requests. Rate also reads scanPeriod
// straight from offset 4.
constexpr Field kRateFields[] = {
    {"time", FieldKind::I32, 0, 4},
    {"scanPeriod", FieldKind::I32, 4, 4},
    {"line", FieldKind::I32, 8, 4},
};

// Offsets jump from 8 to 40, so only the first 16-bit value of that span is printed, as
// pkThresholds. Odd offsets such as 62 are fine because decoding works byte by byte.
constexpr Field kAnalParamsFields[] = {
    {"numDyes", FieldKind::I16, 0, 2},         {"baseline", FieldKind::I16, 2, 2},
    {"multicomp", FieldKind::I16, 4, 2},       {"normalize", FieldKind::I16, 6, 2},
    {"pkThresholds", FieldKind::I16, 8, 2},    {"pkSmoothValue", FieldKind::I16, 40, 2},
    {"pkMinPeakWidth", FieldKind::I16, 42, 2}, {"pkBackground", FieldKind::I16, 44, 2},
    {"fullRange", FieldKind::I16, 46, 2},      {"analStartPt", FieldKind::I32, 48, 4},
    {"analStopPt", FieldKind::I32, 52, 4},     {"allSizes", FieldKind::I16, 56, 2},
    {"startSize", FieldKind::I16, 58, 2},      {"stopSize", FieldKind::I16, 60, 2},
    {"pkCorrMethod", FieldKind::I32, 62, 4},   {"pkCorrLimit", FieldKind::I32, 66, 4},
    {"sizeMethod", FieldKind::I32, 70, 4},     {"modDate", FieldKind::I32, 74, 4},
};

// As in kAnalParams, offsets 180 to 212 print only their first 16-bit value.
constexpr Field kAnalStatsFields[] = {
    {"hasAnalData", FieldKind::I16, 0, 2},      {"wasSizeCalled", FieldKind::I16, 2, 2},
    {"analDate.year", FieldKind::I16, 4, 2},    {"analDate.month", FieldKind::U8, 6, 1},
    {"analDate.day", FieldKind::U8, 7, 1},      {"analTime.hour", FieldKind::U8, 8, 1},
    {"analTime.minute", FieldKind::U8, 9, 1},   {"analTime.second", FieldKind::U8, 10, 1},
    {"analTime.hsecond", FieldKind::U8, 11, 1}, {"fullRange", FieldKind::I16, 12, 2},
    {"analStartPt", FieldKind::I32, 14, 4},     {"analStopPt", FieldKind::I32, 18, 4},
    {"baselined", FieldKind::I16, 22, 2},       {"multicomped", FieldKind::I16, 24, 2},
    {"normalized", FieldKind::I16, 26, 2},      {"smoothValue", FieldKind::I16, 28, 2},
    {"minPeakWidth", FieldKind::I16, 30, 2},    {"allSizes", FieldKind::I16, 32, 2},
    {"startSize", FieldKind::I16, 34, 2},       {"stopSize", FieldKind::I16, 36, 2},
    {"paramName", FieldKind::Text, 38, 64},     {"stdName", FieldKind::Text, 102, 64},
    {"paramModDate", FieldKind::I32, 166, 4},   {"stdModDate", FieldKind::I32, 170, 4},
    {"paramDfltIndex", FieldKind::I16, 174, 2}, {"stdDfltIndex", FieldKind::I16, 176, 2},
    {"dyeStdNum", FieldKind::I16, 178, 2},      {"pkThresholds", FieldKind::I16, 180, 2},
    {"sizeMethod", FieldKind::I32, 212, 4},     {"pkCorrMethod", FieldKind::I32, 216, 4},
    {"corrLimit", FieldKind::I32, 220, 4},      {"numDyeStdPks", FieldKind::I16, 224, 2},
    {"numDefStdPks", FieldKind::I16, 226, 2},   {"numMatchedPks", FieldKind::I16, 228, 2},
};

// label runs from offset 32 to the end of the 256-byte request, at most 224 characters.
constexpr Field kPeakDataFields[] = {
    {"position", FieldKind::I32, 0, 4},  {"height", FieldKind::I16, 4, 2},         {"beginPos", FieldKind::I32, 6, 4},
    {"endPos", FieldKind::I32, 10, 4},   {"beginHt", FieldKind::I16, 14, 2},       {"endHt", FieldKind::I16, 16, 2},
    {"area", FieldKind::I32, 18, 4},     {"volume", FieldKind::I32, 22, 4},        {"fragSize", FieldKind::F32, 26, 4},
    {"isEdited", FieldKind::I16, 30, 2}, {"label", FieldKind::Text, 32, 256 - 32},
};

constexpr Field kPeakDefinitionFields[] = {
    {"pkSize", FieldKind::I16, 0, 2},
    {"pkPosition", FieldKind::I32, 2, 4},
    {"pkHeight", FieldKind::I16, 6, 2},
};

constexpr Field kOffscaleFields[] = {
    {"startPt", FieldKind::I32, 0, 4},
    {"stopPt", FieldKind::I32, 4, 4},
};

// Takes the count from the array size, so a layout's count always matches its table.
template <size_t N>
constexpr RecordLayout Layout(const char* tag, const char* name, int32_t request, const Field (&fields)[N]) {
    return RecordLayout{tag, name, request, fields, N};
}

// Rate asks for 12 bytes; every other layout asks for 256.
constexpr RecordLayout kRate = Layout("Rate", "rate", 12, kRateFields);
constexpr RecordLayout kAnalParams = Layout("PRMS", "AnalParams", 256, kAnalParamsFields);
constexpr RecordLayout kAnalStats = Layout("STAT", "AnalStats", 256, kAnalStatsFields);
constexpr RecordLayout kPeakData = Layout("PEAK", "PeakData", 256, kPeakDataFields);
constexpr RecordLayout kPeakDefinition = Layout("SdPk", "PeakDefinition", 256, kPeakDefinitionFields);
constexpr RecordLayout kOffscale = Layout("OffS", "OffscaleRgnRec", 256, kOffscaleFields);

// One run of the report over an open file. Every value buffer is zeroed
// before its request, so bytes an entry does not supply read as 0.
class Report {
public:
    // full picks the full report and turns on the TAG NOT FOUND lines.
    Report(TDFile* file, FILE* text, bool full) : m_file(file), m_out(text), m_full(full) {}

    // The report's outcome: the last request's status, or the error that
    // ended it.
    int16_t Run() {
        // A stop anywhere skips all later sections; RXIFDumpTessel discards the status this
        // returns.
        try {
            Common();
            if (m_full)
                FullReport();
            else
                ShortReport();
        } catch (const ReportStopped& stop) {
            return stop.status;
        }
        return m_last;
    }

private:
    // Each section title is preceded by a blank line.
    void Section(const char* title) { myprintf(m_out, "\n%s \n", title); }

    // Requests up to maxLength bytes into buffer. True when data arrived;
    // false for an absent tag (the full report says so under missing, with
    // indent leading spaces); any other failure ends the report.
    bool Get(const char* tag, int32_t number, int32_t maxLength, void* buffer, const char* missing, int indent = 5) {
        int32_t length = 0;
        // Every read overwrites m_last, so an absent final tag makes Run return TDERR_NOT_FOUND.
        m_last = TDGetData(m_file, TagValue(tag), number, maxLength, buffer, &length);
        if (m_last == 0) return true;
        if (m_last != TDERR_NOT_FOUND) throw ReportStopped{m_last};
        // %*s with an empty string prints indent spaces; the default 5 matches the margin of the
        // value lines.
        if (m_full) myprintf(m_out, "%*s%s : TAG NOT FOUND\n", indent, "", missing);
        return false;
    }

    // Length-prefixed text.
    void Text(const char* label, const char* tag, int32_t number, const char* missing = nullptr) {
        uint8_t data[256] = {};
        if (!Get(tag, number, 256, data, missing ? missing : label)) return;
        char text[256];
        // data[0] is at most 255, so the copy and its terminator always fit in text.
        size_t length = data[0];
        std::memcpy(text, data + 1, length);
        text[length] = '\0';
        myprintf(m_out, "     %s = %s\n", label, text);
    }

    // Up to count bytes shown as characters (up to the first zero byte).
    void Chars(const char* label, const char* tag, int32_t number, int32_t count) {
        // Every call here passes count 15 or less, leaving room for the terminator.
        char text[16] = {};
        if (!Get(tag, number, count, text, label)) return;
        text[count] = '\0';
        myprintf(m_out, "     %s = %s\n", label, text);
    }

    void Byte(const char* label, const char* tag, int32_t number) {
        uint8_t v[4] = {};
        if (Get(tag, number, 1, v, label)) myprintf(m_out, "     %s = %d\n", label, v[0]);
    }

    // value is written only when the tag was read; otherwise it keeps its previous contents, which
    // DyeBlocks relies on.
    bool Short(const char* label, const char* tag, int32_t number, int16_t* value = nullptr) {
        uint8_t v[4] = {};
        if (!Get(tag, number, 2, v, label)) return false;
        myprintf(m_out, "     %s = %d\n", label, Host16(v));
        if (value) *value = Host16(v);
        return true;
    }

    void Long(const char* label, const char* tag, int32_t number) {
        uint8_t v[4] = {};
        if (Get(tag, number, 4, v, label)) myprintf(m_out, "     %s = %d\n", label, Host32(v));
    }

    void Float(const char* label, const char* tag, int32_t number) {
        uint8_t v[4] = {};
        if (Get(tag, number, 4, v, label)) myprintf(m_out, "     %s = %f\n", label, static_cast<double>(HostFloat(v)));
    }

    void Time(const char* label, const char* tag, int32_t number) {
        uint8_t v[4] = {};
        if (Get(tag, number, 4, v, label)) myprintf(m_out, "     %s = %d:%d:%d\n", label, v[0], v[1], v[2]);
    }

    void Date(const char* label, const char* tag, int32_t number) {
        uint8_t v[4] = {};
        if (Get(tag, number, 4, v, label)) myprintf(m_out, "     %s = %d/%d/%d\n", label, v[2], v[3], Host16(v));
    }

    // count values of `size` bytes each (signed), separated by one space.
    void Values(const char* label, const char* tag, int32_t number, int count, int size) {
        uint8_t v[20] = {};
        // Asks for count * size bytes, at most 20 in the calls here (5 × 4). Size-1 values are
        // sign-extended, so byte 0xFF prints as -1.
        if (!Get(tag, number, count * size, v, label)) return;
        char text[128];
        size_t used = 0;
        for (int i = 0; i < count; ++i) {
            const uint8_t* p = v + i * size;
            int value = size == 1 ? static_cast<int8_t>(p[0]) : size == 2 ? Host16(p) : Host32(p);
            used += static_cast<size_t>(std::snprintf(text + used, sizeof text - used, i == 0 ? "%d" : " %d", value));
        }
        myprintf(m_out, "     %s = %s\n", label, text);
    }

    // A big-endian record: its header line, then one line per field.
    bool Record(const RecordLayout& r, int32_t number, int indent = 5, uint8_t (*kept)[256] = nullptr) {
        uint8_t data[256] = {};
        if (!Get(r.tag, number, r.request, data, r.tag, indent)) return false;
        myprintf(m_out, "     %s structure (each element is byte swapped)\n", r.tag);
        for (size_t i = 0; i < r.count; ++i) {
            const Field& f = r.fields[i];
            const uint8_t* p = data + f.offset;
            switch (f.kind) {
                case FieldKind::I16: myprintf(m_out, "\t\t%s.%s = %d\n", r.name, f.name, Big16(p)); break;
                case FieldKind::U8: myprintf(m_out, "\t\t%s.%s = %d\n", r.name, f.name, p[0]); break;
                case FieldKind::I32: myprintf(m_out, "\t\t%s.%s = %d\n", r.name, f.name, Big32(p)); break;
                case FieldKind::F32:
                    myprintf(m_out, "\t\t%s.%s = %g\n", r.name, f.name, static_cast<double>(BigFloat(p)));
                    break;
                case FieldKind::Text: {
                    // The text ends at the first zero byte inside the field.
                    char text[257];
                    size_t length = 0;
                    while (length < static_cast<size_t>(f.size) && p[length] != 0) ++length;
                    std::memcpy(text, p, length);
                    text[length] = '\0';
                    myprintf(m_out, "\t\t%s.%s = %s\n", r.name, f.name, text);
                    break;
                }
            }
        }
        if (kept) std::memcpy(*kept, data, sizeof data);
        return true;
    }

    void Rate() {
        // Left unset on purpose: Record fills it only when returning true, and the function
        // returns otherwise.
        uint8_t data[256];
        if (!Record(kRate, 1, 5, &data)) return;
        int32_t scanPeriod = Big32(data + 4);
        // scanPeriod 250 gives 4.000000. A zero period prints as inf instead of dividing by zero.
        double rate = scanPeriod == 0 ? std::numeric_limits<double>::infinity() : 1000.0 / scanPeriod;
        myprintf(m_out, "    scan rate = %f\n", rate);
    }

    void RawData() {
        int16_t type = 0, elementSize = 0;
        int32_t count = 0, size = 0;
        void* cached = nullptr;
        // Any failure here, an absent DATA 1 included, ends the report; totalScans is that entry's
        // element count.
        m_last = TDGetEntryInfo(m_file, TagValue("DATA"), 1, &type, &elementSize, &count, &size, &cached);
        if (m_last != 0) throw ReportStopped{m_last};
        myprintf(m_out, "     totalScans = %d \n", count);
        for (int n = 1; n <= 8; ++n) {
            // Prefilled so that slots the read leaves unwritten print as -999. Only five 16-bit
            // values per entry are requested, and they print as stored, with no byte conversion.
            int16_t v[5] = {-999, -999, -999, -999, -999};
            int32_t length = 0;
            m_last = TDGetData(m_file, TagValue("DATA"), n, 10, v, &length);
            if (m_last == 0) {
                myprintf(m_out, "     DATA%d = %d %d %d %d %d\n", n, v[0], v[1], v[2], v[3], v[4]);
            } else if (m_last != TDERR_NOT_FOUND) {
                throw ReportStopped{m_last};
            } else if (m_full) {
                myprintf(m_out, "     DATA%d : TAG NOT FOUND\n", n);
            }
        }
    }

    // Printed in both modes; FWO_ appears only in the short report.
    void Common() {
        Section("1.1 GENERAL INFORMATION");
        Text("MCHN", "MCHN", 1);
        Chars("MODL", "MODL", 1, 15);
        Text("SVER 1", "SVER", 1, "SVER1");
        Text("SVER 2", "SVER", 2, "SVER2");
        Byte("CpEP", "CpEP", 1);

        Section("1.2 RUN INFORMATION");
        char label[16];
        for (int n = 1; n <= 4; ++n) {
            std::snprintf(label, sizeof label, "EVNT %d", n);
            Text(label, "EVNT", n);
        }
        for (int n = 1; n <= 4; ++n) {
            std::snprintf(label, sizeof label, "RUNT %d", n);
            Time(label, "RUNT", n);
        }
        for (int n = 1; n <= 4; ++n) {
            std::snprintf(label, sizeof label, "RUND %d", n);
            Date(label, "RUND", n);
        }
        Rate();
        Short("Scan", "Scan", 1);
        Long("SCAN", "SCAN", 1);
        Short("LNTD", "LNTD", 1);
        if (!m_full) Chars("FWO_", "FWO_", 1, 4);

        Section("1.3 SEPARATION MEDIUM INFORMATION");
        Text("SMLt", "SMLt", 1);
        Text("SMED", "SMED", 1);
        Text("GTyp", "GTyp", 1);

        Section("1.4 SAMPLE SOURCE INFORMATION");
        Short("NAVG", "NAVG", 1);
        Short("TRKC", "TRKC", 1);
        Short("TRKP", "TRKP", 1);
        Short("NLNE", "NLNE", 1);
        Short("LANE", "LANE", 1);
        Text("TUBE", "TUBE", 1);
    }

    // Used when the file holds PDMF.
    void ShortReport() {
        Section("1.5 MOBILITY INFORMATION");
        Text("PDMF 1", "PDMF", 1);
        Text("PDMF 2", "PDMF", 2);

        Section("1.6 DYE AND FILTER INFORMATION");
        Text("DyeN", "DyeN", 1);
        Short("Dye#", "Dye#", 1);
        Text("DySN", "DySN", 1);

        Section("1.9 ANALYSIS PARAMETERS INFORMATION");
        Text("APFN 2", "APFN", 2);
        Text("APFN 3", "APFN", 3);

        Section("1.11 SAMPLE INFORMATION");
        Text("CTTL", "CTTL", 1);
        Text("SMPL", "SMPL", 1);
        Text("CMNT", "CMNT", 1);

        Section("1.12 MODULE FILE INFORMATION");
        Text("MODF", "MODF", 1);

        Section("1.14 ELECTROPHORESIS AND TEMPERATURE INFORMATION");
        RawData();
        Values("OfSc", "OfSc", 1, 5, 4);

        Section("1.15 ANALYZED DATA INFORMATION");
        Chars("PBAS1", "PBAS", 1, 5);
        Chars("PBAS2", "PBAS", 2, 5);
        Values("PLOC1", "PLOC", 1, 5, 2);
        Values("PLOC2", "PLOC", 2, 5, 2);
        Values("PCON1", "PCON", 1, 5, 1);
        Values("PCON2", "PCON", 2, 5, 1);
        Values("S/N%", "S/N%", 1, 4, 2);
        Float("SPAC1", "SPAC", 1);
        Float("SPAC3", "SPAC", 3);
        Text("SPAC2", "SPAC", 2);
        Short("ASPF", "ASPF", 1);
        Short("ASPt1", "ASPt", 1);
        Short("ASPt2", "ASPt", 2);
        Short("AEPt1", "AEPt", 1);
        Short("AEPt2", "AEPt", 2);
        Short("B1Pt1", "B1Pt", 1);
        Short("B1Pt2", "B1Pt", 2);
    }

    // Used when PDMF is absent; sections 1.5 and 1.7 print titles only. An absent Dye# leaves dyes
    // at 0, so only the dye-100 block prints.
    void FullReport() {
        Section("1.5 MOBILITY INFORMATION");

        Section("1.6 DYE AND FILTER INFORMATION");
        Text("DyeN", "DyeN", 1);
        int16_t dyes = 0;
        Short("Dye#", "Dye#", 1, &dyes);
        Text("DySN", "DySN", 1);
        Chars("DyeB", "DyeB", 1, 4);

        Section("1.7 MULTICOMPONENT MATRIX INFORMATION");

        Section("1.8 SIZE STANDARD INFORMATION");
        Text("StdF", "StdF", 1);
        Short("Std#", "Std#", 1);
        Text("StdP", "StdP", 1);

        Section("1.9 ANALYSIS PARAMETERS INFORMATION");
        Text("APFN 1", "APFN", 1);
        Record(kAnalParams, 1);
        Long("PRMV", "PRMV", 1);

        Section("1.10 AUTO ANALYSIS INFORMATION");
        Short("ACel", "ACel", 1);
        Short("PCel", "PCel", 1);

        Section("1.11 SAMPLE INFORMATION");
        Text("CTTL", "CTTL", 1);
        Text("SMPL", "SMPL", 1);
        Text("CMNT", "CMNT", 1);
        Text("SpNm", "SpNm", 1);

        Section("1.12 MODULE FILE INFORMATION");
        Text("MODF", "MODF", 1);

        Section("1.13 COLLECTION SETTINGS INFORMATION");
        for (const char* tag : {"EPVt", "EPCr", "EPPr", "InSc", "InVt", "Tmpr", "LsrP"}) Long(tag, tag, 1);

        Section("1.14 ELECTROPHORESIS AND TEMPERATURE INFORMATION");
        RawData();
        Values("OfSc", "OfSc", 1, 5, 4);

        Section("1.15 ANALYZED DATA INFORMATION");
        Short("OFFS", "OFFS", 1);
        Long("ScSt", "ScSt", 1);
        Long("AOFF", "AOFF", 1);
        Record(kAnalStats, 1);
        Short("PK_#", "PK_#", 1);
        Record(kPeakData, 1);
        DyeBlocks(dyes);
        Record(kOffscale, 1, 4);
    }

    // Dyes 1..dyes, then dye 100.
    void DyeBlocks(int dyes) {
        int16_t standards = 0;  // the SdNm count, kept from dye to dye
        // Runs one pass more than dyes, and the last pass uses number 100; dyes 4 gives 1, 2, 3,
        // 4, 100.
        for (int k = 1; k <= dyes + 1; ++k) {
            int n = k <= dyes ? k : 100;
            myprintf(m_out, "\n     Tags for dye %d\n", n);
            Short("SdOk", "SdOk", n);
            // When SdNm is absent, standards still holds the previous dye's count, or 0 before
            // any.
            Short("SdNm", "SdNm", n, &standards);
            // The count may ask for more than the 32 bytes the values fit in;
            // a count below 1 fails the request and so ends the report.
            int32_t count = standards > 32 ? 32 : standards;
            uint8_t values[32] = {};
            if (Get("SdCs", n, count, values, "SdCs"))
                for (int j = 1; j <= count; ++j) myprintf(m_out, "     SdCs %d = %d\n", j, values[j - 1]);
            uint8_t c[4] = {};
            if (Get("SdIC", n, 1, c, "SdIC")) myprintf(m_out, "     SdIC = %c\n", c[0]);
            Long("SdSM", "SdSM", n);
            Short("Sd#P", "Sd#P", n);
            Record(kPeakDefinition, n);
        }
    }

    TDFile* m_file;
    FILE* m_out;
    bool m_full;
    int16_t m_last = 0;
};

}  // namespace

// Returns 2 only when closing fails. An open error goes to stderr but still returns 0, and the
// report's own status is discarded. A null path shows as an empty string in messages.
int RXIFDumpTessel(const char* path, CDORovodozOutput* writer) {
    // The writer's own pending output goes out first; nothing else writes
    // through the writer while the report runs.
    FILE* text = writer ? writer->TextStream() : nullptr;
    const char* shown = path ? path : "";
    TDFile* file = nullptr;
    // Opened with TD_O_BINARY alone, without the TD_O_RDONLY flag RXIFDumpSelected adds.
    int16_t status = RXIFOpen(path, 0, TD_O_BINARY, &file);
    if (status != 0) {
        std::fprintf(stderr, "Error: %d opening input file: %s\n", status, shown);
    } else {
        uint8_t probe[256];
        int32_t length = 0;
        // Any failure reading PDMF, not only an absent tag, selects the full report; the probe's
        // bytes are never looked at.
        bool mobility = TDGetData(file, TagValue("PDMF"), 1, sizeof probe, probe, &length) == 0;
        Report(file, text, !mobility).Run();
    }
    int16_t closed = RXIFClose(&file);
    if (closed != 0) std::fprintf(stderr, "Error: %d closing input file: %s\n", closed, shown);
    return closed != 0 ? 2 : 0;
}
