// Reading an entry of an open trace file by its directory slot, for the
// dumps that walk the directory in stored order.
#ifndef DOROVODOZ_SRC_TRACE_ENTRY_READ_H
#define DOROVODOZ_SRC_TRACE_ENTRY_READ_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dorovodoz/trace/tdfile.h"

namespace dz::trace {

// Reads the data of the entry in directory slot `slot` once, in host
// order, into data: the entry's data size followed by `padding` zero
// bytes, so that fixed-size records of a short entry read zeros. Nothing
// is cached: the entry's state is left as it was.
//
// Statuses, in the order they are tested: TDERR_NOT_OPEN (no file),
// TDERR_NO_DIRECTORY, TDERR_NOT_FOUND (the slot is not one of the entries
// in use), TDERR_BAD_SIZE (the data block does not lie wholly inside the
// file; tested before anything is allocated), TDERR_BAD_MAXLEN (a data
// size below 1, as TDGetData asked for the entry's own size),
// TDERR_NO_DATA (a block at offset 0), then the errors of reading and
// converting the block.
int16_t ReadEntryAt(TDFile* file, int32_t slot, std::vector<uint8_t>& data, size_t padding = 0);

}  // namespace dz::trace

#endif
