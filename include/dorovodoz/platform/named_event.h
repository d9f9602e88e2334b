// Named manual-reset events shared between processes. An event is a flag
// file in the user's runtime folder ($XDG_RUNTIME_DIR, else a private
// folder /tmp/dorovodoz-<uid>): signalled while the file exists. A new
// event is not signalled; it stays as set until it is reset.
#ifndef DOROVODOZ_PLATFORM_NAMED_EVENT_H
#define DOROVODOZ_PLATFORM_NAMED_EVENT_H

#include "dorovodoz/export.h"

// Names are 1 to 200 characters without '/' and are not "." or "..";
// the functions fail (return false) on other names.
DOROVODOZ_API bool DzNamedEventSet(const char* name);
DOROVODOZ_API bool DzNamedEventReset(const char* name);
DOROVODOZ_API bool DzNamedEventIsSet(const char* name);

// The stealth mode: while signalled, the message facility shows nothing.
#define DZ_STEALTH_MODE_EVENT "QDXStealthModeEvent"
DOROVODOZ_API bool DzSignalStealthMode();
DOROVODOZ_API bool DzClearStealthMode();
DOROVODOZ_API bool DzIsStealthModeSignalled();

#endif
