#include "app/state.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>

#include "core/access.h"
#include "core/clock.h"
#include "records/access.h"

namespace qmk {

PublicUser publicUser(const User& user) {
    return PublicUser{user.id, user.fullName, user.username, user.role, user.active, user.lastLogin};
}

namespace {

// What a role sees of the parties: the party pages' roles get them, and only
// the roles that keep parties get the full account numbers.
enum class PartyView { None, Masked, Full };

// The lists a role's pages show; the others go out as null.
struct StateView {
    PartyView parties = PartyView::None;
    bool attendance = false, certificates = false, dispatches = false, documents = false, employeeExits = false,
         employees = false, payroll = false;

    // Tells the views apart: the party view above one bit per list.
    std::int64_t key() const {
        std::int64_t k = static_cast<int>(parties);
        for (bool shown : {attendance, certificates, dispatches, documents, employeeExits, employees, payroll})
            k = k * 2 + shown;
        return k;
    }
    static StateView fromKey(std::int64_t key) {
        StateView v;
        for (bool* shown : {&v.payroll, &v.employees, &v.employeeExits, &v.documents, &v.dispatches, &v.certificates,
                            &v.attendance})
            *shown = (key & 1) != 0, key /= 2;
        v.parties = static_cast<PartyView>(key);
        return v;
    }
};

StateView stateViewFor(const User& user) {
    StateView v;
    if (mayReadRecords(user, "parties"))
        v.parties = seesFullAccountNumbers(user) ? PartyView::Full : PartyView::Masked;
    v.attendance = mayReadRecords(user, "attendance");
    v.certificates = mayReadRecords(user, "certificates");
    v.dispatches = mayReadRecords(user, "dispatches");
    v.documents = mayReadRecords(user, "documents");
    v.employeeExits = mayReadRecords(user, "employee-exits");
    v.employees = mayReadRecords(user, "employees");
    v.payroll = mayReadRecords(user, "payroll");
    return v;
}

json::List<Party> maskedParties(const json::List<Party>& parties) {
    json::List<Party> out = parties;
    for (Party& p : out.items)
        for (std::string* number : {&p.accountNumber, &p.importedAccountNumber, &p.manualAccountNumber})
            *number = maskAccountNumber(*number);
    return out;
}

// The reply without `me`, marked where it goes.
Result<DerivedTexts::Texts> encodeSharedStateLocked(const App& app, const StateView& view) {
    const Store& s = app.data;
    // Written member by member straight from the store, keys in sorted order,
    // so a state read copies only the certificates and the user list.
    // Sized from the last reply, so the text is not regrown (and copied)
    // a dozen times on the way to tens of megabytes.
    static std::atomic<std::size_t> lastSize{0};
    json::Encoder e(false);
    e.reserve(lastSize.load(std::memory_order_relaxed) * 9 / 8 + 4096);
    e.keepPieces(app.replyPieces);
    e.shareKept();
    // A list the caller's pages do not show goes out as one that never held
    // a record, as the pages read it.
    auto list = [&e](std::string_view key, bool shown, const auto& value) {
        e.key(key);
        if (shown) json::encodeValue(e, value);
        else e.null();
    };
    e.beginObject();
    e.key("activity");
    json::encodeValue(e, s.activity);
    list("attendance", view.attendance, s.attendance);
    e.key("certificates");
    if (view.certificates) json::encodeValue(e, withCertStatus(s.certificates));
    else e.null();
    e.key("company");
    json::encodeValue(e, s.company);
    e.key("dataDir");
    json::encodeValue(e, app.dataDir);
    list("dispatches", view.dispatches, s.dispatches);
    list("documents", view.documents, s.documents);
    list("employeeExits", view.employeeExits, s.employeeExits);
    list("employees", view.employees, s.employees);
    e.key("me");
    const std::size_t meAt = e.size();
    e.null();  // a stand-in, taken out below
    e.key("parties");
    if (view.parties == PartyView::None) e.null();
    else if (view.parties == PartyView::Masked) json::encodeValue(e, maskedParties(s.parties));
    else json::encodeValue(e, s.parties);
    e.key("partySources");
    if (view.parties == PartyView::None) e.null();
    else json::encodeValue(e, s.partySources);
    list("payroll", view.payroll, s.payroll);
    e.key("settings");
    json::encodeValue(e, s.settings);
    json::List<PublicUser> users;
    users.isNull = s.users.isNull;
    users.items.reserve(s.users.size());
    for (const User& u : s.users) users.items.push_back(publicUser(u));
    e.key("users");
    json::encodeValue(e, users);
    e.key("version");
    json::encodeValue(e, std::string(kStoreVersion));
    e.key("workLocations");
    json::encodeValue(e, s.workLocations);
    e.endObject();
    if (e.failed()) return fail(*e.error());
    auto texts = DerivedTexts::Texts::of(e, {meAt});
    texts.cut(meAt, 4);
    texts.text.push_back('\n');
    lastSize.store(texts.text.size(), std::memory_order_relaxed);
    return texts;
}

}  // namespace

void handleState(App& app, http::Request& req, http::Response& res, const User& user) {
    if (req.method() != "GET") return http::writeError(res, 405, "Method not allowed");
    auto me = std::make_shared<std::string>();
    if (auto encoded = json::encode(publicUser(user))) *me = std::move(*encoded);
    // Certificate statuses are whole-day counts: the reply stands while
    // they do.
    const StateView view = stateViewFor(user);
    auto shared = app.derived.get(
        app.mu, view.key(),
        [&app](std::int64_t key) { return encodeSharedStateLocked(app, StateView::fromKey(key)); },
        [] { return wholeDaySpan(now()); });
    if (!shared) return http::writeError(res, 500, shared.error().message);
    if (http::answeredUnchanged(req, res,
                                http::storeReplyTag((*shared)->generation, view.key(), {*me})))
        return;
    std::vector<std::string_view> pieces = (*shared)->pieces({*me});
    auto keep = std::make_shared<std::pair<DerivedTexts::Shared, std::shared_ptr<std::string>>>(*shared, me);
    http::writeJSONPieces(res, 200, std::move(pieces), keep);
}

}  // namespace qmk
