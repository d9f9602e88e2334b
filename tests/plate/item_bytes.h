// Helpers for the tests of single items: byte images built field by field,
// items written to and read from memory files, and a child process of
// small address space for files that declare far more than they hold.
#ifndef DOROVODOZ_TESTS_PLATE_ITEM_BYTES_H
#define DOROVODOZ_TESTS_PLATE_ITEM_BYTES_H

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "dorovodoz/plate/plate_items.h"
#include "dorovodoz/plate/qdx_document.h"
#include "dorovodoz/platform/file.h"
#include "support/address_limit.h"

namespace dz::test {

using ByteVector = std::vector<uint8_t>;

// Bytes in the plate format's order: integers big-endian, floats
// little-endian, texts and tags as they are.
class PlateBytes {
public:
    PlateBytes& Raw(const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), p, p + n);
        return *this;
    }
    PlateBytes& Tag(const char* tag) { return Raw(tag, 4); }
    PlateBytes& Text(const char* text) { return Raw(text, std::strlen(text)); }
    PlateBytes& Fill(size_t n, uint8_t value = 0) {
        m_bytes.insert(m_bytes.end(), n, value);
        return *this;
    }
    PlateBytes& U8(unsigned value) {
        m_bytes.push_back(static_cast<uint8_t>(value));
        return *this;
    }
    PlateBytes& U16(unsigned value) { return U8(value >> 8).U8(value); }
    PlateBytes& U32(uint32_t value) { return U16(value >> 16).U16(value & 0xFFFF); }
    PlateBytes& FloatLE(float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        return U8(bits).U8(bits >> 8).U8(bits >> 16).U8(bits >> 24);
    }
    // Little-endian 32-bit value, as in event record lists.
    PlateBytes& LE32(uint32_t value) { return U8(value).U8(value >> 8).U8(value >> 16).U8(value >> 24); }
    PlateBytes& Append(const ByteVector& bytes) { return Raw(bytes.data(), bytes.size()); }

    const ByteVector& Bytes() const { return m_bytes; }
    size_t Size() const { return m_bytes.size(); }

private:
    ByteVector m_bytes;
};

// A whole item: tag, L and data, L given apart from the data so that an
// item can claim more or fewer bytes than follow.
inline ByteVector ItemImage(const char* tag, uint32_t length, const ByteVector& data) {
    return PlateBytes().Tag(tag).U32(length).Append(data).Bytes();
}
inline ByteVector ItemImage(const char* tag, const ByteVector& data) {
    return ItemImage(tag, static_cast<uint32_t>(data.size()), data);
}

// What item.Write puts in an empty memory file; the result goes to *status.
inline ByteVector WrittenBytes(PlateItem& item, int* status = nullptr) {
    CMemFile file;
    int rc = item.Write(&file);
    if (status) *status = rc;
    return file.GetData();
}

// Reads an item from bytes written into a memory file, from its start;
// *end receives the file position afterwards.
inline int ReadItemBytes(PlateItem& item, const ByteVector& bytes, uint64_t* end = nullptr) {
    CMemFile file;
    if (!bytes.empty()) file.Write(bytes.data(), static_cast<unsigned>(bytes.size()));
    file.Seek(0, CFile::begin);
    int rc = item.Read(&file);
    if (end) *end = file.GetPosition();
    return rc;
}

// Loads a whole document from bytes; the result of LoadItems.
inline int LoadDocument(QDX2FileManager& doc, const ByteVector& bytes) {
    CMemFile file(bytes.data(), static_cast<unsigned>(bytes.size()));
    return doc.LoadItems(&file);
}

// What SaveItems writes of a document, which must save.
inline ByteVector SavedDocument(QDX2FileManager& doc) {
    CMemFile file;
    EXPECT_EQ(doc.SaveItems(&file), QDX_OK);
    return file.GetData();
}

}  // namespace dz::test

#endif
