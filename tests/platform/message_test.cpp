/*
 * Tests the message back end and the named events. With no handler installed, DzShowMessage writes
 * one prefixed line to standard error and returns the default answer. With a handler installed,
 * the text, type and default answer go to the handler and its answer comes back. The handler is
 * process-wide state, so each message test sets it first and clears it afterwards. The named-event
 * tests point XDG_RUNTIME_DIR at a fresh temporary folder, so each one starts with no events set;
 * the last test sets an event in a forked child and reads it in the parent.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "dorovodoz/platform/message.h"
#include "dorovodoz/platform/named_event.h"
#include "support/temp_dir.h"

namespace {

// The last arguments the handler received, and how many times it has been called.
struct Seen {
    std::string text;
    unsigned type = 0;
    int defaultAnswer = 0;
    int calls = 0;
};

// Reaches the test's Seen through the context pointer. It returns IDNO, which differs from the
// IDYES default the test passes, so the test can tell the handler's answer from the default.
int RecordingHandler(const char* text, unsigned type, int defaultAnswer, void* context) {
    auto* seen = static_cast<Seen*>(context);
    seen->text = text;
    seen->type = type;
    seen->defaultAnswer = defaultAnswer;
    ++seen->calls;
    return IDNO;
}

}  // namespace

TEST(MessageBackEnd, StandardErrorGetsOnePrefixedLine) {
    // Clears any handler left by another test, so the message takes the standard-error path.
    DzSetMessageHandler(nullptr, nullptr);
    ::testing::internal::CaptureStderr();
    // Each line break, whether "\n" or "\r\n", becomes a single space; with no handler the default
    // answer IDOK is returned.
    int answer = DzShowMessage("Cannot append.\nSecond line\r\nthird", MB_OK, IDOK);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(err, "DORovodoz: Cannot append. Second line third\n");
}

TEST(MessageBackEnd, InstalledHandlerGetsTheMessage) {
    Seen seen;
    DzSetMessageHandler(&RecordingHandler, &seen);
    void* ctx = nullptr;
    EXPECT_EQ(DzGetMessageHandler(&ctx), &RecordingHandler);
    EXPECT_EQ(ctx, &seen);
    // The handler's IDNO comes back, not the IDYES default.
    EXPECT_EQ(DzShowMessage("Question?", MB_YESNO, IDYES), IDNO);
    EXPECT_EQ(seen.text, "Question?");
    EXPECT_EQ(seen.type, static_cast<unsigned>(MB_YESNO));
    EXPECT_EQ(seen.defaultAnswer, IDYES);
    // Passing null removes the handler; DzGetMessageHandler also accepts a null context pointer.
    DzSetMessageHandler(nullptr, nullptr);
    EXPECT_EQ(DzGetMessageHandler(nullptr), nullptr);
}

TEST(NamedEvent, ManualResetSemanticsAcrossCalls) {
    dz::test::TempDir tmp;
    // A new empty folder per test, so no event set by an earlier test or run is seen here.
    dz::test::ScopedEnv rt("XDG_RUNTIME_DIR", tmp.path());
    EXPECT_FALSE(DzIsStealthModeSignalled());  // created not signalled
    EXPECT_TRUE(DzSignalStealthMode());
    EXPECT_TRUE(DzIsStealthModeSignalled());
    // The events are manual-reset: testing an event leaves it set until it is cleared.
    EXPECT_TRUE(DzIsStealthModeSignalled());  // stays signalled when tested
    EXPECT_TRUE(DzSignalStealthMode());
    EXPECT_TRUE(DzClearStealthMode());
    EXPECT_FALSE(DzIsStealthModeSignalled());
    EXPECT_TRUE(DzClearStealthMode());  // clearing twice is fine

    // Events are independent of each other.
    EXPECT_TRUE(DzNamedEventSet("Other"));
    // Setting "Other" leaves the stealth-mode event unset.
    EXPECT_FALSE(DzIsStealthModeSignalled());
    EXPECT_TRUE(DzNamedEventIsSet("Other"));
}

TEST(NamedEvent, BadNamesAreRefused) {
    dz::test::TempDir tmp;
    dz::test::ScopedEnv rt("XDG_RUNTIME_DIR", tmp.path());
    // 201 characters is past the accepted name length.
    const std::string longName(201, 'n');
    // Null, empty, "." and "..", and any name containing a slash are refused by all three calls.
    for (const char* name : {static_cast<const char*>(nullptr), "", ".", "..", "a/b", "../x", longName.c_str()}) {
        // SCOPED_TRACE cannot take a null pointer, so null is shown as "(null)".
        SCOPED_TRACE(name ? name : "(null)");
        EXPECT_FALSE(DzNamedEventSet(name));
        EXPECT_FALSE(DzNamedEventIsSet(name));
        EXPECT_FALSE(DzNamedEventReset(name));
    }
}

TEST(NamedEvent, SignalledFromAnotherProcess) {
    dz::test::TempDir tmp;
    dz::test::ScopedEnv rt("XDG_RUNTIME_DIR", tmp.path());
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child uses _exit so that it skips the exit handlers and stdio flushing it inherited from
    // the test process. Its exit status carries the result of the set back to the parent.
    if (pid == 0) _exit(DzSignalStealthMode() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The parent sees the event that the child set, so the state outlives the process that set it.
    EXPECT_TRUE(DzIsStealthModeSignalled());
    EXPECT_TRUE(DzClearStealthMode());
}
