// Writes the example trace files: two big-endian runs (4 and 5 dyes) and a
// small little-endian run, with simulated electropherograms, base calls,
// peak locations, run dates and times, names, and entries of user-defined
// and unknown element types.
//
//   make_examples <output directory>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dorovodoz/dorovodoz.h"

namespace {

// Small deterministic generator, so the files are the same on every build.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    double Uniform() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return static_cast<double>((state_ * 0x2545F4914F6CDD1DULL) >> 11) / 9007199254740992.0;
    }
    double Normal() {
        double u = Uniform(), v = Uniform();
        if (u < 1e-12) u = 1e-12;
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
    }
    int Between(int lo, int hi) { return lo + static_cast<int>(Uniform() * (hi - lo + 1)); }

private:
    uint64_t state_;
};

struct RunSpec {
    const char* fileName;
    int dyes;
    int scans;
    int16_t swapSize;
    uint64_t seed;
    const char* sample;
    const char* instrument;
    int year, month, day, hour, minute;
};

class TraceWriter {
public:
    explicit TraceWriter(TDFile* f) : f_(f) {}
    int16_t status() const { return status_; }

    void Put(const char (&name)[5], int number, int16_t type, int16_t elemSize, int32_t count, const void* data,
             int32_t size) {
        if (status_ != 0) return;
        status_ = TDPutData(f_, TDTagName(name), number, type, elemSize, count, size, data);
        if (status_ != 0) std::fprintf(stderr, "make_examples: %s %d: error %d\n", name, number, status_);
    }
    void Shorts(const char (&name)[5], int number, const std::vector<int16_t>& v, int16_t type = TD_TYPE_SHORT) {
        Put(name, number, type, 2, static_cast<int32_t>(v.size()), v.data(), static_cast<int32_t>(v.size() * 2));
    }
    void Short(const char (&name)[5], int number, int16_t v) { Shorts(name, number, std::vector<int16_t>{v}); }
    void Long(const char (&name)[5], int number, int32_t v) { Put(name, number, TD_TYPE_LONG, 4, 1, &v, 4); }
    void Float(const char (&name)[5], int number, float v) { Put(name, number, TD_TYPE_FLOAT, 4, 1, &v, 4); }
    void Chars(const char (&name)[5], int number, const std::string& s, int16_t type = TD_TYPE_CHAR) {
        Put(name, number, type, 1, static_cast<int32_t>(s.size()), s.data(), static_cast<int32_t>(s.size()));
    }
    void PString(const char (&name)[5], int number, const std::string& s) {
        std::string data(1, static_cast<char>(s.size()));
        data += s;
        Chars(name, number, data, TD_TYPE_PSTRING);
    }
    void CString(const char (&name)[5], int number, const std::string& s) {
        std::string data = s;
        data += '\0';
        Chars(name, number, data, TD_TYPE_CSTRING);
    }
    void Date(const char (&name)[5], int number, int year, int month, int day) {
        uint8_t d[4];
        int16_t y = static_cast<int16_t>(year);
        std::memcpy(d, &y, 2);
        d[2] = static_cast<uint8_t>(month);
        d[3] = static_cast<uint8_t>(day);
        Put(name, number, TD_TYPE_DATE, 4, 1, d, 4);
    }
    void Time(const char (&name)[5], int number, int hour, int minute, int second, int hundredths) {
        uint8_t t[4] = {static_cast<uint8_t>(hour), static_cast<uint8_t>(minute), static_cast<uint8_t>(second),
                        static_cast<uint8_t>(hundredths)};
        Put(name, number, TD_TYPE_TIME, 4, 1, t, 4);
    }

private:
    TDFile* f_;
    int16_t status_ = 0;
};

// Simulated fragments: one peak per base, spaced about 12 scans apart.
struct Fragment {
    int scan;
    int dye;
    double height;
};

const char kBaseOfDye[] = "GATCN";

int16_t Clamp16(double v) {
    if (v > 32767) return 32767;
    if (v < -32768) return -32768;
    return static_cast<int16_t>(std::lround(v));
}

