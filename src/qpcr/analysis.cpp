// The analysis of amplification curves, the same for plate documents and
// RDML files: per curve its baseline, then per run and target the window
// of linearity and the threshold, then per curve its Cq and efficiency,
// per target the mean efficiency, per curve N0, then the replicate groups,
// the standard curves and the quantities. The rules themselves are in
// analysis_rules.cpp.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "analysis_rules.h"
#include "dorovodoz/qpcr/qpcr.h"

namespace dz::qpcr {
namespace {

// Sample types whose wells are controls: their curves are not the target's
// product, so they do not set the target's window or mean efficiency.
bool IsControl(const std::string& type) { return type == "ntc" || type == "nac" || type == "ntp"; }

// The largest cycle number a curve may give.
constexpr double kMostCycles = 1e6;

// How far from its group's median Cq a replicate is an outlier.
constexpr double kReplicateCycles = 0.5;

// Numbers curves from 1 in messages, so index 0 reads as "curve 1", followed by the curve's run,
// well and target.
std::string CurveName(const QpcrCurve& c, size_t index) {
    return "curve " + std::to_string(index + 1) + " (run \"" + c.run + "\", well " + c.well + ", target \"" + c.target +
           "\")";
}

// Why a curve cannot be analysed at all, or empty.
std::string CurveFault(const QpcrCurve& c, size_t index) {
    // The lengths are checked first, so the loop below can index fluor with each index of cycles.
    if (c.cycles.size() != c.fluor.size())
        return CurveName(c, index) + " has " + std::to_string(c.cycles.size()) + " cycles but " +
               std::to_string(c.fluor.size()) + " fluorescence values";
    // Later steps read the first and last points of a baseline range and fit lines, so a curve
    // needs at least two points.
    if (c.cycles.size() < 2) return CurveName(c, index) + " has fewer than two cycles";
    for (size_t i = 0; i < c.cycles.size(); ++i) {
        // Cycles must be finite and strictly rising. A repeat fails too, because the check is !(a
        // > b): cycles 1, 2, 2 fail at the third point, and a NaN fails through isfinite.
        if (!std::isfinite(c.cycles[i]) || (i > 0 && !(c.cycles[i] > c.cycles[i - 1])))
            return CurveName(c, index) + ": its cycles do not rise";
        // The bound is on the magnitude, so a cycle of -2e6 is rejected as well.
        if (std::fabs(c.cycles[i]) > kMostCycles)
            return CurveName(c, index) + ": its cycle " + std::to_string(i + 1) + " is beyond a million";
        // Each point's cycle is checked before its fluorescence, and the first fault found is the
        // only one reported.
        if (!std::isfinite(c.fluor[i]))
            return CurveName(c, index) + ": the fluorescence of its point " + std::to_string(i + 1) +
                   " is not a finite number";
    }
    // An empty string means the curve can be analysed.
    return std::string();
}

// The points [begin, end) whose cycles lie within [first, last].
void PointsOfCycles(const Series& cycles, double first, double last, size_t* begin, size_t* end) {
    *begin = 0;
    while (*begin < cycles.size() && cycles[*begin] < first) ++*begin;
    *end = *begin;
    while (*end < cycles.size() && cycles[*end] <= last) ++*end;
}

// Per-curve intermediate values, indexed like data.curves and result.wells; they are never
// returned.
struct Work {
    // Set from Amplifies. It decides whether the baseline range is found automatically, and
    // whether the curve gets a Cq and an efficiency and counts toward its target's window.
    bool amplifies = false;
    Baseline baseline;
    double noise = 0;
    // The corrected curve's top; the median of these over a target's curves gives the plateau used
    // for the window.
    double top = 0;
};

}  // namespace
}  // namespace dz::qpcr

