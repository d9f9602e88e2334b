// The curves of a plate document: their identity, sample types, quantities
// and stored baseline and threshold as the setup and detectors give them,
// their Rn as multicomponenting gives it, and the bundled example run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "dorovodoz/qpcr/qpcr.h"
#include "plate_support.h"

namespace dz::test {
namespace {

using qpcr_run::PlateModel;

// One line per curve: run, well, row and column, sample, sample type,
// target, dye, quantity, cycles, flags, baseline, threshold; then the notes.
std::string Describe(const QpcrData& data) {
    // Every description opens with the document's source line, which reads "plate" in each case
    // below, and then has one tab-separated line per curve in the order the reader gives them.
    std::string out = data.source + "\n";
    for (const QpcrCurve& c : data.curves) {
        // An absent quantity prints as an empty field. The threshold prints "auto" unless the
        // curve stores one. Because %g is used, a quantity of 1000000 prints as "1e+06".
        char quantity[32] = "", threshold[32] = "auto";
        if (c.quantity) std::snprintf(quantity, sizeof quantity, "%g", *c.quantity);
        // The threshold value is printed only when storedThreshold is set, so a curve whose
        // threshold is found automatically reads "auto" whatever c.threshold holds.
        if (c.storedThreshold) std::snprintf(threshold, sizeof threshold, "%g", c.threshold);
        // The baseline prints as "start-end", such as "3-10", or as "auto". A curve with no flags
        // gives an empty flag field, which is why the expected lines show two tabs in a row before
        // the baseline.
        out += c.run + "\t" + c.well + "\t" + std::to_string(c.row) + "," + std::to_string(c.column) + "\t" + c.sample +
               "\t" + c.sampleType + "\t" + c.target + "\t" + c.dye + "\t" + quantity + "\t" +
               std::to_string(c.cycles.size()) + "\t" + QpcrFlagWords(c.flags) + "\t" +
               (c.storedBaseline ? std::to_string(c.baselineStart) + "-" + std::to_string(c.baselineEnd) : "auto") +
               "\t" + threshold + "\n";
    }
    for (const std::string& note : data.notes) out += "note: " + note + "\n";
    return out;
}

// Detector returns a Change that reads every detector record, edits the one at index, and writes
// the whole list back as a new DETL item. The index must name an existing detector: 0 is GeneX and
// 1 is RefGene in the small run. The lambda copies index and change, so the Change can run after
// the caller's arguments are gone.
Change Detector(int index, const std::function<void(DetectorRecord&)>& change) {
    return [=](QDX2FileManager& doc) {
        std::vector<DetectorRecord> detectors;
        doc.GetDetectors(&detectors);
        change(detectors[static_cast<size_t>(index)]);
        // The old list is removed first and the list rebuilt from the edited records takes its
        // place, so the reader sees only the edited detectors.
        doc.RemoveItem(doc.FindItem("DETL"));
        doc.AddItem(DetectorList::FromRecords(detectors));
    };
}

// Wells works like Detector but on the plate setup: it copies the CELS item's well records, lets
// change edit any of them, and swaps in a setup rebuilt from the result.
Change Wells(const std::function<void(std::vector<WellRecord>&)>& change) {
    return [change](QDX2FileManager& doc) {
        auto* cels = ItemOf<PlateSetupItem>(doc, "CELS");
        std::vector<WellRecord> wells = cels->GetWells();
        change(wells);
        doc.RemoveItem(cels);
        doc.AddItem(PlateSetupItem::FromWells(wells));
    };
}

// This is the small run read back unchanged. A1 is a standard, and only its GeneX/FAM curve
// carries a quantity (1e6). A2 is an NTC. Each well has GeneX/FAM and RefGene/VIC curves of three
// cycles, with baseline 3-10 and threshold 0.2.
const char* const kAsWritten =
    "plate\n"
    "QPCR-0001\tA1\t0,0\tStd 1\tstd\tGeneX\tFAM\t1e+06\t3\t\t3-10\t0.2\n"
    "QPCR-0001\tA1\t0,0\tStd 1\tstd\tRefGene\tVIC\t\t3\t\t3-10\t0.2\n"
    "QPCR-0001\tA2\t0,1\tNTC\tntc\tGeneX\tFAM\t\t3\t\t3-10\t0.2\n"
    "QPCR-0001\tA2\t0,1\tNTC\tntc\tRefGene\tVIC\t\t3\t\t3-10\t0.2\n";

// Each case applies its change to the small run's plate document and compares the whole
// description. A null change reads the document as built.
TEST(PlateCurves, Identity) {
    // NaN is one of the thresholds the reader must refuse. It is captured by reference in the
    // lambda of the "not a number" case.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        Change change;
        const char* curves;
    } cases[] = {
        {"as written", nullptr, kAsWritten},
        {"an automatic baseline", Detector(1, [](DetectorRecord& d) { d.autoBaseline = 1; }),
         "plate\n"
         "QPCR-0001\tA1\t0,0\tStd 1\tstd\tGeneX\tFAM\t1e+06\t3\t\t3-10\t0.2\n"
         "QPCR-0001\tA1\t0,0\tStd 1\tstd\tRefGene\tVIC\t\t3\t\tauto\t0.2\n"
         "QPCR-0001\tA2\t0,1\tNTC\tntc\tGeneX\tFAM\t\t3\t\t3-10\t0.2\n"
         "QPCR-0001\tA2\t0,1\tNTC\tntc\tRefGene\tVIC\t\t3\t\tauto\t0.2\n"},
        {"an automatic threshold (stored as 0xFF)", Detector(0, [](DetectorRecord& d) { d.autoThreshold = -1; }),
         "plate\n"
         "QPCR-0001\tA1\t0,0\tStd 1\tstd\tGeneX\tFAM\t1e+06\t3\t\t3-10\tauto\n"
         "QPCR-0001\tA1\t0,0\tStd 1\tstd\tRefGene\tVIC\t\t3\t\t3-10\t0.2\n"
         "QPCR-0001\tA2\t0,1\tNTC\tntc\tGeneX\tFAM\t\t3\t\t3-10\tauto\n"
         "QPCR-0001\tA2\t0,1\tNTC\tntc\tRefGene\tVIC\t\t3\t\t3-10\t0.2\n"},
        {"a stored baseline and threshold of its own",
         Detector(0,
                  [](DetectorRecord& d) {
                      // Detector 0 gets its own baseline 5-15 and threshold 0.125. Only GeneX's
                      // two curves change, and RefGene keeps 3-10 and 0.2.
                      d.startBaseline = 5;
                      d.endBaseline = 15;
                      d.threshold = 0.125f;
                  }),
         "plate\n"
         "QPCR-0001\tA1\t0,0\tStd 1\tstd\tGeneX\tFAM\t1e+06\t3\t\t5-15\t0.125\n"
         "QPCR-0001\tA1\t0,0\tStd 1\tstd\tRefGene\tVIC\t\t3\t\t3-10\t0.2\n"
         "QPCR-0001\tA2\t0,1\tNTC\tntc\tGeneX\tFAM\t\t3\t\t5-15\t0.125\n"
         "QPCR-0001\tA2\t0,1\tNTC\tntc\tRefGene\tVIC\t\t3\t\t3-10\t0.2\n"},
        {"a threshold of 0", Detector(0, [](DetectorRecord& d) { d.threshold = 0; }),
         "plate\n"
         "QPCR-0001\tA1\t0,0\tStd 1\tstd\tGeneX\tFAM\t1e+06\t3\t\t3-10\tauto\n"
         "QPCR-0001\tA1\t0,0\tStd 1\tstd\tRefGene\tVIC\t\t3\t\t3-10\t0.2\n"
         "QPCR-0001\tA2\t0,1\tNTC\tntc\tGeneX\tFAM\t\t3\t\t3-10\tauto\n"
         "QPCR-0001\tA2\t0,1\tNTC\tntc\tRefGene\tVIC\t\t3\t\t3-10\t0.2\n"
         "note: the detector GeneX stores no usable threshold (0): it is found automatically\n"},
        {"a threshold that is not a number", Detector(1, [&](DetectorRecord& d) { d.threshold = nan; }),
         "plate\n"
         "QPCR-0001\tA1\t0,0\tStd 1\tstd\tGeneX\tFAM\t1e+06\t3\t\t3-10\t0.2\n"
         "QPCR-0001\tA1\t0,0\tStd 1\tstd\tRefGene\tVIC\t\t3\t\t3-10\tauto\n"
         "QPCR-0001\tA2\t0,1\tNTC\tntc\tGeneX\tFAM\t\t3\t\t3-10\t0.2\n"
         "QPCR-0001\tA2\t0,1\tNTC\tntc\tRefGene\tVIC\t\t3\t\t3-10\tauto\n"
         "note: the detector RefGene stores no usable threshold (nan): it is found automatically\n"},
        {"no barcode: the file name", [](QDX2FileManager& doc) { doc.Header().barcodeLength = 0; },
         "plate\n"
         "small.qdx\tA1\t0,0\tStd 1\tstd\tGeneX\tFAM\t1e+06\t3\t\t3-10\t0.2\n"
         "small.qdx\tA1\t0,0\tStd 1\tstd\tRefGene\tVIC\t\t3\t\t3-10\t0.2\n"
         "small.qdx\tA2\t0,1\tNTC\tntc\tGeneX\tFAM\t\t3\t\t3-10\t0.2\n"
         "small.qdx\tA2\t0,1\tNTC\tntc\tRefGene\tVIC\t\t3\t\t3-10\t0.2\n"},
        {"other task words", Wells([](std::vector<WellRecord>& w) {
             // A lowercase "standard" still reads as std. An empty task reads as unkn.
             w[0].tasks[0].task = "standard";
             w[0].tasks[1].task = "";
             // "Unknown" reads as unkn. The quantity of 5 set below is dropped, because only a
             // standard keeps one.
             w[1].tasks[0].task = "Unknown";
             w[1].tasks[0].quantity = 5;  // a quantity only a standard has
             // A task word outside the known ones, such as "IPC", is carried through as written.
             w[1].tasks[1].task = "IPC";
         }),
         "plate\n"
         "QPCR-0001\tA1\t0,0\tStd 1\tstd\tGeneX\tFAM\t1e+06\t3\t\t3-10\t0.2\n"
         "QPCR-0001\tA1\t0,0\tStd 1\tunkn\tRefGene\tVIC\t\t3\t\t3-10\t0.2\n"
         "QPCR-0001\tA2\t0,1\tNTC\tunkn\tGeneX\tFAM\t\t3\t\t3-10\t0.2\n"
         "QPCR-0001\tA2\t0,1\tNTC\tIPC\tRefGene\tVIC\t\t3\t\t3-10\t0.2\n"},
        {"standards without a quantity", Wells([](std::vector<WellRecord>& w) {
             // A negative quantity (-3) and an infinite one (below) both leave the standard with
             // no quantity. A2's GeneX task becomes std with an empty quantity field.
             w[0].tasks[0].quantity = -3;
             w[1].tasks[0].task = "Standard";
             w[1].tasks[0].quantity = std::numeric_limits<float>::infinity();
         }),
         "plate\n"
         "QPCR-0001\tA1\t0,0\tStd 1\tstd\tGeneX\tFAM\t\t3\t\t3-10\t0.2\n"
         "QPCR-0001\tA1\t0,0\tStd 1\tstd\tRefGene\tVIC\t\t3\t\t3-10\t0.2\n"
         "QPCR-0001\tA2\t0,1\tNTC\tstd\tGeneX\tFAM\t\t3\t\t3-10\t0.2\n"
         "QPCR-0001\tA2\t0,1\tNTC\tntc\tRefGene\tVIC\t\t3\t\t3-10\t0.2\n"},
        {"a detector not in use, a well not in use", Wells([](std::vector<WellRecord>& w) {
             // A task whose use is 0 drops only that curve. A well whose inUse is 0 drops both of
             // its curves, so only A1's GeneX curve remains.
             w[0].tasks[1].use = 0;
             w[1].inUse = 0;
         }),
         "plate\n"
         "QPCR-0001\tA1\t0,0\tStd 1\tstd\tGeneX\tFAM\t1e+06\t3\t\t3-10\t0.2\n"},
        {"wells and tasks stored in another order", Wells([](std::vector<WellRecord>& w) {
             // After the swaps, A2 is stored before A1 and A1 lists RefGene first. The expected
             // output still puts A1 before A2 but keeps A1's tasks in their stored order, RefGene
             // then GeneX.
             std::swap(w[0], w[1]);
             std::swap(w[1].tasks[0], w[1].tasks[1]);
         }),
         "plate\n"
         "QPCR-0001\tA1\t0,0\tStd 1\tstd\tRefGene\tVIC\t\t3\t\t3-10\t0.2\n"
         "QPCR-0001\tA1\t0,0\tStd 1\tstd\tGeneX\tFAM\t1e+06\t3\t\t3-10\t0.2\n"
         "QPCR-0001\tA2\t0,1\tNTC\tntc\tGeneX\tFAM\t\t3\t\t3-10\t0.2\n"
         "QPCR-0001\tA2\t0,1\tNTC\tntc\tRefGene\tVIC\t\t3\t\t3-10\t0.2\n"},
        {"a passive reference without a spectrum",
         [](QDX2FileManager& doc) {
             // RefN is replaced with a passive reference name that has no pure-dye spectrum. The
             // curves' identity is unchanged and only a note is added. Describe prints no Rn, so
             // the fluor values themselves are not compared here.
             auto* settings = ItemOf<ItemList>(doc, "GLBL");
             settings->RemoveChild(settings->FindChild("RefN"));
             settings->AddChild(new CellStringItem("RefN", CString("MUSTANG")));
         },
         "plate\n"
         "QPCR-0001\tA1\t0,0\tStd 1\tstd\tGeneX\tFAM\t1e+06\t3\t\t3-10\t0.2\n"
         "QPCR-0001\tA1\t0,0\tStd 1\tstd\tRefGene\tVIC\t\t3\t\t3-10\t0.2\n"
         "QPCR-0001\tA2\t0,1\tNTC\tntc\tGeneX\tFAM\t\t3\t\t3-10\t0.2\n"
         "QPCR-0001\tA2\t0,1\tNTC\tntc\tRefGene\tVIC\t\t3\t\t3-10\t0.2\n"
         "note: the passive reference MUSTANG has no pure-dye spectrum: Rn is the reporter's amount itself\n"},
    };
    // ReadPlateQpcr returns 0 on success. On failure, why holds the reader's words, which the
    // assertion message shows next to the case name.
    for (const auto& c : cases) {
        QpcrData data;
        std::string why;
        ASSERT_EQ(ReadPlateQpcr(*PlateOf(SmallRun(), PlateModel(), c.change), "small.qdx", &data, &why), 0)
            << c.name << ": " << why;
        EXPECT_EQ(Describe(data), c.curves) << c.name;
    }
}

// The Rn of the reporter, cycle by cycle, as multicomponenting gives it.
TEST(PlateCurves, FluorIsTheReportersRn) {
    // Both readers run on the same document, so the curves' fluor can be checked value for value
    // against the amplification's Rn.
    auto doc = PlateOf(SmallRun());
    PlateAmplification a;
    QpcrData data;
    std::string why;
    ASSERT_EQ(ReadPlateAmplification(*doc, &a, &why), 0) << why;
    ASSERT_EQ(ReadPlateQpcr(*doc, "small.qdx", &data, &why), 0) << why;
    ASSERT_EQ(data.curves.size(), 4u);
    // The curves come as A1 FAM, A1 VIC, A2 FAM, A2 VIC. These tables give each curve's dye index
    // and well index.
    const size_t dyeOf[4] = {0, 1, 0, 1}, wellOf[4] = {0, 0, 1, 1};
    for (size_t i = 0; i < 4; ++i) {
        // a.rn is laid out well by well, then cycle by cycle, with three values per reading and
        // the dye index fastest. For curve 3 (A2, VIC) at the second cycle, the index is
        // (1·3+1)·3+1 = 13.
        const std::vector<double> rn = {a.rn[(wellOf[i] * 3 + 0) * 3 + dyeOf[i]],
                                        a.rn[(wellOf[i] * 3 + 1) * 3 + dyeOf[i]],
                                        a.rn[(wellOf[i] * 3 + 2) * 3 + dyeOf[i]]};
        EXPECT_EQ(data.curves[i].cycles, (std::vector<double>{1, 2, 3})) << i;
        // The comparison is exact: fluor must be the Rn values themselves, not a recomputation of
        // them.
        EXPECT_EQ(data.curves[i].fluor, rn) << i;
    }
}

// The bundled example, read from its file.
TEST(PlateCurves, ExampleRun) {
    // The example plan is used only as the truth that the file read back is checked against.
    const qpcr_run::RunPlan plan = qpcr_run::ExampleRun();
    QpcrData data;
    std::string why;
    ASSERT_EQ(ReadPlateQpcr(DZ_SOURCE_DIR "/examples/qpcr_96.qdx", &data, &why), 0) << why;
    // There are two curves per planned well. The counts below add up to 47 per dye, so the plan
    // must hold 47 wells for both assertions to pass.
    ASSERT_EQ(data.curves.size(), plan.wells.size() * 2);
    EXPECT_TRUE(data.notes.empty());
    std::map<std::string, int> types;
    // The key joins sample type, dye and flag words. A curve with no flags therefore gives a key
    // that ends in a space.
    for (const QpcrCurve& c : data.curves) ++types[c.sampleType + " " + c.dye + " " + QpcrFlagWords(c.flags)];
    const std::map<std::string, int> expected = {
        {"std FAM ", 18},
        {"std VIC ", 18},
        {"unkn FAM ", 25},
        {"unkn VIC ", 25},
        {"ntc FAM ", 3},
        {"ntc VIC ", 3},
        {"unkn FAM poor_fit,saturated", 1},
        {"unkn VIC poor_fit,saturated", 1},
    };
    EXPECT_EQ(types, expected);
    std::vector<double> quantities;
    for (const QpcrCurve& c : data.curves)
        if (c.quantity) quantities.push_back(*c.quantity);
    // There are 18 quantities for 36 standard curves, so only one curve of each standard well
    // carries one. They are listed in curve order: three series from 1e7 down to 1e2.
    EXPECT_EQ(quantities, (std::vector<double>{1e7, 1e6, 1e5, 1e4, 1e3, 1e2, 1e7, 1e6, 1e5, 1e4, 1e3, 1e2, 1e7, 1e6,
                                               1e5, 1e4, 1e3, 1e2}));
    // Each curve's Rn is the model's within the noise below the saturation.
    const PlateModel model;
    for (const QpcrCurve& c : data.curves) {
        // Saturated curves are skipped, because their readings are not expected to follow the
        // model.
        if (c.flags & kQpcrSaturated) continue;
        // The plan well is matched by row and column. If more than one matches, the last one wins.
        const qpcr_run::WellPlan* w = nullptr;
        for (const qpcr_run::WellPlan& p : plan.wells)
            if (p.row == c.row && p.column == c.column) w = &p;
        ASSERT_NE(w, nullptr) << c.well;
        // FAM curves are checked against the plan's target 0 and all other dyes against target 1.
        const size_t t = c.dye == "FAM" ? 0 : 1;
        EXPECT_EQ(c.sample, w->sample);
        EXPECT_EQ(c.target, w->targets[t].target);
        for (size_t k = 0; k < c.cycles.size(); ++k) {
            const double truth = qpcr_run::ModelRn(plan, model, *w, t, c.cycles[k]);
            // The tolerance is five noise widths, scaled by 1 + truth. For example, rnNoise 0.01
            // and a model Rn of 2 allow a difference of 0.15.
            ASSERT_NEAR(c.fluor[k], truth, 5 * plan.rnNoise * (1 + truth)) << c.well << " " << c.dye << " " << k;
        }
    }
}

TEST(PlateCurves, FilesThatFail) {
    // The temporary directory comes from DZ_TEST_TMP when it is set, and is /tmp otherwise.
    const std::string tmp = std::getenv("DZ_TEST_TMP") ? std::getenv("DZ_TEST_TMP") : "/tmp";
    std::filesystem::create_directories(tmp);
    const std::string template96 = tmp + "/template.qdt";
    QDX2FileManager doc;
    qpcr_run::BuildPlateDocument(SmallRun(), PlateModel(), doc);
    // The small run is saved without its RAWa item. The reader must call such a document a
    // template.
    doc.RemoveItem(doc.FindItem("RAWa"));
    ASSERT_EQ(doc.SaveDocument(template96.c_str()), QDX_OK);
    const struct {
        std::string path;
        const char* failure;
    } cases[] = {
        {template96, "no raw readings: a template"},
        {DZ_SOURCE_DIR "/examples/run_le.fsa", nullptr},  // the document's own failure
        {tmp + "/absent.qdx", nullptr},
    };
    for (const auto& c : cases) {
        QpcrData data;
        // The source is preset to "stale" so that the final check shows a failed read clears the
        // output.
        data.source = "stale";
        std::string why;
        // Every one of these paths must fail with -1.
        EXPECT_EQ(ReadPlateQpcr(c.path.c_str(), &data, &why), -1) << c.path;
        if (c.failure) {
            EXPECT_EQ(why, c.failure) << c.path;
        } else {
            // The same path is loaded directly, and its failure words must match why. This shows
            // that ReadPlateQpcr passes the loader's failure through unchanged.
            QDX2FileManager loaded;
            std::string words;
            EXPECT_NE(LoadPlateDocument(c.path.c_str(), loaded, &words), 0) << c.path;
            EXPECT_EQ(why, words) << c.path;
        }
        // After a failure, the output holds no source and no curves.
        EXPECT_TRUE(data.source.empty() && data.curves.empty()) << c.path;
    }
}

}  // namespace
}  // namespace dz::test
