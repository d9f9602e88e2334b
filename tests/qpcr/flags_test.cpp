// The flags of a curve, a melt curve and a relative quantity as words, in
// their fixed order.
#include <gtest/gtest.h>

#include "dorovodoz/qpcr/qpcr.h"

namespace dz::test {
namespace {

// Each case pairs a set of bits with its words. The words come out in one fixed order, whatever
// order the bits were or'ed in, and are joined by commas; zero gives an empty string.
TEST(QpcrFlags, WordsInTheirOrder) {
    const struct {
        unsigned flags;
        const char* words;
    } cases[] = {
        {0, ""},
        {kQpcrNoAmplification, "no_amplification"},
        {kQpcrReplicateOutlier | kQpcrPoorFit | kQpcrNoPlateau, "no_plateau,poor_fit,replicate_outlier"},
        {kQpcrBaselineError | kQpcrUnstableBaseline | kQpcrEfficiencyOutlier | kQpcrSaturated,
         "baseline_error,unstable_baseline,efficiency_outlier,saturated"},
        {kQpcrControlAmplified | kQpcrSaturated, "saturated,control_amplified"},
        {0x200u | kQpcrNoAmplification, "no_amplification"},  // a bit of no flag says nothing
    };
    // The flags are streamed on failure to show which case broke.
    for (const auto& c : cases) EXPECT_EQ(QpcrFlagWords(c.flags), c.words) << c.flags;
}

TEST(QpcrFlags, MeltAndRqWordsInTheirOrder) {
    EXPECT_EQ(QpcrMeltFlagWords(0), "");
    EXPECT_EQ(QpcrMeltFlagWords(kMeltTooFewPoints | kMeltPrimerDimer | kMeltSeveralProducts),
              "several_products,primer_dimer,too_few_points");
    // 0x40u is not one of the melt flags, so it adds no word.
    EXPECT_EQ(QpcrMeltFlagWords(kMeltNoMelt | kMeltUnexpectedTm | kMeltBadTemperatures | 0x40u),
              "no_melt,unexpected_tm,bad_temperatures");
    // The bits are given in one order and the words come out in the reverse order, no_cq before
    // no_efficiency.
    EXPECT_EQ(QpcrRqFlagWords(kRqNoEfficiency | kRqNoCq), "no_cq,no_efficiency");
    EXPECT_EQ(QpcrRqFlagWords(kRqNoReference | kRqReferenceUndetermined | kRqNoCalibrator),
              "no_reference,reference_undetermined,no_calibrator");
}

}  // namespace
}  // namespace dz::test
