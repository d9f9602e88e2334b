/*
 * Decodes a trace file's feature table into CFeature records and prints each one. DumpFeatureTable
 * reads three entries: FTab, a header holding the feature count; Feat, the encoded features; and
 * FVoc, the vocabulary of key names. ParseFeatureTable sizes the array from the count and calls
 * ParseNextFeature with one cursor that each call moves forward, past a feature or past bytes it
 * cannot use. Every byte is read through FeatureBytes, where a read past the end yields 0 and
 * marks the feature cut off. Allocation failures throw a const char* message, and records are
 * moved into the table's array.
 */
#include "dorovodoz/dump/feature_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "dorovodoz/dump/tessel_dump.h"
#include "dorovodoz/trace/tdfile.h"
#include "dorovodoz/trace/trace_file.h"

namespace {

// Thrown as a const char* by each allocation failure here, while kTableOutOfMemory is thrown for
// the table's own array.
constexpr const char* kOutOfMemory = "Out of memory";
constexpr const char* kTableOutOfMemory = "CFeatureTable::AddFeature - Out of memory";

// Bytes of the feature encoding.
constexpr uint8_t kStartMarker = 0xDC;
constexpr uint8_t kEndMarker = 0x8E;
constexpr uint8_t kKeyIndex273 = 0x91;
constexpr uint8_t kKeyIndex16 = 0xA1;
constexpr uint8_t kOneRange = 0x84;
constexpr uint8_t kTwoRanges = 0x9A;
constexpr uint8_t kValue8 = 0x90;
constexpr uint8_t kValue16 = 0xA0;
constexpr uint8_t kValue32 = 0xB0;
constexpr uint8_t kQualifierStart = 0x92;
constexpr uint8_t kQualifierEnd = 0x82;
constexpr uint8_t kAmbiguityId = 2;
// The shortest feature: start marker, one byte, id, key index, end marker.
constexpr int32_t kShortestFeature = 5;

// Uses nothrow new so a null result can be raised as the given message, while an exception from
// T's own constructor still passes through.
template <typename T, typename... Args>
T* NewOrRaise(const char* message, Args&&... args) {
    T* p = new (std::nothrow) T(std::forward<Args>(args)...);
    if (!p) throw message;
    return p;
}

// Uses malloc so the copy can go to std::free, as Release and FreeDeleter do. Text must not be
// null.
char* CopyText(const char* text) {
    size_t n = std::strlen(text);
    auto* copy = static_cast<char*>(std::malloc(n + 1));
    if (!copy) throw kOutOfMemory;
    std::memcpy(copy, text, n + 1);
    return copy;
}

// Copies at most size - 1 characters of text and terminates.
void CopyCut(char* to, size_t size, const char* text) {
    // Null text is stored as empty, and size must be at least 1. For example, size 4 with "hello"
    // keeps "hel".
    size_t n = text ? std::strlen(text) : 0;
    if (n > size - 1) n = size - 1;
    if (n) std::memcpy(to, text, n);
    to[n] = '\0';
}

// Reads the Feat data within its length. A read or look past the end
// yields 0, moves nowhere and marks the feature as cut off.
class FeatureBytes {
public:
    // Null data counts as length 0, so every read cuts off. A starting position outside the data
    // cuts off on the first Peek.
    FeatureBytes(const uint8_t* data, int32_t length, int32_t position)
        : m_data(data), m_length(data ? length : 0), m_position(position) {}

    int32_t Position() const { return m_position; }
    bool CutOff() const { return m_cutOff; }

