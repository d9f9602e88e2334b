// Tagged-directory layer: byte order, opening, lookup, reading and closing.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "codec/bytes.h"
#include "codec/magic.h"
#include "platform/fileio.h"
#include "td_internal.h"
#include "trace/entry_read.h"

namespace dz::trace {

using dz::platform::ReadAt;
namespace {

// Every record opened or created by TDOpen or TDCreate, linked through nextFile; TDFreeData
// searches this list to find which file owns a block.
TDFile* g_openFiles = nullptr;  // newest first
// Source of each record's serial; it starts at 1, grows by one per registered record, and nothing
// here resets it.
uint32_t g_nextSerial = 1;

// Exchange2 converts one 16-bit value and Reverse4 one 32-bit value between the two byte orders;
// both work in place on unaligned bytes.
void Exchange2(uint8_t* p) { std::swap(p[0], p[1]); }
void Reverse4(uint8_t* p) {
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
}

// ReadHeader maps BigEndian to swap size 4, WordSwapped to 2 and LittleEndian to 1, where 1 means
// bytes are used as stored.
enum class Magic { Unknown, BigEndian, LittleEndian, WordSwapped };

// Compares the first four header bytes against each known mark; anything else is Unknown, which
// makes ReadHeader fail with TDERR_BAD_MAGIC.
Magic ClassifyMagic(const uint8_t* m) {
    // A plate document's mark is taken as a big-endian trace file here: the
    // reader accepts it; callers that tell the kinds apart look first.
    if (std::memcmp(m, dz::codec::kTraceMagic, 4) == 0 || std::memcmp(m, dz::codec::kPlateMagic, 4) == 0)
        return Magic::BigEndian;
    if (std::memcmp(m, dz::codec::kTraceMagicLittleEndian, 4) == 0) return Magic::LittleEndian;
    if (std::memcmp(m, dz::codec::kTraceMagicWordSwapped, 4) == 0) return Magic::WordSwapped;
    return Magic::Unknown;
}

// The data field of an entry whose data lies inline (4 bytes or less).
void SwapInlineData(uint8_t* field, int16_t swapSize, const TDDirEntry& e) {
    // A 4-byte date keeps a 16-bit year in its first two bytes and single bytes after it
    // (ReadRunDateTime reads month and day there), so only the year is exchanged.
    if (swapSize == 4 && e.elementType == TD_TYPE_DATE) {
        Exchange2(field);
    } else if (swapSize == 4 && e.elementType == TD_TYPE_TIME) {
        // hour, minute, second, hundredths: single bytes
    } else {
        // Other inline values are converted element by element within the 4-byte field; for
        // example, two 2-byte elements with swap size 4 have bytes 0–1 and 2–3 exchanged.
        SwapElementsInPlace(field, 4, swapSize, e.elementSize, e.numElements);
    }
}

// Convert the first 20 bytes (everything but the data field and handle).
void SwapEntryFields(uint8_t* raw, int16_t swapSize) {
    // The 20 bytes are tag name and tag number (32-bit), element type and element size (16-bit),
    // then element count and data size (32-bit). Swap size 2 stores each 16-bit half
    // byte-exchanged, so every pair is exchanged; swap size 1 needs nothing.
    if (swapSize == 4) {
        Reverse4(raw + 0);
        Reverse4(raw + 4);
        Exchange2(raw + 8);
        Exchange2(raw + 10);
        Reverse4(raw + 12);
        Reverse4(raw + 16);
    } else if (swapSize == 2) {
        for (int i = 0; i < 20; i += 2) Exchange2(raw + i);
    }
}

void SwapDataField(uint8_t* field, int16_t swapSize, const TDDirEntry& host) {
    if (swapSize == 1) return;
    // More than 4 bytes of data means the field holds a 32-bit file offset, converted as one
    // integer in the file's order.
    if (host.dataSize > 4) {
        if (swapSize == 4) {
            Reverse4(field);
        } else {
            Exchange2(field);
            Exchange2(field + 2);
        }
    } else {
        SwapInlineData(field, swapSize, host);
    }
}

}  // namespace

// Turns errno into a positive 16-bit status; zero, negative or too-large values become EIO, so a
// failure never reads as 0.
int16_t ErrnoStatus() {
    int e = errno;
    if (e <= 0 || e > INT16_MAX) e = EIO;
    return static_cast<int16_t>(e);
}

// Converts count elements of elementSize bytes in place, never touching more than available bytes.
// Swap size 2 exchanges every byte pair whatever the element size; swap size 4 exchanges 2-byte
// elements and reverses 4-byte ones. Example: elementSize 4, count 3, available 8 converts only
// the first two values.
void SwapElementsInPlace(uint8_t* data, int64_t available, int16_t swapSize, int32_t elementSize, int32_t count) {
    if (swapSize == 1 || elementSize == 1) return;
    if (elementSize <= 0 || count <= 0 || available <= 0) return;
    int64_t total = std::min<int64_t>(static_cast<int64_t>(elementSize) * count, available);
    if (swapSize == 2 || elementSize == 2) {
        for (int64_t i = 0; i + 1 < total; i += 2) Exchange2(data + i);
    } else if (swapSize == 4 && elementSize == 4) {
        for (int64_t i = 0; i + 3 < total; i += 4) Reverse4(data + i);
    }
    // 8-byte values, thumbprints and other sizes keep the file's byte order.
}

// Turns a 28-byte stored record into host order. The fields must be converted before the data
// field, because SwapDataField decides by dataSize and elementType, which only make sense in host
// order.
TDDirEntry DecodeEntry(const uint8_t* raw, int16_t swapSize) {
    uint8_t bytes[kEntrySize];
    std::memcpy(bytes, raw, kEntrySize);
    SwapEntryFields(bytes, swapSize);
    TDDirEntry e;
    std::memcpy(&e, bytes, kEntrySize);  // fields steering the data field are now host order
    SwapDataField(bytes + 20, swapSize, e);
    std::memcpy(&e.dataOffset, bytes + 20, 4);
    // A handle read from disk means nothing, so a decoded entry never points at a cached block.
    e.dataHandle = 0;
    return e;
}

// Inverse of DecodeEntry with the steps reversed: the data field is converted while dataSize and
// elementType are still in host order, then the other fields.
void EncodeEntry(const TDDirEntry& entry, int16_t swapSize, uint8_t* raw) {
    TDDirEntry e = entry;
    e.dataHandle = 0;  // never store in-memory handles in the file
    std::memcpy(raw, &e, kEntrySize);
    SwapDataField(raw + 20, swapSize, e);
    SwapEntryFields(raw, swapSize);
}

// Converts a block in place between host order and the file's order. A directory block is treated
// as records: up to numElements whole 28-byte records are converted and the rest is left as is. A
// data block is converted by element type; types outside 0 up to TD_TYPE_USER are left alone.
int16_t SwapBlock(Direction direction, int16_t swapSize, const TDDirEntry& entry, uint8_t* block, int64_t size,
                  BlockKind kind) {
    if (swapSize != 1 && swapSize != 2 && swapSize != 4) return TDERR_BAD_SWAP_SIZE;
    if (!block) return TDERR_NO_BUFFER;
    int64_t count = std::max<int32_t>(entry.numElements, 0);
    if (kind == BlockKind::Directory) {
        // Example: numElements 40 with a size of 896 gives 32 records, so a count larger than the
        // block never runs past it.
        int64_t n = std::min<int64_t>(count, size / static_cast<int64_t>(kEntrySize));
        for (int64_t i = 0; i < n; ++i) {
            uint8_t* raw = block + i * kEntrySize;
            if (direction == Direction::Read) {
                TDDirEntry e = DecodeEntry(raw, swapSize);
                std::memcpy(raw, &e, kEntrySize);
            } else {
                TDDirEntry e;
                std::memcpy(&e, raw, kEntrySize);
                EncodeEntry(e, swapSize, raw);
            }
        }
        return 0;
    }
    if (entry.elementType >= TD_TYPE_USER || entry.elementType < 0) return 0;
    if (swapSize == 1) return 0;
    // Each 4-byte date has only its leading 16-bit year exchanged; n stops at the records that fit
    // in size.
    if (entry.elementType == TD_TYPE_DATE) {
        int64_t n = std::min<int64_t>(count, size / 4);
        for (int64_t i = 0; i < n; ++i) Exchange2(block + i * 4);
        return 0;
    }
    if (entry.elementType == TD_TYPE_TIME) return 0;
    SwapElementsInPlace(block, size, swapSize, entry.elementSize, entry.numElements);
    return 0;
}

// Stored header layout: 4-byte mark, 16-bit version, the directory's 28-byte record from byte 6,
// and reserved values from byte 34. The mark and the reserved values are copied without
// conversion.
void EncodeHeader(const TDFile& file, uint8_t* raw) {
    std::memcpy(raw, file.header.magic, 4);
    std::memcpy(raw + 4, &file.header.version, 2);
    if (file.swapSize != 1) Exchange2(raw + 4);
    EncodeEntry(file.header.dirEntry, file.swapSize, raw + 6);
    std::memcpy(raw + 34, file.header.reserved, sizeof file.header.reserved);
}

// Inline data (4 bytes or less) has no block and always passes; otherwise the block must start at
// a non-negative offset and end within fileLength. Example: offset 1000 and size 50 in a 1040-byte
// file give TDERR_BAD_SIZE.
int16_t CheckBlockBounds(const TDFile* file, const TDDirEntry& entry) {
    if (entry.dataSize <= 4) return 0;
    if (entry.dataOffset < 0 || static_cast<int64_t>(entry.dataOffset) + entry.dataSize > file->fileLength)
        return TDERR_BAD_SIZE;
    return 0;
}

// Keeps fileLength at the furthest byte written, so CheckBlockBounds accepts blocks just written
// through this record; returns the byte count or the platform's negative result.
int64_t WriteFileAt(TDFile* file, int64_t offset, const void* buffer, size_t size) {
    int64_t n = dz::platform::WriteAt(file->fd, offset, buffer, size);
    if (n > 0) file->fileLength = std::max(file->fileLength, offset + n);
    return n;
}

void PushOpenFile(TDFile* file) {
    file->serial = g_nextSerial++;
    file->nextFile = g_openFiles;
    g_openFiles = file;
}

// Walks the links through a pointer to each link, so the head and inner records are unlinked the
// same way; a record not on the list is left unchanged.
void UnlinkOpenFile(TDFile* file) {
    for (TDFile** p = &g_openFiles; *p; p = &(*p)->nextFile) {
        if (*p == file) {
            *p = file->nextFile;
            file->nextFile = nullptr;
            return;
        }
    }
}

// Makes block the cached data of entry. Handles are 1-based indices into blocks, with 0 meaning
// none, and a freed handle is reused last-in first-out before the vectors grow. blockKeys keeps
// the entry's tag so TDFreeData can find the entry again, and blockHandles maps the pointer back
// to its handle. Example: with three slots and none free, the new handle is 4.
void AttachBlock(TDFile& file, TDDirEntry& entry, void* block) {
    int32_t handle;
    std::pair<int32_t, int32_t> key{entry.tagName, entry.tagNumber};
    if (!file.freeHandles.empty()) {
        handle = file.freeHandles.back();
        file.freeHandles.pop_back();
        file.blocks[static_cast<size_t>(handle - 1)] = block;
        file.blockKeys[static_cast<size_t>(handle - 1)] = key;
    } else {
        file.blocks.push_back(block);
        file.blockKeys.push_back(key);
        handle = static_cast<int32_t>(file.blocks.size());
    }
    file.blockHandles[block] = handle;
    entry.dataHandle = handle;
}

// Frees the entry's cached block, if any, clears its slot and makes the handle reusable; in every
// case the entry's handle is zero afterwards.
void ReleaseEntryBlock(TDFile& file, TDDirEntry& entry) {
    void* block = file.Block(entry.dataHandle);
    if (block) {
        file.blockHandles.erase(block);
        std::free(block);
        file.blocks[static_cast<size_t>(entry.dataHandle - 1)] = nullptr;
        file.freeHandles.push_back(entry.dataHandle);
    }
    entry.dataHandle = 0;
}

// Binary search for a tag over the first EntryCount slots of the loaded directory. On
// TDERR_NOT_FOUND, *index still receives the insertion point, which TDPutData uses to keep the
// directory sorted; entry must not be null.
int16_t LocateEntry(TDFile* file, int32_t tagName, int32_t tagNumber, TDDirEntry** entry, int16_t* index) {
    if (!file) return TDERR_NOT_OPEN;
    if (tagName == 0) return TDERR_BAD_TAG;
    int16_t i = 0;
    static const TDDirEntry kNoSlots{};  // a loaded directory with no whole slot is still a directory
    const TDDirEntry* slots = nullptr;
    // Without a directory, slots stays null and TDFindEntry reports TDERR_NO_DIRECTORY; an empty
    // vector is passed as kNoSlots so the search reports TDERR_NOT_FOUND with index 0 instead.
    if (file->hasDirectory) slots = file->directory.empty() ? &kNoSlots : file->directory.data();
    int16_t status = TDFindEntry(slots, static_cast<int16_t>(file->EntryCount()), tagName, tagNumber, &i);
    if (index) *index = i;
    if (status != 0) return status;
    *entry = &file->directory[static_cast<size_t>(i)];
    return 0;
}

// Opens path through the platform layer according to TD_O_ flags. On failure the returned
// descriptor is negative and *status gets the error as a positive status; on success *status is
// not touched.
int OpenWithFlags(const char* path, int32_t flags, int16_t* status) {
    dz::platform::OpenMode mode;  // text and binary modes are the same here
    // The low two bits select access: read-only keeps the default mode, write-only turns reading
    // off, and any other value adds writing.
    switch (flags & 3) {
        case TD_O_RDONLY: break;
        case TD_O_WRONLY:
            mode.read = false;
            mode.write = true;
            break;
        default: mode.write = true; break;
    }
    mode.append = (flags & TD_O_APPEND) != 0;
    mode.create = (flags & TD_O_CREAT) != 0;
    mode.truncate = (flags & TD_O_TRUNC) != 0;
    mode.exclusive = (flags & TD_O_EXCL) != 0;
    int error = 0;
    int fd = dz::platform::OpenDescriptor(path, mode, &error);
    if (fd < 0) {
        errno = error;
        *status = ErrnoStatus();
    }
    return fd;
}

namespace {

// Read an entry's data block (more than 4 bytes) into `block` and convert it.
// A block that does not lie wholly inside the file is refused, so a corrupt
// size never makes us trust more bytes than the file holds.
int16_t ReadDataBlock(TDFile* file, const TDDirEntry* entry, uint8_t* block, BlockKind kind = BlockKind::Data) {
    if (!file) return TDERR_NOT_OPEN;
    if (!entry) return TDERR_NULL_ARG;
    if (!block) return TDERR_NO_BUFFER;
    // Size and offset are checked here as well, so an entry read from disk with a zero offset or
    // non-positive size fails before any read.
    if (entry->dataSize < 1) return TDERR_BAD_SIZE;
    if (entry->dataOffset == 0) return TDERR_NO_DATA;
    int16_t status = CheckBlockBounds(file, *entry);
    if (status != 0) return status;
    int64_t n = ReadAt(file->fd, entry->dataOffset, block, static_cast<size_t>(entry->dataSize));
    if (n < 0) return ErrnoStatus();
    // An empty read at an offset that passed the bounds check is taken as an I/O error.
    if (n == 0) return EIO;
    return SwapBlock(Direction::Read, file->swapSize, *entry, block, entry->dataSize, kind);
}

int16_t ReadHeader(TDFile* file) {
    uint8_t raw[kHeaderSize];
    // Filled with the encoded defaults first so a file shorter than the header still yields a
    // whole header: fields past the bytes read keep the record's values.
    EncodeHeader(*file, raw);  // bytes the file does not supply keep their defaults
    int64_t n = ReadAt(file->fd, 0, raw, kHeaderSize);
    if (n < 0) return ErrnoStatus();
    if (n == 0) return TDERR_BAD_MAGIC;  // an empty file carries no magic
    std::memcpy(file->header.magic, raw, 4);
    switch (ClassifyMagic(raw)) {
        case Magic::BigEndian: file->swapSize = 4; break;
        case Magic::LittleEndian: file->swapSize = 1; break;
        case Magic::WordSwapped: file->swapSize = 2; break;
        default: file->swapSize = 0; return TDERR_BAD_MAGIC;
    }
    // The version is 16-bit and is exchanged for both swap size 2 and 4.
    if (file->swapSize != 1) Exchange2(raw + 4);
    std::memcpy(&file->header.version, raw + 4, 2);
    file->header.dirEntry = DecodeEntry(raw + 6, file->swapSize);
    std::memcpy(file->header.reserved, raw + 34, sizeof file->header.reserved);
    return 0;
}

// Loads the directory block described by the header. The count must fit both kMaxEntries and the
// block (count times 28 no more than dataSize) before anything is allocated.
int16_t ReadDirectory(TDFile* file) {
    const TDDirEntry& d = file->header.dirEntry;
    if (d.dataSize < 1) return TDERR_BAD_SIZE;
    if (d.numElements < 0 || d.numElements > kMaxEntries ||
        static_cast<int64_t>(d.numElements) * static_cast<int64_t>(kEntrySize) > d.dataSize)
        return TDERR_BAD_COUNT;
    if (d.dataOffset == 0) return TDERR_NO_DATA;
    int16_t bounds = CheckBlockBounds(file, d);
    if (bounds != 0) return bounds;
    std::unique_ptr<uint8_t[]> raw(new (std::nothrow) uint8_t[static_cast<size_t>(d.dataSize)]());
    if (!raw) return ENOMEM;
    // Converted as a directory whatever the stored type.
    int16_t status = ReadDataBlock(file, &d, raw.get(), BlockKind::Directory);
    if (status != 0) return status;
    // The vector holds every whole 28-byte slot of the block, not just the counted ones, so
    // InsertEntry can use spare slots without moving the directory. Example: dataSize 896 with 10
    // entries gives 32 slots, 22 spare.
    size_t slots = static_cast<size_t>(d.dataSize) / kEntrySize;
    file->directory.resize(slots);
    if (slots > 0) std::memcpy(file->directory.data(), raw.get(), slots * kEntrySize);
    // Slots beyond the count are not converted, but no slot may carry a handle.
    for (TDDirEntry& e : file->directory) e.dataHandle = 0;
    file->hasDirectory = true;
    return 0;
}

}  // namespace

// Copies the data of a directory slot into data, followed by padding zero bytes. Inline data comes
// from the offset field, a cached block is copied, and otherwise the block is read from the file
// without being cached.
int16_t ReadEntryAt(TDFile* file, int32_t slot, std::vector<uint8_t>& data, size_t padding) {
    if (!file) return TDERR_NOT_OPEN;
    if (!file->hasDirectory) return TDERR_NO_DIRECTORY;
    if (slot < 0 || slot >= file->EntryCount() || static_cast<size_t>(slot) >= file->directory.size())
        return TDERR_NOT_FOUND;
    const TDDirEntry& e = file->directory[static_cast<size_t>(slot)];
    int16_t status = CheckBlockBounds(file, e);
    if (status != 0) return status;
    if (e.dataSize < 1) return TDERR_BAD_MAXLEN;
    data.assign(static_cast<size_t>(e.dataSize) + padding, 0);
    if (e.dataSize <= 4) {
        std::memcpy(data.data(), &e.dataOffset, static_cast<size_t>(e.dataSize));
        return 0;
    }
    if (const void* cached = file->Block(e.dataHandle)) {
        std::memcpy(data.data(), cached, static_cast<size_t>(e.dataSize));
        return 0;
    }
    return ReadDataBlock(file, &e, data.data());
}

}  // namespace dz::trace

