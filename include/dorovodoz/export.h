// Symbol visibility for the shared library, and the format check of its
// printf-like functions.
#ifndef DOROVODOZ_EXPORT_H
#define DOROVODOZ_EXPORT_H

#if defined(DOROVODOZ_BUILDING)
#define DOROVODOZ_API __attribute__((visibility("default")))
#else
#define DOROVODOZ_API
#endif

// The format is argument fmtIndex, its values start at firstArg (member
// functions count the object as argument 1).
#define DOROVODOZ_PRINTF(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))

#endif
