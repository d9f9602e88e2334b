// Descriptor I/O with pread/pwrite.
#include "platform/fileio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace dz::platform {

int OpenDescriptor(const char* path, OpenMode mode, int* error) {
    // The read flag matters only with write. Without write, the descriptor is always read-only.
    int flags = mode.write ? (mode.read ? O_RDWR : O_WRONLY) : O_RDONLY;
    if (mode.append) flags |= O_APPEND;
    if (mode.create) flags |= O_CREAT;
    if (mode.truncate) flags |= O_TRUNC;
    if (mode.exclusive) flags |= O_EXCL;
    // Always close-on-exec. The 0644 mode is reduced by the process umask.
    int fd = ::open(path, flags | O_CLOEXEC, 0644);
    if (fd < 0 && error) *error = errno;
    return fd;
}

// Returns 0, or the errno of a failed close.
int CloseDescriptor(int fd) { return ::close(fd) == 0 ? 0 : errno; }

namespace {

template <class Buffer, class Call>
int64_t TransferAt(int fd, int64_t offset, Buffer* buffer, size_t size, Call call) {
    size_t done = 0;
    while (done < size) {
        // Each call is given the original offset plus what has been moved so far. pread and pwrite
        // leave the descriptor's own position alone.
        ssize_t n = call(fd, buffer + done, size - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (n < 0) {
            if (errno == EINTR) continue;
            // An error after a partial transfer returns the count so far. -1, with errno set,
            // means nothing was moved.
            return done > 0 ? static_cast<int64_t>(done) : -1;
        }
        // A zero return ends the loop with a short count, which is end of file for pread.
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

}  // namespace

int64_t ReadAt(int fd, int64_t offset, void* buffer, size_t size) {
    return TransferAt(fd, offset, static_cast<unsigned char*>(buffer), size, ::pread);
}

int64_t WriteAt(int fd, int64_t offset, const void* buffer, size_t size) {
    return TransferAt(fd, offset, static_cast<const unsigned char*>(buffer), size, ::pwrite);
}

int64_t SeekToEnd(int fd) { return static_cast<int64_t>(::lseek(fd, 0, SEEK_END)); }

}  // namespace dz::platform
