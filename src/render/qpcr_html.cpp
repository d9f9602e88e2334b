/*
 * Renders four kinds of qPCR result (amplification, melt, relative quantity and genotype calls)
 * both as HTML tables through HtmlWriter and as JSON objects through JsonWriter. Each kind has a
 * pair of functions: the HTML one writes a failure paragraph or one table per run or marker, and
 * the JSON one writes a header, lookup arrays and then one positional array per well. In the
 * amplification, melt and genotype data, repeated texts are numbered by Names and repeated cycle
 * or temperature lists by NumberedLists in a first pass over the wells. The tables are written
 * after that pass, and a second pass writes each well with the numbers from those tables.
 * Amplification and melt curves are written as integer steps of a per-run scale, and runs are
 * referred to by their position in the list that QpcrRuns or MeltRuns returns.
 */
#include "qpcr_html.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "export/text.h"
#include "qpcr_view.h"

namespace dz::render {
namespace {

using dz::exports::JsonWriter;
using dz::exports::Key;

// The most targets of a run whose Cq stand side by side, a column each.
constexpr size_t kWideTargets = 8;

// A text of the result as UTF-8 by the rule of every output.
void String(JsonWriter& j, const std::string& text) { dz::exports::Utf8String(j, dz::exports::StoredText(text)); }

// A number with at most `digits` significant digits; null when not finite.
void Number(JsonWriter& j, double value, int digits) {
    // RawValue copies the formatted digits into the output unchanged, so the JSON number carries
    // exactly the digits ShortNumber chose instead of the writer's own double formatting.
    const std::string text = ShortNumber(value, digits);
    if (text.empty())
        j.Null();
    else
        j.RawValue(text.c_str(), text.size(), rapidjson::kNumberType);
}

// An absent value is written as null, the same as a non-finite one.
void Number(JsonWriter& j, const std::optional<double>& value, int digits) {
    if (value)
        Number(j, *value, digits);
    else
        j.Null();
}

// Numbers for texts that repeat: a plate of 384 wells names a few samples,
// types and targets hundreds of times.
class Names {
public:
    // Gives each distinct text the count of texts seen before it, and gives a repeated text its
    // first number: Of("A")=0, Of("B")=1, Of("A")=0 again. Because a new text is appended exactly
    // when it is numbered, a number is also its position in m_names.
    int Of(const std::string& text) {
        auto [at, added] = m_numbers.emplace(text, static_cast<int>(m_names.size()));
        if (added) m_names.push_back(text);
        return at->second;
    }
    // The texts as the member "names".
    void Write(JsonWriter& j) const {
        // Written in numbering order, so a number written for a well indexes this array; every
        // text must be numbered before this call.
        Key(j, "names");
        j.StartArray();
        for (const std::string& name : m_names) String(j, name);
        j.EndArray();
    }

private:
    // Text to its number; m_names holds the same texts in number order.
    std::map<std::string, int> m_numbers;
    std::vector<std::string> m_names;
};

// Numbers for lists of numbers that repeat (a well's cycles or
// temperatures): the wells of a plate are read alike and share one list.
class NumberedLists {
public:
    // Two lists share a number only when their doubles are bit for bit equal. Any two empty lists
    // share one number, and 0.0 and -0.0 count as different. Only a pointer is kept, so each list
    // passed in must stay alive until Write.
    size_t Of(const std::vector<double>& list) {
        const std::string bytes(reinterpret_cast<const char*>(list.data()), list.size() * sizeof(double));
        auto [at, added] = m_numbers.emplace(bytes, m_lists.size());
        if (added) m_lists.push_back(&list);
        return at->second;
    }
    // The lists as the member key, an array of arrays.
    void Write(JsonWriter& j, const char* key) const {
        // Writes the lists in numbering order, each value with six significant digits and any
        // non-finite value as null.
        j.Key(key);
        j.StartArray();
        for (const auto* list : m_lists) {
            j.StartArray();
            for (double value : *list) Number(j, value, 6);
            j.EndArray();
        }
        j.EndArray();
    }

private:
    // Raw bytes of the list's doubles, mapped to the list's number.
    std::unordered_map<std::string, size_t> m_numbers;  // by the lists' bytes
    std::vector<const std::vector<double>*> m_lists;
};

}  // namespace

// Writes one heading, then for each run a Cq table and a paragraph per standard curve of that run.
void QpcrHtml(HtmlWriter& w, const QpcrResult& result, bool headings) {
    w.Raw("<h2>Amplification</h2>\n");
    // A failed result gets only its failure text, with no run sections.
    if (!result.ok) {
        w.Raw("<p class=\"dz-failure\">No amplification results: ").Text(result.failure).Raw("</p>\n");
        return;
    }
    const std::vector<QpcrRunView> runs = QpcrRuns(result);
    if (runs.empty()) w.Raw("<p>No amplification curves.</p>\n");
    for (const QpcrRunView& view : runs) {
        // Run headings are written only on request or when there is more than one run to tell
        // apart.
        if (headings || runs.size() > 1) w.Raw("<h2>Run ").Text(view.run).Raw("</h2>\n");
        // A row per well and a column per target; with many targets, a row
        // per curve.
        std::vector<std::string> targets;
        // Targets are numbered in order of their first well, and that number is the column in the
        // wide layout.
        std::unordered_map<std::string, size_t> columnOf;
        for (size_t i : view.wells)
            if (columnOf.emplace(result.wells[i].target, targets.size()).second)
                targets.push_back(result.wells[i].target);
        // With at most kWideTargets targets, a row holds one well's Cq for every target; with
        // more, each curve takes a row of its own with a Target column.
        const bool wide = targets.size() <= kWideTargets;
        // The first curve of a row supplies its Well, Sample and Type cells, and cells holds one
        // pointer per target column, null where the row has no curve.
        struct Row {
            const QpcrWell* first;
            std::vector<const QpcrWell*> cells;  // by column
        };
        std::vector<Row> rows;
        std::unordered_map<std::string, size_t> lastRowOf;  // a well's latest row
        for (size_t i : view.wells) {
            const QpcrWell& well = result.wells[i];
            const size_t column = wide ? columnOf.at(well.target) : 0;
            // Example in the wide layout: curves A1/X, A1/Y, A1/X give row 0 {X, Y}; the second X
            // finds its cell taken and opens row 1, and a later A1/Y then fills row 1.
            auto at = lastRowOf.find(well.well);
            // A second curve of a well and target gets a row of its own.
            if (!wide || at == lastRowOf.end() || rows[at->second].cells[column]) {
                lastRowOf[well.well] = rows.size();
                rows.push_back({&well, std::vector<const QpcrWell*>(wide ? targets.size() : 1, nullptr)});
                // Looked up again because the insertion above may rehash the map and leave the old
                // iterator invalid.
                at = lastRowOf.find(well.well);
            }
            rows[at->second].cells[column] = &well;
        }
        if (!rows.empty()) {
            w.Raw("<table class=\"dz-cq\"><tr><th>Well</th><th>Sample</th><th>Type</th>");
            if (wide)
                for (const std::string& target : targets) w.Raw("<th>").Text(target).Raw(" Cq</th>");
            else
                w.Raw("<th>Target</th><th>Cq</th>");
            w.Raw("</tr>\n");
            for (const Row& row : rows) {
                // Sample and type come from the row's first curve even when later cells of the row
                // hold other curves of the same well.
                w.Raw("<tr><td>").Text(row.first->well).Raw("</td><td>").Text(row.first->sample).Raw("</td><td>");
                w.Text(row.first->sampleType).Raw("</td>");
                if (!wide) w.Raw("<td>").Text(row.first->target).Raw("</td>");
                for (const QpcrWell* cell : row.cells) {
                    w.Raw("<td>");
                    if (cell) {
                        // A curve without a Cq shows "undetermined", and any flags follow it as
                        // words.
                        w.Raw(cell->cq ? FixedNumber(*cell->cq, 2) : std::string("undetermined"));
                        if (cell->flags != 0)
                            w.Raw(" <span class=\"dz-flags\">").Raw(QpcrFlagWords(cell->flags)).Raw("</span>");
                    }
                    w.Raw("</td>");
                }
                w.Raw("</tr>\n");
            }
            w.Raw("</table>\n");
        }
        // Only the curves listed in this run's view are written here, with R² to four decimals and
        // efficiency to three.
        if (view.standards.empty()) w.Raw("<p>No standard curve.</p>\n");
        for (size_t i : view.standards) {
            const QpcrStandardCurve& s = result.standards[i];
            w.Raw("<p class=\"dz-standard\">Standard curve of ").Text(s.target).Raw(": ").Text(StandardEquation(s));
            w.Raw(", R\xC2\xB2 ").Raw(FixedNumber(s.r2, 4)).Raw(", efficiency ").Raw(FixedNumber(s.efficiency, 3));
            w.Raw(" (").Raw(FixedNumber(s.efficiencyPercent, 1)).Raw(" %), ").Int(s.points).Raw(" points</p>\n");
        }
    }
}

// Writes one JSON object holding the runs, targets, standard curves, the numbered texts and cycle
// lists, and a positional array per well.
void QpcrData(JsonWriter& j, const QpcrResult& result) {
    const std::vector<QpcrRunView> runs = QpcrRuns(result);
    const TargetColors colors(result);
    std::map<std::string, size_t> runNumber;
    // emplace keeps the first position when two views share a run name.
    for (size_t i = 0; i < runs.size(); ++i) runNumber.emplace(runs[i].run, i);
    j.StartObject();
    Key(j, "source");
    String(j, result.source);
    Key(j, "value");
    // The label of the curve values depends only on whether the source is "rdml".
    j.String(result.source == "rdml" ? "corrected fluorescence" : "\xCE\x94Rn");
    Key(j, "ok");
    j.Bool(result.ok);
    Key(j, "failure");
    String(j, result.failure);
    Key(j, "runs");
    j.StartArray();
    for (const QpcrRunView& view : runs) {
        j.StartObject();
        Key(j, "name");
        String(j, view.run);
        Key(j, "first_cycle");
        Number(j, view.firstCycle, 6);
        Key(j, "last_cycle");
        Number(j, view.lastCycle, 6);
        Key(j, "highest");
        Number(j, view.highest, 6);
        Key(j, "floor");
        Number(j, view.floor, 3);
        Key(j, "low");
        Number(j, view.low, 6);
        Key(j, "scale");
        // The run's curve unit, a tenth of its floor, here written to three significant digits.
        Number(j, view.floor / 10, 3);
        j.EndObject();
    }
    j.EndArray();
    Key(j, "targets");
    j.StartArray();
    for (const QpcrTarget& t : result.targets) {
        j.StartObject();
        Key(j, "run");
        // at() throws std::out_of_range if a target's run is not among the runs; the same holds
        // for standards and wells below.
        j.Uint64(runNumber.at(t.run));
        Key(j, "name");
        String(j, t.target);
        Key(j, "dye");
        String(j, t.dye);
        Key(j, "color");
        j.String(colors.Of(t.target));
        Key(j, "threshold");
        Number(j, t.threshold, 6);
        Key(j, "auto");
        j.Bool(t.thresholdAuto);
        Key(j, "mean_efficiency");
        Number(j, t.meanEfficiency, 5);
        Key(j, "wells");
        j.Int(t.wells);
        Key(j, "amplified");
        j.Int(t.amplified);
        j.EndObject();
    }
    j.EndArray();
    Key(j, "standards");
    j.StartArray();
    // points[k] holds the numbers StandardPoints gives for the k-th standard curve; they are
    // written as the curve's "wells".
    const std::vector<std::vector<size_t>> points = StandardPoints(result);
    for (size_t k = 0; k < result.standards.size(); ++k) {
        const QpcrStandardCurve& s = result.standards[k];
        j.StartObject();
        Key(j, "run");
        j.Uint64(runNumber.at(s.run));
        Key(j, "target");
        String(j, s.target);
        Key(j, "points");
        j.Int(s.points);
        Key(j, "slope");
        Number(j, s.slope, 6);
        Key(j, "intercept");
        Number(j, s.intercept, 6);
        Key(j, "r2");
        Number(j, s.r2, 6);
        Key(j, "efficiency");
        Number(j, s.efficiency, 5);
        Key(j, "efficiency_percent");
        Number(j, s.efficiencyPercent, 4);
        Key(j, "equation");
        String(j, StandardEquation(s));
        Key(j, "wells");
        j.StartArray();
        for (size_t i : points[k]) j.Uint64(i);
        j.EndArray();
        j.EndObject();
    }
    j.EndArray();

    // The wells, their texts and cycle lists numbered.
    Names names;
    NumberedLists cycleLists;
    std::vector<size_t> wellCycles;
    wellCycles.reserve(result.wells.size());
    // The first pass numbers every text and cycle list, and the second pass below repeats the same
    // Of calls, which only find numbers already given and so match the arrays written here.
    for (const QpcrWell& well : result.wells) {
        names.Of(well.sample);
        names.Of(well.sampleType);
        names.Of(well.target);
        names.Of(QpcrFlagWords(well.flags));
        wellCycles.push_back(cycleLists.Of(well.cycles));
    }
    // The "names" and "cycles" members must precede "wells", whose entries index into them.
    names.Write(j);
    cycleLists.Write(j, "cycles");
    Key(j, "wells");
    j.StartArray();
    for (size_t i = 0; i < result.wells.size(); ++i) {
        const QpcrWell& well = result.wells[i];
        // The run view of the well supplies the floor and highest value that scale its curve.
        const QpcrRunView& view = runs[runNumber.at(well.run)];
        // Positional fields: run, well, sample, type and target numbers, quantity, Cq, efficiency,
        // n0, estimate, Cq mean and SD, flag words number, cycle list number, then the curve
        // steps.
        j.StartArray();
        j.Uint64(runNumber.at(well.run));
        String(j, well.well);
        j.Int(names.Of(well.sample));
        j.Int(names.Of(well.sampleType));
        j.Int(names.Of(well.target));
        Number(j, well.quantity, 6);
        Number(j, well.cq, 6);
        Number(j, well.efficiency, 5);
        Number(j, well.n0, 4);
        Number(j, well.quantityEstimate, 4);
        Number(j, well.cqMean, 6);
        Number(j, well.cqSd, 3);
        j.Int(names.Of(QpcrFlagWords(well.flags)));
        j.Uint64(wellCycles[i]);
        // Whole units of the scale, within the run's value range, each as
        // its step from the one before: a plateau or the noise of a
        // baseline takes a few digits a cycle.
        const double scale = view.floor / 10;
        // The limit in units on either side of zero, from the run's highest value.
        const double bound = std::ceil(view.highest / scale);
        // Starting from zero makes the first step the value's absolute unit count.
        int64_t previous = 0;
        j.StartArray();
        for (double v : well.corrected) {
            // A missing value is null and leaves previous unchanged, so the next step still counts
            // from the last real value.
            if (std::isnan(v)) {
                j.Null();
                continue;
            }
            // Example: with floor 0.5 the scale is 0.05; values 0.10, 0.26, 0.26 round to 2, 5
            // (5.2), 5 units and are written as steps 2, 3, 0. A running sum of the steps times
            // the scale restores each value to within half a unit, except where the clamp to
            // ±bound has cut it.
            const auto units = static_cast<int64_t>(std::clamp(std::round(v / scale), -bound, bound));
            j.Int64(units - previous);
            previous = units;
        }
        j.EndArray();
        j.EndArray();
    }
    j.EndArray();
    j.EndObject();
}

namespace {

// A scale as the page writes it, and as its reader multiplies by it.
double WrittenScale(double scale) {
    // Formats the scale as the JSON writes it and parses it back, so values are divided by exactly
    // the printed number; e.g. 0.012345 becomes 0.0123. An empty text, zero or a negative result
    // gives 1.
    const std::string text = ShortNumber(scale, 3);
    const double written = text.empty() ? 0 : std::strtod(text.c_str(), nullptr);
    return written > 0 ? written : 1;
}

// Values in whole units of scale, each as its step from the one before,
// within [low, high]; a value that is not a number is null.
void Steps(JsonWriter& j, const std::vector<double>& values, size_t n, double scale, double low, double high) {
    // bottom and top are the range ends in units, widened outward; e.g. low -0.2, high 1.0 and
    // scale 0.001 give -200 and 1000.
    const double bottom = std::floor(low / scale), top = std::ceil(high / scale);
    int64_t previous = 0;
    j.StartArray();
    // Only the first n values are written, so the caller must pass n no larger than values.size().
    for (size_t k = 0; k < n; ++k) {
        if (std::isnan(values[k])) {
            j.Null();
            continue;
        }
        const auto units = static_cast<int64_t>(std::clamp(std::round(values[k] / scale), bottom, top));
        j.Int64(units - previous);
        previous = units;
    }
    j.EndArray();
}

// Two decimals and the unit; the literal is split because a hex escape would otherwise take the
// following 'C' as one of its digits.
std::string Degrees(double t) {
    return FixedNumber(t, 2) +
           " \xC2\xB0"
           "C";
}

}  // namespace

// Writes a melt table per run: the first peak's Tm, the other peaks with their share, and the
// flags.
void MeltHtml(HtmlWriter& w, const QpcrMeltResult& result, bool headings) {
    w.Raw("<h2>Melt</h2>\n");
    if (!result.ok) {
        w.Raw("<p class=\"dz-failure\">No melt results: ").Text(result.failure).Raw("</p>\n");
        return;
    }
    const std::vector<MeltRunView> runs = MeltRuns(result);
    if (runs.empty()) w.Raw("<p>No melt curves.</p>\n");
    for (const MeltRunView& view : runs) {
        if (headings || runs.size() > 1) w.Raw("<h2>Melt of run ").Text(view.run).Raw("</h2>\n");
        // The table and its header are written even when the run has no wells.
        w.Raw(
            "<table class=\"dz-melt\"><tr><th>Well</th><th>Sample</th><th>Target</th><th>Tm</th>"
            "<th>Other peaks</th><th>Flags</th></tr>\n");
        for (size_t i : view.wells) {
            const QpcrMeltWell& well = result.wells[i];
            w.Raw("<tr><td>").Text(well.well).Raw("</td><td>").Text(well.sample).Raw("</td><td>").Text(well.target);
            w.Raw("</td><td>");
            // The first peak fills the Tm column, and a well with no peaks leaves it empty.
            if (!well.peaks.empty()) w.Raw(Degrees(well.peaks[0].tm));
            w.Raw("</td><td>");
            // Later peaks are comma-separated, each with its share as a whole percentage: a share
            // of 0.25 shows "(25 %)".
            for (size_t k = 1; k < well.peaks.size(); ++k) {
                w.Raw(k > 1 ? ", " : "").Raw(Degrees(well.peaks[k].tm)).Raw(" (");
                w.Raw(FixedNumber(well.peaks[k].share * 100, 0)).Raw(" %)");
            }
            w.Raw("</td><td>");
            if (well.flags != 0) w.Raw("<span class=\"dz-flags\">").Raw(QpcrMeltFlagWords(well.flags)).Raw("</span>");
            w.Raw("</td></tr>\n");
        }
        w.Raw("</table>\n");
    }
}

// Writes melt data like the amplification data. colors is taken by value and extended with the
// melt targets, so the caller's object is left unchanged.
void MeltData(JsonWriter& j, const QpcrMeltResult& result, TargetColors colors) {
    const std::vector<MeltRunView> runs = MeltRuns(result);
    std::map<std::string, size_t> runNumber;
    for (size_t i = 0; i < runs.size(); ++i) runNumber.emplace(runs[i].run, i);
    // Each run's derivative and fluorescence ranges are split into about 1000 units, so a curve's
    // steps stay small; e.g. low 0 and high 2.5 give a scale of 0.0025.
    std::vector<double> scales, fluorScales;
    for (const MeltRunView& view : runs) {
        scales.push_back(WrittenScale((view.high - view.low) / 1000));
        fluorScales.push_back(WrittenScale((view.fluorHigh - view.fluorLow) / 1000));
    }
    j.StartObject();
    Key(j, "source");
    String(j, result.source);
    Key(j, "ok");
    j.Bool(result.ok);
    Key(j, "failure");
    String(j, result.failure);
    Key(j, "runs");
    j.StartArray();
    for (size_t i = 0; i < runs.size(); ++i) {
        const MeltRunView& view = runs[i];
        j.StartObject();
        Key(j, "name");
        String(j, view.run);
        Key(j, "first");
        Number(j, view.first, 6);
        Key(j, "last");
        Number(j, view.last, 6);
        Key(j, "low");
        Number(j, view.low, 6);
        Key(j, "high");
        Number(j, view.high, 6);
        Key(j, "fluor_low");
        Number(j, view.fluorLow, 6);
        Key(j, "fluor_high");
        Number(j, view.fluorHigh, 6);
        Key(j, "scale");
        Number(j, scales[i], 3);
        Key(j, "fluor_scale");
        Number(j, fluorScales[i], 3);
        j.EndObject();
    }
    j.EndArray();

    Names names;
    NumberedLists lists;
    std::vector<size_t> wellList;
    std::vector<std::string> targets;
    // The first pass numbers texts and temperature lists and collects targets in order of first
    // appearance for the "targets" member.
    for (const QpcrMeltWell& well : result.wells) {
        names.Of(well.sample);
        names.Of(well.sampleType);
        names.Of(well.target);
        names.Of(well.dye);
        names.Of(QpcrMeltFlagWords(well.flags));
        if (std::find(targets.begin(), targets.end(), well.target) == targets.end()) targets.push_back(well.target);
        colors.Add(well.target);
        wellList.push_back(lists.Of(well.temperatures));
    }
    Key(j, "targets");
    j.StartArray();
    for (const std::string& target : targets) {
        j.StartObject();
        Key(j, "name");
        String(j, target);
        Key(j, "color");
        j.String(colors.Of(target));
        j.EndObject();
    }
    j.EndArray();
    names.Write(j);
    lists.Write(j, "temperatures");
    Key(j, "wells");
    j.StartArray();
    for (size_t i = 0; i < result.wells.size(); ++i) {
        const QpcrMeltWell& well = result.wells[i];
        const size_t run = runNumber.at(well.run);
        const MeltRunView& view = runs[run];
        const size_t n = well.temperatures.size();
        // Positional fields: run, well, sample, type, target and dye numbers, expected Tm, flag
        // words number, temperature list number, derivative steps, fluorescence steps, then the
        // peaks.
        j.StartArray();
        j.Uint64(run);
        String(j, well.well);
        j.Int(names.Of(well.sample));
        j.Int(names.Of(well.sampleType));
        j.Int(names.Of(well.target));
        j.Int(names.Of(well.dye));
        Number(j, well.expectedTm, 5);
        j.Int(names.Of(QpcrMeltFlagWords(well.flags)));
        j.Uint64(wellList[i]);
        // Each curve is cut to the well's temperature count so it never runs past the temperatures
        // it is drawn against.
        Steps(j, well.derivative, std::min(n, well.derivative.size()), scales[run], view.low, view.high);
        Steps(j, well.fluor, std::min(n, well.fluor.size()), fluorScales[run], view.fluorLow, view.fluorHigh);
        j.StartArray();
        // Each peak is written as [tm, height, width, share].
        for (const QpcrMeltPeak& peak : well.peaks) {
            j.StartArray();
            Number(j, peak.tm, 5);
            Number(j, peak.height, 4);
            Number(j, peak.width, 3);
            Number(j, peak.share, 3);
            j.EndArray();
        }
        j.EndArray();
        j.EndArray();
    }
    j.EndArray();
    j.EndObject();
}

// Writes the reference and calibrator setup, then one row per sample and target with RQ, interval,
// ΔCq, ΔΔCq, efficiency and flags.
void RqHtml(HtmlWriter& w, const QpcrRqResult& result) {
    w.Raw("<h2>Relative quantities</h2>\n");
    if (!result.ok) {
        w.Raw("<p class=\"dz-failure\">No relative quantities: ").Text(result.failure).Raw("</p>\n");
        return;
    }
    std::string references;
    // References are joined with ", ", and an empty list shows "none".
    for (const std::string& r : result.references) references += (references.empty() ? "" : ", ") + r;
    w.Raw("<p class=\"dz-rq-setup\">Reference ").Text(references.empty() ? std::string("none") : references);
    w.Raw(" \xC2\xB7 calibrator ").Text(result.calibrator.empty() ? std::string("none") : result.calibrator);
    w.Raw("</p>\n");
    // The setup line is written even when there are no rows.
    if (result.rows.empty()) {
        w.Raw("<p>No relative quantities.</p>\n");
        return;
    }
    // The literal is split after each hex escape so the 'C' of "Cq" is not read as a further hex
    // digit.
    w.Raw(
        "<table class=\"dz-rq\"><tr><th>Sample</th><th>Target</th><th>RQ</th><th>95 % interval</th>"
        "<th>\xCE\x94"
        "Cq</th><th>\xCE\x94\xCE\x94"
        "Cq</th><th>Efficiency</th><th>Flags</th></tr>\n");
    // Writes one table cell, left empty when the value is absent.
    auto cell = [&w](const std::optional<double>& value, int digits) {
        w.Raw("<td>");
        if (value) w.Raw(ShortNumber(*value, digits));
        w.Raw("</td>");
    };
    for (const QpcrRqRow& row : result.rows) {
        w.Raw("<tr><td>").Text(row.sample).Raw("</td><td>").Text(row.target).Raw("</td>");
        cell(row.rq, 4);
        w.Raw("<td>");
        // The interval is shown only when both bounds are present.
        if (row.rqLow && row.rqHigh)
            w.Raw(ShortNumber(*row.rqLow, 4)).Raw(" \xE2\x80\x93 ").Raw(ShortNumber(*row.rqHigh, 4));
        w.Raw("</td>");
        cell(row.dcq, 4);
        cell(row.ddcq, 4);
        cell(row.efficiency, 4);
        w.Raw("<td>");
        if (row.flags != 0) w.Raw("<span class=\"dz-flags\">").Raw(QpcrRqFlagWords(row.flags)).Raw("</span>");
        w.Raw("</td></tr>\n");
    }
    w.Raw("</table>\n");
}

// Writes the relative-quantity setup, a colour per sample, the notes and one object per row.
void RqData(JsonWriter& j, const QpcrRqResult& result) {
    j.StartObject();
    Key(j, "ok");
    j.Bool(result.ok);
    Key(j, "failure");
    String(j, result.failure);
    Key(j, "references");
    j.StartArray();
    for (const std::string& r : result.references) String(j, r);
    j.EndArray();
    Key(j, "calibrator");
    String(j, result.calibrator);
    // Each sample's colour in the chart, in order of first appearance.
    Key(j, "samples");
    j.StartArray();
    std::vector<std::string> samples;
    for (const QpcrRqRow& row : result.rows) {
        if (std::find(samples.begin(), samples.end(), row.sample) != samples.end()) continue;
        samples.push_back(row.sample);
        j.StartObject();
        Key(j, "name");
        String(j, row.sample);
        Key(j, "color");
        // The colour index is the count of distinct samples before this one, so the first sample
        // gets palette entry 0.
        j.String(PaletteColor(samples.size() - 1));
        j.EndObject();
    }
    j.EndArray();
    Key(j, "notes");
    j.StartArray();
    for (const std::string& n : result.notes) String(j, n);
    j.EndArray();
    Key(j, "rows");
    j.StartArray();
    for (const QpcrRqRow& row : result.rows) {
        j.StartObject();
        Key(j, "sample");
        String(j, row.sample);
        Key(j, "target");
        String(j, row.target);
        Key(j, "reference");
        String(j, row.reference);
        Key(j, "calibrator");
        String(j, row.calibrator);
        Key(j, "efficiency");
        Number(j, row.efficiency, 5);
        Key(j, "dcq");
        Number(j, row.dcq, 6);
        Key(j, "ddcq");
        Number(j, row.ddcq, 6);
        Key(j, "rq");
        Number(j, row.rq, 6);
        Key(j, "rq_low");
        Number(j, row.rqLow, 6);
        Key(j, "rq_high");
        Number(j, row.rqHigh, 6);
        Key(j, "replicates");
        j.Int(row.replicates);
        Key(j, "flags");
        // Unlike the other data functions, flags here are written as their words, not as a number
        // into a names table.
        j.String(QpcrRqFlagWords(row.flags).c_str());
        j.EndObject();
    }
    j.EndArray();
    j.EndObject();
}

// Writes a section per marker: its heading, then a call table or the reason it was not called.
void GenotypeHtml(HtmlWriter& w, const QpcrGenotypeResult& result) {
    w.Raw("<h2>Genotypes</h2>\n");
    if (!result.ok) {
        w.Raw("<p class=\"dz-failure\">No genotype calls: ").Text(result.failure).Raw("</p>\n");
        return;
    }
    if (result.data.markers.empty()) w.Raw("<p>No markers.</p>\n");
    for (size_t m = 0; m < result.data.markers.size(); ++m) {
        const QpcrGenotypeMarker& marker = result.data.markers[m];
        w.Raw("<h3>Marker ").Text(marker.name).Raw(" (X ").Text(marker.alleleX).Raw(", Y ").Text(marker.alleleY);
        w.Raw(")</h3>\n");
        // A marker that failed gets only its failure text and no table.
        if (!marker.failure.empty()) {
            w.Raw("<p class=\"dz-failure\">Not called: ").Text(marker.failure).Raw("</p>\n");
            continue;
        }
        // The table is opened on the first well of this marker, so a marker without wells gets a
        // paragraph instead of an empty table.
        bool opened = false;
        // All wells are scanned for each marker, and wells keep their result order within a
        // marker's table.
        for (const QpcrGenotypeWell& well : result.data.wells) {
            if (well.marker != m) continue;
            if (!opened) {
                w.Raw(
                    "<table class=\"dz-genotypes\"><tr><th>Well</th><th>Sample</th><th>Call</th><th>Confidence</th>"
                    "<th>Stored call</th><th>Flags</th></tr>\n");
                opened = true;
            }
            w.Raw("<tr><td>").Text(well.well).Raw("</td><td>").Text(well.sample).Raw("</td><td>");
            w.Text(QpcrGenotypeCallWords(well.call, marker)).Raw("</td><td>");
            if (well.confidence) w.Raw(FixedNumber(*well.confidence, 3));
            // The stored call's words also take the well's stored code.
            w.Raw("</td><td>").Text(QpcrGenotypeCallWords(well.storedCall, marker, well.storedCode)).Raw("</td><td>");
            if (well.flags != 0)
                w.Raw("<span class=\"dz-flags\">").Raw(QpcrGenotypeFlagWords(well.flags)).Raw("</span>");
            w.Raw("</td></tr>\n");
        }
        w.Raw(opened ? "</table>\n" : "<p>No wells read this marker.</p>\n");
    }
}

// Writes the genotype data: the notes, a style per call kind, the markers with their counts, the
// numbered texts and a positional array per well.
void GenotypeData(JsonWriter& j, const QpcrGenotypeResult& result) {
    const std::vector<QpcrGenotypeMarker>& markers = result.data.markers;
    j.StartObject();
    Key(j, "ok");
    j.Bool(result.ok);
    Key(j, "failure");
    String(j, result.failure);
    Key(j, "run");
    String(j, result.data.run);
    Key(j, "notes");
    j.StartArray();
    // The data's own notes come before the result's notes in one array.
    for (const std::string& n : result.data.notes) String(j, n);
    for (const std::string& n : result.notes) String(j, n);
    j.EndArray();
    // How each call is drawn; a well's call numbers into this list.
    std::vector<QpcrGenotypeCall> calls(std::begin(kGenotypeLegend), std::end(kGenotypeLegend));
    // The legend's calls plus Other, written as "calls"; a well's call number indexes this list.
    calls.push_back(QpcrGenotypeCall::Other);
    // A call outside the list is given the last position, the Other that was appended: with n
    // legend entries it gets n.
    auto callNumber = [&calls](QpcrGenotypeCall call) {
        const auto at = std::find(calls.begin(), calls.end(), call);
        return static_cast<int>((at == calls.end() ? calls.end() - 1 : at) - calls.begin());
    };
    Key(j, "calls");
    j.StartArray();
    for (QpcrGenotypeCall call : calls) {
        const GenotypeStyle style = GenotypeStyleOf(call);
        j.StartObject();
        Key(j, "kind");
        j.String(style.kind);
        Key(j, "color");
        j.String(style.color);
        Key(j, "mark");
        j.String(style.mark);
        j.EndObject();
    }
    j.EndArray();
    Key(j, "markers");
    j.StartArray();
    for (const QpcrGenotypeMarker& m : markers) {
        j.StartObject();
        // Key and member pairs write the text fields in this order, and the loop below does the
        // same for the counts.
        for (const auto& [key, text] : {std::pair{"name", &m.name},
                                        {"allele_x", &m.alleleX},
                                        {"allele_y", &m.alleleY},
                                        {"dye_x", &m.dyeX},
                                        {"dye_y", &m.dyeY},
                                        {"failure", &m.failure}}) {
            j.Key(key);
            String(j, *text);
        }
        Key(j, "origin_x");
        Number(j, m.originX, 6);
        Key(j, "origin_y");
        Number(j, m.originY, 6);
        Key(j, "noise");
        Number(j, m.noise, 6);
        for (const auto& [key, count] : {std::pair{"wells", m.wells},
                                         {"xx", m.xx},
                                         {"xy", m.xy},
                                         {"yy", m.yy},
                                         {"undetermined", m.undetermined},
                                         {"no_amplification", m.noAmplification},
                                         {"ntc", m.ntc}}) {
            j.Key(key);
            j.Int(count);
        }
        j.EndObject();
    }
    j.EndArray();

    Names names;
    for (const QpcrGenotypeWell& well : result.data.wells) {
        // Wells whose marker number has no marker are skipped in both passes, so the two passes
        // number the same texts.
        if (well.marker >= markers.size()) continue;
        names.Of(well.sample);
        names.Of(well.sampleType);
        names.Of(QpcrGenotypeCallWords(well.call, markers[well.marker]));
        names.Of(QpcrGenotypeCallWords(well.storedCall, markers[well.marker], well.storedCode));
        names.Of(QpcrGenotypeFlagWords(well.flags));
    }
    names.Write(j);
    Key(j, "wells");
    j.StartArray();
    for (const QpcrGenotypeWell& well : result.data.wells) {
        if (well.marker >= markers.size()) continue;
        const QpcrGenotypeMarker& marker = markers[well.marker];
        // Positional fields: marker, well, row, column, sample and type numbers, x, y, call
        // number, call words number, confidence, stored call words number, stored confidence, flag
        // words number.
        j.StartArray();
        j.Uint64(well.marker);
        String(j, well.well);
        j.Int(well.row);
        j.Int(well.column);
        j.Int(names.Of(well.sample));
        j.Int(names.Of(well.sampleType));
        Number(j, well.x, 6);
        Number(j, well.y, 6);
        j.Int(callNumber(well.call));
        j.Int(names.Of(QpcrGenotypeCallWords(well.call, marker)));
        Number(j, well.confidence, 4);
        j.Int(names.Of(QpcrGenotypeCallWords(well.storedCall, marker, well.storedCode)));
        Number(j, well.storedConfidence, 4);
        j.Int(names.Of(QpcrGenotypeFlagWords(well.flags)));
        j.EndArray();
    }
    j.EndArray();
    j.EndObject();
}

}  // namespace dz::render
