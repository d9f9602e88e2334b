// Writes the example trace files: two big-endian runs (4 and 5 dyes) and a
// small little-endian run, with simulated electropherograms, base calls,
// peak locations, run dates and times, names, and entries of user-defined
// and unknown element types. Every run carries the instrument tags and
// analysis records of the structured report: the little-endian run in the
// short form (with a mobility file, PDMF 1), the others in the full form
// with a feature table (FTab, Feat, FVoc). Then a 384-well plate document
// (.qdx) with raw data, named wells and detector tasks, detectors, markers,
// required dyes, background and pure dye calibration, a thermocycle
// program, global settings and event records. Then two fragment analysis
// runs (4 and 5 dyes) with a size standard's ladder, simulated by
// fragment_run.h. Then a 96-well real-time PCR run with a standard series,
// simulated by qpcr_run.h, a 96-well SYBR run with a melt stage, simulated
// by qpcr_melt.h, and an RQ study of two plates, simulated by qpcr_study.h.
// Last two allelic discrimination runs, simulated by qpcr_genotype.h: a
// 96-well plate of two markers (plate_96.qdt, with a few readings during
// the cycling) and a 384-well plate of four (genotypes_384.qdx), each with
// pre- and post-reads, markers, stored calls and event records.
//
//   make_examples <output directory>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dorovodoz/dorovodoz.h"
#include "fragment_run.h"
#include "qpcr_genotype.h"
#include "qpcr_melt.h"
#include "qpcr_run.h"
#include "qpcr_study.h"

namespace {

using dz::fragment_run::Random;

// The parameters of one simulated trace file. The seed feeds Random, so each run writes the same
// bytes every time. dyes is 4 or 5 and sets how many DATA raw/analysed pairs are written. The date
// and time fill RUND, RUNT and the STAT record.
struct RunSpec {
    const char* fileName;
    int dyes;
    int scans;
    // WriteRun calls TDSetSwapSize only when this differs from 4. The big-endian runs in main pass
    // 4, and the little-endian run passes 1.
    int16_t swapSize;
    uint64_t seed;
    const char* sample;
    const char* instrument;
    int year, month, day, hour, minute;
    bool mobility;  // PDMF 1 present: the structured report takes its short form
    bool features;  // a feature table
};

// Big-endian bytes, the layout of records of user-defined types.
std::string Be16(int v) { return std::string{static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)}; }
// Takes an int64_t and wraps it to 32 bits, so -1 becomes FF FF FF FF. Bytes go most significant
// first, so 900 gives 00 00 03 84 on any host.
std::string Be32(int64_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    return std::string{static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8),
                       static_cast<char>(u)};
}
// Copies the float's bit pattern, then writes it most significant byte first, whatever the host
// order. For example, 20.5f has the bits 0x41A40000 and becomes 41 A4 00 00.
std::string BeFloat(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return Be32(u);
}
// A zero-padded text field of a record.
std::string Field(const std::string& text, size_t size) {
    // Texts longer than size are cut, and a text exactly size long gets no NUL.
    // Field("Default36_P7", 64) is the 12 characters followed by 52 NULs.
    std::string s = text.substr(0, size);
    s.resize(size, '\0');
    return s;
}

// Writes tagged entries through TDPutData with a sticky status. After the first failure every
// later write is skipped, so the caller checks status() once at the end. It does not close m_f;
// WriteRun does.
class TraceWriter {
public:
    explicit TraceWriter(TDFile* f) : m_f(f) {}
    int16_t status() const { return m_status; }

    // Put takes the data before its byte size, while TDPutData takes the size first; the arguments
    // are reordered on the call below.
    void Put(const char (&name)[5], int number, int16_t type, int16_t elemSize, int32_t count, const void* data,
             int32_t size) {
        // Returning here keeps a failed file from getting further entries and keeps stderr to one
        // error line.
        if (m_status != 0) return;
        m_status = TDPutData(m_f, TDTagName(name), number, type, elemSize, count, size, data);
        if (m_status != 0) std::fprintf(stderr, "make_examples: %s %d: error %d\n", name, number, m_status);
    }
    // Each element is 2 bytes, so the byte size is twice the count. S/N% passes TD_TYPE_WORD
    // instead of the default type.
    void Shorts(const char (&name)[5], int number, const std::vector<int16_t>& v, int16_t type = TD_TYPE_SHORT) {
        Put(name, number, type, 2, static_cast<int32_t>(v.size()), v.data(), static_cast<int32_t>(v.size() * 2));
    }
    void Short(const char (&name)[5], int number, int16_t v) { Shorts(name, number, std::vector<int16_t>{v}); }
    void Long(const char (&name)[5], int number, int32_t v) { Put(name, number, TD_TYPE_LONG, 4, 1, &v, 4); }
    void Float(const char (&name)[5], int number, float v) { Put(name, number, TD_TYPE_FLOAT, 4, 1, &v, 4); }
    void Chars(const char (&name)[5], int number, const std::string& s, int16_t type = TD_TYPE_CHAR) {
        Put(name, number, type, 1, static_cast<int32_t>(s.size()), s.data(), static_cast<int32_t>(s.size()));
    }
    // The length goes in one leading byte, so a text must be under 256 bytes. "Caller 1.4.0"
    // becomes byte 12 followed by its 12 characters, 13 bytes in all.
    void PString(const char (&name)[5], int number, const std::string& s) {
        std::string data(1, static_cast<char>(s.size()));
        data += s;
        Chars(name, number, data, TD_TYPE_PSTRING);
    }
    // A record of a user-defined type, stored as given.
    void Record(const char (&name)[5], int number, const std::string& bytes) {
        // The whole record is one element whose size is its byte length. The cast to int16_t
        // limits a record to 32767 bytes.
        Put(name, number, TD_TYPE_USER, static_cast<int16_t>(bytes.size()), 1, bytes.data(),
            static_cast<int32_t>(bytes.size()));
    }
    // The NUL is counted in the data, so "FragmentRun36" is written as 14 bytes.
    void CString(const char (&name)[5], int number, const std::string& s) {
        std::string data = s;
        data += '\0';
        Chars(name, number, data, TD_TYPE_CSTRING);
    }
    // The year's two bytes are copied in host byte order, followed by one byte for the month and
    // one for the day.
    void Date(const char (&name)[5], int number, int year, int month, int day) {
        uint8_t d[4];
        int16_t y = static_cast<int16_t>(year);
        std::memcpy(d, &y, 2);
        d[2] = static_cast<uint8_t>(month);
        d[3] = static_cast<uint8_t>(day);
        Put(name, number, TD_TYPE_DATE, 4, 1, d, 4);
    }
    // Each field takes one byte with no range check, so values above 255 would wrap.
    void Time(const char (&name)[5], int number, int hour, int minute, int second, int hundredths) {
        uint8_t t[4] = {static_cast<uint8_t>(hour), static_cast<uint8_t>(minute), static_cast<uint8_t>(second),
                        static_cast<uint8_t>(hundredths)};
        Put(name, number, TD_TYPE_TIME, 4, 1, t, 4);
    }

private:
    // Not owned here; it must stay open for as long as this writer is used.
    TDFile* m_f;
    // Stays 0 until the first failed TDPutData; after that it holds that call's error.
    int16_t m_status = 0;
};

