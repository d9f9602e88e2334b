// Reads an event record list from arbitrary bytes in memory, with and
// without a capacity, and checks what was read against the bytes; then
// writes the list back (plainly and by appending to a stored prefix) and
// reads it again: what was read survives the round trip byte for byte.
//
// Input: a mode byte (bit 0: read with a capacity; bit 1: write back with
// one), a 16-bit capacity selector, then the file's bytes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dorovodoz/common/eventlog.h"
#include "fuzz_support.h"

namespace {

using dz::fuzz::Require;

constexpr long kRecordSize = 8;

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// The 8 stored bytes of each object of the log, in order.
std::vector<uint8_t> Records(const CMNEventLog& log) {
    std::vector<uint8_t> out;
    for (POSITION pos = log.GetHeadPosition(); pos;) {
        CObject* o = log.GetNext(pos);
        uint8_t rec[kRecordSize];
        if (o->IsKindOf(RUNTIME_CLASS(CMNEventEntry))) {
            auto* e = static_cast<CMNEventEntry*>(o);
            uint32_t code = e->GetCode(), stamp = e->GetStamp();
            for (int i = 0; i < 4; ++i) {
                rec[i] = static_cast<uint8_t>(code >> (8 * i));
                rec[4 + i] = static_cast<uint8_t>(stamp >> (8 * i));
            }
        } else {
            Require(o->IsKindOf(RUNTIME_CLASS(CMNEventValueEntry)), "only entries in a log");
            static_cast<CMNEventValueEntry*>(o)->GetBytes(rec);
        }
        out.insert(out.end(), rec, rec + kRecordSize);
    }
    return out;
}

// Every event with a value type is followed by its value, and every value
// follows such an event.
void CheckPairs(const CMNEventLog& log) {
    bool wantValue = false;
    for (POSITION pos = log.GetHeadPosition(); pos;) {
        CObject* o = log.GetNext(pos);
        bool isValue = o->IsKindOf(RUNTIME_CLASS(CMNEventValueEntry));
        Require(isValue == wantValue, "values follow exactly the events that have one");
        wantValue = !isValue && static_cast<CMNEventEntry*>(o)->GetValueType() != 0;
    }
    Require(!wantValue, "no event lacks its value");
}

std::vector<uint8_t> Written(CMNEventLog& log, bool append, long capacity, const std::vector<uint8_t>& start) {
    CMemFile file(start.empty() ? nullptr : start.data(), static_cast<unsigned>(start.size()));
    Require(log.WriteRecords(file, append, capacity) == 0, "a list read is written back");
    return file.GetData();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dz::fuzz::ByteReader in(data, size);
    const uint8_t mode = in.U8();
    const uint16_t selector = in.U16();
    const std::vector<uint8_t> bytes = in.Rest();
    const long readCapacity = (mode & 1) ? static_cast<long>(selector % 4096) : -1;

    CMemFile file(bytes.empty() ? nullptr : bytes.data(), static_cast<unsigned>(bytes.size()));
    CMNEventLog log;
    const int rc = log.ReadRecords(file, readCapacity);
    Require(rc == 0 || rc == -200, "read result is 0 or -200");
    CheckPairs(log);
    const std::vector<uint8_t> records = Records(log);
    const long count = static_cast<long>(records.size()) / kRecordSize;

    // What was read is what the bytes hold, record for record.
    Require(bytes.size() >= 4 + records.size() || records.empty(), "no record beyond the bytes");
    if (!records.empty()) Require(std::memcmp(records.data(), bytes.data() + 4, records.size()) == 0, "records");
    if (rc == 0) {
        Require(static_cast<long>(static_cast<int32_t>(Le32(bytes.data()))) == count, "count as stored");
        unsigned long long end = 4 + static_cast<unsigned long long>(count) * kRecordSize;
        if (readCapacity >= 0) {
            Require(count <= readCapacity, "no more records than the capacity");
            end = 4 + static_cast<unsigned long long>(readCapacity) * kRecordSize;
        }
        Require(file.GetPosition() == end, "position after the list");
    }

    // Written back, the list is the same bytes (plus zero padding with a
    // capacity) and its stored size says so.
    const long writeCapacity = (mode & 2) ? count + selector % 16 : -1;
    std::vector<uint8_t> plain = Written(log, false, writeCapacity, {});
    Require(static_cast<long>(plain.size()) == log.GetStoredSize(writeCapacity), "stored size");
    Require(Le32(plain.data()) == static_cast<uint32_t>(count), "count written");
    Require(std::equal(records.begin(), records.end(), plain.begin() + 4), "records written");
    for (size_t i = 4 + records.size(); i < plain.size(); ++i) Require(plain[i] == 0, "padding is zero");
    if (rc == 0 && writeCapacity < 0)
        Require(plain == std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4 + records.size()), "same bytes");

    // Read again: the same records.
    CMemFile again(plain.data(), static_cast<unsigned>(plain.size()));
    CMNEventLog reread;
    Require(reread.ReadRecords(again, writeCapacity) == 0, "a written list reads back");
    Require(Records(reread) == records, "records survive the round trip");
    Require(again.GetPosition() == plain.size(), "position after the written list");

    // Appending to a stored prefix of the list gives the same file.
    CMNEventLog prefix;
    long keep = count * (mode >> 2) / 64;
    for (POSITION pos = log.GetHeadPosition(); pos && keep > 0; --keep) {
        CObject* o = log.GetNext(pos);
        if (o->IsKindOf(RUNTIME_CLASS(CMNEventEntry)))
            prefix.AddTail(new CMNEventEntry(*static_cast<CMNEventEntry*>(o)));
        else
            prefix.AddTail(new CMNEventValueEntry(*static_cast<CMNEventValueEntry*>(o)));
    }
    std::vector<uint8_t> stored = Written(prefix, false, -1, {});
    if (writeCapacity < 0) Require(Written(log, true, -1, stored) == plain, "append completes the stored list");
    // A stored list longer than the log is not cut short.
    if (prefix.GetCount() > 0) {
        CMNEventLog empty;
        CMemFile longer(stored.data(), static_cast<unsigned>(stored.size()));
        Require(empty.WriteRecords(longer, true, -1) == -200 && longer.GetData() == stored, "stored records kept");
    }

    // A copy holds the same records; counting needs no more than the events.
    CMNEventLog copy(log);
    Require(Records(copy) == records, "a copy holds the same records");
    Require(copy.CountListedEvents() <= count, "events counted at most once");
    return 0;
}
