// The endogenous control and calibrator of a plate document, and the
// curves of an RQ study: a document whose "MPLC" list holds whole plates
// ("RQPl"), each read as a plate document of its own and made a run of the
// study.
#include "plate_study.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "plate_source.h"

namespace dz::qpcr {

namespace {

// Empty when the tag is missing or is not a string item.
std::string TextItem(const QDX2FileManager& doc, const char* tag) {
    const auto* item = dynamic_cast<const CellStringItem*>(doc.FindItem(tag));
    return item ? StoredText(item->Data()) : std::string();
}

// The file name of a stored path, whichever separator it uses.
std::string FileName(const std::string& path) {
    // The last of either '/' or '\' ends the folder part, so C:\runs\a.eds gives a.eds.
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Barcode(const QDX2FileManager& doc) {
    const PlateHeader& h = doc.Header();
    // The stored length is capped at the array's size, as in RunId, but with no fallback: an empty
    // barcode stays empty.
    const size_t length = std::min<size_t>(h.barcodeLength, sizeof h.barcode);
    return StoredText(std::string(h.barcode, length));
}

// A tag as it may be printed: bytes other than printable ASCII as '.'.
std::string PrintedTag(const PlateItem& item) {
    std::string tag = item.TagText();
    // Bytes outside 0x20–0x7E become '.'. This holds whether char is signed or not, since negative
    // values fall below 0x20.
    for (char& c : tag)
        if (c < 0x20 || c > 0x7E) c = '.';
    return tag;
}

bool Contains(const std::vector<std::string>& words, const std::string& word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// "plate 2 (RQ-0001-2)", or "plate 2" when that is its run id too.
std::string PlateLabel(int number, const std::string& run) {
    const std::string plate = "plate " + std::to_string(number);
    // E.g. plate 2 with run R7 gives "plate 2 (R7)"; with the fallback run "plate 2" the label is
    // not doubled.
    return run == plate ? plate : plate + " (" + run + ")";
}

}  // namespace

void ReadRqSetup(const QDX2FileManager& doc, QpcrData* data) {
    // A missing or empty ENDO or CALR item leaves that field of *data as it was.
    const std::string control = TextItem(doc, "ENDO"), calibrator = TextItem(doc, "CALR");
    // The endogenous control becomes the one reference target.
    if (!control.empty()) data->referenceTargets = {control};
    if (!calibrator.empty()) data->calibrator = calibrator;
}

void NoteRqSetup(QpcrData* data) {
    for (const std::string& reference : data->referenceTargets) {
        bool found = false;
        // Each reference target that is the target of no curve gets a note; targets are compared
        // as exact text.
        for (const QpcrCurve& c : data->curves) found = found || c.target == reference;
        if (!found) data->notes.push_back("the endogenous control " + reference + " is the target of no curve");
    }
    if (!data->calibrator.empty()) {
        bool found = false;
        // The calibrator is looked for among the curves' sample names, not their targets.
        for (const QpcrCurve& c : data->curves) found = found || c.sample == data->calibrator;
        if (!found) data->notes.push_back("the calibrator " + data->calibrator + " is the sample of no curve");
    }
}

// Returns 0 with *data holding the curves of every readable plate, or -1 with *failure; on failure
// *data is not written here.
int ReadRqStudy(const QDX2FileManager& doc, QpcrData* data, std::string* failure) {
    auto fail = [&](const std::string& words) {
        if (failure) *failure = words;
        return -1;
    };
    const auto* list = dynamic_cast<const ItemList*>(doc.FindItem("MPLC"));
    if (!list) return fail("an RQ study without embedded plates: it holds no MPLC");

    QpcrData out;
    out.source = "plate";
    ReadRqSetup(doc, &out);
    // Taken from the study itself before any plate is read: when set, no plate's own control or
    // calibrator replaces it.
    const bool studyControl = !out.referenceTargets.empty(), studyCalibrator = !out.calibrator.empty();
    std::string controlFrom, calibratorFrom;  // the plate that named them, when the study does not
    std::vector<std::string> runs;
    std::string firstFailure;
    int plates = 0;
    int passedOver = 0;                  // items of MPLC that are no plate
    std::vector<std::string> strangers;  // their tags
    // Each child either is an embedded plate or is counted as passed over, its printed tag kept
    // once for the note.
    for (POSITION pos = list->Children().GetHeadPosition(); pos;) {
        auto* item = dynamic_cast<PlateItem*>(list->Children().GetNext(pos));
        auto* embedded = dynamic_cast<EmbeddedPlateItem*>(item);
        if (!embedded) {
            const std::string tag = item ? PrintedTag(*item) : "?";
            if (!Contains(strangers, tag)) strangers.push_back(tag);
            ++passedOver;
            continue;
        }
        // Counts embedded plates only, read or not, so labels follow the plates' order in MPLC.
        const int number = ++plates;
        const QDX2FileManagerComponent& plate = *embedded->GetPlate();
        // The run's id: the plate's barcode, else its path's file name.
        std::string run = Barcode(plate);
        if (run.empty()) run = FileName(StoredText(embedded->GetPath().str()));
        // Last fallback, for when neither the barcode nor the stored path gives a name.
        if (run.empty()) run = "plate " + std::to_string(number);
        const std::string label = PlateLabel(number, run);

        QpcrData read;
        std::string why;
        // A nested study is refused here rather than read, since ReadPlateQpcr would hand it back
        // to ReadRqStudy.
        if (plate.GetAssayKind() == kRqStudyAssay)
            why = "an RQ study inside an RQ study";
        else if (::ReadPlateQpcr(plate, run, &read, &why) != 0 && why.empty())
            why = "it cannot be read";
        // A plate that fails is left out with a note. The first failure is kept for the error
        // given when no plate can be read.
        if (!why.empty()) {
            out.notes.push_back(label + " is left out: " + why);
            if (firstFailure.empty()) firstFailure = label + ": " + why;
            continue;
        }
        // Each plate is a run of its own, even where two carry the same id.
        std::string unique = run;
        while (Contains(runs, unique)) unique += " (plate " + std::to_string(number) + ")";
        // E.g. with R1 already taken, plate 3's R1 becomes "R1 (plate 3)"; the loop appends again
        // until the id is unused.
        if (unique != run) out.notes.push_back(label + " has the run id of an earlier plate: its run is " + unique);
        runs.push_back(unique);
        // Curves and melts take the unique id, and the plate's notes below are prefixed with its
        // label.
        for (QpcrCurve& c : read.curves) c.run = unique;
        for (QpcrMeltCurve& m : read.melts) m.run = unique;
        if (read.curves.empty() && read.melts.empty()) out.notes.push_back(label + " holds no well in use");
        for (const std::string& note : read.notes) out.notes.push_back(label + ": " + note);
        if (!plate.GetDamage().empty()) out.notes.push_back(label + " is damaged: " + plate.GetDamage());
        // Moved rather than copied, since read is not used again for this plate.
        std::move(read.curves.begin(), read.curves.end(), std::back_inserter(out.curves));
        std::move(read.melts.begin(), read.melts.end(), std::back_inserter(out.melts));

        // The study's own control and calibrator rule; else the first plate's.
        if (!studyControl && !read.referenceTargets.empty()) {
            // The first plate naming a control sets it. A later plate naming another is noted, and
            // its control is not used.
            if (out.referenceTargets.empty()) {
                out.referenceTargets = read.referenceTargets;
                controlFrom = label;
            } else if (read.referenceTargets != out.referenceTargets) {
                out.notes.push_back(label + " names the endogenous control " + read.referenceTargets.front() + ", " +
                                    controlFrom + " " + out.referenceTargets.front() + ": " +
                                    out.referenceTargets.front() + " is used");
            }
        }
        if (!studyCalibrator && !read.calibrator.empty()) {
            // The calibrator follows the same rule as the control: the first plate's wins, and a
            // differing one is noted.
            if (out.calibrator.empty()) {
                out.calibrator = read.calibrator;
                calibratorFrom = label;
            } else if (read.calibrator != out.calibrator) {
                out.notes.push_back(label + " names the calibrator " + read.calibrator + ", " + calibratorFrom + " " +
                                    out.calibrator + ": " + out.calibrator + " is used");
            }
        }
    }
    // One note covers all passed-over items, worded as singular or plural by their count.
    if (passedOver > 0) {
        std::string tags;
        for (const std::string& tag : strangers) tags += (tags.empty() ? "" : ", ") + tag;
        out.notes.push_back("the embedded plates (MPLC) hold " +
                            (passedOver == 1
                                 ? "a " + tags + " item where a plate (RQPl) belongs"
                                 : std::to_string(passedOver) + " items (" + tags + ") where plates (RQPl) belong") +
                            ": passed over");
    }
    // Having no embedded plate at all fails, even when other items were passed over.
    if (plates == 0) return fail("an RQ study without embedded plates: its MPLC holds no plate");
    // Plates were found but every one was left out, so the first failure is given.
    if (runs.empty()) return fail("no embedded plate of the RQ study can be read: " + firstFailure);
    // Run on the merged curves, so a control or calibrator is noted only when no curve of any
    // plate uses it.
    NoteRqSetup(&out);
    *data = std::move(out);
    return 0;
}

}  // namespace dz::qpcr
