// Multicomponenting of a plate document's raw readings: the simulated run's
// Rn recovered within its noise, the amplification stage and its cycles,
// the flags of wells, the passive reference, and bad documents that fail in
// words that name what is wrong, with no numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dorovodoz/qpcr/qpcr.h"
#include "plate_support.h"

namespace dz::test {
namespace {

using qpcr_run::PlateModel;
using qpcr_run::RunPlan;

// Row-major index of a well in the readings and flags: with 12 columns, G4 (row 6, column 3) is 6
// * 12 + 3 = 75.
size_t WellIndex(const RunPlan& plan, int row, int column) { return static_cast<size_t>(row * plan.columns + column); }

// Reads the example run's document, built from the plan and the default model, and checks the
// shape of every output and that Rn and the passive reference match the model within its noise.
TEST(PlateAmplification, RecoversTheModel) {
    const RunPlan plan = qpcr_run::ExampleRun();
    const PlateModel model;
    PlateAmplification a;
    std::string why;
    ASSERT_EQ(ReadPlateAmplification(*PlateOf(plan, model), &a, &why), 0) << why;

    EXPECT_EQ(a.wells, 96);
    EXPECT_EQ(a.cycles, 40);
    // raw holds 5 channels per well and cycle, at (well * cycles + k) * 5 + channel; amounts and
    // rn hold one value per dye in a.dyes order, at (well * cycles + k) * 3 + dye, so dye 2 is
    // ROX.
    EXPECT_EQ(a.channels, 5);
    EXPECT_EQ(a.stage, model.amplificationStage);
    EXPECT_EQ(a.dyes, (std::vector<std::string>{"FAM", "VIC", "ROX"}));
    EXPECT_EQ(a.passiveReference, "ROX");
    std::vector<double> cycles;
    for (int c = 1; c <= 40; ++c) cycles.push_back(c);
    EXPECT_EQ(a.cycleNumbers, cycles);
    // 96 wells by 40 cycles by 5 channels for raw, by 3 dyes for amounts and Rn.
    EXPECT_EQ(a.raw.size(), 96u * 40 * 5);
    EXPECT_EQ(a.amounts.size(), 96u * 40 * 3);
    EXPECT_EQ(a.rn.size(), 96u * 40 * 3);
    EXPECT_EQ(a.read, std::vector<bool>(96, true));

    // Rn's noise grows with Rn (the passive reference's noise divides it).
    double squares = 0, largest = 0;
    int points = 0;
    for (const qpcr_run::WellPlan& w : plan.wells) {
        // Skipped: the saturating well's clipped readings do not follow the model.
        if (w.saturating) continue;
        const size_t well = WellIndex(plan, w.row, w.column);
        for (size_t t = 0; t < w.targets.size(); ++t)
            for (int k = 0; k < a.cycles; ++k) {
                // Target t's Rn is read at dye index t, so the plan's targets must follow the
                // order of a.dyes.
                const double truth = qpcr_run::ModelRn(plan, model, w, t, k + 1);
                const double rn = a.rn[(well * a.cycles + k) * 3 + t];
                // The error is scaled by the noise at this Rn, rnNoise * (1 + truth); if the
                // recovery is right the root mean square of z is near 1, hence the bound of 1.2 on
                // it and of 5 on any single point.
                const double z = (rn - truth) / (plan.rnNoise * (1 + truth));
                squares += z * z;
                largest = std::max(largest, std::fabs(z));
                ++points;
                // Rn is the reporter's amount over the passive reference's.
                const double* amounts = &a.amounts[(well * a.cycles + k) * 3];
                // ASSERT_DOUBLE_EQ allows only a few units in the last place, so Rn must be
                // computed as this very quotient.
                ASSERT_DOUBLE_EQ(rn, amounts[t] / amounts[2]);
            }
        // The passive reference itself: its amount within the noise.
        const double rox = a.amounts[(well * a.cycles + 20) * 3 + 2];
        EXPECT_NEAR(rox / (model.roxCounts * w.rox), 1, 0.01) << w.sample;
    }
    EXPECT_LT(std::sqrt(squares / points), 1.2);
    EXPECT_LT(largest, 5.0);
}

// The readings' cycle, stage and value [4], as the generator would write
// them (5 readings of the small run: 2 pre-reads, then 3 cycles).
struct Key {
    // values[0], values[1] and values[4] of a reading's blocks; the test writes the same key into
    // every block of that reading.
    int cycle, stage, melt;
};

// Each case rewrites the five readings' keys and checks the stage taken for amplification, its
// cycle numbers, or the failure text. A reading with a nonzero melt value does not count: in the
// third case stage 4 has three readings to stage 1's two, yet stage 1 is taken. Between equal
// counts the later stage wins, cycle numbers are kept as read (5, 6, 7), and a failure leaves
// stage 0 and no cycles.
TEST(PlateAmplification, StageAndCycles) {
    const struct {
        const char* name;
        std::vector<Key> keys;
        int stage;
        std::vector<double> cycles;
        const char* failure;
    } cases[] = {
        {"as written", {{1, 1, 0}, {2, 1, 0}, {1, 3, 0}, {2, 3, 0}, {3, 3, 0}}, 3, {1, 2, 3}, ""},
        {"stored out of order", {{3, 3, 0}, {1, 1, 0}, {1, 3, 0}, {2, 1, 0}, {2, 3, 0}}, 3, {1, 2, 3}, ""},
        {"a melt stage with more readings",
         {{1, 1, 0}, {2, 1, 0}, {1, 4, 600}, {2, 4, 610}, {3, 4, 620}},
         1,
         {1, 2},
         ""},
        {"a tie goes to the later stage", {{1, 1, 0}, {2, 1, 0}, {1, 2, 0}, {2, 2, 0}, {1, 4, 600}}, 2, {1, 2}, ""},
        {"cycles from 5", {{1, 1, 0}, {2, 1, 0}, {5, 3, 0}, {6, 3, 0}, {7, 3, 0}}, 3, {5, 6, 7}, ""},
        {"a repeated cycle",
         {{1, 1, 0}, {2, 1, 0}, {1, 3, 0}, {2, 3, 0}, {2, 3, 0}},
         0,
         {},
         "the amplification readings (stage 3) repeat cycle 2"},
        {"a missing cycle",
         {{1, 1, 0}, {2, 1, 0}, {1, 3, 0}, {2, 3, 0}, {4, 3, 0}},
         0,
         {},
         "the amplification readings (stage 3) miss cycle 3 (cycles 1 to 4)"},
        {"cycle 0",
         {{1, 1, 0}, {2, 1, 0}, {0, 3, 0}, {1, 3, 0}, {2, 3, 0}},
         0,
         {},
         "the amplification readings (stage 3) hold cycle 0; cycles count from 1"},
        // No amplification stage: the melt is read all the same.
        {"melt readings only", {{1, 1, 50}, {2, 1, 51}, {1, 3, 52}, {2, 3, 53}, {3, 3, 54}}, 0, {}, ""},
    };
    for (const auto& c : cases) {
        // The change is applied while the document is built; reading r takes keys[r].
        auto doc = PlateOf(SmallRun(), PlateModel(), [&](QDX2FileManager& d) {
            ChangeReadings(d, nullptr, [&](int r, std::vector<RawDataItem::Block>& blocks) {
                for (RawDataItem::Block& b : blocks) {
                    b.values[0] = static_cast<uint16_t>(c.keys[static_cast<size_t>(r)].cycle);
                    b.values[1] = static_cast<uint16_t>(c.keys[static_cast<size_t>(r)].stage);
                    b.values[4] = static_cast<uint16_t>(c.keys[static_cast<size_t>(r)].melt);
                }
            });
        });
        PlateAmplification a;
        std::string why;
        const int result = ReadPlateAmplification(*doc, &a, &why);
        EXPECT_EQ(why, c.failure) << c.name;
        // 0 on success, -1 exactly when a failure text is expected.
        EXPECT_EQ(result, *c.failure ? -1 : 0) << c.name;
        EXPECT_EQ(a.stage, c.stage) << c.name;
        EXPECT_EQ(a.cycleNumbers, c.cycles) << c.name;
    }
}

// Reading 1 becomes a copy of reading 4, cycle 3 of stage 3, and reading 4 turns into a stage 1
// reading, leaving stage 3 with three readings stored as cycles 3, 1, 2.
TEST(PlateAmplification, ReadingsInCycleOrder) {
    // The third reading holds cycle 3 of the amplification stage; stored
    // first, it still comes last.
    auto samplesAt = [](QDX2FileManager& doc, int reading) {
        std::vector<RawDataItem::Block> blocks;
        ItemOf<RawDataItem>(doc, "RAWa")->GetReading(reading, &blocks);
        return std::vector<double>(blocks[0].samples, blocks[0].samples + 5);
    };
    std::vector<double> last;
    auto doc = PlateOf(SmallRun(), PlateModel(), [&](QDX2FileManager& d) {
        // Taken before the readings change: the first five samples of the first block of reading
        // 4.
        last = samplesAt(d, 4);
        ChangeReadings(d, nullptr, [&](int r, std::vector<RawDataItem::Block>& blocks) {
            if (r == 1)
                blocks = [&] {
                    std::vector<RawDataItem::Block> b;
                    ItemOf<RawDataItem>(d, "RAWa")->GetReading(4, &b);
                    return b;
                }();
            else if (r == 4)
                for (RawDataItem::Block& b : blocks) b.values[1] = 1;  // a pre-read now
        });
    });
    PlateAmplification a;
    std::string why;
    ASSERT_EQ(ReadPlateAmplification(*doc, &a, &why), 0) << why;
    EXPECT_EQ(a.cycleNumbers, (std::vector<double>{1, 2, 3}));
    // Cycle index 2 of well 0 starts at (0 * 3 + 2) * 5 = 10 in raw, so the copied reading is
    // placed by its cycle, not by where it was stored.
    EXPECT_EQ(std::vector<double>(a.raw.begin() + 2 * 5, a.raw.begin() + 3 * 5), last);
}

TEST(PlateAmplification, FlagsOfWells) {
    // Applied to every reading, so A1 alone is flagged as a poor fit and A2 stays clean.
    auto contaminate = [](QDX2FileManager& doc) {
        // A dye the calibration does not know lights channel 2 of A1.
        ChangeReadings(doc, nullptr,
                       [](int, std::vector<RawDataItem::Block>& blocks) { blocks[0].samples[2] += 5000; });
    };
    // RW32 gets as many positions as RAWa and a copy of every reading, then takes its place;
    // reading 3, an amplification cycle, gets UINT32_MAX in block 1, channel 4.
    auto rw32 = [](QDX2FileManager& doc) {
        // The same readings with 32-bit samples, A2's channel 4 at the top.
        auto* old = ItemOf<RawDataItem>(doc, "RAWa");
        auto* raw = new RawDataItem("RW32", static_cast<uint16_t>(old->positions.size()));
        std::vector<RawDataItem::Block> blocks;
        for (int r = 0; r < old->GetReadingCount(); ++r) {
            old->GetReading(r, &blocks);
            if (r == 3) blocks[1].samples[4] = UINT32_MAX;
            raw->AddReading(blocks);
        }
        doc.RemoveItem(old);
        doc.AddItem(raw);
    };
    // Reading 2 is the first of the amplification stage; 65535 is the top of a 16-bit sample.
    auto top16 = [](QDX2FileManager& doc) {
        ChangeReadings(doc, nullptr, [](int r, std::vector<RawDataItem::Block>& blocks) {
            if (r == 2) blocks[1].samples[0] = 65535;
        });
    };
    // Reading 0 carries stage 1 in the small run.
    auto preReadTop = [](QDX2FileManager& doc) {
        // Readings of another stage are not the amplification's.
        ChangeReadings(doc, nullptr, [](int r, std::vector<RawDataItem::Block>& blocks) {
            if (r == 0) blocks[1].samples[0] = 65535;
        });
    };
    const struct {
        const char* name;
        Change change;
        std::vector<unsigned> flags;
    } cases[] = {
        {"as written", nullptr, {0, 0}},
        {"a foreign dye in A1", contaminate, {kQpcrPoorFit, 0}},
        {"A2 at the top of 16 bits", top16, {0, kQpcrSaturated}},
        {"A2 at the top of 32 bits", rw32, {0, kQpcrSaturated}},
        {"a pre-read at the top", preReadTop, {0, 0}},
    };
    for (const auto& c : cases) {
        PlateAmplification a;
        std::string why;
        ASSERT_EQ(ReadPlateAmplification(*PlateOf(SmallRun(), PlateModel(), c.change), &a, &why), 0) << c.name << why;
        // (A2's top sample no dye explains; its fit is not asked here.)
        std::vector<unsigned> flags = a.wellFlags;
        // A clipped sample may also fail the fit, so the poor-fit bit of A2 is cleared only where
        // saturation is expected, and everything else must match exactly.
        if (c.flags[1] == kQpcrSaturated) flags[1] &= ~kQpcrPoorFit;
        EXPECT_EQ(flags, c.flags) << c.name;
    }
}

// Wells left out of the plan are expected as poor fits, planned wells as clean, and G4 as both
// saturated and a poor fit.
TEST(PlateAmplification, FlagsOfTheExampleRun) {
    const RunPlan plan = qpcr_run::ExampleRun();
    PlateAmplification a;
    std::string why;
    ASSERT_EQ(ReadPlateAmplification(*PlateOf(plan), &a, &why), 0) << why;
    // The saturating well G4 reaches the top of its reporter's channel;
    // empty wells hold no dye, so nothing fits them; every other well fits.
    std::vector<unsigned> expected(96, kQpcrPoorFit);
    for (const qpcr_run::WellPlan& w : plan.wells) expected[WellIndex(plan, w.row, w.column)] = 0;
    const size_t g4 = WellIndex(plan, 6, 3);
    expected[g4] = kQpcrSaturated | kQpcrPoorFit;  // its clipped readings fit no mix of the dyes either
    EXPECT_EQ(a.wellFlags, expected);
    double top = 0;
    // The largest raw value of G4's channel 0 over all cycles must be exactly 65535, the 16-bit
    // top.
    for (int k = 0; k < a.cycles; ++k) top = std::max(top, a.raw[(g4 * a.cycles + k) * 5 + 0]);
    EXPECT_EQ(top, 65535);
}

TEST(PlateAmplification, PassiveReference) {
    // Returns a change that removes RefN from the global settings and, unless the name is empty,
    // adds it again with the given text.
    auto refN = [](const char* name) {
        return [name](QDX2FileManager& doc) {
            auto* settings = ItemOf<ItemList>(doc, "GLBL");
            settings->RemoveChild(settings->FindChild("RefN"));
            if (*name) settings->AddChild(new CellStringItem("RefN", CString(name)));
        };
    };
    const struct {
        const char* name;
        Change change;
        const char* passive;
    } cases[] = {
        {"ROX", nullptr, "ROX"},
        {"named in other letters", refN(" rox "), "ROX"},
        {"none named", refN(""), ""},
        {"a dye without a spectrum", refN("MUSTANG"), ""},
        {"no global settings", [](QDX2FileManager& doc) { doc.RemoveItem(doc.FindItem("GLBL")); }, ""},
    };
    // The name is matched ignoring case and surrounding spaces, so " rox " gives ROX; an unknown
    // or missing name, or no GLBL at all, leaves no passive reference and the read still succeeds.
    for (const auto& c : cases) {
        PlateAmplification a;
        std::string why;
        ASSERT_EQ(ReadPlateAmplification(*PlateOf(SmallRun(), PlateModel(), c.change), &a, &why), 0) << c.name << why;
        EXPECT_EQ(a.passiveReference, c.passive) << c.name;
        // Without a passive reference Rn is the amount itself.
        ASSERT_EQ(a.dyes, (std::vector<std::string>{"FAM", "VIC", "ROX"})) << c.name;
        for (size_t i = 0; i < a.rn.size(); ++i) {
            // i / 3 * 3 + 2 is ROX's amount in the same well and cycle: for i = 7, index 8.
            const double expected = *c.passive ? a.amounts[i] / a.amounts[i / 3 * 3 + 2] : a.amounts[i];
            ASSERT_DOUBLE_EQ(a.rn[i], expected) << c.name << " " << i;
        }
    }
}

TEST(PlateAmplification, DyesSolvedFor) {
    // Removes the named items; RefN is a child of GLBL, not an item of the document, so it is
    // removed from there.
    auto without = [](std::vector<const char*> tags) {
        return [tags](QDX2FileManager& doc) {
            for (const char* tag : tags) {
                if (std::string(tag) == "RefN") {
                    auto* settings = ItemOf<ItemList>(doc, "GLBL");
                    settings->RemoveChild(settings->FindChild("RefN"));
                } else {
                    doc.RemoveItem(doc.FindItem(tag));
                }
            }
        };
    };
    // Rebuilds the plate setup with A1's second task unused and A2 not in use, and replaces the
    // required dyes with ROX alone.
    auto onlyFam = [](QDX2FileManager& doc) {
        // A1 reads only its target, A2 is not in use; ROX is required.
        auto* cels = ItemOf<PlateSetupItem>(doc, "CELS");
        std::vector<WellRecord> wells = cels->GetWells();
        wells[0].tasks[1].use = 0;
        wells[1].inUse = 0;
        doc.RemoveItem(cels);
        doc.AddItem(PlateSetupItem::FromWells(wells));
        doc.RemoveItem(doc.FindItem("RqDy"));
        auto* required = new RequiredDyesList;
        required->AddDye(CString("ROX"));
        doc.AddItem(required);
    };
    auto sybr = [](QDX2FileManager& doc) {
        // A dye of the calibration that the plate does not use, and whose
        // spectrum is FAM's.
        auto& dyes = CalibrationOf<PureDyeCalibrationItem>(doc, "PDYE")->dyes;
        // A copy of the first dye, relabelled SYBR, goes before the others; it is not solved for,
        // and its spectrum, equal to FAM's, does not make the read fail.
        dyes.insert(dyes.begin(), dyes[0]);
        dyes.front().label = "SYBR";
    };
    const struct {
        const char* name;
        Change change;
        std::vector<std::string> dyes;
        std::vector<unsigned> flags;
    } cases[] = {
        {"as written: the required dyes", nullptr, {"FAM", "VIC", "ROX"}, {0, 0}},
        {"the reporters and the passive reference", without({"RqDy"}), {"FAM", "VIC", "ROX"}, {0, 0}},
        // ROX's light, unexplained, is more than the fit allows.
        {"the reporters alone", without({"RqDy", "RefN"}), {"FAM", "VIC"}, {kQpcrPoorFit, kQpcrPoorFit}},
        {"a used reporter and a required dye", onlyFam, {"FAM", "ROX"}, {kQpcrPoorFit, kQpcrPoorFit}},
        {"none named: every dye", without({"RqDy", "RefN", "CELS"}), {"FAM", "VIC", "ROX"}, {0, 0}},
        {"a dye the plate does not use", sybr, {"FAM", "VIC", "ROX"}, {0, 0}},
    };
    // The dyes are the reporters of the tasks in use joined by the required dyes, or by the
    // passive reference without a required list; with neither and no plate setup, every
    // calibration dye. Light of a dye left out shows as a poor fit in both wells.
    for (const auto& c : cases) {
        PlateAmplification a;
        std::string why;
        ASSERT_EQ(ReadPlateAmplification(*PlateOf(SmallRun(), PlateModel(), c.change), &a, &why), 0) << c.name << why;
        EXPECT_EQ(a.dyes, c.dyes) << c.name;
        EXPECT_EQ(a.wellFlags, c.flags) << c.name;
    }
}

TEST(PlateAmplification, SpectraWithSubnormalParts) {
    // Dyes each in a channel of its own, VIC with a trace in FAM's channel
    // too small for single precision's normal numbers.
    PlateModel model;
    // 1e-40 is below the smallest normal float, about 1.2e-38, so it is stored as a subnormal; the
    // solve must still give finite Rn and no flags.
    model.dyes = {{"FAM", {1, 0, 0, 0, 0}}, {"VIC", {1e-40, 1, 0, 0, 0}}, {"ROX", {0, 0, 1, 0, 0}}};
    PlateAmplification a;
    std::string why;
    ASSERT_EQ(ReadPlateAmplification(*PlateOf(SmallRun(), model), &a, &why), 0) << why;
    EXPECT_EQ(a.wellFlags, (std::vector<unsigned>{0, 0}));
    for (double v : a.rn) ASSERT_TRUE(std::isfinite(v));
}

// Changes of the small run's document.
Change Spectrum(const char* dye, std::vector<float> values) {
    return [dye, values](QDX2FileManager& doc) { SpectrumOf(doc, dye) = values; };
}

// Sets the channel counts of the background and pure-dye calibrations and resizes each background
// and spectrum to the given number of values, padding with 900 and 0.
Change Channels(int background, int pureDyes, int values) {
    return [=](QDX2FileManager& doc) {
        auto* bkgd = CalibrationOf<BackgroundCalibrationItem>(doc, "BKGD");
        auto* pdye = CalibrationOf<PureDyeCalibrationItem>(doc, "PDYE");
        bkgd->channelCount = static_cast<uint16_t>(background);
        pdye->channelCount = static_cast<uint16_t>(pureDyes);
        for (WellBackgroundRecord& r : bkgd->wells) r.spectra.resize(static_cast<size_t>(values), 900.0f);
        for (PureDyeRecord& r : pdye->dyes) {
            r.spectra.resize(static_cast<size_t>(values), 0.0f);
            // Keep the spectra apart over as few channels as there are.
            if (values < 5) r.spectra.assign(static_cast<size_t>(values), 0.1f);
            // With 2 values FAM becomes {1, 0.1}, VIC {0.1, 1} and ROX stays {0.1, 0.1}, so the
            // case fails on the dye count against the channel count.
            if (values < 5 && r.label == "FAM") r.spectra[0] = 1;
            if (values < 5 && r.label == "VIC" && values > 1) r.spectra[1] = 1;
        }
    };
}

// Changes the second detector record, index 1, and replaces the detector list with one rebuilt
// from the changed records.
Change Detector(const std::function<void(DetectorRecord&)>& change) {
    return [change](QDX2FileManager& doc) {
        std::vector<DetectorRecord> detectors;
        doc.GetDetectors(&detectors);
        change(detectors[1]);
        doc.RemoveItem(doc.FindItem("DETL"));
        doc.AddItem(DetectorList::FromRecords(detectors));
    };
}

// Reads the plate setup's well records, changes them and puts a rebuilt setup in place of the old.
Change Wells(const std::function<void(std::vector<WellRecord>&)>& change) {
    return [change](QDX2FileManager& doc) {
        auto* cels = ItemOf<PlateSetupItem>(doc, "CELS");
        std::vector<WellRecord> wells = cels->GetWells();
        change(wells);
        doc.RemoveItem(cels);
        doc.AddItem(PlateSetupItem::FromWells(wells));
    };
}

// Sets the header's plate size and gives the offset table one empty entry per row.
Change Plate(int rows, int columns) {
    return [=](QDX2FileManager& doc) {
        doc.Header().plateRows = static_cast<uint16_t>(rows);
        doc.Header().plateColumns = static_cast<uint16_t>(columns);
        doc.Header().offsetTable.assign(static_cast<size_t>(rows), PlateHeader::kEmptyOffset);
    };
}

Change Remove(const char* tag) {
    return [tag](QDX2FileManager& doc) { doc.RemoveItem(doc.FindItem(tag)); };
}

Change RemoveCalibration(const char* tag) {
    return [tag](QDX2FileManager& doc) {
        auto* list = ItemOf<CalibrationList>(doc, "CALI");
        list->RemoveChild(list->FindChild(tag));
    };
}

Change Background(const std::function<void(std::vector<WellBackgroundRecord>&)>& change) {
    return [change](QDX2FileManager& doc) { change(CalibrationOf<BackgroundCalibrationItem>(doc, "BKGD")->wells); };
}

// Replaces the raw readings' positions and makes every block of each reading a copy of its first,
// so the blocks of a reading agree in cycle and stage.
Change Positions(std::vector<uint16_t> positions) {
    return [positions](QDX2FileManager& doc) {
        ChangeReadings(
            doc, [&](std::vector<uint16_t>& p) { p = positions; },
            [](int, std::vector<RawDataItem::Block>& blocks) {
                for (RawDataItem::Block& b : blocks) b = blocks[0];
            });
    };
}

// Every case must fail with -1 and the given text, which counts rows, columns, readings and
// positions from 1: position[1] = 2 is column 3, column = 7 is column 8, reading index 2 is raw
// reading 3.
TEST(PlateAmplification, BadInput) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        Change change;
        const char* failure;  // whole, or its beginning when it ends in "..."
    } cases[] = {
        {"a template", Remove("RAWa"), "no raw readings: a template"},
        {"raw data without readings",
         [](QDX2FileManager& doc) {
             doc.RemoveItem(doc.FindItem("RAWa"));
             // A raw item of 2 positions and no readings counts as a template as well.
             doc.AddItem(new RawDataItem("RAWa", 2));
         },
         "no raw readings: a template"},
        {"no calibration", Remove("CALI"), "no calibration: the document holds no calibration list (CALI)"},
        {"no background", RemoveCalibration("BKGD"), "no calibration: the calibration holds no background (BKGD)"},
        {"background without pure dyes", RemoveCalibration("PDYE"),
         "no calibration: the calibration holds no pure-dye spectra (PDYE)"},
        {"two spectra alike", Spectrum("VIC", {1.00f, 0.42f, 0.12f, 0.05f, 0.02f}),
         "the dye matrix is singular: the spectra of FAM and VIC are alike"},
        {"one spectrum twice the other", Spectrum("VIC", {2.00f, 0.84f, 0.24f, 0.10f, 0.04f}),
         "the dye matrix is singular: the spectra of FAM and VIC are alike"},
        {"one spectrum a mix of two", Spectrum("ROX", {1.18f, 1.42f, 0.60f, 0.19f, 0.07f}),
         "the dye matrix is singular: one dye's spectrum is a mix of the others'"},
        {"an empty spectrum", Spectrum("ROX", {0, 0, 0, 0, 0}),
         "the dye matrix is singular: the spectrum of ROX is empty"},
        {"spectra nearly alike", Spectrum("VIC", {1.00f, 0.42f, 0.12f, 0.05f, 0.03f}),
         "the dye matrix is badly conditioned: condition number ..."},
        {"more dyes than channels", Channels(2, 2, 2),
         "the dye matrix is singular: 3 dyes over 2 channels cannot be told apart"},
        {"background and pure dyes differ", Channels(5, 4, 5),
         "the channel counts differ: background (BKGD) 5, pure-dye spectra (PDYE) 4"},
        {"a pure dye of fewer channels", Spectrum("VIC", {0.18f, 1.00f, 0.48f, 0.14f}),
         "the channel counts differ: the pure-dye spectrum of VIC holds 4 values, the calibration 5 channels"},
        {"a background of more channels",
         Background([](std::vector<WellBackgroundRecord>& w) { w[1].spectra.push_back(900); }),
         "the channel counts differ: the background of well A2 holds 6 values, the calibration 5 channels"},
        {"more channels than samples", Channels(40, 40, 40),
         "the channel counts differ: the calibration has 40 channels, a raw reading 32 samples"},
        {"no channels", Channels(0, 0, 0), "the calibration has no channels"},
        {"a reporter without a spectrum",
         [](QDX2FileManager& doc) {
             auto& dyes = CalibrationOf<PureDyeCalibrationItem>(doc, "PDYE")->dyes;
             // Erasing index 1 drops VIC's spectrum.
             dyes.erase(dyes.begin() + 1);
         },
         "the reporter VIC of the detector RefGene has no pure-dye spectrum (PDYE)"},
        {"a dye twice",
         [](QDX2FileManager& doc) {
             auto& dyes = CalibrationOf<PureDyeCalibrationItem>(doc, "PDYE")->dyes;
             dyes.push_back(dyes[0]);
             // Labels are compared ignoring case, so fam repeats FAM.
             dyes.back().label = "fam";
         },
         "the pure-dye spectra (PDYE) hold fam twice"},
        {"a spectrum not a number", Spectrum("VIC", {0.18f, nan, 0.48f, 0.14f, 0.05f}),
         "the pure-dye spectrum of VIC holds a value that is not a number"},
        {"an infinite background", Background([&](std::vector<WellBackgroundRecord>& w) { w[0].spectra[3] = inf; }),
         "the background of well A1 holds a value that is not a number"},
        {"a background outside the plate",
         Background([](std::vector<WellBackgroundRecord>& w) { w[1].position[1] = 2; }),
         "the background (BKGD) holds a well at row 1, column 3, outside the 1 × 2 plate"},
        {"a background twice", Background([](std::vector<WellBackgroundRecord>& w) { w[1].position[1] = 0; }),
         "the background (BKGD) holds well A1 twice"},
        {"a well without background", Background([](std::vector<WellBackgroundRecord>& w) { w.pop_back(); }),
         "the background (BKGD) holds no record for well A2"},
        {"a detector the list lacks", Remove("DETL"),
         "well A1 names the detector GeneX, which the detectors (DETL) do not hold"},
        {"a detector without reporter", Detector([](DetectorRecord& d) { d.reporter = CString(""); }),
         "the detector RefGene has no reporter dye"},
        {"a well outside the plate", Wells([](std::vector<WellRecord>& w) { w[1].column = 7; }),
         "the plate setup places a well at row 1, column 8, outside the 1 × 2 plate"},
        {"a well twice", Wells([](std::vector<WellRecord>& w) { w[1].column = 0; }),
         "the plate setup holds well A1 twice"},
        {"fewer positions than wells", Positions({1}), "the raw readings hold 1 positions, the plate 2 wells (1 × 2)"},
        {"more positions than wells", Positions({1, 2, 3}),
         "the raw readings hold 3 positions, the plate 2 wells (1 × 2)"},
        {"a position beyond the plate", Positions({1, 3}), "the raw readings name position 3, outside 1 to 2"},
        {"position 0", Positions({0, 1}), "the raw readings name position 0, outside 1 to 2"},
        {"a position twice", Positions({2, 2}), "the raw readings name position 2 twice"},
        {"positions that disagree",
         [](QDX2FileManager& doc) {
             ChangeReadings(doc, nullptr, [](int r, std::vector<RawDataItem::Block>& b) {
                 // Only A2's block of reading index 2 gets cycle 9.
                 if (r == 2) b[1].values[0] = 9;
             });
         },
         "raw reading 3 holds cycle 1 at position 1 but 9 at position 2"},
        {"a plate without wells", Plate(0, 2), "the plate has no wells (0 × 2)"},
        {"a plate too large for readings", Plate(65535, 65535),
         "the plate's 65535 × 65535 wells are more than raw readings can hold"},
        {"a plate larger than its readings", Plate(2, 2),
         "the raw readings hold 2 positions, the plate 4 wells (2 × 2)"},
        {"none named and more dyes than channels",
         [](QDX2FileManager& doc) {
             // With no setup, required list or settings, every calibration dye is solved for: 3 +
             // 40 = 43 dyes over 5 channels.
             for (const char* tag : {"CELS", "RqDy", "GLBL"}) doc.RemoveItem(doc.FindItem(tag));
             auto& dyes = CalibrationOf<PureDyeCalibrationItem>(doc, "PDYE")->dyes;
             for (int d = 0; d < 40; ++d) {
                 dyes.push_back(dyes[0]);
                 dyes.back().label = "Dye " + std::to_string(d);
             }
         },
         "the dye matrix is singular: 43 dyes over 5 channels cannot be told apart"},
    };
    for (const auto& c : cases) {
        auto doc = PlateOf(SmallRun(), PlateModel(), c.change);
        PlateAmplification a;
        // Set before the call to show that a failed read resets the output: wells must come back 0
        // and every vector empty.
        a.wells = 7;  // what was there goes
        std::string why;
        EXPECT_EQ(ReadPlateAmplification(*doc, &a, &why), -1) << c.name;
        const std::string failure = c.failure;
        // A text ending in ... is a prefix, for a message that goes on with a computed condition
        // number.
        if (failure.ends_with("..."))
            EXPECT_TRUE(why.starts_with(failure.substr(0, failure.size() - 3))) << c.name << ": " << why;
        else
            EXPECT_EQ(why, failure) << c.name;
        EXPECT_EQ(a.wells, 0) << c.name;
        EXPECT_TRUE(a.raw.empty() && a.amounts.empty() && a.rn.empty() && a.wellFlags.empty()) << c.name;
        QpcrData data;
        data.source = "stale";
        std::string curves;
        // The reader that fills QpcrData must fail with the same text and leave the data cleared,
        // its source too.
        EXPECT_EQ(ReadPlateQpcr(*doc, "small.qdx", &data, &curves), -1) << c.name;
        EXPECT_EQ(curves, why) << c.name;
        EXPECT_TRUE(data.source.empty() && data.curves.empty()) << c.name;
    }
}

}  // namespace
}  // namespace dz::test
