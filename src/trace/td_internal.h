// Shared pieces of the tagged-directory layer's reading and writing halves.
#ifndef DOROVODOZ_SRC_TRACE_TD_INTERNAL_H
#define DOROVODOZ_SRC_TRACE_TD_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "dorovodoz/trace/tdfile.h"

namespace dz::trace {

constexpr size_t kHeaderSize = 128;
constexpr size_t kEntrySize = 28;
constexpr int16_t kVersionDirectory = 101;
constexpr int16_t kVersionNoDirectory = 2;
constexpr int32_t kMaxEntries = 32767;

enum class Direction { Read, Write };

// errno of the last failed call as a status (never 0).
int16_t ErrnoStatus();

// Convert a run of elements in place, touching at most `available` bytes.
void SwapElementsInPlace(uint8_t* data, int64_t available, int16_t swapSize, int32_t elementSize, int32_t count);

// File bytes of one directory entry <-> host-order entry. The sizes and type
// that steer the conversion are taken from the host-order side.
TDDirEntry DecodeEntry(const uint8_t* raw, int16_t swapSize);
void EncodeEntry(const TDDirEntry& entry, int16_t swapSize, uint8_t* raw);

// What a block holds: the file's own directory is converted record by
// record; every other block, whatever its element type (1023 included),
// by its element type and size, so that its bytes read back as written.
enum class BlockKind { Data, Directory };

// Convert a data block (more than 4 bytes) in place.
int16_t SwapBlock(Direction direction, int16_t swapSize, const TDDirEntry& entry, uint8_t* block, int64_t size,
                  BlockKind kind = BlockKind::Data);

// Header image <-> the 128 file bytes.
void EncodeHeader(const TDFile& file, uint8_t* raw);

// TDERR_BAD_SIZE unless the entry's data block (more than 4 bytes) lies
// wholly inside the file as far as it is known (TDFile::fileLength);
// checked before anything is allocated for it.
int16_t CheckBlockBounds(const TDFile* file, const TDDirEntry& entry);

// Writes at offset and keeps the known file length up to date. The bytes
// written, or -1 (errno set).
int64_t WriteFileAt(TDFile* file, int64_t offset, const void* buffer, size_t size);

// Open-file list.
void PushOpenFile(TDFile* file);
void UnlinkOpenFile(TDFile* file);

// Cached blocks: attach a malloc'd block to an entry / release an entry's block.
void AttachBlock(TDFile& file, TDDirEntry& entry, void* block);
void ReleaseEntryBlock(TDFile& file, TDDirEntry& entry);

// Find an entry through the checks every handle/name/number operation makes.
int16_t LocateEntry(TDFile* file, int32_t tagName, int32_t tagNumber, TDDirEntry** entry, int16_t* index = nullptr);

// Open a path with the library's open flags (TD_O_*): the descriptor, or
// -1 with the status in *status.
int OpenWithFlags(const char* path, int32_t flags, int16_t* status);

}  // namespace dz::trace

#endif
