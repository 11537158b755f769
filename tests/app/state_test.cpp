// GET /api/state as it is served from one shared text per change of the
// store: each reader's own user, changes seen at once, statuses that follow
// the clock, and saves and reads at the same time.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <thread>

#include "core/clock.h"
#include "app/stores.h"
#include "records/store.h"
#include "tests/support/local_zone.h"
#include "tests/support/test_server.h"

namespace qmk {
namespace {

using namespace std::chrono;
using testing::TestServer;
using Json = json::Value;

class StateAPI : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok()) << server.startError();
        App& app = server.app();
        std::unique_lock lock(app.mu);
        app.data.initialized = true;
        app.data.settings = defaultAppSettings();
        for (const char* role : {"Admin", "HR"}) signIn(app, role, role);
        ASSERT_TRUE(app.saveLocked());
    }
    // Under the write lock: a user of `role` signed in under `token`.
    static void signIn(App& app, const std::string& role, const std::string& token) {
        std::unique_lock sessions(app.sessionMu);
        User u;
        u.id = app.nextIDLocked("user");
        u.fullName = role + " person";
        u.username = "user" + std::to_string(u.id);
        u.role = role;
        u.active = true;
        app.data.users.push_back(u);
        app.sessions[token] = Session{u.id, Clock::now() + hours(24 * 365 * 20)};
    }
    void TearDown() override { setClockForTest(std::nullopt); }

    // `partial`'s members put in place of `base`'s, as the page does.
    static Json merged(Json base, const Json& partial) {
        for (const auto& [key, value] : partial.items()) base[key] = value;
        return base;
    }

    testing::Reply read(const std::string& path, const std::string& token, const std::string& tag) {
        testing::Headers h;
        if (!tag.empty()) h.emplace("If-None-Match", tag);
        return server.request("GET", path, "", token, "application/json", h);
    }

    // GST unit 1, which audit bills and purchase invoices name.
    void addGSTUnit() {
        ASSERT_EQ(server.post("/api/audit/save/gst-units",
                              R"({"code":"MH01","legalName":"Sharma Traders","gstin":"27AAACS1234K1Z5","active":true})",
                              "Admin")
                      .status,
                  200);
    }

    Json state(const std::string& token) {
        testing::Reply r = server.get("/api/state", token);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json();
    }

    TestServer server;
};

TEST_F(StateAPI, MeIsEachReadersOwnAndChangesShowAtOnce) {
    Json admin = state("Admin"), hr = state("HR");
    EXPECT_EQ(admin["me"]["role"], "Admin");
    EXPECT_EQ(hr["me"]["role"], "HR");
    // Apart from `me`, they differ only by what HR's pages do not show.
    for (Json* view : {&admin, &hr}) view->erase("me");
    EXPECT_TRUE(hr["users"].is_null());
    EXPECT_TRUE(hr["dataDir"].is_null());
    EXPECT_FALSE(admin["dataDir"].is_null());
    for (const char* systemOnly : {"users", "dataDir"}) {
        admin.erase(systemOnly);
        hr.erase(systemOnly);
    }
    EXPECT_EQ(admin, hr);
    EXPECT_TRUE(server.get("/api/state", "HR").body.ends_with("}\n"));

    ASSERT_EQ(server.post("/api/save/employees", R"({"name":"Asha"})", "Admin").status, 200);
    Json after = state("HR");
    ASSERT_EQ(after["employees"].size(), 1u);
    EXPECT_EQ(after["employees"][0]["name"], "Asha");
    EXPECT_EQ(after["me"]["role"], "HR");
}

