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
// With strict false, a task naming a detector the detectors do not hold, or
// one without a reporter, is kept (its detector's name alone, no reporter)
// for the caller to judge.
int ReadPlateSetup(const QDX2FileManager& doc, PlateSetup* setup, std::string* failure, bool strict = true);

// A task's word as RDML's sample type: Unknown unkn, Standard std, NTC ntc
// (any case), none unkn; another word stays as it is.
std::string SampleType(const std::string& task);

// The file name of a path (after its last '/').
std::string BaseName(const char* path);

// A plate's run id: its barcode, else the given name.
std::string RunId(const QDX2FileManager& doc, const std::string& name);

// The raw readings multicomponenting reads: the first "RAWa" item that holds
// any, else the first "RW32" that does; null for a template.
const RawDataItem* FindReadings(const QDX2FileManager& doc);

// Which well each position of the raw readings holds: the positions must
// number the plate's wells, each once. 0, or -1 with *failure.
int ReadPositions(const RawDataItem& raw, const PlateSetup& setup, std::vector<int>* wellOf, std::string* failure);

// The dyes solved for, their spectra and the least-squares solution.
struct DyeMatrix {
    int channels = 0;
    std::vector<std::string> dyes;
    int passive = -1;              // the passive reference's index in dyes, or -1
    std::vector<double> spectra;   // channels × dyes: the pure-dye spectra as stored
    std::vector<double> solution;  // dyes × channels: amounts = solution · background-free samples
};

// The document's calibration ready to solve readings with: the dye matrix
// and each well's background over the channels (wells × channels).
struct Calibration {
    DyeMatrix matrix;
    std::vector<double> backgrounds;
};

// Reads the calibration ("CALI": "BKGD", "PDYE") for the dyes the setup's
// reporters, the passive reference and the required dyes name. With
// everyReporter, a reporter without a pure-dye spectrum fails; without, it
// is left out (the caller judges what it reads). 0, or -1 with *failure:
// no calibration, channel counts that differ, values that are not numbers,
// a dye named twice, a singular or badly conditioned dye matrix, a
// background record outside the plate, given twice or missing.
int ReadCalibration(const QDX2FileManager& doc, const PlateSetup& setup, bool everyReporter, Calibration* calibration,
                    std::string* failure);

// The dye amounts of the given readings (indices into the raw data), per
// well (row by row), reading and dye, with the raw samples and Rn when
// asked for, and each well's saturated and poor_fit flags (kQpcrSaturated,
// kQpcrPoorFit) over these readings. Every reading must hold one block per
// position.
struct Solved {
    std::vector<double> raw, amounts, rn;  // wells × readings × channels or dyes
    std::vector<unsigned> flags;           // per well
};
void SolveReadings(const RawDataItem& raw, const std::vector<int>& readings, const std::vector<int>& wellOf,
                   size_t wells, const Calibration& calibration, bool withRawAndRn, Solved* out);

}  // namespace dz::qpcr

#endif