using namespace dz::trace;

// A null name gives tag 0, which every lookup here refuses with TDERR_BAD_TAG.
int32_t TDTagName(const char* name) { return name ? dz::codec::TagValue(name) : 0; }

void TDTagChars(int32_t tagName, char out[5]) {
    if (out) dz::codec::TagChars(tagName, out);
}

// The defaults describe a file whose directory has no entries: its record has the directory type
// and 28-byte elements but no size or offset yet, and every reserved value is -1.
TDFile::TDFile() {
    std::memcpy(header.magic, "RXIF", 4);
    header.version = kVersionDirectory;
    header.dirEntry = TDDirEntry{TDTagName("tdir"), 1, TD_TYPE_DIRECTORY, static_cast<int16_t>(kEntrySize), 0, 0, 0, 0};
    std::fill(std::begin(header.reserved), std::end(header.reserved), static_cast<int16_t>(-1));
}

TDFile::~TDFile() {
    // Frees every block still attached, including ones no entry refers to any more.
    for (void* b : blocks) std::free(b);
}

int32_t TDFile::EntryCount() const { return hasDirectory ? header.dirEntry.numElements : 0; }

// Handles are 1-based; 0, negative or out-of-range handles and freed slots give null.
void* TDFile::Block(int32_t handle) const {
    if (handle <= 0 || static_cast<size_t>(handle) > blocks.size()) return nullptr;
    return blocks[static_cast<size_t>(handle - 1)];
}

