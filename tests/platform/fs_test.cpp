/*
 * Checks the file-system helpers against a real temporary folder. They return 0 or an errno value
 * instead of throwing, and the tests pin down which code each situation gives. Folder creation,
 * renaming without overwriting, removal, listing, status queries and the exclusive-lock probe are
 * each covered. Symbolic links, including dangling ones, are mixed in because they change whether
 * a name counts as existing or as a folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "dorovodoz/platform/file.h"
#include "dorovodoz/platform/folders.h"
#include "platform/filelock.h"
#include "platform/fs.h"
#include "support/temp_dir.h"

namespace fs = dz::platform;

TEST(MakeDirectories, CasesByPath) {
    dz::test::TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    dz::test::WriteFile(tmp / "file", "x");
    // Cases run in order and share the folder, so the second case finds a/b already made by the
    // first.
    struct Case {
        std::string path;
        int result;
        bool isDirectory;
    } cases[] = {
        {tmp / "a/b/c", 0, true},            // nested, all new
        {tmp / "a/b", 0, true},              // there already
        {tmp / "t/u/", 0, true},             // trailing slash
        {tmp / "d//e", 0, true},             // doubled slash
        {tmp / "file", ENOTDIR, false},      // the folder's name is a file's
        {tmp / "file/sub", ENOTDIR, false},  // a part is a file
        {"", ENOENT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fs::MakeDirectories(c.path), c.result);
        EXPECT_EQ(fs::IsDirectory(c.path.c_str()), c.isDirectory);
    }
    // A refused path must leave the file of the same name unchanged.
    EXPECT_EQ(dz::test::ReadFile(tmp / "file"), "x");
}

TEST(MakeDirectories, NewFoldersGetThePermissionsAsked) {
    dz::test::TempDir tmp;
    // With umask 022 the requested 0700 passes unchanged, so both the intermediate p and the final
    // q must carry exactly 0700. The old umask is restored before the checks.
    const mode_t old = ::umask(022);
    EXPECT_EQ(fs::MakeDirectories(tmp / "p/q", 0700), 0);
    ::umask(old);
    for (const char* name : {"p", "p/q"}) {
        struct stat st;
        ASSERT_EQ(::stat((tmp / name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << name;
    }
}

TEST(DzMakeFolders, RefusesMissingPathsAndFiles) {
    dz::test::TempDir tmp;
    dz::test::WriteFile(tmp / "file", "");
    // DzMakeFolders refuses a null or empty path with EINVAL, whereas MakeDirectories gives ENOENT
    // for an empty one.
    EXPECT_EQ(DzMakeFolders(nullptr), EINVAL);
    EXPECT_EQ(DzMakeFolders(""), EINVAL);
    EXPECT_EQ(DzMakeFolders((tmp / "file/x").c_str()), ENOTDIR);
    EXPECT_EQ(DzMakeFolders((tmp / "out/run 1").c_str()), 0);
    EXPECT_TRUE(fs::IsDirectory((tmp / "out/run 1").c_str()));
}

TEST(RenameNoReplace, RefusesAnExistingTargetAndKeepsBothFiles) {
    dz::test::TempDir tmp;
    const std::string from = tmp / "from", to = tmp / "to", fresh = tmp / "fresh";
    dz::test::WriteFile(from, "old");
    dz::test::WriteFile(to, "taken");
    EXPECT_EQ(fs::RenameNoReplace(from.c_str(), to.c_str()), EEXIST);
    EXPECT_EQ(dz::test::ReadFile(from), "old");
    EXPECT_EQ(dz::test::ReadFile(to), "taken");

    EXPECT_EQ(fs::RenameNoReplace(from.c_str(), fresh.c_str()), 0);
    EXPECT_FALSE(fs::PathExists(from.c_str()));
    EXPECT_EQ(dz::test::ReadFile(fresh), "old");
    // The source is gone after the rename, so a second rename reports ENOENT.
    EXPECT_EQ(fs::RenameNoReplace(from.c_str(), (tmp / "other").c_str()), ENOENT);

    // A dangling link is a name too.
    ASSERT_EQ(::symlink("nowhere", (tmp / "link").c_str()), 0);
    EXPECT_EQ(fs::RenameNoReplace(fresh.c_str(), (tmp / "link").c_str()), EEXIST);
    EXPECT_EQ(dz::test::ReadFile(fresh), "old");
}

TEST(RemoveFile, RemovesFilesOnly) {
    dz::test::TempDir tmp;
    dz::test::WriteFile(tmp / "f", "");
    EXPECT_EQ(fs::RemoveFile((tmp / "f").c_str()), 0);
    EXPECT_FALSE(fs::PathExists((tmp / "f").c_str()));
    EXPECT_EQ(fs::RemoveFile((tmp / "f").c_str()), ENOENT);
    // A directory is not removed: any nonzero code is accepted, and the directory must still
    // exist.
    EXPECT_NE(fs::RemoveFile(tmp.path().c_str()), 0);
    EXPECT_TRUE(fs::IsDirectory(tmp.path().c_str()));
}

TEST(ListDirectory, NamesWithFolderFlagsAndNoDots) {
    dz::test::TempDir tmp;
    dz::test::WriteFile(tmp / "file", "");
    ASSERT_EQ(fs::MakeDirectories(tmp / "sub"), 0);
    ASSERT_EQ(::symlink("sub", (tmp / "to-sub").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (tmp / "dangling").c_str()), 0);

    // The vector starts with a stale entry to show that ListDirectory replaces its contents rather
    // than appending to them.
    std::vector<fs::DirectoryEntry> entries(1, fs::DirectoryEntry{"stale", true});
    ASSERT_EQ(fs::ListDirectory(tmp.path().c_str(), &entries), 0);
    // Sorting by name makes the comparison independent of the order the directory yields.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    std::vector<std::pair<std::string, bool>> got;
    for (const auto& e : entries) got.emplace_back(e.name, e.isDirectory);
    // A link to a folder is reported as a folder and a dangling link as not, and . and .. never
    // appear.
    const std::vector<std::pair<std::string, bool>> want = {
        {"dangling", false}, {"file", false}, {"sub", true}, {"to-sub", true}};
    EXPECT_EQ(got, want);

    // On failure the output is emptied as well.
    EXPECT_EQ(fs::ListDirectory((tmp / "missing").c_str(), &entries), ENOENT);
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(fs::ListDirectory((tmp / "file").c_str(), &entries), ENOTDIR);
}

TEST(StatPath, FilesLinksAndDescriptors) {
    dz::test::TempDir tmp;
    const std::string file = tmp / "f";
    dz::test::WriteFile(file, "12345");
    ASSERT_EQ(::symlink("f", (tmp / "link").c_str()), 0);

    fs::PathStatus byName, byLink, ofLink, byFd;
    ASSERT_EQ(fs::StatPath(file.c_str(), &byName), 0);
    EXPECT_TRUE(byName.isRegular);
    EXPECT_FALSE(byName.isDirectory);
    EXPECT_EQ(byName.size, 5);
    EXPECT_EQ(byName.owner, ::getuid());

    ASSERT_EQ(fs::StatPath((tmp / "link").c_str(), &byLink), 0);
    EXPECT_EQ(byLink.inode, byName.inode);
    // With the third argument false the link itself is examined: it is not a regular file and has
    // its own inode.
    ASSERT_EQ(fs::StatPath((tmp / "link").c_str(), &ofLink, false), 0);
    EXPECT_FALSE(ofLink.isRegular);
    EXPECT_NE(ofLink.inode, byName.inode);

    CFile open(file.c_str(), CFile::modeRead);
    // A status taken from an open descriptor names the same device and inode as the path.
    ASSERT_EQ(fs::StatDescriptor(open.m_hFile, &byFd), 0);
    EXPECT_EQ(byFd.device, byName.device);
    EXPECT_EQ(byFd.inode, byName.inode);
    EXPECT_EQ(fs::StatDescriptor(-1, &byFd), EBADF);

    fs::PathStatus dir;
    ASSERT_EQ(fs::StatPath(tmp.path().c_str(), &dir), 0);
    EXPECT_TRUE(dir.isDirectory);
    EXPECT_FALSE(dir.isRegular);
    EXPECT_EQ(fs::StatPath((tmp / "missing").c_str(), &dir), ENOENT);
}

TEST(PathExists, DanglingLinksExistButAreNoFolders) {
    dz::test::TempDir tmp;
    ASSERT_EQ(::symlink("nowhere", (tmp / "dangling").c_str()), 0);
    EXPECT_TRUE(fs::PathExists((tmp / "dangling").c_str()));
    EXPECT_FALSE(fs::IsDirectory((tmp / "dangling").c_str()));
    EXPECT_FALSE(fs::PathExists((tmp / "missing").c_str()));
    EXPECT_TRUE(fs::IsDirectory(tmp.path().c_str()));
}

TEST(TryLockExclusive, ReportsWhyTheLockCannotBeHad) {
    dz::test::TempDir tmp;
    const std::string file = tmp / "f";
    dz::test::WriteFile(file, "x");
    EXPECT_EQ(fs::TryLockExclusive(file.c_str()), 0);
    {
        CFile reader(file.c_str(), CFile::modeRead | CFile::shareDenyWrite);
        // A reader opened with shareDenyWrite holds a lock that makes the exclusive probe fail
        // with EWOULDBLOCK. Once the reader closes, the probe succeeds again.
        EXPECT_EQ(fs::TryLockExclusive(file.c_str()), EWOULDBLOCK);
    }
    EXPECT_EQ(fs::TryLockExclusive(file.c_str()), 0);  // left no lock behind
    EXPECT_EQ(fs::TryLockExclusive(tmp.path().c_str()), EISDIR);
    EXPECT_EQ(fs::TryLockExclusive((tmp / "missing").c_str()), ENOENT);
    EXPECT_EQ(fs::TryLockExclusive(nullptr), EINVAL);
}
