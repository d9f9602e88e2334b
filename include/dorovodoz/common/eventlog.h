// System events, the event record list, the numbered system event log
// files and the event texts.
//
// Record list (integers little-endian):
//     count N (signed 32-bit), then N records of 8 bytes:
//     an event record is its code and its stamp (4 bytes each); an event
//     whose value type is not 0 is followed by one value record holding
//     the 8 value bytes. Both kinds count in N.
//     With a capacity K >= 0 the list is padded with K - N zero records,
//     so that it always takes 4 + 8 K bytes.
// The same list is the body of the event items of plate documents.
#ifndef DOROVODOZ_COMMON_EVENTLOG_H
#define DOROVODOZ_COMMON_EVENTLOG_H

#include <cstdint>
#include <mutex>

#include "dorovodoz/export.h"
#include "dorovodoz/platform/cstring.h"
#include "dorovodoz/platform/date.h"
#include "dorovodoz/platform/file.h"
#include "dorovodoz/platform/object.h"

// One event: a 32-bit code made of five fields and a 32-bit stamp.
//   bits 0-3   low field (carried, not interpreted)
//   bits 4-5   flag pair (carried; IsFlagPairSet tells whether both are set)
//   bits 6-11  device
//   bits 12-25 event id (1 run started, 2 run ended, 16383 continuation)
//   bits 26-31 value type (0: no value; otherwise one value record follows)
class DOROVODOZ_API CMNEventEntry : public CObject {
    DECLARE_DYNCREATE(CMNEventEntry)
public:
    enum : unsigned {
        kEventRunStarted = 1,
        kEventRunEnded = 2,
        kEventContinuation = 16383,
        kValueTypeDate = 7,
        kValueTypeText = 33
    };

    CMNEventEntry() = default;
    explicit CMNEventEntry(std::uint32_t code, std::uint32_t stamp = 0) : m_code(code), m_stamp(stamp) {}
    CMNEventEntry(const CMNEventEntry& other) = default;
    CMNEventEntry& operator=(const CMNEventEntry& other) = default;
    ~CMNEventEntry() override;

    // A code from its fields; each field is cut to its width.
    static std::uint32_t MakeCode(unsigned device, unsigned eventId, unsigned valueType, unsigned flagPair = 0,
                                  unsigned lowField = 0);

    std::uint32_t GetCode() const { return m_code; }
    void SetCode(std::uint32_t code) { m_code = code; }
    std::uint32_t GetStamp() const { return m_stamp; }
    void SetStamp(std::uint32_t stamp) { m_stamp = stamp; }

    unsigned GetLowField() const { return m_code & 0xFu; }
    unsigned GetFlagPair() const { return (m_code >> 4) & 0x3u; }
    unsigned GetDevice() const { return (m_code >> 6) & 0x3Fu; }
    unsigned GetEventID() const { return (m_code >> 12) & 0x3FFFu; }
    unsigned GetValueType() const { return (m_code >> 26) & 0x3Fu; }
    void SetLowField(unsigned v) { SetField(0, 0xFu, v); }
    void SetFlagPair(unsigned v) { SetField(4, 0x3u, v); }
    void SetDevice(unsigned v) { SetField(6, 0x3Fu, v); }
    void SetEventID(unsigned v) { SetField(12, 0x3FFFu, v); }
    void SetValueType(unsigned v) { SetField(26, 0x3Fu, v); }

    // True when both bits of the flag pair are set.
    virtual bool IsFlagPairSet() const;

private:
    void SetField(unsigned shift, std::uint32_t mask, unsigned v) {
        m_code = (m_code & ~(mask << shift)) | ((static_cast<std::uint32_t>(v) & mask) << shift);
    }

    std::uint32_t m_code = 0;
    std::uint32_t m_stamp = 0;
};

// The 8 value bytes of an event, with the typed views of the value types.
union CMNEventValue {
    std::int16_t sVal;       // 2
    std::int32_t lVal;       // 3, 19 (unsigned)
    float fltVal;            // 4
    double dblVal;           // 5, 7 (a DATE)
    char chVal;              // 11, 16
    char str[8];             // 33: up to 8 characters
    std::uint8_t bytes[8];   // 1, 6, 8-10, ...
    std::int8_t sbytes[8];   // 34
    std::int16_t shorts[4];  // 36
    std::int32_t longs[2];   // 37
    float flts[2];           // 38
};

class DOROVODOZ_API CMNEventValueEntry : public CObject {
    DECLARE_DYNCREATE(CMNEventValueEntry)
public:
    CMNEventValueEntry();
    explicit CMNEventValueEntry(const void* bytes8);
    CMNEventValueEntry(const CMNEventValueEntry& other) = default;
    CMNEventValueEntry& operator=(const CMNEventValueEntry& other) = default;
    ~CMNEventValueEntry() override;

