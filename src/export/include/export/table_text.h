// Cells and rows of the tab-separated tables the analyses write, with
// numbers written the same whatever the process's locale.
#ifndef DOROVODOZ_SRC_EXPORT_INCLUDE_TABLE_TEXT_H
#define DOROVODOZ_SRC_EXPORT_INCLUDE_TABLE_TEXT_H

#include <initializer_list>
#include <string>

#include "dorovodoz/output/sink.h"

namespace dz::exports {

// A number with `decimals` places ("1215.40"); never "-0.00"; empty for a
// value that is not finite.
std::string FixedText(double value, int decimals);

// One row: the cells joined by tabs, then a line break.
void WriteTableRow(COutputSink& out, std::initializer_list<std::string> cells);

}  // namespace dz::exports

#endif
