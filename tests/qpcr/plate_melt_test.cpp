// The melt readings of a plate document: the simulated SYBR run's melt
// stage read back in °C and in the file's order, its reporter amounts the
// model's within the noise, the melt curves' identity, and bad melt stages
// that are kept for the melt analysis to flag or fail in plain words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "dorovodoz/qpcr/qpcr.h"
#include "plate_support.h"
#include "qpcr_melt.h"

namespace dz::test {
namespace {

using qpcr_melt::MeltRun;

// The run's document, changed, saved and loaded again.
std::unique_ptr<QDX2FileManager> MeltDocumentOf(const MeltRun& run, const Change& change = nullptr) {
    // The built document is saved to memory and loaded into a fresh manager. The tests then read
    // what a saved file would hold after the change, rather than the objects as built. The caller
    // owns the returned document.
    QDX2FileManager built;
    qpcr_melt::BuildMeltDocument(run, built);
    if (change) change(built);
    CMemFile image;
    built.SaveItems(&image);
    // The loaded document reads from a second memory file made from the saved image's bytes.
    CMemFile bytes(image.GetData().data(), static_cast<unsigned>(image.GetData().size()));
    auto doc = std::make_unique<QDX2FileManager>();
    doc->LoadItems(&bytes);
    return doc;
}

// A plate of one row and two wells, read for three cycles, then melted
// from 60 to 61 °C (5 readings): GeneA's product in A1, a primer dimer in
// the NTC A2. Its readings: 2 pre-reads, 3 cycles (stage 3), 5 melt
// readings (stage 4).
MeltRun SmallMeltRun() {
    // Wells 0 and 8 of the example are kept, together with their melts at the same positions, so
    // that plan.wells and melts stay parallel.
    MeltRun run = qpcr_melt::ExampleMeltRun();
    run.plan.rows = 1;
    run.plan.columns = 2;
    run.plan.cycles = 3;
    run.plan.wells = {run.plan.wells[0], run.plan.wells[8]};
    run.melts = {run.melts[0], run.melts[8]};
    // The second well is moved to column 1 so the two wells sit at A1 and A2 of the one-row plate.
    run.plan.wells[1].column = 1;
    // Ending the melt at 61 °C gives 5 readings from 60 °C, in steps of 0.25 °C.
    run.lastTemperature = 61;
    return run;
}

// One line per melt curve: run, well, row and column, sample, sample type,
// target, dye, expected Tm, temperatures; then the notes.
std::string Describe(const QpcrData& data) {
    // Unlike the curves' Describe, this one prints no source line. The expected-Tm field is "tm"
    // or empty, the temperatures are separated by spaces and printed with %g, and the count of
    // fluor values comes last.
    std::string out;
    for (const QpcrMeltCurve& m : data.melts) {
        out += m.run + "\t" + m.well + "\t" + std::to_string(m.row) + "," + std::to_string(m.column) + "\t" + m.sample +
               "\t" + m.sampleType + "\t" + m.target + "\t" + m.dye + "\t" + (m.expectedTm ? "tm" : "") + "\t";
        for (size_t k = 0; k < m.temperatures.size(); ++k) {
            char text[32];
            std::snprintf(text, sizeof text, "%s%g", k ? " " : "", m.temperatures[k]);
            out += text;
        }
        out += "\t" + std::to_string(m.fluor.size()) + "\n";
    }
    for (const std::string& note : data.notes) out += "note: " + note + "\n";
    return out;
}

// DyeIndex returns the dye's position in a.dyes, or a.dyes.size() if the dye is absent.
size_t DyeIndex(const PlateAmplification& a, const std::string& dye) {
    return static_cast<size_t>(std::find(a.dyes.begin(), a.dyes.end(), dye) - a.dyes.begin());
}

TEST(PlateMelt, ExampleRunRecoversTheModel) {
    const MeltRun run = qpcr_melt::ExampleMeltRun();
    QDX2FileManager doc;
    std::string why;
    ASSERT_EQ(LoadPlateDocument(DZ_SOURCE_DIR "/examples/qpcr_melt_96.qdx", doc, &why), 0) << why;
    PlateAmplification a;
    ASSERT_EQ(ReadPlateAmplification(doc, &a, &why), 0) << why;

    // The amplification is stage 3 with 40 cycles. The melt's 141 readings run from 60 to 95 °C,
    // which is (95 − 60) / 0.25 + 1 readings.
    EXPECT_EQ(a.stage, 3);
    EXPECT_EQ(a.cycles, 40);
    EXPECT_EQ(a.meltStage, run.meltStage);
    ASSERT_EQ(a.meltReadings, 141);
    EXPECT_EQ(a.meltTemperatures, run.Temperatures());
    EXPECT_EQ(a.meltTemperatures.front(), 60.0);
    EXPECT_EQ(a.meltTemperatures.back(), 95.0);
    EXPECT_EQ(a.dyes, (std::vector<std::string>{"SYBR", "ROX"}));
    // There are two amplitudes per reading per well (SYBR and ROX, in the order of a.dyes), for
    // all 96 wells.
    ASSERT_EQ(a.meltAmounts.size(), 96u * 141 * 2);

    // The SYBR amount is the model's within the readings' noise (its
    // standard deviation per channel, which the least squares spreads over
    // the dyes, about as large in the amounts).
    const double noise = run.plan.rnNoise * run.model.roxCounts;
    const size_t sybr = DyeIndex(a, "SYBR"), rox = DyeIndex(a, "ROX");
    double squares = 0, largest = 0;
    int points = 0;
    for (size_t w = 0; w < run.plan.wells.size(); ++w) {
        const qpcr_run::WellPlan& plan = run.plan.wells[w];
        // The plate well index is row × columns + column. The amounts are stored for every well,
        // not only for the planned ones.
        const size_t well = static_cast<size_t>(plan.row * run.plan.columns + plan.column);
        for (int k = 0; k < a.meltReadings; ++k) {
            // A well's readings follow one another, with two amounts each. For well 13 at reading
            // 0, the amounts start at 13 · 141 · 2 = 3666.
            const double* amounts = &a.meltAmounts[(well * a.meltReadings + k) * 2];
            // z is the SYBR residual against the model's melt amount, measured in noise units.
            const double z = (amounts[sybr] - qpcr_melt::MeltAmount(run, w, a.meltTemperatures[k])) / noise;
            squares += z * z;
            largest = std::max(largest, std::fabs(z));
            ++points;
            // ROX must stay flat through the melt, within six noise widths of the well's planned
            // ROX share.
            ASSERT_NEAR(amounts[rox], run.model.roxCounts * plan.rox, 6 * noise) << plan.sample;
        }
        // No well of the example run may carry a melt flag.
        EXPECT_EQ(a.meltWellFlags[well], 0u) << plan.sample;
    }
    // The residuals must behave like noise: their root mean square stays below 1.5 and no single
    // residual reaches 7.
    EXPECT_LT(std::sqrt(squares / points), 1.5);
    EXPECT_LT(largest, 7.0);

    // The curves: one per used well, the reporter's amounts as they are.
    QpcrData data;
    // The melt curves and the amplification curves come one per used well and in the same order,
    // so each can be paired by index.
    ASSERT_EQ(ReadPlateQpcr(doc, "qpcr_melt_96.qdx", &data, &why), 0) << why;
    ASSERT_EQ(data.melts.size(), run.plan.wells.size());
    ASSERT_EQ(data.curves.size(), run.plan.wells.size());
    EXPECT_TRUE(data.notes.empty());
    for (size_t i = 0; i < data.melts.size(); ++i) {
        const QpcrMeltCurve& m = data.melts[i];
        EXPECT_EQ(m.well, data.curves[i].well);
        EXPECT_EQ(m.target, data.curves[i].target);
        EXPECT_EQ(m.dye, "SYBR");
        EXPECT_EQ(m.run, "QPCR-MELT-0001");
        EXPECT_FALSE(m.expectedTm);
        EXPECT_EQ(m.temperatures, run.Temperatures());
        // The well index uses 12 columns per row, which fits the 96-well example. The fluor values
        // must equal the SYBR amounts exactly.
        const size_t well = static_cast<size_t>(m.row * 12 + m.column);
        for (size_t k = 0; k < m.fluor.size(); ++k)
            ASSERT_EQ(m.fluor[k], a.meltAmounts[(well * a.meltReadings + k) * 2 + sybr]) << m.well;
        // The curve falls fastest at its main product's Tm: the fall over
        // 2 °C around each reading peaks within a step of it.
        size_t w = 0;
        // This finds the planned well at the curve's position. Because run.melts is parallel to
        // plan.wells, the same index selects its melt.
        while (w < run.plan.wells.size() && (run.plan.wells[w].row != m.row || run.plan.wells[w].column != m.column))
            ++w;
        ASSERT_LT(w, run.melts.size()) << m.well;
        const qpcr_melt::MeltWell& melt = run.melts[w];
        // The fall at k is fluor[k-4] − fluor[k+4], which covers 8 steps, or 2 °C. The search
        // starts at 4 so that k-4 is valid, and a tie keeps the earlier reading.
        size_t steepest = 4;
        for (size_t k = 4; k + 4 < m.fluor.size(); ++k)
            if (m.fluor[k - 4] - m.fluor[k + 4] > m.fluor[steepest - 4] - m.fluor[steepest + 4]) steepest = k;
        const double fall = m.fluor[steepest - 4] - m.fluor[steepest + 4];
        // A well without products must show no fall beyond ten noise widths.
        if (melt.products.empty()) {
            EXPECT_LT(fall, 10 * noise) << m.well;
            continue;
        }
        // The main product is the one with the largest amount. The steepest reading must lie
        // within 0.25 °C, or one step, of its Tm.
        const auto main = std::max_element(melt.products.begin(), melt.products.end(),
                                           [](const auto& x, const auto& y) { return x.amount < y.amount; });
        EXPECT_NEAR(m.temperatures[steepest], main->tm, 0.25) << m.well;
    }
}

TEST(PlateMelt, Identity) {
    const MeltRun run = SmallMeltRun();
    QpcrData data;
    std::string why;
    // The small melt document is read as saved and loaded, with no change.
    ASSERT_EQ(ReadPlateQpcr(*MeltDocumentOf(run), "small.qdx", &data, &why), 0) << why;
    EXPECT_EQ(Describe(data),
              "QPCR-MELT-0001\tA1\t0,0\tSample 1\tunkn\tGeneA\tSYBR\t\t60 60.25 60.5 60.75 61\t5\n"
              "QPCR-MELT-0001\tA2\t0,1\tNTC\tntc\tGeneA\tSYBR\t\t60 60.25 60.5 60.75 61\t5\n");
    ASSERT_EQ(data.curves.size(), 2u);
    // The amplification curves come from the same readings: 3 cycles each.
    EXPECT_EQ(data.curves[0].cycles.size(), 3u);
}

// The readings' cycle, stage and value [4] (10 readings of the small run: 2
// pre-reads, 3 cycles, 5 melt readings).
struct Key {
    // The fields are the values [0], [1] and [4] of a reading's blocks. A melt value is the
    // temperature times 100, so 6025 reads as 60.25 °C and 0 means no temperature.
    int cycle, stage, melt;
};

TEST(PlateMelt, StagesAndTemperatures) {
    // Readings 0–1 are pre-reads in stage 1, readings 2–4 are cycles 1–3 in stage 3, and readings
    // 5–9 are the melt in stage 4.
    const std::vector<Key> asWritten = {{1, 1, 0},    {2, 1, 0},    {1, 3, 0},    {2, 3, 0},    {3, 3, 0},
                                        {1, 4, 6000}, {2, 4, 6025}, {3, 4, 6050}, {4, 4, 6075}, {5, 4, 6100}};
    // with copies the written keys and replaces the keys of the readings given by index.
    auto with = [&](std::vector<std::pair<size_t, Key>> changes) {
        std::vector<Key> keys = asWritten;
        for (const auto& [r, key] : changes) keys[r] = key;
        return keys;
    };
    const struct {
        const char* name;
        std::vector<Key> keys;
        int stage;                         // the amplification's
        size_t cycles;                     // its readings
        int meltStage;                     //
        std::vector<double> temperatures;  // as read
        size_t melts;                      // melt curves
        const char* failure;
    } cases[] = {
        {"as written", asWritten, 3, 3, 4, {60, 60.25, 60.5, 60.75, 61}, 2, ""},
        {"stored out of order: kept in the file's order",
         with({{6, {2, 4, 6075}}, {8, {4, 4, 6025}}}),
         3,
         3,
         4,
         {60, 60.75, 60.5, 60.25, 61},
         2,
         ""},
        {"a repeated temperature", with({{7, {3, 4, 6025}}}), 3, 3, 4, {60, 60.25, 60.25, 60.75, 61}, 2, ""},
        {"a falling temperature", with({{8, {4, 4, 5800}}}), 3, 3, 4, {60, 60.25, 60.5, 58, 61}, 2, ""},
        // The other readings moved to stages of one reading each.
        {"one melt reading",
         with({{6, {1, 6, 0}}, {7, {1, 7, 0}}, {8, {1, 8, 0}}, {9, {1, 9, 0}}}),
         3,
         3,
         4,
         {60},
         2,
         ""},
        {"no melt readings",
         with({{5, {1, 5, 0}}, {6, {1, 6, 0}}, {7, {1, 7, 0}}, {8, {1, 8, 0}}, {9, {1, 9, 0}}}),
         3,
         3,
         0,
         {},
         0,
         ""},
        {"two melt stages: the one with more readings",
         with({{5, {1, 2, 5000}}, {6, {2, 2, 5100}}}),
         3,
         3,
         4,
         {60.5, 60.75, 61},
         2,
         ""},
        {"two melt stages of as many readings: the later one",
         with({{5, {1, 5, 5000}}, {6, {2, 5, 5100}}, {7, {1, 6, 9000}}, {8, {2, 6, 9100}}}),
         3,
         3,
         6,
         {90, 91},
         2,
         ""},
        {"a temperature in the pre-read stage is left aside",
         with({{1, {2, 1, 9500}}}),
         3,
         3,
         4,
         {60, 60.25, 60.5, 60.75, 61},
         2,
         ""},
        {"a temperature past the last cycle of the amplification stage",
         with({{5, {4, 3, 6000}}}),
         3,
         3,
         4,
         {60.25, 60.5, 60.75, 61},
         2,
         ""},
        {"the melt in the amplification stage itself",
         with({{5, {4, 3, 6000}}, {6, {5, 3, 6025}}, {7, {6, 3, 6050}}, {8, {7, 3, 6075}}, {9, {8, 3, 6100}}}),
         3,
         3,
         3,
         {60, 60.25, 60.5, 60.75, 61},
         2,
         ""},
        {"melt readings only: no amplification curves",
         {{1, 1, 5000},
          {2, 1, 5100},
          {1, 3, 5200},
          {2, 3, 5300},
          {3, 3, 5400},
          {1, 4, 6000},
          {2, 4, 6025},
          {3, 4, 6050},
          {4, 4, 6075},
          {5, 4, 6100}},
         0,
         0,
         4,
         {60, 60.25, 60.5, 60.75, 61},
         2,
         ""},
        {"a temperature in the amplification stage where a cycle belongs",
         with({{3, {2, 3, 6000}}}),
         0,
         0,
         0,
         {},
         0,
         "the amplification readings (stage 3) miss cycle 2 (cycles 1 to 3): its reading carries a melt temperature "
         "(60.00 °C)"},
        {"the highest temperature a block value holds",
         with({{9, {5, 4, 65535}}}),
         3,
         3,
         4,
         {60, 60.25, 60.5, 60.75, 655.35},
         2,
         ""},
    };
    for (const auto& c : cases) {
        const MeltRun run = SmallMeltRun();
        auto doc = MeltDocumentOf(run, [&](QDX2FileManager& d) {
            // The callback runs once per reading r and sets every block of it, so all positions of
            // a reading agree on its keys.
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
        // An empty failure means success. The result is -1 exactly when the case expects failure
        // words.
        EXPECT_EQ(why, c.failure) << c.name;
        EXPECT_EQ(result, *c.failure ? -1 : 0) << c.name;
        EXPECT_EQ(a.stage, c.stage) << c.name;
        EXPECT_EQ(a.cycleNumbers.size(), c.cycles) << c.name;
        EXPECT_EQ(a.meltStage, c.meltStage) << c.name;
        EXPECT_EQ(a.meltTemperatures, c.temperatures) << c.name;
        EXPECT_EQ(static_cast<size_t>(a.meltReadings), c.temperatures.size()) << c.name;
        // meltAmounts holds, for each melt reading, one amount per dye for each of the 2 wells.
        EXPECT_EQ(a.meltAmounts.size(), c.temperatures.size() * 2 * a.dyes.size()) << c.name;

        QpcrData data;
        // The curves reader must succeed or fail together with the amplification reader. There are
        // 2 amplification curves only when there are cycles.
        EXPECT_EQ(ReadPlateQpcr(*doc, "small.qdx", &data, &why), result) << c.name;
        EXPECT_EQ(data.melts.size(), c.melts) << c.name;
        EXPECT_EQ(data.curves.size(), c.cycles ? 2u : 0u) << c.name;
        for (const QpcrMeltCurve& m : data.melts) {
            EXPECT_EQ(m.temperatures, c.temperatures) << c.name;
            EXPECT_EQ(m.fluor.size(), c.temperatures.size()) << c.name;
            // The melt amounts must be finite in every accepted case, including repeated and
            // falling temperatures.
            for (double f : m.fluor) EXPECT_TRUE(std::isfinite(f)) << c.name;
        }
        // This note must appear only in a successful read whose readings hold no amplification
        // cycles, as in the melt-only case.
        const bool noted = std::any_of(data.notes.begin(), data.notes.end(), [](const std::string& n) {
            return n ==
                   "the raw readings hold no amplification readings, only a melt stage (stage 4): there are no "
                   "amplification curves";
        });
        EXPECT_EQ(noted, result == 0 && c.cycles == 0) << c.name;
    }
}

TEST(PlateMelt, BadMeltReadings) {
    // A melt reading's positions disagree on its temperature: a well without
    // its temperature.
    auto disagree = [](QDX2FileManager& doc) {
        ChangeReadings(doc, nullptr, [](int r, std::vector<RawDataItem::Block>& blocks) {
            // In reading 7, the second block (position 2) loses its temperature while the first
            // keeps 6050. The failure words number the readings from 1, so they name reading 8.
            if (r == 7) blocks[1].values[4] = 0;
        });
    };
    // Dropping the last position leaves one position for a plate of two wells.
    auto fewerPositions = [](QDX2FileManager& doc) {
        ChangeReadings(
            doc, [](std::vector<uint16_t>& p) { p.pop_back(); }, nullptr);
    };
    // Setting the last position to 1 names position 1 twice.
    auto twice = [](QDX2FileManager& doc) {
        ChangeReadings(
            doc, [](std::vector<uint16_t>& p) { p.back() = 1; }, nullptr);
    };
    auto saturated = [](QDX2FileManager& doc) {
        ChangeReadings(doc, nullptr, [](int r, std::vector<RawDataItem::Block>& blocks) {
            // Only channel 0 of A1 at melt reading 6 reaches 65535. A1's melt is flagged as
            // saturated and as a poor fit, while its amplification flags stay 0.
            if (r == 6) blocks[0].samples[0] = 65535;
        });
    };
    auto foreign = [](QDX2FileManager& doc) {
        // A dye the calibration does not know lights channel 2 of A2 in the melt.
        ChangeReadings(doc, nullptr, [](int r, std::vector<RawDataItem::Block>& blocks) {
            // From reading 5 on, every melt reading of A2 gains 8000 in channel 2. Only A2's melt
            // flags show a poor fit.
            if (r >= 5) blocks[1].samples[2] += 8000;
        });
    };
    const struct {
        const char* name;
        Change change;
        const char* failure;
        // Both flag lists are expected to be empty when the read fails.
        std::vector<unsigned> amplificationFlags, meltFlags;
        const char* notes;
    } cases[] = {
        {"as written", nullptr, "", {0, 0}, {0, 0}, ""},
        {"positions that disagree on the temperature",
         disagree,
         "raw reading 8 holds value [4] 6050 at position 1 but 0 at position 2",
         {},
         {},
         ""},
        {"a missing position",
         fewerPositions,
         "the raw readings hold 1 positions, the plate 2 wells (1 × 2)",
         {},
         {},
         ""},
        {"a position given twice", twice, "the raw readings name position 1 twice", {}, {}, ""},
        {"a melt reading at the top of 16 bits",
         saturated,
         "",
         {0, 0},
         {kQpcrSaturated | kQpcrPoorFit, 0},
         "the melt readings of well A1 reach the top of a channel's range\n"
         "the melt readings of well A1 fit no mix of the dyes (poor_fit)\n"},
        {"a foreign dye in A2's melt",
         foreign,
         "",
         {0, 0},
         {0, kQpcrPoorFit},
         "the melt readings of well A2 fit no mix of the dyes (poor_fit)\n"},
    };
    for (const auto& c : cases) {
        auto doc = MeltDocumentOf(SmallMeltRun(), c.change);
        PlateAmplification a;
        std::string why;
        const int result = ReadPlateAmplification(*doc, &a, &why);
        EXPECT_EQ(why, c.failure) << c.name;
        EXPECT_EQ(result, *c.failure ? -1 : 0) << c.name;
        EXPECT_EQ(a.wellFlags, c.amplificationFlags) << c.name;
        EXPECT_EQ(a.meltWellFlags, c.meltFlags) << c.name;
        QpcrData data;
        std::string curvesWhy;
        // The curves reader reports the same failure words as the amplification reader, into its
        // own string.
        EXPECT_EQ(ReadPlateQpcr(*doc, "small.qdx", &data, &curvesWhy), result) << c.name;
        EXPECT_EQ(curvesWhy, c.failure) << c.name;
        std::string notes;
        // The notes are joined one per line so they can be compared as a single text, including
        // the order they were written in.
        for (const std::string& n : data.notes) notes += n + "\n";
        EXPECT_EQ(notes, c.notes) << c.name;
    }
}

}  // namespace
}  // namespace dz::test
