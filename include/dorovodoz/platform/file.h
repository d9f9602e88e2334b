// Binary file classes: `CFile` over a POSIX descriptor and
// `CMemFile` over a growable byte buffer. Failures of the file object
// (open with an exception request, hard read/write errors, bad seeks)
// raise `CFileException`; a short read is not an error, `Read` returns the
// count of bytes it got.
#ifndef DOROVODOZ_PLATFORM_FILE_H
#define DOROVODOZ_PLATFORM_FILE_H

#include <exception>
#include <vector>

#include "dorovodoz/export.h"
#include "dorovodoz/platform/cstring.h"
#include "dorovodoz/platform/object.h"

class DOROVODOZ_API CFileException : public std::exception {
public:
    enum Cause {
        none = 0,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile
    };

    CFileException() = default;
    CFileException(int cause, int osError, const char* fileName = nullptr);
    const char* what() const noexcept override;

    // The cause that matches a system error number.
    static int OsErrorToCause(int osError);

    int m_cause = none;
    int m_lOsError = 0;  // errno of the failed call, 0 if none
    CString m_strFileName;
};

class DOROVODOZ_API CFile : public CObject {
    DECLARE_DYNAMIC(CFile)
public:
    enum OpenFlags : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000
    };
    enum SeekPosition : unsigned { begin = 0x0, current = 0x1, end = 0x2 };
    static constexpr int hFileNull = -1;

    CFile();
    // Opens at once; raises CFileException on failure.
    CFile(const char* fileName, unsigned openFlags);
    ~CFile() override;  // closes an open file, ignoring errors
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Opens the file. A directory does not open. The share modes take an
    // advisory lock: shareExclusive / shareDenyRead an exclusive one,
    // shareDenyWrite a shared one; the lock is waited for at most the time
    // set by SetLockWait (default: not at all) and a lock that stays taken
    // fails the open with sharingViolation. Returns false and fills *error
    // (when given) on failure.
    virtual bool Open(const char* fileName, unsigned openFlags, CFileException* error = nullptr);
    void SetLockWait(int milliseconds) { m_nLockWaitMs = milliseconds; }

    virtual unsigned Read(void* buffer, unsigned count);
    virtual void Write(const void* buffer, unsigned count);
    // Moves the position; a resulting negative position raises badSeek.
    virtual unsigned long long Seek(long long offset, unsigned from);
    unsigned long long SeekToEnd() { return Seek(0, end); }
    void SeekToBegin() { Seek(0, begin); }
    virtual unsigned long long GetPosition() const;
    virtual unsigned long long GetLength() const;
    virtual void SetLength(unsigned long long newLength);
    virtual void Flush();
    virtual void Close();
    // Closes without raising, whatever the state.
    virtual void Abort();

    bool IsOpen() const { return m_hFile != hFileNull; }
    const CString& GetFilePath() const { return m_strFileName; }
    CString GetFileName() const;

    // Static helpers; both raise CFileException on failure.
    static void Rename(const char* oldName, const char* newName);
    static void Remove(const char* fileName);

    int m_hFile = hFileNull;

protected:
    [[noreturn]] void ThrowOsError(int cause, int osError) const;

    CString m_strFileName;
    int m_nLockWaitMs = 0;
};

// In-memory file. Seeking past the end and writing there fills the gap with
// zero bytes, like a sparse file.
class DOROVODOZ_API CMemFile : public CFile {
    DECLARE_DYNAMIC(CMemFile)
public:
    CMemFile();
    CMemFile(const void* data, unsigned size);
    ~CMemFile() override;

    bool Open(const char* fileName, unsigned openFlags, CFileException* error = nullptr) override;
    unsigned Read(void* buffer, unsigned count) override;
    void Write(const void* buffer, unsigned count) override;
    unsigned long long Seek(long long offset, unsigned from) override;
    unsigned long long GetPosition() const override;
    unsigned long long GetLength() const override;
    void SetLength(unsigned long long newLength) override;
    void Flush() override;
    void Close() override;
    void Abort() override;

    const std::vector<unsigned char>& GetData() const { return m_data; }
    void SetData(const void* data, unsigned size);

private:
    std::vector<unsigned char> m_data;
    unsigned long long m_pos = 0;
};

#endif
