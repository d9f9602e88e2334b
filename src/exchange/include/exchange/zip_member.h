// Zip archives of one XML member, made and read in memory (libzip).
#ifndef DOROVODOZ_SRC_EXCHANGE_INCLUDE_ZIP_MEMBER_H
#define DOROVODOZ_SRC_EXCHANGE_INCLUDE_ZIP_MEMBER_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace dz::exchange {

// The four bytes a zip archive (with at least one member) begins with.
inline constexpr char kZipMagic[] = "PK\x03\x04";

// A zip archive holding data as the member name, compressed, dated mtime
// (seconds since 1970). False with *why on failure.
bool ZipOneMember(const std::string& name, const std::string& data, int64_t mtime, std::string* archive,
                  std::string* why);

// The member name of archive, or when there is none of that name and the
// archive holds exactly one member, that one. At most limit bytes are
// taken: a member that declares more fails unread, and one that holds more
// fails once it has inflated past the limit, whatever it declared.
// False with *why on failure.
bool ReadZipMember(const std::string& archive, const std::string& name, size_t limit, std::string* data,
                   std::string* why);

}  // namespace dz::exchange

#endif
