// Setup, sign-in, state, recovery, test mode and reset mode against the real
// server.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <chrono>
#include <thread>
#include <mutex>

#include "core/access.h"
#include "core/clock.h"
#include "core/password.h"
#include "records/store.h"
#include "tests/support/test_server.h"

namespace qmk {
namespace {

using testing::Reply;
using testing::TestServer;
using Json = json::Value;
using namespace std::chrono;

// Eight characters with upper case, lower case and digits, so it just meets the length rule that
// "Short1" fails. Several tests vary it by a little, such as "Owner124" or a leading space, so a
// change here must keep those variants wrong.
constexpr const char* kPassword = "Owner123";

// Builds the setup request. The default company carries spaces around its name, as does the
// administrator's name, so the tests can see them trimmed. Its phone, code and email are left
// empty on purpose: the recovery test relies on an empty saved value never matching a verification
// that normalises to nothing.
std::string setupBody(const std::string& username = "owner", const std::string& password = kPassword,
                      Json company = nullptr) {
    // A null company stands for "use the default one". A caller that passes its own object
    // replaces the whole company, so fields it leaves out are absent from the request rather than
    // filled in from here.
    if (company.is_null())
        company = Json{{"name", " Acme Tools "}, {"address", "12 Mill Road"}, {"pan", "AAACX1234K"},
                       {"gstin", "27AAACX1234K1Z5"}, {"phone", ""}, {"code", ""}, {"email", ""}};
    return Json{{"company", company}, {"adminName", " Asha Rao "}, {"username", username}, {"password", password}}.dump();
}

// Also serves as a reset request without a recovery code, as the reset tests use it: the two
// bodies share these field names.
std::string login(const std::string& username, const std::string& password) {
    return Json{{"username", username}, {"password", password}}.dump();
}

// Returns the keys in the order the parsed object gives them, so comparing the result with a list
// checks the order and the absence of further keys as well as the presence of the expected ones.
std::vector<std::string> keysOf(const Json& obj) {
    std::vector<std::string> keys;
    for (auto it = obj.begin(); it != obj.end(); ++it) keys.push_back(it.key());
    return keys;
}

// The public view of a user. Comparing a reply's keys with this exact list fails as soon as
// another stored field, such as the password hash, slips into it.
const std::vector<std::string> kUserKeys = {"id", "fullName", "username", "role", "active", "lastLogin"};

// Compares the whole body, including the newline at its end, so an error reply may hold nothing
// but the message. The checks are EXPECTs: a mismatch is reported and the calling test goes on,
// and the body is printed when the status differs.
void expectError(const Reply& r, int status, const std::string& message) {
    EXPECT_EQ(r.status, status) << r.body;
    EXPECT_EQ(r.body, (Json{{"error", message}}.dump() + "\n"));
    EXPECT_EQ(r.header("Content-Type"), "application/json");
}

// Runs `change` on the server's store under its write lock and saves.
template <class F>
void editStore(TestServer& s, F change) {
    // The lock is held until the helper returns, so `change` must not send the server a request
    // that needs the store; that request would wait for this lock while the test waits for its
    // answer.
    std::unique_lock lock(s.app().mu);
    change(s.app().data);
    // ASSERT leaves only the function it stands in, here this helper. After a failed save the test
    // is marked as failed, but its next lines still run.
    ASSERT_TRUE(s.app().saveLocked());
}

// Makes a user directly, past the checks of the routes: any password is hashed, even "x", and the
// id is taken as given. The sign-in and creation times stay unset, and the store's user sequence
// is not advanced.
User makeUser(std::int64_t id, std::string username, std::string role, const std::string& password, bool active = true) {
    User u;
    u.id = id;
    u.fullName = "User " + std::to_string(id);
    u.username = std::move(username);
    u.role = std::move(role);
    u.passwordHash = *hashPassword(password);
    u.active = active;
    return u;
}

// The expiry date is taken as plain text, so a test can store an empty one or one that is not in
// the calendar, such as 2025-02-30.
Certificate certificate(std::int64_t id, std::string expiry, std::string status) {
    Certificate c;
    c.id = id;
    c.name = "Licence " + std::to_string(id);
    c.expiryDate = std::move(expiry);
    c.status = std::move(status);
    return c;
}

milliseconds timed(const std::function<void()>& f) {
    auto start = steady_clock::now();
    f();
    return duration_cast<milliseconds>(steady_clock::now() - start);
}

class Accounts : public ::testing::Test {
protected:
    // The test clock is shared by the whole process, so a time left set would carry over into the
    // next test. Doing this here rather than at the end of each test covers those that an ASSERT
    // ends early.
    void TearDown() override { setClockForTest(std::nullopt); }
};

TEST_F(Accounts, BootInformationBeforeAndAfterSetup) {
    TestServer s;
    ASSERT_TRUE(s.ok()) << s.startError();
    expectError(s.post("/api/bootstrap", "{}"), 405, "Method not allowed");
    Reply before = s.get("/api/bootstrap");
    ASSERT_EQ(before.status, 200);
    // Compares the raw text rather than parsed values, which also fixes the order of the fields.
    // Before setup the language is empty; after it the default "English" is expected, although the
    // setup request names none.
    EXPECT_TRUE(before.body.starts_with(R"({"initialized":false,"version":"3.3.8","appName":"Quillmark",)"
                                        R"("publisher":"Tarnwell","resetMode":false,"language":"","rolePages":{)"))
        << before.body;
    // The role-page table the side bar follows is the one the read routes
    // check: each role is handed exactly the pages it is admitted to.
    const Json table = before.json()["rolePages"];
    EXPECT_EQ(keysOf(table), (std::vector<std::string>{"Accounts", "Admin", "HR", "Management", "Store / Dispatch",
                                                        "Super Admin"}));
    // The last name is no real page. It checks that both sides treat an unknown page alike: only a
    // role listed with "*" is handed it, and canOpenPage must agree.
    const std::string_view pages[] = {"dashboard", "users", "backup", "settings", "documents", "bankaudit", "partymaster",
                                      "employees", "dispatches", "vault", "docmaster", "auditlog", "worklocations",
                                      "nosuchpage"};
    for (const auto& [role, listed] : table.items()) {
        User u;
        u.role = role;
        for (std::string_view page : pages) {
            bool handed = false;
            // A role's list holds either page names or "*", which stands for any page. Both forms
            // must count as handed, or a role with "*" would seem to have no pages while
            // canOpenPage admits it.
            for (const auto& p : listed) handed = handed || p.get<std::string>() == "*" || p.get<std::string>() == page;
            EXPECT_EQ(handed, canOpenPage(u, page)) << role << " / " << page;
        }
    }
    ASSERT_EQ(s.post("/api/setup", setupBody()).status, 200);
    Json after = s.get("/api/bootstrap").json();
    EXPECT_EQ(after["initialized"], true);
    EXPECT_EQ(after["language"], "English");
    EXPECT_FALSE(after.contains("testToken"));
}

TEST_F(Accounts, SetupChecksItsInputInOrder) {
    TestServer s;
    ASSERT_TRUE(s.ok()) << s.startError();
    expectError(s.get("/api/setup"), 405, "Method not allowed");
    // These bodies cover text that is not JSON, an empty body, an unknown field at the top and
    // inside the company, and values of the wrong type. They share one message, so unknown fields
    // are refused rather than ignored.
    for (const std::string& body : {std::string("not json"), std::string(""), std::string(R"({"extra":1})"),
                                    std::string(R"({"company":{"name":"A","colour":"red"}})"),
                                    std::string(R"({"company":"Acme"})"), std::string(R"({"password":12345678})")})
        expectError(s.post("/api/setup", body), 400, "Invalid setup data");

    const std::string required = "Company, address and valid admin details are required";
    // Three spaces count as no name, since the value is trimmed before it is checked. The address
    // is valid here and the name is valid in the next object, so each request fails for one reason
    // only.
    Json noName = Json{{"name", "   "}, {"address", "12 Mill Road"}};
    Json noAddress = Json{{"name", "Acme"}, {"address", ""}};
    expectError(s.post("/api/setup", setupBody("owner", kPassword, noName)), 400, required);
    expectError(s.post("/api/setup", setupBody("owner", kPassword, noAddress)), 400, required);
    expectError(s.post("/api/setup", setupBody("abc")), 400, required);
    // Seven characters as sent, but three once trimmed, so this must fail like "abc". It shows
    // that the length is taken after trimming; "owner" with five is accepted.
    expectError(s.post("/api/setup", setupBody("  abc  ")), 400, required);
    expectError(s.post("/api/setup", Json{{"company", {{"name", "Acme"}, {"address", "x"}}}, {"adminName", " "},
                                          {"username", "owner"}, {"password", kPassword}}
                                         .dump()),
                400, required);
    // The field check comes before the password rule.
    expectError(s.post("/api/setup", setupBody("abc", "short")), 400, required);
    // "Short1" has upper case, lower case and a digit but only six characters, so it meets the
    // length rule alone. "owner1234" below is long enough but has no capital, so it meets the
    // second rule alone.
    expectError(s.post("/api/setup", setupBody("owner", "Short1")), 400, "Password must be at least 8 characters");
    expectError(s.post("/api/setup", setupBody("owner", "owner1234")), 400,
                "Password must contain uppercase, lowercase and number");
    // None of the refused requests may leave a trace: the store is still not set up, and its empty
    // user list reads as null rather than as an empty array.
    EXPECT_EQ(s.store()["initialized"], false);
    EXPECT_TRUE(s.store()["users"].is_null());
}

TEST_F(Accounts, SetupWritesCompanyAndTheFirstSuperAdmin) {
    TestServer s;
    ASSERT_TRUE(s.ok()) << s.startError();
    // The name is sent with spaces and a capital and must be stored as "owner", trimmed and in
    // lower case. The administrator's full name is trimmed too but keeps its capitals.
    Reply r = s.post("/api/setup", setupBody(" Owner "));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, "{\"ok\":true}\n");

