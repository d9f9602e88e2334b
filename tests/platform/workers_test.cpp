// Jobs in worker processes: results and outputs come back whole with their
// index, jobs that crash, exit or hang fail alone and the batch goes on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dorovodoz/platform/workers.h"
#include "platform/fs.h"
#include "support/temp_dir.h"

namespace {

struct Batch {
    int status = 0;
    std::map<size_t, DzJobOutcome> outcomes;
    std::vector<size_t> order;  // as they ended
};

Batch RunJobs(size_t count, int workers, double timeout, const std::function<std::string(size_t)>& job) {
    Batch run;
    DzWorkerOptions options;
    options.workers = workers;
    options.timeoutSeconds = timeout;
    run.status = DzRunInWorkers(count, options, job, [&](size_t i, DzJobOutcome& outcome) {
        EXPECT_EQ(run.outcomes.count(i), 0u) << "job " << i << " reported twice";
        run.order.push_back(i);
        run.outcomes[i] = outcome;
    });
    return run;
}

// Each job writes to both streams, through stdio and straight to the file
// descriptors, and returns a result; every byte comes back with its job,
// however large, and nothing of one job leaks into another's.
TEST(Workers, ResultsAndOutputsComeBackWithTheirJob) {
    const size_t count = 40;
    Batch run = RunJobs(count, 3, 0, [](size_t i) {
        std::printf("out %zu\n", i);
        std::fprintf(stderr, "err %zu\n", i);
        std::string direct = "direct " + std::to_string(i) + "\n";
        if (::write(1, direct.data(), direct.size()) < 0) return std::string("write failed");
        if (i == 7) std::fputs(std::string(3 << 20, 'x').c_str(), stdout);  // more than a socket holds
        std::printf("after\n");
        return "result " + std::to_string(i);
    });
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.outcomes.size(), count);
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const DzJobOutcome& o = run.outcomes[i];
        EXPECT_TRUE(o.done);
        EXPECT_EQ(o.failure, "");
        EXPECT_EQ(o.result, "result " + std::to_string(i));
        std::string n = std::to_string(i);
        // stdio's buffer reaches the file after the direct write.
        std::string expected =
            "direct " + n + "\nout " + n + "\n" + (i == 7 ? std::string(3 << 20, 'x') : "") + "after\n";
        EXPECT_EQ(o.out, expected);
        EXPECT_EQ(o.err, "err " + n + "\n");
    }
}

// A job that crashes, one that exits, one that hangs past the time limit
// and one that throws: each fails alone with its reason, and every other
// job still runs, in a replacement worker when its own is gone.
TEST(Workers, CrashesExitsHangsAndThrowsFailOnlyTheirJob) {
    Batch run = RunJobs(12, 2, 1.0, [](size_t i) -> std::string {
        switch (i) {
            case 2: std::raise(SIGKILL); break;
            case 5: ::_exit(3);
            case 7:
                for (;;) ::pause();
            case 9: throw std::runtime_error("no such thing");
            default: break;
        }
        std::printf("ok %zu", i);
        return "fine";
    });
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.outcomes.size(), 12u);
    const std::map<size_t, std::string> failures = {
        {2, "its worker process crashed (signal 9, Killed)"},
        {5, "its worker process ended without a result (exit status 3)"},
        {7, "its worker process was stopped after 1 s without finishing"},
        {9, "the job failed: no such thing"},
    };
    for (size_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const DzJobOutcome& o = run.outcomes[i];
        auto failure = failures.find(i);
        if (failure == failures.end()) {
            EXPECT_TRUE(o.done);
            EXPECT_EQ(o.result, "fine");
            EXPECT_EQ(o.out, "ok " + std::to_string(i));
        } else {
            EXPECT_FALSE(o.done);
            EXPECT_EQ(o.failure, failure->second);
        }
    }
}

// One worker runs the jobs in order; more workers than jobs start no more
// than needed; no jobs call nothing.
TEST(Workers, OrderAndCounts) {
    Batch one = RunJobs(6, 1, 0, [](size_t i) { return std::to_string(::getpid()) + " " + std::to_string(i); });
    EXPECT_EQ(one.order, (std::vector<size_t>{0, 1, 2, 3, 4, 5}));
    std::string pid = one.outcomes[0].result.substr(0, one.outcomes[0].result.find(' '));
    for (auto& [i, o] : one.outcomes) EXPECT_EQ(o.result, pid + " " + std::to_string(i));
    EXPECT_NE(pid, std::to_string(::getpid()));

    Batch few = RunJobs(2, 8, 0, [](size_t) { return std::to_string(::getpid()); });
    EXPECT_EQ(few.outcomes.size(), 2u);

    Batch none = RunJobs(0, 4, 0, [](size_t) -> std::string {
        ADD_FAILURE() << "no job to run";
        return "";
    });
    EXPECT_EQ(none.status, 0);
    EXPECT_TRUE(none.outcomes.empty());
    EXPECT_GE(DzProcessorCount(), 1);
}

// A worker killed while writing leaves its file half-made; what it began
// is found by its process id and removed, and nothing else is.
TEST(Workers, LeftoversOfALostWorkerAreRemoved) {
    dz::test::TempDir dir;
    const std::string folder = dir.path();
    dz::test::WriteFile(dir / "kept.txt", "kept");
    Batch run = RunJobs(2, 2, 0, [&](size_t i) -> std::string {
        std::string temp;
        std::FILE* f = dz::platform::CreateFileBeside(folder + "/out" + std::to_string(i) + ".txt", &temp, nullptr);
        if (!f) return "no file";
        std::fputs("half", f);
        std::fflush(f);
        if (i == 1) std::raise(SIGKILL);
        std::fclose(f);
        return temp;  // abandoned on purpose: not a lost worker's
    });
    ASSERT_EQ(run.outcomes.size(), 2u);
    ASSERT_TRUE(run.outcomes[0].done);
    ASSERT_FALSE(run.outcomes[1].done);
    EXPECT_GT(run.outcomes[1].worker, 0);
    EXPECT_NE(run.outcomes[1].worker, run.outcomes[0].worker);
    EXPECT_EQ(DzRemoveLeftovers(folder.c_str(), run.outcomes[1].worker), 1);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    const std::string abandoned = std::filesystem::path(run.outcomes[0].result).filename().string();
    EXPECT_EQ(left, (std::vector<std::string>{abandoned, "kept.txt"}));
    EXPECT_EQ(DzRemoveLeftovers(folder.c_str(), run.outcomes[1].worker), 0);
}

}  // namespace