// A state reply is the last published text: it comes while a writer holds
// the store (an import applying its rows, say) and shows every change
// answered as saved before.
TEST_F(StateAPI, EveryStateAnswersWhileAWriterHoldsItsStore) {
    ASSERT_EQ(server.post("/api/save/employees", R"({"name":"Asha"})", "Admin").status, 200);
    Stores& stores = server.stores();
    struct Case {
        const char* path;
        std::shared_mutex& mu;
        const char* shows;
    } cases[] = {
        {"/api/state", server.app().mu, "\"name\":\"Asha\""},
        {"/api/audit/state", stores.audit->mu, "\"gstUnits\""},
        {"/api/vault/state", stores.vault->mu, "\"documents\""},
        {"/api/enterprise/state", stores.enterprise->mu, "\"letters\""},
    };
    for (Case& c : cases) {
        ASSERT_EQ(server.get(c.path, "Admin").status, 200) << c.path;
        std::future<testing::Reply> reply;  // goes after the lock, which a waiting reader needs
        std::unique_lock writer(c.mu);
        reply = std::async(std::launch::async, [&] { return server.get(c.path, "Admin"); });
        // Far above any unloaded reply; a reader waiting for the writer
        // would wait until the lock goes.
        ASSERT_EQ(reply.wait_for(minutes(1)), std::future_status::ready) << c.path << " waited for the writer";
        testing::Reply r = reply.get();
        EXPECT_EQ(r.status, 200) << c.path;
        EXPECT_NE(r.body.find(c.shows), std::string::npos) << c.path;
    }
}

TEST_F(StateAPI, CertificateStatusTurnsAtTheLocalMidnight) {
    testing::LocalZone india("Asia/Kolkata");
    {
        App& app = server.app();
        std::unique_lock lock(app.mu);
        Certificate c;
        c.id = app.nextIDLocked("certificate");
        c.expiryDate = "2025-07-20";
        c.status = "Active";
        app.data.certificates.push_back(c);
        ASSERT_TRUE(app.saveLocked());
    }
    auto status = [&](Clock::time_point at) {
        setClockForTest(at);
        return std::string(state("Admin")["certificates"][0]["status"]);
    };
    // Thirty calendar days before the expiry it expires soon, from the
    // office's midnight on, with no change to the store in between; the UTC
    // midnight, 05:30 in India, changes nothing.
    const auto turn = sys_days(year{2025} / June / 20) - hours(5) - minutes(30);
    EXPECT_EQ(status(turn - seconds(1)), "Active");
    EXPECT_EQ(status(turn), "Expiring Soon");
    EXPECT_EQ(status(turn + hours(5) + minutes(30)), "Expiring Soon");
}

TEST_F(StateAPI, ConcurrentSavesAndReadsLoseNothingAndSeeWholeChanges) {
    constexpr int kWriters = 4, kSaves = 12, kReaders = 2;
    std::atomic<bool> done{false};
    std::atomic<int> failed{0}, half{0}, reads{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < kSaves; ++i) {
                std::string body = R"({"name":"Worker )" + std::to_string(w) + "-" + std::to_string(i) + R"("})";
                if (server.post("/api/save/employees", body, "Admin").status != 200) ++failed;
            }
        });
    for (int r = 0; r < kReaders; ++r)
        threads.emplace_back([&] {
            while (!done) {
                Json s = state("HR");
                // Each save adds an employee and its activity entry together.
                if (s["employees"].size() != s["activity"].size()) ++half;
                ++reads;
            }
        });
    for (int w = 0; w < kWriters; ++w) threads[w].join();
    done = true;
    for (std::size_t t = kWriters; t < threads.size(); ++t) threads[t].join();

    EXPECT_EQ(failed, 0);
    EXPECT_EQ(half, 0);
    EXPECT_GT(reads, 0);
    // Every answered save is in the file, each once, with its own id.
    Json stored = server.store();
    ASSERT_EQ(stored["employees"].size(), static_cast<std::size_t>(kWriters * kSaves));
    std::set<std::int64_t> ids;
    std::set<std::string> names;
    for (const Json& e : stored["employees"]) {
        ids.insert(e["id"].get<std::int64_t>());
        names.insert(e["name"].get<std::string>());
    }
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kWriters * kSaves));
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kWriters * kSaves));
    EXPECT_EQ(stored["activity"].size(), static_cast<std::size_t>(kWriters * kSaves));
}

