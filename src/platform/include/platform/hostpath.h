// Location of the program that hosts the library.
#ifndef DOROVODOZ_SRC_PLATFORM_HOSTPATH_H
#define DOROVODOZ_SRC_PLATFORM_HOSTPATH_H

#include "dorovodoz/platform/cstring.h"

namespace dz::platform {

// Full path of the running executable, or an empty string when the system
// does not tell.
CString HostExecutablePath();

}  // namespace dz::platform

#endif
