// Tagged-directory layer, writing side: creating files, placing data blocks,
// growing the directory and rewriting header and directory.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/magic.h"
#include "platform/fileio.h"
#include "td_internal.h"

using namespace dz::trace;

namespace {

// Hands out nextFreePosition and advances it by size; space is never given back. Example: next
// free 1000 and size 40 return offset 1000 and leave 1040. Growing past fileLength needs a
// positive fileExtend.
int16_t AllocSpace(TDFile* file, int32_t size, int32_t* offset) {
    if (!file) return TDERR_NOT_OPEN;
    if (size <= 0) return TDERR_BAD_SIZE;
    if (!offset) return TDERR_NULL_ARG;
    int64_t end = static_cast<int64_t>(file->nextFreePosition) + size;
    if (end > file->fileLength && file->fileExtend <= 0) return TDERR_NO_ROOM;
    if (end > INT32_MAX) return TDERR_NO_ROOM;  // offsets are 32-bit
    *offset = file->nextFreePosition;
    file->nextFreePosition = static_cast<int32_t>(end);
    return 0;
}

// Write the host-order block of `entry` (entry.dataSize bytes) at its
// offset, converted for the file.
int16_t WriteDataBlock(TDFile* file, const TDDirEntry& entry, const void* hostBlock, BlockKind kind = BlockKind::Data) {
    if (entry.dataOffset == 0) return TDERR_NO_DATA;
    // Conversion works on a copy, so the caller's host-order block, often the cached one, stays
    // unchanged.
    std::vector<uint8_t> copy(static_cast<const uint8_t*>(hostBlock),
                              static_cast<const uint8_t*>(hostBlock) + entry.dataSize);
    int16_t status = SwapBlock(Direction::Write, file->swapSize, entry, copy.data(), entry.dataSize, kind);
    if (status != 0) return status;
    int64_t n = WriteFileAt(file, entry.dataOffset, copy.data(), copy.size());
    if (n <= 0) return ErrnoStatus();
    // A partial write is reported as ENOSPC.
    if (static_cast<size_t>(n) < copy.size()) return ENOSPC;
    return 0;
}

// The directory's block is its data size long; the slots in memory cover
// only its whole 28-byte records (a size that is no multiple of 28 leaves a
// tail), so the block is staged with the tail as zeros.
int16_t WriteDirectory(TDFile* file) {
    const TDDirEntry& d = file->header.dirEntry;
    if (d.dataSize <= 0) return TDERR_BAD_SIZE;
    std::vector<uint8_t> block(static_cast<size_t>(d.dataSize), 0);
    size_t slots = std::min(file->directory.size(), block.size() / kEntrySize);
    if (slots > 0) std::memcpy(block.data(), file->directory.data(), slots * kEntrySize);
    return WriteDataBlock(file, d, block.data(), BlockKind::Directory);
}

// Opens an empty slot at position and shifts later entries up by one; nothing is written to disk,
// the caller fills the slot and writes the directory. Position should be the search's insertion
// point so the directory stays sorted.
int16_t InsertEntry(TDFile* file, int32_t tagName, int32_t tagNumber, int16_t position) {
    if (!file) return TDERR_NOT_OPEN;
    if (!file->hasDirectory) return TDERR_NO_DIRECTORY;
    if (tagName == 0) return TDERR_BAD_TAG;
    TDDirEntry& d = file->header.dirEntry;
    if (position < 0 || position > d.numElements) return TDERR_BAD_POSITION;
    if (d.numElements >= kMaxEntries) return TDERR_BAD_COUNT;  // indices are 16-bit
    int64_t needed = (static_cast<int64_t>(d.numElements) + 1) * static_cast<int64_t>(kEntrySize);
    // A full directory moves: a block dirExtend slots larger is allocated after the data. Example:
    // 896 bytes with dirExtend 32 become 1792 bytes, 64 slots.
    if (d.dataSize < needed) {
        if (file->dirExtend <= 0) return TDERR_BAD_DIR_EXTEND;
        int64_t newSize = static_cast<int64_t>(d.dataSize) + static_cast<int64_t>(file->dirExtend) * kEntrySize;
        if (newSize > INT32_MAX) return TDERR_NO_ROOM;
        int32_t offset = 0;
        int16_t status = AllocSpace(file, static_cast<int32_t>(newSize), &offset);
        if (status != 0) return status;
        file->directory.resize(static_cast<size_t>(newSize) / kEntrySize, TDDirEntry{});
        d.dataSize = static_cast<int32_t>(newSize);
        d.dataOffset = offset;  // the old directory space is abandoned
    }
    auto first = file->directory.begin() + position;
    // The vector has at least count+1 slots here, since dataSize holds count+1 records.
    std::memmove(&*first + 1, &*first, static_cast<size_t>(d.numElements - position) * kEntrySize);
    *first = TDDirEntry{tagName, tagNumber, 0, 0, 0, 0, 0, 0};
    ++d.numElements;
    return 0;
}

}  // namespace

