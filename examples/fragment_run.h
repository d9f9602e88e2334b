// A simulated fragment analysis run and its truth, shared by the example
// generator, the sizing tests and the sizing benchmark: a ladder in the
// last dye and sample peaks of known lengths in the others, placed by a
// known mobility curve, with a primer front, pull-up from a saturated peak,
// a drifting baseline and noise; and the trace file written from it with
// the library's own writing side.
#ifndef DOROVODOZ_EXAMPLES_FRAGMENT_RUN_H
#define DOROVODOZ_EXAMPLES_FRAGMENT_RUN_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dorovodoz/trace/tdfile.h"

namespace dz::fragment_run {

// Small deterministic generator, so that a run is the same on every build.
class Random {
public:
    explicit Random(uint64_t seed) : m_state(seed ? seed : 1) {}
    double Uniform() {
        m_state ^= m_state >> 12;
        m_state ^= m_state << 25;
        m_state ^= m_state >> 27;
        return static_cast<double>((m_state * 0x2545F4914F6CDD1DULL) >> 11) / 9007199254740992.0;
    }
    double Normal() {
        double u = Uniform(), v = Uniform();
        if (u < 1e-12) u = 1e-12;
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
    }
    int Between(int lo, int hi) { return lo + static_cast<int>(Uniform() * (hi - lo + 1)); }

private:
    uint64_t m_state;
};

// Where a fragment arrives: a smooth curve rising with length, not a
// hyperbola, so that the sizing curves only approximate it. The examples'
// is a power; the others are shapes that real runs take, the short
// fragments far apart and the long ones closer.
enum class MobilityFamily {
    Power,       // offset + scale * bp^power
    LogLinear,   // offset + scale * ln(bp + shift) + slope * bp
    Reptation,   // offset + scale * bp / sqrt(1 + (bp / knee)^2)
    Saturating,  // offset + slope * bp + scale * (1 - e^(-bp / knee))
};

struct Mobility {
    MobilityFamily family = MobilityFamily::Power;
    double offset = 450, scale = 28, power = 0.85;
    double shift = 0, slope = 0, knee = 1;

