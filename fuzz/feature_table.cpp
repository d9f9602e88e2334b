// Feeds arbitrary bytes to the feature-table decoder as the vocabulary, the
// table header and the feature data (each in a buffer of exactly its own
// length, so any read past an end is caught), and checks what it built.
// The features are printed as they are decoded; the console is silenced.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dorovodoz/dump/feature_table.h"
#include "fuzz_support.h"

namespace {

using dz::fuzz::Require;

// A copy on the heap; null for no bytes.
struct Part {
    std::vector<uint8_t> bytes;
    const uint8_t* data() const { return bytes.empty() ? nullptr : bytes.data(); }
    int32_t size() const { return static_cast<int32_t>(bytes.size()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dz::fuzz::SilenceConsole();
    if (size < 2) return 0;
    // Byte 0 picks the vocabulary length, byte 1 the header length; the rest
    // is the feature data.
    size_t rest = size - 2;
    size_t vocabularyLength = rest ? data[0] % (rest + 1) : 0;
    size_t headerLength = std::min<size_t>(data[1] % 24, rest - vocabularyLength);
    const uint8_t* p = data + 2;
    Part vocabulary{{p, p + vocabularyLength}};
    p += vocabularyLength;
    Part header{{p, p + headerLength}};
    p += headerLength;
    Part features{{p, data + size}};

    CFeatureTable table;
    table.ParseFeatureTable(vocabulary.data(), vocabulary.size(), header.data(), header.size(), features.data(),
                            features.size(), nullptr);
    Require(table.GetCount() >= 0 && table.GetCount() <= table.GetCapacity(), "count within capacity");
    // Never more slots than the data can fill (five bytes at least per feature).
    Require(table.GetCapacity() <= features.size() / 5 + 5, "capacity bounded by the data");
    for (int i = 0; i < table.GetCount(); ++i) {
        const CFeature* f = table.GetAt(i);
        Require(f != nullptr, "feature present");
        Require(std::strlen(f->Key()) <= 31 && std::strlen(f->Comment()) <= 255, "key and comment cut");
        Require(f->Locations() && f->Locations()->GetCount() >= 1 && f->Locations()->GetCount() <= 2, "ranges");
        Require(f->State() >= 0 && f->State() <= 255 && f->Mark() >= 0 && f->Mark() <= 255, "state and mark");
        if (f->Qualifier()) Require(std::strlen(f->Qualifier()) < static_cast<size_t>(features.size()), "qualifier");
        Require(f->IsEqual(*f) == 1, "a feature equals itself");
    }

    // One feature from an arbitrary cursor: the cursor stays within the data.
    int32_t cursor = features.size() ? data[0] % features.size() : 0;
    CFeature* one =
        table.ParseNextFeature(cursor, features.data(), features.size(), vocabulary.data(), vocabulary.size());
    Require(cursor >= 0 && cursor <= features.size(), "cursor within the data");
    if (one) {
        CFeature copy(*one);
        Require(copy.IsEqual(*one) == 1, "a copy equals its original");
        table.AddFeature(copy);
    }
    delete one;
    return 0;
}
