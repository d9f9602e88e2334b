// The console: where the text form of a dump and the structured reports
// go besides their files. By default that is standard output; a client may
// install a handler that receives the text instead (a window, a string, or
// nothing at all for a silent run).
#ifndef DOROVODOZ_OUTPUT_CONSOLE_H
#define DOROVODOZ_OUTPUT_CONSOLE_H

#include <cstddef>
#include <cstdio>

#include "dorovodoz/export.h"

// A client's console handler: receives length bytes of text (not
// terminated) and returns 0, or an errno value when it could not take
// them. context is what the client gave with the handler.
typedef int (*DzConsoleHandler)(const char* text, size_t length, void* context);

// Install a handler (null restores standard output). The context pointer
// is passed back to the handler on every call.
DOROVODOZ_API void DzSetConsoleHandler(DzConsoleHandler handler, void* context);
DOROVODOZ_API DzConsoleHandler DzGetConsoleHandler(void** context);

// Send text to the installed handler, or write it to standard output.
// 0, or the error the handler or the write reported.
DOROVODOZ_API int DzWriteConsole(const char* text, size_t length);

// A handler that drops everything, for silent runs.
DOROVODOZ_API int DzDiscardConsole(const char* text, size_t length, void* context);

extern "C" {
// Formats one piece of text (printf rules) into a 512-byte buffer, cutting
// anything beyond 511 characters, and writes it, up to its first NUL, to
// the console and, when file is not null, to file. A null format writes
// nothing. The console is written whatever a writer's silent setting is;
// a silent run installs DzDiscardConsole.
DOROVODOZ_API void myprintf(FILE* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
}

#endif
