// Advisory whole-file locks (flock) on open descriptors. They stand in for
// the exclusive share modes of the host system: two processes that both
// lock a file exclusively take turns; a reader's shared lock keeps writers
// out while it reads.
#ifndef DOROVODOZ_PLATFORM_FILELOCK_H
#define DOROVODOZ_PLATFORM_FILELOCK_H

#include "dorovodoz/export.h"

// Lock the file of descriptor fd, shared or exclusive, waiting at most
// timeoutMs milliseconds (0: do not wait). Returns 0, or an errno value
// (EWOULDBLOCK when the lock stayed taken for the whole wait).
DOROVODOZ_API int DzLockFile(int fd, bool exclusive, int timeoutMs);
DOROVODOZ_API void DzUnlockFile(int fd);

#endif
