// Worker processes over socket pairs. The caller sends a worker the index
// of a job (8 bytes); the worker runs it with its standard output and
// standard error pointed at two memory files, and answers with one frame:
// the index, whether the job ended, and the lengths and bytes of its
// result, output and error output.
#include "dorovodoz/platform/workers.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <vector>

#include "platform/fs.h"
#include "platform/interrupt.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kHeader = 5 * sizeof(uint64_t);  // index, ended, 3 lengths

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// 1: read whole, 0: the other side closed before the first byte, -1: error.
int ReadAll(int fd, char* data, size_t size) {
    size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(fd, data + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) return got == 0 ? 0 : -1;
        got += static_cast<size_t>(n);
    }
    return 1;
}

// A memory file that stands in for standard output or standard error.
int MemoryFile(const char* name) {
    int fd = ::memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) {  // no memory files: an unlinked temporary file
        char path[] = "/tmp/dz-worker-XXXXXX";
        fd = ::mkstemp(path);
        if (fd >= 0) ::unlink(path);
    }
    return fd;
}

// What a memory file holds; then it is emptied for the next job.
std::string TakeContents(int fd) {
    std::string text;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        text.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < text.size()) {
            ssize_t n = ::pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        text.resize(got);
    }
    if (::ftruncate(fd, 0) != 0) {
        // Left as it is: the next job's output would follow this one's.
    }
    ::lseek(fd, 0, SEEK_SET);
    return text;
}

void PutU64(std::string& frame, uint64_t value) { frame.append(reinterpret_cast<const char*>(&value), sizeof value); }

uint64_t GetU64(const std::string& buffer, size_t at) {
    uint64_t value;
    std::memcpy(&value, buffer.data() + at, sizeof value);
    return value;
}

// The worker: jobs until the caller closes its end.
[[noreturn]] void WorkerLoop(int fd, const std::function<std::string(size_t)>& job) {
    std::fflush(nullptr);
    int out = MemoryFile("dz-worker-out"), err = MemoryFile("dz-worker-err");
    if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0) ::_exit(120);
    for (;;) {
        uint64_t index = 0;
        int r = ReadAll(fd, reinterpret_cast<char*>(&index), sizeof index);
        if (r <= 0) ::_exit(r == 0 ? 0 : 121);
        std::string result;
        uint64_t ended = 1;
        try {
            result = job(static_cast<size_t>(index));
        } catch (const std::exception& e) {
            ended = 0;
            result = std::string("the job failed: ") + e.what();
        } catch (...) {
            ended = 0;
            result = "the job failed";
        }
        std::fflush(nullptr);
        std::string stdoutText = TakeContents(out), stderrText = TakeContents(err);
        std::string frame;
        frame.reserve(kHeader + result.size() + stdoutText.size() + stderrText.size());
        PutU64(frame, index);
        PutU64(frame, ended);
        PutU64(frame, result.size());
        PutU64(frame, stdoutText.size());
        PutU64(frame, stderrText.size());
        frame += result;
        frame += stdoutText;
        frame += stderrText;
        if (!WriteAll(fd, frame.data(), frame.size())) ::_exit(122);
    }
}

// A worker holds up to two jobs: the one it runs (the first) and the next,
// already sent, so that it never waits for the caller between jobs.
constexpr size_t kQueued = 2;

struct Worker {
    pid_t pid = -1;
    int fd = -1;
    std::deque<size_t> jobs;     // sent and not yet ended, in order
    Clock::time_point deadline;  // of the first job
    std::string inbox;
    bool Busy() const { return !jobs.empty(); }
};

std::string DeathOf(int status) {
    char text[160];
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        const char* name = ::strsignal(sig);
        std::snprintf(text, sizeof text, "its worker process crashed (signal %d, %s)", sig, name ? name : "unknown");
    } else if (WIFEXITED(status)) {
        std::snprintf(text, sizeof text, "its worker process ended without a result (exit status %d)",
                      WEXITSTATUS(status));
    } else {
        std::snprintf(text, sizeof text, "its worker process ended without a result");
    }
    return text;
}

int WaitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    dz::platform::ForgetWorker(pid);
    return status;
}

class Pool {
public:
    Pool(size_t count, const DzWorkerOptions& options, const std::function<std::string(size_t)>& job,
         const std::function<void(size_t, DzJobOutcome&)>& done, const std::function<void()>& tick)
        : m_count(count), m_options(options), m_job(job), m_done(done), m_tick(tick) {}

