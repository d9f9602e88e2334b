// The writing side against a model. A new file in one of the three byte
// orders receives random puts and replacements (known and arbitrary names
// and numbers, every kind of element type, size and count, data inline and
// in blocks) through TDPutData and CTraceFile::Write, with closes and
// read-write reopens between them. A map of (name, number) to type,
// element size, count and bytes follows every step. After each step every
// entry reads back as the model says (from the file: cached blocks are
// freed), the directory is sorted, its spare slots empty and no two blocks
// overlap, and no read writes past the length it reports. At the end the
// generic dump, the structured report and the feature table run on the
// file. Any disagreement aborts.
//
// Input: the byte order, the directory extend of the new file (bit 7:
// created through CTraceFile), then operations: a byte choosing the kind,
// followed by its operands (see Run).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dorovodoz/compress/compress.h"
#include "dorovodoz/dump/feature_table.h"
#include "dorovodoz/dump/rxif_dump.h"
#include "dorovodoz/dump/tessel_dump.h"
#include "dorovodoz/trace/tdfile.h"
#include "dorovodoz/trace/trace_file.h"
#include "fuzz_support.h"

namespace {

using dz::fuzz::ByteReader;
using dz::fuzz::Require;

constexpr int kMaxOperations = 32;
constexpr uint8_t kCanary = 0xC3;
constexpr int32_t kHeaderSize = 128;
constexpr int32_t kEntrySize = 28;

struct Entry {
    int16_t type;
    int16_t elementSize;
    int32_t count;
    std::vector<uint8_t> bytes;
};
using Key = std::pair<int32_t, int32_t>;  // ordered as the directory is: name, then number, both signed

const char* const kNames[] = {"DATA", "PBAS", "PLOC", "PCON", "FTab", "Feat", "FVoc", "PDMF", "MCHN", "MODL",
                              "SVER", "EVNT", "RUND", "RUNT", "Rate", "Dye#", "SdNm", "SdCs", "SdPk", "PRMS",
                              "STAT", "PEAK", "OffS", "THUM", "GELT", "GELP", "tdir", "OfSc", "S/N%", "SPAC"};
const int16_t kTypes[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 18, 19, 20, 128, 256, 1023, 1024, 1025, 9, 0, -1};

// The element size CTraceFile::Write derives from a type: the data size
// itself for types without a fixed one.
int32_t NaturalSize(int16_t type, int32_t size) {
    switch (type) {
        case 1:
        case 2:
        case 13:
        case 18:
        case 19: return 1;
        case 3:
        case 4: return 2;
        case 5:
        case 7:
        case 10:
        case 11: return 4;
        case 6:
        case 8:
        case 20: return 8;
        case 12: return 12;
        default: return size;
    }
}

// What TDGetData delivers into a buffer of maxLength bytes: the data, cut
// to the maximum. For types 128 and 256 with data beyond 4 bytes the
// length is element size x count instead (limited to the maximum, never
// negative), and what lies beyond the stored data reads as zeros; data of
// 4 bytes or less lies in the entry and is delivered as stored.
std::vector<uint8_t> Delivered(const Entry& e, int32_t maxLength) {
    const auto size = static_cast<int64_t>(e.bytes.size());
    int64_t length = std::min<int64_t>(maxLength, size);
    if (size > 4 && (e.type == 128 || e.type == 256))
        length = std::clamp<int64_t>(static_cast<int64_t>(e.elementSize) * e.count, 0, maxLength);
    std::vector<uint8_t> out(static_cast<size_t>(length), 0);
    std::copy_n(e.bytes.begin(), std::min(length, size), out.begin());
    return out;
}

class Checker {
public:
    explicit Checker(const std::string& path) : m_path(path), m_trace(path.c_str(), TD_O_RDWR | TD_O_BINARY) {}

