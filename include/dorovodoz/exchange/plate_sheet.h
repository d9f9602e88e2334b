// Sample sheets: a lab's plate layout as a table, tab- or comma-separated
// with a header row, one row per well and detector. Its columns (named in
// any order and letter case; others are passed over with a remark):
//
//   well         A1 ... P24 (a leading zero allowed: A01)      required
//   detector     the detector's name                           required
//   sample       the well's sample name
//   reporter     the detector's reporter dye
//   quencher     the detector's quencher dye
//   task         unknown, standard, ntc or another task word (any letter
//                case; empty: unknown)
//   quantity     a number, required for a standard
//   color        the detector's colour, #RRGGBB (a detector without one
//                gets a colour of a palette of ten that no other has)
//   description  the well's description
//   barcode      the plate's barcode (the same on every row that gives one)
//
// Cells may be quoted ("a, b", "" for a quote mark). A sheet that is valid
// UTF-8 (a byte-order mark is passed over) has its texts turned into
// Windows-1252, the code page of plate documents; any other sheet is taken
// as Windows-1252 bytes already.
#ifndef DOROVODOZ_EXCHANGE_PLATE_SHEET_H
#define DOROVODOZ_EXCHANGE_PLATE_SHEET_H

#include <string>
#include <vector>

#include "dorovodoz/exchange/plate_setup.h"
#include "dorovodoz/export.h"

// The task words a sheet may name besides unknown, standard and ntc, in the
// spelling a document gets: "IPC", "Blocked IPC", "Positive Control",
// "Negative Control".
DOROVODOZ_API std::vector<std::string> DefaultOtherTasks();

struct DOROVODOZ_API PlateSheetOptions {
    int plate = 0;  // 96 or 384; 0: 384 when a well lies beyond H12, else 96
    std::vector<std::string> otherTasks = DefaultOtherTasks();
};

// The setup a sheet describes, in *setup: the wells it names (in use, their
// detector tasks in the order of the rows) and one detector per detector
// name in the order first named. The tasks are written "Unknown",
// "Standard", "NTC" or as the other task word is spelled.
//
// A faulty sheet fails with the line (the header is line 1; for a repeat or
// a conflict the later line) and the column: a missing well or detector
// column, a column named twice, a well that is no well name or lies outside
// the plate, the same well and detector twice, an unknown task, a quantity
// that is not a number (or is negative, or missing for a standard), a
// detector given two reporters, quenchers or colours, a well given two
// samples or descriptions, two barcodes, a barcode of more than 31 bytes,
// a colour that is not #RRGGBB, a text that Windows-1252 cannot hold, a
// control character other than tab and line breaks, a quote that is not
// closed, a sheet without rows.
DOROVODOZ_API ExchangeResult ParsePlateSheet(const std::string& text, const PlateSheetOptions& options,
                                             PlateSetup* setup);

// The same for a sheet file (a file of more than 64 MiB is refused); the
// result's path is the file's.
DOROVODOZ_API ExchangeResult ReadPlateSheet(const std::string& path, const PlateSheetOptions& options,
                                            PlateSetup* setup);

// The same for a table in memory (the rows of a data frame, say): the
// column names, then the rows, each a cell per column (a shorter row has
// empty cells at its end). Row i (from 0) counts as line i + 2 in the
// result's line; its failure names "row i" and the column ("row 3,
// column task: unknown task \"x\"", "column well: the rows have no well
// column").
DOROVODOZ_API ExchangeResult PlateSetupFromRows(const std::vector<std::string>& columns,
                                                const std::vector<std::vector<std::string>>& rows,
                                                const PlateSheetOptions& options, PlateSetup* setup);

// What --make-plate SOURCE OUT does. SOURCE is a sample sheet or an RDML
// file (told from its first bytes: a zip archive or XML is RDML); OUT ends
// in ".qdt" or ".qdx" and is put in place whole, or nothing is written.
struct DOROVODOZ_API MakePlateOptions {
    int plate = 0;      // 96 or 384; 0: from the sheet's wells or the RDML run's format
    std::string runId;  // the RDML run to take; empty: the first
    std::vector<std::string> otherTasks = DefaultOtherTasks();
    bool overwrite = false;  // replace a file that OUT names (see WritePlateDocument)
};
// OUT may not be SOURCE itself, and runId goes with RDML sources only. An
// existing OUT fails with EEXIST (before SOURCE is read, and again as the
// document is put in place) unless options.overwrite.
DOROVODOZ_API ExchangeResult MakePlate(const std::string& source, const std::string& out,
                                       const MakePlateOptions& options = MakePlateOptions());

#endif
