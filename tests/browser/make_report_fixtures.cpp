// Writes the trace files the browser test of the HTML report needs beyond
// the examples, with the library's own writing side (the tests' trace builder):
//   script-sample.fsa  a sample name that would end a script block
//   img-sample.fsa     a sample name that would open an element
//   large.fsa          five analysed channels of 200,000 samples, a base call
//                      every 12 scans (32-bit peak locations) with qualities
//
//   make_report_fixtures <output directory>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dorovodoz/trace/tdfile.h"
#include "support/trace_fixtures.h"

namespace {

struct Run {
    const char* file;
    const char* sample;
    int dyes;
    int scans;
    bool raw;  // raw channels as well as analysed ones
};

// A run with one peak per base about 12 scans apart in its base's dye.
bool WriteRun(const std::string& dir, const Run& run) {
    static const char* kDyeNames[5] = {"Dye-B", "Dye-G", "Dye-Y", "Dye-R", "Dye-O"};
    static const int kRaw[5] = {1, 2, 3, 4, 105};
    static const int kAnalysed[5] = {9, 10, 11, 12, 205};
    const char kBases[] = "GATC";
    uint32_t seed = 2463534242u;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };

    std::vector<std::vector<double>> signal(static_cast<size_t>(run.dyes), std::vector<double>(run.scans, 0.0));
    std::string bases, qualities;
    std::vector<int32_t> positions;
    for (int scan = 100; scan < run.scans - 40; scan += 11 + static_cast<int>(next() % 3)) {
        int dye = static_cast<int>(next() % 4);
        double height = 300 + next() % 2200;
        for (int k = -12; k <= 12; ++k) signal[dye][scan + k] += height * std::exp(-(k * k) / 10.0);
        bases += kBases[dye];
        positions.push_back(scan);
        qualities += static_cast<char>(std::min(60.0, 6 + height / 60));
    }
    if (run.dyes == 5)
        for (int scan = 200; scan < run.scans - 20; scan += 240)
            for (int k = -12; k <= 12; ++k) signal[4][scan + k] += 1500 * std::exp(-(k * k) / 10.0);

    const std::string path = dir + "/" + run.file;
    dz::test::TraceBuilder w(path, 4, 64);
    for (int d = 0; d < run.dyes; ++d) {
        std::vector<int16_t> analysed(run.scans), raw(run.scans);
        for (int s = 0; s < run.scans; ++s) {
            double noise = static_cast<double>(next() % 9) - 4;
            analysed[s] = static_cast<int16_t>(std::lround(signal[d][s] + noise));
            raw[s] = static_cast<int16_t>(std::lround(signal[d][s] + 300 + 100 * d + 60 * std::sin(s / 500.0) + noise));
        }
        if (run.raw) w.Shorts("DATA", kRaw[d], raw);
        w.Shorts("DATA", kAnalysed[d], analysed);
        w.PString("DyeN", d + 1, kDyeNames[d]);
    }
    w.Chars("PBAS", 1, bases);
    w.Longs("PLOC", 1, positions);  // 32-bit: the large run's scans pass 32767
    w.Chars("PCON", 1, qualities);
    w.PString("SMPL", 1, run.sample);
    w.PString("MCHN", 1, "CE-Unit-07");
    w.Date("RUND", 1, 2026, 11, 3);
    w.Time("RUNT", 1, 9, 41, 5, 0);
    w.Shorts("Dye#", 1, {static_cast<int16_t>(run.dyes)});
    int16_t status = w.status();
    if (int16_t closed = w.Close(); status == 0) status = closed;
    if (status != 0) std::fprintf(stderr, "make_report_fixtures: %s: error %d\n", path.c_str(), status);
    return status == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_report_fixtures <output directory>\n");
        return 2;
    }
    const std::string dir = argv[1];
    const Run runs[] = {
        {"script-sample.fsa", "</script><script>alert(1)</script>", 4, 3000, true},
        {"img-sample.fsa", "\"><img src=x onerror=alert(1)>", 4, 3000, true},
        {"large.fsa", "Large run", 5, 200000, false},
    };
    for (const Run& run : runs)
        if (!WriteRun(dir, run)) return 1;
    return 0;
}