// Each state reply carries a validator: read again unchanged it is a 304
// with no body; a change, another role, another user or another day gets
// the whole reply.
TEST_F(StateAPI, ValidatorAnswersUnchangedStatesWithoutABody) {
    {
        App& app = server.app();
        std::unique_lock lock(app.mu);
        signIn(app, "Admin", "Admin2");
        ASSERT_TRUE(app.saveLocked());
    }
    auto change = [&](StoreFileBase& store) {
        std::unique_lock lock(store.mu);
        ASSERT_TRUE(store.saveLocked());
    };
    StoreFileBase* stores[] = {&server.app(), server.stores().audit.get(), server.stores().vault.get(),
                               server.stores().enterprise.get()};
    const char* paths[] = {"/api/state", "/api/audit/state", "/api/vault/state", "/api/enterprise/state"};
    for (std::size_t i = 0; i < std::size(paths); ++i) {
        const std::string path = paths[i];
        testing::Reply first = read(path, "Admin", "");
        ASSERT_EQ(first.status, 200) << path;
        const std::string tag = first.header("ETag");
        ASSERT_FALSE(tag.empty()) << path;

        testing::Reply again = read(path, "Admin", tag);
        EXPECT_EQ(again.status, 304) << path;
        EXPECT_EQ(again.body, "") << path;
        EXPECT_EQ(again.header("ETag"), tag) << path;
        EXPECT_EQ(read(path, "Admin", "\"other\", W/" + tag).status, 304) << path;
        EXPECT_EQ(read(path, "Admin", "\"other\"").status, 200) << path;

        change(*stores[i]);
        testing::Reply changed = read(path, "Admin", tag);
        EXPECT_EQ(changed.status, 200) << path;
        EXPECT_NE(changed.header("ETag"), tag) << path;
        // The same records, a new revision: only the reader's own members
        // come again.
        EXPECT_EQ(changed.header("X-State-Base"), tag) << path;
        EXPECT_EQ(merged(first.json(), changed.json()), first.json()) << path;
        EXPECT_EQ(read(path, "Admin", "").body, first.body) << path;
    }

    // The main state holds the reader's own user and the role's view.
    const std::string tag = read("/api/state", "Admin", "").header("ETag");
    EXPECT_EQ(read("/api/state", "Admin", tag).status, 304);
    testing::Reply other = read("/api/state", "Admin2", tag);
    EXPECT_EQ(other.status, 200);
    EXPECT_EQ(other.json()["me"]["id"], 3);
    EXPECT_EQ(read("/api/state", "HR", tag).status, 200);
    // Certificate statuses follow the day.
    setClockForTest(Clock::now() + hours(24));
    EXPECT_EQ(read("/api/state", "Admin", tag).status, 200);
}

