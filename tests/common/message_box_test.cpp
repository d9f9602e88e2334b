/*
 * Checks that DzMessageBox passes text to an installed handler and returns its answer. Once
 * stealth mode is signalled, neither the handler nor stderr gets anything and each call returns
 * the default it was given. After clearing stealth mode with no handler, the text goes to stderr
 * with a prefix.
 */
#include <gtest/gtest.h>

#include <string>

#include "dorovodoz/common/message.h"
#include "dorovodoz/platform/named_event.h"
#include "support/temp_dir.h"

namespace {

int g_calls = 0;

// Counts calls and answers IDCANCEL, so a result of IDCANCEL shows the handler answered rather
// than the IDOK default.
int Answer(const char*, unsigned, int, void*) {
    ++g_calls;
    return IDCANCEL;
}

}  // namespace

TEST(MessageBox, StealthModeShowsNothingAndReturnsTheDefault) {
    dz::test::TempDir tmp;
    dz::test::ScopedEnv rt("XDG_RUNTIME_DIR", tmp.path());
    DzSetMessageHandler(&Answer, nullptr);
    g_calls = 0;
    EXPECT_EQ(DzMessageBox("shown", MB_OKCANCEL, IDOK), IDCANCEL);
    EXPECT_EQ(g_calls, 1);

    ASSERT_TRUE(DzSignalStealthMode());
    EXPECT_EQ(DzMessageBox("hidden", MB_OKCANCEL, IDOK), IDOK);
    EXPECT_EQ(DzMessageBox("hidden", MB_YESNO, IDNO), IDNO);
    EXPECT_EQ(g_calls, 1);
    DzSetMessageHandler(nullptr, nullptr);
    ::testing::internal::CaptureStderr();
    DzMessageBox("hidden too");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    ASSERT_TRUE(DzClearStealthMode());
    ::testing::internal::CaptureStderr();
    // With no handler and stealth mode off, the one-argument form prints the text to stderr and
    // returns IDOK.
    EXPECT_EQ(DzMessageBox("visible"), IDOK);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "DORovodoz: visible\n");
}
