// tracelet --make-plate SOURCE OUT: a plate document from a sample sheet
// or an RDML run.
#ifndef TRACELET_MAKE_PLATE_H
#define TRACELET_MAKE_PLATE_H

#include <string>

#include "dorovodoz/exchange/plate_sheet.h"

// Makes OUT (".qdt": a template; ".qdx": a document without readings) from
// SOURCE, a sample sheet or an RDML file, as options say (the plate's
// wells, the RDML run, whether an existing OUT is replaced). With an
// output folder, OUT is placed in it under its file name, and the folder
// is made when missing. Says "PROGRAM: PATH: what happened" on standard
// error for a failure, and for each remark unless silent. 0 when OUT was
// written, 2 when nothing was.
int RunMakePlate(const std::string& program, const std::string& source, const std::string& out,
                 const std::string& outputDirectory, const MakePlateOptions& options, bool silent);

#endif
