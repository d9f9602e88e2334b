// A plate document loaded for the exports, with its failures told apart the
// way the plate dump tells them.
#ifndef DOROVODOZ_SRC_EXPORT_PLATE_DATA_H
#define DOROVODOZ_SRC_EXPORT_PLATE_DATA_H

#include <string>

#include "dorovodoz/export/exports.h"
#include "dorovodoz/plate/plate_components.h"
#include "dorovodoz/plate/qdx_document.h"

namespace dz::exports {

// Opens path and loads its header and items into doc. 0, or the plate code
// of the failure with *failure in plain words: the file does not open (the
// system's reason), is no plate document (wrong magic), or an item cannot
// be read (the items before it stay loaded). *headerRead, when given, says
// whether the header was read, so that a damaged document's loaded items
// can still be told.
int LoadPlate(const char* path, QDX2FileManager& doc, std::string* failure, bool* headerRead = nullptr);

// The document's first plate setup item (its wells), or null.
const PlateSetupItem* FindPlateSetup(const QDX2FileManager& doc);

// A well's name on the plate: the row as letters (A-Z, then AA...) and the
// column from 1, both counted from 0 in the document.
std::string WellLabel(int row, int column);

}  // namespace dz::exports

#endif