    Json store = s.store();
    EXPECT_EQ(store["initialized"], true);
    EXPECT_EQ(store["company"]["name"], "Acme Tools");
    // The request names no prefixes and no language, so these three values are the defaults. The
    // second server below sends its own and must get them back.
    EXPECT_EQ(store["company"]["refPrefix"], "LTR");
    EXPECT_EQ(store["company"]["dispPrefix"], "DSP");
    EXPECT_EQ(store["company"]["language"], "English");
    EXPECT_EQ(store["settings"]["configured"], true);
    EXPECT_EQ(store["settings"]["salarySlipTitle"], "SALARY SLIP");
    ASSERT_EQ(store["users"].size(), 1u);
    Json admin = store["users"][0];
    EXPECT_EQ(admin["id"], 1);
    EXPECT_EQ(admin["fullName"], "Asha Rao");
    EXPECT_EQ(admin["username"], "owner");
    EXPECT_EQ(admin["role"], "Super Admin");
    EXPECT_EQ(admin["active"], true);
    EXPECT_FALSE(admin["createdAt"].get<std::string>().empty());
    // The field is left out until the user first signs in, rather than written as an empty text.
    EXPECT_FALSE(admin.contains("lastLogin"));
    std::string hash = admin["passwordHash"];
    // The length adds up as 14 characters for "pbkdf2$600000$", 32 hex digits of salt, one "$" and
    // 64 hex digits for a 32-byte key: 14 + 32 + 1 + 64 = 111. A change to the round count's
    // digits, the salt or the key size changes this number.
    EXPECT_EQ(hash.size(), 111u);
    EXPECT_TRUE(hash.starts_with("pbkdf2$600000$"));
    EXPECT_TRUE(verifyPassword(hash, kPassword));
    EXPECT_EQ(store["seq"]["user"], 1);
    ASSERT_GE(store["activity"].size(), 1u);
    // New entries go to the front of the activity list, so index 0 is the latest one. The tests
    // below rely on this whenever they look at the entry an action has just written.
    EXPECT_EQ(store["activity"][0]["action"], "Created");
    EXPECT_EQ(store["activity"][0]["module"], "Setup");
    EXPECT_EQ(store["activity"][0]["details"], "Initial company and Super Admin configured");
    EXPECT_EQ(store["activity"][0]["user"], "Asha Rao");

    // Given prefixes and language are kept as sent.
    TestServer t;
    ASSERT_TRUE(t.ok()) << t.startError();
    Json company = {{"name", "Beta"}, {"address", "Road"}, {"refPrefix", "BT"}, {"dispPrefix", "BD"}, {"language", " Hindi"}};
    ASSERT_EQ(t.post("/api/setup", setupBody("owner", kPassword, company)).status, 200);
    EXPECT_EQ(t.store()["company"]["refPrefix"], "BT");
    // The leading space is part of the check: unlike the company name, the language is not
    // trimmed.
    EXPECT_EQ(t.store()["company"]["language"], " Hindi");

