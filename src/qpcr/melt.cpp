// The melt analysis: per melt curve the judgement of its temperatures, the
// smoothed negative derivative, its background, its peaks and their flags.
// docs/qpcr.md gives the rules; melt_rules.h holds them.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "dorovodoz/qpcr/qpcr.h"
#include "melt_rules.h"

namespace dz::qpcr {
namespace {

std::string MeltName(const QpcrMeltCurve& c) {
    return "melt curve of run \"" + c.run + "\", well \"" + c.well + "\", target \"" + c.target + "\"";
}

// What leaves a curve's values unusable, in words; empty when none does.
// Beyond kMeltMostFluor, sums of squares of the fit would overflow.
constexpr double kMeltMostFluor = 1e30;
constexpr size_t kMeltMostPoints = 10000;
std::string ValueFault(const QpcrMeltCurve& c) {
    if (c.temperatures.size() != c.fluor.size())
        return MeltName(c) + " has " + std::to_string(c.temperatures.size()) + " temperatures but " +
               std::to_string(c.fluor.size()) + " fluorescence values: not analysed";
    // Real melts hold hundreds of points; the work of the fit and of the
    // peaks grows faster than the points.
    if (c.temperatures.size() > kMeltMostPoints)
        return MeltName(c) + " has " + std::to_string(c.temperatures.size()) + " points, more than " +
               std::to_string(kMeltMostPoints) + ": not analysed";
    for (size_t i = 0; i < c.fluor.size(); ++i)
        if (!std::isfinite(c.fluor[i]) || std::fabs(c.fluor[i]) > kMeltMostFluor)
            return MeltName(c) + ": the fluorescence of its point " + std::to_string(i + 1) +
                   (std::isfinite(c.fluor[i]) ? " is beyond 1e30" : " is not a finite number") + ": not analysed";
    return std::string();
}

void Analyse(const QpcrMeltCurve& c, const QpcrMeltOptions& options, QpcrMeltWell* w, std::vector<std::string>* notes,
             std::optional<Smoother>* smoother) {
    w->temperatures = c.temperatures;
    w->fluor = c.fluor;
    const std::string fault = ValueFault(c);
    if (!fault.empty()) {
        w->flags = kMeltBadTemperatures;
        notes->push_back(fault);
        return;
    }
    w->flags = JudgeTemperatures(c.temperatures);
    if (w->flags) return;
    const std::vector<size_t> order = RisingOrder(c.temperatures);
    for (size_t i = 0; i < order.size(); ++i) {
        w->temperatures[i] = c.temperatures[order[i]];
        w->fluor[i] = c.fluor[order[i]];
    }
    if (!*smoother || (*smoother)->Temperatures() != w->temperatures)
        smoother->emplace(w->temperatures, options.smoothing);
    const Derivative d = (*smoother)->Apply(w->fluor);
    const Series background = StepBackground(w->temperatures, d.derivative);
    w->derivative.resize(d.derivative.size());
    double largest = 0;
    for (size_t i = 0; i < d.derivative.size(); ++i) {
        w->derivative[i] = d.derivative[i] - background[i];
        largest = std::max(largest, std::fabs(w->derivative[i]));
    }
    // What the subtraction leaves where the background meets the curve is
    // rounding, not signal: it reads as 0.
    for (double& value : w->derivative)
        if (std::fabs(value) <= 1e-12 * largest) value = 0;
    // The noise of the derivative where a peak may be: its local maxima.
    const Series& t = w->temperatures;
    const Series& v = w->derivative;
    Series noise(v.size(), 0);
    for (size_t i = 1; i + 1 < v.size(); ++i)
        if (v[i] > 0 && v[i] >= v[i - 1] && v[i] > v[i + 1]) noise[i] = (*smoother)->Noise(i);
    std::vector<double> shares;
    const double minimumShare = std::isfinite(options.minimumShare) ? options.minimumShare : 0;
    const std::vector<MeltPeak> peaks = KeepPeaks(FindPeaks(t, v, noise, PointNoise(w->fluor)), minimumShare, &shares);
    for (size_t i = 0; i < peaks.size(); ++i)
        w->peaks.push_back(QpcrMeltPeak{peaks[i].tm, peaks[i].height, peaks[i].width, shares[i]});
    w->flags = PeakFlags(peaks, shares, c.expectedTm);
}

}  // namespace
}  // namespace dz::qpcr

QpcrMeltResult AnalyseMelt(const QpcrData& data, const QpcrMeltOptions& options) {
    QpcrMeltResult result;
    result.source = data.source;
    if (data.melts.empty()) {
        result.failure = "no melt curves: the input holds no melt data";
        return result;
    }
    result.wells.resize(data.melts.size());
    std::optional<dz::qpcr::Smoother> smoother;  // the last curve's, for the next read at its temperatures
    for (size_t i = 0; i < data.melts.size(); ++i) {
        const QpcrMeltCurve& c = data.melts[i];
        QpcrMeltWell& w = result.wells[i];
        w.curve = i;
        w.run = c.run;
        w.well = c.well;
        w.sample = c.sample;
        w.sampleType = c.sampleType;
        w.target = c.target;
        w.dye = c.dye;
        w.expectedTm = c.expectedTm;
        dz::qpcr::Analyse(c, options, &w, &result.notes, &smoother);
    }
    result.ok = true;
    return result;
}
