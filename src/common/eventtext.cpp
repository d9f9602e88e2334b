// Device names and event descriptions.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dorovodoz/common/eventlog.h"
#include "event_format.h"
#include "eventlog_files.h"
#include "platform/fs.h"

using dz::common::FormatArg;

bool CMNEventLogUtility::s_bEventsLoaded = false;
CStringList CMNEventLogUtility::s_eventStrings;
bool CMNEventLogUtility::s_inAccum = false;
CString CMNEventLogUtility::s_AccumStr8;

namespace {

const char* const kReservedMarker = "<Reserved>";
constexpr size_t kReservedMarkerLength = 10;
constexpr int kDescPieceLength = 511;
// Event ids have 14 bits.
constexpr int kMaxEntries = 16384;

const char* const kDeviceNames[] = {"", "TC", "Lamp", "CCD", "Tray", "Filter", "Shutter", "Comm", "FW", "Block"};

// The 8 bytes of a value, little-endian views taken from them.
struct ValueBytes {
    unsigned char b[8];
    std::int16_t S16(int i) const {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[2 * i] | (b[2 * i + 1] << 8)));
    }
    std::uint32_t U32(int i) const {
        const unsigned char* p = b + 4 * i;
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
               (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }
    std::int32_t S32(int i) const { return static_cast<std::int32_t>(U32(i)); }
    float F32(int i) const {
        std::uint32_t u = U32(i);
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    double F64() const {
        std::uint64_t u = U32(0) | (static_cast<std::uint64_t>(U32(1)) << 32);
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    }
    // Up to 8 characters, ending early at a zero byte.
    std::string Piece() const {
        return std::string(reinterpret_cast<const char*>(b), strnlen(reinterpret_cast<const char*>(b), 8));
    }
};

// Conversion appended to the built-in text of an unknown event with a value.
const char* FallbackConversion(unsigned type) {
    switch (type) {
        case 2:
        case 16: return "%d";
        case 3: return "%ld";
        case 4:
        case 5: return "%g";
        case 11:
        case 33: return "%s";
        case 19: return "%lu";
        case 34: return "'%c' '%c' '%c' '%c'  '%c' '%c' '%c' '%c'";
        case 36: return "0x%04x 0x%04x 0x%04x 0x%04x";
        case 37: return "0x%08x 0x%08x";
        case 38: return "%g %g";
        default: return "0x%02x 0x%02x 0x%02x 0x%02x  0x%02x 0x%02x 0x%02x 0x%02x";
    }
}

// The template arguments of a value of the given type (type 7 and 33 are
// handled by the caller).
std::vector<FormatArg> ValueArguments(unsigned type, const ValueBytes& v) {
    std::vector<FormatArg> args;
    switch (type) {
        case 2: args.push_back(FormatArg::MakeInt(v.S16(0))); break;
        case 3:
        case 19: args.push_back(FormatArg::MakeInt(v.S32(0))); break;
        case 4: args.push_back(FormatArg::MakeDouble(v.F32(0))); break;
        case 5: args.push_back(FormatArg::MakeDouble(v.F64())); break;
        case 11: args.push_back(FormatArg::MakeString(v.b[0] == 1 ? "TRUE" : "FALSE")); break;
        case 16: args.push_back(FormatArg::MakeInt(static_cast<std::int8_t>(v.b[0]))); break;
        case 34:
            for (int i = 0; i < 8; ++i) args.push_back(FormatArg::MakeInt(static_cast<std::int8_t>(v.b[i])));
            break;
        case 36:
            for (int i = 0; i < 4; ++i) args.push_back(FormatArg::MakeInt(v.S16(i)));
            break;
        case 37:
            for (int i = 0; i < 2; ++i) args.push_back(FormatArg::MakeInt(v.S32(i)));
            break;
        case 38:
            for (int i = 0; i < 2; ++i) args.push_back(FormatArg::MakeDouble(v.F32(i)));
            break;
        default:
            for (int i = 0; i < 8; ++i) args.push_back(FormatArg::MakeInt(v.b[i]));
            break;
    }
    return args;
}

// Reads the description file: pieces of at most 511 characters, one
// trailing line break removed from each (a CR before it too).
bool LoadDescriptions() {
    const CString path = dz::common::EventDescFilePath();
    // Only a regular file: a folder or a device is no description file
    // (a device such as /dev/zero would never end, a FIFO never begin).
    std::FILE* f = dz::platform::OpenRegularFileForReading(path, nullptr);
    if (f == nullptr) return false;
    CMNEventLogUtility::s_eventStrings.RemoveAll();
    CMNEventLogUtility::s_bEventsLoaded = true;
    std::string piece;
    bool any = false;
    auto flush = [&]() {
        // Text up to an embedded zero byte, as a C string would read.
        piece.resize(strnlen(piece.c_str(), piece.size()));
        CMNEventLogUtility::s_eventStrings.AddTail(CString(piece));
        piece.clear();
        any = false;
    };
    int c;
    // Entries past the largest event id can never be used.
    while (CMNEventLogUtility::s_eventStrings.GetCount() < kMaxEntries && (c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\r') {
            int d = std::fgetc(f);
            if (d == '\n') {
                flush();
                continue;
            }
            if (d != EOF) std::ungetc(d, f);
        } else if (c == '\n') {
            flush();
            continue;
        }
        piece += static_cast<char>(c);
        if (static_cast<int>(piece.size()) == kDescPieceLength) {
            // A full piece ends here; a line break right after it is the
            // next (empty) piece's.
            int d = std::fgetc(f);
            if (d == '\n') {
                flush();
                CMNEventLogUtility::s_eventStrings.AddTail(CString());
                continue;
            }
            if (d != EOF) std::ungetc(d, f);
            flush();
        }
    }
    if (any && CMNEventLogUtility::s_eventStrings.GetCount() < kMaxEntries) flush();
    std::fclose(f);
    return true;
}

void ResetAccumulation() {
    CMNEventLogUtility::s_inAccum = false;
    CMNEventLogUtility::s_AccumStr8.Empty();
}

}  // namespace

