/*
 * Checks CXErr, which wraps a long error id, through its static name lookup in a fixed table, its
 * "id (name)" description, its split of the id into a 16-bit class half and a 16-bit message half,
 * and its comparisons, copy and assignment. The tests expect names to be looked up by the whole
 * id. An id that shares a table entry's message half but has a different class half therefore
 * reads as "Unknown".
 */
#include <gtest/gtest.h>

#include <string>

#include "dorovodoz/common/xerr.h"

namespace {

// Pairs an id with the exact name the lookup must return for it.
struct NameCase {
    long id;
    const char* name;
};

// Every named id, then ids expected to read "Unknown": neighbours of table entries (1, 3301,
// -1005, -1427), far values, and 0x00050000, whose message half is 0 but whose class half is 5.
// Names are compared byte for byte, so the trailing tabs of id 14 and each spelling must match
// exactly.
const NameCase kNames[] = {
    {0, "No Error"},
    {10, "Command Not Recognized"},
    {11, "Argument Not Recognized"},
    {12, "Call Not Supported"},
    {13, "Illegal Argument"},
    {14, "Exception Thrown\t\t\t\t\t"},
    {50, "Illegal Index"},
    {60, "Null Reference"},
    {61, "Invalid Reference"},
    {62, "Bytes Mismatch"},
    {108, "Memory Not Available"},
    {109, "Memory Corrupt Block"},
    {200, "File Corrupted"},
    {201, "File Not Found"},
    {202, "File Not Recognized"},
    {203, "File Missing Data Component"},
    {500, "Firmware Required"},
    {501, "Communications Failed"},
    {502, "Nothing To Read"},
    {1000, "IObject Failed During Init"},
    {1001, "IObject Failure During Dispose"},
    {1100, "Module Illegal Request"},
    {3000, "LDP OFFSET"},
    {3001, "LDP Invalid Count"},
    {3002, "LDP IO Type"},
    {3003, "LDP IO Rsrv"},
    {3004, "LDP TID MISMATCH"},
    {3005, "LDP IO Misc"},
    {3100, "LDP CLASSDESC CODE"},
    {3101, "LDP_CLASS_IDMISMATCH"},
    {3102, "LDP CLASS MSGMISMATCH"},
    {3200, "ML AUTOCALL OFFSET"},
    {3201, "ML AUTOCALL Get Procedure Address"},
    {3202, "ML AUTOCALL Auto Call"},
    {3203, "ML AUTOCALL User Canceled"},
    {3300, "Create PD Application"},
    {-1, "Unimplemented"},
    {-1000, "Couldn't Init Channel"},
    {-1001, "Couldnt Open Channel"},
    {-1002, "Couldn't Close Channel"},
    {-1003, "Couldn't Tear Down Channel"},
    {-1004, "Channel Already Openned"},
    {-1006, "IO Transaction Out Of Sequence"},
    {-1007, "Device Not Responding"},
    {-1101, "Bad Data Format"},
    {-1102, "Data Mismatch"},
    {-1103, "Bad Transaction ID"},
    {-1200, "Bad LDP Checksum"},
    {-1201, "Bad IDP Checksum"},
    {-1300, "Command UNKNOWN"},
    {-1400, "Port Not Available"},
    {-1401, "Port Invalid Object"},
    {-1402, "Port Already Assoicated"},
    {-1403, "Port Already Closed"},
    {-1404, "Estimated Time Too Short"},
    {-1405, "No ROI Masks Found"},
    {-1406, "No Detectors In Wells"},
    {-1407, "No Thermal Protocol"},
    {-1408, "Invalid Thermal Protocol"},
    {-1409, "Download Method Failed"},
    {-1410, "Document Not Saved"},
    {-1411, "Open Connection Failed"},
    {-1412, "Document Already Has Data"},
    {-1413, "Cannot Run Template"},
    {-1414, "No Background"},
    {-1415, "Missing Pure Dye"},
    {-1416, "Door Open Before Run"},
    {-1417, "User Chooses To Change Protocol"},
    {-1418, "Functional Test Failed"},
    {-1419, "Run Did Not Start"},
    {-1420, "Unknown Error"},
    {-1421, "User Chooses To Recalibrate Background"},
    {-1422, "No Uniformity"},
    {-1423, "Failed Spectra To MC"},
    {-1424, "MC Error Forced Essentail Filter OFF"},
    {-1425, "No Filters Selected"},
    {-1426, "No Sufficient Filters Selected"},
    // Ids outside the table.
    {1, "Unknown"},
    {3301, "Unknown"},
    {-1005, "Unknown"},
    {-1427, "Unknown"},
    {-100000, "Unknown"},
    {0x00050000L, "Unknown"},
    {0x7FFFFFFFL, "Unknown"},
};

}  // namespace

