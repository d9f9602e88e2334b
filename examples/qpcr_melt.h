// A simulated SYBR run with a melt stage and its truth, shared by the
// example generator and the qPCR tests: a 96-well plate read with the
// intercalating dye SYBR beside the passive reference ROX, three targets
// each in its own wells, cycled as the absolute quantification run, then
// melted from 60 to 95 °C in steps of 0.25 °C. In the melt, each product of
// a well gives light that falls as a logistic step around its melting
// temperature, amount / (1 + exp((T − Tm) / width)), whose negative
// derivative peaks at Tm exactly, over a background that falls linearly
// with the temperature. The plate document is written by qpcr_run.h.
#ifndef DOROVODOZ_EXAMPLES_QPCR_MELT_H
#define DOROVODOZ_EXAMPLES_QPCR_MELT_H

#include <cmath>
#include <string>
#include <vector>

#include "qpcr_run.h"

namespace dz::qpcr_melt {

using qpcr_run::PlateModel;
using qpcr_run::RunPlan;
using qpcr_run::WellPlan;

// A double-stranded product in a well's melt.
struct MeltProduct {
    double tm = 0;       // its melting temperature, °C
    double amount = 0;   // its light below the melt, in Rn (over the passive reference)
    double width = 0.6;  // the logistic step's width, °C
};

// A target: its detector and the melting temperature of its product.
struct MeltTarget {
    std::string name;
    double tm = 0;
    double efficiency = 1.9;
};

// The melt of one well of the run's plan (the same index in plan.wells).
struct MeltWell {
    std::vector<MeltProduct> products;
    // What the melt analysis should flag, as its words: "" for one clean
    // product, "primer_dimer", "several_products,primer_dimer",
    // "several_products", "no_melt".
    std::string flags;
};

struct MeltRun {
    RunPlan plan;
    PlateModel model;
    std::vector<MeltTarget> targets;
    std::vector<MeltWell> melts;  // one per well of plan.wells
    double firstTemperature = 60, lastTemperature = 95, step = 0.25;
    // The background's light, in Rn: start at the first temperature, less
    // fall per °C.
    double backgroundStart = 0.30, backgroundFall = 0.004;
    double dimerTm = 74.0, dimerWidth = 0.9;
    int meltStage = 4, meltStep = 1;

