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

// Writes the large trace to path with samples per channel; the channels
// and small entries written are kept in *channels and *small when given.
// 0, or the status of the call that failed.
inline int WriteLargeTrace(const std::string& path, const int (&numbers)[kChannels], int samples,
                           std::vector<std::vector<int16_t>>* channels = nullptr,
                           std::vector<std::vector<int16_t>>* small = nullptr) {
    TDFile* f = nullptr;
    if (int status = TDCreateFile(path.c_str(), TD_O_RDWR | TD_O_BINARY, 1024, 512, &f); status != 0) return status;
    uint32_t seed = 12345;
    int status = 0;
    for (int c = 0; c < kChannels && status == 0; ++c) {
        std::vector<int16_t> v(samples);
        for (int i = 0; i < samples; ++i) {
            seed = seed * 1664525u + 1013904223u;
            double peak = 3000 * std::exp(-std::pow((i % 12) - 6, 2) / 5.0);
            v[i] = static_cast<int16_t>(400 + peak + (seed >> 28));
        }
        status = TDPutData(f, TDTagName("DATA"), numbers[c], TD_TYPE_SHORT, 2, samples, samples * 2, v.data());
        if (channels) channels->push_back(std::move(v));
    }
    for (int e = 0; e < kSmallEntries && status == 0; ++e) {
        std::vector<int16_t> v(8);
        for (int i = 0; i < 8; ++i) v[i] = static_cast<int16_t>(e * 8 + i);
        status = TDPutData(f, TDTagName("SMAL"), e + 1, TD_TYPE_SHORT, 2, 8, 16, v.data());
        if (small) small->push_back(std::move(v));
    }
    int closed = RXIFClose(&f);
    return status != 0 ? status : closed;
}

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
        if (WriteLargeTrace(input, numbers, kSamples, &channels, &small) != 0) std::abort();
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
