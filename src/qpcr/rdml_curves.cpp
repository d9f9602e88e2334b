// The amplification and melt curves of an RDML file (RDML 1.0 to 1.4): one
// curve per react and data element with amplification data points, one
// melt curve per react and data element with melt data points.
// The XML is parsed by the exchange layer's safe parser (no network, no
// document type declaration, a bounded size).
//
// What makes the input fail, with words that name the run, the react and
// the target: a data point without a cycle or a fluorescence, a value that
// is not a finite number (text, NaN, INF), a cycle that is not a whole
// number, a cycle given twice, cycles with a gap, a curve of one cycle, a
// react of such a run without amplification data, a melt data point
// without a temperature or a fluorescence, a react or a target given
// twice, a target's melting temperature that is no number, a file without
// amplification or melt data. Melt temperatures are kept in the file's
// order: the melt analysis judges them. What leaves a curve usable is a
// note: a target without a dye (its dye is left empty), a target or sample
// the file does not define, a run without any data points.
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dorovodoz/export/file_kind.h"
#include "dorovodoz/qpcr/qpcr.h"
#include "exchange/file_bytes.h"
#include "exchange/rdml_document.h"
#include "export/kind_sniff.h"
#include "rdml_curves.h"

namespace dz::qpcr {
namespace {

using Node = xmlNode*;
using dz::exchange::kRdmlNamespace;

// An element matches by local name when it has no namespace or has RDML's namespace, so an element
// of that name in another namespace is skipped; text, comments and other node kinds never match,
// and a null node gives false.
bool Is(Node node, const char* name) {
    return node && node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, BAD_CAST name) &&
           (!node->ns || xmlStrEqual(node->ns->href, BAD_CAST kRdmlNamespace));
}

// Returns the first matching direct child in document order. A null parent gives null, so calls
// such as Child(Child(x, "a"), "b") need no check in between.
Node Child(Node parent, const char* name) {
    for (Node child = parent ? parent->children : nullptr; child; child = child->next)
        if (Is(child, name)) return child;
    return nullptr;
}

// Collects every matching direct child in document order. Deeper descendants are not searched.
std::vector<Node> Children(Node parent, const char* name) {
    std::vector<Node> found;
    for (Node child = parent ? parent->children : nullptr; child; child = child->next)
        if (Is(child, name)) found.push_back(child);
    return found;
}

// xmlGetNoNsProp hands back a copy that the caller owns, so it is freed once copied. A missing
// attribute and a null node both give an empty string, so an absent id reads the same as id="".
std::string Attribute(Node node, const char* name) {
    xmlChar* value = node ? xmlGetNoNsProp(node, BAD_CAST name) : nullptr;
    if (!value) return std::string();
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

// Tells an attribute given as empty from one that is absent. ReadSample needs this, so that
// targetId="" still counts as a per-target entry.
bool HasAttribute(Node node, const char* name) { return node && xmlHasNsProp(node, BAD_CAST name, nullptr); }

std::string Content(Node node) {
    // Most elements hold one text node: its text, without a copy by libxml2.
    if (node && node->children && !node->children->next && node->children->type == XML_TEXT_NODE)
        return node->children->content ? std::string(reinterpret_cast<const char*>(node->children->content))
                                       : std::string();
    // Other cases fall back to xmlNodeGetContent, which joins the text of all descendants. An
    // example is text split by a comment.
    xmlChar* value = node ? xmlNodeGetContent(node) : nullptr;
    if (!value) return std::string();
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

// Text that is empty or only blanks gives an empty string; for example, " 12\n" gives "12".
std::string Trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A text cut for a message, quoted.
std::string Quoted(const std::string& text) {
    // A text longer than 40 characters is cut to 40 and followed by "...". Control characters,
    // newlines included, become spaces so that a message stays on one line.
    std::string cut = text.size() > 40 ? text.substr(0, 40) + "..." : text;
    for (char& c : cut)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return "\"" + cut + "\"";
}

// The text of a chosen child of a node, for content that is one word.
std::string ChildWord(Node parent, const char* name) { return Trim(Content(Child(parent, name))); }

// The sample-wide type starts as "unkn", and a later non-empty <type> without a targetId replaces
// it. typeFor and quantityFor hold per-target values and keep the first entry given for each
// target.
struct Sample {
    std::string type = "unkn";
    std::map<std::string, std::string> typeFor;
    std::optional<double> quantity;
    std::map<std::string, std::optional<double>> quantityFor;  // none: not above 0
    bool badQuantity = false;
};

// The dye is the id of the target's <dyeId>, which is empty when there is none. The melting
// temperature is present only when the file gives one.
struct Target {
    std::string dye;
    std::optional<double> meltingTemperature;
};

class Reader {
public:
    Reader(QpcrData* data, std::string* failure) : m_data(data), m_failure(failure) {}

    // Samples and targets are read before any run, because ReadRun looks each react's sample and
    // target up in m_samples and m_targets. The first failure stops the whole read.
    bool Read(Node root) {
        if (!Is(root, "rdml"))
            return Fail(std::string("not an RDML file (its root element is <") +
                        (root ? reinterpret_cast<const char*>(root->name) : "") + ">)");
        for (Node sample : Children(root, "sample"))
            if (!ReadSample(sample)) return false;
        // A target whose type is "ref" is added to referenceTargets once per id, in file order.
        std::set<std::string> references;
        for (Node target : Children(root, "target")) {
            const std::string id = Attribute(target, "id");
            Target t;
            t.dye = Attribute(Child(target, "dyeId"), "id");
            if (Node tm = Child(target, "meltingTemperature")) {
                const std::string text = Trim(Content(tm));
                double value = 0;
                if (!ParseNumber(text, &value))
                    return Fail("target " + Quoted(id) + ": its melting temperature " + Quoted(text) +
                                " is not a number");
                t.meltingTemperature = value;
            }
            // emplace keeps the first entry when an id repeats, so a later target of the same id
            // does not replace its dye or melting temperature.
            m_targets.emplace(id, t);
            if (ChildWord(target, "type") == "ref" && references.insert(id).second)
                m_data->referenceTargets.push_back(id);
        }
        // runs counts every run; amplified counts only the runs that added at least one curve or
        // melt curve.
        int runs = 0, amplified = 0;
        std::set<std::string> runIds;
        for (Node experiment : Children(root, "experiment"))
            for (Node run : Children(experiment, "run")) {
                ++runs;
                std::string id = Attribute(run, "id");
                // The run names the curves; one that repeats another's id
                // (in another experiment) carries its experiment's id too.
                if (!runIds.insert(id).second) {
                    // For example, a run "r1" in experiments "e1" and "e2" is named "r1" the first
                    // time and "e2/r1" the second. Only a clash of the combined name fails.
                    id = Attribute(experiment, "id") + "/" + id;
                    if (!runIds.insert(id).second) return Fail("run " + Quoted(id) + " is given twice");
                }
                int curves = 0;
                if (!ReadRun(run, id, &curves)) return false;
                if (curves > 0)
                    ++amplified;
                else
                    m_data->notes.push_back("run " + Quoted(id) +
                                            " has no amplification or melt data points: left out");
            }
        // A file with runs whose reacts all lack data points passes this check and fails on the
        // next one.
        if (runs == 0) return Fail("the file holds no run");
        if (amplified == 0) return Fail("no run of the file holds amplification or melt data points");
        return true;
    }

private:
    // Stores the words and returns false, so that every caller can write return Fail(...).
    // Failures propagate straight up, so only one message is set.
    bool Fail(const std::string& words) {
        *m_failure = words;
        return false;
    }

    // Fails only on a quantity that is not a number. A sample whose id repeats keeps its first
    // definition.
    bool ReadSample(Node node) {
        const std::string id = Attribute(node, "id");
        Sample sample;
        for (Node type : Children(node, "type")) {
            const std::string word = Trim(Content(type));
            if (HasAttribute(type, "targetId"))
                sample.typeFor.emplace(Attribute(type, "targetId"), word);
            else if (!word.empty())
                sample.type = word;
        }
        // RDML 1.1 and later: <quantity><value>..</value><unit>..</unit>,
        // per target from 1.3 on; RDML 1.0 gives the number as the
        // element's text.
        for (Node quantity : Children(node, "quantity")) {
            Node valueNode = Child(quantity, "value");
            // When a <value> child is present but empty, the empty text fails to parse. The
            // element's own text is not used in its place.
            const std::string text = Trim(Content(valueNode ? valueNode : quantity));
            double value = 0;
            if (!ParseNumber(text, &value))
                return Fail("sample " + Quoted(id) + ": its quantity " + Quoted(text) + " is not a number");
            // A quantity that is not above 0 is none, for its target too.
            const std::optional<double> given = value > 0 ? std::optional<double>(value) : std::nullopt;
            // A sample-wide quantity is taken while none is held yet. So a first quantity of 0
            // (none) is replaced by a later one of 5, but a first of 5 stays.
            if (HasAttribute(quantity, "targetId"))
                sample.quantityFor.emplace(Attribute(quantity, "targetId"), given);
            else if (!sample.quantity)
                sample.quantity = given;
        }
        m_samples.emplace(id, sample);
        return true;
    }

    // A run's place for a react id: "A1" through its format, else the id.
    struct Format {
        long rows = 0, columns = 0;
        std::string rowLabel = "ABC", columnLabel = "123";
        bool known = false;
    };

    // For "ABC" and "A1a1", the label is a letter count in base 26 without a zero: index 0 gives
    // "A", 25 gives "Z", and 26 gives "AA" (n=27 gives 'A', then n=1 gives 'A'). Any other style
    // gives the number from 1, so index 4 gives "5".
    static std::string Label(long index, const std::string& style) {
        if (style == "ABC" || style == "A1a1") {
            std::string letters;
            for (long n = index + 1; n > 0; n = (n - 1) / 26)
                letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
            return letters;
        }
        return std::to_string(index + 1);
    }

    // *curves receives the number of amplification and melt curves this run added. A run in which
    // no react has an adp or mdp returns true at once, leaving *curves as the caller set it.
    bool ReadRun(Node run, const std::string& runId, int* curves) {
        const std::string runName = "run " + Quoted(runId);
        Format format;
        if (Node f = Child(run, "pcrFormat")) {
            double rows = 0, columns = 0;
            if (ParseNumber(ChildWord(f, "rows"), &rows) && ParseNumber(ChildWord(f, "columns"), &columns) &&
                rows >= 1 && columns >= 1 && rows <= 100000 && columns <= 100000 && rows == std::floor(rows) &&
                columns == std::floor(columns)) {
                format.rows = static_cast<long>(rows);
                format.columns = static_cast<long>(columns);
                format.known = true;
                if (Child(f, "rowLabel")) format.rowLabel = ChildWord(f, "rowLabel");
                if (Child(f, "columnLabel")) format.columnLabel = ChildWord(f, "columnLabel");
            }
        }
        // A run whose reacts hold no data point is no run to analyse. In a
        // run of amplification data, every react has some; in a run of
        // melt data only, every react has melt data.
        std::vector<Node> reacts = Children(run, "react");
        // This scan covers the whole run. A react that has neither kind of data fails below, and
        // the message is chosen by whether any react had amplification data.
        bool amplification = false, melt = false;
        for (Node react : reacts)
            for (Node data : Children(react, "data")) {
                if (Child(data, "adp")) amplification = true;
                if (Child(data, "mdp")) melt = true;
            }
        if (!amplification && !melt) return true;

        std::set<std::string> reactIds;
        // These mark where this run's curves begin, so that the sorts below reorder only them.
        const size_t first = m_data->curves.size(), firstMelt = m_data->melts.size();
        for (Node react : reacts) {
            const std::string id = Trim(Attribute(react, "id"));
            const std::string reactName = runName + ": react " + Quoted(id);
            if (!reactIds.insert(id).second) return Fail(reactName + " is given twice");
            QpcrCurve base;
            base.run = runId;
            base.well = id;
            double number = 0;
            // A whole-number id counts places row by row. In an 8 by 12 format, "14" gives place
            // 13, which is row 13/12=1 and column 13%12=1, so the well is "B2"; "97" fails because
            // it exceeds 96. Ids that are not numbers, such as "A1", keep the id as the well and
            // the row and column that QpcrCurve starts with.
            if (format.known && ParseNumber(id, &number) && number == std::floor(number) && number >= 1) {
                if (number > static_cast<double>(format.rows) * static_cast<double>(format.columns))
                    return Fail(reactName + " is not one of the run's " + std::to_string(format.rows) + " by " +
                                std::to_string(format.columns) + " places");
                const long place = static_cast<long>(number) - 1;
                base.row = static_cast<int>(place / format.columns);
                base.column = static_cast<int>(place % format.columns);
                // A format of one column names its wells by the row label alone, for example "C"
                // rather than "C1".
                base.well = format.columns == 1
                                ? Label(base.row, format.rowLabel)
                                : Label(base.row, format.rowLabel) + Label(base.column, format.columnLabel);
            }
            base.sample = Attribute(Child(react, "sample"), "id");
            auto sample = m_samples.find(base.sample);
            // Each undefined sample is noted once per file, because the set is a member. Its
            // curves keep "unkn" and no quantity.
            if (sample == m_samples.end() && m_undefinedSamples.insert(base.sample).second)
                m_data->notes.push_back("sample " + Quoted(base.sample) + " is not defined: taken as unknown");
            std::set<std::string> targets;
            int withData = 0;
            for (Node data : Children(react, "data")) {
                const std::string target = Attribute(Child(data, "tar"), "id");
                // A repeated target fails even when its earlier <data> had no data points.
                if (!targets.insert(target).second)
                    return Fail(reactName + " gives target " + Quoted(target) + " twice");
                const bool hasAdp = Child(data, "adp") != nullptr, hasMdp = Child(data, "mdp") != nullptr;
                // A <data> with neither kind of point is skipped and is not counted in withData.
                if (!hasAdp && !hasMdp) continue;
                QpcrCurve curve = base;
                curve.target = target;
                auto t = m_targets.find(target);
                if (t == m_targets.end()) {
                    if (m_undefinedTargets.insert(target).second)
                        m_data->notes.push_back("target " + Quoted(target) + " is not defined: its dye is unknown");
                } else {
                    curve.dye = t->second.dye;
                    if (curve.dye.empty() && m_dyeless.insert(target).second)
                        m_data->notes.push_back("target " + Quoted(target) + " names no dye");
                }
                curve.sampleType = "unkn";
                if (sample != m_samples.end()) {
                    const Sample& s = sample->second;
                    auto type = s.typeFor.find(target);
                    // A per-target type or quantity wins over the sample-wide one. This holds even
                    // when the per-target quantity is none and the sample-wide one is set.
                    curve.sampleType = type != s.typeFor.end() ? type->second : s.type;
                    auto quantity = s.quantityFor.find(target);
                    if (quantity != s.quantityFor.end())
                        curve.quantity = quantity->second;
                    else
                        curve.quantity = s.quantity;
                }
                // An <excl> that is present but empty still marks the curve as excluded, with the
                // word "excluded".
                if (Node excl = Child(data, "excl")) {
                    curve.excluded = Trim(Content(excl));
                    if (curve.excluded.empty()) curve.excluded = "excluded";
                }
                const std::string curveName = reactName + ", target " + Quoted(target);
                // The melt curve copies its fields from curve before curve is moved into
                // m_data->curves below, so this block must come first.
                if (hasMdp) {
                    QpcrMeltCurve m;
                    m.run = curve.run;
                    m.well = curve.well;
                    m.row = curve.row;
                    m.column = curve.column;
                    m.sample = curve.sample;
                    m.sampleType = curve.sampleType;
                    m.target = curve.target;
                    m.dye = curve.dye;
                    if (t != m_targets.end()) m.expectedTm = t->second.meltingTemperature;
                    if (!ReadMeltPoints(data, curveName, &m)) return false;
                    m_data->melts.push_back(std::move(m));
                }
                if (hasAdp) {
                    if (!ReadPoints(data, curveName, &curve)) return false;
                    m_data->curves.push_back(std::move(curve));
                }
                ++withData;
            }
            if (withData == 0)
                return Fail(reactName + (amplification ? " has no amplification data" : " has no melt data"));
        }
        *curves = static_cast<int>(m_data->curves.size() - first + m_data->melts.size() - firstMelt);
        // Row by row, then in the file's order of targets.
        auto inPlaceOrder = [](const auto& a, const auto& b) {
            if ((a.row >= 0) != (b.row >= 0)) return a.row >= 0;
            if (a.row != b.row) return a.row < b.row;
            return a.column < b.column;
        };
        std::stable_sort(m_data->curves.begin() + static_cast<std::ptrdiff_t>(first), m_data->curves.end(),
                         inPlaceOrder);
        std::stable_sort(m_data->melts.begin() + static_cast<std::ptrdiff_t>(firstMelt), m_data->melts.end(),
                         inPlaceOrder);
        return true;
    }

    // The melt data points, in the file's order.
    bool ReadMeltPoints(Node data, const std::string& curveName, QpcrMeltCurve* melt) {
        // Temperatures are neither sorted nor checked for order or repeats. The call is made only
        // when at least one mdp exists.
        for (Node mdp : Children(data, "mdp")) {
            Node tmp = Child(mdp, "tmp"), fluor = Child(mdp, "fluor");
            if (!tmp || !fluor) return Fail(curveName + ": a melt data point has no " + (tmp ? "fluor" : "tmp"));
            const std::string tmpText = Trim(Content(tmp)), fluorText = Trim(Content(fluor));
            double t = 0, f = 0;
            if (!ParseNumber(tmpText, &t))
                return Fail(curveName + ": the melt temperature " + Quoted(tmpText) + " is not a finite number");
            if (!ParseNumber(fluorText, &f))
                return Fail(curveName + ": the fluorescence " + Quoted(fluorText) + " at " + tmpText +
                            " degrees is not a finite number");
            melt->temperatures.push_back(t);
            melt->fluor.push_back(f);
        }
        return true;
    }

    // Points are sorted by cycle and must then run without gaps or repeats, though they need not
    // start at 1. Cycles 1, 2 and 5 give "cycles 3 to 4 are missing"; cycles 1 and 3 give "cycles
    // 2 are missing".
    bool ReadPoints(Node data, const std::string& curveName, QpcrCurve* curve) {
        std::vector<std::pair<double, double>> points;
        for (Node adp : Children(data, "adp")) {
            Node cyc = Child(adp, "cyc"), fluor = Child(adp, "fluor");
            if (!cyc || !fluor) return Fail(curveName + ": a data point has no " + (cyc ? "fluor" : "cyc"));
            const std::string cycText = Trim(Content(cyc)), fluorText = Trim(Content(fluor));
            double c = 0, f = 0;
            if (!ParseNumber(cycText, &c))
                return Fail(curveName + ": cycle " + Quoted(cycText) + " is not a finite number");
            // The bound and the whole-number test let NumberWord's conversion to long long give
            // the cycle exactly.
            if (c != std::floor(c) || c < 0 || c > 100000)
                return Fail(curveName + ": cycle " + Quoted(cycText) + " is not a whole number of cycles");
            if (!ParseNumber(fluorText, &f))
                return Fail(curveName + ": the fluorescence " + Quoted(fluorText) + " of cycle " + cycText +
                            " is not a finite number");
            points.emplace_back(c, f);
        }
        std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t i = 1; i < points.size(); ++i) {
            const double a = points[i - 1].first, b = points[i].first;
            if (a == b) return Fail(curveName + ": cycle " + NumberWord(a) + " is given twice");
            if (b != a + 1)
                return Fail(curveName + ": cycles " + NumberWord(a + 1) +
                            (b == a + 2 ? "" : " to " + NumberWord(b - 1)) + " are missing");
        }
        // This is checked after the gap loop, so a single point, which has no pair to compare,
        // fails here.
        if (points.size() < 2) return Fail(curveName + ": one cycle is no curve");
        for (const auto& [c, f] : points) {
            curve->cycles.push_back(c);
            curve->fluor.push_back(f);
        }
        return true;
    }

    static std::string NumberWord(double value) { return std::to_string(static_cast<long long>(value)); }

    QpcrData* m_data;
    std::string* m_failure;
    std::map<std::string, Sample> m_samples;
    std::map<std::string, Target> m_targets;
    std::set<std::string> m_undefinedSamples, m_undefinedTargets, m_dyeless;
};

}  // namespace

// std::from_chars does not accept a leading '+', so it is skipped here. The first-character test
// rejects "nan", "inf" and leading blanks. "-inf" passes that test but fails isfinite, and "1e999"
// fails as out of range. A trailing "x" in "1.5x" leaves stop short of end.
bool ParseNumber(const std::string& text, double* value) {
    // xs:float's lexical form, but for NaN and the infinities: an optional
    // sign, digits with an optional point, an optional exponent.
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (begin != end && *begin == '+') ++begin;
    if (begin == end || !(std::isdigit(static_cast<unsigned char>(*begin)) || *begin == '.' || *begin == '-'))
        return false;
    double parsed = 0;
    auto [stop, error] = std::from_chars(begin, end, parsed, std::chars_format::general);
    if (error != std::errc() || stop != end || !std::isfinite(parsed)) return false;
    *value = parsed;
    return true;
}

// The curves are read into a local QpcrData, and *data is replaced only on success; on failure it
// is left as it was. Returns 0 on success, or -1 with *failure set.
int ReadRdmlXmlQpcr(const std::string& xml, QpcrData* data, std::string* failure) {
    std::string why;
    dz::exchange::XmlDocument doc = dz::exchange::ParseRdmlXml(xml, &why);
    if (!doc) {
        *failure = why;
        return -1;
    }
    QpcrData read;
    read.source = "rdml";
    Reader reader(&read, failure);
    if (!reader.Read(xmlDocGetRootElement(doc.get()))) return -1;
    *data = std::move(read);
    return 0;
}

}  // namespace dz::qpcr

