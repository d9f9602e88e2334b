/*
 * Groups a qPCR result's wells, targets and standard curves into one view per run and works out
 * the axes each run is drawn on, then does the same for melt results. QpcrRuns finds each run's
 * value range and lowest threshold and hands them to LogFloor; both treat values below kTiniest as
 * 1. TargetColors keeps names and m_number in step through Add, so a target's index picks its
 * palette colour. The remaining functions read plate places from well labels, pick the standard
 * wells behind each curve and format numbers for labels.
 */
#include "qpcr_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <unordered_map>
#include <utility>

namespace dz::render {
namespace {

// Ten colours that stay apart from each other and from the page's greys.
constexpr const char* kPalette[] = {"#1F77B4", "#D62728", "#2CA02C", "#FF7F0E", "#9467BD",
                                    "#8C564B", "#E377C2", "#17BECF", "#BCBD22", "#7F7F7F"};
// Taken from the array, so adding a colour changes where Of and PaletteColor wrap.
constexpr size_t kPaletteSize = sizeof kPalette / sizeof kPalette[0];

// The smallest highest value a log axis is drawn under: six decades below
// it are still ordinary numbers. Curves whose values all lie below it are
// drawn as if they reached 1 (on their floor).
constexpr double kTiniest = 1e-290;

// emplace inserts nothing when the name is known, so at->second is the existing index; a new name
// gets the next index and an appended view. The reference holds only until the next call that
// appends, so callers use it at once.
QpcrRunView& RunOf(std::vector<QpcrRunView>& runs, std::unordered_map<std::string, size_t>& byName,
                   const std::string& run) {
    auto [at, added] = byName.emplace(run, runs.size());
    if (added) {
        runs.emplace_back();
        runs.back().run = run;
    }
    return runs[at->second];
}

}  // namespace

std::vector<QpcrRunView> QpcrRuns(const QpcrResult& result) {
    std::vector<QpcrRunView> runs;
    std::unordered_map<std::string, size_t> byName;
    // Wells are grouped first, then targets, then standards, which puts runs seen only among
    // targets or standards after all the wells' runs.
    for (size_t i = 0; i < result.wells.size(); ++i) RunOf(runs, byName, result.wells[i].run).wells.push_back(i);
    for (size_t i = 0; i < result.targets.size(); ++i) RunOf(runs, byName, result.targets[i].run).targets.push_back(i);
    for (size_t i = 0; i < result.standards.size(); ++i)
        RunOf(runs, byName, result.standards[i].run).standards.push_back(i);

    for (QpcrRunView& view : runs) {
        // Starting at the infinities lets the first finite value replace each bound; a run with no
        // finite point keeps the struct's defaults.
        double first = INFINITY, last = -INFINITY, highest = -INFINITY, lowest = INFINITY, threshold = INFINITY;
        for (size_t i : view.wells) {
            const QpcrWell& well = result.wells[i];
            // Cycles and values are paired only over the shorter of the two lists.
            const size_t n = std::min(well.cycles.size(), well.corrected.size());
            for (size_t k = 0; k < n; ++k) {
                const double c = well.cycles[k], v = well.corrected[k];
                if (!std::isfinite(c) || !std::isfinite(v)) continue;
                first = std::min(first, c);
                last = std::max(last, c);
                highest = std::max(highest, v);
                lowest = std::min(lowest, v);
            }
        }
        for (size_t i : view.targets) {
            const double t = result.targets[i].threshold;
            // Only finite, positive thresholds count; they raise highest so the threshold line
            // stays inside the axis.
            if (std::isfinite(t) && t > 0) {
                highest = std::max(highest, t);
                threshold = std::min(threshold, t);
            }
        }
        // True only when some finite point was seen. A single cycle 5 gives the axis 5 to 6, so it
        // never has zero width.
        if (first <= last) {
            view.firstCycle = first;
            view.lastCycle = last > first ? last : first + 1;
        }
        view.highest = highest >= kTiniest ? highest : 1;
        view.floor = LogFloor(view.highest, std::isfinite(threshold) ? threshold : 0);
        // With highest 1000: lowest -50 gives -50, lowest -5000 is held at -1000, lowest 3 gives
        // 0.
        view.low = std::isfinite(lowest) ? std::min(0.0, std::max(lowest, -view.highest)) : 0;
    }
    return runs;
}

double LogFloor(double highest, double threshold) {
    // The negated comparison also turns NaN into 1.
    if (!(highest >= kTiniest) || !std::isfinite(highest)) highest = 1;
    // Highest 1e4 with threshold 200: 200/100 = 2, above 1e4·1e-5 = 0.1, so 2, rounded down to 1.
    // With threshold 0.001: 1e-5 is raised to 0.1. A threshold above highest is ignored.
    double floor = threshold > 0 && threshold <= highest ? threshold / 100 : highest * 1e-4;
    floor = std::max(floor, highest * 1e-5);
    return std::pow(10.0, std::floor(std::log10(floor)));
}

TargetColors::TargetColors(const QpcrResult& result) {
    // Listed targets come first, then targets that appear only on wells; Add skips names it
    // already has.
    for (const QpcrTarget& t : result.targets) Add(t.target);
    for (const QpcrWell& w : result.wells) Add(w.target);
}

TargetColors::TargetColors(const QpcrMeltResult& result) {
    for (const QpcrMeltWell& w : result.wells) Add(w.target);
}

void TargetColors::Add(const std::string& target) {
    // The index is taken before the push, so m_number maps each name to its position in names.
    if (m_number.emplace(target, names.size()).second) names.push_back(target);
}

const char* TargetColors::Of(const std::string& target) const {
    auto at = m_number.find(target);
    // A name never added is grey; the eleventh target reuses the first colour.
    return at == m_number.end() ? "#A0A0A0" : kPalette[at->second % kPaletteSize];
}

const char* PaletteColor(size_t n) { return kPalette[n % kPaletteSize]; }

std::vector<MeltRunView> MeltRuns(const QpcrMeltResult& result) {
    std::vector<MeltRunView> runs;
    std::unordered_map<std::string, size_t> byName;
    for (size_t i = 0; i < result.wells.size(); ++i) {
        auto [at, added] = byName.emplace(result.wells[i].run, runs.size());
        if (added) {
            runs.emplace_back();
            runs.back().run = result.wells[i].run;
        }
        runs[at->second].wells.push_back(i);
    }
    for (MeltRunView& view : runs) {
        double first = INFINITY, last = -INFINITY, high = -INFINITY, low = INFINITY;
        double fluorLow = INFINITY, fluorHigh = -INFINITY;
        for (size_t i : view.wells) {
            const QpcrMeltWell& well = result.wells[i];
            for (size_t k = 0; k < well.temperatures.size(); ++k) {
                const double t = well.temperatures[k];
                if (!std::isfinite(t)) continue;
                first = std::min(first, t);
                last = std::max(last, t);
                // A derivative or fluorescence value counts only when its index is within its list
                // and both it and the temperature are finite.
                if (k < well.derivative.size() && std::isfinite(well.derivative[k])) {
                    high = std::max(high, well.derivative[k]);
                    low = std::min(low, well.derivative[k]);
                }
                if (k < well.fluor.size() && std::isfinite(well.fluor[k])) {
                    fluorLow = std::min(fluorLow, well.fluor[k]);
                    fluorHigh = std::max(fluorHigh, well.fluor[k]);
                }
            }
            // Peak heights also raise high so each peak's mark stays inside the axis.
            for (const QpcrMeltPeak& peak : well.peaks)
                if (std::isfinite(peak.height)) high = std::max(high, peak.height);
        }
        if (first <= last) {
            view.first = first;
            // A single temperature is widened by at least 1, or a millionth of its size when that
            // is larger: 72 gives 72 to 73.
            view.last = last > first ? last : first + std::max(1.0, std::fabs(first) * 1e-6);
        }
        view.high = high > 0 && high < 1e300 ? high : 1;
        view.low = std::isfinite(low) ? std::min(0.0, std::max(low, -view.high)) : 0;
        // With no finite value, or a span of 1e300 or more, the axis keeps its default 0 to 1.
        if (fluorLow <= fluorHigh && fluorHigh - fluorLow < 1e300) {
            view.fluorLow = fluorLow;
            view.fluorHigh = fluorHigh > fluorLow ? fluorHigh : fluorLow + std::max(1.0, std::fabs(fluorLow) * 1e-6);
        }
    }
    return runs;
}

bool WellPlace(std::string_view label, int* row, int* column) {
    size_t letters = 0;
    while (letters < label.size() && label[letters] >= 'A' && label[letters] <= 'Z') ++letters;
    // Accepts one or two capital letters followed by one to three digits.
    if (letters == 0 || letters > 2 || letters == label.size() || label.size() - letters > 3) return false;
    int r = 0;
    // Letters count from 1 in base 26: "A" is 1, "Z" 26, "AF" 32; so "B12" gives row 1 and column
    // 11.
    for (size_t i = 0; i < letters; ++i) r = r * 26 + (label[i] - 'A' + 1);
    int c = 0;
    for (size_t i = letters; i < label.size(); ++i) {
        // A leading zero is refused, so "A0" and "A01" fail.
        if (label[i] < '0' || label[i] > '9' || (i == letters && label[i] == '0')) return false;
        c = c * 10 + (label[i] - '0');
    }
    *row = r - 1;
    *column = c - 1;
    return true;
}

std::vector<std::vector<size_t>> StandardPoints(const QpcrResult& result) {
    std::vector<std::vector<size_t>> points(result.standards.size());
    // emplace keeps the first curve of a run and target, so a later duplicate gets no points.
    std::map<std::pair<std::string, std::string>, size_t> curveOf;  // by run and target
    for (size_t i = 0; i < result.standards.size(); ++i)
        curveOf.emplace(std::pair{result.standards[i].run, result.standards[i].target}, i);
    for (size_t i = 0; i < result.wells.size(); ++i) {
        const QpcrWell& w = result.wells[i];
        // The !(x > 0) form also drops a NaN quantity.
        if (w.sampleType != "std" || !w.quantity || !(*w.quantity > 0) || !std::isfinite(*w.quantity) || !w.cq ||
            !std::isfinite(*w.cq))
            continue;
        if (auto at = curveOf.find(std::pair{w.run, w.target}); at != curveOf.end()) points[at->second].push_back(i);
    }
    return points;
}

std::string ShortNumber(double value, int digits) {
    if (!std::isfinite(value)) return std::string();
    char text[40];
    // Turning -0 into 0 keeps "-0" out; %g drops trailing zeros.
    std::snprintf(text, sizeof text, "%.*g", std::clamp(digits, 1, 17), value == 0 ? 0.0 : value);
    return text;
}

std::string FixedNumber(double value, int decimals) {
    if (!std::isfinite(value)) return std::string();
    // %f of a value near the double maximum writes over 300 digits, hence the large buffer.
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", std::clamp(decimals, 0, 17), value);
    std::string out = text;
    // No "-0.00".
    if (out.find_first_not_of("-0.") == std::string::npos && out[0] == '-') out.erase(0, 1);
    return out;
}

GenotypeStyle GenotypeStyleOf(QpcrGenotypeCall call) {
    // None and Other leave the switch and get the "other" style below.
    switch (call) {
        case QpcrGenotypeCall::XX: return {"xx", "#1F77B4", "circle"};
        case QpcrGenotypeCall::XY: return {"xy", "#2CA02C", "circle"};
        case QpcrGenotypeCall::YY: return {"yy", "#D62728", "circle"};
        case QpcrGenotypeCall::Ntc: return {"ntc", "#9467BD", "square"};
        case QpcrGenotypeCall::NoAmplification: return {"no_amplification", "#A0A0A0", "circle"};
        case QpcrGenotypeCall::Undetermined: return {"undetermined", "#000000", "cross"};
        case QpcrGenotypeCall::None:
        case QpcrGenotypeCall::Other: break;
    }
    return {"other", "#000000", "cross"};
}

std::string StandardEquation(const QpcrStandardCurve& curve) {
    const std::string slope = FixedNumber(curve.slope, 3);
    // The intercept is written unsigned and its sign becomes the operator: slope -3.3214 and
    // intercept -1.5 give "Cq = -3.321 · log10(q) - 1.50".
    std::string intercept = FixedNumber(std::fabs(curve.intercept), 2);
    return "Cq = " + slope + " \xC2\xB7 log10(q) " + (curve.intercept < 0 ? "- " : "+ ") + intercept;
}

}  // namespace dz::render
