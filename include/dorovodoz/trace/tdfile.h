// Tagged-directory trace files (RXIF): on-disk records, status codes and the
// procedural layer that opens, reads, creates and writes them.
#ifndef DOROVODOZ_TRACE_TDFILE_H
#define DOROVODOZ_TRACE_TDFILE_H

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dorovodoz/export.h"

// Status codes of the tagged-directory layer. 0 is success; a positive value
// is the errno of a failed system or allocation call.
enum : int16_t {
    TDERR_NULL_ARG = -10001,
    TDERR_BAD_MAXLEN = -10002,
    TDERR_NO_BUFFER = -10003,
    TDERR_BAD_SIZE = -10004,
    TDERR_NO_DIRECTORY = -10005,
    TDERR_BAD_POSITION = -10006,
    TDERR_BAD_COUNT = -10007,
    TDERR_BAD_DIR_EXTEND = -10008,
    TDERR_NOT_OPEN = -10010,
    TDERR_BAD_FILE_EXTEND = -10011,
    TDERR_NO_ROOM = -10012,
    TDERR_BAD_MAGIC = -10013,
    TDERR_BAD_SWAP_SIZE = -10016,
    TDERR_BAD_TAG = -10017,
    TDERR_BAD_VERSION = -10019,
    TDERR_NOT_OWNED = -10020,
    TDERR_NO_DATA = -10021,
    TDERR_NOT_FOUND = -10023,
    TDERR_IN_USE = -10024,
};

// Element type codes the library names or treats specially.
enum : int16_t {
    TD_TYPE_BYTE = 1,
    TD_TYPE_CHAR = 2,
    TD_TYPE_WORD = 3,
    TD_TYPE_SHORT = 4,
    TD_TYPE_LONG = 5,
    TD_TYPE_FLOAT = 7,
    TD_TYPE_DATE = 10,
    TD_TYPE_TIME = 11,
    TD_TYPE_THUMBPRINT = 12,
    TD_TYPE_PSTRING = 18,
    TD_TYPE_CSTRING = 19,
    TD_TYPE_DIRECTORY = 1023,
    TD_TYPE_USER = 1024,
};

// Open flags understood by RXIFOpen, TDCreateFile and CTraceFile; the trace
// layer maps them to the operating system's own flags. The values are the
// ones stored in and shown for an open file ("Access_Mode").
enum : int32_t {
    TD_O_RDONLY = 0x0000,
    TD_O_WRONLY = 0x0001,
    TD_O_RDWR = 0x0002,
    TD_O_APPEND = 0x0008,
    TD_O_CREAT = 0x0100,
    TD_O_TRUNC = 0x0200,
    TD_O_EXCL = 0x0400,
    TD_O_TEXT = 0x4000,
    TD_O_BINARY = 0x8000,
};

// Four characters as the 32-bit in-memory tag name ('D' most significant).
// A text shorter than four characters is padded with zero bytes.
DOROVODOZ_API int32_t TDTagName(const char* name);
// The four characters of an in-memory tag name, first character first,
// with a terminating NUL in out[4].
DOROVODOZ_API void TDTagChars(int32_t tagName, char out[5]);

// One 28-byte directory entry; the same layout on disk and in memory.
// dataHandle is 0 on disk; in memory it names the entry's cached block
// (see TDGetEntryInfo), 0 when none.
struct TDDirEntry {
    int32_t tagName;
    int32_t tagNumber;
    int16_t elementType;
    int16_t elementSize;
    int32_t numElements;
    int32_t dataSize;
    int32_t dataOffset;
    int32_t dataHandle;
};
static_assert(sizeof(TDDirEntry) == 28, "TDDirEntry must match the file layout");

// The 128-byte file header, in host order.
struct TDHeader {
    char magic[4];
    int16_t version;
    TDDirEntry dirEntry;
    int16_t reserved[47];
};

