// The analysis of a plate document's curves as the data of its RDML
// export's reacts.
#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "analysis_rules.h"
#include "dorovodoz/exchange/rdml.h"
#include "dorovodoz/qpcr/qpcr.h"

namespace {

// Whether a sample of this type must amplify: a standard or a positive
// control that does not is a failed reaction, to be left out. For negative
// controls (ntc, nac, ntp, nrt) no amplification is the expected result,
// and for unknowns it is a result too (the target is absent): those wells
// keep it as a note, so that a clean NTC and an undetected target stay in
// the user's evaluation. no_plateau (a late curve) and efficiency_outlier
// (left out of the target's mean efficiency) leave the Cq standing: notes.
bool MustAmplify(const std::string& sampleType) {
    std::string type = sampleType;
    for (char& c : type)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // RDML's words, and the plate tasks of positive controls kept as words.
    return type == "std" || type == "pos" || type == "positive control" || type == "ipc";
}

// The words of flags as RDML separates reasons: with ';'.
std::string ReasonWords(unsigned flags) {
    std::string words = QpcrFlagWords(flags);
    std::replace(words.begin(), words.end(), ',', ';');
    return words;
}

// The place of an "A1"-style label (rows A..Z, AA..., columns from 1), as
// the curves name wells; false for anything else.
bool PlaceOf(const std::string& label, int* row, int* column) {
    constexpr int kMost = 1 << 16;
    size_t i = 0;
    int r = 0, c = 0;
    for (; i < label.size() && label[i] >= 'A' && label[i] <= 'Z'; ++i) {
        r = r * 26 + (label[i] - 'A' + 1);
        if (r > kMost) return false;
    }
    if (i == 0 || i == label.size() || label[i] == '0') return false;
    for (; i < label.size(); ++i) {
        if (label[i] < '0' || label[i] > '9') return false;
        c = c * 10 + (label[i] - '0');
        if (c > kMost) return false;
    }
    *row = r - 1;
    *column = c - 1;
    return true;
}

}  // namespace

std::vector<RdmlReactData> QpcrRdmlData(const QpcrResult& result, std::vector<std::string>* remarks) {
    std::vector<RdmlReactData> data;
    if (!result.ok) return data;
    std::map<std::pair<std::string, std::string>, double> efficiencyOf;
    for (const QpcrTarget& t : result.targets)
        if (t.meanEfficiency) efficiencyOf.emplace(std::make_pair(t.run, t.target), *t.meanEfficiency);

    std::vector<std::string> placeless;
    for (const QpcrWell& w : result.wells) {
        RdmlReactData d;
        if (!PlaceOf(w.well, &d.row, &d.column)) {
            placeless.push_back(w.well);
            continue;
        }
        d.detector = w.target;
        const size_t points = std::min(w.cycles.size(), w.fluor.size());
        d.points.reserve(points);
        for (size_t i = 0; i < points; ++i) d.points.push_back({w.cycles[i], w.fluor[i]});
        d.cq = w.cq;
        d.n0 = w.n0;
        if (auto e = efficiencyOf.find({w.run, w.target}); e != efficiencyOf.end()) d.ampEff = e->second;
        unsigned excluding = dz::qpcr::kUnfitFlags;
        if (MustAmplify(w.sampleType)) excluding |= kQpcrNoAmplification;
        d.excluded = ReasonWords(w.flags & excluding);
        d.note = ReasonWords(w.flags & ~excluding);
        data.push_back(std::move(d));
    }
    if (remarks && !placeless.empty()) {
        std::string text = std::to_string(placeless.size()) +
                           (placeless.size() > 1 ? " curves have no plate place and are not written in RDML:"
                                                 : " curve has no plate place and is not written in RDML:");
        for (size_t i = 0; i < placeless.size() && i < 5; ++i) text += (i ? ", \"" : " \"") + placeless[i] + "\"";
        if (placeless.size() > 5) text += " and " + std::to_string(placeless.size() - 5) + " more";
        remarks->push_back(text);
    }
    return data;
}