TDFile* TDOpenFileList() { return g_openFiles; }

void TDSwap2(const void* source, void* destination) {
    uint8_t b[2];
    std::memcpy(b, source, 2);
    Exchange2(b);
    std::memcpy(destination, b, 2);
}

void TDSwap4(const void* source, void* destination) {
    uint8_t b[4];
    std::memcpy(b, source, 4);
    Reverse4(b);
    std::memcpy(destination, b, 4);
}

// Copies count elements to destination (the ranges may overlap) and converts them there; nothing
// happens for null pointers or a non-positive size or count.
void TDSwapElements(const void* source, void* destination, int16_t swapSize, int32_t elementSize, int32_t count) {
    if (!source || !destination || elementSize <= 0 || count <= 0) return;
    int64_t total = static_cast<int64_t>(elementSize) * count;
    if (source != destination) std::memmove(destination, source, static_cast<size_t>(total));
    SwapElementsInPlace(static_cast<uint8_t*>(destination), total, swapSize, elementSize, count);
}

// Wraps an open descriptor in a new record and loads its header and directory. *handle must be
// null on entry and is set only on success; on failure the record is destroyed but the descriptor
// stays open.
int16_t TDOpen(int fd, int32_t flags, TDFile** handle) {
    if (!handle) return TDERR_NULL_ARG;
    if (*handle) return TDERR_IN_USE;
    auto file = std::make_unique<TDFile>();
    file->fd = fd;
    file->osRefNum = static_cast<int16_t>(fd);
    file->accessMode = flags;
    int64_t end = dz::platform::SeekToEnd(fd);
    if (end < 0) return ErrnoStatus();
    file->fileLength = end;
    // New blocks go after the file's current end, capped at the largest 32-bit offset.
    file->nextFreePosition = static_cast<int32_t>(std::min<int64_t>(end, INT32_MAX));
    int16_t status = ReadHeader(file.get());
    if (status != 0) return status;
    // Only the directory version loads a directory; the no-directory version opens with
    // hasDirectory false, so lookups report TDERR_NO_DIRECTORY.
    if (file->header.version == kVersionDirectory) {
        status = ReadDirectory(file.get());
        if (status != 0) return status;
    } else if (file->header.version != kVersionNoDirectory) {
        return TDERR_BAD_VERSION;
    }
    PushOpenFile(file.get());
    *handle = file.release();
    return 0;
}

