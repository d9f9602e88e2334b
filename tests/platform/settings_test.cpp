/*
 * Tests the settings file, which serves registry-style calls (open, create, query, set, close)
 * from an INI file. Its sections are named by a registry root and a key path. The fixture points
 * DOROVODOZ_SETTINGS at settings.ini in a fresh temporary folder. Write replaces that file, and
 * Query opens a key and reads one string, turning each failure into text so that table cases can
 * compare plain strings. Further tests cover how the file's path is chosen, buffer sizing, writes
 * that keep the rest of the file intact, and the instrument settings with their defaults.
 */
#include <gtest/gtest.h>

#include <string>

#include "dorovodoz/platform/settings.h"
#include "support/temp_dir.h"

namespace {

class SettingsTest : public ::testing::Test {
protected:
    // Declared before settings because members are initialized in declaration order, and settings
    // uses tmp's path.
    dz::test::TempDir tmp;
    dz::test::ScopedEnv settings{"DOROVODOZ_SETTINGS", tmp / "settings.ini"};

    void Write(const std::string& text) { dz::test::WriteFile(tmp / "settings.ini", text); }

    // Value of name under key, or "<missing key>" / "<status N>".
    std::string Query(HKEY root, const char* sub, const char* name, unsigned long size = 513) {
        // Returns "<missing key>" when the key cannot be opened, and "<status N>" when the read
        // itself fails.
        HKEY key = nullptr;
        long rc = DzRegOpenKey(root, sub, &key);
        if (rc != DZ_REG_SUCCESS) return "<missing key>";
        // Filled with 'Q' so that bytes the query does not write can be told apart. A size of 0
        // passes no buffer at all.
        std::string buf(size ? size : 1, 'Q');
        // In: the buffer's capacity. Out: the length needed, terminator included (5 for "abcd").
        unsigned long n = size;
        rc = DzRegQueryString(key, name, size ? &buf[0] : nullptr, &n);
        DzRegCloseKey(key);
        if (rc != DZ_REG_SUCCESS) return "<status " + std::to_string(rc) + ">";
        // Taking c_str() cuts the text at the terminator and drops the 'Q' padding.
        return std::string(buf.c_str());
    }
};

}  // namespace

// The path is DOROVODOZ_SETTINGS as given, else under $XDG_CONFIG_HOME, else under $HOME/.config.
TEST(SettingsPath, ExplicitThenXdgThenHome) {
    {
        dz::test::ScopedEnv a("DOROVODOZ_SETTINGS", "/x/s.ini");
        EXPECT_STREQ(DzSettingsFilePath(), "/x/s.ini");
    }
    // Unsets the variable that takes precedence, so the next source applies.
    dz::test::ScopedEnv a("DOROVODOZ_SETTINGS", nullptr);
    {
        dz::test::ScopedEnv b("XDG_CONFIG_HOME", "/cfg");
        EXPECT_STREQ(DzSettingsFilePath(), "/cfg/dorovodoz/settings.ini");
    }
    dz::test::ScopedEnv b("XDG_CONFIG_HOME", nullptr);
    dz::test::ScopedEnv c("HOME", "/home/someone");
    EXPECT_STREQ(DzSettingsFilePath(), "/home/someone/.config/dorovodoz/settings.ini");
}

