// A simulated real-time PCR run and its truth, shared by the example
// generator, the qPCR tests and the qPCR benchmark: a 96-well plate with a
// six-point tenfold standard series in triplicate, unknowns and NTCs, each
// well read for a target (FAM) and a reference (VIC) beside the passive
// reference ROX. Every curve grows by one known efficiency from a known N0
// until it saturates sharply near its plateau, so that its Cq at any
// threshold below the plateau is known exactly. Then the run as a plate
// document, written with the library's own writing side: the dyes' spectra
// over the instrument's channels, each well's background, and raw readings
// of background + the dyes' amounts times their spectra + noise. Other runs
// (qpcr_melt.h) write their documents the same way with parts of their own:
// detectors, thermal program, a melt stage.
#ifndef DOROVODOZ_EXAMPLES_QPCR_RUN_H
#define DOROVODOZ_EXAMPLES_QPCR_RUN_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dorovodoz/plate/qdx_document.h"
#include "fragment_run.h"  // Random

namespace dz::qpcr_run {

using Random = dz::fragment_run::Random;

// The product of a reaction: N0 · E^cycle in its exponential phase, bending
// sharply onto its plateau: P = N0 E^c / (1 + (N0 E^c / plateau)^k)^(1/k).
// With a large sharpness k the growth keeps its one efficiency up to close
// to the plateau.
struct Amplification {
    double n0 = 0;            // copies at cycle 0; 0: no amplification
    double efficiency = 1.9;  // the amplification factor per cycle (2: doubling)
    double plateau = 8e12;    // copies at the plateau
    double sharpness = 6;     // k

