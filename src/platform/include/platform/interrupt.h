// What a signal handler needs to end a batch cleanly: the part files this
// process and its worker processes are writing, and the workers. Kept in
// memory a handler can read without allocating or locking; the part files
// in memory shared with the workers forked afterwards.
#ifndef DOROVODOZ_SRC_PLATFORM_INTERRUPT_H
#define DOROVODOZ_SRC_PLATFORM_INTERRUPT_H

#include <string>

namespace dz::platform {

// A part file this process began (see CreateFileBeside), and its end:
// moved into place or removed.
void TrackPartFile(const std::string& path);
void ForgetPartFile(const std::string& path);
// The part files a worker that has ended left tracked.
void ForgetPartFilesOf(long pid);

// The worker processes of this process.
void TrackWorker(long pid);
void ForgetWorker(long pid);

}  // namespace dz::platform

#endif
