// Speed of the singular value decomposition and the pseudo-inverse on
// square (n x n) and tall (2n x n) matrices, n = 4 to 256 columns.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "dorovodoz/numerics/numerics.h"

namespace {

// A rows x cols matrix of deterministic values in [-1, 1).
CMatrix Filled(long rows, long cols, std::uint32_t seed) {
    CMatrix m(rows, cols);
    std::uint32_t state = seed;
    for (long i = 1; i <= rows; ++i)
        for (long j = 1; j <= cols; ++j) {
            state = state * 1664525u + 1013904223u;
            m[i][j] = static_cast<float>(state >> 8) / static_cast<float>(1u << 23) - 1.0f;
        }
    return m;
}

// svdcmp works in place, so every iteration starts from a fresh copy of the
// input (an O(m n) copy beside the O(m n^2) decomposition).
void RunSvdcmp(benchmark::State& state, long rowsPerCol) {
    const long n = state.range(0);
    const long m = rowsPerCol * n;
    const CMatrix input = Filled(m, n, 12345u);
    CMatrix work(m, n);
    CVector w(n);
    CMatrix v(n, n);
    for (auto _ : state) {
        std::memcpy(&work[1][1], &input[1][1], sizeof(float) * m * n);
        svdcmp(work.GetRows(), static_cast<int>(m), static_cast<int>(n), w.GetElements(), v.GetRows());
        benchmark::DoNotOptimize(w.GetElements());
        benchmark::ClobberMemory();
    }
    state.SetComplexityN(n);
}

void RunPseudoInverse(benchmark::State& state, long rowsPerCol) {
    const long n = state.range(0);
    const CMatrix input = Filled(rowsPerCol * n, n, 54321u);
    for (auto _ : state) {
        CMatrix* x = input.PseudoInverse(nullptr);
        benchmark::DoNotOptimize(x);
        delete x;
    }
    state.SetComplexityN(n);
}

void BM_SvdcmpSquare(benchmark::State& state) { RunSvdcmp(state, 1); }
void BM_SvdcmpTall(benchmark::State& state) { RunSvdcmp(state, 2); }
void BM_PseudoInverseSquare(benchmark::State& state) { RunPseudoInverse(state, 1); }
void BM_PseudoInverseTall(benchmark::State& state) { RunPseudoInverse(state, 2); }

}  // namespace

BENCHMARK(BM_SvdcmpSquare)->RangeMultiplier(2)->Range(4, 256)->Complexity(benchmark::oNCubed);
BENCHMARK(BM_SvdcmpTall)->RangeMultiplier(2)->Range(4, 256)->Complexity(benchmark::oNCubed);
BENCHMARK(BM_PseudoInverseSquare)->RangeMultiplier(2)->Range(4, 256)->Complexity(benchmark::oNCubed);
BENCHMARK(BM_PseudoInverseTall)->RangeMultiplier(2)->Range(4, 256)->Complexity(benchmark::oNCubed);
