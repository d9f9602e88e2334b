// Feeds arbitrary bytes to the kind probe's RDML sniffs: the zip central
// directory walk (over the bytes in memory, and through a reader that
// fails part of the way, as a file cut short while it is read would) and
// the XML root sniff. Neither may read outside what it was given.
#include <cstdint>
#include <string>
#include <string_view>

#include "export/kind_sniff.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const bool holds = dz::exports::ZipBytesNameMember(bytes, dz::exports::kRdmlMemberName);
    // A reader that refuses every read past a limit taken from the input.
    const uint64_t limit = size > 0 ? data[0] * size / 256 : 0;
    const bool cut = dz::exports::ZipNamesMember(
        [&](uint64_t offset, size_t n, std::string* out) {
            if (offset > size || n > size - offset || offset + n > limit) return false;
            out->assign(bytes.substr(static_cast<size_t>(offset), n));
            return true;
        },
        size, dz::exports::kRdmlMemberName);
    dz::fuzz::Require(!cut || holds, "a reader that fails finds no more than one that does not");
    dz::exports::XmlRootIsRdml(bytes);
    return 0;
}
