// The register exports (columns, quoting, amounts, names) and the backup
// hooks' round trip through a real archive.
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include <zip.h>

#include "core/zip_write.h"
#include "enterprise/exports.h"
#include "readers/zip_read.h"
#include "tests/enterprise/enterprise_api.h"

namespace qmk {
namespace {

using testing::EnterpriseAPI;
using testing::readFile;
using testing::Reply;
using testing::TempDir;
using Json = json::Value;

// Gives each test a store of hand-picked records, so the exports can be compared byte for byte.
// Every request goes through the running server, so routing, headers and event logging are
// exercised along with the CSV text.
class Exports : public EnterpriseAPI {
protected:
    void SetUp() override {
        EnterpriseAPI::SetUp();
        // The lambda runs while seed holds the store's lock, so it should only fill the data and
        // not send requests.
        seed([](EnterpriseStore& s) {
            EnterpriseLetter a, b;
            // The letter with the higher id goes in first, and the expected CSV lists it first
            // too.
            a.id = 2;
            a.direction = "Inward";
            a.letterNumber = "IN/2025/00001";
            a.subject = "Rates, revised";
            // Letters have no remarks column, so this text must not turn up in the export.
            a.remarks = "ignored";
            b.id = 1;
            b.direction = "Outward";
            b.subject = "He said \"no\"";
            // A leading no-break space, a line break and a leading blank must each put their cell
            // in quotes.
            b.senderName = "\u00a0Padded";
            b.receiverName = "Line\nbreak";
            b.department = " lead";
            s.letters.push_back(a);
            s.letters.push_back(b);
            EnterpriseDocument d;
            d.id = 4;
            d.title = "Deed";
            d.status = "Active";
            // Only the number of versions is exported, so three empty ones give 3 in the last
            // column.
            for (int i = 0; i < 3; ++i) d.versions.push_back(EnterpriseDocumentVersion{});
            s.documents.push_back(d);
            EnterprisePurchaseInvoice p;
            p.id = 3;
            p.gstUnitId = 2;
            p.supplierName = "Shree";
            p.taxableAmount = 150.25;
            p.cgst = 12.5;
            // Very small and large amounts come out in exponent form: 0.00001 as 1e-05, 1500000 as
            // 1.5e+06, while 150.25 stays plain.
            p.igst = 0.00001;
            p.cess = 1500000;
            p.grandTotal = 1000000;
            p.reconciliation = "Matched";
            p.matched2BMonth = "2025-05";
            s.purchaseInvoices.push_back(p);
        });
    }
    Reply exportOf(const std::string& kind, const std::string& method = "GET") {
        return server->request(method, "/api/enterprise/export/" + kind, "", tokens["Accounts"]);
    }
};

TEST_F(Exports, RegistersAsCSV) {
    const std::string today = todayISO();
    struct Case {
        std::string kind;
        std::string body;
    } cases[] = {
        {"letters",
         "Direction,Letter No,Reference,Date,Sender,Receiver,Department,Subject,Status,Due Date\n"
         "Inward,IN/2025/00001,,,,,,\"Rates, revised\",,\n"
         "Outward,,,,\"\u00a0Padded\",\"Line\nbreak\",\" lead\",\"He said \"\"no\"\"\",,\n"},
        {"documents",
         "ID,Category,Type,Title,Document No,Issue Date,Expiry Date,Authority,Related Company,Status,OCR "
         "Status,Versions\n"
         "4,,,Deed,,,,,,Active,,3\n"},
        {"purchases",
         "GST Unit ID,Supplier,Supplier GSTIN,Invoice No,Invoice Date,Taxable,CGST,SGST,IGST,Cess,Grand "
         "Total,Review,Reconciliation,Matched Month\n"
         "2,Shree,,,,150.25,12.5,0,1e-05,1.5e+06,1e+06,,Matched,2025-05\n"},
        {"xyz", "No export available\n"},
        {"Letters", "No export available\n"},
    };
    for (const auto& c : cases) {
        // An unknown kind still answers 200 with a one-line body, even to DELETE. "Letters" counts
        // as unknown because kinds are case-sensitive.
        Reply r = exportOf(c.kind, c.kind == "xyz" ? "DELETE" : "GET");
        EXPECT_EQ(r.status, 200) << c.kind;
        EXPECT_EQ(r.body, c.body) << c.kind;
        EXPECT_EQ(r.header("Content-Type"), "text/csv; charset=utf-8");
        EXPECT_EQ(r.header("Content-Disposition"), "attachment; filename=\"" + c.kind + "_" + today + ".csv\"");
    }
    Reply audit = exportOf("audit");
    // Only the heading row is compared, since the exports above have already left events of their
    // own.
    EXPECT_TRUE(audit.body.starts_with("Date Time,User,Action,Module,Record ID,Computer\n")) << audit.body;
    // A path cannot bend the header.
    Reply bent = exportOf("a%22;%20b=%22x");
    EXPECT_EQ(bent.status, 200);
    // The path decodes to a"; b="x. Quote, semicolon and blank become three underscores, equals
    // sign and quote two more, giving a___b__x.
    EXPECT_EQ(bent.header("Content-Disposition"), "attachment; filename=\"a___b__x_" + today + ".csv\"");
}

// Every download leaves an event, and the audit export holds those before it.
TEST_F(Exports, EachExportIsLogged) {
    ASSERT_EQ(exportOf("letters").status, 200);
    Reply audit = exportOf("audit");
    // An export concerns no single record, so its record ID is 0.
    EXPECT_NE(audit.body.find(",Export,letters,0,"), std::string::npos) << audit.body;
    // The audit export's own event is added after its rows are gathered, so it is missing from its
    // own body.
    EXPECT_EQ(audit.body.find(",Export,audit,"), std::string::npos) << audit.body;
    const Json events = storeFile()["auditEvents"];
    // Events are stored newest first: audit at 0, letters at 1.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["action"], "Export");
    EXPECT_EQ(events[0]["module"], "audit");
    EXPECT_EQ(events[1]["module"], "letters");
    EXPECT_NE(events[0]["user"], "");
}

TEST_F(Exports, BackupHooksRoundTrip) {
    TempDir dir;
    const std::string archive = dir.path() + "/b.zip";
    {
        auto zip = ZipWriter::create(archive);
        ASSERT_TRUE(zip);
        ASSERT_TRUE(writeEnterpriseBackup(&enterprise(), *zip));
        // The archive must be finished before it is opened for reading below.
        ASSERT_TRUE(zip->finish());
    }
    auto read = zipread::Archive::openFile(archive);
    ASSERT_TRUE(read);
    auto index = read->find(kEnterpriseStoreFile);
    ASSERT_TRUE(index);
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(read->handle(), *index, 0, &st), 0);
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
    const std::string entry = read->read(*index, 1 << 26)->data;
    // Exactly the store file's form.
    EXPECT_EQ(entry, storeBytes());

