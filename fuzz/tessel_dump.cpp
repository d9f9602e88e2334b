// Feeds arbitrary bytes to the structured report and to the feature-table
// dump as a trace file; the report's text goes to memory and the console
// is silenced.
#include <cstdint>
#include <string>

#include "dorovodoz/dump/feature_table.h"
#include "dorovodoz/dump/tessel_dump.h"
#include "dorovodoz/trace/tdfile.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static dz::fuzz::MemoryFile input;
    if (!input.Fill(data, size)) return 0;
    const std::string& path = input.Path();
    dz::fuzz::MemoryWriter writer(path, 0, 0, 0);
    // 2 only when the file does not open (closing what was never opened fails).
    TDFile* file = nullptr;
    const bool opens = RXIFOpen(path.c_str(), 0, TD_O_BINARY, &file) == 0;
    if (opens) RXIFClose(&file);
    dz::fuzz::Require(RXIFDumpTessel(path.c_str(), writer.get()) == (opens ? 0 : 2), "report result");
    try {
        int result = DumpFeatureTable(path.c_str(), writer->TextStream());
        dz::fuzz::Require(result == 0 || result == 1, "feature table result");
    } catch (int16_t) {
        // The file does not open as a trace file.
    } catch (const char*) {
        // Out of memory.
    }
    return 0;
}
