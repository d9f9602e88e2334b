// The outputs of the genotype calls: the table of calls and the JSON
// object. Numbers are written the same whatever the process's locale; a
// value that is not there leaves its cell empty (null in JSON), never
// "nan".
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "dorovodoz/qpcr/qpcr.h"
#include "export/json_writer.h"
#include "export/table_text.h"
#include "export/text.h"
#include "table_cells.h"

namespace {

using namespace dz::qpcr;
using dz::exports::FixedText;
using dz::exports::JsonWriter;

// The places of each value: the signals, a confidence, the origin and
// noise level.
std::string SignalText(const std::optional<double>& v) { return Cell(v, FixedText, 4); }
std::string ConfidenceText(const std::optional<double>& v) { return Cell(v, FixedText, 4); }
std::string LevelText(double v) { return Significant(v, 6); }

// The marker of a well, or an empty one when the well names none.
const QpcrGenotypeMarker& MarkerOf(const QpcrGenotypeResult& result, const QpcrGenotypeWell& w) {
    static const QpcrGenotypeMarker kNone;
    return w.marker < result.data.markers.size() ? result.data.markers[w.marker] : kNone;
}

// Members of texts, of numbers as written (null when empty), of counts.
using Member = std::pair<const char*, std::string>;
void Strings(JsonWriter& w, std::initializer_list<Member> members) {
    for (const auto& [key, text] : members) {
        w.Key(key);
        JsonString(w, text);
    }
}
void Numbers(JsonWriter& w, std::initializer_list<Member> members) {
    for (const auto& [key, text] : members) {
        w.Key(key);
        JsonNumber(w, text);
    }
}
void Counts(JsonWriter& w, std::initializer_list<std::pair<const char*, int>> members) {
    for (const auto& [key, n] : members) {
        w.Key(key);
        w.Int(n);
    }
}
// A member that is null when its text is empty.
void OptionalString(JsonWriter& w, const char* key, const std::string& text) {
    w.Key(key);
    if (text.empty())
        w.Null();
    else
        JsonString(w, text);
}

}  // namespace

void WriteGenotypeTable(const QpcrGenotypeResult& result, COutputSink& out) {
    dz::exports::WriteTableRow(out, {"well", "sample", "marker", "allele_x", "allele_y", "x", "y", "call", "confidence",
                                     "stored_call", "flags"});
    for (const QpcrGenotypeWell& w : result.data.wells) {
        const QpcrGenotypeMarker& m = MarkerOf(result, w);
        dz::exports::WriteTableRow(
            out,
            {TextCell(w.well), TextCell(w.sample), TextCell(m.name), TextCell(m.alleleX), TextCell(m.alleleY),
             SignalText(w.x), SignalText(w.y), TextCell(QpcrGenotypeCallWords(w.call, m)), ConfidenceText(w.confidence),
             TextCell(QpcrGenotypeCallWords(w.storedCall, m, w.storedCode)), QpcrGenotypeFlagWords(w.flags)});
    }
}

std::string QpcrGenotypeJson(const QpcrGenotypeResult& result) {
    CMemorySink sink;
    dz::exports::SinkStream stream(sink);
    JsonWriter w(stream);
    w.StartObject();
    JsonStatus(w, result.ok, result.failure);
    Strings(w, {{"run", result.data.run}});
    w.Key("markers");
    w.StartArray();
    for (const QpcrGenotypeMarker& m : result.data.markers) {
        w.StartObject();
        Strings(
            w,
            {{"name", m.name}, {"allele_x", m.alleleX}, {"allele_y", m.alleleY}, {"dye_x", m.dyeX}, {"dye_y", m.dyeY}});
        OptionalString(w, "failure", m.failure);
        Numbers(
            w, {{"origin_x", LevelText(m.originX)}, {"origin_y", LevelText(m.originY)}, {"noise", LevelText(m.noise)}});
        Counts(w, {{"wells", m.wells},
                   {"xx", m.xx},
                   {"xy", m.xy},
                   {"yy", m.yy},
                   {"undetermined", m.undetermined},
                   {"no_amplification", m.noAmplification},
                   {"ntc", m.ntc}});
        w.EndObject();
    }
    w.EndArray();
    w.Key("wells");
    w.StartArray();
    for (const QpcrGenotypeWell& c : result.data.wells) {
        const QpcrGenotypeMarker& m = MarkerOf(result, c);
        w.StartObject();
        Strings(w, {{"well", c.well}});
        Counts(w, {{"row", c.row}, {"column", c.column}});
        Strings(w, {{"sample", c.sample}, {"sample_type", c.sampleType}, {"marker", m.name}});
        Numbers(w, {{"x", SignalText(c.x)}, {"y", SignalText(c.y)}});
        Strings(w, {{"call", QpcrGenotypeCallWords(c.call, m)}});
        Numbers(w, {{"confidence", ConfidenceText(c.confidence)}});
        OptionalString(w, "stored_call", QpcrGenotypeCallWords(c.storedCall, m, c.storedCode));
        Numbers(w, {{"stored_confidence", ConfidenceText(c.storedConfidence)}});
        w.Key("flags");
        JsonWords(w, QpcrGenotypeFlagWords(c.flags));
        w.EndObject();
    }
    w.EndArray();
    JsonNotes(w, result.notes);
    w.EndObject();
    stream.Flush();
    return sink.Take();
}
