// A standard C stream whose writes go to a function: lets code that prints
// to a FILE* write into the library's own outputs.
#ifndef DOROVODOZ_SRC_PLATFORM_STREAM_H
#define DOROVODOZ_SRC_PLATFORM_STREAM_H

#include <cstddef>
#include <cstdio>

namespace dz::platform {

// Receives n bytes written to the stream; returns how many it took (fewer
// than n makes the stream's write fail).
using StreamWriter = size_t (*)(void* context, const char* data, size_t n);

// An unbuffered stream for writing only: every write reaches `write` at
// once, so the stream's bytes stay in order with whatever else `write`'s
// destination receives. Null when no stream could be made. Close it with
// fclose.
FILE* OpenWriteStream(StreamWriter write, void* context);

}  // namespace dz::platform

#endif
