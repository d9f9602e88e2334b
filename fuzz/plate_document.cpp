// Feeds arbitrary bytes to the plate reader as a document: the plate dump
// with every output form on (into memory, console silenced), then a load,
// a save and a second load and save. Saving what was loaded is stable: the
// second save gives the bytes of the first, and the XML stays well nested.
#include <cstdint>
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static dz::fuzz::MemoryFile input;
    if (!input.Fill(data, size)) return 0;
    const std::string& path = input.Path();
    {
        dz::fuzz::MemoryWriter writer(path, 1, 1, 0);
        QDXDumpResult result{};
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
    if (doc.LoadItems(&file) == QDX_READ_FAILED && doc.GetItemCount() == 0) return 0;
    std::vector<unsigned char> first = SaveOf(doc);
    CMemFile again(first.data(), static_cast<unsigned>(first.size()));
    QDX2FileManager reloaded;
    Require(reloaded.LoadItems(&again) == QDX_OK, "a saved document loads without error");
    // (The RQSt assay saves only the items it keeps, and an end item.)
    if (doc.GetAssayKind() != 1002)
        Require(reloaded.GetItemCount() == doc.GetItemCount(), "a saved document keeps its items");
    Require(SaveOf(reloaded) == first, "saving what was loaded is stable");
    return 0;
}
