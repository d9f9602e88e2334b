// The amplification curves of a plate document: one per well in use and
// detector task, its fluorescence the reporter's Rn, with the identity,
// sample type and quantity from the plate setup and the stored baseline and
// threshold of the detector; and the melt curves of its melt stage, their
// fluorescence the reporter's amount.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "dorovodoz/qpcr/qpcr.h"
#include "plate_source.h"
#include "plate_study.h"

namespace {

using namespace dz::qpcr;

// The melt curves: one per task, as the amplification curves, its
// fluorescence the reporter's amount at each melt reading. A well whose
// melt readings are saturated or fit the dyes poorly is named in a note,
// since its melt curve carries no flags of its own.
void ReadMelts(const PlateSetup& setup, const PlateAmplification& amplification, const std::string& run,
               QpcrData* out) {
    // Melt readings are laid out like the amplification ones, wells × readings × dyes; with no
    // melt readings, no melt curve and no note is made.
    const size_t readings = static_cast<size_t>(amplification.meltReadings);
    if (readings == 0) return;
    const size_t dyes = amplification.dyes.size();
    // Wells named in the notes, each kept once. The tasks come sorted by well, so a well's tasks
    // lie next to each other and comparing with the last name is enough.
    std::vector<std::string> saturated, poorFit;
    for (const PlateTask& t : setup.tasks) {
        QpcrMeltCurve melt;
        melt.run = run;
        melt.row = t.row;
        melt.column = t.column;
        melt.well = WellLabel(t.row, t.column);
        melt.sample = t.sample;
        melt.sampleType = SampleType(StoredText(t.task.task));
        melt.target = StoredText(t.detector.name.str());
        melt.dye = StoredText(t.detector.reporter.str());
        // The reporter's position among the solved dyes, matched without case.
        size_t dye = 0;
        while (dye < dyes && !SameDye(amplification.dyes[dye], melt.dye)) ++dye;
        const size_t well = static_cast<size_t>(t.well);
        melt.temperatures = amplification.meltTemperatures;
        melt.fluor.reserve(readings);
        // Reading k of this well for this dye: e.g. well 2, 3 readings, 4 dyes, k 1, dye 0 gives
        // (2·3+1)·4+0 = 28.
        for (size_t k = 0; k < readings; ++k)
            melt.fluor.push_back(amplification.meltAmounts[(well * readings + k) * dyes + dye]);
        // Flags are per well, so every task of a flagged well sees them; the check in name keeps
        // the well from being listed twice.
        const unsigned flags = amplification.meltWellFlags[well];
        auto name = [&](std::vector<std::string>& wells) {
            if (wells.empty() || wells.back() != melt.well) wells.push_back(melt.well);
        };
        if (flags & kQpcrSaturated) name(saturated);
        if (flags & kQpcrPoorFit) name(poorFit);
        out->melts.push_back(std::move(melt));
    }
    // Joins the wells into one note, e.g. "the melt readings of wells A1, B3 reach the top of a
    // channel's range"; an empty list adds nothing.
    auto note = [&](const std::vector<std::string>& wells, const char* what) {
        if (wells.empty()) return;
        std::string list;
        for (const std::string& w : wells) list += (list.empty() ? "" : ", ") + w;
        out->notes.push_back(std::string("the melt readings of ") + (wells.size() == 1 ? "well " : "wells ") + list +
                             " " + what);
    };
    note(saturated, "reach the top of a channel's range");
    note(poorFit, "fit no mix of the dyes (poor_fit)");
}

}  // namespace

