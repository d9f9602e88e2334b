// Simulated allelic discrimination (SNP genotyping) runs and their truth,
// shared by the example generator, the genotype tests and the genotype
// benchmark. Each well holds one marker's two probes: allele X's reporter
// FAM and allele Y's reporter VIC, beside the passive reference ROX. The
// plate is read once before the cycling (the pre-read) and once after it
// (the post-read); a probe whose allele is present gives light at the
// post-read, a little of it from the other allele too. Each genotype is a
// cloud (a well's DNA amount and each probe's efficiency vary), the
// heterozygotes lie near the diagonal once each axis is divided by its
// dye's brightness, and ROX varies from well to well with the pipetting.
//
// The truth per well: its marker, its task (Unknown or NTC), its genotype
// (X/X, X/Y, Y/Y drawn in Hardy-Weinberg proportions from the marker's
// allele-X frequency; NTC; or failed, where nothing amplifies), whether it
// is ambiguous by construction (placed between two clusters, or between a
// cluster and the origin: its right call is undetermined), its noise-free
// signals, and the call stored with the document, if any (a few disagree
// with the truth).
//
// The document, written with qpcr_run.h's plate document: assay "AllD",
// global settings with RefN ROX, PRER 1 and POSR 1, each well's detector
// tasks naming its marker's two detectors (named by the allele names), the
// markers (MRKL), the calibration, the thermal program, the raw readings
// (the pre-read first, the post-read last, optionally a few cycle readings
// between), the stored calls (ADPl: one ADCe per well with a stored call;
// ADRw and ADCl from 0; slot 1 the well's marker, its call code, confidence
// and method; slot 2 unused, ADM2 empty) and the run's events.
//
//   ExampleGenotypeRun96()   the 96-well run (plate_96.qdt): two markers
//   ExampleGenotypeRun384()  the 384-well run (genotypes_384.qdx): four
//                            markers, one of them without heterozygotes
//   SimulateGenotypeRun()    any layout: the wells of a run's markers drawn
//   BuildGenotypeDocument()  the run as a plate document in memory
//   WriteGenotypeDocument()  the same written to a file
#ifndef DOROVODOZ_EXAMPLES_QPCR_GENOTYPE_H
#define DOROVODOZ_EXAMPLES_QPCR_GENOTYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "dorovodoz/common/eventlog.h"
#include "dorovodoz/plate/plate_components.h"
#include "dorovodoz/plate/qdx_document.h"
#include "qpcr_run.h"

