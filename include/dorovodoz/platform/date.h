// Date values: days since 30 December 1899 as a double,
// the fraction being the time of day.
#ifndef DOROVODOZ_PLATFORM_DATE_H
#define DOROVODOZ_PLATFORM_DATE_H

#include <ctime>

#include "dorovodoz/export.h"

typedef double DATE;

// Days between 1899-12-30 and the Unix epoch.
constexpr double kDzDateUnixEpoch = 25569.0;

// UTC seconds since the Unix epoch as a DATE, and back (truncated to
// whole seconds).
DOROVODOZ_API DATE DzDateFromTime(std::time_t t);
DOROVODOZ_API std::time_t DzTimeFromDate(DATE d);

#endif
