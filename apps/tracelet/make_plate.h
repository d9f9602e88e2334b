// tracelet --make-plate SOURCE OUT: a plate document from a sample sheet
// or an RDML run.
#ifndef TRACELET_MAKE_PLATE_H
#define TRACELET_MAKE_PLATE_H

#include <string>

// Makes OUT (".qdt": a template; ".qdx": a document without readings) from
// SOURCE, a sample sheet or an RDML file, on a plate of plateWells (96 or
// 384; 0: as the source needs), from the RDML run runId (empty: the
// first). Says "PROGRAM: PATH: what happened" on standard error for a
// failure, and for each remark unless silent. 0 when OUT was written, 2
// when nothing was.
int RunMakePlate(const std::string& program, const std::string& source, const std::string& out, int plateWells,
                 const std::string& runId, bool silent);

#endif
