// Advisory whole-file locks (flock) on open descriptors. They stand in for
// the exclusive share modes of the host system: two processes that both
// lock a file exclusively take turns; a reader's shared lock keeps writers
// out while it reads.
#ifndef DOROVODOZ_SRC_PLATFORM_FILELOCK_H
#define DOROVODOZ_SRC_PLATFORM_FILELOCK_H

namespace dz::platform {

// Lock the file of descriptor fd, shared or exclusive, waiting at most
// timeoutMs milliseconds (0: do not wait). Returns 0, or an errno value
// (EWOULDBLOCK when the lock stayed taken for the whole wait).
int LockFile(int fd, bool exclusive, int timeoutMs);
void UnlockFile(int fd);

// Whether the file a path names could be locked exclusively right now:
// opens it for reading (without waiting on a pipe), takes the lock without
// waiting and lets it go again. 0 when the lock could be had, EWOULDBLOCK
// when another holder has the file locked, EISDIR for a folder, or the
// error number of the open.
int TryLockExclusive(const char* path);

}  // namespace dz::platform

#endif
