// One run of an RDML file read back into a plate setup. The XML is parsed
// by libxml2 without network access, without loading or expanding anything
// a document type declaration could bring (a file that has one is refused
// before its declarations are read), within libxml2's own depth limits.
#include <libxml/tree.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dorovodoz/exchange/rdml.h"
#include "exchange/file_bytes.h"
#include "exchange/zip_member.h"
#include "exchange_text.h"
#include "palette.h"
#include "rdml_xml.h"
#include "tasks.h"

namespace dz::exchange {
namespace {

using Node = xmlNode*;

// Matches an element by name when it has no namespace or the RDML namespace; elements in any other
// namespace never match.
bool Is(Node node, const char* name) {
    return node && node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, BAD_CAST name) &&
           (!node->ns || xmlStrEqual(node->ns->href, BAD_CAST kRdmlNamespace));
}

// Direct children only, in document order.
std::vector<Node> Children(Node parent, const char* name) {
    std::vector<Node> found;
    for (Node child = parent ? parent->children : nullptr; child; child = child->next)
        if (Is(child, name)) found.push_back(child);
    return found;
}

Node Child(Node parent, const char* name) {
    for (Node child = parent ? parent->children : nullptr; child; child = child->next)
        if (Is(child, name)) return child;
    return nullptr;
}

std::optional<std::string> Attribute(Node node, const char* name) {
    // Only an attribute without a namespace is read; the result is nullopt when the node is null
    // or the attribute is absent.
    xmlChar* value = node ? xmlGetNoNsProp(node, BAD_CAST name) : nullptr;
    if (!value) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

std::string Content(Node node) {
    // All text under the node joined together; empty for a null node.
    xmlChar* value = node ? xmlNodeGetContent(node) : nullptr;
    if (!value) return "";
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

std::optional<std::string> ChildText(Node parent, const char* name) {
    Node child = Child(parent, name);
    if (!child) return std::nullopt;
    return Content(child);
}

// A whole decimal number within [low, high].
std::optional<long> Integer(const std::string& text, long low, long high) {
    const std::string digits = Trimmed(text);
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("-+0123456789") != std::string::npos)
        return std::nullopt;
    char* end = nullptr;
    long value = std::strtol(digits.c_str(), &end, 10);
    if (end != digits.c_str() + digits.size() || value < low || value > high) return std::nullopt;
    return value;
}

// "INF" and "-INF" give infinities. Other text is not checked, so a number that cannot be parsed
// gives 0.
float Quantity(const std::string& text) {
    const std::string number = Trimmed(text);
    if (number == "INF") return std::strtof("inf", nullptr);
    if (number == "-INF") return std::strtof("-inf", nullptr);
    return std::strtof(number.c_str(), nullptr);
}

// Maps an RDML sample type code to a task word; any unknown code becomes kUnknownTask.
const char* TaskOfType(const std::string& type) {
    if (type == "std") return kStandardTask;
    if (type == "ntc") return kNtcTask;
    if (type == "pos") return "Positive Control";
    if (type == "nac") return "No Amplification Control";
    if (type == "ntp") return "No Target Present";
    if (type == "nrt") return "Minus RT";
    if (type == "opt") return "Optical Calibrator";
    return kUnknownTask;
}

struct SampleInfo {
    std::string name;  // UTF-8
    std::optional<std::string> type, task, quantity;
    // Values per target, keyed by target id, which take precedence over the sample-wide ones.
    std::map<std::string, std::string> typeFor, taskFor, quantityFor;

    // The task word and quantity for a target.
    std::pair<std::string, float> TaskFor(const std::string& target) const {
        // Order: the task for this target; else the sample's task when its type is missing or
        // "unkn"; else the mapped type. For type "std" with a task annotation, the result is
        // kStandardTask. The quantity falls back to the sample's, then to 0.
        std::string word;
        const std::string* kind = nullptr;
        if (auto t = typeFor.find(target); t != typeFor.end()) kind = &t->second;
        if (!kind && type) kind = &*type;
        if (auto t = taskFor.find(target); t != taskFor.end())
            word = t->second;
        else if (task && (!kind || Trimmed(*kind) == "unkn"))
            word = *task;
        else
            word = TaskOfType(kind ? Trimmed(*kind) : "unkn");
        float quantity = 0.0f;
        if (auto q = quantityFor.find(target); q != quantityFor.end())
            quantity = Quantity(q->second);
        else if (this->quantity)
            quantity = Quantity(*this->quantity);
        return {word, quantity};
    }
};

// Read moves m_setup out, so each reader serves a single Read. Samples and targets are read before
// the run because ReadRun looks both up.
class RdmlReader {
public:
    explicit RdmlReader(const RdmlReadOptions& options) : m_options(options) {}

    ExchangeResult Read(Node root, PlateSetup* setup) {
        if (!Is(root, "rdml"))
            return Failed(std::string("not an RDML file (its root element is <") +
                          (root ? reinterpret_cast<const char*>(root->name) : "") + ">)");
        ReadDyes(root);
        ReadSamples(root);
        ReadTargets(root);
        Node run = FindRun(root);
        // FindRun has already set the failure in m_result.
        if (!run) return m_result;
        if (!ReadRun(run)) return m_result;
        m_result.remarks = m_remarks;
        *setup = std::move(m_setup);
        return m_result;
    }

private:
    struct Target {
        std::string id;  // UTF-8
        std::string dye;
        std::string description;
        bool ref = false;
    };

    // Records the failure in m_result, which Read returns.
    ExchangeResult Failed(const std::string& words) {
        m_result.ok = false;
        m_result.failure = words;
        return m_result;
    }
    bool Refuse(const std::string& words) {
        Failed(words);
        return false;
    }

    // UTF-8 text as Windows-1252, with a remark for what it cannot hold.
    std::string Local(const std::string& utf8) {
        // Each distinct string that cannot be converted is remarked on once, through m_told.
        std::string text;
        if (!Cp1252FromUtf8(utf8, &text) && m_told.insert(utf8).second)
            m_remarks.push_back("\"" + XmlSafe(utf8) +
                                "\" holds characters a plate document (Windows-1252) cannot: written as \"" +
                                XmlSafe(dz::exchange::XmlCharacters(text)) + "\"");
        return text;
    }

    void ReadDyes(Node root) {
        for (Node dye : Children(root, "dye")) {
            auto id = Attribute(dye, "id");
            // Ids of dyes whose description is kUnnamedDyeDescription; targets using them get no
            // reporter.
            if (id && ChildText(dye, "description").value_or("") == kUnnamedDyeDescription) m_unnamedDyes.insert(*id);
        }
    }

    void ReadSamples(Node root) {
        for (Node sample : Children(root, "sample")) {
            auto id = Attribute(sample, "id");
            // The first sample with a given id is kept, and later duplicates are ignored.
            if (!id || m_samples.count(*id)) continue;
            SampleInfo info;
            info.name = *id;
            for (Node annotation : Children(sample, "annotation")) {
                const std::string property = ChildText(annotation, "property").value_or("");
                const std::string value = ChildText(annotation, "value").value_or("");
                // Repeated name or task annotations overwrite each other, so the last one wins; a
                // repeated per-target task keeps the first.
                if (property == kSampleNameProperty)
                    info.name = value;
                else if (property == kTaskProperty)
                    info.task = value;
                else if (property.compare(0, std::string(kTaskForProperty).size(), kTaskForProperty) == 0)
                    info.taskFor.emplace(property.substr(std::string(kTaskForProperty).size()), value);
            }
            for (Node type : Children(sample, "type")) {
                // For types and quantities, the first per-target value and the first sample-wide
                // value are the ones kept.
                if (auto target = Attribute(type, "targetId"))
                    info.typeFor.emplace(*target, Content(type));
                else if (!info.type)
                    info.type = Content(type);
            }
            for (Node quantity : Children(sample, "quantity")) {
                const std::string value = ChildText(quantity, "value").value_or("");
                if (auto target = Attribute(quantity, "targetId"))
                    info.quantityFor.emplace(*target, value);
                else if (!info.quantity)
                    info.quantity = value;
            }
            m_samples.emplace(*id, info);
        }
    }

    void ReadTargets(Node root) {
        for (Node target : Children(root, "target")) {
            auto id = Attribute(target, "id");
            // The first target with a given id is kept; the definition order becomes the detector
            // order.
            if (!id || m_targetOf.count(*id)) continue;
            Target t;
            t.id = *id;
            const std::string dye = Attribute(Child(target, "dyeId"), "id").value_or("");
            if (!m_unnamedDyes.count(dye)) t.dye = dye;
            t.description = ChildText(target, "description").value_or("");
            t.ref = Trimmed(ChildText(target, "type").value_or("")) == "ref";
            m_targetOf.emplace(t.id, m_targets.size());
            m_targets.push_back(t);
        }
    }

    Node FindRun(Node root) {
        std::vector<std::string> ids;
        for (Node experiment : Children(root, "experiment")) {
            for (Node run : Children(experiment, "run")) {
                const std::string id = Attribute(run, "id").value_or("");
                // With no run id asked for, the first run of the first experiment is taken;
                // otherwise the first run with that id. The ids of other runs are gathered for the
                // failure message.
                if (m_options.runId.empty() || id == m_options.runId) return run;
                ids.push_back("\"" + XmlSafe(id) + "\"");
            }
        }
        if (m_options.runId.empty()) {
            Failed("the file holds no run");
        } else {
            std::string list;
            for (const std::string& id : ids) list += (list.empty() ? "" : ", ") + id;
            Failed("no run \"" + XmlSafe(m_options.runId) + "\"" + (list.empty() ? "" : " (its runs: " + list + ")"));
        }
        return nullptr;
    }

    bool ReadRun(Node run) {
        const std::string runId = Attribute(run, "id").value_or("");
        const std::string runName = "run \"" + XmlSafe(runId) + "\"";
        Node format = Child(run, "pcrFormat");
        // The low bound of -1 lets a free format (rows below 1) reach its own message instead of
        // "no readable pcrFormat".
        auto rows = Integer(ChildText(format, "rows").value_or(""), -1, 100000);
        auto columns = Integer(ChildText(format, "columns").value_or(""), 1, 100000);
        if (!format || !rows || !columns) return Refuse(runName + " has no readable pcrFormat (rows and columns)");
        if (*rows < 1)
            return Refuse(runName + " has a free format (rows " + std::to_string(*rows) +
                          "): its reactions have no places on a plate");
        int wells = m_options.plate;
        const bool fits96 = *rows <= 8 && *columns <= 12, fits384 = *rows <= 16 && *columns <= 24;
        // With no plate asked for, the run gets 96 wells when it fits and 384 otherwise; the fit
        // is then checked either way.
        if (wells == 0) wells = fits96 ? 96 : 384;
        const std::string format_ = std::to_string(*rows) + " rows by " + std::to_string(*columns) + " columns";
        if ((wells != 96 && wells != 384) || (wells == 96 && !fits96) || (wells == 384 && !fits384))
            return Refuse(runName + ": its format (" + format_ + ") does not fit a " +
                          std::to_string(wells == 96 ? 96 : 384) + "-well plate");
        m_setup.rows = wells == 96 ? 8 : 16;
        m_setup.columns = wells == 96 ? 12 : 24;
        if (auto description = ChildText(run, "description")) m_setup.thermalProgram = Local(*description);
        // A run is the reading of one plate, named by its barcode as the
        // export names it: the id is the plate's barcode.
        const std::string barcode = Local(Trimmed(runId));
        // Limited by the header's barcode array; a longer id gives a remark and the plate gets no
        // barcode.
        if (barcode.size() <= sizeof(PlateHeader::barcode))
            m_setup.barcode = barcode;
        else
            m_remarks.push_back(runName + ": its id is longer than a barcode (31 bytes): the plate has no barcode");

        std::set<long> seen;
        std::set<std::string> undefinedSamples, undefinedTargets;
        std::vector<std::string> usedTargets;  // targets the data name that the file does not define
        for (Node react : Children(run, "react")) {
            const std::string idText = Attribute(react, "id").value_or("");
            // React ids count the places in row order from 1; with 12 columns, id 14 becomes row
            // 1, column 1.
            auto id = Integer(idText, 1, *rows * *columns);
            if (!id)
                return Refuse(runName + ": react \"" + XmlSafe(idText) + "\" is not one of its " +
                              std::to_string(*rows * *columns) + " places");
            if (!seen.insert(*id).second) return Refuse(runName + ": react " + idText + " is given twice");
            WellRecord well;
            well.row = static_cast<uint16_t>((*id - 1) / *columns);
            well.column = static_cast<uint16_t>((*id - 1) % *columns);
            well.inUse = 1;
            const std::string sampleId = Attribute(Child(react, "sample"), "id").value_or("");
            auto sample = m_samples.find(sampleId);
            // Each undefined sample is remarked on once, and its id becomes the well's name.
            if (sample == m_samples.end() && !sampleId.empty() && undefinedSamples.insert(sampleId).second)
                m_remarks.push_back("sample \"" + XmlSafe(sampleId) + "\" of " + runName +
                                    " is not defined: taken as a name");
            SampleInfo none;
            none.name = sampleId;
            const SampleInfo& info = sample != m_samples.end() ? sample->second : none;
            well.name = Local(info.name);
            std::set<std::string> named;
            for (Node data : Children(react, "data")) {
                const std::string target = Attribute(Child(data, "tar"), "id").value_or("");
                // A target named twice in one react is kept once, with a remark.
                if (!named.insert(target).second) {
                    m_remarks.push_back(runName + ": react " + idText + " names target \"" + XmlSafe(target) +
                                        "\" twice: the repeat is left out");
                    continue;
                }
                if (!m_targetOf.count(target)) {
                    // Each undefined target is remarked on once and remembered, so that it still
                    // becomes a detector below.
                    if (undefinedTargets.insert(target).second) {
                        m_remarks.push_back("target \"" + XmlSafe(target) + "\" of " + runName +
                                            " is not defined: its detector has no reporter");
                        usedTargets.push_back(target);
                    }
                }
                auto [word, quantity] = info.TaskFor(target);
                DetectorTaskRecord task;
                // The target id, converted, becomes the detector name.
                task.detector = Local(target);
                task.task = Local(word);
                task.quantity = quantity;
                task.use = 1;
                well.tasks.push_back(task);
            }
            m_setup.wells.push_back(well);
        }

        // Undefined targets follow the defined ones, in the order they were first named.
        for (const std::string& id : usedTargets) {
            Target t;
            t.id = id;
            m_targets.push_back(t);
        }
        std::vector<std::string> refs;
        for (const Target& t : m_targets) {
            // A target whose converted id is empty gives no detector.
            if (Local(t.id).empty()) continue;
            DetectorRecord d;
            d.name = Local(t.id);
            d.reporter = Local(t.dye);
            d.description = Local(t.description);
            m_setup.detectors.push_back(d);
            if (t.ref) refs.push_back(t.id);
        }
        // The empty list marks every detector as uncoloured, so each one gets a default colour.
        GiveDefaultColors(m_setup.detectors, {});  // RDML gives targets no colour
        // The first reference target, in detector order, becomes the endogenous control; any
        // others are only listed in a remark.
        if (!refs.empty()) m_setup.endogenousControl = Local(refs.front());
        if (refs.size() > 1) {
            std::string others;
            for (size_t i = 1; i < refs.size(); ++i) others += (i > 1 ? ", \"" : "\"") + XmlSafe(refs[i]) + "\"";
            m_remarks.push_back("the targets " + others + " are references too: the document names \"" +
                                XmlSafe(refs.front()) + "\" as its endogenous control");
        }
        return true;
    }

    const RdmlReadOptions& m_options;
    ExchangeResult m_result;
    PlateSetup m_setup;
    std::vector<std::string> m_remarks;
    std::set<std::string> m_told;
    std::set<std::string> m_unnamedDyes;
    std::map<std::string, SampleInfo> m_samples;
    std::vector<Target> m_targets;
    std::map<std::string, size_t> m_targetOf;
};

}  // namespace

ExchangeResult SetupFromRdmlXml(const std::string& xml, const RdmlReadOptions& options, PlateSetup* setup) {
    ExchangeResult result;
    auto fail = [&](const std::string& words) {
        result.ok = false;
        result.failure = words;
        return result;
    };
    std::string failure;
    XmlDocument doc = ParseRdmlXml(xml, &failure);
    if (!doc) return fail(failure);
    RdmlReader reader(options);
    // The root may be of any kind; Read refuses anything that is not an <rdml> element.
    return reader.Read(xmlDocGetRootElement(doc.get()), setup);
}

}  // namespace dz::exchange

ExchangeResult ReadRdmlBytes(const std::string& bytes, const RdmlReadOptions& options, PlateSetup* setup) {
    using namespace dz::exchange;
    std::string xml, why;
    // Unzip failures come back as plain failures, without a path.
    if (!RdmlXmlOfBytes(bytes, &xml, &why)) {
        ExchangeResult result;
        result.ok = false;
        result.failure = why;
        return result;
    }
    return SetupFromRdmlXml(xml, options, setup);
}

ExchangeResult ReadRdml(const std::string& path, const RdmlReadOptions& options, PlateSetup* setup) {
    ExchangeResult result;
    std::string bytes;
    if (!dz::exchange::ReadFileBytes(path, dz::exchange::kRdmlFileLimit, "an RDML file", &bytes, &result))
        return result;
    result = ReadRdmlBytes(bytes, options, setup);
    // The path is attached only on failure.
    if (!result.ok) result.path = path;
    return result;
}
