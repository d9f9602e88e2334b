// Speed of fragment sizing: a 5-dye run of 8,000 scans with about 200
// peaks (the ladder's 16 among them), read from its file and sized. Goal:
// 1,000 files per second per core. Also the sizing alone, on signals in
// memory, to show what reading costs, and the sizing of a run with the
// longest built-in ladder.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dorovodoz/sizing/sizing.h"
#include "fragment_run.h"

namespace {

struct BenchRun {
    std::string dir, path;
    std::vector<DyeSignal> signals;

    BenchRun() {
        dz::fragment_run::RunPlan plan = dz::fragment_run::ExamplePlan(5);
        plan.scans = 8000;
        plan.mobility.scale = 33;  // 500 bp near scan 7000
        plan.seed = 0xBE7C4;
        plan.missing.clear();
        plan.samples.clear();
        // 46 peaks in each of the four sample dyes, 10 bp apart.
        for (int dye = 1; dye <= 4; ++dye)
            for (int k = 0; k < 46; ++k)
                plan.samples.push_back({dye, 40 + 10 * k + 2.5 * dye, 600 + 150.0 * ((k * 7 + dye) % 11)});
        dz::fragment_run::SimulatedRun run = dz::fragment_run::Simulate(plan);
        char templ[] = "/tmp/dzbench-XXXXXX";
        dir = mkdtemp(templ) ? templ : "/tmp";
        path = dir + "/fragments.fsa";
        if (dz::fragment_run::WriteRun(path, run) != 0) std::abort();
        std::string failure;
        if (ReadDyeSignals(path.c_str(), &signals, &failure) != 0) std::abort();
    }
    ~BenchRun() {
        std::remove(path.c_str());
        rmdir(dir.c_str());
    }
};

BenchRun& Shared() {
    static BenchRun run;
    return run;
}

void BM_ReadAndSizeFile(benchmark::State& state) {
    const std::string& path = Shared().path;
    size_t peaks = 0;
    int matched = 0;
    for (auto _ : state) {
        std::vector<DyeSignal> signals;
        std::string failure;
        if (ReadDyeSignals(path.c_str(), &signals, &failure) != 0) state.SkipWithError(failure.c_str());
        SizingResult r = SizeSignals(std::move(signals));
        if (!r.ok) state.SkipWithError(r.failure.c_str());
        peaks = r.peaks.size();
        matched = r.matched;
        benchmark::DoNotOptimize(r);
    }
    state.counters["peaks"] = static_cast<double>(peaks);
    state.counters["matched"] = matched;
    state.counters["files_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SizeSignals(benchmark::State& state) {
    const std::vector<DyeSignal>& signals = Shared().signals;
    for (auto _ : state) {
        SizingResult r = SizeSignals(signals);
        benchmark::DoNotOptimize(r);
    }
    state.counters["files_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The longest built-in ladder, 68 fragments from 20 to 1200 bp, on a run
// whose short fragments are spread wide (a log-linear curve): the ladder
// matching's cost grows with the fragments times the peaks of their dye.
void BM_SizeLongLadder(benchmark::State& state) {
    static const std::vector<DyeSignal> signals = [] {
        dz::fragment_run::RunPlan plan = dz::fragment_run::ExamplePlan(5);
        SizeStandard standard;
        FindSizeStandard("ladder1200-68", &standard);
        plan.ladder = standard.fragments;
        plan.missing.clear();
        plan.scans = 9500;
        plan.mobility = dz::fragment_run::WideLogLinear();
        plan.mobility.offset = -3234, plan.mobility.scale = 1300,
        plan.mobility.slope = 2.5;  // 20 bp near scan 1000, 1200 bp near 9000
        plan.primerScan = 300;
        dz::fragment_run::SimulatedRun run = dz::fragment_run::Simulate(plan);
        std::vector<DyeSignal> out;
        for (int d = 0; d < plan.dyes; ++d) {
            DyeSignal s;
            s.dye = d + 1;
            s.analysed = true;
            s.samples = run.analysed[static_cast<size_t>(d)];
            out.push_back(std::move(s));
        }
        return out;
    }();
    SizingOptions options;
    FindSizeStandard("ladder1200-68", &options.standard);
    int matched = 0;
    for (auto _ : state) {
        SizingResult r = SizeSignals(signals, options);
        if (!r.ok) state.SkipWithError(r.failure.c_str());
        matched = r.matched;
        benchmark::DoNotOptimize(r);
    }
    state.counters["matched"] = matched;
    state.counters["files_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_ReadAndSizeFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SizeSignals)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SizeLongLadder)->Unit(benchmark::kMicrosecond);
