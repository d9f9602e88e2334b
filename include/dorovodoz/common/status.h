// Plain words and names for the status codes the library returns, for
// messages such as "tracelet: run1.fsa: not a trace file (unknown
// byte-order mark)".
#ifndef DOROVODOZ_COMMON_STATUS_H
#define DOROVODOZ_COMMON_STATUS_H

#include "dorovodoz/export.h"

// A short English text for status: 0 is "success"; the trace layer's codes
// (TDERR_*, -10001 to -10024) and the plate document's codes (-50, -100,
// -200, -260, -300) get their meaning; a positive value is a system error
// number and gets the system's words for it, starting with a small letter
// ("no such file", "permission denied", "no space left on device");
// anything else is "unknown status". The text is static and never null.
DOROVODOZ_API const char* DzStatusText(int status);

// The name of status, from the same table: "OK" for 0, the trace layer's
// names (TDERR_NOT_FOUND), the plate document's (QDX_READ_FAILED), the
// short-array compression's -11 (COMPRESS_NO_ROOM); for a system error
// number the system's name (ENOENT), or "E" and the number when it has
// none; anything else is "UNKNOWN". Static and never null.
DOROVODOZ_API const char* DzStatusName(int status);

#endif
