// Feeds arbitrary bytes to the plate reader as a document: the plate dump
// with every output form on (into memory, console silenced), then a load,
// a save and a second load and save. A whole document (loaded with 0 and
// no damage) saves as the very bytes it was loaded from, but where the
// format writes in one way only: the RQSt assay keeps some items and adds
// an end item, the header records where the last "TPro" and "RAWa" end,
// and a value written in one form only (an "Expt" flag as 1 or 0, an
// "EvFX" word as 32768, event list padding as zeros) is so written. Saving
// what was loaded is stable: the second save gives the bytes of the first,
// items stored with no data (L = 0) stay so, a damaged document saves as a
// whole one, and the XML stays well nested. The dump and the document tell
// the same damage.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dorovodoz/plate/qdx_document.h"
#include "dorovodoz/plate/qdx_dump.h"
#include "fuzz_support.h"

namespace {

using dz::fuzz::Require;

std::vector<unsigned char> SaveOf(QDX2FileManager& doc) {
    CMemFile image;
    doc.SaveItems(&image);
    return image.GetData();
}

// The tags of the items stored with no data, depth first through lists and
// wells (an embedded plate's items are left alone: reaching them would make
// a plate for an "RQPl" that has none).
void ZeroLengthTags(const PlateItem& item, std::string& out) {
    if (item.GetLength() == 0) out += item.TagText() + '|';
    if (const auto* list = dynamic_cast<const ItemList*>(&item)) {
        for (POSITION pos = list->Children().GetHeadPosition(); pos;)
            ZeroLengthTags(*static_cast<const PlateItem*>(list->Children().GetNext(pos)), out);
    } else if (const auto* setup = dynamic_cast<const PlateSetupItem*>(&item)) {
        for (int i = 0; i < setup->GetWellCount(); ++i) ZeroLengthTags(*setup->GetWell(i), out);
    }
}

std::string ZeroLengthTags(const QDX2FileManager& doc) {
    std::string out;
    for (POSITION pos = doc.Items().GetHeadPosition(); pos;)
        ZeroLengthTags(*static_cast<const PlateItem*>(doc.Items().GetNext(pos)), out);
    return out;
}

// The last top-level item with this tag, or null.
const PlateItem* LastItem(const QDX2FileManager& doc, const char* tag) {
    const PlateItem* last = nullptr;
    for (POSITION pos = doc.Items().GetHeadPosition(); pos;) {
        const auto* item = static_cast<const PlateItem*>(doc.Items().GetNext(pos));
        if (item->HasTag(tag)) last = item;
    }
    return last;
}

// A save records in the header (u32 at offset) where the last item with
// this tag ends: that is what the saved bytes hold there, and the loaded
// bytes are expected to hold it too.
void ExpectItemEnd(const QDX2FileManager& doc, const char* tag, size_t offset, const std::vector<unsigned char>& saved,
                   std::vector<unsigned char>& expected) {
    const PlateItem* item = LastItem(doc, tag);
    if (!item) return;
    Require(saved.size() >= offset + 4 && expected.size() >= offset + 4, "a header before the items");
    const uint64_t end = (uint64_t{saved[offset]} << 24) | (uint64_t{saved[offset + 1]} << 16) |
                         (uint64_t{saved[offset + 2]} << 8) | saved[offset + 3];
    const uint64_t size = item->GetTotalSize();
    Require(end >= size && end <= saved.size() && std::memcmp(saved.data() + (end - size), tag, 4) == 0,
            "the header tells where the item ends");
    std::memcpy(expected.data() + offset, saved.data() + offset, 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static dz::fuzz::MemoryFile input;
    if (!input.Fill(data, size)) return 0;
    const std::string& path = input.Path();
    QDXDumpResult result{};
    {
        dz::fuzz::MemoryWriter writer(path, 1, 1, 0);
        Require(QDXDumpEx(path.c_str(), *writer.get(), &result) == 0, "the dump returns 0");
        Require(writer.Close() == 0, "outputs in memory");
        const std::string& xml = writer.Xml();
        Require(dz::fuzz::CountOf(xml, "<Data>\n") == 1 && dz::fuzz::CountOf(xml, "</Data>\n") == 1,
                "one Data element");
        Require(dz::fuzz::CountOf(xml, "<Components_List>\n") == dz::fuzz::CountOf(xml, "</Components_List>\n"),
                "component lists are closed");
        Require(xml.ends_with("</RX_Root>\n"), "the root element is closed");
    }

    CMemFile file(data, static_cast<unsigned>(size));
    QDX2FileManager doc;
    const int loaded = doc.LoadItems(&file);
    const std::string& damage = doc.GetDamage();
    Require(damage == std::string(result.damage, strnlen(result.damage, sizeof result.damage)),
            "the dump tells the document's damage");
    Require(damage.empty() || (result.loadStatus != QDX_OK && QDXDumpFailure(result) == damage),
            "a damaged document fails the dump in the damage's words");
    if (loaded == QDX_READ_FAILED && doc.GetItemCount() == 0) return 0;
    // (Taken before the save, which sets every L to what it writes.)
    const std::string empty = ZeroLengthTags(doc);
    std::vector<unsigned char> first = SaveOf(doc);
    if (loaded == QDX_OK && damage.empty() && doc.GetAssayKind() != 1002 && !doc.HoldsNormalisedValue()) {
        std::vector<unsigned char> expected(data, data + size);
        ExpectItemEnd(doc, "TPro", 24, first, expected);
        ExpectItemEnd(doc, "RAWa", 68, first, expected);
        Require(first == expected, "a whole document saves as the bytes it was loaded from");
    }
    CMemFile again(first.data(), static_cast<unsigned>(first.size()));
    QDX2FileManager reloaded;
    Require(reloaded.LoadItems(&again) == QDX_OK, "a saved document loads without error");
    Require(reloaded.GetDamage().empty(), "a saved document is whole");
    // (The RQSt assay saves only the items it keeps, and an end item.)
    if (doc.GetAssayKind() != 1002) {
        Require(reloaded.GetItemCount() == doc.GetItemCount(), "a saved document keeps its items");
        // (An item cut by the end of the file is saved with the bytes it
        // holds, which may be none.)
        if (damage.empty()) Require(ZeroLengthTags(reloaded) == empty, "items stored with no data are saved so");
    }
    Require(SaveOf(reloaded) == first, "saving what was loaded is stable");
    return 0;
}
