// Location of the program that hosts the library.
#ifndef DOROVODOZ_PLATFORM_HOSTPATH_H
#define DOROVODOZ_PLATFORM_HOSTPATH_H

#include "dorovodoz/export.h"
#include "dorovodoz/platform/cstring.h"

// Full path of the running executable, or an empty string when the system
// does not tell.
DOROVODOZ_API CString DzGetHostExecutablePath();

#endif