// Simulated fragments: one peak per base, spaced about 12 scans apart.
struct Fragment {
    // The scan at the peak's centre. The dye indexes the clean channels and kBaseOfDye: 0 to 3 for
    // bases, 4 for the size standard. height is the peak's maximum before the Gaussian spread.
    int scan;
    int dye;
    double height;
};

// Maps a dye index to a base letter. Index 4 (the standard) gives N, but WriteRun leaves dye 4 out
// of the base calls.
const char kBaseOfDye[] = "GATCN";

// Saturates before rounding, and lround rounds halves away from zero. So 40000 becomes 32767 and
// -2.5 becomes -3.
int16_t Clamp16(double v) {
    if (v > 32767) return 32767;
    if (v < -32768) return -32768;
    return static_cast<int16_t>(std::lround(v));
}

// A feature table: a header with the feature count at byte 16, features in
// their compact encoding, and the vocabulary of their key names.
void WriteFeatureTable(TraceWriter& w, const RunSpec& run) {
    // The helpers build the byte strings of the features: a marker byte followed by a big-endian
    // value, a range wrapped in fixed zero bytes, or a comment with its length in one byte.
    auto bytes = [](std::initializer_list<int> b) {
        std::string s;
        for (int v : b) s += static_cast<char>(v);
        return s;
    };
    auto value16 = [&](int v) { return bytes({0xA0}) + Be16(v); };
    auto value32 = [&](int v) { return bytes({0xB0}) + Be32(v); };
    auto range = [&](const std::string& start, const std::string& end) {
        return bytes({0x00, 0x00}) + start + bytes({0x00}) + end + bytes({0x00, 0x00});
    };
    auto oneRange = [&](const std::string& start, const std::string& end) {
        return bytes({0x84}) + bytes({0x00}) + start + bytes({0x00}) + end + bytes({0x00, 0x00});
    };
    // The comment's length is stored in one byte, so comments must be under 256 bytes.
    auto comment = [&](const std::string& text) { return bytes({0xD0, static_cast<int>(text.size())}) + text; };
    // Offsets the 16- and 32-bit positions by run, so the two runs differ. The first range starts
    // at 2090 with 4 dyes and at 2100 with 5 dyes.
    int shift = run.dyes * 10;

    // The vocabulary begins with one NUL. Each key then follows as a length byte and its
    // characters; "misc_feature" is byte 12 and 12 characters.
    std::string vocabulary(1, '\0');
    for (const char* key : {"misc_feature", "RXI_Ambiguity", "primer_bind", "repeat_region", "mixed_base"})
        vocabulary += static_cast<char>(std::strlen(key)) + std::string(key);

    std::string features;
    // A primer site with a qualifier and a comment, 8-bit positions.
    features += bytes({0xDC, 0x00, 0x03, 0x02}) + oneRange(bytes({0x90, 12}), bytes({0x90, 35})) + bytes({0x92}) +
                "fwd" + bytes({0x82}) + comment("M13 forward") + bytes({0x01, 0x02, 0x8E});
    // An ambiguity region of two ranges.
    features += bytes({0xDC, 0x00, 0x02, 0x01, 0x9A, 0x00, 0x00}) +
                range(value16(2050 + shift), value16(2065 + shift)) + bytes({0x00}) +
                range(value16(2070 + shift), value16(2081 + shift)) + bytes({0x00, 0x00}) + bytes({0x00, 0x01, 0x8E});
    // A mixed base, no mark and state bytes: state 0, so it is not printed.
    features +=
        bytes({0xDC, 0x00, 0x01, 0x04}) + oneRange(value16(1203 + shift), value16(1204 + shift)) + bytes({0x8E});
    // A repeat with 32-bit positions and a long comment.
    features += bytes({0xDC, 0x00, 0x04, 0x03}) + oneRange(value32(5100 + shift), value32(5188 + shift)) +
                comment("(CA)n repeat, read through on both strands") + bytes({0x02, 0x01, 0x8E});
    // A note whose key is found through a 16-bit index.
    features += bytes({0xDC, 0x00, 0x01, 0xA1, 0x00, 0x00}) + oneRange(value16(640), value16(700)) +
                comment("low signal") + bytes({0x00, 0x01, 0x8E});
    // Must equal the number of features appended above. The header stores it big-endian at bytes
    // 16 and 17.
    const int count = 5;

    // "FTab" (4 bytes) and 12 NULs put the count at byte 16; 6 NULs after it make a 24-byte
    // header.
    std::string header = "FTab" + std::string(12, '\0') + Be16(count) + std::string(6, '\0');
    w.Record("FTab", 1, header);
    w.Record("Feat", 1, features);
    w.Record("FVoc", 1, vocabulary);
}

