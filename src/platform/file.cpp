// File classes over POSIX descriptors and over memory.
#include "dorovodoz/platform/file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/filelock.h"
#include "platform/fs.h"

namespace {
// what() indexes this array by cause value, so its order must match the causes from none through
// endOfFile.
const char* const kCauseNames[] = {"none",
                                   "generic error",
                                   "file not found",
                                   "bad path",
                                   "too many open files",
                                   "access denied",
                                   "invalid file",
                                   "cannot remove current directory",
                                   "directory full",
                                   "bad seek",
                                   "hardware I/O error",
                                   "sharing violation",
                                   "lock violation",
                                   "disk full",
                                   "end of file"};
}  // namespace

CFileException::CFileException(int cause, int osError, const char* fileName)
    : m_cause(cause), m_lOsError(osError), m_strFileName(fileName) {}

const char* CFileException::what() const noexcept {
    // A cause outside that range gives the generic text.
    if (m_cause >= 0 && m_cause <= endOfFile) return kCauseNames[m_cause];
    return "file error";
}

// Errors not listed here map to genericException.
int CFileException::OsErrorToCause(int osError) {
    switch (osError) {
        case 0: return none;
        case ENOENT: return fileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return badPath;
        case EMFILE:
        case ENFILE: return tooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR: return accessDenied;
        case EBADF: return invalidFile;
        // Open reports an already open file with EBUSY, so that case shows as removeCurrentDir.
        case EBUSY: return removeCurrentDir;
        case EINVAL:
        case ESPIPE: return badSeek;
        case EIO: return hardIO;
        // LockFile returns EWOULDBLOCK when its wait runs out, so a lock timeout surfaces as
        // sharingViolation.
        case EWOULDBLOCK: return sharingViolation;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return diskFull;
        default: return genericException;
    }
}

IMPLEMENT_DYNAMIC(CFile, CObject)

CFile::CFile() = default;

// Throws the exception that Open filled in.
CFile::CFile(const char* fileName, unsigned openFlags) {
    CFileException e;
    if (!Open(fileName, openFlags, &e)) throw e;
}

// Abort closes without throwing, which a destructor needs.
CFile::~CFile() { Abort(); }

void CFile::ThrowOsError(int cause, int osError) const { throw CFileException(cause, osError, m_strFileName); }

