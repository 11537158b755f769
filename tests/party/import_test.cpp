// POST /api/import/parties and /api/import/party-data-pack with real files:
// a CSV saved by LibreOffice Calc and a pack made with zip.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/party/party_fixture.h"
#include "tests/readers/zip_builder.h"

namespace qmk {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::Reply;
using Json = json::Value;

// Sends CSV files and ZIP packs to the import routes of a running server and checks three things
// against each other: the reply, the records in the store file and the files in the data folder.
// The csv and pack helpers both go through upload, which posts a multipart form under a role, and
// parties() and list() then read back what was saved. Tests of refusals take the store's bytes
// first and compare them afterwards, so a partial save would show. Within a test the requests
// share one store, so later expectations depend on what earlier requests added.
const std::string kFixtures = QMK_PARTY_FIXTURES;

// The helpers default to the Accounts role, which may use both routes, so a test passes a role
// only where the role itself is under test.
class PartyImport : public testing::PartyAPI {
protected:
    // Takes the route and the form items as they are, so the refusal test can send a wrong item
    // name or a role that has no right to the route.
    Reply upload(const std::string& route, const testing::Form& items,
                 const std::string& role = "Accounts") {
        return postForm(route, items, role);
    }
    // The item has to be named "file": a form that carries the CSV under another name is answered
    // with "Select a CSV file".
    Reply csv(const std::string& bytes, const std::string& role = "Accounts") {
        return upload("/api/import/parties", {{"file", bytes, "parties.csv", "text/csv"}}, role);
    }
    Reply pack(const std::string& bytes, const std::string& role = "Accounts") {
        return upload("/api/import/party-data-pack", {{"file", bytes, "pack.zip", "application/zip"}}, role);
    }
    // Temporary copies of uploads left in the data folder.
    std::vector<std::string> looseFiles() const {
        std::vector<std::string> out;
        // The iterator does not descend, so this sees the top level of the data folder and not the
        // register copies kept in party_registers.
        for (const auto& e : fs::directory_iterator(server->dataDir())) {
            const std::string name = e.path().filename().string();
            if (name.starts_with("party_pack_") || name.starts_with("upload-")) out.push_back(name);
        }
        return out;
    }
    // Names are sorted because a directory iterator gives them in no set order. The folder must
    // exist already, as this form of the iterator throws when it cannot open it.
    std::vector<std::string> registerFiles() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(server->dataDir() + "/party_registers"))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(PartyImport, CSVFromASpreadsheetFillsThePartiesByHeaderAliases) {
    Reply r = csv(readFile(kFixtures + "/parties.csv"));
    ASSERT_EQ(r.status, 200) << r.body;
    // The Party Name cell of the third row is empty: skipped, though its Name
    // cell is not. The fourth repeats the first row's account.
    EXPECT_EQ(r.body, "{\"errors\":1,\"imported\":3,\"ok\":true,\"rowErrors\":[\"Row 5: account number already "
                      "exists for Ganga Traders\"],\"skipped\":1,\"skippedRows\":[\"Row 4: no party name\"]}\n");
    // Read from the store file and not from the reply, so the checks below cover what was really
    // saved. The size is asserted first because the indexing after it relies on three parties.
    Json ps = parties();
    ASSERT_EQ(ps.size(), 3u);
    Json g = ps[0];
    EXPECT_EQ(g["name"], "Ganga Traders");
    EXPECT_EQ(g["partyType"], "Vendor / Supplier");
    EXPECT_EQ(g["contactPerson"], "Ramesh Prasad");
    EXPECT_EQ(g["mobile"], "9876543210");  // the later Mobile column
    EXPECT_EQ(g["village"], "Danapur");
    EXPECT_EQ(g["postOffice"], "Danapur Cantt");
    EXPECT_EQ(g["policeStation"], "Danapur");
    EXPECT_EQ(g["pin"], "801503");
    EXPECT_EQ(g["accountHolderName"], "GANGA TRADERS");
    EXPECT_EQ(g["accountNumber"], "123456789012");
    EXPECT_EQ(g["ifsc"], "SBIN0001234");
    EXPECT_EQ(g["bankName"], "State Bank of India");
    EXPECT_EQ(g["branchName"], "Danapur");
    EXPECT_EQ(g["upiId"], "ganga@sbi");
    EXPECT_EQ(g["pan"], "ABCDE1234F");
    EXPECT_EQ(g["gstin"], "10ABCDE1234F1Z5");
    EXPECT_EQ(g["sourceReference"], "March register p.1");
    EXPECT_EQ(g["notes"], "Cement supplier");
    // The Status column is no imported field.
    EXPECT_EQ(g["status"], "On Hold");
    // An imported party starts unverified: its source is recorded, its account number is copied
    // into the imported snapshot, and payment stays blocked until someone verifies it.
    EXPECT_EQ(g["importSource"], "CSV Import");
    EXPECT_EQ(g["verification"], "Manual Check Pending");
    EXPECT_EQ(g["importedAccountNumber"], "123456789012");
    EXPECT_EQ(g["paymentAllowed"], false);
    EXPECT_EQ(g["code"], "PTY00001");
    EXPECT_EQ(ps[1]["name"], "Sharma, Verma & Sons \"Civil\"");
    EXPECT_EQ(ps[1]["status"], "On Hold");
    // Text outside ASCII is compared byte for byte, so a change of encoding anywhere between the
    // upload and the store file would fail here.
    EXPECT_EQ(ps[2]["name"], "\xE0\xA4\xB0\xE0\xA4\xBE\xE0\xA4\xAE \xE0\xA4\x95\xE0\xA4\xBF\xE0\xA4\xB6\xE0\xA5\x8B\xE0\xA4\xB0");
    EXPECT_EQ(ps[2]["notes"], "\xE0\xA4\xAE\xE0\xA4\x9C\xE0\xA4\xA6\xE0\xA5\x82\xE0\xA4\xB0");
    // One "Created" entry per party, and none for the import itself.
    Json activity = list("activity");
    ASSERT_EQ(activity.size(), 3u);
    for (const Json& a : activity) EXPECT_EQ(a["action"], "Created");
    // The log lists the newest entry first, so the party imported first stands last, at index 2 of
    // 3.
    EXPECT_EQ(activity[2]["details"], "PTY00001 - Ganga Traders");
}

// The cases run in order on one store and are not independent. Each accepted case leaves its party
// behind, and the refused ones at the end expect the newest party still to be "C", which the
// exponent case added. A case put between them that adds a party would change that name.
TEST_F(PartyImport, CSVRowsAndFilesOfEveryShape) {
    // Needed by the duplicate case. "KOSI CARRIERS" with "90000 00001" matches this party because
    // letter case and the blank do not count, while "New Name" with the same mobile is imported:
    // the number alone makes no duplicate.
    seedParties({stored(1, "Kosi Carriers", "", "9000000001")});
    struct Case {
        const char* what;
        std::string bytes;
        int status;
        std::string reply;      // whole body when 200, else the error
        std::string lastName;   // the newest party's name after it
        std::string lastField;  // "key=value" of the newest party, or ""
    } cases[] = {
        {"a byte order mark and the short header names",
         "\xEF\xBB\xBFParty Name,A/C No,IFSC Code,Bank\r\nYamuna,55 66,punb0123400,PNB\r\n", 200,
         "{\"errors\":0,\"imported\":1,\"ok\":true,\"rowErrors\":null,\"skipped\":0}\n", "Yamuna", "accountNumber=5566"},
        {"a row shorter than the header", "Party Name,Village,Mobile\n\nShort One\n\n", 200,
         "{\"errors\":0,\"imported\":1,\"ok\":true,\"rowErrors\":null,\"skipped\":0}\n", "Short One", "village="},
        {"the later of two cells with one key", "Mobile,Name,MOBILE\n111,Two Mobiles,222\n", 200,
         "{\"errors\":0,\"imported\":1,\"ok\":true,\"rowErrors\":null,\"skipped\":0}\n", "Two Mobiles", "mobile=222"},
        {"the first alias the row reaches", "Name,Party Name\nFrom Name\n", 200,
         "{\"errors\":0,\"imported\":1,\"ok\":true,\"rowErrors\":null,\"skipped\":0}\n", "From Name", ""},
        {"a stored party's mobile and name", "Party Name,Mobile\nKOSI CARRIERS,90000 00001\nNew Name,9000000001\n",
         200,
         "{\"errors\":1,\"imported\":1,\"ok\":true,\"rowErrors\":[\"Row 2: possible duplicate party: Kosi Carriers "
         "with the same mobile number\"],\"skipped\":0}\n", "New Name", "mobile=9000000001"},
        {"a title row above the header", "Vendor list,,\nParty Name,Mobile,A/C Holder Name\nTitled,1,HOLDER\n", 200,
         "{\"errors\":0,\"imported\":1,\"ok\":true,\"rowErrors\":null,\"skipped\":0}\n", "Titled",
         "accountHolderName=HOLDER"},
        {"exponent accounts in any case", "Party Name,Account No\nA,1.2E+11\nB,12e5\nC,1e\n", 200,
         "{\"errors\":2,\"imported\":1,\"ok\":true,\"rowErrors\":[\"Row 2: account number \\\"1.2E+11\\\" is in "
         "exponent form (the spreadsheet rounded it): format the column as text and export again\",\"Row 3: "
         "account number \\\"12e5\\\" is in exponent form (the spreadsheet rounded it): format the column as text "
         "and export again\"],\"skipped\":0}\n",
         "C", "accountNumber=1"},
        {"only a header", "Party Name,Mobile\n", 400, "CSV file is empty or invalid", "C", ""},
        {"an empty file", "", 400, "CSV file is empty or invalid", "C", ""},
        {"a quote inside an unquoted field", "Party Name,Mobile\nFirst,1\nSec\"ond,2\n", 400,
         "CSV file is empty or invalid", "C", ""},
        {"a quoted field that never closes", "Party Name,Mobile\n\"First,1\n", 400, "CSV file is empty or invalid",
         "C", ""},
    };
    for (const auto& c : cases) {
        // Taken anew for each case, since every accepted case before it has changed the store.
        const std::string before = server->storeBytes();
        Reply r = csv(c.bytes);
        ASSERT_EQ(r.status, c.status) << c.what << ": " << r.body;
        // An accepted import is compared as a whole body, so an extra or missing key such as
        // skippedRows also fails. A refusal is compared by its error text, and the store must not
        // have changed by a byte.
        if (c.status == 200)
            EXPECT_EQ(r.body, c.reply) << c.what;
        else {
            EXPECT_EQ(error(r), c.reply) << c.what;
            EXPECT_EQ(server->storeBytes(), before) << c.what;
        }
        // New parties are appended, so the last one is the newest. After a refused file it is
        // still the party of an earlier case.
        Json last = parties().back();
        EXPECT_EQ(last["name"], c.lastName) << c.what;
        // Splits at the first "=": "accountNumber=5566" checks that key for "5566", the cell "55
        // 66" without its blank, and "village=" checks for an empty value. In the exponent case
        // "1e" has no digits after the letter, so it is not refused as an exponent and is stored
        // as "1".
        if (!c.lastField.empty()) {
            const auto eq = c.lastField.find('=');
            EXPECT_EQ(last[c.lastField.substr(0, eq)], c.lastField.substr(eq + 1)) << c.what;
        }
    }
}

// A sheet as offices keep it, saved as CSV by LibreOffice: every row is
// imported, skipped or refused with its row.
TEST_F(PartyImport, CSVWithATitleRowAccountsForEveryRow) {
    Reply r = csv(readFile(kFixtures + "/parties-titled.csv"));
    ASSERT_EQ(r.status, 200) << r.body;
    Json reply = Json::parse(r.body);
    // The three counts add up to the six rows accounted for: 2 imported, 1 skipped and 3 refused.
    // A row dropped without a word would leave them short.
    EXPECT_EQ(reply["imported"], 2);
    EXPECT_EQ(reply["skipped"], 1);
    EXPECT_EQ(reply["errors"], 3);
    ASSERT_EQ(reply["rowErrors"].size(), 3u);
    // Only the start is compared; the full wording of this message is pinned by the case table in
    // the test above.
    EXPECT_TRUE(reply["rowErrors"][0].get<std::string>().starts_with("Row 5: account number \"1.23457E+11\" is in exponent form"));
    // Checked from both ends, with the quoted cell text in between left out. The message is
    // printed on failure so that the text can be seen.
    EXPECT_TRUE(reply["rowErrors"][1].get<std::string>().starts_with("Row 7: account number \"")) << reply["rowErrors"][1];
    EXPECT_TRUE(reply["rowErrors"][1].get<std::string>().ends_with("has digits other than 0-9"));
    // The duplicate is found against a party from the same file: Alder Stores was imported by an
    // earlier row of this upload, not by an earlier request.
    EXPECT_EQ(reply["rowErrors"][2], "Row 9: account number already exists for Alder Stores");
    Json ps = parties();
    ASSERT_EQ(ps.size(), 2u);
    EXPECT_EQ(ps[0]["name"], "Alder Stores");
    EXPECT_EQ(ps[0]["accountHolderName"], "ALDER STORES");
    EXPECT_EQ(ps[0]["accountNumber"], "123456789012");
    EXPECT_EQ(ps[0]["mobile"], "9876543210");
    // The digits are stored as ASCII, so the number compares equal to one typed in plain digits.
    // That differs from the refused Row 7, whose digits were not converted.
    EXPECT_EQ(ps[1]["accountNumber"], "1234567890");  // Devanagari digits
    EXPECT_EQ(ps[1]["mobile"], "9876500002");
}

// A file a byte past the 20 MiB read limit is refused as too large, not
// cut, whether sent by its length or chunked.
TEST_F(PartyImport, ACSVPastTheLimitIsTooLarge) {
    const std::string before = server->storeBytes();
    for (bool chunked : {false, true}) {
        // The short text is the start of the file and the number is its full length: 20 x
        // 1,048,576 + 1 = 20,971,521 bytes.
        Reply r = server->postLongFile("/api/import/parties", tokens.at("Accounts"), {}, "parties.csv",
                                       "Party Name,Notes\nSomeone,x\n", (20u << 20) + 1, chunked);
        EXPECT_EQ(r.status, 400) << r.body << " chunked: " << chunked;
        EXPECT_EQ(error(r), "CSV file is larger than 20 MiB") << chunked;
    }
    // One comparison after both uploads is enough, because neither is meant to add anything.
    EXPECT_EQ(server->storeBytes(), before);
}

// Covers refusals by role, method, form, item name and pack content in that order, all against one
// snapshot of the store that is compared at the very end. A request added here must therefore be
// one that saves nothing.
TEST_F(PartyImport, RefusalsOfBothRoutes) {
    struct Case {
        const char* route;
        const char* role;
        int status;
        const char* message;
    } cases[] = {
        {"/api/import/parties", "HR", 403, "Your role does not allow this action"},
        {"/api/import/parties", "Management", 403, "Your role does not allow this action"},
        {"/api/import/party-data-pack", "Store / Dispatch", 403, "Your role does not allow this action"},
    };
    const std::string before = server->storeBytes();
    for (const auto& c : cases) {
        // The pack route is sent CSV text as well, yet the expected answer is the role's 403 and
        // not the complaint about an invalid ZIP, so the role is settled before the content is
        // judged.
        Reply r = upload(c.route, {{"file", "Party Name\nX\n", "a.csv", ""}}, c.role);
        EXPECT_EQ(r.status, c.status) << c.route << " " << c.role;
        EXPECT_EQ(error(r), c.message) << c.route << " " << c.role;
    }
    for (const char* route : {"/api/import/parties", "/api/import/party-data-pack"}) {
        // Management gets 405 here although a POST by the same role to the parties route gets 403,
        // which shows that the method is checked before the role.
        EXPECT_EQ(server->request("GET", route, "", tokens.at("Management")).status, 405) << route;
        EXPECT_EQ(server->request("PUT", route, "x", tokens.at("Accounts")).status, 405) << route;
    }
    // A JSON body is no multipart form, so the route cannot get as far as looking for the file
    // item. The next line sends a real form that lacks the item and gets a different message.
    EXPECT_EQ(error(server->post("/api/import/parties", "{}", tokens.at("Accounts"))), "Invalid import file");
    EXPECT_EQ(error(upload("/api/import/parties", {{"upload", "x", "a.csv", ""}})), "Select a CSV file");
    EXPECT_EQ(error(server->post("/api/import/party-data-pack", "{}", tokens.at("Accounts"))), "Invalid data pack");
    EXPECT_EQ(error(upload("/api/import/party-data-pack", {{"zip", "x", "p.zip", ""}})), "Select Party Data Pack ZIP");

    using testing::buildZip;
    // A manifest that would be accepted in the right place, so that in the first cases using it
    // the entry's folder or name is the one thing wrong.
    const std::string manifest = R"({"format":"quillmark-party-pack","parties":[{"name":"A"}]})";
    struct Pack {
        const char* what;
        std::string bytes;
        const char* message;
    } packs[] = {
        {"no archive", "just text", "Invalid ZIP file"},
        // A pack zipped as its folder reads; a manifest in one folder of several does not.
        {"a manifest in a sub-folder", buildZip({{"pack/manifest.json", manifest}, {"other/a.pdf", "x"}}),
         "Party Data Pack manifest is missing or unsupported"},
        {"a manifest named with a capital", buildZip({{"Manifest.json", manifest}}),
         "Party Data Pack manifest is missing or unsupported"},
        {"another format", buildZip({{"manifest.json", R"({"format":"quillmark-gst-pack"})"}}),
         "Party Data Pack manifest is missing or unsupported"},
        {"a manifest that does not decode", buildZip({{"manifest.json", R"({"format":"quillmark-party-pack",)"}}),
         "Party Data Pack manifest is missing or unsupported"},
        {"a manifest whose lists are of the wrong type",
         buildZip({{"manifest.json", R"({"format":"quillmark-party-pack","parties":{"name":"A"}})"}}),
         "Party Data Pack manifest is missing or unsupported"},
    };
    // The last five cases expect the same message, so the text alone does not tell which check
    // refused the pack; each case's description is printed to tell them apart.
    for (const auto& p : packs) {
        Reply r = pack(p.bytes);
        EXPECT_EQ(r.status, 400) << p.what;
        EXPECT_EQ(error(r), p.message) << p.what;
        EXPECT_TRUE(looseFiles().empty()) << p.what;  // the temporary copy went with the request
    }
    EXPECT_EQ(server->storeBytes(), before);
}

// Every entry is imported, skipped with its reason or refused with its row:
// a party without a name, a footer that counts the list, an account number
// a spreadsheet wrote in exponent form (its digits are gone), in a CSV and
// in a pack whose manifest Notepad saved with a byte-order mark and which
// was zipped as its folder.
TEST_F(PartyImport, EveryEntryIsImportedSkippedOrRefusedWithItsReason) {
    // With the header as row 1, the nameless party is Row 3, the exponent account Row 4 and the
    // totals line Row 5. The totals line is skipped rather than counted as an error.
    Reply c = csv("Party Name,Account No,IFSC\n"
                  "Ganga Traders,123456789012,SBIN0001234\n"
                  ",223456789012,SBIN0001234\n"
                  "Kosi Carriers,5.01235E+11,SBIN0001234\n"
                  "Total Vendors: 2,,\n");
    ASSERT_EQ(c.status, 200) << c.body;
    EXPECT_EQ(c.body,
              "{\"errors\":1,\"imported\":1,\"ok\":true,\"rowErrors\":[\"Row 4: account number \\\"5.01235E+11\\\" is in "
              "exponent form (the spreadsheet rounded it): format the column as text and export again\"],\"skipped\":2,"
              "\"skippedRows\":[\"Row 3: no party name\",\"Row 5: a totals line (\\\"Total Vendors: 2\\\"), not a party\"]}\n");

    // Starts with the three bytes of a UTF-8 byte-order mark, which must be passed over before the
    // JSON is parsed. Its parties are numbered from 1 in the reply, with no header to count, so
    // the nameless second entry is "Party 2".
    const std::string manifest =
        "\xEF\xBB\xBF{\"format\":\"quillmark-party-pack\",\"version\":\"1\",\"parties\":["
        "{\"name\":\"Yamuna Suppliers\",\"accountNumber\":\"323456789012\",\"ifsc\":\"PUNB0123400\"},"
        "{\"name\":\"\",\"accountNumber\":\"423456789012\"},"
        "{\"name\":\"Sone Movers\",\"accountNumber\":\"5.01235E+11\"},"
        "{\"name\":\"Total Vendors: 3\"}]}";
    // Both entries lie under the one folder "Vendor Pack", so that folder is taken as the pack's
    // root. With entries in two different folders, as in the refusal test, the manifest is not
    // found.
    Reply p = pack(testing::buildZip({{"Vendor Pack/manifest.json", manifest}, {"Vendor Pack/readme.txt", "x"}}));
    ASSERT_EQ(p.status, 200) << p.body;
    // All four entries are accounted for: 1 imported, 1 refused and 2 skipped. The refusal also
    // names the party, since an entry number is hard to find in a JSON file.
    EXPECT_EQ(p.body,
              "{\"duplicates\":0,\"errors\":1,\"ok\":true,\"partiesImported\":1,\"sourcesImported\":0,\"skipped\":2,"
              "\"skippedParties\":[\"Party 2: no party name\",\"Party 4: a totals line (\\\"Total Vendors: 3\\\"), not a "
              "party\"],\"partyErrors\":[\"Party 3 (Sone Movers): account number \\\"5.01235E+11\\\" is in exponent form "
              "(the spreadsheet rounded it): format the column as text and export again\"]}\n");
    Json ps = parties();
    // The store now holds one party from the CSV and one from the pack, in the order of the two
    // uploads.
    ASSERT_EQ(ps.size(), 2u);
    EXPECT_EQ(ps[0]["name"], "Ganga Traders");
    EXPECT_EQ(ps[1]["name"], "Yamuna Suppliers");
}

TEST_F(PartyImport, DataPackFromZipAddsRegistersAndPartiesOnce) {
    const std::string bytes = readFile(kFixtures + "/pack.zip");
    // The expected content of both stored registers, compared in full further down.
    const std::string pdf = readFile(kFixtures + "/register.pdf");
    Reply r = pack(bytes);
    ASSERT_EQ(r.status, 200) << r.body;
    // Two parties without a name: one empty, one of blanks.
    EXPECT_EQ(r.body,
              "{\"duplicates\":2,\"errors\":0,\"ok\":true,\"partiesImported\":2,\"sourcesImported\":2,\"skipped\":2,"
              "\"skippedParties\":[\"Party 3: no party name\",\"Party 4: no party name\"]}\n");
    EXPECT_TRUE(looseFiles().empty());

    Json sources = list("partySources");
    ASSERT_EQ(sources.size(), 2u);
    // Both registers of one import carry this same prefix, so their stored names differ only by
    // the file name after it.
    const std::string ns = "1749988800000000000_";
    EXPECT_EQ(sources[0]["id"], 1);
    EXPECT_EQ(sources[0]["title"], "March Register");
    // The original name is the bare file name without any folder; the stored attachment is that
    // name behind the prefix.
    EXPECT_EQ(sources[0]["originalName"], "march-register.pdf");
    EXPECT_EQ(sources[0]["attachment"], ns + "march-register.pdf");
    EXPECT_EQ(sources[0]["pageCount"], 1);
    EXPECT_EQ(sources[0]["reviewStatus"], "Manual Review Required");
    EXPECT_EQ(sources[0]["notes"], "Scanned at Patna depot");
    EXPECT_EQ(sources[0]["importedAt"], stamp);
    EXPECT_EQ(sources[1]["title"], "April Register");
    EXPECT_EQ(sources[1]["originalName"], "april.pdf");
    EXPECT_EQ(sources[1]["reviewStatus"], "Reviewed");
    const std::string dir = server->dataDir() + "/party_registers/";
    // The attachment field holds a name and not a path, so it has to be joined to the register
    // folder to be read.
    EXPECT_EQ(readFile(dir + sources[0]["attachment"].get<std::string>()), pdf);
    // "scans\april.pdf" came later than "scans/april.pdf" and names the same file.
    EXPECT_EQ(readFile(dir + sources[1]["attachment"].get<std::string>()), pdf);
    // Two registers, two files: the second entry for the April scan did not leave a copy of its
    // own.
    EXPECT_EQ(registerFiles().size(), 2u);
    // "../escape.pdf" was never read.
    EXPECT_FALSE(fs::exists(server->dataDir() + "/escape.pdf"));

    Json ps = parties();
    ASSERT_EQ(ps.size(), 2u);
    EXPECT_EQ(ps[0]["name"], "Ganga Traders");
    EXPECT_EQ(ps[0]["accountNumber"], "123456789012");
    EXPECT_EQ(ps[0]["importSource"], "Pack: March register");
    // A pack goes through the same gate as a CSV: its parties arrive blocked and waiting for a
    // manual check, with no bank proof attached.
    EXPECT_EQ(ps[0]["paymentAllowed"], false);
    EXPECT_EQ(ps[0]["verification"], "Manual Check Pending");
    EXPECT_EQ(ps[0]["bankProof"], "");
    EXPECT_EQ(ps[0]["sourceRegisterId"], 9);  // as the pack gives it
    EXPECT_EQ(ps[0]["sourcePage"], 2);
    EXPECT_EQ(ps[1]["name"], "Yamuna Suppliers");
    EXPECT_EQ(ps[1]["mobile"], "9123400000");
    EXPECT_EQ(ps[1]["ifsc"], "PUNB0123400");
    EXPECT_EQ(ps[1]["importSource"], "Manual entry");
    Json activity = list("activity");
    // Unlike a CSV import, a pack logs an entry for itself. It is written after the parties' own
    // entries and so stands above them, as the newest comes first.
    EXPECT_EQ(activity[0]["action"], "Imported");
    EXPECT_EQ(activity[0]["module"], "Party Master");
    EXPECT_EQ(activity[0]["details"], "Party data pack: 2 source register(s), 2 party record(s)");
    EXPECT_EQ(activity[1]["action"], "Created");

    // Again: every register and party is already there.
    Reply twice = pack(bytes);
    ASSERT_EQ(twice.status, 200) << twice.body;
    // The duplicates rise from 2 to 6: the two the pack had the first time, plus the 2 registers
    // and 2 parties that the first import added. Nameless parties are still counted as skipped and
    // not as duplicates.
    EXPECT_EQ(twice.body,
              "{\"duplicates\":6,\"errors\":0,\"ok\":true,\"partiesImported\":0,\"sourcesImported\":0,\"skipped\":2,"
              "\"skippedParties\":[\"Party 3: no party name\",\"Party 4: no party name\"]}\n");
    EXPECT_EQ(list("partySources").size(), 2u);
    EXPECT_EQ(parties().size(), 2u);
    EXPECT_EQ(registerFiles().size(), 2u);
    // The import is logged even when it added nothing.
    EXPECT_EQ(list("activity")[0]["details"], "Party data pack: 0 source register(s), 0 party record(s)");
}

// A pack of a few KiB whose registers all name one stream of 20 MiB:
// past what it may unpack to (the floor, 32 MiB) it is refused whole, the
// registers copied so far removed and the store as it was.
TEST_F(PartyImport, APackPastItsInflateBudgetIsRefusedUnkept) {
    // Three registers of 20 MiB each would unpack to 60 MiB. The party is there to show that a
    // pack refused over its registers adds no parties either.
    const std::string manifest = R"({"format":"quillmark-party-pack","sources":[
        {"title":"R1","file":"r1.pdf","pageCount":1},{"title":"R2","file":"r2.pdf","pageCount":1},
        {"title":"R3","file":"r3.pdf","pageCount":1}],"parties":[{"name":"Ganga Traders"}]})";
    const std::string bomb =
        testing::overlappingZip({{"manifest.json", manifest}}, {"r1.pdf", "r2.pdf", "r3.pdf"}, 20u << 20);
    // Lists every regular file below the data folder by its relative path, so a leftover is found
    // whether it is a register copy or a temporary upload. Sorting makes two listings comparable.
    auto files = [&] {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(server->dataDir()))
            if (e.is_regular_file()) out.push_back(fs::relative(e.path(), server->dataDir()).generic_string());
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::string before = server->storeBytes();
    const std::vector<std::string> filesBefore = files();
    Reply r = pack(bomb);
    EXPECT_EQ(r.status, 400);
    // The first register's 20 MiB fit within 32 MiB, while the second would bring the total to 40
    // MiB. The refusal thus comes after one register has been unpacked, which is what gives the
    // clean-up something to remove.
    EXPECT_EQ(error(r), "The uploaded file unpacks to more than 32 MiB, the limit for a file of its size");
    EXPECT_EQ(server->storeBytes(), before);
    EXPECT_EQ(files(), filesBefore);
    // The next save carries nothing of it.
    ASSERT_EQ(csv("Party Name\nKosi Mills\n").status, 200);
    // Null and not an empty list, as no register was ever added to this store.
    EXPECT_TRUE(list("partySources").is_null());
}