    // Once set up: bad input is still a 400, good input a 409.
    expectError(s.post("/api/setup", setupBody("other", "weakpass")), 400,
                "Password must contain uppercase, lowercase and number");
    expectError(s.post("/api/setup", setupBody("abc")), 400, "Company, address and valid admin details are required");
    expectError(s.post("/api/setup", setupBody("other")), 409, "Software is already configured");
    EXPECT_EQ(s.store()["users"].size(), 1u);
}

TEST_F(Accounts, SignInAndItsFailures) {
    TestServer s;
    ASSERT_TRUE(s.ok()) << s.startError();
    ASSERT_EQ(s.post("/api/setup", setupBody()).status, 200);
    // This user's password is right in the attempt below, so the refusal can come only from the
    // account being inactive, and the reply must not tell the two cases apart.
    editStore(s, [](Store& st) { st.users.push_back(makeUser(2, "idle", "Admin", "Idle1234", false)); });

    expectError(s.get("/api/login"), 405, "Method not allowed");
    for (const char* body : {"", "[]", "{\"username\":\"owner\"", R"({"username":"owner","password":"x","remember":true})",
                             R"({"username":7,"password":"x"})"})
        expectError(s.post("/api/login", body), 400, "Invalid login");

    // Unknown name, wrong password, inactive user: one reply, after the wait.
    for (const auto& [name, password] : std::vector<std::pair<std::string, std::string>>{
             {"nobody", kPassword}, {"owner", "Owner124"}, {"owner", " Owner123"}, {"idle", "Idle1234"}, {"", ""}}) {
        Reply r;
        // The attempt with " Owner123" shows that passwords are not trimmed, though user names
        // are. Take care when adding cases: "owner" fails twice here, and a third failure in a row
        // would make the good sign-in further down answer 429 instead of 200.
        auto took = timed([&] { r = s.post("/api/login", login(name, password)); });
        expectError(r, 401, "Invalid username or password");
        EXPECT_GE(took, milliseconds(350)) << name;
    }

    // From here the clock stands still at 10:00, so nowISO() gives the same text in the server and
    // in the checks below, and the end of the session can be worked out to the second.
    setClockForTest(sys_days(year{2025} / March / 1) + hours(10));
    Reply ok = s.post("/api/login", login("  OWNER ", kPassword));
    ASSERT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(ok.body.find("passwordHash"), std::string::npos);
    EXPECT_EQ(ok.body.find("pbkdf2"), std::string::npos);
    Json reply = ok.json();
    EXPECT_EQ(keysOf(reply), (std::vector<std::string>{"token", "user"}));
    EXPECT_EQ(keysOf(reply["user"]), kUserKeys);
    std::string token = reply["token"];
    EXPECT_EQ(token.size(), 43u);
    EXPECT_EQ(reply["user"]["id"], 1);
    EXPECT_EQ(reply["user"]["role"], "Super Admin");
    EXPECT_EQ(reply["user"]["lastLogin"], nowISO());

    Json store = s.store();
    EXPECT_EQ(store["users"][0]["lastLogin"], nowISO());
    EXPECT_EQ(store["activity"][0]["action"], "Login");
    EXPECT_EQ(store["activity"][0]["module"], "Security");
    EXPECT_EQ(store["activity"][0]["details"], "User signed in");
    EXPECT_EQ(store["activity"][0]["user"], "Asha Rao");

    // The session lasts twelve hours to the second.
    setClockForTest(sys_days(year{2025} / March / 1) + hours(22));
    EXPECT_EQ(s.get("/api/state", token).status, 200);
    setClockForTest(sys_days(year{2025} / March / 1) + hours(22) + seconds(1));
    expectError(s.get("/api/state", token), 401, "Session expired");
}

// A start makes the pieces of the main store's file while it waits for the
// first sign-in, writing nothing; a failed sign-in writes nothing either,
// and the first sign-in's save, made from those pieces, writes what a fresh
// encode of the store would.
TEST_F(Accounts, TheFirstSignInSavesFromPiecesKeptAtTheStart) {
    // Declared before the servers so that the folder outlives them both. The first server sits in
    // its own block, which ends it before the second one opens the same data.
    testing::TempDir dir;
    {
        // The three arguments are extra command-line options, environment settings and the data
        // folder. Without a folder of its own, a second server could not take over what the first
        // one saved.
        TestServer s({}, {}, dir.path());
        ASSERT_TRUE(s.ok()) << s.startError();
        ASSERT_EQ(s.post("/api/setup", setupBody()).status, 200);
        editStore(s, [](Store& st) {
            // Four hundred employees give the file enough content for its kept pieces to be worth
            // measuring against the size of the file.
            for (std::int64_t i = 1; i <= 400; ++i) {
                Employee e;
                e.id = i;
                e.code = "EMP" + std::to_string(i);
                e.name = "Employee " + std::to_string(i);
                st.employees.push_back(e);
            }
        });
    }
    const std::string path = dir.path() + "/quillmark_data.json";
    const std::string before = testing::readFile(path);
    // The time of writing is kept besides the content, since a file written again with the same
    // bytes would pass a comparison of the content alone.
    const auto written = std::filesystem::last_write_time(path);

    TestServer s({}, {}, dir.path());
    ASSERT_TRUE(s.ok()) << s.startError();
    // Waits for the pieces, with a ceiling far above what they take.
    const auto until = steady_clock::now() + minutes(1);
    // The pieces are made in the background, so the test has to poll. Half the file's size is
    // taken as the sign that they are there; the exact amount kept is not part of the check.
    while (s.app().keptFileBytes() < before.size() / 2 && steady_clock::now() < until)
        std::this_thread::sleep_for(milliseconds(20));
    // The loop also ends when its minute is up, so this line decides whether the pieces really
    // came.
    EXPECT_GE(s.app().keptFileBytes(), before.size() / 2);
    expectError(s.post("/api/login", login("owner", "Wrong123")), 401, "Invalid username or password");
    EXPECT_EQ(testing::readFile(path), before);
    EXPECT_EQ(std::filesystem::last_write_time(path), written);

    ASSERT_EQ(s.post("/api/login", login("owner", kPassword)).status, 200);
    // The comparison reads the live store, so it must hold the lock for reading. The lock is
    // declared after the server and is therefore released before the server is taken down.
    std::shared_lock lock(s.app().mu);
    EXPECT_EQ(testing::readFile(path), *json::encodeIndented(s.app().data));
    // Without these two checks the comparison above could also pass if the sign-in had changed
    // nothing, as the old file would then equal the old store.
    EXPECT_FALSE(s.app().data.users[0].lastLogin.empty());
    EXPECT_EQ(s.app().data.activity[0].action, "Login");
}

// The password check and the wait after a failure hold no store lock, so
// wrong passwords keep no one else waiting.
TEST_F(Accounts, FailedChecksWaitWithoutTheStoreLock) {
    TestServer s;
    ASSERT_TRUE(s.ok()) << s.startError();
    ASSERT_EQ(s.post("/api/setup", setupBody()).status, 200);
    // One failing request with the status it must get and the least time the server holds back its
    // answer. The look at the lock is timed from that figure: after 175 ms for the sign-in and 250
    // ms for the recovery.
    struct Case {
        const char* path;
        std::string body;
        int status;
        milliseconds wait;
    } cases[] = {
        {"/api/login", login("owner", "Wrong123"), 401, milliseconds(350)},
        {"/api/recovery/create-user",
         Json{{"companyName", "Acme Tools"}, {"verification", "nothing"}, {"fullName", "New One"},
              {"username", "newone"}, {"password", "Newone123"}}.dump(),
         403, milliseconds(500)},
    };
    for (const auto& c : cases) {
        // One look in the middle of the wait; a busy machine may let that
        // look come only after the wait has ended, and then it shows nothing,
        // so the case is tried again rather than judged on it.
        for (int attempt = 1;; ++attempt) {
            // The flag is atomic because the sending thread sets it while this one reads it. The
            // reply itself is not protected, so it may be read only after the join.
            std::atomic<bool> answered{false};
            Reply r;
            // Taken before the thread starts, so the server's wait cannot end earlier than c.wait
            // after this point. That makes the comparison with it below a sure sign that the look
            // fell inside the wait.
            const auto sent = steady_clock::now();
            std::thread t([&] {
                r = s.post(c.path, c.body);
                answered = true;
            });
            std::this_thread::sleep_for(c.wait / 2);
            const bool stillWaiting = !answered;
            bool lockFree;
            {
                // Asks for the exclusive lock, which fails even if someone holds the store only
                // for reading, so getting it proves that no one holds it at all. The block gives
                // it back at once; kept until the join, it could block the very request being
                // waited for.
                std::unique_lock lock(s.app().mu, std::try_to_lock);
                lockFree = lock.owns_lock();
            }
            const bool lookedInTime = steady_clock::now() - sent < c.wait;
            // The join comes before the `continue` below because a thread object that is destroyed
            // while still joinable ends the whole program.
            t.join();
            EXPECT_EQ(r.status, c.status) << c.path;
            if (!lookedInTime && attempt < 5) continue;
            EXPECT_TRUE(stillWaiting) << c.path;
            EXPECT_TRUE(lockFree) << c.path;
            break;
        }
    }
}

TEST_F(Accounts, SameNameInOtherCaseTriedInListOrder) {
    TestServer s;
    ASSERT_TRUE(s.ok()) << s.startError();
    ASSERT_EQ(s.post("/api/setup", setupBody()).status, 200);
    editStore(s, [](Store& st) {
        // Ids 2 and 4 share both the name, apart from case, and the password, while id 3 has
        // another password. The first sign-in must therefore pick id 2 as the earlier one, and the
        // second must go on past id 2 after its password fails.
        st.users.push_back(makeUser(2, "dup", "Admin", "First123"));
        st.users.push_back(makeUser(3, "DUP", "Accounts", "Second12"));
        st.users.push_back(makeUser(4, "Dup", "HR", "First123"));
    });
    EXPECT_EQ(s.post("/api/login", login("dUp", "First123")).json()["user"]["id"], 2);
    EXPECT_EQ(s.post("/api/login", login("dup", "Second12")).json()["user"]["id"], 3);
    // Index 1 is id 2, as the owner from setup stands at index 0. With it inactive the same
    // password must reach id 4: an inactive match is skipped and does not end the search.
    editStore(s, [](Store& st) { st.users[1].active = false; });
    EXPECT_EQ(s.post("/api/login", login("dup", "First123")).json()["user"]["id"], 4);
}

TEST_F(Accounts, StateIsTheStoreWithoutSecrets) {
    TestServer s;
    ASSERT_TRUE(s.ok()) << s.startError();
    ASSERT_EQ(s.post("/api/setup", setupBody()).status, 200);
    editStore(s, [](Store& st) {
        // A role whose pages show the certificates, not the documents.
        st.users.push_back(makeUser(2, "viewer", "Accounts", "Viewer12"));
        // The three cases are a date 19 days after the day set below, no date at all, and a day
        // that February does not have. All are saved as "Active", so any other status in a reply
        // was worked out by the server.
        st.certificates.push_back(certificate(1, "2025-03-20", "Active"));
        st.certificates.push_back(certificate(2, "", "Active"));
        st.certificates.push_back(certificate(3, "2025-02-30", "Active"));
    });
    // This sign-in happens on the real clock, before the test clock is set. The session thus ends
    // long after the March 2025 dates used below; made after the clock was set to 1 March, it
    // would have run out before 20 March.
    const std::string token = s.post("/api/login", login("viewer", "Viewer12")).json()["token"];
    ASSERT_FALSE(token.empty());

    expectError(s.request("POST", "/api/state", "{}", token), 405, "Method not allowed");
    // No token at all gives another message than a token the server does not know, which is
    // answered with "Session expired".
    expectError(s.get("/api/state"), 401, "Login required");

    setClockForTest(sys_days(year{2025} / March / 1));
    Reply r = s.get("/api/state", token);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body.find("passwordHash"), std::string::npos);
    EXPECT_EQ(r.body.find("pbkdf2"), std::string::npos);
    Json state = r.json();
    // The keys are the same whatever the role. What a role may not see is sent as null or as an
    // empty list, as the checks below show, rather than left out.
    EXPECT_EQ(keysOf(state), (std::vector<std::string>{"activity", "attendance", "certificates", "company", "dataDir",
                                                        "dispatches", "documents", "employeeExits", "employees", "me",
                                                        "parties", "partySources", "payroll", "settings", "users",
                                                        "version", "workLocations"}));
    EXPECT_EQ(state["version"], "3.3.8");
    // The data folder's path is for the pages that manage the system.
    EXPECT_TRUE(state["dataDir"].is_null());
    EXPECT_TRUE(state["documents"].is_null());
    EXPECT_TRUE(state["parties"].is_null());
    EXPECT_EQ(state["company"]["name"], "Acme Tools");
    EXPECT_EQ(state["settings"]["configured"], true);
    // The user list is the Users & Roles page's.
    EXPECT_TRUE(state["users"].is_null());
    const std::string owner = s.post("/api/login", login("owner", kPassword)).json()["token"];
    const Json ownerState = s.get("/api/state", owner).json();
    EXPECT_EQ(ownerState["dataDir"], s.dataDir());
    const Json users = ownerState["users"];
    ASSERT_EQ(users.size(), 2u);
    for (const Json& u : users) EXPECT_EQ(keysOf(u), kUserKeys);
    EXPECT_EQ(users[1]["username"], "viewer");
    // The viewer's own record is sent even though the user list is withheld from that role, and it
    // has the same reduced set of fields.
    EXPECT_EQ(keysOf(state["me"]), kUserKeys);
    EXPECT_EQ(state["me"]["username"], "viewer");
    EXPECT_EQ(state["me"]["role"], "Accounts");
    // The setup and sign-in entries are the Users & Roles page's.
    EXPECT_EQ(state["activity"], Json::array());

