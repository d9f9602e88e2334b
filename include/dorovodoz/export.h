// Symbol visibility for the shared library.
#ifndef DOROVODOZ_EXPORT_H
#define DOROVODOZ_EXPORT_H

#if defined(DOROVODOZ_BUILDING)
#define DOROVODOZ_API __attribute__((visibility("default")))
#else
#define DOROVODOZ_API
#endif

#endif
