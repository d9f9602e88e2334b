// Speed of the genotype calls: the simulated 384-well allelic
// discrimination run of the example generator (four markers of 96 wells).
// The document is loaded once and read once; each iteration calls every
// marker's wells. Then the reading itself: the end-point reads
// multicomponented, the markers and the stored calls.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "dorovodoz/qpcr/qpcr.h"
#include "qpcr_genotype.h"

namespace {

// The document as a file would hold it: saved and loaded back.
struct BenchPlate {
    QDX2FileManager doc;
    QpcrGenotypeData data;
    BenchPlate() {
        QDX2FileManager built;
        dz::qpcr_genotype::BuildGenotypeDocument(dz::qpcr_genotype::ExampleGenotypeRun384(), built);
        CMemFile image;
        if (built.SaveItems(&image) != QDX_OK) std::abort();
        CMemFile bytes(image.GetData().data(), static_cast<unsigned>(image.GetData().size()));
        if (doc.LoadItems(&bytes) != QDX_OK) std::abort();
        std::string failure;
        if (ReadPlateGenotypes(doc, "genotypes_384.qdx", &data, &failure) != 0) std::abort();
    }
};

const BenchPlate& Plate() {
    static const BenchPlate plate;
    return plate;
}

void BM_CallGenotypes384(benchmark::State& state) {
    const QpcrGenotypeData& data = Plate().data;
    for (auto _ : state) {
        QpcrGenotypeResult result = CallGenotypes(data);
        if (!result.ok) state.SkipWithError(result.failure.c_str());
        benchmark::DoNotOptimize(result.data.wells.data());
    }
    state.counters["wells"] = static_cast<double>(data.wells.size());
    state.counters["markers"] = static_cast<double>(data.markers.size());
}
BENCHMARK(BM_CallGenotypes384)->Unit(benchmark::kMillisecond);

void BM_ReadPlateGenotypes384(benchmark::State& state) {
    const QDX2FileManager& doc = Plate().doc;
    QpcrGenotypeData data;
    std::string failure;
    for (auto _ : state) {
        if (ReadPlateGenotypes(doc, "genotypes_384.qdx", &data, &failure) != 0) state.SkipWithError(failure.c_str());
        benchmark::DoNotOptimize(data.wells.data());
    }
}
BENCHMARK(BM_ReadPlateGenotypes384)->Unit(benchmark::kMillisecond);

}  // namespace
