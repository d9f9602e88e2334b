/*
 * Writes a file's header and directory entries through a CDORovodozOutput writer, which serves
 * both text and XML output. RXIFDumpSelected opens the file, and DumpHeader prints the header
 * fields. DumpDirectory then walks every directory slot, and DumpEntry reads each entry into one
 * shared buffer and passes it to EntryPrinter, which picks a layout from the element type.
 * Statuses from each stage are gathered in an RXIFDumpResult, and the file is closed whatever
 * happened. RXIFDumpFailure turns that record into one message.
 */
#include "dorovodoz/dump/rxif_dump.h"

#include "dorovodoz/common/status.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <vector>

#include "codec/bytes.h"
#include "trace/entry_read.h"

namespace {

using namespace dz::codec;

// Space through tilde; decides whether char data can be shown as text.
bool IsPrintable(uint8_t c) { return c >= 0x20 && c <= 0x7E; }

// Number of whole elements of `size` bytes the data really holds.
int32_t ElementsWithin(const TDDirEntry& e, int32_t size) {
    // A non-positive count or size gives 0, so the loops below print nothing. Otherwise the
    // declared count is capped by the bytes present: numElements 10, dataSize 18 and size 4 give
    // min(10, 4) = 4.
    if (e.numElements <= 0 || e.dataSize <= 0) return 0;
    return std::min(e.numElements, e.dataSize / size);
}

// Prints one entry's type line and values from a data buffer that holds at least dataSize bytes,
// plus padding for the fixed-size thumbprint record.
class EntryPrinter {
public:
    EntryPrinter(CDORovodozOutput* w, TDDirEntry& e, const uint8_t* data) : m_w(w), m_e(e), m_d(data) {}

    void Print() {
        // Each case prints the type line through Type first, then the values. The counted types
        // take their count from ElementsWithin, so a declared count larger than the data never
        // reads past dataSize.
        switch (m_e.elementType) {
            case TD_TYPE_BYTE: Numbers("byte", 1, ElementsWithin(m_e, 1)); break;
            case TD_TYPE_CHAR: Chars(); break;
            case TD_TYPE_WORD: Numbers("word", 2, ElementsWithin(m_e, 2)); break;
            case TD_TYPE_SHORT: Numbers("short", 2, ElementsWithin(m_e, 2)); break;
            case TD_TYPE_LONG: Numbers("long", 4, ElementsWithin(m_e, 4)); break;
            case TD_TYPE_FLOAT:
                Type("float", 4);
                for (int32_t i = 0, n = ElementsWithin(m_e, 4); i < n; ++i)
                    m_w->PrintTagData(i, "%g", static_cast<double>(HostFloat(m_d + 4 * i)));
                break;
            case TD_TYPE_DATE:
                Type("date", 4);
                for (int32_t i = 0, n = ElementsWithin(m_e, 4); i < n; ++i) {
                    const uint8_t* p = m_d + 4 * i;
                    // Bytes 2 and 3 print before the 16-bit value of bytes 0–1. For example, bytes
                    // giving 2004, 7 and 15 print as 7/15/2004.
                    m_w->PrintTagData(i, "%d/%d/%d", p[2], p[3], static_cast<int>(Host16(p)));
                }
                break;
            case TD_TYPE_TIME:
                Type("time", 4);
                for (int32_t i = 0, n = ElementsWithin(m_e, 4); i < n; ++i) {
                    const uint8_t* p = m_d + 4 * i;
                    // Only bytes 0, 1 and 2 are shown, joined by colons; the fourth byte of each
                    // value is skipped.
                    m_w->PrintTagData(i, "%u:%u:%u", unsigned{p[0]}, unsigned{p[1]}, unsigned{p[2]});
                }
                break;
            case TD_TYPE_THUMBPRINT: {
                // The type line reports the whole dataSize, but only the first 10 bytes are
                // printed: two 32-bit values, then two single bytes.
                Type("thumbprint", m_e.dataSize);
                // Bytes the entry does not hold read as zero (the copy is padded).
                m_w->PrintTagData(0, "%ld %ld %u %u", static_cast<long>(Host32(m_d)),
                                  static_cast<long>(Host32(m_d + 4)), unsigned{m_d[8]}, unsigned{m_d[9]});
                break;
            }
            case TD_TYPE_PSTRING: PString(); break;
            case TD_TYPE_CSTRING: {
                Type("cString", 1);
                size_t n = static_cast<size_t>(std::max(m_e.dataSize, 0));
                const void* nul = std::memchr(m_d, 0, n);
                // With no zero byte the whole dataSize is taken, so the quoted text is never
                // longer than the entry.
                size_t len = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - m_d) : n;
                Quoted(reinterpret_cast<const char*>(m_d), len);
                break;
            }
            // Both the size on the type line and the value count given to PrintTagValues are
            // dataSize; a negative size becomes a count of 0.
            case TD_TYPE_USER: Numbers("user_defined", m_e.dataSize, std::max(m_e.dataSize, 0)); break;
            default:
                // Unknown types print no data bytes. The entry's dataOffset field is shown
                // instead, in decimal and in hex.
                Type("Unknown", m_e.dataSize);
                m_w->PrintTagData(0, "%ld [0x%X]", static_cast<long>(m_e.dataOffset),
                                  static_cast<unsigned>(m_e.dataOffset));
                break;
        }
    }

private:
    void Type(const char* name, int size) { m_w->PrintTagType(const_cast<char*>(name), &m_e, size); }

