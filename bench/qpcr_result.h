// qPCR results made by hand from the simulated run of the examples
// (examples/qpcr_run.h), as an analysis would give them, for the pictures'
// benchmark and tests: per well and target the model's ΔRn with noise as
// the corrected curve, the model's Cq at the threshold, the model's
// efficiency, and a standard curve fitted to the standards. No analysis
// runs: the pictures are drawn from what the model says.
#ifndef DZ_BENCH_QPCR_RESULT_H
#define DZ_BENCH_QPCR_RESULT_H

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "dorovodoz/qpcr/qpcr.h"
#include "qpcr_run.h"

namespace dz::bench {

// The example's plan on its 96-well plate, or a 384-well plate whose every
// well takes the example's wells in turn (samples but the standards renamed
// by their round).
inline dz::qpcr_run::RunPlan QpcrPlan(int wells, int cycles) {
    dz::qpcr_run::RunPlan plan = dz::qpcr_run::ExampleRun();
    plan.cycles = cycles;
    if (wells != 384) return plan;
    std::vector<dz::qpcr_run::WellPlan> all;
    for (int i = 0; i < 384; ++i) {
        dz::qpcr_run::WellPlan w = plan.wells[static_cast<size_t>(i) % plan.wells.size()];
        w.row = i / 24;
        w.column = i % 24;
        const size_t round = static_cast<size_t>(i) / plan.wells.size();
        if (w.task != "Standard" && round > 0) w.sample += " r" + std::to_string(round + 1);
        all.push_back(w);
    }
    plan.wells = std::move(all);
    plan.rows = 16;
    plan.columns = 24;
    plan.barcode = "QPCR-0384";
    return plan;
}

inline std::string PlanSampleType(const std::string& task) {
    return task == "Standard" ? "std" : task == "NTC" ? "ntc" : task == "Unknown" ? "unkn" : task;
}

// The result of a plan: wells in plate order (row by row), each target of a
// well after the other.
inline QpcrResult ModelQpcrResult(const dz::qpcr_run::RunPlan& plan) {
    QpcrResult result;
    result.ok = true;
    result.source = "plate";
    std::vector<const dz::qpcr_run::WellPlan*> order;
    for (const auto& w : plan.wells) order.push_back(&w);
    std::sort(order.begin(), order.end(),
              [](auto* a, auto* b) { return a->row != b->row ? a->row < b->row : a->column < b->column; });
    dz::qpcr_run::Random rng(plan.seed + 1);
    for (const auto* plannedWell : order) {
        const auto& w = *plannedWell;
        for (size_t t = 0; t < w.targets.size(); ++t) {
            const auto& target = w.targets[t];
            QpcrWell well;
            well.curve = result.wells.size();
            well.run = plan.barcode;
            well.well = std::string(1, static_cast<char>('A' + w.row)) + std::to_string(w.column + 1);
            well.sample = w.sample;
            const bool reference = t > 0;
            well.sampleType = PlanSampleType(reference && w.task == "Standard" ? "Unknown" : w.task);
            well.target = target.target;
            well.dye = target.dye;
            if (!reference && w.task == "Standard") well.quantity = w.quantity;
            well.baselineStart = plan.baselineStart;
            well.baselineEnd = plan.baselineEnd;
            well.threshold = plan.threshold;
            for (int c = 1; c <= plan.cycles; ++c) {
                const double delta = dz::qpcr_run::ModelDeltaRn(plan, w, target, c) + plan.rnNoise * rng.Normal();
                well.cycles.push_back(c);
                well.corrected.push_back(delta);
                well.fluor.push_back(1.0 + delta);
            }
            const double cq = dz::qpcr_run::ModelCq(plan, w, target, plan.threshold);
            if (cq >= 0 && target.amplification.n0 > 0) {
                well.cq = cq;
                well.efficiency = target.amplification.efficiency;
                well.n0 = plan.threshold / std::pow(target.amplification.efficiency, cq);
                well.windowStart = static_cast<int>(cq) - 4;
                well.windowEnd = static_cast<int>(cq);
            } else {
                well.flags |= kQpcrNoAmplification;
            }
            if (w.saturating && !reference) well.flags |= kQpcrSaturated;
            result.wells.push_back(std::move(well));
        }
    }
    for (const auto& [name, dye, efficiency] :
         {std::tuple{plan.target, plan.targetDye, plan.targetEfficiency},
          std::tuple{plan.reference, plan.referenceDye, plan.referenceEfficiency}}) {
        QpcrTarget t;
        t.run = plan.barcode;
        t.target = name;
        t.dye = dye;
        t.threshold = plan.threshold;
        t.meanEfficiency = efficiency;
        for (const QpcrWell& w : result.wells)
            if (w.target == name) {
                ++t.wells;
                t.amplified += w.cq ? 1 : 0;
            }
        result.targets.push_back(t);
    }
    // The target's standard curve: a least-squares line through the
    // standards' (log10 quantity, Cq).
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
    for (const QpcrWell& w : result.wells)
        if (w.quantity && w.cq) {
            const double x = std::log10(*w.quantity), y = *w.cq;
            n += 1;
            sx += x;
            sy += y;
            sxx += x * x;
            sxy += x * y;
            syy += y * y;
        }
    if (n >= 2) {
        QpcrStandardCurve s;
        s.run = plan.barcode;
        s.target = plan.target;
        s.points = static_cast<int>(n);
        s.slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        s.intercept = (sy - s.slope * sx) / n;
        const double r = (n * sxy - sx * sy) / std::sqrt((n * sxx - sx * sx) * (n * syy - sy * sy));
        s.r2 = r * r;
        s.efficiency = std::pow(10.0, -1 / s.slope);
        s.efficiencyPercent = (s.efficiency - 1) * 100;
        result.standards.push_back(s);
        for (QpcrWell& w : result.wells)
            if (w.target == plan.target && w.cq && !w.quantity)
                w.quantityEstimate = std::pow(10.0, (*w.cq - s.intercept) / s.slope);
    }
    return result;
}

}  // namespace dz::bench

#endif
