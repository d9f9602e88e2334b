/*
 * Tests command-line splitting and the two ways of starting programs without waiting for them. A
 * shell script written into a temporary folder stands in for the started program and writes each
 * argument it receives on its own line of an output file. The tests poll for that file because
 * detached programs finish on their own schedule. DzShellOpen is checked twice: first through an
 * xdg-open found on PATH, then, with PATH holding no xdg-open, through the BROWSER variable.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "dorovodoz/platform/process.h"
#include "support/temp_dir.h"

namespace {

// A script that writes each of its arguments on a line of outFile.
void MakeFakeProgram(const std::string& path, const std::string& outFile) {
    // The script sets its own PATH so that it finds printf and mv even when a test has narrowed
    // PATH to the temporary folder. It writes to a ".part" file and then renames it, so the output
    // file never exists half-written.
    dz::test::WriteFile(path, "#!/bin/sh\nPATH=/usr/bin:/bin\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                  outFile + ".part'\nmv '" + outFile + ".part' '" + outFile + "'\n");
    ::chmod(path.c_str(), 0755);
}

// The fake program's output once it has written it (detached programs
// finish on their own schedule).
std::string WaitForOutput(const std::string& outFile) {
    // Polls up to 1000 times at 10 ms, about 10 s, then reads whatever is there.
    for (int i = 0; i < 1000 && !dz::test::Exists(outFile); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return dz::test::ReadFile(outFile);
}

}  // namespace

// Quotes group words and are removed. Text that touches a quote joins the same word, as in a"b c"d
// → "ab cd". A pair of quotes alone gives an empty word, and an unclosed quote runs to the end of
// the line.
TEST(SplitCommandLine, QuotesGroupAndAreRemoved) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"prog", {"prog"}},
        {"  a  b\tc ", {"a", "b", "c"}},
        {"\"C:/Program Files/b.exe\" -new", {"C:/Program Files/b.exe", "-new"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {"x \"unterminated y", {"x", "unterminated y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(DzSplitCommandLine(c.line), c.words);
    }
    // A null line gives no words, the same as an empty one.
    EXPECT_TRUE(DzSplitCommandLine(nullptr).empty());
}

TEST(SpawnDetached, ReportsWhetherTheProgramStarted) {
    dz::test::TempDir tmp;
    // An empty argument list and a missing program both report false.
    EXPECT_FALSE(DzSpawnDetached({}));
    EXPECT_FALSE(DzSpawnDetached({tmp / "no-such-program"}));
    MakeFakeProgram(tmp / "fake", tmp / "out");
    // "$(touch x)" comes back as literal text, so the arguments reach the program unchanged,
    // without shell expansion.
    EXPECT_TRUE(DzSpawnDetached({tmp / "fake", "one arg", "$(touch x)"}));
    EXPECT_EQ(WaitForOutput(tmp / "out"), "one arg\n$(touch x)\n");
}

TEST(ShellOpen, UsesXdgOpenWithTheAddressAsOneArgument) {
    dz::test::TempDir tmp;
    MakeFakeProgram(tmp / "xdg-open", tmp / "out");
    // PATH holds only the fake xdg-open, and BROWSER is unset so it cannot be used instead.
    dz::test::ScopedEnv path("PATH", tmp.path());
    dz::test::ScopedEnv browser("BROWSER", nullptr);
    // The address, with its space, ';' and '&', arrives as one argument.
    EXPECT_TRUE(DzShellOpen("http://example.invalid/a b;c&d"));
    EXPECT_EQ(WaitForOutput(tmp / "out"), "http://example.invalid/a b;c&d\n");
    EXPECT_FALSE(DzShellOpen(""));
    EXPECT_FALSE(DzShellOpen(nullptr));
}

TEST(ShellOpen, FallsBackToTheBrowserVariable) {
    dz::test::TempDir tmp;
    MakeFakeProgram(tmp / "fakebrowser", tmp / "out");
    // This folder does not exist, so no xdg-open can be found.
    dz::test::ScopedEnv path("PATH", tmp / "empty");  // no xdg-open here
    {
        // The first entry does not exist; the second takes the address at %s.
        dz::test::ScopedEnv browser("BROWSER", (tmp / "missing") + ":" + (tmp / "fakebrowser") + " --url=%s --new");
        // The "%s" in the BROWSER entry is replaced by the address, while the "%s" inside the
        // address is left as it is. The entry's words are split at spaces, so "--new" arrives as a
        // separate argument.
        EXPECT_TRUE(DzShellOpen("http://x/%s"));
        EXPECT_EQ(WaitForOutput(tmp / "out"), "--url=http://x/%s\n--new\n");
    }
    {
        dz::test::ScopedEnv browser("BROWSER", nullptr);
        // With neither xdg-open nor BROWSER, DzShellOpen reports false.
        EXPECT_FALSE(DzShellOpen("http://x/"));
    }
}
