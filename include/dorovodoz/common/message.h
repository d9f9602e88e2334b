// The library's message facility: shows a text with the given buttons and
// returns the answer. While the stealth mode is signalled (see
// dorovodoz/platform/named_event.h) nothing is shown and defaultAnswer is
// returned. Where the text goes is set in dorovodoz/platform/message.h.
#ifndef DOROVODOZ_COMMON_MESSAGE_H
#define DOROVODOZ_COMMON_MESSAGE_H

#include "dorovodoz/export.h"
#include "dorovodoz/platform/message.h"

DOROVODOZ_API int DzMessageBox(const char* text, unsigned type = MB_OK, int defaultAnswer = IDOK);

#endif
