// Hash table behaviour and the built-in tag description table.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dorovodoz/output/hash_table.h"
#include "dorovodoz/platform/cstring.h"
#include "tag_descriptions.h"

namespace {

// Every key goes to one bucket: exercises chains inside a bucket.
int SameBucket(const char*, int) { return 7; }
// Indices just outside the bucket range.
int PastEnd(const char*, int bucketCount) { return bucketCount; }
int Negative(const char*, int) { return -1; }

// Counts its destructions, to observe what Clear deletes.
struct Tracked {
    explicit Tracked(int* counter) : m_counter(counter) {}
    ~Tracked() { ++*m_counter; }
    int* m_counter;
};

// A request is rounded up to the next count in the fixed list 1009, 5009, 10009, 20011, 50021,
// 100003, 200003, 500009. Anything up to 1009, negatives included, gives 1009, and anything above
// 500009 is capped there.
TEST(HashTable, BucketCountIsFirstListedPrimeNotBelowRequest) {
    const struct {
        int requested;
        int expected;
    } cases[] = {
        {INT_MIN, 1009},  {-5, 1009},       {0, 1009},        {1, 1009},        {1009, 1009},      {1010, 5009},
        {5009, 5009},     {5010, 10009},    {10009, 10009},   {10010, 20011},   {20012, 50021},    {50022, 100003},
        {100004, 200003}, {200004, 500009}, {500009, 500009}, {500010, 500009}, {INT_MAX, 500009},
    };
    for (const auto& c : cases) {
        CHashTable<int> table(c.requested, TagDescriptionHash);
        EXPECT_EQ(table.BucketCount(), c.expected) << "requested " << c.requested;
    }
    CHashTable<int> defaults;
    EXPECT_EQ(defaults.BucketCount(), 1009);
}

TEST(HashTable, HashTakesCharactersAsSignedBytes) {
    // Expected indices computed independently of the implementation.
    const struct {
        const char* key;
        int buckets;
        int expected;
    } cases[] = {
        {"DATA-1", 10009, 2836},
        {"DATA-1", 1009, 89},
        {"S/N%-1", 10009, 2747},
        {"Sd#P", 10009, 7132},
        {"DATA-100+n", 10009, 9490},
        {"zzzzzzzzzzzzzzzzzzzz", 10009, 8482},  // wraps around 32 bits
        {"\xE9", 10009, 23},                    // -23, negated; 233 if unsigned
        {"A\xFF", 10009, 259},                  // 4 * 65 - 1; 515 if unsigned
        {"\x80\x80", 10009, 640},               // -640, negated
        {"\x85\x97\x91\x92xyz", 1009, 516},
    };
    for (const auto& c : cases) EXPECT_EQ(TagDescriptionHash(c.key, c.buckets), c.expected) << c.key;
    // An empty or null key and a bucket count of 0 each give -1.
    EXPECT_EQ(TagDescriptionHash("", 10009), -1);
    EXPECT_EQ(TagDescriptionHash(nullptr, 10009), -1);
    EXPECT_EQ(TagDescriptionHash("DATA-1", 0), -1);
}

// This key hashes to exactly -2^31, whose negation stays negative.
const char kMinHashKey[] = "A\x02\x01\xFD\xFC\xFF\x04\xFF\x04\xFF\x04\xFF\x04\xFF\x04\xFF\x04";

// An index outside the bucket range makes Insert fail and Find return null, with the count left at
// 0. Such an index can come from the real hash at its negative edge case, from the PastEnd and
// Negative hashes, or from a table built without a hash function.
TEST(HashTable, OutOfRangeIndexMeansAbsent) {
    EXPECT_LT(TagDescriptionHash(kMinHashKey, 10009), 0);

    CString value("v");
    CHashTable<CString> table(10009, TagDescriptionHash);
    EXPECT_FALSE(table.Insert(kMinHashKey, &value));
    EXPECT_EQ(table.Find(kMinHashKey), nullptr);
    EXPECT_EQ(table.GetCount(), 0);

    for (CHashTable<CString>::HashFunction f : {PastEnd, Negative}) {
        CHashTable<CString> t(10, f);
        EXPECT_FALSE(t.Insert("key", &value));
        EXPECT_EQ(t.Find("key"), nullptr);
        EXPECT_EQ(t.GetCount(), 0);
    }
    CHashTable<CString> noHash(10);
    EXPECT_FALSE(noHash.Insert("key", &value));
    EXPECT_EQ(noHash.Find("key"), nullptr);
}

TEST(HashTable, InsertRefusesEmptyAndDuplicateKeys) {
    CString a("a"), b("b");
    CHashTable<CString> table(1009, TagDescriptionHash);
    EXPECT_FALSE(table.Insert("", &a));
    EXPECT_FALSE(table.Insert(nullptr, &a));
    EXPECT_TRUE(table.Insert("KEY", &a));
    EXPECT_FALSE(table.Insert("KEY", &b));  // first value kept
    EXPECT_TRUE(table.Insert("Key", &b));   // case matters
    EXPECT_EQ(table.GetCount(), 2);
    EXPECT_EQ(table.Find("KEY"), &a);
    EXPECT_EQ(table.Find("Key"), &b);
    EXPECT_EQ(table.Find("key"), nullptr);
    EXPECT_EQ(table.Find(""), nullptr);
    EXPECT_EQ(table.Find(nullptr), nullptr);
    // Lookups match whole keys byte for byte, so a prefix or an extra trailing space finds
    // nothing.
    EXPECT_EQ(table.Find("KEY "), nullptr);
    EXPECT_EQ(table.Find("KE"), nullptr);
}

// With every key hashed to bucket 7, the chain in that bucket must tell the keys apart by
// comparing strings; a duplicate in the chain is still refused.
TEST(HashTable, KeysSharingABucketAreKeptApart) {
    int values[4] = {0, 1, 2, 3};
    const char* keys[4] = {"one", "two", "three", "four"};
    CHashTable<int> table(1009, SameBucket);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(table.Insert(keys[i], &values[i]));
    EXPECT_FALSE(table.Insert("three", &values[0]));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(table.Find(keys[i]), &values[i]) << keys[i];
    EXPECT_EQ(table.Find("five"), nullptr);

    table.Clear();
    EXPECT_EQ(table.GetCount(), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(table.Find(keys[i]), nullptr);
    // Usable again after clearing.
    EXPECT_TRUE(table.Insert("two", &values[3]));
    EXPECT_EQ(table.Find("two"), &values[3]);
}

// The table stores value pointers without deleting them, except through Clear(true). The total of
// 2 shows it deletes the two distinct objects, not one per entry, though x, y and z share a single
// chain.
TEST(HashTable, ClearDeletesValuesOnlyWhenAsked) {
    int destroyed = 0;
    Tracked kept1(&destroyed), kept2(&destroyed);
    {
        CHashTable<Tracked> table(1009, TagDescriptionHash);
        ASSERT_TRUE(table.Insert("a", &kept1));
        ASSERT_TRUE(table.Insert("b", &kept2));
        table.Clear(false);
        EXPECT_EQ(destroyed, 0);
        EXPECT_EQ(table.Find("a"), nullptr);
        ASSERT_TRUE(table.Insert("a", &kept1));
    }  // destruction does not delete values either
    EXPECT_EQ(destroyed, 0);

    CHashTable<Tracked> table(1009, SameBucket);
    Tracked* owned1 = new Tracked(&destroyed);
    Tracked* owned2 = new Tracked(&destroyed);
    ASSERT_TRUE(table.Insert("x", owned1));
    ASSERT_TRUE(table.Insert("y", owned2));
    ASSERT_TRUE(table.Insert("z", owned1));  // same value under two keys: deleted once
    table.Clear(true);
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(table.GetCount(), 0);
    EXPECT_EQ(table.Find("x"), nullptr);
}

// The keys in table order, as the product lists them.
const char kExpectedKeys[] =
    "ACel-1, AEPt-1, AEPt-2, ANME-1, APFA-1, APFN-1, APFN-2, APFN-3, APrN-1, APrV-1, APrX-1, APXV-1, "
    "ASPF-1, ASPt-1, ASPt-2, AUTO-1, B1Pt-1, B1Pt-2, BufT-1, CAGT-1, CLRG-1, CLRG-2, CMBF-1, COMA-1, "
    "CONF-1, CpEP-1, CTID-1, CTNM-1, CTOw-1, CTTL-1, DATA-6, DATA-7, DATA-8, DATA-9, DATA-10, DATA-11, "
    "DATA-12, DATA-205, DATA-1, DATA-2, DATA-3, DATA-4, DATA-5, DATA-105, DCHT-1, drty-1, DSam-1, "
    "Dye#-1, DySN-1, EEND-1, EPCr-1, EPPr-1, EPVt-1, ESTR-1, EVNT-1, EVNT-2, EVNT-3, EVNT-4, FEAT-1, "
    "Feat-1, FILT-1, FTAB-1, FTab-1, FVOC-1, FVoc-1, FWO_-1, GELA-1, GELN-1, GELP-1, GELT-1, GPer-1, "
    "GPts-1, GThk-1, GTyp-1, HCFG-1, HCFG-2, HCFG-3, HCFG-4, INDX-1, InSc-1, InVt-1, LANE-1, LIMS-1, "
    "LNTD-1, LsrP-1, MCHN-1, MODF-1, MODL-1, MTRD-1, MTRD-2, MTRD-4, MTRD-5, MTRX-1, MTRX-2, MTRX-3, "
    "MTRX-4, MTRX-5, MTRX-10, MTRX-101, MTRX-102, MTRX-103, MTXA-1, MTXA-2, MTXA-4, MTXA-5, MTXF-1, "
    "MTXF-2, MTXF-4, NAVG-1, Nick-1, NLNE-1, NOIS-1, OFFS-1, OfSc-1, PANL-1, PBAS-1, PBAS-2, PCel-1, "
    "PCON-1, PCON-2, PDMA-1, PDMA-2, PDMF-1, PDMF-2, PLOC-1, PLOC-2, PRJT-1, PRMS-1, PRMV-1, PROJ-1, "
    "PROJ-2, PROJ-3, PROJ-4, PXLB-1, Rate-1, RevC-1, REVC-1, RGCm-1, RGNm-1, RGOw-1, RMdN-1, RMdV-1, "
    "RMdX-1, RMXV-1, RPrN-1, RPrV-1, RUND-1, RUND-2, RUND-3, RUND-4, RunN-1, RUNT-1, RUNT-2, RUNT-3, "
    "RUNT-4, S/N%-1, Satd-1, Scal-1, Scan-1, SCAN-1, ScSt-1, SMED-1, SMLt-1, SPAC-1, SPAC-2, SPAC-3, "
    "SPEC-1, SpNm-1, Std#-1, StdA-1, StdF-1, StdP-1, STYP-1, SVER-1, SVER-2, SVER-3, SVER-4, THUM-1, "
    "THUM-2, Tmpr-1, TRKC-1, TRKI-1, TRKP-1, TUBE-1, User-1, WTRD-1, DyeB, DyeN, DyeS, DyeW, DyeZ, "
    "CCDF, AOFF, CMNT, OffS, OvrI, OvrV, PEAK, PK_#, Sd#P, SdCs, SdIC, SdNm, SdOk, SdPk, SdSM, SMPL, "
    "STAT, UDEF, DATA-100+n, DATA-200+n";

// Splits on commas and drops the single space after each comma; the list uses exactly one space,
// so no other trimming is needed.
std::vector<std::string> SplitKeys(const char* text) {
    std::vector<std::string> keys;
    std::stringstream in(text);
    std::string key;
    while (std::getline(in, key, ',')) {
        if (!key.empty() && key[0] == ' ') key.erase(0, 1);
        keys.push_back(key);
    }
    return keys;
}

TEST(TagDescriptions, RowsHoldTheKeysInTableOrder) {
    int count = -1;
    // Returns the static row array and gives its count through the out-parameter; with a null
    // count pointer it still returns the same array.
    const TagDescriptionRow* rows = TagDescriptionRows(&count);
    ASSERT_NE(rows, nullptr);
    std::vector<std::string> actual;
    for (int i = 0; i < count; ++i) {
        ASSERT_NE(rows[i].key, nullptr);
        ASSERT_NE(rows[i].description, nullptr);
        EXPECT_NE(rows[i].description[0], '\0') << rows[i].key;
        actual.emplace_back(rows[i].key);
    }
    EXPECT_EQ(actual, SplitKeys(kExpectedKeys));
    EXPECT_EQ(TagDescriptionRows(nullptr), rows);
}

TEST(TagDescriptions, OnlyFourRowsCarryCodePagePunctuation) {
    // Single-byte text: bytes of 128 and above appear only in these rows,
    // and only as ellipsis, em dash and curved single quotes.
    const std::set<std::string> special = {"MTRX-4", "MTXA-1", "MTXA-2", "MTXF-4"};
    const std::string allowed = "\x85\x97\x91\x92";
    std::set<char> seen;
    int count = 0;
    const TagDescriptionRow* rows = TagDescriptionRows(&count);
    int trailingSpaces = 0;
    for (int i = 0; i < count; ++i) {
        bool high = false;
        for (const char* p = rows[i].description; *p; ++p) {
            // The byte is cast to unsigned char because plain char may be signed, which would make
            // bytes of 0x80 and up compare as negative.
            if (static_cast<unsigned char>(*p) >= 0x80) {
                high = true;
                EXPECT_NE(allowed.find(*p), std::string::npos) << rows[i].key;
                seen.insert(*p);
            } else {
                // All other bytes must be printable ASCII, 0x20 to 0x7E.
                EXPECT_TRUE(*p >= 0x20 && *p < 0x7F) << rows[i].key;
            }
        }
        // A row holds high bytes exactly when it is one of the four listed.
        EXPECT_EQ(high, special.count(rows[i].key) == 1) << rows[i].key;
        size_t len = std::strlen(rows[i].description);
        // Counts descriptions that end in a space; at least one must, so trailing spaces are kept
        // as given.
        if (rows[i].description[len - 1] == ' ') ++trailingSpaces;
    }
    // All four allowed bytes must occur somewhere in the table.
    EXPECT_EQ(seen.size(), allowed.size());
    EXPECT_GT(trailingSpaces, 0);
}

// Each test builds a fresh 10009-bucket table, and SetUp fills it with every description row.
class FilledTable : public ::testing::Test {
protected:
    void SetUp() override { FillTagDescriptionTable(m_table); }

    // The lookup a verbose dump makes: "NAME-number", then the bare name.
    std::string Describe(const char* name, int number) const {
        // For example, ("DATA", 106) tries "DATA-106", then "DATA", and gives "n/a" when both
        // miss.
        std::string key = std::string(name) + "-" + std::to_string(number);
        const CString* d = m_table.Find(key.c_str());
        if (!d) d = m_table.Find(name);
        return d ? d->str() : "n/a";
    }

    CHashTable<CString> m_table{10009, TagDescriptionHash};
};

TEST_F(FilledTable, HoldsEveryRowUnderItsKey) {
    EXPECT_EQ(m_table.BucketCount(), 10009);
    int count = 0;
    const TagDescriptionRow* rows = TagDescriptionRows(&count);
    // The fill inserts one entry per row, so the counts match only if no two rows share a key,
    // since a duplicate Insert is refused.
    EXPECT_EQ(m_table.GetCount(), count);
    for (int i = 0; i < count; ++i) {
        const CString* d = m_table.Find(rows[i].key);
        ASSERT_NE(d, nullptr) << rows[i].key;
        EXPECT_STREQ(d->c_str(), rows[i].description) << rows[i].key;
    }
}

// Spot checks where the numbering is irregular: dye 5 data lives under DATA-105 and DATA-205,
// while DATA-5 holds a voltage.
TEST_F(FilledTable, TellingRowsHaveTheirTexts) {
    const struct {
        const char* key;
        const char* text;
    } cases[] = {
        {"DATA-1", "Raw data for dye 1"},
        {"DATA-2", "Raw data for dye 2"},
        {"DATA-3", "Raw data for dye 3"},
        {"DATA-4", "Raw data for dye 4"},
        {"DATA-105", "Raw data for dye 5"},
        {"DATA-5", "EPT voltage in volts"},
        {"DATA-8", "Separation medium temperature in Degrees Celsius"},
        {"DATA-9", "Analyzed data for dye 1"},
        {"DATA-10", "Analyzed data for dye 2"},
        {"DATA-11", "Analyzed data for dye 3"},
        {"DATA-12", "Analyzed data for dye 4"},
        {"DATA-205", "Analyzed data for dye 5"},
        {"DATA-100+n", "Raw data for filter n (n > 5)"},
        {"DATA-200+n", "Analyzed data for filter n (n > 5)"},
        {"Dye#-1", "Number of dyes represented in the data set (i.e. 4 or 5)"},
        {"RUND-1", "Run Start date"},
        {"RUNT-1", "Run Start time"},
        {"SCAN-1", "Total scan lines = total data points per dye"},
        {"S/N%-1", "Signal strength for each dye"},
        {"EPVt-1", "EP Voltage Setting in Volts ($8000 0000 = variable setting)"},
        {"User-1", "User name(Pascal string)"},
        {"DyeN", "Dye Name"},
        {"DyeW", "Dye Wavelength"},
        {"CMNT", "Comment about sample"},
        {"PEAK", "Peak data for each dye"},
        {"OvrV",
         "Oversize data values. Arrays of 4-byte integers representing the actual values of the "
         "scans flagged as Oversize in tag OvrI. There must be one such array for every OvrI tag, "
         "with matching tag number and the same number of values"},
    };
    for (const auto& c : cases) {
        const CString* d = m_table.Find(c.key);
        ASSERT_NE(d, nullptr) << c.key;
        EXPECT_EQ(d->str(), c.text) << c.key;
    }
}

TEST_F(FilledTable, LookupsOfNumberedAndBareTags) {
    EXPECT_EQ(Describe("DATA", 1), "Raw data for dye 1");
    EXPECT_EQ(Describe("DATA", 105), "Raw data for dye 5");
    EXPECT_EQ(Describe("DATA", 5), "EPT voltage in volts");
    // DyeN has no numbered rows; the bare row holds for every number.
    EXPECT_EQ(m_table.Find("DyeN-3"), nullptr);
    EXPECT_EQ(Describe("DyeN", 3), "Dye Name");
    // CMNT has only a bare row, so number 2 falls back to it.
    EXPECT_EQ(Describe("CMNT", 2), "Comment about sample");
    // No row is keyed DATA-106 or bare DATA.
    EXPECT_EQ(m_table.Find("DATA-106"), nullptr);
    EXPECT_EQ(m_table.Find("DATA"), nullptr);
    EXPECT_EQ(Describe("DATA", 106), "n/a");
    // Letter case matters.
    const CString* upper = m_table.Find("FEAT-1");
    const CString* mixed = m_table.Find("Feat-1");
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(mixed, nullptr);
    EXPECT_NE(upper, mixed);
    EXPECT_NE(upper->str(), mixed->str());
    // Lowercase finds neither "feat-1" nor a bare "feat".
    EXPECT_EQ(Describe("feat", 1), "n/a");
}

// Refilling changes no entry, because every Insert of a present key is refused. A second table
// receives the same CString objects, so clearing a table or destroying it leaves the descriptions
// intact.
TEST_F(FilledTable, RefillingAddsNothingAndValuesOutliveTables) {
    const CString* before = m_table.Find("PEAK");
    FillTagDescriptionTable(m_table);  // every key already present
    EXPECT_EQ(m_table.Find("PEAK"), before);
    int count = 0;
    TagDescriptionRows(&count);
    EXPECT_EQ(m_table.GetCount(), count);

    {
        CHashTable<CString> other(10009, TagDescriptionHash);
        FillTagDescriptionTable(other);
        EXPECT_EQ(other.Find("PEAK"), before);  // the same static strings
    }
    m_table.Clear();
    EXPECT_EQ(before->str(), "Peak data for each dye");
}

}  // namespace
