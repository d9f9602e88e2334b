// Matching the size standard's fragments to the peaks of its dye, and the
// quality of the match.
#ifndef DOROVODOZ_SRC_SIZING_LADDER_H
#define DOROVODOZ_SRC_SIZING_LADDER_H

#include <cstddef>
#include <vector>

#include "dorovodoz/sizing/sizing.h"
#include "fit.h"

namespace dz::sizing {

struct LadderAssignment {
    std::vector<LadderMatch> matches;  // rising in scan and length
    int inRange = 0;                   // fragments the run's scans hold, matched or not
};

// Assigns peaks of the standard's dye (peaks[k] for k in dyePeaks, rising
// in scan) to the fragments so that scan rises with length along a smooth
// curve: dynamic programming over chains of (peak, fragment) pairs whose
// local slope (scans per bp) changes smoothly with length, whatever the
// curve's shape, skipping up to two fragments and up to seven extra peaks
// at a step; then
// the matches that stray from the curve through the others are dropped,
// fragments the curve places on a peak are added, and only the matches
// whose peaks stand out of the dye's other peaks are kept (none when the
// dye is full of peaks like them). scans: the length of the signal.
LadderAssignment MatchLadder(const std::vector<FragmentPeak>& peaks, const std::vector<size_t>& dyePeaks,
                             const std::vector<double>& fragments, size_t scans);

// How far each match lies from the Local Southern curve through the
// others, in bp (NaN-free; 0 where too few others are left).
std::vector<double> LeaveOneOutResiduals(const std::vector<LadderPoint>& points);
// The sizing quality, 0 to 1: 1 / (1 + r^2) with r the root mean square of
// the leave-one-out residuals (bp) of the matches inside the ladder's ends;
// 1 for a perfect ladder, 0.5 at 1 bp.
double LadderQuality(const std::vector<LadderPoint>& points);

}  // namespace dz::sizing

#endif
