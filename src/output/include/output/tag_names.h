// Whether a tag name is one the library describes, for the places that let
// a user name tags.
#ifndef DOROVODOZ_SRC_OUTPUT_TAG_NAMES_H
#define DOROVODOZ_SRC_OUTPUT_TAG_NAMES_H

namespace dz::output {

// True when the built-in description table has a row for the four
// characters of name (for any number).
bool IsKnownTagName(const char* name);

}  // namespace dz::output

#endif