    // The 8 bytes as stored (little-endian views).
    void GetBytes(void* out8) const;
    void SetBytes(const void* bytes8);

    // Typed writers/readers of the little-endian views; writers clear the
    // bytes they do not use.
    void SetShort(std::int16_t v);
    void SetLong(std::int32_t v);
    void SetULong(std::uint32_t v);
    void SetFloat(float v);
    void SetDouble(double v);
    void SetDate(DATE v) { SetDouble(v); }
    void SetBool(bool v);
    void SetText8(const char* text);  // up to 8 characters, zero padded
    std::int16_t GetShort(int index = 0) const;
    std::int32_t GetLong(int index = 0) const;
    std::uint32_t GetULong() const;
    float GetFloat(int index = 0) const;
    double GetDouble() const;
    DATE GetDate() const { return GetDouble(); }

    CMNEventValue m_value;
};

// An event list in file order, each value entry right after its event.
// The log owns its objects.
class DOROVODOZ_API CMNEventLog : public CObList {
    DECLARE_DYNCREATE(CMNEventLog)
public:
    CMNEventLog();
    CMNEventLog(const CMNEventLog& other);
    CMNEventLog& operator=(const CMNEventLog& other);
    ~CMNEventLog() override;

    // Appends e and then v, taking ownership of both, and returns the
    // position of the last object added. Refuses (adds nothing, returns
    // null, ownership stays with the caller) when e is null or when the
    // presence of v disagrees with e's value type. A "run started" event
    // with a date value sets the run start time.
    POSITION AddEntry(CMNEventEntry* e, CMNEventValueEntry* v);
    // Whether AddEntry would accept the pair.
    static bool IsValidPair(const CMNEventEntry* e, const CMNEventValueEntry* v);

    // Reads a record list at the file position (capacity < 0: no padding;
    // otherwise the padding is passed over). Returns 0, or -200 when the
    // list is short, inconsistent or the file fails; objects read before
    // a failure stay in the log.
    int ReadRecords(CFile& file, long capacity);
    int ReadRecords(CFile* file, long capacity);
    // Writes the log as a record list at the file position. In append mode
    // the list stored there must hold the log's first records: only the
    // records after them are written, then the count, so that an
    // interrupted append leaves the old list readable. Returns 0 or -200.
    int WriteRecords(CFile& file, bool append, long capacity);
    int WriteRecords(CFile* file, bool append, long capacity);
    // 4 + 8 * capacity, or 4 + 8 * (number of entries) for capacity < 0;
    // -1 for a capacity no list can have.
    int GetStoredSize(long capacity) const;
    // Number of event entries other than continuations (16383) and id 70;
    // also sets the run start time from the first "run started" date.
    int CountListedEvents();

    DATE GetRunStartTime() const { return m_runStartTime; }
    int GetRunStartStatus() const { return m_runStartStatus; }
    void SetRunStartTime(DATE d) {
        m_runStartTime = d;
        m_runStartStatus = 0;
    }

    // Largest record count or capacity a list may have (its stored size
    // must fit a signed 32-bit length).
    static constexpr long kMaxRecords = (0x7FFFFFFFL - 4) / 8;

private:
    DATE m_runStartTime = 0.0;
    int m_runStartStatus = 0;
};

// The system event log and the event texts (all static).
class DOROVODOZ_API CMNEventLogUtility {
public:
    // Appends copies of e and (when given) v to the current log file; the
    // caller keeps e and v.
    static void AppendToSystemEventLog(CMNEventEntry* e, CMNEventValueEntry* v);
    static void ClearCurrentSystemEventLog();
    static bool DoesCurrentSystemEventLogExist();
    // Empties logs (deleting its objects), then appends one new
    // CMNEventLog per readable log file, newest first; the caller deletes
    // them. Returns the total of CountListedEvents over those logs.
    static int GetSystemEventLogList(CObList& logs);

    // Reads a log file into a new log (set in *log on success, which the
    // caller deletes); false when the file does not open or is not read
    // completely.
    static bool LoadEventLogFile(const char* path, CMNEventLog** log);
    // Appends the log's records beyond those stored to a log file, creating
    // it when missing.
    static bool SaveEventLogFile(CMNEventLog* log, const char* path);

    // Device name of an event ("TC", "Lamp", ...), empty when none.
    static CString EventMakeStringForDevice(CMNEventEntry* e);
    // Description of an event from "Log_EventDesc.txt" or the built-in
    // texts, filled with its value.
    static CString EventMakeStringForID(CMNEventEntry* e, CMNEventValueEntry* v);

    static std::mutex s_criticalSystemLogAccess;
    static bool s_bEventsLoaded;
    static CStringList s_eventStrings;
    static bool s_inAccum;
    static CString s_AccumStr8;
};

#endif