// The tags and records the structured report reads.
void WriteInstrumentTags(TraceWriter& w, const RunSpec& run, const std::vector<Fragment>& fragments, size_t baseCount) {
    // Called last in WriteRun, so these entries follow the traces and base calls. The fragments
    // must not be empty, because the PEAK record reads the first one.
    w.PString("SVER", 2, "Caller 1.4.0");
    // The byte is supplied by the one-character literal; count and size are both 1.
    w.Put("CpEP", 1, TD_TYPE_BYTE, 1, 1, "\x01", 1);
    static const char* kEvents[4] = {"Run Started", "Run Stopped", "Collection Started", "Collection Stopped"};
    // Events are numbered from 1, so entry n takes kEvents[n - 1].
    for (int n = 1; n <= 4; ++n) w.PString("EVNT", n, kEvents[n - 1]);
    w.Short("Scan", 1, static_cast<int16_t>(run.scans));
    w.Short("LNTD", 1, 36);
    w.PString("SMLt", 1, "0421118");
    w.PString("SMED", 1, "2027-03-31");
    w.PString("GTyp", 1, "Polymer-7");
    w.Short("NAVG", 1, 1);
    w.Short("NLNE", 1, 16);
    // 4 dyes give "A1" and 5 dyes give "B1".
    w.PString("TUBE", 1, std::string(1, static_cast<char>('A' + run.dyes - 4)) + "1");
    w.PString("DySN", 1, run.dyes == 5 ? "Dye set 5A" : "Dye set 4A");
    w.Chars("DyeB", 1, run.dyes == 5 ? "SSSSL" : "SSSS");
    w.PString("CTTL", 1, "Demo plate");
    w.PString("SpNm", 1, run.dyes == 5 ? "Spectral 5A" : "Spectral 4A");
    w.PString("MODF", 1, "FragmentRun36_P7");
    w.Long("EPVt", 1, 15000);
    w.Long("InSc", 1, 15);
    w.Long("InVt", 1, 1600);
    w.Long("LsrP", 1, 25);
    w.Long("PRMV", 1, 3);
    w.Short("ACel", 1, 1);
    // Gives 1 for the 4-dye runs and 2 for the 5-dye run.
    w.Short("PCel", 1, static_cast<int16_t>(run.dyes - 3));
    std::vector<int32_t> offscale = {2301, 2302, 4410};  // fewer than the five the report shows
    // Three longs of 4 bytes each, 12 bytes in all.
    w.Put("OfSc", 1, TD_TYPE_LONG, 4, 3, offscale.data(), 12);
    w.PString("SPAC", 2, "Caller 1.4.0");
    w.Float("SPAC", 3, 12.41f);
    w.Short("ASPF", 1, 1);
    w.Short("ASPt", 1, 900);
    w.Short("ASPt", 2, 900);
    // The analysis end, scans - 150, is the same bound that stops the fragment loop and the stop
    // in PRMS and STAT. For 7000 scans it is 6850.
    w.Short("AEPt", 1, static_cast<int16_t>(run.scans - 150));
    w.Short("AEPt", 2, static_cast<int16_t>(run.scans - 150));
    w.Short("B1Pt", 1, 910);
    w.Short("B1Pt", 2, 910);
    // Only the little-endian run sets mobility.
    if (run.mobility) {
        w.PString("PDMF", 1, "Mobility_P7_v3.mob");
        w.PString("PDMF", 2, "Mobility_P7_v3.mob");
        w.PString("APFN", 2, "Caller.bcp");
        w.PString("APFN", 3, "Caller_P7.bcc");
    }

    // Size standard and analysis parameters.
    bool sized = run.dyes == 5;
    // Only the 5-dye run is sized. Std# counts the 16 sizes listed in StdP.
    if (sized) {
        w.PString("StdF", 1, "Ladder500");
        w.Short("Std#", 1, 16);
        w.PString("StdP", 1, "35 50 75 100 139 150 160 200 250 300 340 350 400 450 490 500");
    }
    w.PString("APFN", 1, "Default36_P7");
    int stop = run.scans - 150;
    // The layout is four shorts, sixteen shorts of 50, then a run of fixed fields around start 900
    // and stop. The record comes to 78 bytes: 8 + 32 + 8 + 8 + 6 + 16.
    std::string prms = Be16(run.dyes) + Be16(1) + Be16(1) + Be16(0);
    for (int i = 0; i < 16; ++i) prms += Be16(50);
    prms += Be16(1) + Be16(2) + Be16(0) + Be16(1) + Be32(900) + Be32(stop) + Be16(1) + Be16(35) + Be16(500) + Be32(0) +
            Be32(0) + Be32(2) + Be32(1793700000);
    w.Record("PRMS", 1, prms);

    // Analysis statistics.
    std::string stat = Be16(1) + Be16(sized ? 1 : 0) + Be16(run.year) +
                       std::string{static_cast<char>(run.month),
                                   static_cast<char>(run.day),
                                   static_cast<char>(run.hour + 1),
                                   static_cast<char>(run.minute),
                                   12,
                                   0} +
                       Be16(1) + Be32(900) + Be32(stop) + Be16(1) + Be16(1) + Be16(0) + Be16(1) + Be16(2) + Be16(1) +
                       Be16(35) + Be16(500) + Field("Default36_P7", 64) + Field(sized ? "Ladder500" : "", 64) +
                       Be32(1793700000) + Be32(sized ? 1793700100 : 0) + Be16(0) + Be16(sized ? 0 : -1) +
                       Be16(sized ? 5 : 0);
    // The STAT record is 230 bytes with these sixteen shorts included. Both text fields are 64
    // bytes wide whatever their text.
    for (int i = 0; i < 16; ++i) stat += Be16(50);
    // Each of the last three shorts is zero unless the run is sized.
    stat += Be32(2) + Be32(0) + Be32(0) + Be16(sized ? 16 : 0) + Be16(sized ? 16 : 0) + Be16(sized ? 15 : 0);
    w.Record("STAT", 1, stat);

    // The first peak of the run.
    w.Short("PK_#", 1, static_cast<int16_t>(baseCount));
    // This is always a dye 0 to 3 peak, because WriteRun appends the random fragments before the
    // standard's peaks.
    const Fragment& first = fragments.front();
    // The cast truncates the height, and the shares use integer division. A height of 1234 gives
    // 137 and 112, and 8638 and 11106 for the two longs.
    int height = static_cast<int>(first.height);
    w.Record("PEAK", 1,
             Be32(first.scan) + Be16(height) + Be32(first.scan - 6) + Be32(first.scan + 6) + Be16(height / 9) +
                 Be16(height / 11) + Be32(height * 7) + Be32(height * 9) + BeFloat(20.5f) + Be16(0) +
                 Field(std::string(1, kBaseOfDye[first.dye]) + "1", 8));

    // Size calling tags: dyes 1 to Dye#, then dye 100 for the whole run.
    for (int k = 1; k <= run.dyes + 1; ++k) {
        // k runs from 1 to dyes + 1, and the last pass is renumbered 100. For 5 dyes the numbers
        // are 1 to 5 and 100.
        int n = k <= run.dyes ? k : 100;
        // True only in the 5-dye run, for dye 5 and for the whole-run entry 100. Every other entry
        // is written with zeros.
        bool standard = sized && (k == 5 || n == 100);
        w.Short("SdOk", n, standard ? 1 : 0);
        w.Short("SdNm", n, 3);
        // Both strings hold three bytes, matching the count of 3 in SdCs.
        std::string scores = standard ? std::string{95, 88, 91} : std::string{0, 0, 0};
        w.Put("SdCs", n, TD_TYPE_BYTE, 1, 3, scores.data(), 3);
        w.Chars("SdIC", n, standard ? "Y" : "N");
        w.Long("SdSM", n, standard ? 2 : 0);
        w.Short("Sd#P", n, static_cast<int16_t>(standard ? 15 : 0));
        // Only the size-standard entries get a peak record.
        if (standard) w.Record("SdPk", n, Be16(35) + Be32(1000) + Be16(1500));
    }
    w.Short("OFFS", 1, 0);
    w.Long("ScSt", 1, 0);
    w.Long("AOFF", 1, 0);
    // Repeats the first two offscale scans of OfSc.
    w.Record("OffS", 1, Be32(2301) + Be32(2302));

    // Only the big-endian runs have features set; the little-endian run has none.
    if (run.features) WriteFeatureTable(w, run);
}

