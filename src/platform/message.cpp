// Message delivery: client handler or one line on standard error.
#include "dorovodoz/platform/message.h"

#include <cstdio>
#include <string>

#include "platform/handler_slot.h"

namespace {
dz::platform::HandlerSlot<DzMessageHandler> g_handler;
}  // namespace

void DzSetMessageHandler(DzMessageHandler handler, void* context) { g_handler.Set(handler, context); }

DzMessageHandler DzGetMessageHandler(void** context) { return g_handler.Get(context); }

// With a handler installed, its return value is passed back unchanged; without one, the text goes
// to standard error and defaultAnswer is returned as if chosen.
int DzShowMessage(const char* text, unsigned type, int defaultAnswer) {
    void* context = nullptr;
    DzMessageHandler handler = DzGetMessageHandler(&context);
    // A null text reaches the handler, or the error line, as an empty string.
    if (text == nullptr) text = "";
    if (handler) return handler(text, type, defaultAnswer, context);

    // One line: line breaks become blanks.
    std::string line = "DORovodoz: ";
    // Carriage returns are dropped and newlines become blanks, so "a\r\nb" is printed as "a b".
    for (const char* p = text; *p; ++p) {
        if (*p == '\r') continue;
        line += (*p == '\n') ? ' ' : *p;
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return defaultAnswer;
}