    uint8_t Peek() {
        // Once cut off, the flag never clears, and Next stops advancing, so later reads all give
        // 0.
        if (m_position < 0 || m_position >= m_length) {
            m_cutOff = true;
            return 0;
        }
        return m_data[m_position];
    }
    uint8_t Next() {
        uint8_t b = Peek();
        if (!m_cutOff) ++m_position;
        return b;
    }
    void Skip(int n) {
        while (n-- > 0 && !m_cutOff) Next();
    }
    // Steps back onto the byte just read, so a resync can examine that byte again.
    void Back() {
        if (m_position > 0) --m_position;
    }
    // Big-endian: bytes 0x01 0x2C give 300. Bytes missing at the end read as 0.
    int16_t Next16() {
        uint16_t hi = Next();
        uint16_t lo = Next();
        return static_cast<int16_t>(static_cast<uint16_t>((hi << 8) | lo));
    }
    int32_t Next32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | Next();
        return static_cast<int32_t>(v);
    }
    // Consumes bytes up to and including the next end marker, or to the end.
    void SkipPastEndMarker() {
        // Does not mark a cut-off; when no end marker follows, the position ends at the length.
        while (m_position >= 0 && m_position < m_length)
            if (m_data[m_position++] == kEndMarker) return;
    }

private:
    const uint8_t* m_data;
    int32_t m_length;
    int32_t m_position;
    bool m_cutOff = false;
};

// A value: a marker byte and the number it announces. Any other marker
// announces nothing usable; it is consumed and the value is 0.
int32_t ReadValue(FeatureBytes& in) {
    // A one-byte value is unsigned (0 to 255), while 16- and 32-bit values are signed big-endian.
    // For example, kValue16 followed by FF FE gives -2.
    switch (in.Next()) {
        case kValue8: return in.Next();
        case kValue16: return in.Next16();
        case kValue32: return in.Next32();
        default: return 0;
    }
}

LocationRange ReadRange(FeatureBytes& in) {
    // A range is laid out as 2 ignored bytes, the start value, 1 ignored byte, the end value and 2
    // ignored bytes.
    in.Skip(2);
    int32_t start = ReadValue(in);
    in.Skip(1);
    int32_t end = ReadValue(in);
    in.Skip(2);
    return LocationRange(start, end);
}

// Entry index of the vocabulary (after its leading zero bytes: length
// bytes each followed by that many characters), cut to 31 characters and to
// the end of the vocabulary. Empty when there is no such entry.
void LookupKey(const uint8_t* vocabulary, int32_t length, int index, char (&key)[CFeature::kKeySize]) {
    key[0] = '\0';
    if (!vocabulary || length <= 0 || index < 0) return;
    int32_t p = 0;
    while (p < length && vocabulary[p] == 0) ++p;
    for (int k = 0; p < length; ++k) {
        int32_t n = vocabulary[p++];
        if (k == index) {
            // An entry whose length runs past the vocabulary keeps only the bytes that are there.
            int32_t available = length - p < n ? length - p : n;
            if (available > CFeature::kKeySize - 1) available = CFeature::kKeySize - 1;
            std::memcpy(key, vocabulary + p, static_cast<size_t>(available));
            key[available] = '\0';
            return;
        }
        p += n;
    }
}

// Frees buffers that came from malloc.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

}  // namespace

// ------------------------------------------------------------ CLocationList

CLocationList::CLocationList(const CLocationList& other) { *this = other; }

CLocationList& CLocationList::operator=(const CLocationList& other) {
    if (this == &other) return *this;
    LocationRange* copy = nullptr;
    // Copies before deleting, so a failed allocation throws and leaves this list as it was. An
    // empty source leaves m_ranges null.
    if (other.m_count > 0) {
        copy = new (std::nothrow) LocationRange[static_cast<size_t>(other.m_count)];
        if (!copy) throw kOutOfMemory;
        std::copy(other.m_ranges, other.m_ranges + other.m_count, copy);
    }
    delete[] m_ranges;
    m_ranges = copy;
    m_count = other.m_count;
    return *this;
}

CLocationList::~CLocationList() { delete[] m_ranges; }

LocationRange CLocationList::GetAt(int index) const {
    // An index out of range gives (0, 0) instead of failing.
    if (index < 0 || index >= m_count) return LocationRange(0, 0);
    return m_ranges[index];
}

LocationRange& CLocationList::GetAt(int index, LocationRange& range) const {
    range = GetAt(index);
    return range;
}

