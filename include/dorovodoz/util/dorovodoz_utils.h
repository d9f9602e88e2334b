// Static utilities: file existence and lock tests, string values of the
// settings store, opening an address in the browser.
#ifndef DOROVODOZ_UTIL_DOROVODOZ_UTILS_H
#define DOROVODOZ_UTIL_DOROVODOZ_UTILS_H

#include "dorovodoz/export.h"
#include "dorovodoz/platform/process.h"
#include "dorovodoz/platform/settings.h"

class DOROVODOZ_API DORovodozUtils {
public:
    // 1 when the file exists and can be opened; a directory counts only
    // when flag is non-zero. 0 for a null name.
    static int FileExist(const char* fileName, int flag);
    // 1 when the existing file cannot be opened for reading with no
    // sharing (someone holds a lock on it, or it cannot be opened at all,
    // including when it is missing or a directory); 0 when it is free or
    // the name is null.
    static int FileIsLocked(const char* fileName);
    // Reads a string value of an open key into output, which must hold
    // 513 bytes. 0 for a null key, or when the value is missing or longer
    // than 512 characters (output empty); 1 otherwise.
    static int GetStringValue(HKEY key, const char* valueName, char* output);
    // Opens subKey under rootKey and reads a value as above; 0 when the key
    // does not exist, else 1, with an empty output when the value is
    // missing or too long.
    static int OpenKeyGetValue(HKEY rootKey, const char* subKey, const char* valueName, char* output);
    // Opens an address in the user's browser: the command registered for
    // ".htm" pages in the settings store, else xdg-open, else $BROWSER.
    // The show mode is accepted for compatibility.
    static void GotoURL(const char* address, int showMode);

    DORovodozUtils& operator=(const DORovodozUtils&) { return *this; }
};

#endif
