// A plate document loaded for the exports, with its failures told apart the
// way the plate dump tells them.
#ifndef DOROVODOZ_SRC_EXPORT_PLATE_DATA_H
#define DOROVODOZ_SRC_EXPORT_PLATE_DATA_H

#include <string>

#include "dorovodoz/export/exports.h"
#include "dorovodoz/plate/plate_components.h"
#include "dorovodoz/plate/qdx_document.h"

namespace dz::exports {

// The document's first plate setup item (its wells), or null.
const PlateSetupItem* FindPlateSetup(const QDX2FileManager& doc);

// A four-character code of the header ("AbsQ", "+/- ") as one cell of text:
// up to a 0 byte, the blanks at its end dropped (see CellText).
std::string CodeText(const char (&code)[4]);

// A well's name on the plate: the row as letters (A-Z, then AA...) and the
// column from 1, both counted from 0 in the document.
std::string WellLabel(int row, int column);

}  // namespace dz::exports

#endif
