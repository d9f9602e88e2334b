// Every entry and the header fields of a trace file as one JSON document:
//
//   {"file": "run.fsa",
//    "header": {"version": 101, "byte_order": "RXIF", "swap_size": 4,
//               "next_free_position": 2048,
//               "directory": {"name": "tdir", "number": 1, "type": "directory", "type_code": 1023,
//                             "count": 2, "size": 56, "offset": 1992}},
//    "entries": [{"name": "DATA", "number": 1, "type": "short", "type_code": 4, "count": 3, "size": 6,
//                 "value": [12, -4, 7]}, ...]}
//
// Entries come in directory order. Each value has one shape per type, so a
// consumer never tests for a scalar: byte, word, short and long give an
// array of integers and float an array of numbers (whatever the count,
// even 1); date and time give arrays of "YYYY-MM-DD" and "HH:MM:SS.hh"
// strings; thumbprint an array of [long, long, byte, byte] records; char
// entries whose bytes are all printable ASCII a string (type "char"), other
// char entries an array of their byte values (type "char_byte", as the
// dump's XML names them), so no byte is lost to a text conversion; pString
// and cString a string decoded from Windows-1252; user-defined and unknown
// types the base64 of their bytes.
#include <rapidjson/writer.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "codec/base64.h"
#include "codec/bytes.h"
#include "dorovodoz/export/exports.h"
#include "dorovodoz/trace/tdfile.h"
#include "export/trace_data.h"
#include "json_writer.h"
#include "text.h"
#include "trace/entry_read.h"

namespace {

using dz::codec::Host16;
using dz::codec::Host32;
using dz::codec::HostFloat;
using dz::exports::Float;
using dz::exports::JsonWriter;
using dz::exports::Key;
using dz::exports::SinkStream;
using dz::exports::Utf8String;

bool StoredString(JsonWriter& w, const uint8_t* bytes, size_t n) {
    return Utf8String(w, dz::exports::StoredText(std::string(reinterpret_cast<const char*>(bytes), n)));
}

bool IsPrintable(uint8_t c) { return c >= 0x20 && c <= 0x7E; }

// Number of whole elements of `size` bytes the data really holds.
int32_t ElementsWithin(const TDDirEntry& e, int32_t size) {
    if (e.numElements <= 0 || e.dataSize <= 0) return 0;
    return std::min(e.numElements, e.dataSize / size);
}

// The tag name's four characters, without the zero bytes that pad a
// shorter name.
std::string TagText(int32_t tagName) {
    char name[5];
    dz::codec::TagChars(tagName, name);
    size_t n = 4;
    while (n > 0 && name[n - 1] == '\0') --n;
    return dz::exports::StoredText(std::string(name, n));
}

// Padding lets a thumbprint's 10 bytes read zeros past a short entry, as in
// the dump.
constexpr size_t kRecordPadding = 16;
constexpr int32_t kThumbprintSize = 10;

class EntryWriter {
public:
    EntryWriter(JsonWriter& w, const TDDirEntry& e, const uint8_t* data, int16_t swapSize)
        : m_w(w), m_e(e), m_d(data), m_swapSize(swapSize) {}

