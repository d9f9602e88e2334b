// Writes the trace files the browser test of the HTML report needs beyond
// the examples, with the library's own writing side:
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

namespace {

class Writer {
public:
    explicit Writer(const std::string& path) : m_path(path) {
        m_status = TDCreateFile(path.c_str(), TD_O_RDWR | TD_O_BINARY, 4096, 64, &m_file);
    }
    ~Writer() {
        if (m_file) RXIFClose(&m_file);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void Put(const char* name, int number, int16_t type, int16_t elemSize, int32_t count, const void* data,
             int32_t size) {
        if (m_status != 0) return;
        m_status = TDPutData(m_file, TDTagName(name), number, type, elemSize, count, size, data);
    }
    void Shorts(const char* name, int number, const std::vector<int16_t>& v) {
        Put(name, number, TD_TYPE_SHORT, 2, static_cast<int32_t>(v.size()), v.data(),
            static_cast<int32_t>(v.size() * 2));
    }
    void Short(const char* name, int number, int16_t v) { Shorts(name, number, std::vector<int16_t>{v}); }
    void Longs(const char* name, int number, const std::vector<int32_t>& v) {
        Put(name, number, TD_TYPE_LONG, 4, static_cast<int32_t>(v.size()), v.data(),
            static_cast<int32_t>(v.size() * 4));
    }
    void Chars(const char* name, int number, const std::string& s) {
        Put(name, number, TD_TYPE_CHAR, 1, static_cast<int32_t>(s.size()), s.data(), static_cast<int32_t>(s.size()));
    }
    void PString(const char* name, int number, const std::string& s) {
        std::string data(1, static_cast<char>(s.size()));
        data += s;
        Put(name, number, TD_TYPE_PSTRING, 1, static_cast<int32_t>(data.size()), data.data(),
            static_cast<int32_t>(data.size()));
    }
    void Date(const char* name, int number, int year, int month, int day) {
        uint8_t d[4];
        int16_t y = static_cast<int16_t>(year);
        std::memcpy(d, &y, 2);
        d[2] = static_cast<uint8_t>(month);
        d[3] = static_cast<uint8_t>(day);
        Put(name, number, TD_TYPE_DATE, 4, 1, d, 4);
    }
    void Time(const char* name, int number, int hour, int minute, int second) {
        uint8_t t[4] = {static_cast<uint8_t>(hour), static_cast<uint8_t>(minute), static_cast<uint8_t>(second), 0};
        Put(name, number, TD_TYPE_TIME, 4, 1, t, 4);
    }
    bool Finish() {
        int16_t close = m_file ? RXIFClose(&m_file) : 0;
        if (m_status == 0) m_status = close;
        if (m_status != 0) std::fprintf(stderr, "make_report_fixtures: %s: error %d\n", m_path.c_str(), m_status);
        return m_status == 0;
    }

private:
    std::string m_path;
    TDFile* m_file = nullptr;
    int16_t m_status = 0;
};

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

    Writer w(dir + "/" + run.file);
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
    w.Time("RUNT", 1, 9, 41, 5);
    w.Short("Dye#", 1, static_cast<int16_t>(run.dyes));
    return w.Finish();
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