    auto statuses = [&] {
        // Each call asks the server again, so the statuses follow the clock set just before it.
        // They come in stored order, and index 0 is the certificate with the real date.
        std::vector<std::string> out;
        Json now = s.get("/api/state", token).json();
        for (const Json& c : now["certificates"]) out.push_back(c["status"]);
        return out;
    };
    EXPECT_EQ(statuses(), (std::vector<std::string>{"Expiring Soon", "Expiry Not Set", "Review Required"}));
    // On its expiry day it still reads soon; a whole day past, expired.
    setClockForTest(sys_days(year{2025} / March / 20) + hours(23));
    EXPECT_EQ(statuses()[0], "Expiring Soon");
    setClockForTest(sys_days(year{2025} / March / 21));
    EXPECT_EQ(statuses()[0], "Expired");
    // The store keeps the statuses it was saved with.
    Json stored = s.store();
    // The statuses are worked out for each reply only. Were they saved, a certificate marked
    // "Expired" here would have lost what the user had entered.
    for (const Json& c : stored["certificates"]) EXPECT_EQ(c["status"], "Active");
}

TEST_F(Accounts, StateRefusesSessionsOfUsersGoneOrInactive) {
    TestServer s;
    ASSERT_TRUE(s.ok()) << s.startError();
    ASSERT_EQ(s.post("/api/setup", setupBody()).status, 200);
    editStore(s, [](Store& st) { st.users.push_back(makeUser(2, "clerk", "HR", "Clerk123")); });
    const std::string token = s.post("/api/login", login("clerk", "Clerk123")).json()["token"];
    EXPECT_EQ(s.get("/api/state", token).status, 200);
    // The change goes straight into the store, past the save route that would end the user's
    // sessions. The session therefore still exists, and the state route itself must notice that
    // its user is inactive, hence "User unavailable".
    editStore(s, [](Store& st) { st.users[1].active = false; });
    expectError(s.get("/api/state", token), 401, "User unavailable");
    expectError(s.get("/api/state", "x" + token), 401, "Session expired");
}