    void Run(ByteReader& in) {
        m_swap = static_cast<int16_t>(std::vector<int16_t>{4, 2, 1}[in.U8() % 3]);
        const uint8_t create = in.U8();
        if (create & 0x80) {
            m_trace.Create();
            Require(TDSetSwapSize(m_trace.handle(), m_swap) == 0, "byte order of a new file");
        } else {
            // A small directory extend makes the directory grow early.
            TDFile* file = nullptr;
            Require(TDCreateFile(m_path.c_str(), TD_O_RDWR | TD_O_BINARY, 256, create % 8, &file) == 0, "create");
            Require(TDSetSwapSize(file, m_swap) == 0, "byte order of a new file");
            Require(RXIFClose(&file) == 0, "close the new file");
            m_trace.Open();
        }
        Verify();
        for (int n = 0; n < kMaxOperations && !in.Empty(); ++n) {
            switch (in.U8() % 10) {
                case 0:
                case 1:
                case 2:
                case 3: Put(in); break;
                case 4:
                case 5: Write(in); break;
                case 6: Reopen(); break;
                case 7: TypedReads(in); break;
                case 8: PartialRead(in); break;
                default: Refused(in); break;
            }
            Verify();
        }
        m_trace.Close();
        Dumps();
    }

private:
    TDFile* File() const { return m_trace.handle(); }

    Key PickKey(ByteReader& in) {
        const uint8_t k = in.U8();
        int32_t name = k < 224 ? TDTagName(kNames[k % std::size(kNames)]) : static_cast<int32_t>(in.U32());
        if (name == 0) name = TDTagName("zero");
        const uint8_t n = in.U8();
        int32_t number = n < 200 ? n % 6 : n < 230 ? 100 : static_cast<int32_t>(in.U32());
        return {name, number};
    }

    // A key of the model (when it has one and the input says so), else a new one.
    Key PickExisting(ByteReader& in) {
        const uint8_t which = in.U8();
        if (m_model.empty() || which >= 200) return PickKey(in);
        auto it = m_model.begin();
        std::advance(it, which % m_model.size());
        return it->first;
    }

    static int16_t PickType(ByteReader& in) {
        const uint8_t t = in.U8();
        return t < 240 ? kTypes[t % std::size(kTypes)] : static_cast<int16_t>(in.U16());
    }

    static int32_t PickSize(ByteReader& in) {
        const uint8_t s = in.U8();
        if (s < 96) return 1 + s % 4;
        if (s < 240) return 5 + (s - 96);
        return 5 + in.U16() % 4096;
    }

    // TDPutData with any element size and count.
    void Put(ByteReader& in) {
        const Key key = PickKey(in);
        const int16_t type = PickType(in);
        const int32_t size = PickSize(in);
        const uint8_t e = in.U8();
        int16_t elementSize = e < 128   ? static_cast<int16_t>(std::min(NaturalSize(type, size), 32767))
                              : e < 224 ? static_cast<int16_t>(e % 16)
                                        : static_cast<int16_t>(in.U16());
        const uint8_t c = in.U8();
        int32_t count = c < 128   ? size / std::max<int32_t>(elementSize, 1)
                        : c < 224 ? c % 16
                                  : static_cast<int32_t>(in.U32());
        std::vector<uint8_t> bytes = in.Bytes(static_cast<size_t>(size));
        Require(TDPutData(File(), key.first, key.second, type, elementSize, count, size, bytes.data()) == 0, "put");
        m_model[key] = Entry{type, elementSize, count, std::move(bytes)};
    }

    // CTraceFile::Write: the element size follows the type; a type without
    // one is one element of the whole data, its size cut to the 16 bits of
    // the field.
    void Write(ByteReader& in) {
        Key key = PickKey(in);
        key.second = static_cast<int16_t>(key.second);
        const int16_t type = PickType(in);
        const int32_t size = PickSize(in);
        std::vector<uint8_t> bytes = in.Bytes(static_cast<size_t>(size));
        m_trace.Write(key.first, static_cast<int16_t>(key.second), type, bytes.data(), size);
        const int32_t natural = NaturalSize(type, size);
        m_model[key] = Entry{type, static_cast<int16_t>(std::min(natural, 32767)), size / natural, std::move(bytes)};
    }

    void Reopen() {
        m_trace.Close();
        Require(File() == nullptr, "closed");
        m_trace.Open();
    }