// When TDOpen fails, the descriptor is closed here because no record took it.
int16_t RXIFOpen(const char* path, int /*reserved*/, int flags, TDFile** handle) {
    if (!path || !handle) return TDERR_NULL_ARG;
    if (*handle) return TDERR_IN_USE;
    int16_t status = 0;
    int fd = OpenWithFlags(path, flags, &status);
    if (fd < 0) return status;
    status = TDOpen(fd, flags, handle);
    if (status != 0) dz::platform::CloseDescriptor(fd);
    return status;
}

// Releases the cached blocks of counted entries, closes the descriptor and unlinks the record. The
// record is deleted and *handle nulled even if closing fails; the close error is what is returned.
int16_t RXIFClose(TDFile** handle) {
    if (!handle) return TDERR_NULL_ARG;
    if (!*handle) return TDERR_NOT_OPEN;
    std::unique_ptr<TDFile> file(*handle);
    int16_t status = 0;
    if (file->hasDirectory) {
        int32_t count = file->header.dirEntry.numElements;
        for (int32_t i = 0; i < count && static_cast<size_t>(i) < file->directory.size(); ++i)
            ReleaseEntryBlock(*file, file->directory[static_cast<size_t>(i)]);
        file->directory.clear();
        file->hasDirectory = false;
    }
    if (int error = dz::platform::CloseDescriptor(file->fd); error != 0) {
        errno = error;
        status = ErrnoStatus();
    }
    UnlinkOpenFile(file.get());
    *handle = nullptr;
    return status;  // remaining blocks are released with the record
}

