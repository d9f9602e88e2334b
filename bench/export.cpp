// Speed of the JSON export and the channel table of the large trace (five
// channels of 200,000 samples and 300 small entries), each against a
// baseline that formats the same values with std::to_chars and hands the
// same number of bytes to the same kind of sink.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dorovodoz/dorovodoz.h"
#include "large_trace.h"

namespace {

using dz::bench::kChannels;
using dz::bench::kSamples;
using dz::bench::kSmallEntries;

// Counts what it is given and keeps nothing.
class NullSink : public COutputSink {
public:
    void Write(const char*, size_t n) override { m_bytes += n; }
    size_t Bytes() const { return m_bytes; }

private:
    size_t m_bytes = 0;
};

struct Fixture : dz::bench::LargeTrace {
    size_t jsonBytes = 0;
    size_t tableBytes = 0;

    // Four dyes and a fifth, so that all five are channels of the table.
    Fixture() : LargeTrace({1, 2, 3, 4, 105}) {
        NullSink json, table, calls;
        if (ExportJson(input.c_str(), json).status != 0) std::abort();
        if (ExportChannelTable(input.c_str(), table, calls).status != 0) std::abort();
        jsonBytes = json.Bytes();
        tableBytes = table.Bytes();
    }
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

// Values formatted with to_chars into a buffer handed to the sink in 64 KiB
// pieces, then padded to `total` bytes.
class BaselineWriter {
public:
    explicit BaselineWriter(NullSink& sink) : m_sink(sink) { m_buffer.reserve(kChunk + 64); }
    void Number(int v) {
        auto r = std::to_chars(m_num, m_num + sizeof m_num, v);
        m_buffer.append(m_num, r.ptr);
    }
    void Char(char c) {
        m_buffer += c;
        if (m_buffer.size() >= kChunk) Flush();
    }
    void Finish(size_t total) {
        if (m_written + m_buffer.size() < total) m_buffer.append(total - m_written - m_buffer.size(), ' ');
        Flush();
    }

private:
    static constexpr size_t kChunk = 64 * 1024;
    void Flush() {
        m_sink.Write(m_buffer.data(), m_buffer.size());
        m_written += m_buffer.size();
        m_buffer.clear();
    }
    NullSink& m_sink;
    std::string m_buffer;
    size_t m_written = 0;
    char m_num[16];
};

void BM_ExportJson_NullSink(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        NullSink sink;
        benchmark::DoNotOptimize(ExportJson(f.input.c_str(), sink).status);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.jsonBytes));
    state.counters["samples"] = kChannels * kSamples + kSmallEntries * 8;
}

void BM_ExportJson_MemorySink(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        CMemorySink sink;
        benchmark::DoNotOptimize(ExportJson(f.input.c_str(), sink).status);
        benchmark::DoNotOptimize(sink.Text().size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.jsonBytes));
}

// The values as comma-separated arrays.
void BM_ToCharsBaseline_Json(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        NullSink sink;
        BaselineWriter out(sink);
        auto add = [&](const std::vector<int16_t>& v) {
            out.Char('[');
            for (size_t i = 0; i < v.size(); ++i) {
                if (i) out.Char(',');
                out.Number(v[i]);
            }
            out.Char(']');
        };
        for (const auto& c : f.channels) add(c);
        for (const auto& s : f.small) add(s);
        out.Finish(f.jsonBytes);
        benchmark::DoNotOptimize(sink.Bytes());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.jsonBytes));
}

void BM_ExportChannelTable_NullSink(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        NullSink table, calls;
        benchmark::DoNotOptimize(ExportChannelTable(f.input.c_str(), table, calls).status);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.tableBytes));
    state.counters["samples"] = kChannels * kSamples;
}

// The rows of the table: the scan, then a value per channel.
void BM_ToCharsBaseline_Table(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        NullSink sink;
        BaselineWriter out(sink);
        for (int scan = 0; scan < kSamples; ++scan) {
            out.Number(scan);
            for (const auto& c : f.channels) {
                out.Char('\t');
                out.Number(c[static_cast<size_t>(scan)]);
            }
            out.Char('\n');
        }
        out.Finish(f.tableBytes);
        benchmark::DoNotOptimize(sink.Bytes());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.tableBytes));
}

}  // namespace

BENCHMARK(BM_ExportJson_NullSink)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportJson_MemorySink)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToCharsBaseline_Json)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportChannelTable_NullSink)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToCharsBaseline_Table)->Unit(benchmark::kMillisecond);