    // The temperatures read, rising.
    std::vector<double> Temperatures() const {
        std::vector<double> t;
        const int steps = static_cast<int>(std::lround((lastTemperature - firstTemperature) / step));
        for (int i = 0; i <= steps; ++i) t.push_back(firstTemperature + i * step);
        return t;
    }
};

// The noise-free SYBR light of a melt, in Rn, at a temperature.
inline double MeltRn(const MeltRun& run, const MeltWell& melt, double temperature) {
    double rn = run.backgroundStart - run.backgroundFall * (temperature - run.firstTemperature);
    for (const MeltProduct& p : melt.products) rn += p.amount / (1 + std::exp((temperature - p.tm) / p.width));
    return rn;
}

// The noise-free SYBR amount of well w of the plan (its index) at a
// temperature: MeltRn times the passive reference's amount.
inline double MeltAmount(const MeltRun& run, size_t w, double temperature) {
    return run.model.roxCounts * run.plan.wells[w].rox * MeltRn(run, run.melts[w], temperature);
}

// The example: targets GeneA (Tm 84.5 °C), GeneB (81.0 °C) and GeneC
// (87.5 °C) in rows A, B and C. Per target: eight unknowns with one product
// (columns 1-8), an NTC with only a primer dimer at 74 °C (column 9; GeneC's
// NTC is clean, no melt at all), and a well whose product has a dimer
// beside it (column 10). A11 holds GeneA's product and a second one at
// 89.0 °C.
inline MeltRun ExampleMeltRun() {
    MeltRun run;
    RunPlan& plan = run.plan;
    plan.seed = 31;
    plan.barcode = "QPCR-MELT-0001";
    plan.target = "GeneA";
    plan.targetDye = "SYBR";
    plan.reference.clear();
    plan.referenceDye.clear();
    run.model.dyes = {
        {"SYBR", {1.00, 0.45, 0.13, 0.05, 0.02}},
        {"ROX", {0.01, 0.04, 0.16, 1.00, 0.38}},
    };
    run.model.reporterBaselines = {0.30};
    run.model.seed = 0x5EED0310ULL;
    run.targets = {{"GeneA", 84.5, 1.92}, {"GeneB", 81.0, 1.88}, {"GeneC", 87.5, 1.95}};
    dz::fragment_run::Random rng(plan.seed);
    auto well = [&](int row, int column, const std::string& sample, const std::string& task, double copies,
                    std::vector<MeltProduct> products, const std::string& flags) {
        const MeltTarget& target = run.targets[static_cast<size_t>(row)];
        WellPlan w;
        w.row = row;
        w.column = column;
        w.sample = sample;
        w.task = task;
        w.rox = 0.9 + 0.2 * rng.Uniform();
        w.targets.push_back({target.name, "SYBR", {copies, target.efficiency}});
        plan.wells.push_back(w);
        run.melts.push_back({std::move(products), flags});
    };
    for (int row = 0; row < 3; ++row) {
        const MeltTarget& target = run.targets[static_cast<size_t>(row)];
        for (int column = 0; column < 8; ++column) {
            const double copies = std::pow(10.0, 2 + 5 * rng.Uniform());
            well(row, column, "Sample " + std::to_string(column + 1), "Unknown", copies,
                 {{target.tm, 1.6 + 0.6 * rng.Uniform()}}, "");
        }
        if (row < 2)
            well(row, 8, "NTC", "NTC", 0, {{run.dimerTm, 0.35, run.dimerWidth}}, "primer_dimer");
        else
            well(row, 8, "NTC", "NTC", 0, {}, "no_melt");
        well(row, 9, "Sample 9", "Unknown", 3e3, {{target.tm, 1.4}, {run.dimerTm, 0.45, run.dimerWidth}},
             "several_products,primer_dimer");
    }
    well(0, 10, "Sample 10", "Unknown", 5e4, {{run.targets[0].tm, 1.3}, {89.0, 0.7}}, "several_products");
    return run;
}

// The example over a larger plate: its wells and melts repeated, block by
// block of 8 × 12, over rows × columns wells.
inline MeltRun TiledMeltRun(int rows, int columns) {
    const MeltRun example = ExampleMeltRun();
    MeltRun run = example;
    run.plan.rows = rows;
    run.plan.columns = columns;
    run.plan.wells.clear();
    run.melts.clear();
    for (int top = 0; top < rows; top += example.plan.rows)
        for (int left = 0; left < columns; left += example.plan.columns)
            for (size_t w = 0; w < example.plan.wells.size(); ++w) {
                WellPlan well = example.plan.wells[w];
                well.row += top;
                well.column += left;
                if (well.row >= rows || well.column >= columns) continue;
                run.plan.wells.push_back(well);
                run.melts.push_back(example.melts[w]);
            }
    return run;
}

// The run's plate document parts: one SYBR detector per target, the cycling
// of the absolute quantification run and the melt stage after it.
inline qpcr_run::PlateDocumentParts MeltParts(const MeltRun& run) {
    qpcr_run::PlateDocumentParts parts = qpcr_run::AbsoluteQuantificationParts(run.plan);
    parts.comment = "Simulated SYBR run with a melt stage";
    parts.detectors.clear();
    const uint8_t colors[3][3] = {{0x00, 0x80, 0xFF}, {0x20, 0xC0, 0x20}, {0xE0, 0x40, 0x20}};
    for (size_t t = 0; t < run.targets.size(); ++t)
        parts.detectors.push_back({run.targets[t].name,
                                   "SYBR",
                                   "None",
                                   "SYBR assay",
                                   {colors[t % 3][0], colors[t % 3][1], colors[t % 3][2]}});
    char melt[96];
    std::snprintf(melt, sizeof melt, "Stage %d: melt from %.1f C to %.1f C by %.2f C\n", run.meltStage,
                  run.firstTemperature, run.lastTemperature, run.step);
    parts.program += melt;
    parts.meltStage = run.meltStage;
    parts.meltStep = run.meltStep;
    parts.meltTemperatures = run.Temperatures();
    parts.meltAmounts = [&run](const WellPlan* w, double temperature) {
        std::vector<double> amounts(run.model.dyes.size(), 0.0);
        if (!w) return amounts;
        const size_t index = static_cast<size_t>(w - run.plan.wells.data());
        for (size_t d = 0; d < amounts.size(); ++d)
            if (run.model.dyes[d].name == run.plan.passiveReference)
                amounts[d] = run.model.roxCounts * w->rox;
            else if (run.model.dyes[d].name == "SYBR")
                amounts[d] = MeltAmount(run, index, temperature);
        return amounts;
    };
    return parts;
}

inline void BuildMeltDocument(const MeltRun& run, QDX2FileManager& doc) {
    qpcr_run::BuildPlateDocument(run.plan, run.model, MeltParts(run), doc);
}

// Writes the run's plate document to path: 0, or the document's error.
inline int WriteMeltDocument(const std::string& path, const MeltRun& run) {
    QDX2FileManager doc;
    BuildMeltDocument(run, doc);
    return doc.SaveDocument(path.c_str());
}

}  // namespace dz::qpcr_melt

#endif
