/*
 * Gives C++ callers two wrappers over the tagged-directory functions. rxif_file opens a file
 * read-only and shares its handle among copies through a shared_ptr whose deleter closes it.
 * CTraceFile keeps a path and flags, opens or creates the file on request, and turns any failing
 * status into a thrown int16_t. Its typed readers go through ReadInto or ReadNewArray, which fetch
 * data with TDGetData and then release the cached block, so a read leaves nothing held by the
 * file. ReadString and ReadThumbprints return pointers into static buffers that later calls
 * overwrite.
 */
#include "dorovodoz/trace/trace_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "dorovodoz/compress/compress.h"
#include "td_internal.h"

// ---------------------------------------------------------------- rxif_file

rxif_file::rxif_file(const char* path) {
    // A null path is opened as an empty path; m_status keeps the result and m_handle is set only
    // on success.
    m_status = RXIFOpen(path ? path : "", 0, TD_O_BINARY | TD_O_RDONLY, &m_handle);
    if (m_handle) {
        // Copies share m_owner, so the file is closed when the last copy goes away.
        m_owner = std::shared_ptr<TDFile*>(new TDFile*(m_handle), [](TDFile** h) {
            RXIFClose(h);
            delete h;
        });
    }
}

rxif_file::rxif_file(const rxif_file& other) = default;
rxif_file& rxif_file::operator=(const rxif_file& other) = default;
rxif_file::~rxif_file() = default;

// --------------------------------------------------------------- CTraceFile

namespace {

// Turns a non-zero status into a thrown int16_t.
void Raise(int16_t status) {
    if (status != 0) throw status;
}

// Rotating result buffers of ReadString and the shared one of ReadThumbprints.
char g_stringBuffers[4][257];
// Each ReadString call takes the next of four buffers, so a result survives the next three calls.
int g_nextStringBuffer = 0;
char g_thumbprintText[256];

}  // namespace

CTraceFile::CTraceFile(const char* path, int flags) : m_path(path ? path : ""), m_flags(flags) {}

// Closes an open file and throws its close status, except while an exception is unwinding, where
// the status is dropped.
CTraceFile::~CTraceFile() noexcept(false) {
    if (m_handle) {
        int16_t status = RXIFClose(&m_handle);
        m_handle = nullptr;
        m_path.clear();
        m_flags = 0;
        // Never raise while another exception unwinds the stack.
        if (status != 0 && std::uncaught_exceptions() == 0) throw status;
    }
    m_path.clear();
    m_flags = 0;
}

void CTraceFile::Open() { Raise(RXIFOpen(m_path.c_str(), 0, m_flags, &m_handle)); }

void CTraceFile::OpenHandle(int fd) { Raise(TDOpen(fd, m_flags, &m_handle)); }

// A dirExtend of 32 gives an initial directory of 32 slots.
void CTraceFile::Create() { Raise(TDCreateFile(m_path.c_str(), TD_O_RDWR | TD_O_BINARY, 1024, 32, &m_handle)); }

void CTraceFile::CreateHandle(int fd) { Raise(TDCreate(fd, TD_O_RDWR | TD_O_BINARY, 2048, 60, &m_handle)); }

// *size is zeroed first, so callers see 0 whenever false is returned.
bool CTraceFile::GetDataSize(int32_t name, int16_t number, int32_t* size) {
    if (size) *size = 0;
    if (!m_handle || !size) return false;
    int16_t type, elementSize;
    int32_t count;
    void* block;
    return TDGetEntryInfo(m_handle, name, number, &type, &elementSize, &count, size, &block) == 0;
}

bool CTraceFile::GetType(int32_t name, int16_t number, int16_t* type) {
    if (type) *type = 0;
    if (!m_handle || !type) return false;
    int16_t elementSize;
    int32_t count, size;
    void* block;
    return TDGetEntryInfo(m_handle, name, number, type, &elementSize, &count, &size, &block) == 0;
}

bool CTraceFile::Exists(int32_t name, int16_t number) {
    int16_t type;
    return GetType(name, number, &type);
}

// Returns a malloc'd copy of the entry's data that the caller frees with std::free; the cached
// block TDGetData attaches is released afterwards, so the file holds nothing.
bool CTraceFile::ReadNewArray(int32_t name, int16_t number, uint8_t** block, int32_t* length) {
    if (block) *block = nullptr;
    if (length) *length = 0;
    if (!m_handle || !block || !length) return false;
    int32_t size = 0;
    if (!GetDataSize(name, number, &size)) return false;
    if (size < 1) return false;
    // A size the file cannot hold fails the read anyway: refuse it before
    // allocating for it.
    TDDirEntry* entry = nullptr;
    if (dz::trace::LocateEntry(m_handle, name, number, &entry) != 0 ||
        dz::trace::CheckBlockBounds(m_handle, *entry) != 0)
        return false;
    auto* data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    if (!data) throw "Out of memory reading from RXIF file";
    int32_t delivered = 0;
    if (TDGetData(m_handle, name, number, size, data, &delivered) != 0) {
        std::free(data);
        return false;
    }
    *block = data;
    *length = delivered;
    ReleaseData(name, number);
    return true;
}

