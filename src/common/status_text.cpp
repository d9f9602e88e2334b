// The table of status codes: each code's name and its plain words.
#include "dorovodoz/common/status.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "dorovodoz/trace/tdfile.h"

namespace {

struct StatusText {
    int status;
    const char* name;
    const char* text;
};

constexpr StatusText kTexts[] = {
    {0, "OK", "success"},
    // The trace layer.
    {TDERR_NULL_ARG, "TDERR_NULL_ARG", "a required argument is missing"},
    {TDERR_BAD_MAXLEN, "TDERR_BAD_MAXLEN", "nothing to read (a length of 0 or less)"},
    {TDERR_NO_BUFFER, "TDERR_NO_BUFFER", "no data block"},
    {TDERR_BAD_SIZE, "TDERR_BAD_SIZE", "bad data size (the data does not lie inside the file)"},
    {TDERR_NO_DIRECTORY, "TDERR_NO_DIRECTORY", "the trace file has no directory"},
    {TDERR_BAD_POSITION, "TDERR_BAD_POSITION", "bad directory position"},
    {TDERR_BAD_COUNT, "TDERR_BAD_COUNT", "bad entry count in the directory"},
    {TDERR_BAD_DIR_EXTEND, "TDERR_BAD_DIR_EXTEND", "the directory cannot grow"},
    {TDERR_NOT_OPEN, "TDERR_NOT_OPEN", "no open trace file"},
    {TDERR_BAD_FILE_EXTEND, "TDERR_BAD_FILE_EXTEND", "bad file extend"},
    {TDERR_NO_ROOM, "TDERR_NO_ROOM", "no room left in the trace file"},
    {TDERR_BAD_MAGIC, "TDERR_BAD_MAGIC", "not a trace file (unknown byte-order mark)"},
    {TDERR_BAD_SWAP_SIZE, "TDERR_BAD_SWAP_SIZE", "bad byte order (swap size)"},
    {TDERR_BAD_TAG, "TDERR_BAD_TAG", "bad tag name (0)"},
    {TDERR_BAD_VERSION, "TDERR_BAD_VERSION", "unsupported trace file version"},
    {TDERR_NOT_OWNED, "TDERR_NOT_OWNED", "the data block belongs to no open trace file"},
    {TDERR_NO_DATA, "TDERR_NO_DATA", "the entry holds no data"},
    {TDERR_NOT_FOUND, "TDERR_NOT_FOUND", "no such entry"},
    {TDERR_IN_USE, "TDERR_IN_USE", "the handle or block is already in use"},
    // Plate documents.
    {-50, "QDX_CANCELLED", "cancelled"},
    {-100, "QDX_READ_FAILED", "cannot open or read the plate document, or it is not one"},
    {-200, "QDX_NOT_OPEN", "no plate document is open"},
    {-260, "QDX_BAD_INDEX", "index out of range"},
    {-300, "QDX_BAD_ITEM", "unreadable item or a required list is missing"},
    // The short-array compression.
    {-11, "COMPRESS_NO_ROOM", "no room for the compressed stream"},
};

// System error numbers in the words a message wants: the system's own
// description with a small first letter, shorter where it is long-winded.
const char* SystemErrorText(int error) {
    constexpr int kLargest = 256;
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> t(kLargest);
        for (int e = 1; e < kLargest; ++e) {
            // The description without the locale's translation, and never
            // a buffer that another call may overwrite.
            const char* d = strerrordesc_np(e);
            if (!d) continue;
            t[e] = d;
            t[e][0] = static_cast<char>(std::tolower(static_cast<unsigned char>(t[e][0])));
        }
        t[ENOENT] = "no such file";
        t[EIO] = "input/output error";
        t[ENOMEM] = "out of memory";
        return t;
    }();
    if (error <= 0 || error >= kLargest || texts[error].empty()) return nullptr;
    return texts[error].c_str();
}

// The system's names of its error numbers ("ENOENT"), "E" and the number
// for one without a name.
const char* SystemErrorName(int error) {
    constexpr int kLargest = 256;
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n(kLargest);
        for (int e = 1; e < kLargest; ++e) {
            const char* name = strerrorname_np(e);
            n[e] = name ? name : "E" + std::to_string(e);
        }
        return n;
    }();
    if (error <= 0 || error >= kLargest) return nullptr;
    return names[error].c_str();
}

}  // namespace

const char* DzStatusName(int status) {
    for (const StatusText& t : kTexts)
        if (t.status == status) return t.name;
    if (const char* name = SystemErrorName(status)) return name;
    return "UNKNOWN";
}

const char* DzStatusText(int status) {
    for (const StatusText& t : kTexts)
        if (t.status == status) return t.text;
    if (const char* text = SystemErrorText(status)) return text;
    return "unknown status";
}