    // Writes the entry's members from "type" on; false when a text is too
    // long for JSON.
    bool Write() {
        switch (m_e.elementType) {
            case TD_TYPE_BYTE: Head("byte"); return Array(1, [&](int32_t i) { m_w.Uint(m_d[i]); });
            case TD_TYPE_CHAR: return Chars();
            case TD_TYPE_WORD:
                Head("word");
                return Array(2, [&](int32_t i) { m_w.Uint(static_cast<uint16_t>(Host16(m_d + 2 * i))); });
            case TD_TYPE_SHORT: Head("short"); return Array(2, [&](int32_t i) { m_w.Int(Host16(m_d + 2 * i)); });
            case TD_TYPE_LONG: Head("long"); return Array(4, [&](int32_t i) { m_w.Int(Host32(m_d + 4 * i)); });
            case TD_TYPE_FLOAT: Head("float"); return Array(4, [&](int32_t i) { Float(m_w, HostFloat(m_d + 4 * i)); });
            case TD_TYPE_DATE:
                Head("date");
                return Array(4, [&](int32_t i) {
                    const uint8_t* p = m_d + 4 * i;
                    char text[32];
                    int n =
                        std::snprintf(text, sizeof text, "%04d-%02u-%02u", Host16(p), unsigned{p[2]}, unsigned{p[3]});
                    m_w.String(text, static_cast<rapidjson::SizeType>(n));
                });
            case TD_TYPE_TIME:
                Head("time");
                return Array(4, [&](int32_t i) {
                    const uint8_t* p = m_d + 4 * i;
                    char text[32];
                    int n = std::snprintf(text, sizeof text, "%02u:%02u:%02u.%02u", unsigned{p[0]}, unsigned{p[1]},
                                          unsigned{p[2]}, unsigned{p[3]});
                    m_w.String(text, static_cast<rapidjson::SizeType>(n));
                });
            case TD_TYPE_THUMBPRINT: return Thumbprints();
            case TD_TYPE_PSTRING: return PString();
            case TD_TYPE_CSTRING: {
                Head("cString");
                const void* nul = std::memchr(m_d, 0, Size());
                size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - m_d) : Size();
                return StoredString(m_w, m_d, n);
            }
            case TD_TYPE_USER: Head("user_defined"); return Utf8String(m_w, dz::codec::Base64(m_d, Size()));
            default: Head("Unknown"); return Utf8String(m_w, dz::codec::Base64(m_d, Size()));
        }
    }

private:
    size_t Size() const { return static_cast<size_t>(std::max(m_e.dataSize, 0)); }

    // "type" to "size", then the key of the value.
    void Head(const char* type) {
        Key(m_w, "type");
        m_w.String(type);
        Key(m_w, "type_code");
        m_w.Int(m_e.elementType);
        Key(m_w, "count");
        m_w.Int(m_e.numElements);
        Key(m_w, "size");
        m_w.Int(m_e.dataSize);
        Key(m_w, "value");
    }

    template <class Element>
    bool Array(int32_t size, Element element) {
        m_w.StartArray();
        for (int32_t i = 0, n = ElementsWithin(m_e, size); i < n; ++i) element(i);
        m_w.EndArray();
        return true;
    }

    bool Chars() {
        int32_t n = ElementsWithin(m_e, 1);
        if (std::all_of(m_d, m_d + n, IsPrintable)) {
            Head("char");
            m_w.String(reinterpret_cast<const char*>(m_d), static_cast<rapidjson::SizeType>(n));
            return true;
        }
        Head("char_byte");
        return Array(1, [&](int32_t i) { m_w.Uint(m_d[i]); });
    }

    // One record per whole 10 bytes, and at least one for an entry with
    // data: the bytes a short entry does not hold read as zero. The trace
    // layer leaves a thumbprint's bytes as stored, so its two longs are
    // converted here as the layer converts any long of the file.
    bool Thumbprints() {
        Head("thumbprint");
        int32_t n = m_e.dataSize > 0 ? std::max(ElementsWithin(m_e, kThumbprintSize), 1) : 0;
        m_w.StartArray();
        for (int32_t i = 0; i < n; ++i) {
            const uint8_t* p = m_d + static_cast<size_t>(i) * kThumbprintSize;
            m_w.StartArray();
            uint8_t longs[8];
            TDSwapElements(p, longs, m_swapSize, 4, 2);
            m_w.Int(Host32(longs));
            m_w.Int(Host32(longs + 4));
            m_w.Uint(p[8]);
            m_w.Uint(p[9]);
            m_w.EndArray();
        }
        m_w.EndArray();
        return true;
    }

    bool PString() {
        Head("pString");
        size_t size = Size();
        if (size == 0) return Utf8String(m_w, "");
        // The gel notes may run past what their length byte can count: the
        // dump shows the whole entry, and so does this, less the length
        // byte and any zero bytes that pad it.
        if (m_e.tagName == TDTagName("GELP")) {
            size_t n = size - 1;
            while (n > 0 && m_d[n] == 0) --n;
            return StoredString(m_w, m_d + 1, n);
        }
        return StoredString(m_w, m_d + 1, std::min<size_t>(m_d[0], size - 1));
    }