// Read again after a save with the validator of the reply it holds, a
// reader gets only the members whose text changed (and its own); put in
// place of the old ones they make the whole reply, for each state and role.
TEST_F(StateAPI, AReadAfterASaveGetsOnlyTheChangedMembers) {
    {
        App& app = server.app();
        std::unique_lock lock(app.mu);
        signIn(app, "Accounts", "Accounts");
        ASSERT_TRUE(app.saveLocked());
    }
    addGSTUnit();
    // Each save is made twice: the first before the reads, so the second
    // changes a list that already holds a record.
    struct Case {
        const char* state;
        const char* save;
        const char* body;  // with %d for the save's number
        const char* list;  // what the save changes
        std::vector<std::string> readers;
        std::set<std::string> own;  // the reader's own members, always sent
    } cases[] = {
        {"/api/state", "/api/save/employees", R"({"name":"Asha %d"})", "employees", {"Admin", "HR"}, {"me"}},
        {"/api/audit/state", "/api/audit/save/purchase-bills",
         R"({"gstUnitId":1,"bookMonth":"2025-05","invoiceNo":"INV/%d","vendorGSTIN":"27AAACB0001A1Z1","totalValue":1180})",
         "purchaseBills", {"Admin", "Accounts"}, {"gstEntryDrafts"}},
        {"/api/vault/state", "/api/vault/save/document", R"({"category":"Other Documents","title":"Deed %d"})",
         "documents", {"Admin", "Accounts"}, {}},
        {"/api/enterprise/state", "/api/enterprise/save/purchase", R"({"gstUnitId":1,"invoiceNumber":"KS-%d"})",
         "purchaseInvoices", {"Admin", "Accounts"}, {}},
    };
    auto body = [](const char* format, int n) {
        std::string b = format;
        b.replace(b.find("%d"), 2, std::to_string(n));
        return b;
    };
    for (const Case& c : cases) {
        ASSERT_EQ(server.post(c.save, body(c.body, 1), "Admin").status, 200) << c.save;
        std::map<std::string, testing::Reply> held;
        for (const std::string& reader : c.readers) {
            held[reader] = read(c.state, reader, "");
            ASSERT_EQ(held[reader].status, 200) << c.state << " " << reader;
        }
        ASSERT_EQ(server.post(c.save, body(c.body, 2), "Admin").status, 200) << c.save;
        for (const std::string& reader : c.readers) {
            const std::string where = std::string(c.state) + " " + reader;
            const std::string tag = held[reader].header("ETag");
            testing::Reply partial = read(c.state, reader, tag);
            testing::Reply whole = read(c.state, reader, "");
            ASSERT_EQ(partial.status, 200) << where;
            EXPECT_EQ(partial.header("X-State-Base"), tag) << where;
            EXPECT_EQ(partial.header("ETag"), whole.header("ETag")) << where;
            EXPECT_EQ(whole.header("X-State-Base"), "") << where;
            const Json before = held[reader].json(), after = whole.json(), members = partial.json();
            std::set<std::string> changed = c.own, sent;
            for (const auto& [key, value] : after.items())
                if (before.value(key, Json()) != value) changed.insert(key);
            for (const auto& [key, value] : members.items()) sent.insert(key);
            EXPECT_EQ(sent, changed) << where;
            EXPECT_TRUE(sent.contains(c.list)) << where;
            EXPECT_LT(sent.size(), after.size()) << where;
            EXPECT_EQ(merged(before, members), after) << where;
            EXPECT_TRUE(partial.body.ends_with("}\n")) << where;
        }
    }
}

// Only a reply this server published recently for the reader's view is a
// base: any other tag gets the whole state.
TEST_F(StateAPI, AnUnknownOrStaleTagGetsTheWholeState) {
    const std::string path = "/api/state";
    const testing::Reply first = read(path, "Admin", "");
    const std::string tag = first.header("ETag");
    auto whole = [&](const std::string& token, const std::string& asked) {
        testing::Reply r = read(path, token, asked);
        EXPECT_EQ(r.status, 200) << asked;
        EXPECT_EQ(r.header("X-State-Base"), "") << asked;
        EXPECT_EQ(r.body, read(path, token, "").body) << asked;
    };
    ASSERT_EQ(server.post("/api/save/employees", R"({"name":"Asha"})", "Admin").status, 200);
    const std::string afterSave = read(path, "Admin", "").header("ETag");
    std::string other = tag;
    other[1] = other[1] == '0' ? '1' : '0';  // another run's
    for (const std::string& asked : {std::string("\"nope\""), other, tag.substr(0, tag.size() - 1), std::string("*x")})
        whole("Admin", asked);
    // Another view's tag: HR's reply is not Admin's.
    whole("HR", tag);

    // A base stays while it is among the last few published.
    for (std::size_t i = 1; i < DerivedTexts::kRecent; ++i) {
        std::unique_lock lock(server.app().mu);
        ASSERT_TRUE(server.app().saveLocked());
    }
    EXPECT_EQ(read(path, "Admin", tag).header("X-State-Base"), tag);
    {
        std::unique_lock lock(server.app().mu);
        ASSERT_TRUE(server.app().saveLocked());
    }
    whole("Admin", tag);
    EXPECT_EQ(read(path, "Admin", afterSave).header("X-State-Base"), afterSave);
}

