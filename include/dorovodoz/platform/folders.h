// Making folders.
#ifndef DOROVODOZ_PLATFORM_FOLDERS_H
#define DOROVODOZ_PLATFORM_FOLDERS_H

#include "dorovodoz/export.h"

// Makes a folder and the folders above it that are missing ('/'
// separated). Returns 0 when the folder exists afterwards, else the
// system's error number: ENOTDIR when a part of the path is a file, EINVAL
// for a null or empty path.
DOROVODOZ_API int DzMakeFolders(const char* path);

#endif
