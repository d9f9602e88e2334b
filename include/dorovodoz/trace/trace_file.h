// Object access to trace files: rxif_file (open-for-reading test) and
// CTraceFile (typed reads and writes that raise the layer's status).
#ifndef DOROVODOZ_TRACE_TRACE_FILE_H
#define DOROVODOZ_TRACE_TRACE_FILE_H

#include <cstdint>
#include <memory>
#include <string>

#include "dorovodoz/export.h"
#include "dorovodoz/trace/tdfile.h"

// Opens a trace file read-only for as long as the object (or a copy of it)
// lives. Copies share the open file, which is closed once, by the last one.
class DOROVODOZ_API rxif_file {
public:
    explicit rxif_file(const char* path);
    rxif_file(const rxif_file& other);
    rxif_file& operator=(const rxif_file& other);
    virtual ~rxif_file();

    int IsRXIFFile() const { return m_status == 0 ? 1 : 0; }
    TDFile* handle() const { return m_handle; }
    int status() const { return m_status; }

private:
    TDFile* m_handle = nullptr;
    int32_t m_status = 0;
    std::shared_ptr<TDFile*> m_owner;  // closes the file when the last copy goes
};

// Failures of the tagged-directory layer are raised as the int16_t status;
// the two out-of-memory cases raise a const char* text.
class DOROVODOZ_API CTraceFile {
public:
    CTraceFile(const char* path, int flags);
    ~CTraceFile() noexcept(false);
    CTraceFile(const CTraceFile&) = delete;
    CTraceFile& operator=(const CTraceFile&) = delete;

    virtual void Open();
    virtual void OpenHandle(int fd);
    virtual void Create();
    virtual void CreateHandle(int fd);
    virtual bool GetDataSize(int32_t name, int16_t number, int32_t* size);
    virtual bool ReadNewArray(int32_t name, int16_t number, uint8_t** block, int32_t* length);
    virtual bool ReadInto(int32_t name, int16_t number, void* buffer, int32_t* length);
    virtual bool ReleaseData(int32_t name, int16_t number);
    virtual void Write(int32_t name, int16_t number, int16_t type, const void* data, int32_t size);
    virtual void Close();
    virtual bool GetType(int32_t name, int16_t number, int16_t* type);
    virtual bool ReadChar(int32_t name, int16_t number, char* value);
    virtual bool ReadFlag(int32_t name, int16_t number, bool* value);
    virtual bool ReadShort(int32_t name, int16_t number, int16_t* value);
    virtual bool ReadLong(int32_t name, int16_t number, int32_t* value);
    virtual bool ReadFloat(int32_t name, int16_t number, float* value);
    virtual bool ReadRunDateTime(int16_t number, int16_t* month, int16_t* day, int16_t* year, int16_t* hour,
                                 int16_t* minute, int16_t* second);
    virtual bool ReadThumbprints(char** text);
    virtual bool ReadString(int32_t name, int16_t number, char** text);
    virtual bool Exists(int32_t name, int16_t number);
    virtual bool ReadShortArray(int32_t name, int16_t number, int16_t** values, int32_t* count);
    virtual bool ReadCompressedShortArray(int32_t name, int16_t number, int16_t** block, int32_t* length);

    TDFile* handle() const { return m_handle; }
    const char* path() const { return m_path.c_str(); }

    // Element size stored for data of an element type (the data size itself
    // for types without a fixed size).
    static int32_t ElementSizeOf(int16_t type, int32_t dataSize);

private:
    std::string m_path;
    int32_t m_flags;
    TDFile* m_handle = nullptr;
};

// Blocks handed out by ReadNewArray, ReadShortArray and
// ReadCompressedShortArray belong to the caller: release them with free().

#endif
