// Real-time PCR results: the amplification curves of a plate document (its
// raw readings turned into dye amounts by multicomponenting against the
// document's own calibration) or of an RDML file (its data points), and
// their analysis into baselines, thresholds, Cq values, efficiencies, N0,
// replicate groups and standard curves, with every exclusion named as a
// flag. One engine analyses the curves of both sources; docs/qpcr.md says
// how the raw readings of a plate document are read.
#ifndef DOROVODOZ_QPCR_QPCR_H
#define DOROVODOZ_QPCR_QPCR_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dorovodoz/export.h"
#include "dorovodoz/output/sink.h"
#include "dorovodoz/plate/qdx_document.h"

// ------------------------------------------------------------------ curves

// The flags of a curve, written as words ("no_amplification,poor_fit").
enum QpcrFlags : unsigned {
    kQpcrNoAmplification = 1,     // "no_amplification": no rise above the baseline's noise
    kQpcrNoPlateau = 2,           // "no_plateau": still rising steeply at the last cycle
    kQpcrBaselineError = 4,       // "baseline_error": the baseline range is unusable (too short, past the rise)
    kQpcrUnstableBaseline = 8,    // "unstable_baseline": Cq moves by more than 1 cycle when the baseline moves 5 %
    kQpcrEfficiencyOutlier = 16,  // "efficiency_outlier": left out of its target's mean efficiency
    kQpcrPoorFit = 32,            // "poor_fit": the spectra do not fit the dyes (plate documents)
    kQpcrReplicateOutlier = 64,   // "replicate_outlier": more than 0.5 cycles from its group's median Cq
    kQpcrSaturated = 128,         // "saturated": a channel at the top of its range during the rise
    kQpcrControlAmplified = 256,  // "control_amplified": a control (ntc, nac, ntp) that has a Cq
};
// The flags as comma-separated words in the order above, empty for none.
DOROVODOZ_API std::string QpcrFlagWords(unsigned flags);

// One amplification curve: a well and a target, as its source gives it.
struct DOROVODOZ_API QpcrCurve {
    std::string run;            // the run's id: RDML's run id; a plate's barcode, else its file name
    std::string well;           // "A1"; an RDML react without a plate place: its id
    int row = -1, column = -1;  // the place on the plate, from 0; -1 when unknown
    std::string sample;
    // RDML's words: "unkn", "std", "ntc", "nac", "pos", "ntp", "nrt", "opt";
    // a plate's tasks map to them (Unknown: unkn, Standard: std, NTC: ntc),
    // another task keeps its own word.
    std::string sampleType;
    std::string target;
    std::string dye;
    std::optional<double> quantity;  // a standard's quantity (> 0), as given
    std::vector<double> cycles;      // rising; usually 1, 2, 3, ...
    std::vector<double> fluor;       // one per cycle: Rn for a plate document, the fluorescence for RDML
    unsigned flags = 0;              // what the source found (kQpcrPoorFit, kQpcrSaturated)
    // The detector's own baseline and threshold (plate documents), used when
    // its auto flags are off and the options do not override them.
    bool storedBaseline = false;
    int baselineStart = 0, baselineEnd = 0;  // cycles, inclusive
    bool storedThreshold = false;
    double threshold = 0;
    // A data point excluded by the source (RDML "excl"), with its reason.
    std::string excluded;
};

// The curves of one input, from either source.
struct DOROVODOZ_API QpcrData {
    std::string source;              // "plate" or "rdml"
    std::vector<QpcrCurve> curves;   // in the source's order: run, then well row by row, then target
    std::vector<std::string> notes;  // what the source said that is no failure
};

// ---------------------------------------------------------------- analysis

