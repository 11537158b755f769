#include "app/state.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>

#include "core/access.h"

namespace qmk {

PublicUser publicUser(const User& user) {
    return PublicUser{user.id, user.fullName, user.username, user.role, user.active, user.lastLogin};
}

Result<std::string> encodeStateLocked(const App& app, const User& me) {
    const Store& s = app.data;
    // Written member by member straight from the store, keys in sorted order,
    // so a state read copies only the certificates and the user list.
    // Sized from the last reply, so the text is not regrown (and copied)
    // a dozen times on the way to tens of megabytes.
    static std::atomic<std::size_t> lastSize{0};
    std::string buffer = http::replyBuffers().take();
    buffer.reserve(lastSize.load(std::memory_order_relaxed) * 9 / 8 + 4096);
    json::Encoder e(false, std::move(buffer));
    e.beginObject();
    e.key("activity");
    json::encodeValue(e, s.activity);
    e.key("attendance");
    json::encodeValue(e, s.attendance);
    e.key("certificates");
    json::encodeValue(e, withCertStatus(s.certificates));
    e.key("company");
    json::encodeValue(e, s.company);
    e.key("dataDir");
    json::encodeValue(e, app.dataDir);
    e.key("dispatches");
    json::encodeValue(e, s.dispatches);
    e.key("documents");
    json::encodeValue(e, s.documents);
    e.key("employeeExits");
    json::encodeValue(e, s.employeeExits);
    e.key("employees");
    json::encodeValue(e, s.employees);
    e.key("me");
    json::encodeValue(e, publicUser(me));
    e.key("parties");
    json::encodeValue(e, s.parties);
    e.key("partySources");
    json::encodeValue(e, s.partySources);
    e.key("payroll");
    json::encodeValue(e, s.payroll);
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
    lastSize.store(e.out().size(), std::memory_order_relaxed);
    return std::move(e.out());
}

void handleState(App& app, http::Request& req, http::Response& res, const User& user) {
    if (req.method() != "GET") return http::writeError(res, 405, "Method not allowed");
    Result<std::string> body;
    {
        std::shared_lock lock(app.mu);
        body = encodeStateLocked(app, user);
    }
    http::writeEncodedPooled(res, 200, std::move(body));
}

}  // namespace qmk
