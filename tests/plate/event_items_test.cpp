// Event record items: "EvVR" (its own capacity) and "EvFX" (32768 records).
#include <gtest/gtest.h>

#include <string>

#include "dorovodoz/common/eventlog.h"
#include "item_bytes.h"

namespace dz::test {
namespace {

// Every "EvFX" item has this capacity, and its length is 8 + 8 × 32768 = 262152: four bytes of
// capacity, four of count, then eight bytes per record slot.
constexpr uint32_t kFixed = EventRecordItem::kFixedCapacity;

// Every event in these tests is built with 3 as the first argument to MakeCode; only the id and
// the value type change between events.
uint32_t Code(unsigned id, unsigned valueType) { return CMNEventEntry::MakeCode(3, id, valueType); }

// A plain event, then an event with an 8-byte value: three records.
void FillLog(CMNEventLog& log) {
    // A null value entry adds a plain event, which takes one record. ASSERT_NE in a void helper
    // only ends FillLog; the calling test keeps running.
    ASSERT_NE(log.AddEntry(new CMNEventEntry(Code(10, 0), 0x11111111), nullptr), nullptr);
    // An event with value type 3 is paired with this value entry. The value takes a record of its
    // own, so the log holds three records in all.
    auto* value = new CMNEventValueEntry;
    value->SetLong(-2);
    ASSERT_NE(log.AddEntry(new CMNEventEntry(Code(20, 3), 0x22222222), value), nullptr);
}

// The records FillLog makes, in list form.
PlateBytes& AppendRecords(PlateBytes& b) {
    // Each record is two little-endian words, the code and then the stamp. The item's length and
    // capacity are written with U32 instead.
    b.LE32(Code(10, 0)).LE32(0x11111111);
    b.LE32(Code(20, 3)).LE32(0x22222222);
    // The value record: SetLong(-2) is stored as the word 0xFFFFFFFE followed by a zero word.
    return b.LE32(0xFFFFFFFE).LE32(0);
}

// Classes and contents of a log, one word per object.
std::string Describe(CMNEventLog& log) {
    // Events show as "E<code>/<stamp>" and value entries as "V<long>". Objects of any other class
    // add nothing, so two logs compare equal only in these parts.
    std::string s;
    for (POSITION pos = log.GetHeadPosition(); pos;) {
        CObject* o = log.GetNext(pos);
        if (o->IsKindOf(RUNTIME_CLASS(CMNEventEntry))) {
            auto* e = static_cast<CMNEventEntry*>(o);
            s += "E" + std::to_string(e->GetCode()) + "/" + std::to_string(e->GetStamp()) + " ";
        } else if (o->IsKindOf(RUNTIME_CLASS(CMNEventValueEntry))) {
            s += "V" + std::to_string(static_cast<CMNEventValueEntry*>(o)->GetLong()) + " ";
        }
    }
    return s;
}

// ------------------------------------------------------------ new items

TEST(EventRecordItem, NewFixedListWritesItsWholeCapacity) {
    // A default-constructed item is an "EvFX" list at full capacity.
    EventRecordItem item;
    EXPECT_TRUE(item.HasTag("EvFX"));
    EXPECT_EQ(item.GetCapacity(), kFixed);
    EXPECT_EQ(item.GetLength(), 262152u);
    PlateBytes expected;
    // The count is written little-endian after the big-endian capacity. Every unused slot is
    // written as eight zero bytes.
    expected.Tag("EvFX").U32(262152).U32(32768).LE32(0).Fill(8 * 32768);
    EXPECT_EQ(WrittenBytes(item), expected.Bytes());

    // Whatever capacity is asked for, "EvFX" has 32768.
    EXPECT_EQ(EventRecordItem("EvFX", 5).GetCapacity(), kFixed);
}

// The length is 8 + 8 × capacity: 8 for capacity 0 (no slots) and 24 for capacity 2 (two slots).
TEST(EventRecordItem, NewVariableListWritesItsCapacity) {
    const struct {
        uint32_t capacity;
        ByteVector bytes;
    } cases[] = {
        {0, PlateBytes().Tag("EvVR").U32(8).U32(0).LE32(0).Bytes()},
        {2, PlateBytes().Tag("EvVR").U32(24).U32(2).LE32(0).Fill(16).Bytes()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        EventRecordItem item("EvVR", c.capacity);
        EXPECT_EQ(item.GetCapacity(), c.capacity);
        EXPECT_EQ(item.GetLength(), 8 + 8 * c.capacity);
        EXPECT_EQ(WrittenBytes(item), c.bytes);
    }
}

TEST(EventRecordItem, CapacityIsLimitedToTheLargestList) {
    // A capacity of 0xFFFFFFFF is cut down to kMaxRecords, and the length follows the reduced
    // capacity.
    EventRecordItem item("EvVR", 0xFFFFFFFF);
    EXPECT_EQ(item.GetCapacity(), static_cast<uint32_t>(CMNEventLog::kMaxRecords));
    EXPECT_EQ(item.GetLength(), 8 + 8 * static_cast<uint32_t>(CMNEventLog::kMaxRecords));
}

// ------------------------------------------------------------ round trips

TEST(EventRecordItem, RecordsAreWrittenAndReadBack) {
    const struct {
        const char* tag;
        uint32_t capacity;
    } cases[] = {{"EvVR", 3}, {"EvVR", 5}, {"EvFX", kFixed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " " + std::to_string(c.capacity));
        EventRecordItem item(c.tag, c.capacity);
        FillLog(item.GetLog());
        PlateBytes expected;
        expected.Tag(c.tag).U32(8 + 8 * c.capacity).U32(c.capacity).LE32(3);
        // FillLog uses three slots, so capacity − 3 slots are written as zeros. For "EvFX" that is
        // 32765 empty slots.
        AppendRecords(expected).Fill(8 * (c.capacity - 3));
        ASSERT_EQ(WrittenBytes(item), expected.Bytes());

        // The reader is built with capacity 0 and must take its capacity from the stored bytes.
        // The end position shows that the read used the whole item and nothing beyond it.
        EventRecordItem back(c.tag, 0);
        uint64_t end = 0;
        ASSERT_EQ(ReadItemBytes(back, expected.Bytes(), &end), QDX_OK);
        EXPECT_EQ(end, expected.Size());
        EXPECT_EQ(back.GetCapacity(), c.capacity);
        EXPECT_EQ(back.GetLength(), item.GetLength());
        EXPECT_EQ(Describe(back.GetLog()), Describe(item.GetLog()));
        EXPECT_EQ(WrittenBytes(back), expected.Bytes());
    }
}

TEST(EventRecordItem, AnItemWithoutDataStaysWithoutData) {
    for (const char* tag : {"EvVR", "EvFX"}) {
        SCOPED_TRACE(tag);
        // The item has L = 0 and no capacity or count. It is written back exactly like that, with
        // no header fields added.
        const ByteVector bytes = PlateBytes().Tag(tag).U32(0).Bytes();
        EventRecordItem item(tag);
        ASSERT_EQ(ReadItemBytes(item, bytes), QDX_OK);
        EXPECT_EQ(WrittenBytes(item), bytes);
    }
}

TEST(EventRecordItem, TheFixedListsLeadingNumberIsWrittenAs32768) {
    PlateBytes stored;
    // The stored capacity of 7 is ignored on reading. On writing, an "EvFX" item always states
    // 32768.
    stored.Tag("EvFX").U32(262152).U32(7).LE32(0).Fill(8 * kFixed);
    EventRecordItem item;
    ASSERT_EQ(ReadItemBytes(item, stored.Bytes()), QDX_OK);
    EXPECT_EQ(item.GetCapacity(), kFixed);
    PlateBytes written;
    written.Tag("EvFX").U32(262152).U32(32768).LE32(0).Fill(8 * kFixed);
    EXPECT_EQ(WrittenBytes(item), written.Bytes());
}

// ------------------------------------------------------------ corrupt data

TEST(EventRecordItem, ListsTheItemCannotHoldAreRefused) {
    struct Case {
        const char* name;
        const char* tag;
        ByteVector bytes;
        int status;
    };
    PlateBytes records;
    AppendRecords(records);
    // A BAD_ITEM result means the item's own numbers disagree: the capacity against L, or the
    // count against the capacity or zero. A READ_FAILED result means L is consistent but the file
    // ends first, as in the million-record case.
    const Case cases[] = {
        {"capacity 0x7FFFFFFF in a few bytes", "EvVR", ItemImage("EvVR", PlateBytes().U32(0x7FFFFFFF).LE32(0).Bytes()),
         QDX_BAD_ITEM},
        {"capacity 0x7FFFFFFF, L to match, small file", "EvVR",
         ItemImage("EvVR", 0xFFFFFFF8, PlateBytes().U32(0x7FFFFFFF).LE32(0).Bytes()), QDX_READ_FAILED},
        {"capacity above the largest list", "EvVR",
         ItemImage("EvVR", PlateBytes().U32(static_cast<uint32_t>(CMNEventLog::kMaxRecords) + 1).LE32(0).Bytes()),
         QDX_BAD_ITEM},
        {"a million records, L to match, small file", "EvVR",
         ItemImage("EvVR", 8 + 8 * 1000000, PlateBytes().U32(1000000).LE32(0).Bytes()), QDX_READ_FAILED},
        {"capacity longer than L", "EvVR", ItemImage("EvVR", PlateBytes().U32(2).LE32(0).Fill(8).Bytes()),
         QDX_BAD_ITEM},
        {"no capacity", "EvVR", ItemImage("EvVR", {0, 0}), QDX_BAD_ITEM},
        {"count above the capacity", "EvVR", ItemImage("EvVR", PlateBytes().U32(1).LE32(2).Fill(8).Bytes()),
         QDX_BAD_ITEM},
        {"negative count", "EvVR", ItemImage("EvVR", PlateBytes().U32(1).LE32(0xFFFFFFFF).Fill(8).Bytes()),
         QDX_BAD_ITEM},
        {"value record cut off by the count", "EvVR",
         ItemImage("EvVR", PlateBytes().U32(2).LE32(1).LE32(Code(20, 3)).LE32(0).Fill(8).Bytes()), QDX_BAD_ITEM},
        {"fixed list in a short item", "EvFX", ItemImage("EvFX", PlateBytes().U32(kFixed).LE32(0).Bytes()),
         QDX_BAD_ITEM},
        {"fixed list running past the file", "EvFX",
         ItemImage("EvFX", 262152, PlateBytes().U32(kFixed).LE32(3).Append(records.Bytes()).Bytes()), QDX_READ_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each item starts with one entry and capacity 4. A refused read must leave both of these
        // unchanged.
        EventRecordItem item(c.tag, 4);
        ASSERT_NE(item.GetLog().AddEntry(new CMNEventEntry(Code(1, 0)), nullptr), nullptr);
        const std::string before = Describe(item.GetLog());
        const uint32_t capacity = item.GetCapacity();
        EXPECT_EQ(ReadItemBytes(item, c.bytes), c.status);
        // Nothing of a refused item is taken.
        EXPECT_EQ(Describe(item.GetLog()), before);
        EXPECT_EQ(item.GetCapacity(), capacity);
    }
    // Padding that is not zero and bytes after the list hold nothing: they
    // are passed over, and the item is the list alone afterwards.
    for (const ByteVector& bytes : {ItemImage("EvVR", PlateBytes().U32(1).LE32(0).Fill(8).U32(5).Bytes()),
                                    ItemImage("EvVR", PlateBytes().U32(2).LE32(0).Fill(15).U8(1).Bytes())}) {
        EventRecordItem item("EvVR", 4);
        EXPECT_EQ(ReadItemBytes(item, bytes), QDX_OK);
        EXPECT_TRUE(item.GetLog().IsEmpty());
        EXPECT_EQ(item.GetLength(), 8 + 8 * item.GetCapacity());
    }
}

TEST(EventRecordItem, DeclaredCapacitiesAllocateNothingTheFileDoesNotHold) {
    const uint32_t largest = static_cast<uint32_t>(CMNEventLog::kMaxRecords);
    // L, the capacity and the count all claim the largest list, but no record bytes follow. The
    // read must fail before it reserves room for the claimed records.
    const ByteVector claimed = ItemImage("EvVR", 8 + 8 * largest, PlateBytes().U32(largest).LE32(largest).Bytes());
    const ByteVector huge = ItemImage("EvVR", PlateBytes().U32(0x7FFFFFFF).LE32(0x7FFFFFFF).Bytes());
    // The reads run under a 256 MiB address limit. A nonzero code shows which read returned the
    // wrong status.
    int rc = RunWithAddressLimit(256u << 20, [&] {
        EventRecordItem a("EvVR", 0);
        if (ReadItemBytes(a, claimed) != QDX_READ_FAILED) return 1;
        EventRecordItem b("EvVR", 0);
        if (ReadItemBytes(b, huge) != QDX_BAD_ITEM) return 2;
        return 0;
    });
    EXPECT_EQ(rc, 0);
}

// ------------------------------------------------------------ writing

TEST(EventRecordItem, AListLongerThanItsCapacityIsNotWritten) {
    EventRecordItem item("EvVR", 2);
    FillLog(item.GetLog());  // three records
    CMemFile file;
    // Three records do not fit in two slots. The item is refused and no byte reaches the file.
    EXPECT_EQ(item.WriteData(&file), QDX_BAD_ITEM);
    EXPECT_EQ(file.GetLength(), 0u);

    EventRecordItem stale("EvVR", 2);
    // A length of 20 disagrees with 8 + 8 × 2 = 24, so the write is refused in the same way.
    stale.SetLength(20);
    EXPECT_EQ(stale.WriteData(&file), QDX_BAD_ITEM);
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_EQ(stale.WriteData(nullptr), QDX_NOT_OPEN);
}

// ------------------------------------------------------------ copy, release

TEST(EventRecordItem, CopyTakesTheRecordsOfTheSameTag) {
    EventRecordItem item("EvVR", 6);
    FillLog(item.GetLog());
    EventRecordItem copy("EvVR", 0);
    // Copying between items of the same tag takes the source's capacity of 6 along with its
    // records.
    ASSERT_EQ(copy.CopyFrom(item), QDX_OK);
    EXPECT_EQ(copy.GetCapacity(), 6u);
    EXPECT_EQ(copy.GetLength(), item.GetLength());
    EXPECT_EQ(Describe(copy.GetLog()), Describe(item.GetLog()));
    EXPECT_EQ(WrittenBytes(copy), WrittenBytes(item));

    EventRecordItem fixed;
    // Copying from an "EvVR" item into an "EvFX" item is refused. The target keeps its empty log
    // and its fixed capacity.
    EXPECT_EQ(fixed.CopyFrom(item), QDX_BAD_ITEM);
    EXPECT_EQ(fixed.GetLog().GetCount(), 0);
    EXPECT_EQ(fixed.GetCapacity(), kFixed);
}

TEST(EventRecordItem, ReleaseEmptiesTheListAndKeepsItsCapacity) {
    EventRecordItem item("EvVR", 4);
    FillLog(item.GetLog());
    // The records are freed but the slots stay: the length is still 8 + 8 × 4 = 40, and four zero
    // slots are written.
    item.ReleaseBuffer();
    EXPECT_EQ(item.GetLog().GetCount(), 0);
    EXPECT_EQ(item.GetLength(), 40u);
    EXPECT_EQ(WrittenBytes(item), PlateBytes().Tag("EvVR").U32(40).U32(4).LE32(0).Fill(32).Bytes());
}

}  // namespace
}  // namespace dz::test
