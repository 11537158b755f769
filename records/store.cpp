/*
 * Supplies the main store's hooks, which correct loaded data, judge whether a store can be used
 * and move its id counters on, together with the App's upkeep of users, sessions and the activity
 * log. The hooks are handed out as one table through mainStoreHooks. Published users and sessions
 * each have their own mutex, while the log works on the store's data and relies on the caller's
 * lock. Log entries go straight into the store, or into a batch that is merged when its LogBatch
 * ends.
 */
#include "records/store.h"

#include <algorithm>

#include "core/access.h"
#include "core/clock.h"
#include "core/text.h"

namespace qmk {

namespace {

// The corrections every start applies to what the file held.
void applyLoadCorrections(Store& s) {
    // Taken before the version is overwritten, because the switch step below must compare what the
    // file held.
    std::string fileVersion = s.version;
    s.version = kStoreVersion;
    if (trimSpace(s.company.language).empty()) s.company.language = "English";
    AppSettings& st = s.settings;
    if (st.configured) {
        if (st.printPageSize.empty()) st.printPageSize = "A4";
        if (st.printOrientation.empty()) st.printOrientation = "portrait";
        if (st.printMarginMM <= 0) st.printMarginMM = 12;
        const AppSettings d = defaultAppSettings();
        if (trimSpace(st.experienceLetterTitle).empty()) st.experienceLetterTitle = d.experienceLetterTitle;
        if (trimSpace(st.relievingLetterTitle).empty()) st.relievingLetterTitle = d.relievingLetterTitle;
        if (trimSpace(st.exitLetterSignatory).empty()) st.exitLetterSignatory = d.exitLetterSignatory;
        if (trimSpace(st.exitLetterDesignation).empty()) st.exitLetterDesignation = d.exitLetterDesignation;
        // A file already at the current version skips this, so a switch the user turned off stays
        // off.
        if (fileVersion != kStoreVersion) {
            // Switches introduced by later versions start out on.
            for (bool* flag : {&st.enableDocumentVault, &st.enableComplianceAutomation, &st.enableScannerAI,
                               &st.enablePurchaseInvoices, &st.enableDocumentMaster, &st.enableCorrespondence,
                               &st.enablePageSetup, &st.enablePrintingSetup, &st.enableEnterpriseAuditLog,
                               &st.enableEmployeeExit, &st.enablePartyMaster, &st.enableWorkLocations,
                               &st.enableSalaryMaster, &st.exitShowConduct, &st.exitShowServicePeriod,
                               &st.printShowLogo, &st.printShowHeader, &st.printShowFooter})
                *flag = true;
        }
    } else {
        // Settings not marked configured are replaced whole, whatever values they held.
        st = defaultAppSettings();
    }
    for (Party& p : s.parties) correctPartyOnLoad(p);
}

// A store that would leave nobody able to sign in, recover or set up
// again: setup refuses a store that is set up, recovery needs the company,
// and the admin reset needs a Super Admin to reset.
std::string unusableMainStore(const Store& s) {
    // An empty result means the store is usable; otherwise the text is the reason.
    if (!s.initialized) return "it is not set up";
    if (trimSpace(s.company.name).empty()) return "it has no company";
    for (const User& u : s.users)
        if (u.active && u.role == "Super Admin" && !u.username.empty()) return "";
    return "it has no active Super Admin";
}

// Each key must be the one its records are numbered under, as logLocked draws its ids from
// "activity"; a list left out could have an id handed out twice.
void continueMainNumbering(Store& s) {
    raiseCounterPastIDs(s.seq, "user", s.users);
    raiseCounterPastIDs(s.seq, "document", s.documents);
    raiseCounterPastIDs(s.seq, "certificate", s.certificates);
    raiseCounterPastIDs(s.seq, "employee", s.employees);
    raiseCounterPastIDs(s.seq, "work-location", s.workLocations);
    raiseCounterPastIDs(s.seq, "employee-exit", s.employeeExits);
    raiseCounterPastIDs(s.seq, "party", s.parties);
    raiseCounterPastIDs(s.seq, "party-source", s.partySources);
    raiseCounterPastIDs(s.seq, "attendance", s.attendance);
    raiseCounterPastIDs(s.seq, "payroll", s.payroll);
    raiseCounterPastIDs(s.seq, "dispatch", s.dispatches);
    raiseCounterPastIDs(s.seq, "activity", s.activity);
}

}  // namespace

const StoreHooks<Store>& mainStoreHooks() {
    static const StoreHooks<Store> hooks{
        applyLoadCorrections,
        [](Store& s) { s.version = kStoreVersion; },
        [](Store& s) { s.version = kStoreVersion; },
        "database file is damaged: ",
        unusableMainStore,
        continueMainNumbering,
    };
    return hooks;
}

// Works on a copy, so the status is derived from the expiry date at each call and the stored
// certificates stay unchanged.
json::List<Certificate> withCertStatus(const json::List<Certificate>& certificates) {
    json::List<Certificate> out = certificates;
    for (Certificate& c : out.items) c.status = certificateStatus(c.expiryDate);
    return out;
}

std::string activityModule(std::string_view kind) {
    std::string out(kind);
    bool wordStart = true;
    // Capitalises the first letter and each one after a hyphen, keeping the hyphens:
    // "work-location" becomes "Work-Location". Only a to z are changed.
    for (char& c : out) {
        if (wordStart && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        wordStart = c == '-';
    }
    return out;
}

// The caller shares ownership of an immutable list, so it stays valid even when a newer one is
// published meanwhile.
std::shared_ptr<const json::List<User>> App::publishedUsers() const {
    std::lock_guard lock(usersMu_);
    return users_;
}

void App::publishedLocked() {
    // Copied before usersMu_ is taken, so readers wait only for the pointer to be swapped.
    auto users = std::make_shared<const json::List<User>>(data.users);
    std::lock_guard lock(usersMu_);
    users_ = std::move(users);
}

void App::endSession(std::string_view token) {
    std::unique_lock lock(sessionMu);
    sessions.erase(std::string(token));
}

void App::endSessionsOf(std::int64_t userID, std::string_view keepToken) {
    std::unique_lock lock(sessionMu);
    std::erase_if(sessions, [&](const auto& entry) { return entry.second.UserID == userID && entry.first != keepToken; });
}

// False also when userID is not an active Super Admin. With active ones 1 and 2 it is false for
// both; once 2 is inactive it is true for 1.
bool isLastActiveSuperAdmin(const Store& s, std::int64_t userID) {
    bool isOne = false, another = false;
    for (const User& u : s.users) {
        if (u.role != "Super Admin" || !u.active) continue;
        (u.id == userID ? isOne : another) = true;
    }
    return isOne && !another;
}

void App::logLocked(std::string action, std::string module, std::string details, std::string user) {
    Activity a;
    // The id is drawn even while batching, so ids follow the order of the calls.
    a.id = nextIDLocked("activity");
    a.action = std::move(action);
    a.module = std::move(module);
    a.details = std::move(details);
    a.user = std::move(user);
    a.createdAt = nowISO();
    if (logBatch_) {
        // Oldest first; only the newest kActivityLimit can stay.
        logBatch_->push_back(std::move(a));
        // Trimming only at twice the limit spreads the cost of the erase over many entries.
        if (logBatch_->size() >= 2 * kActivityLimit)
            logBatch_->erase(logBatch_->begin(), logBatch_->end() - kActivityLimit);
        return;
    }
    data.activity.push_front(std::move(a));
    data.activity.truncate(kActivityLimit);
}

// Merges the batch in front of the stored log in one pass. The batch is detached first, so later
// entries go straight to the store.
App::LogBatch::~LogBatch() {
    std::vector<Activity> batch = std::move(*app_.logBatch_);
    app_.logBatch_.reset();
    if (batch.empty()) return;
    auto& list = app_.data.activity;
    // The inner min stops the unsigned subtraction from wrapping. Against a full list, a batch of
    // 3 keeps the limit less 3 old entries, and one at or over the limit keeps none.
    const std::size_t kept = std::min(list.size(), kActivityLimit - std::min(batch.size(), kActivityLimit));
    std::vector<Activity> next;
    next.reserve(std::min(batch.size(), kActivityLimit) + kept);
    // Walked backwards because the batch is oldest first and the stored log newest first.
    for (auto it = batch.rbegin(); it != batch.rend() && next.size() < kActivityLimit; ++it) next.push_back(std::move(*it));
    for (std::size_t i = 0; i < kept; ++i) next.push_back(std::move(list.items[i]));
    list.items = std::move(next);
    // Replacing items directly leaves this flag as it was, so it is cleared by hand now that the
    // list has entries.
    list.isNull = false;
}

}  // namespace qmk
