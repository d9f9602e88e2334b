/*
 * Builds and reads zip archives held wholly in memory through libzip. ZipOneMember opens a
 * truncating archive on an empty buffer source and adds the data as one deflated member with its
 * mtime. zip_close then writes the archive into that kept source, which is reopened and copied
 * into *archive. ReadZipMember opens a read-only archive over the given bytes, finds the named
 * member, and reads it in 64 KiB pieces under a byte limit. Both return false with words in *why
 * on any failure.
 */
#include "exchange/zip_member.h"

#include <zip.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace dz::exchange {

namespace {

// The message is copied into words before zip_error_fini releases the error, so the error must not
// be used after this call.
std::string ErrorWords(zip_error_t* error) {
    std::string words = zip_error_strerror(error);
    zip_error_fini(error);
    return words;
}

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct MemberCloser {
    void operator()(zip_file_t* member) const { zip_fclose(member); }
};

}  // namespace

bool ZipOneMember(const std::string& name, const std::string& data, int64_t mtime, std::string* archive,
                  std::string* why) {
    zip_error_t error;
    zip_error_init(&error);
    // An empty buffer source that grows: zip_close writes the finished archive into it.
    zip_source_t* image = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!image) {
        *why = ErrorWords(&error);
        return false;
    }
    zip_t* zip = zip_open_from_source(image, ZIP_TRUNCATE, &error);
    if (!zip) {
        // When zip_open_from_source fails, the source is still the caller's, hence the free here.
        zip_source_free(image);
        *why = ErrorWords(&error);
        return false;
    }
    zip_error_fini(&error);
    // The image outlives the archive: it holds what zip_close writes.
    zip_source_keep(image);
    // Balances the extra reference taken by zip_source_keep, so the image is freed on every return
    // from here on.
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> kept(image, &zip_source_free);

    // With flag 0 the source does not free data's bytes, so data must stay alive until zip_close
    // has read them.
    zip_source_t* member = zip_source_buffer(zip, data.data(), data.size(), 0);
    zip_int64_t index = member ? zip_file_add(zip, name.c_str(), member, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
        // A source that zip_file_add did not accept is still the caller's to free.
        if (member) zip_source_free(member);
        *why = zip_strerror(zip);
        zip_discard(zip);
        return false;
    }
    // Deflate at level 9. If any of the three steps fails, the archive is discarded unwritten and
    // the image is freed by kept.
    if (zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9) != 0 ||
        zip_file_set_mtime(zip, static_cast<zip_uint64_t>(index), static_cast<time_t>(mtime), 0) != 0 ||
        zip_close(zip) != 0) {
        *why = zip_strerror(zip);
        zip_discard(zip);
        return false;
    }

    // After zip_close the image holds the finished archive, and it is opened again to read it
    // back.
    if (zip_source_open(image) != 0) {
        *why = zip_error_strerror(zip_source_error(image));
        return false;
    }
    zip_int64_t size = -1;
    // The size is found by seeking to the end; it stays -1 when the seek fails.
    if (zip_source_seek(image, 0, SEEK_END) == 0) size = zip_source_tell(image);
    bool ok = size >= 0 && zip_source_seek(image, 0, SEEK_SET) == 0;
    if (ok) {
        archive->assign(static_cast<size_t>(size), '\0');
        ok = zip_source_read(image, archive->data(), static_cast<zip_uint64_t>(size)) == size;
    }
    if (!ok) *why = zip_error_strerror(zip_source_error(image));
    zip_source_close(image);
    return ok;
}

bool ReadZipMember(const std::string& archive, const std::string& name, size_t limit, std::string* data,
                   std::string* why) {
    zip_error_t error;
    zip_error_init(&error);
    // With freep 0 the buffer reads archive's bytes in place, so archive must outlive zip.
    zip_source_t* image = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    if (!image) {
        *why = ErrorWords(&error);
        return false;
    }
    std::unique_ptr<zip_t, ArchiveCloser> zip(zip_open_from_source(image, ZIP_RDONLY, &error));
    if (!zip) {
        zip_source_free(image);
        *why = "not a readable zip archive: " + ErrorWords(&error);
        return false;
    }
    zip_error_fini(&error);

    zip_int64_t index = zip_name_locate(zip.get(), name.c_str(), 0);
    // If the name is not found in an archive of exactly one entry, that entry is read whatever its
    // name.
    if (index < 0 && zip_get_num_entries(zip.get(), 0) == 1) index = 0;
    if (index < 0) {
        *why = "the archive holds no " + name;
        return false;
    }
    // A member that declares more than the limit is refused unread.
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The declared size is trusted only when the stat succeeds and reports a size; otherwise the
    // read loop below is the only limit.
    if (zip_stat_index(zip.get(), static_cast<zip_uint64_t>(index), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) &&
        stat.size > limit) {
        *why = name + " holds more than " + std::to_string(limit >> 20) + " MiB";
        return false;
    }
    std::unique_ptr<zip_file_t, MemberCloser> member(zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(index), 0));
    if (!member) {
        *why = std::string("cannot read ") + name + ": " + zip_strerror(zip.get());
        return false;
    }
    // Read in pieces, whatever size the entry declares: a member that
    // inflates beyond the limit is refused once it has.
    std::string text;
    std::vector<char> piece(1 << 16);
    for (;;) {
        zip_int64_t n = zip_fread(member.get(), piece.data(), piece.size());
        if (n < 0) {
            *why = std::string("cannot read ") + name + ": " + zip_file_strerror(member.get());
            return false;
        }
        if (n == 0) break;
        // For a limit of 100000, 98304 bytes held plus a piece of 1696 reach exactly 100000 and
        // pass, but one more byte fails.
        if (text.size() + static_cast<size_t>(n) > limit) {
            *why = name + " holds more than " + std::to_string(limit >> 20) + " MiB";
            return false;
        }
        text.append(piece.data(), static_cast<size_t>(n));
    }
    *data = std::move(text);
    return true;
}

}  // namespace dz::exchange
