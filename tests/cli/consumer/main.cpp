// A client of the installed library: reads one entry of a trace file.
#include <cstdio>

#include <dorovodoz/dorovodoz.h>

int main(int argc, char** argv) {
    if (argc != 2) return 1;
    rxif_file file(argv[1]);
    if (!file.IsRXIFFile()) return 2;
    int16_t type, size;
    int32_t count, dataSize;
    void* cached;
    if (TDGetEntryInfo(file.handle(), TDTagName("DATA"), 1, &type, &size, &count, &dataSize, &cached) != 0) return 3;
    std::printf("DATA 1: %d %s\n", count, type == TD_TYPE_SHORT ? "shorts" : "values");
    return 0;
}
