// The console handler and myprintf.
#include "dorovodoz/output/console.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "platform/handler_slot.h"

namespace {
// Holds the handler and its context together; DzSetConsoleHandler stores them and every
// DzWriteConsole reads them back.
dz::platform::HandlerSlot<DzConsoleHandler> g_handler;
}  // namespace

void DzSetConsoleHandler(DzConsoleHandler handler, void* context) { g_handler.Set(handler, context); }

DzConsoleHandler DzGetConsoleHandler(void** context) { return g_handler.Get(context); }

// Null or empty text returns 0 at once, so a handler never sees a zero length. Otherwise the
// result is the handler's result or, for stdout, 0 or an error number; it is EIO when fwrite fell
// short but left errno at 0.
int DzWriteConsole(const char* text, size_t length) {
    if (!text || length == 0) return 0;
    void* context = nullptr;
    DzConsoleHandler handler = DzGetConsoleHandler(&context);
    if (handler) return handler(text, length, context);
    if (std::fwrite(text, 1, length, stdout) != length) return errno != 0 ? errno : EIO;
    return 0;
}

// A handler that drops every text and reports success.
int DzDiscardConsole(const char*, size_t, void*) { return 0; }

void myprintf(FILE* file, const char* format, ...) {
    if (!format) return;
    char buffer[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);  // cuts, never overflows
    va_end(args);
    if (n < 0) buffer[0] = '\0';
    // strlen is used rather than n, because n is the untruncated length: a 600-character result
    // gives n = 600 but leaves only 511 bytes in buffer.
    size_t length = std::strlen(buffer);
    DzWriteConsole(buffer, length);
    if (file) std::fwrite(buffer, 1, length, file);
}
