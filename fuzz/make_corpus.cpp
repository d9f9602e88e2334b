// Writes the seed corpora of the fuzz targets: small trace files in the
// three byte orders made through the library's own writing side (every
// element type, the structured report's tags, a feature table), and
// crafted inputs in the formats the other targets read.
//   make_fuzz_corpus <corpus folder>   (writes <folder>/<target>/<seed>)
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dorovodoz/common/eventlog.h"
#include "dorovodoz/platform/file.h"
#include "dorovodoz/trace/tdfile.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Root folder of the corpus, set by main before any seed is made; Save and the scratch path of
// Trace both build on it.
std::string g_root;

// Writes one seed as <root>/<target>/<name>. The result of mkdir is ignored, so a folder made by
// an earlier seed is simply reused, and trunc makes a second run overwrite a seed rather than
// append to it.
void Save(const std::string& target, const std::string& name, const Bytes& bytes) {
    const std::string folder = g_root + "/" + target;
    mkdir(folder.c_str(), 0755);
    std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Copies the characters with no terminator; seeds that need a zero byte add it themselves with
// Cat, as the C string, glob and option seeds do.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// High byte first and only the low 16 bits kept, so Be16(2006) gives 0x07, 0xD6.
Bytes Be16(int v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
// The low 32 bits, most significant byte first, so Be32(250) gives 0, 0, 0, 0xFA.
Bytes Be32(int64_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}
// Low byte first, so Le16(0x8000) gives 0x00, 0x80; the compress and event text seeds use this
// order for their selectors, lengths and samples.
Bytes Le16(int v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }

// Joins the parts in order, and an empty list gives an empty vector. Every part is copied, so a
// buffer grown by repeated Cat, as in samples and Words, is copied again on each step.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A trace file made entry by entry, handed back as its bytes.
class Trace {
public:
    // Every Trace creates its file at the same scratch path, so the seeds build their traces one
    // after another. swapSize picks the byte order the file is written in (4, 1 and 2 are saved as
    // be, le and ws). A failure of either call is only reported, and construction goes on.
    explicit Trace(int16_t swapSize, int16_t dirExtend = 0) : m_path(g_root + "/.scratch.trace") {
        if (TDCreateFile(m_path.c_str(), TD_O_RDWR | TD_O_BINARY, 256, dirExtend, &m_file) != 0 ||
            TDSetSwapSize(m_file, swapSize) != 0)
            std::perror("make_fuzz_corpus: create");
    }
    // Removes the scratch file, so it is left in the corpus folder only while a Trace is live.
    ~Trace() {
        if (m_file) RXIFClose(&m_file);
        std::remove(m_path.c_str());
    }

    // Stores one entry under the tag made from name. The element count is passed as given, and the
    // byte length is taken from data, so the two can disagree: T128 declares 3 elements of 4 bytes
    // over 8 data bytes. Returns *this so that entries chain.
    Trace& Put(const char* name, int32_t number, int16_t type, int16_t elementSize, int32_t count, const Bytes& data) {
        if (TDPutData(m_file, TDTagName(name), number, type, elementSize, count, static_cast<int32_t>(data.size()),
                      data.data()) != 0)
            std::fprintf(stderr, "make_fuzz_corpus: put %s %d failed\n", name, number);
        return *this;
    }
    // One-byte elements, with the count equal to the data length.
    Trace& Raw(const char* name, int32_t number, int16_t type, const Bytes& data) {
        return Put(name, number, type, 1, static_cast<int32_t>(data.size()), data);
    }
    // A length byte, then the text: "text" becomes 4, 't', 'e', 'x', 't', five bytes in all. The
    // length byte keeps only the low 8 bits of the size.
    Trace& PString(const char* name, int32_t number, const std::string& s) {
        return Raw(name, number, TD_TYPE_PSTRING, Cat({{static_cast<uint8_t>(s.size())}, Text(s)}));
    }
    // The values are copied in the host's byte order, two bytes each; {10, -2} gives 4 data bytes
    // and a count of 2.
    Trace& Shorts(const char* name, int32_t number, std::vector<int16_t> v) {
        Bytes b(v.size() * 2);
        std::memcpy(b.data(), v.data(), b.size());
        return Put(name, number, TD_TYPE_SHORT, 2, static_cast<int32_t>(v.size()), b);
    }
    // The same as Shorts for 32-bit values, four bytes each.
    Trace& Longs(const char* name, int32_t number, std::vector<int32_t> v) {
        Bytes b(v.size() * 4);
        std::memcpy(b.data(), v.data(), b.size());
        return Put(name, number, TD_TYPE_LONG, 4, static_cast<int32_t>(v.size()), b);
    }
    // A big-endian record of a user-defined type, stored as it is.
    Trace& Record(const char* name, int32_t number, const Bytes& bytes) {
        // The whole record is one element whose size is its length; for example, the three Be32
        // values of Rate make one 12-byte element.
        return Put(name, number, TD_TYPE_USER, static_cast<int16_t>(bytes.size()), 1, bytes);
    }

    // Closes the file before reading it back, so the bytes returned are those of the closed file;
    // the destructor then deletes it.
    Bytes Finish() {
        RXIFClose(&m_file);
        std::ifstream in(m_path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string m_path;
    // Handle from TDCreateFile; it stays null if creation fails before one is set.
    TDFile* m_file = nullptr;
};

// Every element type, inline and in a block.
Bytes EveryType(int16_t swapSize) {
    // A date element is a 16-bit year in the host's byte order, then the month and the day: four
    // bytes in all.
    Trace t(swapSize, 8);
    float f[2] = {1.5f, -2.25f};
    Bytes floats(8);
    std::memcpy(floats.data(), f, 8);
    int16_t year = 2006;
    Bytes date(2);
    std::memcpy(date.data(), &year, 2);
    date.insert(date.end(), {5, 17});
    // Tags repeat under different numbers, and several entries use bare type numbers or declare an
    // element size and count that differ from the data length. For example, T256 declares 2
    // elements of 2 bytes over 6 bytes, so readers meet sizes beyond the named types.
    t.Raw("BYTE", 1, TD_TYPE_BYTE, {0, 1, 0x7F, 0xFF, 9})
        .Raw("CHAR", 1, TD_TYPE_CHAR, Text("xyz"))
        .Raw("CHAR", 2, TD_TYPE_CHAR, {'x', 0, 'z', 0x80, 'q'})
        .Put("WORD", 1, TD_TYPE_WORD, 2, 3, {0xFF, 0xFF, 0, 1, 2, 3})
        .Shorts("DATA", 1, {10, -2, 7, 300, -999})
        .Shorts("DATA", 2, {1})
        .Longs("LONG", 1, {1, -1, 70000})
        .Put("FLOT", 1, TD_TYPE_FLOAT, 4, 2, floats)
        .Put("DBLE", 1, 8, 8, 1, {1, 2, 3, 4, 5, 6, 7, 8})
        .Put("RUND", 1, TD_TYPE_DATE, 4, 1, date)
        .Put("RUND", 2, TD_TYPE_DATE, 4, 2, Cat({date, date}))
        .Put("RUNT", 1, TD_TYPE_TIME, 4, 1, {14, 3, 9, 50})
        .Put("THUM", 1, TD_TYPE_THUMBPRINT, 12, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})
        .PString("PSTR", 1, "text")
        .PString("GELP", 1, "gel")
        .Raw("CSTR", 1, TD_TYPE_CSTRING, Cat({Text("abc"), {0}}))
        .Put("TY13", 1, 13, 1, 5, {1, 2, 3, 4, 5})
        .Put("TY20", 1, 20, 8, 1, {8, 7, 6, 5, 4, 3, 2, 1})
        .Put("T128", 1, 128, 4, 3, {1, 2, 3, 4, 5, 6, 7, 8})
        .Put("T256", 1, 256, 2, 2, {1, 2, 3, 4, 5, 6})
        .Put("TDIR", 1, TD_TYPE_DIRECTORY, 28, 1, Bytes(28, 3))
        .Put("USER", 1, TD_TYPE_USER, 6, 1, {'u', 's', 'e', 'r', 0, 1})
        .Put("UNKN", 1, 2000, 3, 1, {9, 9, 9});
    return t.Finish();
}

// main saves ReportTags(false) as report_full and ReportTags(true) as report_short; the flag only
// decides whether the PDMF and FWO_ entries come first.
Bytes ReportTags(bool withMobility) {
    // Big-endian (swap size 4). The records below are built from Be16 and Be32 parts: PRMS is 78
    // bytes, STAT 230 (2+2+2+6+26+5+59+3+125), PEAK 37 and SdPk 8.
    Trace t(4, 16);
    int16_t year = 2006;
    Bytes date(2);
    std::memcpy(date.data(), &year, 2);
    date.insert(date.end(), {7, 22});
    if (withMobility) t.PString("PDMF", 1, "mob").PString("PDMF", 2, "mob2").Raw("FWO_", 1, TD_TYPE_CHAR, Text("3.0 "));
    t.PString("MCHN", 1, "machine")
        .Raw("MODL", 1, TD_TYPE_CHAR, Text("3700"))
        .PString("SVER", 1, "1.0")
        .Raw("CpEP", 1, TD_TYPE_BYTE, {1})
        .PString("EVNT", 1, "start")
        .Put("RUNT", 1, TD_TYPE_TIME, 4, 1, {10, 20, 30, 0})
        .Put("RUND", 1, TD_TYPE_DATE, 4, 1, date)
        .Record("Rate", 1, Cat({Be32(1), Be32(250), Be32(3)}))
        .Shorts("Scan", 1, {7})
        .Longs("SCAN", 1, {1000})
        .Shorts("Dye#", 1, {2})
        .PString("DyeN", 1, "dyes")
        .Raw("DyeB", 1, TD_TYPE_CHAR, Text("B"))
        .Record("PRMS", 1, Cat({Be16(4), Be16(1), Bytes(74, 0)}))
        .Record("STAT", 1,
                Cat({Be16(1),
                     Be16(1),
                     Be16(2006),
                     {5, 17, 1, 2, 3, 4},
                     Bytes(26, 0),
                     Text("param"),
                     Bytes(59, 0),
                     Text("std"),
                     Bytes(125, 0)}))
        .Shorts("PK_#", 1, {1})
        .Record("PEAK", 1, Cat({Be32(100), Be16(50), Bytes(26, 1), Text("peak"), {0}}))
        .Shorts("SdOk", 1, {1})
        .Shorts("SdNm", 1, {3})
        .Raw("SdCs", 1, TD_TYPE_BYTE, {1, 2, 3})
        .Raw("SdIC", 1, TD_TYPE_CHAR, Text("Y"))
        .Longs("SdSM", 1, {5})
        .Record("SdPk", 1, Cat({Be16(35), Be32(1200), Be16(900)}))
        .Shorts("SdNm", 100, {2})
        .Raw("SdCs", 100, TD_TYPE_BYTE, {4, 5})
        .Shorts("DATA", 1, {1, 2, 3})
        .Shorts("DATA", 2, {4, 5, 6, 7, 8, 9})
        .Raw("PBAS", 1, TD_TYPE_CHAR, Text("ACGTN"))
        .Shorts("PLOC", 1, {1, 2, 3, 4, 5})
        .Raw("PCON", 1, TD_TYPE_CHAR, {10, 20, 30, 40, 50})
        .Put("SPAC", 1, TD_TYPE_FLOAT, 4, 1, {0, 0, 0x80, 0x3F})
        .Record("OfSc", 1, Cat({Be32(1), Be32(2)}))
        .Record("OffS", 1, Cat({Be32(10), Be32(20)}));
    return t.Finish();
}

// The feature records of the feature-table format.
Bytes Vocabulary() { return {0, 2, 'X', 'Y', 3, 'C', 'D', 'E', 2, 'F', 'G', 3, 'H', 'I', 'J'}; }
// 16 zero bytes, a big-endian count, then two zero bytes, 20 bytes in all; TableHeader(4) ends 0,
// 4, 0, 0.
Bytes TableHeader(int count) { return Cat({Bytes(16, 0), Be16(count), {0, 0}}); }
// Four records of 16, 45, 17 and 24 bytes (102 in all). one_feature takes only the first 16 bytes,
// which is exactly the first record.
Bytes Features() {
    return Cat({
        {0xDC, 0x00, 0x05, 0x03, 0x84, 0x00, 0x90, 0x0A, 0x00, 0x90, 0x14, 0x00, 0x00, 0x07, 0x01, 0x8E},
        // two ranges, a qualifier and a comment
        {0xDC, 0x00, 0x02, 0x01, 0x9A, 0,    0,    0,    0,    0xA0, 0x01, 0x00, 0,    0xB0, 0,
         0,    0x02, 0,    0,    0,    0,    0,    0,    0,    0xA0, 0x03, 0,    0,    0xA0, 0x04,
         0,    0,    0,    0,    0x92, 0x01, 0x9C, 0x82, 0xD0, 0x02, 'h',  'i',  0x01, 0x02, 0x8E},
        // an ambiguity feature without its end marker
        {0xDC, 0x00, 0x02, 0x91, 0x84, 0, 0x90, 1, 0, 0x90, 2, 0, 0, 9, 5, 0x11, 0x8E},
        // a 16-bit key index and a long comment
        {0xDC, 0x00, 0x07, 0xA1, 0x00, 0x02, 0x84, 0,   0x90, 1, 0, 0x90,
         2,    0,    0,    0xE0, 0x00, 0x03, 'a',  'b', 'c',  1, 1, 0x8E},
    });
}

void TraceSeeds() {
    // Swap sizes paired with the suffix of each seed's name.
    const std::pair<int16_t, const char*> orders[] = {{4, "be"}, {1, "le"}, {2, "ws"}};
    for (auto [swap, name] : orders) {
        // The same file is saved to both dump targets, so each target starts from identical bytes.
        Bytes file = EveryType(swap);
        Save("rxif_dump", std::string("types_") + name, file);
        Save("tessel_dump", std::string("types_") + name, file);
    }
    for (const char* target : {"rxif_dump", "tessel_dump"}) {
        Save(target, "report_full", ReportTags(false));
        Save(target, "report_short", ReportTags(true));
        // A trace with no entries at all; the temporary's destructor removes its scratch file
        // after Finish.
        Save(target, "empty", Trace(4, 1).Finish());
    }
    // Raw with the user type stores each part with 1-byte elements and a count equal to its
    // length, unlike Record, which makes one element of the whole.
    Bytes table = Trace(4, 4)
                      .Raw("FTab", 1, TD_TYPE_USER, TableHeader(4))
                      .Raw("Feat", 1, TD_TYPE_USER, Features())
                      .Raw("FVoc", 1, TD_TYPE_USER, Vocabulary())
                      .Finish();
    Save("rxif_dump", "features", table);
    Save("tessel_dump", "features", table);
    // Version 2: a header and no directory.
    Bytes v2 = Cat({Text("RXIF"), Be16(2), Bytes(122, 0xFF)});
    Save("rxif_dump", "version2", v2);
}

void FeatureTableSeeds() {
    const Bytes vocabulary = Vocabulary(), header = TableHeader(4), features = Features();
    // Byte 0 picks the vocabulary length (modulo what follows), byte 1 the header length.
    const size_t rest = vocabulary.size() + header.size() + features.size();
    Save("feature_table", "table",
         Cat({{static_cast<uint8_t>(vocabulary.size() % (rest + 1)), static_cast<uint8_t>(header.size())},
              vocabulary,
              header,
              features}));
    // The length bytes are 15 and 18, followed by a header counting one feature and only the first
    // feature record.
    Save("feature_table", "one_feature",
         Cat({{static_cast<uint8_t>(vocabulary.size()), 18},
              vocabulary,
              TableHeader(1),
              Bytes(features.begin(), features.begin() + 16)}));
}

void CompressSeeds() {
    // Each sample is two little-endian bytes, and a negative value keeps its low 16 bits, so -3
    // becomes 0xFD, 0xFF.
    auto samples = [](std::vector<int> v) {
        Bytes b;
        for (int x : v) b = Cat({b, Le16(x)});
        return b;
    };
    std::vector<int> ramp, noisy, steps;
    // Eleven samples, 0 to 10, which is 22 bytes.
    for (int i = 0; i <= 10; ++i) ramp.push_back(i);
    // Sixty values that go up and down: i = 1 gives 37 - 40 = -3, and i = 7 gives 259 % 200 = 59.
    for (int i = 0; i < 60; ++i) noisy.push_back((i * 37) % 200 - (i % 7) * 40);
    // Values alternate between runs of i and of i * 700; the largest is 39 * 700 = 27300, which
    // still fits in 16 bits.
    for (int i = 0; i < 40; ++i) steps.push_back(i % 10 < 5 ? i : i * 700);
    // selector (mode in the top two bits), repeat count, samples
    Save("compress", "four_samples", Cat({Le16(0x0000), {0}, samples({100, 101, 99, 1000})}));
    // 0xC000 sets both top bits with nothing in the low bits, while the capacity seeds below add
    // 32 or 90 to the low bits of modes 0x4000 and 0x8000.
    Save("compress", "ramp", Cat({Le16(0xC000), {0}, samples(ramp)}));
    Save("compress", "noisy_twice_count", Cat({Le16(0x0000), {0}, samples(noisy)}));
    Save("compress", "mode_switches", Cat({Le16(0xC000), {1}, samples(steps)}));
    Save("compress", "tight_capacity", Cat({Le16(0x4000 | 32), {0}, samples(noisy)}));
    Save("compress", "any_capacity", Cat({Le16(0x8000 | 90), {2}, samples(steps)}));
    Save("compress", "long_repeated", Cat({Le16(0xC000), {16}, samples(noisy)}));
}

// Serialises the log's records into memory with the given capacity, -1 for the plain seeds, and
// returns the bytes written.
Bytes RecordList(CMNEventLog& log, long capacity) {
    CMemFile file;
    log.WriteRecords(file, false, capacity);
    return file.GetData();
}

void EventRecordSeeds() {
    CMNEventLog log;
    log.AddEntry(new CMNEventEntry(CMNEventEntry::MakeCode(1, 1, 0), 100), nullptr);
    auto* value = new CMNEventValueEntry;
    value->SetDouble(45000.5);
    log.AddEntry(new CMNEventEntry(CMNEventEntry::MakeCode(2, 1, 7), 101), value);
    // Two text values under one code, each eight characters long.
    for (const char* piece : {"KLMNOPQR", "STUVWXYZ"}) {
        auto* text = new CMNEventValueEntry;
        text->SetText8(piece);
        log.AddEntry(new CMNEventEntry(CMNEventEntry::MakeCode(3, 16383, 33), 102), text);
    }
    auto* last = new CMNEventValueEntry;
    last->SetText8("12");
    log.AddEntry(new CMNEventEntry(CMNEventEntry::MakeCode(4, 57, 33, 3, 5), 103), last);
    log.AddEntry(new CMNEventEntry(CMNEventEntry::MakeCode(9, 2, 0), 104), nullptr);
    // mode (bit 0: read with a capacity, bit 1: write with one), capacity selector, list
    Save("event_records", "plain", Cat({{0, 0, 0}, RecordList(log, -1)}));
    // Mode 3 sets both capacity bits of the comment, and the selector byte 12 matches the capacity
    // the list was written with.
    Save("event_records", "capacity", Cat({{3, 12, 0}, RecordList(log, 12)}));
    Save("event_records", "append", Cat({{0x80, 0, 0}, RecordList(log, -1)}));
    // Cutting six bytes requires the list to be at least that long, since resize with a wrapped
    // size would fail.
    Bytes truncated = RecordList(log, -1);
    truncated.resize(truncated.size() - 6);
    Save("event_records", "truncated", Cat({{0, 0, 0}, truncated}));
}

void EventTextSeeds() {
    // length of the description (bit 15: none), description, then events of
    // a control byte, a 32-bit code and 8 value bytes
    auto event = [](uint8_t control, unsigned device, unsigned id, unsigned type, Bytes value) {
        // Each event is 13 bytes: the control byte, the code low byte first, then the value padded
        // with zeros or cut to exactly 8 bytes.
        uint32_t code = CMNEventEntry::MakeCode(device, id, type);
        value.resize(8, 0);
        return Cat({{control},
                    {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code >> 16),
                     static_cast<uint8_t>(code >> 24)},
                    value});
    };
    // The description holds printf-style templates, one line ending in \r\n and a line of 600 'w'.
    // Its size stays well below 0x8000, so bit 15 of its length stays clear.
    std::string desc =
        "Reserved\nRun Started\nRun Ended\nValue %d\nLong %ld\nFloat %g\nDouble %10.3f\n<Reserved>Unknown %d here\n"
        "Flag %s\r\nLoaded %s\nBytes %02x %02x %02x %02x %02x %02x %02x %02x\nPair %g %g\nShorts %hd %hd %hd %hd\n" +
        std::string(600, 'w') + "\nPercent %% %c\n";
    // Twelve events of 13 bytes, 156 in all; the last two use control byte 0, an empty value and
    // ids 57 and 9999.
    Bytes events =
        Cat({event(1, 1, 3, 2, Le16(300)), event(1, 2, 4, 3, {1, 2, 3, 4}), event(1, 3, 5, 4, {0, 0, 0x80, 0x3F}),
             event(1, 4, 6, 5, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}), event(1, 5, 8, 11, {1}),
             event(1, 6, 16383, 33, Text("KLMNOPQR")), event(1, 7, 9, 33, Text("12")),
             event(1, 8, 10, 1, {1, 2, 3, 4, 5, 6, 7, 8}), event(1, 9, 11, 38, {0, 0, 0x80, 0x3F}),
             event(1, 10, 12, 36, {1, 0, 2, 0}), event(0, 0, 57, 0, {}), event(1, 0, 9999, 7, {})});
    Save("event_texts", "templates", Cat({Le16(static_cast<int>(desc.size())), Text(desc), events}));
    // Bit 15 set in the length means no description follows, so the events come straight after it.
    Save("event_texts", "built_in", Cat({Le16(0x8000), events}));
}

// Two header bytes, then the words joined by single zero bytes with none at the end: Words(0, 2,
// {"a", "bc"}) gives 0, 2, 'a', 0, 'b', 'c'.
Bytes Words(uint8_t flags, uint8_t copyAt, std::vector<std::string> words) {
    Bytes out{flags, copyAt};
    for (size_t i = 0; i < words.size(); ++i) {
        if (i) out.push_back(0);
        out = Cat({out, Text(words[i])});
    }
    return out;
}

void OptionSeeds() {
    Save("simple_opt", "converter", Words(0x01, 0, {"prog", "a.fsa", "-o", "out", "b.fsa", "-b", "x", "-?"}));
    Save("simple_opt", "prefixes", Words(0x00, 2, {"prog", "-he", "-hell", "-help", "-hx", "--lo=1", "--long", "v"}));
    Save("simple_opt", "joined", Words(0x04, 0, {"prog", "-cvalue", "-d", "-d=1", "-b=x", "-a=y", "-c"}));
    Save("simple_opt", "clumps", Words(0x08 | 0x20, 1, {"prog", "-ab", "-aq", "/a", "/", "/-x", "--", "-", "\xff"}));
    Save("simple_opt", "use_all", Words(0x10 | 0x02, 0, {"-a", "/a", "file", "-o"}));
}

void GlobSeeds() {
    // flags, reserved count, patterns (relative to the scratch folder)
    Save("simple_glob", "fsa", Cat({{0x80, 0}, Text("*.fsa")}));
    Save("simple_glob", "all_marked", Cat({{0x02, 1}, Text("*")}));
    // Patterns are separated by zero bytes, with no zero after the last one.
    Save("simple_glob", "unmatched", Cat({{0x08, 2}, Text("none*"), {0}, Text("missing"), {0}, Text("dangling")}));
    // The patterns mix both '/' and '\' as separators, and a case that differs from *.fsa.
    Save("simple_glob", "subfolders", Cat({{0x04, 0}, Text("sub/*"), {0}, Text("sub\\*.FSA"), {0}, Text("?b")}));
    Save("simple_glob", "dirs_files", Cat({{0x20, 0}, Text("*"), {0}, Text("sub")}));
    Save("simple_glob", "files_only", Cat({{0x40, 3}, Text("*"), {0}, Text("x[1].fsa")}));
}

// Operations of the writing-side target (see fuzz/trace_write.cpp).
void TraceWriteSeeds() {
    // A put is opcode 0 with name, number, type and size bytes, two zero bytes, then the data; a
    // write is opcode 4 with four bytes before its data.
    auto put = [](uint8_t name, uint8_t number, uint8_t type, uint8_t size, Bytes data) {
        return Cat({{0, name, number, type, size, 0, 0}, data});
    };
    auto write = [](uint8_t name, uint8_t number, uint8_t type, uint8_t size, Bytes data) {
        return Cat({{4, name, number, type, size}, data});
    };
    const Bytes reopen{6}, reads{7, 0, 64}, partial{8, 0, 3, 0};
    // Two puts and two writes, then a reopen, reads and a partial read, then two more puts before
    // a second reopen and reads.
    Bytes ops = Cat({put(0, 1, 3, 100, Bytes(9, 7)), put(1, 1, 0, 1, {1, 2}), write(12, 1, 8, 3, {0xD6, 7, 5, 17}),
                     write(13, 1, 9, 3, {14, 3, 9, 50}), reopen, reads, partial, put(0, 1, 3, 0, {1}),
                     put(0, 2, 15, 120, Bytes(29, 1)), reopen, reads});
    // Only the two leading bytes differ between these seeds; the operations are shared.
    Save("trace_write", "be", Cat({{0, 1}, ops}));
    Save("trace_write", "ws", Cat({{1, 2}, ops}));
    Save("trace_write", "le_created_by_class", Cat({{2, 0x80}, ops}));
    Bytes many{0, 1};
    // Twenty-four puts whose data grows by one byte each: i = 23 carries 28 bytes with a size byte
    // of 119.
    for (uint8_t i = 0; i < 24; ++i) many = Cat({many, put(i, i, i, static_cast<uint8_t>(96 + i), Bytes(5 + i, i))});
    Save("trace_write", "directory_grows", Cat({many, reopen, reads}));
}

void XmlTextSeeds() {
    Save("xml_text", "plain", Text("Hello, world"));
    Save("xml_text", "markup", Text("<a & b>"));
    // Valid UTF-8 sequences of two, three and four bytes.
    Save("xml_text", "utf8", Text("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"));
    // Bytes that do not form valid UTF-8, mixed with control characters.
    Save("xml_text", "invalid", {0xC3, 0x28, 0xA0, 0xA1, 0xE2, 0x28, 0xA1, 0xF0, 0x28, 0x8C, 0x28, 0x01, 0x7F, 0xFF});
}

}  // namespace

int main(int argc, char** argv) {
    // Exactly one argument, the corpus folder, is accepted.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_corpus <corpus folder>\n");
        return 1;
    }
    g_root = argv[1];
    // An existing folder is fine, since the result of mkdir is ignored.
    mkdir(g_root.c_str(), 0755);
    TraceSeeds();
    FeatureTableSeeds();
    CompressSeeds();
    EventRecordSeeds();
    EventTextSeeds();
    OptionSeeds();
    GlobSeeds();
    TraceWriteSeeds();
    XmlTextSeeds();
    return 0;
}
