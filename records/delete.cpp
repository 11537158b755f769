/*
 * Removes records by kind and id, and renews certificates. Both handlers check the method, the
 * write right and the input first, then take the store's lock exclusively, change the data in
 * memory, log the action, note the record change and save. removeLocked holds the rules of each
 * kind and answers in three ways: a refusal with its status, false for nothing removed, or true,
 * and only true leads to a log entry and a save.
 */
#include "records/delete.h"

#include <mutex>

#include "core/access.h"
#include "core/clock.h"
#include "core/record_changes.h"
#include "core/record_lists.h"
#include "core/stored_values.h"
#include "core/text.h"
#include "records/save.h"

namespace qmk {

namespace {

// The keys removeByID matches on: a record's own id, or the employee it belongs to, so one helper
// serves both a single delete and an employee's dependent records.
constexpr auto byID = [](const auto& r) { return r.id; };
constexpr auto byEmployee = [](const auto& r) { return r.employeeId; };

// Removes what the kind names; false when nothing was removed. A refusal
// leaves the store as it was.
std::expected<bool, SaveError> removeLocked(App& app, std::string_view kind, std::int64_t id, const User& user) {
    Store& s = app.data;
    // These refusals come before the test for id 0, so a caller who is not a Super Admin gets 403
    // whatever id was sent.
    if (kind == "users") {
        if (user.role != "Super Admin") return std::unexpected(SaveError{403, "Only Super Admin can delete users"});
        if (id == user.id) return std::unexpected(SaveError{400, "You cannot delete your own account"});
        if (isLastActiveSuperAdmin(s, id))
            return std::unexpected(SaveError{400, "The last active Super Admin cannot be deleted"});
    }
    // 0 is what a path that is not a number reads as; no record is meant by it.
    if (id == 0) return false;
    if (kind == "documents") return removeByID(s.documents, id, byID);
    if (kind == "certificates") return removeByID(s.certificates, id, byID);
    if (kind == "dispatches") return removeByID(s.dispatches, id, byID);
    if (kind == "employee-exits") return removeByID(s.employeeExits, id, byID);
    if (kind == "payroll") return removeByID(s.payroll, id, byID);
    if (kind == "users") {
        if (!removeByID(s.users, id, byID)) return false;
        // Reached only once the user was really removed; an unknown id ends no sessions.
        app.endSessionsOf(id, {});
        return true;
    }
    // A party's bank proof stays on disk.
    if (kind == "parties") return removeByID(s.parties, id, byID);
    if (kind == "employees") {
        // The employee goes first: an unknown id returns here, before any attendance, payroll or
        // exit record is touched. The results of the three removals below are ignored, since an
        // employee without such records is still deleted.
        if (!removeByID(s.employees, id, byID)) return false;
        removeByID(s.attendance, id, byEmployee);
        removeByID(s.payroll, id, byEmployee);
        removeByID(s.employeeExits, id, byEmployee);
        return true;
    }
    if (kind == "work-locations") {
        // Inactive employees count too: their records still name the location.
        for (const Employee& e : s.employees)
            if (e.workLocationId == id)
                return std::unexpected(SaveError{
                    400, "Cannot delete a work location that is assigned to employees. Mark it inactive instead."});
        return removeByID(s.workLocations, id, byID);
    }
    // Attendance marks go only with their employee; company, settings and
    // unknown kinds have nothing to remove.
    return false;
}

// Only newExpiry is required; an empty renewedOn becomes today, and remarks may stay empty.
struct RenewRequest {
    std::string newExpiry, renewedOn, remarks;
};

template <class V>
void describe(V& v, json::RecordOf<RenewRequest> auto& r) {
    v("newExpiry", r.newExpiry);
    v("renewedOn", r.renewedOn);
    v("remarks", r.remarks);
}

}  // namespace

void handleDelete(App& app, http::Request& req, http::Response& res, const User& user) {
    if (req.method() != "DELETE") return http::writeError(res, 405, "Method not allowed");
    const auto parts = http::splitKindAndID(req.path(), "/api/delete/");
    if (!parts) return http::writeError(res, 400, "Invalid request");
    const auto [kind, idText] = *parts;
    // An id that is not a number, such as "abc", becomes 0, which removeLocked treats as no
    // record, so the reply is normally 404.
    const std::int64_t id = parseInt(idText).value_or(0);
    // Before the kind is looked at, so a role without rights learns nothing of which kinds exist.
    if (!canWrite(user, kind)) return http::writeError(res, 403, kWriteRefusal);

    std::unique_lock lock(app.mu);
    // Both early returns below release the lock through its destructor, with nothing logged or
    // saved.
    auto removed = removeLocked(app, kind, id, user);
    if (!removed) return http::writeError(res, removed.error().status, removed.error().message);
    if (!*removed) return http::writeError(res, 404, "Record not found");
    // Logged and noted under the same lock as the removal, so no other writer comes between the
    // two.
    app.logLocked("Deleted", activityModule(kind), "Record #" + std::to_string(id), user.fullName);
    app.recordChanges.deleted(kind, id, user);
    if (auto w = app.save(lock); !w) return http::writeError(res, 500, w.error().message);
    http::writeOK(res);
}

void handleRenew(App& app, http::Request& req, http::Response& res, const User& user) {
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    if (!canWrite(user, "certificates")) return http::writeError(res, 403, kWriteRefusal);
    constexpr std::string_view kPrefix = "/api/renew/";
    std::string_view rest = req.path();
    // The min keeps a path shorter than the prefix from being cut past its end, which would be
    // undefined behaviour; it leaves an empty id instead.
    rest.remove_prefix(std::min(rest.size(), kPrefix.size()));
    const std::int64_t id = parseInt(rest).value_or(0);
    RenewRequest body;
    // Not trimmed: blanks pass, and the status rule reads them as no expiry set.
    if (!http::readJSON(req, body) || body.newExpiry.empty())
        return http::writeError(res, 400, "New expiry is required");
    // All three texts are checked as the client sent them, before the lock is taken, so a refused
    // value leaves the certificate untouched.
    const json::Value kept{{"newExpiry", body.newExpiry}, {"renewedOn", body.renewedOn}, {"remarks", body.remarks}};
    if (auto problem = storedValueProblem(kept)) return http::writeError(res, 400, *problem);
    if (body.renewedOn.empty()) body.renewedOn = todayISO();

    std::unique_lock lock(app.mu);
    Certificate* c = findByID(app.data.certificates, id);
    if (!c) return http::writeError(res, 404, "Certificate not found");
    // Must come before expiryDate is overwritten, because the history entry takes the old expiry
    // from the certificate. Renewing from A to B stores A and B in the entry, and only then does B
    // become the current expiry and the basis of the status.
    c->renewals.push_back(Renewal{body.renewedOn, c->expiryDate, body.newExpiry, body.remarks});
    c->expiryDate = body.newExpiry;
    c->status = certificateStatus(body.newExpiry);
    c->updatedAt = nowISO();
    app.logLocked("Renewed", "Certificates", c->name, user.fullName);
    app.recordChanges.changed("certificates", id, user);
    // Taken while the lock is held and the pointer into the list is good. app.save is handed the
    // lock and may give it back released, as the owns_lock test below allows for, so the
    // certificate is not read again after it.
    const std::string key = normalizeCertificateKey(c->name, c->number);
    if (auto w = app.save(lock); !w) return http::writeError(res, 500, w.error().message);
    // The callback runs without the lock, so it can take the store's lock itself without deadlock.
    // It is optional, and is not called when the save failed.
    if (lock.owns_lock()) lock.unlock();
    if (app.certificateWritten) app.certificateWritten(key, user.fullName);
    http::writeOK(res);
}

}  // namespace qmk
