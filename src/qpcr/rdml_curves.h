// The RDML reader's parts that its tests and the fuzz target reach.
#ifndef DOROVODOZ_SRC_QPCR_RDML_CURVES_H
#define DOROVODOZ_SRC_QPCR_RDML_CURVES_H

#include <string>

#include "dorovodoz/qpcr/qpcr.h"

namespace dz::qpcr {

// A finite number in XML Schema's float form ("1", "-2.5", "+3e2", ".5");
// false for anything else, NaN and the infinities included.
bool ParseNumber(const std::string& text, double* value);

// The curves of an RDML file's XML, as ReadRdmlQpcrBytes.
int ReadRdmlXmlQpcr(const std::string& xml, QpcrData* data, std::string* failure);

}  // namespace dz::qpcr

#endif
