// The outputs of sizing: the peak table, the allele table and the JSON
// object. Numbers are written the same whatever the process's locale.
#include <charconv>
#include <cmath>
#include <string>

#include "dorovodoz/sizing/sizing.h"
#include "export/json_writer.h"
#include "export/table_text.h"
#include "text_input.h"

namespace {

using dz::exports::FixedText;
using dz::exports::WriteTableRow;

// Writes a raw JSON number so the writer keeps the fixed decimals as given. An empty text from
// FixedText is written as null.
void Number(dz::exports::JsonWriter& w, double value, int decimals) {
    std::string text = FixedText(value, decimals);
    if (text.empty())
        w.Null();
    else
        w.RawValue(text.data(), text.size(), rapidjson::kNumberType);
}

// A non-finite length is written as null. Otherwise it is the shortest text that reads back, so
// 139.5 stays 139.5 and not 139.50.
void Length(dz::exports::JsonWriter& w, double bp) {
    if (!std::isfinite(bp)) return w.Null(), void();
    std::string text = dz::sizing::NumberText(bp);
    w.RawValue(text.data(), text.size(), rapidjson::kNumberType);
}

}  // namespace

// Writes a header, then one row per peak in stored order. Lengths are gathered by fragment index,
// so ladder_bp stays empty unless ladderIndex names a slot in range.
void WritePeakTable(const SizingResult& sizing, COutputSink& out) {
    WriteTableRow(out, {"dye", "dye_name", "scan", "size_bp", "height", "area", "width", "ladder_bp", "flags"});
    std::vector<double> lengths(static_cast<size_t>(std::max(sizing.fragments, 0)), 0.0);
    for (const LadderMatch& m : sizing.matches)
        if (m.fragment >= 0 && static_cast<size_t>(m.fragment) < lengths.size())
            lengths[static_cast<size_t>(m.fragment)] = m.bp;
    for (const FragmentPeak& p : sizing.peaks) {
        std::string name;
        // The dye name comes from the first signal with the peak's dye, and is empty if no signal
        // has it.
        for (const DyeSignal& s : sizing.signals)
            if (s.dye == p.dye) {
                name = dz::sizing::PlainText(s.name);
                break;
            }
        std::string ladder;
        if (p.ladderIndex >= 0 && static_cast<size_t>(p.ladderIndex) < lengths.size())
            ladder = dz::sizing::NumberText(lengths[static_cast<size_t>(p.ladderIndex)]);
        // The size cell is empty for a peak that could not be sized.
        WriteTableRow(
            out, {std::to_string(p.dye), name, FixedText(p.scan, 2), p.sized ? FixedText(p.sizeBp, 2) : std::string(),
                  FixedText(p.height, 0), FixedText(p.area, 0), FixedText(p.width, 2), ladder, PeakFlagWords(p.flags)});
    }
}

// Builds one object with its keys in a fixed order. failure is null when ok, and matches is empty
// after a failure, since SizeSignals clears them.
std::string SizingJson(const SizingResult& sizing, const std::vector<StoredPeak>& stored) {
    using dz::exports::Key;
    CMemorySink sink;
    dz::exports::SinkStream stream(sink);
    dz::exports::JsonWriter w(stream);
    w.StartObject();
    Key(w, "standard");
    dz::exports::Utf8String(w, dz::sizing::PlainText(sizing.standardName));
    Key(w, "standard_dye");
    w.Int(sizing.standardDye);
    Key(w, "method");
    w.String(SizingMethodName(sizing.method));
    Key(w, "ok");
    w.Bool(sizing.ok);
    Key(w, "failure");
    if (sizing.ok)
        w.Null();
    else
        dz::exports::Utf8String(w, dz::sizing::PlainText(sizing.failure));
    Key(w, "matched");
    w.String(sizing.MatchedText().c_str());
    Key(w, "matched_count");
    w.Int(sizing.matched);
    Key(w, "fragments");
    w.Int(sizing.fragments);
    Key(w, "in_range");
    w.Int(sizing.inRange);
    Key(w, "quality");
    Number(w, sizing.quality, 3);
    Key(w, "matches");
    w.StartArray();
    for (const LadderMatch& m : sizing.matches) {
        w.StartObject();
        Key(w, "bp");
        Length(w, m.bp);
        Key(w, "scan");
        Number(w, m.scan, 2);
        w.EndObject();
    }
    w.EndArray();
    Key(w, "stored");
    w.StartArray();
    for (const StoredPeak& p : stored) {
        w.StartObject();
        Key(w, "source");
        dz::exports::Utf8String(w, dz::sizing::PlainText(p.source));
        Key(w, "dye");
        w.Int(p.dye);
        Key(w, "scan");
        Number(w, p.scan, 2);
        Key(w, "stored_bp");
        Number(w, p.storedBp, 2);
        Key(w, "size_bp");
        if (p.sized)
            Number(w, p.sizeBp, 2);
        else
            w.Null();
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    // Flushing must come before Take, or buffered bytes would be missing.
    stream.Flush();
    return sink.Take();
}

// Flags are joined by commas. no_peak applies only to an uncalled marker and the others only to a
// called one, so a homozygous off-ladder call gets "off-ladder,homozygous". An uncalled row leaves
// the size, height and scan cells empty.
void WriteAlleleTable(const std::vector<AlleleCall>& calls, COutputSink& out) {
    WriteTableRow(out, {"marker", "dye", "allele", "size_bp", "height", "scan", "flags"});
    for (const AlleleCall& c : calls) {
        std::string flags;
        auto flag = [&](bool on, const char* word) {
            if (!on) return;
            if (!flags.empty()) flags += ',';
            flags += word;
        };
        flag(!c.called, "no_peak");
        flag(c.called && c.offLadder, "off-ladder");
        flag(c.called && c.homozygous, "homozygous");
        WriteTableRow(
            out, {dz::sizing::PlainText(c.marker), std::to_string(c.dye), dz::sizing::PlainText(c.allele),
                  c.called ? FixedText(c.sizeBp, 2) : std::string(), c.called ? FixedText(c.height, 0) : std::string(),
                  c.called ? FixedText(c.scan, 2) : std::string(), flags});
    }
}
