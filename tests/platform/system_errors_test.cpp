// The fallback names and descriptions of the system's error numbers against
// the native C library's strerrorname_np and strerrordesc_np: every number
// the native library names, and nothing for numbers it does not.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/system_errors.h"

namespace {

std::string Text(const char* text) { return text ? text : "(none)"; }

TEST(SystemErrors, SameAsTheNativeLibrary) {
    int named = 0;
    for (int e = -2; e < 300; ++e) {
        SCOPED_TRACE(e);
        EXPECT_EQ(Text(dz::platform::SystemErrorName(e)), Text(strerrorname_np(e)));
        EXPECT_EQ(Text(dz::platform::SystemErrorDescription(e)), Text(strerrordesc_np(e)));
        if (strerrorname_np(e)) ++named;
    }
    // The native library names the usual errors; so must the table.
    EXPECT_GT(named, 100);
}

TEST(SystemErrors, CommonErrorsInWords) {
    struct Case {
        int number;
        const char* name;
        const char* description;
    } cases[] = {
        {ENOENT, "ENOENT", "No such file or directory"},
        {EACCES, "EACCES", "Permission denied"},
        {ENOMEM, "ENOMEM", "Cannot allocate memory"},
        {ENAMETOOLONG, "ENAMETOOLONG", "File name too long"},
        {EISDIR, "EISDIR", "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Text(dz::platform::SystemErrorName(c.number)), c.name);
        EXPECT_EQ(Text(dz::platform::SystemErrorDescription(c.number)), c.description);
    }
}

}  // namespace
