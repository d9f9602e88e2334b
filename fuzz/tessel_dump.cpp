// Feeds arbitrary bytes to the structured report and the feature-table dump
// as a trace file.
#include <sys/mman.h>
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <string>

#include "dorovodoz/dorovodoz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FILE* sink = [] {
        if (!std::freopen("/dev/null", "w", stdout)) return static_cast<FILE*>(nullptr);
        return std::fopen("/dev/null", "w");
    }();
    int fd = memfd_create("trace", 0);
    if (fd < 0) return 0;
    if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    RXIFDumpTessel(path.c_str(), nullptr);
    try {
        DumpFeatureTable(path.c_str(), sink);
    } catch (int16_t) {
    } catch (const char*) {}
    close(fd);
    return 0;
}
