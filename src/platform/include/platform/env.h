// Environment settings that override the library's defaults, each read in
// one place. An empty value counts as unset.
#ifndef DOROVODOZ_SRC_PLATFORM_ENV_H
#define DOROVODOZ_SRC_PLATFORM_ENV_H

#include <ctime>
#include <string>

namespace dz::platform {

// SOURCE_DATE_EPOCH, when it holds a whole number of seconds: the time
// that stands for "now" in outputs, so that they can be reproduced.
bool SourceDateEpoch(std::time_t* when);

// DOROVODOZ_SYSTEM_LOG_DIR: the folder of the system event log files.
std::string SystemLogDirOverride();
// DOROVODOZ_EVENT_DESC: the event description file.
std::string EventDescOverride();
// DOROVODOZ_SETTINGS: the settings file.
std::string SettingsFileOverride();
// The per-user configuration folder: $XDG_CONFIG_HOME, else $HOME/.config;
// empty when neither is set. A relative $XDG_CONFIG_HOME counts as unset.
std::string UserConfigFolder();
// The per-user runtime folder, $XDG_RUNTIME_DIR; empty when unset or
// relative.
std::string UserRuntimeFolder();
// BROWSER: ':'-separated commands that open an address.
std::string BrowserCommands();

}  // namespace dz::platform

#endif