// One open trace file. Created by opening or creating, destroyed by RXIFClose.
struct DOROVODOZ_API TDFile {
    int16_t osRefNum = -1;  // "OS_Reference_Number"
    int fd = -1;
    TDHeader header{};
    int16_t swapSize = 4;          // "SwapSize"
    int32_t accessMode = 0;        // "Access_Mode"
    int32_t nextFreePosition = 0;  // "Next_Free_Position"
    int32_t fileExtend = 256;      // "File_Extend"
    int16_t dirExtend = 16;        // "Dir_Extend"
    TDFile* nextFile = nullptr;    // "Next_File"
    uint32_t serial = 0;           // identity shown for "Next_File"

    // The directory array (data size / 28 slots) when one is loaded.
    bool hasDirectory = false;
    std::vector<TDDirEntry> directory;
    // Length of the file: read at open, raised by writes. Data blocks are
    // checked against it before anything is allocated for them.
    int64_t fileLength = 0;

    // Cached host-order data blocks; an entry's dataHandle is index + 1.
    // Each block remembers the (name, number) of its entry, and the map
    // finds a block's handle, so that freeing a block is a lookup.
    std::vector<void*> blocks;
    std::vector<std::pair<int32_t, int32_t>> blockKeys;
    std::vector<int32_t> freeHandles;
    std::unordered_map<const void*, int32_t> blockHandles;

    TDFile();
    ~TDFile();
    TDFile(const TDFile&) = delete;
    TDFile& operator=(const TDFile&) = delete;

    // Entries in use: the directory's element count, or 0 without directory.
    int32_t EntryCount() const;
    // The cached block behind a handle, or null.
    void* Block(int32_t handle) const;
};

extern "C" {
DOROVODOZ_API int16_t RXIFOpen(const char* path, int reserved, int flags, TDFile** handle);
DOROVODOZ_API int16_t RXIFClose(TDFile** handle);
}

DOROVODOZ_API int16_t TDOpen(int fd, int32_t flags, TDFile** handle);
DOROVODOZ_API int16_t TDFindEntry(const TDDirEntry* directory, int16_t count, int32_t tagName, int32_t tagNumber,
                                  int16_t* index);
DOROVODOZ_API int16_t TDGetEntryInfo(TDFile* file, int32_t tagName, int32_t tagNumber, int16_t* elementType,
                                     int16_t* elementSize, int32_t* numElements, int32_t* dataSize, void** cachedBlock);
DOROVODOZ_API int16_t TDGetData(TDFile* file, int32_t tagName, int32_t tagNumber, int32_t maxLength, void* buffer,
                                int32_t* length);
DOROVODOZ_API int16_t TDFreeData(void* block);
DOROVODOZ_API void TDSwap2(const void* source, void* destination);
DOROVODOZ_API void TDSwap4(const void* source, void* destination);

// Byte-order conversion of a run of elements (reading and writing alike).
DOROVODOZ_API void TDSwapElements(const void* source, void* destination, int16_t swapSize, int32_t elementSize,
                                  int32_t count);

// Writing side.
DOROVODOZ_API int16_t TDCreate(int fd, int32_t accessFlags, int32_t fileExtend, int16_t dirExtend, TDFile** handle);
DOROVODOZ_API int16_t TDCreateFile(const char* path, int32_t accessFlags, int32_t fileExtend, int16_t dirExtend,
                                   TDFile** handle);
DOROVODOZ_API int16_t TDPutData(TDFile* file, int32_t tagName, int32_t tagNumber, int16_t elementType,
                                int16_t elementSize, int32_t numElements, int32_t dataSize, const void* data);
DOROVODOZ_API int16_t TDWriteHeader(TDFile* file);
// Choose the byte order of a newly created, still empty file: 4 big-endian
// ("RXIF"), 1 little-endian, 2 with exchanged 16-bit halves. Files are
// created big-endian; this serves tools and tests that need the other orders.
DOROVODOZ_API int16_t TDSetSwapSize(TDFile* file, int16_t swapSize);

// Head of the process-wide list of open files (newest first).
DOROVODOZ_API TDFile* TDOpenFileList();

#endif