// Sign Out ends the session; a new password or an inactive account ends the
// user's other sessions, the changing user's own stays.
TEST_F(Accounts, SessionsEndOnSignOutPasswordChangeAndInactive) {
    TestServer s;
    ASSERT_TRUE(s.ok()) << s.startError();
    ASSERT_EQ(s.post("/api/setup", setupBody()).status, 200);
    editStore(s, [](Store& st) { st.users.push_back(makeUser(2, "clerk", "HR", "Clerk123")); });
    auto signIn = [&](const char* name, const char* password) {
        return s.post("/api/login", login(name, password)).json()["token"].get<std::string>();
    };
    // Two sessions of the same user, so the end of the test can tell the session that makes a
    // change from the user's others.
    const std::string owner = signIn("owner", kPassword), ownerElsewhere = signIn("owner", kPassword);

    const std::string clerk = signIn("clerk", "Clerk123");
    EXPECT_EQ(s.request("GET", "/api/logout", "", clerk).status, 405);
    EXPECT_EQ(s.post("/api/logout", "", clerk).status, 200);
    expectError(s.get("/api/state", clerk), 401, "Session expired");

    auto saveUser = [&](const std::string& token, Json body) { return s.post("/api/save/users", body.dump(), token); };
    // Holds no password field, which leaves the password as it is. The cases below copy this
    // object and change one thing each, so what happens to the session can be put down to that one
    // change.
    const Json clerkUser{{"id", 2}, {"fullName", "Clerk"}, {"username", "clerk"}, {"role", "HR"}, {"active", true}};
    const std::string first = signIn("clerk", "Clerk123");
    Json renamed = clerkUser;
    renamed["fullName"] = "Clerk Two";
    EXPECT_EQ(saveUser(owner, renamed).status, 200);
    EXPECT_EQ(s.get("/api/state", first).status, 200) << "no new password: the session stands";
    Json newPassword = clerkUser;
    newPassword["password"] = "Newpass123";
    EXPECT_EQ(saveUser(owner, newPassword).status, 200);
    expectError(s.get("/api/state", first), 401, "Session expired");
    const std::string second = signIn("clerk", "Newpass123");
    Json inactive = clerkUser;
    inactive["active"] = false;
    EXPECT_EQ(saveUser(owner, inactive).status, 200);
    // "Session expired" rather than "User unavailable": the save route has removed the session
    // itself, so it would not come back to life if the account were made active again.
    expectError(s.get("/api/state", second), 401, "Session expired");

    // The owner changes his own password: his other sign-in ends, this one stays.
    const Json self{{"id", 1}, {"fullName", "Asha Rao"}, {"username", "owner"}, {"role", "Super Admin"},
                    {"active", true}, {"password", "Owner456x"}};
    EXPECT_EQ(saveUser(owner, self).status, 200);
    EXPECT_EQ(s.get("/api/state", owner).status, 200);
    expectError(s.get("/api/state", ownerElsewhere), 401, "Session expired");
}

// The last active Super Admin stays one: not inactive, not another role, not
// deleted; with a second one either may go.
TEST_F(Accounts, TheLastActiveSuperAdminStays) {
    TestServer s;
    ASSERT_TRUE(s.ok()) << s.startError();
    ASSERT_EQ(s.post("/api/setup", setupBody()).status, 200);
    const std::string owner = s.post("/api/login", login("owner", kPassword)).json()["token"];
    const std::string refusal =
        "The last active Super Admin cannot be set inactive or given another role. Make another user an active "
        "Super Admin first.";
    // The owner first tries to go inactive with his role unchanged. Then he is active again but
    // with another role, so each refusal comes from a single change.
    Json self{{"id", 1}, {"fullName", "Asha Rao"}, {"username", "owner"}, {"role", "Super Admin"}, {"active", false}};
    expectError(s.post("/api/save/users", self.dump(), owner), 400, refusal);
    self["active"] = true;
    self["role"] = "Admin";
    expectError(s.post("/api/save/users", self.dump(), owner), 400, refusal);
    // A refused save must leave the record alone, which is why the stored role is read back.
    EXPECT_EQ(s.get("/api/state", owner).json()["users"][0]["role"], "Super Admin");

    // A Super Admin who is inactive does not count; an active second one does.
    editStore(s, [](Store& st) { st.users.push_back(makeUser(2, "deputy", "Super Admin", "Deputy123", false)); });
    expectError(s.post("/api/save/users", self.dump(), owner), 400, refusal);
    editStore(s, [](Store& st) { st.users[1].active = true; });
    // With an active deputy the same request that was refused before goes through. That makes the
    // deputy the last one, so the closing check refuses the deputy the step the owner was just
    // allowed.
    EXPECT_EQ(s.post("/api/save/users", self.dump(), owner).status, 200);
    const std::string deputy = s.post("/api/login", login("deputy", "Deputy123")).json()["token"];
    Json deputyUser{{"id", 2}, {"fullName", "Deputy"}, {"username", "deputy"}, {"role", "Super Admin"}, {"active", false}};
    expectError(s.post("/api/save/users", deputyUser.dump(), deputy), 400, refusal);
}

// The defaults suit a request that should pass its input checks, and the full name has spaces
// around it to show trimming. The recovery code is empty unless given, which counts as sending
// none.
std::string recoveryBody(const std::string& company, const std::string& verification, const std::string& username,
                         const std::string& password = "Clerk123", const std::string& fullName = " Ravi Kumar ",
                         const std::string& code = "") {
    return Json{{"companyName", company}, {"verification", verification}, {"recoveryCode", code},
                {"fullName", fullName}, {"username", username}, {"password", password}}
        .dump();
}

// The four refusals depend on what the server holds: another code is waiting, none is waiting, the
// waiting one is too old, or the code sent is one that a newer code has replaced. The recovery and
// reset routes share them.
const std::string kCodeWrong = "The recovery code is wrong. Type the code from the file.";
const std::string kCodeMissing = "No recovery code is waiting. Select Write a new code, then type the code from the file.";
const std::string kCodeExpired =
    "The recovery code has expired. Select Write a new code, then type the code from the file.";
const std::string kCodeReplaced =
    "This recovery code was replaced by a newer one. Open the file again and type the code it holds now.";

// Asks for a recovery code and reads it from the file the server names (in
// the data folder, which a caller with no account is not told), as the
// person at the computer would.
std::string recoveryCode(TestServer& s) {
    Reply r = s.post("/api/recovery/code", "");
    EXPECT_EQ(r.status, 200) << r.body;
    const std::string file = r.json()["file"];
    EXPECT_EQ(file, "quillmark_recovery_code.txt");
    const std::string text = testing::readFile(s.dataDir() + "/" + file);
    const auto line = text.find('\n');
    // The code is the file's second line. For "Title\nABCDE-FGHJK\n" the first newline is at 5 and
    // the next at 17, so 17 - 5 - 1 = 11 characters are taken from position 6. Without a second
    // newline the rest of the text is returned; without any, an empty string.
    return line == std::string::npos ? "" : text.substr(line + 1, text.find('\n', line + 1) - line - 1);
}