int CLocationList::Add(const LocationRange& range) {
    // Grows by exactly one slot per call, so each Add copies every range already held. Returns the
    // new count.
    auto* grown = new (std::nothrow) LocationRange[static_cast<size_t>(m_count) + 1];
    if (!grown) throw kOutOfMemory;
    if (m_count > 0) std::copy(m_ranges, m_ranges + m_count, grown);
    grown[m_count] = range;
    delete[] m_ranges;
    m_ranges = grown;
    return ++m_count;
}

void CLocationList::Clear() {
    delete[] m_ranges;
    m_ranges = nullptr;
    m_count = 0;
}

// ----------------------------------------------------------------- CFeature

CFeature::CFeature() {
    m_key[0] = '\0';
    m_comment[0] = '\0';
}

// Key and comment are cut to fit their arrays, and a null or empty qualifier stores none.
CFeature::CFeature(const char* key, const char* comment, const char* qualifier) {
    CopyCut(m_key, sizeof m_key, key);
    CopyCut(m_comment, sizeof m_comment, comment);
    if (qualifier && *qualifier) m_qualifier = CopyText(qualifier);
}

CFeature::CFeature(const CFeature& other) : CFeature() { *this = other; }

CFeature::CFeature(CFeature&& other) noexcept : CFeature() { *this = std::move(other); }

CFeature& CFeature::operator=(const CFeature& other) {
    if (this == &other) return *this;
    // Both copies are made before Release, so a throw on either leaves this record unchanged, and
    // the unique_ptr frees a qualifier copy already made.
    std::unique_ptr<char, FreeDeleter> qualifier(other.m_qualifier ? CopyText(other.m_qualifier) : nullptr);
    std::unique_ptr<CLocationList> locations(
        other.m_locations ? NewOrRaise<CLocationList>(kOutOfMemory, *other.m_locations) : nullptr);
    Release();
    std::memcpy(m_key, other.m_key, sizeof m_key);
    std::memcpy(m_comment, other.m_comment, sizeof m_comment);
    m_qualifier = qualifier.release();
    m_locations = locations.release();
    m_state = other.m_state;
    m_mark = other.m_mark;
    return *this;
}

CFeature& CFeature::operator=(CFeature&& other) noexcept {
    if (this == &other) return *this;
    Release();
    std::memcpy(m_key, other.m_key, sizeof m_key);
    std::memcpy(m_comment, other.m_comment, sizeof m_comment);
    // Takes the pointers and leaves other with none, so its destructor frees nothing of ours.
    m_qualifier = std::exchange(other.m_qualifier, nullptr);
    m_locations = std::exchange(other.m_locations, nullptr);
    m_state = other.m_state;
    m_mark = other.m_mark;
    return *this;
}

CFeature::~CFeature() { Release(); }

void CFeature::Release() {
    delete m_locations;
    m_locations = nullptr;
    std::free(m_qualifier);
    m_qualifier = nullptr;
}

// Takes ownership of a malloc'd buffer, which is later freed with std::free. Passing the buffer
// already held changes nothing.
void CFeature::SetQualifier(char* buffer) {
    if (buffer == m_qualifier) return;
    std::free(m_qualifier);
    m_qualifier = buffer;
}

void CFeature::SetLocations(CLocationList* list) {
    if (list == m_locations) return;
    delete m_locations;
    m_locations = list;
}

// Locations are not compared, and a null qualifier equals an empty one.
int CFeature::IsEqual(const CFeature& other) const {
    const char* mine = m_qualifier ? m_qualifier : "";
    const char* theirs = other.m_qualifier ? other.m_qualifier : "";
    return std::strcmp(m_key, other.m_key) == 0 && std::strcmp(m_comment, other.m_comment) == 0 &&
                   std::strcmp(mine, theirs) == 0 && m_state == other.m_state && m_mark == other.m_mark
               ? 1
               : 0;
}