int16_t TDWriteHeader(TDFile* file) {
    if (!file) return TDERR_NOT_OPEN;
    if (file->swapSize != 1 && file->swapSize != 2 && file->swapSize != 4) return TDERR_BAD_SWAP_SIZE;
    uint8_t raw[kHeaderSize];
    EncodeHeader(*file, raw);
    int64_t n = WriteFileAt(file, 0, raw, kHeaderSize);
    if (n <= 0) return ErrnoStatus();
    return 0;
}

// Builds a new file on fd: header, an empty directory of dirExtend slots right after it, then the
// header again, because the directory's size and offset are only known after allocation. A zero
// dirExtend means 32 slots.
int16_t TDCreate(int fd, int32_t accessFlags, int32_t fileExtend, int16_t dirExtend, TDFile** handle) {
    if (!handle) return TDERR_NULL_ARG;
    if (*handle) return TDERR_IN_USE;
    if (fileExtend < 0) return TDERR_BAD_FILE_EXTEND;
    if (dirExtend == 0) dirExtend = 32;
    if (dirExtend < 0) return TDERR_BAD_COUNT;
    auto file = std::make_unique<TDFile>();
    file->fd = fd;
    file->osRefNum = static_cast<int16_t>(fd);
    file->accessMode = accessFlags;
    file->fileLength = dz::platform::SeekToEnd(fd);
    if (file->fileLength < 0) return ErrnoStatus();
    int16_t status = TDWriteHeader(file.get());
    if (status != 0) return status;
    // Data space starts right after the header, so the directory is the first block.
    file->nextFreePosition = static_cast<int32_t>(kHeaderSize);
    int32_t size = static_cast<int32_t>(dirExtend) * static_cast<int32_t>(kEntrySize);
    int32_t offset = 0;
    status = AllocSpace(file.get(), size, &offset);
    if (status != 0) return status;
    file->directory.assign(static_cast<size_t>(dirExtend), TDDirEntry{});
    file->hasDirectory = true;
    file->header.dirEntry.dataSize = size;
    file->header.dirEntry.dataOffset = offset;
    status = WriteDirectory(file.get());
    if (status == 0) status = TDWriteHeader(file.get());
    if (status != 0) return status;
    PushOpenFile(file.get());
    *handle = file.release();
    return 0;
}

int16_t TDCreateFile(const char* path, int32_t accessFlags, int32_t fileExtend, int16_t dirExtend, TDFile** handle) {
    if (!path) return TDERR_NULL_ARG;
    int16_t status = 0;
    // The file is always opened read-write, created and truncated; accessFlags are only recorded
    // in the record.
    int fd = OpenWithFlags(path, TD_O_RDWR | TD_O_CREAT | TD_O_TRUNC, &status);
    if (fd < 0) return status;
    status = TDCreate(fd, accessFlags, fileExtend, dirExtend, handle);
    if (status != 0) dz::platform::CloseDescriptor(fd);
    return status;
}