CString CMNEventLogUtility::EventMakeStringForDevice(CMNEventEntry* e) {
    if (e == nullptr) return CString();
    unsigned device = e->GetDevice();
    if (device < sizeof kDeviceNames / sizeof kDeviceNames[0]) return CString(kDeviceNames[device]);
    return CString();
}

CString CMNEventLogUtility::EventMakeStringForID(CMNEventEntry* e, CMNEventValueEntry* v) {
    if (e == nullptr) return CString();
    const unsigned id = e->GetEventID();
    const unsigned type = e->GetValueType();
    ValueBytes value{};
    if (v) v->GetBytes(value.b);

    if (!s_bEventsLoaded) LoadDescriptions();

    std::string tmpl;
    if (s_bEventsLoaded) {
        if (id == CMNEventEntry::kEventContinuation) {
            s_inAccum = true;
            if (type == CMNEventEntry::kValueTypeText && v) s_AccumStr8 += CString(value.Piece());
            return CString();
        }
        if (s_inAccum && type != CMNEventEntry::kValueTypeText) ResetAccumulation();
        const CString* line =
            static_cast<int>(id) < s_eventStrings.GetCount() ? s_eventStrings.GetAt(static_cast<int>(id)) : nullptr;
        tmpl = line ? line->str() : std::string("<Reserved>Unknown Event ID = %d");
    } else {
        if (s_inAccum && type != CMNEventEntry::kValueTypeText) ResetAccumulation();
        if (id == CMNEventEntry::kEventRunStarted) {
            tmpl = "Run Started";
        } else if (id == CMNEventEntry::kEventRunEnded) {
            tmpl = "Run Ended";
        } else if (id == CMNEventEntry::kEventContinuation) {
            if (type == CMNEventEntry::kValueTypeText && v) s_AccumStr8 += CString(value.Piece());
            s_inAccum = true;
            return CString();
        } else if (type != 0 && v) {
            if (type == CMNEventEntry::kValueTypeDate)
                tmpl = "<Reserved>Unknown Event ID = %d, has DATE value";
            else
                tmpl = std::string("<Reserved>Unknown Event ID = %d, has value(s) = ") + FallbackConversion(type);
        } else {
            tmpl = "<Reserved>Unknown Event ID = %d";
        }
    }

    // The reserved marker: the first "%d" after it takes the event id.
    if (tmpl.compare(0, kReservedMarkerLength, kReservedMarker) == 0) {
        std::string rest = tmpl.substr(kReservedMarkerLength);
        size_t at = rest.find("%d");
        if (at != std::string::npos) tmpl = rest.substr(0, at) + std::to_string(id) + rest.substr(at + 2);
    }

    if (type == 0 || v == nullptr || id == CMNEventEntry::kEventContinuation) return CString(tmpl);
    if (type == CMNEventEntry::kValueTypeDate) return CString(tmpl);

    std::vector<FormatArg> args;
    if (type == CMNEventEntry::kValueTypeText) {
        s_AccumStr8 += CString(value.Piece());
        args.push_back(FormatArg::MakeString(s_AccumStr8.str()));
        ResetAccumulation();
    } else {
        args = ValueArguments(type, value);
    }
    std::string text;
    if (!dz::common::FormatTemplate(tmpl, args, &text)) return CString(tmpl);
    // The text ends at a zero byte a %c may have put in it.
    text.resize(strnlen(text.c_str(), text.size()));
    return CString(text);
}
