// Colours for the detectors of a plate made from a sheet or an RDML run
// that name none: distinct ones, so that the plate's map tells the
// detectors apart (a colour left at zero would draw every one black).
#ifndef DOROVODOZ_SRC_EXCHANGE_PALETTE_H
#define DOROVODOZ_SRC_EXCHANGE_PALETTE_H

#include <vector>

#include "dorovodoz/plate/plate_components.h"

namespace dz::exchange {

// Gives each detector whose colored[i] is false (or missing) the next
// colour of a fixed palette of ten, passing over the colours that the
// other detectors were given; past ten, the palette starts again.
void GiveDefaultColors(std::vector<DetectorRecord>& detectors, const std::vector<bool>& colored);

}  // namespace dz::exchange

#endif
