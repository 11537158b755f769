#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/process.h"
#include "tests/support/stand_in_tools.h"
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
        {"output stays open", "echo hi; sleep 600", true, -1, "hi\n"},
        {"output closed, still running", "echo hi; exec >&- 2>&-; sleep 600", true, -1, "hi\n"},
    };
    for (const auto& c : cases) {
        RunOptions options;
        // Long enough for a busy machine to start sh and let it print, far
        // short of the sleeps.
        options.timeout = std::chrono::seconds(5);
        const auto start = std::chrono::steady_clock::now();
        auto r = runProcess({"sh", "-c", c.script}, options);
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->timedOut, c.timedOut) << c.name;
        EXPECT_EQ(r->exitCode, c.exitCode) << c.name;
        EXPECT_EQ(r->out, c.out) << c.name;
        EXPECT_LT(took, std::chrono::seconds(300)) << c.name;
    }
}

// A stop asked for while the program runs kills it and what it started,
// long before the time limit; a stop never asked for changes nothing.
TEST(RunProcess, StopEndsTheProgramAndWhatItStarted) {
    RunOptions options;
    options.timeout = std::chrono::minutes(10);
    int asked = 0;
    // A few looks first, so the program is running when it is stopped.
    options.stopWhen = [&asked] { return ++asked > 3; };
    auto r = runProcess({"sh", "-c", "sleep 600 & echo $!; wait"}, options);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->stopped);
    EXPECT_FALSE(r->timedOut);
    EXPECT_EQ(r->exitCode, -1);
    const std::string child = r->out.substr(0, r->out.find('\n'));
    ASSERT_FALSE(child.empty());
    // A killed child's end is an event of its own: waited for, with a ceiling.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!testing::processEnded(child) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(testing::processEnded(child)) << child;

    options.stopWhen = [] { return false; };
    auto plain = runProcess({"sh", "-c", "echo done; exit 4"}, options);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->stopped);
    EXPECT_EQ(plain->exitCode, 4);
    EXPECT_EQ(plain->out, "done\n");
}

// Variables given for a child are set over the inherited ones; the rest
// are passed on as they are.
TEST(RunProcess, VariablesSetForTheChild) {
    ::setenv("QMK_PROCESS_TEST_KEPT", "kept", 1);
    ::setenv("QMK_PROCESS_TEST_SET", "old", 1);
    RunOptions options;
    options.env = {{"QMK_PROCESS_TEST_SET", "new"}, {"QMK_PROCESS_TEST_ADDED", "added"}};
    auto r = runProcess({"sh", "-c", "echo $QMK_PROCESS_TEST_KEPT $QMK_PROCESS_TEST_SET $QMK_PROCESS_TEST_ADDED"},
                        options);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->out, "kept new added\n");
    auto plain = runProcess({"sh", "-c", "echo $QMK_PROCESS_TEST_SET"}, RunOptions{});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->out, "old\n");
    ::unsetenv("QMK_PROCESS_TEST_KEPT");
    ::unsetenv("QMK_PROCESS_TEST_SET");
}

}  // namespace
}  // namespace qmk::platform
