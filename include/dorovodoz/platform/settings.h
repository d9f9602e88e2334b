// Per-user settings store standing in for the system registry.
//
// The store is one text file: `$DOROVODOZ_SETTINGS` when set, else
// `$XDG_CONFIG_HOME/dorovodoz/settings.ini`, else
// `~/.config/dorovodoz/settings.ini`. It holds sections named by a key path
// under a root, and `name=value` lines in them:
//
//     ; comment
//     [HKEY_CURRENT_USER\Software\DORovodoz\Instrument]
//     System Run Log Counter=7
//     @=the key's default (unnamed) value
//
// Key paths accept '\' and '/' alike and compare without regard to case;
// a value may be wrapped in double quotes to keep outer blanks. A key
// exists when a section names it or a key below it.
#ifndef DOROVODOZ_PLATFORM_SETTINGS_H
#define DOROVODOZ_PLATFORM_SETTINGS_H

#include <cstdint>

#include "dorovodoz/export.h"
#include "dorovodoz/platform/cstring.h"

// Handle of an open key. The predefined roots need no opening or closing.
typedef struct DzRegKeyTag* HKEY;

#define HKEY_CLASSES_ROOT ((HKEY)(std::uintptr_t)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(std::uintptr_t)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(std::uintptr_t)0x80000002u)
#define HKEY_USERS ((HKEY)(std::uintptr_t)0x80000003u)

// Results of the key and value operations.
enum : long {
    DZ_REG_SUCCESS = 0,
    DZ_REG_NOT_FOUND = 2,  // key or value does not exist
    DZ_REG_INVALID_HANDLE = 6,
    DZ_REG_INVALID_PARAMETER = 87,
    DZ_REG_MORE_DATA = 234,  // the value does not fit the buffer
    DZ_REG_WRITE_FAILED = 1021
};

// Path of the settings file in use.
DOROVODOZ_API CString DzSettingsFilePath();

// Open an existing key below `parent` (a root or an open key); an empty or
// null sub-key opens the parent itself again.
DOROVODOZ_API long DzRegOpenKey(HKEY parent, const char* subKey, HKEY* result);
// Open a key, creating its section in the file when it does not exist.
DOROVODOZ_API long DzRegCreateKey(HKEY parent, const char* subKey, HKEY* result);
DOROVODOZ_API long DzRegCloseKey(HKEY key);

// Read a string value (null or empty name: the default value) into
// buffer, whose capacity *size counts the terminating zero. On success
// *size is set to the bytes stored including the zero; when the value
// does not fit, DZ_REG_MORE_DATA is returned, *size is set to the size
// needed and the buffer is left empty.
DOROVODOZ_API long DzRegQueryString(HKEY key, const char* valueName, char* buffer, unsigned long* size);
// Read an integer value (decimal, or hexadecimal with 0x).
DOROVODOZ_API long DzRegQueryInt(HKEY key, const char* valueName, long* value);
// Store a string value (no line breaks) under an open key.
DOROVODOZ_API long DzRegSetString(HKEY key, const char* valueName, const char* value);

// The instrument application's settings, under HKEY_CURRENT_USER.
#define DZ_INSTRUMENT_SETTINGS_KEY "Software\\DORovodoz\\Instrument"
#define DZ_SETTING_SYSTEM_RUN_LOG_COUNTER "System Run Log Counter"
#define DZ_SETTING_UNIFORMITY_CORRECTION "UniformityCorrection"
#define DZ_SETTING_RING_XTALK_USED "RingXTalkUsed"

// An integer instrument setting; defaultValue when missing or not a number.
DOROVODOZ_API long DzGetInstrumentSettingInt(const char* name, long defaultValue);
// Store an integer instrument setting; true on success.
DOROVODOZ_API bool DzSetInstrumentSettingInt(const char* name, long value);

// The three settings the library reads.
DOROVODOZ_API long DzGetSystemRunLogCounter();   // missing: 0
DOROVODOZ_API bool DzGetUniformityCorrection();  // missing: on
DOROVODOZ_API bool DzGetRingXTalkUsed();         // missing: on

#endif
