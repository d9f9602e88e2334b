// Fragment analysis of trace files: the peaks of every dye, the size
// standard's ladder matched to the peaks of its dye, every peak's size in
// base pairs from the matched ladder, and allele calls against a panel of
// bins. Sizes are given only where the ladder was found; a file whose ladder
// is mostly missing fails its sizing instead of getting guessed sizes.
#ifndef DOROVODOZ_SIZING_SIZING_H
#define DOROVODOZ_SIZING_SIZING_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dorovodoz/dump/tag_selection.h"
#include "dorovodoz/export.h"
#include "dorovodoz/output/sink.h"

// One dye's signal as the peak finder takes it.
struct DOROVODOZ_API DyeSignal {
    int dye = 0;            // 1 to 5 (5: DATA 105 or 205)
    std::string name;       // DyeN of the dye as UTF-8, or empty
    bool analysed = false;  // DATA 9-12 or 205; raw channels get their baseline removed first
    std::vector<int16_t> samples;
};

struct DOROVODOZ_API PeakOptions {
    double minHeight = 50;      // a peak is at least this tall (above the baseline)...
    double minFraction = 0.02;  // ...and at least this fraction of its channel's tallest peak
    double pullUpRatio = 5;     // a peak at the same scan in another dye this many times taller: pull-up
    double pullUpScans = 1.5;   // "the same scan": this many scans apart at most
};

// The words of the flags, in the peak table's order.
enum PeakFlags : unsigned {
    kPeakSaturated = 1,      // "saturated": at the channel's ceiling, or flat-topped
    kPeakPullUp = 2,         // "pull_up": bleed-through of a much taller peak of another dye
    kPeakBroad = 4,          // "broad": much wider at half height than its channel's usual peak
    kPeakOutsideLadder = 8,  // "outside_ladder": outside the matched ladder's range, so unsized
};
// The flags as comma-separated words ("saturated,pull_up"), empty for none.
DOROVODOZ_API std::string PeakFlagWords(unsigned flags);

struct DOROVODOZ_API FragmentPeak {
    int dye = 0;
    double scan = 0;    // the top, to a fraction of a scan (parabola through the top three points)
    double height = 0;  // above the baseline
    double area = 0;    // between the peak's two valleys, above the baseline
    double width = 0;   // full width at half height, in scans
    unsigned flags = 0;
    bool sized = false;
    double sizeBp = 0;     // with sized
    int ladderIndex = -1;  // a matched peak of the standard's dye: its fragment (only when sized)
};

// Finds the peaks of each signal (lightly smoothed; local maxima above the
// thresholds) and flags them, pull-ups across the dyes included. Peaks are
// ordered by dye, then scan.
DOROVODOZ_API std::vector<FragmentPeak> FindPeaks(const std::vector<DyeSignal>& signals,
                                                  const PeakOptions& options = PeakOptions());

struct DOROVODOZ_API SizeStandard {
    std::string name;
    std::vector<double> fragments;  // lengths in bp, rising
};
// The standards built in: "ladder500-16", "ladder600-36", "ladder1200-68".
DOROVODOZ_API std::vector<std::string> SizeStandardNames();
// A built-in standard by name, in any case ("LADDER500-16"), given its own
// name; false when there is none of that name.
DOROVODOZ_API bool FindSizeStandard(const std::string& name, SizeStandard* standard);
// A user's standard: one length per line, blank lines and '#' comments
// allowed. The lengths must be positive numbers, rising, at least 4 and at
// most 200. False, with *failure naming the line, when they are not. The
// name is left empty (a sizing calls it "custom").
DOROVODOZ_API bool ParseSizeStandard(std::string_view text, SizeStandard* standard, std::string* failure);
// The same from a file (its name becomes the standard's name).
DOROVODOZ_API bool ReadSizeStandard(const std::string& path, SizeStandard* standard, std::string* failure);
// A built-in standard's name, else a file of lengths. When neither is
// there, *failure lists the names built in.
DOROVODOZ_API bool LoadSizeStandard(const std::string& nameOrPath, SizeStandard* standard, std::string* failure);

enum class SizingMethod { LocalSouthern, Cubic };
// "local_southern" or "cubic".
DOROVODOZ_API const char* SizingMethodName(SizingMethod method);

struct DOROVODOZ_API SizingOptions {
    SizeStandard standard;  // empty: ladder500-16
    int standardDye = 0;    // 0: the last dye the file has
    SizingMethod method = SizingMethod::LocalSouthern;
    PeakOptions peaks;
    double minMatched = 0.75;  // of the ladder's fragments inside the run's range
    double minQuality = 0.5;   // sizing quality floor, 0 to 1
};

// A ladder fragment matched to a peak of the standard's dye.
struct DOROVODOZ_API LadderMatch {
    int fragment = 0;  // index into the standard
    double bp = 0;
    int peak = 0;  // index into SizingResult::peaks
    double scan = 0;
};

