/*
 * Checks how environment variables are read. SOURCE_DATE_EPOCH counts only as a whole decimal
 * number, the override variables treat an empty value like an unset one, and the user folders
 * prefer absolute XDG paths. Each case sets or unsets its variables through ScopedEnv before
 * calling the reader.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "platform/env.h"
#include "support/temp_dir.h"

namespace env = dz::platform;

TEST(SourceDateEpoch, OnlyWholeNumbersCount) {
    struct Case {
        const char* value;  // null: unset
        bool set;
        std::time_t when;
    } cases[] = {
        {"123", true, 123},  {"0", true, 0},  {"", false, 0},
        {"12x", false, 0},   {"x", false, 0}, {"99999999999999999999", false, 0},  // out of range
        {nullptr, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        dz::test::ScopedEnv epoch("SOURCE_DATE_EPOCH", c.value);
        // 777 marks the output as untouched. When SourceDateEpoch returns false it must not write
        // it, as with "12x" or a number too large.
        std::time_t when = 777;
        EXPECT_EQ(env::SourceDateEpoch(&when), c.set);
        EXPECT_EQ(when, c.set ? c.when : 777);
    }
}

TEST(EnvOverrides, EmptyCountsAsUnset) {
    struct Case {
        const char* name;
        std::string (*read)();
    } cases[] = {
        {"DOROVODOZ_SYSTEM_LOG_DIR", &env::SystemLogDirOverride},
        {"DOROVODOZ_EVENT_DESC", &env::EventDescOverride},
        {"DOROVODOZ_SETTINGS", &env::SettingsFileOverride},
        {"BROWSER", &env::BrowserCommands},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            dz::test::ScopedEnv set(c.name, "/some/where");
            EXPECT_EQ(c.read(), "/some/where");
        }
        {
            dz::test::ScopedEnv set(c.name, "");
            EXPECT_EQ(c.read(), "");
        }
        dz::test::ScopedEnv unset(c.name, nullptr);
        EXPECT_EQ(c.read(), "");
    }
}

TEST(UserFolders, XdgFirstThenHome) {
    struct Case {
        const char* xdgConfig;
        const char* home;
        const char* xdgRuntime;
        std::string config;
        std::string runtime;
    } cases[] = {
        {"/cfg", "/home/u", "/run/u", "/cfg", "/run/u"},
        {nullptr, "/home/u", nullptr, "/home/u/.config", ""},
        {"relative", "/home/u", "relative", "/home/u/.config", ""},
        {"", "", "", "", ""},
        {nullptr, nullptr, nullptr, "", ""},
    };
    // A relative XDG_CONFIG_HOME is ignored and HOME/.config is used instead. The runtime folder
    // has no fallback and stays empty unless XDG_RUNTIME_DIR is absolute. With HOME empty or
    // unset, the config folder is empty too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config + " | " + c.runtime);
        dz::test::ScopedEnv xdgConfig("XDG_CONFIG_HOME", c.xdgConfig);
        dz::test::ScopedEnv home("HOME", c.home);
        dz::test::ScopedEnv xdgRuntime("XDG_RUNTIME_DIR", c.xdgRuntime);
        EXPECT_EQ(env::UserConfigFolder(), c.config);
        EXPECT_EQ(env::UserRuntimeFolder(), c.runtime);
    }
}