    ~Pool() {
        // Idle workers end when their socket closes; busy ones (only after
        // an exception in a callback) are stopped.
        for (Worker& w : m_workers) {
            if (w.Busy()) ::kill(w.pid, SIGKILL);
            ::close(w.fd);
            WaitFor(w.pid);
        }
    }

    int Run() {
        const size_t wanted = std::min<size_t>(static_cast<size_t>(std::max(m_options.workers, 1)), m_count);
        int error = 0;
        for (size_t i = 0; i < wanted; ++i)
            if (int e = Start(); e != 0) error = e;
        if (m_workers.empty() && m_count > 0) {
            FailTheRest(error);
            return error;
        }
        for (Worker& w : m_workers) Assign(w);
        Clock::time_point nextTick = Clock::now() + Tick();
        while (m_finished < m_count) {
            std::vector<pollfd> fds;
            for (const Worker& w : m_workers) fds.push_back({w.fd, POLLIN, 0});
            ::poll(fds.data(), fds.size(), WaitMilliseconds(nextTick));
            for (size_t i = m_workers.size(); i-- > 0;) {
                if (fds[i].revents != 0) Receive(i);
            }
            StopLateWorkers();
            if (m_workers.empty() && m_finished < m_count) {
                int e = Start();
                if (m_workers.empty()) {
                    FailTheRest(e);
                    return e;
                }
            }
            if (m_tick && m_options.tickMilliseconds > 0 && Clock::now() >= nextTick) {
                m_tick();
                nextTick = Clock::now() + Tick();
            }
        }
        return 0;
    }

private:
    Clock::duration Tick() const { return std::chrono::milliseconds(std::max(m_options.tickMilliseconds, 1)); }

