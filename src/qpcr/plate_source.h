// The parts of a plate document that multicomponenting reads: the plate's
// size, the wells' detector tasks and their detectors, the passive
// reference, the calibration and the raw readings of the amplification
// stage. docs/qpcr.md says what each of them means here.
#ifndef DZ_QPCR_PLATE_SOURCE_H
#define DZ_QPCR_PLATE_SOURCE_H

#include <cstdint>
#include <string>
#include <vector>

#include "dorovodoz/plate/qdx_document.h"

namespace dz::qpcr {

// The most channels a calibration may have: a raw reading holds 32 samples.
constexpr int kMaxChannels = 32;
// The largest condition number of the dye matrix (its spectra each scaled to
// unit length) that multicomponenting accepts: beyond it, noise in the
// readings is amplified more than a hundredfold into the dye amounts.
constexpr double kMaxConditionNumber = 100;
// The largest relative residual of a well's fit (the part of its
// background-free readings that no mix of the dyes explains, over the
// readings) before the well is flagged poor_fit.
constexpr double kMaxRelativeResidual = 0.05;

// "A1" for row 0, column 0; rows beyond Z go on as AA, AB, ...
std::string WellLabel(int row, int column);

// A text of the document as stored: up to its first 0 byte, without the
// spaces around it.
std::string StoredText(const std::vector<uint8_t>& bytes);
std::string StoredText(const std::string& bytes);

// Whether two dye names are the same, ASCII letters compared without case.
bool SameDye(const std::string& a, const std::string& b);

// The passive reference that the global settings name ("RefN" of "GLBL"),
// or empty.
std::string PassiveReferenceName(const QDX2FileManager& doc);

// A detector task that gives a curve: of a well in use, its use flag set,
// naming a detector.
struct PlateTask {
    int well = 0;  // row * columns + column
    int row = 0, column = 0;
    std::string sample;  // the well's name
    DetectorTaskRecord task;
    DetectorRecord detector;
};

// The plate's size from the header (rows, columns, wells = rows * columns)
// and the tasks of its setup in plate order (row by row, then the stored
// order of a well's tasks). 0, or -1 with *failure: a plate without wells,
// a well placed outside the plate or twice, a detector the detectors do not
// hold, a detector without a reporter.
struct PlateSetup {
    int rows = 0, columns = 0, wells = 0;
    std::vector<PlateTask> tasks;
};
int ReadPlateSetup(const QDX2FileManager& doc, PlateSetup* setup, std::string* failure);

}  // namespace dz::qpcr

#endif
