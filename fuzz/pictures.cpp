// Feeds arbitrary bytes to the pictures, as a trace file and as a plate
// document, into memory. A picture is either nothing (the file did not
// read, with a status) or a well-formed SVG document of valid UTF-8.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dorovodoz/render/svg.h"
#include "fuzz_support.h"

namespace {

using dz::fuzz::Require;

bool NameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':' ||
           c == '_';
}

// Character data: valid UTF-8 without the controls XML forbids, and '&'
// only as one of the five entities.
bool CharData(std::string_view s, bool attribute) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '<' || (attribute && c == '"')) return false;
        if (c == '&') {
            bool known = false;
            for (std::string_view e : {"&lt;", "&gt;", "&amp;", "&quot;", "&apos;"})
                known = known || s.substr(i, e.size()) == e;
            if (!known) return false;
            i = s.find(';', i) + 1;
            continue;
        }
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// The subset of XML the pictures use: a declaration, nested elements with
// double-quoted attributes, self-closing elements and text.
bool WellFormed(std::string_view s) {
    constexpr std::string_view kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    if (!s.starts_with(kDecl)) return false;
    std::vector<std::string_view> open;
    bool rootSeen = false;
    size_t i = kDecl.size();
    while (i < s.size()) {
        size_t lt = s.find('<', i);
        std::string_view text = s.substr(i, lt == std::string_view::npos ? s.npos : lt - i);
        if (!CharData(text, false)) return false;
        if (open.empty() && text.find_first_not_of(" \n") != std::string_view::npos) return false;
        if (lt == std::string_view::npos) break;
        size_t at = lt + 1;
        const bool closing = at < s.size() && s[at] == '/';
        if (closing) ++at;
        size_t nameEnd = at;
        while (nameEnd < s.size() && NameChar(s[nameEnd])) ++nameEnd;
        if (nameEnd == at) return false;
        std::string_view name = s.substr(at, nameEnd - at);
        at = nameEnd;
        if (closing) {
            if (open.empty() || open.back() != name || at >= s.size() || s[at] != '>') return false;
            open.pop_back();
            i = at + 1;
            continue;
        }
        if (open.empty() && rootSeen) return false;
        // Attributes: name="value", each after a space.
        while (at < s.size() && s[at] == ' ') {
            size_t an = ++at;
            while (at < s.size() && NameChar(s[at])) ++at;
            if (at == an || s.substr(at, 2) != "=\"") return false;
            size_t end = s.find('"', at + 2);
            if (end == std::string_view::npos || !CharData(s.substr(at + 2, end - at - 2), true)) return false;
            at = end + 1;
        }
        if (s.substr(at, 2) == "/>") {
            i = at + 2;
        } else if (at < s.size() && s[at] == '>') {
            open.push_back(name);
            i = at + 1;
        } else {
            return false;
        }
        rootSeen = true;
    }
    return rootSeen && open.empty();
}

void Check(const ExportResult& result, const std::string& svg) {
    if (result.status != 0) {
        Require(svg.empty(), "no picture of a file that does not read");
        Require(!result.failure.empty(), "a failure is said");
        return;
    }
    Require(WellFormed(svg), "the picture is well-formed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static dz::fuzz::MemoryFile input;
    if (!input.Fill(data, size)) return 0;
    const char* path = input.Path().c_str();
    SvgOptions small;
    small.width = 300;
    small.height = 200;
    for (const SvgOptions& options : {SvgOptions(), small}) {
        CMemorySink trace, plate;
        Check(DrawTraceSvg(path, trace, options), trace.Text());
        Check(DrawPlateSvg(path, plate, options), plate.Text());
    }
    return 0;
}
