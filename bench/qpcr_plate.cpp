// Speed of multicomponenting: a 384-well plate read for 45 cycles (and a
// pre-read), three dyes over five channels, simulated by the example
// generator. The document is loaded once; each iteration turns its raw
// readings into dye amounts and Rn, then into the curves of the analysis.
// Then the SYBR run's 384-well plate, 40 cycles and 141 melt readings.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "dorovodoz/qpcr/qpcr.h"
#include "qpcr_melt.h"
#include "qpcr_run.h"

namespace {

// The document as a file would hold it: saved and loaded back.
struct BenchPlate {
    QDX2FileManager doc;
    explicit BenchPlate(bool melt = false) {
        QDX2FileManager built;
        if (melt)
            dz::qpcr_melt::BuildMeltDocument(dz::qpcr_melt::TiledMeltRun(16, 24), built);
        else
            dz::qpcr_run::BuildPlateDocument(dz::qpcr_run::TiledRun(16, 24, 45), dz::qpcr_run::PlateModel(), built);
        CMemFile image;
        if (built.SaveItems(&image) != QDX_OK) std::abort();
        CMemFile bytes(image.GetData().data(), static_cast<unsigned>(image.GetData().size()));
        if (doc.LoadItems(&bytes) != QDX_OK) std::abort();
    }
};

const BenchPlate& Plate() {
    static const BenchPlate plate;
    return plate;
}

const BenchPlate& MeltPlate() {
    static const BenchPlate plate(true);
    return plate;
}

void BM_Multicomponent384x45(benchmark::State& state) {
    const QDX2FileManager& doc = Plate().doc;
    PlateAmplification amplification;
    std::string failure;
    for (auto _ : state) {
        if (ReadPlateAmplification(doc, &amplification, &failure) != 0) state.SkipWithError(failure.c_str());
        benchmark::DoNotOptimize(amplification.rn.data());
    }
    state.counters["wells"] = amplification.wells;
    state.counters["cycles"] = amplification.cycles;
}
BENCHMARK(BM_Multicomponent384x45)->Unit(benchmark::kMillisecond);

void BM_PlateCurves384x45(benchmark::State& state) {
    const QDX2FileManager& doc = Plate().doc;
    QpcrData data;
    std::string failure;
    for (auto _ : state) {
        if (ReadPlateQpcr(doc, "bench.qdx", &data, &failure) != 0) state.SkipWithError(failure.c_str());
        benchmark::DoNotOptimize(data.curves.data());
    }
    state.counters["curves"] = static_cast<double>(data.curves.size());
}
BENCHMARK(BM_PlateCurves384x45)->Unit(benchmark::kMillisecond);

// The amplification readings and the melt readings of the SYBR run.
void BM_MulticomponentMelt384x141(benchmark::State& state) {
    const QDX2FileManager& doc = MeltPlate().doc;
    PlateAmplification amplification;
    std::string failure;
    for (auto _ : state) {
        if (ReadPlateAmplification(doc, &amplification, &failure) != 0) state.SkipWithError(failure.c_str());
        benchmark::DoNotOptimize(amplification.meltAmounts.data());
    }
    state.counters["wells"] = amplification.wells;
    state.counters["cycles"] = amplification.cycles;
    state.counters["melt_readings"] = amplification.meltReadings;
}
BENCHMARK(BM_MulticomponentMelt384x141)->Unit(benchmark::kMillisecond);

}  // namespace
