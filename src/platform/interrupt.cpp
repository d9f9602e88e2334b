// Part files and workers, tracked for a signal handler, and the handler.
#include "dorovodoz/platform/interrupt.h"

#include "platform/interrupt.h"

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace dz::platform {
namespace {

// One part file: the process that writes it (0: a free slot, -1: being
// filled) and its path. Slots live in memory shared with the workers
// forked after it was made, so that the process that started them can
// remove what they were writing when it is interrupted.
struct PartSlot {
    std::atomic<int32_t> pid;
    char path[4092];
};
static_assert(std::atomic<int32_t>::is_always_lock_free, "slots are shared between processes");

constexpr size_t kPartSlots = 1024;
std::atomic<PartSlot*> g_parts{nullptr};
std::once_flag g_partsMade;

PartSlot* Parts() {
    std::call_once(g_partsMade, [] {
        void* memory = ::mmap(nullptr, kPartSlots * sizeof(PartSlot), PROT_READ | PROT_WRITE,
                              MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (memory != MAP_FAILED) g_parts.store(static_cast<PartSlot*>(memory), std::memory_order_release);
    });
    return g_parts.load(std::memory_order_acquire);
}

// The workers of this process (not shared: each process has its own).
constexpr size_t kWorkerSlots = 1024;
std::atomic<int32_t> g_workers[kWorkerSlots];

// The process that installed the handler; its workers inherit the handler
// but stop only themselves.
std::atomic<int32_t> g_owner{0};

}  // namespace

void TrackPartFile(const std::string& path) {
    PartSlot* parts = Parts();
    if (!parts || path.size() >= sizeof parts[0].path) return;  // a later run removes it if it is left
    const int32_t me = static_cast<int32_t>(::getpid());
    for (size_t i = 0; i < kPartSlots; ++i) {
        int32_t free = 0;
        if (!parts[i].pid.compare_exchange_strong(free, -1, std::memory_order_acq_rel)) continue;
        std::memcpy(parts[i].path, path.c_str(), path.size() + 1);
        parts[i].pid.store(me, std::memory_order_release);
        return;
    }
}

void ForgetPartFile(const std::string& path) {
    PartSlot* parts = g_parts.load(std::memory_order_acquire);
    if (!parts) return;
    const int32_t me = static_cast<int32_t>(::getpid());
    for (size_t i = 0; i < kPartSlots; ++i) {
        if (parts[i].pid.load(std::memory_order_acquire) == me && path == parts[i].path) {
            parts[i].pid.store(0, std::memory_order_release);
            return;
        }
    }
}

void ForgetPartFilesOf(long pid) {
    PartSlot* parts = g_parts.load(std::memory_order_acquire);
    if (!parts || pid <= 0) return;
    for (size_t i = 0; i < kPartSlots; ++i) {
        int32_t owner = static_cast<int32_t>(pid);
        parts[i].pid.compare_exchange_strong(owner, 0, std::memory_order_acq_rel);
    }
}

void TrackWorker(long pid) {
    for (std::atomic<int32_t>& slot : g_workers) {
        int32_t free = 0;
        if (slot.compare_exchange_strong(free, static_cast<int32_t>(pid))) return;
    }
}

void ForgetWorker(long pid) {
    for (std::atomic<int32_t>& slot : g_workers) {
        int32_t worker = static_cast<int32_t>(pid);
        if (slot.compare_exchange_strong(worker, 0)) return;
    }
}

namespace {

// Only calls a signal handler may make: kill, waitpid, poll, unlink, _exit.
void OnSignal(int signal) {
    const int32_t me = static_cast<int32_t>(::getpid());
    const bool owner = me == g_owner.load();
    if (owner) {
        for (std::atomic<int32_t>& slot : g_workers)
            if (int32_t pid = slot.load(); pid > 0) ::kill(pid, SIGKILL);
        // Ended before their part files go, so that none begins another;
        // one stuck in the kernel (a hung mount) is not waited for long.
        for (int round = 0; round < 100; ++round) {
            bool waiting = false;
            for (std::atomic<int32_t>& slot : g_workers) {
                int32_t pid = slot.load();
                if (pid <= 0) continue;
                if (::waitpid(pid, nullptr, WNOHANG) == 0) waiting = true;
            }
            if (!waiting) break;
            ::poll(nullptr, 0, 10);
        }
    }
    if (PartSlot* parts = g_parts.load()) {
        for (size_t i = 0; i < kPartSlots; ++i) {
            int32_t pid = parts[i].pid.load();
            if (pid > 0 && (owner || pid == me)) ::unlink(parts[i].path);
        }
    }
    ::_exit(128 + signal);
}

}  // namespace
}  // namespace dz::platform

int DzEndCleanlyOnSignals() {
    dz::platform::Parts();  // made now, to be shared with every worker forked later
    dz::platform::g_owner.store(static_cast<int32_t>(::getpid()));
    struct sigaction action {};
    action.sa_handler = dz::platform::OnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        if (::sigaction(signal, &action, nullptr) != 0) return errno != 0 ? errno : EINVAL;
    return 0;
}
