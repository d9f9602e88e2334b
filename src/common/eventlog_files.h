// Locations of the system event log files and of the event description
// file (internal to the library).
#ifndef DOROVODOZ_SRC_COMMON_EVENTLOG_FILES_H
#define DOROVODOZ_SRC_COMMON_EVENTLOG_FILES_H

#include "dorovodoz/platform/cstring.h"

namespace dz::common {

constexpr int kLogFileCount = 25;

// "System Logs" beside the executable: the path cut at the first "Debug"
// folder, else at the first "Release" folder, else at its last separator.
CString SystemLogFolderFromExePath(const CString& exePath);
// The folder in use ($DOROVODOZ_SYSTEM_LOG_DIR or beside the executable),
// created when missing.
CString SystemLogDirectory();
// The log number of a counter setting: 1 to 24 as they are, anything else 25.
int LogNumberFromCounter(long counter);
int CurrentLogNumber();
CString LogFilePath(const CString& directory, int number);
CString CurrentLogFilePath();

// "Log_EventDesc.txt" in the executable's folder.
CString EventDescPathFromExePath(const CString& exePath);
// The file in use ($DOROVODOZ_EVENT_DESC or beside the executable).
CString EventDescFilePath();

}  // namespace dz::common

#endif