    double Product(double cycle) const {
        if (n0 <= 0) return 0;
        const double grown = n0 * std::pow(efficiency, cycle);
        return grown / std::pow(1 + std::pow(grown / plateau, sharpness), 1 / sharpness);
    }
};

// One target read in a well.
struct TargetPlan {
    std::string target;  // the detector's name
    std::string dye;     // its reporter
    Amplification amplification;
};

// One well.
struct WellPlan {
    int row = 0, column = 0;  // from 0
    std::string sample;
    std::string description;  // the well's description, when any
    std::string task;         // "Standard", "Unknown" or "NTC"
    double quantity = 0;      // a standard's copies
    std::vector<TargetPlan> targets;
    double rox = 1.0;         // the passive reference's amount, relative (pipetting varies it)
    bool saturating = false;  // its reporter channel reaches the top of its range
    bool failing = false;     // an inhibited reaction: nothing amplifies
};

struct RunPlan {
    int rows = 8, columns = 12;
    int cycles = 40;
    uint64_t seed = 29;
    std::string barcode = "QPCR-0001";
    std::string passiveReference = "ROX";
    // The detectors: target (FAM) and reference (VIC), their efficiencies,
    // and the stored baseline (cycles) and threshold (ΔRn).
    std::string target = "GeneX", targetDye = "FAM";
    std::string reference = "RefGene", referenceDye = "VIC";
    double targetEfficiency = 1.92, referenceEfficiency = 1.96;
    int baselineStart = 3, baselineEnd = 10;
    double threshold = 0.2;
    // Rn per copy: a reporter's amount per copy of product over ROX's. The
    // top standard crosses the threshold near cycle 17, the lowest near 35,
    // and the plateau lies near 2.4.
    double rnPerCopy = 3e-13;
    double rnNoise = 0.002;  // standard deviation of Rn around the curve
    std::vector<WellPlan> wells;
};

// The example's plan: standards of 10^7 down to 10^2 copies in triplicate
// (rows A-C, columns 1-6), eight unknowns in triplicate (rows D-F, columns
// 1-6, then row A, columns 7-12), three NTCs (G1-G3), one saturating well
// (G4) and one that fails (G5); the reference amplifies from a like amount
// in every well but the NTCs and the failing one.
inline RunPlan ExampleRun() {
    RunPlan plan;
    Random rng(plan.seed);
    auto well = [&](int row, int column, std::string sample, std::string task, double copies) {
        WellPlan w;
        w.row = row;
        w.column = column;
        w.sample = std::move(sample);
        w.task = std::move(task);
        w.quantity = w.task == "Standard" ? copies : 0;
        w.rox = 0.9 + 0.2 * rng.Uniform();
        const bool ntc = w.task == "NTC";
        w.targets.push_back({plan.target, plan.targetDye, {ntc ? 0 : copies, plan.targetEfficiency}});
        w.targets.push_back({plan.reference,
                             plan.referenceDye,
                             {ntc ? 0 : 2e4 * (0.8 + 0.4 * rng.Uniform()), plan.referenceEfficiency}});
        plan.wells.push_back(w);
    };
    for (int level = 0; level < 6; ++level)
        for (int r = 0; r < 3; ++r)
            well(r, level, "Std " + std::to_string(level + 1), "Standard", std::pow(10.0, 7 - level));
    const double unknowns[8] = {3.2e6, 8.5e5, 1.1e5, 4.0e4, 6.3e3, 2.0e3, 7.5e2, 3.0e2};
    int next = 0;
    for (int u = 0; u < 8; ++u)
        for (int r = 0; r < 3; ++r, ++next) {
            const int row = next < 18 ? 3 + next / 6 : next / 6 - 3;
            const int column = next < 18 ? next % 6 : 6 + next % 6;
            well(row, column, "Sample " + std::to_string(u + 1), "Unknown", unknowns[u]);
        }
    for (int n = 0; n < 3; ++n) well(6, n, "NTC", "NTC", 0);
    well(6, 3, "Sample 9", "Unknown", 5e7);
    plan.wells.back().saturating = true;
    well(6, 4, "Sample 10", "Unknown", 1e5);
    plan.wells.back().failing = true;
    for (TargetPlan& t : plan.wells.back().targets) t.amplification.n0 = 0;
    return plan;
}

// The noise-free ΔRn of a target in a well at a cycle.
inline double ModelDeltaRn(const RunPlan& plan, const WellPlan& well, const TargetPlan& target, double cycle) {
    return plan.rnPerCopy * target.amplification.Product(cycle) / well.rox;
}

// The cycle at which the noise-free ΔRn crosses the threshold, or a
// negative value when it never does within the run.
inline double ModelCq(const RunPlan& plan, const WellPlan& well, const TargetPlan& target, double threshold) {
    double lo = 0, hi = plan.cycles;
    if (ModelDeltaRn(plan, well, target, hi) < threshold || ModelDeltaRn(plan, well, target, lo) >= threshold)
        return -1;
    for (int i = 0; i < 100; ++i) {
        const double mid = (lo + hi) / 2;
        (ModelDeltaRn(plan, well, target, mid) < threshold ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

// The example's plan over a larger plate: its wells repeated, block by
// block of 8 × 12, over rows × columns wells (samples named per block).
inline RunPlan TiledRun(int rows, int columns, int cycles) {
    const RunPlan example = ExampleRun();
    RunPlan plan = example;
    plan.rows = rows;
    plan.columns = columns;
    plan.cycles = cycles;
    plan.wells.clear();
    for (int top = 0; top < rows; top += example.rows)
        for (int left = 0; left < columns; left += example.columns)
            for (WellPlan w : example.wells) {
                w.row += top;
                w.column += left;
                if (w.row >= rows || w.column >= columns) continue;
                if (top > 0 || left > 0)
                    w.sample += " (" + std::to_string(top / example.rows + 1) + "." +
                                std::to_string(left / example.columns + 1) + ")";
                plan.wells.push_back(w);
            }
    return plan;
}

// ------------------------------------------------------------ plate document

// How the run is read by the instrument: what the plate document holds
// beside the plan.
struct PlateModel {
    // The pure dyes' spectra over the channels (each peaks at 1 in its own).
    struct Dye {
        std::string name;
        std::vector<double> spectrum;
    };
    std::vector<Dye> dyes = {
        {"FAM", {1.00, 0.42, 0.12, 0.05, 0.02}},
        {"VIC", {0.18, 1.00, 0.48, 0.14, 0.05}},
        {"ROX", {0.01, 0.04, 0.16, 1.00, 0.38}},
    };
    // The passive reference's amount (in its spectrum's units, counts at its
    // peak) in a well of relative ROX 1.
    double roxCounts = 8000;
    // A reporter's amount before any product, over the passive reference's
    // (a probe's quenched light): per target of a well, in the plan's order.
    std::vector<double> reporterBaselines = {0.55, 0.40};
    // The background of a well: level + step × channel + up to spread.
    double backgroundLevel = 800, backgroundStep = 60, backgroundSpread = 40;
    // A saturating well shines this much brighter in every dye.
    double saturatingGain = 3;
    // A short pre-read stage before the cycling.
    int preReadings = 2;
    int preReadStage = 1, amplificationStage = 3;
    int preReadStep = 1, amplificationStep = 2;
    uint16_t exposureMs = 500;
    uint64_t seed = 0x5EED0290ULL;
};

// The noise-free Rn of target t (its index in the well) at a cycle: the
// reporter's amount over the passive reference's.
inline double ModelRn(const RunPlan& plan, const PlateModel& model, const WellPlan& well, size_t t, double cycle) {
    const double base = t < model.reporterBaselines.size() ? model.reporterBaselines[t] : 0;
    return base / well.rox + ModelDeltaRn(plan, well, well.targets[t], cycle);
}

// The noise-free dye amounts of a well at a cycle, one per model dye: each
// target's reporter, and the passive reference. An empty well holds none.
inline std::vector<double> ModelAmounts(const RunPlan& plan, const PlateModel& model, const WellPlan* well,
                                        double cycle) {
    std::vector<double> amounts(model.dyes.size(), 0.0);
    if (!well) return amounts;
    const double gain = model.roxCounts * (well->saturating ? model.saturatingGain : 1.0);
    for (size_t d = 0; d < model.dyes.size(); ++d) {
        if (model.dyes[d].name == plan.passiveReference) amounts[d] = gain * well->rox;
        for (size_t t = 0; t < well->targets.size(); ++t)
            if (model.dyes[d].name == well->targets[t].dye)
                amounts[d] += gain * well->rox * ModelRn(plan, model, *well, t, cycle);
    }
    return amounts;
}

// "A1" for row 0, column 0.
inline std::string PlateWellName(int row, int column) {
    std::string letters;
    for (int r = row + 1; r > 0; r = (r - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (r - 1) % 26));
    return letters + std::to_string(column + 1);
}

// A detector of the plate document.
struct PlateDetector {
    std::string name, reporter, quencher, description;
    uint8_t color[3] = {0, 0, 0};
};

// One reading of a plate document's raw readings: its block values [0]
// cycle, [1] stage, [2] step, [4] temperature (hundredths of a degree), and
// each model dye's amount in a well.
struct PlateReading {
    int cycle = 0, stage = 0, step = 0;
    uint16_t temperature = 0;
    std::function<std::vector<double>(const WellPlan*)> amounts;
};

// What a plate document holds beside the run's plan and model: the assay,
// the settings' comment, the detectors (each with the plan's stored
// baseline and threshold), the thermal program's text, and a melt stage
// read after the cycling: one reading per temperature (block value [4] the
// temperature in hundredths of a degree), with each model dye's amount in
// a well at that temperature. Runs that are not read cycle by cycle give
// their own readings instead, their own pre- and post-read flags, and
// items of their own after the detectors and after the readings.
struct PlateDocumentParts {
    std::string assay = "AbsQ";
    std::string comment;
    int preRead = 1, postRead = 0;
    std::vector<PlateDetector> detectors;
    std::string detectorOwner;                             // the detectors' owner, when any
    uint32_t detectorsCreated = 0, detectorsModified = 0;  // and their dates, seconds since 1970
    std::string program;
    int meltStage = 0, meltStep = 0;
    std::vector<double> meltTemperatures;  // °C; none: no melt stage
    std::function<std::vector<double>(const WellPlan*, double)> meltAmounts;
    std::vector<PlateReading> readings;  // none: the pre-read stage, the cycles and the melt stage
    std::function<void(QDX2FileManager&)> afterDetectors, afterReadings;
};

// The absolute quantification run's parts: its two detectors (the target,
// the reference), a pre-read, a hold and the cycling.
inline PlateDocumentParts AbsoluteQuantificationParts(const RunPlan& plan) {
    PlateDocumentParts parts;
    parts.comment = "Simulated absolute quantification run";
    parts.detectors = {{plan.target, plan.targetDye, "NFQ-MGB", "target", {0x00, 0x80, 0xFF}},
                       {plan.reference, plan.referenceDye, "NFQ-MGB", "reference", {0x20, 0xC0, 0x20}}};
    parts.program = "Stage 1: pre-read, 60.0 C, 0:30\nStage 2: 95.0 C, 10:00\nStage 3: " + std::to_string(plan.cycles) +
                    " cycles of 95.0 C, 0:15 and 60.0 C, 1:00\n";
    return parts;
}

// The run as a plate document in memory: header, global settings naming the
// passive reference, the plate setup (every target of a well of the plan a
// task), the detectors, the required dyes (the model's), the calibration
// (each well's background, the pure-dye spectra), the thermal program and
// the raw readings (a pre-read stage, then one reading per cycle; block
// values [0] cycle, [1] stage, [2] step, [3] exposure, [4] 0; then the melt
// stage's readings, numbered from 1 in [0], the temperature in [4]).
inline void BuildPlateDocument(const RunPlan& plan, const PlateModel& model, const PlateDocumentParts& parts,
                               QDX2FileManager& doc) {
    Random rng(model.seed);
    const int wells = plan.rows * plan.columns;
    const int channels = static_cast<int>(model.dyes.empty() ? 0 : model.dyes[0].spectrum.size());
    std::vector<const WellPlan*> planOf(static_cast<size_t>(wells), nullptr);
    for (const WellPlan& w : plan.wells) planOf[static_cast<size_t>(w.row * plan.columns + w.column)] = &w;

    PlateHeader& h = doc.Header();
    std::memcpy(h.magic, "QDX2", 4);
    h.versionMajor = 2;
    h.versionMinor = 3;
    std::memcpy(h.assayType, (parts.assay + "    ").data(), 4);
    std::memcpy(h.runType, "Real", 4);
    std::memcpy(h.plateCode, wells == 96 ? "p9C " : wells == 384 ? "p3C " : "    ", 4);
    h.plateRows = static_cast<uint16_t>(plan.rows);
    h.plateColumns = static_cast<uint16_t>(plan.columns);
    h.offsetTable.assign(static_cast<size_t>(plan.rows), PlateHeader::kEmptyOffset);
    const size_t barcode = std::min(plan.barcode.size(), sizeof h.barcode);
    h.barcodeLength = static_cast<uint8_t>(barcode);
    std::memcpy(h.barcode, plan.barcode.data(), barcode);
    std::memcpy(h.instrumentType, "Lume", 4);
    std::memcpy(h.acquisitionStatus, "Done", 4);

    GlobalSettingsRecord settings;
    settings.version = 3;
    settings.comment = CString(parts.comment);
    settings.pcrVolume = 20;
    settings.reference = CString(plan.passiveReference);
    settings.unitOfMeasure = 1;
    settings.preRead = static_cast<int8_t>(parts.preRead);
    settings.postRead = static_cast<int8_t>(parts.postRead);
    doc.AddItem(GlobalSettingsList::FromSettings(settings));

    std::vector<WellRecord> setup;
    for (int i = 0; i < wells; ++i) {
        WellRecord well;
        well.row = static_cast<uint16_t>(i / plan.columns);
        well.column = static_cast<uint16_t>(i % plan.columns);
        const WellPlan* p = planOf[static_cast<size_t>(i)];
        well.inUse = p ? 1 : 0;
        if (p) {
            well.name = p->sample;
            well.description = p->description;
            for (size_t t = 0; t < p->targets.size(); ++t) {
                DetectorTaskRecord task;
                task.detector = p->targets[t].target;
                task.task = p->task;
                task.quantity = t == 0 ? static_cast<float>(p->quantity) : 0.0f;
                task.use = 1;
                well.tasks.push_back(task);
            }
        }
        setup.push_back(well);
    }
    doc.AddItem(PlateSetupItem::FromWells(setup));

    std::vector<DetectorRecord> detectors(parts.detectors.size());
    for (size_t d = 0; d < detectors.size(); ++d) {
        const PlateDetector& detector = parts.detectors[d];
        std::memcpy(detectors[d].color, detector.color, 3);
        detectors[d].name = CString(detector.name);
        detectors[d].reporter = CString(detector.reporter);
        detectors[d].quencher = CString(detector.quencher);
        detectors[d].description = CString(detector.description);
        detectors[d].owner = CString(parts.detectorOwner);
        detectors[d].created = parts.detectorsCreated;
        detectors[d].modified = parts.detectorsModified;
        detectors[d].startBaseline = static_cast<uint16_t>(plan.baselineStart);
        detectors[d].endBaseline = static_cast<uint16_t>(plan.baselineEnd);
        detectors[d].threshold = static_cast<float>(plan.threshold);
        detectors[d].autoBaseline = 0;
        detectors[d].autoThreshold = 0;
    }
    doc.AddItem(DetectorList::FromRecords(detectors));
    if (parts.afterDetectors) parts.afterDetectors(doc);

    auto* required = new RequiredDyesList;
    for (const PlateModel::Dye& dye : model.dyes) required->AddDye(CString(dye.name));
    doc.AddItem(required);

    BackgroundCalibrationRecord background;
    std::memcpy(background.code, "BKGD", 4);
    background.channelCount = static_cast<uint16_t>(channels);
    background.exposureTime = model.exposureMs;
    std::vector<double> backgrounds(static_cast<size_t>(wells * channels));
    for (int i = 0; i < wells; ++i) {
        WellBackgroundRecord r;
        r.position[0] = static_cast<uint16_t>(i / plan.columns);
        r.position[1] = static_cast<uint16_t>(i % plan.columns);
        r.constant = static_cast<uint16_t>(i);
        r.label = PlateWellName(i / plan.columns, i % plan.columns);
        for (int c = 0; c < channels; ++c) {
            const float b = static_cast<float>(
                std::round(model.backgroundLevel + model.backgroundStep * c + model.backgroundSpread * rng.Uniform()));
            backgrounds[static_cast<size_t>(i * channels + c)] = b;
            r.spectra.push_back(b);
        }
        background.wells.push_back(r);
    }
    PureDyeCalibrationRecord pureDyes;
    std::memcpy(pureDyes.code, "PDYE", 4);
    pureDyes.channelCount = static_cast<uint16_t>(channels);
    pureDyes.exposureTime = model.exposureMs;
    for (size_t d = 0; d < model.dyes.size(); ++d) {
        PureDyeRecord dye;
        dye.position[0] = static_cast<uint16_t>(d);
        dye.label = model.dyes[d].name;
        for (double v : model.dyes[d].spectrum) dye.spectra.push_back(static_cast<float>(v));
        pureDyes.dyes.push_back(dye);
    }
    doc.AddItem(CalibrationList::FromRecords(&background, &pureDyes));

    doc.AddItem(new ThermocycleItem(static_cast<uint32_t>(parts.program.size()), parts.program.data()));

    auto* raw = new RawDataItem("RAWa", static_cast<uint16_t>(wells));
    const double noise = plan.rnNoise * model.roxCounts;
    std::vector<RawDataItem::Block> blocks(static_cast<size_t>(wells));
    auto read = [&](int stage, int step, int cycle, uint16_t temperature, const auto& amountsOf) {
        for (int i = 0; i < wells; ++i) {
            RawDataItem::Block& b = blocks[static_cast<size_t>(i)];
            b.values[0] = static_cast<uint16_t>(cycle);
            b.values[1] = static_cast<uint16_t>(stage);
            b.values[2] = static_cast<uint16_t>(step);
            b.values[3] = model.exposureMs;
            b.values[4] = temperature;
            const std::vector<double> amounts = amountsOf(planOf[static_cast<size_t>(i)]);
            for (int c = 0; c < channels; ++c) {
                double v = backgrounds[static_cast<size_t>(i * channels + c)] + noise * rng.Normal();
                for (size_t d = 0; d < model.dyes.size(); ++d)
                    v += amounts[d] * model.dyes[d].spectrum[static_cast<size_t>(c)];
                b.samples[c] = static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 65535.0)));
            }
        }
        raw->AddReading(blocks);
    };
    auto atCycle = [&](double cycle) {
        return [&, cycle](const WellPlan* w) { return ModelAmounts(plan, model, w, cycle); };
    };
    for (const PlateReading& r : parts.readings) read(r.stage, r.step, r.cycle, r.temperature, r.amounts);
    if (parts.readings.empty()) {
        for (int r = 1; r <= model.preReadings; ++r) read(model.preReadStage, model.preReadStep, r, 0, atCycle(0));
        for (int cycle = 1; cycle <= plan.cycles; ++cycle)
            read(model.amplificationStage, model.amplificationStep, cycle, 0, atCycle(cycle));
        for (size_t m = 0; m < parts.meltTemperatures.size(); ++m) {
            const double t = parts.meltTemperatures[m];
            const auto temperature = static_cast<uint16_t>(std::lround(std::clamp(t * 100, 1.0, 65535.0)));
            read(parts.meltStage, parts.meltStep, static_cast<int>(m + 1), temperature,
                 [&](const WellPlan* w) { return parts.meltAmounts(w, t); });
        }
    }
    doc.AddItem(raw);
    if (parts.afterReadings) parts.afterReadings(doc);
}

inline void BuildPlateDocument(const RunPlan& plan, const PlateModel& model, QDX2FileManager& doc) {
    BuildPlateDocument(plan, model, AbsoluteQuantificationParts(plan), doc);
}

// Writes the run's plate document to path: 0, or the document's error.
inline int WritePlateDocument(const std::string& path, const RunPlan& plan, const PlateModel& model = PlateModel()) {
    QDX2FileManager doc;
    BuildPlateDocument(plan, model, doc);
    return doc.SaveDocument(path.c_str());
}

}  // namespace dz::qpcr_run

#endif