    // The typed reads of CTraceFile against the model.
    void TypedReads(ByteReader& in) {
        Key key = PickExisting(in);
        key.second = static_cast<int16_t>(key.second);
        const auto number = static_cast<int16_t>(key.second);
        auto it = m_model.find(key);
        const Entry* e = it == m_model.end() ? nullptr : &it->second;
        const int32_t size = e ? static_cast<int32_t>(e->bytes.size()) : 0;
        Require(m_trace.Exists(key.first, number) == (e != nullptr), "Exists");
        int16_t type = -5;
        Require(m_trace.GetType(key.first, number, &type) == (e != nullptr) && type == (e ? e->type : 0), "GetType");
        int32_t dataSize = -5;
        Require(m_trace.GetDataSize(key.first, number, &dataSize) == (e != nullptr) && dataSize == size, "size");

        uint8_t* block = nullptr;
        int32_t length = -5;
        bool read = m_trace.ReadNewArray(key.first, number, &block, &length);
        std::unique_ptr<uint8_t, decltype(&std::free)> owned(block, &std::free);
        Require(read == (e != nullptr), "ReadNewArray finds what exists");
        if (e) {
            std::vector<uint8_t> want = Delivered(*e, size);
            Require(static_cast<size_t>(length) == want.size() && std::equal(want.begin(), want.end(), block),
                    "ReadNewArray bytes");
        } else {
            Require(block == nullptr && length == 0, "nothing for an absent entry");
        }
        Require(!m_trace.ReleaseData(key.first, number), "ReadNewArray keeps nothing cached");

        // ReadInto: a buffer too small for the entry reads nothing.
        const int32_t capacity = 1 + in.U8();
        std::vector<uint8_t> buffer(static_cast<size_t>(capacity), kCanary);
        length = capacity;
        read = m_trace.ReadInto(key.first, number, buffer.data(), &length);
        Require(read == (e != nullptr), "ReadInto finds what exists");
        std::vector<uint8_t> want(static_cast<size_t>(capacity), 0);
        if (e && capacity >= size) {
            std::vector<uint8_t> delivered = Delivered(*e, capacity);
            std::copy(delivered.begin(), delivered.end(), want.begin());
            Require(static_cast<size_t>(length) == delivered.size(), "ReadInto length");
        } else {
            Require(length == 0, "ReadInto reads nothing");
        }
        Require(buffer == want, "ReadInto bytes");

        // ReadString: at most 256 bytes; a length-prefixed text loses its prefix.
        char* text = nullptr;
        Require(m_trace.ReadString(key.first, number, &text) == (e != nullptr) && text, "ReadString");
        std::string expected;
        if (e && size <= 256) {
            std::vector<uint8_t> d = Delivered(*e, 256);
            d.resize(257, 0);
            size_t first = d[0];
            size_t delivered = std::min<size_t>(Delivered(*e, 256).size(), 256);
            if (delivered == first + 1 && first >= 1 && first <= 127)
                expected.assign(reinterpret_cast<const char*>(d.data()) + 1, first);
            else
                expected.assign(reinterpret_cast<const char*>(d.data()), 256);
            expected.resize(std::strlen(expected.c_str()));
        }
        Require(std::string(text) == expected, "ReadString text");

        // The compressed form is the library's compression of the samples,
        // or the samples themselves when they do not compress.
        int16_t* samples = nullptr;
        int32_t units = -5;
        read = m_trace.ReadCompressedShortArray(key.first, number, &samples, &units);
        std::unique_ptr<int16_t, decltype(&std::free)> ownedSamples(samples, &std::free);
        Require(read == (e != nullptr), "ReadCompressedShortArray finds what exists");
        if (e) {
            std::vector<uint8_t> raw = Delivered(*e, size);
            raw.resize(raw.size() / 2 * 2);
            std::vector<uint8_t> packed(raw.size() + 1);
            int32_t packedSize = static_cast<int32_t>(raw.size());
            std::vector<int16_t> values(raw.size() / 2);
            if (!raw.empty()) std::memcpy(values.data(), raw.data(), raw.size());
            bool compressed = !values.empty() && CompressShortArray(values.data(), static_cast<int32_t>(values.size()),
                                                                    packed.data(), &packedSize) == 0;
            if (compressed) {
                if (packedSize % 2) packed[static_cast<size_t>(packedSize++)] = 0;
                packed.resize(static_cast<size_t>(packedSize));
            } else {
                packed = raw;
            }
            Require(static_cast<size_t>(units) * 2 == packed.size() &&
                        (packed.empty() || std::memcmp(samples, packed.data(), packed.size()) == 0),
                    "ReadCompressedShortArray");
        }

        // Run date and time of this number from RUND and RUNT (4 bytes at most each).
        int16_t when[6];
        bool found = m_trace.ReadRunDateTime(number, &when[0], &when[1], &when[2], &when[3], &when[4], &when[5]);
        auto date = m_model.find({TDTagName("RUND"), number});
        auto time = m_model.find({TDTagName("RUNT"), number});
        bool have = date != m_model.end() && date->second.bytes.size() <= 4 && time != m_model.end() &&
                    time->second.bytes.size() <= 4;
        Require(found == have, "ReadRunDateTime finds both");
        if (have) {
            uint8_t d[4] = {}, t[4] = {};
            std::copy(date->second.bytes.begin(), date->second.bytes.end(), d);
            std::copy(time->second.bytes.begin(), time->second.bytes.end(), t);
            int16_t year;
            std::memcpy(&year, d, 2);
            Require(when[0] == d[2] && when[1] == d[3] && when[2] == year && when[3] == t[0] && when[4] == t[1] &&
                        when[5] == t[2],
                    "ReadRunDateTime values");
        } else {
            Require(when[0] == 1 && when[1] == 1 && when[2] == 1970 && when[3] == 0, "ReadRunDateTime defaults");
        }
    }

