// Checked printf-style formatting of event-text templates (internal).
// Templates come from a text file, so they are never handed to printf as
// they are: each conversion is checked against the argument it would
// take, and formatted on its own with an argument of the matching type.
#ifndef DOROVODOZ_SRC_COMMON_EVENT_FORMAT_H
#define DOROVODOZ_SRC_COMMON_EVENT_FORMAT_H

#include <cstdint>
#include <string>
#include <vector>

namespace dz::common {

struct FormatArg {
    enum Kind { Int, Double, String };
    Kind kind = Int;
    std::int32_t i = 0;  // Int: the 32-bit value (signed view)
    double d = 0.0;      // Double
    std::string s;       // String

    static FormatArg MakeInt(std::int32_t v) {
        FormatArg a;
        a.kind = Int;
        a.i = v;
        return a;
    }
    static FormatArg MakeDouble(double v) {
        FormatArg a;
        a.kind = Double;
        a.d = v;
        return a;
    }
    static FormatArg MakeString(std::string v) {
        FormatArg a;
        a.kind = String;
        a.s = std::move(v);
        return a;
    }
};

// Formats tmpl with args. Accepted conversions: d i o u x X c (32-bit
// integers; h, hh and l lengths, l meaning 32 bits), e E f F g G a A
// (doubles; l length allowed), s (strings), and %%; flags "-+ #0", width
// and precision as digits up to 1000. Returns false, leaving *out
// untouched, when a conversion is of another form, takes an argument of
// another kind, or has no argument left; unused arguments are ignored.
bool FormatTemplate(const std::string& tmpl, const std::vector<FormatArg>& args, std::string* out);

}  // namespace dz::common

#endif
