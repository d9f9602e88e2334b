// A choice of trace entries by name and number, for the dump and the
// exports: "DATA,PBAS.2,SMPL" keeps every DATA, PBAS 2 and every SMPL.
#ifndef DOROVODOZ_DUMP_TAG_SELECTION_H
#define DOROVODOZ_DUMP_TAG_SELECTION_H

#include <cstdint>
#include <string>
#include <vector>

#include "dorovodoz/export.h"

struct DOROVODOZ_API TagSelection {
    struct Item {
        int32_t tagName;  // in-memory form (TDTagName)
        int32_t tagNumber;
        bool anyNumber;  // a name alone: every number
    };
    std::vector<Item> items;

    // An empty selection keeps everything.
    bool IsEmpty() const { return items.empty(); }
    bool Matches(int32_t tagName, int32_t tagNumber) const;

    // Parses a comma-separated list of NAME or NAME.NUMBER, where NAME is a
    // tag name the library knows. 0, or -1 with *refused set to the first
    // word that is not one (an unknown name, a number that is not one, an
    // empty word).
    static int Parse(const char* text, TagSelection* selection, std::string* refused);
};

#endif
