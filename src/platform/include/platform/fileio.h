// Low-level file I/O on descriptors, with the system's error number on
// failure. The trace layer reads and writes its files through these.
#ifndef DOROVODOZ_SRC_PLATFORM_FILEIO_H
#define DOROVODOZ_SRC_PLATFORM_FILEIO_H

#include <cstddef>
#include <cstdint>

namespace dz::platform {

struct OpenMode {
    bool read = true;
    bool write = false;
    bool append = false;
    bool create = false;
    bool truncate = false;
    bool exclusive = false;  // with create: fail when the file exists
};

// Opens path (close-on-exec; new files get mode 0644 less the umask).
// The descriptor, or -1 with *error set to the system's error number.
int OpenDescriptor(const char* path, OpenMode mode, int* error);
// 0, or the error number (the descriptor is released either way).
int CloseDescriptor(int fd);
// Moves size bytes at offset, retrying interrupted and partial transfers,
// until done, the end of the file or an error. The bytes moved, or -1 when
// nothing was moved because of an error (the error number is in errno).
int64_t ReadAt(int fd, int64_t offset, void* buffer, size_t size);
int64_t WriteAt(int fd, int64_t offset, const void* buffer, size_t size);
// The length of the file behind fd, found by seeking to its end; -1 with
// errno set on failure.
int64_t SeekToEnd(int fd);

}  // namespace dz::platform

#endif
