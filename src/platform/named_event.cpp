// Named events as flag files in a per-user runtime folder.
#include "dorovodoz/platform/named_event.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/env.h"
#include "platform/fs.h"

namespace {

// The name goes straight into a file name, so anything that could leave the event folder is
// refused: a slash, "." and "..". Empty names and names longer than 200 bytes are refused too.
bool ValidName(const char* name) {
    if (name == nullptr) return false;
    size_t n = std::strlen(name);
    if (n == 0 || n > 200) return false;
    if (std::strchr(name, '/') != nullptr) return false;
    return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// The folder that holds the flag files; empty when no safe one exists.
std::string EventFolder() {
    // The runtime folder is used only when it already exists as a directory; it is never created
    // here.
    const std::string runtime = dz::platform::UserRuntimeFolder();
    if (!runtime.empty() && dz::platform::IsDirectory(runtime.c_str())) return runtime;
    // A private folder in /tmp, refused when it is a link or someone else
    // owns it.
    std::string dir = "/tmp/dorovodoz-" + std::to_string(static_cast<unsigned long>(::getuid()));
    // The /tmp folder may already exist from before, so the check after creation is what decides
    // whether it may be used.
    if (dz::platform::MakeDirectories(dir, 0700) != 0) return std::string();
    dz::platform::PathStatus st;
    if (dz::platform::StatPath(dir.c_str(), &st, false) != 0 || !st.isDirectory || st.owner != ::getuid())
        return std::string();
    return dir;
}

// For the name "x" this gives the event folder plus "/dorovodoz-event-x". It is empty when no
// folder qualifies, and every caller then fails.
std::string FlagPath(const char* name) {
    std::string dir = EventFolder();
    if (dir.empty()) return std::string();
    return dir + "/dorovodoz-event-" + name;
}

}  // namespace

bool DzNamedEventSet(const char* name) {
    if (!ValidName(name)) return false;
    std::string path = FlagPath(name);
    if (path.empty()) return false;
    // There is no O_EXCL or O_TRUNC, so setting an event that is already set succeeds and leaves
    // the file as it is. O_NOFOLLOW makes the open fail when the path is a symbolic link.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool DzNamedEventReset(const char* name) {
    if (!ValidName(name)) return false;
    std::string path = FlagPath(name);
    if (path.empty()) return false;
    const int err = dz::platform::RemoveFile(path.c_str());
    // Resetting an event that was never set counts as success.
    return err == 0 || err == ENOENT;
}

bool DzNamedEventIsSet(const char* name) {
    if (!ValidName(name)) return false;
    std::string path = FlagPath(name);
    if (path.empty()) return false;
    dz::platform::PathStatus st;
    // Only a regular file at the path counts as a set event.
    return dz::platform::StatPath(path.c_str(), &st, false) == 0 && st.isRegular;
}

// These three calls are the generic event calls applied to one fixed event name.
bool DzSignalStealthMode() { return DzNamedEventSet(DZ_STEALTH_MODE_EVENT); }
bool DzClearStealthMode() { return DzNamedEventReset(DZ_STEALTH_MODE_EVENT); }
bool DzIsStealthModeSignalled() { return DzNamedEventIsSet(DZ_STEALTH_MODE_EVENT); }
