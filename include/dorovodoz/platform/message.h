// Back-end of the message facility. A message goes to the handler a
// client program installed (a GUI client shows a dialog there), else to
// standard error as one line prefixed "DORovodoz: ". The facility that
// callers use, with the stealth-mode test, is DzMessageBox in
// dorovodoz/common/message.h.
#ifndef DOROVODOZ_PLATFORM_MESSAGE_H
#define DOROVODOZ_PLATFORM_MESSAGE_H

#include "dorovodoz/export.h"

// Message box styles (buttons in the low bits, then the icon).
enum : unsigned {
    MB_OK = 0x00000000u,
    MB_OKCANCEL = 0x00000001u,
    MB_YESNOCANCEL = 0x00000003u,
    MB_YESNO = 0x00000004u,
    MB_ICONERROR = 0x00000010u,
    MB_ICONQUESTION = 0x00000020u,
    MB_ICONWARNING = 0x00000030u,
    MB_ICONINFORMATION = 0x00000040u
};

// Answers.
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// A client's message handler: shows text with the given style and returns
// the user's answer. defaultAnswer is what the caller expects when nobody
// answers.
typedef int (*DzMessageHandler)(const char* text, unsigned type, int defaultAnswer, void* context);

// Install a handler (null restores the standard-error output). The
// context pointer is passed back to the handler on every call.
DOROVODOZ_API void DzSetMessageHandler(DzMessageHandler handler, void* context);
DOROVODOZ_API DzMessageHandler DzGetMessageHandler(void** context);

// Deliver a message to the installed handler, or write it to standard
// error and return defaultAnswer.
DOROVODOZ_API int DzShowMessage(const char* text, unsigned type, int defaultAnswer);

#endif