    // Until the next tick or the nearest deadline, whichever comes first.
    int WaitMilliseconds(Clock::time_point nextTick) const {
        Clock::time_point until = Clock::time_point::max();
        if (m_tick && m_options.tickMilliseconds > 0) until = nextTick;
        for (const Worker& w : m_workers)
            if (w.Busy() && m_options.timeoutSeconds > 0) until = std::min(until, w.deadline);
        if (until == Clock::time_point::max()) return -1;
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(ms + 1, 0, 60000));
    }

    // Forks one worker and gives it a job. 0 or the errno.
    int Start() {
        if (!Pending()) return 0;
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return errno;
        std::fflush(nullptr);  // nothing buffered is written twice
        pid_t pid = ::fork();
        if (pid < 0) {
            int e = errno;
            ::close(sv[0]);
            ::close(sv[1]);
            return e;
        }
        if (pid == 0) {
            ::close(sv[0]);
            // The other workers' sockets stay with the caller, so that each
            // worker sees its own end close when the caller is done with it.
            for (const Worker& w : m_workers) ::close(w.fd);
            ::signal(SIGPIPE, SIG_DFL);
            WorkerLoop(sv[1], m_job);
        }
        ::close(sv[1]);
        dz::platform::TrackWorker(pid);  // stopped if this process is interrupted
        ::fcntl(sv[0], F_SETFL, ::fcntl(sv[0], F_GETFL) | O_NONBLOCK);
        Worker w;
        w.pid = pid;
        w.fd = sv[0];
        m_workers.push_back(std::move(w));
        // One job at first, so that the jobs of a short batch spread over
        // all the workers; the queue fills as jobs end.
        Assign(m_workers.back(), 1);
        return 0;
    }

    // Jobs not yet given to a worker: first those handed back by a worker
    // that was lost before it began them.
    bool Pending() const { return !m_returned.empty() || m_next < m_count; }

    size_t TakeJob() {
        if (m_returned.empty()) return m_next++;
        size_t job = m_returned.front();
        m_returned.pop_front();
        return job;
    }

    // Gives the worker jobs, up to `depth` held, while jobs remain.
    void Assign(Worker& w, size_t depth = kQueued) {
        while (w.jobs.size() < depth && Pending()) {
            size_t job = TakeJob();
            if (w.jobs.empty()) w.deadline = Deadline();
            w.jobs.push_back(job);
            // A worker that died before reading it shows as the end of its
            // socket, and its jobs are seen to then.
            uint64_t index = job;
            (void)::send(w.fd, &index, sizeof index, MSG_NOSIGNAL);
        }
    }

    Clock::time_point Deadline() const {
        return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(std::max(m_options.timeoutSeconds, 0.0)));
    }

    void Receive(size_t i) {
        Worker& w = m_workers[i];
        char chunk[1 << 16];
        for (;;) {
            ssize_t n = ::read(w.fd, chunk, sizeof chunk);
            if (n > 0) {
                w.inbox.append(chunk, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            // The end of the socket: the worker is gone, after the frames it
            // sent, and is given no more jobs.
            TakeFrames(w, false);
            Lose(i, std::string());
            return;
        }
        TakeFrames(w, true);
    }

    // Every whole frame in the inbox is a job ended; the worker gets the
    // next job when it is still there to run it.
    void TakeFrames(Worker& w, bool reassign) {
        while (w.inbox.size() >= kHeader) {
            uint64_t lengths[3] = {GetU64(w.inbox, 16), GetU64(w.inbox, 24), GetU64(w.inbox, 32)};
            size_t total = kHeader;
            for (uint64_t n : lengths) total += n;
            if (w.inbox.size() < total) return;
            DzJobOutcome outcome;
            outcome.worker = w.pid;
            const size_t index = static_cast<size_t>(GetU64(w.inbox, 0));
            outcome.done = GetU64(w.inbox, 8) != 0;
            size_t at = kHeader;
            outcome.result = w.inbox.substr(at, lengths[0]);
            at += lengths[0];
            outcome.out = w.inbox.substr(at, lengths[1]);
            at += lengths[1];
            outcome.err = w.inbox.substr(at, lengths[2]);
            w.inbox.erase(0, total);
            if (!outcome.done) outcome.failure = outcome.result;
            if (!w.jobs.empty() && w.jobs.front() == index) w.jobs.pop_front();
            w.deadline = Deadline();  // the next job starts now
            ++m_finished;
            if (reassign) Assign(w);
            m_done(index, outcome);
        }
    }

    // Worker i is gone (or stopped, with the reason given): the job it ran
    // fails, the one it had not begun goes to another worker, and another
    // worker takes its place while jobs remain.
    void Lose(size_t i, std::string reason) {
        Worker w = std::move(m_workers[i]);
        m_workers.erase(m_workers.begin() + static_cast<long>(i));
        ::close(w.fd);
        int status = WaitFor(w.pid);
        if (w.Busy()) {
            m_returned.insert(m_returned.begin(), w.jobs.begin() + 1, w.jobs.end());
            DzJobOutcome outcome;
            outcome.worker = w.pid;
            outcome.failure = reason.empty() ? DeathOf(status) : reason;
            ++m_finished;
            m_done(w.jobs.front(), outcome);
        }
        if (Pending()) Start();
    }

    void StopLateWorkers() {
        if (m_options.timeoutSeconds <= 0) return;
        const Clock::time_point now = Clock::now();
        for (size_t i = m_workers.size(); i-- > 0;) {
            if (!m_workers[i].Busy() || now < m_workers[i].deadline) continue;
            ::kill(m_workers[i].pid, SIGKILL);
            char text[120];
            std::snprintf(text, sizeof text, "its worker process was stopped after %g s without finishing",
                          m_options.timeoutSeconds);
            Lose(i, text);
        }
    }

    // No worker can be started: the jobs not given out are reported.
    void FailTheRest(int error) {
        while (Pending()) {
            size_t job = TakeJob();
            DzJobOutcome outcome;
            outcome.failure = std::string("cannot start a worker process: ") + std::strerror(error ? error : EAGAIN);
            ++m_finished;
            m_done(job, outcome);
        }
    }

    size_t m_count;
    DzWorkerOptions m_options;
    const std::function<std::string(size_t)>& m_job;
    const std::function<void(size_t, DzJobOutcome&)>& m_done;
    const std::function<void()>& m_tick;
    std::vector<Worker> m_workers;
    size_t m_next = 0;
    std::deque<size_t> m_returned;
    size_t m_finished = 0;
};

}  // namespace

int DzRunInWorkers(size_t count, const DzWorkerOptions& options, const std::function<std::string(size_t)>& job,
                   const std::function<void(size_t, DzJobOutcome&)>& done, const std::function<void()>& tick) {
    if (count == 0) return 0;
    Pool pool(count, options, job, done, tick);
    return pool.Run();
}

int DzRemoveLeftovers(const char* folder, long worker) {
    return folder ? dz::platform::RemovePartialFiles(folder, worker) : 0;
}

int DzRemoveStaleParts(const char* folder) { return folder ? dz::platform::RemoveStalePartialFiles(folder) : 0; }

int DzProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

bool DzStderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }
