// Feeds arbitrary bytes to the qPCR side: with an even first byte, the rest
// is an RDML file (XML or a zip archive) for the curve reader; with an odd
// one, it makes curves (counts, cycles, values, stored baselines and
// thresholds), melt curves (temperatures that rise, fall or repeat,
// fluorescence, expected Tm) and options for the analyses directly.
// Whatever reads is analysed, and the analyses must keep their promises: a
// result per curve, Cq values within the curve's cycles, finite
// efficiencies and N0 above 0, baselines within the cycles; per melt curve
// peaks within its temperatures, tallest first, shares that add up to 1,
// no_melt exactly when an analysed curve has no peak; tables and JSON
// written.
#include <cmath>
#include <cstdint>
#include <string>

#include "dorovodoz/qpcr/qpcr.h"
#include "fuzz_support.h"

namespace {

using dz::fuzz::Require;

void Check(const QpcrData& data, const QpcrOptions& options) {
    const QpcrResult result = AnalyseQpcr(data, options);
    if (!result.ok) {
        Require(!result.failure.empty() && result.wells.empty(), "a failed analysis says why and gives no wells");
        return;
    }
    Require(result.wells.size() == data.curves.size(), "a result per curve");
    for (const QpcrWell& w : result.wells) {
        const QpcrCurve& c = data.curves[w.curve];
        Require(w.corrected.size() == c.fluor.size(), "a corrected value per point");
        if (w.cq) Require(*w.cq >= c.cycles.front() && *w.cq <= c.cycles.back(), "a Cq within the cycles");
        if (w.cq) Require(!(w.flags & kQpcrNoAmplification), "no Cq without amplification");
        if (w.efficiency) Require(std::isfinite(*w.efficiency) && *w.efficiency > 0, "a finite efficiency");
        if (w.n0) Require(std::isfinite(*w.n0) && *w.n0 > 0, "a finite N0 above 0");
        if (w.quantityEstimate) Require(std::isfinite(*w.quantityEstimate), "a finite quantity");
        Require(w.baselineStart <= w.baselineEnd, "a baseline in order");
    }
    CMemorySink sink;
    WriteCqTable(result, sink);
    WriteCurveTable(result, sink);
    WriteStandardCurveTable(result, sink);
    Require(!QpcrJson(result).empty(), "the JSON object");
}

void CheckMelt(const QpcrData& data, const QpcrMeltOptions& options) {
    const QpcrMeltResult result = AnalyseMelt(data, options);
    Require(result.ok == !data.melts.empty(), "the melt analysis fails only without melt curves");
    if (!result.ok) {
        Require(!result.failure.empty() && result.wells.empty(), "a failed melt analysis says why");
        return;
    }
    Require(result.wells.size() == data.melts.size(), "a melt result per melt curve");
    for (const QpcrMeltWell& w : result.wells) {
        const bool judged = w.flags & (kMeltBadTemperatures | kMeltTooFewPoints);
        Require(!judged || (w.peaks.empty() && w.derivative.empty()), "a curve not analysed has no peaks");
        if (judged) continue;
        Require(w.derivative.size() == w.temperatures.size(), "a derivative value per temperature");
        Require(w.peaks.empty() == ((w.flags & kMeltNoMelt) != 0), "no_melt exactly when no peak");
        double shares = 0;
        for (size_t p = 0; p < w.peaks.size(); ++p) {
            const QpcrMeltPeak& k = w.peaks[p];
            Require(k.tm >= w.temperatures.front() && k.tm <= w.temperatures.back(), "a Tm within the temperatures");
            Require(std::isfinite(k.height) && k.height > 0, "a peak above its background");
            Require(std::isfinite(k.width) && k.width >= 0, "a width");
            Require(k.share > 0 && k.share <= 1 + 1e-12, "a share");
            if (p > 0) Require(w.peaks[p - 1].height >= k.height, "the tallest peak first");
            shares += k.share;
        }
        if (!w.peaks.empty()) Require(std::fabs(shares - 1) < 1e-9, "shares that add up to 1");
    }
    CMemorySink sink;
    WriteMeltTable(result, sink);
    WriteMeltCurveTable(result, sink);
    Require(!QpcrMeltJson(result).empty(), "the melt JSON object");
}

// Up to four melt curves: temperatures from a start, in steps that mostly
// rise, fluorescence that falls by steps of its own; the options.
QpcrData MeltsOf(dz::fuzz::ByteReader& in, QpcrMeltOptions* options) {
    QpcrData data;
    data.source = "plate";
    const uint8_t mode = in.U8();
    options->smoothing = mode % 16 == 15 ? NAN : (mode % 16) / 4.0;
    options->minimumShare = (mode / 16) / 32.0;
    const int curves = in.U8() % 4 + 1;
    for (int k = 0; k < curves && !in.Empty(); ++k) {
        QpcrMeltCurve c;
        c.run = "R";
        c.well = "A" + std::to_string(k + 1);
        c.target = "G";
        const uint8_t kind = in.U8();
        if (kind & 1) c.expectedTm = 60 + kind / 8.0;
        const int points = in.U8() % 160;
        double t = 60 + in.U8() / 16.0, f = in.U16() / 64.0;
        for (int i = 0; i < points; ++i) {
            c.temperatures.push_back(t);
            c.fluor.push_back(f);
            t += static_cast<int8_t>(in.U8()) / 64.0;
            f -= static_cast<int8_t>(in.U8()) / 16.0;
        }
        data.melts.push_back(std::move(c));
    }
    return data;
}

QpcrData CurvesOf(dz::fuzz::ByteReader& in, QpcrOptions* options) {
    QpcrData data;
    data.source = "plate";
    const int curves = in.U8() % 8 + 1;
    const uint8_t mode = in.U8();
    options->baseline = static_cast<QpcrOptions::Baseline>(mode % 3);
    options->threshold = static_cast<QpcrOptions::Threshold>(mode / 3 % 3);
    options->baselineStart = static_cast<int8_t>(in.U8());
    options->baselineEnd = static_cast<int8_t>(in.U8());
    options->thresholdValue = static_cast<int16_t>(in.U16()) / 64.0;
    const char* types[] = {"unkn", "std", "ntc", "nac"};
    for (int k = 0; k < curves && !in.Empty(); ++k) {
        QpcrCurve c;
        c.run = in.U8() % 2 ? "R1" : "R2";
        c.target = in.U8() % 2 ? "G" : "H";
        c.sample = "S" + std::to_string(in.U8() % 3);
        const uint8_t kind = in.U8();
        c.sampleType = types[kind % 4];
        if (kind & 4) c.quantity = std::pow(10.0, kind % 7);
        c.storedBaseline = kind & 8;
        c.baselineStart = static_cast<int8_t>(in.U8());
        c.baselineEnd = static_cast<int8_t>(in.U8());
        c.storedThreshold = kind & 16;
        c.threshold = static_cast<int16_t>(in.U16()) / 256.0;
        const int cycles = in.U8() % 70 + 1;
        const double scale = std::pow(2.0, static_cast<int8_t>(in.U8()) / 8);
        for (int i = 1; i <= cycles; ++i) {
            c.cycles.push_back(i);
            c.fluor.push_back(static_cast<int16_t>(in.U16()) * scale);
        }
        data.curves.push_back(std::move(c));
    }
    return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dz::fuzz::ByteReader in(data, size);
    const uint8_t mode = in.U8();
    if (mode % 2 == 0) {
        const std::vector<uint8_t> rest = in.Rest();
        QpcrData curves;
        std::string failure;
        if (ReadRdmlQpcrBytes(std::string(rest.begin(), rest.end()), &curves, &failure) != 0) {
            Require(!failure.empty() && curves.curves.empty(), "a file that does not read says why");
            return 0;
        }
        Require(!curves.curves.empty() || !curves.melts.empty(), "a file that reads gives curves or melt curves");
        Check(curves, QpcrOptions());
        CheckMelt(curves, QpcrMeltOptions());
        return 0;
    }
    if (mode % 4 == 3) {
        QpcrMeltOptions options;
        CheckMelt(MeltsOf(in, &options), options);
        return 0;
    }
    QpcrOptions options;
    const QpcrData curves = CurvesOf(in, &options);
    Check(curves, options);
    return 0;
}
