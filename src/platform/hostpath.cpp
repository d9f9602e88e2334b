// The running executable's path from /proc.
#include "platform/hostpath.h"

#include <unistd.h>

#include <vector>

namespace dz::platform {

CString HostExecutablePath() {
    std::vector<char> buf(4096);
    for (int attempt = 0; attempt < 4; ++attempt) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return CString();
        // A result filling the whole buffer may be cut short, so only a shorter one counts;
        // readlink adds no terminating NUL, hence the explicit length.
        if (static_cast<size_t>(n) < buf.size()) return CString(buf.data(), static_cast<int>(n));
        // The four attempts try 4096, 8192, 16384 and 32768 bytes.
        buf.resize(buf.size() * 2);
    }
    return CString();
}

}  // namespace dz::platform
