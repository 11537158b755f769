// The typed office and HR lists read and write the store file exactly as
// the opaque lists before them did.
#include <gtest/gtest.h>

#include <mutex>

#include "records/store.h"
#include "tests/support/test_server.h"

namespace qmk {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// One record of every typed kind, in the file form: two-space indentation,
// keys in record order, whole-number floats without a fraction, a renewal
// list that was emptied ([]) beside one that never held anything (null).
const char* kStoreFile = R"({
  "initialized": true,
  "version": "3.3.8",
  "company": {
    "name": "Acme",
    "code": "",
    "address": "Main Road",
    "phone": "",
    "email": "",
    "website": "",
    "pan": "",
    "gstin": "",
    "logo": "",
    "refPrefix": "LTR",
    "dispPrefix": "DSP",
    "language": "English"
  },
  "settings": SETTINGS,
  "users": null,
  "documents": [
    {
      "id": 1,
      "refNumber": "LTR/2025/00001",
      "category": "Letter",
      "subject": "Rent \u003c due \u0026 paid",
      "fromTo": "Landlord",
      "date": "2025-01-02",
      "priority": "High",
      "status": "Open",
      "followUpDate": "",
      "notes": "line one\nline two",
      "attachment": "",
      "createdAt": "2025-01-02T10:00:00+05:30",
      "updatedAt": "2025-01-02T10:00:00+05:30"
    }
  ],
  "certificates": [
    {
      "id": 2,
      "name": "GST",
      "number": "22AAA",
      "type": "Registration",
      "issueDate": "2020-01-01",
      "expiryDate": "",
      "responsible": "",
      "status": "Expiry Not Set",
      "notes": "",
      "attachment": "1700000000_gst.pdf",
      "renewals": [
        {
          "renewedOn": "2024-01-01",
          "oldExpiry": "2023-12-31",
          "newExpiry": "2024-12-31",
          "remarks": "ok"
        }
      ],
      "createdAt": "a",
      "updatedAt": "b"
    },
    {
      "id": 3,
      "name": "Trade",
      "number": "",
      "type": "",
      "issueDate": "",
      "expiryDate": "",
      "responsible": "",
      "status": "Expiry Not Set",
      "notes": "",
      "attachment": "",
      "renewals": null,
      "createdAt": "",
      "updatedAt": ""
    },
    {
      "id": 4,
      "name": "Fire",
      "number": "",
      "type": "",
      "issueDate": "",
      "expiryDate": "",
      "responsible": "",
      "status": "Expiry Not Set",
      "notes": "",
      "attachment": "",
      "renewals": [],
      "createdAt": "",
      "updatedAt": ""
    }
  ],
  "employees": [
    {
      "id": 7,
      "code": "EMP0007",
      "name": "Asha",
      "designation": "Clerk",
      "department": "Office",
      "workLocationId": 1,
      "employmentType": "Permanent",
      "reportingManager": "",
      "joiningDate": "2024-04-01",
      "phone": "",
      "email": "",
      "bankAccount": "0012",
      "ifsc": "",
      "pan": "",
      "uan": "",
      "monthlySalary": 25000.5,
      "status": "Active",
      "createdAt": "",
      "updatedAt": ""
    }
  ],
  "workLocations": [
    {
      "id": 1,
      "code": "UNIT001",
      "name": "Head Office",
      "type": "Office",
      "zone": "",
      "state": "",
      "district": "",
      "address": "",
      "manager": "",
      "phone": "",
      "active": true,
      "createdAt": "",
      "updatedAt": ""
    }
  ],
  "employeeExits": [
    {
      "id": 1,
      "employeeId": 7,
      "exitType": "Resignation",
      "resignationDate": "",
      "noticePeriodDays": 30,
      "lastWorkingDate": "2025-03-31",
      "exitReason": "",
      "handoverTo": "",
      "clearanceStatus": "Pending",
      "fullFinalStatus": "Pending",
      "assetsReturned": "",
      "duesOutstanding": "",
      "exitInterview": "",
      "conduct": "Satisfactory",
      "rehireEligibility": "Eligible",
      "approvedBy": "",
      "experienceLetterNo": "EXP/2025/00001",
      "relievingLetterNo": "REL/2025/00001",
      "status": "Initiated",
      "notes": "",
      "resignationAttachment": "",
      "createdAt": "",
      "updatedAt": ""
    }
  ],
  "parties": null,
  "partySources": null,
  "attendance": [
    {
      "id": 1,
      "employeeId": 7,
      "date": "2025-03-01",
      "status": "Present",
      "checkIn": "09:30",
      "checkOut": "",
      "remarks": "",
      "updatedAt": ""
    }
  ],
  "payroll": [
    {
      "id": 1,
      "employeeId": 7,
      "monthYear": "2025-03",
      "totalDays": 31,
      "payableDays": 30.5,
      "basic": 20000,
      "hra": 5000,
      "allowance": 0,
      "bonus": 0,
      "overtime": 0,
      "incentive": 0,
      "arrears": 0,
      "pf": 1800,
      "esi": 0,
      "tds": 0,
      "advance": 0,
      "loan": 0,
      "professionalTax": 200,
      "otherDeduction": 0.1,
      "netPay": 22999.9,
      "sentStatus": "Not Sent",
      "source": "Excel Import",
      "sourceFile": "march.xlsx",
      "sourceSheet": "Sheet1",
      "generatedAt": ""
    }
  ],
  "dispatches": [
    {
      "id": 1,
      "dispatchNo": "DSP/2025/00001",
      "itemName": "Cement",
      "quantity": 12.75,
      "unit": "bags",
      "dispatchDate": "",
      "partyName": "",
      "destination": "",
      "transportName": "",
      "vehicleNo": "",
      "trackingNo": "",
      "status": "Pending",
      "expectedDelivery": "",
      "deliveredOn": "",
      "remarks": "",
      "createdAt": "",
      "updatedAt": ""
    }
  ],
  "activity": null,
  "seq": {
    "certificate": 4,
    "document": 1,
    "employee": 7
  }
})";