// Binary search over count entries sorted by tag name, then tag number; on a miss *index is the
// insertion point. Example: entries (A,1), (A,3), (B,1) searched for (A,2) end with low 1, so a
// new entry goes between the first two.
int16_t TDFindEntry(const TDDirEntry* directory, int16_t count, int32_t tagName, int32_t tagNumber, int16_t* index) {
    if (!directory) return TDERR_NO_DIRECTORY;
    if (count < 0) return TDERR_BAD_COUNT;
    if (tagName == 0) return TDERR_BAD_TAG;
    if (!index) return TDERR_NULL_ARG;
    int low = 0;
    int high = count - 1;
    while (low <= high) {
        int middle = (low + high) / 2;
        const TDDirEntry& e = directory[middle];
        if (e.tagName < tagName || (e.tagName == tagName && e.tagNumber < tagNumber)) {
            low = middle + 1;
        } else if (e.tagName > tagName || e.tagNumber > tagNumber) {
            high = middle - 1;
        } else {
            *index = static_cast<int16_t>(middle);
            return 0;
        }
    }
    *index = static_cast<int16_t>(low);
    return TDERR_NOT_FOUND;
}

// Reports an entry's type, sizes and count without reading data; *cachedBlock is null unless
// TDGetData has cached the block.
int16_t TDGetEntryInfo(TDFile* file, int32_t tagName, int32_t tagNumber, int16_t* elementType, int16_t* elementSize,
                       int32_t* numElements, int32_t* dataSize, void** cachedBlock) {
    if (!file) return TDERR_NOT_OPEN;
    if (tagName == 0) return TDERR_BAD_TAG;
    if (!elementType || !elementSize || !numElements || !dataSize || !cachedBlock) return TDERR_NULL_ARG;
    TDDirEntry* e = nullptr;
    int16_t status = LocateEntry(file, tagName, tagNumber, &e);
    if (status != 0) return status;
    *elementType = e->elementType;
    *elementSize = e->elementSize;
    *numElements = e->numElements;
    *dataSize = e->dataSize;
    *cachedBlock = file->Block(e->dataHandle);
    return 0;
}

