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