// Fills *data with the plate's curves and returns 0, or returns -1 and sets *failure when given.
// The name is the run id used when the plate has no barcode.
int ReadPlateQpcr(const QDX2FileManager& doc, const std::string& name, QpcrData* data, std::string* failure) {
    std::string why;
    auto fail = [&](const std::string& words) {
        if (failure) *failure = words;
        return -1;
    };
    if (!data) return fail("no place for the curves");
    *data = QpcrData();
    // An RQ study holds whole plates and is read by ReadRqStudy, which reads each of them through
    // this function; *data is already cleared, so a failure leaves it empty.
    if (doc.GetAssayKind() == kRqStudyAssay) return ReadRqStudy(doc, data, failure);
    PlateAmplification amplification;
    // Both reads report their own reason in why, which is passed on unchanged as the failure.
    if (ReadPlateAmplification(doc, &amplification, &why) != 0) return fail(why);
    PlateSetup setup;
    if (ReadPlateSetup(doc, &setup, &why) != 0) return fail(why);

    // Built aside and moved into *data only once everything has been read.
    QpcrData out;
    out.source = "plate";
    const std::string run = RunId(doc, name);
    const std::string passive = PassiveReferenceName(doc);
    // A passive reference is named but has no spectrum to divide by, so the note says Rn is the
    // raw reporter amount.
    if (!passive.empty() && amplification.passiveReference.empty())
        out.notes.push_back("the passive reference " + passive +
                            " has no pure-dye spectrum: Rn is the reporter's amount itself");
    // Detectors whose unusable threshold has been noted, so each is noted once however many wells
    // use it.
    std::vector<std::string> noted;
    const size_t cycles = static_cast<size_t>(amplification.cycles);
    const size_t dyes = amplification.dyes.size();
    for (const PlateTask& t : setup.tasks) {
        // A document with only a melt stage gives no amplification curves; the note after the loop
        // says why.
        if (cycles == 0) break;
        QpcrCurve curve;
        curve.run = run;
        curve.row = t.row;
        curve.column = t.column;
        curve.well = WellLabel(t.row, t.column);
        curve.sample = t.sample;
        curve.sampleType = SampleType(StoredText(t.task.task));
        curve.target = StoredText(t.detector.name.str());
        curve.dye = StoredText(t.detector.reporter.str());
        // Only standards get a quantity, and only a positive finite one; all other curves keep the
        // default.
        if (curve.sampleType == "std" && t.task.quantity > 0 && std::isfinite(t.task.quantity))
            curve.quantity = t.task.quantity;
        size_t dye = 0;
        while (dye < dyes && !SameDye(amplification.dyes[dye], curve.dye)) ++dye;
        const size_t well = static_cast<size_t>(t.well);
        curve.cycles = amplification.cycleNumbers;
        curve.fluor.reserve(cycles);
        // Same layout as the melt readings: wells × cycles × dyes.
        for (size_t k = 0; k < cycles; ++k) curve.fluor.push_back(amplification.rn[(well * cycles + k) * dyes + dye]);
        curve.flags = amplification.wellFlags[well];
        const DetectorRecord& d = t.detector;
        // A zero auto flag means the detector's stored baseline or threshold is used.
        curve.storedBaseline = d.autoBaseline == 0;
        curve.baselineStart = d.startBaseline;
        curve.baselineEnd = d.endBaseline;
        curve.storedThreshold = d.autoThreshold == 0;
        curve.threshold = d.threshold;
        // E.g. a stored threshold of 0, -1 or NaN turns the stored threshold off and sets it to 0,
        // so it is found as an automatic one would be.
        if (curve.storedThreshold && !(std::isfinite(d.threshold) && d.threshold > 0)) {
            // A threshold no curve can cross at a finite level is none.
            curve.storedThreshold = false;
            curve.threshold = 0;
            bool said = false;
            for (const std::string& n : noted) said = said || n == curve.target;
            if (!said) {
                noted.push_back(curve.target);
                char stored[32];
                std::snprintf(stored, sizeof stored, "%g", static_cast<double>(d.threshold));
                out.notes.push_back("the detector " + curve.target + " stores no usable threshold (" + stored +
                                    "): it is found automatically");
            }
        }
        out.curves.push_back(std::move(curve));
    }
    if (cycles == 0)
        out.notes.push_back("the raw readings hold no amplification readings, only a melt stage (stage " +
                            std::to_string(amplification.meltStage) + "): there are no amplification curves");
    // NoteRqSetup checks the endogenous control and calibrator against the finished curves, so it
    // must come after ReadRqSetup and the curve loop.
    ReadMelts(setup, amplification, run, &out);
    ReadRqSetup(doc, &out);
    NoteRqSetup(&out);
    *data = std::move(out);
    return 0;
}

// Loads the document at path and reads it as above. The file name after the last '/' is the
// fallback run id, and *data is cleared first whatever happens.
int ReadPlateQpcr(const char* path, QpcrData* data, std::string* failure) {
    if (data) *data = QpcrData();
    QDX2FileManager doc;
    std::string why;
    if (!path) {
        if (failure) *failure = "no plate document named";
        return -1;
    }
    if (LoadPlateDocument(path, doc, &why) != 0) {
        if (failure) *failure = why;
        return -1;
    }
    return ReadPlateQpcr(doc, BaseName(path), data, failure);
}
