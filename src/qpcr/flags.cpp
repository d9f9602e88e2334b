#include "dorovodoz/qpcr/qpcr.h"

std::string QpcrFlagWords(unsigned flags) {
    static const struct {
        unsigned flag;
        const char* word;
    } kWords[] = {
        {kQpcrNoAmplification, "no_amplification"},     {kQpcrNoPlateau, "no_plateau"},
        {kQpcrBaselineError, "baseline_error"},         {kQpcrUnstableBaseline, "unstable_baseline"},
        {kQpcrEfficiencyOutlier, "efficiency_outlier"}, {kQpcrPoorFit, "poor_fit"},
        {kQpcrReplicateOutlier, "replicate_outlier"},   {kQpcrSaturated, "saturated"},
        {kQpcrControlAmplified, "control_amplified"},
    };
    std::string words;
    for (const auto& w : kWords)
        if (flags & w.flag) words += (words.empty() ? "" : ",") + std::string(w.word);
    return words;
}
