// The environment variables the library reads, each in one place.
#include "platform/env.h"

#include <cerrno>
#include <cstdlib>

namespace dz::platform {

namespace {

// The value of a variable; empty when unset.
std::string Value(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// An XDG base folder must be absolute; a relative one is ignored.
std::string AbsoluteFolder(const char* name) {
    std::string value = Value(name);
    return !value.empty() && value[0] == '/' ? value : std::string();
}

}  // namespace

bool SourceDateEpoch(std::time_t* when) {
    const std::string text = Value("SOURCE_DATE_EPOCH");
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long seconds = std::strtoll(text.c_str(), &end, 10);
    // Out of range is no time at all rather than the nearest extreme.
    if (end == text.c_str() || *end != '\0' || errno == ERANGE) return false;
    const auto t = static_cast<std::time_t>(seconds);
    if (static_cast<long long>(t) != seconds) return false;
    if (when) *when = t;
    return true;
}

std::string SystemLogDirOverride() { return Value("DOROVODOZ_SYSTEM_LOG_DIR"); }

std::string EventDescOverride() { return Value("DOROVODOZ_EVENT_DESC"); }

std::string SettingsFileOverride() { return Value("DOROVODOZ_SETTINGS"); }

std::string UserConfigFolder() {
    std::string folder = AbsoluteFolder("XDG_CONFIG_HOME");
    if (!folder.empty()) return folder;
    const std::string home = Value("HOME");
    return home.empty() ? std::string() : home + "/.config";
}

std::string UserRuntimeFolder() { return AbsoluteFolder("XDG_RUNTIME_DIR"); }

std::string BrowserCommands() { return Value("BROWSER"); }

}  // namespace dz::platform