void CFeature::Print(int index, FILE* stream) const {
    // A record with state 0 prints nothing.
    if (m_state == 0) return;
    myprintf(stream, "Feature # %d\n", index + 1);
    myprintf(stream, "Key: %s, Comment: %s\nQualifier: ", m_key, m_comment);
    if (m_qualifier) {
        myprintf(stream, "0x");
        // Each byte as a signed value, so 0x80 and above show sign-extended.
        for (const char* p = m_qualifier; *p; ++p)
            myprintf(stream, "%X", static_cast<unsigned>(static_cast<int>(static_cast<signed char>(*p))));
    }
    int count = m_locations ? m_locations->GetCount() : 0;
    myprintf(stream, "\nLocation Size: %d\n", count);
    for (int i = 0; i < count; ++i) {
        LocationRange r = m_locations->GetAt(i);
        myprintf(stream, "Location Range[%d] = {%d, %d}\n", i, r.start, r.end);
    }
    myprintf(stream, "State: %d, Mark: %d\n\n", m_state, m_mark);
}

// ------------------------------------------------------------ CFeatureTable

CFeatureTable::~CFeatureTable() { delete[] m_features; }

// Returns null for an index out of range.
const CFeature* CFeatureTable::GetAt(int index) const {
    if (index < 0 || index >= m_count) return nullptr;
    return &m_features[index];
}

int CFeatureTable::AddFeature(CFeature& feature) {
    // Grows in steps of 5 slots and moves the records over. The feature argument is left
    // moved-from.
    if (m_count + 1 > m_capacity) {
        int capacity = m_capacity + 5;
        auto* grown = new (std::nothrow) CFeature[static_cast<size_t>(capacity)];
        if (!grown) throw kTableOutOfMemory;
        for (int i = 0; i < m_count; ++i) grown[i] = std::move(m_features[i]);
        delete[] m_features;
        m_features = grown;
        m_capacity = capacity;
    }
    m_features[m_count] = std::move(feature);
    return ++m_count;
}

