// Files and folders by name over the POSIX calls.
#include "platform/fs.h"

#include <signal.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

#include "platform/interrupt.h"

namespace dz::platform {

namespace {

// errno after a failed call, never 0 (a failure must not read as success).
int LastError() { return errno != 0 ? errno : EIO; }

void Fill(const struct stat& st, PathStatus* status) {
    status->isDirectory = S_ISDIR(st.st_mode);
    status->isRegular = S_ISREG(st.st_mode);
    status->size = static_cast<int64_t>(st.st_size);
    status->modified = st.st_mtime;
    status->modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    status->permissions = static_cast<unsigned>(st.st_mode & 07777);
    status->device = static_cast<uint64_t>(st.st_dev);
    status->inode = static_cast<uint64_t>(st.st_ino);
    status->owner = static_cast<uint32_t>(st.st_uid);
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

int StatPath(const char* path, PathStatus* status, bool followLinks) {
    if (path == nullptr || status == nullptr) return EINVAL;
    struct stat st;
    if ((followLinks ? ::stat(path, &st) : ::lstat(path, &st)) != 0) return LastError();
    Fill(st, status);
    return 0;
}

int StatDescriptor(int fd, PathStatus* status) {
    if (status == nullptr) return EINVAL;
    struct stat st;
    if (::fstat(fd, &st) != 0) return LastError();
    Fill(st, status);
    return 0;
}

bool PathExists(const char* path) {
    PathStatus status;
    return StatPath(path, &status, false) == 0;
}

bool IsDirectory(const char* path) {
    PathStatus status;
    return StatPath(path, &status) == 0 && status.isDirectory;
}

int ListDirectory(const char* folder, std::vector<DirectoryEntry>* entries) {
    if (entries == nullptr) return EINVAL;
    entries->clear();
    if (folder == nullptr) return EINVAL;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder));
    if (!dir) return LastError();
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            // A listing cut short by an error is no listing.
            if (errno != 0) {
                const int err = errno;
                entries->clear();
                return err;
            }
            return 0;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        DirectoryEntry item;
        item.name = entry->d_name;
        if (entry->d_type == DT_DIR) {
            item.isDirectory = true;
        } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            // Links are followed; some file systems do not tell the type.
            struct stat st;
            if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, 0) == 0) {
                PathStatus status;
                Fill(st, &status);
                item.isDirectory = status.isDirectory;
            }
        }
        entries->push_back(std::move(item));
    }
}

int MakeDirectories(const std::string& path) { return MakeDirectories(path, 0777); }

int MakeDirectories(const std::string& path, unsigned permissions) {
    // Empty components (a doubled or trailing '/') are no folders of their own.
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty()) return ENOENT;
    // The folder itself first: when it or its parent exists, that is all
    // it takes. Only a missing parent makes us climb.
    if (::mkdir(folder.c_str(), static_cast<mode_t>(permissions)) == 0) return 0;
    int err = LastError();
    if (err == ENOENT) {
        const size_t slash = folder.find_last_of('/');
        if (slash != std::string::npos && slash > 0) {
            if (int parent = MakeDirectories(folder.substr(0, slash), permissions); parent != 0) return parent;
            if (::mkdir(folder.c_str(), static_cast<mode_t>(permissions)) == 0) return 0;
            err = LastError();
        }
    }
    // It may be there already (or be refused only because it is).
    PathStatus status;
    if (StatPath(folder.c_str(), &status) != 0) return err;
    return status.isDirectory ? 0 : ENOTDIR;
}

namespace {

constexpr char kPartStart[] = ".dorovodoz-";
constexpr char kPartEnd[] = ".part";

bool IsPartName(const std::string& name) {
    const size_t start = sizeof kPartStart - 1, end = sizeof kPartEnd - 1;
    return name.size() > start + end && name.compare(0, start, kPartStart) == 0 &&
           name.compare(name.size() - end, end, kPartEnd) == 0;
}

bool IsPartPath(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return IsPartName(slash ? slash + 1 : path);
}

// This machine's name as part file names carry it: letters, digits and
// '_', 32 at most. A folder on a shared file system holds the part files
// of processes on other machines, which a process number here says
// nothing about.
const std::string& HostTag() {
    static const std::string tag = [] {
        char name[256] = {0};
        if (::gethostname(name, sizeof name - 1) != 0) return std::string("unknown");
        std::string text;
        for (const char* c = name; *c && text.size() < 32; ++c)
            text += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return text.empty() ? std::string("unknown") : text;
    }();
    return tag;
}

// ".dorovodoz-PID.HOST-": the start of the part files of process pid here.
std::string PartialPrefix(long pid) { return kPartStart + std::to_string(pid) + "." + HostTag() + "-"; }

}  // namespace

int RenameNoReplace(const char* from, const char* to) {
    if (from == nullptr || to == nullptr) return EINVAL;
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        if (IsPartPath(from)) ForgetPartFile(from);
        return 0;
    }
    const int err = LastError();
    // EINVAL and ENOSYS: the file system (or kernel) cannot rename without
    // replacing. Anything else is the answer.
    if (err != EINVAL && err != ENOSYS) return err;

    // A second name made by link is refused atomically when the target
    // exists; the old name then goes.
    if (::link(from, to) == 0) {
        const int removeErr = RemoveFile(from);
        if (removeErr != 0) RemoveFile(to);  // leave things as they were
        return removeErr;
    }
    if (errno == EEXIST) return EEXIST;
    // No hard links here (or a folder): check, then rename. Another
    // process may still take the name in between.
    if (PathExists(to)) return EEXIST;
    return RenameReplacing(from, to);
}

