// Two people, one record: a save made from a copy someone else has changed
// since is refused with who changed it and when; an edit of a record someone
// else deleted meanwhile is saved as a new record with a notice naming them.
// The same for a kind of each store.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/clock.h"
#include "tests/support/signed_in_api.h"

namespace qmk {
namespace {

using testing::Reply;

struct StoreKind {
    const char* name;
    const char* save;    // the save route
    const char* remove;  // the delete route, before the id
    const char* fields;  // a valid record's fields, without id and updatedAt
};

const StoreKind kKinds[] = {
    {"main", "/api/save/employees", "/api/delete/employees/", R"("name":"Ravi Kumar")"},
    {"audit", "/api/audit/save/gst-units", "/api/audit/delete/gst-units/",
     R"("legalName":"Acme Traders","gstin":"27AAACX1234K1Z5")"},
    {"vault", "/api/vault/save/rule", "/api/vault/delete/rule/", R"("name":"GST return","category":"GST")"},
    {"enterprise", "/api/enterprise/save/category", "/api/enterprise/delete/category/", R"("name":"Agreements")"},
};

// 2025-06-15 12:00 UTC and a minute on each step.
const Clock::time_point kStart = Clock::from_time_t(1749988800);

class EditConflicts : public testing::SignedInAPI {
protected:
    EditConflicts() : SignedInAPI(kStart) {}

    Reply save(const StoreKind& k, std::int64_t id, const std::string& updatedAt, const std::string& role) {
        std::string body = "{\"id\":" + std::to_string(id) + "," + k.fields;
        if (updatedAt != "-") body += ",\"updatedAt\":\"" + updatedAt + "\"";
        return call("POST", k.save, body + "}", role);
    }
    void step(int minutes) { setClockForTest(kStart + std::chrono::minutes(minutes)); }
    static std::string at(int minutes) { return formatISO(kStart + std::chrono::minutes(minutes)); }
    // As the messages name a moment: "15/06/2025 at 12:05" in local time.
    static std::string when(int minutes) {
        const std::string iso = at(minutes);
        return iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4) + " at " + iso.substr(11, 5);
    }
};

TEST_F(EditConflicts, ALaterChangeByAnotherUserRefusesTheOlderCopy) {
    for (const StoreKind& k : kKinds) {
        SCOPED_TRACE(k.name);
        step(0);
        Reply made = save(k, 0, "", "Super Admin");
        ASSERT_EQ(made.status, 200) << made.body;
        // Each store's first record of the kind.
        const std::int64_t id = 1;
        step(1);
        ASSERT_EQ(save(k, id, at(0), "Admin").status, 200);

        // The copy shown before the Admin's change.
        step(2);
        Reply stale = save(k, id, at(0), "Super Admin");
        EXPECT_EQ(stale.status, 409) << stale.body;
        EXPECT_EQ(stale.header("X-Save-Conflict"), "1");
        EXPECT_EQ(error(stale), "Admin person changed this record on " + when(1) +
                                    ", after you opened it. Reload it to see that change, then make your edit again.");

        // The copy as it is now, the Admin's own older copy, and an older
        // client that names no time stamp all save.
        EXPECT_EQ(save(k, id, at(1), "Super Admin").status, 200);
        step(3);
        EXPECT_EQ(save(k, id, at(2), "Super Admin").status, 200);
        Reply own = save(k, id, at(0), "Super Admin");
        EXPECT_EQ(own.status, 200) << own.body;
        Reply older = save(k, id, "-", "Admin");
        EXPECT_EQ(older.status, 200) << older.body;
        EXPECT_EQ(older.header("X-Save-Notice"), "");
    }
}

TEST_F(EditConflicts, AnEditOfADeletedRecordIsANewRecordThatSaysWhoDeletedIt) {
    for (const StoreKind& k : kKinds) {
        SCOPED_TRACE(k.name);
        step(0);
        ASSERT_EQ(save(k, 0, "", "Super Admin").status, 200);
        step(5);
        Reply gone = call("DELETE", std::string(k.remove) + "1", "", "Admin");
        ASSERT_EQ(gone.status, 200) << gone.body;

        step(6);
        Reply again = save(k, 1, at(0), "Super Admin");
        ASSERT_EQ(again.status, 200) << again.body;
        auto notice = [](int minutes) {
            return "Admin person had deleted this record on " + when(minutes) + "; your edit was saved as a new record.";
        };
        EXPECT_EQ(again.header("X-Save-Notice"), notice(5));
        // An older client's too, as the server knows who deleted it; the
        // new record is one more.
        step(7);
        EXPECT_EQ(call("DELETE", std::string(k.remove) + "2", "", "Admin").status, 200);
        Reply older = save(k, 2, "-", "Super Admin");
        EXPECT_EQ(older.status, 200) << older.body;
        EXPECT_EQ(older.header("X-Save-Notice"), notice(7));
        EXPECT_EQ(call("DELETE", std::string(k.remove) + "3", "", "Admin").status, 200) << "the third record";
    }
}

// Closing an exit changes the employee: that change is the closer's.
TEST_F(EditConflicts, AnExitThatEndsTheEmploymentIsAChangeOfTheEmployee) {
    step(0);
    ASSERT_EQ(save(kKinds[0], 0, "", "Super Admin").status, 200);
    step(1);
    Reply closed = call("POST", "/api/save/employee-exits",
                        R"({"employeeId":1,"exitType":"Resignation","lastWorkingDate":"2025-06-30","status":"Closed"})",
                        "Admin");
    ASSERT_EQ(closed.status, 200) << closed.body;
    step(2);
    Reply stale = save(kKinds[0], 1, at(0), "Super Admin");
    EXPECT_EQ(stale.status, 409) << stale.body;
    EXPECT_EQ(error(stale).substr(0, 32), "Admin person changed this record");
}

}  // namespace
}  // namespace qmk
