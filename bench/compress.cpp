// Throughput of the short-array delta compression on a trace-like channel
// (baseline noise with Gaussian peaks) and on uniform random samples.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "dorovodoz/compress/compress.h"

namespace {

// Each array has 32000 samples, 64000 bytes before compression.
constexpr size_t kSamples = 32000;

// A fixed seed makes every run compress the same channel: a slow sine around 300 plus noise of
// standard deviation 4, then 213 Gaussian peaks (32000 / 150).
std::vector<int16_t> TraceChannel() {
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 4.0);
    std::uniform_real_distribution<double> where(0.0, static_cast<double>(kSamples));
    std::uniform_real_distribution<double> height(200.0, 30000.0);
    std::uniform_real_distribution<double> width(2.0, 12.0);
    std::vector<double> v(kSamples);
    for (size_t i = 0; i < kSamples; ++i) v[i] = 300.0 + 50.0 * std::sin(static_cast<double>(i) / 2000.0) + noise(rng);
    for (size_t p = 0; p < kSamples / 150; ++p) {
        double c = where(rng), h = height(rng), w = width(rng);
        // A peak is added only within 8 widths of its centre, cut at the array's ends; centre 100
        // and width 12 give samples 4 to 195.
        size_t lo = static_cast<size_t>(std::max(0.0, c - 8 * w));
        size_t hi = std::min(kSamples, static_cast<size_t>(c + 8 * w));
        for (size_t i = lo; i < hi; ++i) {
            double x = (static_cast<double>(i) - c) / w;
            v[i] += h * std::exp(-0.5 * x * x);
        }
    }
    std::vector<int16_t> s(kSamples);
    // Overlapping peaks can pass 32767, so values are clamped before the cast to 16 bits.
    for (size_t i = 0; i < kSamples; ++i) s[i] = static_cast<int16_t>(std::clamp(v[i], -32768.0, 32767.0));
    return s;
}

// Its own fixed seed; neighbouring samples are unrelated, so their differences span the whole
// 16-bit range.
std::vector<int16_t> RandomSamples() {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> any(-32768, 32767);
    std::vector<int16_t> s(kSamples);
    for (auto& x : s) x = static_cast<int16_t>(any(rng));
    return s;
}

void Run(benchmark::State& state, const std::vector<int16_t>& samples) {
    // Room for the worst case, so every run compresses the whole array.
    std::vector<uint8_t> out(3 * samples.size() + 8);
    int32_t written = 0;
    for (auto _ : state) {
        // Reset each iteration to the room in out, since the ratio below reads it back as the
        // length written.
        written = static_cast<int32_t>(out.size());
        int16_t status = CompressShortArray(samples.data(), static_cast<int32_t>(samples.size()), out.data(), &written);
        if (status != 0) {
            state.SkipWithError("compression failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(samples.size() * sizeof(int16_t)));
    // Compressed size over input size from the last iteration: 16000 bytes written gives 0.25.
    state.counters["ratio"] = static_cast<double>(written) / static_cast<double>(samples.size() * sizeof(int16_t));
}

void BM_CompressTraceChannel(benchmark::State& state) {
    // Built once, on first use, before Run starts timing.
    static const std::vector<int16_t> samples = TraceChannel();
    Run(state, samples);
}
BENCHMARK(BM_CompressTraceChannel);

void BM_CompressRandom(benchmark::State& state) {
    static const std::vector<int16_t> samples = RandomSamples();
    Run(state, samples);
}
BENCHMARK(BM_CompressRandom);

}  // namespace