// With a path, the decision rests on probing the file. Without one, leading bytes that begin with
// the zip magic must name the RDML member, and other bytes must have an RDML root element.
bool LooksLikeRdml(const std::string& leading, const char* path) {
    if (path) {
        FileKindProbe probe = ProbeFileKind(path);
        return probe.error == 0 && probe.kind == FileKind::Rdml;
    }
    if (leading.compare(0, 4, dz::exports::kZipLocalMagic, 4) == 0)
        return dz::exports::ZipBytesNameMember(leading, dz::exports::kRdmlMemberName);
    return dz::exports::XmlRootIsRdml(leading);
}

// A failure to get the XML out of the bytes is passed on with its own words, and *data is left as
// it was.
int ReadRdmlQpcrBytes(const std::string& bytes, QpcrData* data, std::string* failure) {
    std::string xml, why;
    if (!dz::exchange::RdmlXmlOfBytes(bytes, &xml, &why)) {
        *failure = why;
        return -1;
    }
    return dz::qpcr::ReadRdmlXmlQpcr(xml, data, failure);
}

// A null path fails with "no path". The read is bounded by kRdmlFileLimit, and a failed read hands
// on the reason kept in result.
int ReadRdmlQpcr(const char* path, QpcrData* data, std::string* failure) {
    std::string bytes;
    ExchangeResult result;
    if (!path || !dz::exchange::ReadFileBytes(path, dz::exchange::kRdmlFileLimit, "an RDML file", &bytes, &result)) {
        *failure = path ? result.failure : "no path";
        return -1;
    }
    return ReadRdmlQpcrBytes(bytes, data, failure);
}
