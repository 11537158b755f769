// The main store: company, settings, users, activity log, counters and the
// office, HR and party records, kept whole in memory and rewritten whole.
#pragma once

#include <atomic>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/clock.h"
#include "core/password.h"
#include "core/error.h"
#include "core/json.h"
#include "core/shared_records.h"
#include "core/store_file.h"
#include "party/types.h"
#include "records/types.h"

namespace qmk {

inline constexpr const char* kStoreVersion = "3.3.8";

struct Store {
    bool initialized = false;
    std::string version;
    Company company;
    AppSettings settings;
    json::List<User> users;
    json::List<Document> documents;
    json::List<Certificate> certificates;
    json::List<Employee> employees;
    json::List<WorkLocation> workLocations;
    json::List<EmployeeExit> employeeExits;
    json::List<Party> parties;
    json::List<PartyRegisterSource> partySources;
    json::List<Attendance> attendance;
    json::List<Payroll> payroll;
    json::List<Dispatch> dispatches;
    json::List<Activity> activity;
    std::map<std::string, std::int64_t> seq;
};

template <class V>
void describe(V& v, json::RecordOf<Store> auto& s) {
    v("initialized", s.initialized);
    v("version", s.version);
    v("company", s.company);
    v("settings", s.settings);
    v("users", s.users);
    v("documents", s.documents);
    v("certificates", s.certificates);
    v("employees", s.employees);
    v("workLocations", s.workLocations);
    v("employeeExits", s.employeeExits);
    v("parties", s.parties);
    v("partySources", s.partySources);
    v("attendance", s.attendance);
    v("payroll", s.payroll);
    v("dispatches", s.dispatches);
    v("activity", s.activity);
    v("seq", s.seq);
}

// The main store's start-up corrections, first-start contents and save
// stamp.
const StoreHooks<Store>& mainStoreHooks();

// Reads and decodes a main store file and applies the start-up corrections.
inline Result<Store> readStoreFile(const std::string& path) { return readStoreFile(path, mainStoreHooks()); }

// The owner of the main store: the store file with its lock, the data
// folder, the in-memory session table with its own lock, and the reset-mode
// flag. Lock order: `mu` before `sessionMu`.
class App : public StoreFile<Store> {
public:
    App(std::string dataDir, std::string dataFile, bool resetMode)
        : StoreFile<Store>(dataFile, mainStoreHooks()),
          dataDir(std::move(dataDir)),
          dataFile(std::move(dataFile)),
          resetMode(resetMode) {}

    std::string dataDir;
    std::string dataFile;
    std::unordered_map<std::string, Session> sessions;
    std::shared_mutex sessionMu;
    // Set at start by --reset-admin; ends with the one reset it allows.
    std::atomic<bool> resetMode = false;
    // The one-time code that account recovery and the reset ask for, written
    // to a file only this folder's owner can read; guarded by `sessionMu`.
    // The one it replaced is kept to tell a person typing it what happened.
    std::string recoveryCode;
    Clock::time_point recoveryCodeExpires{};
    Clock::time_point recoveryCodeWritten{};
    std::string replacedRecoveryCode;
    // Failed sign-ins, resets and recoveries, by user name and by client.
    FailedAttempts failuresByName{3};
    FailedAttempts failuresByClient{10};

    void logLocked(std::string action, std::string module, std::string details, std::string user);

    // While a batch is open (under the write lock), the entries logged wait
    // in it and go to the front of the activity list together when it ends,
    // as they would have one by one: an import of thousands of rows does not
    // move the whole list for each.
    class LogBatch {
    public:
        explicit LogBatch(App& app) : app_(app) { app_.logBatch_.emplace(); }
        ~LogBatch();
        LogBatch(const LogBatch&) = delete;
        LogBatch& operator=(const LogBatch&) = delete;

    private:
        App& app_;
    };

    // The id a saver just stored its record under (under the write lock;
    // 0 when the kind does not say), so the reply can carry the record.
    std::int64_t savedIDLocked = 0;

    // Told, with no lock held, the identity key of a certificate just saved
    // or renewed and the user's name, so the vault can follow its date; set
    // by the wiring when a vault is open.
    std::function<void(const std::string& key, const std::string& userName)> certificateWritten;

    // Ends the session of this token; takes `sessionMu`.
    void endSession(std::string_view token);
    // Ends every session of the user except the one of `keepToken` (the
    // request's own); takes `sessionMu`.
    void endSessionsOf(std::int64_t userID, std::string_view keepToken);

    // The users as the last published change left them, read without the
    // store's lock (signing a request in never waits for a writer); null
    // before the first publication.
    std::shared_ptr<const json::List<User>> publishedUsers() const;

protected:
    void publishedLocked() override;

private:
    std::optional<std::vector<Activity>> logBatch_;
    mutable std::mutex usersMu_;
    std::shared_ptr<const json::List<User>> users_;
};

// Whether the user is the only active Super Admin: the one account that
// can still manage users and so must stay.
bool isLastActiveSuperAdmin(const Store& s, std::int64_t userID);

// A copy of the list with every status recomputed for today.
json::List<Certificate> withCertStatus(const json::List<Certificate>& certificates);

}  // namespace qmk

namespace qmk {

// The activity log's module for a route's kind: the first letter of each
// "-"-separated word upper-cased ("employee-exits" is "Employee-Exits").
std::string activityModule(std::string_view kind);

// Drops every item whose key equals `id`, keeping the rest in order; true
// when anything was dropped.
template <class T, class Key>
bool removeByID(json::List<T>& items, std::int64_t id, Key key) {
    auto kept = items.items.begin();
    for (auto it = items.items.begin(); it != items.items.end(); ++it) {
        if (key(*it) == id) continue;
        if (kept != it) *kept = std::move(*it);
        ++kept;
    }
    bool removed = kept != items.items.end();
    items.items.erase(kept, items.items.end());
    return removed;
}

}  // namespace qmk