    // TDGetData with any maximum into a larger buffer, and the cached block.
    void PartialRead(ByteReader& in) {
        const Key key = PickExisting(in);
        auto it = m_model.find(key);
        const auto size = it == m_model.end() ? 0 : static_cast<int32_t>(it->second.bytes.size());
        const int32_t maxLength = 1 + static_cast<int32_t>(in.U16() % static_cast<uint16_t>(size + 8));
        std::vector<uint8_t> buffer(static_cast<size_t>(maxLength) + 8, kCanary);
        int32_t length = -5;
        int16_t status = TDGetData(File(), key.first, key.second, maxLength, buffer.data(), &length);
        if (it == m_model.end()) {
            Require(status == TDERR_NOT_FOUND, "absent");
            return;
        }
        std::vector<uint8_t> want = Delivered(it->second, maxLength);
        Require(status == 0 && static_cast<size_t>(length) == want.size(), "partial length");
        Require(std::equal(want.begin(), want.end(), buffer.begin()), "partial bytes");
        for (size_t i = want.size(); i < buffer.size(); ++i) Require(buffer[i] == kCanary, "nothing past the length");
        Cached(key, size);
    }

    // After TDGetData a block of data beyond 4 bytes stays cached, in host
    // order, until TDFreeData.
    void Cached(const Key& key, int32_t size) {
        int16_t type, elementSize;
        int32_t count, dataSize;
        void* block = nullptr;
        Require(TDGetEntryInfo(File(), key.first, key.second, &type, &elementSize, &count, &dataSize, &block) == 0,
                "entry info");
        if (size <= 4) {
            Require(block == nullptr, "inline data has no block");
            return;
        }
        const std::vector<uint8_t>& bytes = m_model[key].bytes;
        Require(block && std::memcmp(block, bytes.data(), bytes.size()) == 0, "the cached block holds the data");
        Require(TDFreeData(block) == 0, "freed by its file");
        Require(TDGetEntryInfo(File(), key.first, key.second, &type, &elementSize, &count, &dataSize, &block) == 0 &&
                    block == nullptr,
                "no block after freeing");
    }

    // Requests the layer refuses change nothing.
    void Refused(ByteReader& in) {
        const Key key = PickExisting(in);
        const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        TDFile* f = File();
        switch (in.U8() % 7) {
            case 0: Require(TDPutData(f, 0, key.second, 1, 1, 1, 1, data) == TDERR_BAD_TAG, "tag 0"); break;
            case 1: Require(TDPutData(f, key.first, key.second, 1, 1, 0, 0, data) == TDERR_BAD_SIZE, "size 0"); break;
            case 2:
                Require(TDPutData(f, key.first, key.second, 1, 1, 0, 0, nullptr) == TDERR_NULL_ARG, "no data");
                break;
            case 3:
                Require(TDPutData(f, key.first, key.second, 1, 1, 1, -8, data) == TDERR_BAD_SIZE, "negative");
                break;
            case 4: Require(TDPutData(f, key.first, key.second, 1, 1, 8, 8, nullptr) == TDERR_NULL_ARG, "null"); break;
            case 5: {
                // Only an empty file may change its byte order.
                const int16_t swap = std::vector<int16_t>{4, 2, 1, 3}[in.U8() % 4];
                const int16_t status = TDSetSwapSize(f, swap);
                if (swap == 3) {
                    Require(status == TDERR_BAD_SWAP_SIZE, "no such byte order");
                } else if (!m_model.empty()) {
                    Require(status == TDERR_BAD_COUNT, "a file with entries keeps its byte order");
                } else {
                    Require(status == 0, "an empty file changes its byte order");
                    m_swap = swap;
                }
                break;
            }
            default: {
                int32_t length = 0;
                uint8_t buffer[8];
                Require(TDGetData(f, key.first, key.second, 0, buffer, &length) == TDERR_BAD_MAXLEN, "maximum 0");
                m_trace.Write(key.first, static_cast<int16_t>(key.second), 1, data, 0);
                m_trace.Write(key.first, static_cast<int16_t>(key.second), 1, nullptr, 8);
                break;
            }
        }
    }

