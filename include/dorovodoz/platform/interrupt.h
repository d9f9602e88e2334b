// Ending a batch cleanly when it is interrupted.
#ifndef DOROVODOZ_PLATFORM_INTERRUPT_H
#define DOROVODOZ_PLATFORM_INTERRUPT_H

#include "dorovodoz/export.h"

// From now on, SIGINT, SIGTERM and SIGHUP end the process at once with the
// exit status 128 + the signal's number (130, 143, 129), after stopping its
// worker processes (DzRunInWorkers) and removing every part file that this
// process and its workers had begun and not yet put in place. Outputs
// already in place stay. For programs that run batches; a worker receiving
// the signal itself removes its own part files and ends the same way.
// 0, or the system's error number when a handler could not be installed.
DOROVODOZ_API int DzEndCleanlyOnSignals();

#endif
