// Speed of the chromatogram of the large trace (five channels of 200,000
// samples and 300 small entries) against the text dump of the same file,
// both into memory.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "dorovodoz/dorovodoz.h"
#include "large_trace.h"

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

}  // namespace

BENCHMARK(BM_DrawTraceSvg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextDump)->Unit(benchmark::kMillisecond);
