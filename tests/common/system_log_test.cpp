/*
 * Tests the system event log, kept as numbered files SysEvent_NN.evt in a log folder in the stored
 * list format. Each fixture test points the settings file, the log folder and the runtime folder
 * at a fresh temporary folder through environment variables. It also collects message-box texts
 * instead of showing them. The run-log counter setting picks which numbered file
 * AppendToSystemEventLog grows. The tests cover refused pairs, damaged and crash-left files,
 * missing write access, two processes appending at once, reading every file newest first, and
 * deriving the log folder from the program path.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "dorovodoz/common/eventlog.h"
#include "dorovodoz/platform/message.h"
#include "dorovodoz/platform/settings.h"
#include "eventlog_files.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::string;

// Builds the same little-endian layout in a std::string, so it compares directly with file
// contents.
void Put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
}

// Count is written as given, so it may disagree with the records to mimic damage.
Bytes List(std::int32_t count, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& records) {
    Bytes b;
    Put32(b, static_cast<std::uint32_t>(count));
    for (const auto& r : records) {
        Put32(b, r.first);
        Put32(b, r.second);
    }
    return b;
}

std::uint32_t Code(unsigned device, unsigned id, unsigned type) { return CMNEventEntry::MakeCode(device, id, type); }

std::vector<std::string> g_messages;

// Keeps each text and answers with the caller's default, so tests can check how many messages
// appeared and what they said.
int CollectMessage(const char* text, unsigned, int defaultAnswer, void*) {
    g_messages.emplace_back(text);
    return defaultAnswer;
}

class SystemLogTest : public ::testing::Test {
protected:
    // Declared before the ScopedEnv members, which build their values from it. Members are
    // initialized in declaration order.
    dz::test::TempDir tmp;
    dz::test::ScopedEnv settings{"DOROVODOZ_SETTINGS", tmp / "settings.ini"};
    dz::test::ScopedEnv logDir{"DOROVODOZ_SYSTEM_LOG_DIR", tmp / "System Logs"};
    dz::test::ScopedEnv runtime{"XDG_RUNTIME_DIR", tmp.path()};

    void SetUp() override {
        ASSERT_TRUE(tmp.ok());
        g_messages.clear();
        DzSetMessageHandler(&CollectMessage, nullptr);
    }
    void TearDown() override { DzSetMessageHandler(nullptr, nullptr); }

    // Path of log file n in the temporary log folder, with n as two digits: 7 gives
    // SysEvent_07.evt.
    std::string LogPath(int n) const {
        char name[32];
        std::snprintf(name, sizeof name, "SysEvent_%02d.evt", n);
        return tmp / ("System Logs/" + std::string(name));
    }
    // Stores the counter through the settings layer, whose file now lies in the temporary folder.
    void SetCounter(long n) { ASSERT_TRUE(DzSetInstrumentSettingInt(DZ_SETTING_SYSTEM_RUN_LOG_COUNTER, n)); }
    // Creates the log folder first, since nothing has made it yet, then writes raw bytes as log
    // file n.
    void WriteLog(int n, const Bytes& bytes) {
        std::filesystem::create_directories(tmp / "System Logs");
        dz::test::WriteFile(LogPath(n), bytes);
    }
};

// Event ids of every event entry in the logs of a list, one group per log.
std::vector<std::vector<unsigned>> Ids(const CObList& logs) {
    // Value entries are skipped, so each group lists only event ids, in stored order.
    std::vector<std::vector<unsigned>> all;
    for (POSITION pos = logs.GetHeadPosition(); pos;) {
        auto* log = static_cast<CMNEventLog*>(logs.GetNext(pos));
        std::vector<unsigned> ids;
        for (POSITION p = log->GetHeadPosition(); p;) {
            CObject* o = log->GetNext(p);
            if (o->IsKindOf(RUNTIME_CLASS(CMNEventEntry))) ids.push_back(static_cast<CMNEventEntry*>(o)->GetEventID());
        }
        all.push_back(ids);
    }
    return all;
}

}  // namespace

TEST_F(SystemLogTest, AppendsGrowTheCurrentFile) {
    // No counter is set, and the file used is 25, matching the counter-0 case below.
    EXPECT_FALSE(CMNEventLogUtility::DoesCurrentSystemEventLogExist());
    CMNEventEntry plain(Code(2, 40, 0), 0x11223344);
    CMNEventLogUtility::AppendToSystemEventLog(&plain, nullptr);
    // The count plus one record gives 4 + 8 = 12 bytes.
    const Bytes first = List(1, {{Code(2, 40, 0), 0x11223344}});
    EXPECT_EQ(dz::test::ReadFile(LogPath(25)), first);
    EXPECT_EQ(first.size(), 12u);
    EXPECT_TRUE(CMNEventLogUtility::DoesCurrentSystemEventLogExist());

    CMNEventEntry valued(Code(3, 41, 5), 7);
    CMNEventValueEntry value;
    value.SetDouble(-0.5);
    CMNEventLogUtility::AppendToSystemEventLog(&valued, &value);
    // The count becomes 3 because the value object counts too, and the value's eight bytes follow
    // its entry: 4 + 3 × 8 = 28.
    Bytes second = List(3, {{Code(2, 40, 0), 0x11223344}, {Code(3, 41, 5), 7}});
    unsigned char vb[8];
    value.GetBytes(vb);
    second.append(reinterpret_cast<char*>(vb), 8);
    EXPECT_EQ(dz::test::ReadFile(LogPath(25)), second);
    EXPECT_EQ(second.size(), 28u);

    // A refused pair leaves the file as it is; the caller keeps its objects.
    CMNEventLogUtility::AppendToSystemEventLog(&valued, nullptr);
    CMNEventLogUtility::AppendToSystemEventLog(&plain, &value);
    CMNEventLogUtility::AppendToSystemEventLog(nullptr, nullptr);
    EXPECT_EQ(dz::test::ReadFile(LogPath(25)), second);
    // Refused pairs raise no message.
    EXPECT_TRUE(g_messages.empty());

    CMNEventLogUtility::ClearCurrentSystemEventLog();
    EXPECT_FALSE(CMNEventLogUtility::DoesCurrentSystemEventLogExist());
    CMNEventLogUtility::ClearCurrentSystemEventLog();  // a missing file is no error
}

TEST_F(SystemLogTest, RefusedPairOnAMissingFileCreatesNothing) {
    CMNEventEntry valued(Code(3, 41, 5), 7);
    // A refused pair leaves no file behind.
    CMNEventLogUtility::AppendToSystemEventLog(&valued, nullptr);
    EXPECT_FALSE(dz::test::Exists(LogPath(25)));
}

TEST_F(SystemLogTest, CounterSelectsTheFile) {
    struct Case {
        long counter;
        int file;
    } cases[] = {{0, 25}, {25, 25}, {30, 25}, {7, 7}, {1, 1}, {24, 24}, {-3, 25}};
    // Counters 1 to 25 select their own file, while 0, 30 and -3 fall back to 25.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.counter);
        SetCounter(c.counter);
        EXPECT_EQ(dz::common::CurrentLogNumber(), c.file);
        CMNEventEntry e(Code(0, 3, 0), static_cast<std::uint32_t>(c.counter));
        CMNEventLogUtility::AppendToSystemEventLog(&e, nullptr);
        EXPECT_TRUE(dz::test::Exists(LogPath(c.file)));
        EXPECT_TRUE(CMNEventLogUtility::DoesCurrentSystemEventLogExist());
        // Clearing removes exactly the file the counter selects.
        CMNEventLogUtility::ClearCurrentSystemEventLog();
        EXPECT_FALSE(dz::test::Exists(LogPath(c.file)));
    }
}

TEST_F(SystemLogTest, ListReadsNewestFirstAndSkipsUnreadableFiles) {
    SetCounter(7);
    for (int n = 1; n <= 25; ++n) {
        if (n == 3) continue;  // missing
        if (n == 20) {
            WriteLog(n, List(2, {{Code(0, 20, 0), 0}}));  // promises more than it holds
            continue;
        }
        // Event id = file number, plus an uncounted event of id 70.
        WriteLog(n, List(2, {{Code(0, static_cast<unsigned>(n), 0), 0}, {Code(0, 70, 0), 0}}));
    }
    CObList logs;
    logs.AddTail(new CMNEventLog);  // deleted by the call
    int total = CMNEventLogUtility::GetSystemEventLogList(logs);

    std::vector<std::vector<unsigned>> want;
    // Reading starts at the counter's file 7, goes down to 1, then wraps to 25 and down to 8. The
    // missing file 3 and the damaged file 20 are left out, and the call returns 23.
    for (unsigned n :
         {7u, 6u, 5u, 4u, 2u, 1u, 25u, 24u, 23u, 22u, 21u, 19u, 18u, 17u, 16u, 15u, 14u, 13u, 12u, 11u, 10u, 9u, 8u})
        want.push_back({n, 70u});
    EXPECT_EQ(Ids(logs), want);
    EXPECT_EQ(total, 23);
    // The logs the call added are deleted here by the caller.
    logs.DeleteAll();
}

TEST_F(SystemLogTest, ListOfNoFilesIsEmpty) {
    CObList logs;
    // With no log files the call returns 0 and adds nothing.
    EXPECT_EQ(CMNEventLogUtility::GetSystemEventLogList(logs), 0);
    EXPECT_TRUE(logs.IsEmpty());
}

TEST_F(SystemLogTest, DamagedFileIsMovedAsideNotOverwritten) {
    // Count 5 over two records cannot be read in full.
    const Bytes damaged = List(5, {{Code(0, 9, 0), 1}, {Code(0, 9, 0), 2}});
    WriteLog(25, damaged);
    CMNEventEntry e(Code(1, 12, 0), 3);
    CMNEventLogUtility::AppendToSystemEventLog(&e, nullptr);
    // The damaged bytes move unchanged to a .damaged name beside the file, and a new file holds
    // only the new entry. One message names both paths.
    EXPECT_EQ(dz::test::ReadFile(LogPath(25) + ".damaged"), damaged);
    EXPECT_EQ(dz::test::ReadFile(LogPath(25)), List(1, {{Code(1, 12, 0), 3}}));
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0], "Event Log file '" + LogPath(25) + "' cannot be read completely.\nIt was moved to '" +
                                 LogPath(25) + ".damaged' and a new file was started.");

    // A second damaged file does not replace the first one.
    const Bytes tooShort = "\x01\x00";
    // Two bytes are too short even for the count.
    WriteLog(25, tooShort);
    CMNEventLogUtility::AppendToSystemEventLog(&e, nullptr);
    EXPECT_EQ(dz::test::ReadFile(LogPath(25) + ".damaged"), damaged);
    // Since .damaged already exists, the second damaged file becomes .damaged.1 and the first one
    // is kept.
    EXPECT_EQ(dz::test::ReadFile(LogPath(25) + ".damaged.1"), tooShort);
    EXPECT_EQ(dz::test::ReadFile(LogPath(25)), List(1, {{Code(1, 12, 0), 3}}));
}

TEST_F(SystemLogTest, EmptyFileLeftByACrashIsANewLog) {
    // A zero-length file is taken as a new, empty log, with no move aside and no message.
    WriteLog(25, "");
    CMNEventEntry e(Code(1, 12, 0), 3);
    CMNEventLogUtility::AppendToSystemEventLog(&e, nullptr);
    EXPECT_EQ(dz::test::ReadFile(LogPath(25)), List(1, {{Code(1, 12, 0), 3}}));
    EXPECT_TRUE(g_messages.empty());
}

TEST_F(SystemLogTest, RecordsBeyondTheCountAreReplaced) {
    // A writer that died after its records but before its count.
    Bytes crashed = List(1, {{Code(0, 9, 0), 1}, {Code(0, 99, 0), 99}});
    WriteLog(25, crashed);
    CMNEventEntry e(Code(1, 12, 0), 3);
    CMNEventLogUtility::AppendToSystemEventLog(&e, nullptr);
    // The stored count 1 makes the append write at the second slot, over the id-99 record, and set
    // the count to 2. The file stays 20 bytes.
    EXPECT_EQ(dz::test::ReadFile(LogPath(25)), List(2, {{Code(0, 9, 0), 1}, {Code(1, 12, 0), 3}}));
}

TEST_F(SystemLogTest, AccessDeniedIsReported) {
    // A folder where files cannot be created, even by the superuser.
    std::string dir = tmp / "ro";
    // The superuser ignores a 0555 mode, so /sys is used for the superuser instead.
    if (::geteuid() == 0) {
        dir = "/sys";
    } else {
        std::filesystem::create_directories(dir);
        ::chmod(dir.c_str(), 0555);
    }
    const std::string path = dir + "/SysEvent_25.evt";
    // Checks that the folder really refuses file creation; if it does not, the test cannot run
    // here.
    int probe = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (probe >= 0) {
        ::close(probe);
        ::unlink(path.c_str());
        GTEST_SKIP() << "no write-protected folder here";
    }
    // The expected message is for an access error, so the probe must fail with EACCES and not some
    // other error.
    ASSERT_EQ(errno, EACCES);
    dz::test::ScopedEnv ro("DOROVODOZ_SYSTEM_LOG_DIR", dir);
    CMNEventEntry e(Code(1, 12, 0), 3);
    CMNEventLogUtility::AppendToSystemEventLog(&e, nullptr);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0], "Cannot append to Event Log file '" + path +
                                 "'.\nThe location may be write-protected, or the currently logged-on user\n"
                                 "may not have write access permission to the file.");
    ::chmod((tmp / "ro").c_str(), 0755);
}

TEST_F(SystemLogTest, TwoProcessesAppendingLoseNothing) {
    constexpr int kEach = 1000;
    pid_t children[2];
    // Two children append 1000 entries each to file 25 at once. The device is the child number
    // plus one and the stamp counts up, so the parent can tell the writers apart and check their
    // order.
    for (int c = 0; c < 2; ++c) {
        children[c] = ::fork();
        ASSERT_GE(children[c], 0);
        // In the child, exit code 1 reports that any message, such as an append failure, was
        // collected.
        if (children[c] == 0) {
            for (int i = 0; i < kEach; ++i) {
                CMNEventEntry e(Code(static_cast<unsigned>(c + 1), 100, 0), static_cast<std::uint32_t>(i));
                CMNEventLogUtility::AppendToSystemEventLog(&e, nullptr);
            }
            ::_exit(g_messages.empty() ? 0 : 1);
        }
    }
    // Each child must have exited normally with code 0.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    CMNEventLog* log = nullptr;
    ASSERT_TRUE(CMNEventLogUtility::LoadEventLogFile(LogPath(25).c_str(), &log));
    // All 2000 entries must be present.
    EXPECT_EQ(log->GetCount(), 2 * kEach);
    // Each writer's events are all there, in its own order.
    std::uint32_t next[2] = {0, 0};
    bool inOrder = true;
    // Each stamp must equal the next one expected from its writer, so a lost, repeated or
    // reordered append breaks inOrder.
    for (POSITION pos = log->GetHeadPosition(); pos;) {
        auto* e = static_cast<CMNEventEntry*>(log->GetNext(pos));
        unsigned who = e->GetDevice() - 1;
        ASSERT_LT(who, 2u);
        inOrder = inOrder && e->GetStamp() == next[who];
        ++next[who];
    }
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(next[0], static_cast<std::uint32_t>(kEach));
    EXPECT_EQ(next[1], static_cast<std::uint32_t>(kEach));
    // A loaded log belongs to the caller.
    delete log;
}

TEST_F(SystemLogTest, DevicesAreNotLogFiles) {
    std::filesystem::create_directories(tmp / "System Logs");
    // A symlink to a character device stands where log file 25 should be. Loading, listing and
    // appending all refuse it, and appending shows no message.
    ASSERT_EQ(::symlink("/dev/urandom", LogPath(25).c_str()), 0);
    CMNEventLog* log = nullptr;
    EXPECT_FALSE(CMNEventLogUtility::LoadEventLogFile(LogPath(25).c_str(), &log));
    CObList logs;
    EXPECT_EQ(CMNEventLogUtility::GetSystemEventLogList(logs), 0);
    EXPECT_TRUE(logs.IsEmpty());
    CMNEventEntry e(Code(1, 12, 0), 3);
    CMNEventLogUtility::AppendToSystemEventLog(&e, nullptr);  // refused quietly
    EXPECT_TRUE(g_messages.empty());
}

TEST_F(SystemLogTest, LoadAndSaveFiles) {
    CMNEventLog* log = nullptr;
    // On failure the output pointer stays null.
    EXPECT_FALSE(CMNEventLogUtility::LoadEventLogFile((tmp / "none.evt").c_str(), &log));
    EXPECT_EQ(log, nullptr);
    EXPECT_FALSE(CMNEventLogUtility::LoadEventLogFile(nullptr, &log));

    CMNEventLog mine;
    ASSERT_NE(mine.AddEntry(new CMNEventEntry(Code(0, 5, 0), 1), nullptr), nullptr);
    // Each save writes the whole list and replaces the file, so after two saves it holds two
    // records, not three.
    EXPECT_TRUE(CMNEventLogUtility::SaveEventLogFile(&mine, (tmp / "x.evt").c_str()));
    ASSERT_NE(mine.AddEntry(new CMNEventEntry(Code(0, 6, 0), 2), nullptr), nullptr);
    EXPECT_TRUE(CMNEventLogUtility::SaveEventLogFile(&mine, (tmp / "x.evt").c_str()));
    EXPECT_EQ(dz::test::ReadFile(tmp / "x.evt"), List(2, {{Code(0, 5, 0), 1}, {Code(0, 6, 0), 2}}));
    // A null log is refused.
    EXPECT_FALSE(CMNEventLogUtility::SaveEventLogFile(nullptr, (tmp / "x.evt").c_str()));

    ASSERT_TRUE(CMNEventLogUtility::LoadEventLogFile((tmp / "x.evt").c_str(), &log));
    EXPECT_EQ(log->GetCount(), 2);
    delete log;
}

TEST(SystemLogFolder, CutAtDebugReleaseOrTheLastSeparator) {
    struct Case {
        const char* exe;
        const char* folder;
    } cases[] = {
        {"/opt/app/Debug/bin/app", "/opt/app/System Logs"},
        {"/opt/app/Release/app", "/opt/app/System Logs"},
        {"/opt/Release/x/Debug/app", "/opt/Release/x/System Logs"},  // Debug first
        {"C:\\Lab\\Debug\\app.exe", "C:\\Lab/System Logs"},
        {"/usr/local/bin/app", "/usr/local/bin/System Logs"},
        {"C:\\Lab\\app.exe", "C:\\Lab/System Logs"},
        {"app", "./System Logs"},
        {"", "./System Logs"},
    };
    // The folder is the part before a Debug folder, else before a Release folder, else the
    // program's own folder, else the current folder. System Logs is joined with / even after
    // backslashes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exe);
        EXPECT_STREQ(dz::common::SystemLogFolderFromExePath(c.exe), c.folder);
    }
    // The description file sits in the program's own folder, with no cut at Debug.
    EXPECT_STREQ(dz::common::EventDescPathFromExePath("/opt/app/Debug/app"), "/opt/app/Debug/Log_EventDesc.txt");
    // Log numbers are written with two digits, so 7 becomes 07.
    EXPECT_STREQ(dz::common::LogFilePath("/d", 7), "/d/SysEvent_07.evt");
    EXPECT_STREQ(dz::common::LogFilePath("/d", 25), "/d/SysEvent_25.evt");
}
