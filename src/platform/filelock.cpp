// flock with a bounded wait: a lock held for too long by another process
// becomes a failed open rather than a hang.
#include "platform/filelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/fs.h"

namespace dz::platform {

int LockFile(int fd, bool exclusive, int timeoutMs) {
    if (fd < 0) return EBADF;
    const int op = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        if (flock(fd, op) == 0) return 0;
        int err = errno;
        if (err == EINTR) continue;
        if (err != EWOULDBLOCK) return err;
        if (std::chrono::steady_clock::now() >= deadline) return EWOULDBLOCK;
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(10)) pause *= 2;
    }
}

void UnlockFile(int fd) {
    if (fd >= 0) flock(fd, LOCK_UN);
}

int TryLockExclusive(const char* path) {
    if (path == nullptr) return EINVAL;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno != 0 ? errno : EIO;
    PathStatus status;
    int result = StatDescriptor(fd, &status);
    if (result == 0 && status.isDirectory) result = EISDIR;
    if (result == 0) result = LockFile(fd, true, 0);
    ::close(fd);  // also lets our lock go
    return result;
}

}  // namespace dz::platform
