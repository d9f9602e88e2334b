// The outputs of the melt analysis: the peak table, the curve table and the
// JSON object. Numbers are written the same whatever the process's locale;
// a value that is not there leaves its cell empty (null in JSON), never
// "nan".
#include <cmath>
#include <string>
#include <vector>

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

using dz::qpcr::Exact;
using dz::qpcr::Significant;

// Wraps the shared text-cell rule, so run, well, sample and target are written the same way here
// as in the other tables.
std::string Text(const std::string& text) { return dz::qpcr::TextCell(text); }

// The places of each value of a peak, in the table and in JSON.
std::string TmText(double tm) { return FixedText(tm, 2); }
// Height and derivative take significant digits rather than fixed places, because their scale
// follows the fluorescence and fixed places could round small values to zero. Tm, width and share
// are fixed at 2, 2 and 3 places.
std::string HeightText(double height) { return Significant(height, 4); }
std::string WidthText(double width) { return FixedText(width, 2); }
std::string ShareText(double share) { return FixedText(share, 3); }
std::string DerivativeText(double value) { return Significant(value, 6); }

void Number(JsonWriter& w, const std::string& text) { dz::qpcr::JsonNumber(w, text); }
void String(JsonWriter& w, const std::string& text) { dz::qpcr::JsonString(w, text); }

// Writes one JSON array and passes each value through the given format, so an array carries the
// same rounding as the matching table column.
void Numbers(JsonWriter& w, const std::vector<double>& values, std::string (*format)(double)) {
    w.StartArray();
    for (double v : values) Number(w, format(v));
    w.EndArray();
}

}  // namespace

// Writes one row per peak, numbered from 1 in the order the well stores its peaks. The well's
// flags are repeated on every row of that well. A well with no peaks still gets one row, with its
// peak cells empty, so that its flags are not lost.
void WriteMeltTable(const QpcrMeltResult& result, COutputSink& out) {
    WriteTableRow(out, {"run", "well", "sample", "target", "peak", "tm", "height", "width", "share", "flags"});
    for (const QpcrMeltWell& w : result.wells) {
        const std::string run = Text(w.run), well = Text(w.well), sample = Text(w.sample), target = Text(w.target);
        const std::string flags = QpcrMeltFlagWords(w.flags);
        if (w.peaks.empty()) WriteTableRow(out, {run, well, sample, target, "", "", "", "", "", flags});
        for (size_t p = 0; p < w.peaks.size(); ++p) {
            const QpcrMeltPeak& k = w.peaks[p];
            WriteTableRow(out, {run, well, sample, target, std::to_string(p + 1), TmText(k.tm), HeightText(k.height),
                                WidthText(k.width), ShareText(k.share), flags});
        }
    }
}

// Writes one row per point of each well's curve.
void WriteMeltCurveTable(const QpcrMeltResult& result, COutputSink& out) {
    WriteTableRow(out, {"run", "well", "target", "temperature", "fluor", "derivative"});
    for (const QpcrMeltWell& w : result.wells) {
        const std::string run = Text(w.run), well = Text(w.well), target = Text(w.target);
        // Stops at the shorter of the temperature and fluorescence arrays, so a well whose arrays
        // differ in length never reads past either one. The derivative cell is left empty for
        // points the derivative array does not reach.
        for (size_t i = 0; i < w.temperatures.size() && i < w.fluor.size(); ++i)
            WriteTableRow(out, {run, well, target, Exact(w.temperatures[i]), Exact(w.fluor[i]),
                                i < w.derivative.size() ? DerivativeText(w.derivative[i]) : std::string()});
    }
}

// Builds the JSON in memory: a JsonWriter writes through a SinkStream into a CMemorySink, and the
// text is taken out at the end.
std::string QpcrMeltJson(const QpcrMeltResult& result) {
    CMemorySink sink;
    dz::exports::SinkStream stream(sink);
    JsonWriter w(stream);
    w.StartObject();
    Key(w, "source");
    String(w, result.source);
    dz::qpcr::JsonStatus(w, result.ok, result.failure);
    Key(w, "wells");
    w.StartArray();
    for (const QpcrMeltWell& c : result.wells) {
        w.StartObject();
        dz::qpcr::JsonWellIdentity(w, c);
        Key(w, "expected_tm");
        // An absent expected Tm is passed as empty text, so it follows the empty-value rule rather
        // than printing a number.
        Number(w, c.expectedTm ? TmText(*c.expectedTm) : std::string());
        Key(w, "peaks");
        w.StartArray();
        for (const QpcrMeltPeak& p : c.peaks) {
            w.StartObject();
            Key(w, "tm");
            Number(w, TmText(p.tm));
            Key(w, "height");
            Number(w, HeightText(p.height));
            Key(w, "width");
            Number(w, WidthText(p.width));
            Key(w, "share");
            Number(w, ShareText(p.share));
            w.EndObject();
        }
        w.EndArray();
        Key(w, "flags");
        dz::qpcr::JsonWords(w, QpcrMeltFlagWords(c.flags));
        Key(w, "temperatures");
        Numbers(w, c.temperatures, Exact);
        Key(w, "fluor");
        Numbers(w, c.fluor, Exact);
        Key(w, "derivative");
        Numbers(w, c.derivative, DerivativeText);
        w.EndObject();
    }
    w.EndArray();
    dz::qpcr::JsonNotes(w, result.notes);
    w.EndObject();
    // Flushes the stream before the sink is taken, so text still held by the stream reaches the
    // returned string.
    stream.Flush();
    return sink.Take();
}
