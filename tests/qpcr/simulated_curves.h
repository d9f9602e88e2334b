// The simulated run of examples/qpcr_run.h as amplification curves: per
// well and target, Rn = the model's ΔRn + a flat baseline + noise, with the
// detectors' stored baseline and threshold. Shared by the analysis tests
// and the benchmark.
#ifndef DOROVODOZ_TESTS_QPCR_SIMULATED_CURVES_H
#define DOROVODOZ_TESTS_QPCR_SIMULATED_CURVES_H

#include <string>

#include "dorovodoz/qpcr/qpcr.h"
#include "qpcr_run.h"

namespace dz::test {

inline std::string WellName(int row, int column) {
    std::string name;
    if (row >= 26) name += static_cast<char>('A' + row / 26 - 1);
    name += static_cast<char>('A' + row % 26);
    return name + std::to_string(column + 1);
}

// The plan's task as an RDML sample type.
inline std::string SampleTypeOf(const std::string& task) {
    if (task == "Standard") return "std";
    if (task == "NTC") return "ntc";
    return "unkn";
}

// The curves of a plan. The standards' quantity belongs to the target (the
// first); the reference is read as an unknown in every well.
inline QpcrData SimulatedCurves(const dz::qpcr_run::RunPlan& plan) {
    QpcrData data;
    data.source = "plate";
    dz::qpcr_run::Random rng(plan.seed + 1);
    for (const dz::qpcr_run::WellPlan& well : plan.wells) {
        for (size_t t = 0; t < well.targets.size(); ++t) {
            const dz::qpcr_run::TargetPlan& target = well.targets[t];
            QpcrCurve c;
            c.run = plan.barcode;
            c.row = well.row;
            c.column = well.column;
            c.well = WellName(well.row, well.column);
            c.sample = well.sample;
            c.sampleType = t == 0 ? SampleTypeOf(well.task) : std::string("unkn");
            c.target = target.target;
            c.dye = target.dye;
            if (t == 0 && well.task == "Standard") c.quantity = well.quantity;
            const double level = 0.8 + 0.4 * rng.Uniform();
            for (int cycle = 1; cycle <= plan.cycles; ++cycle) {
                c.cycles.push_back(cycle);
                c.fluor.push_back(level + dz::qpcr_run::ModelDeltaRn(plan, well, target, cycle) +
                                  plan.rnNoise * rng.Normal());
            }
            c.storedBaseline = true;
            c.baselineStart = plan.baselineStart;
            c.baselineEnd = plan.baselineEnd;
            c.storedThreshold = true;
            c.threshold = plan.threshold;
            data.curves.push_back(std::move(c));
        }
    }
    return data;
}

}  // namespace dz::test

#endif