// A save of a record the pages list answers with the record as the next
// state holds it, made and then edited, so the page can show it from the
// reply before that state comes.
TEST_F(StateAPI, ASaveAnswersWithTheRecordTheNextStateHolds) {
    addGSTUnit();
    struct Case {
        const char* save;
        const char* body;
        const char* state;
        const char* list;
        const char* edited;  // a field the edit changes
    } cases[] = {
        {"/api/save/employees", R"({"name":"Asha"})", "/api/state", "employees", "designation"},
        {"/api/audit/save/purchase-bills",
         R"({"gstUnitId":1,"bookMonth":"2025-05","invoiceNo":"INV/1","vendorGSTIN":"27AAACB0001A1Z1","totalValue":1180})",
         "/api/audit/state", "purchaseBills", "notes"},
        {"/api/audit/save/manual-bills",
         R"({"gstUnitId":1,"billMonth":"2025-05","invoiceNo":"INV/1","vendorGSTIN":"27AAACB0001A1Z1","totalValue":1180})",
         "/api/audit/state", "manualBills", "notes"},
        {"/api/vault/save/document", R"({"category":"Other Documents","title":"Deed"})", "/api/vault/state", "documents",
         "notes"},
        {"/api/enterprise/save/purchase", R"({"gstUnitId":1,"invoiceNumber":"KS-1"})", "/api/enterprise/state",
         "purchaseInvoices", "notes"},
    };
    for (const Case& c : cases) {
        std::string body = c.body;
        Json first;
        for (int edit = 0; edit < 2; ++edit) {
            testing::Reply r = server.post(c.save, body, "Admin");
            ASSERT_EQ(r.status, 200) << c.save << ": " << r.body;
            Json reply = r.json();
            EXPECT_EQ(reply["ok"], true) << c.save;
            const Json& record = reply["record"];
            ASSERT_TRUE(record.is_object()) << c.save << ": " << r.body;
            EXPECT_EQ(reply["id"], record["id"]) << c.save;
            if (edit) {
                EXPECT_EQ(record["id"], first["id"]) << c.save << ": the edit keeps its id";
                EXPECT_EQ(record[c.edited], "checked") << c.save;
            }
            Json next = server.get(c.state, "Admin").json();
            Json held;
            for (const Json& x : next[c.list])
                if (x["id"] == record["id"]) held = x;
            EXPECT_EQ(record, held) << c.save << (edit ? " (edit)" : " (new)");
            first = record;
            Json again = record;
            again[c.edited] = "checked";
            body = again.dump();
        }
    }
}

// Save All answers with each mark's id in the batch's order and their one
// time stamp: the marks as the next state holds them.
TEST_F(StateAPI, SaveAllAnswersEachMarksIdAndTime) {
    ASSERT_EQ(server.post("/api/save/attendance", R"({"employeeId":2,"date":"2025-05-20","status":"Present"})", "Admin").status,
              200);
    testing::Reply r = server.post("/api/save/attendance/batch",
                                   R"({"marks":[{"employeeId":1,"date":"2025-05-20","status":"Absent"},)"
                                   R"({"employeeId":2,"date":"2025-05-20","status":"Leave"}]})",
                                   "Admin");
    ASSERT_EQ(r.status, 200) << r.body;
    Json reply = r.json();
    ASSERT_EQ(reply["ids"].size(), 2u);
    Json marks = state("Admin")["attendance"];
    ASSERT_EQ(marks.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const Json* held = nullptr;
        for (const Json& m : marks)
            if (m["employeeId"] == static_cast<int>(i + 1)) held = &m;
        ASSERT_NE(held, nullptr);
        EXPECT_EQ((*held)["id"], reply["ids"][i]);
        EXPECT_EQ((*held)["updatedAt"], reply["updatedAt"]);
    }
    EXPECT_EQ(reply["ids"][1], 1) << "the replaced mark keeps its id";
}

}  // namespace
}  // namespace qmk