// Copies up to maxLength bytes of an entry's data into buffer and reports the length in *length. A
// block over 4 bytes is read once, cached and attached to the entry; later calls copy from the
// cache until TDFreeData, TDPutData or closing releases it.
int16_t TDGetData(TDFile* file, int32_t tagName, int32_t tagNumber, int32_t maxLength, void* buffer, int32_t* length) {
    if (!file) return TDERR_NOT_OPEN;
    if (tagName == 0) return TDERR_BAD_TAG;
    if (maxLength <= 0) return TDERR_BAD_MAXLEN;
    if (!buffer || !length) return TDERR_NULL_ARG;
    TDDirEntry* e = nullptr;
    int16_t status = LocateEntry(file, tagName, tagNumber, &e);
    if (status != 0) return status;
    int32_t len = std::min(maxLength, e->dataSize);
    *length = len;
    if (len <= 0) return TDERR_NO_DATA;
    if (static_cast<uint32_t>(e->dataSize) <= 4) {
        std::memcpy(buffer, &e->dataOffset, static_cast<size_t>(len));
        return 0;
    }
    auto* block = static_cast<uint8_t*>(file->Block(e->dataHandle));
    if (!block) {
        if (e->dataOffset == 0) return TDERR_NO_DATA;
        status = CheckBlockBounds(file, *e);
        if (status != 0) return status;
        block = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(e->dataSize), 1));
        if (!block) return ENOMEM;
        status = ReadDataBlock(file, e, block);
        if (status != 0) {
            std::free(block);  // a failed read leaves nothing cached, so the next call reads anew
            return status;
        }
        AttachBlock(*file, *e, block);
    }
    int32_t copy = len;
    // For these two types the reported length is elementSize times numElements, capped by
    // maxLength, and bytes past the stored data are zeroed. Example: elementSize 10, 5 elements,
    // dataSize 40 and maxLength 100 give length 50 with the last 10 bytes zero.
    if (e->elementType == 256 || e->elementType == 128) {
        int64_t reported = std::min<int64_t>(static_cast<int64_t>(e->elementSize) * e->numElements, maxLength);
        len = static_cast<int32_t>(std::max<int64_t>(reported, 0));
        *length = len;
        copy = std::min(len, e->dataSize);
        if (len > copy) std::memset(static_cast<uint8_t*>(buffer) + copy, 0, static_cast<size_t>(len - copy));
    }
    std::memcpy(buffer, block, static_cast<size_t>(copy));
    return 0;
}

