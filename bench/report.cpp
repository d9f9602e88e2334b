// Speed of the report page of the large trace (five channels of 200,000
// samples and 300 small entries) against its chromatogram, both into
// memory. The batch against -g --summary is scripts/bench_report.sh.
#include <benchmark/benchmark.h>

#include <string>

#include "dorovodoz/dorovodoz.h"
#include "large_trace.h"

namespace {

dz::bench::LargeTrace& Shared() {
    static dz::bench::LargeTrace trace({9, 10, 11, 12, 205});
    return trace;
}

void BM_WriteTracePage(benchmark::State& state) {
    const std::string& input = Shared().input;
    size_t bytes = 0;
    for (auto _ : state) {
        CMemorySink sink;
        benchmark::DoNotOptimize(WriteTracePage(input.c_str(), sink).status);
        bytes = sink.Text().size();
    }
    state.counters["page_bytes"] = static_cast<double>(bytes);
}

void BM_DrawTraceSvgForComparison(benchmark::State& state) {
    const std::string& input = Shared().input;
    for (auto _ : state) {
        CMemorySink sink;
        benchmark::DoNotOptimize(DrawTraceSvg(input.c_str(), sink).status);
    }
}

}  // namespace

BENCHMARK(BM_WriteTracePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawTraceSvgForComparison)->Unit(benchmark::kMillisecond);
