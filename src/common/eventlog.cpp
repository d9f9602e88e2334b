// Event entries, the record list and the system event log files.
#include "dorovodoz/common/eventlog.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dorovodoz/common/message.h"
#include "eventlog_files.h"
#include "platform/fs.h"

namespace {

// Every record in a list is 8 bytes: an event as its code then its stamp, each a little-endian
// 32-bit word, or a value as its 8 raw bytes.
constexpr int kRecordSize = 8;
// The one result every read or write of a record list gives on any failure; 0 means success.
constexpr int kRecordListFailed = -200;
// Records read or written per file call.
constexpr long kChunkRecords = 512;
// How long an append or a read waits for another process holding the file.
constexpr int kLockWaitMs = 10000;

// Stores little-endian whatever the host order, so a log file reads the same on any machine.
void PutLE32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

std::uint32_t GetLE32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Only event and value entries are records; any other object in the list is left out of counts,
// sizes and writes.
bool IsEntry(const CObject* o) {
    return o && (o->IsKindOf(RUNTIME_CLASS(CMNEventEntry)) || o->IsKindOf(RUNTIME_CLASS(CMNEventValueEntry)));
}

}  // namespace

// ---------------------------------------------------------------- entries

IMPLEMENT_DYNCREATE(CMNEventEntry, CObject)

CMNEventEntry::~CMNEventEntry() = default;

// Packs the fields through the setters of a scratch entry, so the layout of the code word is
// defined only by those setters.
std::uint32_t CMNEventEntry::MakeCode(unsigned device, unsigned eventId, unsigned valueType, unsigned flagPair,
                                      unsigned lowField) {
    CMNEventEntry e;
    e.SetLowField(lowField);
    e.SetFlagPair(flagPair);
    e.SetDevice(device);
    e.SetEventID(eventId);
    e.SetValueType(valueType);
    return e.GetCode();
}

// True only when both bits of the pair are set (value 3); 1 or 2 give false.
bool CMNEventEntry::IsFlagPairSet() const { return GetFlagPair() == 0x3u; }

IMPLEMENT_DYNCREATE(CMNEventValueEntry, CObject)

CMNEventValueEntry::CMNEventValueEntry() { std::memset(&m_value, 0, sizeof m_value); }

// The value starts zeroed, so a null bytes8, which SetBytes ignores, leaves all 8 bytes 0.
CMNEventValueEntry::CMNEventValueEntry(const void* bytes8) {
    std::memset(&m_value, 0, sizeof m_value);
    SetBytes(bytes8);
}

CMNEventValueEntry::~CMNEventValueEntry() = default;

void CMNEventValueEntry::GetBytes(void* out8) const {
    if (out8) std::memcpy(out8, m_value.bytes, 8);
}

void CMNEventValueEntry::SetBytes(const void* bytes8) {
    if (bytes8) std::memcpy(m_value.bytes, bytes8, 8);
}

// All 8 bytes are cleared first, so no byte of an earlier value survives; -2 is stored as FE FF 00
// 00 00 00 00 00.
void CMNEventValueEntry::SetShort(std::int16_t v) {
    std::memset(m_value.bytes, 0, 8);
    auto u = static_cast<std::uint16_t>(v);
    m_value.bytes[0] = static_cast<std::uint8_t>(u);
    m_value.bytes[1] = static_cast<std::uint8_t>(u >> 8);
}

// The two's-complement bit pattern is stored, so GetLong(0) gives v back and GetULong gives it as
// unsigned.
void CMNEventValueEntry::SetLong(std::int32_t v) { SetULong(static_cast<std::uint32_t>(v)); }

void CMNEventValueEntry::SetULong(std::uint32_t v) {
    std::memset(m_value.bytes, 0, 8);
    PutLE32(m_value.bytes, v);
}

// The float's bits become the low 32-bit word, the slot GetFloat(0) reads.
void CMNEventValueEntry::SetFloat(float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    SetULong(u);
}

// Low word in bytes 0..3, high word in 4..7; together they overwrite all 8 bytes, so no clearing
// is needed.
void CMNEventValueEntry::SetDouble(double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, 8);
    PutLE32(m_value.bytes, static_cast<std::uint32_t>(u));
    PutLE32(m_value.bytes + 4, static_cast<std::uint32_t>(u >> 32));
}

void CMNEventValueEntry::SetBool(bool v) {
    std::memset(m_value.bytes, 0, 8);
    m_value.bytes[0] = v ? 1 : 0;
}

