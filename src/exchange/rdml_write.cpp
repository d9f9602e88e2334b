// The RDML file of a plate setup: rdml_data.xml, and the zip archive that
// holds it.
#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "dorovodoz/exchange/rdml.h"
#include "dorovodoz/plate/qdx_document.h"
#include "exchange/zip_member.h"
#include "exchange_text.h"
#include "export/plate_data.h"
#include "export/text.h"
#include "platform/env.h"
#include "rdml_xml.h"
#include "tasks.h"

namespace dz::exchange {

namespace {

// Ids of one kind, each given out once: a text already given gets " #2",
// " #3"... until it is new.
class IdSet {
public:
    // Returns the base itself when it is new; otherwise it tries " #2", " #3" and so on, skipping
    // any text already given or reserved. For example, taking "FAM" three times gives "FAM", "FAM
    // #2", "FAM #3", and if "FAM #2" had been reserved the second take gives "FAM #3".
    std::string Take(const std::string& base) {
        if (m_used.insert(base).second) return base;
        for (int n = 2;; ++n) {
            std::string id = base + " #" + std::to_string(n);
            if (m_used.insert(id).second) return id;
        }
    }
    // Marks an id as used without giving it out, so that a later Take cannot return the same text.
    void Reserve(const std::string& id) { m_used.insert(id); }

private:
    std::set<std::string> m_used;
};

// A target is written once per entry in the targets list and referred to by its index.
struct Target {
    std::string id;
    // Wells and data name detectors by this text, so lookups go by it and not by the id.
    std::string raw;  // the detector's name as stored
    std::string dye;  // the reporter, Windows-1252; empty: none named
    std::string description;
    // Set only for the first target whose raw name equals the setup's endogenous control.
    bool ref = false;
};

// One detector task of a well as RDML tells it.
struct Entry {
    // An index into the targets vector built in RdmlXml.
    size_t target = 0;
    TaskKind kind = TaskKind::Unknown;
    std::string word;  // the task as written, for Other
    // Only filled in for Standard, and only compared for Standard in EntryKey.
    float quantity = 0.0f;
};

struct Sample {
    std::string id;
    std::string name;  // Windows-1252
    bool annotateName = false;
    // When set, the sample element gets one type and quantity for all targets; otherwise it gets
    // one per target.
    bool uniform = true;  // every entry has the task and quantity of the first
    std::vector<Entry> entries;
};

// The id is the well's place counted row by row from 1 over the written format's columns.
struct React {
    int id = 0;
    int row = 0, column = 0;
    size_t sample = 0;
    std::vector<size_t> targets;
};

// Unknown, Other and any other kind are written as "unkn"; an Other task's own word goes into an
// annotation instead.
const char* TypeWord(TaskKind kind) {
    switch (kind) {
        case TaskKind::Standard: return "std";
        case TaskKind::Ntc: return "ntc";
        default: return "unkn";
    }
}

// The text starts with a space so it can follow an element name or another attribute directly.
std::string Attr(const char* name, const std::string& utf8) {
    std::string text = std::string(" ") + name + "=\"";
    AppendEscaped(text, utf8, true);
    return text + "\"";
}

std::string Escaped(const std::string& utf8) {
    std::string text;
    AppendEscaped(text, utf8, false);
    return text;
}

// Lines of XML, indented by depth.
class Lines {
public:
    // Two spaces per level of depth, each line ended by a newline.
    void Put(int depth, const std::string& line) {
        m_text.append(static_cast<size_t>(2 * depth), ' ');
        m_text += line;
        m_text += '\n';
    }
    // <name>text</name>, the text UTF-8.
    void Element(int depth, const char* name, const std::string& utf8) {
        Put(depth, std::string("<") + name + ">" + Escaped(utf8) + "</" + name + ">");
    }
    std::string& Text() { return m_text; }

private:
    std::string m_text;
};

// When the time cannot be broken down, or its year falls outside 1 to 9999, the epoch is written
// instead, so the year always has four digits. For example, 0 seconds gives
// "1970-01-01T00:00:00Z".
std::string DateText(int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (!gmtime_r(&t, &parts) || parts.tm_year + 1900 < 1 || parts.tm_year + 1900 > 9999) {
        t = 0;
        gmtime_r(&t, &parts);
    }
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// The quantity only counts for Standard, so two entries of another kind compare equal whatever
// quantity they carry. Because FloatText gives one text per float, equal quantities give equal
// keys.
std::string EntryKey(const Entry& e) {
    return std::to_string(static_cast<int>(e.kind)) + '\x02' + e.word + '\x02' +
           (e.kind == TaskKind::Standard ? FloatText(e.quantity) : "");
}

// The target attribute is empty for a uniform sample and a targetId attribute otherwise.
void PutQuantity(Lines& out, int depth, const std::string& targetAttr, float value) {
    out.Put(depth, "<quantity" + targetAttr + ">");
    out.Element(depth + 1, "value", FloatText(value));
    out.Element(depth + 1, "unit", "other");
    out.Put(depth, "</quantity>");
}

void PutAnnotation(Lines& out, int depth, const std::string& property, const std::string& value) {
    out.Put(depth, "<annotation>");
    out.Element(depth + 1, "property", property);
    out.Element(depth + 1, "value", value);
    out.Put(depth, "</annotation>");
}

// Remarks of one kind about many data elements, said once: the first few
// named, then how many more.
class Tally {
public:
    explicit Tally(std::string what) : m_what(std::move(what)) {}
    // Only the first five items are kept for naming, but every item is counted.
    void Add(const std::string& item) {
        if (m_items.size() < kNamed) m_items.push_back(item);
        ++m_count;
    }
    template <class Remark>
    void Say(Remark&& remark) const {
        if (m_count == 0) return;
        std::string text = m_what + ": ";
        for (size_t i = 0; i < m_items.size(); ++i) text += (i ? ", " : "") + m_items[i];
        // For example, seven items give "a, b, c, d, e and 2 more".
        if (m_count > m_items.size()) text += " and " + std::to_string(m_count - m_items.size()) + " more";
        remark(text);
    }

private:
    static constexpr size_t kNamed = 5;
    std::string m_what;
    std::vector<std::string> m_items;
    size_t m_count = 0;
};

// A value as an xs:float: none when a float cannot hold it (not finite, or
// beyond a float's range, where a cast would not even be defined). -0 is
// written as 0, so that equal values have one text.
std::optional<float> AsFloat(double value) {
    // For example, 1e39 and infinity give none, while 3.5 gives 3.5f.
    if (!std::isfinite(value) || std::fabs(value) > static_cast<double>(FLT_MAX)) return std::nullopt;
    float f = static_cast<float>(value);
    // -0.0f compares equal to 0.0f, so both come back as positive zero.
    return f == 0.0f ? 0.0f : f;
}

// A react's data element. Without anything beside its target it keeps the
// one-line form of the setup alone.
void PutData(Lines& out, const Target& target, const RdmlReactData* data, const std::string& label, Tally& leftOut,
             Tally& repeatedCycles, Tally& repeatedTemperatures) {
    const std::string tar = "<tar" + Attr("id", target.id) + "/>";
    // Without data for this well and detector, no label is needed and nothing is tallied.
    if (!data) {
        out.Put(4, "<data>" + tar + "</data>");
        return;
    }
    std::vector<std::string> dropped;
    // A value RDML would take for "not available" (a negative number) or
    // that means nothing (N0 or an efficiency of 0) is left out too.
    auto value = [&](const std::optional<double>& v, const char* name, bool zeroAllowed) -> std::optional<float> {
        if (!v) return std::nullopt;
        std::optional<float> f = AsFloat(*v);
        if (f && (*f > 0 || (zeroAllowed && *f == 0))) return f;
        dropped.push_back(name);
        return std::nullopt;
    };
    const std::optional<float> cq = value(data->cq, "cq", true);
    const std::optional<float> n0 = value(data->n0, "N0", false);
    const std::optional<float> ampEff = value(data->ampEff, "ampEff", false);
    const std::optional<float> meltTemp = value(data->meltTemp, "meltTemp", true);
    std::vector<std::pair<float, float>> points;
    std::set<float> cycles;
    size_t badPoints = 0;
    std::string repeated;
    // Points keep their input order. For a cycle given twice, the first point is kept, and only
    // the first repeated cycle's text is remembered for the remark.
    for (const RdmlDataPoint& p : data->points) {
        std::optional<float> cyc = AsFloat(p.cycle), fluor = AsFloat(p.fluor);
        if (!cyc || !fluor) {
            ++badPoints;
        } else if (!cycles.insert(*cyc).second) {
            if (repeated.empty()) repeated = FloatText(*cyc);
        } else {
            points.emplace_back(*cyc, *fluor);
        }
    }
    // Dropped items are only counted here; they are not named one by one.
    if (badPoints) dropped.push_back(std::to_string(badPoints) + (badPoints > 1 ? " data points" : " data point"));
    // Melt data points in the order read (a melt may fall back a little);
    // the schema allows one point per temperature.
    std::vector<std::pair<float, float>> meltPoints;
    std::set<float> temperatures;
    size_t badMelt = 0;
    std::string repeatedTmp;
    // This works like the amplification loop above, keyed on temperature instead of cycle.
    for (const RdmlMeltPoint& p : data->melt) {
        std::optional<float> tmp = AsFloat(p.tmp), fluor = AsFloat(p.fluor);
        if (!tmp || !fluor) {
            ++badMelt;
        } else if (!temperatures.insert(*tmp).second) {
            if (repeatedTmp.empty()) repeatedTmp = FloatText(*tmp);
        } else {
            meltPoints.emplace_back(*tmp, *fluor);
        }
    }
    if (badMelt) dropped.push_back(std::to_string(badMelt) + (badMelt > 1 ? " melt data points" : " melt data point"));
    if (!dropped.empty()) {
        std::string what;
        for (const std::string& d : dropped) what += (what.empty() ? "" : ", ") + d;
        leftOut.Add(label + " (" + what + ")");
    }
    // Each point is either bad, kept or a repeat, so the repeats are what remains. For example, 40
    // points with 1 bad and 37 kept leave 2 repeats, told as "(cycle 5, ...)" when cycle 5 was the
    // first repeat.
    const size_t repeats = data->points.size() - badPoints - points.size();
    if (repeats) repeatedCycles.Add(label + " (cycle " + repeated + (repeats > 1 ? ", ..." : "") + ")");
    const size_t meltRepeats = data->melt.size() - badMelt - meltPoints.size();
    if (meltRepeats)
        repeatedTemperatures.Add(label + " (temperature " + repeatedTmp + (meltRepeats > 1 ? ", ..." : "") + ")");

    // The exclusion and the note are written only when these texts are not empty.
    const std::string excluded = XmlSafe(data->excluded), note = XmlSafe(data->note);
    // When everything was dropped or absent, the one-line form is used, just as when there is no
    // data at all.
    if (!cq && !n0 && !ampEff && !meltTemp && excluded.empty() && note.empty() && points.empty() &&
        meltPoints.empty()) {
        out.Put(4, "<data>" + tar + "</data>");
        return;
    }
    // The order the schema's data element requires.
    out.Put(4, "<data>");
    out.Put(5, tar);
    if (cq) out.Element(5, "cq", FloatText(*cq));
    if (n0) out.Element(5, "N0", FloatText(*n0));
    if (ampEff) out.Element(5, "ampEff", FloatText(*ampEff));
    if (meltTemp) out.Element(5, "meltTemp", FloatText(*meltTemp));
    if (!excluded.empty()) out.Element(5, "excl", excluded);
    if (!note.empty()) out.Element(5, "note", note);
    // Each amplification point is written on a single line.
    for (const auto& [cyc, fluor] : points)
        out.Put(5, "<adp><cyc>" + FloatText(cyc) + "</cyc><fluor>" + FloatText(fluor) + "</fluor></adp>");
    for (const auto& [tmp, fluor] : meltPoints)
        out.Put(5, "<mdp><tmp>" + FloatText(tmp) + "</tmp><fluor>" + FloatText(fluor) + "</fluor></mdp>");
    out.Put(4, "</data>");
}

// A place of the data as a well's label, or as numbers where it cannot be
// one.
std::string PlaceText(int row, int column) {
    // The bound keeps WellLabel to places in range, because data rows and columns come straight
    // from the input. For example, row -1 and column 3 give "row -1 column 3".
    constexpr int kMost = 1 << 16;
    if (row >= 0 && column >= 0 && row < kMost && column < kMost) return dz::exports::WellLabel(row, column);
    return "row " + std::to_string(row) + " column " + std::to_string(column);
}

}  // namespace

// NaN and the infinities use xs:float's own spellings.
std::string FloatText(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    char text[32];
    // This looks for the fewest significant digits, from 6 to 9, whose text reads back as the same
    // float; 9 digits always suffice for a float. For example, 0.1f stops at "0.1", and 1/3f stops
    // at 8 digits with "0.33333334".
    for (int precision = 6; precision <= 9; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    return text;
}

// When remarks is null, the remarks are discarded and the XML is still built.
std::string RdmlXml(const PlateSetup& setup, const std::string& name, int64_t dateMade,
                    std::vector<std::string>* remarks, const std::vector<RdmlReactData>& data) {
    auto remark = [&](const std::string& words) {
        if (remarks) remarks->push_back(words);
    };

    // Targets: one per detector, then one per detector name that wells use
    // but the detector list lacks.
    std::vector<Target> targets;
    IdSet targetIds;
    std::map<std::string, size_t> targetOfName;  // by the detector's name as stored; the first of a name
    // The id comes from the name's XML text, or from kUnnamedDetector when there is no name.
    // emplace keeps the first index for a repeated name, so wells and data naming it always reach
    // the first target. It returns the new target's index.
    auto addTarget = [&](const std::string& raw, const std::string& dye, const std::string& description) {
        const std::string base = raw.empty() ? std::string(kUnnamedDetector) : XmlCharacters(raw);
        Target t;
        t.id = targetIds.Take(base);
        t.raw = raw;
        t.dye = dye;
        t.description = description;
        if (raw.empty())
            remark("a detector without a name is written as target \"" + t.id + "\"");
        else if (t.id != base)
            remark("detector " + Quoted(raw) + " repeats the name of an earlier one: written as target \"" + t.id +
                   "\"");
        targetOfName.emplace(raw, targets.size());
        targets.push_back(t);
        return targets.size() - 1;
    };
    for (const DetectorRecord& d : setup.detectors) {
        const std::string& description = d.description.str();
        const std::string& comment = d.comment.str();
        // The description and the comment are joined by a newline only when both are present.
        addTarget(d.name.str(), d.reporter.str(),
                  description.empty() ? comment
                  : comment.empty()   ? description
                                      : description + "\n" + comment);
    }
    // An unknown name is added as a target with no dye and recorded in targetOfName, so it is
    // remarked once however many wells use it. An empty name gets no remark here, because
    // addTarget already gives one.
    auto targetOf = [&](const std::string& raw) {
        auto found = targetOfName.find(raw);
        if (found != targetOfName.end()) return found->second;
        if (!raw.empty())
            remark("detector " + Quoted(raw) + " of the wells is not among the detectors: its target has no dye");
        return addTarget(raw, "", "");
    };

    // The plate's format, widened to take every well (and made of the wells
    // alone when the document does not state it).
    int rows = std::max(setup.rows, 1), columns = std::max(setup.columns, 1);
    for (const WellRecord& w : setup.wells) {
        rows = std::max(rows, w.row + 1);
        columns = std::max(columns, w.column + 1);
    }
    if (setup.rows > 0 && setup.columns > 0 && (rows != setup.rows || columns != setup.columns))
        remark("the wells reach beyond the plate's " + std::to_string(setup.rows) + " rows and " +
               std::to_string(setup.columns) + " columns: the run's format is " + std::to_string(rows) + " by " +
               std::to_string(columns));

    // The used wells in row order, each place once.
    std::vector<const WellRecord*> used;
    // Wells without tasks get no react.
    for (const WellRecord& w : setup.wells)
        if (!w.tasks.empty()) used.push_back(&w);
    // A stable sort keeps the document's order among wells of one place, so the first of them is
    // written and the later ones are reached by the check against the previous well.
    std::stable_sort(used.begin(), used.end(), [](const WellRecord* a, const WellRecord* b) {
        return a->row != b->row ? a->row < b->row : a->column < b->column;
    });

    std::vector<Sample> samples;
    std::map<std::string, size_t> sampleOfKey;
    std::map<std::string, std::vector<size_t>> samplesOfName;
    IdSet sampleIds;
    std::vector<React> reacts;
    for (size_t i = 0; i < used.size(); ++i) {
        const WellRecord& w = *used[i];
        const std::string label = dz::exports::WellLabel(w.row, w.column);
        if (i > 0 && used[i - 1]->row == w.row && used[i - 1]->column == w.column) {
            remark("well " + label + " is set up twice: the repeat is not written");
            continue;
        }
        std::vector<Entry> entries;
        std::set<size_t> named;
        // Because the first task of a well can never repeat a detector, entries is never empty, so
        // front() below is safe.
        for (const DetectorTaskRecord& task : w.tasks) {
            Entry e;
            e.target = targetOf(task.detector);
            if (!named.insert(e.target).second) {
                remark("well " + label + " names detector " + Quoted(task.detector) +
                       " twice: the repeat is not written");
                continue;
            }
            e.kind = KindOfTask(task.task);
            if (e.kind == TaskKind::Other) e.word = task.task;
            if (e.kind == TaskKind::Standard) e.quantity = task.quantity;
            entries.push_back(e);
        }
        bool uniform = std::all_of(entries.begin(), entries.end(),
                                   [&](const Entry& e) { return EntryKey(e) == EntryKey(entries.front()); });
        // Wells share a sample only when they have the same name, the same uniformity and the same
        // tasks. A shared task and quantity makes the key; otherwise each target's task does, in
        // the well's task order.
        std::string key = w.name + '\x01' + (uniform ? "U" : "T");
        if (uniform) {
            key += EntryKey(entries.front());
        } else {
            for (const Entry& e : entries) key += std::to_string(e.target) + '\x03' + EntryKey(e) + '\x04';
        }
        auto [found, added] = sampleOfKey.emplace(key, samples.size());
        if (added) {
            Sample s;
            const std::string text = XmlCharacters(w.name);
            // A second sample of one name gets a numbered id such as "x #2", and then the real
            // name goes into an annotation.
            s.id = sampleIds.Take(w.name.empty() ? std::string(kUnnamedSample) : text);
            s.name = w.name;
            s.annotateName = s.id != text;
            s.uniform = uniform;
            s.entries = entries;
            samplesOfName[w.name].push_back(samples.size());
            samples.push_back(s);
        }
        React r;
        // For example, row 1 and column 2 on a 12-column format give 15. Because columns already
        // covers every well, the ids differ for different places.
        r.id = w.row * columns + w.column + 1;
        r.row = w.row;
        r.column = w.column;
        r.sample = found->second;
        for (const Entry& e : entries) r.targets.push_back(e.target);
        reacts.push_back(r);
    }
    // samplesOfName is a map, so these remarks come in the order of the names.
    for (const auto& [raw, list] : samplesOfName) {
        std::string ids;
        for (size_t k : list) ids += (ids.empty() ? "\"" : ", \"") + samples[k].id + "\"";
        if (raw.empty())
            remark("wells without a sample name are written as " +
                   std::string(list.size() > 1 ? "samples " : "sample ") + ids);
        else if (list.size() > 1)
            remark("sample " + Quoted(raw) + " is set up in " + std::to_string(list.size()) +
                   " ways (tasks or quantities): written as samples " + ids);
        else if (samples[list.front()].annotateName)
            remark("sample " + Quoted(raw) + " is written as " + ids + ": its name is taken");
    }

    // The lookup goes by the raw name, so the first target of that name becomes the reference.
    if (!setup.endogenousControl.empty()) {
        auto found = targetOfName.find(setup.endogenousControl);
        if (found != targetOfName.end())
            targets[found->second].ref = true;
        else
            remark("the endogenous control " + Quoted(setup.endogenousControl) +
                   " is not a detector: no target is a reference");
    }

    // Dyes: the reporters in the order of the targets; a target without one
    // refers to a dye that says so.
    std::vector<std::string> dyes;
    IdSet dyeIds;
    // Dyes are listed in target order, each XML text once. They are reserved so that the unnamed
    // dye's id cannot repeat a reporter's.
    for (const Target& t : targets) {
        if (t.dye.empty()) continue;
        std::string id = XmlCharacters(t.dye);
        if (std::find(dyes.begin(), dyes.end(), id) == dyes.end()) {
            dyes.push_back(id);
            dyeIds.Reserve(id);
        }
    }
    std::string unnamedDye;
    bool anyUnnamed = std::any_of(targets.begin(), targets.end(), [](const Target& t) { return t.dye.empty(); });
    // The unnamed dye is written only when some target needs it.
    if (anyUnnamed) unnamedDye = dyeIds.Take(kUnnamedDye);

    // The barcode comes first, then the document's name, and "run" when both give nothing.
    std::string run = !setup.barcode.empty() ? XmlCharacters(setup.barcode) : XmlSafe(name);
    if (run.empty()) run = "run";

    Lines out;
    out.Put(0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    out.Put(0, std::string("<rdml version=\"1.3\" xmlns=\"") + kRdmlNamespace + "\">");
    out.Element(1, "dateMade", DateText(dateMade));
    for (const std::string& dye : dyes) out.Put(1, "<dye" + Attr("id", dye) + "/>");
    if (anyUnnamed) {
        out.Put(1, "<dye" + Attr("id", unnamedDye) + ">");
        out.Element(2, "description", kUnnamedDyeDescription);
        out.Put(1, "</dye>");
    }
    for (const Sample& s : samples) {
        out.Put(1, "<sample" + Attr("id", s.id) + ">");
        if (s.annotateName) PutAnnotation(out, 2, kSampleNameProperty, XmlCharacters(s.name));
        // A uniform sample takes its task from the first entry, which holds for all of them.
        if (s.uniform) {
            const Entry& e = s.entries.front();
            if (e.kind == TaskKind::Other) PutAnnotation(out, 2, kTaskProperty, XmlCharacters(e.word));
            out.Element(2, "type", TypeWord(e.kind));
            if (e.kind == TaskKind::Standard) PutQuantity(out, 2, "", e.quantity);
        } else {
            // Annotations, types and quantities are written as three separate runs over the
            // entries, in that order.
            for (const Entry& e : s.entries)
                if (e.kind == TaskKind::Other)
                    PutAnnotation(out, 2, kTaskForProperty + targets[e.target].id, XmlCharacters(e.word));
            for (const Entry& e : s.entries)
                out.Put(2, "<type" + Attr("targetId", targets[e.target].id) + ">" + TypeWord(e.kind) + "</type>");
            for (const Entry& e : s.entries)
                if (e.kind == TaskKind::Standard)
                    PutQuantity(out, 2, Attr("targetId", targets[e.target].id), e.quantity);
        }
        out.Put(1, "</sample>");
    }
    for (const Target& t : targets) {
        out.Put(1, "<target" + Attr("id", t.id) + ">");
        if (!t.description.empty()) out.Element(2, "description", XmlCharacters(t.description));
        out.Element(2, "type", t.ref ? "ref" : "toi");
        // This uses the same XML text as the dye list above, so every dyeId names a dye element
        // written there.
        out.Put(2, "<dyeId" + Attr("id", t.dye.empty() ? unnamedDye : XmlCharacters(t.dye)) + "/>");
        out.Put(1, "</target>");
    }
    out.Put(1, "<experiment" + Attr("id", run) + ">");
    out.Put(2, "<run" + Attr("id", run) + ">");
    if (!setup.thermalProgram.empty()) out.Element(3, "description", XmlCharacters(setup.thermalProgram));
    out.Put(3, "<pcrFormat>");
    out.Element(4, "rows", std::to_string(rows));
    out.Element(4, "columns", std::to_string(columns));
    out.Element(4, "rowLabel", "ABC");
    out.Element(4, "columnLabel", "123");
    out.Put(3, "</pcrFormat>");
    // The data by well and detector, the first of each; what no react takes
    // is told.
    std::map<std::tuple<int, int, std::string>, size_t> dataOf;
    std::vector<bool> taken(data.size());
    Tally repeatedData("data given again for a well and detector is not written"),
        unknownData("data for a well and detector the setup does not have is not written"),
        leftOut(
            "values RDML cannot hold (not finite, beyond a float's range; a negative cq or meltTemp; N0 or ampEff "
            "not above 0)"
            " are left out"),
        repeatedCycles("data points that repeat a cycle of their curve are left out"),
        repeatedTemperatures("melt data points that repeat a temperature of their curve are left out");
    auto dataLabel = [](const RdmlReactData& d) { return PlaceText(d.row, d.column) + " " + Quoted(d.detector); };
    // A later duplicate is marked as taken, so it is told only as repeated and not also as
    // unknown.
    for (size_t i = 0; i < data.size(); ++i)
        if (!dataOf.emplace(std::make_tuple(data[i].row, data[i].column, data[i].detector), i).second) {
            taken[i] = true;
            repeatedData.Add(dataLabel(data[i]));
        }
    for (const React& r : reacts) {
        out.Put(3, "<react" + Attr("id", std::to_string(r.id)) + ">");
        out.Put(4, "<sample" + Attr("id", samples[r.sample].id) + "/>");
        for (size_t t : r.targets) {
            const RdmlReactData* d = nullptr;
            // The react's own place and the target's raw name are used here, so data for a
            // repeated well or detector is never reached.
            if (auto found = dataOf.find(std::make_tuple(r.row, r.column, targets[t].raw)); found != dataOf.end()) {
                d = &data[found->second];
                taken[found->second] = true;
            }
            PutData(out, targets[t], d, d ? dataLabel(*d) : "", leftOut, repeatedCycles, repeatedTemperatures);
        }
        out.Put(3, "</react>");
    }
    for (size_t i = 0; i < data.size(); ++i)
        if (!taken[i]) unknownData.Add(dataLabel(data[i]));
    // The tallies are said in this fixed order after all reacts are written, so every data item
    // has already been matched.
    for (const Tally* t : {&unknownData, &repeatedData, &leftOut, &repeatedCycles, &repeatedTemperatures})
        t->Say(remark);
    out.Put(2, "</run>");
    out.Put(1, "</experiment>");
    out.Put(0, "</rdml>");
    return std::move(out.Text());
}

}  // namespace dz::exchange

namespace {

// A negative dateMade means the clock's time, which is passed by pointer to SourceDateEpoch before
// it is used.
int64_t DateOf(const RdmlOptions& options) {
    if (options.dateMade >= 0) return options.dateMade;
    std::time_t now = std::time(nullptr);
    dz::platform::SourceDateEpoch(&now);
    return static_cast<int64_t>(now);
}

// The file's name without its folder and its last extension.
std::string FileStem(const std::string& path) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

}  // namespace

ExportResult ExportRdml(const PlateSetup& setup, const std::string& name, COutputSink& out,
                        const RdmlOptions& options) {
    ExportResult result;
    const int64_t date = DateOf(options);
    const std::string xml = dz::exchange::RdmlXml(setup, name, date, &result.remarks, options.data);
    std::string archive, why;
    // The same date is used for dateMade and for the archive member.
    if (!dz::exchange::ZipOneMember(dz::exchange::kRdmlMember, xml, date, &archive, &why)) {
        // On failure the archive is not written and no remarks are lost, since they are already in
        // the result.
        result.status = ENOMEM;
        result.failure = "cannot make the RDML archive: " + why;
        return result;
    }
    out.Write(archive.data(), archive.size());
    return result;
}

ExportResult ExportRdml(const char* path, COutputSink& out, const RdmlOptions& options) {
    ExportResult result;
    QDX2FileManager doc;
    // A nonzero load status is returned as it is, with its failure text.
    if ((result.status = LoadPlateDocument(path, doc, &result.failure)) != 0) return result;
    // Without a plate setup, the status stays as loaded and only the note tells why nothing was
    // written.
    if (!dz::exports::FindPlateSetup(doc)) {
        result.note = "no plate setup: no RDML file";
        return result;
    }
    // A null path gives an empty stem, and the name then comes from PathText of that empty text.
    return ExportRdml(PlateSetupFromDocument(doc), dz::exports::PathText(FileStem(path ? path : "")), out, options);
}
