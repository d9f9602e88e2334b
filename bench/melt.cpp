// Speed of the melt analysis. Goal: a 384-well plate of melt curves of 150
// temperatures each, already read, analysed within 10 ms on one core. The
// wells of a plate are read at the same temperatures, which lets them
// share the smoothing's weights; a plate whose every well has temperatures
// of its own is measured too. Also the shared real melt file (50 wells)
// read and analysed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "dorovodoz/qpcr/qpcr.h"
#include "simulated_melt.h"

namespace {

// A 384-well plate of 150 temperatures: one product, a product and a
// dimer, two products, and an NTC with a dimer only, in turn.
QpcrData Plate384(bool ownTemperatures) {
    QpcrData data;
    data.source = "plate";
    for (int place = 0; place < 384; ++place) {
        dz::test::MeltModel model;
        model.points = 150;
        model.seed = static_cast<uint32_t>(place + 1);
        model.noise = 0.01;
        const double tm = 82 + 0.01 * (place % 50);
        switch (place % 4) {
            case 0: model.products = {{10, tm}}; break;
            case 1: model.products = {{10, tm}, {1.5, 74}}; break;
            case 2: model.products = {{7, tm}, {3, tm + 5}}; break;
            default: model.products = {{2, 74.5}}; break;
        }
        QpcrMeltCurve curve;
        curve.run = "bench";
        curve.row = place / 24;
        curve.column = place % 24;
        curve.well = std::string(1, static_cast<char>('A' + curve.row)) + std::to_string(curve.column + 1);
        curve.target = "G";
        dz::test::SimulateMelt(model, &curve.temperatures, &curve.fluor);
        if (ownTemperatures)
            for (size_t i = 0; i < curve.temperatures.size(); ++i)
                curve.temperatures[i] += 0.001 * static_cast<double>((place + i) % 7);
        data.melts.push_back(std::move(curve));
    }
    return data;
}

void AnalysePlate(benchmark::State& state, bool ownTemperatures) {
    const QpcrData data = Plate384(ownTemperatures);
    for (auto _ : state) {
        QpcrMeltResult result = AnalyseMelt(data);
        if (!result.ok) state.SkipWithError(result.failure.c_str());
        benchmark::DoNotOptimize(result);
    }
    state.counters["curves"] = static_cast<double>(data.melts.size());
}

void BM_AnalyseMelt384Wells150Temperatures(benchmark::State& state) { AnalysePlate(state, false); }
BENCHMARK(BM_AnalyseMelt384Wells150Temperatures)->Unit(benchmark::kMillisecond);

void BM_AnalyseMelt384WellsEachOwnTemperatures(benchmark::State& state) { AnalysePlate(state, true); }
BENCHMARK(BM_AnalyseMelt384WellsEachOwnTemperatures)->Unit(benchmark::kMillisecond);

void BM_ReadAndAnalyseMelt50Wells(benchmark::State& state) {
    const std::string path = DZ_SOURCE_DIR "/../shared/qpcr/melt_50_wells.rdml";
    if (std::FILE* file = std::fopen(path.c_str(), "rb"))
        std::fclose(file);
    else
        return state.SkipWithError(("the shared real runs are not in " + path).c_str());
    for (auto _ : state) {
        QpcrData data;
        std::string failure;
        if (ReadRdmlQpcr(path.c_str(), &data, &failure) != 0) return state.SkipWithError(failure.c_str());
        QpcrMeltResult result = AnalyseMelt(data);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ReadAndAnalyseMelt50Wells)->Unit(benchmark::kMillisecond);

}  // namespace