// Reads an entry into a buffer of *length bytes, zeroed first. False also means a missing entry;
// true with *length 0 means the entry is larger than the buffer, so ReadShort on a 4-byte entry
// returns true with the value 0. A read error after a found entry throws.
bool CTraceFile::ReadInto(int32_t name, int16_t number, void* buffer, int32_t* length) {
    if (!m_handle || !buffer || !length || *length <= 0) return false;
    std::memset(buffer, 0, static_cast<size_t>(*length));
    int32_t size = 0;
    if (!GetDataSize(name, number, &size)) {
        *length = 0;
        return false;
    }
    if (*length < size) {
        *length = 0;  // the entry does not fit: it exists, but nothing is read
        return true;
    }
    int32_t delivered = 0;
    Raise(TDGetData(m_handle, name, number, *length, buffer, &delivered));
    *length = delivered;
    ReleaseData(name, number);
    return true;
}

// False when the entry is missing or nothing is cached, as for inline data.
bool CTraceFile::ReleaseData(int32_t name, int16_t number) {
    if (!m_handle) return false;
    int16_t type, elementSize;
    int32_t count, size;
    void* block = nullptr;
    if (TDGetEntryInfo(m_handle, name, number, &type, &elementSize, &count, &size, &block) != 0 || !block) return false;
    TDFreeData(block);
    return true;
}

// Types not listed count as one element of the whole data size.
int32_t CTraceFile::ElementSizeOf(int16_t type, int32_t dataSize) {
    switch (type) {
        case 1:
        case 2:
        case 13:
        case 18:
        case 19: return 1;
        case 3:
        case 4: return 2;
        case 5:
        case 7:
        case 10:
        case 11: return 4;
        case 6:
        case 8:
        case 20: return 8;
        case 12: return 12;
        default: return dataSize;
    }
}

// Stores size bytes as size/elementSize elements. Example: type 3 with 10 bytes stores five 2-byte
// elements; an unlisted type with 40000 bytes stores one element with size field 32767. No handle,
// no data or a size below 1 returns without writing.
void CTraceFile::Write(int32_t name, int16_t number, int16_t type, const void* data, int32_t size) {
    if (!m_handle || !data || size < 1) return;
    int32_t elementSize = ElementSizeOf(type, size);
    // Types without a fixed size are one element of the whole length; their
    // 16-bit element size field cannot hold more than 32767.
    int16_t storedSize = static_cast<int16_t>(elementSize > INT16_MAX ? INT16_MAX : elementSize);
    Raise(TDPutData(m_handle, name, number, type, storedSize, size / elementSize, size, data));
}

void CTraceFile::Close() {
    if (!m_handle) return;
    // The handle is cleared before raising, so a later Close or the destructor does not close it
    // again.
    int16_t status = RXIFClose(&m_handle);
    m_handle = nullptr;
    Raise(status);
}

bool CTraceFile::ReadChar(int32_t name, int16_t number, char* value) {
    int32_t length = 1;
    return value && ReadInto(name, number, value, &length);
}

bool CTraceFile::ReadFlag(int32_t name, int16_t number, bool* value) {
    if (!value) return false;
    char c = 0;
    int32_t length = 1;
    bool found = ReadInto(name, number, &c, &length);
    *value = c != 0;
    return found;
}

bool CTraceFile::ReadShort(int32_t name, int16_t number, int16_t* value) {
    int32_t length = 2;
    return value && ReadInto(name, number, value, &length);
}

bool CTraceFile::ReadLong(int32_t name, int16_t number, int32_t* value) {
    int32_t length = 4;
    return value && ReadInto(name, number, value, &length);
}

bool CTraceFile::ReadFloat(int32_t name, int16_t number, float* value) {
    int32_t length = 4;
    return value && ReadInto(name, number, value, &length);
}

// Both date and time entries must be read; otherwise every output gets 1/1/1970 00:00:00 and false
// is returned. The date holds a 16-bit year, then month and day bytes; the time holds hour, minute
// and second bytes.
bool CTraceFile::ReadRunDateTime(int16_t number, int16_t* month, int16_t* day, int16_t* year, int16_t* hour,
                                 int16_t* minute, int16_t* second) {
    uint8_t date[4] = {}, time[4] = {};
    int32_t dateLength = 4, timeLength = 4;
    bool haveDate = m_handle && ReadInto(TDTagName("RUND"), number, date, &dateLength) && dateLength > 0;
    bool haveTime = m_handle && ReadInto(TDTagName("RUNT"), number, time, &timeLength) && timeLength > 0;
    int16_t values[6] = {1, 1, 1970, 0, 0, 0};
    if (haveDate && haveTime) {
        int16_t y;
        std::memcpy(&y, date, 2);
        values[0] = date[2];
        values[1] = date[3];
        values[2] = y;
        values[3] = time[0];
        values[4] = time[1];
        values[5] = time[2];
    }
    int16_t* places[6] = {month, day, year, hour, minute, second};
    for (int i = 0; i < 6; ++i)
        if (places[i]) *places[i] = values[i];
    return haveDate && haveTime;
}