namespace dz::qpcr_genotype {

using qpcr_run::PlateModel;
using qpcr_run::Random;

// What a well truly holds.
enum class Genotype { XX, XY, YY, Ntc, Failed };

// The call codes of the stored calls (Typ1, Typ2).
constexpr int kCodeUndetermined = 0, kCodeXX = 1, kCodeYY = 2, kCodeXY = 3, kCodeNtc = 4, kCodeNoAmplification = 5;
// The stored call's method (Met1, Met2).
constexpr int kMethodAutomatic = 0, kMethodManual = 1;

inline int CodeOf(Genotype g) {
    switch (g) {
        case Genotype::XX: return kCodeXX;
        case Genotype::XY: return kCodeXY;
        case Genotype::YY: return kCodeYY;
        case Genotype::Ntc: return kCodeNtc;
        case Genotype::Failed: return kCodeNoAmplification;
    }
    return kCodeUndetermined;
}

// One marker and the wells it is given on the plate.
struct MarkerPlan {
    std::string name;
    std::string alleleX, alleleY;  // also its detectors' names: unique across the plate's markers
    double frequencyX = 0.5;       // allele X's frequency in the population
    bool heterozygotes = true;     // false: X/X or Y/Y only (frequencies p and 1 - p)
    std::string description;
    uint8_t color[3] = {0, 0, 0};
    // Of the marker's wells: NTCs (the block's last wells), wells left out
    // of use (just before them), failed reactions, ambiguous wells, stored
    // calls that disagree with the truth, and wells without a stored call.
    int ntcs = 3, unused = 0, failed = 1, ambiguous = 2, disagreeing = 1, unstored = 1;
};

// A call stored with the document.
struct StoredCall {
    int code = kCodeUndetermined;
    float confidence = 0;
    int method = kMethodAutomatic;
};

// One well in use.
struct GenotypeWell {
    int row = 0, column = 0;  // from 0
    std::string sample;
    std::string task;  // "Unknown" or "NTC"
    size_t marker = 0;
    Genotype genotype = Genotype::Failed;
    bool ambiguous = false;  // placed where no call can be made: its right call is undetermined
    // The noise-free signals: each allele's reporter over the passive
    // reference, post-read less pre-read (0, 0 where nothing amplifies).
    double x = 0, y = 0;
    double preX = 0, preY = 0;  // the reporters over the passive reference at the pre-read
    double rox = 1;             // the passive reference's amount, relative
    bool stored = false;        // a stored call exists
    StoredCall storedCall;
};

// The call a sound caller makes: undetermined for an ambiguous well, else
// the truth's code.
inline int ExpectedCode(const GenotypeWell& w) { return w.ambiguous ? kCodeUndetermined : CodeOf(w.genotype); }
// Whether the stored call differs from that.
inline bool StoredDisagrees(const GenotypeWell& w) { return w.stored && w.storedCall.code != ExpectedCode(w); }

struct GenotypeRun {
    int rows = 8, columns = 12;
    uint64_t seed = 0x5EED0310ULL;
    std::string barcode = "GENO-0001";
    std::string comment = "Simulated allelic discrimination run";
    std::string passiveReference = "ROX";
    std::string dyeX = "FAM", dyeY = "VIC";
    // A homozygote's signal on its own allele's axis (the dye's brightness);
    // a heterozygote's share of it on each axis; the light a probe gives
    // from the other allele, as a share of its brightness.
    double brightnessX = 2.4, brightnessY = 1.5;
    double heterozygoteDose = 0.6, crossReactivity = 0.06;
    // The clouds: a well's DNA amount (both axes) and each probe's yield
    // (each axis), as log-normal factors of these spreads.
    double amountSpread = 0.12, probeSpread = 0.05;
    // An ambiguous well between a cluster and the origin: this share of the
    // cluster's signal.
    double weakShare = 0.3;
    // The quenched probes' light over the passive reference at the
    // pre-read, and its spread from well to well (relative).
    double preReadX = 0.50, preReadY = 0.40, preReadSpread = 0.05;
    double roxLow = 0.8, roxHigh = 1.2;  // the passive reference's relative amount, uniform
    double rnNoise = 0.003;              // the raw readings' noise, over the passive reference
    int cycleReadings = 0;               // readings between the pre-read and the post-read
    int cycles = 40;
    std::vector<MarkerPlan> markers;
    std::vector<GenotypeWell> wells;  // row by row
    PlateModel model;                 // the dyes' spectra, backgrounds, ROX counts
};

// The wells of the run's markers, drawn from run.seed: each marker takes a
// block of the plate (the wells counted column by column, split evenly
// between the markers); in its block its NTCs come last, its unused wells
// just before them, and its failed and ambiguous wells are spread at
// random. Unknown i of a block is "Sample i" (the same individual across
// the markers' blocks). Ambiguous wells alternate between placed midway
// between two clusters (for markers with heterozygotes) and weak, a share
// of their cluster's signal.
inline void SimulateGenotypeRun(GenotypeRun& run) {
    Random rng(run.seed);
    run.wells.clear();
    const int total = run.rows * run.columns;
    const int markers = static_cast<int>(run.markers.size());
    auto shuffled = [&](std::vector<int> v) {
        for (size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[static_cast<size_t>(rng.Between(0, int(i) - 1))]);
        return v;
    };
    for (int m = 0; m < markers; ++m) {
        const MarkerPlan& marker = run.markers[static_cast<size_t>(m)];
        const int first = total * m / markers, last = total * (m + 1) / markers;
        const int size = last - first;
        const int ntcs = std::clamp(marker.ntcs, 0, size);
        const int unused = std::clamp(marker.unused, 0, size - ntcs);
        const int samples = size - ntcs - unused;
        // The kinds of the block's sample wells: 0 genotype, 1 failed, 2 ambiguous.
        std::vector<int> order(static_cast<size_t>(samples));
        for (int i = 0; i < samples; ++i) order[static_cast<size_t>(i)] = i;
        order = shuffled(order);
        std::vector<int> kind(static_cast<size_t>(samples), 0);
        int next = 0;
        for (int i = 0; i < marker.failed && next < samples; ++i) kind[static_cast<size_t>(order[next++])] = 1;
        for (int i = 0; i < marker.ambiguous && next < samples; ++i) kind[static_cast<size_t>(order[next++])] = 2;
        const double p = std::clamp(marker.frequencyX, 0.0, 1.0), q = 1 - p;
        auto draw = [&] {
            const double u = rng.Uniform();
            if (!marker.heterozygotes) return u < p ? Genotype::XX : Genotype::YY;
            return u < p * p ? Genotype::XX : u < p * p + 2 * p * q ? Genotype::XY : Genotype::YY;
        };
        // A genotype's noise-free signals before the cloud's variation.
        auto centre = [&](Genotype g, double* x, double* y) {
            const double fx = g == Genotype::XX ? 1 : g == Genotype::XY ? run.heterozygoteDose : 0;
            const double fy = g == Genotype::YY ? 1 : g == Genotype::XY ? run.heterozygoteDose : 0;
            *x = run.brightnessX * (fx + run.crossReactivity * (1 - fx));
            *y = run.brightnessY * (fy + run.crossReactivity * (1 - fy));
        };
        int ambiguousSeen = 0;
        for (int i = 0; i < size; ++i) {
            if (i >= samples && i < samples + unused) continue;
            const int place = first + i;  // column by column
            GenotypeWell w;
            w.row = place % run.rows;
            w.column = place / run.rows;
            w.marker = static_cast<size_t>(m);
            w.rox = run.roxLow + (run.roxHigh - run.roxLow) * rng.Uniform();
            w.preX = run.preReadX * std::exp(run.preReadSpread * rng.Normal());
            w.preY = run.preReadY * std::exp(run.preReadSpread * rng.Normal());
            if (i >= samples) {
                w.task = "NTC";
                w.sample = "NTC";
                w.genotype = Genotype::Ntc;
            } else {
                w.task = "Unknown";
                w.sample = "Sample " + std::to_string(i + 1);
                const int k = kind[static_cast<size_t>(i)];
                w.genotype = k == 1 ? Genotype::Failed : draw();
                if (k == 0 || k == 2) {
                    centre(w.genotype, &w.x, &w.y);
                    const double amount = std::exp(run.amountSpread * rng.Normal());
                    w.x *= amount * std::exp(run.probeSpread * rng.Normal());
                    w.y *= amount * std::exp(run.probeSpread * rng.Normal());
                }
                if (k == 2) {
                    w.ambiguous = true;
                    if (marker.heterozygotes && ambiguousSeen++ % 2 == 0) {
                        // Midway (angle and magnitude, each axis over its
                        // brightness) between the homozygote's cluster and
                        // the heterozygotes'.
                        const Genotype other = w.genotype == Genotype::XY
                                                   ? (rng.Uniform() < 0.5 ? Genotype::XX : Genotype::YY)
                                                   : w.genotype;
                        double ax, ay, bx, by;
                        centre(other, &ax, &ay);
                        centre(Genotype::XY, &bx, &by);
                        ax /= run.brightnessX, bx /= run.brightnessX;
                        ay /= run.brightnessY, by /= run.brightnessY;
                        const double angle = (std::atan2(ay, ax) + std::atan2(by, bx)) / 2;
                        const double magnitude = (std::hypot(ax, ay) + std::hypot(bx, by)) / 2;
                        w.x = run.brightnessX * magnitude * std::cos(angle);
                        w.y = run.brightnessY * magnitude * std::sin(angle);
                    } else {
                        w.x *= run.weakShare;
                        w.y *= run.weakShare;
                    }
                }
            }
            w.stored = true;
            w.storedCall.code = ExpectedCode(w);
            w.storedCall.method = kMethodAutomatic;
            w.storedCall.confidence =
                w.storedCall.code == kCodeUndetermined ? 0.0f : static_cast<float>(0.96 + 0.039 * rng.Uniform());
            run.wells.push_back(w);
        }
        // Calls changed by hand to a wrong genotype, and wells left without
        // a stored call, among the block's called genotypes.
        std::vector<int> called;
        for (size_t w = run.wells.size() - static_cast<size_t>(size - unused); w < run.wells.size(); ++w)
            if (run.wells[w].task == "Unknown" && !run.wells[w].ambiguous && run.wells[w].genotype != Genotype::Failed)
                called.push_back(static_cast<int>(w));
        called = shuffled(called);
        size_t pick = 0;
        for (int i = 0; i < marker.disagreeing && pick < called.size(); ++i) {
            GenotypeWell& w = run.wells[static_cast<size_t>(called[pick++])];
            const int code = w.storedCall.code;
            w.storedCall.code = !marker.heterozygotes ? (code == kCodeXX ? kCodeYY : kCodeXX)
                                : code == kCodeXY     ? kCodeYY
                                                      : kCodeXY;
            w.storedCall.method = kMethodManual;
            w.storedCall.confidence = 1.0f;
        }
        for (int i = 0; i < marker.unstored && pick < called.size(); ++i)
            run.wells[static_cast<size_t>(called[pick++])].stored = false;
    }
    std::sort(run.wells.begin(), run.wells.end(), [](const GenotypeWell& a, const GenotypeWell& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
}

// A marker of the examples, with the default counts of its kinds of wells.
inline MarkerPlan ExampleMarker(const std::string& name, const std::string& alleleX, const std::string& alleleY,
                                double frequencyX, bool heterozygotes, const std::string& description) {
    MarkerPlan plan;
    plan.name = name;
    plan.alleleX = alleleX;
    plan.alleleY = alleleY;
    plan.frequencyX = frequencyX;
    plan.heterozygotes = heterozygotes;
    plan.description = description;
    return plan;
}

// The 96-well example: markers "SNP rs334" (A/T) in columns 1-6 and
// "SNP rs1800562" (845G/845A) in columns 7-12, each with three NTCs, a
// failed well, two ambiguous wells, a stored call that disagrees and one
// well without a stored call; one well of the second block is not in use.
// Four readings during the cycling lie between the pre- and the post-read.
inline GenotypeRun ExampleGenotypeRun96() {
    GenotypeRun run;
    run.seed = 0x5EED0311ULL;
    run.barcode = "PL96-G007";
    run.comment = "Genotyping run, 2 markers";
    run.cycleReadings = 4;
    run.model.seed = 0x5EED0312ULL;
    run.markers = {ExampleMarker("SNP rs334", "A", "T", 0.6, true, "sickle cell variant"),
                   ExampleMarker("SNP rs1800562", "845G", "845A", 0.5, true, "")};
    run.markers[0].color[0] = 0xC0;
    run.markers[1].color[2] = 0xC0;
    run.markers[1].unused = 1;
    SimulateGenotypeRun(run);
    return run;
}

// The 384-well example: four markers of 96 wells each (columns 1-6, 7-12,
// 13-18, 19-24), each with four NTCs, two failed wells, three ambiguous
// wells, two stored calls that disagree and two wells without one; the
// third marker has no heterozygotes (a marker of a haploid region).
inline GenotypeRun ExampleGenotypeRun384() {
    GenotypeRun run;
    run.rows = 16;
    run.columns = 24;
    run.seed = 0x5EED0384ULL;
    run.barcode = "PL384-G001";
    run.comment = "Genotyping run, 4 markers";
    run.model.seed = 0x5EED0385ULL;
    run.markers = {ExampleMarker("SNP rs429358", "T", "C", 0.55, true, "lipoprotein variant"),
                   ExampleMarker("SNP rs7412", "G", "A", 0.7, true, ""),
                   ExampleMarker("mtDNA 9bp", "Ins", "Del", 0.35, false, "haploid marker"),
                   ExampleMarker("SNP rs1801133", "677C", "677T", 0.45, true, "reductase variant")};
    for (MarkerPlan& plan : run.markers) {
        plan.ntcs = 4;
        plan.failed = 2;
        plan.ambiguous = 3;
        plan.disagreeing = 2;
        plan.unstored = 2;
    }
    SimulateGenotypeRun(run);
    return run;
}

// The stage numbers of the readings and the thermal program's text.
constexpr int kPreReadStage = 1, kCyclingStage = 3, kPostReadStage = 4;

inline std::string GenotypeProgram(const GenotypeRun& run) {
    return "Stage 1: pre-read, 60.0 C, 1:00\nStage 2: 95.0 C, 10:00\nStage 3: " + std::to_string(run.cycles) +
           " cycles of 95.0 C, 0:15 and 60.0 C, 1:00\nStage 4: post-read, 60.0 C, 1:00\n";
}

// The run as a plate document in memory.
inline void BuildGenotypeDocument(const GenotypeRun& run, QDX2FileManager& doc) {
    qpcr_run::RunPlan plan;
    plan.rows = run.rows;
    plan.columns = run.columns;
    plan.cycles = run.cycles;
    plan.seed = run.seed;
    plan.barcode = run.barcode;
    plan.passiveReference = run.passiveReference;
    plan.rnNoise = run.rnNoise;
    for (const GenotypeWell& g : run.wells) {
        const MarkerPlan& marker = run.markers[g.marker];
        qpcr_run::WellPlan w;
        w.row = g.row;
        w.column = g.column;
        w.sample = g.sample;
        w.task = g.task;
        if (g.task == "NTC") w.description = "no template control";
        w.rox = g.rox;
        w.targets.push_back({marker.alleleX, run.dyeX, {}});
        w.targets.push_back({marker.alleleY, run.dyeY, {}});
        plan.wells.push_back(w);
    }

    qpcr_run::PlateDocumentParts parts;
    parts.assay = "AllD";
    parts.comment = run.comment;
    parts.preRead = 1;
    parts.postRead = 1;
    parts.program = GenotypeProgram(run);
    parts.detectorOwner = "genotyping lab";
    parts.detectorsCreated = 1790000000u;
    parts.detectorsModified = 1790000600u;
    for (const MarkerPlan& marker : run.markers) {
        parts.detectors.push_back(
            {marker.alleleX, run.dyeX, "NFQ-MGB", marker.name + " allele " + marker.alleleX, {0x00, 0x80, 0xFF}});
        parts.detectors.push_back(
            {marker.alleleY, run.dyeY, "NFQ-MGB", marker.name + " allele " + marker.alleleY, {0x20, 0xC0, 0x20}});
    }
    parts.afterDetectors = [&run](QDX2FileManager& d) {
        std::vector<MarkerRecord> markers;
        for (size_t m = 0; m < run.markers.size(); ++m) {
            const MarkerPlan& plan = run.markers[m];
            MarkerRecord r;
            r.name = CString(plan.name);
            r.alleleX = CString(plan.alleleX);
            r.alleleY = CString(plan.alleleY);
            r.description = CString(plan.description);
            std::copy(plan.color, plan.color + 3, r.color);
            r.created = static_cast<uint32_t>(1790000000u + 3600u * m);
            r.modified = r.created + 900;
            r.owner = CString("genotyping lab");
            r.cv = 1.5f;
            r.autoCt = 1;
            r.cluster = 1;
            markers.push_back(r);
        }
        d.AddItem(MarkerList::FromRecords(markers));
    };

    // The readings: each reporter's amount is the passive reference's
    // times the reporter's Rn, the pre-read's plus a share of the signal
    // (none at the pre-read, all at the post-read; the cycle readings rise
    // along a logistic curve).
    const PlateModel& model = run.model;
    auto readingAt = [&](int cycle, int stage, double share) {
        qpcr_run::PlateReading r;
        r.cycle = cycle;
        r.stage = stage;
        r.step = stage == kCyclingStage ? 2 : 1;
        r.amounts = [&, share](const qpcr_run::WellPlan* w) {
            std::vector<double> amounts(model.dyes.size(), 0.0);
            if (!w) return amounts;
            const GenotypeWell& g = run.wells[static_cast<size_t>(w - plan.wells.data())];
            const double rox = model.roxCounts * g.rox;
            for (size_t d = 0; d < amounts.size(); ++d) {
                const std::string& dye = model.dyes[d].name;
                if (dye == run.passiveReference) amounts[d] = rox;
                if (dye == run.dyeX) amounts[d] += rox * (g.preX + share * g.x);
                if (dye == run.dyeY) amounts[d] += rox * (g.preY + share * g.y);
            }
            return amounts;
        };
        return r;
    };
    parts.readings.push_back(readingAt(1, kPreReadStage, 0));
    for (int i = 1; i <= run.cycleReadings; ++i) {
        const int cycle = run.cycles * i / (run.cycleReadings + 1);
        parts.readings.push_back(readingAt(cycle, kCyclingStage, 1 / (1 + std::exp((run.cycles * 0.6 - cycle) / 2.5))));
    }
    parts.readings.push_back(readingAt(1, kPostReadStage, 1));

    parts.afterReadings = [&run](QDX2FileManager& d) {
        auto* calls = new AnalysisPlateList;
        for (const GenotypeWell& g : run.wells) {
            if (!g.stored) continue;
            auto* cell = new AnalysisCellList;
            cell->AddChild(new ShortItem("ADRw", static_cast<uint16_t>(g.row)));
            cell->AddChild(new ShortItem("ADCl", static_cast<uint16_t>(g.column)));
            cell->AddChild(new CellStringItem("ADM1", CString(run.markers[g.marker].name)));
            cell->AddChild(new ShortItem("Typ1", static_cast<uint16_t>(g.storedCall.code)));
            cell->AddChild(new FloatItem("Cfd1", g.storedCall.confidence));
            cell->AddChild(new ShortItem("Met1", static_cast<uint16_t>(g.storedCall.method)));
            cell->AddChild(new CellStringItem("ADM2", CString("")));
            cell->AddChild(new ShortItem("Typ2", 0));
            cell->AddChild(new FloatItem("Cfd2", 0.0f));
            cell->AddChild(new ShortItem("Met2", 0));
            calls->AddChild(cell);
        }
        d.AddItem(calls);
        auto* events = new EventRecordItem("EvVR", 8);
        events->GetLog().AddEntry(new CMNEventEntry(CMNEventEntry::kEventRunStarted, 1790001000u), nullptr);
        events->GetLog().AddEntry(new CMNEventEntry(CMNEventEntry::kEventRunEnded, 1790004600u), nullptr);
        d.AddItem(events);
    };
    qpcr_run::BuildPlateDocument(plan, model, parts, doc);
}

// Writes the run's plate document to path: 0, or the document's error.
inline int WriteGenotypeDocument(const std::string& path, const GenotypeRun& run) {
    QDX2FileManager doc;
    BuildGenotypeDocument(run, doc);
    return doc.SaveDocument(path.c_str());
}

}  // namespace dz::qpcr_genotype

#endif