bool WriteRun(const std::string& dir, const RunSpec& spec) {
    Random rng(spec.seed);
    std::vector<Fragment> fragments;
    for (int scan = 900 + rng.Between(0, 20); scan < spec.scans - 150; scan += 11 + rng.Between(0, 3)) {
        double decay = 1.0 - 0.6 * scan / spec.scans;
        fragments.push_back({scan, rng.Between(0, 3), (400 + 2600 * rng.Uniform()) * decay});
    }
    if (spec.dyes == 5) {
        // The size standard in the fifth dye: sparse, even peaks.
        for (int scan = 1000; scan < spec.scans - 150; scan += 240) fragments.push_back({scan, 4, 1500.0});
    }

    const double sigma = 2.3;
    std::vector<double> kernel(31);
    for (int k = -15; k <= 15; ++k) kernel[k + 15] = std::exp(-(k * k) / (2 * sigma * sigma));

    std::vector<std::vector<double>> clean(spec.dyes, std::vector<double>(spec.scans, 0.0));
    for (const Fragment& fr : fragments)
        for (int k = -15; k <= 15; ++k) {
            int s = fr.scan + k;
            if (s >= 0 && s < spec.scans) clean[fr.dye][s] += fr.height * kernel[k + 15];
        }

    std::vector<std::vector<int16_t>> raw(spec.dyes), analysed(spec.dyes);
    for (int d = 0; d < spec.dyes; ++d) {
        raw[d].resize(spec.scans);
        analysed[d].resize(spec.scans);
        double base = 350 + 120 * d;
        for (int s = 0; s < spec.scans; ++s) {
            // Spectral overlap from the neighbouring dyes, a drifting baseline, noise.
            double overlap = 0;
            if (d > 0) overlap += 0.18 * clean[d - 1][s];
            if (d + 1 < spec.dyes) overlap += 0.07 * clean[d + 1][s];
            double baseline = base + 90 * std::exp(-s / 1800.0) + 25 * std::sin(s / 700.0);
            raw[d][s] = Clamp16(baseline + clean[d][s] + overlap + 6 * rng.Normal());
            analysed[d][s] = Clamp16(clean[d][s] + 2 * rng.Normal());
        }
    }

    std::string path = dir + "/" + spec.fileName;
    TDFile* file = nullptr;
    int16_t status = TDCreateFile(path.c_str(), TD_O_RDWR | TD_O_BINARY, 1024, 64, &file);
    if (status == 0 && spec.swapSize != 4) status = TDSetSwapSize(file, spec.swapSize);
    if (status != 0) {
        std::fprintf(stderr, "make_examples: cannot create %s: error %d\n", path.c_str(), status);
        if (file) RXIFClose(&file);
        return false;
    }
    TraceWriter w(file);

    static const int kRawNumbers[5] = {1, 2, 3, 4, 105};
    static const int kAnalysedNumbers[5] = {9, 10, 11, 12, 205};
    static const char* kDyeNames[5] = {"Dye-B", "Dye-G", "Dye-Y", "Dye-R", "Dye-O"};
    static const int16_t kWavelengths[5] = {522, 554, 575, 595, 655};
    for (int d = 0; d < spec.dyes; ++d) {
        w.Shorts("DATA", kRawNumbers[d], raw[d]);
        w.Shorts("DATA", kAnalysedNumbers[d], analysed[d]);
        w.PString("DyeN", d + 1, kDyeNames[d]);
        w.Short("DyeW", d + 1, kWavelengths[d]);
    }
    // Run conditions, one sample every 20 scans: voltage, current, power, temperature.
    std::vector<int16_t> volts, current, power, temperature;
    for (int s = 0; s < spec.scans; s += 20) {
        volts.push_back(Clamp16(15000 + 40 * rng.Normal()));
        current.push_back(Clamp16(42 + rng.Normal()));
        power.push_back(Clamp16(630 + 5 * rng.Normal()));
        temperature.push_back(Clamp16(60 + 0.3 * rng.Normal()));
    }
    w.Shorts("DATA", 5, volts);
    w.Shorts("DATA", 6, current);
    w.Shorts("DATA", 7, power);
    w.Shorts("DATA", 8, temperature);

    // Base calls, peak locations and quality values of the four base dyes.
    std::string bases, quality;
    std::vector<int16_t> locations;
    for (const Fragment& fr : fragments) {
        if (fr.dye > 3) continue;
        bases += kBaseOfDye[fr.dye];
        locations.push_back(static_cast<int16_t>(fr.scan));
        quality += static_cast<char>(std::min(62, 8 + static_cast<int>(fr.height / 60)));
    }
    w.Chars("PBAS", 1, bases);
    w.Chars("PBAS", 2, bases);
    w.Shorts("PLOC", 1, locations);
    w.Shorts("PLOC", 2, locations);
    w.Chars("PCON", 1, quality);
    w.Chars("PCON", 2, quality);

    w.Short("Dye#", 1, static_cast<int16_t>(spec.dyes));
    w.Chars("FWO_", 1, "GATC");
    w.Short("LANE", 1, 7);
    w.Long("SCAN", 1, spec.scans);
    w.Long("Tmpr", 1, 60);
    w.Float("Rate", 1, 0.25f);
    w.Float("SPAC", 1, 12.37f);
    w.PString("MCHN", 1, spec.instrument);
    w.PString("SMPL", 1, spec.sample);
    w.PString("CMNT", 1, "Fragment analysis demo run <ladder & sample>");
    w.PString("User", 1, "lab operator");
    w.PString("SVER", 1, "2.1.0");
    w.PString("GELP", 1, "Polymer-7");
    w.CString("RMdN", 1, "FragmentAnalysis36");
    w.Chars("MODL", 1, "C4x1");
    std::vector<int16_t> signal = {412, 388, 297, 355};
    w.Shorts("S/N%", 1, signal, TD_TYPE_WORD);
    std::vector<uint8_t> saturated = {0, 0, 1, 0, 0, 0, 0, 255};
    w.Put("Satd", 1, TD_TYPE_BYTE, 1, static_cast<int32_t>(saturated.size()), saturated.data(),
          static_cast<int32_t>(saturated.size()));
    for (int n = 1; n <= 4; ++n) {
        w.Date("RUND", n, spec.year, spec.month, spec.day);
        w.Time("RUNT", n, spec.hour, spec.minute + 2 * (n - 1), 5 * n, 0);
    }
    // A thumbprint, a user-defined block and entries of types this library
    // does not interpret (8-byte values, a vendor type above 1024).
    uint8_t thumb[12] = {0x00, 0x01, 0x86, 0xA0, 0x00, 0x00, 0x30, 0x39, 3, 1, 0, 0};
    w.Put("THUM", 1, TD_TYPE_THUMBPRINT, 12, 1, thumb, 12);
    uint8_t user[20];
    for (int i = 0; i < 20; ++i) user[i] = static_cast<uint8_t>(i * 13 + 7);
    w.Put("UDEF", 1, TD_TYPE_USER, 20, 1, user, 20);
    double noise[2] = {6.02, 5.87};
    w.Put("NOIS", 1, 8, 8, 2, noise, 16);
    uint8_t vendor[6] = {'v', 'n', 'd', 0, 1, 2};
    w.Put("XTRA", 1, 1100, 6, 1, vendor, 6);

    status = w.status();
    int16_t closed = RXIFClose(&file);
    if (status == 0 && closed != 0) {
        std::fprintf(stderr, "make_examples: closing %s: error %d\n", path.c_str(), closed);
        return false;
    }
    if (status == 0) std::printf("%s: %d dyes, %d scans, %zu bases\n", path.c_str(), spec.dyes, spec.scans,
                                 bases.size());
    return status == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fprintf(argc == 2 ? stdout : stderr, "usage: make_examples <output directory>\n");
        return argc == 2 ? 0 : 1;
    }
    const RunSpec runs[] = {
        {"run_4dye.fsa", 4, 7000, 4, 0x5EED0001ULL, "Sample-A01", "CE-Unit-07", 2026, 11, 3, 9, 41},
        {"run_5dye.fsa", 5, 8000, 4, 0x5EED0002ULL, "Sample-B02", "CE-Unit-12", 2026, 11, 5, 14, 3},
        {"run_le.fsa", 4, 1600, 1, 0x5EED0003ULL, "Sample-C03", "CE-Unit-07", 2026, 12, 1, 8, 15},
    };
    bool ok = true;
    for (const RunSpec& r : runs) ok = WriteRun(argv[1], r) && ok;
    return ok ? 0 : 1;
}