    // A restored copy of it, its counters and numbering gone, numbers on
    // past its records; empty lists stay empty (no refill).
    auto v = json::parse(entry);
    ASSERT_TRUE(v);
    (*v)["categories"] = Json::array();
    (*v)["seq"] = Json::object();
    (*v)["numbering"] = Json::object();
    EnterpriseStore restored;
    ASSERT_TRUE(json::decode(v->dump(), restored, json::Lenient));
    // An empty reason means the store can be used.
    ASSERT_EQ(enterprise().unusableReason(restored), "");
    const std::string copy = dir.path() + "/copy.json";
    ASSERT_TRUE(enterprise().writeRestoredCopy(restored, copy));
    auto file = json::parse(testing::readFile(copy));
    ASSERT_TRUE(file);
    EXPECT_EQ((*file)["categories"], Json::array());
    std::int64_t highestLetter = 0;
    for (const auto& l : (*file)["letters"]) highestLetter = std::max(highestLetter, l["id"].get<std::int64_t>());
    // Without this, an empty letter list would let the next check pass as 0 equal to 0.
    EXPECT_GT(highestLetter, 0);
    // The rebuilt counter holds the highest id in use, here 2 from letters 2 and 1.
    EXPECT_EQ((*file)["seq"]["letter"].get<std::int64_t>(), highestLetter);
    // The emptied numbering comes back with its defaults.
    EXPECT_EQ((*file)["numbering"]["inwardPrefix"], "IN");
    EXPECT_EQ((*file)["numbering"]["outwardStart"], 1);
    auto zip = ZipWriter::create(dir.path() + "/c.zip");
    ASSERT_TRUE(zip);
    // With no manager there is nothing to write, and that counts as success.
    EXPECT_TRUE(writeEnterpriseBackup(nullptr, *zip));
}

}  // namespace
}  // namespace qmk