// A pack adds parties and never changes a stored one, whatever id it carries.
TEST_F(PartyImport, APackPartyWithAStoredIdIsAddedNotWrittenOver) {
    // Stored as verified and released for payment, the state in which being overwritten would do
    // the most harm.
    Party verified = stored(1, "Ganga Traders", "123456789012");
    verified.paymentAllowed = verified.finalSubmitted = true;
    verified.verification = "Verified - Final Submitted";
    verified.status = "Active";
    seedParties({verified});
    // The whole record as text, so that a change to any of its fields shows in the later
    // comparison.
    const std::string before = parties()[0].dump();
    // The first entry reuses the stored id under another name, the second repeats the stored party
    // with blanks in its account number, and the third brings an unused id. The flags that would
    // allow payment are set on purpose.
    const std::string manifest = R"({"format":"quillmark-party-pack","parties":[
        {"id":1,"name":"Alder Stores","accountNumber":"999","paymentAllowed":true,"status":"Active"},
        {"id":1,"name":"Ganga Traders","accountNumber":"1234 5678 9012"},
        {"id":77,"name":"New One","paymentAllowed":true,"finalSubmitted":true}]})";
    Reply r = pack(testing::buildZip({{"manifest.json", manifest}}));
    ASSERT_EQ(r.status, 200) << r.body;
    // The one duplicate is the second entry: "1234 5678 9012" equals the stored number once its
    // blanks are dropped.
    EXPECT_EQ(r.body, "{\"duplicates\":1,\"errors\":0,\"ok\":true,\"partiesImported\":2,\"sourcesImported\":0}\n");
    Json ps = parties();
    ASSERT_EQ(ps.size(), 3u);
    EXPECT_EQ(ps[0].dump(), before);
    // The ids in the pack, 1 and 77, are ignored. Seeding raised the party sequence to 1, so the
    // new parties get 2 and 3.
    EXPECT_EQ(ps[1]["id"], 2);
    EXPECT_EQ(ps[1]["name"], "Alder Stores");
    // The pack asked for payment allowed and status Active, but a new party starts blocked and On
    // Hold whatever the pack says.
    EXPECT_EQ(ps[1]["paymentAllowed"], false);
    EXPECT_EQ(ps[1]["status"], "On Hold");
    EXPECT_EQ(ps[2]["id"], 3);
    EXPECT_EQ(ps[2]["paymentAllowed"], false);
    // Index 0 is the entry for the import itself, so the two new parties are at 1 and 2.
    for (int i : {1, 2}) EXPECT_EQ(list("activity")[i]["action"], "Created");
}

}  // namespace
}  // namespace qmk
