// Named events as flag files in a per-user runtime folder.
#include "dorovodoz/platform/named_event.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool ValidName(const char* name) {
    if (name == nullptr) return false;
    size_t n = std::strlen(name);
    if (n == 0 || n > 200) return false;
    if (std::strchr(name, '/') != nullptr) return false;
    return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// The folder that holds the flag files; empty when no safe one exists.
std::string EventFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        struct stat st;
        if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) return runtime;
    }
    // A private folder in /tmp, refused when someone else owns it.
    std::string dir = "/tmp/dorovodoz-" + std::to_string(static_cast<unsigned long>(::getuid()));
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return std::string();
    return dir;
}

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
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool DzNamedEventReset(const char* name) {
    if (!ValidName(name)) return false;
    std::string path = FlagPath(name);
    if (path.empty()) return false;
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool DzNamedEventIsSet(const char* name) {
    if (!ValidName(name)) return false;
    std::string path = FlagPath(name);
    if (path.empty()) return false;
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DzSignalStealthMode() { return DzNamedEventSet(DZ_STEALTH_MODE_EVENT); }
bool DzClearStealthMode() { return DzNamedEventReset(DZ_STEALTH_MODE_EVENT); }
bool DzIsStealthModeSignalled() { return DzNamedEventIsSet(DZ_STEALTH_MODE_EVENT); }
