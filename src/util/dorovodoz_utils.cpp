// File tests, settings-store reads and browser start.
#include "dorovodoz/util/dorovodoz_utils.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/filelock.h"
#include "platform/fs.h"

namespace {

// Buffer size of one string value, terminating zero included.
constexpr unsigned long kValueBufferSize = 513;

}  // namespace

int DORovodozUtils::FileExist(const char* fileName, int flag) {
    if (fileName == nullptr || *fileName == '\0') return 0;
    // The status alone, without read or write access, as the existence test asks.
    dz::platform::PathStatus st;
    return dz::platform::StatPath(fileName, &st) == 0 && (flag != 0 || !st.isDirectory) ? 1 : 0;
}

int DORovodozUtils::FileIsLocked(const char* fileName) {
    if (fileName == nullptr) return 0;
    // A file that cannot be opened, a folder, or an exclusive lock that
    // cannot be had at once (someone else holds one) all count as locked.
    return dz::platform::TryLockExclusive(fileName) != 0 ? 1 : 0;
}

int DORovodozUtils::GetStringValue(HKEY key, const char* valueName, char* output) {
    if (key == nullptr || output == nullptr) return 0;
    output[0] = '\0';
    unsigned long size = kValueBufferSize;
    return DzRegQueryString(key, valueName, output, &size) == DZ_REG_SUCCESS ? 1 : 0;
}

int DORovodozUtils::OpenKeyGetValue(HKEY rootKey, const char* subKey, const char* valueName, char* output) {
    if (output == nullptr) return 0;
    HKEY key = nullptr;
    if (DzRegOpenKey(rootKey, subKey, &key) != DZ_REG_SUCCESS) return 0;
    output[0] = '\0';
    unsigned long size = kValueBufferSize;
    DzRegQueryString(key, valueName, output, &size);
    DzRegCloseKey(key);
    return 1;
}

void DORovodozUtils::GotoURL(const char* address, int /*showMode*/) {
    if (address == nullptr || *address == '\0') return;
    char buffer[kValueBufferSize];
    bool registered = false;
    if (OpenKeyGetValue(HKEY_CLASSES_ROOT, ".htm", nullptr, buffer) && buffer[0] != '\0') {
        std::string commandKey = std::string(buffer) + "\\shell\\open\\command";
        if (OpenKeyGetValue(HKEY_CLASSES_ROOT, commandKey.c_str(), nullptr, buffer)) {
            // The program part of the template: cut at "%1" (with its
            // opening quote when quoted); the address becomes the last
            // argument.
            std::string command = buffer;
            size_t at = command.find("\"%1\"");
            if (at == std::string::npos) at = command.find("%1");
            if (at != std::string::npos) command.resize(at);
            std::vector<std::string> argv = DzSplitCommandLine(command.c_str());
            // An empty template would make the address itself the program.
            if (!argv.empty()) {
                argv.emplace_back(address);
                registered = DzSpawnDetached(argv);
            }
        }
    }
    if (!registered) DzShellOpen(address);
}
