/*
 * Gives each detector not marked in colored a colour from a fixed ten-colour palette. Palette
 * colours that marked detectors already use are skipped, and once every colour is taken the
 * palette starts over.
 */
#include "palette.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace dz::exchange {
namespace {

// Ten colours that stay apart on white and from one another.
constexpr uint32_t kPalette[] = {0x1F77B4, 0xFF7F0E, 0x2CA02C, 0xD62728, 0x9467BD,
                                 0x8C564B, 0xE377C2, 0x7F7F7F, 0xBCBD22, 0x17BECF};
constexpr size_t kColors = std::size(kPalette);

uint32_t Rgb(const uint8_t color[3]) {
    return static_cast<uint32_t>(color[0]) << 16 | static_cast<uint32_t>(color[1]) << 8 | color[2];
}

}  // namespace

void GiveDefaultColors(std::vector<DetectorRecord>& detectors, const std::vector<bool>& colored) {
    // colored may be shorter than detectors; a detector past its end counts as uncoloured.
    auto given = [&](size_t i) { return i < colored.size() && colored[i]; };
    bool taken[kColors] = {};
    for (size_t i = 0; i < detectors.size(); ++i) {
        if (!given(i)) continue;
        // Only an exact palette match marks a colour taken; any other given colour reserves
        // nothing.
        const uint32_t* at = std::find(std::begin(kPalette), std::end(kPalette), Rgb(detectors[i].color));
        if (at != std::end(kPalette)) taken[at - kPalette] = true;
    }
    size_t next = 0;
    for (size_t i = 0; i < detectors.size(); ++i) {
        if (given(i)) continue;
        // The next colour not taken; once all are, the palette again.
        if (std::all_of(std::begin(taken), std::end(taken), [](bool t) { return t; }))
            std::fill(std::begin(taken), std::end(taken), false);
        while (taken[next % kColors]) ++next;
        taken[next % kColors] = true;
        // next moves past the chosen colour, so the following detector searches onward from it.
        // For example, with palette colour 0 given, two uncoloured detectors get colours 1 and 2.
        const uint32_t rgb = kPalette[next++ % kColors];
        detectors[i].color[0] = static_cast<uint8_t>(rgb >> 16);
        detectors[i].color[1] = static_cast<uint8_t>(rgb >> 8);
        detectors[i].color[2] = static_cast<uint8_t>(rgb);
    }
}

}  // namespace dz::exchange
