// The melt analysis of the shared real melt curves (an RDML file of 50
// wells of one target), against an independent public analysis of the
// same curves, read in place.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dorovodoz/qpcr/qpcr.h"

namespace dz::test {
namespace {

const std::string kFolder = DZ_SOURCE_DIR "/../shared/qpcr";

struct ReferencePeak {
    double tm = 0, height = 0, area = 0;  // area: the reference's share of the well's peak area
};

// The reference's peaks per well. After the well's identity and its peak
// nearest the expected Tm (columns 8 to 15), the file repeats one group per
// melting range it found in the run: a count column, then peak temp, peak
// width, Fluor, peak correction factor, deltaH, deltaH factor, H, H factor.
// A well without a peak in a range leaves its temperature empty. deltaH
// factor is the peak's share of the well's area under −dF/dT (the shares
// of a well add up to 1), H its height and H factor its share of the
// well's peak heights: the tallest peak is the one of the largest H factor
// (H is printed to 0.001 only).
std::map<std::string, std::vector<ReferencePeak>> ReferencePeaks() {
    std::map<std::string, std::vector<ReferencePeak>> wells;
    std::ifstream in(kFolder + "/melt_50_wells_reference.tsv");
    std::string line;
    for (int row = 0; std::getline(in, line); ++row) {
        if (row < 2) continue;  // the header and the run's averages
        std::vector<std::string> cells;
        std::stringstream split(line);
        for (std::string cell; std::getline(split, cell, '\t');) cells.push_back(cell);
        std::vector<ReferencePeak>& peaks = wells[cells.at(1)];
        for (size_t at = 16; at + 9 <= cells.size(); at += 9) {
            if (cells[at + 1].empty()) continue;
            ReferencePeak p;
            p.tm = std::stod(cells[at + 1]);
            p.area = std::stod(cells[at + 6]);
            p.height = std::stod(cells[at + 8]);
            if (p.tm > 0) peaks.push_back(p);
        }
    }
    return wells;
}

class MeltReal : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kFolder + "/melt_50_wells.rdml")) GTEST_SKIP() << "no " << kFolder;
        std::string failure;
        ASSERT_EQ(ReadRdmlQpcr((kFolder + "/melt_50_wells.rdml").c_str(), &data, &failure), 0) << failure;
        result = AnalyseMelt(data);
        ASSERT_TRUE(result.ok) << result.failure;
        reference = ReferencePeaks();
    }
    QpcrData data;
    QpcrMeltResult result;
    std::map<std::string, std::vector<ReferencePeak>> reference;
};

TEST_F(MeltReal, Read) {
    EXPECT_TRUE(data.curves.empty());
    ASSERT_EQ(data.melts.size(), 50u);
    EXPECT_EQ(reference.size(), 50u);
    for (const QpcrMeltCurve& m : data.melts) {
        EXPECT_EQ(m.target, "CRE");
        EXPECT_EQ(m.expectedTm.value_or(0), 85.34);
        EXPECT_EQ(m.temperatures.size(), 149u) << m.well;
    }
    // Every run of the file has melt data only: the amplification analysis
    // has nothing to do, and says no failure.
    const QpcrResult amplification = AnalyseQpcr(data);
    EXPECT_TRUE(amplification.ok) << amplification.failure;
    EXPECT_TRUE(amplification.wells.empty());
}

// The reference's tallest peak: the one of the largest H factor.
const ReferencePeak* Tallest(const std::vector<ReferencePeak>& peaks) {
    const ReferencePeak* tallest = nullptr;
    for (const ReferencePeak& p : peaks)
        if (!tallest || p.height > tallest->height) tallest = &p;
    return tallest;
}

// The main peak lies within 0.3 degrees of the reference's tallest peak in
// every well but J15. There the reference's two peaks are close in height
// (H factor 0.518 at 79.355, 0.478 at 85.655) and the background under them
// decides their order: this analysis finds the 85.8 degree peak the taller
// (as the derivative before any background removal does), so its main peak
// lies at the reference's second and its second peak at the reference's
// tallest.
TEST_F(MeltReal, MainPeakAtTheReferencesTallest) {
    double worst = 0;
    std::string worstWell, misses;
    for (const QpcrMeltWell& w : result.wells) {
        const std::vector<ReferencePeak>& peaks = reference[w.well];
        const ReferencePeak* tallest = Tallest(peaks);
        ASSERT_NE(tallest, nullptr) << w.well;
        ASSERT_FALSE(w.peaks.empty()) << w.well;
        const double off = std::fabs(w.peaks.front().tm - tallest->tm);
        if (off > 0.3) {
            misses += " " + w.well;
            ASSERT_GE(w.peaks.size(), 2u) << w.well;
            EXPECT_LE(std::fabs(w.peaks[1].tm - tallest->tm), 0.3) << w.well;
            continue;
        }
        if (off > worst) {
            worst = off;
            worstWell = w.well;
        }
    }
    EXPECT_EQ(misses, " J15");
    std::printf("main peak within %.3f degrees of the reference's tallest (worst %s); elsewhere:%s\n", worst,
                worstWell.c_str(), misses.c_str());
}

// A well whose reference names a peak beside its tallest with at least 20 %
// of the area (deltaH factor) holds several products.
TEST_F(MeltReal, SeveralProductsWhereTheReferenceHasThem) {
    int expected = 0, flagged = 0, noted = 0;
    for (const QpcrMeltWell& w : result.wells) {
        const std::vector<ReferencePeak>& peaks = reference[w.well];
        const ReferencePeak* tallest = Tallest(peaks);
        bool second = false;
        for (const ReferencePeak& p : peaks)
            if (&p != tallest && p.area >= 0.2) second = true;
        bool several = false;  // the reference's own note: any second peak at all
        for (const ReferencePeak& p : peaks)
            if (&p != tallest && p.area > 0) several = true;
        const bool ours = (w.flags & kMeltSeveralProducts) != 0;
        expected += second;
        flagged += ours;
        noted += several;
        if (second) {
            EXPECT_TRUE(ours) << w.well << ": " << QpcrMeltFlagWords(w.flags);
        }
    }
    EXPECT_EQ(expected, 10);  // J12 to J21
    std::printf(
        "several_products: %d wells flagged; the reference notes second peaks in %d, %d of them at 20 %% "
        "of the area or more\n",
        flagged, noted, expected);
}

}  // namespace
}  // namespace dz::test
