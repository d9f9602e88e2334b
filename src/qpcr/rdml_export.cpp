// The analysis of a plate document's curves as the data of its RDML
// export's reacts.
#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <tuple>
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

// The data of the analysed amplification curves; the wells that have no
// plate place go to placeless.
void AddAmplification(const QpcrResult& result, std::vector<RdmlReactData>* data, std::vector<std::string>* placeless) {
    std::map<std::pair<std::string, std::string>, double> efficiencyOf;
    for (const QpcrTarget& t : result.targets)
        if (t.meanEfficiency) efficiencyOf.emplace(std::make_pair(t.run, t.target), *t.meanEfficiency);

    for (const QpcrWell& w : result.wells) {
        RdmlReactData d;
        if (!PlaceOf(w.well, &d.row, &d.column)) {
            placeless->push_back(w.well);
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
        data->push_back(std::move(d));
    }
}

}  // namespace

std::vector<RdmlReactData> QpcrRdmlData(const QpcrResult& result, std::vector<std::string>* remarks) {
    return QpcrRdmlData(&result, nullptr, remarks);
}

std::vector<RdmlReactData> QpcrRdmlData(const QpcrResult* analysed, const QpcrMeltResult* melt,
                                        std::vector<std::string>* remarks) {
    std::vector<RdmlReactData> data;
    std::vector<std::string> placeless;
    if (analysed && analysed->ok) AddAmplification(*analysed, &data, &placeless);
    if (melt && melt->ok) {
        // The melt curve joins the data of its well and target.
        std::map<std::tuple<int, int, std::string>, size_t> dataOf;
        for (size_t i = 0; i < data.size(); ++i)
            dataOf.emplace(std::make_tuple(data[i].row, data[i].column, data[i].detector), i);
        std::vector<std::string> meltPlaceless;
        std::set<size_t> melted;
        for (const QpcrMeltWell& w : melt->wells) {
            int row = 0, column = 0;
            if (!PlaceOf(w.well, &row, &column)) {
                meltPlaceless.push_back(w.well);
                continue;
            }
            auto [at, added] = dataOf.emplace(std::make_tuple(row, column, w.target), data.size());
            if (added) {
                RdmlReactData d;
                d.row = row;
                d.column = column;
                d.detector = w.target;
                data.push_back(std::move(d));
            }
            // A second melt of one well and target: the first stays.
            if (!melted.insert(at->second).second) continue;
            RdmlReactData& d = data[at->second];
            if (!w.peaks.empty()) d.meltTemp = w.peaks.front().tm;
            const size_t points = std::min(w.temperatures.size(), w.fluor.size());
            d.melt.reserve(points);
            for (size_t i = 0; i < points; ++i) d.melt.push_back({w.temperatures[i], w.fluor[i]});
        }
        // A well named in both lists is told once.
        for (const std::string& well : meltPlaceless)
            if (std::find(placeless.begin(), placeless.end(), well) == placeless.end()) placeless.push_back(well);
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
