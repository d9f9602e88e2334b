// The flags of a curve as words, in their fixed order.
#include <gtest/gtest.h>

#include "dorovodoz/qpcr/qpcr.h"

namespace dz::test {
namespace {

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
    for (const auto& c : cases) EXPECT_EQ(QpcrFlagWords(c.flags), c.words) << c.flags;
}

}  // namespace
}  // namespace dz::test
