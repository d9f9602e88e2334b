// Starting programs and opening addresses, never through a shell.
#ifndef DOROVODOZ_PLATFORM_PROCESS_H
#define DOROVODOZ_PLATFORM_PROCESS_H

#include <string>
#include <vector>

#include "dorovodoz/export.h"

// Window show modes accepted (and ignored) where a caller passes one.
enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3, SW_SHOW = 5 };

// Start argv[0] (searched on PATH) with the given arguments as a detached
// process that is not waited for. True when the program was started.
DOROVODOZ_API bool DzSpawnDetached(const std::vector<std::string>& argv);

// Split a command line into words: blanks separate words, double quotes
// group blanks into a word and are removed.
DOROVODOZ_API std::vector<std::string> DzSplitCommandLine(const char* commandLine);

// Open an address with the desktop's opener (xdg-open), else with the
// commands of $BROWSER (a ':'-separated list; "%s" in a command stands for
// the address, otherwise the address is appended). The address is always
// one argument. True when a program was started.
DOROVODOZ_API bool DzShellOpen(const char* address);

#endif