struct DOROVODOZ_API QpcrOptions {
    // --baseline: stored (the detector's range unless its auto flag is set;
    // automatic for RDML), auto, or the range baselineStart-baselineEnd.
    enum class Baseline { Stored, Auto, Range } baseline = Baseline::Stored;
    int baselineStart = 0, baselineEnd = 0;
    // --threshold: stored (the detector's unless its auto flag is set;
    // automatic for RDML), auto, or thresholdValue.
    enum class Threshold { Stored, Auto, Value } threshold = Threshold::Stored;
    double thresholdValue = 0;
};

// What the analysis found for one curve.
struct DOROVODOZ_API QpcrWell {
    // The curve it comes from (QpcrData::curves[curve]), and its identity.
    size_t curve = 0;
    std::string run, well, sample, sampleType, target, dye;
    std::optional<double> quantity;
    std::optional<double> cq;                // fractional cycle; none: undetermined
    std::optional<double> efficiency;        // amplification factor per cycle (2.0: doubling), from its own window
    std::optional<double> n0;                // threshold / E^Cq, E the target's mean efficiency
    int baselineStart = 0, baselineEnd = 0;  // the baseline used, cycles inclusive
    double threshold = 0;                    // the threshold used
    std::optional<double> quantityEstimate;  // from the run's standard curve of the target
    std::optional<double> cqMean, cqSd;      // of its replicate group (sample and target in the run)
    int windowStart = 0, windowEnd = 0;      // the window of linearity, cycles inclusive; 0: none
    unsigned flags = 0;
    std::vector<double> cycles, fluor;  // as the curve gave them
    std::vector<double> corrected;      // fluor less the baseline: ΔRn for a plate document
};

// The standard curve of a target in a run: Cq = slope · log10(quantity) +
// intercept, over the standards that have a Cq.
struct DOROVODOZ_API QpcrStandardCurve {
    std::string run, target;
    int points = 0;
    double slope = 0, intercept = 0, r2 = 0;
    double efficiency = 0;         // 10^(-1/slope): 2.0 for perfect doubling
    double efficiencyPercent = 0;  // (efficiency - 1) · 100
};

// What the analysis settled per target in a run.
struct DOROVODOZ_API QpcrTarget {
    std::string run, target, dye;
    double threshold = 0;
    bool thresholdAuto = false;
    std::optional<double> meanEfficiency;  // outliers left out
    int wells = 0, amplified = 0;
};

struct DOROVODOZ_API QpcrResult {
    bool ok = false;
    std::string failure;                       // when not ok, in plain words
    std::string source;                        // "plate" or "rdml"
    std::vector<QpcrWell> wells;               // one per curve, in the curves' order
    std::vector<QpcrTarget> targets;           // per run and target, in order of first appearance
    std::vector<QpcrStandardCurve> standards;  // per run and target that has one
    std::vector<std::string> notes;
};

// Analyses the curves: per curve its baseline and corrected curve, then per
// run and target the threshold, then per curve its Cq, window of linearity
// and efficiency, then per target the mean efficiency and per curve N0,
// then the replicate groups, the standard curves and the quantities.
DOROVODOZ_API QpcrResult AnalyseQpcr(const QpcrData& data, const QpcrOptions& options = QpcrOptions());

// ----------------------------------------------------------------- sources

// The readings of a plate document, multicomponented: per well and
// amplification cycle the raw samples of the calibration's channels, the
// dye amounts and each dye's amount relative to the passive reference.
// Arrays are flat, well-major: [well][cycle][channel or dye].
struct DOROVODOZ_API PlateAmplification {
    int wells = 0;                     // the plate's wells, row by row
    int cycles = 0;                    // amplification readings per well
    int channels = 0;                  // the calibration's channel count C
    int stage = 0;                     // the stage of the thermal program the readings belong to
    std::vector<std::string> dyes;     // the pure-dye spectra's names, in the calibration's order
    std::string passiveReference;      // "ROX"; empty: none, Rn is the amount itself
    std::vector<double> cycleNumbers;  // one per cycle, rising
    std::vector<double> raw;           // wells × cycles × channels, as read
    std::vector<double> amounts;       // wells × cycles × dyes, the background removed
    std::vector<double> rn;            // wells × cycles × dyes
    std::vector<unsigned> wellFlags;   // per well: kQpcrPoorFit, kQpcrSaturated
    std::vector<bool> read;            // per well: a position of the readings holds it
};

