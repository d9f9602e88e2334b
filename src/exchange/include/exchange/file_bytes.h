// Whole input files read into memory, up to a limit.
#ifndef DOROVODOZ_SRC_EXCHANGE_INCLUDE_FILE_BYTES_H
#define DOROVODOZ_SRC_EXCHANGE_INCLUDE_FILE_BYTES_H

#include <cstddef>
#include <string>

#include "dorovodoz/exchange/plate_setup.h"

namespace dz::exchange {

// The bytes of the regular file at path, when it holds at most limit. On
// failure *result says why (its path is path; error is the system's error
// number of a file that cannot be read; a larger file is "too large for"
// what) and false is returned.
bool ReadFileBytes(const std::string& path, size_t limit, const char* what, std::string* bytes, ExchangeResult* result);

}  // namespace dz::exchange

#endif
