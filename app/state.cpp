#include "app/state.h"

#include <atomic>
#include <cstdint>
#include <iterator>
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

// The lists of the main store a view may leave out, by kind.
constexpr std::string_view kViewLists[] = {"attendance", "certificates", "dispatches", "documents",
                                           "employee-exits", "employees", "payroll", "work-locations"};
constexpr int kViewListCount = static_cast<int>(std::size(kViewLists));

// The lists a role's pages show; the others go out as null.
struct StateView {
    PartyView parties = PartyView::None;
    // As records/access.h tells them.
    bool staffNamesOnly = false;
    bool payrollCountsOnly = false;
    // What the Users & Roles page shows: the user list, and the activity
    // entries of no list (setup, sign-ins, users, settings).
    bool system = false;
    std::uint32_t lists = 0;  // bit i: kViewLists[i] shown

    bool shows(std::string_view kind) const {
        if (kind == "parties") return parties != PartyView::None;
        for (int i = 0; i < kViewListCount; ++i)
            if (kViewLists[i] == kind) return ((lists >> i) & 1) != 0;
        return false;
    }
    bool showsActivity(const Activity& a) const {
        const std::string_view kind = activityKind(a.module);
        return kind.empty() ? system : shows(kind);
    }

    // Tells the views apart: the party view and the system bit above one
    // bit per list.
    std::int64_t key() const {
        const std::int64_t flags = ((static_cast<std::int64_t>(parties) * 2 + system) * 2 + staffNamesOnly) * 2 +
                                   payrollCountsOnly;
        return (flags << kViewListCount) | lists;
    }
    static StateView fromKey(std::int64_t key) {
        StateView v;
        v.lists = static_cast<std::uint32_t>(key & ((std::int64_t{1} << kViewListCount) - 1));
        key >>= kViewListCount;
        v.payrollCountsOnly = (key & 1) != 0;
        key >>= 1;
        v.staffNamesOnly = (key & 1) != 0;
        key >>= 1;
        v.system = (key & 1) != 0;
        v.parties = static_cast<PartyView>(key >> 1);
        return v;
    }
};

StateView stateViewFor(const User& user) {
    StateView v;
    if (mayReadRecords(user, "parties"))
        v.parties = seesFullAccountNumbers(user) ? PartyView::Full : PartyView::Masked;
    v.system = canOpenPage(user, "users");
    for (int i = 0; i < kViewListCount; ++i)
        if (mayReadRecords(user, kViewLists[i])) v.lists |= std::uint32_t{1} << i;
    v.staffNamesOnly = seesStaffNamesOnly(user);
    v.payrollCountsOnly = seesPayrollCountsOnly(user);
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
    // so a state read copies only the certificates, the user list and the
    // activity entries.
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
    // An entry names what changed (a file's name, a party, a month's pay),
    // so it goes only where its list does.
    json::List<Activity> activity;
    activity.isNull = s.activity.isNull;
    for (const Activity& a : s.activity)
        if (view.showsActivity(a)) activity.items.push_back(a);
    e.key("activity");
    json::encodeValue(e, activity);
    list("attendance", view.shows("attendance"), s.attendance);
    e.key("certificates");
    if (view.shows("certificates")) json::encodeValue(e, withCertStatus(s.certificates));
    else e.null();
    e.key("company");
    json::encodeValue(e, s.company);
    // Where this computer's user keeps everything: for the pages that
    // manage the system, not for every role.
    e.key("dataDir");
    if (view.system) json::encodeValue(e, app.dataDir);
    else e.null();
    list("dispatches", view.shows("dispatches"), s.dispatches);
    list("documents", view.shows("documents"), s.documents);
    list("employeeExits", view.shows("employee-exits"), s.employeeExits);
    e.key("employees");
    if (!view.shows("employees")) e.null();
    else if (view.staffNamesOnly) json::encodeValue(e, staffNames(s.employees));
    else json::encodeValue(e, s.employees);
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
    list("payroll", view.shows("payroll") && !view.payrollCountsOnly, s.payroll);
    if (view.payrollCountsOnly) {
        e.key("payrollByUnit");
        json::encodeValue(e, unitPayroll(s.employees, s.payroll));
    }
    e.key("settings");
    json::encodeValue(e, s.settings);
    json::List<PublicUser> users;
    users.isNull = s.users.isNull || !view.system;
    if (view.system) {
        users.items.reserve(s.users.size());
        for (const User& u : s.users) users.items.push_back(publicUser(u));
    }
    e.key("users");
    json::encodeValue(e, users);
    e.key("version");
    json::encodeValue(e, std::string(kStoreVersion));
    list("workLocations", view.shows("work-locations"), s.workLocations);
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
        [] { return localDayNumber(now()); });
    if (!shared) return http::writeError(res, 500, shared.error().message);
    auto keep = std::make_shared<std::pair<DerivedTexts::Shared, std::shared_ptr<std::string>>>(*shared, me);
    answerDerived(req, res, app.derived, *shared, view.key(), {*me}, keep);
}

}  // namespace qmk
