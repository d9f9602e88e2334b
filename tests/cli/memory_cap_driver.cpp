// Files whose size fields and counts declare about 2 GB in a few hundred
// bytes, and the library's readers run over them. memory_cap.sh runs the
// reading half (and tracelet) in a process of limited address space: a
// reader that allocates for a declared size instead of what the file holds
// fails there.
//   memory_cap_driver make <folder>   writes the files
//   memory_cap_driver read <folder>   reads them; exit 0 when every reader
//                                     refused what the files do not hold
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "dorovodoz/dorovodoz.h"

namespace {

constexpr uint32_t kHuge = 0x7FFFFFF0;  // about 2 GB
constexpr size_t kHeaderSize = 128;
constexpr size_t kEntrySize = 28;

int g_failures = 0;

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "memory_cap_driver: %s\n", what);
    ++g_failures;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Spill(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

void PutBig32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

struct Field {
    const char* tag;
    int32_t number;
    size_t offset;  // within the directory entry: 8 type, 12 count, 16 data size
    uint32_t value;
    int width = 4;  // bytes
};

// A big-endian trace file with the given entries (user-defined type, so
// their bytes are stored as they are), then fields of their directory
// entries replaced.
void MakeTrace(const std::string& path, const std::vector<std::pair<const char*, std::string>>& entries,
               const std::vector<Field>& fields, int16_t type = TD_TYPE_USER) {
    TDFile* file = nullptr;
    if (TDCreateFile(path.c_str(), TD_O_RDWR | TD_O_BINARY, 256, static_cast<int16_t>(entries.size()), &file) != 0)
        return Check(false, "cannot create a trace file");
    for (const auto& [tag, data] : entries) {
        const auto size = static_cast<int32_t>(data.size());
        TDPutData(file, TDTagName(tag), 1, type, static_cast<int16_t>(size), 1, size, data.data());
    }
    std::map<std::pair<int32_t, int32_t>, size_t> slots;
    for (int32_t i = 0; i < file->EntryCount(); ++i) {
        const TDDirEntry& e = file->directory[static_cast<size_t>(i)];
        slots[{e.tagName, e.tagNumber}] = file->header.dirEntry.dataOffset + static_cast<size_t>(i) * kEntrySize;
    }
    RXIFClose(&file);
    std::string bytes = Slurp(path);
    for (const Field& f : fields) {
        const size_t at = slots[{TDTagName(f.tag), f.number}] + f.offset;
        if (f.width == 2) {
            bytes[at] = static_cast<char>(f.value >> 8);
            bytes[at + 1] = static_cast<char>(f.value);
        } else {
            PutBig32(bytes, at, f.value);
        }
    }
    Spill(path, bytes);
}

void Make(const std::string& dir) {
    const std::string text(20, 't');
    // Entries of the feature table, the structured report and the generic
    // dump that declare ~2 GB (and ~2 G elements) each.
    MakeTrace(dir + "/huge_entries.fsa",
              {{"FTab", std::string(20, '\0')},
               {"Feat", text},
               {"FVoc", text},
               {"DATA", text},
               {"MCHN", text},
               {"T256", text}},
              {{"Feat", 1, 16, kHuge},
               {"DATA", 1, 12, 0x7FFFFFFF},
               {"DATA", 1, 16, kHuge},
               {"MCHN", 1, 16, kHuge},
               {"T256", 1, 8, 256, 2},
               {"T256", 1, 12, 0x7FFFFFFF}});
    // The report's first tag: a text of ~2 GB.
    MakeTrace(dir + "/huge_text.fsa", {{"MCHN", text}}, {{"MCHN", 1, 16, kHuge}});
    // A feature table whose header counts 32767 features in 20 bytes of data.
    std::string header(20, '\0');
    header[16] = 0x7F;
    header[17] = static_cast<char>(0xFF);
    MakeTrace(dir + "/huge_features.fsa", {{"FTab", header}, {"Feat", std::string(20, '\xDC')}, {"FVoc", text}}, {});
    // A directory of ~2 GB, and one counting 32767 entries in 2 slots.
    MakeTrace(dir + "/huge_directory.fsa", {{"DATA", text}}, {});
    std::string bytes = Slurp(dir + "/huge_directory.fsa");
    PutBig32(bytes, 6 + 16, kHuge);
    Spill(dir + "/huge_directory.fsa", bytes);
    PutBig32(bytes, 6 + 16, 2 * kEntrySize);
    PutBig32(bytes, 6 + 12, 32767);
    Spill(dir + "/huge_count.fsa", bytes);

    // An event record list counting 2^31 - 1 records, holding 2.
    std::string list = "\xFF\xFF\xFF\x7F";
    list += std::string(16, '\x01');
    Spill(dir + "/huge_count.evt", list);
    // A description file of far more lines than there are event ids.
    std::string lines;
    for (int i = 0; i < 40000; ++i) lines += "Event %d\n";
    Spill(dir + "/Log_EventDesc.txt", lines);
}

void ReadTrace(const std::string& dir) {
    CTraceFile f((dir + "/huge_entries.fsa").c_str(), TD_O_BINARY);
    f.Open();
    uint8_t* block = nullptr;
    int32_t length = 0;
    Check(!f.ReadNewArray(TDTagName("Feat"), 1, &block, &length) && !block, "ReadNewArray of ~2 GB is refused");
    int16_t* values = nullptr;
    Check(!f.ReadShortArray(TDTagName("DATA"), 1, &values, &length) && !values, "ReadShortArray of ~2 GB");
    Check(!f.ReadCompressedShortArray(TDTagName("DATA"), 1, &values, &length), "ReadCompressedShortArray of ~2 GB");
    char* text = nullptr;
    Check(f.ReadString(TDTagName("MCHN"), 1, &text) && text && !*text, "ReadString of ~2 GB is empty");
    uint8_t small[64];
    length = sizeof small;
    Check(f.ReadInto(TDTagName("DATA"), 1, small, &length) && length == 0, "ReadInto of ~2 GB reads nothing");
    // Element size x count of ~2 G elements: never more than asked for.
    length = 0;
    Check(TDGetData(f.handle(), TDTagName("T256"), 1, sizeof small, small, &length) == 0 && length == sizeof small,
          "TDGetData of type 256 delivers the maximum");
    length = 0;
    Check(TDGetData(f.handle(), TDTagName("DATA"), 1, sizeof small, small, &length) == TDERR_BAD_SIZE,
          "TDGetData of ~2 GB is refused");
    f.Close();

    for (const char* name : {"/huge_directory.fsa", "/huge_count.fsa"}) {
        TDFile* file = nullptr;
        int16_t status = RXIFOpen((dir + name).c_str(), 0, TD_O_BINARY, &file);
        Check(status == TDERR_BAD_SIZE || status == TDERR_BAD_COUNT, "a directory beyond the file does not open");
        if (file) RXIFClose(&file);
    }

    // The table gets no more slots than its 20 bytes of features can fill.
    std::string header(20, '\0');
    header[16] = 0x7F;
    header[17] = static_cast<char>(0xFF);
    const std::string features(20, '\xDC');
    CFeatureTable table;
    table.ParseFeatureTable(nullptr, 0, reinterpret_cast<const uint8_t*>(header.data()), 20,
                            reinterpret_cast<const uint8_t*>(features.data()), 20, nullptr);
    Check(table.GetCapacity() <= 4, "a feature count beyond the data gets no slots for it");
}

void ReadEvents(const std::string& dir) {
    const std::string path = dir + "/huge_count.evt";
    CMNEventLog* log = nullptr;
    Check(!CMNEventLogUtility::LoadEventLogFile(path.c_str(), &log) && !log, "a list counting 2^31 records");
    for (long capacity : {-1L, CMNEventLog::kMaxRecords}) {
        CFile file(path.c_str(), CFile::modeRead | CFile::typeBinary);
        CMNEventLog records;
        Check(records.ReadRecords(file, capacity) == -200 && records.GetCount() <= 2, "no more records than held");
    }

    setenv("DOROVODOZ_EVENT_DESC", (dir + "/Log_EventDesc.txt").c_str(), 1);
    CMNEventEntry e(CMNEventEntry::MakeCode(1, 16383 - 1, 0));
    CMNEventLogUtility::EventMakeStringForID(&e, nullptr);
    Check(CMNEventLogUtility::s_bEventsLoaded && CMNEventLogUtility::s_eventStrings.GetCount() == 16384,
          "one description per event id at most");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "make") != 0 && std::strcmp(argv[1], "read") != 0)) {
        std::fprintf(stderr, "usage: memory_cap_driver make|read <folder>\n");
        return 2;
    }
    DzSetConsoleHandler(DzDiscardConsole, nullptr);
    const std::string dir = argv[2];
    try {
        if (std::strcmp(argv[1], "make") == 0) {
            Make(dir);
        } else {
            ReadTrace(dir);
            ReadEvents(dir);
        }
    } catch (int16_t status) {
        std::fprintf(stderr, "memory_cap_driver: trace status %d raised\n", status);
        return 1;
    } catch (const char* text) {
        std::fprintf(stderr, "memory_cap_driver: %s\n", text);
        return 1;
    }
    return g_failures == 0 ? 0 : 1;
}