    double ScanOf(double bp) const {
        switch (family) {
            case MobilityFamily::LogLinear: return offset + scale * std::log(bp + shift) + slope * bp;
            case MobilityFamily::Reptation: return offset + scale * bp / std::sqrt(1 + (bp / knee) * (bp / knee));
            case MobilityFamily::Saturating: return offset + slope * bp + scale * (1 - std::exp(-bp / knee));
            case MobilityFamily::Power: break;
        }
        return offset + scale * std::pow(bp, power);
    }
};

// The mobility families with the short end spread wide: ladder500-16 from
// near scan 1000 (35 bp) to between 5400 and 6700 (500 bp), a bp at the
// short end three to six times as many scans as one at the long end.
inline Mobility WidePower() {
    Mobility m;
    m.offset = -932, m.scale = 390, m.power = 0.45;
    return m;
}
inline Mobility WideLogLinear() {
    Mobility m;
    m.family = MobilityFamily::LogLinear;
    m.offset = -3971, m.scale = 1300, m.shift = 5, m.slope = 5;
    return m;
}
inline Mobility WideReptation() {
    Mobility m;
    m.family = MobilityFamily::Reptation;
    m.offset = 234, m.scale = 22, m.knee = 333;
    return m;
}
inline Mobility WideSaturating() {
    Mobility m;
    m.family = MobilityFamily::Saturating;
    m.offset = -189, m.scale = 2400, m.slope = 7, m.knee = 70;
    return m;
}

enum class Kind { Ladder, Sample, PrimerFront, PullUp };

// A peak put into the run.
struct TruePeak {
    int dye;
    Kind kind;
    double bp;  // its length (a pull-up: its source's)
    double scan;
    double height;  // before clipping at the channel's ceiling
    int fragment;   // a ladder peak: its index in the standard; else -1
};

struct SamplePeak {
    int dye;
    double bp;
    double height;
};

struct RunPlan {
    const char* sample = "Fragments";
    int dyes = 5;  // the ladder is in the last
    int scans = 6800;
    uint64_t seed = 1;
    Mobility mobility;
    std::vector<double> ladder = {35, 50, 75, 100, 139, 150, 160, 200, 250, 300, 340, 350, 400, 450, 490, 500};
    std::vector<int> missing;  // ladder fragments left out
    double ladderHeight = 1400;
    std::vector<SamplePeak> samples;  // peaks of a dye not below the ladder's are left out
    double primerFront = 0;           // height in the sample dyes (0: none); a third of it in the ladder's
    double primerScan = 560;
    double pullUpAbove = 8000;  // a peak this tall bleeds into every other dye...
    double pullUp = 0.06;       // ...this fraction of its height
    double noise = 2;           // analysed channels
    double rawNoise = 6;        // raw channels, which also carry a baseline and crosstalk
};

struct SimulatedRun {
    RunPlan plan;
    std::vector<std::vector<int16_t>> raw, analysed;  // per dye
    std::vector<TruePeak> truth;
};

inline int16_t Clamp16(double v) {
    if (v > 32767) return 32767;
    if (v < -32768) return -32768;
    return static_cast<int16_t>(std::lround(v));
}

inline SimulatedRun Simulate(const RunPlan& plan) {
    SimulatedRun run;
    run.plan = plan;
    Random rng(plan.seed);
    const int ladderDye = plan.dyes;
    const size_t n = static_cast<size_t>(plan.scans);
    for (size_t f = 0; f < plan.ladder.size(); ++f) {
        double h = plan.ladderHeight * (1.0 - 0.25 * static_cast<double>(f) / static_cast<double>(plan.ladder.size())) *
                   (0.9 + 0.2 * rng.Uniform());
        if (std::find(plan.missing.begin(), plan.missing.end(), static_cast<int>(f)) != plan.missing.end()) continue;
        run.truth.push_back(
            {ladderDye, Kind::Ladder, plan.ladder[f], plan.mobility.ScanOf(plan.ladder[f]), h, static_cast<int>(f)});
    }
    for (const SamplePeak& s : plan.samples)
        if (s.dye >= 1 && s.dye < ladderDye)
            run.truth.push_back({s.dye, Kind::Sample, s.bp, plan.mobility.ScanOf(s.bp), s.height, -1});
    if (plan.primerFront > 0)
        for (int d = 1; d <= plan.dyes; ++d)
            run.truth.push_back({d, Kind::PrimerFront, 0, plan.primerScan,
                                 d == ladderDye ? plan.primerFront / 3 : plan.primerFront, -1});
    std::vector<TruePeak> pullUps;
    for (const TruePeak& p : run.truth)
        if (p.height >= plan.pullUpAbove)
            for (int d = 1; d <= plan.dyes; ++d)
                if (d != p.dye) pullUps.push_back({d, Kind::PullUp, p.bp, p.scan, plan.pullUp * p.height, -1});
    run.truth.insert(run.truth.end(), pullUps.begin(), pullUps.end());

    // Gaussian peaks that widen along the run; the primer front is broad.
    std::vector<std::vector<double>> clean(static_cast<size_t>(plan.dyes), std::vector<double>(n, 0.0));
    for (const TruePeak& p : run.truth) {
        double sigma = p.kind == Kind::PrimerFront ? 18 : 1.9 + 0.00018 * p.scan;
        long lo = std::max(0L, static_cast<long>(p.scan - 6 * sigma));
        long hi = std::min(static_cast<long>(n) - 1, static_cast<long>(p.scan + 6 * sigma));
        std::vector<double>& c = clean[static_cast<size_t>(p.dye - 1)];
        for (long s = lo; s <= hi; ++s) {
            double z = (static_cast<double>(s) - p.scan) / sigma;
            c[static_cast<size_t>(s)] += p.height * std::exp(-0.5 * z * z);
        }
    }
    run.raw.resize(static_cast<size_t>(plan.dyes));
    run.analysed.resize(static_cast<size_t>(plan.dyes));
    for (size_t d = 0; d < static_cast<size_t>(plan.dyes); ++d) {
        run.raw[d].resize(n);
        run.analysed[d].resize(n);
        double base = 300 + 100 * static_cast<double>(d);
        for (size_t s = 0; s < n; ++s) {
            double x = static_cast<double>(s);
            double crosstalk =
                (d > 0 ? 0.15 * clean[d - 1][s] : 0) + (d + 1 < clean.size() ? 0.05 * clean[d + 1][s] : 0);
            double baseline = base + 80 * std::exp(-x / 1500) + 20 * std::sin(x / 650);
            run.raw[d][s] = Clamp16(baseline + clean[d][s] + crosstalk + plan.rawNoise * rng.Normal());
            run.analysed[d][s] = Clamp16(clean[d][s] + plan.noise * rng.Normal());
        }
    }
    return run;
}

// The two example runs: four dyes (ladder in dye 4) and five (ladder in
// dye 5), ladder500-16 without its 300 bp fragment, alleles of a few
// markers with stutter, peaks before and after the ladder, a primer front
// and a saturated peak whose pull-up reaches every other dye.
inline RunPlan ExamplePlan(int dyes) {
    RunPlan plan;
    plan.dyes = dyes;
    plan.sample = dyes == 5 ? "Fragments-5dye" : "Fragments-4dye";
    plan.seed = dyes == 5 ? 0x5EED0F05ULL : 0x5EED0F04ULL;
    plan.missing = {9};
    plan.primerFront = 5000;
    plan.samples = {
        {1, 20, 900},     {1, 100, 330},  {1, 104, 2200}, {1, 108, 260},  {1, 112, 1800},  {1, 176.5, 210},
        {1, 180.5, 1500}, {2, 143, 1700}, {2, 151, 1200}, {2, 268, 1400}, {3, 230, 40000}, {3, 320, 1600},
        {3, 331, 1300},   {4, 400, 1100}, {4, 412, 900},  {1, 540, 700},
    };
    return plan;
}

// Writes the run as a trace file: raw (DATA 1-4, 105) and analysed (DATA
// 9-12, 205) channels, dye names and wavelengths, the sample, the size
// standard's name, the ladder's peaks as the instrument stores them (SdPk
// of the ladder's dye) and the sample peaks (PEAK 1). 0, or the status of
// the first write that failed.
inline int16_t WriteRun(const std::string& path, const SimulatedRun& run) {
    static const int kRaw[5] = {1, 2, 3, 4, 105}, kAnalysed[5] = {9, 10, 11, 12, 205};
    static const char* const kNames[5] = {"Dye-B", "Dye-G", "Dye-Y", "Dye-R", "Dye-O"};
    static const int16_t kWavelengths[5] = {522, 554, 575, 595, 655};
    TDFile* file = nullptr;
    int16_t status = TDCreateFile(path.c_str(), TD_O_RDWR | TD_O_BINARY, 1024, 64, &file);
    auto put = [&](const char* name, int number, int16_t type, int16_t elementSize, int32_t count, const void* data,
                   int32_t size) {
        if (status == 0) status = TDPutData(file, TDTagName(name), number, type, elementSize, count, size, data);
    };
    auto pstring = [&](const char* name, int number, const std::string& text) {
        std::string data(1, static_cast<char>(text.size()));
        data += text;
        put(name, number, TD_TYPE_PSTRING, 1, static_cast<int32_t>(data.size()), data.data(),
            static_cast<int32_t>(data.size()));
    };
    auto shorts = [&](const char* name, int number, const std::vector<int16_t>& v) {
        put(name, number, TD_TYPE_SHORT, 2, static_cast<int32_t>(v.size()), v.data(),
            static_cast<int32_t>(v.size() * 2));
    };
    auto be = [](std::string& out, int64_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF);
    };
    const RunPlan& plan = run.plan;
    for (int d = 0; d < plan.dyes && d < 5; ++d) {
        shorts("DATA", kRaw[d], run.raw[static_cast<size_t>(d)]);
        shorts("DATA", kAnalysed[d], run.analysed[static_cast<size_t>(d)]);
        pstring("DyeN", d + 1, kNames[d]);
        shorts("DyeW", d + 1, {kWavelengths[d]});
    }
    shorts("Dye#", 1, {static_cast<int16_t>(plan.dyes)});
    int32_t scans = plan.scans;
    put("SCAN", 1, TD_TYPE_LONG, 4, 1, &scans, 4);
    pstring("SMPL", 1, plan.sample);
    pstring("MCHN", 1, "CE-Unit-12");
    put("MODL", 1, TD_TYPE_CHAR, 1, 4, "C4x1", 4);
    pstring("CMNT", 1, "Fragment analysis demo: ladder500-16 in the last dye");
    pstring("StdF", 1, "ladder500-16");
    uint8_t date[4] = {0, 0, 11, 9};
    int16_t year = 2026;
    std::memcpy(date, &year, 2);
    put("RUND", 1, TD_TYPE_DATE, 4, 1, date, 4);
    uint8_t time[4] = {10, 15, 0, 0};
    put("RUNT", 1, TD_TYPE_TIME, 4, 1, time, 4);

