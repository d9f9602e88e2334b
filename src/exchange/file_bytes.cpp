/*
 * Reads a whole regular file into a string in 64 KiB pieces, stopping as soon as the total would
 * pass the limit, and fills an ExchangeResult with the path and the reason when it fails.
 */
#include "exchange/file_bytes.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "dorovodoz/common/status.h"
#include "platform/fs.h"

namespace dz::exchange {

bool ReadFileBytes(const std::string& path, size_t limit, const char* what, std::string* bytes,
                   ExchangeResult* result) {
    auto fail = [&](int error, const std::string& words) {
        result->ok = false;
        result->error = error;
        result->path = path;
        result->failure = words;
        return false;
    };
    int error = 0;
    std::FILE* file = dz::platform::OpenRegularFileForReading(path.c_str(), &error);
    if (!file) return fail(error, DzStatusText(error));
    std::string text;
    std::vector<char> piece(1 << 16);
    bool tooLarge = false;
    for (;;) {
        size_t n = std::fread(piece.data(), 1, piece.size(), file);
        if (n == 0) break;
        // Checked before appending, so text never exceeds limit; a file of exactly limit bytes is
        // accepted.
        if (text.size() + n > limit) {
            tooLarge = true;
            break;
        }
        text.append(piece.data(), n);
    }
    // Taken before fclose, which could change errno; EIO stands in when the stream failed without
    // setting errno.
    const int readError = std::ferror(file) ? (errno != 0 ? errno : EIO) : 0;
    std::fclose(file);
    if (tooLarge)
        return fail(0, std::string("larger than ") + std::to_string(limit >> 20) + " MiB, too large for " + what);
    if (readError != 0) return fail(readError, DzStatusText(readError));
    *bytes = std::move(text);
    return true;
}

}  // namespace dz::exchange
