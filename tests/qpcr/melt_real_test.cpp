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
// of a well add up to 1), H its height: the tallest peak is the one of the
// largest H.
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
            p.height = std::stod(cells[at + 7]);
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
        EXPECT_EQ(m.temperatures.size(), 150u) << m.well;
    }
    // Every run of the file has melt data only: the amplification analysis
    // has nothing to do, and says no failure.
    const QpcrResult amplification = AnalyseQpcr(data);
    EXPECT_TRUE(amplification.ok) << amplification.failure;
    EXPECT_TRUE(amplification.wells.empty());
}

TEST_F(MeltReal, DUMP) {
    QpcrMeltOptions o;
    if (getenv("MS")) o.smoothing = atof(getenv("MS"));
    result = AnalyseMelt(data, o);
    double worst = 0;
    for (const QpcrMeltWell& w : result.wells) {
        const ReferencePeak* tall = nullptr;
        for (const ReferencePeak& p : reference[w.well]) if (!tall || p.height > tall->height) tall = &p;
        if (!w.peaks.empty()) worst = std::max(worst, std::fabs(w.peaks[0].tm - tall->tm));
        if (getenv("MQ")) continue;
        std::printf("%s %s:", w.well.c_str(), QpcrMeltFlagWords(w.flags).c_str());
        for (const QpcrMeltPeak& p : w.peaks) std::printf(" [%.3f h%.3f w%.2f s%.3f]", p.tm, p.height, p.width, p.share);
        std::printf("  ref:");
        for (const ReferencePeak& p : reference[w.well]) std::printf(" [%.3f h%.3f s%.3f]", p.tm, p.height, p.area);
        std::printf("\n");
    }
    std::printf("worst %.3f\n", worst);
}

}  // namespace
}  // namespace dz::test
