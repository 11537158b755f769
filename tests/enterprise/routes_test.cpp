// The enterprise state, save and delete routes against the real server:
// the order of their checks, each kind's rules, list orders, the log entry
// of every change, and that a refused or failed request leaves the store
// as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "tests/enterprise/enterprise_api.h"

namespace qmk {
namespace {

using testing::EnterpriseAPI;
using testing::Reply;
using Json = json::Value;

// Gives the keys in the order the parsed value holds them, so a comparison checks for extra and
// lost keys and for their order.
std::vector<std::string> keysOf(const Json& v) {
    std::vector<std::string> keys;
    for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
    return keys;
}

std::vector<std::int64_t> idsOf(const Json& list) {
    std::vector<std::int64_t> ids;
    for (const auto& r : list) ids.push_back(r["id"].get<std::int64_t>());
    return ids;
}

TEST_F(EnterpriseAPI, StateIsTheWholeStoreWithItsFigures) {
    Json s = state("Accounts");
    EXPECT_EQ(keysOf(s), (std::vector<std::string>{"auditEvents", "categories", "documents", "letters", "numbering",
                                                   "pageSetups", "permissions", "printTemplates", "printers",
                                                   "purchaseInvoices", "stats", "version"}));
    EXPECT_EQ(s["version"], "3.3.8");
    // Before the first record these two lists are null, not empty arrays. Once the purchase list
    // has held a record, deleting the last one leaves "[]", as the delete test shows.
    EXPECT_TRUE(s["purchaseInvoices"].is_null());
    EXPECT_TRUE(s["auditEvents"].is_null());
    EXPECT_EQ(s["categories"].size(), 14u);
    EXPECT_EQ(s["stats"].dump(), R"({"documents":0,"letters":0,"purchaseInvoices":0})");
    EXPECT_EQ(server->post("/api/enterprise/state", "{}", tokens["Admin"]).status, 405);
    EXPECT_EQ(server->get("/api/enterprise/state").status, 401);

    ok("purchase", R"({"gstUnitId":1,"invoiceNumber":"A-1"})", "Accounts");
    s = state("Accounts");
    // gstIssues is left out while there are no purchase invoices and appears with the first one.
    // The exact dump therefore checks which figures are sent as well as their values.
    EXPECT_EQ(s["stats"].dump(), R"({"documents":0,"gstIssues":1,"letters":0,"purchaseInvoices":1})");
    EXPECT_EQ(s["auditEvents"].size(), 1u);
}

// Many rows are wrong in more than one way, and the answer shows which check comes first.
// Management putting to an unknown kind gets 405 and posting to it 403; HR posting a broken body
// to an unknown kind gets 404; Accounts posting a broken body to printer gets 403. So the method
// is checked first, then the general role, the kind, the right to that kind, and last the body.
TEST_F(EnterpriseAPI, SaveAnswersMethodRoleKindRightsAndBodyInThatOrder) {
    const std::string before = storeBytes();
    struct Case {
        const char* method;
        const char* kind;
        const char* role;
        std::string body;
        int status;
        // Null means that the status alone is compared, for refusals whose wording the test does
        // not fix.
        const char* message;
    } cases[] = {
        {"GET", "category", "Super Admin", "{}", 405, "Method not allowed"},
        {"PUT", "nothing", "Management", "{}", 405, "Method not allowed"},
        {"POST", "nothing", "Management", "{}", 403, "Your role does not allow this action"},
        {"POST", "category", "Store / Dispatch", "{", 403, "Your role does not allow this action"},
        {"POST", "nothing", "HR", "{", 404, "Unknown module"},
        {"POST", "letter/", "Super Admin", "{}", 404, "Unknown module"},
        {"POST", "Category", "Admin", "{}", 404, "Unknown module"},
        {"POST", "", "Admin", "{}", 404, "Unknown module"},
        {"POST", "printer", "Accounts", "{", 403, "Your role does not allow this action"},
        {"POST", "numbering", "HR", "{}", 403, "Your role does not allow this action"},
        {"POST", "permission", "Accounts", "{}", 403, "Your role does not allow this action"},
        {"POST", "category", "HR", "{", 400, nullptr},
        {"POST", "category", "HR", "[]", 400, nullptr},
        {"POST", "category", "HR", R"({"name":"X","colour":"red"})", 400, "json: unknown field \"colour\""},
        {"POST", "category", "HR", R"({"name":5})", 400, nullptr},
        {"POST", "category", "HR", R"({"name":" \t "})", 400, "Category name is required"},
        {"POST", "purchase", "Accounts", R"({"gstUnitId":1,"invoiceNumber":"  "})", 400,
         "GST registration and invoice number are required"},
        {"POST", "purchase", "Accounts", R"({"invoiceNumber":"A-1"})", 400,
         "GST registration and invoice number are required"},
        {"POST", "purchase", "Accounts", R"({"gstUnitId":1,"invoiceNumber":"A-1","cgst":1e999})", 400, nullptr},
        {"POST", "purchase", "Accounts", R"({"gstUnitId":1,"invoiceNumber":"A-1","cgst":1e308,"sgst":1e308})", 400,
         "cgst is out of range (at most 10,000,000,000,000 either way)"},
        {"POST", "purchase", "Accounts", R"({"gstUnitId":1,"invoiceNumber":"A","items":[{"hsn":"1","colour":1}]})",
         400, "json: unknown field \"colour\""},
        {"POST", "pagesetup", "Admin", R"({"marginTopMM":-1e999})", 400, nullptr},
        // One rule for text and one for amounts, naming the field.
        {"POST", "category", "HR", R"({"name":"Tax\u0000Papers"})", 400, "name must not contain a NUL character"},
        {"POST", "purchase", "Accounts", R"({"gstUnitId":1,"invoiceNumber":"A-1","grandTotal":1e16})", 400,
         "grandTotal is out of range (at most 10,000,000,000,000 either way)"},
        {"POST", "pagesetup", "Admin", R"({"marginTopMM":-5e15})", 400,
         "marginTopMM is out of range (at most 10,000,000,000,000 either way)"},
        // A first value that does not end within 8 MiB.
        {"POST", "category", "HR", R"({"name":")" + std::string(8u << 20, 'x') + R"("})", 400, nullptr},
    };
    for (const auto& c : cases) {
        // at throws for a role that has no token, so a mistyped role in the table fails at once
        // instead of sending a request with an empty token.
        Reply r = server->request(c.method, std::string("/api/enterprise/save/") + c.kind, c.body, tokens.at(c.role));
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.kind << " as " << c.role;
        if (c.message) {
            EXPECT_EQ(error(r), c.message) << c.kind;
        }
    }
    EXPECT_EQ(storeBytes(), before) << "a refused save changes nothing and logs nothing";
    // Only the first value counts; what follows it is not read.
    ok("category", R"({"name":"After"} this is not read)", "HR");
}

TEST_F(EnterpriseAPI, CategoriesAreNumberedAfterTheDefaultsAndMoveToTheEndWhenEdited) {
    ok("category", R"({"name":"Site Photos"})", "HR");
    ok("category", R"({"id":3,"name":"tax papers","code":"TAX","active":true,"createdAt":"forged"})");
    // An id no record has makes a new record, numbered and stamped here.
    ok("category", R"({"id":999,"name":" Spaced  Name ","createdAt":"forged"})");
    Json cats = storeFile()["categories"];
    ASSERT_EQ(cats.size(), 16u);
    EXPECT_EQ(idsOf(cats).back(), 16);
    // The edit took id 3 out of its place and put it after the others, so 13 of the 14 defaults
    // come before the new category at index 13. The edited one follows at 14 and the third save at
    // 15.
    const Json& site = cats[13];
    EXPECT_EQ(site["id"], 15);
    // With no code sent, one is made from the name: upper case, with an underscore for each blank.
    // " Spaced  Name " keeps its two outer and two inner blanks and becomes _SPACED__NAME_.
    EXPECT_EQ(site["code"], "SITE_PHOTOS");
    EXPECT_EQ(site["active"], false);
    EXPECT_EQ(site["createdAt"], stamp);
    const Json& tax = cats[14];
    EXPECT_EQ(tax["id"], 3);
    EXPECT_EQ(tax["code"], "TAX");
    // The creation time of an existing record comes from the store, not from the request, while
    // updatedAt is set to the time of the save.
    EXPECT_NE(tax["createdAt"], "forged");
    EXPECT_EQ(tax["updatedAt"], stamp);
    EXPECT_EQ(cats[15]["code"], "_SPACED__NAME_");
    EXPECT_EQ(cats[15]["createdAt"], stamp);
    // The counter stands at the last id given out, 16, so the 999 that was sent did not push it
    // up.
    EXPECT_EQ(storeFile()["seq"]["category"], 16);

    Json log = storeFile()["auditEvents"];
    ASSERT_EQ(log.size(), 3u);
    // Newest first: index 1 is the edit, the second of three saves. It carries the record before
    // and after, while the entry for a new record at index 2 has an empty oldValue.
    EXPECT_EQ(log[1]["action"], "Save");
    EXPECT_EQ(log[1]["module"], "Document Category");
    EXPECT_EQ(log[1]["recordId"], 3);
    EXPECT_EQ(log[1]["user"], "Super Admin person");
    EXPECT_NE(log[1]["oldValue"].get<std::string>().find("\"Tax Documents\""), std::string::npos);
    EXPECT_NE(log[1]["newValue"].get<std::string>().find("\"tax papers\""), std::string::npos);
    EXPECT_EQ(log[2]["oldValue"], "");
    EXPECT_TRUE(log[0]["computerInfo"].get<std::string>().starts_with("127.0.0.1:"));
}

TEST_F(EnterpriseAPI, PurchaseSavesWorkOutTaxAndTotalsAndFindDuplicates) {
    // The file fields are the upload's alone: a save cannot point a record
    // at another stored file.
    ok("purchase", R"({"gstUnitId":2,"invoiceNumber":" INV/001 ","supplierGSTIN":" 27aapfu0939f1zv ",
        "taxableAmount":1000,"discount":100,"cgst":90,"sgst":90,"attachment":"other.pdf","originalName":"x.pdf",
        "extractedText":"forged","createdBy":"Someone Else","items":[{"description":"Paper","quantity":2}]})",
       "Accounts");
    Json p = storeFile()["purchaseInvoices"][0];
    EXPECT_EQ(p["id"], 1);
    EXPECT_EQ(p["invoiceNumber"], "INV/001");
    EXPECT_EQ(p["supplierGSTIN"], "27AAPFU0939F1ZV");
    // The tax is the sum of the parts sent, 90 + 90 = 180, and the total is 1000 - 100 + 180 =
    // 1080, since neither was in the request.
    EXPECT_EQ(p["totalTax"], 180);
    EXPECT_EQ(p["grandTotal"], 1080);
    EXPECT_EQ(p["reviewStatus"], "Verified");
    EXPECT_EQ(p["reconciliation"], "Not Reconciled");
    EXPECT_EQ(p["attachment"], "");
    EXPECT_EQ(p["originalName"], "");
    EXPECT_EQ(p["extractedText"], "");
    EXPECT_EQ(p["createdBy"], "Accounts person");
    EXPECT_EQ(p["createdAt"], stamp);
    EXPECT_EQ(p["items"][0]["quantity"], 2);