// Simulates one run and writes it. Peaks are drawn from a seeded Random and spread by a Gaussian
// into clean traces, then turned into raw and analysed traces and written with the run tags. The
// rng is drawn in a fixed order, so moving any draw changes every later value. Returns true only
// if every write and the close succeed.
bool WriteRun(const std::string& dir, const RunSpec& run) {
    Random rng(run.seed);
    std::vector<Fragment> fragments;
    // Peaks start between scan 900 and about 920 and step 11 plus Between(0, 3) scans. They stop
    // before scans - 150, the analysis end.
    for (int scan = 900 + rng.Between(0, 20); scan < run.scans - 150; scan += 11 + rng.Between(0, 3)) {
        // Heights fall linearly with the scan: the factor is 1 at scan 0, 0.7 halfway, and 0.4 at
        // the end.
        double decay = 1.0 - 0.6 * scan / run.scans;
        fragments.push_back({scan, rng.Between(0, 3), (400 + 2600 * rng.Uniform()) * decay});
    }
    if (run.dyes == 5) {
        // The size standard in the fifth dye: sparse, even peaks.
        for (int scan = 1000; scan < run.scans - 150; scan += 240) fragments.push_back({scan, 4, 1500.0});
    }

    // 31 taps, ±15 scans, with a value of 1 at the centre. At ±15 the weight is exp(-225 / 10.58),
    // about 6e-10, so cutting the kernel there loses almost nothing.
    const double sigma = 2.3;
    std::vector<double> kernel(31);
    for (int k = -15; k <= 15; ++k) kernel[k + 15] = std::exp(-(k * k) / (2 * sigma * sigma));

    std::vector<std::vector<double>> clean(run.dyes, std::vector<double>(run.scans, 0.0));
    for (const Fragment& fr : fragments)
        for (int k = -15; k <= 15; ++k) {
            int s = fr.scan + k;
            // Peaks near either end lose the taps that fall outside the trace.
            if (s >= 0 && s < run.scans) clean[fr.dye][s] += fr.height * kernel[k + 15];
        }

    std::vector<std::vector<int16_t>> raw(run.dyes), analysed(run.dyes);
    for (int d = 0; d < run.dyes; ++d) {
        raw[d].resize(run.scans);
        analysed[d].resize(run.scans);
        // Each dye has its own offset: 350, 470, 590 and so on.
        double base = 350 + 120 * d;
        for (int s = 0; s < run.scans; ++s) {
            // Spectral overlap from the neighbouring dyes, a drifting baseline, noise.
            double overlap = 0;
            // The dye below leaks 18% into this one and the dye above 7%. The first dye and the
            // last dye each have only one neighbour.
            if (d > 0) overlap += 0.18 * clean[d - 1][s];
            if (d + 1 < run.dyes) overlap += 0.07 * clean[d + 1][s];
            // At scan 0 for dye 0 this is 350 + 90 + 0 = 440. The exponential term fades over a
            // few thousand scans, and the sine wanders by ±25.
            double baseline = base + 90 * std::exp(-s / 1800.0) + 25 * std::sin(s / 700.0);
            raw[d][s] = Clamp16(baseline + clean[d][s] + overlap + 6 * rng.Normal());
            // The analysed trace has no baseline and no overlap, only the peaks and smaller noise.
            analysed[d][s] = Clamp16(clean[d][s] + 2 * rng.Normal());
        }
    }

    std::string path = dir + "/" + run.fileName;
    TDFile* file = nullptr;
    int16_t status = TDCreateFile(path.c_str(), TD_O_RDWR | TD_O_BINARY, 1024, 160, &file);
    // The swap size is set only when the file was created and the requested size is not 4.
    if (status == 0 && run.swapSize != 4) status = TDSetSwapSize(file, run.swapSize);
    if (status != 0) {
        std::fprintf(stderr, "make_examples: cannot create %s: error %d\n", path.c_str(), status);
        // The file can exist here if creation succeeded but setting the swap size failed, so it is
        // closed before returning.
        if (file) RXIFClose(&file);
        return false;
    }
    TraceWriter w(file);

    // Raw traces are numbered 1 to 4 and 105, analysed traces 9 to 12 and 205. Numbers 5 to 8 are
    // taken by the run conditions below.
    static const int kRawNumbers[5] = {1, 2, 3, 4, 105};
    static const int kAnalysedNumbers[5] = {9, 10, 11, 12, 205};
    static const char* kDyeNames[5] = {"Dye-B", "Dye-G", "Dye-Y", "Dye-R", "Dye-O"};
    static const int16_t kWavelengths[5] = {522, 554, 575, 595, 655};
    for (int d = 0; d < run.dyes; ++d) {
        w.Shorts("DATA", kRawNumbers[d], raw[d]);
        w.Shorts("DATA", kAnalysedNumbers[d], analysed[d]);
        w.PString("DyeN", d + 1, kDyeNames[d]);
        w.Short("DyeW", d + 1, kWavelengths[d]);
    }
    // Run conditions, one sample every 20 scans: voltage, current, power, temperature.
    std::vector<int16_t> volts, current, power, temperature;
    // One sample every 20 scans, so 7000 scans give 350 samples per channel.
    for (int s = 0; s < run.scans; s += 20) {
        volts.push_back(Clamp16(15000 + 40 * rng.Normal()));
        current.push_back(Clamp16(42 + rng.Normal()));
        power.push_back(Clamp16(630 + 5 * rng.Normal()));
        temperature.push_back(Clamp16(60 + 0.3 * rng.Normal()));
    }
    w.Shorts("DATA", 5, volts);
    w.Shorts("DATA", 6, current);
    w.Shorts("DATA", 7, power);
    w.Shorts("DATA", 8, temperature);

    // Base calls, peak locations and quality values of the four base dyes.
    std::string bases, quality;
    std::vector<int16_t> locations;
    for (const Fragment& fr : fragments) {
        // Leaves out the size standard, so only dyes 0 to 3 give bases.
        if (fr.dye > 3) continue;
        bases += kBaseOfDye[fr.dye];
        locations.push_back(static_cast<int16_t>(fr.scan));
        // Quality is 8 plus height / 60, capped at 62. A height of 1500 gives 33, and any height
        // of 3240 or more gives 62.
        quality += static_cast<char>(std::min(62, 8 + static_cast<int>(fr.height / 60)));
    }
    // Entries 1 and 2 of PBAS, PLOC and PCON hold the same data.
    w.Chars("PBAS", 1, bases);
    w.Chars("PBAS", 2, bases);
    w.Shorts("PLOC", 1, locations);
    w.Shorts("PLOC", 2, locations);
    w.Chars("PCON", 1, quality);
    w.Chars("PCON", 2, quality);

    w.Short("Dye#", 1, static_cast<int16_t>(run.dyes));
    w.Chars("FWO_", 1, "GATC");
    w.Short("LANE", 1, 7);
    w.Long("SCAN", 1, run.scans);
    w.Long("Tmpr", 1, 60);
    // Scan period 250 ms: 4 scans per second.
    w.Record("Rate", 1, Be32(0) + Be32(250) + Be32(run.scans));
    w.Float("SPAC", 1, 12.37f);
    w.PString("MCHN", 1, run.instrument);
    w.PString("SMPL", 1, run.sample);
    w.PString("CMNT", 1, "Fragment analysis demo run <ladder & sample>");
    w.PString("User", 1, "lab operator");
    w.PString("SVER", 1, "2.1.0");
    w.PString("GELP", 1, "Polymer-7");
    w.CString("RMdN", 1, "FragmentRun36");
    w.Chars("MODL", 1, "C4x1");
    std::vector<int16_t> signal = {412, 388, 297, 355};
    w.Shorts("S/N%", 1, signal, TD_TYPE_WORD);
    std::vector<uint8_t> saturated = {0, 0, 1, 0, 0, 0, 0, 255};
    // Eight one-byte values: count 8 and size 8.
    w.Put("Satd", 1, TD_TYPE_BYTE, 1, static_cast<int32_t>(saturated.size()), saturated.data(),
          static_cast<int32_t>(saturated.size()));
    for (int n = 1; n <= 4; ++n) {
        w.Date("RUND", n, run.year, run.month, run.day);
        // Each of the four entries is 2 minutes and 5 seconds later than the last. For 9:41, entry
        // 4 is 9:47:20. Minutes are not carried into hours.
        w.Time("RUNT", n, run.hour, run.minute + 2 * (n - 1), 5 * n, 0);
    }
    // A thumbprint, a user-defined block and entries of types this library
    // does not interpret (8-byte values, a vendor type above 1024).
    uint8_t thumb[12] = {0x00, 0x01, 0x86, 0xA0, 0x00, 0x00, 0x30, 0x39, 3, 1, 0, 0};
    w.Put("THUM", 1, TD_TYPE_THUMBPRINT, 12, 1, thumb, 12);
    uint8_t user[20];
    // The bytes are i * 13 + 7, from 7 up to 254 at i = 19, each below 256.
    for (int i = 0; i < 20; ++i) user[i] = static_cast<uint8_t>(i * 13 + 7);
    w.Put("UDEF", 1, TD_TYPE_USER, 20, 1, user, 20);
    double noise[2] = {6.02, 5.87};
    // Two doubles in host layout as one type-8 entry of 8-byte elements, 16 bytes in all.
    w.Put("NOIS", 1, 8, 8, 2, noise, 16);
    uint8_t vendor[6] = {'v', 'n', 'd', 0, 1, 2};
    w.Put("XTRA", 1, 1100, 6, 1, vendor, 6);

    // bases.size() becomes the peak count PK_#.
    WriteInstrumentTags(w, run, fragments, bases.size());

    // The status is read before closing, and the close is attempted even after a failed write.
    status = w.status();
    int16_t closed = RXIFClose(&file);
    // A close error is reported only if the writes succeeded; a failed write was already printed
    // by TraceWriter.
    if (status == 0 && closed != 0) {
        std::fprintf(stderr, "make_examples: closing %s: error %d\n", path.c_str(), closed);
        return false;
    }
    if (status == 0) std::printf("%s: %d dyes, %d scans, %zu bases\n", path.c_str(), run.dyes, run.scans, bases.size());
    return status == 0;
}

}  // namespace