    // The instrument's results: PeakDefinition records (pkSize int16,
    // pkPosition int32, pkHeight int16) of the ladder, and PeakData records
    // (40 bytes, position at 0, fragSize at 26) of the sample peaks.
    std::string ladder, samples;
    int32_t count = 0;
    for (const TruePeak& p : run.truth) {
        if (p.kind == Kind::Ladder) {
            be(ladder, std::lround(p.bp), 2);
            be(ladder, std::lround(p.scan), 4);
            be(ladder, std::lround(std::min(p.height, 32767.0)), 2);
        } else if (p.kind == Kind::Sample) {
            long scan = std::lround(p.scan), height = std::lround(std::min(p.height, 32767.0));
            be(samples, scan, 4);
            be(samples, height, 2);
            be(samples, scan - 8, 4);
            be(samples, scan + 8, 4);
            be(samples, height / 10, 2);
            be(samples, height / 12, 2);
            be(samples, height * 6, 4);
            be(samples, height * 7, 4);
            float bp = static_cast<float>(p.bp);
            uint32_t bits;
            std::memcpy(&bits, &bp, 4);
            be(samples, bits, 4);
            be(samples, 0, 2);
            samples += std::string("S") + static_cast<char>('0' + p.dye) + std::string(6, '\0');
            ++count;
        }
    }
    put("SdPk", plan.dyes, TD_TYPE_USER, 8, static_cast<int32_t>(ladder.size() / 8), ladder.data(),
        static_cast<int32_t>(ladder.size()));
    if (count > 0) put("PEAK", 1, TD_TYPE_USER, 40, count, samples.data(), static_cast<int32_t>(samples.size()));
    if (file) {
        int16_t closed = RXIFClose(&file);
        if (status == 0) status = closed;
    }
    return status;
}

}  // namespace dz::fragment_run

#endif