    // Puts a stored file on record 1 directly, because a save ignores these fields, so that the
    // next edit has something to keep.
    seed([](EnterpriseStore& s) {
        s.purchaseInvoices[0].attachment = "20250615_120000.000_9f86d081884c.pdf";
        s.purchaseInvoices[0].originalName = "bill.pdf";
        s.purchaseInvoices[0].extractedText = "read from the bill";
    });
    // An edit keeps the creator and the stored file whatever it sends.
    ok("purchase", R"({"id":1,"gstUnitId":2,"invoiceNumber":"INV/001","grandTotal":999,"attachment":"",
        "createdBy":"Forged","createdAt":"forged"})", "HR");
    p = storeFile()["purchaseInvoices"][0];
    // A total that is sent stands; it is worked out where none is given.
    EXPECT_EQ(p["grandTotal"], 999);
    EXPECT_EQ(p["attachment"], "20250615_120000.000_9f86d081884c.pdf");
    EXPECT_EQ(p["originalName"], "bill.pdf");
    EXPECT_EQ(p["extractedText"], "read from the bill");
    EXPECT_EQ(p["createdBy"], "Accounts person");
    EXPECT_EQ(p["createdAt"], stamp);
    // Unlike the file and creator fields, a GSTIN that the edit leaves out is cleared. The empty
    // GSTIN this leaves on bill 1 is what the next save, also without one, must match to be found
    // a duplicate.
    EXPECT_EQ(p["supplierGSTIN"], "");

    // Numbers that differ only in case, blanks, punctuation and leading
    // zeros are the same bill of the same registration and GSTIN (two
    // empty GSTINs agree); another registration or GSTIN is another bill.
    ok("purchase", R"({"gstUnitId":2,"invoiceNumber":"0inv - 001","reviewStatus":"Verified"})");
    ok("purchase", R"({"gstUnitId":3,"invoiceNumber":"INV-001"})");
    ok("purchase", R"({"gstUnitId":2,"invoiceNumber":"INV-001","supplierGSTIN":"29AABCK1234L1Z5"})");
    Json list = storeFile()["purchaseInvoices"];
    EXPECT_EQ(idsOf(list), (std::vector<std::int64_t>{4, 3, 2, 1})) << "highest id first";
    // Without its leading zero, blanks and dash, and with case ignored, "0inv - 001" is INV001,
    // the same as INV/001. The Verified that was sent gives way to Possible Duplicate, and
    // duplicateOf points at bill 1.
    EXPECT_EQ(list[2]["reviewStatus"], "Possible Duplicate");
    EXPECT_EQ(list[2]["duplicateOf"], 1);
    EXPECT_EQ(list[1]["duplicateOf"], 0);
    EXPECT_EQ(list[1]["reviewStatus"], "Verified");
    EXPECT_EQ(list[0]["duplicateOf"], 0);
    // A bill is never its own duplicate; with no other, the sent flag stays.
    ok("purchase", R"({"id":3,"gstUnitId":3,"invoiceNumber":"INV-001","duplicateOf":7,"reviewStatus":"Keep"})");
    // Bill 3 has no match, so the 7 and the Keep it sent are stored. Bill 1 is matched by bill 2,
    // the one flagged against it before, and here both sent values are overwritten.
    ok("purchase", R"({"id":1,"gstUnitId":2,"invoiceNumber":"INV/001","duplicateOf":7,"reviewStatus":"Keep"})");
    list = storeFile()["purchaseInvoices"];
    EXPECT_EQ(list[1]["duplicateOf"], 7);
    EXPECT_EQ(list[1]["reviewStatus"], "Keep");
    EXPECT_EQ(list[3]["duplicateOf"], 2) << "the other bill of the same number is found";
    EXPECT_EQ(list[3]["reviewStatus"], "Possible Duplicate");
    EXPECT_EQ(storeFile()["auditEvents"][0]["module"], "Purchase Invoice");
    // Numbers that name no invoice are no duplicates of each other.
    for (const char* none : {"000", "0", "\u2014"}) ok("purchase", R"({"gstUnitId":5,"invoiceNumber":")" + std::string(none) + R"("})");
    list = storeFile()["purchaseInvoices"];
    // Zeros and a lone dash leave nothing once blanks, punctuation and leading zeros are gone.
    // Were such empty results compared, the second of these bills would be flagged against the
    // first, since they share registration 5 and an empty GSTIN.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(list[i]["duplicateOf"], 0) << list[i]["invoiceNumber"];
}