// Releases a cached block such as TDGetEntryInfo reports. With no open files it is just freed;
// otherwise the owning file is found through its pointer map and the entry through its tag key. A
// block no open file owns is still freed, but TDERR_NOT_OWNED is returned.
int16_t TDFreeData(void* block) {
    if (!block) return TDERR_NO_BUFFER;
    if (!g_openFiles) {
        std::free(block);
        return 0;
    }
    for (TDFile* f = g_openFiles; f; f = f->nextFile) {
        auto found = f->blockHandles.find(block);
        if (found == f->blockHandles.end()) continue;
        int32_t handle = found->second;
        const auto& [name, number] = f->blockKeys[static_cast<size_t>(handle - 1)];
        TDDirEntry* e = nullptr;
        if (LocateEntry(f, name, number, &e) != 0 || e->dataHandle != handle) {
            // The entry is no longer where its key leads (a directory with
            // duplicates or out of order): find it among this file's slots.
            e = nullptr;
            for (TDDirEntry& slot : f->directory)
                if (slot.dataHandle == handle) e = &slot;
        }
        // When no entry still holds the handle, a detached entry lets ReleaseEntryBlock free the
        // block and recycle the handle anyway.
        TDDirEntry detached{};
        detached.dataHandle = handle;
        ReleaseEntryBlock(*f, e ? *e : detached);
        return 0;
    }
    std::free(block);
    return TDERR_NOT_OWNED;
}
