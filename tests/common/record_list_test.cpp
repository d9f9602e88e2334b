/*
 * Exercises event entries and the list that stores them. A CMNEventEntry packs device, event id,
 * value type and two small fields into one 32-bit code, next to a 32-bit stamp. A
 * CMNEventValueEntry holds eight bytes read through typed views. CMNEventLog pairs entries with
 * values through AddEntry. It stores the list as a little-endian 32-bit object count, then one
 * 8-byte record per object, optionally padded to a fixed capacity, so three objects take 4 + 3 × 8
 * = 28 bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dorovodoz/common/eventlog.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Appends v lowest byte first, the byte order the stored count and records use.
void Put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Writes count exactly as given, so tests can make it disagree with the records that follow and
// mimic damage.
Bytes List(std::int32_t count, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& records) {
    Bytes b;
    Put32(b, static_cast<std::uint32_t>(count));
    for (const auto& r : records) {
        Put32(b, r.first);
        Put32(b, r.second);
    }
    return b;
}

// Sets only device, id and value type and leaves the two low fields zero. As the AddEntry tests
// show, type 0 takes no value entry and type 5 needs one.
std::uint32_t Code(unsigned device, unsigned id, unsigned type) { return CMNEventEntry::MakeCode(device, id, type); }

// The tests hand the returned object to a log and never delete it themselves.
CMNEventValueEntry* DoubleValue(double d) {
    auto* v = new CMNEventValueEntry;
    v->SetDouble(d);
    return v;
}

// Low 32 bits of the double's bit pattern. A stored value record holds these first and Hi second,
// as SampleRecords shows for 2.5.
std::uint32_t Lo(double d) {
    std::uint64_t u;
    std::memcpy(&u, &d, 8);
    return static_cast<std::uint32_t>(u);
}
std::uint32_t Hi(double d) {
    std::uint64_t u;
    std::memcpy(&u, &d, 8);
    return static_cast<std::uint32_t>(u >> 32);
}

// Three records: a plain event, an event of type 5 with its value.
void FillSample(CMNEventLog& log) {
    ASSERT_NE(log.AddEntry(new CMNEventEntry(Code(1, 10, 0), 111), nullptr), nullptr);
    ASSERT_NE(log.AddEntry(new CMNEventEntry(Code(2, 20, 5), 222), DoubleValue(2.5)), nullptr);
}

// The count of 3 includes the value object, so the list is 4 + 3 × 8 = 28 bytes.
Bytes SampleRecords() { return List(3, {{Code(1, 10, 0), 111}, {Code(2, 20, 5), 222}, {Lo(2.5), Hi(2.5)}}); }

Bytes Data(const CMemFile& f) { return Bytes(f.GetData().begin(), f.GetData().end()); }

// Classes and contents of a log, one line per object.
std::string Describe(const CMNEventLog& log) {
    // An entry shows as E<id>/<type>@<stamp> and a value as V with its double, so one string
    // compares order, classes and contents together.
    std::string s;
    for (POSITION pos = log.GetHeadPosition(); pos;) {
        CObject* o = log.GetNext(pos);
        if (o->IsKindOf(RUNTIME_CLASS(CMNEventEntry))) {
            auto* e = static_cast<CMNEventEntry*>(o);
            s += "E" + std::to_string(e->GetEventID()) + "/" + std::to_string(e->GetValueType()) + "@" +
                 std::to_string(e->GetStamp()) + " ";
        } else if (o->IsKindOf(RUNTIME_CLASS(CMNEventValueEntry))) {
            s += "V" + std::to_string(static_cast<CMNEventValueEntry*>(o)->GetDouble()) + " ";
        } else {
            s += "? ";
        }
    }
    return s;
}

// An unrelated CObject class, used to check that storing and copying skip objects that are neither
// kind of entry.
class Foreign : public CObject {
    DECLARE_DYNAMIC(Foreign)
};
IMPLEMENT_DYNAMIC(Foreign, CObject)

// A memory file whose n-th Write call fails, as a full disk or a killed
// writer would leave it.
class FailingMemFile : public CMemFile {
public:
    // The file starts as a copy of b and the write counter starts at zero, so failAt 1 fails the
    // first Write made after construction.
    FailingMemFile(const Bytes& b, int failAt)
        : CMemFile(b.data(), static_cast<unsigned>(b.size())), m_failAt(failAt) {}
    // Throws before writing, so the failing call adds no bytes and earlier writes stay in place.
    void Write(const void* buf, unsigned n) override {
        if (++m_writes == m_failAt) throw CFileException(CFileException::diskFull, 28);
        CMemFile::Write(buf, n);
    }

private:
    int m_failAt;
    int m_writes = 0;
};

}  // namespace

TEST(EventEntry, CodeFields) {
    // Value type takes 6 bits from bit 26, event id 14 bits from bit 12, device 6 bits from bit 6,
    // the flag pair 2 bits from bit 4, and the low field the bottom 4 bits.
    std::uint32_t code = CMNEventEntry::MakeCode(5, 16383, 33, 3, 0xA);
    EXPECT_EQ(code, (33u << 26) | (16383u << 12) | (5u << 6) | (3u << 4) | 0xAu);
    CMNEventEntry e(code, 7);
    EXPECT_EQ(e.GetDevice(), 5u);
    EXPECT_EQ(e.GetEventID(), 16383u);
    EXPECT_EQ(e.GetValueType(), 33u);
    EXPECT_EQ(e.GetFlagPair(), 3u);
    EXPECT_EQ(e.GetLowField(), 0xAu);
    // Flag pair 3 reads as set, while 2 does not.
    EXPECT_TRUE(e.IsFlagPairSet());
    e.SetFlagPair(2);
    EXPECT_FALSE(e.IsFlagPairSet());
    // 0x4001 is 16385, and only its low 14 bits, value 1, are kept.
    e.SetEventID(0x4001);  // cut to 14 bits
    EXPECT_EQ(e.GetEventID(), 1u);
    EXPECT_EQ(e.GetDevice(), 5u);
    CMNEventEntry copy(e);
    EXPECT_EQ(copy.GetCode(), e.GetCode());
    EXPECT_EQ(copy.GetStamp(), 7u);
}

TEST(EventValueEntry, TypedViewsAreLittleEndian) {
    CMNEventValueEntry v;
    unsigned char b[8];
    v.SetShort(-2);
    v.GetBytes(b);
    // Setters fill the bytes from the start, lowest byte first, so -2 as a 16-bit value is FE FF.
    EXPECT_EQ(Bytes(b, b + 8), (Bytes{0xFE, 0xFF, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(v.GetShort(), -2);
    v.SetULong(0x01020304u);
    v.GetBytes(b);
    EXPECT_EQ(Bytes(b, b + 8), (Bytes{4, 3, 2, 1, 0, 0, 0, 0}));
    // Text longer than eight bytes keeps only its first eight.
    v.SetText8("ABCDEFGHIJ");
    v.GetBytes(b);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 8), "ABCDEFGH");
    v.SetFloat(1.0f);
    v.GetBytes(b);
    // 1.0f in IEEE single precision is 0x3F800000, stored low byte first.
    EXPECT_EQ(Bytes(b, b + 8), (Bytes{0, 0, 0x80, 0x3F, 0, 0, 0, 0}));
    v.SetDate(45000.25);
    EXPECT_EQ(v.GetDate(), 45000.25);
}

TEST(EventLog, AddEntryRefusesMismatchedPairs) {
    CMNEventLog log;
    CMNEventEntry plain(Code(1, 3, 0)), valued(Code(1, 3, 5));
    CMNEventValueEntry value;
    // A plain entry with a value, a type-5 entry without one, and a null entry are each refused
    // with a null position, and the list stays empty.
    EXPECT_EQ(log.AddEntry(&plain, &value), nullptr);
    EXPECT_EQ(log.AddEntry(&valued, nullptr), nullptr);
    EXPECT_EQ(log.AddEntry(nullptr, nullptr), nullptr);
    EXPECT_TRUE(log.IsEmpty());

    auto* e = new CMNEventEntry(Code(0, 1, 7));
    auto* v = DoubleValue(44000.5);
    // For a pair, the returned position is that of the value entry, the last one added, and the
    // list grows by two.
    POSITION pos = log.AddEntry(e, v);
    EXPECT_EQ(log.GetAt(pos), v);
    EXPECT_EQ(log.GetCount(), 2);
    // An id-1 event of type 7 with its value sets the run start time to that value, here 44000.5.
    EXPECT_EQ(log.GetRunStartTime(), 44000.5);
    EXPECT_EQ(log.GetRunStartStatus(), 0);
}

TEST(EventLog, WritesAndReadsTheRecordList) {
    CMNEventLog log;
    FillSample(log);
    CMemFile f;
    // Capacity -1 means no padding. GetStoredSize reports the same 28 bytes without writing.
    EXPECT_EQ(log.WriteRecords(f, false, -1), 0);
    EXPECT_EQ(Data(f), SampleRecords());
    EXPECT_EQ(log.GetStoredSize(-1), 28);

    f.SeekToBegin();
    CMNEventLog back;
    // ReadRecords empties the list first, so this placeholder must not show in the result.
    back.AddTail(new CMNEventEntry);  // replaced by the read
    EXPECT_EQ(back.ReadRecords(f, -1), 0);
    EXPECT_EQ(Describe(back), "E10/0@111 E20/5@222 V2.500000 ");
    // Reading stops right after the last record.
    EXPECT_EQ(f.GetPosition(), 28u);
}

TEST(EventLog, CapacityPadsAndReadingPassesThePadding) {
    CMNEventLog log;
    FillSample(log);
    CMemFile f;
    // Capacity 10 reserves 4 + 10 × 8 = 84 bytes, and the 56 bytes after the three records are
    // zeros.
    EXPECT_EQ(log.WriteRecords(f, false, 10), 0);
    Bytes want = SampleRecords();
    want.resize(84, 0);
    EXPECT_EQ(Data(f), want);
    EXPECT_EQ(log.GetStoredSize(10), 84);

    // Bytes after the reserved area check that reading skips exactly the padding and no more.
    f.Write("TAIL", 4);
    f.SeekToBegin();
    CMNEventLog back;
    EXPECT_EQ(back.ReadRecords(f, 10), 0);
    EXPECT_EQ(f.GetPosition(), 84u);
    char tail[4];
    EXPECT_EQ(f.Read(tail, 4), 4u);
    EXPECT_EQ(std::string(tail, 4), "TAIL");
    EXPECT_EQ(Describe(back), "E10/0@111 E20/5@222 V2.500000 ");

    // A list longer than its capacity is neither written nor read.
    CMemFile g;
    // Three objects do not fit a capacity of two, so nothing is written. Reading the same file
    // with capacity 2 is refused as well.
    EXPECT_EQ(log.WriteRecords(g, false, 2), -200);
    EXPECT_EQ(g.GetLength(), 0u);
    f.SeekToBegin();
    EXPECT_EQ(back.ReadRecords(f, 2), -200);
    // A capacity above kMaxRecords has no stored size.
    EXPECT_EQ(log.GetStoredSize(CMNEventLog::kMaxRecords + 1), -1);
}

TEST(EventLog, DamagedListsAreRefused) {
    const std::uint32_t plain = Code(1, 4, 0), valued = Code(1, 4, 5);
    struct Case {
        const char* what;
        Bytes bytes;
        long capacity;
        const char* kept;
    } cases[] = {
        {"no count", Bytes{1, 0}, -1, ""},
        {"more promised than held", List(3, {{plain, 1}, {plain, 2}}), -1, "E4/0@1 E4/0@2 "},
        {"half a record",
         [plain] {
             // Count 1 followed only by the 4-byte code of a record, with no stamp.
             Bytes b = List(1, {});
             Put32(b, plain);
             return b;
         }(),
         -1, ""},
        {"negative count", List(-1, {{plain, 1}}), -1, ""},
        {"count above capacity", List(3, {{plain, 1}, {plain, 2}, {plain, 3}}), 2, ""},
        {"count splits a pair", List(1, {{valued, 1}, {0, 0}}), -1, ""},
        {"value record missing", List(2, {{plain, 1}, {valued, 2}}), -1, "E4/0@1 "},
    };
    // Every case must return -200. Records read before the damage stay in the list. A refused
    // count, or an entry whose value lies beyond the count, adds nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CMemFile f(c.bytes.data(), static_cast<unsigned>(c.bytes.size()));
        CMNEventLog log;
        EXPECT_EQ(log.ReadRecords(f, c.capacity), -200);
        EXPECT_EQ(Describe(log), c.kept);
    }
    CMNEventLog log;
    // A null file is refused for both reading and writing.
    EXPECT_EQ(log.ReadRecords(nullptr, -1), -200);
    EXPECT_EQ(log.WriteRecords(nullptr, false, -1), -200);
}

TEST(EventLog, AppendWritesOnlyTheNewRecordsThenTheCount) {
    CMNEventLog log;
    ASSERT_NE(log.AddEntry(new CMNEventEntry(Code(1, 10, 0), 111), nullptr), nullptr);
    CMemFile f;
    // Append on an empty file writes the whole list with its count and leaves the position at its
    // end, byte 12.
    ASSERT_EQ(log.WriteRecords(f, true, -1), 0);  // empty file: everything
    EXPECT_EQ(Data(f), List(1, {{Code(1, 10, 0), 111}}));
    EXPECT_EQ(f.GetPosition(), 12u);

    // Stored records are taken as they are: change the first one in memory
    // and only the new ones appear.
    static_cast<CMNEventEntry*>(log.GetHead())->SetStamp(999);
    ASSERT_NE(log.AddEntry(new CMNEventEntry(Code(2, 20, 5), 222), DoubleValue(2.5)), nullptr);
    f.SeekToBegin();
    // The stored count 1 makes the append write only the two new records after the stored one and
    // then set the count to 3. The stamp changed to 999 is not rewritten, so the file still holds
    // 111.
    ASSERT_EQ(log.WriteRecords(f, true, -1), 0);
    EXPECT_EQ(Data(f), SampleRecords());
    EXPECT_EQ(f.GetPosition(), 28u);

    // A stored list longer than the log is not cut down.
    CMNEventLog shorter;
    ASSERT_NE(shorter.AddEntry(new CMNEventEntry(Code(1, 10, 0), 111), nullptr), nullptr);
    f.SeekToBegin();
    // The file holds three objects but this log has one, so the append is refused and the file is
    // unchanged.
    EXPECT_EQ(shorter.WriteRecords(f, true, -1), -200);
    EXPECT_EQ(Data(f), SampleRecords());

    // A count that promises records the file does not have.
    Bytes broken = List(2, {{Code(1, 10, 0), 1}});
    CMemFile b(broken.data(), static_cast<unsigned>(broken.size()));
    // Count 2 over a single record: the append is refused and the file is untouched.
    EXPECT_EQ(log.WriteRecords(b, true, -1), -200);
    EXPECT_EQ(Data(b), broken);
}

TEST(EventLog, AppendInsideACapacityKeepsWhatFollows) {
    CMNEventLog log;
    ASSERT_NE(log.AddEntry(new CMNEventEntry(Code(1, 10, 0), 111), nullptr), nullptr);
    CMemFile f;
    // Capacity 4 reserves 4 + 4 × 8 = 36 bytes, and NEXT is written right after them.
    ASSERT_EQ(log.WriteRecords(f, false, 4), 0);
    f.Write("NEXT", 4);
    ASSERT_NE(log.AddEntry(new CMNEventEntry(Code(2, 20, 5), 222), DoubleValue(2.5)), nullptr);
    f.SeekToBegin();
    // The new records go inside the reserved area, and the position ends at its end, 36, so NEXT
    // survives.
    ASSERT_EQ(log.WriteRecords(f, true, 4), 0);
    EXPECT_EQ(f.GetPosition(), 36u);
    Bytes want = SampleRecords();
    want.resize(36, 0);
    want.insert(want.end(), {'N', 'E', 'X', 'T'});
    EXPECT_EQ(Data(f), want);
}

TEST(EventLog, AnInterruptedAppendLeavesTheOldListReadable) {
    CMNEventLog before;
    ASSERT_NE(before.AddEntry(new CMNEventEntry(Code(1, 10, 0), 111), nullptr), nullptr);
    CMemFile seed;
    ASSERT_EQ(before.WriteRecords(seed, false, -1), 0);
    const Bytes stored = Data(seed);

    // Failing the first Write loses the new records, and failing the second loses the count.
    // Either way the stored count still says 1, so the file reads back as the old one-entry list.
    for (int failAt = 1; failAt <= 2; ++failAt) {
        SCOPED_TRACE(failAt);
        // A copy of before, so each pass starts from the same stored entry and adds the same pair.
        CMNEventLog log(before);
        ASSERT_NE(log.AddEntry(new CMNEventEntry(Code(2, 20, 5), 222), DoubleValue(2.5)), nullptr);
        FailingMemFile f(stored, failAt);
        EXPECT_EQ(log.WriteRecords(f, true, -1), -200);
        f.SeekToBegin();
        CMNEventLog back;
        EXPECT_EQ(back.ReadRecords(f, -1), 0);
        EXPECT_EQ(Describe(back), "E10/0@111 ");
    }
}

TEST(EventLog, CountingRulesAndRunStart) {
    CMNEventLog log;
    ASSERT_NE(log.AddEntry(new CMNEventEntry(Code(0, 1, 0)), nullptr), nullptr);
    ASSERT_NE(log.AddEntry(new CMNEventEntry(Code(0, 70, 0)), nullptr), nullptr);
    ASSERT_NE(log.AddEntry(new CMNEventEntry(Code(0, 16383, 33)), new CMNEventValueEntry), nullptr);
    ASSERT_NE(log.AddEntry(new CMNEventEntry(Code(0, 5, 0)), nullptr), nullptr);
    // Of these four events only two are counted. No dated run-started event has been seen yet, so
    // the run start stays 0.
    EXPECT_EQ(log.CountListedEvents(), 2);
    EXPECT_EQ(log.GetRunStartTime(), 0.0);

    // The first dated "run started" sets the run start; later ones do not.
    ASSERT_NE(log.AddEntry(new CMNEventEntry(Code(0, 1, 7)), DoubleValue(45000.5)), nullptr);
    ASSERT_NE(log.AddEntry(new CMNEventEntry(Code(0, 1, 7)), DoubleValue(46000.5)), nullptr);
    EXPECT_EQ(log.GetRunStartTime(), 46000.5);  // AddEntry takes each
    EXPECT_EQ(log.CountListedEvents(), 4);
    // CountListedEvents resets the run start from the first dated run-started event, 45000.5, and
    // counts both new events: 2 + 2 = 4.
    EXPECT_EQ(log.GetRunStartTime(), 45000.5);
    EXPECT_EQ(log.GetRunStartStatus(), 0);

    // A value-typed event not followed by a value entry consumes nothing.
    CMNEventLog odd;
    // A type-5 entry with no value after it still counts as one event and does not take the next
    // entry as its value.
    odd.AddTail(new CMNEventEntry(Code(0, 9, 5)));
    odd.AddTail(new CMNEventEntry(Code(0, 9, 0)));
    EXPECT_EQ(odd.CountListedEvents(), 2);
}

TEST(EventLog, CopiesTakeEntriesOnly) {
    CMNEventLog log;
    FillSample(log);
    log.AddTail(new Foreign);
    // The run start time is set directly, and the copy below must carry it.
    log.SetRunStartTime(123.0);
    EXPECT_EQ(log.GetStoredSize(-1), 28);  // the foreign object is not stored
    CMemFile f;
    ASSERT_EQ(log.WriteRecords(f, false, -1), 0);
    EXPECT_EQ(Data(f), SampleRecords());

    CMNEventLog copy;
    copy.AddTail(new CMNEventEntry);
    // Assignment drops the placeholder and copies each entry as a new object, leaving out Foreign,
    // so the copy has three objects at other addresses.
    copy = log;
    EXPECT_EQ(Describe(copy), "E10/0@111 E20/5@222 V2.500000 ");
    EXPECT_EQ(copy.GetRunStartTime(), 123.0);
    EXPECT_NE(copy.GetHead(), log.GetHead());
    // Self-assignment must keep the three entries in place.
    copy = copy;
    EXPECT_EQ(copy.GetCount(), 3);
    EXPECT_TRUE(copy.IsKindOf(RUNTIME_CLASS(CObList)));
}