    // n values of the entry's type, each as PrintTagData(i, "%d" or "%u")
    // prints it, in one call.
    void Numbers(const char* name, int size, int32_t n) {
        Type(name, size);
        m_w->PrintTagValues(m_e.elementType, m_d, static_cast<size_t>(n));
    }

    // Builds the whole quoted string first, so it goes out in one PrintTagData call at index 0.
    void Quoted(const char* s, size_t len) {
        std::string text = "\"";
        text.append(s, len);
        text += '"';
        m_w->PrintTagData(0, "%s", text.c_str());
    }

    // Shows char data in one of three ways. If every byte is printable, it prints as characters;
    // an empty entry counts as printable. If the writer's PrintChars is set, it prints as separate
    // text and XML views. Otherwise it prints as byte values under char_byte.
    void Chars() {
        int32_t n = ElementsWithin(m_e, 1);
        bool printable = std::all_of(m_d, m_d + n, IsPrintable);
        if (printable) {
            Type("char", 1);
            for (int32_t i = 0; i < n; ++i) m_w->PrintTagData(0, "%c", m_d[i]);
        } else if (m_w->PrintChars()) {
            // Text and XML get different type names here. The text side shows a dot for each
            // unprintable byte, and the XML side shows each byte's number under its index.
            m_w->PrintTextTagType(const_cast<char*>("char"), &m_e, 1);
            m_w->PrintXMLTagType(const_cast<char*>("char_byte"), &m_e, 1);
            for (int32_t i = 0; i < n; ++i) {
                m_w->PrintTextTagData(0, "%c", IsPrintable(m_d[i]) ? m_d[i] : '.');
                m_w->PrintXMLTagData(i, "%u", unsigned{m_d[i]});
            }
        } else {
            Numbers("char_byte", 1, n);
        }
    }

    // A pString starts with a length byte. Tag GELP is the exception: all its bytes, length byte
    // included, print raw, and the full size appears on the type line.
    void PString() {
        char name[5];
        TagChars(m_e.tagName, name);
        int32_t size = std::max(m_e.dataSize, 0);
        if (std::strcmp(name, "GELP") == 0) {
            Type("pString", size);
            for (int32_t i = 0; i < size; ++i) m_w->PrintTagData(0, "%c", m_d[i]);
            return;
        }
        Type("pString", 1);
        // The length byte is capped at the bytes after it. For example, dataSize 5 with a length
        // byte of 10 gives 4, and an empty entry gives 0.
        size_t len = size > 0 ? std::min<size_t>(m_d[0], static_cast<size_t>(size - 1)) : 0;
        Quoted(reinterpret_cast<const char*>(m_d + 1), len);
    }

    CDORovodozOutput* m_w;
    TDDirEntry& m_e;
    const uint8_t* m_d;
};

// Used when the header's directory entry is not named tdir; prints it like an unknown-type tag,
// showing only its dataOffset.
void PrintHeaderTag(CDORovodozOutput* w, TDDirEntry entry) {
    char name[5];
    TagChars(entry.tagName, name);
    w->StartElement("Tag");
    w->PrintTagName(name, entry.tagNumber);
    w->PrintTagType(const_cast<char*>("Unknown"), &entry, entry.dataSize);
    w->PrintTagData(0, "%ld [0x%X]", static_cast<long>(entry.dataOffset), static_cast<unsigned>(entry.dataOffset));
    w->PrintToTextOnly("\n");
    w->PrintToXMLOnly("</%s>\n", "Value");
    w->EndElement("Tag");
}

