// Plain words for every kind of status the library returns.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "dorovodoz/common/status.h"
#include "dorovodoz/trace/tdfile.h"

TEST(StatusText, EveryKindOfCode) {
    struct Case {
        int status;
        const char* text;
    } cases[] = {
        {0, "success"},
        {TDERR_BAD_MAGIC, "not a trace file (unknown byte-order mark)"},
        {TDERR_NOT_FOUND, "no such entry"},
        {TDERR_BAD_SIZE, "bad data size (the data does not lie inside the file)"},
        {-100, "cannot open or read the plate document, or it is not one"},
        {-50, "cancelled"},
        {ENOENT, "no such file"},
        {ENOSPC, "no space left on device"},
        {EACCES, "permission denied"},
        {EISDIR, "is a directory"},
        {EROFS, "read-only file system"},
        {-10009, "unknown status"},  // a gap in the trace layer's codes
        {-1, "unknown status"},
        {1 << 20, "unknown status"},
    };
    for (const Case& c : cases) EXPECT_STREQ(DzStatusText(c.status), c.text) << c.status;
    // Every code of the trace layer has words of its own.
    for (int code = -10024; code <= -10001; ++code) {
        std::string text = DzStatusText(code);
        bool unused = code == -10009 || code == -10014 || code == -10015 || code == -10018 || code == -10022;
        EXPECT_EQ(text == "unknown status", unused) << code;
    }
}

// The names come from the same table as the words, so every code with
// words has a name of its own; a system error number gets the system's.
TEST(StatusName, EveryKindOfCode) {
    struct Case {
        int status;
        const char* name;
    } cases[] = {
        {0, "OK"},
        {TDERR_NOT_FOUND, "TDERR_NOT_FOUND"},
        {TDERR_BAD_MAGIC, "TDERR_BAD_MAGIC"},
        {TDERR_IN_USE, "TDERR_IN_USE"},
        {-50, "QDX_CANCELLED"},
        {-100, "QDX_READ_FAILED"},
        {-200, "QDX_NOT_OPEN"},
        {-260, "QDX_BAD_INDEX"},
        {-300, "QDX_BAD_ITEM"},
        {-11, "COMPRESS_NO_ROOM"},
        {ENOENT, "ENOENT"},
        {EACCES, "EACCES"},
        {ENOSPC, "ENOSPC"},
        {-10009, "UNKNOWN"},
        {-1, "UNKNOWN"},
        {1 << 20, "UNKNOWN"},
    };
    for (const Case& c : cases) EXPECT_STREQ(DzStatusName(c.status), c.name) << c.status;
    for (int code = -10024; code <= -10001; ++code) {
        std::string text = DzStatusText(code), name = DzStatusName(code);
        EXPECT_EQ(name == "UNKNOWN", text == "unknown status") << code;
        if (name != "UNKNOWN") {
            EXPECT_EQ(name.rfind("TDERR_", 0), 0u) << code;
        }
    }
}
