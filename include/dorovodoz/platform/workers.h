// Jobs run in worker processes: the library keeps process-wide state (open
// file lists, shared buffers), so a batch scales by processes, not threads.
// Each worker is forked from the caller, runs one job at a time and sends
// back what the job returned together with everything it wrote to standard
// output and standard error, so that the caller can replay the outputs of
// the jobs in the order it chooses. A worker that crashes, exits or takes
// too long costs only its job: it is replaced and the batch goes on.
#ifndef DOROVODOZ_PLATFORM_WORKERS_H
#define DOROVODOZ_PLATFORM_WORKERS_H

#include <cstddef>
#include <functional>
#include <string>

#include "dorovodoz/export.h"

// What became of one job.
struct DOROVODOZ_API DzJobOutcome {
    bool done = false;    // the job ran to its end in its worker
    std::string result;   // what the job returned
    std::string out;      // what it wrote to standard output
    std::string err;      // what it wrote to standard error
    long worker = 0;      // the process that ran it (or was running it)
    std::string failure;  // when not done, what happened, e.g. "the worker
                          // converting it crashed (signal 11, Segmentation fault)"
};

struct DOROVODOZ_API DzWorkerOptions {
    int workers = 2;            // processes at most (at least 1)
    double timeoutSeconds = 0;  // a job running longer is stopped; 0: no limit
    int tickMilliseconds = 0;   // calls tick at least this often while waiting; 0: never
};

// Runs job(i) for every i below count, in up to options.workers worker
// processes; job runs in a worker and must not rely on changes it makes to
// the caller's memory. done(i, outcome) is called in the caller as each job
// ends, in the order they end. 0, or an errno when not one worker could be
// started (the jobs not run are then reported as not done, with the
// reason).
DOROVODOZ_API int DzRunInWorkers(size_t count, const DzWorkerOptions& options,
                                 const std::function<std::string(size_t)>& job,
                                 const std::function<void(size_t, DzJobOutcome&)>& done,
                                 const std::function<void()>& tick = nullptr);

// Removes the files a worker began in folder and never put in place, as
// one that crashed or was stopped leaves them. The number removed.
DOROVODOZ_API int DzRemoveLeftovers(const char* folder, long worker);

// Removes the files in folder that processes of this machine began and
// never put in place, where those processes no longer exist (a run killed
// midway). The number removed.
DOROVODOZ_API int DzRemoveStaleParts(const char* folder);

// The processors this process may run on (at least 1).
DOROVODOZ_API int DzProcessorCount();

// True when standard error is a terminal.
DOROVODOZ_API bool DzStderrIsTerminal();

#endif
