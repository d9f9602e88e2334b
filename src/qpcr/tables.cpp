// The outputs of the qPCR analysis: the Cq table, the curve table, the
// standard curve table, the relative quantities and the JSON objects. Numbers are written the same
// whatever the process's locale; a value that is not there leaves its cell
// empty (null in JSON), never "nan".
#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>

#include "dorovodoz/qpcr/qpcr.h"
#include "export/json_writer.h"
#include "export/table_text.h"
#include "export/text.h"
#include "table_cells.h"

namespace {

using dz::exports::FixedText;
using dz::exports::JsonWriter;
using dz::exports::Key;
using dz::exports::WriteTableRow;
using dz::qpcr::Cell;
using dz::qpcr::Exact;
using dz::qpcr::Significant;

// Short local names for the shared cell writers, so each row below fits on one line.
std::string Text(const std::string& text) { return dz::qpcr::TextCell(text); }
void Number(JsonWriter& w, const std::string& text) { dz::qpcr::JsonNumber(w, text); }
void String(JsonWriter& w, const std::string& text) { dz::qpcr::JsonString(w, text); }

}  // namespace

// Writes one row per well in result order, with the columns in header order. An absent optional
// value leaves its cell blank, and the flags appear as their comma-separated words.
void WriteCqTable(const QpcrResult& result, COutputSink& out) {
    WriteTableRow(out,
                  {"run", "well", "sample", "sample_type", "target", "dye", "quantity", "cq", "efficiency", "n0",
                   "baseline_start", "baseline_end", "threshold", "quantity_estimate", "cq_mean", "cq_sd", "flags"});
    for (const QpcrWell& w : result.wells)
        WriteTableRow(
            out, {Text(w.run), Text(w.well), Text(w.sample), Text(w.sampleType), Text(w.target), Text(w.dye),
                  Cell(w.quantity, Significant, 15), Cell(w.cq, FixedText, 3), Cell(w.efficiency, FixedText, 4),
                  Cell(w.n0, Significant, 4), std::to_string(w.baselineStart), std::to_string(w.baselineEnd),
                  Significant(w.threshold, 6), Cell(w.quantityEstimate, Significant, 4), Cell(w.cqMean, FixedText, 3),
                  Cell(w.cqSd, FixedText, 3), QpcrFlagWords(w.flags)});
}

// Writes the curves in long form: one row per well and cycle. Run, well and target repeat on every
// row so that each row stands alone.
void WriteCurveTable(const QpcrResult& result, COutputSink& out) {
    WriteTableRow(out, {"run", "well", "target", "cycle", "fluor", "corrected"});
    for (const QpcrWell& w : result.wells) {
        const std::string run = Text(w.run), well = Text(w.well), target = Text(w.target);
        // Stops at the shorter of cycles and fluor. A cycle beyond the corrected values gets an
        // empty corrected cell, and its row is still written.
        for (size_t i = 0; i < w.cycles.size() && i < w.fluor.size(); ++i)
            WriteTableRow(out, {run, well, target, Exact(w.cycles[i]), Exact(w.fluor[i]),
                                i < w.corrected.size() ? Significant(w.corrected[i], 6) : std::string()});
    }
}

// Writes one row per standard curve. Its numbers are not optional, so FixedText is called
// directly.
void WriteStandardCurveTable(const QpcrResult& result, COutputSink& out) {
    WriteTableRow(out, {"run", "target", "points", "slope", "intercept", "r2", "efficiency", "efficiency_percent"});
    for (const QpcrStandardCurve& s : result.standards)
        WriteTableRow(out, {Text(s.run), Text(s.target), std::to_string(s.points), FixedText(s.slope, 4),
                            FixedText(s.intercept, 3), FixedText(s.r2, 4), FixedText(s.efficiency, 4),
                            FixedText(s.efficiencyPercent, 2)});
}

// Builds the whole analysis as one JSON object in memory and returns its text: the source, the
// status, the arrays of wells, targets and standards, then the notes.
std::string QpcrJson(const QpcrResult& result) {
    CMemorySink sink;
    dz::exports::SinkStream stream(sink);
    JsonWriter w(stream);
    // Writes an optional number with the same formatting the tables use, or null when the value is
    // absent.
    auto optional = [&](const std::optional<double>& value, std::string (*format)(double, int), int places) {
        Number(w, Cell(value, format, places));
    };
    w.StartObject();
    Key(w, "source");
    String(w, result.source);
    // failure is null whenever ok is true, even if a failure text is set.
    dz::qpcr::JsonStatus(w, result.ok, result.failure);
    Key(w, "wells");
    w.StartArray();
    for (const QpcrWell& c : result.wells) {
        w.StartObject();
        dz::qpcr::JsonWellIdentity(w, c);
        Key(w, "quantity");
        optional(c.quantity, Significant, 15);
        Key(w, "cq");
        optional(c.cq, FixedText, 3);
        Key(w, "efficiency");
        optional(c.efficiency, FixedText, 4);
        Key(w, "n0");
        optional(c.n0, Significant, 4);
        Key(w, "baseline_start");
        w.Int(c.baselineStart);
        Key(w, "baseline_end");
        w.Int(c.baselineEnd);
        Key(w, "threshold");
        // threshold is not optional, but it still goes through Significant, which yields null for
        // a value that is not finite.
        Number(w, Significant(c.threshold, 6));
        Key(w, "quantity_estimate");
        optional(c.quantityEstimate, Significant, 4);
        Key(w, "cq_mean");
        optional(c.cqMean, FixedText, 3);
        Key(w, "cq_sd");
        optional(c.cqSd, FixedText, 3);
        // The JSON carries the window bounds, which the Cq table does not.
        Key(w, "window_start");
        w.Int(c.windowStart);
        Key(w, "window_end");
        w.Int(c.windowEnd);
        Key(w, "flags");
        dz::qpcr::JsonWords(w, QpcrFlagWords(c.flags));
        w.EndObject();
    }
    w.EndArray();
    Key(w, "targets");
    w.StartArray();
    for (const QpcrTarget& t : result.targets) {
        w.StartObject();
        Key(w, "run");
        String(w, t.run);
        Key(w, "target");
        String(w, t.target);
        Key(w, "dye");
        String(w, t.dye);
        Key(w, "threshold");
        Number(w, Significant(t.threshold, 6));
        Key(w, "threshold_auto");
        w.Bool(t.thresholdAuto);
        Key(w, "mean_efficiency");
        optional(t.meanEfficiency, FixedText, 4);
        Key(w, "wells");
        w.Int(t.wells);
        Key(w, "amplified");
        w.Int(t.amplified);
        w.EndObject();
    }
    w.EndArray();
    Key(w, "standards");
    w.StartArray();
    for (const QpcrStandardCurve& s : result.standards) {
        w.StartObject();
        Key(w, "run");
        String(w, s.run);
        Key(w, "target");
        String(w, s.target);
        Key(w, "points");
        w.Int(s.points);
        Key(w, "slope");
        Number(w, FixedText(s.slope, 4));
        Key(w, "intercept");
        Number(w, FixedText(s.intercept, 3));
        Key(w, "r2");
        Number(w, FixedText(s.r2, 4));
        Key(w, "efficiency");
        Number(w, FixedText(s.efficiency, 4));
        Key(w, "efficiency_percent");
        Number(w, FixedText(s.efficiencyPercent, 2));
        w.EndObject();
    }
    w.EndArray();
    dz::qpcr::JsonNotes(w, result.notes);
    w.EndObject();
    // Flushed before Take, so the returned text holds everything written.
    stream.Flush();
    return sink.Take();
}

// Writes one row per relative-quantity row in computed order. The reference column is the
// comma-joined list of references. A quantity withheld because of flags comes out blank.
void WriteRqTable(const QpcrRqResult& result, COutputSink& out) {
    WriteTableRow(out, {"sample", "target", "reference", "calibrator", "efficiency", "dcq", "ddcq", "rq", "rq_low",
                        "rq_high", "flags"});
    for (const QpcrRqRow& r : result.rows)
        WriteTableRow(out, {Text(r.sample), Text(r.target), Text(r.reference), Text(r.calibrator),
                            Cell(r.efficiency, FixedText, 4), Cell(r.dcq, FixedText, 3), Cell(r.ddcq, FixedText, 3),
                            Cell(r.rq, Significant, 4), Cell(r.rqLow, Significant, 4), Cell(r.rqHigh, Significant, 4),
                            QpcrRqFlagWords(r.flags)});
}

// Writes the same contents as the RQ table, as one JSON object. It adds the status, the references
// as an array, the calibrator, each row's replicate count and the notes.
std::string QpcrRqJson(const QpcrRqResult& result) {
    CMemorySink sink;
    dz::exports::SinkStream stream(sink);
    JsonWriter w(stream);
    auto optional = [&](const std::optional<double>& value, std::string (*format)(double, int), int places) {
        Number(w, Cell(value, format, places));
    };
    w.StartObject();
    // The status comes first, as in QpcrJson; rows is an empty array when the quantification
    // failed.
    dz::qpcr::JsonStatus(w, result.ok, result.failure);
    Key(w, "references");
    w.StartArray();
    for (const std::string& r : result.references) String(w, r);
    w.EndArray();
    Key(w, "calibrator");
    String(w, result.calibrator);
    Key(w, "rows");
    w.StartArray();
    for (const QpcrRqRow& r : result.rows) {
        w.StartObject();
        Key(w, "sample");
        String(w, r.sample);
        Key(w, "target");
        String(w, r.target);
        Key(w, "reference");
        // Each row keeps reference as one comma-joined string, while the top-level references
        // member is an array.
        String(w, r.reference);
        Key(w, "calibrator");
        String(w, r.calibrator);
        Key(w, "efficiency");
        optional(r.efficiency, FixedText, 4);
        Key(w, "dcq");
        optional(r.dcq, FixedText, 3);
        Key(w, "ddcq");
        optional(r.ddcq, FixedText, 3);
        Key(w, "rq");
        optional(r.rq, Significant, 4);
        Key(w, "rq_low");
        optional(r.rqLow, Significant, 4);
        Key(w, "rq_high");
        optional(r.rqHigh, Significant, 4);
        // replicates counts the target's usable Cqs in the sample, not all of its wells.
        Key(w, "replicates");
        w.Int(r.replicates);
        Key(w, "flags");
        dz::qpcr::JsonWords(w, QpcrRqFlagWords(r.flags));
        w.EndObject();
    }
    w.EndArray();
    dz::qpcr::JsonNotes(w, result.notes);
    w.EndObject();
    stream.Flush();
    return sink.Take();
}