TEST_F(EnterpriseAPI, AdministratorKinds) {
    ok("printer", R"({"name":"Front desk","default":true,"defaultCopies":0})", "Admin");
    ok("printer", R"({"name":"Store","default":true,"defaultCopies":3})");
    // The edit leaves out "default", which makes it false; the creation time is the stored one
    // whatever is sent.
    ok("printer", R"({"id":1,"name":"Front desk laser","createdAt":"forged"})");
    Json printers = storeFile()["printers"];
    EXPECT_EQ(idsOf(printers), (std::vector<std::int64_t>{2, 1})) << "an edited printer moves to the end";
    EXPECT_EQ(printers[0]["default"], true);
    EXPECT_EQ(printers[0]["defaultCopies"], 3);
    EXPECT_EQ(printers[1]["default"], false);
    EXPECT_EQ(printers[1]["defaultCopies"], 1);
    EXPECT_EQ(printers[1]["createdAt"], stamp);
    // Saving a new default takes the mark off the Store printer, which held it until now and still
    // stands at index 0.
    ok("printer", R"({"name":"Third","default":true})");
    printers = storeFile()["printers"];
    EXPECT_EQ(printers[0]["default"], false) << "one default printer at most";

    // A length of 2 is replaced by 5 and starts of 0 and -4 by 1, while the empty outward prefix
    // is kept. The later save shows that a length of 3 is allowed.
    ok("numbering", R"({"inwardPrefix":"INW","outwardPrefix":"","financialYear":"2025-26","numberLength":2,
        "inwardStart":0,"outwardStart":-4,"resetRule":"Never"})");
    Json n = storeFile()["numbering"];
    EXPECT_EQ(n.dump(),
              R"({"inwardPrefix":"INW","outwardPrefix":"","financialYear":"2025-26","inwardStart":1,"outwardStart":1,"numberLength":5,"resetRule":"Never"})");
    Json e = storeFile()["auditEvents"][0];
    EXPECT_EQ(e["module"], "Letter Numbering");
    EXPECT_EQ(e["action"], "Change");
    EXPECT_EQ(e["recordId"], 0);
    EXPECT_NE(e["oldValue"].get<std::string>().find("\"inwardPrefix\":\"IN\""), std::string::npos);
    ok("numbering", R"({"numberLength":3,"inwardStart":4})");
    EXPECT_EQ(storeFile()["numbering"]["numberLength"], 3);
    EXPECT_EQ(storeFile()["numbering"]["inwardStart"], 4);

    // A name is made from the module, and A4 and Portrait fill in for the size and orientation not
    // sent.
    ok("pagesetup", R"({"module":"Letter","marginTopMM":10.5})");
    ok("pagesetup", R"({"id":1,"name":"Company Default","pageSize":"Legal","orientation":"Landscape"})");
    Json setups = storeFile()["pageSetups"];
    EXPECT_EQ(idsOf(setups), (std::vector<std::int64_t>{2, 1}));
    EXPECT_EQ(setups[0]["name"], "Letter Setup");
    EXPECT_EQ(setups[0]["pageSize"], "A4");
    EXPECT_EQ(setups[0]["orientation"], "Portrait");
    EXPECT_EQ(setups[0]["marginTopMM"], 10.5);
    EXPECT_EQ(setups[1]["pageSize"], "Legal");
    EXPECT_EQ(setups[1]["showLogo"], false) << "nothing is kept from the stored setup";
    EXPECT_EQ(storeFile()["auditEvents"][0]["module"], "Page Setup");

    ok("permission", R"({"role":"HR","module":"letters","view":true,"delete":true})");
    Json perm = storeFile()["permissions"][0];
    EXPECT_EQ(perm["id"], 1);
    EXPECT_EQ(perm["delete"], true);
    // A right not named in the body is stored as false.
    EXPECT_EQ(perm["export"], false);
    EXPECT_EQ(storeFile()["auditEvents"][0]["module"], "Role Permission");

    ok("printtemplate", R"({"module":"letters","templateName":"Plain","copies":0,"pageSetupId":2})");
    Json t = storeFile()["printTemplates"][0];
    EXPECT_EQ(t["copies"], 1);
    EXPECT_EQ(t["updatedAt"], stamp);
    EXPECT_EQ(storeFile()["auditEvents"][0]["module"], "Print Template");
}