// The server is not set up during this whole test, yet only the last request is told so. The input
// checks must therefore run before the one for company setup: first the form of the body, then the
// required fields, then the password rule.
TEST_F(Accounts, RecoveryInputAndOrder) {
    TestServer s;
    ASSERT_TRUE(s.ok()) << s.startError();
    const std::string path = "/api/recovery/create-user";
    expectError(s.get(path), 405, "Method not allowed");
    for (const char* body : {"", "{", R"({"companyName":"Acme","role":"Super Admin"})", R"({"verification":1})"})
        expectError(s.post(path, body), 400, "Invalid new user request");
    const std::string required = "Company verification, full name and a valid username are required";
    expectError(s.post(path, recoveryBody(" ", "AAACX1234K", "clerk")), 400, required);
    expectError(s.post(path, recoveryBody("Acme", "  ", "clerk")), 400, required);
    expectError(s.post(path, recoveryBody("Acme", "AAACX1234K", "clerk", "Clerk123", " ")), 400, required);
    expectError(s.post(path, recoveryBody("Acme", "AAACX1234K", " ab ")), 400, required);
    expectError(s.post(path, recoveryBody("Acme", "AAACX1234K", "clerk", "clerk123")), 400,
                "Password must contain uppercase, lowercase and number");
    expectError(s.post(path, recoveryBody("Acme Tools", "AAACX1234K", "clerk")), 409,
                "Complete first-time company setup before creating another user");
}

TEST_F(Accounts, RecoveryVerifiesTheCompany) {
    TestServer s;
    ASSERT_TRUE(s.ok()) << s.startError();
    ASSERT_EQ(s.post("/api/setup", setupBody()).status, 200);
    const std::string path = "/api/recovery/create-user";
    const std::string failed =
        "Company verification failed. Enter the saved company name and any one saved PAN, GSTIN, phone, company code "
        "or email.";
    // The company's facts alone, printed on every invoice, are not enough;
    // the code is checked first and its refusal says what was wrong.
    expectError(s.post(path, recoveryBody("Acme Tools", "AAACX1234K", "clerk")), 403, kCodeMissing);
    const std::string code = recoveryCode(s);
    expectError(s.post(path, recoveryBody("Acme Tools", "AAACX1234K", "clerk")), 403, kCodeWrong);
    for (const auto& [company, verification] : std::vector<std::pair<std::string, std::string>>{
             {"Acme Tool", "AAACX1234K"},    // name off by a letter
             {"Acme Tools", "AAACX1234J"},   // no saved value matches
             {"Acme Tools", "-- --"},        // nothing left once normalised; empty saved values never match
             {"Acme Tools", "27AAACX1234K"}, // part of the GSTIN
         }) {
        Reply r;
        // The code sent is the right one, so these refusals come from the company's facts alone.
        // The same code has to survive them, as it is used again for the request that succeeds.
        auto took = timed([&] { r = s.post(path, recoveryBody(company, verification, "clerk", "Clerk123", "Ravi", code)); });
        expectError(r, 403, failed);
        EXPECT_GE(took, milliseconds(500)) << company << " / " << verification;
    }
    // The check comes before the name check: a taken name with a bad
    // verification is still a 403.
    expectError(s.post(path, recoveryBody("Acme Tools", "nope", "owner", "Clerk123", "Ravi", code)), 403, failed);
    // The facts are right but written differently: case, dashes and spaces do not count, so
    // "aaacx-1234 k" matches AAACX1234K. Only then is the taken name looked at, and it is found
    // without regard to case.
    expectError(s.post(path, recoveryBody("acme tools", "aaacx-1234 k", "OWNER", "Clerk123", "Ravi", code)), 409,
                "This username already exists. Choose a different username.");
    // A mistyped code is refused and does not use the code up; nor does a
    // refusal of the company's facts.
    expectError(s.post(path, recoveryBody("Acme Tools", "AAACX1234K", "clerk", "Clerk123", "Ravi", "ABCDE-FGHJK")), 403,
                kCodeWrong);
    // Typed in lower case and without its dash, the code still serves.
    std::string typed;
    // Turns a code such as ABCDE-FGHJK into abcdefghjk. The cast to unsigned char is needed
    // because tolower is undefined for negative values, which a plain char may hold.
    for (char c : code)
        if (c != '-') typed.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    // Uses the GSTIN where the earlier requests used the PAN, since any one saved fact will do. It
    // must be complete: the first twelve characters alone were refused above.
    Reply ok = s.post(path, recoveryBody("  ACME tools ", "27 aaacx 1234 k1z5", " Clerk ", "Clerk123", " Ravi Kumar ", typed));
    ASSERT_EQ(ok.status, 200) << ok.body;
    // The new user is an ordinary Admin because the owner is still an active Super Admin. The
    // second recovery below, with the owner inactive, gives the other result.
    EXPECT_EQ(ok.body, "{\"ok\":true,\"username\":\"clerk\",\"role\":\"Admin\"}\n");
    Json store = s.store();
    ASSERT_EQ(store["users"].size(), 2u);
    Json clerk = store["users"][1];
    EXPECT_EQ(clerk["id"], 2);
    EXPECT_EQ(clerk["fullName"], "Ravi Kumar");
    EXPECT_EQ(clerk["role"], "Admin");
    EXPECT_EQ(clerk["active"], true);
    EXPECT_TRUE(verifyPassword(clerk["passwordHash"].get<std::string>(), "Clerk123"));
    EXPECT_EQ(store["activity"][0]["action"], "Created");
    EXPECT_EQ(store["activity"][0]["module"], "Security");
    EXPECT_EQ(store["activity"][0]["details"],
              "New Admin account created through local company verification: clerk");
    EXPECT_EQ(store["activity"][0]["user"], "Ravi Kumar");
    EXPECT_EQ(s.post("/api/login", login("clerk", "Clerk123")).status, 200);

    // With no active Super Admin left, the new user becomes one.
    editStore(s, [](Store& st) { st.users[0].active = false; });
    // The code worked once: it is gone, with its file.
    EXPECT_FALSE(std::filesystem::exists(s.dataDir() + "/quillmark_recovery_code.txt"));
    expectError(s.post(path, recoveryBody("Acme Tools", "AAACX1234K", "boss", "Boss1234", "Boss", code)), 403, kCodeMissing);
    Reply second = s.post(path, recoveryBody("Acme Tools", "AAACX1234K", "boss", "Boss1234", "Boss", recoveryCode(s)));
    ASSERT_EQ(second.status, 200) << second.body;
    EXPECT_EQ(second.json()["role"], "Super Admin");
    EXPECT_EQ(s.store()["users"][2]["role"], "Super Admin");
    // Recovery leaves every other account as it was.
    EXPECT_EQ(s.store()["users"][0]["passwordHash"], store["users"][0]["passwordHash"]);
}

