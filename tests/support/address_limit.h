// Running a piece of a test under a limited address space, to show that a
// reader never allocates what a corrupt size asks for.
#ifndef DZ_TESTS_SUPPORT_ADDRESS_LIMIT_H
#define DZ_TESTS_SUPPORT_ADDRESS_LIMIT_H

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#if defined(__SANITIZE_ADDRESS__)
#define DZ_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DZ_TEST_ADDRESS_SANITIZER 1
#endif
#endif

namespace dz::test {

// Runs body in a child process limited to limitBytes of address space and
// returns its exit status (body's result; 100 when it raised; 98 when the
// limit could not be set; -1 when the child died). AddressSanitizer
// reserves more address space than such a limit allows, so under it the
// body runs in this process, without the limit.
inline int RunWithAddressLimit(rlim_t limitBytes, const std::function<int()>& body) {
#ifdef DZ_TEST_ADDRESS_SANITIZER
    (void)limitBytes;
    try {
        return body();
    } catch (...) {
        return 100;
    }
#else
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        rlimit limit{limitBytes, limitBytes};
        int rc = setrlimit(RLIMIT_AS, &limit) == 0 ? 99 : 98;
        if (rc == 99) {
            try {
                rc = body();
            } catch (...) {
                rc = 100;
            }
        }
        _exit(rc);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

}  // namespace dz::test

#endif
