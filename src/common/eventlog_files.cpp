// Log folder, file numbers and file names.
#include "eventlog_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/hostpath.h"
#include "dorovodoz/platform/settings.h"

namespace dz_eventlog {

namespace {

// First occurrence of a separator followed by word, either separator.
size_t FindFolder(const std::string& path, const char* word) {
    size_t a = path.find(std::string("\\") + word);
    size_t b = path.find(std::string("/") + word);
    return a < b ? a : b;
}

void MakeDirectories(const std::string& dir) {
    if (dir.empty()) return;
    for (size_t pos = dir.find('/', 1); ; pos = dir.find('/', pos + 1)) {
        std::string part = dir.substr(0, pos);
        if (!part.empty()) ::mkdir(part.c_str(), 0777);
        if (pos == std::string::npos) break;
    }
}

std::string ExeFolder(const std::string& exe) {
    size_t cut = exe.find_last_of("/\\");
    return cut == std::string::npos ? std::string(".") : exe.substr(0, cut);
}

}  // namespace

CString SystemLogFolderFromExePath(const CString& exePath) {
    const std::string& exe = exePath.str();
    size_t cut = FindFolder(exe, "Debug");
    if (cut == std::string::npos) cut = FindFolder(exe, "Release");
    std::string base = cut == std::string::npos ? ExeFolder(exe) : exe.substr(0, cut);
    return CString(base + "/System Logs");
}

CString SystemLogDirectory() {
    const char* env = std::getenv("DOROVODOZ_SYSTEM_LOG_DIR");
    CString dir = (env && *env) ? CString(env) : SystemLogFolderFromExePath(DzGetHostExecutablePath());
    MakeDirectories(dir.str());
    return dir;
}

int LogNumberFromCounter(long counter) {
    return (counter >= 1 && counter <= 24) ? static_cast<int>(counter) : kLogFileCount;
}

int CurrentLogNumber() { return LogNumberFromCounter(DzGetSystemRunLogCounter()); }

CString LogFilePath(const CString& directory, int number) {
    CString path;
    path.Format("%s/SysEvent_%02d.evt", directory.c_str(), number);
    return path;
}

CString CurrentLogFilePath() { return LogFilePath(SystemLogDirectory(), CurrentLogNumber()); }

CString EventDescPathFromExePath(const CString& exePath) {
    return CString(ExeFolder(exePath.str()) + "/Log_EventDesc.txt");
}

CString EventDescFilePath() {
    const char* env = std::getenv("DOROVODOZ_EVENT_DESC");
    if (env && *env) return CString(env);
    return EventDescPathFromExePath(DzGetHostExecutablePath());
}

}  // namespace dz_eventlog