// A path needs exactly a kind and an id: "letter" and "purchase/1/2" are invalid, while
// "purchase/" has an empty id and is merely not found. "1x" is not read as 1, so printer 1
// survives that request.
TEST_F(EnterpriseAPI, DeletePathsKindsAndRights) {
    ok("purchase", R"({"gstUnitId":1,"invoiceNumber":"A-1"})");
    ok("printer", R"({"name":"P"})");
    // Taken after both saves, so purchase 1 and printer 1 exist while the refusals run; the
    // unchanged bytes show that neither was removed.
    const std::string before = storeBytes();
    struct Case {
        const char* method;
        const char* rest;
        const char* role;
        int status;
        const char* message;
    } cases[] = {
        {"POST", "purchase/1", "Super Admin", 405, "Method not allowed"},
        {"DELETE", "purchase/1", "Management", 403, "Your role does not allow this action"},
        {"DELETE", "nothing/1", "Store / Dispatch", 403, "Your role does not allow this action"},
        {"DELETE", "letter", "Super Admin", 400, "Invalid path"},
        {"DELETE", "", "Super Admin", 400, "Invalid path"},
        {"DELETE", "purchase/1/2", "Super Admin", 400, "Invalid path"},
        {"DELETE", "purchase/1/", "Super Admin", 400, "Invalid path"},
        {"DELETE", "printer/1", "Accounts", 403, "Your role does not allow this action"},
        {"DELETE", "category/1", "HR", 403, "Your role does not allow this action"},
        {"DELETE", "permission/3", "Super Admin", 404, "Record not found"},
        {"DELETE", "numbering/0", "Super Admin", 404, "Record not found"},
        {"DELETE", "letter/abc", "Super Admin", 404, "Record not found"},
        {"DELETE", "purchase/abc", "Super Admin", 404, "Record not found"},
        {"DELETE", "purchase/", "Super Admin", 404, "Record not found"},
        {"DELETE", "purchase/2", "Super Admin", 404, "Record not found"},
        {"DELETE", "printer/1x", "Super Admin", 404, "Record not found"},
    };
    for (const auto& c : cases) {
        Reply r = server->request(c.method, std::string("/api/enterprise/delete/") + c.rest, "", tokens.at(c.role));
        EXPECT_EQ(r.status, c.status) << c.rest << " as " << c.role;
        EXPECT_EQ(error(r), c.message) << c.rest;
    }
    EXPECT_EQ(storeBytes(), before);

    Reply gone = remove("purchase/1", "HR");
    EXPECT_EQ(gone.status, 200) << gone.body;
    EXPECT_EQ(gone.body, "{\"ok\":true}\n");
    EXPECT_EQ(storeFile()["purchaseInvoices"].dump(), "[]");
    Json e = storeFile()["auditEvents"][0];
    EXPECT_EQ(e["action"], "Delete");
    // A delete logs the kind as written in the path, where a save logs a longer name such as
    // Purchase Invoice.
    EXPECT_EQ(e["module"], "purchase");
    EXPECT_EQ(e["recordId"], 1);
    EXPECT_NE(e["oldValue"].get<std::string>().find("\"A-1\""), std::string::npos);
    EXPECT_EQ(e["newValue"], "");
    EXPECT_EQ(remove("purchase/1").status, 404);
    EXPECT_EQ(remove("category/14", "Admin").status, 200);
    EXPECT_EQ(storeFile()["categories"].size(), 13u);
    EXPECT_EQ(remove("printer/1").status, 200);
    ok("printer", R"({"name":"Q"})");
    EXPECT_EQ(storeFile()["printers"][0]["id"], 2) << "a deleted id is not given again";
}

