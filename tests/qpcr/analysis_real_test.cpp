// The analysis of the shared real dilution series (RDML files of public
// runs with known standard quantities), read in place. Each goal is one
// test, its figure in the failure message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "analysis_rules.h"
#include "dorovodoz/qpcr/qpcr.h"

namespace dz::test {
namespace {

// DZ_SOURCE_DIR must be a string literal, since it is joined to the path by adjacent-literal
// concatenation.
const std::string kFolder = DZ_SOURCE_DIR "/../shared/qpcr";
const char* const kFiles[] = {"probe_dilutions.rdml", "sybr_dilutions.rdml"};

// Figures from both files, computed once and shared by the three tests.
struct Figures {
    // slopes and r2s hold one entry per counted target; sds holds one entry per standard level of
    // 100 copies or more.
    std::vector<double> slopes, r2s, sds;  // per counted target; per group at 100 copies and above
    int targets = 0, counted = 0;
    std::vector<std::string> ntcs;        // NTCs with a Cq and no flag
    // Only sybr_dilutions.rdml adds to these two counts.
    int ntcCurves = 0, ntcAmplified = 0;  // of sybr_dilutions.rdml
};

// The curves of a file analysed with the default options.
QpcrResult Analysed(const std::string& name) {
    QpcrData data;
    std::string failure;
    // EXPECT rather than ASSERT, because this function returns a value; a read failure is reported
    // and the analysis still runs.
    EXPECT_EQ(ReadRdmlQpcr((kFolder + "/" + name).c_str(), &data, &failure), 0) << name << ": " << failure;
    QpcrResult result = AnalyseQpcr(data);
    EXPECT_TRUE(result.ok) << name << ": " << result.failure;
    return result;
}

// Slope and R² of y on x.
std::pair<double, double> Regression(const std::vector<double>& x, const std::vector<double>& y) {
    // Least squares: slope = Sxy/Sxx and R² = Sxy²/(Sxx·Syy). For x {1,2,3} and y {2,4,6}, Sxx=2,
    // Sxy=4 and Syy=8, giving slope 2 and R² 1. At least two distinct x values are needed.
    double mx = 0, my = 0;
    for (size_t i = 0; i < x.size(); ++i) mx += x[i], my += y[i];
    mx /= x.size(), my /= y.size();
    double sxx = 0, sxy = 0, syy = 0;
    for (size_t i = 0; i < x.size(); ++i)
        sxx += (x[i] - mx) * (x[i] - mx), sxy += (x[i] - mx) * (y[i] - my), syy += (y[i] - my) * (y[i] - my);
    return {sxy / sxx, sxy * sxy / (sxx * syy)};
}

const Figures& RealFigures() {
    // A function-local static, so the files are read and analysed only on the first call.
    static const Figures figures = [] {
        Figures f;
        for (const char* name : kFiles) {
            QpcrResult result = Analysed(name);
            // Standards grouped by run and target.
            std::map<std::pair<std::string, std::string>, std::vector<const QpcrWell*>> targets;
            for (const QpcrWell& w : result.wells) {
                if (w.sampleType == "ntc" && w.cq && w.flags == 0)
                    f.ntcs.push_back(std::string(name) + " " + w.run + " " + w.well + " " + w.target);
                if (w.sampleType == "ntc" && std::string(name) == "sybr_dilutions.rdml") {
                    ++f.ntcCurves;
                    if (w.cq) ++f.ntcAmplified;
                }
                // Only standards with a known quantity are taken.
                if (w.sampleType == "std" && w.quantity) targets[{w.run, w.target}].push_back(&w);
            }
            for (const auto& [key, wells] : targets) {
                std::map<double, std::vector<const QpcrWell*>> levels;
                for (const QpcrWell* w : wells) levels[*w->quantity].push_back(w);
                // One quantity level gives no slope, so such a target is not counted at all.
                if (levels.size() < 2) continue;
                ++f.targets;
                // A target is counted only when every level has at least one well with a Cq.
                bool every = true;
                for (const auto& [q, ws] : levels)
                    every = every && std::any_of(ws.begin(), ws.end(), [](const QpcrWell* w) { return w->cq; });
                if (!every) continue;
                ++f.counted;
                std::vector<double> x, y;
                for (const QpcrWell* w : wells)
                    if (w->n0) x.push_back(std::log10(*w->quantity)), y.push_back(std::log10(*w->n0));
                auto [slope, r2] = Regression(x, y);
                f.slopes.push_back(slope);
                f.r2s.push_back(r2);
                for (const auto& [q, ws] : levels)
                    if (q >= 100 && ws.front()->cqSd) f.sds.push_back(*ws.front()->cqSd);
                if (getenv("DZ_QPCR_VERBOSE"))
                    printf("%s | %s | slope %.3f r2 %.4f\n", key.first.c_str(), key.second.c_str(), slope, r2);
            }
        }
        return f;
    }();
    return figures;
}

class RealDilutions : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipped, rather than failed, when the shared runs are absent.
        if (!std::filesystem::exists(kFolder + "/" + kFiles[0]))
            GTEST_SKIP() << "the shared real runs are not in " << kFolder;
    }
};

TEST_F(RealDilutions, N0FollowsTheKnownQuantities) {
    const Figures& f = RealFigures();
    ASSERT_FALSE(f.slopes.empty()) << "no target has a Cq at every standard level";
    const double slope = *dz::qpcr::Median(f.slopes), r2 = *dz::qpcr::Median(f.r2s);
    // The median slope must lie within 3 % of 1.
    EXPECT_TRUE(slope >= 0.97 && slope <= 1.03) << "median slope of log10 N0 on log10 quantity " << slope << " over "
                                                << f.counted << " of " << f.targets << " targets";
    if (getenv("DZ_QPCR_VERBOSE"))
        printf("median slope %.4f r2 %.4f sd %.4f counted %d/%d ntc %d/%d\n", slope, r2, *dz::qpcr::Median(f.sds),
               f.counted, f.targets, f.ntcAmplified, f.ntcCurves);
    EXPECT_GE(r2, 0.99) << "median R² " << r2 << " over " << f.counted << " targets";
}

TEST_F(RealDilutions, ReplicatesAgreeFromAHundredCopies) {
    const Figures& f = RealFigures();
    ASSERT_FALSE(f.sds.empty());
    const double sd = *dz::qpcr::Median(f.sds);
    EXPECT_LE(sd, 0.2) << "median replicate Cq SD " << sd << " over " << f.sds.size() << " groups";
}

TEST_F(RealDilutions, EveryNtcIsUndeterminedOrFlagged) {
    const Figures& f = RealFigures();
    std::string list;
    for (const std::string& n : f.ntcs) list += "\n  " + n;
    // The failure message lists every such NTC by file, run, well and target.
    EXPECT_TRUE(f.ntcs.empty()) << f.ntcs.size() << " NTCs with a Cq and no flag:" << list;
    // About 30 of them really amplify: they keep their curves and Cq values.
    EXPECT_EQ(f.ntcCurves, 96);
    EXPECT_TRUE(f.ntcAmplified >= 25 && f.ntcAmplified <= 40) << f.ntcAmplified << " NTCs with a Cq";
}

}  // namespace
}  // namespace dz::test