// Returns TDERR_NOT_OPEN for a null file. Returns 0 without printing when the writer has header
// output turned off.
int16_t DumpHeader(TDFile* file, CDORovodozOutput* w) {
    if (!file) return TDERR_NOT_OPEN;
    if (!w->Header()) return 0;
    const TDDirEntry& d = file->header.dirEntry;
    char dirName[5];
    TagChars(d.tagName, dirName);
    w->StartElement("Header");
    w->PrintElement("Version", "%hd", file->header.version);
    w->PrintElement("ByteOrder", "%.4s", file->header.magic);
    w->PrintElement("OS_Reference_Number", "%hd", file->osRefNum);
    if (std::strcmp(dirName, "tdir") == 0) {
        w->PrintElement("Directory_Tag_Name", "%.4s", dirName);
        w->PrintElement("Directory_Tag_Number", "%ld", static_cast<long>(d.tagNumber));
        if (d.elementType == TD_TYPE_DIRECTORY)
            w->PrintElement("Directory_Type", "%s", "Directory (1023)");
        else
            w->PrintElement("Directory_Type", "Unknown (%d)", d.elementType);
        w->PrintElement("Directory_Elements", "%ld", static_cast<long>(d.numElements));
    } else {
        PrintHeaderTag(w, d);
    }
    w->PrintElement("SwapSize", "%hd", file->swapSize);
    w->PrintElement("Access_Mode", "%d", file->accessMode);
    w->PrintElement("Next_Free_Position", "%ld", static_cast<long>(file->nextFreePosition));
    w->PrintElement("File_Extend", "%ld", static_cast<long>(file->fileExtend));
    w->PrintElement("Dir_Extend", "%ld", static_cast<long>(file->dirExtend));
    // With no next file, the serial prints as 0.
    w->PrintElement("Next_File", "%x", file->nextFile ? file->nextFile->serial : 0u);
    w->EndElement("Header");
    return 0;
}

// Padding lets fixed-size records (a thumbprint's 10 bytes) read zeros
// past a short entry instead of past the data.
constexpr size_t kRecordPadding = 16;

// Empty slots (tag name 0) and tags the selection rejects return 0 without printing, so only
// printed entries raise entriesDumped.
int16_t DumpEntry(TDFile* file, CDORovodozOutput* w, int32_t slot, std::vector<uint8_t>& data, RXIFDumpResult& r,
                  const TagSelection* selection) {
    // Works on a copy, so clearing dataHandle below never touches the file's directory.
    TDDirEntry e = file->directory[static_cast<size_t>(slot)];
    if (e.tagName == 0) return 0;
    if (selection && !selection->Matches(e.tagName, e.tagNumber)) return 0;
    // The Tag element opens before the read, so a failed read still closes it.
    w->StartElement("Tag");
    int16_t status = dz::trace::ReadEntryAt(file, slot, data, kRecordPadding);
    if (status != 0) {
        std::fprintf(stderr, "TDGetData Failed! Error = %d \n", status);
        std::fprintf(stderr, "Error reading Tag Entry: %d\n", e.tagName);
        w->EndElement("Tag");
        r.entryStatus = status;
        r.entryTagName = e.tagName;
        r.entryTagNumber = e.tagNumber;
        // The real read status is kept in r, while the caller gets TDERR_NOT_FOUND, which stops
        // the directory walk. RXIFDumpFailure later names the entry from r.
        return TDERR_NOT_FOUND;
    }
    e.dataHandle = 0;
    char name[5];
    TagChars(e.tagName, name);
    w->PrintTagName(name, e.tagNumber);
    EntryPrinter(w, e, data.data()).Print();
    w->PrintToTextOnly("\n");
    w->PrintToXMLOnly("</%s>\n", "Value");
    w->EndElement("Tag");
    ++r.entriesDumped;
    return 0;
}

