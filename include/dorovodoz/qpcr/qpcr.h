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
    // The run's id: RDML's run id; a plate's barcode, else its file name;
    // for each plate of an RQ study, its barcode, else its path's file name,
    // else "plate N".
    std::string run;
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

// One melt (dissociation) curve: a well and a target's fluorescence as the
// temperature rises.
struct DOROVODOZ_API QpcrMeltCurve {
    std::string run, well;      // as for QpcrCurve
    int row = -1, column = -1;  // the place on the plate, from 0; -1 when unknown
    std::string sample, sampleType, target, dye;
    std::optional<double> expectedTm;  // the target's expected melting temperature, °C, when the source gives one
    std::vector<double> temperatures;  // °C, in the source's order
    std::vector<double> fluor;         // one per temperature: the reporter's amount, or RDML's fluorescence
};

// The curves of one input, from either source.
struct DOROVODOZ_API QpcrData {
    std::string source;                // "plate" or "rdml"
    std::vector<QpcrCurve> curves;     // in the source's order: run, then well row by row, then target
    std::vector<QpcrMeltCurve> melts;  // in the same order
    // What the source names for relative quantification: the reference
    // targets (a plate's endogenous control, RDML's targets of type "ref")
    // and the calibrator sample (a plate's); empty when it names none.
    std::vector<std::string> referenceTargets;
    std::string calibrator;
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

// -------------------------------------------------------------------- melt

// The flags of a melt curve, written as words ("several_products,primer_dimer").
enum QpcrMeltFlags : unsigned {
    kMeltSeveralProducts = 1,   // "several_products": a second peak holds at least 10 % of the area
    kMeltPrimerDimer = 2,       // "primer_dimer": a peak below 78 °C (but within 1 °C of an expected Tm below it)
    kMeltNoMelt = 4,            // "no_melt": no peak
    kMeltUnexpectedTm = 8,      // "unexpected_tm": the main peak more than 1 °C from the expected Tm
    kMeltBadTemperatures = 16,  // "bad_temperatures": temperatures repeat or fall by more than 1 °C; not analysed
    kMeltTooFewPoints = 32,     // "too_few_points": too few temperatures to analyse
};
// The flags as comma-separated words in the order above, empty for none.
DOROVODOZ_API std::string QpcrMeltFlagWords(unsigned flags);

struct DOROVODOZ_API QpcrMeltOptions {
    double smoothing = 2.5;      // the width of the smoothing window, °C (its weights' full width at half maximum)
    double minimumShare = 0.02;  // peaks holding less of the total peak area are dropped
};

// A peak of the negative derivative −dF/dT.
struct DOROVODOZ_API QpcrMeltPeak {
    double tm = 0;      // its temperature, °C, interpolated between the points
    double height = 0;  // above the background, fluorescence per °C
    double width = 0;   // at half height, °C
    double share = 0;   // of the area of the peaks kept, 0 to 1
};

// What the melt analysis found for one melt curve.
struct DOROVODOZ_API QpcrMeltWell {
    size_t curve = 0;  // QpcrData::melts[curve]
    std::string run, well, sample, sampleType, target, dye;
    std::optional<double> expectedTm;
    std::vector<QpcrMeltPeak> peaks;  // the tallest first (the main peak), then by falling height
    unsigned flags = 0;
    std::vector<double> temperatures;  // as analysed: rising
    std::vector<double> fluor;         // as read, in the order of temperatures
    std::vector<double> derivative;    // −dF/dT per °C of the smoothed curve, the background removed
};

struct DOROVODOZ_API QpcrMeltResult {
    bool ok = false;
    std::string failure;              // when not ok, in plain words: no melt curves at all
    std::string source;               // "plate" or "rdml"
    std::vector<QpcrMeltWell> wells;  // one per melt curve, in the curves' order
    std::vector<std::string> notes;
};

// Analyses every melt curve: smoothing, the derivative, its background,
// its peaks and their flags.
DOROVODOZ_API QpcrMeltResult AnalyseMelt(const QpcrData& data, const QpcrMeltOptions& options = QpcrMeltOptions());

// ------------------------------------------------- relative quantification

// The flags of a relative quantity, written as words. Any of them leaves
// the quantity empty.
enum QpcrRqFlags : unsigned {
    kRqNoCq = 1,                   // "no_cq": the target has no Cq in the sample
    kRqNoReference = 2,            // "no_reference": no reference target named, or none read in the sample
    kRqReferenceUndetermined = 4,  // "reference_undetermined": a reference has no Cq in the sample
    kRqNoCalibrator = 8,           // "no_calibrator": no calibrator named, or it lacks the target's or a reference's Cq
    kRqNoEfficiency = 16,          // "no_efficiency": the target or a reference has no mean efficiency
};
DOROVODOZ_API std::string QpcrRqFlagWords(unsigned flags);

struct DOROVODOZ_API QpcrRqOptions {
    std::vector<std::string> references;  // the reference targets; empty: those the source names
    std::string calibrator;               // the calibrator sample; empty: the one the source names
    std::optional<double> efficiency;     // one efficiency for every target (2: 2^−ΔΔCq); none: each target's mean
};

// The relative quantity of a target in a sample.
struct DOROVODOZ_API QpcrRqRow {
    std::string sample, target;
    std::string reference;                    // the reference targets used, comma-separated
    std::string calibrator;                   // the calibrator sample
    std::optional<double> efficiency;         // the target's efficiency used
    std::optional<double> dcq;                // the target's mean Cq less the references' mean Cq
    std::optional<double> ddcq;               // dcq less the calibrator's dcq
    std::optional<double> rq, rqLow, rqHigh;  // the quantity and its 95 % interval
    int replicates = 0;                       // the target's Cq values in the sample
    unsigned flags = 0;
};

struct DOROVODOZ_API QpcrRqResult {
    bool ok = false;
    std::string failure;  // when not ok, in plain words
    std::vector<std::string> references;
    std::string calibrator;
    std::vector<QpcrRqRow> rows;  // per sample and target that is no reference, in order of first appearance
    std::vector<std::string> notes;
};

// The relative quantities of the analysed curves, grouped by sample and
// target across all runs of the input.
DOROVODOZ_API QpcrRqResult RelativeQuantities(const QpcrData& data, const QpcrResult& result,
                                              const QpcrRqOptions& options = QpcrRqOptions());

// --------------------------------------------------------------- genotypes

// The end-point reads of an allelic discrimination plate, per marker: each
// well that takes part in it (its detector tasks name both of the marker's
// detectors) with its two normalised signals. docs/qpcr.md says how the
// reads, the markers and the stored calls are read.

// The flags of a genotype call, written as words ("disagrees,poor_fit").
enum QpcrGenotypeFlags : unsigned {
    kGenotypeDisagrees = 1,         // "disagrees": the stored call differs from ours
    kGenotypeFarFromCluster = 2,    // "far_from_cluster": beyond the robust spread of every cluster
    kGenotypeLowConfidence = 4,     // "low_confidence": its confidence is below the minimum
    kGenotypeNoPreRead = 8,         // "no_pre_read": the post-read alone (the document has no pre-read)
    kGenotypePoorFit = 16,          // "poor_fit": the spectra do not fit the dyes
    kGenotypeSaturated = 32,        // "saturated": a channel at the top of its range
    kGenotypeNtcAmplified = 64,     // "ntc_amplified": an NTC well that is not close to the origin
    kGenotypeSingleDetector = 128,  // "single_detector": the well names only one of the marker's detectors; not called
};
DOROVODOZ_API std::string QpcrGenotypeFlagWords(unsigned flags);

// What a well is called.
enum class QpcrGenotypeCall {
    None,             // nothing stored (stored calls only)
    XX,               // homozygous for allele X: written "X/X" with the allele's name ("A/A")
    XY,               // heterozygous: "X/Y" ("A/G")
    YY,               // homozygous for allele Y: "Y/Y" ("G/G")
    Undetermined,     // "undetermined"
    NoAmplification,  // "no_amplification"
    Ntc,              // "ntc"
    Other,            // a stored code this library does not know: "code N"
};

// A marker of the plate and the detectors that read its alleles.
struct DOROVODOZ_API QpcrGenotypeMarker {
    std::string name;              // "MRKN"
    std::string alleleX, alleleY;  // "ALLX", "ALLY"
    std::string dyeX, dyeY;        // the reporters of the detectors named alleleX and alleleY
    std::string failure;           // when the marker cannot be called (a detector or dye missing), in words
    // Set by the calling: the origin and noise level the NTCs gave (or the
    // stand-in used without NTCs), and the wells per call.
    double originX = 0, originY = 0, noise = 0;
    int wells = 0, xx = 0, xy = 0, yy = 0, undetermined = 0, noAmplification = 0, ntc = 0;
};

// One well of a marker.
struct DOROVODOZ_API QpcrGenotypeWell {
    std::string run, well;           // as for QpcrCurve
    int row = -1, column = -1;       // the place on the plate, from 0
    std::string sample, sampleType;  // the well's name; the task in RDML's words ("unkn", "ntc", ...)
    size_t marker = 0;               // QpcrGenotypeData::markers[marker]
    // The signals: per allele, the reporter over the passive reference at
    // the post-read less the same at the pre-read. None: not read.
    std::optional<double> x, y;
    unsigned flags =
        0;  // what the reading found: kGenotypePoorFit, kGenotypeSaturated, kGenotypeNoPreRead, kGenotypeSingleDetector
    // The call stored with the document ("ADPl"), and its confidence.
    QpcrGenotypeCall storedCall = QpcrGenotypeCall::None;
    int storedCode = 0;  // the stored code as read, for Other
    std::optional<double> storedConfidence;
    // Set by the calling.
    QpcrGenotypeCall call = QpcrGenotypeCall::Undetermined;
    std::optional<double> confidence;  // 0 to 1; none for ntc and no_amplification
};

// What a plate document holds for genotyping.
struct DOROVODOZ_API QpcrGenotypeData {
    std::string run;  // as for QpcrCurve
    std::vector<QpcrGenotypeMarker> markers;
    std::vector<QpcrGenotypeWell> wells;  // by marker in the markers' order, then row by row
    std::vector<std::string> notes;       // what the source said that is no failure
};

struct DOROVODOZ_API QpcrGenotypeOptions {
    double minConfidence = 0.95;  // --min-confidence: calls below it become undetermined
};

struct DOROVODOZ_API QpcrGenotypeResult {
    bool ok = false;
    std::string failure;    // when not ok, in plain words
    QpcrGenotypeData data;  // the data with the calls, the markers with their counts
    std::vector<std::string> notes;
};

// The end-point reads of a plate document with markers: the pre-read (the
// first reading, when "PRER" is 1) and the post-read (the last reading,
// when "POSR" is 1) multicomponented against the document's calibration;
// the markers; the calls stored in "ADPl". A document without markers or
// without a post-read fails; so does one whose calibration cannot be used.
// A marker whose detectors or dyes are missing is kept with its failure,
// and its wells are left out. 0, or -1 with *failure.
DOROVODOZ_API int ReadPlateGenotypes(const char* path, QpcrGenotypeData* data, std::string* failure);
DOROVODOZ_API int ReadPlateGenotypes(const QDX2FileManager& doc, const std::string& name, QpcrGenotypeData* data,
                                     std::string* failure);

// Calls every marker's wells: the NTCs set the origin and the noise; wells
// close to the origin are no_amplification; the rest are clustered by
// angle and magnitude into X/X, X/Y and Y/Y (any of which may be missing),
// each call with its confidence; calls below the minimum confidence, and
// wells beyond the robust spread of every cluster, are undetermined. The
// stored calls are compared with ours.
DOROVODOZ_API QpcrGenotypeResult CallGenotypes(const QpcrGenotypeData& data,
                                               const QpcrGenotypeOptions& options = QpcrGenotypeOptions());

// A call as written: "A/G" with the marker's allele names, "undetermined",
// "no_amplification", "ntc", "code N"; empty for None.
DOROVODOZ_API std::string QpcrGenotypeCallWords(QpcrGenotypeCall call, const QpcrGenotypeMarker& marker,
                                                int storedCode = 0);

// BASE.genotypes.tsv: well sample marker allele_x allele_y x y call
// confidence stored_call flags, one row per well of a marker.
DOROVODOZ_API void WriteGenotypeTable(const QpcrGenotypeResult& result, COutputSink& out);
// The calls as one JSON object (markers, wells), for the "genotypes"
// member of the JSON export.
DOROVODOZ_API std::string QpcrGenotypeJson(const QpcrGenotypeResult& result);

// ----------------------------------------------------------------- sources

// The readings of a plate document, multicomponented: per well and
// amplification cycle the raw samples of the calibration's channels, the
// dye amounts and each dye's amount relative to the passive reference; per
// well and melt reading the dye amounts.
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
    // The melt stage's readings, in the file's order: none when no reading
    // carries a temperature. A document with only melt readings has no
    // amplification cycles (cycles 0, stage 0).
    int meltStage = 0;                     // the stage the melt readings belong to
    int meltReadings = 0;                  // melt readings per well
    std::vector<double> meltTemperatures;  // one per melt reading, °C, as stored (repeats and falls kept)
    std::vector<double> meltAmounts;       // wells × meltReadings × dyes, the background removed
    std::vector<unsigned> meltWellFlags;   // per well: kQpcrPoorFit, kQpcrSaturated over the melt readings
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
// threshold unless its auto flags are set; the melt curves of its melt
// stage, the reporter's amount at each temperature; the endogenous control
// and calibrator it names. An RQ study gives the curves of each of its
// plates as a run. 0, or -1 with *failure (the document's own failures in
// LoadPlateDocument's words).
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

// BASE.melt.tsv: run well sample target peak tm height width share flags,
// one row per peak (peak 1 the main one); a curve without a peak has one
// row with empty peak cells.
DOROVODOZ_API void WriteMeltTable(const QpcrMeltResult& result, COutputSink& out);
// BASE.meltcurves.tsv: run well target temperature fluor derivative.
DOROVODOZ_API void WriteMeltCurveTable(const QpcrMeltResult& result, COutputSink& out);
// The melt results as one JSON object, for the "melt" member of "qpcr".
DOROVODOZ_API std::string QpcrMeltJson(const QpcrMeltResult& result);
// BASE.rq.tsv: sample target reference calibrator efficiency dcq ddcq rq
// rq_low rq_high flags.
DOROVODOZ_API void WriteRqTable(const QpcrRqResult& result, COutputSink& out);
// The relative quantities as one JSON object, for the "rq" member of "qpcr".
DOROVODOZ_API std::string QpcrRqJson(const QpcrRqResult& result);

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
// The same with the melt analysis: per well and target with a melt curve,
// its melt data points (temperature and fluorescence as read) and its main
// peak's Tm as the melting temperature, on the data of its amplification
// curve or on data of its own. Either result may be null; a result that is
// not ok gives nothing.
DOROVODOZ_API std::vector<RdmlReactData> QpcrRdmlData(const QpcrResult* result, const QpcrMeltResult* melt,
                                                      std::vector<std::string>* remarks = nullptr);

#endif
