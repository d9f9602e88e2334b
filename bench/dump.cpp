// Speed of the generic dump with text and XML output on, against a
// baseline that formats the same values with std::to_chars and writes the
// same number of bytes.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dorovodoz/dorovodoz.h"
#include "large_trace.h"

namespace {

using dz::bench::kChannels;
using dz::bench::kSamples;
using dz::bench::kSmallEntries;

struct Fixture : dz::bench::LargeTrace {
    size_t textBytes = 0;
    size_t xmlBytes = 0;

    Fixture() : LargeTrace({1, 2, 3, 4, 5}) {
        // Measure the dump's output once.
        Dump();
        textBytes = FileSize(dir + "/large.fsa.txt");
        xmlBytes = FileSize(dir + "/large.fsa.xml");
    }

    static size_t FileSize(const std::string& p) {
        struct stat st;
        return stat(p.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
    }

    int Dump() const {
        CDORovodozOutput w;
        w.Init(1, 1, 0, 0, 1, 0, 0, CString(dir), CString(), input.c_str());
        return RXIFDump(input.c_str(), &w);
    }

    // The same dump into two strings.
    size_t DumpToMemory() const {
        auto text = std::make_shared<CMemorySink>();
        auto xml = std::make_shared<CMemorySink>();
        {
            CDORovodozOutput w;
            w.SetTextSink(text);
            w.SetXMLSink(xml);
            w.Init(1, 1, 0, 0, 1, 0, 0, CString(), CString(), input.c_str());
            RXIFDump(input.c_str(), &w);
        }
        return text->Text().size() + xml->Text().size();
    }
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

void BM_RXIFDump_TextAndXml(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) benchmark::DoNotOptimize(f.Dump());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.textBytes + f.xmlBytes));
    state.counters["samples"] = kChannels * kSamples + kSmallEntries * 8;
}

void BM_RXIFDump_MemorySinks(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) benchmark::DoNotOptimize(f.DumpToMemory());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.textBytes + f.xmlBytes));
}

// The text form to the console alone, received by a console handler (as a
// client that shows the dump in a window would): the console's cost per
// write.
void BM_RXIFDump_Console(benchmark::State& state) {
    Fixture& f = Shared();
    size_t received = 0;
    auto count = [](const char*, size_t n, void* total) {
        *static_cast<size_t*>(total) += n;
        return 0;
    };
    void* context = nullptr;
    DzConsoleHandler before = DzGetConsoleHandler(&context);
    DzSetConsoleHandler(count, &received);
    for (auto _ : state) {
        CDORovodozOutput w;
        w.Init(0, 0, 0, 0, 0, 0, 0, CString(), CString(), f.input.c_str());
        benchmark::DoNotOptimize(RXIFDump(f.input.c_str(), &w));
    }
    DzSetConsoleHandler(before, context);
    state.SetBytesProcessed(static_cast<int64_t>(received));
}

// The same values formatted with std::to_chars into a buffer per stream and
// written with the dump's byte counts.
void BM_ToCharsBaseline(benchmark::State& state) {
    Fixture& f = Shared();
    std::string buffer;
    for (auto _ : state) {
        FILE* text = std::fopen((f.dir + "/baseline.txt").c_str(), "w");
        FILE* xml = std::fopen((f.dir + "/baseline.xml").c_str(), "w");
        for (int stream = 0; stream < 2; ++stream) {
            buffer.clear();
            char num[16];
            auto add = [&](const std::vector<int16_t>& v) {
                for (size_t i = 0; i < v.size(); ++i) {
                    if (i) buffer += ' ';
                    auto r = std::to_chars(num, num + sizeof num, static_cast<int>(v[i]));
                    buffer.append(num, r.ptr);
                }
                buffer += '\n';
            };
            for (const auto& c : f.channels) add(c);
            for (const auto& s : f.small) add(s);
            size_t want = stream == 0 ? f.textBytes : f.xmlBytes;
            buffer.resize(want, ' ');
            std::fwrite(buffer.data(), 1, buffer.size(), stream == 0 ? text : xml);
        }
        std::fclose(text);
        std::fclose(xml);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.textBytes + f.xmlBytes));
}

}  // namespace

BENCHMARK(BM_RXIFDump_TextAndXml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RXIFDump_MemorySinks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RXIFDump_Console)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToCharsBaseline)->Unit(benchmark::kMillisecond);