// Formats two required entries and one optional one, 12 bytes each: two 32-bit integers, then the
// bytes at 8 and 9. A missing third entry prints as zeros; the text sits in one shared buffer
// overwritten by the next call.
bool CTraceFile::ReadThumbprints(char** text) {
    if (text) *text = nullptr;
    if (!m_handle || !text) return false;
    uint8_t thumbs[3][12] = {};
    int32_t length = 12;
    if (!ReadInto(TDTagName("THUM"), 1, thumbs[0], &length) || length == 0) return false;
    length = 12;
    if (!ReadInto(TDTagName("THUM"), 2, thumbs[1], &length) || length == 0) return false;
    length = 12;
    if (!ReadInto(TDTagName("GELT"), 1, thumbs[2], &length) || length == 0) std::memset(thumbs[2], 0, 12);
    int32_t a[3], b[3];
    for (int i = 0; i < 3; ++i) {
        std::memcpy(&a[i], thumbs[i], 4);
        std::memcpy(&b[i], thumbs[i] + 4, 4);
    }
    std::snprintf(g_thumbprintText, sizeof g_thumbprintText, "%ld,%ld,%d,%d,%ld,%ld,%d,%d,%ld,%ld,%d,%d",
                  static_cast<long>(a[0]), static_cast<long>(b[0]), thumbs[0][8], thumbs[0][9], static_cast<long>(a[1]),
                  static_cast<long>(b[1]), thumbs[1][8], thumbs[1][9], static_cast<long>(a[2]), static_cast<long>(b[2]),
                  thumbs[2][8], thumbs[2][9]);
    *text = g_thumbprintText;
    return true;
}

bool CTraceFile::ReadString(int32_t name, int16_t number, char** text) {
    char* buffer = g_stringBuffers[g_nextStringBuffer];
    g_nextStringBuffer = (g_nextStringBuffer + 1) % 4;
    buffer[0] = '\0';
    if (text) *text = buffer;
    // *text is set even on failure, to an empty string.
    if (!text || !Exists(name, number)) return false;
    int32_t length = 256;
    ReadInto(name, number, buffer, &length);
    unsigned char first = static_cast<unsigned char>(buffer[0]);
    // A length-prefixed string is recognised when its first byte plus one equals the bytes read,
    // and the prefix is dropped: 05 H e l l o read as 6 bytes becomes Hello. An entry over 256
    // bytes reads as empty but still returns true.
    if (length == first + 1 && first >= 1 && first <= 127) {
        std::memmove(buffer, buffer + 1, first);
        buffer[first] = '\0';
    }
    buffer[256] = '\0';  // a 256-byte text without its own terminator still ends here
    return true;
}

// The array is malloc'd and owned by the caller; an odd trailing byte is not counted.
bool CTraceFile::ReadShortArray(int32_t name, int16_t number, int16_t** values, int32_t* count) {
    if (values) *values = nullptr;
    if (count) *count = 0;
    if (!values || !count) return false;
    uint8_t* block = nullptr;
    int32_t length = 0;
    if (!ReadNewArray(name, number, &block, &length)) return false;
    *values = reinterpret_cast<int16_t*>(block);
    *count = length / 2;
    return true;
}

// Returns the samples compressed when CompressShortArray succeeds within the raw size, otherwise
// the plain samples; *length counts 16-bit units either way and the caller frees *block.
bool CTraceFile::ReadCompressedShortArray(int32_t name, int16_t number, int16_t** block, int32_t* length) {
    int16_t* values = nullptr;
    int32_t count = 0;
    if (!ReadShortArray(name, number, &values, &count)) return false;
    *block = values;
    *length = count;
    if (count <= 0) return true;
    int32_t capacity = count * 2;
    auto* packed = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(capacity)));
    if (!packed) {
        std::free(values);
        *block = nullptr;
        *length = 0;
        throw "Out of memory compressing short array";
    }
    int32_t size = capacity;
    if (CompressShortArray(values, count, packed, &size) != 0) {
        std::free(packed);  // the caller gets the plain samples instead
        return true;
    }
    // Padding stays in bounds: capacity is even, so an odd size is below it. Example: 7 bytes
    // become 8, length 4.
    if (size % 2 != 0) packed[size++] = 0;
    std::free(values);
    *block = reinterpret_cast<int16_t*>(packed);
    *length = size / 2;
    return true;
}
