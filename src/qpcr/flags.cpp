/*
 * Turns qPCR result flag bit masks into readable text. Each flag family (amplification, melt,
 * relative quantity, genotype) has a table that pairs each bit with a word. A shared template
 * walks a table in its written order and joins the words of the set bits with commas. Bits missing
 * from a table add nothing, and a mask with no listed bit gives an empty string.
 */
#include "dorovodoz/qpcr/qpcr.h"

namespace {

// One table row: the bit tested and the word written when that bit is set.
struct FlagWord {
    unsigned flag;
    const char* word;
};

// Works for any table length through the array reference, so each table is passed whole without a
// separate count.
template <size_t N>
std::string Words(unsigned flags, const FlagWord (&words)[N]) {
    std::string text;
    for (const FlagWord& w : words)
        if (flags & w.flag) text += (text.empty() ? "" : ",") + std::string(w.word);
    return text;
}

}  // namespace

std::string QpcrFlagWords(unsigned flags) {
    static const FlagWord kWords[] = {
        {kQpcrNoAmplification, "no_amplification"},     {kQpcrNoPlateau, "no_plateau"},
        {kQpcrBaselineError, "baseline_error"},         {kQpcrUnstableBaseline, "unstable_baseline"},
        {kQpcrEfficiencyOutlier, "efficiency_outlier"}, {kQpcrPoorFit, "poor_fit"},
        {kQpcrReplicateOutlier, "replicate_outlier"},   {kQpcrSaturated, "saturated"},
        {kQpcrControlAmplified, "control_amplified"},
    };
    return Words(flags, kWords);
}

std::string QpcrMeltFlagWords(unsigned flags) {
    static const FlagWord kWords[] = {
        {kMeltSeveralProducts, "several_products"},
        {kMeltPrimerDimer, "primer_dimer"},
        {kMeltNoMelt, "no_melt"},
        {kMeltUnexpectedTm, "unexpected_tm"},
        {kMeltBadTemperatures, "bad_temperatures"},
        {kMeltTooFewPoints, "too_few_points"},
    };
    return Words(flags, kWords);
}

std::string QpcrRqFlagWords(unsigned flags) {
    static const FlagWord kWords[] = {
        {kRqNoCq, "no_cq"},
        {kRqNoReference, "no_reference"},
        {kRqReferenceUndetermined, "reference_undetermined"},
        {kRqNoCalibrator, "no_calibrator"},
        {kRqNoEfficiency, "no_efficiency"},
    };
    return Words(flags, kWords);
}

std::string QpcrGenotypeFlagWords(unsigned flags) {
    static const FlagWord kWords[] = {
        {kGenotypeDisagrees, "disagrees"},
        {kGenotypeFarFromCluster, "far_from_cluster"},
        {kGenotypeLowConfidence, "low_confidence"},
        {kGenotypeNoPreRead, "no_pre_read"},
        {kGenotypePoorFit, "poor_fit"},
        {kGenotypeSaturated, "saturated"},
        {kGenotypeNtcAmplified, "ntc_amplified"},
        {kGenotypeSingleDetector, "single_detector"},
    };
    return Words(flags, kWords);
}
