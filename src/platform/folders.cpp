// The exported folder maker over the file system layer.
#include "dorovodoz/platform/folders.h"

#include <cerrno>

#include "platform/fs.h"

int DzMakeFolders(const char* path) {
    if (path == nullptr || *path == '\0') return EINVAL;
    return dz::platform::MakeDirectories(path);
}