// One faulty curve fails the whole analysis: the result returns with failure set and no wells. ok
// is set only at the end.
QpcrResult AnalyseQpcr(const QpcrData& data, const QpcrOptions& options) {
    using namespace dz::qpcr;
    QpcrResult result;
    result.source = data.source;
    // The input's notes come first, so the notes added by the analysis follow them.
    result.notes = data.notes;
    // A file of melt curves alone is no failure: the melt analysis reads it.
    if (data.curves.empty() && !data.melts.empty())
        result.notes.push_back("no amplification curves: the input holds melt curves only");
    for (size_t i = 0; i < data.curves.size(); ++i) {
        std::string fault = CurveFault(data.curves[i], i);
        if (!fault.empty()) {
            result.failure = fault;
            return result;
        }
    }

    const size_t count = data.curves.size();
    std::vector<Work> work(count);
    // Wells run parallel to curves, so wells[i].curve is i.
    result.wells.resize(count);

    // Per curve: the baseline and the corrected curve.
    for (size_t i = 0; i < count; ++i) {
        const QpcrCurve& c = data.curves[i];
        QpcrWell& w = result.wells[i];
        w.curve = i;
        w.run = c.run;
        w.well = c.well;
        w.sample = c.sample;
        w.sampleType = c.sampleType;
        w.target = c.target;
        w.dye = c.dye;
        w.quantity = c.quantity;
        w.cycles = c.cycles;
        w.fluor = c.fluor;
        // The input's flags are kept, and the analysis only ORs its own flags into them.
        w.flags = c.flags;
        Work& k = work[i];
        k.amplifies = Amplifies(c.cycles, c.fluor);

        bool fixed = false;
        double first = 0, last = 0;
        // The Range option fixes the same cycles for every curve, while Stored fixes them only for
        // curves that carry a stored baseline; every other curve falls through to the automatic
        // choice below.
        if (options.baseline == QpcrOptions::Baseline::Range) {
            fixed = true;
            first = options.baselineStart;
            last = options.baselineEnd;
        } else if (options.baseline == QpcrOptions::Baseline::Stored && c.storedBaseline) {
            fixed = true;
            first = c.baselineStart;
            last = c.baselineEnd;
        }
        size_t begin = 0, end = 0;
        bool usable = false;
        if (fixed) {
            PointsOfCycles(c.cycles, first, last, &begin, &end);
            // A fixed range with too few points is flagged and replaced by the automatic choice.
            // For example, a range whose first cycle is later than its last gives begin equal to
            // end.
            usable = end >= begin + kBaselineMinPoints;
            if (!usable) w.flags |= kQpcrBaselineError;
        }
        if (!usable) {
            // An amplifying curve takes the automatic range even when none was found; the flag
            // records that it was not found.
            if (k.amplifies) {
                const BaselineRange range = AutoBaselineRange(c.cycles, c.fluor);
                begin = range.begin;
                end = range.end;
                if (!range.found) w.flags |= kQpcrBaselineError;
            } else {
                // A flat curve is fitted over all of it, skipping the first kBaselineSkip points
                // only when it has at least 10 cycles.
                begin = c.cycles.size() >= 10 ? kBaselineSkip : 0;
                end = c.cycles.size();
            }
        }
        k.baseline = FitBaseline(c.cycles, c.fluor, begin, end);
        // The baseline range is reported as rounded cycle numbers of its first and last points.
        w.baselineStart = static_cast<int>(std::lround(c.cycles[begin]));
        w.baselineEnd = static_cast<int>(std::lround(c.cycles[end - 1]));
        w.corrected.resize(c.fluor.size());
        for (size_t p = 0; p < c.fluor.size(); ++p) w.corrected[p] = c.fluor[p] - k.baseline.At(c.cycles[p]);
        // The noise taken is the larger of the baseline fit's residual noise and the
        // point-to-point noise of the raw curve.
        k.noise = std::max(k.baseline.noise, PointNoise(c.fluor));
        k.top = CurveTop(w.corrected);
        if (!k.amplifies) w.flags |= kQpcrNoAmplification;
    }

    // Per run and target, in order of first appearance.
    std::vector<std::pair<std::string, std::string>> keys;
    // The map is sorted by key, so keys keeps the order of first appearance, and results.targets
    // follow that order.
    std::map<std::pair<std::string, std::string>, std::vector<size_t>> members;
    for (size_t i = 0; i < count; ++i) {
        auto key = std::make_pair(data.curves[i].run, data.curves[i].target);
        auto& list = members[key];
        if (list.empty()) keys.push_back(key);
        list.push_back(i);
    }

    for (const auto& key : keys) {
        const std::vector<size_t>& list = members[key];
        QpcrTarget target;
        target.run = key.first;
        target.target = key.second;
        target.dye = data.curves[list.front()].dye;
        target.wells = static_cast<int>(list.size());

        // The window: from the product curves that amplify, else any that
        // do, else the noise of all.
        std::vector<double> noises, tops;
        std::vector<const Series*> rising;
        // The passes stop at the first one that collects any noise. Pass 0 takes amplifying
        // product curves that are not excluded, pass 1 takes any amplifying curve, and pass 2
        // takes every curve but only for its noise. A target whose only amplifying curves are
        // controls is therefore set by pass 1.
        for (int pass = 0; pass < 3 && noises.empty(); ++pass)
            for (size_t i : list) {
                const QpcrCurve& c = data.curves[i];
                if (pass < 2 && !work[i].amplifies) continue;
                if (pass == 0 && (IsControl(c.sampleType) || !c.excluded.empty())) continue;
                noises.push_back(work[i].noise);
                if (!work[i].amplifies) continue;
                tops.push_back(work[i].top);
                rising.push_back(&result.wells[i].corrected);
            }
        // With no curves the noise is 0, and with no amplifying curves the plateau is infinite.
        const double noise = Median(noises).value_or(0);
        const double plateau = Median(tops).value_or(HUGE_VAL);
        const Band band = WindowBand(noise, LogLinearTop(rising, kWindowLowNoise * noise), plateau);

        std::optional<double> stored;
        // The first stored threshold, in curve order, is the one used.
        for (size_t i : list)
            if (data.curves[i].storedThreshold && !stored) stored = data.curves[i].threshold;
        // An explicit value wins. Stored is used only when some curve carries a threshold.
        // Otherwise the threshold comes from the band and is marked automatic.
        if (options.threshold == QpcrOptions::Threshold::Value) {
            target.threshold = options.thresholdValue;
        } else if (options.threshold == QpcrOptions::Threshold::Stored && stored) {
            target.threshold = *stored;
        } else {
            target.threshold = BandThreshold(band);
            target.thresholdAuto = true;
        }

        std::vector<double> efficiencies;
        std::vector<size_t> owners;
        for (size_t i : list) {
            const QpcrCurve& c = data.curves[i];
            QpcrWell& w = result.wells[i];
            // Every well reports its target's threshold, but only amplifying wells get a Cq and an
            // efficiency.
            w.threshold = target.threshold;
            if (!work[i].amplifies) continue;
            ++target.amplified;
            // Cq stays empty when the corrected curve never crosses the threshold.
            w.cq = CrossingCycle(c.cycles, w.corrected, target.threshold);
            if (w.cq && IsControl(c.sampleType)) w.flags |= kQpcrControlAmplified;
            if (StillRising(w.corrected)) w.flags |= kQpcrNoPlateau;
            const Window window = CurveWindow(w.corrected, band);
            // A window with no points leaves the efficiency and window cycles unset.
            if (window.end > window.begin) {
                w.efficiency = WindowEfficiency(c.cycles, w.corrected, window);
                w.windowStart = static_cast<int>(std::lround(c.cycles[window.begin]));
                w.windowEnd = static_cast<int>(std::lround(c.cycles[window.end - 1]));
            }
            if (w.cq) {
                // A baseline range that reaches the Cq overlaps the rise of the curve, so it is
                // flagged.
                if (w.baselineEnd >= *w.cq) w.flags |= kQpcrBaselineError;
                if (UnstableBaseline(c.cycles, w.corrected, work[i].baseline.At(*w.cq), target.threshold, *w.cq))
                    w.flags |= kQpcrUnstableBaseline;
            }
            if (w.efficiency) {
                efficiencies.push_back(*w.efficiency);
                owners.push_back(i);
            }
        }

        // The mean efficiency, of the product curves that are not excluded;
        // the controls are held against the same median.
        std::vector<double> product;
        std::vector<size_t> productOwners;
        // The filter matches pass 0 above: controls and excluded curves are left out of the mean.
        for (size_t e = 0; e < efficiencies.size(); ++e) {
            const QpcrCurve& c = data.curves[owners[e]];
            if (IsControl(c.sampleType) || !c.excluded.empty()) continue;
            product.push_back(efficiencies[e]);
            productOwners.push_back(owners[e]);
        }
        // If every curve with an efficiency is a control or excluded, all of them are used rather
        // than none.
        if (product.empty()) {
            product = efficiencies;
            productOwners = owners;
        }
        std::vector<bool> outlier;
        // outlier runs parallel to product, not to efficiencies.
        target.meanEfficiency = MeanEfficiency(product, &outlier);
        for (size_t e = 0; e < product.size(); ++e)
            if (outlier[e]) result.wells[productOwners[e]].flags |= kQpcrEfficiencyOutlier;
        // A second check holds every efficiency, controls and excluded curves included, against
        // the product median and its bound.
        if (const auto median = Median(product)) {
            const double bound = OutlierBound(product, *median);
            for (size_t e = 0; e < efficiencies.size(); ++e)
                if (std::fabs(efficiencies[e] - *median) > bound)
                    result.wells[owners[e]].flags |= kQpcrEfficiencyOutlier;
        }

        // N0 = threshold / E^Cq. For example, threshold 0.2, E 2 and Cq 20 give 0.2 / 1048576 ≈
        // 1.9e-7. It is skipped when E is not above 1.
        if (target.meanEfficiency && *target.meanEfficiency > 1)
            for (size_t i : list) {
                QpcrWell& w = result.wells[i];
                if (!w.cq) continue;
                const double n0 = target.threshold / std::pow(*target.meanEfficiency, *w.cq);
                // A result that underflows to 0, overflows, or is negative is left unset.
                if (std::isfinite(n0) && n0 > 0) w.n0 = n0;
            }
        result.targets.push_back(target);
    }

    // Replicate groups: the wells of one sample and target in a run. An
    // undetermined replicate counts as later than any Cq for the median, so
    // that a lone Cq among undetermined replicates stands out.
    std::map<std::tuple<std::string, std::string, std::string>, std::vector<size_t>> groups;
    for (size_t i = 0; i < count; ++i) {
        const QpcrCurve& c = data.curves[i];
        // Wells with no sample name and excluded wells belong to no group.
        if (c.sample.empty() || !c.excluded.empty()) continue;
        groups[{c.run, c.sample, c.target}].push_back(i);
    }
    for (const auto& [key, list] : groups) {
        std::vector<double> all, cqs;
        for (size_t i : list) {
            const auto& cq = result.wells[i].cq;
            // An undetermined well counts as HUGE_VAL. For example, Cqs 25, none and none give a
            // median of HUGE_VAL, so the 25 is flagged.
            all.push_back(cq ? *cq : HUGE_VAL);
            if (cq) cqs.push_back(*cq);
        }
        // A group with no Cq gets no mean and no SD.
        if (cqs.empty()) continue;
        double mean = 0;
        for (double v : cqs) mean += v;
        mean /= static_cast<double>(cqs.size());
        std::optional<double> sd;
        if (cqs.size() > 1) {
            double ss = 0;
            for (double v : cqs) ss += (v - mean) * (v - mean);
            // The sample standard deviation (divided by n - 1) is given only for two Cqs or more.
            sd = std::sqrt(ss / static_cast<double>(cqs.size() - 1));
        }
        // The list is never empty, so Median always has a value.
        const double median = *Median(all);
        for (size_t i : list) {
            QpcrWell& w = result.wells[i];
            w.cqMean = mean;
            w.cqSd = sd;
            // The test is written as !(x <= limit) so that an infinite median still flags. Wells
            // without a Cq and groups of one are never flagged.
            if (list.size() > 1 && w.cq && !(std::fabs(*w.cq - median) <= kReplicateCycles))
                w.flags |= kQpcrReplicateOutlier;
        }
    }

    // Standard curves, per run and target: Cq on log10 of the quantity.
    for (const auto& key : keys) {
        const std::vector<size_t>& list = members[key];
        std::vector<double> x, y;
        std::vector<bool> point(list.size(), false);
        bool standards = false;
        for (size_t m = 0; m < list.size(); ++m) {
            const QpcrCurve& c = data.curves[list[m]];
            const QpcrWell& w = result.wells[list[m]];
            // A standard without a Cq still counts as present, but it adds no point to the line.
            if (c.sampleType != "std" || !c.quantity || !(*c.quantity > 0) || !c.excluded.empty()) continue;
            standards = true;
            if (!w.cq) continue;
            x.push_back(std::log10(*c.quantity));
            y.push_back(*w.cq);
            point[m] = true;
        }
        if (!standards) continue;
        // levels counts distinct positive quantities, excluded standards included; it decides only
        // whether the note below is written.
        std::set<double> levels;
        for (size_t i : list)
            if (data.curves[i].sampleType == "std" && data.curves[i].quantity && *data.curves[i].quantity > 0)
                levels.insert(*data.curves[i].quantity);
        const LineFit line = FitLine(x, y, 0, x.size());
        double my = 0, syy = 0;
        for (double v : y) my += v;
        my = y.empty() ? 0 : my / static_cast<double>(y.size());
        for (double v : y) syy += (v - my) * (v - my);
        // spread is true only when at least two points have different quantities.
        const bool spread = std::any_of(x.begin(), x.end(), [&](double v) { return v != x.front(); });
        if (x.size() < 2 || !spread || line.slope == 0 || !std::isfinite(line.slope)) {
            // Standards of one quantity are no dilution series: nothing to say.
            if (levels.size() > 1)
                result.notes.push_back("run \"" + key.first + "\", target \"" + key.second +
                                       "\": its standards give no standard curve (they need Cq values at two "
                                       "quantities or more)");
            continue;
        }
        QpcrStandardCurve curve;
        curve.run = key.first;
        curve.target = key.second;
        curve.points = static_cast<int>(x.size());
        curve.slope = line.slope;
        curve.intercept = line.intercept;
        double ssr = 0;
        for (size_t p = 0; p < x.size(); ++p) {
            const double r = y[p] - line.intercept - line.slope * x[p];
            ssr += r * r;
        }
        // R² is 1 - SSR/SYY, and it is taken as 1 when every Cq is the same.
        curve.r2 = syy > 0 ? 1 - ssr / syy : 1;
        // E = 10^(-1/slope). For example, a slope of -3.32 gives E ≈ 2.0, that is 100 percent.
        curve.efficiency = std::pow(10.0, -1 / line.slope);
        curve.efficiencyPercent = (curve.efficiency - 1) * 100;
        result.standards.push_back(curve);
        // Every well with a Cq that was not a point of the line gets an estimate from the inverted
        // line, q = 10^((Cq - intercept) / slope); this includes excluded wells and non-standards.
        for (size_t m = 0; m < list.size(); ++m) {
            QpcrWell& w = result.wells[list[m]];
            if (point[m] || !w.cq) continue;
            const double q = std::pow(10.0, (*w.cq - line.intercept) / line.slope);
            if (std::isfinite(q)) w.quantityEstimate = q;
        }
    }

    // This is reached only when no curve had a fault.
    result.ok = true;
    return result;
}