    JsonWriter& m_w;
    const TDDirEntry& m_e;
    const uint8_t* m_d;
    int16_t m_swapSize;
};

void DirectoryRecord(JsonWriter& w, const TDDirEntry& d) {
    w.StartObject();
    Key(w, "name");
    Utf8String(w, TagText(d.tagName));
    Key(w, "number");
    w.Int(d.tagNumber);
    Key(w, "type");
    w.String(d.elementType == TD_TYPE_DIRECTORY ? "directory" : "Unknown");
    Key(w, "type_code");
    w.Int(d.elementType);
    Key(w, "count");
    w.Int(d.numElements);
    Key(w, "size");
    w.Int(d.dataSize);
    Key(w, "offset");
    w.Int(d.dataOffset);
    w.EndObject();
}

// The fields of the file itself; those the dump adds about the handle in
// this process (descriptor, access mode, growth steps, list of open files)
// say nothing of the file and would make the document differ from run to
// run.
void Header(JsonWriter& w, const TDFile& file) {
    Key(w, "header");
    w.StartObject();
    Key(w, "version");
    w.Int(file.header.version);
    Key(w, "byte_order");
    StoredString(w, reinterpret_cast<const uint8_t*>(file.header.magic), 4);
    Key(w, "swap_size");
    w.Int(file.swapSize);
    Key(w, "next_free_position");
    w.Int(file.nextFreePosition);
    Key(w, "directory");
    DirectoryRecord(w, file.header.dirEntry);
    w.EndObject();
}

// The entries in use, in directory order; 0 or the status of the entry
// that could not be read or written.
int Entries(JsonWriter& w, TDFile* file, const TagSelection* selection, ExportResult& result) {
    Key(w, "entries");
    w.StartArray();
    std::vector<uint8_t> data;  // one buffer for the whole walk
    size_t slots = std::min(file->directory.size(), static_cast<size_t>(std::max(file->EntryCount(), 0)));
    for (size_t slot = 0; slot < slots; ++slot) {
        const TDDirEntry e = file->directory[slot];
        if (e.tagName == 0) continue;  // a free slot
        if (selection && !selection->Matches(e.tagName, e.tagNumber)) continue;
        // An entry without data has an empty value; the reading side
        // refuses to read one.
        int16_t status = 0;
        if (e.dataSize == 0)
            data.assign(kRecordPadding, 0);
        else
            status = dz::trace::ReadEntryAt(file, static_cast<int32_t>(slot), data, kRecordPadding);
        if (status != 0) {
            result.status = status;
            result.failure = dz::exports::EntryFailure(e.tagName, e.tagNumber, status);
            return status;
        }
        w.StartObject();
        Key(w, "name");
        Utf8String(w, TagText(e.tagName));
        Key(w, "number");
        w.Int(e.tagNumber);
        if (!EntryWriter(w, e, data.data(), file->swapSize).Write()) {
            result.status = TDERR_BAD_SIZE;
            result.failure =
                "entry " + TagText(e.tagName) + " " + std::to_string(e.tagNumber) + ": a text too long for JSON";
            return result.status;
        }
        w.EndObject();
    }
    w.EndArray();
    return 0;
}

}  // namespace

ExportResult ExportJson(const char* path, COutputSink& out, const ExportOptions& options) {
    ExportResult result;
    TDFile* file = nullptr;
    if (int16_t status = dz::exports::OpenTrace(path, &file, &result.failure); status != 0) {
        result.status = status;
        return result;
    }
    SinkStream stream(out);
    {
        JsonWriter w(stream);
        w.StartObject();
        Key(w, "file");
        Utf8String(w, dz::exports::PathText(path));
        Header(w, *file);
        if (Entries(w, file, options.selection, result) == 0) {
            if (options.sizingJson) {
                Key(w, "sizing");
                w.RawValue(options.sizingJson->data(), options.sizingJson->size(), rapidjson::kObjectType);
            }
            w.EndObject();  // flushes the stream
        }
    }
    RXIFClose(&file);
    return result;
}
