// Feeds arbitrary bytes to the trace reader as a file: the generic dump with
// every output form on (into memory, console silenced), then every entry
// of the directory through TDGetEntryInfo, TDGetData and the typed reads of
// CTraceFile. A read never writes past the length it reports, and the XML
// output stays well nested.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dorovodoz/dump/rxif_dump.h"
#include "dorovodoz/trace/tdfile.h"
#include "dorovodoz/trace/trace_file.h"
#include "fuzz_support.h"

namespace {

using dz::fuzz::Require;

constexpr uint8_t kCanary = 0xA5;

// TDGetData with a buffer somewhat larger than asked for: nothing beyond
// the reported length changes.
void ReadEntry(TDFile* file, const TDDirEntry& e, int32_t maxLength) {
    std::vector<uint8_t> buffer(static_cast<size_t>(maxLength) + 16, kCanary);
    int32_t length = -1;
    int16_t status = TDGetData(file, e.tagName, e.tagNumber, maxLength, buffer.data(), &length);
    if (status != 0) return;
    Require(length >= 0 && length <= maxLength, "TDGetData length within the maximum");
    for (size_t i = static_cast<size_t>(length); i < buffer.size(); ++i)
        Require(buffer[i] == kCanary, "TDGetData writes nothing past its length");
    int16_t type, size;
    int32_t count, dataSize;
    void* cached = nullptr;
    if (TDGetEntryInfo(file, e.tagName, e.tagNumber, &type, &size, &count, &dataSize, &cached) == 0 && cached)
        Require(TDFreeData(cached) == 0, "a cached block is freed by its file");
}

// The typed reads of CTraceFile over the entries of the directory.
void ReadTyped(const std::string& path, const std::vector<TDDirEntry>& entries) {
    CTraceFile trace(path.c_str(), TD_O_BINARY);
    try {
        trace.Open();
    } catch (int16_t) {
        return;
    }
    for (const TDDirEntry& e : entries) {
        auto number = static_cast<int16_t>(e.tagNumber);
        try {
            uint8_t* block = nullptr;
            int32_t length = 0;
            if (trace.ReadNewArray(e.tagName, number, &block, &length)) {
                Require(length >= 0 && (length == 0 || block != nullptr), "ReadNewArray hands out its block");
                std::free(block);
            }
            int16_t* values = nullptr;
            if (trace.ReadCompressedShortArray(e.tagName, number, &values, &length)) std::free(values);
            char* text = nullptr;
            if (trace.ReadString(e.tagName, number, &text)) Require(std::strlen(text) <= 256, "ReadString text");
            int32_t value = 0;
            trace.ReadLong(e.tagName, number, &value);
        } catch (int16_t) {
        } catch (const char*) {}
    }
    // The typed reads go through ReadInto, which raises a failed read (an
    // entry of no data, say) as its status.
    try {
        int16_t month, day, year, hour, minute, second;
        trace.ReadRunDateTime(1, &month, &day, &year, &hour, &minute, &second);
        char* thumbprints = nullptr;
        trace.ReadThumbprints(&thumbprints);
    } catch (int16_t) {}
    try {
        trace.Close();
    } catch (int16_t) {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static dz::fuzz::MemoryFile input;
    if (!input.Fill(data, size)) return 0;
    const std::string& path = input.Path();
    {
        // The last byte picks how non-printable characters are shown.
        dz::fuzz::MemoryWriter writer(path, 1, 1, size > 0 ? data[size - 1] & 1 : 0);
        RXIFDump(path.c_str(), writer.get());
        Require(writer.Close() == 0, "outputs in memory");
        const std::string& xml = writer.Xml();
        Require(dz::fuzz::CountOf(xml, "<Tag>\n") == dz::fuzz::CountOf(xml, "</Tag>\n"), "Tag elements are closed");
        Require(dz::fuzz::CountOf(xml, "<Data>\n") == dz::fuzz::CountOf(xml, "</Data>\n"), "Data element is closed");
        Require(xml.ends_with("</RX_Root>\n"), "the root element is closed");
    }

    TDFile* file = nullptr;
    if (RXIFOpen(path.c_str(), 0, TD_O_BINARY, &file) != 0) {
        Require(file == nullptr, "a failed open leaves no handle");
        return 0;
    }
    std::vector<TDDirEntry> entries;
    for (int32_t i = 0; i < file->EntryCount() && static_cast<size_t>(i) < file->directory.size(); ++i)
        entries.push_back(file->directory[static_cast<size_t>(i)]);
    for (const TDDirEntry& e : entries) {
        if (e.tagName == 0) continue;
        ReadEntry(file, e, e.dataSize > 0 && e.dataSize < 4096 ? e.dataSize : 64);
        ReadEntry(file, e, 3);
    }
    Require(RXIFClose(&file) == 0 && file == nullptr, "close");
    ReadTyped(path, entries);
    return 0;
}
