#include "app/daily_check.h"

#include <httplib.h>

#include <shared_mutex>

#include "core/access.h"
#include "core/clock.h"
#include "core/http.h"
#include "core/log.h"
#include "vault/automation.h"

namespace qmk {

namespace {

// Stored statuses are what exports of the raw file and other readers see;
// the day's check keeps them to the calendar.
Result<void> refreshCertificateStatuses(App& app) {
    std::unique_lock lock(app.mu);
    bool changed = false;
    for (Certificate& c : app.data.certificates)
        if (std::string today = certificateStatus(c.expiryDate); today != c.status) {
            c.status = std::move(today);
            changed = true;
        }
    if (!changed) return {};
    return app.saveLocked();
}

}  // namespace

Result<void> runDailyCheck(Stores& stores) {
    Result<void> result;
    if (stores.main)
        if (auto r = refreshCertificateStatuses(*stores.main); !r) result = r;
    if (auto r = runVaultAutomationOnce(stores.vault.get()); !r) result = r;
    return result;
}

DailyCheck::DailyCheck(Stores& stores, std::chrono::milliseconds poll) : stores_(stores), poll_(poll) {
    // The first check before the first request is answered: every page
    // then shows today's alerts.
    (void)runNow();
    thread_ = std::thread([this] { loop(); });
}

DailyCheck::~DailyCheck() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

Result<void> DailyCheck::runNow() {
    std::lock_guard lock(runMu_);
    lastDay_ = localDayNumber(now());
    auto r = runDailyCheck(stores_);
    if (!r) logLine("daily check: " + r.error().message);
    return r;
}

void DailyCheck::loop() {
    std::unique_lock lock(mu_);
    while (!wake_.wait_for(lock, poll_, [this] { return stopping_; })) {
        lock.unlock();
        bool due;
        {
            std::lock_guard run(runMu_);
            due = localDayNumber(now()) != lastDay_;
        }
        if (due) (void)runNow();
        lock.lock();
    }
}

void registerDailyCheckRoute(Stores& stores, Router& mux) {
    // Open without a session: the scheduled start has none, and all it can
    // ask for is the check the program makes on its own anyway.
    mux.handle("/api/automation-check", [&stores](http::Request& req, http::Response& res) {
        if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
        if (auto r = runDailyCheck(stores); !r) return http::writeError(res, 500, r.error().message);
        http::writeOK(res);
    });
}

Result<void> askRunningProgramToCheck(const std::string& address) {
    httplib::Client client(address);
    // The check of a large vault may take a while on a busy machine.
    client.set_connection_timeout(10);
    client.set_read_timeout(300);
    auto reply = client.Post("/api/automation-check", "{}", "application/json");
    if (!reply) return fail("cannot reach the running Quillmark at " + address + ": " + httplib::to_string(reply.error()));
    if (reply->status != 200) return fail("the running Quillmark answered " + std::to_string(reply->status) + ": " + reply->body);
    return {};
}

}  // namespace qmk
