// Parsing and matching tag selections.
#include "dorovodoz/dump/tag_selection.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dorovodoz/trace/tdfile.h"
#include "output/tag_names.h"

// An empty selection matches every tag. Otherwise a tag matches an item with the same name and
// either the same number or no number given.
bool TagSelection::Matches(int32_t tagName, int32_t tagNumber) const {
    if (items.empty()) return true;
    for (const Item& item : items)
        if (item.tagName == tagName && (item.anyNumber || item.tagNumber == tagNumber)) return true;
    return false;
}

// Parses a comma-separated list such as "PEAK.2,DATA", where each word is a known tag name,
// optionally followed by a dot and a number. The first bad word is stored in refused and -1 is
// returned, leaving selection unchanged.
int TagSelection::Parse(const char* text, TagSelection* selection, std::string* refused) {
    TagSelection parsed;
    std::string list = text ? text : "";
    size_t start = 0;
    while (true) {
        size_t comma = list.find(',', start);
        std::string word = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        std::string name = word.substr(0, word.find('.'));
        Item item{TDTagName(name.c_str()), 0, true};
        bool good = dz::output::IsKnownTagName(name.c_str());
        if (good && name.size() < word.size()) {
            const char* digits = word.c_str() + name.size() + 1;
            char* end = nullptr;
            errno = 0;
            long number = std::strtol(digits, &end, 10);
            // The number must start with a digit and fill the rest of the word. So "PEAK.",
            // "PEAK.-1", "PEAK.2.1" and values above INT32_MAX are refused.
            good = *digits >= '0' && *digits <= '9' && *end == '\0' && errno == 0 && number <= INT32_MAX;
            item.tagNumber = static_cast<int32_t>(number);
            item.anyNumber = false;
        }
        if (!good) {
            if (refused) *refused = word;
            return -1;
        }
        parsed.items.push_back(item);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (selection) *selection = std::move(parsed);
    return 0;
}