// ------------------------------------------------------------ plate documents

struct PlatePlan {
    const char* fileName;
    // Copied as exactly 4 bytes into the header, so it must have at least 4 characters. "p3C "
    // reaches 4 with its trailing space.
    const char* plateCode;  // gives the well count
    int rows, columns;
    const char* assay;
    uint64_t seed;
    // The number of raw data readings. Each reading writes one block per well.
    int readings;  // raw data readings
};

// Wraps a std::string in the document's CString type.
CString Text(const std::string& s) { return CString(s); }

// Row 0 and column 0 give "A1"; row 15 and column 23 give "P24".
std::string WellName(int row, int column) {
    return std::string(1, static_cast<char>('A' + row)) + std::to_string(column + 1);
}

// Fills the header, then adds the items in this order: global settings, plate setup, detectors,
// markers, required dyes, calibration, thermal program, raw data, events. It then saves to
// dir/fileName. Items made with new are passed to the document and not deleted here. The seeded
// rng makes the background and raw values repeat from run to run.
bool WritePlate(const std::string& dir, const PlatePlan& plan) {
    Random rng(plan.seed);
    QDX2FileManager doc;
    PlateHeader& h = doc.Header();
    std::memcpy(h.magic, "QDX2", 4);
    h.versionMajor = 2;
    h.versionMinor = 3;
    // Each of these copies writes 4 bytes with no terminator, so plan.assay must have at least 4
    // characters.
    std::memcpy(h.assayType, plan.assay, 4);
    std::memcpy(h.runType, "Real", 4);
    std::memcpy(h.plateCode, plan.plateCode, 4);
    h.plateRows = static_cast<uint16_t>(plan.rows);
    h.plateColumns = static_cast<uint16_t>(plan.columns);
    // One kEmptyOffset entry per plate row.
    h.offsetTable.assign(static_cast<size_t>(plan.rows), PlateHeader::kEmptyOffset);
    const std::string barcode = "PL384-0042";
    // The barcode is fixed whatever the plan. Its 10 bytes fit the one-byte length.
    h.barcodeLength = static_cast<uint8_t>(barcode.size());
    std::memcpy(h.barcode, barcode.data(), barcode.size());
    std::memcpy(h.instrumentType, "Lume", 4);
    std::memcpy(h.acquisitionStatus, "Done", 4);

    GlobalSettingsRecord settings;
    settings.version = 3;
    settings.comment = Text("Gene expression, 2 targets");
    settings.pcrVolume = 20;
    settings.reference = Text("ROX");
    settings.unitOfMeasure = 1;
    settings.preRead = 1;
    settings.postRead = 1;
    doc.AddItem(GlobalSettingsList::FromSettings(settings));

    std::vector<WellRecord> wells;
    const char* tasks[] = {"Unknown", "Standard", "NTC"};
    for (int row = 0; row < plan.rows; ++row) {
        for (int column = 0; column < plan.columns; ++column) {
            WellRecord well;
            well.row = static_cast<uint16_t>(row);
            well.column = static_cast<uint16_t>(column);
            // Wells whose row plus column is 16 or 33 are left unused. On 16 by 24 that is 16 + 6
            // = 22 wells, so 362 are in use. Unused wells are still added, without a name or
            // tasks.
            well.inUse = (row + column) % 17 == 16 ? 0 : 1;
            if (well.inUse) {
                well.name = "Sample " + WellName(row, column);
                if (column == 0) well.description = "first column: standards";
                for (const char* detector : {"FAM target", "VIC reference"}) {
                    DetectorTaskRecord task;
                    task.detector = detector;
                    // Column 0 is Standard, the last column is NTC, and all others are Unknown.
                    // Both detectors of a well share the task.
                    task.task = tasks[column == 0 ? 1 : (column == plan.columns - 1 ? 2 : 0)];
                    // Standards double down each row block of six: rows 0 to 5 hold 10, 20, 40,
                    // 80, 160 and 320, and row 6 starts again at 10.
                    task.quantity = column == 0 ? static_cast<float>(10 << (row % 6)) : 0.0f;
                    task.use = 1;
                    well.tasks.push_back(task);
                }
            }
            wells.push_back(well);
        }
    }
    doc.AddItem(PlateSetupItem::FromWells(wells));

    std::vector<DetectorRecord> detectors(3);
    const char* names[] = {"FAM target", "VIC reference", "ROX passive"};
    const char* reporters[] = {"FAM", "VIC", "ROX"};
    const uint8_t colors[][3] = {{0x00, 0x80, 0xFF}, {0x20, 0xC0, 0x20}, {0xC0, 0x00, 0x00}};
    for (int d = 0; d < 3; ++d) {
        detectors[d].name = Text(names[d]);
        detectors[d].reporter = Text(reporters[d]);
        detectors[d].quencher = Text(d < 2 ? "NFQ-MGB" : "");
        detectors[d].description = Text(d == 2 ? "passive reference" : "assay detector");
        detectors[d].owner = Text("lab 3");
        std::memcpy(detectors[d].color, colors[d], 3);
        // Each detector's created and modified stamps differ by its index.
        detectors[d].created = 1790000000u + static_cast<uint32_t>(d);
        detectors[d].modified = 1790000500u + static_cast<uint32_t>(d);
        // The thresholds are 0.2, 0.25 and 0.3; only the first detector uses the automatic
        // baseline.
        detectors[d].threshold = 0.2f + 0.05f * static_cast<float>(d);
        detectors[d].autoBaseline = d == 0 ? 1 : 0;
    }
    doc.AddItem(DetectorList::FromRecords(detectors));

    std::vector<MarkerRecord> markers(2);
    markers[0].name = Text("SNP rs334");
    markers[0].alleleX = Text("A");
    markers[0].alleleY = Text("T");
    markers[0].description = Text("sickle cell variant");
    markers[0].cv = 1.5f;
    markers[0].autoCt = 1;
    markers[1].name = Text("SNP rs1800562");
    markers[1].alleleX = Text("G");
    markers[1].alleleY = Text("A");
    markers[1].cv = 2.25f;
    markers[1].cluster = 1;
    doc.AddItem(MarkerList::FromRecords(markers));

    auto* dyes = new RequiredDyesList;
    for (const char* dye : {"FAM", "VIC", "ROX"}) dyes->AddDye(Text(dye));
    doc.AddItem(dyes);

    BackgroundCalibrationRecord background;
    std::memcpy(background.code, "BKGD", 4);
    background.channelCount = 5;
    background.exposureTime = 2048;
    // Every well gets a background entry, unused ones included. Its constant is the well's index
    // in wells.
    for (size_t w = 0; w < wells.size(); ++w) {
        WellBackgroundRecord r;
        r.position[0] = wells[w].row;
        r.position[1] = wells[w].column;
        r.constant = static_cast<uint16_t>(w);
        r.label = WellName(wells[w].row, wells[w].column);
        // Channel c's background is 900 + 40c plus Between(0, 30).
        for (int c = 0; c < 5; ++c) r.spectra.push_back(static_cast<float>(900 + 40 * c + rng.Between(0, 30)));
        background.wells.push_back(r);
    }
    PureDyeCalibrationRecord pureDye;
    std::memcpy(pureDye.code, "PDYE", 4);
    pureDye.channelCount = 5;
    pureDye.exposureTime = 2048;
    for (int d = 0; d < 3; ++d) {
        PureDyeRecord dye;
        dye.position[0] = static_cast<uint16_t>(d);
        dye.label = reporters[d];
        // Dye d has 1.0 in channel d + 1 and 0.05 * c in the others. The first dye's spectrum is
        // 0, 1.0, 0.1, 0.15, 0.2, and channel 0 is always 0.
        for (int c = 0; c < 5; ++c) dye.spectra.push_back(c == d + 1 ? 1.0f : 0.05f * static_cast<float>(c));
        pureDye.dyes.push_back(dye);
    }
    doc.AddItem(CalibrationList::FromRecords(&background, &pureDye));

    const std::string program =
        "Stage 1: 50.0 C, 2:00\nStage 2: 95.0 C, 10:00\nStage 3: 40 cycles of 95.0 C, 0:15 and 60.0 C, 1:00\n";
    // The length passed is the text's size, so no terminating NUL is counted.
    doc.AddItem(new ThermocycleItem(static_cast<uint32_t>(program.size()), program.data()));

    auto* raw = new RawDataItem("RAWa", static_cast<uint16_t>(wells.size()));
    // One block per well, reused for each reading and overwritten before each AddReading.
    std::vector<RawDataItem::Block> blocks(wells.size());
    for (int reading = 0; reading < plan.readings; ++reading) {
        for (size_t w = 0; w < wells.size(); ++w) {
            // Readings are numbered from 1 in values[0].
            blocks[w].values[0] = static_cast<uint16_t>(reading + 1);
            for (int s = 0; s < RawDataItem::kBlockSamples; ++s)
                blocks[w].samples[s] = static_cast<uint32_t>(1000 + 300 * reading + 10 * s + rng.Between(0, 20));
        }
        raw->AddReading(blocks);
    }
    doc.AddItem(raw);

    auto* events = new EventRecordItem("EvVR", 8);
    events->GetLog().AddEntry(new CMNEventEntry(CMNEventEntry::kEventRunStarted, 1790001000u), nullptr);
    events->GetLog().AddEntry(new CMNEventEntry(CMNEventEntry::kEventRunEnded, 1790004600u), nullptr);
    doc.AddItem(events);

    std::string path = dir + "/" + plan.fileName;
    // Returns QDX_OK on success; any other value is the error that is printed.
    int status = doc.SaveDocument(path.c_str());
    if (status != QDX_OK) std::fprintf(stderr, "make_examples: %s: error %d\n", path.c_str(), status);
    return status == QDX_OK;
}

