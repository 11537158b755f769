/*
 * Takes the edits that pages post and puts them into the store held in memory. `handleSave` turns
 * the path into a kind, checks rights and later changes, runs the saver `findSaver` gives for it
 * under `app.mu`, and then has `app.save` write the store. The savers share one shape: read the
 * body, refuse what is wrong, and only then change the store, so a refusal leaves the records as
 * they were. They rely on the caller for the lock and for the write. A batch of attendance marks
 * has its own handler, which takes the same lock and stores each mark the way a single save does.
 */
#include "records/save.h"

#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include <utility>

#include "core/access.h"
#include "core/auth.h"
#include "core/clock.h"
#include "core/password.h"
#include "core/record_changes.h"
#include "core/record_lists.h"
#include "core/stored_values.h"
#include "core/text.h"

namespace qmk {

namespace {

// One save, one moment: every time stamp and year of a save comes from here.
struct SaveTime {
    // `iso` and `year` are computed from `at`, and members are initialised in the order they are
    // declared, so `at` must stay first. The year is the local one, so a number made just after
    // local midnight on New Year carries the new year.
    Clock::time_point at = now();
    std::string iso = formatISO(at);
    int year = toLocal(at).year;
};

// For input the user can correct, always status 400. A taken user name (409) and a failed hash
// (500) build their `SaveError` directly.
SaveError refuse(std::string message) { return SaveError{400, std::move(message)}; }

// A body that cannot be read becomes a 400 with the reader's own message, so a saver can hand the
// error on unchanged.
template <class T>
std::expected<T, SaveError> readBody(http::Request& req) {
    T body{};
    if (auto r = readStoredJSON(req, body); !r) return std::unexpected(refuse(r.error().message));
    return body;
}

// The limit itself is allowed: 100 passes and 100.5 is refused.
constexpr double kLargestPrintMarginMM = 100;

// Only the test trims. A saver that uses it still stores the text as it was typed.
bool blank(std::string_view s) { return trimSpace(s).empty(); }

// A number that JSON can carry as text but no store file can hold (1e999
// reads as infinity; sums can overflow) is refused before it gets in.
bool allFinite(std::initializer_list<double> values) {
    // NaN fails this as well, which matters for sums: infinity minus infinity gives NaN, not
    // infinity.
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// "%s/%d/%05d": prefix, year, id.
std::string yearNumber(std::string_view prefix, int year, std::int64_t id) {
    // Prefix "LTR", year 2025 and id 42 give "LTR/2025/00042".
    return std::string(prefix) + "/" + std::to_string(year) + "/" + zeroPad(id, 5);
}

// Drops the listed characters wherever they stand, not only at the ends. It works byte by byte,
// which leaves multi-byte UTF-8 letters whole as long as `drop` holds only ASCII, as it does in
// both calls here.
std::string strip(std::string_view s, std::string_view drop) {
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (drop.find(c) == std::string_view::npos) out += c;
    return out;
}

// " iso-9001/2015 " becomes "ISO90012015", so spellings that differ in case, spaces or these
// punctuation marks give the same key.
std::string certKeyPart(std::string_view s) { return strip(toUpperUnicode(trimSpace(s)), " -_/.,"); }

// The form a user name is stored in. Comparing two names goes through `foldUserName` instead.
std::string lowerUserName(std::string_view name) { return toLowerUnicode(trimSpace(name)); }
// Letter case ignored the Unicode way, as sign-in and recovery compare names.
std::string foldUserName(std::string_view name) { return caseFoldKey(trimSpace(name)); }

// The user save request: the account as the Users page edits it, with the
// password in clear only on its way to the hash.
struct UserSaveRequest {
    // An id that matches no stored user makes a new account. An empty password on an edit keeps
    // the present hash, while a new account must pass the password check.
    std::int64_t id = 0;
    std::string fullName, username, password, role;
    bool active = false;
};

template <class V>
void describe(V& v, json::RecordOf<UserSaveRequest> auto& u) {
    v("id", u.id);
    v("fullName", u.fullName);
    v("username", u.username);
    v("password", u.password);
    v("role", u.role);
    v("active", u.active);
}

// The record of the main store an edit names, for the kinds whose edits
// are checked against later changes.
StoredRecord storedRecordLocked(const Store& s, std::string_view kind, std::int64_t id) {
    // Attendance, payroll, company, settings and users fall through to the empty record at the
    // end, so `handleSave` passes the check no stored state for them.
    if (kind == "documents") return storedRecord(s.documents, id);
    if (kind == "certificates") return storedRecord(s.certificates, id);
    if (kind == "dispatches") return storedRecord(s.dispatches, id);
    if (kind == "employees") return storedRecord(s.employees, id);
    if (kind == "employee-exits") return storedRecord(s.employeeExits, id);
    if (kind == "work-locations") return storedRecord(s.workLocations, id);
    if (kind == "parties") return storedRecord(s.parties, id);
    return {};
}

// The name is the last part of the save path, and the same string goes to `canWrite` and to the
// change check. A kind added here can be saved at once, but its edits are compared with the stored
// record only if `storedRecordLocked` knows it too.
constexpr std::pair<std::string_view, Saver> kSavers[] = {
    {"documents", saveDocumentLocked},
    {"certificates", saveCertificateLocked},
    {"dispatches", saveDispatchLocked},
    {"employees", saveEmployeeLocked},
    {"employee-exits", saveEmployeeExitLocked},
    {"attendance", saveAttendanceLocked},
    {"payroll", savePayrollLocked},
    {"work-locations", saveWorkLocationLocked},
    {"parties", savePartyLocked},
    {"company", saveCompanyLocked},
    {"settings", saveAppSettingsLocked},
    {"users", saveUserLocked},
};

}  // namespace

// The match is exact, including letter case. An unknown kind gives null, which the caller must
// test before calling.
Saver findSaver(std::string_view kind) {
    for (const auto& [name, saver] : kSavers)
        if (name == kind) return saver;
    return nullptr;
}

// The order of the steps matters: rights, body, lock, change check, saver, write to disk, reply.
// Each early return ends the request, and the lock is released when `lock` goes out of scope.
void handleSave(App& app, http::Request& req, http::Response& res, const User& user) {
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    constexpr std::string_view kPrefix = "/api/save/";
    std::string_view kind = req.path();
    // The prefix is cut by length and not compared: "/api/save/parties" loses 10 characters and
    // leaves "parties". The `min` covers a shorter path, where removing more than it holds would
    // be undefined behaviour; it leaves an empty kind.
    kind.remove_prefix(std::min(kind.size(), kPrefix.size()));
    // Rights first, so a role without them learns nothing about which kinds exist.
    if (!canWrite(user, kind)) return http::writeError(res, 403, kWriteRefusal);
    // The body is in hand before the lock: a client that sends it slowly
    // must not hold every other save and read.
    req.readBodyAhead(http::kJSONBodyLimit);
    // A `unique_lock`, because it is handed to `app.save`, which may return with it released; the
    // `owns_lock` test further down allows for that.
    std::unique_lock lock(app.mu);
    Saver saver = findSaver(kind);
    if (!saver) return http::writeError(res, 404, "Unknown module");
    const ShownRecord shown = shownRecord(req.bodyAhead());
    // This has to run before the saver, which overwrites the very record that is compared here.
    auto edit = app.recordChanges.check(kind, shown, storedRecordLocked(app.data, kind, shown.id), user);
    if (!edit) return writeSaveConflict(res, edit.error());
    // Cleared so that an id left by an earlier save is not taken for this one. Only the employee
    // and certificate savers set it.
    app.savedIDLocked = 0;
    if (auto r = saver(app, req, user); !r) return http::writeError(res, r.error().status, r.error().message);
    // Runs only once the saver has accepted the edit, and gets the response before the reply is
    // written to it.
    edit->stored(res);
    // The employee is encoded while the lock is held, since another save could change or move the
    // record afterwards. The text is sent only after the store has been written.
    std::optional<Result<std::string>> saved;
    if (kind == "employees" && app.savedIDLocked != 0)
        if (const Employee* e = findByID(app.data.employees, app.savedIDLocked)) saved = http::encodeSaved(*e);
    // Copied out for the same reason: the certificate must not be read once the lock is gone. It
    // stays empty for other kinds, which also keeps the callback from running.
    std::string certificateKey;
    if (kind == "certificates")
        if (const Certificate* c = findByID(app.data.certificates, app.savedIDLocked))
            certificateKey = normalizeCertificateKey(c->name, c->number);
    if (auto w = app.save(lock); !w) return http::writeError(res, 500, w.error().message);
    // Released before the callback and the reply, so a callback that takes `app.mu` does not
    // deadlock and a slow client does not hold up other requests.
    if (lock.owns_lock()) lock.unlock();
    if (!certificateKey.empty() && app.certificateWritten) app.certificateWritten(certificateKey, user.fullName);
    // An employee save answers with the stored record, including a code or status filled in here.
    // Other kinds get the plain OK reply.
    if (saved) return http::writeEncoded(res, 200, std::move(*saved));
    http::writeOK(res);
}

// The slash separates the parts of a number, so it may not occur inside the prefix: " ltr/hr "
// gives "LTRHR". The fallback is returned as it is, without this cleaning.
std::string safePrefix(std::string_view prefix, std::string_view fallback) {
    std::string p = strip(toUpperUnicode(trimSpace(prefix)), "/");
    // "/ /" leaves only a blank: that is no prefix either.
    if (trimSpace(p).empty()) return std::string(fallback);
    return p;
}

// "Fire N.O.C." with number "12/a" gives "FIRENOC|12A". A number made only of dropped characters,
// such as "-", counts as none, and the key is then the name alone.
std::string normalizeCertificateKey(std::string_view name, std::string_view number) {
    std::string num = certKeyPart(number);
    if (num.empty()) return certKeyPart(name);
    return certKeyPart(name) + "|" + num;
}

// Needs `app.mu` held, as the other `Locked` savers do. An id that matches no stored document
// makes a new one under a fresh id, whatever id was sent.
SaveResult saveDocumentLocked(App& app, http::Request& req, const User& user) {
    auto body = readBody<Document>(req);
    if (!body) return std::unexpected(body.error());
    Document d = std::move(*body);
    if (blank(d.subject)) return std::unexpected(refuse("Subject is required"));

    SaveTime t;
    d.updatedAt = t.iso;
    if (Document* old = findByID(app.data.documents, d.id)) {
        d.createdAt = old->createdAt;
        d.attachment = old->attachment;  // attachments change only through their own route
        // Built before the move on the next line, which leaves `d` without its text.
        std::string details = d.refNumber + " - " + d.subject;
        *old = std::move(d);
        app.logLocked("Updated", "Documents", std::move(details), user.fullName);
    } else {
        d.id = app.nextIDLocked("document");
        // The id must be taken first, since it is part of the number. With a blank company prefix,
        // id 7 in 2025 gives "LTR/2025/00007". A number the user typed is kept.
        if (d.refNumber.empty()) d.refNumber = yearNumber(safePrefix(app.data.company.refPrefix, "LTR"), t.year, d.id);
        d.createdAt = t.iso;
        std::string details = d.refNumber + " - " + d.subject;
        app.data.documents.push_back(std::move(d));
        app.logLocked("Created", "Documents", std::move(details), user.fullName);
    }
    return {};
}

SaveResult saveCertificateLocked(App& app, http::Request& req, const User& user) {
    auto body = readBody<Certificate>(req);
    if (!body) return std::unexpected(body.error());
    Certificate c = std::move(*body);
    if (blank(c.name)) return std::unexpected(refuse("Certificate name is required"));
    // The status follows from the expiry date alone; what the request sends for it is overwritten.
    c.status = certificateStatus(c.expiryDate);

    SaveTime t;
    c.updatedAt = t.iso;
    // Kept for the log line, because both branches move `c` away before logging.
    std::string name = c.name;
    if (Certificate* old = findByID(app.data.certificates, c.id)) {
        // Renewals and the attachment have routes of their own; an edit keeps them.
        c.createdAt = old->createdAt;
        // Moved rather than copied, since the old record is overwritten two lines below.
        c.attachment = std::move(old->attachment);
        c.renewals = std::move(old->renewals);
        *old = std::move(c);
        // Tells `handleSave` which certificate to build the key from. The other branch does the
        // same with the new id.
        app.savedIDLocked = old->id;
        app.logLocked("Updated", "Certificates", name, user.fullName);
    } else {
        c.id = app.nextIDLocked("certificate");
        c.createdAt = t.iso;
        app.savedIDLocked = c.id;
        app.data.certificates.push_back(std::move(c));
        app.logLocked("Created", "Certificates", name, user.fullName);
    }
    return {};
}

SaveResult saveDispatchLocked(App& app, http::Request& req, const User& user) {
    auto body = readBody<Dispatch>(req);
    if (!body) return std::unexpected(body.error());
    Dispatch d = std::move(*body);
    if (blank(d.itemName)) return std::unexpected(refuse("Item name is required"));
    // Catches a quantity that was read as infinity. The sign is not checked here.
    if (!allFinite({d.quantity})) return std::unexpected(refuse("Quantity must be a valid number"));

    SaveTime t;
    d.updatedAt = t.iso;
    if (Dispatch* old = findByID(app.data.dispatches, d.id)) {
        d.createdAt = old->createdAt;
        std::string number = d.dispatchNo;
        *old = std::move(d);
        app.logLocked("Updated", "Dispatch", std::move(number), user.fullName);
    } else {
        d.id = app.nextIDLocked("dispatch");
        // A blank number and a blank status are filled in only for a new dispatch; an edit stores
        // both as sent.
        if (d.dispatchNo.empty()) d.dispatchNo = yearNumber(safePrefix(app.data.company.dispPrefix, "DSP"), t.year, d.id);
        if (d.status.empty()) d.status = "Pending";
        d.createdAt = t.iso;
        std::string number = d.dispatchNo;
        app.data.dispatches.push_back(std::move(d));
        app.logLocked("Created", "Dispatch", number, user.fullName);
    }
    return {};
}

// Besides storing the employee, it leaves the id in `app.savedIDLocked`, from which `handleSave`
// finds the record to send back.
SaveResult saveEmployeeLocked(App& app, http::Request& req, const User& user) {
    auto body = readBody<Employee>(req);
    if (!body) return std::unexpected(body.error());
    Employee e = std::move(*body);
    if (blank(e.name)) return std::unexpected(refuse("Employee name is required"));
    const auto& locations = app.data.workLocations;
    // A location is demanded only once at least one exists, so employees can be entered before
    // locations are set up. A location that is given must exist in either case.
    if (!locations.empty() && e.workLocationId == 0)
        return std::unexpected(refuse("work location / unit is required"));
    if (e.workLocationId != 0 && !findByID(app.data.workLocations, e.workLocationId))
        return std::unexpected(refuse("selected work location / unit was not found"));
    if (!allFinite({e.monthlySalary})) return std::unexpected(refuse("Monthly salary must be a valid number"));

    SaveTime t;
    e.updatedAt = t.iso;
    std::string details;
    if (Employee* old = findByID(app.data.employees, e.id)) {
        e.createdAt = old->createdAt;
        details = e.code + " - " + e.name;
        // Set in both branches, so an edit also gets its stored record back in the reply.
        app.savedIDLocked = e.id;
        *old = std::move(e);
        app.logLocked("Updated", "Employees", std::move(details), user.fullName);
    } else {
        e.id = app.nextIDLocked("employee");
        // Id 42 gives "EMP0042". This too needs the id first.
        if (e.code.empty()) e.code = "EMP" + zeroPad(e.id, 4);
        if (e.status.empty()) e.status = "Active";
        e.createdAt = t.iso;
        details = e.code + " - " + e.name;
        app.savedIDLocked = e.id;
        app.data.employees.push_back(std::move(e));
        app.logLocked("Created", "Employees", std::move(details), user.fullName);
    }
    return {};
}

SaveResult saveWorkLocationLocked(App& app, http::Request& req, const User& user) {
    auto body = readBody<WorkLocation>(req);
    if (!body) return std::unexpected(body.error());
    WorkLocation w = std::move(*body);
    w.name = std::string(trimSpace(w.name));
    // Codes are stored trimmed and in upper case, and the comparison below treats the other codes
    // alike, so " unit001" and "UNIT001" clash.
    w.code = toUpperUnicode(trimSpace(w.code));
    if (w.name.empty()) return std::unexpected(refuse("work location / unit name is required"));
    if (w.type.empty()) w.type = "Project Site";
    // Remembered because `w.code` is no longer empty afterwards, and an edit must know whether it
    // used the counter's next number.
    const bool codeFilledIn = w.code.empty();
    if (codeFilledIn) {
        // The counter's next number; it is taken only once the save is sure
        // (a read must not add the key).
        auto it = app.data.seq.find("work-location");
        // A counter at 4 gives "UNIT005", and a counter that does not exist yet gives "UNIT001".
        w.code = "UNIT" + zeroPad((it == app.data.seq.end() ? 0 : it->second) + 1, 3);
    }
    // A location may keep its own code, hence the id test. A code filled in above is checked as
    // well, since someone may have typed the same one earlier.
    for (const WorkLocation& other : app.data.workLocations) {
        if (other.id != w.id && toUpperUnicode(trimSpace(other.code)) == w.code)
            return std::unexpected(refuse("work location code already exists"));
    }

    SaveTime t;
    w.updatedAt = t.iso;
    std::string details = w.code + " - " + w.name;
    if (WorkLocation* old = findByID(app.data.workLocations, w.id)) {
        // An edit that takes the counter's next code moves the counter past
        // it, or the next new location would be given the same code.
        if (codeFilledIn) app.nextIDLocked("work-location");
        w.createdAt = old->createdAt;
        *old = std::move(w);
        app.logLocked("Updated", "Work Locations", std::move(details), user.fullName);
    } else {
        w.id = app.nextIDLocked("work-location");
        // A new location starts active whatever the request says; an edit takes the flag as sent.
        w.active = true;
        w.createdAt = t.iso;
        app.data.workLocations.push_back(std::move(w));
        app.logLocked("Created", "Work Locations", std::move(details), user.fullName);
    }
    return {};
}

namespace {

// The checks a mark passes, alone or in a batch.
SaveResult checkAttendance(const Attendance& a) {
    // An employee id of 0 means none was chosen.
    if (a.employeeId == 0 || a.date.empty() || a.status.empty())
        return std::unexpected(refuse("Employee, date and status are required"));
    return {};
}

// Puts a checked mark in place of `old` (the employee's mark of that date),
// or adds it when there is none; returns where it now lies.
std::size_t putAttendanceLocked(App& app, Attendance a, Attendance* old, const std::string& stamp,
                                const User& user) {
    // The stamp comes from the caller so that all marks of a batch share one.
    a.updatedAt = stamp;
    std::string date = a.date;
    if (old) {
        // The stored id wins; an id sent with the mark is ignored.
        a.id = old->id;
        *old = std::move(a);
        app.logLocked("Updated", "Attendance", std::move(date), user.fullName);
        // `old` points into this list, so the difference is its position. A position is returned
        // rather than a pointer because adding a mark can move the list in memory.
        return static_cast<std::size_t>(old - app.data.attendance.items.data());
    }
    a.id = app.nextIDLocked("attendance");
    app.data.attendance.push_back(std::move(a));
    app.logLocked("Marked", "Attendance", std::move(date), user.fullName);
    return app.data.attendance.size() - 1;
}

struct AttendanceBatch {
    json::List<Attendance> marks;
};

template <class V>
void describe(V& v, json::RecordOf<AttendanceBatch> auto& b) {
    v("marks", b.marks);
}

// With each row's id in the batch's order and the batch's one time stamp,
// the page can put the marks in place as they were stored.
struct BatchReply {
    // The defaults are also the full answer to an empty batch: ok, nothing saved and no ids, with
    // `updatedAt` left out by `OmitEmpty`.
    bool ok = true;
    std::int64_t saved = 0;
    std::vector<std::int64_t> ids;
    std::string updatedAt;
};

template <class V>
void describe(V& v, json::RecordOf<BatchReply> auto& r) {
    v("ids", r.ids);
    v("ok", r.ok);
    v("saved", r.saved);
    v("updatedAt", r.updatedAt, json::OmitEmpty);
}

}  // namespace

// A mark is identified by employee and date, not by id, so marking the same day again replaces the
// earlier mark.
SaveResult saveAttendanceLocked(App& app, http::Request& req, const User& user) {
    auto body = readBody<Attendance>(req);
    if (!body) return std::unexpected(body.error());
    if (auto ok = checkAttendance(*body); !ok) return ok;
    Attendance* old = nullptr;
    // Stops at the first match; the batch index keeps to the same choice.
    for (Attendance& m : app.data.attendance)
        if (m.employeeId == body->employeeId && m.date == body->date) {
            old = &m;
            break;
        }
    putAttendanceLocked(app, std::move(*body), old, SaveTime{}.iso, user);
    return {};
}

// Stands outside `handleSave`, so it repeats the method, rights and write steps itself. It makes
// no check against later changes: the batch's marks replace those stored for the same days.
void handleAttendanceBatch(App& app, http::Request& req, http::Response& res, const User& user) {
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    if (!canWrite(user, "attendance")) return http::writeError(res, 403, kWriteRefusal);
    // Read and checked whole before the lock: a bad row refuses the batch
    // with nothing changed.
    auto body = readBody<AttendanceBatch>(req);
    if (!body) return http::writeError(res, body.error().status, body.error().message);
    std::vector<Attendance>& marks = body->marks.items;
    if (marks.size() > kAttendanceBatchLimit)
        return http::writeError(res, 400,
                                "At most " + std::to_string(kAttendanceBatchLimit) + " marks can be saved at once");
    for (const Attendance& a : marks)
        if (auto ok = checkAttendance(a); !ok) return http::writeError(res, ok.error().status, ok.error().message);
    BatchReply reply;
    // Answered without taking the lock or writing the store.
    if (marks.empty()) return http::writeJSON(res, 200, reply);

    std::unique_lock lock(app.mu);
    // Each row finds its employee's mark of the day through one index of
    // the batch's days, not a walk of every mark kept.
    std::unordered_set<std::string_view> days;
    // The views point at dates inside `marks`. They are read only while the index is built, before
    // the marks are moved into the store.
    for (const Attendance& a : marks) days.insert(a.date);
    // The line break keeps the two parts apart. Without it, employee 1 with date "12" and employee
    // 11 with date "2" would both give "112".
    auto keyOf = [](std::int64_t employee, std::string_view date) {
        return std::to_string(employee) + '\n' + std::string(date);
    };
    // Holds positions, not pointers, because marks added further down can move the list in memory.
    std::unordered_map<std::string, std::size_t> at;
    for (std::size_t i = 0; i < app.data.attendance.size(); ++i) {
        const Attendance& m = app.data.attendance[i];
        // The first of twin marks is the one a single save would change.
        if (days.contains(m.date)) at.emplace(keyOf(m.employeeId, m.date), i);
    }
    const std::string stamp = SaveTime{}.iso;
    reply.updatedAt = stamp;
    reply.ids.reserve(marks.size());
    for (Attendance& a : marks) {
        // Made before the mark is moved away, because its date is needed for the key.
        std::string key = keyOf(a.employeeId, a.date);
        auto found = at.find(key);
        Attendance* old = found == at.end() ? nullptr : &app.data.attendance[found->second];
        std::size_t put = putAttendanceLocked(app, std::move(a), old, stamp, user);
        reply.ids.push_back(app.data.attendance[put].id);
        // Lets a later row of the batch find a mark that an earlier row added. Two rows for the
        // same person and day thus end as one mark: the last row wins, its id appears twice in
        // `ids`, and `saved` counts 2.
        at.insert_or_assign(std::move(key), put);
        ++reply.saved;
    }
    // One write for the whole batch, and success is reported only after it.
    if (auto w = app.save(lock); !w) return http::writeError(res, 500, w.error().message);
    http::writeJSON(res, 200, reply);
}

// Adds the fixed fields and then the named lines, without rounding.
double Payroll::earnings() const {
    double sum = basic;
    for (double earning : {hra, allowance, bonus, overtime, incentive, arrears}) sum += earning;
    for (const PayLine& l : namedEarnings) sum += l.amount;
    return sum;
}

double Payroll::deductions() const {
    double sum = pf;
    for (double deduction : {esi, tds, advance, loan, professionalTax, otherDeduction}) sum += deduction;
    for (const PayLine& l : namedDeductions) sum += l.amount;
    return sum;
}

// Not written as `earnings()` minus `deductions()`, because grouping floating-point additions
// differently can change the last digits. Rounding is to whole units with halves going away from
// zero: 1234.5 gives 1235 and -1234.5 gives -1235, while -0.3 becomes -0.8, truncates to -0 and
// ends as 0.
double payrollNetPay(const Payroll& p, bool roundNet) {
    // Added and taken away in this order, so the cents come out as they always have.
    double net = p.basic;
    for (double earning : {p.hra, p.allowance, p.bonus, p.overtime, p.incentive, p.arrears}) net += earning;
    for (const PayLine& l : p.namedEarnings) net += l.amount;
    for (double deduction : {p.pf, p.esi, p.tds, p.advance, p.loan, p.professionalTax, p.otherDeduction})
        net -= deduction;
    for (const PayLine& l : p.namedDeductions) net -= l.amount;
    // + 0.0: a net just below zero truncates to -0, which would print as "-0.00".
    if (roundNet) net = (net >= 0 ? std::trunc(net + 0.5) : std::trunc(net - 0.5)) + 0.0;
    return net;
}

// Keeps one payroll row per employee and month: generating the same month again replaces the row.
// The net pay is always worked out here, so a value sent for it has no effect.
SaveResult savePayrollLocked(App& app, http::Request& req, const User& user) {
    auto body = readBody<Payroll>(req);
    if (!body) return std::unexpected(body.error());
    Payroll p = std::move(*body);
    if (p.employeeId == 0 || p.monthYear.empty()) return std::unexpected(refuse("Employee and month are required"));

    p.netPay = payrollNetPay(p, app.data.settings.salaryRoundNet);
    // Comes after the net is computed so that the sum is tested too: two earnings of 1e308 are
    // each finite but add up to infinity. The named lines are covered through the net as well,
    // which an infinite line makes infinite or NaN.
    if (!allFinite({p.totalDays, p.payableDays, p.basic, p.hra, p.allowance, p.bonus, p.overtime, p.incentive,
                    p.arrears, p.pf, p.esi, p.tds, p.advance, p.loan, p.professionalTax, p.otherDeduction, p.netPay}))
        return std::unexpected(refuse("Payroll amounts must be valid numbers"));
    if (p.sentStatus.empty()) p.sentStatus = "Not Sent";

    SaveTime t;
    p.generatedAt = t.iso;
    std::string month = p.monthYear;
    // The first stored row with either the sent id or the same employee and month is replaced and
    // keeps its id. The return inside the loop is needed, since `p` has been moved from and the
    // condition reads it.
    for (Payroll& old : app.data.payroll) {
        if ((p.id != 0 && old.id == p.id) || (old.employeeId == p.employeeId && old.monthYear == p.monthYear)) {
            p.id = old.id;
            old = std::move(p);
            app.logLocked("Updated", "Payroll", std::move(month), user.fullName);
            return {};
        }
    }
    p.id = app.nextIDLocked("payroll");
    app.data.payroll.push_back(std::move(p));
    app.logLocked("Generated", "Payroll", std::move(month), user.fullName);
    return {};
}

// Saves an exit case and, when the case ends, changes the employee's own status as well.
SaveResult saveEmployeeExitLocked(App& app, http::Request& req, const User& user) {
    auto body = readBody<EmployeeExit>(req);
    if (!body) return std::unexpected(body.error());
    EmployeeExit x = std::move(*body);
    if (x.employeeId == 0) return std::unexpected(refuse("Employee is required"));
    if (blank(x.exitType)) x.exitType = "Resignation";
    if (blank(x.lastWorkingDate)) return std::unexpected(refuse("Last working date is required"));
    // The pointer is used again at the end. It stays valid because only the list of exits can grow
    // in between.
    Employee* employee = findByID(app.data.employees, x.employeeId);
    if (!employee) return std::unexpected(refuse("Employee not found"));
    for (auto [field, fallback] : {std::pair{&x.clearanceStatus, "Pending"}, std::pair{&x.fullFinalStatus, "Pending"},
                                   std::pair{&x.status, "Initiated"}, std::pair{&x.conduct, "Satisfactory"},
                                   std::pair{&x.rehireEligibility, "Eligible"}}) {
        if (field->empty()) *field = fallback;
    }

    // The case being edited: by id, or else the employee's open case, so a
    // second "new" case for the same person edits the first.
    EmployeeExit* found = nullptr;
    // With an id, only that case matches, and an unknown id leads to a new case. Without one, any
    // case of the employee that is not "Cancelled" matches, so a closed case is edited too.
    for (EmployeeExit& c : app.data.employeeExits) {
        if (x.id != 0 ? c.id == x.id : (c.employeeId == x.employeeId && c.status != "Cancelled")) {
            found = &c;
            break;
        }
    }

    SaveTime t;
    x.updatedAt = t.iso;
    // Either a closed case or a cleared clearance is enough. This and the exit type are taken now
    // because `x` is moved away before they are used.
    const bool ends = equalFoldASCII(x.status, "Closed") || equalFoldASCII(x.clearanceStatus, "Cleared");
    const std::string exitType = toLowerUnicode(x.exitType);
    if (found) {
        x.id = found->id;
        x.createdAt = found->createdAt;
        x.resignationAttachment = found->resignationAttachment;
        // An edit that leaves a letter number blank keeps the one already given, so an issued
        // letter does not lose its number.
        if (x.experienceLetterNo.empty()) x.experienceLetterNo = found->experienceLetterNo;
        if (x.relievingLetterNo.empty()) x.relievingLetterNo = found->relievingLetterNo;
        *found = std::move(x);
        // Reads the id from `found`, which now holds the case.
        app.logLocked("Updated", "Employee Exit", "Employee #" + std::to_string(found->employeeId), user.fullName);
    } else {
        x.id = app.nextIDLocked("employee-exit");
        auto date = parseISODate(x.lastWorkingDate);
        // The letters carry the year of the last working day, not of the save: case 12 with
        // "2024-12-31", entered in January 2025, gets "EXP/2024/00012". The current year is used
        // only when the date cannot be read.
        int year = date ? date->year : t.year;
        // A new case always gets both numbers from here, replacing any that were sent. They share
        // the case's id and differ only in the prefix.
        x.experienceLetterNo = "EXP/" + std::to_string(year) + "/" + zeroPad(x.id, 5);
        x.relievingLetterNo = "REL/" + std::to_string(year) + "/" + zeroPad(x.id, 5);
        x.createdAt = t.iso;
        std::string details = "Employee #" + std::to_string(x.employeeId);
        app.data.employeeExits.push_back(std::move(x));
        app.logLocked("Created", "Employee Exit", std::move(details), user.fullName);
    }
    // Exit types other than retirement and termination count as a resignation.
    if (ends) {
        // A later save with another status leaves the employee as they are.
        employee->status = exitType == "retirement"    ? "Retired"
                           : exitType == "termination" ? "Terminated"
                                                       : "Resigned";
        employee->updatedAt = t.iso;
        // The employee's change is this user's, for an edit of the employee
        // from a copy shown before it.
        app.recordChanges.changed("employees", employee->id, user);
    }
    return {};
}

// There is a single company record, and it is replaced whole, so a field the request leaves out
// does not keep its earlier value.
SaveResult saveCompanyLocked(App& app, http::Request& req, const User& user) {
    auto body = readBody<Company>(req);
    if (!body) return std::unexpected(body.error());
    Company c = std::move(*body);
    if (blank(c.name) || blank(c.address)) return std::unexpected(refuse("Company name and address are required"));
    // Stored as typed; numbering cleans them when it makes a number.
    if (c.refPrefix.empty()) c.refPrefix = "LTR";
    if (c.dispPrefix.empty()) c.dispPrefix = "DSP";
    // Anything but exactly "Hindi" is stored as English.
    if (c.language != "Hindi") c.language = "English";
    app.data.company = std::move(c);
    app.logLocked("Updated", "Settings", "Company profile updated", user.fullName);
    return {};
}

SaveResult saveAppSettingsLocked(App& app, http::Request& req, const User& user) {
    // The role is tested before the body is read, in addition to the rights check in `handleSave`.
    if (user.role != "Super Admin" && user.role != "Admin")
        return std::unexpected(refuse("Admin access required to change feature controls"));
    // The body is the whole record: what it leaves out is off, blank or zero.
    auto body = readBody<AppSettings>(req);
    if (!body) return std::unexpected(body.error());
    AppSettings s = std::move(*body);
    // Must come before the size test: every ordered comparison with NaN is false, so NaN would
    // pass the limit below.
    if (!allFinite({s.printMarginMM})) return std::unexpected(refuse("Print margin must be a valid number"));
    // Past this no page keeps room to print on.
    if (s.printMarginMM > kLargestPrintMarginMM)
        return std::unexpected(refuse("Print margin must be at most " + std::to_string(int(kLargestPrintMarginMM)) + " mm"));
    // Set whatever the request sends.
    s.configured = true;
    // Kept in a variable because the list below holds pointers to its fields.
    const AppSettings d = defaultAppSettings();
    for (auto [field, fallback] : {std::pair{&s.salarySlipTitle, &d.salarySlipTitle},
                                   std::pair{&s.salarySlipFooter, &d.salarySlipFooter},
                                   std::pair{&s.experienceLetterTitle, &d.experienceLetterTitle},
                                   std::pair{&s.relievingLetterTitle, &d.relievingLetterTitle},
                                   std::pair{&s.exitLetterSignatory, &d.exitLetterSignatory},
                                   std::pair{&s.exitLetterDesignation, &d.exitLetterDesignation}}) {
        if (blank(*field)) *field = *fallback;
    }
    if (s.printPageSize.empty()) s.printPageSize = "A4";
    if (s.printOrientation != "landscape") s.printOrientation = "portrait";
    // Zero and negative margins become 12 rather than being refused, so a request without a margin
    // gets the default.
    if (s.printMarginMM <= 0) s.printMarginMM = 12;
    app.data.settings = std::move(s);
    app.logLocked("Updated", "Settings", "Module and salary controls updated", user.fullName);
    return {};
}

// Creates or edits an account. The checks end before the first change to the store, and the plain
// password goes no further than the hash function.
SaveResult saveUserLocked(App& app, http::Request& req, const User& user) {
    if (user.role != "Super Admin") return std::unexpected(refuse("Only Super Admin can manage users"));
    auto body = readBody<UserSaveRequest>(req);
    if (!body) return std::unexpected(body.error());
    UserSaveRequest u = std::move(*body);
    // Stored as sign-in compares it, or " ramesh" could never sign in.
    const std::string username = lowerUserName(u.username);
    // The length is that of the trimmed name, in bytes: "raj" is refused and "ravi" passes.
    if (u.fullName.empty() || username.size() <= 3)
        return std::unexpected(refuse("Name and username are required"));

    User* existing = findByID(app.data.users, u.id);
    // Empty means the stored hash stays as it is.
    std::optional<std::string> hash;
    if (!existing || !u.password.empty()) {
        if (auto bad = validatePassword(u.password); !bad) return std::unexpected(refuse(bad.error().message));
    }
    const std::string folded = foldUserName(username);
    // The record being edited is left out by address. For a new account `existing` is null, so
    // every user is compared.
    for (const User& other : app.data.users) {
        if (&other != existing && foldUserName(other.username) == folded)
            return std::unexpected(SaveError{409, "This username already exists. Choose a different username."});
    }
    // Done after the name check, so a request refused for a taken name does not pay for hashing,
    // which is slow by design in password schemes.
    if (!existing || !u.password.empty()) {
        auto h = hashPassword(u.password);
        if (!h) return std::unexpected(SaveError{500, "Could not secure password"});
        hash = std::move(*h);
    }

    // Looks at the stored account before it is changed. Without this, one edit could leave nobody
    // able to manage users.
    if (existing && isLastActiveSuperAdmin(app.data, existing->id) && (u.role != "Super Admin" || !u.active))
        return std::unexpected(refuse("The last active Super Admin cannot be set inactive or given another role. "
                                      "Make another user an active Super Admin first."));

    if (existing) {
        // A new password or an inactive account ends the user's sessions
        // elsewhere; the one making the change stays signed in.
        if (hash || !u.active) app.endSessionsOf(existing->id, sessionToken(req));
        existing->fullName = u.fullName;
        existing->username = username;
        existing->role = u.role;
        existing->active = u.active;
        if (hash) existing->passwordHash = std::move(*hash);
        app.logLocked("Updated", "Users", u.username, user.fullName);
    } else {
        User n;
        n.id = app.nextIDLocked("user");
        n.fullName = u.fullName;
        n.username = username;
        // Always set here, since a missing `existing` makes the hashing step above run.
        n.passwordHash = std::move(*hash);
        n.role = u.role;
        n.active = u.active;
        n.createdAt = nowISO();
        app.data.users.push_back(std::move(n));
        app.logLocked("Created", "Users", u.username, user.fullName);
    }
    return {};
}

}  // namespace qmk
