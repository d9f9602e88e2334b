// Shared pieces of the tagged-directory layer's reading and writing halves.
#ifndef DOROVODOZ_SRC_TRACE_TD_INTERNAL_H
#define DOROVODOZ_SRC_TRACE_TD_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "dorovodoz/trace/tdfile.h"

namespace dz::td {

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

// Convert an entry's data block (more than 4 bytes) in place.
int16_t SwapBlock(Direction direction, int16_t swapSize, const TDDirEntry& entry, uint8_t* block, int64_t size);

// Header image <-> the 128 file bytes.
void EncodeHeader(const TDFile& file, uint8_t* raw);

// Full positional I/O; the result is the number of bytes moved, or -1.
int64_t ReadAt(int fd, int64_t offset, void* buffer, size_t size);
int64_t WriteAt(int fd, int64_t offset, const void* buffer, size_t size);
// Current length of the file behind fd, or -1.
int64_t FileLength(int fd);

// TDERR_BAD_SIZE unless the entry's data block (more than 4 bytes) lies
// wholly inside the file; checked before anything is allocated for it.
int16_t CheckBlockBounds(TDFile* file, const TDDirEntry& entry);

// Open-file list.
void PushOpenFile(TDFile* file);
void UnlinkOpenFile(TDFile* file);

// Cached blocks: attach a malloc'd block to an entry / release an entry's block.
void AttachBlock(TDFile& file, TDDirEntry& entry, void* block);
void ReleaseEntryBlock(TDFile& file, TDDirEntry& entry);

// Find an entry through the checks every handle/name/number operation makes.
int16_t LocateEntry(TDFile* file, int32_t tagName, int32_t tagNumber, TDDirEntry** entry, int16_t* index = nullptr);

// Map the library's open flags to the operating system's.
int OsOpenFlags(int32_t flags);

}  // namespace dz::td

#endif
