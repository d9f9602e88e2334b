// The feature table a trace file may carry: named, located intervals on the
// trace, kept in the entries FTab 1 (header), Feat 1 (the features in a
// compact byte encoding) and FVoc 1 (the vocabulary of key names).
#ifndef DOROVODOZ_DUMP_FEATURE_TABLE_H
#define DOROVODOZ_DUMP_FEATURE_TABLE_H

#include <cstdint>
#include <cstdio>

#include "dorovodoz/export.h"

// A located interval; a range that was never set holds INT32_MIN in both.
struct LocationRange {
    int32_t start;
    int32_t end;

    LocationRange() : start(INT32_MIN), end(INT32_MIN) {}
    LocationRange(int32_t s, int32_t e) : start(s), end(e) {}
};

// An ordered list of ranges. Allocation failure raises the text "Out of memory".
class DOROVODOZ_API CLocationList {
public:
    CLocationList() = default;
    CLocationList(const CLocationList& other);
    CLocationList& operator=(const CLocationList& other);

    // The range at index; {0, 0} when index is outside the list.
    virtual LocationRange GetAt(int index) const;
    // The same, also written into range.
    virtual LocationRange& GetAt(int index, LocationRange& range) const;
    // Appends a copy; the array grows by exactly one. Returns the new count.
    virtual int Add(const LocationRange& range);
    // Empties the list.
    virtual void Clear();
    virtual ~CLocationList();

    int GetCount() const { return m_count; }

private:
    int m_count = 0;
    LocationRange* m_ranges = nullptr;
};

// One feature. The record owns its qualifier (a malloc'd, zero-terminated
// byte string, released with free()) and its location list.
class DOROVODOZ_API CFeature {
public:
    static constexpr int kKeySize = 32;       // at most 31 characters
    static constexpr int kCommentSize = 256;  // at most 255 characters

    // Empty key and comment, no qualifier, no locations, state and mark 0.
    CFeature();
    // Key and comment are cut to 31 and 255 characters; an empty or null
    // qualifier leaves the qualifier absent.
    CFeature(const char* key, const char* comment, const char* qualifier);
    CFeature(const CFeature& other);             // deep copy
    CFeature(CFeature&& other) noexcept;         // takes qualifier and locations
    CFeature& operator=(const CFeature& other);  // deep copy
    CFeature& operator=(CFeature&& other) noexcept;

    // 1 when key, comment and qualifier are equal as strings (a missing
    // qualifier counts as empty) and state and mark are equal; else 0.
    // Locations are not compared.
    virtual int IsEqual(const CFeature& other) const;
    // Prints the feature as number index + 1 through myprintf, to standard
    // output and stream (may be null). A feature in state 0 prints nothing.
    virtual void Print(int index, FILE* stream) const;
    virtual ~CFeature();

    const char* Key() const { return m_key; }
    const char* Comment() const { return m_comment; }
    const char* Qualifier() const { return m_qualifier; }  // null when absent
    int32_t State() const { return m_state; }
    int32_t Mark() const { return m_mark; }
    const CLocationList* Locations() const { return m_locations; }  // null when absent

    // Frees the previous qualifier and takes ownership of buffer (malloc'd,
    // zero-terminated; null for none).
    void SetQualifier(char* buffer);
    // Attaches list (taking ownership; null for none), deleting the previous one.
    void SetLocations(CLocationList* list);
    void SetState(int32_t state) { m_state = state; }
    void SetMark(int32_t mark) { m_mark = mark; }

private:
    void Release();

    char m_key[kKeySize];
    char m_comment[kCommentSize];
    char* m_qualifier = nullptr;
    int32_t m_state = 0;
    int32_t m_mark = 0;
    CLocationList* m_locations = nullptr;
};

// The decoded table: an array of features it owns.
// Allocation failure raises the text "CFeatureTable::AddFeature - Out of memory".
class DOROVODOZ_API CFeatureTable {
public:
    CFeatureTable() = default;
    CFeatureTable(const CFeatureTable&) = delete;
    CFeatureTable& operator=(const CFeatureTable&) = delete;

    // Moves the feature's contents (qualifier and locations included) into
    // the next slot, growing the array by 5 when full. Returns the new count.
    virtual int AddFeature(CFeature& feature);
    // Decodes one feature at cursor (a byte offset into features, advanced
    // past what was read). Returns a new feature owned by the caller, or null
    // when the bytes there do not make one. Never reads at or past
    // featuresLength or vocabularyLength.
    virtual CFeature* ParseNextFeature(int32_t& cursor, const uint8_t* features, int32_t featuresLength,
                                       const uint8_t* vocabulary, int32_t vocabularyLength);
    // Decodes the whole table (count from the header) and prints every
    // feature through CFeature::Print as it is decoded.
    virtual void ParseFeatureTable(const uint8_t* vocabulary, int32_t vocabularyLength, const uint8_t* header,
                                   int32_t headerLength, const uint8_t* features, int32_t featuresLength, FILE* stream);
    // Destroys every record.
    virtual ~CFeatureTable();

    int GetCount() const { return m_count; }
    int GetCapacity() const { return m_capacity; }
    // The feature at index, or null outside 0..count-1.
    const CFeature* GetAt(int index) const;

private:
    int m_count = 0;
    int m_capacity = 0;
    CFeature* m_features = nullptr;
};

extern "C" {
// Prints the feature table of the trace file at path to the console and
// stream (may be null). Returns 0 when the table was dumped, 1 when FTab 1,
// Feat 1 or FVoc 1 is missing. A file that cannot be opened raises the
// trace layer's int16_t status; out of memory raises a const char* text.
DOROVODOZ_API int DumpFeatureTable(const char* path, FILE* stream);
}

#endif
