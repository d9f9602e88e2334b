// Write-only streams over a callback, with the C library's cookie streams.
#include "platform/stream.h"

#include <stdio.h>

#include <cerrno>

namespace dz::platform {

namespace {

struct Cookie {
    StreamWriter write;
    void* context;
};

// Hands stdio the caller's byte count as it is, so a partial write passes through; only a writer
// that takes nothing of a nonempty buffer is turned into a failure, returned as -1 with errno set
// to EIO.
ssize_t WriteCookie(void* cookie, const char* data, size_t n) {
    auto* c = static_cast<Cookie*>(cookie);
    size_t taken = c->write(c->context, data, n);
    if (taken == 0 && n > 0) {
        errno = EIO;
        return -1;
    }
    return static_cast<ssize_t>(taken);
}

int CloseCookie(void* cookie) {
    delete static_cast<Cookie*>(cookie);
    return 0;
}

}  // namespace

FILE* OpenWriteStream(StreamWriter write, void* context) {
    // Without a writer there is no stream and nothing is allocated.
    if (!write) return nullptr;
    auto* cookie = new Cookie{write, context};
    cookie_io_functions_t functions{};
    functions.write = WriteCookie;
    functions.close = CloseCookie;
    // On success the stream owns the cookie, and CloseCookie frees it when the stream is closed;
    // on failure the close function never runs, so the cookie is deleted here.
    FILE* stream = fopencookie(cookie, "w", functions);
    if (!stream) {
        delete cookie;
        return nullptr;
    }
    // The stream is unbuffered, so each stdio write reaches the writer at once instead of waiting
    // for a flush.
    setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

}  // namespace dz::platform