// A save that cannot be written answers 500 and leaves the store as its
// file holds it, for saves, deletes and runs alike.
TEST_F(EnterpriseAPI, AFailedWriteIsReportedAndNotKept) {
    ok("printer", R"({"name":"P"})");
    const std::string before = storeBytes();
    // A folder standing where the temporary file would be written makes the saves below fail,
    // without depending on file permissions.
    std::filesystem::create_directory(storePath() + ".tmp");
    Reply saved = save("category", R"({"name":"Lost"})");
    EXPECT_EQ(saved.status, 500);
    EXPECT_NE(error(saved).find(".tmp"), std::string::npos) << saved.body;
    Reply removed = remove("printer/1");
    EXPECT_EQ(removed.status, 500);
    Reply run = server->post("/api/enterprise/reconcile", "", tokens["Accounts"]);
    EXPECT_EQ(run.status, 500);
    EXPECT_EQ(storeBytes(), before);
    // The unchanged file is not enough, so the state is read as well: the server's own copy must
    // have dropped the new category and got the printer back, and no failed change may have left a
    // log entry.
    Json s = state();
    EXPECT_EQ(s["categories"].size(), 14u);
    EXPECT_EQ(s["printers"].size(), 1u);
    EXPECT_EQ(s["auditEvents"].size(), 1u);

    std::filesystem::remove(storePath() + ".tmp");
    ok("category", R"({"name":"Kept"})");
    // The 14 defaults and this one. A Lost still held by the server would be counted along with it
    // and make 16.
    EXPECT_EQ(state()["categories"].size(), 15u);
}