int RenameReplacing(const char* from, const char* to) {
    if (from == nullptr || to == nullptr) return EINVAL;
    if (std::rename(from, to) != 0) return LastError();
    if (IsPartPath(from)) ForgetPartFile(from);
    return 0;
}

int RemoveFile(const char* path) {
    if (path == nullptr) return EINVAL;
    if (::unlink(path) != 0) return LastError();
    if (IsPartPath(path)) ForgetPartFile(path);
    return 0;
}

int RemovePartialFiles(const std::string& folder, long pid) {
    const std::string prefix = PartialPrefix(pid);
    std::error_code ec;
    int removed = 0;
    for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (IsPartName(name) && name.compare(0, prefix.size(), prefix) == 0 && ::unlink(it->path().c_str()) == 0)
            ++removed;
    }
    ForgetPartFilesOf(pid);
    return removed;
}

int RemoveStalePartialFiles(const std::string& folder) {
    const std::string here = "." + HostTag() + "-";
    std::error_code ec;
    int removed = 0;
    for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!IsPartName(name)) continue;
        // .dorovodoz-PID.HOST-XXXXXX.part, of this machine, of a process
        // that is gone.
        const size_t start = sizeof kPartStart - 1, digits = name.find_first_not_of("0123456789", start);
        if (digits == start || digits == std::string::npos || digits - start > 9 ||
            name.compare(digits, here.size(), here) != 0 ||
            name.size() != digits + here.size() + 6 + sizeof kPartEnd - 1)
            continue;
        const long pid = std::stol(name.substr(start, digits - start));
        if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        if (::unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
}

std::FILE* CreateFileBeside(const std::string& finalPath, std::string* tempPath, int* error) {
    int ignored = 0;
    int& err = error ? *error : ignored;
    const size_t slash = finalPath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : finalPath.substr(0, slash + 1);
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::atomic<unsigned> counter{0};
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint64_t bits = (static_cast<uint64_t>(entropy()) << 32) ^ entropy() ^ (counter++ * 0x9E3779B97F4A7C15ull);
        std::string name = folder + PartialPrefix(::getpid());
        for (int i = 0; i < 6; ++i, bits /= 62) name += kLetters[bits % 62];
        name += ".part";
        // Known before it exists, so that an interruption at any point
        // finds it (removing a name not yet made does no harm).
        TrackPartFile(name);
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int e = errno;
            ForgetPartFile(name);
            if (e == EEXIST) continue;
            err = e != 0 ? e : EIO;
            return nullptr;
        }
        std::FILE* f = ::fdopen(fd, "w");
        if (f == nullptr) {
            err = LastError();
            ::close(fd);
            RemoveFile(name.c_str());
            return nullptr;
        }
        if (tempPath) *tempPath = name;
        return f;
    }
    err = EEXIST;
    return nullptr;
}

namespace {

int WriteFileBeside(const std::string& path, const void* data, size_t size, bool replace) {
    std::string temp;
    int error = 0;
    std::FILE* f = CreateFileBeside(path, &temp, &error);
    if (!f) return error;
    if (size > 0 && std::fwrite(data, 1, size, f) != size) error = LastError();
    if (error == 0 && std::fflush(f) != 0) error = LastError();
    if (error == 0 && ::fsync(::fileno(f)) != 0) error = LastError();
    if (std::fclose(f) != 0 && error == 0) error = LastError();
    if (error == 0)
        error = replace ? RenameReplacing(temp.c_str(), path.c_str()) : RenameNoReplace(temp.c_str(), path.c_str());
    if (error != 0) RemoveFile(temp.c_str());
    return error;
}

}  // namespace

int WriteFileReplacing(const std::string& path, const void* data, size_t size) {
    return WriteFileBeside(path, data, size, true);
}

int WriteFileNew(const std::string& path, const void* data, size_t size) {
    return WriteFileBeside(path, data, size, false);
}

bool PromptForPath(const char* title, std::string* path) {
    if (!path || !::isatty(STDIN_FILENO)) return false;
    std::fprintf(stderr, "%s: ", title ? title : "");
    std::fflush(stderr);
    char line[4096];
    if (!std::fgets(line, sizeof line, stdin)) return false;
    std::string answer = line;
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
    if (answer.empty()) return false;
    *path = answer;
    return true;
}

std::FILE* OpenRegularFileForReading(const char* path, int* error) {
    int ignored = 0;
    int& err = error ? *error : ignored;
    if (path == nullptr) {
        err = EINVAL;
        return nullptr;
    }
    // Opening without blocking: a FIFO must not hold the caller until a
    // writer comes. It is refused below like any other non-regular file.
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        err = LastError();
        return nullptr;
    }
    struct stat st;
    int bad = ::fstat(fd, &st) != 0 ? LastError() : S_ISDIR(st.st_mode) ? EISDIR : S_ISREG(st.st_mode) ? 0 : EINVAL;
    if (bad != 0) {
        err = bad;
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, "r");
    if (f == nullptr) {
        err = LastError();
        ::close(fd);
    }
    return f;
}

}  // namespace dz::platform
