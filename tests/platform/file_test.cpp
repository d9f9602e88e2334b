/*
 * Exercises the file classes on real files in a temporary folder. It covers open modes and
 * truncation, short reads, and errors reported either by exception or through an out-parameter. It
 * also covers share-mode locking between open handles, the in-memory file, the raw lock helpers,
 * date conversion and the path of the running program.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dorovodoz/platform/date.h"
#include "dorovodoz/platform/file.h"
#include "platform/filelock.h"
#include "platform/hostpath.h"
#include "support/temp_dir.h"

TEST(CFile, CreateTruncateAndNoTruncate) {
    dz::test::TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    const std::string path = tmp / "a.bin";
    {
        CFile f;
        ASSERT_TRUE(f.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary));
        f.Write("abcdef", 6);
        EXPECT_EQ(f.GetLength(), 6u);
    }
    {
        // modeNoTruncate keeps the six bytes written above, so the overwrite at offset 2 gives
        // abXYef.
        CFile f(path.c_str(), CFile::modeReadWrite | CFile::modeCreate | CFile::modeNoTruncate);
        EXPECT_EQ(f.GetLength(), 6u);
        f.Seek(2, CFile::begin);
        f.Write("XY", 2);
        EXPECT_EQ(f.GetPosition(), 4u);
        EXPECT_EQ(f.SeekToEnd(), 6u);
        EXPECT_STREQ(f.GetFileName(), "a.bin");
    }
    EXPECT_EQ(dz::test::ReadFile(path), "abXYef");
    {
        // Without modeNoTruncate, modeCreate empties the existing file.
        CFile f(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        EXPECT_EQ(f.GetLength(), 0u);
    }
}

TEST(CFile, ShortReadIsACountNotAnError) {
    dz::test::TempDir tmp;
    const std::string path = tmp / "short.bin";
    dz::test::WriteFile(path, "xyz");
    CFile f(path.c_str(), CFile::modeRead);
    char buf[8] = {};
    EXPECT_EQ(f.Read(buf, 8), 3u);
    EXPECT_EQ(std::string(buf, 3), "xyz");
    EXPECT_EQ(f.Read(buf, 8), 0u);
}

TEST(CFile, FailuresRaiseOrReportTheirCause) {
    dz::test::TempDir tmp;
    CFileException e;
    CFile f;
    // Open with a CFileException pointer returns false and records the cause, while the
    // constructor throws instead.
    EXPECT_FALSE(f.Open((tmp / "missing").c_str(), CFile::modeRead, &e));
    EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
    EXPECT_FALSE(f.Open(tmp.path().c_str(), CFile::modeRead, &e));  // a directory
    EXPECT_EQ(e.m_cause, CFileException::accessDenied);
    EXPECT_FALSE(f.Open(nullptr, CFile::modeRead, &e));
    EXPECT_THROW(CFile((tmp / "missing").c_str(), CFile::modeRead), CFileException);

    dz::test::WriteFile(tmp / "x", "1234");
    CFile g((tmp / "x").c_str(), CFile::modeRead);
    try {
        // A seek before the start is rejected with badSeek rather than clamped.
        g.Seek(-1, CFile::begin);
        ADD_FAILURE() << "negative seek accepted";
    } catch (const CFileException& ex) {
        EXPECT_EQ(ex.m_cause, CFileException::badSeek);
    }
    g.Close();
    EXPECT_THROW(g.Read(nullptr, 1), CFileException);  // closed
}

TEST(CFile, ExclusiveShareModeLocksOutOtherOpeners) {
    dz::test::TempDir tmp;
    const std::string path = tmp / "locked.bin";
    dz::test::WriteFile(path, "data");
    CFile first;
    ASSERT_TRUE(first.Open(path.c_str(), CFile::modeReadWrite | CFile::shareExclusive));

    CFile second;
    CFileException e;
    // shareDenyWrite asks for a lock that the exclusive holder refuses, and the refusal is
    // reported as sharingViolation.
    EXPECT_FALSE(second.Open(path.c_str(), CFile::modeRead | CFile::shareDenyWrite, &e));
    EXPECT_EQ(e.m_cause, CFileException::sharingViolation);
    // Without a share mode the open is not affected by the lock.
    CFile third;
    EXPECT_TRUE(third.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone));

    first.Close();
    // Closing the first handle drops its lock, so the open refused above now succeeds.
    EXPECT_TRUE(second.Open(path.c_str(), CFile::modeRead | CFile::shareDenyWrite, &e));
    // Two shared lockers coexist.
    CFile fourth;
    EXPECT_TRUE(fourth.Open(path.c_str(), CFile::modeRead | CFile::shareDenyWrite));
}

TEST(CMemFile, ReadWriteSeekAndLength) {
    CMemFile m;
    m.Write("hello", 5);
    EXPECT_EQ(m.GetLength(), 5u);
    m.Seek(8, CFile::begin);
    m.Write("!", 1);  // the gap fills with zeros
    const auto& d = m.GetData();
    ASSERT_EQ(d.size(), 9u);
    EXPECT_EQ(std::memcmp(d.data(), "hello\0\0\0!", 9), 0);
    m.SeekToBegin();
    char buf[16] = {};
    EXPECT_EQ(m.Read(buf, 16), 9u);
    EXPECT_EQ(m.Read(buf, 1), 0u);
    // The file is 9 bytes long, so seeking 10 back from the end would land before the start, and
    // the call throws.
    EXPECT_THROW(m.Seek(-10, CFile::end), CFileException);
    // Shrinking below the position pulls the position back to the new end.
    m.SetLength(2);
    EXPECT_EQ(m.GetPosition(), 2u);
    EXPECT_EQ(m.GetLength(), 2u);
    EXPECT_TRUE(m.IsKindOf(RUNTIME_CLASS(CFile)));
    EXPECT_FALSE(m.Open("x", CFile::modeRead));
}

TEST(FileLock, SecondExclusiveLockTimesOut) {
    dz::test::TempDir tmp;
    const std::string path = tmp / "l";
    dz::test::WriteFile(path, "");
    CFile a(path.c_str(), CFile::modeRead), b(path.c_str(), CFile::modeRead);
    // While a holds its lock, b's request waits with a limit of 20 and then returns a nonzero
    // code. It succeeds once a unlocks.
    EXPECT_EQ(dz::platform::LockFile(a.m_hFile, true, 0), 0);
    EXPECT_NE(dz::platform::LockFile(b.m_hFile, false, 20), 0);
    dz::platform::UnlockFile(a.m_hFile);
    EXPECT_EQ(dz::platform::LockFile(b.m_hFile, false, 0), 0);
    EXPECT_EQ(dz::platform::LockFile(-1, true, 0), EBADF);
}

TEST(Date, UnixEpochAndBack) {
    // Dates count days, so half a day in seconds (43200) adds 0.5. The round trip at 1700000000
    // must come back exact.
    EXPECT_DOUBLE_EQ(DzDateFromTime(0), 25569.0);
    EXPECT_DOUBLE_EQ(DzDateFromTime(86400 / 2), 25569.5);
    EXPECT_EQ(DzTimeFromDate(DzDateFromTime(1700000000)), 1700000000);
}

TEST(HostPath, IsThisTestProgram) {
    CString exe = dz::platform::HostExecutablePath();
    ASSERT_FALSE(exe.IsEmpty());
    EXPECT_EQ(exe.GetAt(0), '/');
    // The path is absolute and ends with the test binary's file name.
    EXPECT_STREQ(exe.Mid(exe.ReverseFind('/') + 1), "test_platform");
}