// Returns TDERR_NO_DIRECTORY when the file has none. Otherwise it stops at the first failing entry
// and returns its status, or 0 when every entry succeeds or there are none.
int16_t DumpDirectory(TDFile* file, CDORovodozOutput* w, RXIFDumpResult& r, const TagSelection* selection) {
    if (!file->hasDirectory) return TDERR_NO_DIRECTORY;
    if (w->Verbose())
        w->PrintToTextOnly("Tag\tID\tDescription\tType\tElements\tSize(bytes)\t\t\tData\n");
    else
        w->PrintToTextOnly("Tag\tID\tType\tElements\tSize(bytes)\t\t\tData\n");
    w->StartElement("Data");
    int16_t status = 0;
    std::vector<uint8_t> data;  // one buffer for the whole walk
    int32_t slots = static_cast<int32_t>(file->directory.size());
    for (int32_t i = 0; i < slots; ++i) {
        status = DumpEntry(file, w, i, data, r, selection);
        if (status != 0) break;
    }
    w->EndElement("Data");
    return status;
}

}  // namespace

// Returns 2 only when closing fails. Open, header and directory errors go to stderr and into the
// result, but still return 0. A null writer only opens and closes the file, and closing is tried
// even after a failed open.
int RXIFDumpSelected(const char* path, CDORovodozOutput* writer, const TagSelection* selection,
                     RXIFDumpResult* result) {
    // Zeroed, so every stage not reached reports status 0.
    RXIFDumpResult r{};
    TDFile* file = nullptr;
    int16_t status = RXIFOpen(path, 0, TD_O_BINARY | TD_O_RDONLY, &file);
    if (status != 0) {
        r.openStatus = status;
        std::fprintf(stderr, "Error %d opening file\n", status);
    } else if (writer) {
        status = DumpHeader(file, writer);
        if (status != 0) {
            r.headerStatus = status;
            std::fprintf(stderr, "Error %d dumping header\n", status);
        } else {
            status = DumpDirectory(file, writer, r, selection);
            r.directoryStatus = status;
            if (status != 0) std::fprintf(stderr, "Error %d dumping directory\n", status);
        }
        if (status != 0) std::fprintf(stderr, "Error %d dumping file\n", status);
    }
    status = RXIFClose(&file);
    r.closeStatus = status;
    if (result) *result = r;
    if (status != 0) {
        std::fprintf(stderr, "Error %d closing file\n", status);
        return 2;
    }
    return 0;
}

int RXIFDumpEx(const char* path, CDORovodozOutput* writer, RXIFDumpResult* result) {
    return RXIFDumpSelected(path, writer, nullptr, result);
}

const char* RXIFTypeName(int typeCode) {
    switch (typeCode) {
        case TD_TYPE_BYTE: return "byte";
        case TD_TYPE_CHAR: return "char";
        case TD_TYPE_WORD: return "word";
        case TD_TYPE_SHORT: return "short";
        case TD_TYPE_LONG: return "long";
        case TD_TYPE_FLOAT: return "float";
        case TD_TYPE_DATE: return "date";
        case TD_TYPE_TIME: return "time";
        case TD_TYPE_THUMBPRINT: return "thumbprint";
        case TD_TYPE_PSTRING: return "pString";
        case TD_TYPE_CSTRING: return "cString";
        case TD_TYPE_USER: return "user_defined";
        default: return "Unknown";
    }
}

// Chooses one message in order: a header failure first, then nothing if the directory walk
// succeeded, then the directory's own status if no entry failed, and otherwise the failing entry.
// openStatus and closeStatus are not consulted. For example, TDERR_BAD_SIZE on entry PEAK 3 gives
// "truncated: entry PEAK 3 lies beyond the end of the file".
std::string RXIFDumpFailure(const RXIFDumpResult& r) {
    if (r.headerStatus != 0) return std::string("cannot dump the header: ") + DzStatusText(r.headerStatus);
    if (r.directoryStatus == 0) return std::string();
    if (r.entryStatus == 0) return DzStatusText(r.directoryStatus);
    char name[5];
    TDTagChars(r.entryTagName, name);
    std::string entry = std::string("entry ") + name + " " + std::to_string(r.entryTagNumber);
    if (r.entryStatus == TDERR_BAD_SIZE) return "truncated: " + entry + " lies beyond the end of the file";
    return entry + ": " + DzStatusText(r.entryStatus);
}

int RXIFDump(const char* path, CDORovodozOutput* writer) { return RXIFDumpSelected(path, writer, nullptr, nullptr); }
