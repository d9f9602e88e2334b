// Reading every entry of 500 example trace files (copies of the three
// examples): open, each entry's value into memory, close. The yardstick of
// the same loop in Python (python/bench/read_entries.py).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dorovodoz/dorovodoz.h"

namespace {

namespace fs = std::filesystem;

// The files, made once in a scratch folder (or taken from DZ_READ_DIR).
const std::vector<std::string>& Files() {
    // The lambda runs once, on the first call, so every benchmark run reuses the same 500 copies.
    static std::vector<std::string> files = [] {
        std::vector<std::string> paths;
        // The process id in the folder name keeps concurrent runs from sharing files.
        fs::path dir = fs::temp_directory_path() / ("dz-read-entries-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const char* names[] = {"run_4dye.fsa", "run_5dye.fsa", "run_le.fsa"};
        for (int i = 0; i < 500; ++i) {
            // i % 3 cycles through the three examples, so i = 4 gives "4-run_5dye.fsa"; the index
            // prefix keeps all 500 names distinct.
            fs::path to = dir / (std::to_string(i) + "-" + names[i % 3]);
            fs::copy_file(fs::path(DZ_SOURCE_DIR) / "examples" / names[i % 3], to,
                          fs::copy_options::overwrite_existing);
            paths.push_back(to.string());
        }
        return paths;
    }();
    return files;
}

void BM_ReadEveryEntry(benchmark::State& state) {
    const std::vector<std::string>& files = Files();
    size_t values = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter reports one pass's entries, not a sum over
        // iterations.
        values = 0;
        for (const std::string& path : files) {
            TDFile* file = nullptr;
            if (RXIFOpen(path.c_str(), 0, TD_O_RDONLY, &file) != 0) state.SkipWithError("cannot open");
            // The first EntryCount() directory entries are copied into a fixed list before any
            // value is read.
            const std::vector<TDDirEntry> entries(file->directory.begin(),
                                                  file->directory.begin() + file->EntryCount());
            for (const TDDirEntry& e : entries) {
                int16_t type, size;
                int32_t count, dataSize, length = 0;
                void* cached;
                TDGetEntryInfo(file, e.tagName, e.tagNumber, &type, &size, &count, &dataSize, &cached);
                // A negative dataSize gives an empty buffer, and TDGetData is called only when
                // there are bytes to read.
                std::vector<uint8_t> value(static_cast<size_t>(std::max(dataSize, 0)));
                if (dataSize > 0) TDGetData(file, e.tagName, e.tagNumber, dataSize, value.data(), &length);
                // Keeps the compiler from discarding the buffer as unused.
                benchmark::DoNotOptimize(value.data());
                ++values;
            }
            // Each file is closed inside the timed loop, so opening and closing are part of the
            // measured cost.
            RXIFClose(&file);
        }
    }
    state.counters["files"] = static_cast<double>(files.size());
    state.counters["values"] = static_cast<double>(values);
}

}  // namespace

BENCHMARK(BM_ReadEveryEntry)->Unit(benchmark::kMillisecond);
