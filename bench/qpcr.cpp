// Speed of the qPCR analysis. Goals: a 384-well run of 45 cycles (two
// targets a well: 768 curves), its curves already read, analysed within
// 5 ms on one core; the shared real run sybr_dilutions.rdml (four runs of
// 384 wells, 60 to 70 cycles, 1,079 curves) read and analysed within 0.5 s.
// Also the kind probe of that file (its zip's central directory read),
// which every job and the runner make of each input.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "dorovodoz/export/file_kind.h"
#include "dorovodoz/qpcr/qpcr.h"
#include "qpcr_run.h"
#include "simulated_curves.h"

namespace {

// The example's wells repeated over a 384-well plate of 45 cycles.
QpcrData Run384() {
    dz::qpcr_run::RunPlan example = dz::qpcr_run::ExampleRun();
    dz::qpcr_run::RunPlan plan = example;
    plan.rows = 16;
    plan.columns = 24;
    plan.cycles = 45;
    plan.wells.clear();
    for (int place = 0; place < plan.rows * plan.columns; ++place) {
        dz::qpcr_run::WellPlan well = example.wells[static_cast<size_t>(place) % example.wells.size()];
        well.row = place / plan.columns;
        well.column = place % plan.columns;
        plan.wells.push_back(well);
    }
    return dz::test::SimulatedCurves(plan);
}

void BM_Analyse384Wells45Cycles(benchmark::State& state) {
    const QpcrData data = Run384();
    for (auto _ : state) {
        QpcrResult result = AnalyseQpcr(data);
        if (!result.ok) state.SkipWithError(result.failure.c_str());
        benchmark::DoNotOptimize(result);
    }
    state.counters["curves"] = static_cast<double>(data.curves.size());
}
BENCHMARK(BM_Analyse384Wells45Cycles)->Unit(benchmark::kMillisecond);

void BM_ReadAndAnalyseSybrDilutions(benchmark::State& state) {
    const std::string path = DZ_SOURCE_DIR "/../shared/qpcr/sybr_dilutions.rdml";
    if (std::FILE* file = std::fopen(path.c_str(), "rb"))
        std::fclose(file);
    else
        return state.SkipWithError(("the shared real runs are not in " + path).c_str());
    size_t curves = 0;
    for (auto _ : state) {
        QpcrData data;
        std::string failure;
        if (ReadRdmlQpcr(path.c_str(), &data, &failure) != 0) return state.SkipWithError(failure.c_str());
        QpcrResult result = AnalyseQpcr(data);
        curves = result.wells.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["curves"] = static_cast<double>(curves);
}
BENCHMARK(BM_ReadAndAnalyseSybrDilutions)->Unit(benchmark::kMillisecond);

void BM_ProbeKindOfSybrDilutions(benchmark::State& state) {
    const std::string path = DZ_SOURCE_DIR "/../shared/qpcr/sybr_dilutions.rdml";
    if (ProbeFileKind(path.c_str()).error != 0)
        return state.SkipWithError(("the shared real runs are not in " + path).c_str());
    for (auto _ : state) {
        FileKindProbe probe = ProbeFileKind(path.c_str());
        if (probe.kind != FileKind::Rdml) return state.SkipWithError("not known as RDML");
        benchmark::DoNotOptimize(probe);
    }
}
BENCHMARK(BM_ProbeKindOfSybrDilutions)->Unit(benchmark::kMicrosecond);

}  // namespace