CFeature* CFeatureTable::ParseNextFeature(int32_t& cursor, const uint8_t* features, int32_t featuresLength,
                                          const uint8_t* vocabulary, int32_t vocabularyLength) {
    if (!features || featuresLength < 0) featuresLength = 0;
    FeatureBytes in(features, featuresLength, cursor);
    // Moving the cursor to the end makes ParseFeatureTable stop at its next check.
    auto cutOff = [&]() -> CFeature* {
        std::fputs("ParseNextFeature: Feature data ends inside a feature!\n", stderr);
        cursor = featuresLength;
        return nullptr;
    };

    uint8_t start = in.Next();
    if (in.CutOff()) {  // nothing left to decode
        // A cursor outside the data is pulled to the end.
        if (cursor < 0 || cursor > featuresLength) cursor = featuresLength;
        return nullptr;
    }
    // A byte that is not a start marker is stepped over with no record, yet the caller's loop
    // still counts it as one feature.
    if (start != kStartMarker) {
        cursor = in.Position();
        return nullptr;
    }
    in.Next();  // not interpreted
    uint8_t id = in.Next();
    uint8_t keyByte = in.Next();
    int keyIndex;
    // A key byte of 0 to 0x7F is the index itself, 0x91 means 273, and 0xA1 takes the next 16
    // bits. Any other byte leaves the cursor after the key byte.
    if (keyByte <= 0x7F) {
        keyIndex = keyByte;
    } else if (keyByte == kKeyIndex273) {
        keyIndex = 273;
    } else if (keyByte == kKeyIndex16) {
        keyIndex = in.Next16();
    } else {
        cursor = in.Position();
        return nullptr;
    }
    if (in.CutOff()) return cutOff();
    char key[CFeature::kKeySize];
    LookupKey(vocabulary, vocabularyLength, keyIndex, key);

    LocationRange first(0, 0), second(0, 0);
    bool twoRanges = false;
    // For any other location type nothing is consumed and the ranges stay (0, 0). A message is
    // printed only when bytes remain.
    uint8_t type = in.Peek();
    if (type == kOneRange) {
        first = ReadRange(in);
    } else if (type == kTwoRanges) {
        twoRanges = true;
        // Two ranges are laid out as 3 ignored bytes, a range, 1 ignored byte, a range and 2
        // ignored bytes.
        in.Skip(3);
        first = ReadRange(in);
        in.Skip(1);
        second = ReadRange(in);
        in.Skip(2);
    } else if (!in.CutOff()) {
        std::fputs("ParseNextFeature: Got a location type I don't understand!\n", stderr);
    }
    if (in.CutOff()) return cutOff();

    // Qualifier: the bytes between 0x92 and the next 0x82.
    std::unique_ptr<char, FreeDeleter> qualifier;
    if (in.Peek() == kQualifierStart) {
        in.Next();
        int32_t begin = in.Position();
        while (in.Next() != kQualifierEnd && !in.CutOff()) {}
        if (in.CutOff()) return cutOff();
        // Position is one past the end byte, so this leaves that byte out. For example, begin 10
        // with the end byte at 13 gives length 3, and an empty qualifier stores nothing.
        int32_t length = in.Position() - 1 - begin;
        if (length > 0) {
            qualifier.reset(static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1)));
            if (!qualifier) throw kOutOfMemory;
            std::memcpy(qualifier.get(), features + begin, static_cast<size_t>(length));
            qualifier.get()[length] = '\0';
        }
    }

    // Comment: a length of 8 bits (0xD0-0xDF) or 16 bits (0xE0-0xEF), then
    // the characters, of which the record keeps 255.
    char comment[CFeature::kCommentSize] = {};
    bool hasComment = false;
    uint8_t marker = in.Peek();
    if (!in.CutOff() && marker >= 0xD0 && marker <= 0xEF) {
        in.Next();
        hasComment = true;
        // Only the marker's range matters, not its low digit. For a length of 300, 255 characters
        // are kept and 45 are read and dropped. The zero-filled array keeps the comment
        // terminated.
        uint32_t length = marker <= 0xDF ? in.Next() : static_cast<uint16_t>(in.Next16());
        for (uint32_t i = 0; i < length && !in.CutOff(); ++i) {
            uint8_t c = in.Next();
            if (i < sizeof comment - 1 && !in.CutOff()) comment[i] = static_cast<char>(c);
        }
    }
    if (in.CutOff()) return cutOff();

    int32_t mark = 0, state = 0;
    // Mark and state, in that order, are read when a comment came before them or when the next
    // byte is not the end marker.
    if (hasComment || in.Peek() != kEndMarker) {
        mark = in.Next();
        state = in.Next();
    }
    uint8_t end = in.Next();
    if (in.CutOff()) return cutOff();

    // Copies the key and comment and takes the qualifier, which is released on the first call.
    auto build = [&](int32_t featureState, int32_t featureMark) {
        std::unique_ptr<CFeature> f(NewOrRaise<CFeature>(kOutOfMemory, key, comment, ""));
        std::unique_ptr<CLocationList> list(NewOrRaise<CLocationList>(kOutOfMemory));
        list->Add(first);
        if (twoRanges) list->Add(second);
        f->SetLocations(list.release());
        f->SetQualifier(qualifier.release());
        f->SetState(featureState);
        f->SetMark(featureMark);
        return f.release();
    };

    if (end == kEndMarker) {
        cursor = in.Position();
        return build(state, mark);
    }
    // An ambiguity feature with a wrong end byte still gives a record: a state outside 0 to 2
    // becomes 0, and its mark is 0.
    if (id == kAmbiguityId) {
        std::fputs(
            "ParseNextFeature: Can't find end of RXI_Ambiguity feature!\n"
            "Non standard Ambiguity feature. A maximum of 2 ambiguity ranges is supported.\n"
            "Bypassing uploading RXI_Ambiguity feature, will continue with next feature...\n",
            stderr);
        CFeature* f = build(state >= 0 && state <= 2 ? state : 0, 0);
        // Steps back onto the byte that was read as the end, then scans to just past the next end
        // marker.
        in.Back();
        in.SkipPastEndMarker();
        cursor = in.Position();
        return f;
    }
    std::fputs("ParseNextFeature: Can't find end of feature!, current feature id=", stderr);
    std::fputc(id, stderr);
    std::fputs("\nRemaining features might not be uploaded to the database.\n", stderr);
    // Any other feature with a wrong end byte gives no record, but resyncs the same way.
    in.Back();
    in.SkipPastEndMarker();
    cursor = in.Position();
    return nullptr;
}