// At most 8 characters are kept and an 8-character text has no terminator; "ABCDEFGHIJ" keeps
// "ABCDEFGH", a null text leaves zeros.
void CMNEventValueEntry::SetText8(const char* text) {
    std::memset(m_value.bytes, 0, 8);
    if (text) std::memcpy(m_value.bytes, text, strnlen(text, 8));
}

// The 8 bytes hold four 16-bit slots, index 0..3; any other index gives 0 rather than reading past
// the value.
std::int16_t CMNEventValueEntry::GetShort(int index) const {
    if (index < 0 || index > 3) return 0;
    const std::uint8_t* p = m_value.bytes + 2 * index;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

// Two 32-bit slots, index 0..1; any other index gives 0.
std::int32_t CMNEventValueEntry::GetLong(int index) const {
    if (index < 0 || index > 1) return 0;
    return static_cast<std::int32_t>(GetLE32(m_value.bytes + 4 * index));
}

std::uint32_t CMNEventValueEntry::GetULong() const { return GetLE32(m_value.bytes); }

float CMNEventValueEntry::GetFloat(int index) const {
    if (index < 0 || index > 1) return 0.0f;
    std::uint32_t u = GetLE32(m_value.bytes + 4 * index);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Joins the low and high words in the order SetDouble wrote them.
double CMNEventValueEntry::GetDouble() const {
    std::uint64_t u = GetLE32(m_value.bytes) | (static_cast<std::uint64_t>(GetLE32(m_value.bytes + 4)) << 32);
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

// ---------------------------------------------------------------- log

IMPLEMENT_DYNCREATE(CMNEventLog, CObList)

CMNEventLog::CMNEventLog() : CObList(true) {}

// Copies through operator=, which clones each entry rather than sharing the other list's objects.
CMNEventLog::CMNEventLog(const CMNEventLog& other) : CObList(true) { *this = other; }

CMNEventLog::~CMNEventLog() = default;

// The self-assignment test matters: DeleteAll would otherwise destroy the entries about to be
// copied. Each event or value entry is cloned into a new object; objects of any other kind are not
// copied.
CMNEventLog& CMNEventLog::operator=(const CMNEventLog& other) {
    if (this == &other) return *this;
    DeleteAll();
    for (POSITION pos = other.GetHeadPosition(); pos;) {
        CObject* o = other.GetNext(pos);
        if (o->IsKindOf(RUNTIME_CLASS(CMNEventEntry)))
            AddTail(new CMNEventEntry(*static_cast<CMNEventEntry*>(o)));
        else if (o->IsKindOf(RUNTIME_CLASS(CMNEventValueEntry)))
            AddTail(new CMNEventValueEntry(*static_cast<CMNEventValueEntry*>(o)));
    }
    m_runStartTime = other.m_runStartTime;
    m_runStartStatus = other.m_runStartStatus;
    return *this;
}

// A value type of 0 means the event has no value record; any other type requires one. So (type 0,
// no value) and (type 5, value) pass, while (type 0, value) and (type 5, no value) fail.
bool CMNEventLog::IsValidPair(const CMNEventEntry* e, const CMNEventValueEntry* v) {
    if (e == nullptr) return false;
    return (e->GetValueType() == 0) == (v == nullptr);
}

// Returns the position of the last element added, the value when there is one. A refused pair
// gives nullptr and neither object is added to the list. A run-started event with a date value
// also sets the run start time.
POSITION CMNEventLog::AddEntry(CMNEventEntry* e, CMNEventValueEntry* v) {
    if (!IsValidPair(e, v)) return nullptr;
    POSITION pos = AddTail(e);
    if (v) {
        pos = AddTail(v);
        if (e->GetEventID() == CMNEventEntry::kEventRunStarted && e->GetValueType() == CMNEventEntry::kValueTypeDate)
            SetRunStartTime(v->GetDate());
    }
    return pos;
}

int CMNEventLog::ReadRecords(CFile* file, long capacity) {
    if (file == nullptr) return kRecordListFailed;
    return ReadRecords(*file, capacity);
}

// capacity -1 means the list has no fixed space in the file; otherwise it is the number of record
// slots reserved after the count. The list is cleared first, but on a failure part way, the
// records read before it stay in the list.
int CMNEventLog::ReadRecords(CFile& file, long capacity) {
    DeleteAll();
    if (capacity > kMaxRecords) return kRecordListFailed;
    CMNEventEntry* pending = nullptr;  // an event waiting for its value record
    int result = 0;
    try {
        unsigned char head[4];
        if (file.Read(head, 4) < 4) return kRecordListFailed;
        // The count is taken as signed 32 bits, so a stored value at or above 0x80000000 is
        // negative and fails below.
        const long count = static_cast<std::int32_t>(GetLE32(head));
        // A negative count, or more records than the capacity holds, is a
        // damaged list; reading on would leave the list's span.
        if (count < 0 || (capacity >= 0 && count > capacity)) return kRecordListFailed;

        // Records are read in chunks of what the count still promises, so
        // the position never passes the end of the list.
        std::vector<unsigned char> buf;
        long remaining = count;
        while (remaining > 0) {
            long chunk = std::min(remaining, kChunkRecords);
            buf.resize(static_cast<size_t>(chunk) * kRecordSize);
            unsigned got = file.Read(buf.data(), static_cast<unsigned>(buf.size()));
            // Only whole records are used; a trailing partial record counts as a short read and
            // fails below.
            long whole = static_cast<long>(got / kRecordSize);
            for (long i = 0; i < whole; ++i) {
                const unsigned char* rec = buf.data() + i * kRecordSize;
                // The record after an event with a value type is taken as its value whatever its
                // bytes; pending carries over from one chunk to the next.
                if (pending) {
                    AddEntry(pending, new CMNEventValueEntry(rec));
                    pending = nullptr;
                    continue;
                }
                auto* e = new CMNEventEntry(GetLE32(rec), GetLE32(rec + 4));
                if (e->GetValueType() == 0)
                    AddTail(e);
                else
                    pending = e;
            }
            // Records already taken from a short read stay in the list, but the result is a
            // failure and reading stops.
            if (got < buf.size()) {
                result = kRecordListFailed;
                break;
            }
            remaining -= chunk;
        }
        // The count must not split an event from its value record.
        if (pending) {
            delete pending;
            pending = nullptr;
            result = kRecordListFailed;
        }
        // With a fixed capacity the position is moved past the unused slots, so it ends after the
        // reserved space: capacity 100 with count 40 skips 60 records, 480 bytes.
        if (result == 0 && capacity >= 0)
            file.Seek(static_cast<long long>(capacity - count) * kRecordSize, CFile::current);
    } catch (const CFileException&) {
        // pending is not yet in the list, so it is freed here; entries already added belong to the
        // list.
        delete pending;
        return kRecordListFailed;
    }
    return result;
}

int CMNEventLog::WriteRecords(CFile* file, bool append, long capacity) {
    if (file == nullptr) return kRecordListFailed;
    return WriteRecords(*file, append, capacity);
}

// count counts records, not list elements. In append mode the file at the current position must
// already hold this log's first records; only the records after them are written, then the count
// is updated.
int CMNEventLog::WriteRecords(CFile& file, bool append, long capacity) {
    long count = 0;
    for (POSITION pos = GetHeadPosition(); pos;)
        if (IsEntry(GetNext(pos))) ++count;
    if (count > kMaxRecords || capacity > kMaxRecords) return kRecordListFailed;
    // A list longer than its capacity would overrun the space after it.
    if (capacity >= 0 && count > capacity) return kRecordListFailed;

    try {
        const unsigned long long start = file.GetPosition();
        long stored = 0;
        if (append) {
            unsigned char head[4];
            if (file.Read(head, 4) == 4) stored = static_cast<std::int32_t>(GetLE32(head));
            file.Seek(static_cast<long long>(start), CFile::begin);
            // A negative stored count is treated as an empty list, so every record is written.
            if (stored < 0) stored = 0;
            // The stored records must all be in the file and must be this
            // log's first records; a smaller count would drop them.
            if (stored > count) return kRecordListFailed;
            if (stored > 0 && file.GetLength() < start + 4 + static_cast<unsigned long long>(stored) * kRecordSize)
                return kRecordListFailed;
        }

        std::vector<unsigned char> records;
        records.reserve(static_cast<size_t>(count - stored) * kRecordSize);
        // Skips as many leading records as the file already holds; the rest are serialized into
        // one buffer, written with a single call.
        long skip = stored;
        for (POSITION pos = GetHeadPosition(); pos;) {
            CObject* o = GetNext(pos);
            if (!IsEntry(o)) continue;
            if (skip > 0) {
                --skip;
                continue;
            }
            unsigned char rec[kRecordSize];
            if (o->IsKindOf(RUNTIME_CLASS(CMNEventEntry))) {
                auto* e = static_cast<CMNEventEntry*>(o);
                PutLE32(rec, e->GetCode());
                PutLE32(rec + 4, e->GetStamp());
            } else {
                static_cast<CMNEventValueEntry*>(o)->GetBytes(rec);
            }
            records.insert(records.end(), rec, rec + kRecordSize);
        }

        unsigned char head[4];
        // The header always holds the total count, the old records included.
        PutLE32(head, static_cast<std::uint32_t>(count));
        if (append) {
            // New records first, the count last: until the count is
            // written the file still holds the old, complete list.
            file.Seek(static_cast<long long>(start + 4 + static_cast<unsigned long long>(stored) * kRecordSize),
                      CFile::begin);
            if (!records.empty()) file.Write(records.data(), static_cast<unsigned>(records.size()));
            if (capacity >= 0) file.Seek(static_cast<long long>(capacity - count) * kRecordSize, CFile::current);
            // Flushing before the count is written makes the new records reach the file before the
            // count that covers them. The position then returns to the end of the list, where
            // ReadRecords would also leave it.
            const unsigned long long endPos = file.GetPosition();
            file.Flush();
            file.Seek(static_cast<long long>(start), CFile::begin);
            file.Write(head, 4);
            file.Seek(static_cast<long long>(endPos), CFile::begin);
        } else {
            // A full write puts the count, then the records, then zero records up to the capacity,
            // in chunks of 512: capacity 1000 with 10 records pads 512 then 478.
            file.Write(head, 4);
            if (!records.empty()) file.Write(records.data(), static_cast<unsigned>(records.size()));
            if (capacity >= 0) {
                std::vector<unsigned char> zeros(static_cast<size_t>(kChunkRecords) * kRecordSize, 0);
                long pad = capacity - count;
                while (pad > 0) {
                    long n = std::min(pad, kChunkRecords);
                    file.Write(zeros.data(), static_cast<unsigned>(n * kRecordSize));
                    pad -= n;
                }
            }
        }
    } catch (const CFileException&) {
        return kRecordListFailed;
    }
    return 0;
}

// The bytes the list takes in a file: 4 for the count plus 8 per record, or per reserved slot when
// a capacity is given, so capacity 100 gives 804 whatever the contents. -1 when above kMaxRecords.
int CMNEventLog::GetStoredSize(long capacity) const {
    long n = capacity;
    if (capacity < 0) {
        n = 0;
        for (POSITION pos = GetHeadPosition(); pos;)
            if (IsEntry(GetNext(pos))) ++n;
    }
    if (n > kMaxRecords) return -1;
    return static_cast<int>(4 + n * kRecordSize);
}

// Recomputes the run start time while counting: it is reset to 0, then set from the first
// run-started event with a value, and only while m_runStartStatus is 0. Continuation events and
// events of ID 70 are not counted.
int CMNEventLog::CountListedEvents() {
    SetRunStartTime(0.0);
    int count = 0;
    for (POSITION pos = GetHeadPosition(); pos;) {
        CObject* o = GetNext(pos);
        if (!o->IsKindOf(RUNTIME_CLASS(CMNEventEntry))) continue;
        auto* e = static_cast<CMNEventEntry*>(o);
        const unsigned id = e->GetEventID();
        if (id != CMNEventEntry::kEventContinuation && id != 70) ++count;
        if (e->GetValueType() == 0) continue;
        // The value entry that follows belongs to this event.
        CMNEventValueEntry* v = nullptr;
        // A value entry is consumed only when it directly follows; value entries met elsewhere are
        // skipped by the kind test at the top of the loop.
        if (pos && GetAt(pos)->IsKindOf(RUNTIME_CLASS(CMNEventValueEntry)))
            v = static_cast<CMNEventValueEntry*>(GetNext(pos));
        if (id == CMNEventEntry::kEventRunStarted && v && m_runStartStatus == 0 && m_runStartTime == 0.0)
            SetRunStartTime(v->GetDate());
    }
    return count;
}

// ---------------------------------------------------------------- log files

std::mutex CMNEventLogUtility::s_criticalSystemLogAccess;

namespace {

// Compares the device and inode of the open descriptor with those of what the path names now; a
// failed stat on either counts as a different file, so the caller opens again.
bool SameFile(int fd, const char* path) {
    dz::platform::PathStatus a, b;
    if (dz::platform::StatDescriptor(fd, &a) != 0 || dz::platform::StatPath(path, &b) != 0) return false;
    return a.device == b.device && a.inode == b.inode;
}

bool IsRegularFile(int fd) {
    dz::platform::PathStatus st;
    return dz::platform::StatDescriptor(fd, &st) == 0 && st.isRegular;
}

// Opens a log file with its advisory lock and makes sure the lock is on
// the file that has the name now: a file renamed or deleted while we
// waited for its lock is let go and the name opened again.
bool OpenLogFile(CFile& file, const char* path, bool forAppend, int* osError) {
    // Appending opens read-write, creates a missing file without truncating an existing one, and
    // allows no other opener; reading allows other readers but no writer.
    const unsigned flags = forAppend ? CFile::modeReadWrite | CFile::modeCreate | CFile::modeNoTruncate |
                                           CFile::typeBinary | CFile::shareExclusive
                                     : CFile::modeRead | CFile::typeBinary | CFile::shareDenyWrite;
    // After 20 openings that each found the name pointing elsewhere, the open gives up with
    // EWOULDBLOCK.
    for (int attempt = 0; attempt < 20; ++attempt) {
        CFileException err;
        // Set before each Open, so every attempt waits up to kLockWaitMs for another process's
        // lock.
        file.SetLockWait(kLockWaitMs);
        if (!file.Open(path, flags, &err)) {
            if (osError) *osError = err.m_lOsError;
            return false;
        }
        // A device or pipe in place of a log file is refused: its content
        // has no end a record count could be checked against.
        if (!IsRegularFile(file.m_hFile)) {
            file.Abort();
            if (osError) *osError = EINVAL;
            return false;
        }
        if (SameFile(file.m_hFile, path)) return true;
        file.Abort();
    }
    if (osError) *osError = EWOULDBLOCK;
    return false;
}

// Only these three errors lead to the message about write access; any other failure returns
// quietly.
bool IsAccessDenied(int osError) { return osError == EACCES || osError == EPERM || osError == EROFS; }

void ReportCannotAppend(const char* path) {
    CString msg;
    msg.Format(
        "Cannot append to Event Log file '%s'.\nThe location may be write-protected, or the currently logged-on "
        "user\nmay not have write access permission to the file.",
        path);
    DzMessageBox(msg, MB_OK, IDOK);
}

// Moves a damaged log file to "<name>.damaged" (or "<name>.damaged.N"
// when that is taken), never replacing an earlier one.
bool MoveDamagedFile(const CString& path, CString* movedTo) {
    // Tries ".damaged", then ".damaged.1" to ".damaged.99"; a taken name moves on to the next,
    // while any other rename error, or all 100 names taken, fails.
    for (int n = 0; n < 100; ++n) {
        CString target = path + ".damaged";
        if (n > 0) {
            CString suffix;
            suffix.Format(".%d", n);
            target += suffix;
        }
        const int err = dz::platform::RenameNoReplace(path, target);
        if (err == 0) {
            *movedTo = target;
            return true;
        }
        if (err != EEXIST) return false;
    }
    return false;
}

}  // namespace

// *log is null on every failure and owns a new log only on success; the whole file is read as one
// list without a fixed capacity.
bool CMNEventLogUtility::LoadEventLogFile(const char* path, CMNEventLog** log) {
    if (log) *log = nullptr;
    if (path == nullptr || log == nullptr) return false;
    CFile file;
    if (!OpenLogFile(file, path, false, nullptr)) return false;
    auto* result = new CMNEventLog;
    int rc = result->ReadRecords(file, -1);
    file.Abort();
    if (rc != 0) {
        delete result;
        return false;
    }
    *log = result;
    return true;
}

// Writes in append mode, so the log must begin with the records the file already holds; a shorter
// log fails. A failed flush or close also counts as failure.
bool CMNEventLogUtility::SaveEventLogFile(CMNEventLog* log, const char* path) {
    if (log == nullptr || path == nullptr) return false;
    CFile file;
    int osError = 0;
    if (!OpenLogFile(file, path, true, &osError)) {
        if (IsAccessDenied(osError)) ReportCannotAppend(path);
        return false;
    }
    int rc = log->WriteRecords(file, true, -1);
    try {
        file.Flush();
        file.Close();
    } catch (const CFileException&) {
        rc = kRecordListFailed;
    }
    return rc == 0;
}

void CMNEventLogUtility::AppendToSystemEventLog(CMNEventEntry* e, CMNEventValueEntry* v) {
    // A pair the log would refuse is not written, and no file is created.
    if (!CMNEventLog::IsValidPair(e, v)) return;
    const CString path = dz::common::CurrentLogFilePath();
    // The mutex orders appends of threads in this process; the file lock taken by OpenLogFile
    // orders those of other processes.
    std::lock_guard<std::mutex> guard(s_criticalSystemLogAccess);

    // The file stays locked from reading its records to writing the new
    // ones, so that appends of other processes cannot interleave.
    CFile file;
    CMNEventLog log;
    // Each pass opens the file again; after a damaged file is moved aside, the next open creates
    // an empty one. Attempts 0 to 2 may move a file, and a fourth unreadable file ends the append.
    for (int attempt = 0;; ++attempt) {
        int osError = 0;
        if (!OpenLogFile(file, path, true, &osError)) {
            if (IsAccessDenied(osError)) ReportCannotAppend(path);
            return;
        }
        int rc = 0;
        try {
            // An empty file is a new log with no count to read yet.
            rc = file.GetLength() == 0 ? 0 : log.ReadRecords(file, -1);
        } catch (const CFileException&) {
            rc = kRecordListFailed;
        }
        if (rc == 0) break;
        // Unreadable content: keep it aside and start a new file rather
        // than overwrite its records.
        log.DeleteAll();
        CString movedTo;
        if (attempt >= 3 || !MoveDamagedFile(path, &movedTo)) {
            file.Abort();
            CString msg;
            msg.Format(
                "Cannot append to Event Log file '%s'.\nThe file cannot be read completely and cannot be moved aside.",
                path.c_str());
            DzMessageBox(msg, MB_OK, IDOK);
            return;
        }
        file.Abort();
        CString msg;
        msg.Format("Event Log file '%s' cannot be read completely.\nIt was moved to '%s' and a new file was started.",
                   path.c_str(), movedTo.c_str());
        DzMessageBox(msg, MB_OK, IDOK);
    }

    // Copies are added, so the caller's e and v are not placed in this log.
    log.AddEntry(new CMNEventEntry(*e), v ? new CMNEventValueEntry(*v) : nullptr);
    try {
        // ReadRecords left the position after the list, while WriteRecords in append mode reads
        // the stored count at the current position; so it starts again at the count, and only the
        // one or two new records are written.
        file.SeekToBegin();
    } catch (const CFileException&) {
        file.Abort();
        return;
    }
    log.WriteRecords(file, true, -1);
    try {
        file.Flush();
        file.Close();
    } catch (const CFileException&) {
        file.Abort();
    }
}

void CMNEventLogUtility::ClearCurrentSystemEventLog() {
    const CString path = dz::common::CurrentLogFilePath();
    dz::platform::RemoveFile(path);
}

// Only a regular file counts; a directory or device under the log name does not.
bool CMNEventLogUtility::DoesCurrentSystemEventLogExist() {
    const CString path = dz::common::CurrentLogFilePath();
    dz::platform::PathStatus st;
    return dz::platform::StatPath(path, &st) == 0 && st.isRegular;
}

// Loads up to kLogFileCount log files, from the current number downward, wrapping from 1 to the
// highest: with 5 files and current number 2 the order is 2, 1, 5, 4, 3. Files that cannot be
// loaded are skipped, and the total of listed events across the loaded logs is returned.
int CMNEventLogUtility::GetSystemEventLogList(CObList& logs) {
    logs.DeleteAll();
    const CString dir = dz::common::SystemLogDirectory();
    int n = dz::common::CurrentLogNumber();
    int total = 0;
    for (int i = 0; i < dz::common::kLogFileCount; ++i) {
        const CString path = dz::common::LogFilePath(dir, n);
        {
            // The mutex is held for one file at a time, so an append can run between two loads.
            std::lock_guard<std::mutex> guard(s_criticalSystemLogAccess);
            CMNEventLog* log = nullptr;
            if (LoadEventLogFile(path, &log)) {
                // Counting also sets each log's run start time before it is listed.
                total += log->CountListedEvents();
                logs.AddTail(log);
            }
        }
        n = n == 1 ? dz::common::kLogFileCount : n - 1;
    }
    return total;
}
