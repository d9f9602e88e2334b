// Log folder, file numbers and file names.
#include "eventlog_files.h"

#include <string>

#include "dorovodoz/platform/settings.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/hostpath.h"

namespace dz::common {

namespace {

// First occurrence of a separator followed by word, either separator.
size_t FindFolder(const std::string& path, const char* word) {
    size_t a = path.find(std::string("\\") + word);
    size_t b = path.find(std::string("/") + word);
    // npos is the largest size_t, so the smaller index is the match that was found, and npos comes
    // back only when neither form occurs; "/Debugger" also matches "Debug", since only the start
    // of the folder name is compared.
    return a < b ? a : b;
}

// Everything before the last separator of either kind: "bin/tool" gives "bin", and a bare name
// with no separator gives ".".
std::string ExeFolder(const std::string& exe) {
    size_t cut = exe.find_last_of("/\\");
    return cut == std::string::npos ? std::string(".") : exe.substr(0, cut);
}

}  // namespace

CString SystemLogFolderFromExePath(const CString& exePath) {
    const std::string& exe = exePath.str();
    size_t cut = FindFolder(exe, "Debug");
    if (cut == std::string::npos) cut = FindFolder(exe, "Release");
    // Example: "/opt/x/Release/bin/app" has no "Debug" folder, so the cut lands before "/Release"
    // and the result is "/opt/x/System Logs".
    std::string base = cut == std::string::npos ? ExeFolder(exe) : exe.substr(0, cut);
    return CString(base + "/System Logs");
}

CString SystemLogDirectory() {
    const std::string configured = platform::SystemLogDirOverride();
    CString dir = configured.empty() ? SystemLogFolderFromExePath(platform::HostExecutablePath()) : CString(configured);
    // A folder that cannot be made shows when its files cannot be opened.
    if (!dir.IsEmpty()) platform::MakeDirectories(dir.str());
    return dir;
}

int LogNumberFromCounter(long counter) {
    // Counter 7 gives file 7; 0, a negative counter or 30 all give 25.
    return (counter >= 1 && counter <= 24) ? static_cast<int>(counter) : kLogFileCount;
}

int CurrentLogNumber() { return LogNumberFromCounter(DzGetSystemRunLogCounter()); }

CString LogFilePath(const CString& directory, int number) {
    CString path;
    // The number is zero-padded to two digits: directory "L" and number 3 give
    // "L/SysEvent_03.evt".
    path.Format("%s/SysEvent_%02d.evt", directory.c_str(), number);
    return path;
}

// Asking for this path creates the log folder as a side effect, through SystemLogDirectory.
CString CurrentLogFilePath() { return LogFilePath(SystemLogDirectory(), CurrentLogNumber()); }

CString EventDescPathFromExePath(const CString& exePath) {
    return CString(ExeFolder(exePath.str()) + "/Log_EventDesc.txt");
}

CString EventDescFilePath() {
    const std::string configured = platform::EventDescOverride();
    // A non-empty override is returned as given, without checking that the file exists.
    if (!configured.empty()) return CString(configured);
    return EventDescPathFromExePath(platform::HostExecutablePath());
}

}  // namespace dz::common