// The file mixes comments starting with ';' or '#', a root written in full, abbreviated and in
// lower case, '/' and '\' as path separators, spaces around names and values, a quoted value, an
// '@' default value, and a section whose root is not recognised.
TEST_F(SettingsTest, SectionsValuesAndKeyExistence) {
    Write(
        "; instrument settings\n"
        "[HKEY_CURRENT_USER\\Software\\Lab\\App]\n"
        "  Name = value with spaces  \n"
        "Quoted=\"  padded  \"\n"
        "@=default value\n"
        "# another comment\n"
        "[HKCU/Software/Lab/App/Deeper/Key]\n"
        "x=1\n"
        "[NotARoot\\Key]\n"
        "ignored=1\n"
        "[hkey_classes_root\\.htm]\n"
        "@=htmlfile\n");
    // The cases show the following. Key paths and value names match regardless of case. A null or
    // empty name reads the '@' value, and a missing value gives status 2. A path that exists only
    // as the parent of a section still opens but holds no values. A shorter prefix such as "App"
    // cut to "Ap" is no key. The unrecognised root's section is ignored, and an empty path opens
    // the root itself.
    struct Case {
        HKEY root;
        const char* sub;
        const char* name;
        const char* want;
    } cases[] = {
        {HKEY_CURRENT_USER, "Software\\Lab\\App", "Name", "value with spaces"},
        {HKEY_CURRENT_USER, "software/lab/app", "NAME", "value with spaces"},
        {HKEY_CURRENT_USER, "Software\\Lab\\App", "Quoted", "  padded  "},
        {HKEY_CURRENT_USER, "Software\\Lab\\App", nullptr, "default value"},
        {HKEY_CURRENT_USER, "Software\\Lab\\App", "", "default value"},
        {HKEY_CURRENT_USER, "Software\\Lab\\App", "Absent", "<status 2>"},
        {HKEY_CURRENT_USER, "Software\\Lab", "Name", "<status 2>"},  // exists as a parent
        {HKEY_CURRENT_USER, "Software\\Lab\\Ap", "Name", "<missing key>"},
        {HKEY_CURRENT_USER, "Software\\Lab\\App\\Deeper\\Key", "x", "1"},
        {HKEY_LOCAL_MACHINE, "Software\\Lab\\App", "Name", "<missing key>"},
        {HKEY_CLASSES_ROOT, ".htm", nullptr, "htmlfile"},
        {HKEY_CURRENT_USER, "", "Name", "<status 2>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sub) + " / " + (c.name ? c.name : "(default)"));
        EXPECT_EQ(Query(c.root, c.sub, c.name), c.want);
    }
}

TEST_F(SettingsTest, QueryReportsSizeWhenTheBufferIsTooSmall) {
    // "abcd" needs 5 bytes with its terminator.
    Write("[HKEY_CURRENT_USER\\K]\nv=abcd\n");
    HKEY key = nullptr;
    ASSERT_EQ(DzRegOpenKey(HKEY_CURRENT_USER, "K", &key), DZ_REG_SUCCESS);
    char buf[8] = "zzzzzzz";
    unsigned long n = 4;
    // Too small: the query reports the 5 bytes needed and leaves an empty string rather than cut
    // text.
    EXPECT_EQ(DzRegQueryString(key, "v", buf, &n), DZ_REG_MORE_DATA);
    EXPECT_EQ(n, 5u);
    EXPECT_STREQ(buf, "");
    // Exactly 5 bytes is enough, and n still counts the terminator.
    n = 5;
    EXPECT_EQ(DzRegQueryString(key, "v", buf, &n), DZ_REG_SUCCESS);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(DzRegCloseKey(key), DZ_REG_SUCCESS);
    // A null key is refused before any lookup.
    EXPECT_EQ(DzRegQueryString(nullptr, "v", buf, &n), DZ_REG_INVALID_HANDLE);
}

TEST_F(SettingsTest, SetValueKeepsTheRestOfTheFile) {
    Write("; keep me\n[HKEY_CURRENT_USER\\A]\nold=1\n\n[HKEY_CURRENT_USER\\B]\nb=2\n");
    HKEY key = nullptr;
    ASSERT_EQ(DzRegOpenKey(HKEY_CURRENT_USER, "A", &key), DZ_REG_SUCCESS);
    // The new value is appended at the end of section A, before the blank line, while "old" is
    // replaced in place. Leading and trailing spaces are kept by writing the value in quotes,
    // which survive the trimming on reading.
    EXPECT_EQ(DzRegSetString(key, "new", " spaced "), DZ_REG_SUCCESS);
    EXPECT_EQ(DzRegSetString(key, "old", "3"), DZ_REG_SUCCESS);
    // A newline cannot be held in one line of the file, so the value is refused.
    EXPECT_EQ(DzRegSetString(key, "bad", "two\nlines"), DZ_REG_INVALID_PARAMETER);
    DzRegCloseKey(key);
    EXPECT_EQ(dz::test::ReadFile(tmp / "settings.ini"),
              "; keep me\n[HKEY_CURRENT_USER\\A]\nold=3\nnew=\" spaced \"\n\n[HKEY_CURRENT_USER\\B]\nb=2\n");
    EXPECT_EQ(Query(HKEY_CURRENT_USER, "A", "new"), " spaced ");

    // Creating a key absent from the file adds a section for it; it is read back below with '/' as
    // separator.
    ASSERT_EQ(DzRegCreateKey(HKEY_CURRENT_USER, "C\\D", &key), DZ_REG_SUCCESS);
    EXPECT_EQ(DzRegSetString(key, "z", "9"), DZ_REG_SUCCESS);
    DzRegCloseKey(key);
    EXPECT_EQ(Query(HKEY_CURRENT_USER, "C/D", "z"), "9");
    // Section B is untouched by the writes to A and C\D.
    EXPECT_EQ(Query(HKEY_CURRENT_USER, "B", "b"), "2");
}

// The instrument settings are read from the Software\DORovodoz\Instrument section.
TEST_F(SettingsTest, InstrumentSettingsAndTheirDefaults) {
    // No file at all.
    EXPECT_EQ(DzGetSystemRunLogCounter(), 0);
    EXPECT_TRUE(DzGetUniformityCorrection());
    EXPECT_TRUE(DzGetRingXTalkUsed());

    Write(
        "[HKEY_CURRENT_USER\\Software\\DORovodoz\\Instrument]\n"
        "System Run Log Counter=7\nUniformityCorrection=0\nRingXTalkUsed=junk\n");
    EXPECT_EQ(DzGetSystemRunLogCounter(), 7);
    EXPECT_FALSE(DzGetUniformityCorrection());
    // A value that is not a number falls back to the default.
    EXPECT_TRUE(DzGetRingXTalkUsed());  // not a number: default

    EXPECT_TRUE(DzSetInstrumentSettingInt(DZ_SETTING_SYSTEM_RUN_LOG_COUNTER, 12));
    EXPECT_EQ(DzGetSystemRunLogCounter(), 12);
    // A name not in the file gives back the default the caller passes.
    EXPECT_EQ(DzGetInstrumentSettingInt("Other", -5), -5);
}

TEST(SettingsFile, WritingCreatesTheFolders) {
    dz::test::TempDir tmp;
    // Neither folder of deep/er exists yet.
    dz::test::ScopedEnv s("DOROVODOZ_SETTINGS", tmp / "deep/er/settings.ini");
    EXPECT_TRUE(DzSetInstrumentSettingInt(DZ_SETTING_RING_XTALK_USED, 0));
    EXPECT_FALSE(DzGetRingXTalkUsed());
    EXPECT_TRUE(dz::test::Exists(tmp / "deep/er/settings.ini"));
}
