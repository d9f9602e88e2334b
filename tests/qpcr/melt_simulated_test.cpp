// The melt analysis of simulated curves, against their model: each
// product's Tm, and the flags of dimers and second products.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "dorovodoz/qpcr/qpcr.h"
#include "simulated_melt.h"

namespace dz::test {
namespace {

// One simulated well: the model that draws its curve, the Tm set as expected on the curve, and the
// exact flag bits the analysis must give it.
struct Case {
    const char* name;
    MeltModel model;
    // Empty means no expected Tm; with one, a main peak far from it raises kMeltUnexpectedTm: 85.5
    // against 84 is flagged, 76.2 against 76 is not, and an NTC's lone dimer at 74.5 against 84 is
    // flagged too.
    std::optional<double> expectedTm;
    unsigned flags;
};

// Builds a model of the given products and seed; every other field keeps its default until a case
// sets it, as the points and the noise below.
MeltModel Model(std::vector<MeltProduct> products, uint32_t seed) {
    MeltModel m;
    m.products = std::move(products);
    m.seed = seed;
    return m;
}

// The percentages in the names are a product's part of the summed first values: 2 of 10 + 2 is 17
// %, 0.6 of 10.6 is 6 %. The test matches wells to cases by index, so this order is the order of
// the analysed wells.
std::vector<Case> Cases() {
    std::vector<Case> cases = {
        {"one product", Model({{10, 84}}, 1), std::nullopt, 0},
        {"one broad product, high", Model({{6, 88.5, 0.6}}, 2), std::nullopt, 0},
        {"a product and a dimer of 17 %", Model({{10, 84}, {2, 74}}, 3), std::nullopt,
         kMeltSeveralProducts | kMeltPrimerDimer},
        {"a product and a small dimer of 6 %", Model({{10, 84.5}, {0.6, 75}}, 4), std::nullopt, kMeltPrimerDimer},
        {"two products, 30 %", Model({{7, 81}, {3, 87}}, 5), std::nullopt, kMeltSeveralProducts},
        {"two products, 12 %", Model({{9, 80}, {1.2, 86}}, 6), std::nullopt, kMeltSeveralProducts},
        {"three products and a dimer", Model({{8, 81}, {3, 86.5}, {1.5, 92}, {1, 73.5}}, 7), std::nullopt,
         kMeltSeveralProducts | kMeltPrimerDimer},
        {"an NTC with only a dimer", Model({{2, 74.5}}, 8), 84.0, kMeltPrimerDimer | kMeltUnexpectedTm},
        {"an NTC with only a dimer, no expected Tm", Model({{1.5, 73.8}}, 9), std::nullopt, kMeltPrimerDimer},
        {"a low product where it is expected", Model({{5, 76.2}}, 10), 76.0, 0},
        {"a product 1.5 degrees off", Model({{10, 85.5}}, 11), 84.0, kMeltUnexpectedTm},
    };
    // Uneven steps, a block that settles down at the start, more noise.
    cases[6].model.points = 176;  // to 100 degrees, beyond its highest product
    // Appended last, so its index is one past the list above; the test finds it by name to disturb
    // its temperatures.
    Case uneven{"uneven steps", Model({{10, 83.3}, {2.5, 76.4}}, 12), std::nullopt,
                kMeltSeveralProducts | kMeltPrimerDimer};
    uneven.model.noise = 0.01;
    cases.push_back(uneven);
    return cases;
}

TEST(MeltSimulated, TmAndFlags) {
    const std::vector<Case> cases = Cases();
    QpcrData data;
    data.source = "plate";
    for (const Case& c : cases) {
        QpcrMeltCurve m;
        m.run = "sim";
        m.well = c.name;
        m.target = "G";
        m.expectedTm = c.expectedTm;
        SimulateMelt(c.model, &m.temperatures, &m.fluor);
        // Odd points rise 0.06 and even ones fall 0.04, so the steps alternate 0.1 longer and 0.1
        // shorter than the model's; points 1 and 2 then sit 0.15 and 0.1 below point 0, so the
        // first temperatures fall before they climb.
        if (std::string(c.name) == "uneven steps") {
            for (size_t i = 0; i < m.temperatures.size(); ++i) m.temperatures[i] += (i % 2 ? 0.06 : -0.04);
            m.temperatures[1] = m.temperatures[0] - 0.15;
            m.temperatures[2] = m.temperatures[0] - 0.1;
        }
        data.melts.push_back(m);
    }
    // All wells go through one analysis, and result.wells[i] is read as the well of cases[i].
    const QpcrMeltResult result = AnalyseMelt(data);
    ASSERT_TRUE(result.ok) << result.failure;
    double worst = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const QpcrMeltWell& w = result.wells[i];
        std::string peaks;
        for (const QpcrMeltPeak& p : w.peaks)
            peaks += " " + std::to_string(p.tm) + " (" + std::to_string(p.share) + ")";
        EXPECT_EQ(w.flags, c.flags) << c.name << ": " << QpcrMeltFlagWords(w.flags) << ", peaks" << peaks;
        // Every product of the model is a peak, the largest the main one.
        ASSERT_EQ(w.peaks.size(), c.model.products.size()) << c.name << peaks;
        for (size_t p = 0; p < c.model.products.size(); ++p) {
            // Holds the signed difference to the closest peak; starting at infinity lets the first
            // peak always win the first comparison.
            double nearest = INFINITY;
            for (const QpcrMeltPeak& peak : w.peaks)
                if (std::fabs(peak.tm - c.model.products[p].tm) < std::fabs(nearest))
                    nearest = peak.tm - c.model.products[p].tm;
            EXPECT_LE(std::fabs(nearest), 0.1) << c.name << ": product at " << c.model.products[p].tm;
            worst = std::max(worst, std::fabs(nearest));
        }
        // In every case the first product has the largest amount, so the first peak, the tallest,
        // must lie at its Tm.
        EXPECT_NEAR(w.peaks[0].tm, c.model.products[0].tm, 0.1) << c.name;
        double shares = 0;
        for (size_t p = 0; p < w.peaks.size(); ++p) {
            shares += w.peaks[p].share;
            if (p > 0) {
                // Peaks are listed by height, tallest first, and their shares must sum to 1.
                EXPECT_GE(w.peaks[p - 1].height, w.peaks[p].height) << c.name;
            }
        }
        EXPECT_NEAR(shares, 1, 1e-9) << c.name;
    }
    // Only reported, never asserted.
    std::printf("the worst Tm difference to the model: %.3f degrees\n", worst);
}

// A product's share of the peak area follows its amount.
TEST(MeltSimulated, Shares) {
    QpcrData data;
    QpcrMeltCurve m;
    m.run = "sim";
    m.well = "A1";
    const MeltModel model = Model({{7, 81}, {3, 88}}, 3);
    SimulateMelt(model, &m.temperatures, &m.fluor);
    data.melts.push_back(m);
    const QpcrMeltResult result = AnalyseMelt(data);
    // Asserted first so that peaks[1] below exists.
    ASSERT_EQ(result.wells[0].peaks.size(), 2u);
    // ShareOf gives the expected share from the model; the analysis must come within 0.02 of it.
    EXPECT_NEAR(result.wells[0].peaks[0].share, ShareOf(model, 0), 0.02);
    EXPECT_NEAR(result.wells[0].peaks[1].share, ShareOf(model, 1), 0.02);
}

}  // namespace
}  // namespace dz::test
