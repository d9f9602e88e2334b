// The names ("ENOENT") and descriptions ("No such file or directory") of
// the system's error numbers in the GNU C library's words, for C libraries
// that lack strerrorname_np and strerrordesc_np or word them otherwise (the
// WebAssembly toolchain's). Built everywhere, so that the native tests can
// hold it to the native C library.
#ifndef DOROVODOZ_SRC_PLATFORM_SYSTEM_ERRORS_H
#define DOROVODOZ_SRC_PLATFORM_SYSTEM_ERRORS_H

namespace dz::platform {

// nullptr for a number that is no known error.
const char* SystemErrorName(int number);
const char* SystemErrorDescription(int number);

}  // namespace dz::platform

#endif
