// The relative-quantification setup of plate documents (endogenous control
// and calibrator) and RQ study documents: every embedded plate read as a
// run of its own, what the study names, the plates that cannot be read, and
// the bundled simulated study with its analysis.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dorovodoz/qpcr/qpcr.h"
#include "plate_support.h"
#include "qpcr_study.h"

namespace dz::test {
namespace {

using qpcr_run::PlateModel;
using qpcr_study::StudyPlan;

// What the curves' source names, one line per curve (run, well, sample,
// target), then the notes; or the failure.
std::string Describe(int status, const QpcrData& data, const std::string& failure) {
    // A nonzero status is a failure. The message is followed by " (but data left behind)" when any
    // field of data is still filled, for example the "stale" source that Read puts in first.
    if (status != 0) {
        const bool emptied = data.source.empty() && data.curves.empty() && data.referenceTargets.empty() &&
                             data.calibrator.empty() && data.notes.empty();
        return std::string("failure: ") + failure + (emptied ? "" : " (but data left behind)");
    }
    // The success text lists the references separated by single spaces, so an empty list gives
    // "references:" with nothing after it. The calibrator line follows the same pattern.
    std::string out = "references:";
    for (const std::string& r : data.referenceTargets) out += " " + r;
    out += "\ncalibrator: " + data.calibrator + "\n";
    // Each curve gives one line of run, well, sample and target, in the order the reader produced
    // the curves. Samples such as "Std 1" contain a space, so the lines are compared whole and
    // never split.
    for (const QpcrCurve& c : data.curves) out += c.run + " " + c.well + " " + c.sample + " " + c.target + "\n";
    for (const std::string& note : data.notes) out += "note: " + note + "\n";
    return out;
}

// Read hands the reader a QpcrData already holding stale values, so the expected strings also
// check that a successful read replaces the source and clears the notes, and that a failed read
// empties every field.
std::string Read(const QDX2FileManager& doc) {
    QpcrData data;
    data.source = "stale";
    data.notes = {"stale"};
    std::string why;
    // "doc.qdx" is the document name given to the reader. When a plate has no barcode, its curves
    // carry this name as their run, as the first test expects.
    const int status = ReadPlateQpcr(doc, "doc.qdx", &data, &why);
    return Describe(status, data, why);
}

// The document, saved and loaded again.
std::unique_ptr<QDX2FileManager> Reloaded(QDX2FileManager& built) {
    // SaveItems writes into image. Its bytes are then copied into a second CMemFile, so LoadItems
    // reads a fresh stream and not the one just written.
    CMemFile image;
    EXPECT_EQ(built.SaveItems(&image), QDX_OK);
    CMemFile bytes(image.GetData().data(), static_cast<unsigned>(image.GetData().size()));
    auto doc = std::make_unique<QDX2FileManager>();
    // EXPECT rather than ASSERT, because the function returns a value. If saving or loading fails,
    // the test is marked failed and the reloaded document is still returned.
    EXPECT_EQ(doc->LoadItems(&bytes), QDX_OK);
    return doc;
}

void PutText(QDX2FileManager& doc, const char* tag, const std::string& text) {
    // Any item already stored under the tag is removed first, so the document holds at most one
    // item with that tag.
    if (PlateItem* old = doc.FindItem(tag)) doc.RemoveItem(old);
    // The length is passed as text.size(), so embedded NUL bytes and any bytes after them are
    // stored as given. The "texts as stored" case depends on this.
    doc.AddItem(new CellStringItem(tag, static_cast<uint32_t>(text.size()), text.data()));
}

// ------------------------------------------------------------- one plate

TEST(PlateStudy, EndogenousControlAndCalibratorOfAPlate) {
    // The four curves of SmallRun when the barcode is cleared: run "doc.qdx", wells A1 (Std 1) and
    // A2 (NTC), each read for GeneX and RefGene.
    const std::string curves =
        "doc.qdx A1 Std 1 GeneX\ndoc.qdx A1 Std 1 RefGene\ndoc.qdx A2 NTC GeneX\n"
        "doc.qdx A2 NTC RefGene\n";
    const struct {
        const char* name;
        Change change;
        std::string expected;
    } cases[] = {
        {"none named", nullptr, "references:\ncalibrator: \n" + curves},
        {"both named",
         [](QDX2FileManager& doc) {
             PutText(doc, "ENDO", "RefGene");
             PutText(doc, "CALR", "Std 1");
         },
         "references: RefGene\ncalibrator: Std 1\n" + curves},
        {"texts as stored: spaces around, a terminator and bytes after it",
         [](QDX2FileManager& doc) {
             // 15 bytes: " RefGene ", then a NUL, then "GeneX". The expected result is "RefGene",
             // so the reader stops at the terminator and trims the surrounding spaces.
             PutText(doc, "ENDO", std::string(" RefGene \0GeneX", 15));
             // Seven bytes: a leading tab, "Std 1" and a NUL. A tab is trimmed just like a space.
             PutText(doc, "CALR", std::string("\tStd 1\0", 7));
         },
         "references: RefGene\ncalibrator: Std 1\n" + curves},
        {"empty texts name none",
         [](QDX2FileManager& doc) {
             // A text made only of NULs, or only of spaces, counts as naming nothing. The output
             // is then the same as for a plate with no ENDO or CALR.
             PutText(doc, "ENDO", std::string("\0\0", 2));
             PutText(doc, "CALR", "  ");
         },
         "references:\ncalibrator: \n" + curves},
        {"names the plate does not read",
         [](QDX2FileManager& doc) {
             // Names that match no curve are still reported. Each one adds a note: the control is
             // checked against the curves' targets, the calibrator against their samples.
             PutText(doc, "ENDO", "HPRT1");
             PutText(doc, "CALR", "Sample 9");
         },
         "references: HPRT1\ncalibrator: Sample 9\n" + curves +
             "note: the endogenous control HPRT1 is the target of no curve\n"
             "note: the calibrator Sample 9 is the sample of no curve\n"},
    };
    for (const auto& c : cases) {
        // A fresh plan for each case, with the barcode cleared so the run falls back to the
        // document name.
        qpcr_run::RunPlan plan = SmallRun();
        plan.barcode.clear();
        EXPECT_EQ(Read(*PlateOf(plan, PlateModel(), c.change)), c.expected) << c.name;
    }
}

// ---------------------------------------------------------------- studies

// A study of two small plates (SmallRun's: a standard and an NTC, read for
// GeneX beside RefGene), its endogenous control RefGene and calibrator
// Std 1.
StudyPlan SmallStudy() {
    // The assay and sample tuples are passed to the study builder exactly as written. Only the
    // names RefGene, GeneX and Std 1 appear in the expected outputs.
    StudyPlan study;
    study.assays = {{"RefGene", "VIC", 1.96, 1e4, true}, {"GeneX", "FAM", 1.92, 1e6, false}};
    study.samples = {{"Std 1", 1, {1, 1}}};
    study.calibrator = "Std 1";
    study.control = "RefGene";
    // Two copies of SmallRun, with barcodes P1 and P2 numbered from 1.
    for (int p = 0; p < 2; ++p) {
        qpcr_run::RunPlan plan = SmallRun();
        plan.barcode = "P" + std::to_string(p + 1);
        study.plates.push_back(plan);
    }
    // One path with backslashes and one with slashes. When the barcodes are cleared, both reduce
    // to their file names, small_1.qdx and small_2.qdx.
    study.paths = {"C:\\Runs\\small_1.qdx", "/runs/small_2.qdx"};
    return study;
}

using PlateChange = std::function<void(size_t, QDX2FileManagerComponent&)>;

// The study's document, its embedded plates and then the study changed,
// saved and loaded again.
std::unique_ptr<QDX2FileManager> StudyOf(const StudyPlan& study, const PlateChange& plateChange = nullptr,
                                         const Change& change = nullptr) {
    // BuildStudyDocument fills built with the whole study, including its MPLC of embedded plates.
    QDX2FileManager built;
    qpcr_study::BuildStudyDocument(study, PlateModel(), built);
    if (plateChange) {
        // An embedded plate's size is settled when it joins the list, so the
        // list is built anew from changed plates.
        built.RemoveItem(built.FindItem("MPLC"));
        // The plates are added in index order, so plate p of the study is child p of the new MPLC.
        // The numbering in the notes ("plate 2") follows that order.
        auto* plates = new MultiPlateList;
        for (size_t p = 0; p < study.plates.size(); ++p) {
            QDX2FileManagerComponent* plate = qpcr_study::BuildStudyPlate(study, p, PlateModel());
            plateChange(p, *plate);
            auto* embedded = new EmbeddedPlateItem;
            // The plate is changed before it is wrapped, so the size recorded when it joins the
            // list covers the change.
            embedded->SetPlate(plate);
            plates->AddChild(embedded);
        }
        built.AddItem(plates);
    }
    // The document-level change runs after any rebuilt MPLC. It can therefore remove the study's
    // ENDO and CALR, or replace the MPLC again, as Plates does.
    if (change) change(built);
    return Reloaded(built);
}

// The study's items but its plates, with a new MPLC holding these items.
Change Plates(const std::function<std::vector<PlateItem*>()>& items) {
    // The Change calls items() each time it is applied, so every application gets newly built
    // items. The old MPLC is dropped and the new one holds exactly those items, in their given
    // order.
    return [items](QDX2FileManager& doc) {
        doc.RemoveItem(doc.FindItem("MPLC"));
        auto* plates = new MultiPlateList;
        for (PlateItem* item : items()) plates->AddChild(item);
        doc.AddItem(plates);
    };
}

EmbeddedPlateItem* SmallPlate(size_t p) {
    auto* embedded = new EmbeddedPlateItem;
    // Each call builds plate p of a fresh SmallStudy, so plate 0 carries barcode P1 and plate 1
    // carries P2.
    embedded->SetPlate(qpcr_study::BuildStudyPlate(SmallStudy(), p, PlateModel()));
    return embedded;
}

std::string Curves(const std::string& first, const std::string& second, const std::string& third = "") {
    std::string out;
    // Each non-empty run name adds four lines, in the plate's curve order. An empty name adds
    // nothing, so Curves("P1", "") describes a study whose second plate was left out.
    for (const std::string& run : {first, second, third})
        if (!run.empty())
            out += run + " A1 Std 1 GeneX\n" + run + " A1 Std 1 RefGene\n" + run + " A2 NTC GeneX\n" + run +
                   " A2 NTC RefGene\n";
    return out;
}

TEST(PlateStudy, StudiesOfSmallPlates) {
    const std::string named = "references: RefGene\ncalibrator: Std 1\n";
    const struct {
        const char* name;
        std::function<void(StudyPlan&)> plan;
        PlateChange plate;
        Change change;
        std::string expected;
    } cases[] = {
        {"as built: each plate a run named by its barcode", nullptr, nullptr, nullptr, named + Curves("P1", "P2")},
        {"no barcodes: the paths' file names, either separator",
         [](StudyPlan& s) {
             // With no barcode, the run is the path's file name, taken after the last separator of
             // either kind.
             for (auto& plan : s.plates) plan.barcode.clear();
         },
         nullptr, nullptr, named + Curves("small_1.qdx", "small_2.qdx")},
        {"no barcode and no path: the plate's number",
         [](StudyPlan& s) {
             for (auto& plan : s.plates) plan.barcode.clear();
             // With both barcode and path empty, the run becomes "plate N", numbered from 1.
             s.paths = {"", ""};
         },
         nullptr, nullptr, named + Curves("plate 1", "plate 2")},
        {"one barcode twice: the runs stay apart", [](StudyPlan& s) { s.plates[1].barcode = "P1"; }, nullptr, nullptr,
         named + Curves("P1", "P1 (plate 2)") +
             "note: plate 2 (P1) has the run id of an earlier plate: its run is P1 (plate 2)\n"},
        {"a run id made unique is unique",
         [](StudyPlan& s) {
             // A third plate is appended, with an empty path so that paths stays as long as
             // plates.
             s.plates.push_back(s.plates[0]);
             s.paths.push_back("");
             // Plate 1 already uses "P1 (plate 3)". Plate 2 is the first "P1" and keeps it. Plate
             // 3's first renaming, "P1 (plate 3)", collides with plate 1, so the suffix is applied
             // again: "P1 (plate 3) (plate 3)".
             s.plates[0].barcode = "P1 (plate 3)";
             s.plates[1].barcode = s.plates[2].barcode = "P1";
         },
         nullptr, nullptr,
         named + Curves("P1 (plate 3)", "P1", "P1 (plate 3) (plate 3)") +
             "note: plate 3 (P1) has the run id of an earlier plate: its run is P1 (plate 3) (plate 3)\n"},
        {"the study names none: the first plate's names, the other plate's said", nullptr,
         [](size_t p, QDX2FileManagerComponent& plate) {
             // Plate 1 names RefGene and Std 1, while plate 2 names GeneX and NTC. With the
             // study's own names removed below, the first plate's names are used and each
             // disagreement gets its own note.
             PutText(plate, "ENDO", p == 0 ? "RefGene" : "GeneX");
             PutText(plate, "CALR", p == 0 ? "Std 1" : "NTC");
         },
         [](QDX2FileManager& doc) {
             doc.RemoveItem(doc.FindItem("ENDO"));
             doc.RemoveItem(doc.FindItem("CALR"));
         },
         named + Curves("P1", "P2") +
             "note: plate 2 (P2) names the endogenous control GeneX, plate 1 (P1) RefGene: RefGene is used\n"
             "note: plate 2 (P2) names the calibrator NTC, plate 1 (P1) Std 1: Std 1 is used\n"},
        {"the study's names rule over the plates'", nullptr,
         [](size_t, QDX2FileManagerComponent& plate) {
             // Every plate names GeneX and NTC, yet the study's RefGene and Std 1 are used, and no
             // note is given.
             PutText(plate, "ENDO", "GeneX");
             PutText(plate, "CALR", "NTC");
         },
         nullptr, named + Curves("P1", "P2")},
        {"names no plate reads",
         [](StudyPlan& s) {
             s.control = "HPRT1";
             s.calibrator = "Sample 9";
         },
         nullptr, nullptr,
         "references: HPRT1\ncalibrator: Sample 9\n" + Curves("P1", "P2") +
             "note: the endogenous control HPRT1 is the target of no curve\n"
             "note: the calibrator Sample 9 is the sample of no curve\n"},
        {"a plate's own notes name the plate", nullptr,
         [](size_t p, QDX2FileManagerComponent& plate) {
             // Only plate 2 names HPRT1. The study's RefGene still rules, but plate 2's own check
             // still produces a note, prefixed with the plate's number and barcode.
             if (p == 1) PutText(plate, "ENDO", "HPRT1");
         },
         nullptr,
         named + Curves("P1", "P2") + "note: plate 2 (P2): the endogenous control HPRT1 is the target of no curve\n"},
        {"a template among the plates is left out", nullptr,
         [](size_t p, QDX2FileManagerComponent& plate) {
             // Without RAWa the plate has no raw readings. It is treated as a template: left out
             // with a note, and its curves are absent.
             if (p == 1) plate.RemoveItem(plate.FindItem("RAWa"));
         },
         nullptr, named + Curves("P1", "") + "note: plate 2 (P2) is left out: no raw readings: a template\n"},
        {"a plate that is itself a study is left out", nullptr,
         [](size_t p, QDX2FileManagerComponent& plate) {
             // Four bytes are written over the header's assay type, with no terminator. "RQSt"
             // marks the embedded plate as a study in its own right.
             if (p == 0) std::memcpy(plate.Header().assayType, "RQSt", 4);
         },
         nullptr, named + Curves("", "P2") + "note: plate 1 (P1) is left out: an RQ study inside an RQ study\n"},
        {"a plate with no well in use", nullptr,
         [](size_t p, QDX2FileManagerComponent& plate) {
             // Without CELS, no well is in use. The note does not say "left out", but the plate
             // adds no curves.
             if (p == 0) plate.RemoveItem(plate.FindItem("CELS"));
         },
         nullptr, named + Curves("", "P2") + "note: plate 1 (P1) holds no well in use\n"},
        {"items beside the plates are passed over in one note", nullptr, nullptr, Plates([] {
             // Five children, three of them not plates. The note counts all three but names each
             // tag once, in first-seen order: "VERS, Path".
             return std::vector<PlateItem*>{new LongItem("VERS", 3), SmallPlate(0), new CellStringItem("Path", "x"),
                                            new LongItem("VERS", 4), SmallPlate(1)};
         }),
         named + Curves("P1", "P2") +
             "note: the embedded plates (MPLC) hold 3 items (VERS, Path) where plates (RQPl) belong: passed over\n"},
        {"an item beside the plates is passed over", nullptr, nullptr, Plates([] {
             // With a single stray item, the note switches to the singular wording.
             return std::vector<PlateItem*>{new LongItem("VERS", 3), SmallPlate(0)};
         }),
         named + Curves("P1", "") +
             "note: the embedded plates (MPLC) hold a VERS item where a plate (RQPl) belongs: passed over\n"},
        {"every plate a template", nullptr,
         [](size_t, QDX2FileManagerComponent& plate) { plate.RemoveItem(plate.FindItem("RAWa")); }, nullptr,
         "failure: no embedded plate of the RQ study can be read: plate 1 (P1): no raw readings: a template"},
        {"no MPLC", nullptr, nullptr, [](QDX2FileManager& doc) { doc.RemoveItem(doc.FindItem("MPLC")); },
         "failure: an RQ study without embedded plates: it holds no MPLC"},
        {"an empty MPLC", nullptr, nullptr, Plates([] { return std::vector<PlateItem*>{}; }),
         "failure: an RQ study without embedded plates: its MPLC holds no plate"},
        {"an MPLC holding something else", nullptr, nullptr, Plates([] {
             // An MPLC holding only non-plate items fails with the same words as an empty one.
             return std::vector<PlateItem*>{new LongItem("VERS", 3), new CellStringItem("Path", "x")};
         }),
         "failure: an RQ study without embedded plates: its MPLC holds no plate"},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh SmallStudy. The plan edit runs first, then the per-plate
        // change, then the document change, inside StudyOf.
        StudyPlan study = SmallStudy();
        if (c.plan) c.plan(study);
        EXPECT_EQ(Read(*StudyOf(study, c.plate, c.change)), c.expected) << c.name;
    }
}

// A plate document that is no study but holds embedded plates is read as
// the plate it is.
TEST(PlateStudy, EmbeddedPlatesOfAPlateAreNotRead) {
    qpcr_run::RunPlan plan = SmallRun();
    plan.barcode = "OUTER";
    // The outer plate is given an MPLC holding a study plate (P1). Because the outer document is
    // no study, only OUTER's own curves are read, and no note is given.
    const auto doc = PlateOf(plan, PlateModel(), [](QDX2FileManager& d) {
        auto* plates = new MultiPlateList;
        plates->AddChild(SmallPlate(0));
        d.AddItem(plates);
    });
    EXPECT_EQ(Read(*doc), "references:\ncalibrator: \n" + Curves("OUTER", ""));
}

// A study cut short anywhere fails with the document's own words.
TEST(PlateStudy, StudiesCutShort) {
    // The directory comes from DZ_TEST_TMP when it is set, otherwise /tmp, and is created if it is
    // missing.
    const std::string tmp = std::getenv("DZ_TEST_TMP") ? std::getenv("DZ_TEST_TMP") : "/tmp";
    std::filesystem::create_directories(tmp);
    QDX2FileManager built;
    qpcr_study::BuildStudyDocument(SmallStudy(), PlateModel(), built);
    CMemFile image;
    ASSERT_EQ(built.SaveItems(&image), QDX_OK);
    const std::vector<uint8_t>& bytes = image.GetData();
    const std::string path = tmp + "/cut_study.qdx";
    // Cut lengths start at byte 1100 and grow by a ninth of the full size. Every cut stays below
    // the full length, so each file written is truncated.
    for (size_t cut = 1100; cut < bytes.size(); cut += bytes.size() / 9) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Only the first cut bytes of the saved study go to disk.
        ASSERT_EQ(std::fwrite(bytes.data(), 1, cut, f), cut);
        std::fclose(f);
        QDX2FileManager loaded;
        std::string words;
        // Loading the truncated file must fail. The loader's message becomes the reference wording
        // for the reader's failure.
        ASSERT_NE(LoadPlateDocument(path.c_str(), loaded, &words), 0) << cut;
        QpcrData data;
        std::string why;
        // Reading by path must fail with -1, give exactly the loader's words, and leave no curves
        // behind.
        EXPECT_EQ(ReadPlateQpcr(path.c_str(), &data, &why), -1) << cut;
        EXPECT_EQ(why, words) << cut;
        EXPECT_TRUE(data.curves.empty()) << cut;
    }
}

// ---------------------------------------------------------- the example

const qpcr_run::WellPlan* PlanOf(const StudyPlan& study, const QpcrCurve& c, size_t* plate, size_t* target) {
    // A curve's run is matched against the plan's barcodes, so this lookup suits only studies
    // whose runs are named by barcode, such as the bundled one.
    for (size_t p = 0; p < study.plates.size(); ++p) {
        if (study.plates[p].barcode != c.run) continue;
        for (const qpcr_run::WellPlan& w : study.plates[p].wells)
            for (size_t t = 0; t < w.targets.size(); ++t)
                if (w.row == c.row && w.column == c.column && w.targets[t].target == c.target) {
                    *plate = p;
                    *target = t;
                    // The first well at the curve's row and column that reads its target. The
                    // plate index and target index are written out only on a match.
                    return &w;
                }
    }
    // With no match, null is returned and *plate and *target keep the caller's values.
    return nullptr;
}

// The bundled study, read from its file: two runs in plate order, each
// well's sample and targets as planned, what the study names, and Rn as
// the model gives it.
TEST(PlateStudy, ExampleStudy) {
    const StudyPlan study = qpcr_study::ExampleStudy();
    QpcrData data;
    std::string why;
    ASSERT_EQ(ReadPlateQpcr(DZ_SOURCE_DIR "/examples/qpcr_study.qdx", &data, &why), 0) << why;
    EXPECT_EQ(data.source, "plate");
    EXPECT_EQ(data.referenceTargets, std::vector<std::string>{"GAPDH"});
    EXPECT_EQ(data.calibrator, "Control");
    EXPECT_TRUE(data.notes.empty());
    std::vector<std::string> runs;
    // Consecutive equal runs collapse into one entry. The expected two-item list therefore also
    // checks that curves come grouped by run, in plate order.
    for (const QpcrCurve& c : data.curves)
        if (runs.empty() || runs.back() != c.run) runs.push_back(c.run);
    EXPECT_EQ(runs, (std::vector<std::string>{"RQ-STUDY-01-1", "RQ-STUDY-01-2"}));
    // Per run and target, its dye and how many wells of which sample read it.
    std::map<std::string, int> counts;
    for (const QpcrCurve& c : data.curves)
        ++counts[c.run.substr(12) + " " + c.target + " " + c.dye + " " + c.sampleType + " " + c.sample];
    std::map<std::string, int> expected;
    for (const char* plate : {"1", "2"})
        for (const char* target : {"GeneA", "GeneB", "GeneC"}) {
            // Plate 1 reads GAPDH as its reference, plate 2 reads ACTB.
            const std::string reference = plate[0] == '1' ? "GAPDH" : "ACTB";
            for (const char* sample : {"Control", "Treated 1", "Treated 2"}) {
                expected[std::string(plate) + " " + target + " FAM unkn " + sample] = 3;
                // The reference is counted once per target, with +=. Each sample therefore gets 3
                // × 3 = 9 VIC wells, while each target gets 3 FAM wells per sample.
                expected[std::string(plate) + " " + reference + " VIC unkn " + sample] += 3;
            }
            expected[std::string(plate) + " " + target + " FAM ntc NTC"] = 1;
            // One NTC well per target, so the reference's NTC count adds up to 3.
            expected[std::string(plate) + " " + reference + " VIC ntc NTC"] += 1;
        }
    EXPECT_EQ(counts, expected);
    const PlateModel model;
    for (const QpcrCurve& c : data.curves) {
        size_t p = 0, t = 0;
        const qpcr_run::WellPlan* w = PlanOf(study, c, &p, &t);
        ASSERT_NE(w, nullptr) << c.run << " " << c.well << " " << c.target;
        EXPECT_EQ(c.sample, w->sample);
        EXPECT_EQ(c.flags, 0u) << c.run << " " << c.well;
        for (size_t k = 0; k < c.cycles.size(); ++k) {
            // The model's Rn for this plate, well, target index and cycle.
            const double truth = qpcr_run::ModelRn(study.plates[p], model, *w, t, c.cycles[k]);
            // The tolerance scales with the plate's noise and the signal. For example, with
            // rnNoise 0.01 and truth 2, the reading must lie within 5 × 0.01 × 3 = 0.15.
            ASSERT_NEAR(c.fluor[k], truth, 5 * study.plates[p].rnNoise * (1 + truth)) << c.run << " " << c.well;
        }
    }
}

// The analysis of the bundled study: a Cq for every well that amplifies,
// near the model's, none for the NTCs; each target's mean efficiency
// within 2 % of the model's in each run; and the efficiency-corrected fold
// changes, computed here from the Cq means, within 5 % of the truth.
TEST(PlateStudy, ExampleStudyAnalysed) {
    const StudyPlan study = qpcr_study::ExampleStudy();
    QpcrData data;
    std::string why;
    ASSERT_EQ(ReadPlateQpcr(DZ_SOURCE_DIR "/examples/qpcr_study.qdx", &data, &why), 0) << why;
    const QpcrResult result = AnalyseQpcr(data);
    ASSERT_TRUE(result.ok) << result.failure;
    std::map<std::string, std::vector<double>> cqs;  // sample and target
    for (const QpcrWell& w : result.wells) {
        size_t p = 0, t = 0;
        const qpcr_run::WellPlan* plan = PlanOf(study, data.curves[w.curve], &p, &t);
        ASSERT_NE(plan, nullptr);
        // A negative model Cq marks a well that does not amplify. For such a well, the analysis
        // must report no Cq.
        const double truth = qpcr_study::ModelCq(study, p, *plan, t);
        if (truth < 0) {
            EXPECT_FALSE(w.cq) << w.run << " " << w.well << " " << w.target;
            continue;
        }
        ASSERT_TRUE(w.cq) << w.run << " " << w.well << " " << w.target;
        // Within 0.15 cycles of the model.
        EXPECT_NEAR(*w.cq, truth, 0.15) << w.run << " " << w.well << " " << w.target;
        // Cq values are pooled by sample and target across both runs, since the fold changes are
        // computed per sample and target.
        cqs[w.sample + "/" + w.target].push_back(*w.cq);
    }
    std::map<std::string, std::vector<double>> efficiencies;  // target: its runs' means
    for (const QpcrTarget& t : result.targets) {
        ASSERT_TRUE(t.meanEfficiency) << t.run << " " << t.target;
        // The run's mean efficiency must lie within 2 % of the model's. For a model value of 1.92,
        // that range is 1.8816 to 1.9584.
        EXPECT_NEAR(*t.meanEfficiency / study.Efficiency(t.target), 1, 0.02) << t.run << " " << t.target;
        efficiencies[t.target].push_back(*t.meanEfficiency);
    }
    // Two runs, each with GeneA, GeneB, GeneC and one reference (GAPDH or ACTB).
    EXPECT_EQ(result.targets.size(), 8u);  // three targets and a reference in each run
    auto mean = [](const std::vector<double>& v) {
        double sum = 0;
        for (double x : v) sum += x;
        // An empty group gives NaN rather than dividing by zero, so a missing group fails
        // EXPECT_NEAR.
        return v.empty() ? NAN : sum / static_cast<double>(v.size());
    };
    // E^(Cq of the calibrator - Cq of the sample): the sample's amount over
    // the calibrator's.
    auto ratio = [&](const std::string& sample, const std::string& target) {
        // The base is the mean of the target's per-run efficiency means. For example, with E = 2,
        // a calibrator Cq of 20 and a sample Cq of 18, the ratio is 2^2 = 4.
        return std::pow(mean(efficiencies[target]),
                        mean(cqs[study.calibrator + "/" + target]) - mean(cqs[sample + "/" + target]));
    };
    for (const qpcr_study::Sample& s : study.samples)
        for (const std::string& target : study.Targets()) {
            double references = 1;
            // The product of the per-reference ratios.
            for (const std::string& r : study.References()) references *= ratio(s.name, r);
            // The square root makes this the geometric mean of the two references' ratios.
            references = std::sqrt(references);
            // The target's ratio divided by the reference normaliser gives the
            // efficiency-corrected fold change, which is compared with the plan's truth.
            const double fold = ratio(s.name, target) / references;
            EXPECT_NEAR(fold / study.FoldChange(s.name, target), 1, 0.05) << s.name << " " << target;
        }
}

// Relative quantification of the bundled study against both references:
// each efficiency-corrected fold change within 5 % of the truth with its
// 95 % interval around the truth, and with one efficiency of 2 for every
// target, 2^-ΔΔCq of the Cq means computed here by hand.
TEST(PlateStudy, ExampleStudyRelativeQuantities) {
    const StudyPlan study = qpcr_study::ExampleStudy();
    QpcrData data;
    std::string why;
    ASSERT_EQ(ReadPlateQpcr(DZ_SOURCE_DIR "/examples/qpcr_study.qdx", &data, &why), 0) << why;
    const QpcrResult result = AnalyseQpcr(data);
    ASSERT_TRUE(result.ok) << result.failure;
    QpcrRqOptions options;
    // Both of the study's references, so each row is normalised against GAPDH and ACTB together.
    options.references = study.References();
    const QpcrRqResult rq = RelativeQuantities(data, result, options);
    ASSERT_TRUE(rq.ok) << rq.failure;
    EXPECT_EQ(rq.calibrator, study.calibrator);
    // One row for each pair of sample and target.
    ASSERT_EQ(rq.rows.size(), study.samples.size() * study.Targets().size());
    for (const QpcrRqRow& row : rq.rows) {
        SCOPED_TRACE(row.sample + " " + row.target);
        const double truth = study.FoldChange(row.sample, row.target);
        // The quantity and both interval bounds must be present. On failure, the row's flags are
        // printed in words.
        ASSERT_TRUE(row.rq && row.rqLow && row.rqHigh) << QpcrRqFlagWords(row.flags);
        EXPECT_NEAR(*row.rq / truth, 1, 0.05);
        // The interval must contain the truth: rqLow at or below it, rqHigh at or above it.
        EXPECT_LE(*row.rqLow, truth);
        EXPECT_GE(*row.rqHigh, truth);
        // The row names its references joined by a comma, in the order given in options.
        EXPECT_EQ(row.reference, "GAPDH,ACTB");
    }

    // The Cq means of the wells the quantities use: none is flagged here.
    std::map<std::string, std::vector<double>> cqs;
    for (const QpcrWell& w : result.wells)
        if (w.cq && w.sampleType != "ntc") {
            // Every well kept must carry none of these three flags.
            ASSERT_EQ(w.flags & (kQpcrReplicateOutlier | kQpcrSaturated | kQpcrPoorFit), 0u) << w.well;
            cqs[w.sample + "/" + w.target].push_back(*w.cq);
        }
    auto mean = [&](const std::string& sample, const std::string& target) {
        const std::vector<double>& v = cqs[sample + "/" + target];
        double sum = 0;
        for (double x : v) sum += x;
        return sum / static_cast<double>(v.size());
    };
    auto dcq = [&](const std::string& sample, const std::string& target) {
        // ΔCq is the sample's target mean minus the arithmetic mean of its GAPDH and ACTB means.
        // At efficiency 2, this matches the geometric mean of the two references' quantities.
        return mean(sample, target) - (mean(sample, "GAPDH") + mean(sample, "ACTB")) / 2;
    };
    // One efficiency of 2 for every target turns the result into the 2^-ΔΔCq method.
    options.efficiency = 2;
    const QpcrRqResult classic = RelativeQuantities(data, result, options);
    for (const QpcrRqRow& row : classic.rows) {
        // ΔΔCq is the sample's ΔCq minus the calibrator's ΔCq for the same target. For example,
        // ΔCq values of 3 and 5 give a ΔΔCq of -2, so the RQ is 2^2 = 4.
        const double ddcq = dcq(row.sample, row.target) - dcq(study.calibrator, row.target);
        ASSERT_TRUE(row.rq) << row.sample << " " << row.target;
        // With the efficiency fixed, the hand computation must match to 1e-9.
        EXPECT_NEAR(*row.rq, std::pow(2.0, -ddcq), 1e-9) << row.sample << " " << row.target;
        EXPECT_NEAR(*row.ddcq, ddcq, 1e-9);
    }
}
}  // namespace
}  // namespace dz::test
