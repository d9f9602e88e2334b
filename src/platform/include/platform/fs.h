// Files and folders by name: status, listing, making folders, renaming and
// removing. The rest of the library reaches the file system by name only
// through these.
#ifndef DOROVODOZ_SRC_PLATFORM_FS_H
#define DOROVODOZ_SRC_PLATFORM_FS_H

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace dz::platform {

struct PathStatus {
    bool isDirectory = false;
    bool isRegular = false;
    int64_t size = 0;
    std::time_t modified = 0;
    int64_t modifiedNs = 0;    // the same, in nanoseconds since the epoch
    unsigned permissions = 0;  // the permission bits (0777 and the others)
    // Identity of the file, to tell whether two names (or a name and an
    // open descriptor) still mean the same file.
    uint64_t device = 0;
    uint64_t inode = 0;
    // User id of the owner.
    uint32_t owner = 0;
};

// Status of the file a path names, following symbolic links (or, with
// followLinks false, of the link itself). 0, or the system's error number.
int StatPath(const char* path, PathStatus* status, bool followLinks = true);
// Status of the file behind an open descriptor. 0, or the error number.
int StatDescriptor(int fd, PathStatus* status);
// True when something (a file, a folder, a dangling link) has this name.
bool PathExists(const char* path);
bool IsDirectory(const char* path);

struct DirectoryEntry {
    std::string name;  // without the folder
    bool isDirectory = false;
};
// The names in a folder other than "." and "..", in the order the system
// gives them, each with whether it (followed through links) is a folder.
// 0, or the error number (the list is then empty).
int ListDirectory(const char* folder, std::vector<DirectoryEntry>* entries);

// Makes a folder and the folders above it that are missing ('/'
// separated). 0 when the folder exists afterwards, else the error number
// (ENOTDIR when a part of the path is a file).
int MakeDirectories(const std::string& path);
// The same, the folders it makes getting these permission bits (less the
// process's umask) rather than 0777.
int MakeDirectories(const std::string& path, unsigned permissions);

// Renames from to `to` only when nothing has that name yet. 0, EEXIST
// when something has, or another error number. Where the file system
// cannot rename without replacing, a name that exists is still refused.
int RenameNoReplace(const char* from, const char* to);
// Renames from to `to`, replacing a file that has that name. 0, or the
// error number.
int RenameReplacing(const char* from, const char* to);
// Removes a file (not a folder). 0, or the error number.
int RemoveFile(const char* path);

// Creates a new, empty file for writing in the folder of finalPath under a
// name no other file has (".dorovodoz-PID.HOST-XXXXXX.part", PID the
// creating process's and HOST this machine's, so that what a process killed
// midway left can be found and removed; see RemovePartialFiles and
// RemoveStalePartialFiles), with the permissions a new file gets. Written whole, it is moved into place with
// RenameReplacing; abandoned, it is removed. The stream, with the name in
// *tempPath; null with the error number in *error.
std::FILE* CreateFileBeside(const std::string& finalPath, std::string* tempPath, int* error);

// Removes the files that CreateFileBeside made in folder for process pid
// and that were never moved into place (the process ended midway). The
// number removed.
int RemovePartialFiles(const std::string& folder, long pid);
// Removes the part files in folder of processes of this machine that no
// longer exist. The number removed.
int RemoveStalePartialFiles(const std::string& folder);

// Puts size bytes in place as the file path in one piece: they are written
// to a new file beside it, flushed to the disk, and moved over path only
// when all of that succeeded; otherwise path is left as it was and the new
// file removed. 0, or the error number.
int WriteFileReplacing(const std::string& path, const void* data, size_t size);
// The same for a file that must be new: the bytes take the name only when
// nothing has it at that moment (see RenameNoReplace); EEXIST when
// something has, and the new file is removed.
int WriteFileNew(const std::string& path, const void* data, size_t size);

// Opens a regular file for reading as a stream. A folder, a device or a
// FIFO is refused (EISDIR or EINVAL) without waiting on it. Null with the
// error number in *error (may be null) on failure.
std::FILE* OpenRegularFileForReading(const char* path, int* error);

// Asks for a path on the terminal: the title, then a line read from
// standard input. False when standard input is no terminal (nothing is
// asked, so a batch run never waits) or the answer is empty.
bool PromptForPath(const char* title, std::string* path);

}  // namespace dz::platform

#endif
