// Included ahead of every source of the WebAssembly build: what its
// toolchain lacks, filled in so that the library's code is the same.
#ifndef DOROVODOZ_APPS_WEB_PORTABILITY_H
#define DOROVODOZ_APPS_WEB_PORTABILITY_H

#ifdef __cplusplus
#include <cerrno>

#include "../../src/platform/include/platform/std_float_chars.h"

// No rename that refuses to replace: callers then take their fallback.
#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE 1
inline int renameat2(int, const char*, int, const char*, unsigned) {
    errno = ENOSYS;
    return -1;
}
#endif

// No glibc error names or descriptions, and other words for the errors:
// glibc's, so that messages read as the native build's.
#include "../../src/platform/include/platform/system_errors.h"
inline const char* strerrordesc_np(int error) { return dz::platform::SystemErrorDescription(error); }
inline const char* strerrorname_np(int error) { return dz::platform::SystemErrorName(error); }
#endif

#endif
