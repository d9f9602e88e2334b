// Error ids and their names.
#include "dorovodoz/common/xerr.h"

#include <algorithm>
#include <iterator>

namespace {

// One row of the name table: a full 32-bit error value and its display name. Lookups compare the
// whole value, not its class or message half.
struct ErrName {
    std::int32_t id;
    const char* name;
};

// Sorted by id for the binary search below.
constexpr ErrName kErrNames[] = {
    {-1426, "No Sufficient Filters Selected"},
    {-1425, "No Filters Selected"},
    {-1424, "MC Error Forced Essentail Filter OFF"},
    {-1423, "Failed Spectra To MC"},
    {-1422, "No Uniformity"},
    {-1421, "User Chooses To Recalibrate Background"},
    {-1420, "Unknown Error"},
    {-1419, "Run Did Not Start"},
    {-1418, "Functional Test Failed"},
    {-1417, "User Chooses To Change Protocol"},
    {-1416, "Door Open Before Run"},
    {-1415, "Missing Pure Dye"},
    {-1414, "No Background"},
    {-1413, "Cannot Run Template"},
    {-1412, "Document Already Has Data"},
    {-1411, "Open Connection Failed"},
    {-1410, "Document Not Saved"},
    {-1409, "Download Method Failed"},
    {-1408, "Invalid Thermal Protocol"},
    {-1407, "No Thermal Protocol"},
    {-1406, "No Detectors In Wells"},
    {-1405, "No ROI Masks Found"},
    {-1404, "Estimated Time Too Short"},
    {-1403, "Port Already Closed"},
    {-1402, "Port Already Assoicated"},
    {-1401, "Port Invalid Object"},
    {-1400, "Port Not Available"},
    {-1300, "Command UNKNOWN"},
    {-1201, "Bad IDP Checksum"},
    {-1200, "Bad LDP Checksum"},
    {-1103, "Bad Transaction ID"},
    {-1102, "Data Mismatch"},
    {-1101, "Bad Data Format"},
    {-1007, "Device Not Responding"},
    {-1006, "IO Transaction Out Of Sequence"},
    {-1004, "Channel Already Openned"},
    {-1003, "Couldn't Tear Down Channel"},
    {-1002, "Couldn't Close Channel"},
    {-1001, "Couldnt Open Channel"},
    {-1000, "Couldn't Init Channel"},
    {-1, "Unimplemented"},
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
};

// The count is checked at compile time, so adding or removing a row means changing this number
// too.
static_assert(std::size(kErrNames) == 77, "error name table size");

}  // namespace

// The long is narrowed to 32 bits, and every accessor below works on that 32-bit value.
CXErr::CXErr(long id) : m_lErrorID(static_cast<std::int32_t>(id)) {}

CXErr& CXErr::operator=(const CXErr& other) {
    m_lErrorID = other.m_lErrorID;
    return *this;
}

// The low 16 bits read as a signed short. For id -1426, that is 0xFFFFFA6E, the message is 0xFA6E,
// which is -1426, and the class below is 0xFFFF, which is -1.
short CXErr::GetMsgID() const { return static_cast<short>(static_cast<std::uint32_t>(m_lErrorID) & 0xFFFFu); }

short CXErr::GetClassID() const { return static_cast<short>(static_cast<std::uint32_t>(m_lErrorID) >> 16); }

void CXErr::SetMsgID(short m) {
    std::uint32_t high = static_cast<std::uint32_t>(m_lErrorID) & 0xFFFF0000u;
    std::uint32_t low = static_cast<std::uint32_t>(static_cast<std::int32_t>(m));
    m_lErrorID = static_cast<std::int32_t>(high | low);
}

// Casting through uint16_t first confines a negative class to the high half: class -1 with message
// 5 gives 0xFFFF0005, that is -65531.
void CXErr::SetClassID(short c) {
    std::uint32_t high = static_cast<std::uint32_t>(static_cast<std::uint16_t>(c)) << 16;
    std::uint32_t low = static_cast<std::uint32_t>(m_lErrorID) & 0xFFFFu;
    m_lErrorID = static_cast<std::int32_t>(high | low);
}

CString CXErr::GetErrNameFromID(long id) {
    const auto* first = std::begin(kErrNames);
    const auto* last = std::end(kErrNames);
    // lower_bound needs kErrNames sorted ascending by id and returns the first row whose id is not
    // below the one asked for. The equality test then rejects a near miss: id 15 lands on the row
    // for 50 and gives "Unknown".
    const auto* it = std::lower_bound(first, last, id, [](const ErrName& e, long v) { return e.id < v; });
    if (it != last && it->id == id) return CString(it->name);
    return CString("Unknown");
}

CString CXErr::GetErrName() const { return GetErrNameFromID(GetID()); }

CString CXErr::GetErrDesc() const {
    CString s;
    // The id goes out as a signed decimal followed by its table name: -1 gives "-1
    // (Unimplemented)", and 7 gives "7 (Unknown)".
    s.Format("%d (%s)", static_cast<int>(m_lErrorID), GetErrName().c_str());
    return s;
}