struct DOROVODOZ_API SizingResult {
    bool ok = false;
    // When not ok: "9 of 16 ladder fragments found" (fewer than minMatched of
    // the fragments inside the run, or fewer than 4), "sizing quality 0.31 is
    // below 0.50" (with as many decimals as tell the two apart), "no dye 5
    // for the size standard", "no dye signals", or what is wrong with the
    // standard.
    std::string failure;
    std::string standardName;
    int standardDye = 0;
    SizingMethod method = SizingMethod::LocalSouthern;
    int fragments = 0;  // in the standard
    int matched = 0;    // fragments matched to a peak (also when sizing failed: how much was found)
    int inRange = 0;    // fragments expected inside the run (the ladder's curve, extended to the run's ends)
    // 0 to 1, from the residuals of a smooth fit through the matches: 1 / (1
    // + r^2), r the root mean square (bp) of each inner match's distance
    // from the Local Southern curve through the others; 0.5 at 1 bp.
    double quality = 0;
    std::vector<LadderMatch> matches;  // rising in scan and length; empty when not ok
    std::vector<FragmentPeak> peaks;   // every dye's peaks; sized, and the ladder's marked, only when ok
    std::vector<DyeSignal> signals;    // what the peaks were found in (names included)

    // "14 of 16".
    std::string MatchedText() const;
    // The size of a scan position in bp; false outside the matched ladder's
    // range or when sizing failed.
    bool SizeAt(double scan, double* bp) const;
};

// Sizes the peaks of signals with the options: finds the peaks, matches the
// standard's dye to the ladder, sizes the peaks of every dye and flags those
// outside the ladder's range.
DOROVODOZ_API SizingResult SizeSignals(std::vector<DyeSignal> signals, const SizingOptions& options = SizingOptions());

// The dye signals of a trace file, named by DyeN: for each dye its analysed
// channel (DATA 9-12, 205) when the file has it, else its raw one (1-4,
// 105). 0, or the trace layer's status with *failure in plain words (also
// when a channel's entry cannot be read).
DOROVODOZ_API int ReadDyeSignals(const char* path, std::vector<DyeSignal>* signals, std::string* failure,
                                 const TagSelection* selection = nullptr);

// A peak of the instrument's own results stored in the file: the size
// standard's peaks (SdPk) and the peak records (PEAK), beside our size of
// the same scan.
struct DOROVODOZ_API StoredPeak {
    std::string source;  // "SdPk" or "PEAK"
    int dye = 0;         // SdPk: its number; PEAK: 0
    double scan = 0;
    double storedBp = 0;
    bool sized = false;  // our size of the scan, when the scan is inside the ladder
    double sizeBp = 0;
};
DOROVODOZ_API std::vector<StoredPeak> ReadStoredPeaks(const char* path, const SizingResult& sizing);

// The peak table: a header line and one row per peak (dye, dye_name, scan,
// size_bp, height, area, width, ladder_bp, flags), tab-separated.
DOROVODOZ_API void WritePeakTable(const SizingResult& sizing, COutputSink& out);
// The sizing as one JSON object (standard, dye, method, matched, quality,
// the ladder matches and the stored peaks), for the JSON export.
DOROVODOZ_API std::string SizingJson(const SizingResult& sizing, const std::vector<StoredPeak>& stored);

// A bin of a marker panel: an allele of a marker in one dye.
struct DOROVODOZ_API AlleleBin {
    std::string marker;
    int dye = 0;
    std::string allele;
    double minBp = 0, maxBp = 0;
};
// A tab-separated panel with a header row naming the columns marker, dye,
// allele, min_bp and max_bp (in any order). False, with *failure naming
// the line and column, when a row does not read.
DOROVODOZ_API bool ParseBinPanel(std::string_view text, std::vector<AlleleBin>* bins, std::string* failure);
DOROVODOZ_API bool ReadBinPanel(const std::string& path, std::vector<AlleleBin>* bins, std::string* failure);

struct DOROVODOZ_API AlleleCall {
    std::string marker;
    int dye = 0;
    bool called = false;  // false: no peak in the marker's range
    std::string allele;   // the bin holding the peak, empty when none does ("off-ladder")
    double sizeBp = 0, scan = 0, height = 0;
    bool offLadder = false;
    bool homozygous = false;
};
// Per marker, in the panel's order: the tallest sized peak of its dye inside
// the marker's overall range, and a second when it is at least
// secondFraction of the tallest's height, the two in order of size; a
// marker without such a peak gets one call, not called. Pull-ups and the
// ladder's own peaks are no alleles.
DOROVODOZ_API std::vector<AlleleCall> CallAlleles(const SizingResult& sizing, const std::vector<AlleleBin>& bins,
                                                  double secondFraction = 0.3);
// The allele table: marker, dye, allele, size_bp, height, scan, flags
// ("off-ladder", "homozygous", or "no_peak" for a marker without a call).
DOROVODOZ_API void WriteAlleleTable(const std::vector<AlleleCall>& calls, COutputSink& out);

#endif
