// The end-point reads of an allelic discrimination plate: the pre-read and
// the post-read multicomponented as the amplification readings are, each
// marker's two detectors and their reporters, the wells that take part in
// a marker with their two signals, and the calls stored with the document.
// docs/qpcr.md ("Allelic discrimination") says how each part is read.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "dorovodoz/qpcr/qpcr.h"
#include "plate_source.h"

namespace {

using namespace dz::qpcr;

// A byte flag of the global settings ("PRER", "POSR"): its value, 0 when the
// settings or the flag are missing.
int GlobalFlag(const QDX2FileManager& doc, const char* tag) {
    // A missing settings list, or a child of another item type, gives 0, which callers treat as
    // not set.
    const auto* settings = dynamic_cast<const ItemList*>(doc.FindItem("GLBL"));
    const auto* flag = settings ? dynamic_cast<const ByteItem*>(settings->FindChild(tag)) : nullptr;
    return flag ? flag->GetValue() : 0;
}

// The stored call codes: 0 undetermined, 1 X/X, 2 Y/Y, 3 X/Y, 4 ntc,
// 5 no_amplification; any other is a code this library does not know.
QpcrGenotypeCall StoredCall(int code) {
    // Indexed by stored code. The order (XX, then YY, then XY) follows the code list above, not
    // the enum's order.
    static const QpcrGenotypeCall kCalls[] = {QpcrGenotypeCall::Undetermined, QpcrGenotypeCall::XX,
                                              QpcrGenotypeCall::YY,           QpcrGenotypeCall::XY,
                                              QpcrGenotypeCall::Ntc,          QpcrGenotypeCall::NoAmplification};
    // A negative code or one of 6 and above, for example 7, becomes Other. The caller keeps the
    // raw code in storedCode so it can still be shown.
    return code >= 0 && code < 6 ? kCalls[code] : QpcrGenotypeCall::Other;
}

// One slot of a stored call ("ADCe"): a marker's call in a well.
struct StoredSlot {
    int code = 0;
    // Empty when the slot holds no confidence or holds one outside 0 to 1.
    std::optional<double> confidence;
};

template <class Item>
const Item* ChildOf(const ItemList& list, const char* tag) {
    return dynamic_cast<const Item*>(list.FindChild(tag));
}

// The stored calls by well (row, column) and marker name, with notes on
// what cannot be used.
struct StoredCalls {
    // Keyed by (row, column, marker name), so matching to rows is by marker name, not by marker
    // index.
    std::map<std::tuple<int, int, std::string>, StoredSlot> slots;
    int repeated = 0, badConfidence = 0, unplaced = 0;
};

StoredCalls ReadStoredCalls(const QDX2FileManager& doc) {
    StoredCalls out;
    const auto* plate = dynamic_cast<const ItemList*>(doc.FindItem("ADPl"));
    if (!plate) return out;
    // Only children tagged ADCe are read as cells; any other child is skipped without a note.
    for (POSITION pos = plate->Children().GetHeadPosition(); pos;) {
        const auto* cell = dynamic_cast<const ItemList*>(static_cast<const PlateItem*>(plate->Children().GetNext(pos)));
        if (!cell || !cell->HasTag("ADCe")) continue;
        const auto* row = ChildOf<ShortItem>(*cell, "ADRw");
        const auto* column = ChildOf<ShortItem>(*cell, "ADCl");
        if (!row || !column) {
            ++out.unplaced;
            continue;
        }
        // Each cell holds up to two slots, and each slot has its own marker, code and confidence
        // tags.
        static const char* const kSlots[2][3] = {{"ADM1", "Typ1", "Cfd1"}, {"ADM2", "Typ2", "Cfd2"}};
        for (const auto& tags : kSlots) {
            const auto* marker = ChildOf<CellStringItem>(*cell, tags[0]);
            const std::string name = marker ? StoredText(marker->Data()) : std::string();
            if (name.empty()) continue;  // the slot is not used
            const auto* type = ChildOf<ShortItem>(*cell, tags[1]);
            const auto* confidence = ChildOf<FloatItem>(*cell, tags[2]);
            StoredSlot slot;
            // A missing code reads as 0, which StoredCall maps to undetermined.
            slot.code = type ? type->GetValue() : 0;
            if (confidence) {
                const double c = confidence->GetValue();
                if (c >= 0 && c <= 1)
                    slot.confidence = c;
                else
                    ++out.badConfidence;
            }
            // emplace keeps the first slot for a key; a later slot with the same key is only
            // counted.
            if (!out.slots.emplace(std::make_tuple(row->GetValue(), column->GetValue(), name), slot).second)
                ++out.repeated;
        }
    }
    return out;
}

std::string Count(int n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

// A marker's detectors and their reporters' places in the dye matrix, or
// the marker's failure in words.
struct MarkerDyes {
    // Stays -1 until ResolveMarker finds the reporter among the matrix dyes; the caller reads
    // these only for markers with no failure.
    int dyeX = -1, dyeY = -1;
};

// Checks allele X and then allele Y, and stops at the first problem. It fills the marker's
// reporter names and the dyes' matrix indices along the way, so a failed marker may hold partial
// values. The empty string means the marker is usable.
std::string ResolveMarker(QpcrGenotypeMarker& marker, const std::vector<DetectorRecord>& detectors,
                          const DyeMatrix& matrix, MarkerDyes* dyes) {
    if (marker.alleleX.empty()) return "the marker names no allele X (ALLX)";
    if (marker.alleleY.empty()) return "the marker names no allele Y (ALLY)";
    if (marker.alleleX == marker.alleleY) return "both alleles are named " + marker.alleleX;
    const std::string* names[2] = {&marker.alleleX, &marker.alleleY};
    std::string* reporters[2] = {&marker.dyeX, &marker.dyeY};
    int* indices[2] = {&dyes->dyeX, &dyes->dyeY};
    for (int a = 0; a < 2; ++a) {
        const std::string& name = *names[a];
        const std::string which = a == 0 ? " (allele X)" : " (allele Y)";
        // When several detectors share a name, the first is used.
        auto found = std::find_if(detectors.begin(), detectors.end(),
                                  [&](const DetectorRecord& d) { return StoredText(d.name.str()) == name; });
        if (found == detectors.end()) return "no detector (DETL) is named " + name + which;
        *reporters[a] = StoredText(found->reporter.str());
        if (reporters[a]->empty()) return "the detector " + name + which + " has no reporter dye";
        // If more than one matrix dye matches, the last match wins.
        for (size_t d = 0; d < matrix.dyes.size(); ++d)
            if (SameDye(matrix.dyes[d], *reporters[a])) *indices[a] = static_cast<int>(d);
        if (*indices[a] < 0)
            return "the reporter " + *reporters[a] + " of the detector " + name + which +
                   " has no pure-dye spectrum (PDYE)";
        // The signals are divided by the passive reference, so a passive reporter would always
        // give a ratio of 1.
        if (*indices[a] == matrix.passive)
            return "the reporter " + *reporters[a] + " of the detector " + name + which + " is the passive reference";
    }
    // Checked after both alleles resolve. For example, two detectors that both report the same dye
    // get one index and cannot separate the alleles.
    if (dyes->dyeX == dyes->dyeY)
        return "the detectors " + marker.alleleX + " and " + marker.alleleY + " share the reporter " + marker.dyeX +
               ": the alleles cannot be told apart";
    return "";
}

}  // namespace

// Reads the genotype inputs of an open document. A failing check returns -1 and writes the reason
// to failure when one is given. The name only becomes the run identity through RunId.
int ReadPlateGenotypes(const QDX2FileManager& doc, const std::string& name, QpcrGenotypeData* data,
                       std::string* failure) {
    std::string why;
    auto fail = [&](const std::string& words) {
        if (failure) *failure = words;
        return -1;
    };
    // *data is cleared before any later check, so every later failure leaves it as an empty
    // QpcrGenotypeData.
    if (!data) return fail("no place for the genotype reads");
    *data = QpcrGenotypeData();

    std::vector<MarkerRecord> records;
    doc.GetMarkers(&records);  // none without a "MRKL" item
    if (records.empty()) return fail("no markers: not an allelic discrimination plate");
    // Without POSR set to 1, no reading can be taken as the post-read, so the plate is refused.
    if (GlobalFlag(doc, "POSR") != 1)
        return fail(
            "no post-read: the global settings (GLBL) do not set POSR to 1, so no reading is an end-point read");
    PlateSetup setup;
    if (ReadPlateSetup(doc, &setup, &why, false) != 0) return fail(why);
    const RawDataItem* raw = FindReadings(doc);
    if (!raw) return fail("no raw readings: a template");
    std::vector<int> wellOf;
    if (ReadPositions(*raw, setup, &wellOf, &why) != 0) return fail(why);

    // The post-read is the last reading; the pre-read the first, when the
    // settings say there is one and another reading follows it.
    const int readings = raw->GetReadingCount();
    // With PRER 1 and 40 readings, readings 0 and 39 are chosen. With PRER 1 and a single reading,
    // reading 0 alone is chosen, as the post-read.
    const bool preRead = GlobalFlag(doc, "PRER") == 1 && readings >= 2;
    std::vector<int> chosen;
    if (preRead) chosen.push_back(0);
    chosen.push_back(readings - 1);
    std::vector<RawDataItem::Block> blocks;
    for (int r : chosen) {
        raw->GetReading(r, &blocks);
        // Every chosen reading must hold one block per position, matching the wellOf map that
        // SolveReadings is given.
        if (blocks.size() != wellOf.size())
            return fail("raw reading " + std::to_string(r + 1) + " holds " + std::to_string(blocks.size()) +
                        " positions of " + std::to_string(wellOf.size()));
    }
    Calibration calibration;
    if (ReadCalibration(doc, setup, false, &calibration, &why) != 0) return fail(why);
    Solved solved;
    const size_t wells = static_cast<size_t>(setup.wells);
    SolveReadings(*raw, chosen, wellOf, wells, calibration, false, &solved);

    QpcrGenotypeData out;
    out.run = RunId(doc, name);
    const DyeMatrix& matrix = calibration.matrix;
    const std::string passiveName = PassiveReferenceName(doc);
    if (matrix.passive < 0)
        out.notes.push_back(passiveName.empty()
                                ? "no passive reference is named: the signals are the reporters' amounts"
                                : "the passive reference " + passiveName +
                                      " has no pure-dye spectrum: the signals are the reporters' amounts");
    if (!preRead)
        out.notes.push_back(GlobalFlag(doc, "PRER") == 1
                                ? "the raw readings hold one reading: it is the post-read, and there is no pre-read"
                                : "no pre-read (PRER is not 1): the signals are the post-read alone");

    std::vector<DetectorRecord> detectors;
    doc.GetDetectors(&detectors);
    // dyes is indexed like records and out.markers, so dyes[m] belongs to marker m.
    std::vector<MarkerDyes> dyes(records.size());
    for (size_t m = 0; m < records.size(); ++m) {
        QpcrGenotypeMarker marker;
        marker.name = StoredText(records[m].name.str());
        marker.alleleX = StoredText(records[m].alleleX.str());
        marker.alleleY = StoredText(records[m].alleleY.str());
        // A failed marker is still added with its failure, so marker indices stay aligned with
        // dyes and records.
        marker.failure = ResolveMarker(marker, detectors, matrix, &dyes[m]);
        out.markers.push_back(marker);
    }

    // A dye's amount in a well at a chosen reading, over the passive
    // reference's when there is one; not a number when that is not above 0.
    const size_t count = chosen.size(), dyeCount = matrix.dyes.size();
    auto relative = [&](size_t well, size_t k, int dye) {
        // amounts holds, for each well, one row of dyeCount values per chosen reading. With 2
        // readings and 5 dyes, well 3's post-read row starts at (3*2+1)*5 = 35. k = count-1 is
        // always the post-read, and k = 0 is the pre-read when there is one.
        const double* a = &solved.amounts[(well * count + k) * dyeCount];
        if (matrix.passive < 0) return a[dye];
        const double passive = a[matrix.passive];
        // A passive amount of 0 or less gives NaN, which the isfinite test below catches.
        return passive > 0 ? a[dye] / passive : std::nan("");
    };
    auto signal = [&](size_t well, int dye) {
        const double post = relative(well, count - 1, dye);
        // With a pre-read, the signal is the rise between the two reads: a post-read of 1.8 and a
        // pre-read of 0.3 give 1.5.
        return preRead ? post - relative(well, 0, dye) : post;
    };

    // The tasks of each well, in plate order.
    std::vector<std::vector<const PlateTask*>> tasksOf(wells);
    // Relies on every task's well being below setup.wells, since that value sizes tasksOf.
    for (const PlateTask& t : setup.tasks) tasksOf[static_cast<size_t>(t.well)].push_back(&t);
    for (size_t m = 0; m < out.markers.size(); ++m) {
        const QpcrGenotypeMarker& marker = out.markers[m];
        if (!marker.failure.empty()) continue;
        // Rows come marker by marker, in plate order within each marker. A well gets a row only if
        // it runs at least one of the marker's two detectors.
        for (size_t w = 0; w < wells; ++w) {
            const PlateTask *taskX = nullptr, *taskY = nullptr;
            for (const PlateTask* t : tasksOf[w]) {
                const std::string detector = StoredText(t->task.detector);
                // The first task naming each detector is the one used.
                if (!taskX && detector == marker.alleleX) taskX = t;
                if (!taskY && detector == marker.alleleY) taskY = t;
            }
            if (!taskX && !taskY) continue;
            // Position, sample and sample type come from the X task when there is one.
            const PlateTask& t = taskX ? *taskX : *taskY;
            QpcrGenotypeWell row;
            row.run = out.run;
            row.row = t.row;
            row.column = t.column;
            row.well = WellLabel(t.row, t.column);
            row.sample = t.sample;
            row.sampleType = SampleType(StoredText(t.task.task));
            row.marker = m;
            // With one detector, the well gets no x or y and no fit flags; only
            // kGenotypeSingleDetector is set.
            if (!taskX || !taskY) {
                row.flags = kGenotypeSingleDetector;
            } else {
                // The well's solving flags from the amplification family are carried over as
                // genotype flags.
                if (solved.flags[w] & kQpcrPoorFit) row.flags |= kGenotypePoorFit;
                if (solved.flags[w] & kQpcrSaturated) row.flags |= kGenotypeSaturated;
                if (!preRead) row.flags |= kGenotypeNoPreRead;
                const double x = signal(w, dyes[m].dyeX), y = signal(w, dyes[m].dyeY);
                if (std::isfinite(x) && std::isfinite(y)) {
                    row.x = x;
                    row.y = y;
                } else {
                    row.flags |= kGenotypePoorFit;  // no passive reference to speak of
                }
            }
            out.wells.push_back(std::move(row));
        }
    }

    // The stored calls, by well and marker.
    StoredCalls stored = ReadStoredCalls(doc);
    int used = 0;
    for (QpcrGenotypeWell& w : out.wells) {
        // Slots with an empty marker name are never stored, so a marker with no name matches no
        // stored call.
        auto found = stored.slots.find(std::make_tuple(w.row, w.column, out.markers[w.marker].name));
        if (found == stored.slots.end()) continue;
        w.storedCode = found->second.code;
        w.storedCall = StoredCall(found->second.code);
        w.storedConfidence = found->second.confidence;
        ++used;
    }
    // Slots left over after matching; the note is added only when this count is above 0.
    const int unused = static_cast<int>(stored.slots.size()) - used;
    if (unused > 0)
        out.notes.push_back("the stored calls (ADPl) hold " + Count(unused, "call", "calls") +
                            " for a well and marker that no row of the genotypes has; left aside");
    if (stored.repeated > 0)
        out.notes.push_back("the stored calls (ADPl) give " + Count(stored.repeated, "call", "calls") +
                            " again for a well and marker; the first is kept");
    if (stored.unplaced > 0)
        out.notes.push_back("the stored calls (ADPl) hold " + Count(stored.unplaced, "entry", "entries") +
                            " without a row or column (ADRw, ADCl); left aside");
    if (stored.badConfidence > 0)
        out.notes.push_back("the stored calls (ADPl) hold " +
                            Count(stored.badConfidence, "confidence that is not a number from 0 to 1",
                                  "confidences that are not numbers from 0 to 1") +
                            "; left empty");
    *data = std::move(out);
    return 0;
}

// Loads the document from a path and passes its base name on as the run name. *data is cleared
// first, even when path is null.
int ReadPlateGenotypes(const char* path, QpcrGenotypeData* data, std::string* failure) {
    if (data) *data = QpcrGenotypeData();
    if (!path) {
        if (failure) *failure = "no plate document named";
        return -1;
    }
    QDX2FileManager doc;
    std::string why;
    if (LoadPlateDocument(path, doc, &why) != 0) {
        if (failure) *failure = why;
        return -1;
    }
    return ReadPlateGenotypes(doc, BaseName(path), data, failure);
}
