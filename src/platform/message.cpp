// Message delivery: client handler or one line on standard error.
#include "dorovodoz/platform/message.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace {
std::mutex g_handlerLock;
DzMessageHandler g_handler = nullptr;
void* g_context = nullptr;
}  // namespace

void DzSetMessageHandler(DzMessageHandler handler, void* context) {
    std::lock_guard<std::mutex> lock(g_handlerLock);
    g_handler = handler;
    g_context = handler ? context : nullptr;
}

DzMessageHandler DzGetMessageHandler(void** context) {
    std::lock_guard<std::mutex> lock(g_handlerLock);
    if (context) *context = g_context;
    return g_handler;
}

int DzShowMessage(const char* text, unsigned type, int defaultAnswer) {
    void* context = nullptr;
    DzMessageHandler handler = DzGetMessageHandler(&context);
    if (text == nullptr) text = "";
    if (handler) return handler(text, type, defaultAnswer, context);

    // One line: line breaks become blanks.
    std::string line = "DORovodoz: ";
    for (const char* p = text; *p; ++p) {
        if (*p == '\r') continue;
        line += (*p == '\n') ? ' ' : *p;
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return defaultAnswer;
}
