// The day's compliance check while the program runs: once at start, again
// whenever the local date turns, and on request from a scheduled
// `--automation-check` start that finds the program already running.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "core/error.h"
#include "core/router.h"
#include "app/stores.h"

namespace qmk {

// The check itself: the vault's automation (when its daily automation is
// on) and the tracker's stored statuses brought up to today.
Result<void> runDailyCheck(Stores& stores);

class DailyCheck {
public:
    // Checks at once, then looks at the date every `poll` (tests shorten it).
    explicit DailyCheck(Stores& stores, std::chrono::milliseconds poll = std::chrono::seconds(30));
    ~DailyCheck();
    DailyCheck(const DailyCheck&) = delete;
    DailyCheck& operator=(const DailyCheck&) = delete;

    // Runs the check now, in the caller's thread; a failure is logged.
    Result<void> runNow();

private:
    void loop();
    Stores& stores_;
    std::chrono::milliseconds poll_;
    std::mutex mu_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::mutex runMu_;  // one check at a time
    std::int64_t lastDay_ = 0;
    std::thread thread_;
};

// POST /api/automation-check: the running program's answer to a scheduled
// start; it runs the day's check and says whether it was saved.
void registerDailyCheckRoute(Stores& stores, Router& mux);

// The scheduled start's side: asks the program published at `address`
// ("http://127.0.0.1:PORT") to run the check.
Result<void> askRunningProgramToCheck(const std::string& address);

}  // namespace qmk
