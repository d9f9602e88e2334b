// A plate setup held apart from any file: the wells with their detector
// tasks, the detectors, the plate's size and the few header values that go
// with them. Sample sheets and RDML runs are read into one, plate documents
// are built from one and give one back, and the RDML export writes one.
#ifndef DOROVODOZ_EXCHANGE_PLATE_SETUP_H
#define DOROVODOZ_EXCHANGE_PLATE_SETUP_H

#include <string>
#include <vector>

#include "dorovodoz/export.h"
#include "dorovodoz/plate/plate_components.h"
#include "dorovodoz/plate/qdx_document.h"

// Texts are Windows-1252 bytes, as in plate documents.
struct DOROVODOZ_API PlateSetup {
    int rows = 8;                    // 8 by 12 (96 wells) or 16 by 24 (384 wells) for a
    int columns = 12;                // document to be built; as found in one read
    std::string barcode;             // at most 31 bytes in a document
    std::string assayType = "AbsQ";  // the header's four-character assay code
    std::string endogenousControl;   // the detector the "ENDO" item names; empty: none
    std::string thermalProgram;      // the "TPro" text; empty: none
    // The wells that hold something, each at its own place (row and column
    // from 0), in any order; a document built from the setup has every
    // other well of the plate empty and not in use.
    std::vector<WellRecord> wells;
    std::vector<DetectorRecord> detectors;

    int WellCount() const { return rows * columns; }
};

// What an exchange met. ok is false when it failed: failure says why in
// plain words ("line 5, column task: unknown task \"foo\""), path names the
// file it concerns (empty for rows given in memory), error is the system's
// error number when a file could not be read or written, and line and
// column place a fault in a sample sheet (the header is line 1). Nothing
// was written then. remarks are said of what succeeded (a repeated id made
// unique, a column not used): one line each for standard error.
struct DOROVODOZ_API ExchangeResult {
    bool ok = true;
    int error = 0;
    std::string path;
    std::string failure;
    int line = 0;
    std::string column;
    std::vector<std::string> remarks;
};

// The plate setup of a loaded document: its first plate setup item's wells
// as stored, its first detector list, the "ENDO" and "TPro" texts, the
// barcode and assay code, and the plate's rows and columns (from the plate
// code, else from the header).
DOROVODOZ_API PlateSetup PlateSetupFromDocument(const QDX2FileManager& doc);

// Builds a new document from setup through the plate components: the
// header of a 96- or 384-well plate (a template's run type "Tmpl", else
// "Real"; no readings either way), a plate setup item of one well per place
// in row order, the detector list, the required dyes (the detectors'
// reporters) and, when the setup names them, the "ENDO" and "TPro" texts.
// Fails, leaving doc untouched, for a plate of another size, a well outside it
// or given twice, a barcode longer than 31 bytes, or a detector without a
// name.
DOROVODOZ_API ExchangeResult BuildPlateDocument(const PlateSetup& setup, bool isTemplate, QDX2FileManager& doc);

// Builds the document and puts it in place as path, whole or not at all: a
// template when path ends in ".qdt", a document without readings when it
// ends in ".qdx" (any letter case); any other name fails. A file that path
// names is replaced only with overwrite; else the write fails with the
// error EEXIST, told at the moment the document would take the name, so
// that a file made meanwhile is not replaced either.
DOROVODOZ_API ExchangeResult WritePlateDocument(const PlateSetup& setup, const std::string& path,
                                                bool overwrite = false);

#endif