void CFeatureTable::ParseFeatureTable(const uint8_t* vocabulary, int32_t vocabularyLength, const uint8_t* header,
                                      int32_t headerLength, const uint8_t* features, int32_t featuresLength,
                                      FILE* stream) {
    // The count: big-endian 16 bits at offset 16; missing bytes read as 0.
    uint8_t countBytes[2] = {};
    for (int i = 0; i < 2; ++i)
        if (header && 16 + i < headerLength) countBytes[i] = header[16 + i];
    // The count is signed, so one above 0x7FFF is negative. It and a header too short for offset
    // 16 both give an empty table.
    int count = static_cast<int16_t>(static_cast<uint16_t>((countBytes[0] << 8) | countBytes[1]));
    if (!features || featuresLength < 0) featuresLength = 0;

    // A new array of empty records. The old records go with the old array,
    // so the count starts again at 0. No more slots are made than the data
    // can fill, whatever a corrupt count asks for.
    delete[] m_features;
    m_features = nullptr;
    m_count = 0;
    m_capacity = 0;
    if (count <= 0) return;
    int slots = count;
    // Caps the slots at what the data could hold. For example, a count of 1000 over 40 bytes makes
    // 8 slots, and AddFeature grows the array if more features parse.
    if (slots > featuresLength / kShortestFeature) slots = featuresLength / kShortestFeature;
    if (slots > 0) {
        m_features = new (std::nothrow) CFeature[static_cast<size_t>(slots)];
        if (!m_features) throw kTableOutOfMemory;
        m_capacity = slots;
    }

    int32_t cursor = 0;
    // Each pass consumes at least one byte or reaches the end check, so the loop is bounded by the
    // count.
    for (int i = 0; i < count; ++i) {
        if (cursor >= featuresLength) {
            std::fprintf(stderr, "ParseFeatureTable: Feature data ends before feature # %d of %d\n", i + 1, count);
            break;
        }
        std::unique_ptr<CFeature> feature(
            ParseNextFeature(cursor, features, featuresLength, vocabulary, vocabularyLength));
        // i still advances on a null result, so printed feature numbers can skip.
        if (!feature) continue;
        feature->Print(i, stream);
        // AddFeature moves the record out, and the unique_ptr then deletes the emptied shell.
        AddFeature(*feature);
    }
}

// ------------------------------------------------------------ the dump

int DumpFeatureTable(const char* path, FILE* stream) {
    myprintf(stream, "Start of Feature Table\n");
    CTraceFile file(path, TD_O_BINARY);
    file.Open();  // raises the trace layer's status

    struct Entry {
        const char* missing;
        int32_t tag;
        std::unique_ptr<uint8_t, FreeDeleter> data;
        int32_t length = 0;
    };
    // The order FTab, Feat, FVoc matches the indexes 0, 1 and 2 passed below.
    Entry entries[3] = {
        {"Tag Missing: [FTab,1]\n", TDTagName("FTab"), nullptr},
        {"Tag Missing: [Feat,1]\n", TDTagName("Feat"), nullptr},
        {"Tag Missing: [FVoc,1]\n", TDTagName("FVoc"), nullptr},
    };
    for (Entry& e : entries) {
        uint8_t* block = nullptr;
        // The first missing entry ends the dump with 1, before "End of Feature Table" is printed.
        // Blocks already read are freed by their unique_ptr.
        if (!file.ReadNewArray(e.tag, 1, &block, &e.length)) {
            myprintf(stream, "%s", e.missing);
            return 1;
        }
        e.data.reset(block);
    }

    CFeatureTable table;
    table.ParseFeatureTable(entries[2].data.get(), entries[2].length, entries[0].data.get(), entries[0].length,
                            entries[1].data.get(), entries[1].length, stream);
    myprintf(stream, "End of Feature Table\n");
    return 0;
}