// Puts the default settings in place of the SETTINGS mark in kStoreFile. Taking them from
// defaultAppSettings() keeps the sample in step when a setting is added, and gives load() no blank
// or outdated setting to correct, which would change the bytes saved later.
std::string storeFileText() {
    std::string text = kStoreFile;
    auto settings = json::encodeIndented(defaultAppSettings());
    // Nest the settings one level in, as the store file does.
    std::string nested;
    // Two spaces go in after each line break, so a key that stood two spaces in now stands four
    // in, and the closing brace moves from the margin to two. The first line gets none because it
    // follows `"settings": ` on the same line.
    for (char c : *settings) {
        nested += c;
        if (c == '\n') nested += "  ";
    }
    // 8 is the length of the mark. The search is case-sensitive, so the lower-case key "settings"
    // just before it does not match.
    text.replace(text.find("SETTINGS"), 8, nested);
    return text;
}

// Loads a file with every typed kind and saves it with no change in between, so a difference in
// the bytes can come only from reading or writing. The sample carries the current version, which
// keeps the upgrade corrections out of the way. A field added to a record, renamed or moved makes
// this fail until kStoreFile has it in the same place.
TEST(RecordTypes, StoreFileLoadsAndSavesTheSameBytes) {
    TempDir dir;
    const std::string path = dir.path() + "/quillmark_data.json";
    const std::string original = storeFileText();
    writeFile(path, original);
    App app(dir.path(), path, false);
    ASSERT_TRUE(app.load());
    {
        // Held for the reads as well as the save, since saveLocked() relies on the caller's lock;
        // the block ends before the file is read back.
        std::unique_lock lock(app.mu);
        ASSERT_EQ(app.data.certificates.size(), 3u);
        // Reaches into a list within a record, to show that nested records are typed too.
        EXPECT_EQ(app.data.certificates[0].renewals[0].newExpiry, "2024-12-31");
        // The second certificate has null renewals and the third has []. Both are empty in memory,
        // so the list's isNull flag is what lets the save write each back in its own form.
        EXPECT_TRUE(app.data.certificates[1].renewals.isNull);
        EXPECT_FALSE(app.data.certificates[2].renewals.isNull);
        // A fraction has to survive as it is, while whole amounts in the same record, such as a
        // basic of 20000, must come back without ".0".
        EXPECT_EQ(app.data.payroll[0].payableDays, 30.5);
        EXPECT_EQ(app.data.employees[0].workLocationId, 1);
        ASSERT_TRUE(app.saveLocked());
    }
    EXPECT_EQ(readFile(path), original);
}

TEST(RecordTypes, OlderFileFormsAreRead) {
    // Keys in another letter case, keys this version does not know and
    // missing keys: what a hand-edited or older file may hold.
    TempDir dir;
    const std::string path = dir.path() + "/quillmark_data.json";
    // The document gives its keys as `ID` and `Subject` and adds a `legacyField`; the payroll
    // record stops after `basic`; and several lists, dispatches among them, are left out
    // altogether.
    writeFile(path, R"({"initialized":true,"version":"3.3.8","settings":{"configured":true},
      "documents":[{"ID":5,"Subject":"Old","legacyField":1}],
      "payroll":[{"id":1,"employeeId":2,"monthYear":"2024-01","basic":100}]})");
    App app(dir.path(), path, false);
    ASSERT_TRUE(app.load());
    ASSERT_EQ(app.data.documents.size(), 1u);
    // `ID` has filled `id`. Were the match case-sensitive, the key would be dropped as unknown and
    // the id would stay 0.
    EXPECT_EQ(app.data.documents[0].id, 5);
    EXPECT_EQ(app.data.documents[0].subject, "Old");
    EXPECT_EQ(app.data.payroll[0].basic, 100);
    // A number missing from the record reads as 0. It is not worked out from the others: basic is
    // 100 and net pay still 0.
    EXPECT_EQ(app.data.payroll[0].netPay, 0);
    // A list whose key is absent counts as null, the same as one written as null, so it is not
    // mistaken for a list that was emptied.
    EXPECT_TRUE(app.data.dispatches.isNull);
}

// One field of the wrong type fails the whole load. Skipping the record or reading it as 0 would
// let the next save overwrite what the file held.
TEST(RecordTypes, MistypedRecordMarksTheFileDamaged) {
    TempDir dir;
    const std::string path = dir.path() + "/quillmark_data.json";
    // The salary is a number in quotes. Text is not converted, even when its digits would make a
    // valid amount.
    const std::string bytes = R"({"employees":[{"id":1,"monthlySalary":"25000"}]})";
    writeFile(path, bytes);
    App app(dir.path(), path, false);
    auto r = app.load();
    ASSERT_FALSE(r);
    // Looks for the phrase anywhere in the message, leaving the rest of the wording free to
    // change.
    EXPECT_NE(r.error().message.find("database file is damaged"), std::string::npos);
    // The file must keep its exact bytes after the failed load, so its contents can still be
    // repaired by hand.
    EXPECT_EQ(readFile(path), bytes);
}

}  // namespace
}  // namespace qmk