// Multicomponents a loaded document. 0, or -1 with *failure in words that
// name what is missing or wrong: "no raw readings: a template", no
// calibration, a dye matrix that is singular or badly conditioned, channel
// counts that differ between items, a reporter missing from the pure-dye
// spectra.
DOROVODOZ_API int ReadPlateAmplification(const QDX2FileManager& doc, PlateAmplification* amplification,
                                         std::string* failure);

// The curves of a plate document: one per used well and detector task, its
// fluorescence the reporter's Rn, with the detector's stored baseline and
// threshold unless its auto flags are set. 0, or -1 with *failure (the
// document's own failures in LoadPlateDocument's words).
DOROVODOZ_API int ReadPlateQpcr(const char* path, QpcrData* data, std::string* failure);
DOROVODOZ_API int ReadPlateQpcr(const QDX2FileManager& doc, const std::string& name, QpcrData* data,
                                std::string* failure);

// Whether a file is an RDML file: a zip archive whose central directory
// names rdml_data.xml, or XML whose root element is rdml. A zip that holds
// no rdml_data.xml is not. With a path, the file is probed as
// ProbeFileKind probes it (a file that cannot be read is not); without
// one, leading holds the file's bytes (the XML's beginning suffices).
DOROVODOZ_API bool LooksLikeRdml(const std::string& leading, const char* path);

// The curves of every run of an RDML file (RDML 1.0 to 1.4, a zip archive
// or its XML alone) that has amplification data points: one per react and
// data element, its cycles and fluorescence from "adp", its target's dye,
// its sample's type and quantity. A document type declaration or an
// external entity is refused, and so is a file whose XML would expand
// beyond a bound. 0, or -1 with *failure in plain words (missing or
// repeated cycles, text where a number belongs, a run without data).
DOROVODOZ_API int ReadRdmlQpcr(const char* path, QpcrData* data, std::string* failure);
DOROVODOZ_API int ReadRdmlQpcrBytes(const std::string& bytes, QpcrData* data, std::string* failure);

// ----------------------------------------------------------------- outputs

// BASE.cq.tsv: a header, then one row per well and target: run well sample
// sample_type target dye quantity cq efficiency n0 baseline_start
// baseline_end threshold quantity_estimate cq_mean cq_sd flags. Empty cells
// are empty, never "nan".
DOROVODOZ_API void WriteCqTable(const QpcrResult& result, COutputSink& out);
// BASE.curves.tsv: run well target cycle fluor corrected.
DOROVODOZ_API void WriteCurveTable(const QpcrResult& result, COutputSink& out);
// BASE.stdcurve.tsv: run target points slope intercept r2 efficiency
// efficiency_percent.
DOROVODOZ_API void WriteStandardCurveTable(const QpcrResult& result, COutputSink& out);
// The results as one JSON object (wells, targets, standards), for the
// "qpcr" member of the JSON export.
DOROVODOZ_API std::string QpcrJson(const QpcrResult& result);

// ---------------------------------------------------------------- RDML

struct RdmlReactData;  // dorovodoz/exchange/rdml.h

// The data of the reacts of a plate document's RDML export, from the
// analysis of its one run: per well and target its data points (cycle, Rn
// as read, not baseline corrected), its Cq, its N0 and the target's mean
// efficiency (the one N0 is computed with, so that N0 · ampEff^cq is the
// threshold), and its flags as words: those that make its results unfit to
// use as the exclusion, the others as a note. A curve whose well is no
// plate place ("A1") is left out, said in one remark.
DOROVODOZ_API std::vector<RdmlReactData> QpcrRdmlData(const QpcrResult& result,
                                                      std::vector<std::string>* remarks = nullptr);

#endif