TEST_F(Accounts, RecoveryCodeFileExpiresAndIsOwnersOnly) {
    testing::TempDir dir;
    const std::string file = dir.path() + "/quillmark_recovery_code.txt";
    const std::string path = "/api/recovery/create-user";
    const std::string failed =
        "Company verification failed. Enter the saved company name and any one saved PAN, GSTIN, phone, company code "
        "or email.";
    std::string stale;
    {
        TestServer s({}, {}, dir.path());
        ASSERT_TRUE(s.ok()) << s.startError();
        expectError(s.post("/api/recovery/code", ""), 409,
                    "Complete first-time company setup before creating another user");
        ASSERT_EQ(s.post("/api/setup", setupBody()).status, 200);
        expectError(s.get("/api/recovery/code"), 405, "Method not allowed");

        // A code asked for again within seconds is the one being typed and
        // stays; later a new code replaces it, and the old one is named so.
        setClockForTest(now());
        const std::string first = recoveryCode(s);
        ASSERT_EQ(first.size(), 11u) << first;  // ten characters and a dash
        EXPECT_EQ(recoveryCode(s), first);
        setClockForTest(now() + seconds(4));
        EXPECT_EQ(recoveryCode(s), first);
        // Four seconds and then two more make six since the first code was written. The same code
        // came back after four and a new one comes after six, so the limit lies between them.
        setClockForTest(now() + seconds(2));
        const std::string second = recoveryCode(s);
        EXPECT_NE(second, first);
        expectError(s.post(path, recoveryBody("Acme Tools", "AAACX1234K", "clerk", "Clerk123", "Ravi", first)), 403,
                    kCodeReplaced);
#ifndef _WIN32
        // The mask leaves only the permission bits, which must be read and write for the owner and
        // nothing for anyone else. Windows is left out because its files do not carry these bits.
        EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif

        // Past fifteen minutes the code is refused and its file removed.
        setClockForTest(now() + minutes(15) + seconds(1));
        expectError(s.post(path, recoveryBody("Acme Tools", "AAACX1234K", "clerk", "Clerk123", "Ravi", second)), 403,
                    kCodeExpired);
        setClockForTest(std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_EQ(s.store()["users"].size(), 1u);
        // Asked for just before the server goes, so its file is still in the folder when the next
        // server starts there.
        stale = recoveryCode(s);
    }
    // A file left by an earlier run holds no code that works, and goes.
    ASSERT_TRUE(std::filesystem::exists(file));
    TestServer again({}, {}, dir.path());
    ASSERT_TRUE(again.ok()) << again.startError();
    // Checked before any request is sent, so it is the start itself that removes the file. The
    // code is not taken over from it either, so the request below finds none waiting.
    EXPECT_FALSE(std::filesystem::exists(file));
    expectError(again.post(path, recoveryBody("Acme Tools", "AAACX1234K", "clerk", "Clerk123", "Ravi", stale)), 403,
                kCodeMissing);
}

TEST_F(Accounts, TestModeHandsOutASessionOfTheFirstUser) {
    TestServer s({}, {{"QMK_TEST_MODE", "1"}});
    ASSERT_TRUE(s.ok()) << s.startError();
    EXPECT_FALSE(s.get("/api/bootstrap").json().contains("testToken")) << "not before setup";
    // Marks the store as set up but without users, a state the setup route does not produce. There
    // is then no first user to make a session for, and the field must simply be missing.
    editStore(s, [](Store& st) {
        st.initialized = true;
        st.users.clear();
    });
    EXPECT_FALSE(s.get("/api/bootstrap").json().contains("testToken")) << "not without users";
    // Takes the mark back, as the setup request would otherwise be refused with "Software is
    // already configured".
    editStore(s, [](Store& st) { st.initialized = false; });
    ASSERT_EQ(s.post("/api/setup", setupBody()).status, 200);

    setClockForTest(sys_days(year{2025} / March / 1));
    Json boot = s.get("/api/bootstrap").json();
    EXPECT_EQ(keysOf(boot), (std::vector<std::string>{"initialized", "version", "appName", "publisher", "resetMode",
                                                       "language", "testToken", "rolePages"}));
    const std::string token = boot["testToken"];
    EXPECT_EQ(token.size(), 43u);
    EXPECT_NE(s.get("/api/bootstrap").json()["testToken"], token) << "each boot makes another session";
    Json state = s.get("/api/state", token).json();
    EXPECT_EQ(state["me"]["username"], "owner");
    // One hour, not twelve.
    setClockForTest(sys_days(year{2025} / March / 1) + hours(1) + seconds(1));
    expectError(s.get("/api/state", token), 401, "Session expired");

    // The first user gets the session whatever its state; it is refused on use.
    editStore(s, [](Store& st) { st.users[0].active = false; });
    const std::string idle = s.get("/api/bootstrap").json()["testToken"];
    expectError(s.get("/api/state", idle), 401, "User unavailable");
}

TEST_F(Accounts, TestModeNeedsExactlyOne) {
    // Only the exact text "1" turns test mode on. Values that mean the same to a person or as a
    // number, and an empty one, leave it off, so no session is handed out by accident.
    for (const char* value : {"true", "1 ", "01", ""}) {
        TestServer s({}, {{"QMK_TEST_MODE", value}});
        ASSERT_TRUE(s.ok()) << s.startError();
        ASSERT_EQ(s.post("/api/setup", setupBody()).status, 200);
        EXPECT_FALSE(s.get("/api/bootstrap").json().contains("testToken")) << '"' << value << '"';
    }
}

TEST_F(Accounts, ResetRouteOnlyInResetMode) {
    TestServer s;
    ASSERT_TRUE(s.ok()) << s.startError();
    ASSERT_EQ(s.post("/api/setup", setupBody()).status, 200);
    Reply r = s.post("/api/reset-admin", login("owner", "Newpass12"));
    EXPECT_EQ(r.status, 404);
    // Plain text instead of the JSON error the other routes send: in a normal start this route
    // does not exist. After a reset has been used up, it answers 404 with the JSON message "Not
    // available" instead.
    EXPECT_EQ(r.body, "404 page not found\n");
    EXPECT_EQ(s.get("/api/bootstrap").json()["resetMode"], false);
}

TEST_F(Accounts, ResetModeResetsTheSuperAdminPassword) {
    std::string dir;
    testing::TempDir keep;
    {
        TestServer first({}, {}, keep.path());
        ASSERT_TRUE(first.ok()) << first.startError();
        ASSERT_EQ(first.post("/api/setup", setupBody()).status, 200);
        editStore(first, [](Store& st) {
            // The owner is made inactive so that the reset can be seen to bring the account back
            // besides changing its password. The deputy is there as a user who is no Super Admin.
            st.users[0].active = false;
            st.users.push_back(makeUser(2, "deputy", "Admin", "Deputy12"));
        });
    }
    TestServer s({"--reset-admin"}, {}, keep.path());
    ASSERT_TRUE(s.ok()) << s.startError();
    EXPECT_EQ(s.get("/api/bootstrap").json()["resetMode"], true);
    const std::string path = "/api/reset-admin";
    auto reset = [](const std::string& name, const std::string& password, const std::string& code) {
        return Json{{"username", name}, {"password", password}, {"recoveryCode", code}}.dump();
    };
    expectError(s.get(path), 405, "Method not allowed");
    for (const char* body : {"", "nope", R"({"username":"owner","password":"Newpass12","role":"x"})"})
        expectError(s.post(path, body), 400, "Invalid reset request");
    // Any local program could reach the route: without the code of the
    // data folder nothing is tried, not even the password rule.
    expectError(s.post(path, login("owner", "Newpass12")), 403, kCodeMissing);
    const std::string code = recoveryCode(s);
    // Both the code and the password are wrong here, and the refusal names the code, so the code
    // is checked first. The next line sends the same password with the right code and gets the
    // password rule.
    expectError(s.post(path, reset("owner", "newpass12", "ABCDE-FGHJK")), 403, kCodeWrong);
    expectError(s.post(path, reset("owner", "newpass12", code)), 400, "Password must contain uppercase, lowercase and number");
    // The deputy exists but is an Admin, and gets the same answer as a name that does not exist.
    // None of these refusals uses up the code, which still works for the reset below.
    expectError(s.post(path, reset("deputy", "Newpass12", code)), 404, "Super Admin username not found");
    expectError(s.post(path, reset("nobody", "Newpass12", code)), 404, "Super Admin username not found");
    const std::string deputyHash = s.store()["users"][1]["passwordHash"];

    Reply ok = s.post(path, reset(" OWNER ", "Newpass12", code));
    ASSERT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(ok.body, "{\"ok\":true}\n");
    Json store = s.store();
    EXPECT_EQ(store["users"][0]["active"], true);
    EXPECT_TRUE(verifyPassword(store["users"][0]["passwordHash"].get<std::string>(), "Newpass12"));
    EXPECT_EQ(store["users"][1]["passwordHash"], deputyHash);
    EXPECT_EQ(store["activity"][0]["action"], "Reset");
    EXPECT_EQ(store["activity"][0]["module"], "Security");
    EXPECT_EQ(store["activity"][0]["details"], "Super Admin password reset using recovery mode");
    EXPECT_EQ(store["activity"][0]["user"], "Asha Rao");
    expectError(s.post("/api/login", login("owner", kPassword)), 401, "Invalid username or password");
    EXPECT_EQ(s.post("/api/login", login("owner", "Newpass12")).status, 200);

    // One reset ends reset mode: the program goes on as after a normal
    // start, and no later request sets another password, code or not.
    EXPECT_EQ(s.get("/api/bootstrap").json()["resetMode"], false);
    EXPECT_FALSE(std::filesystem::exists(s.dataDir() + "/quillmark_recovery_code.txt"));
    expectError(s.post(path, reset("owner", "Other1234", code)), 404, "Not available");
    // A code can still be asked for after the reset, since account recovery needs it too. A fresh
    // one must not open the reset route again, so what counts is that the mode has ended and not
    // which code is sent.
    expectError(s.post(path, reset("owner", "Other1234", recoveryCode(s))), 404, "Not available");
    EXPECT_TRUE(verifyPassword(s.store()["users"][0]["passwordHash"].get<std::string>(), "Newpass12"));
}

// Guessing grows slower: past a few failures for one user name, and past
// more from one client whatever the name, the next attempt waits twice as
// long each time; it is answered at once without a check, and a success
// starts the name afresh.
TEST_F(Accounts, RepeatedFailuresWaitLongerEachTime) {
    TestServer s;
    ASSERT_TRUE(s.ok()) << s.startError();
    ASSERT_EQ(s.post("/api/setup", setupBody()).status, 200);
    // The clock is stopped so that the waits named in the replies are exact. The real delay after
    // each failure would otherwise use up part of them.
    setClockForTest(now());
    auto later = [](seconds by) { setClockForTest(now() + by); };
    const std::string wrong = "Invalid username or password";
    for (int i = 0; i < 3; ++i) expectError(s.post("/api/login", login("owner", "Wrong123")), 401, wrong);
    // The password is right, so the 429 shows that nothing was checked, and the capitals show that
    // the name is counted without regard to case. Three failures thus bring a wait of one second,
    // and the fourth, made after it, brings two.
    expectError(s.post("/api/login", login("OWNER", kPassword)), 429, "Too many failed attempts. Try again in 1 second.");
    later(seconds(1));
    expectError(s.post("/api/login", login("owner", "Wrong123")), 401, wrong);
    Reply waiting = s.post("/api/login", login("owner", kPassword));
    expectError(waiting, 429, "Too many failed attempts. Try again in 2 seconds.");
    EXPECT_EQ(waiting.header("Retry-After"), "2");
    later(seconds(2));
    EXPECT_EQ(s.post("/api/login", login("owner", kPassword)).status, 200);
    // A single failure gets the ordinary 401 again. Had the success above not cleared the count
    // for this name, this would have been its fifth failure.
    expectError(s.post("/api/login", login("owner", "Wrong123")), 401, wrong);

    // From one client: ten failures in all (five above) under other names.
    for (int i = 0; i < 5; ++i) expectError(s.post("/api/login", login("ghost" + std::to_string(i), "Wrong123")), 401, wrong);
    // A name that has not failed before is held back, so the count here belongs to the client. The
    // owner's successful sign-in did not clear it.
    expectError(s.post("/api/login", login("ghost9", "Wrong123")), 429, "Too many failed attempts. Try again in 1 second.");
    // A quarter of an hour later everything starts afresh.
    later(minutes(16));
    EXPECT_EQ(s.post("/api/login", login("owner", kPassword)).status, 200);
}

// Hashes made with the earlier, smaller round count still sign in, and are
// made again with today's count while the password is at hand.
TEST_F(Accounts, OldHashesSignInAndAreStrengthened) {
    TestServer s;
    ASSERT_TRUE(s.ok()) << s.startError();
    ASSERT_EQ(s.post("/api/setup", setupBody()).status, 200);
    const std::string salt(16, 'k');
    auto toHex = [](const std::string& bytes) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        // Taking each byte as unsigned keeps the shift within 0 to 15, so it can index the digits.
        // The letter k, 0x6b, gives "6b".
        for (unsigned char b : bytes) out += {digits[b >> 4], digits[b & 15]};
        return out;
    };
    // The same layout as today's hashes, with 60000 rounds in place of 600000. The rounds are read
    // from the text, so the count written here and the one passed to the function must agree.
    const std::string old = "pbkdf2$60000$" + toHex(salt) + "$" + toHex(pbkdf2SHA256("Clerk123", salt, 60000, 32));
    editStore(s, [&](Store& st) {
        // The password "x" is only a filler; its hash is replaced on the next line.
        User u = makeUser(2, "clerk", "Accounts", "x");
        u.passwordHash = old;
        st.users.push_back(u);
    });
    expectError(s.post("/api/login", login("clerk", "Clerk124")), 401, "Invalid username or password");
    EXPECT_EQ(s.store()["users"][1]["passwordHash"], old) << "a failure changes nothing";
    ASSERT_EQ(s.post("/api/login", login("clerk", "Clerk123")).status, 200);
    // From here to the end of the test, `now` is this hash and hides the clock function of the
    // same name.
    const std::string now = s.store()["users"][1]["passwordHash"];
    EXPECT_TRUE(now.starts_with("pbkdf2$600000$")) << now;
    EXPECT_TRUE(verifyPassword(now, "Clerk123"));
    EXPECT_EQ(s.post("/api/login", login("clerk", "Clerk123")).status, 200);
    // The hash already has today's round count, so a further sign-in must leave it untouched.
    // Making it again with another salt would change the text and show up here.
    EXPECT_EQ(s.store()["users"][1]["passwordHash"], now) << "made once";
}

}  // namespace
}  // namespace qmk
