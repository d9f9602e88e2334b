// The size standards: the ladders built in and the ones users write.
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "dorovodoz/common/status.h"
#include "dorovodoz/sizing/sizing.h"
#include "text_input.h"

namespace {

using dz::sizing::kMaxLadderFragments;

// A built-in ladder: a lower-case ASCII name and rising fragment lengths in bp.
struct BuiltIn {
    const char* name;
    std::vector<double> fragments;
};

// Built once, on the first call, and kept for the life of the process.
const std::vector<BuiltIn>& BuiltIns() {
    static const std::vector<BuiltIn> kStandards = {
        {"ladder500-16", {35, 50, 75, 100, 139, 150, 160, 200, 250, 300, 340, 350, 400, 450, 490, 500}},
        {"ladder600-36", {20,  40,  60,  80,  100, 114, 120, 140, 160, 180, 200, 214, 220, 240, 250, 260, 280, 300,
                          314, 320, 340, 360, 380, 400, 414, 420, 440, 460, 480, 500, 514, 520, 540, 560, 580, 600}},
        {"ladder1200-68",
         {20,  30,  40,  60,  80,  100, 114, 120, 140,  160,  180,  200,  214,  220,  240,  250,  260,
          280, 300, 314, 320, 340, 360, 380, 400, 414,  420,  440,  460,  480,  500,  514,  520,  540,
          560, 580, 600, 614, 620, 640, 660, 680, 700,  714,  720,  740,  760,  780,  800,  820,  840,
          850, 860, 880, 900, 920, 940, 960, 980, 1000, 1020, 1040, 1060, 1080, 1100, 1120, 1160, 1200}},
    };
    return kStandards;
}

// The names built in are lower case ASCII; users type them in any case.
bool SameName(std::string_view given, std::string_view name) {
    // Only the given name is folded, so "LADDER500-16" matches ladder500-16. Bytes outside A to Z
    // are compared unchanged.
    if (given.size() != name.size()) return false;
    for (size_t i = 0; i < given.size(); ++i) {
        char c = given[i] >= 'A' && given[i] <= 'Z' ? static_cast<char>(given[i] - 'A' + 'a') : given[i];
        if (c != name[i]) return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> SizeStandardNames() {
    std::vector<std::string> names;
    for (const BuiltIn& b : BuiltIns()) names.push_back(b.name);
    return names;
}

// standard may be null when only the name is tested. On a match it receives the table's lower-case
// name, not the given one.
bool FindSizeStandard(const std::string& name, SizeStandard* standard) {
    for (const BuiltIn& b : BuiltIns())
        if (SameName(name, b.name)) {
            if (standard) *standard = SizeStandard{b.name, b.fragments};
            return true;
        }
    return false;
}

bool ParseSizeStandard(std::string_view text, SizeStandard* standard, std::string* failure) {
    using namespace dz::sizing;
    std::vector<double> lengths;
    std::string why;
    int lastLine = 0;
    std::vector<std::string_view> lines = SplitLines(text);
    for (size_t n = 0; n < lines.size() && why.empty(); ++n) {
        std::string_view line = lines[n];
        if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        line = Trim(line);
        if (line.empty()) continue;
        std::string at = "line " + std::to_string(n + 1) + ": ";
        double length;
        // The tests run in order: a number, positive, above the last length, then room for it. The
        // limit test runs when 200 are already kept, so the 201st length is refused.
        if (!ParseNumber(line, &length))
            why = at + Quote(line) + " is not a length in bp";
        else if (!(length > 0))
            why = at + NumberText(length) + " is not a positive length";
        else if (!lengths.empty() && !(length > lengths.back()))
            why = at + NumberText(length) + " does not rise above " + NumberText(lengths.back()) + " on line " +
                  std::to_string(lastLine);
        else if (lengths.size() == kMaxLadderFragments)
            why = at + "more than " + std::to_string(kMaxLadderFragments) + " lengths";
        lengths.push_back(length);
        lastLine = static_cast<int>(n + 1);
    }
    // The count is checked only when every line passed. One length gives "the standard has 1
    // length; it needs at least 4", and an empty text gives 0 lengths.
    if (why.empty() && lengths.size() < 4)
        why = "the standard has " + std::to_string(lengths.size()) + (lengths.size() == 1 ? " length" : " lengths") +
              "; it needs at least 4";
    if (!why.empty()) {
        if (failure) *failure = why;
        return false;
    }
    if (standard) {
        // The name is cleared here; ReadSizeStandard sets its own afterwards.
        standard->name.clear();
        standard->fragments = std::move(lengths);
    }
    return true;
}

// failure gets either the read message or the parse message. The name is the text after the last
// '/', so "dir/my.txt" is named my.txt.
bool ReadSizeStandard(const std::string& path, SizeStandard* standard, std::string* failure) {
    std::string text, why;
    if (!dz::sizing::ReadTextFile(path, "a size standard", &text, &why) || !ParseSizeStandard(text, standard, &why)) {
        if (failure) *failure = why;
        return false;
    }
    if (standard) {
        size_t slash = path.find_last_of('/');
        standard->name = dz::sizing::PlainText(slash == std::string::npos ? path : path.substr(slash + 1));
    }
    return true;
}

bool LoadSizeStandard(const std::string& nameOrPath, SizeStandard* standard, std::string* failure) {
    // A built-in name wins over a file of the same name.
    if (FindSizeStandard(nameOrPath, standard)) return true;
    struct stat st;
    // Only a path that does not exist gets the message listing the built-in names. Any other stat
    // failure falls through, and ReadSizeStandard then reports its own error.
    if (::stat(nameOrPath.c_str(), &st) != 0 && errno == ENOENT) {
        if (failure) {
            std::string names;
            for (const BuiltIn& b : BuiltIns()) names += std::string(names.empty() ? "" : ", ") + b.name;
            *failure = std::string(DzStatusText(ENOENT)) + ", nor a size standard built in (" + names + ")";
        }
        return false;
    }
    return ReadSizeStandard(nameOrPath, standard, failure);
}
