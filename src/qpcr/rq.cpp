// Relative quantification: per sample and target, the target's mean Cq
// against its reference targets' and a calibrator sample's, each assay
// corrected by its own efficiency.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "analysis_rules.h"
#include "dorovodoz/qpcr/qpcr.h"
#include "rq_rules.h"

namespace {

using dz::qpcr::CqGroup;
using dz::qpcr::RqTerm;

// Negative controls are not quantified: no product is their expected result.
bool IsNegativeControl(const std::string& type) {
    return type == "ntc" || type == "nac" || type == "ntp" || type == "nrt";
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ",") + n;
    return text;
}

// What the wells say of one sample and target.
struct Group {
    std::vector<double> cqs;  // of the wells fit to use
    int wells = 0;            // every well, whether it has a Cq or not
};

}  // namespace

QpcrRqResult RelativeQuantities(const QpcrData& data, const QpcrResult& result, const QpcrRqOptions& options) {
    QpcrRqResult rq;
    if (!result.ok) {
        rq.failure = result.failure.empty() ? "the curves were not analysed" : result.failure;
        return rq;
    }
    rq.ok = true;
    rq.references = options.references.empty() ? data.referenceTargets : options.references;
    rq.calibrator = options.calibrator.empty() ? data.calibrator : options.calibrator;

    // The groups by sample and target, across runs, in order of first
    // appearance; the wells whose results are unfit, and those the source
    // excluded, count as wells without a Cq.
    std::map<std::pair<std::string, std::string>, Group> groups;
    std::vector<std::pair<std::string, std::string>> order;
    std::set<std::string> targets, samples;
    for (const QpcrWell& w : result.wells) {
        if (w.sample.empty() || IsNegativeControl(w.sampleType)) continue;
        const auto key = std::make_pair(w.sample, w.target);
        auto [at, added] = groups.try_emplace(key);
        if (added) order.push_back(key);
        Group& g = at->second;
        ++g.wells;
        const bool excluded = w.curve < data.curves.size() && !data.curves[w.curve].excluded.empty();
        if (w.cq && !excluded && !(w.flags & dz::qpcr::kUnfitFlags)) g.cqs.push_back(*w.cq);
        targets.insert(w.target);
        samples.insert(w.sample);
    }

    // Each target's efficiency: the given one, else the mean of its runs'
    // mean efficiencies weighted by their amplified wells.
    std::map<std::string, std::pair<double, double>> sums;  // target: weighted sum, weight
    for (const QpcrTarget& t : result.targets)
        if (t.meanEfficiency) {
            const double weight = std::max(t.amplified, 1);
            sums[t.target].first += *t.meanEfficiency * weight;
            sums[t.target].second += weight;
        }
    auto efficiencyOf = [&](const std::string& target) -> std::optional<double> {
        if (options.efficiency) return options.efficiency;
        auto s = sums.find(target);
        if (s == sums.end() || !(s->second.second > 0)) return std::nullopt;
        return s->second.first / s->second.second;
    };

    if (rq.references.empty()) rq.notes.push_back("no reference target is named: no relative quantity can be given");
    for (const std::string& r : rq.references)
        if (!targets.count(r)) rq.notes.push_back("the reference target \"" + r + "\" is in no well");
    if (rq.calibrator.empty())
        rq.notes.push_back("no calibrator sample is named: no relative quantity can be given");
    else if (!samples.count(rq.calibrator))
        rq.notes.push_back("the calibrator sample \"" + rq.calibrator + "\" is in no well");

    const std::string referenceText = Joined(rq.references);
    auto isReference = [&](const std::string& target) {
        return std::find(rq.references.begin(), rq.references.end(), target) != rq.references.end();
    };
    auto groupOf = [&](const std::string& sample, const std::string& target) -> const Group* {
        auto g = groups.find({sample, target});
        return g == groups.end() ? nullptr : &g->second;
    };

    for (const auto& [sample, target] : order) {
        if (isReference(target)) continue;
        QpcrRqRow row;
        row.sample = sample;
        row.target = target;
        row.reference = referenceText;
        row.calibrator = rq.calibrator;
        row.efficiency = efficiencyOf(target);
        const Group& own = groups.at({sample, target});
        row.replicates = static_cast<int>(own.cqs.size());
        if (own.cqs.empty()) row.flags |= kRqNoCq;
        if (!row.efficiency) row.flags |= kRqNoEfficiency;

        // The references in the sample and in the calibrator.
        std::vector<RqTerm> references;
        bool referencesComplete = !rq.references.empty();
        if (rq.references.empty()) row.flags |= kRqNoReference;
        for (const std::string& r : rq.references) {
            const Group* inSample = groupOf(sample, r);
            if (!inSample) {
                row.flags |= kRqNoReference;
                referencesComplete = false;
                continue;
            }
            if (inSample->cqs.empty()) {
                row.flags |= kRqReferenceUndetermined;
                referencesComplete = false;
                continue;
            }
            RqTerm term;
            term.sample = dz::qpcr::Summarise(inSample->cqs);
            if (const Group* inCalibrator = groupOf(rq.calibrator, r); inCalibrator && !inCalibrator->cqs.empty())
                term.calibrator = dz::qpcr::Summarise(inCalibrator->cqs);
            const std::optional<double> e = efficiencyOf(r);
            if (!e) row.flags |= kRqNoEfficiency;
            term.efficiency = e.value_or(2);
            references.push_back(term);
        }

        // ΔCq needs the target and every reference in the sample.
        RqTerm own_term;
        own_term.sample = dz::qpcr::Summarise(own.cqs);
        own_term.efficiency = row.efficiency.value_or(2);
        if (!own.cqs.empty() && referencesComplete) {
            double referenceMean = 0;
            for (const RqTerm& t : references) referenceMean += t.sample.mean / static_cast<double>(references.size());
            row.dcq = own_term.sample.mean - referenceMean;
        }

        // The calibrator must hold the target and every reference with a Cq.
        const Group* calibratorOwn = rq.calibrator.empty() ? nullptr : groupOf(rq.calibrator, target);
        bool calibratorComplete = calibratorOwn && !calibratorOwn->cqs.empty();
        for (const std::string& r : rq.references) {
            const Group* g = rq.calibrator.empty() ? nullptr : groupOf(rq.calibrator, r);
            if (!g || g->cqs.empty()) calibratorComplete = false;
        }
        if (!calibratorComplete) row.flags |= kRqNoCalibrator;
        if (calibratorComplete) own_term.calibrator = dz::qpcr::Summarise(calibratorOwn->cqs);

        if (row.dcq && calibratorComplete) {
            const dz::qpcr::Rq q = dz::qpcr::RelativeQuantity(own_term, references, sample == rq.calibrator);
            row.ddcq = q.ddcq;
            if (!(row.flags & kRqNoEfficiency)) {
                row.rq = q.rq;
                row.rqLow = q.low;
                row.rqHigh = q.high;
            }
        }
        if (row.flags) row.rq = row.rqLow = row.rqHigh = std::nullopt;
        rq.rows.push_back(std::move(row));
    }
    return rq;
}
