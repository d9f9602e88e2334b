// Conversion-by-conversion formatting of untrusted templates.
#include "event_format.h"

#include <cstdio>
#include <cstring>

namespace dz::common {

namespace {

// Largest width or precision a template may give, so one conversion stays bounded in size;
// "%1000d" passes and "%1001d" is refused.
constexpr long kMaxWidth = 1000;

// Formats one checked conversion with a value of the type it names and appends the text. A result
// under 128 characters is copied from the stack buffer; a longer one is formatted again into a
// buffer sized from the first call's count and must come out with the same length. A negative
// count is an encoding error and fails.
template <typename T>
bool AppendFormatted(std::string* out, const std::string& conversion, T value) {
    char small[128];
    int n = std::snprintf(small, sizeof small, conversion.c_str(), value);
    if (n < 0) return false;
    if (static_cast<size_t>(n) < sizeof small) {
        out->append(small, static_cast<size_t>(n));
        return true;
    }
    std::vector<char> big(static_cast<size_t>(n) + 1);
    if (std::snprintf(big.data(), big.size(), conversion.c_str(), value) != n) return false;
    out->append(big.data(), static_cast<size_t>(n));
    return true;
}

// Reads up to 4 digits at p (advancing it); false when more follow or the
// number is above kMaxWidth.
bool ReadNumber(const std::string& t, size_t* p, std::string* conversion) {
    long v = 0;
    int digits = 0;
    while (*p < t.size() && t[*p] >= '0' && t[*p] <= '9') {
        v = v * 10 + (t[*p] - '0');
        *conversion += t[*p];
        ++*p;
        // The check follows the append, so the fifth digit fails at once and v never grows past
        // 99999 before the range test; no digits at all leaves v at 0 and is accepted.
        if (++digits > 4) return false;
    }
    return v <= kMaxWidth;
}

}  // namespace

// The text is built in a local string and moved into *out only after the whole template is done,
// which is how every failure leaves *out untouched. next counts the arguments taken, one for each
// conversion other than %%.
bool FormatTemplate(const std::string& tmpl, const std::vector<FormatArg>& args, std::string* out) {
    std::string result;
    size_t next = 0;
    size_t p = 0;
    while (p < tmpl.size()) {
        char c = tmpl[p];
        if (c != '%') {
            result += c;
            ++p;
            continue;
        }
        ++p;
        if (p < tmpl.size() && tmpl[p] == '%') {
            result += '%';
            ++p;
            continue;
        }
        // Holds only the flags, width and precision as written; each branch below adds the length
        // it allows and its conversion letter.
        std::string conversion = "%";
        while (p < tmpl.size() && std::strchr("-+ #0", tmpl[p]) != nullptr && tmpl[p] != '\0') conversion += tmpl[p++];
        if (!ReadNumber(tmpl, &p, &conversion)) return false;
        if (p < tmpl.size() && tmpl[p] == '.') {
            conversion += tmpl[p++];
            if (!ReadNumber(tmpl, &p, &conversion)) return false;
        }
        // Positional ('$') and argument-taken ('*') widths are refused by
        // falling through to the conversion test below.
        std::string length;
        // Only h, hh and l are taken here; in "ll" the second l becomes the conversion letter,
        // which no branch accepts.
        if (p < tmpl.size() && (tmpl[p] == 'h' || tmpl[p] == 'l')) {
            length += tmpl[p++];
            if (length == "h" && p < tmpl.size() && tmpl[p] == 'h') length += tmpl[p++];
        }
        // A template that ends after a '%' or inside a conversion fails, as in "abc%" or "%5".
        if (p >= tmpl.size()) return false;
        const char conv = tmpl[p++];
        if (next >= args.size()) return false;
        const FormatArg& arg = args[next++];

        if (std::strchr("di", conv) && conv != '\0') {
            if (arg.kind != FormatArg::Int) return false;
            // The value is a 32-bit integer whatever the length says.
            if (length == "l") {
                if (!AppendFormatted(&result, conversion + "ld", static_cast<long>(arg.i))) return false;
            } else {
                if (!AppendFormatted(&result, conversion + length + "d", static_cast<int>(arg.i))) return false;
            }
        } else if (std::strchr("ouxX", conv) && conv != '\0') {
            if (arg.kind != FormatArg::Int) return false;
            // The value is read as unsigned 32 bits before any widening, so -1 prints as
            // 4294967295 with %u and as ffffffff with both %x and %lx.
            const auto u = static_cast<std::uint32_t>(arg.i);
            if (length == "l") {
                if (!AppendFormatted(&result, conversion + "l" + conv, static_cast<unsigned long>(u))) return false;
            } else {
                if (!AppendFormatted(&result, conversion + length + conv, static_cast<unsigned int>(u))) return false;
            }
        } else if (conv == 'c') {
            if (arg.kind != FormatArg::Int || !length.empty()) return false;
            if (!AppendFormatted(&result, conversion + "c", static_cast<int>(arg.i))) return false;
        } else if (std::strchr("eEfFgGaA", conv) && conv != '\0') {
            // An l is allowed but not passed on, as it changes nothing for a double conversion; an
            // L arrives as the conversion letter and is refused.
            if (arg.kind != FormatArg::Double || (!length.empty() && length != "l")) return false;
            if (!AppendFormatted(&result, conversion + conv, arg.d)) return false;
        } else if (conv == 's') {
            if (arg.kind != FormatArg::String || !length.empty()) return false;
            // The string reaches snprintf through c_str(), so it prints only up to its first NUL
            // byte.
            if (!AppendFormatted(&result, conversion + "s", arg.s.c_str())) return false;
        } else {
            // Any other letter, n and p included, ends formatting with false.
            return false;
        }
    }
    *out = std::move(result);
    return true;
}

}  // namespace dz::common
