// The genotype calls of every marker, each marker's wells called by the
// rules of genotype_rules.h, and the stored calls compared with them.
#include <string>
#include <vector>

#include "dorovodoz/qpcr/qpcr.h"
#include "genotype_rules.h"
#include "table_cells.h"

namespace {

// The flags the reading sets; the calling sets the others anew.
constexpr unsigned kReadFlags = kGenotypeNoPreRead | kGenotypePoorFit | kGenotypeSaturated | kGenotypeSingleDetector;

}  // namespace

// Spells a call with the marker's allele names so that a stored call and a computed call can be
// compared as text. An empty allele name falls back to X or Y. storedCode is read only for Other,
// so code 9 gives "code 9".
std::string QpcrGenotypeCallWords(QpcrGenotypeCall call, const QpcrGenotypeMarker& marker, int storedCode) {
    const std::string x = marker.alleleX.empty() ? "X" : marker.alleleX;
    const std::string y = marker.alleleY.empty() ? "Y" : marker.alleleY;
    switch (call) {
        case QpcrGenotypeCall::None: return "";
        case QpcrGenotypeCall::XX: return x + "/" + x;
        case QpcrGenotypeCall::XY: return x + "/" + y;
        case QpcrGenotypeCall::YY: return y + "/" + y;
        case QpcrGenotypeCall::Undetermined: return "undetermined";
        case QpcrGenotypeCall::NoAmplification: return "no_amplification";
        case QpcrGenotypeCall::Ntc: return "ntc";
        case QpcrGenotypeCall::Other: return "code " + std::to_string(storedCode);
    }
    // Reached only by a value outside the named calls.
    return "";
}

// Works on result.data, a copy of data, so the caller's data is left unchanged. The two checks
// return before ok is set.
QpcrGenotypeResult CallGenotypes(const QpcrGenotypeData& data, const QpcrGenotypeOptions& options) {
    namespace g = dz::qpcr::genotype;
    QpcrGenotypeResult result;
    result.data = data;
    // Written as a negated range test so that a NaN confidence also fails.
    if (!(options.minConfidence >= 0 && options.minConfidence <= 1)) {
        result.failure =
            "the minimum confidence " + dz::qpcr::Significant(options.minConfidence, 6) + " is not between 0 and 1";
        return result;
    }
    if (data.markers.empty()) {
        result.failure = "no markers: not an allelic discrimination plate";
        return result;
    }
    result.ok = true;
    result.notes = data.notes;
    std::vector<QpcrGenotypeMarker>& markers = result.data.markers;
    std::vector<QpcrGenotypeWell>& wells = result.data.wells;

    // The wells of each marker; a well naming no marker of the data is
    // left undetermined.
    std::vector<std::vector<size_t>> wellsOf(markers.size());
    int strays = 0;
    for (size_t i = 0; i < wells.size(); ++i) {
        QpcrGenotypeWell& w = wells[i];
        // Only the flags set while reading survive. Flags from an earlier calling, such as
        // kGenotypeDisagrees, are cleared, so calling the same data twice gives the same flags.
        w.flags &= kReadFlags;
        w.call = QpcrGenotypeCall::Undetermined;
        w.confidence.reset();
        // marker is an index into markers. A stray well stays Undetermined and is in no marker's
        // counts.
        if (w.marker < markers.size())
            wellsOf[w.marker].push_back(i);
        else
            ++strays;
    }
    if (strays > 0)
        result.notes.push_back(std::to_string(strays) + (strays == 1 ? " well names" : " wells name") +
                               " a marker the data do not hold: not called");

    for (size_t m = 0; m < markers.size(); ++m) {
        QpcrGenotypeMarker& marker = markers[m];
        // The counts and the origin are reset so that a result fed back in does not add onto old
        // totals.
        marker.originX = marker.originY = marker.noise = 0;
        marker.wells = marker.xx = marker.xy = marker.yy = 0;
        marker.undetermined = marker.noAmplification = marker.ntc = 0;
        const std::string name = "marker " + (marker.name.empty() ? std::to_string(m + 1) : marker.name);
        // A marker that failed while reading is not called, and every well it has is counted as
        // undetermined.
        if (!marker.failure.empty()) {
            result.notes.push_back(name + " is not called: " + marker.failure);
            marker.wells = marker.undetermined = static_cast<int>(wellsOf[m].size());
            continue;
        }
        std::vector<g::Point> points;
        bool differences = true, controls = false;
        for (size_t i : wellsOf[m]) {
            const QpcrGenotypeWell& w = wells[i];
            g::Point p;
            // A single-detector well keeps an empty point, so the rules treat it as unread and
            // give it no signal-based call.
            if (!(w.flags & kGenotypeSingleDetector)) {
                p.x = w.x;
                p.y = w.y;
            }
            p.ntc = w.sampleType == "ntc";
            // Only an NTC with both signals counts as a control; these are the NTCs the origin can
            // be taken from.
            controls = controls || (p.ntc && p.x && p.y);
            // One well without a pre-read is enough to treat the whole marker as post-read only.
            // That sends the origin search to the wells nearest (0, 0).
            if (w.flags & kGenotypeNoPreRead) differences = false;
            points.push_back(p);
        }
        const g::MarkerCalls calls = g::CallMarker(points, differences, options.minConfidence);
        marker.originX = calls.origin.x;
        marker.originY = calls.origin.y;
        marker.noise = calls.origin.noise;
        if (!controls && !points.empty())
            result.notes.push_back(
                name + " has no NTC wells: its origin is " +
                (differences ? "(0, 0), the pre-read's" : "estimated from the wells nearest (0, 0)") +
                ", and its noise level is the floor");
        // calls.calls follows the order of points, which is the order of wellsOf[m], so index j
        // pairs each call with its well.
        for (size_t j = 0; j < wellsOf[m].size(); ++j) {
            QpcrGenotypeWell& w = wells[wellsOf[m][j]];
            const g::PointCall& c = calls.calls[j];
            w.call = c.call;
            w.confidence = c.confidence;
            w.flags |= c.flags;
            // The comparison is by words, so the stored and computed forms of the same genotype
            // agree however they are coded. Wells with no stored call are never flagged.
            if (w.storedCall != QpcrGenotypeCall::None &&
                QpcrGenotypeCallWords(w.storedCall, marker, w.storedCode) != QpcrGenotypeCallWords(w.call, marker))
                w.flags |= kGenotypeDisagrees;
            ++marker.wells;
            switch (w.call) {
                case QpcrGenotypeCall::XX: ++marker.xx; break;
                case QpcrGenotypeCall::XY: ++marker.xy; break;
                case QpcrGenotypeCall::YY: ++marker.yy; break;
                case QpcrGenotypeCall::NoAmplification: ++marker.noAmplification; break;
                case QpcrGenotypeCall::Ntc: ++marker.ntc; break;
                // Undetermined and any other call land here, so wells always equals xx + xy + yy +
                // noAmplification + ntc + undetermined for a called marker.
                default: ++marker.undetermined; break;
            }
        }
    }
    return result;
}
