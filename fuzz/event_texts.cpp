// Event texts from hostile templates: arbitrary bytes as the description
// file (loaded afresh for every input), then the texts of arbitrary events
// and values. Checks what the loaded table holds and the texts' shape:
// continuations give nothing, unknown ids the built-in text, templates
// without conversions come out as they are, and no text holds a zero byte.
//
// Input: a 16-bit length of the description file (bit 15 set: no file),
// the file's bytes, then events of 13 bytes each: a control byte (bit 0: a
// value is given; bit 1: the id is taken within the table; bit 2: a
// continuation; bit 3: value type 33), the 32-bit code and 8 value bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dorovodoz/common/eventlog.h"
#include "fuzz_support.h"

namespace {

using dz::fuzz::Require;

const char* const kDevices[] = {"", "TC", "Lamp", "CCD", "Tray", "Filter", "Shutter", "Comm", "FW", "Block"};

// A scratch description file named by the override for the whole run (kept
// on the heap so that the clean-up at exit still finds its name).
const std::string& DescriptionPath() {
    static const std::string* path = [] {
        char folder[] = "/tmp/dz-fuzz-texts-XXXXXX";
        auto* p = new std::string(mkdtemp(folder) ? std::string(folder) + "/Log_EventDesc.txt" : std::string());
        setenv("DOROVODOZ_EVENT_DESC", p->c_str(), 1);
        std::atexit([] {
            const std::string& name = DescriptionPath();
            std::remove(name.c_str());
            rmdir(name.substr(0, name.rfind('/')).c_str());
        });
        return p;
    }();
    return *path;
}

void ResetTexts() {
    CMNEventLogUtility::s_bEventsLoaded = false;
    CMNEventLogUtility::s_eventStrings.RemoveAll();
    CMNEventLogUtility::s_inAccum = false;
    CMNEventLogUtility::s_AccumStr8.Empty();
}

bool HasNoZero(const CString& s) { return s.str().find('\0') == std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = DescriptionPath();
    if (path.empty()) return 0;
    dz::fuzz::ByteReader in(data, size);
    const uint16_t head = in.U16();
    const size_t length = std::min<size_t>(head & 0x7FFF, in.Remaining());
    const std::vector<uint8_t> description = in.Bytes(length);
    std::remove(path.c_str());
    if (!(head & 0x8000)) {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return 0;
        bool written = description.empty() || std::fwrite(description.data(), 1, description.size(), f) == length;
        if (std::fclose(f) != 0 || !written) return 0;
    }
    ResetTexts();

    Require(CMNEventLogUtility::EventMakeStringForID(nullptr, nullptr).IsEmpty(), "no event, no text");
    while (in.Remaining() >= 13) {
        const uint8_t control = in.U8();
        CMNEventEntry e(in.U32());
        const std::vector<uint8_t> value = in.Bytes(8);
        CMNEventValueEntry v(value.data());
        const int lines = CMNEventLogUtility::s_eventStrings.GetCount();
        if ((control & 2) && lines > 0) e.SetEventID(e.GetEventID() % static_cast<unsigned>(lines + 2));
        if (control & 4) e.SetEventID(CMNEventEntry::kEventContinuation);
        if (control & 8) e.SetValueType(CMNEventEntry::kValueTypeText);
        CMNEventValueEntry* given = (control & 1) ? &v : nullptr;

        const CString device = CMNEventLogUtility::EventMakeStringForDevice(&e);
        Require(device == CString(e.GetDevice() < 10 ? kDevices[e.GetDevice()] : ""), "device name");

        const CString text = CMNEventLogUtility::EventMakeStringForID(&e, given);
        Require(HasNoZero(text), "a text ends at its first zero byte");
        const unsigned id = e.GetEventID();
        if (id == CMNEventEntry::kEventContinuation) {
            Require(text.IsEmpty() && CMNEventLogUtility::s_inAccum, "a continuation collects and shows nothing");
            continue;
        }
        if (!CMNEventLogUtility::s_bEventsLoaded) continue;
        // The table is loaded now: at most one entry per event id, each a
        // piece of one line.
        const int count = CMNEventLogUtility::s_eventStrings.GetCount();
        Require(count <= 16384, "no entries beyond the largest id");
        if (static_cast<int>(id) >= count) {
            Require(text == CString("Unknown Event ID = " + std::to_string(id)), "unknown id");
            continue;
        }
        const CString* line = CMNEventLogUtility::s_eventStrings.GetAt(static_cast<int>(id));
        Require(line && line->GetLength() <= 511 && line->str().find('\n') == std::string::npos && HasNoZero(*line),
                "a table entry is one piece of a line");
        if (line->str().find('%') == std::string::npos && line->str().rfind("<Reserved>", 0) != 0)
            Require(text == *line, "a template without conversions is the text");
    }
    ResetTexts();
    return 0;
}