// The log page draws the newest 1,000 events without their values; the
// state carries no more than that, the store file all of them.
TEST_F(EnterpriseAPI, TheStateCarriesTheLogAsItsPageDrawsIt) {
    seed([](EnterpriseStore& s) {
        // The log of a fresh store is null rather than an empty list, so the flag is cleared along
        // with filling it.
        s.auditEvents.isNull = false;
        // Counts down because the log is kept newest first. Each entry carries 4,000 bytes of old
        // and new values, which the state leaves out.
        for (std::int64_t id = 1500; id >= 1; --id)
            s.auditEvents.items.push_back({id, "Asha", "Edit", "Document Master", id, std::string(2000, 'o'),
                                           std::string(2000, 'n'), "PC-1", "2025-06-15T12:00:00Z"});
    });
    Json events = state()["auditEvents"];
    ASSERT_EQ(events.size(), 1000u);
    EXPECT_EQ(events[0]["id"], 1500);
    // The cut keeps ids 1500 down to 501, a thousand entries; the oldest are the ones left out.
    EXPECT_EQ(events[999]["id"], 501);
    EXPECT_EQ(events[0]["recordId"], 1500);
    EXPECT_EQ(events[0]["computerInfo"], "PC-1");
    EXPECT_FALSE(events[0].contains("oldValue"));
    EXPECT_FALSE(events[0].contains("newValue"));
    EXPECT_EQ(storeFile()["auditEvents"].size(), 1500u);
}

}  // namespace
}  // namespace qmk