// Changes the file's byte order, only while it holds no entries; the directory block is rewritten
// in the new order before the header that announces it.
int16_t TDSetSwapSize(TDFile* file, int16_t swapSize) {
    if (!file) return TDERR_NOT_OPEN;
    const char* magic = nullptr;
    switch (swapSize) {
        case 4: magic = dz::codec::kTraceMagic; break;
        case 2: magic = dz::codec::kTraceMagicWordSwapped; break;
        case 1: magic = dz::codec::kTraceMagicLittleEndian; break;
        default: return TDERR_BAD_SWAP_SIZE;
    }
    if (file->EntryCount() != 0) return TDERR_BAD_COUNT;  // only an empty file can change its order
    std::memcpy(file->header.magic, magic, 4);
    file->swapSize = swapSize;
    int16_t status = file->hasDirectory ? WriteDirectory(file) : 0;
    return status != 0 ? status : TDWriteHeader(file);
}

// Stores or replaces an entry's data. A missing tag is inserted at its sorted position; an
// existing entry drops its cached block. Data over 4 bytes reuses the old block when it fits in
// the old size and gets a new block otherwise; 4 bytes or less live in the offset field. The
// directory is rewritten only when the entry changed, and the header only after an insert.
int16_t TDPutData(TDFile* file, int32_t tagName, int32_t tagNumber, int16_t elementType, int16_t elementSize,
                  int32_t numElements, int32_t dataSize, const void* data) {
    if (!file) return TDERR_NOT_OPEN;
    if (tagName == 0) return TDERR_BAD_TAG;
    if (dataSize < 0) return TDERR_BAD_SIZE;
    if (dataSize == 0) return data ? TDERR_BAD_SIZE : TDERR_NULL_ARG;
    if (!data) return TDERR_NULL_ARG;
    TDDirEntry* e = nullptr;
    int16_t index = 0;
    bool inserted = false;
    int16_t status = LocateEntry(file, tagName, tagNumber, &e, &index);
    if (status == TDERR_NOT_FOUND) {
        status = InsertEntry(file, tagName, tagNumber, index);
        if (status != 0) return status;
        e = &file->directory[static_cast<size_t>(index)];
        inserted = true;
    } else if (status != 0) {
        return status;
    } else {
        ReleaseEntryBlock(*file, *e);
    }
    // Data larger than the old size cannot reuse the old space or an old inline value, so a new
    // block will be allocated and the old space is abandoned.
    if (e->dataSize < dataSize && e->dataOffset != 0) e->dataOffset = 0;
    bool changed = inserted;
    changed |= e->dataSize != dataSize;
    changed |= e->elementType != elementType;
    changed |= e->elementSize != elementSize;
    changed |= e->numElements != numElements;
    e->dataSize = dataSize;
    e->elementType = elementType;
    e->elementSize = elementSize;
    e->numElements = numElements;
    if (dataSize > 4) {
        if (e->dataOffset == 0) {
            int32_t offset = 0;
            status = AllocSpace(file, dataSize, &offset);
            if (status != 0) return status;
            e->dataOffset = offset;
            changed = true;
        }
        // The caller's data is copied into a block that becomes the entry's cache, so later reads
        // need no disk access.
        void* block = std::malloc(static_cast<size_t>(dataSize));
        if (!block) return ENOMEM;
        std::memcpy(block, data, static_cast<size_t>(dataSize));
        AttachBlock(*file, *e, block);
        status = WriteDataBlock(file, *e, block);
        if (status != 0) return status;
        if (!changed) return 0;
    } else {
        // Zeroed first so bytes past dataSize are zero; 2 bytes of data leave the upper two bytes
        // zero.
        e->dataOffset = 0;
        std::memcpy(&e->dataOffset, data, static_cast<size_t>(dataSize));
    }
    status = WriteDirectory(file);
    if (status != 0) return status;
    // An insert changes the count in the header's directory record and may have moved the
    // directory.
    if (inserted) return TDWriteHeader(file);
    return 0;
}
