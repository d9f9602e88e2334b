// What the pictures and the report pages share: the dye colours, the grid
// a plate is drawn in, and the small pictures of the report's index.
#ifndef DOROVODOZ_SRC_RENDER_PICTURE_PARTS_H
#define DOROVODOZ_SRC_RENDER_PICTURE_PARTS_H

#include <string>
#include <string_view>
#include <vector>

#include "dorovodoz/plate/plate_components.h"
#include "dorovodoz/plate/qdx_document.h"
#include "dorovodoz/qpcr/qpcr.h"
#include "dorovodoz/sizing/sizing.h"
#include "export/trace_data.h"

namespace dz::render {

// "#RRGGBB" of a dye by its position (1 to 5; others take the nearest).
const char* DyeColor(int dye);

// The rows and columns a plate is drawn in.
struct Grid {
    int rows;
    int columns;
};
// The grid by the plate code; else the header's rows and columns when they
// make a plate; else what the wells reach; else the common 8 x 12.
Grid PlateGrid(const QDX2FileManager& doc, const std::vector<WellRecord>& wells);

// The barcode's bytes: its length, never past its field, up to a 0 byte.
std::string PlateBarcode(const PlateHeader& header);

// The last part of a path.
std::string FileName(std::string_view path);

// The small pictures of the index, SVG of 240 x 90 pixels: the signal of
// the channels given (one line per channel, no texts), the wells of a
// plate filled with their first detector's colour, or the curves of a
// qPCR result's first run on its log axis (at most 96 of them).
std::string TraceThumbnail(const std::vector<const dz::exports::Channel*>& channels);
std::string PlateThumbnail(const Grid& grid, const std::vector<WellRecord>& wells,
                           const std::vector<DetectorRecord>& detectors);
std::string AmplificationThumbnail(const QpcrResult& result);

// A tick of the base-pair axis: a length and the scan it falls on.
struct BpTick {
    double bp;
    double scan;
};
// The scans of the matched ladder's ends and their sizes; false when the
// sizing did not succeed.
bool SizedRange(const SizingResult& sizing, double* firstScan, double* lastScan, double* lowBp, double* highBp);
// A tick at every multiple of step (in bp) inside the sized range; none
// when the sizing did not succeed.
std::vector<BpTick> BpTicks(const SizingResult& sizing, double step);
// A step of 1, 2 or 5 times a power of ten that cuts span into about
// `count` pieces.
double NiceStep(double span, int count);

}  // namespace dz::render

#endif
