// Speed of the chromatogram of the large trace (five channels of 200,000
// samples and 300 small entries) against the text dump of the same file,
// both into memory; of the amplification plot and the report's page of a
// 384-well run of two targets and 45 cycles, with their sizes; and of the
// cluster plot of the simulated allelic discrimination run of 384 wells.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "../tests/render/model_melt.h"
#include "dorovodoz/dorovodoz.h"
#include "large_trace.h"
#include "qpcr_genotype.h"
#include "qpcr_result.h"

namespace {

dz::bench::LargeTrace& Shared() {
    static dz::bench::LargeTrace trace({9, 10, 11, 12, 205});
    return trace;
}

void BM_DrawTraceSvg(benchmark::State& state) {
    const std::string& input = Shared().input;
    size_t bytes = 0;
    for (auto _ : state) {
        CMemorySink sink;
        benchmark::DoNotOptimize(DrawTraceSvg(input.c_str(), sink).status);
        bytes = sink.Text().size();
    }
    state.counters["svg_bytes"] = static_cast<double>(bytes);
}

void BM_TextDump(benchmark::State& state) {
    const std::string& input = Shared().input;
    for (auto _ : state) {
        auto text = std::make_shared<CMemorySink>();
        CDORovodozOutput writer;
        writer.SetTextSink(text);
        writer.Init(1, 0, 0, 0, 1, 0, 0, CString(), CString(), input.c_str());
        benchmark::DoNotOptimize(RXIFDump(input.c_str(), &writer));
        writer.Close();
    }
}

const QpcrResult& Run384() {
    static const QpcrResult result = dz::bench::ModelQpcrResult(dz::bench::QpcrPlan(384, 45));
    return result;
}

void BM_DrawAmplificationSvg384(benchmark::State& state) {
    size_t bytes = 0;
    for (auto _ : state) {
        CMemorySink sink;
        benchmark::DoNotOptimize(DrawAmplificationSvg(Run384(), sink).status);
        bytes = sink.Text().size();
    }
    state.counters["curves"] = static_cast<double>(Run384().wells.size());
    state.counters["svg_bytes"] = static_cast<double>(bytes);
}

// The report's page of the same results, as an RDML input gets it.
void BM_WriteQpcrPage384(benchmark::State& state) {
    ReportPageContext context;
    context.qpcr = &Run384();
    size_t bytes = 0;
    for (auto _ : state) {
        CMemorySink sink;
        benchmark::DoNotOptimize(WriteQpcrPage("run.rdml", sink, context).status);
        bytes = sink.Text().size();
    }
    state.counters["page_bytes"] = static_cast<double>(bytes);
}

// The melt plot and the report's page of 384 wells of two targets, each
// melted over 151 temperatures, with their amplification results.
const QpcrMeltResult& Melt384() {
    static const QpcrMeltResult result = dz::test::ModelMeltResult(Run384(), 0.2);
    return result;
}

void BM_DrawMeltSvg384(benchmark::State& state) {
    size_t bytes = 0;
    for (auto _ : state) {
        CMemorySink sink;
        benchmark::DoNotOptimize(DrawMeltSvg(Melt384(), sink).status);
        bytes = sink.Text().size();
    }
    state.counters["curves"] = static_cast<double>(Melt384().wells.size());
    state.counters["svg_bytes"] = static_cast<double>(bytes);
}

void BM_WriteQpcrPageWithMelt384(benchmark::State& state) {
    ReportPageContext context;
    context.qpcr = &Run384();
    context.melt = &Melt384();
    size_t bytes = 0;
    for (auto _ : state) {
        CMemorySink sink;
        benchmark::DoNotOptimize(WriteQpcrPage("run.rdml", sink, context).status);
        bytes = sink.Text().size();
    }
    state.counters["page_bytes"] = static_cast<double>(bytes);
}

// The genotype calls of the simulated 384-well run (four markers), as the
// library reads and calls them.
const QpcrGenotypeResult& Genotypes384() {
    static const QpcrGenotypeResult result = [] {
        QDX2FileManager doc;
        dz::qpcr_genotype::BuildGenotypeDocument(dz::qpcr_genotype::ExampleGenotypeRun384(), doc);
        QpcrGenotypeData data;
        std::string failure;
        ReadPlateGenotypes(doc, "genotypes_384.qdx", &data, &failure);
        return CallGenotypes(data);
    }();
    return result;
}

void BM_DrawGenotypeSvg384(benchmark::State& state) {
    size_t bytes = 0;
    for (auto _ : state) {
        CMemorySink sink;
        benchmark::DoNotOptimize(DrawGenotypeSvg(Genotypes384(), sink).status);
        bytes = sink.Text().size();
    }
    state.counters["wells"] = static_cast<double>(Genotypes384().data.wells.size());
    state.counters["svg_bytes"] = static_cast<double>(bytes);
}

}  // namespace

BENCHMARK(BM_DrawGenotypeSvg384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawMeltSvg384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteQpcrPageWithMelt384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawAmplificationSvg384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteQpcrPage384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawTraceSvg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextDump)->Unit(benchmark::kMillisecond);