bool CFile::Open(const char* fileName, unsigned openFlags, CFileException* error) {
    auto fail = [&](int osError) {
        // The exception carries the name passed in, since m_strFileName is set only on success.
        if (error) *error = CFileException(CFileException::OsErrorToCause(osError), osError, fileName);
        return false;
    };
    if (fileName == nullptr || *fileName == '\0') return fail(ENOENT);
    if (IsOpen()) return fail(EBUSY);

    int flags = O_CLOEXEC;
    // Only the low two bits choose access. Any value other than modeWrite or modeReadWrite opens
    // read-only.
    switch (openFlags & 0x3u) {
        case modeWrite: flags |= O_WRONLY; break;
        case modeReadWrite: flags |= O_RDWR; break;
        default: flags |= O_RDONLY; break;
    }
    if (openFlags & modeCreate) {
        flags |= O_CREAT;
        // modeCreate truncates an existing file unless modeNoTruncate is also given.
        if (!(openFlags & modeNoTruncate)) flags |= O_TRUNC;
    }
    // Opened without blocking, so that a FIFO with no writer cannot hold the
    // caller; the descriptor is made blocking again at once.
    int fd;
    do {
        // Retried on EINTR. The 0666 mode is reduced by the process umask.
        fd = ::open(fileName, flags | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(errno);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    dz::platform::PathStatus st;
    int statErr = dz::platform::StatDescriptor(fd, &st);
    // A directory opens successfully at the OS level, so it is refused here with EISDIR and the
    // descriptor is closed.
    if (statErr == 0 && st.isDirectory) statErr = EISDIR;
    if (statErr != 0) {
        ::close(fd);
        return fail(statErr);
    }

    const unsigned share = openFlags & 0x70u;
    // shareDenyWrite takes a shared lock. shareExclusive and shareDenyRead take an exclusive one.
    // Other share values take no lock.
    if (share == shareExclusive || share == shareDenyRead || share == shareDenyWrite) {
        int err = dz::platform::LockFile(fd, share != shareDenyWrite, m_nLockWaitMs);
        if (err != 0) {
            ::close(fd);
            return fail(err);
        }
    }
    // The members are set only after every check passes, so a failed Open leaves the object
    // closed.
    m_hFile = fd;
    m_strFileName = fileName;
    return true;
}

unsigned CFile::Read(void* buffer, unsigned count) {
    if (!IsOpen()) ThrowOsError(CFileException::invalidFile, EBADF);
    if (count == 0) return 0;
    if (buffer == nullptr) ThrowOsError(CFileException::genericException, EINVAL);
    unsigned done = 0;
    char* p = static_cast<char*>(buffer);
    // Loops over short reads, so fewer than count bytes come back only at end of file.
    while (done < count) {
        ssize_t n = ::read(m_hFile, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowOsError(CFileException::OsErrorToCause(errno), errno);
        }
        if (n == 0) break;
        done += static_cast<unsigned>(n);
    }
    return done;
}

void CFile::Write(const void* buffer, unsigned count) {
    if (!IsOpen()) ThrowOsError(CFileException::invalidFile, EBADF);
    if (count == 0) return;
    if (buffer == nullptr) ThrowOsError(CFileException::genericException, EINVAL);
    unsigned done = 0;
    const char* p = static_cast<const char*>(buffer);
    while (done < count) {
        ssize_t n = ::write(m_hFile, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowOsError(CFileException::OsErrorToCause(errno), errno);
        }
        // A write that makes no progress is reported as disk full instead of looping forever.
        if (n == 0) ThrowOsError(CFileException::diskFull, ENOSPC);
        done += static_cast<unsigned>(n);
    }
}

unsigned long long CFile::Seek(long long offset, unsigned from) {
    if (!IsOpen()) ThrowOsError(CFileException::invalidFile, EBADF);
    // Any from other than current or end seeks from the start.
    int whence = from == current ? SEEK_CUR : from == end ? SEEK_END : SEEK_SET;
    off_t r = ::lseek(m_hFile, static_cast<off_t>(offset), whence);
    if (r < 0) ThrowOsError(CFileException::badSeek, errno);
    return static_cast<unsigned long long>(r);
}

unsigned long long CFile::GetPosition() const {
    if (!IsOpen()) ThrowOsError(CFileException::invalidFile, EBADF);
    off_t r = ::lseek(m_hFile, 0, SEEK_CUR);
    if (r < 0) ThrowOsError(CFileException::badSeek, errno);
    return static_cast<unsigned long long>(r);
}

unsigned long long CFile::GetLength() const {
    if (!IsOpen()) ThrowOsError(CFileException::invalidFile, EBADF);
    dz::platform::PathStatus st;
    if (int err = dz::platform::StatDescriptor(m_hFile, &st); err != 0)
        ThrowOsError(CFileException::OsErrorToCause(err), err);
    // The length comes from the descriptor's status, not from the file position.
    return static_cast<unsigned long long>(st.size);
}

void CFile::SetLength(unsigned long long newLength) {
    if (!IsOpen()) ThrowOsError(CFileException::invalidFile, EBADF);
    // A length beyond off_t is refused with EFBIG before ftruncate sees it.
    if (newLength > static_cast<unsigned long long>(std::numeric_limits<off_t>::max()))
        ThrowOsError(CFileException::diskFull, EFBIG);
    if (::ftruncate(m_hFile, static_cast<off_t>(newLength)) != 0)
        ThrowOsError(CFileException::OsErrorToCause(errno), errno);
}

void CFile::Flush() {
    if (!IsOpen()) return;
    // EINVAL and EROFS are ignored, because fdatasync returns them for descriptors that cannot be
    // synced.
    if (::fdatasync(m_hFile) != 0 && errno != EINVAL && errno != EROFS)
        ThrowOsError(CFileException::OsErrorToCause(errno), errno);
}

void CFile::Close() {
    if (!IsOpen()) return;
    int fd = m_hFile;
    // The handle is cleared before close, so even a throw leaves the object closed and Abort does
    // not close it again.
    m_hFile = hFileNull;
    // Closing the descriptor also releases the advisory lock.
    if (::close(fd) != 0 && errno != EINTR)
        throw CFileException(CFileException::OsErrorToCause(errno), errno, m_strFileName);
}

// Errors from close are ignored here, so the destructor never throws.
void CFile::Abort() {
    if (IsOpen()) {
        ::close(m_hFile);
        m_hFile = hFileNull;
    }
}

CString CFile::GetFileName() const {
    const std::string& p = m_strFileName.str();
    // Both '/' and '\\' count as separators. A name without either is returned whole.
    size_t cut = p.find_last_of("/\\");
    return cut == std::string::npos ? m_strFileName : CString(p.substr(cut + 1));
}

void CFile::Rename(const char* oldName, const char* newName) {
    if (oldName == nullptr || newName == nullptr) throw CFileException(CFileException::badPath, EINVAL, oldName);
    if (int err = dz::platform::RenameReplacing(oldName, newName); err != 0)
        throw CFileException(CFileException::OsErrorToCause(err), err, oldName);
}

void CFile::Remove(const char* fileName) {
    if (fileName == nullptr) throw CFileException(CFileException::badPath, EINVAL);
    if (int err = dz::platform::RemoveFile(fileName); err != 0)
        throw CFileException(CFileException::OsErrorToCause(err), err, fileName);
}

IMPLEMENT_DYNAMIC(CMemFile, CFile)

CMemFile::CMemFile() = default;

CMemFile::CMemFile(const void* data, unsigned size) { SetData(data, size); }

CMemFile::~CMemFile() = default;

void CMemFile::SetData(const void* data, unsigned size) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    // Null data gives an empty buffer whatever size says.
    if (p == nullptr) size = 0;
    m_data.assign(p, p + size);
    m_pos = 0;
}

// A memory file cannot open a path, so this always fails with ENOTSUP.
bool CMemFile::Open(const char* fileName, unsigned, CFileException* error) {
    if (error) *error = CFileException(CFileException::genericException, ENOTSUP, fileName);
    return false;
}

unsigned CMemFile::Read(void* buffer, unsigned count) {
    // Reading at or past the end returns 0 before the null-buffer check.
    if (count == 0 || m_pos >= m_data.size()) return 0;
    if (buffer == nullptr) throw CFileException(CFileException::genericException, EINVAL);
    unsigned long long avail = m_data.size() - m_pos;
    unsigned n = static_cast<unsigned>(std::min<unsigned long long>(avail, count));
    std::memcpy(buffer, m_data.data() + m_pos, n);
    m_pos += n;
    return n;
}

void CMemFile::Write(const void* buffer, unsigned count) {
    if (count == 0) return;
    if (buffer == nullptr) throw CFileException(CFileException::genericException, EINVAL);
    // endPos is computed in 64 bits so the limit test cannot wrap. Writing past the end after a
    // Seek zero-fills the gap.
    unsigned long long endPos = m_pos + count;
    if (endPos > std::numeric_limits<unsigned>::max()) throw CFileException(CFileException::diskFull, EFBIG);
    if (endPos > m_data.size()) m_data.resize(static_cast<size_t>(endPos), 0);
    std::memcpy(m_data.data() + m_pos, buffer, count);
    m_pos = endPos;
}

unsigned long long CMemFile::Seek(long long offset, unsigned from) {
    long long base = from == current ? static_cast<long long>(m_pos)
                     : from == end   ? static_cast<long long>(m_data.size())
                                     : 0;
    // Only results below zero or above the long long range are refused. With 10 bytes, Seek(-11,
    // end) throws, while Seek(5, end) is allowed.
    if ((offset < 0 && base + offset < 0) || (offset > 0 && offset > std::numeric_limits<long long>::max() - base))
        throw CFileException(CFileException::badSeek, EINVAL);
    m_pos = static_cast<unsigned long long>(base + offset);
    return m_pos;
}

unsigned long long CMemFile::GetPosition() const { return m_pos; }
unsigned long long CMemFile::GetLength() const { return m_data.size(); }

void CMemFile::SetLength(unsigned long long newLength) {
    if (newLength > std::numeric_limits<unsigned>::max()) throw CFileException(CFileException::diskFull, EFBIG);
    m_data.resize(static_cast<size_t>(newLength), 0);
    // The position is pulled back to the new end when the buffer shrinks.
    if (m_pos > newLength) m_pos = newLength;
}

void CMemFile::Flush() {}
// Close keeps the data and the position.
void CMemFile::Close() {}
void CMemFile::Abort() {}
