// Conversions between DATE and Unix time.
#include "dorovodoz/platform/date.h"

#include <cmath>

DATE DzDateFromTime(std::time_t t) { return kDzDateUnixEpoch + static_cast<double>(t) / 86400.0; }

// Adding 0.5 before floor rounds to the nearest second, with halves going up.
std::time_t DzTimeFromDate(DATE d) {
    double seconds = std::floor((d - kDzDateUnixEpoch) * 86400.0 + 0.5);
    return static_cast<std::time_t>(seconds);
}