// Each id is checked three ways: the static lookup, an object built from it, and the lookup called
// through an object holding -1400, which must not change the answer.
TEST(CXErr, NameTable) {
    for (const auto& c : kNames) {
        // Makes a failure report which id of the table it came from.
        SCOPED_TRACE(c.id);
        EXPECT_STREQ(CXErr::GetErrNameFromID(c.id), c.name);
        CXErr e(c.id);
        EXPECT_STREQ(e.GetErrName(), c.name);
        // The name comes from the argument, not from the object's id.
        EXPECT_STREQ(CXErr(-1400).GetErrNameFromID(c.id), c.name);
    }
}

// A default object holds id 0. The description is the id in decimal followed by its name in
// parentheses; an id outside the table, such as 77, still gets "77 (Unknown)".
TEST(CXErr, DefaultValueAndDescription) {
    CXErr e;
    EXPECT_EQ(e.GetID(), 0);
    EXPECT_STREQ(e.GetErrName(), "No Error");
    EXPECT_STREQ(e.GetErrDesc(), "0 (No Error)");
    EXPECT_STREQ(CXErr(-1400).GetErrDesc(), "-1400 (Port Not Available)");
    EXPECT_STREQ(CXErr(14).GetErrDesc(), "14 (Exception Thrown\t\t\t\t\t)");
    EXPECT_STREQ(CXErr(77).GetErrDesc(), "77 (Unknown)");
}

// Each case starts from an id, makes one setter call, and gives the full id, both halves and the
// name expected afterwards.
TEST(CXErr, MessageAndClassHalves) {
    struct Case {
        long start;
        char op;  // 'm': SetMsgID, 'c': SetClassID
        short arg;
        long id;
        short classId;
        short msgId;
        const char* name;
    } cases[] = {
        {0, 'm', -1400, -1400, -1, -1400, "Port Not Available"},
        {0x00050000L, 'm', -1400, -1400, -1, -1400, "Port Not Available"},  // class replaced too
        {0x00050000L, 'm', 200, 0x000500C8L, 5, 200, "Unknown"},
        {-1400, 'c', 0, 0x0000FA88L, 0, -1400, "Unknown"},  // positive id, same message bits
        {200, 'c', -1, static_cast<long>(static_cast<int>(0xFFFF00C8u)), -1, 200, "Unknown"},
        {-1, 'm', 0, static_cast<long>(static_cast<int>(0xFFFF0000u)), -1, 0, "Unknown"},
        {0x12345678L, 'c', 0x7FFF, 0x7FFF5678L, 0x7FFF, 0x5678, "Unknown"},
    };
    // Example, case four: -1400 is 0xFFFFFA88 in 32 bits; SetClassID(0) keeps the low half 0xFA88,
    // giving 64136, whose message half still reads -1400 but whose name is "Unknown". For
    // SetMsgID, 200 on 0x00050000 keeps class 5 (0x000500C8), while -1400 leaves the whole id at
    // -1400 with class -1.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start << " " << c.op << " " << c.arg);
        CXErr e(c.start);
        if (c.op == 'm')
            e.SetMsgID(c.arg);
        else
            e.SetClassID(c.arg);
        // The halves are read back as shorts, so 0xFFFF reads as -1 and 0x7FFF as 32767.
        EXPECT_EQ(e.GetID(), c.id);
        EXPECT_EQ(e.GetClassID(), c.classId);
        EXPECT_EQ(e.GetMsgID(), c.msgId);
        EXPECT_STREQ(e.GetErrName(), c.name);
    }
    // Table ids: class 0 when non-negative, -1 when negative.
    EXPECT_EQ(CXErr(3300).GetClassID(), 0);
    // -1 is 0xFFFFFFFF, so both halves read -1, as the next check shows for the message half.
    EXPECT_EQ(CXErr(-1).GetClassID(), -1);
    EXPECT_EQ(CXErr(-1).GetMsgID(), -1);
}

// Equality with a long or with another CXErr compares the whole id: c shares a's message half
// -1400 yet is unequal. The operators are expected to yield 1 or 0.
TEST(CXErr, ComparisonsUseTheWholeId) {
    CXErr a(-1400), b(-1400), c(0x0000FA88L);  // same low half as -1400
    EXPECT_EQ(a == -1400L, 1);
    EXPECT_EQ(a == 0x0000FA88L, 0);
    EXPECT_EQ(a == b, 1);
    EXPECT_EQ(a == c, 0);
    EXPECT_EQ(a != 0x0000FA88L, 1);
    EXPECT_EQ(a != -1400L, 0);
    EXPECT_EQ(a.GetMsgID(), c.GetMsgID());

    CXErr copy(a);
    EXPECT_EQ(copy.GetID(), -1400);
    CXErr assigned;
    // Assignment must return a reference to the left-hand object itself, so its address is
    // compared.
    CXErr& r = (assigned = c);
    EXPECT_EQ(&r, &assigned);
    // 0xFA88 is 64136, the same positive id c was built with.
    EXPECT_EQ(assigned.GetID(), 0xFA88);
}
