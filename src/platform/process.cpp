// Detached program start (double fork, exec result through a close-on-exec
// pipe) and the browser fallbacks.
#include "dorovodoz/platform/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/env.h"

// Returns true only when the program was actually executed. It runs as a grandchild in a new
// session, and only the short-lived middle child is waited for, so the caller never has to reap
// the program.
bool DzSpawnDetached(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return false;
    // Everything the child needs is prepared before fork.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // These pointers point into argv's strings. fork copies them into the child, where execvp uses
    // them.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int fds[2];
    // Both ends are close-on-exec, so a successful exec silently drops the grandchild's write end.
    // That empty close is how success is recognised.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
        ::close(fds[0]);
        ::setsid();
        // The middle child exits at once, so the grandchild no longer has the caller as its
        // parent. The caller reaps the middle child with waitpid below.
        pid_t grandchild = ::fork();
        if (grandchild < 0) {
            int e = errno;
            (void)!::write(fds[1], &e, sizeof e);
            ::_exit(1);
        }
        if (grandchild > 0) ::_exit(0);
        // Standard input comes from /dev/null; standard output and standard error stay inherited.
        int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) {
            ::dup2(devnull, 0);
            if (devnull != 0) ::close(devnull);
        }
        ::execvp(args[0], args.data());
        int e = errno;
        (void)!::write(fds[1], &e, sizeof e);
        ::_exit(127);
    }
    ::close(fds[1]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // The read sees end of file only after every write end has closed: the parent's was closed
    // above, the middle child's closes on _exit, and the grandchild's closes on exec. If errno
    // bytes arrive instead, a fork or the exec failed.
    int childErr = 0;
    ssize_t n;
    do {
        n = ::read(fds[0], &childErr, sizeof childErr);
    } while (n < 0 && errno == EINTR);
    ::close(fds[0]);
    // Nothing written: the pipe closed on a successful exec.
    return n == 0;
}

// A double quote switches quoting on or off and is itself dropped. So `a "b c"` gives the two
// words a and b c, and a lone `""` gives one empty word.
std::vector<std::string> DzSplitCommandLine(const char* commandLine) {
    std::vector<std::string> words;
    if (commandLine == nullptr) return words;
    std::string cur;
    bool inWord = false, quoted = false;
    for (const char* p = commandLine; *p; ++p) {
        char c = *p;
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            if (inWord) words.push_back(cur);
            cur.clear();
            inWord = false;
        } else {
            cur += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(cur);
    return words;
}

bool DzShellOpen(const char* address) {
    if (address == nullptr || *address == '\0') return false;
    if (DzSpawnDetached({"xdg-open", address})) return true;

    // The commands are separated by colons and tried in order. Every "%s" in the arguments, though
    // not in the program word, is replaced by the address; when none is found, the address is
    // appended. For example, "firefox %s:lynx" tries firefox with the address, then lynx with the
    // address.
    const std::string list = dz::platform::BrowserCommands();
    if (list.empty()) return false;
    size_t start = 0;
    // The test uses <= so the text after the last colon, or the whole list when there is no colon,
    // is still tried. Setting start past the end stops the loop.
    while (start <= list.size()) {
        size_t colon = list.find(':', start);
        std::string entry = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        start = colon == std::string::npos ? list.size() + 1 : colon + 1;
        std::vector<std::string> words = DzSplitCommandLine(entry.c_str());
        if (words.empty()) continue;
        bool placed = false;
        for (size_t i = 1; i < words.size(); ++i) {
            // Search on after each inserted address, which may hold "%s" itself.
            size_t at = 0;
            while ((at = words[i].find("%s", at)) != std::string::npos) {
                words[i].replace(at, 2, address);
                at += std::strlen(address);
                placed = true;
            }
        }
        if (!placed) words.emplace_back(address);
        if (DzSpawnDetached(words)) return true;
    }
    return false;
}
