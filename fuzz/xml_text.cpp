// Whatever bytes go in, the XML character data that comes out is valid
// UTF-8 made only of characters XML allows, with markup characters only
// as entity references.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "output/xml_text.h"

namespace {

bool IsXmlChar(uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Decodes s strictly; aborts on anything that is not well-formed.
void Check(const std::string& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t i = 0, n = s.size();
    while (i < n) {
        uint32_t c = p[i];
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > n) std::abort();
        if (len > 1) c &= 0xFF >> (len + 1);
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) std::abort();
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < kMin[len] || !IsXmlChar(c) || c == '<' || c == '>' || c == 0x7F) std::abort();
        if (c == '&') {
            // Only the three entity references the escaping writes.
            std::string_view rest(s.data() + i, n - i);
            if (!rest.starts_with("&amp;") && !rest.starts_with("&lt;") && !rest.starts_with("&gt;")) std::abort();
        }
        i += len;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string out;
    dz::output::AppendText(out, reinterpret_cast<const char*>(data), size, true);
    Check(out);
    bool plain = dz::output::IsPlainText(reinterpret_cast<const char*>(data), size);
    if (plain && out != std::string(reinterpret_cast<const char*>(data), size)) std::abort();
    return 0;
}