    void Verify() {
        TDFile* f = File();
        Require(f && f->hasDirectory && f->swapSize == m_swap, "an open file with its byte order");
        const TDDirEntry& d = f->header.dirEntry;
        Require(d.numElements == static_cast<int32_t>(m_model.size()), "one entry per key");
        Require(d.dataSize > 0 && f->directory.size() == static_cast<size_t>(d.dataSize / kEntrySize), "slots");

        // Sorted as the model (a map ordered like the directory), spare slots empty.
        size_t i = 0;
        for (const auto& [key, e] : m_model) {
            const TDDirEntry& slot = f->directory[i++];
            Require(slot.tagName == key.first && slot.tagNumber == key.second, "directory sorted like the model");
        }
        for (; i < f->directory.size(); ++i) Require(f->directory[i].tagName == 0, "spare slots are empty");

        // Blocks lie after the header, within the space handed out, apart.
        std::vector<std::pair<int64_t, int64_t>> blocks{{d.dataOffset, d.dataOffset + d.dataSize}};
        for (size_t k = 0; k < m_model.size(); ++k) {
            const TDDirEntry& slot = f->directory[k];
            if (slot.dataSize > 4) blocks.emplace_back(slot.dataOffset, int64_t{slot.dataOffset} + slot.dataSize);
        }
        std::sort(blocks.begin(), blocks.end());
        for (size_t k = 0; k < blocks.size(); ++k) {
            Require(blocks[k].first >= kHeaderSize && blocks[k].second <= f->nextFreePosition, "block placement");
            if (k > 0) Require(blocks[k - 1].second <= blocks[k].first, "blocks do not overlap");
        }

        for (const auto& [key, e] : m_model) {
            int16_t type, elementSize;
            int32_t count, dataSize;
            void* block = nullptr;
            Require(TDGetEntryInfo(f, key.first, key.second, &type, &elementSize, &count, &dataSize, &block) == 0,
                    "entry info");
            Require(type == e.type && elementSize == e.elementSize && count == e.count &&
                        dataSize == static_cast<int32_t>(e.bytes.size()),
                    "entry description as put");
            if (block) Require(TDFreeData(block) == 0, "freed by its file");
            const auto size = static_cast<int32_t>(e.bytes.size());
            std::unique_ptr<uint8_t[]> exact(new uint8_t[static_cast<size_t>(size)]);
            int32_t length = -5;
            Require(TDGetData(f, key.first, key.second, size, exact.get(), &length) == 0, "read back");
            std::vector<uint8_t> want = Delivered(e, size);
            Require(static_cast<size_t>(length) == want.size() && std::equal(want.begin(), want.end(), exact.get()),
                    "reads back as put");
            Cached(key, size);
        }
    }

    void Dumps() {
        {
            dz::fuzz::MemoryWriter writer(m_path, 0, 1, 1);
            Require(RXIFDump(m_path.c_str(), writer.get()) == 0, "generic dump");
            Require(writer.Close() == 0, "outputs in memory");
            Require(dz::fuzz::CountOf(writer.Xml(), "<Tag>\n") == m_model.size(), "one Tag element per entry");
        }
        dz::fuzz::MemoryWriter writer(m_path, 0, 0, 0);
        Require(RXIFDumpTessel(m_path.c_str(), writer.get()) == 0, "structured report");
        int result = DumpFeatureTable(m_path.c_str(), writer->TextStream());
        Require(result == 0 || result == 1, "feature table");
    }

    std::string m_path;
    int16_t m_swap = 4;
    CTraceFile m_trace;  // its destructor is not virtual: held by value
    std::map<Key, Entry> m_model;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static dz::fuzz::MemoryFile file;
    dz::fuzz::SilenceConsole();
    if (!file.Fill(nullptr, 0)) return 0;
    ByteReader in(data, size);
    Checker(file.Path()).Run(in);
    return 0;
}
