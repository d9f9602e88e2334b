// Writes the benchmarks' large trace to a file, for timing whole commands:
//   large_trace OUT [SAMPLES]
// SAMPLES per channel (default 200,000, the benchmarks' size); five
// channels of 16-bit samples, so 5,000,000 make a file of about 50 MB.
#include <cstdio>
#include <cstdlib>

#include "../large_trace.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: large_trace OUT [SAMPLES]\n");
        return 2;
    }
    long samples = dz::bench::kSamples;
    if (argc == 3) {
        char* end = nullptr;
        samples = std::strtol(argv[2], &end, 10);
        if (*end != '\0' || samples < 1 || samples > 100000000) {
            std::fprintf(stderr, "large_trace: SAMPLES is a count from 1 to 100000000\n");
            return 2;
        }
    }
    if (int status = dz::bench::WriteLargeTrace(argv[1], {1, 2, 3, 4, 5}, static_cast<int>(samples)); status != 0) {
        std::fprintf(stderr, "large_trace: cannot write %s (status %d)\n", argv[1], status);
        return 1;
    }
    return 0;
}
