// Feeds arbitrary bytes to the generic dump as a trace file, with every
// output form on, so the reader, the dump and the XML escaping all run.
#include <sys/mman.h>
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <string>

#include "dorovodoz/dorovodoz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string outDir = [] {
        char templ[] = "/tmp/dzfuzz-XXXXXX";
        const char* d = mkdtemp(templ);
        return std::string(d ? d : "/tmp");
    }();
    int fd = memfd_create("trace", 0);
    if (fd < 0) return 0;
    if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    {
        CDORovodozOutput writer;
        writer.Init(1, 1, 0, 1, 1, 1, size % 2, CString(outDir), CString(), path.c_str());
        RXIFDump(path.c_str(), &writer);
    }
    close(fd);
    return 0;
}
