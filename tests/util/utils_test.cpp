/*
 * Exercises the utility class against real files and processes in a scratch directory. FileExist
 * and FileIsLocked are checked on plain files, directories, missing paths and files held open by
 * CFile. String values are read from a settings file whose bracketed sections are then opened as
 * registry keys. GotoURL is checked with fake shell scripts that record their arguments, run
 * through a registered command or through an opener found on PATH.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "dorovodoz/platform/file.h"
#include "dorovodoz/util/dorovodoz_utils.h"
#include "support/temp_dir.h"

namespace {

class UtilsTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so tmp must come before settings, whose path is
    // built from tmp.
    dz::test::TempDir tmp;
    dz::test::ScopedEnv settings{"DOROVODOZ_SETTINGS", tmp / "settings.ini"};

    void WriteSettings(const std::string& text) { dz::test::WriteFile(tmp / "settings.ini", text); }

    // A script that writes its arguments, one per line, to outFile.
    void MakeFakeProgram(const std::string& path, const std::string& outFile) {
        // The script writes to a .part file and renames it at the end. WaitForOutput only checks
        // that the file exists, so without the rename it could read half-written output. The
        // script sets its own PATH so that printf and mv still resolve when a test points PATH at
        // an empty directory.
        dz::test::WriteFile(path, "#!/bin/sh\nPATH=/usr/bin:/bin\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                      outFile + ".part'\nmv '" + outFile + ".part' '" + outFile + "'\n");
        ::chmod(path.c_str(), 0755);
    }
    // Polls up to 1000 times at 10 ms, about ten seconds, then reads whatever is there. The
    // launched program runs on its own, so the output appears later.
    static std::string WaitForOutput(const std::string& outFile) {
        for (int i = 0; i < 1000 && !dz::test::Exists(outFile); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return dz::test::ReadFile(outFile);
    }
};

}  // namespace

// Flag 0 accepts only regular files, while flag 1 also accepts directories. An empty or null name
// gives 0 with either flag.
TEST_F(UtilsTest, FileExist) {
    dz::test::WriteFile(tmp / "f", "x");
    struct Case {
        std::string name;
        int flag;
        int want;
    } cases[] = {
        {tmp / "f", 0, 1},       {tmp / "f", 1, 1},       {tmp.path(), 0, 0}, {tmp.path(), 1, 1},
        {tmp / "missing", 0, 0}, {tmp / "missing", 1, 0}, {"", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " flag " + std::to_string(c.flag));
        EXPECT_EQ(DORovodozUtils::FileExist(c.name.c_str(), c.flag), c.want);
    }
    EXPECT_EQ(DORovodozUtils::FileExist(nullptr, 1), 0);
}

// A missing path and a directory both count as locked (1), but a null name gives 0.
TEST_F(UtilsTest, FileIsLocked) {
    const std::string f = tmp / "f";
    dz::test::WriteFile(f, "x");
    EXPECT_EQ(DORovodozUtils::FileIsLocked(f.c_str()), 0);
    EXPECT_EQ(DORovodozUtils::FileIsLocked((tmp / "missing").c_str()), 1);
    EXPECT_EQ(DORovodozUtils::FileIsLocked(tmp.path().c_str()), 1);
    EXPECT_EQ(DORovodozUtils::FileIsLocked(nullptr), 0);
    {
        CFile holder(f.c_str(), CFile::modeReadWrite | CFile::shareExclusive);
        EXPECT_EQ(DORovodozUtils::FileIsLocked(f.c_str()), 1);
    }
    {
        CFile reader(f.c_str(), CFile::modeRead | CFile::shareDenyWrite);
        // Even a reader that only denies writing makes the file count as locked.
        EXPECT_EQ(DORovodozUtils::FileIsLocked(f.c_str()), 1);
    }
    EXPECT_EQ(DORovodozUtils::FileIsLocked(f.c_str()), 0);
    // The test itself takes no lasting lock.
    CFile after;
    // This exclusive open succeeds only if FileIsLocked closed every handle it opened.
    EXPECT_TRUE(after.Open(f.c_str(), CFile::modeRead | CFile::shareExclusive));
}

TEST_F(UtilsTest, StringValues) {
    // 512 characters fit in the 513-byte buffer with its terminator, and 513 do not. The too-long
    // value is expected to give 0 and an empty string.
    const std::string v512(512, 'v'), v513(513, 'w');
    WriteSettings(
        "[HKEY_CURRENT_USER\\Software\\Lab]\n"
        "Path=/data/runs\n"
        "Long=" +
        v512 +
        "\n"
        "TooLong=" +
        v513 + "\n");
    char out[513];
    HKEY key = nullptr;
    ASSERT_EQ(DzRegOpenKey(HKEY_CURRENT_USER, "Software\\Lab", &key), DZ_REG_SUCCESS);
    struct Case {
        const char* name;
        int want;
        std::string text;
    } cases[] = {
        {"Path", 1, "/data/runs"},
        {"Long", 1, v512},
        {"TooLong", 0, ""},
        {"Missing", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Because of the 'Z' fill, an expected empty text shows that failing calls write an empty
        // string rather than leaving the buffer alone.
        std::memset(out, 'Z', sizeof out);
        EXPECT_EQ(DORovodozUtils::GetStringValue(key, c.name, out), c.want);
        EXPECT_EQ(std::string(out), c.text);
    }
    DzRegCloseKey(key);
    EXPECT_EQ(DORovodozUtils::GetStringValue(nullptr, "Path", out), 0);

    // OpenKeyGetValue: 1 whenever the key opens.
    struct OpenCase {
        const char* key;
        const char* name;
        int want;
        std::string text;
    } openCases[] = {
        {"Software\\Lab", "Path", 1, "/data/runs"},  {"Software/Lab", "Missing", 1, ""},
        {"Software\\Lab", "TooLong", 1, ""},         {"Software\\Lab", "Long", 1, v512},
        {"Software\\Other", "Path", 0, "untouched"},
    };
    for (const auto& c : openCases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.name);
        std::strcpy(out, "untouched");
        EXPECT_EQ(DORovodozUtils::OpenKeyGetValue(HKEY_CURRENT_USER, c.key, c.name, out), c.want);
        EXPECT_EQ(std::string(out), c.text);
    }
    DORovodozUtils a, b;
    // Assignment must return the object it was called on.
    EXPECT_EQ(&(a = b), &a);
}

// The quoted program path contains a space. "%1" becomes one argument, even with spaces and
// ampersands in the URL, and "-tail" after it is dropped. PATH points at an empty directory so
// that no fallback opener can be found.
TEST_F(UtilsTest, GotoURLUsesTheRegisteredCommandWithoutItsTrailingArguments) {
    MakeFakeProgram(tmp / "fake browser", tmp / "out");
    WriteSettings(
        "[HKEY_CLASSES_ROOT\\.htm]\n@=TestPage\n"
        "[HKEY_CLASSES_ROOT\\TestPage\\shell\\open\\command]\n"
        "@=\"" +
        (tmp / "fake browser") + "\" -new \"%1\" -tail\n");
    dz::test::ScopedEnv path("PATH", tmp / "nothing");
    DORovodozUtils::GotoURL("http://example.invalid/a b?x=1&y=2", SW_SHOWNORMAL);
    EXPECT_EQ(WaitForOutput(tmp / "out"), "-new\nhttp://example.invalid/a b?x=1&y=2\n");
}

// Without quotes the placeholder is still replaced, and "--after" is dropped just as above.
TEST_F(UtilsTest, GotoURLWithAnUnquotedPlaceholder) {
    MakeFakeProgram(tmp / "fake", tmp / "out");
    WriteSettings(
        "[HKEY_CLASSES_ROOT\\.htm]\n@=TestPage\n"
        "[HKEY_CLASSES_ROOT\\TestPage\\shell\\open\\command]\n@=" +
        (tmp / "fake") + " %1 --after\n");
    dz::test::ScopedEnv path("PATH", tmp / "nothing");
    DORovodozUtils::GotoURL("http://h/", SW_SHOWNORMAL);
    EXPECT_EQ(WaitForOutput(tmp / "out"), "http://h/\n");
}

TEST_F(UtilsTest, GotoURLFallsBackToTheDesktopOpener) {
    struct Case {
        const char* what;
        std::string settings;
    } cases[] = {
        {"nothing registered", ""},
        {"empty command", "[HKEY_CLASSES_ROOT\\.htm]\n@=P\n[HKEY_CLASSES_ROOT\\P\\shell\\open\\command]\n@=\n"},
        {"missing program", "[HKEY_CLASSES_ROOT\\.htm]\n@=P\n[HKEY_CLASSES_ROOT\\P\\shell\\open\\command]\n@=" +
                                (tmp / "absent") + " %1\n"},
    };
    // Only the fake xdg-open can be found on PATH. BROWSER is given nullptr so that it does not
    // pick a different program.
    dz::test::ScopedEnv path("PATH", tmp.path());
    dz::test::ScopedEnv browser("BROWSER", nullptr);
    MakeFakeProgram(tmp / "xdg-open", tmp / "out");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink((tmp / "out").c_str());
        WriteSettings(c.settings);
        DORovodozUtils::GotoURL("http://h/page", SW_SHOWNORMAL);
        EXPECT_EQ(WaitForOutput(tmp / "out"), "http://h/page\n");
    }
    // Nothing to open: nothing is started.
    DORovodozUtils::GotoURL(nullptr, SW_SHOWNORMAL);
    DORovodozUtils::GotoURL("", SW_SHOWNORMAL);
}
