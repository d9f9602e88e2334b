// The large trace the benchmarks read: five channels of 200,000 samples and
// 300 small entries, written to a scratch folder removed at the end.
#ifndef DZ_BENCH_LARGE_TRACE_H
#define DZ_BENCH_LARGE_TRACE_H

#include <unistd.h>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dorovodoz/trace/tdfile.h"

namespace dz::bench {

constexpr int kChannels = 5;
constexpr int kSamples = 200000;
constexpr int kSmallEntries = 300;

struct LargeTrace {
    std::string dir;
    std::string input;
    std::vector<std::vector<int16_t>> channels;
    std::vector<std::vector<int16_t>> small;

    // The channels go to DATA numbers[0..4].
    explicit LargeTrace(const int (&numbers)[kChannels]) {
        char templ[] = "/tmp/dzbench-XXXXXX";
        dir = mkdtemp(templ) ? templ : "/tmp";
        input = dir + "/large.fsa";
        TDFile* f = nullptr;
        if (TDCreateFile(input.c_str(), TD_O_RDWR | TD_O_BINARY, 1024, 512, &f) != 0) std::abort();
        uint32_t seed = 12345;
        for (int c = 0; c < kChannels; ++c) {
            std::vector<int16_t> v(kSamples);
            for (int i = 0; i < kSamples; ++i) {
                seed = seed * 1664525u + 1013904223u;
                double peak = 3000 * std::exp(-std::pow((i % 12) - 6, 2) / 5.0);
                v[i] = static_cast<int16_t>(400 + peak + (seed >> 28));
            }
            TDPutData(f, TDTagName("DATA"), numbers[c], TD_TYPE_SHORT, 2, kSamples, kSamples * 2, v.data());
            channels.push_back(std::move(v));
        }
        for (int e = 0; e < kSmallEntries; ++e) {
            std::vector<int16_t> v(8);
            for (int i = 0; i < 8; ++i) v[i] = static_cast<int16_t>(e * 8 + i);
            TDPutData(f, TDTagName("SMAL"), e + 1, TD_TYPE_SHORT, 2, 8, 16, v.data());
            small.push_back(std::move(v));
        }
        RXIFClose(&f);
    }
    ~LargeTrace() {
        std::string cmd = "rm -rf '" + dir + "'";
        if (std::system(cmd.c_str()) != 0) {}
    }
    LargeTrace(const LargeTrace&) = delete;
    LargeTrace& operator=(const LargeTrace&) = delete;
};

}  // namespace dz::bench

#endif
