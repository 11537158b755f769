#include <gtest/gtest.h>

#include <chrono>

#include "platform/instance_lock.h"
#include "platform/process.h"
#include "tests/support/test_server.h"

namespace qmk::platform {
namespace {

TEST(RunProcess, TimeLimitHoldsUntilTheProgramEnds) {
    struct Case {
        const char* name;
        std::string script;
        bool timedOut;
        int exitCode;
        std::string out;
    } cases[] = {
        {"ends in time", "echo hi; exit 3", false, 3, "hi\n"},
        {"output stays open", "echo hi; sleep 30", true, -1, "hi\n"},
        {"output closed, still running", "echo hi; exec >&- 2>&-; sleep 30", true, -1, "hi\n"},
    };
    for (const auto& c : cases) {
        RunOptions options;
        options.timeout = std::chrono::milliseconds(500);
        const auto start = std::chrono::steady_clock::now();
        auto r = runProcess({"sh", "-c", c.script}, options);
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->timedOut, c.timedOut) << c.name;
        EXPECT_EQ(r->exitCode, c.exitCode) << c.name;
        EXPECT_EQ(r->out, c.out) << c.name;
        EXPECT_LT(took, std::chrono::seconds(10)) << c.name;
    }
}

TEST(InstanceLock, StaleAddressIsClearedUntilPublished) {
    qmk::testing::TempDir dir;
    const std::string path = dir.path() + "/quillmark.lock";
    qmk::testing::writeFile(path, "http://127.0.0.1:1");
    {
        auto lock = InstanceLock::acquire(path);
        ASSERT_TRUE(lock);
        EXPECT_EQ(readPublished(path), "");
        EXPECT_FALSE(InstanceLock::acquire(path));
        lock->publish("http://127.0.0.1:5000");
        EXPECT_EQ(readPublished(path), "http://127.0.0.1:5000");
    }
    EXPECT_TRUE(InstanceLock::acquire(path));
}

}  // namespace
}  // namespace qmk::platform