int main(int argc, char** argv) {
    // "--help" or "-h" as the only argument prints the usage to stdout and exits 0. A wrong
    // argument count prints it to stderr and exits 1. A directory named -h cannot be given.
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fprintf(argc == 2 ? stdout : stderr, "usage: make_examples <output directory>\n");
        return argc == 2 ? 0 : 1;
    }
    const RunSpec runs[] = {
        {"run_4dye.fsa", 4, 7000, 4, 0x5EED0001ULL, "Sample-A01", "CE-Unit-07", 2026, 11, 3, 9, 41, false, true},
        {"run_5dye.fsa", 5, 8000, 4, 0x5EED0002ULL, "Sample-B02", "CE-Unit-12", 2026, 11, 5, 14, 3, false, true},
        {"run_le.fsa", 4, 1600, 1, 0x5EED0003ULL, "Sample-C03", "CE-Unit-07", 2026, 12, 1, 8, 15, true, false},
    };
    const PlatePlan plate = {"plate_384.qdx", "p3C ", 16, 24, "AbsQ", 0x5EED0102ULL, 6};
    bool ok = true;
    // WriteRun is placed before && ok so every file is attempted even after an earlier failure; ok
    // && WriteRun would stop at the first one.
    for (const RunSpec& r : runs) ok = WriteRun(argv[1], r) && ok;
    ok = WritePlate(argv[1], plate) && ok;
    for (int dyes : {4, 5}) {
        const std::string path = std::string(argv[1]) + "/fragments_" + std::to_string(dyes) + "dye.fsa";
        const dz::fragment_run::SimulatedRun run = dz::fragment_run::Simulate(dz::fragment_run::ExamplePlan(dyes));
        // The status is scoped to the if. Any nonzero value is printed and marks the whole run as
        // failed.
        if (int16_t status = dz::fragment_run::WriteRun(path, run); status != 0) {
            std::fprintf(stderr, "make_examples: %s: error %d\n", path.c_str(), status);
            ok = false;
        } else {
            std::printf("%s: %d dyes, %d scans, a ladder in dye %d\n", path.c_str(), dyes, run.plan.scans, dyes);
        }
    }
    {
        const std::string path = std::string(argv[1]) + "/qpcr_96.qdx";
        const dz::qpcr_run::RunPlan plan = dz::qpcr_run::ExampleRun();
        if (int status = dz::qpcr_run::WritePlateDocument(path, plan); status != QDX_OK) {
            std::fprintf(stderr, "make_examples: %s: error %d\n", path.c_str(), status);
            ok = false;
        } else {
            std::printf("%s: %zu wells in use, %d cycles\n", path.c_str(), plan.wells.size(), plan.cycles);
        }
    }
    {
        const std::string path = std::string(argv[1]) + "/qpcr_melt_96.qdx";
        const dz::qpcr_melt::MeltRun run = dz::qpcr_melt::ExampleMeltRun();
        if (int status = dz::qpcr_melt::WriteMeltDocument(path, run); status != QDX_OK) {
            std::fprintf(stderr, "make_examples: %s: error %d\n", path.c_str(), status);
            ok = false;
        } else {
            std::printf("%s: %zu wells in use, %d cycles, %zu melt readings\n", path.c_str(), run.plan.wells.size(),
                        run.plan.cycles, run.Temperatures().size());
        }
    }
    {
        const std::string path = std::string(argv[1]) + "/qpcr_study.qdx";
        const dz::qpcr_study::StudyPlan study = dz::qpcr_study::ExampleStudy();
        if (int status = dz::qpcr_study::WriteStudyDocument(path, study); status != QDX_OK) {
            std::fprintf(stderr, "make_examples: %s: error %d\n", path.c_str(), status);
            ok = false;
        } else {
            std::printf("%s: an RQ study of %zu plates\n", path.c_str(), study.plates.size());
        }
    }
    // Both genotype runs are simulated before the loop starts. Each pair gives the file name
    // inside the output directory and the run to write there.
    for (const auto& [name, run] : {std::pair{"plate_96.qdt", dz::qpcr_genotype::ExampleGenotypeRun96()},
                                    std::pair{"genotypes_384.qdx", dz::qpcr_genotype::ExampleGenotypeRun384()}}) {
        const std::string path = std::string(argv[1]) + "/" + name;
        if (int status = dz::qpcr_genotype::WriteGenotypeDocument(path, run); status != QDX_OK) {
            std::fprintf(stderr, "make_examples: %s: error %d\n", path.c_str(), status);
            ok = false;
        } else {
            std::printf("%s: %zu wells in use, %zu markers, pre- and post-read\n", path.c_str(), run.wells.size(),
                        run.markers.size());
        }
    }
    // Exits 1 if any file failed, after trying all of them.
    return ok ? 0 : 1;
}
