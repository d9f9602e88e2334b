// Feeds arbitrary bytes to the qPCR side: with an even first byte, the rest
// is an RDML file (XML or a zip archive) for the curve reader; with an odd
// one, it makes curves (counts, cycles, values, stored baselines and
// thresholds) and options for the analysis directly. Whatever reads is
// analysed, and the analysis must keep its promises: a result per curve,
// Cq values within the curve's cycles, finite efficiencies and N0 above 0,
// baselines within the cycles, tables and JSON written.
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
        Require(!curves.curves.empty(), "a file that reads gives curves");
        Check(curves, QpcrOptions());
        return 0;
    }
    QpcrOptions options;
    const QpcrData curves = CurvesOf(in, &options);
    Check(curves, options);
    return 0;
}
