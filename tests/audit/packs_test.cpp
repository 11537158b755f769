// The attachment route and the two data packs against the real server:
// real packs with their merge counts and stored names, a second import
// that adds nothing, every refusal leaving the stores and the folders as
// they were, entry names that try to leave the pack, entries over their
// limits, and the certificate the GST pack brings to the main store.
#include <gtest/gtest.h>
#include <httplib.h>
#include <zip.h>

#include <filesystem>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "audit/packs.h"
#include "audit/store.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "tests/audit/audit_fixture.h"
#include "tests/readers/zip_builder.h"

namespace qmk {
namespace {

using testing::Reply;
using Json = json::Value;
namespace fs = std::filesystem;

std::string packFixture(const std::string& name) {
    return testing::readFile(std::string(QMK_AUDIT_FIXTURES) + "/packs/" + name);
}

// The pack with entries added or put over those of the same name.
std::string withEntries(const std::string& pack, const testing::Entries& entries) {
    const std::string path = platform::utf8Path(fs::temp_directory_path()) + "/qmk-pack-" +
                             std::to_string(platform::processId()) + "-" + std::to_string(std::rand()) + ".zip";
    testing::writeFile(path, pack);
    int err = 0;
    zip_t* z = zip_open(path.c_str(), 0, &err);
    if (!z) return {};
    for (const auto& [name, data] : entries) {
        zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
        zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    }
    zip_close(z);
    std::string bytes = testing::readFile(path);
    platform::removeFile(path);
    return bytes;
}

constexpr const char* kLetterRoute = "/api/audit/import-letter-pack";
constexpr const char* kGSTRoute = "/api/audit/import-gst-pack";

class AuditPackAPI : public testing::AuditAPI {
protected:
    void SetUp() override {
        AuditAPI::SetUp();
        seed([](AuditManager& a) {
            GSTUnit u;
            u.id = a.nextID("gstUnit");
            u.code = "GST01";
            u.legalName = "Sharma Traders";
            u.gstin = "27AAACS1234K1Z5";
            u.letterPrefix = "ST";
            u.active = true;
            u.createdAt = "2024-01-01T00:00:00Z";
            a.data.gstUnits.push_back(u);
            OfficeLetter l;
            l.id = a.nextID("officeLetter");
            l.gstUnitId = 1;
            l.letterNo = "L-2";
            l.letterDate = "2024-04-03";
            a.data.letters.push_back(l);
            PurchaseBill b;
            b.id = a.nextID("purchaseBill");
            b.gstUnitId = 1;
            b.bookMonth = "2025-05";
            b.vendorGSTIN = "27AAGCS5678M1Z3";
            b.invoiceNo = "INV/003";
            b.invoiceDate = "2025-05-10";
            b.totalValue = 1180;
            a.data.purchaseBills.push_back(b);
        });
    }

    Reply send(const std::string& route, const std::string& pack, const std::string& role = "Accounts",
               const std::string& confirm = "") {
        testing::Form items{{"file", pack, "pack.zip", "application/zip"}};
        if (!confirm.empty()) items.push_back({"confirmGSTIN", confirm, "", ""});
        return server->postForm(route, items, tokens.at(role));
    }
    Json imported(const std::string& route, const std::string& pack, const std::string& confirm = "") {
        Reply r = send(route, pack, "Accounts", confirm);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json();
    }
    std::string folder() const { return server->dataDir() + "/attachments"; }
    std::set<std::string> stored() const {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder(), ec)) names.insert(e.path().filename().string());
        return names;
    }
    // Every file under the data folder that is not a store file or a log.
    std::set<std::string> dataFiles() const {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(server->dataDir(), ec))
            if (e.is_regular_file()) names.insert(fs::relative(e.path(), server->dataDir()).generic_string());
        return names;
    }
    Json mainFile() const {
        auto v = json::parse(testing::readFile(server->storePath()));
        return v ? *v : Json();
    }
    static std::vector<Json> items(const Json& list) {
        std::vector<Json> out;
        if (list.is_array())
            for (const Json& r : list) out.push_back(r);
        return out;
    }
};

TEST_F(AuditPackAPI, LetterPackMergesAndASecondImportAddsNothing) {
    const std::string pack = packFixture("letter_pack.zip");
    Json r = imported(kLetterRoute, pack);
    EXPECT_EQ(r.dump(), R"({"createdContractors":1,"createdFiles":2,"createdUnits":1,"imported":2,"ok":true,)"
                        R"("packName":"Dispatch register 2024","skipped":3})");

    auto units = items(list("gstUnits"));
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[1]["id"], 2);
    EXPECT_EQ(units[1]["code"], "GST02");
    EXPECT_EQ(units[1]["letterPrefix"], "SI");  // as written in the pack
    EXPECT_EQ(units[1]["active"], false);
    EXPECT_EQ(units[1]["createdAt"], stamp);
    auto contractors = items(list("contractors"));
    ASSERT_EQ(contractors.size(), 1u);
    EXPECT_EQ(contractors[0]["gstUnitId"], 2);
    EXPECT_EQ(contractors[0]["code"], "C01");
    EXPECT_EQ(contractors[0]["name"], "Ravi Builders");
    EXPECT_EQ(contractors[0]["active"], true);
    auto files = items(list("documentFiles"));
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0]["fileCode"], "F-1");
    EXPECT_EQ(files[0]["contractorId"], contractors[0]["id"]);
    EXPECT_EQ(files[1]["fileCode"], "F-2");
    EXPECT_EQ(files[1]["contractorId"], 0);

    auto letters = items(list("letters"));
    ASSERT_EQ(letters.size(), 3u);
    const Json& l1 = letters[1];
    EXPECT_EQ(l1["letterNo"], "L-1");
    EXPECT_EQ(l1["gstUnitId"], 2);
    EXPECT_EQ(l1["contractorId"], contractors[0]["id"]);
    EXPECT_EQ(l1["documentFileId"], files[0]["id"]);
    EXPECT_EQ(l1["direction"], "Incoming");
    EXPECT_EQ(l1["status"], "Closed");
    const std::string scan = l1["attachment"], proof = l1["receivingAttachment"];
    EXPECT_TRUE(std::regex_match(scan, std::regex("letterpack_[0-9]+_L-12_\\.pdf"))) << scan;
    EXPECT_TRUE(std::regex_match(proof, std::regex("letterpack_[0-9]+_proof_l1\\.pdf"))) << proof;
    EXPECT_TRUE(testing::readFile(folder() + "/" + scan).starts_with("%PDF-"));
    EXPECT_EQ(stored(), (std::set<std::string>{scan, proof}));
    const Json& l4 = letters[2];
    EXPECT_EQ(l4["letterNo"], "L-4");
    EXPECT_EQ(l4["gstUnitId"], 1);
    EXPECT_EQ(l4["contractorId"], 0);  // C01 is a contractor of the other unit
    EXPECT_EQ(l4["direction"], "Outgoing");
    EXPECT_EQ(l4["category"], "Official");
    EXPECT_EQ(l4["status"], "Sent / Pending Receipt");
    EXPECT_EQ(l4["attachment"], "");
    EXPECT_EQ(auditFile()["seq"]["officeLetter"], 3);
    // No reconciliation ran: the stored bill keeps its empty match fields.
    EXPECT_EQ(list("purchaseBills")[0]["matchStatus"], "");

    const std::string after = auditBytes();
    Json again = imported(kLetterRoute, pack);
    EXPECT_EQ(again["imported"], 0);
    EXPECT_EQ(again["skipped"], 5);
    EXPECT_EQ(again["createdUnits"], 0);
    EXPECT_EQ(again["createdContractors"], 0);
    EXPECT_EQ(again["createdFiles"], 0);
    EXPECT_EQ(items(list("letters")).size(), 3u);
    EXPECT_EQ(stored().size(), 2u);
    EXPECT_EQ(auditBytes(), after);
}

TEST_F(AuditPackAPI, AFailedLetterPackTakesBackWhatItAdded) {
    const std::string manifest = R"({"format": "Quillmark-LetterDataPack",
        "gstUnits": [{"code": "GST03"}],
        "contractors": [{"gstUnitCode": "GST03", "code": "K1", "name": "Kiran"}],
        "documentFiles": [{"gstUnitCode": "GST03", "fileCode": "FX"}],
        "letters": [
          {"letterNo": "T-1", "letterDate": "2024-06-01", "gstUnitCode": "GST03", "attachment": "scans/proof_l1.pdf"},
          {"letterNo": "T-2", "letterDate": "2024-06-02", "gstUnitCode": "GST03", "attachment": "scans/L-12?.pdf",
           "receivingAttachment": "scans/absent.pdf"}]})";
    const std::string before = auditBytes();
    Reply r = send(kLetterRoute, withEntries(packFixture("letter_pack.zip"), {{"letter_pack_manifest.json", manifest}}));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(error(r), "attachment not found in data pack: scans/absent.pdf");
    EXPECT_EQ(auditBytes(), before);
    EXPECT_TRUE(stored().empty());
    {
        AuditManager& a = audit();
        std::shared_lock lock(a.mu);
        EXPECT_EQ(a.data.gstUnits.size(), 1u);
        EXPECT_TRUE(a.data.contractors.isNull);
        EXPECT_TRUE(a.data.documentFiles.isNull);
        EXPECT_EQ(a.data.letters.size(), 1u);
        EXPECT_EQ(a.data.seq.at("gstUnit"), 1);
        EXPECT_FALSE(a.data.seq.contains("contractor"));
    }
    // The next write carries nothing of it either.
    ok("gst-units", R"({"legalName":"Second Unit","gstin":"29AAACS1234K1Z5"})");
    EXPECT_EQ(list("gstUnits")[1]["id"], 2);
    EXPECT_TRUE(list("contractors").is_null());
    EXPECT_EQ(items(list("letters")).size(), 1u);
}

TEST_F(AuditPackAPI, LetterPackRefusalsChangeNothing) {
    const std::string pack = packFixture("letter_pack.zip");
    auto manifest = [&](const std::string& text) { return withEntries(pack, {{"letter_pack_manifest.json", text}}); };
    const std::string letter = R"("letters": [{"letterNo": "X-1", "letterDate": "2024-01-01", "gstUnitCode": "GST01")";
    struct Case {
        const char* name;
        std::string pack;
        std::string role;
        int status;
        std::string message;
    } cases[] = {
        {"HR", pack, "HR", 403, "Your role does not allow this action"},
        {"not a zip", "PK\x03\x04 but no archive", "Accounts", 400, "The selected file is not a valid ZIP data pack"},
        {"empty file", "", "Accounts", 400, "The selected file is not a valid ZIP data pack"},
        {"no manifest", testing::buildZip({{"scans/a.pdf", "%PDF-1.4"}}), "Accounts", 400,
         "letter_pack_manifest.json was not found"},
        {"manifest in a folder", testing::buildZip({{"pack/letter_pack_manifest.json", "{}"}}), "Accounts", 400,
         "letter_pack_manifest.json was not found"},
        {"empty manifest", manifest(""), "Accounts", 400, "letter_pack_manifest.json was not found"},
        {"not JSON", manifest("{\"format\": "), "Accounts", 400, "Letter data pack manifest is invalid"},
        {"format in other case", manifest(R"({"format": "quillmark-letterdatapack", )" + letter + "}]}"), "Accounts",
         400, "Letter data pack manifest is invalid"},
        {"active as text", manifest(R"({"format": "Quillmark-LetterDataPack", "contractors": [{"active": "yes"}], )" +
                                    letter + "}]}"),
         "Accounts", 400, "Letter data pack manifest is invalid"},
        {"no letters", manifest(R"({"format": "Quillmark-LetterDataPack", "gstUnits": [{"code": "N1"}]})"), "Accounts",
         400, "No letter records were found in the data pack"},
        {"missing scan", manifest(R"({"format": "Quillmark-LetterDataPack", )" + letter +
                                  R"(, "attachment": " scans/none.pdf"}]})"),
         "Accounts", 400, "attachment not found in data pack:  scans/none.pdf"},
        {"scan outside the pack", manifest(R"({"format": "Quillmark-LetterDataPack", )" + letter +
                                           R"(, "attachment": "../scans/proof_l1.pdf"}]})"),
         "Accounts", 400, "attachment not found in data pack: ../scans/proof_l1.pdf"},
        {"scan over 60 MiB", packFixture("letter_bomb.zip"), "Accounts", 400, "pack file is too large: scans/big.pdf"},
    };
    const std::string before = auditBytes();
    const std::set<std::string> files = dataFiles();
    for (const auto& c : cases) {
        Reply r = send(kLetterRoute, c.pack, c.role);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(error(r), c.message) << c.name;
        EXPECT_EQ(auditBytes(), before) << c.name;
        EXPECT_EQ(dataFiles(), files) << c.name;
    }
    auto c = server->client();
    const httplib::Headers auth = {{"Authorization", "Bearer " + tokens.at("Admin")}};
    auto get = c.Get(kLetterRoute, auth);
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 405);
    auto json = c.Post(kLetterRoute, auth, "{}", "application/json");
    ASSERT_TRUE(json);
    EXPECT_EQ(json->body, "{\"error\":\"Invalid letter data pack\"}\n");
    Reply noFile = server->postForm(kLetterRoute, {{"confirm", "x", "", ""}}, tokens.at("Admin"));
    EXPECT_EQ(error(noFile), "Select the letter data pack ZIP");
    EXPECT_EQ(auditBytes(), before);
    EXPECT_EQ(dataFiles(), files);
}

TEST_F(AuditPackAPI, PacksOverTheirLimitsAreRefusedUnkept) {
    const std::string before = auditBytes();
    const std::set<std::string> files = dataFiles();
    Reply letter = server->postLongFile(kLetterRoute, tokens.at("Accounts"), {}, "big.zip", "PK", kLetterPackMaxBytes + 1);
    EXPECT_EQ(letter.status, 400);
    EXPECT_EQ(error(letter), "Letter data pack is larger than the 120 MiB limit");
    Reply gst = server->postLongFile(kGSTRoute, tokens.at("Accounts"), {}, "big.zip", "PK", kGSTPackRefuseBytes);
    EXPECT_EQ(gst.status, 400);
    EXPECT_EQ(error(gst), "GST data pack could not be saved");
    EXPECT_EQ(auditBytes(), before);
    EXPECT_EQ(dataFiles(), files);
}

// Small packs whose entries all name one stream of 20 MiB of zeros, as
// bombs are made: past what a pack of its size may unpack to (here the
// floor, 32 MiB) each is refused whole, with no copy kept and no store
// changed, in the file or in memory.
TEST_F(AuditPackAPI, PacksPastTheirInflateBudgetAreRefusedUnkept) {
    const std::vector<std::string> vouchers{"v/1.pdf", "v/2.pdf", "v/3.pdf"};
    std::string bills, letters;
    for (std::size_t i = 0; i < vouchers.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        bills += std::string(i ? "," : "") + R"({"bookMonth":"2025-05","vendorGSTIN":"27AAGCS5678M1Z3","invoiceNo":"B-)" +
                 n + R"(","invoiceDate":"2025-05-02","totalValue":100,"attachment":")" + vouchers[i] + "\"}";
        letters += std::string(i ? "," : "") + R"({"letterNo":"Z-)" + n +
                   R"(","letterDate":"2024-06-01","gstUnitCode":"GST01","attachment":")" + vouchers[i] + "\"}";
    }
    const std::string gst = testing::overlappingZip(
        {{"manifest.json", R"({"format":"quillmark-gst-pack","gstUnit":{"code":"GST01","gstin":"27AAACS1234K1Z5",)"
                           R"("certificateFile":"c.pdf"},"purchaseBills":[)" + bills + "]}"},
         {"c.pdf", "%PDF-1.4 certificate"}},
        vouchers, 20u << 20);
    const std::string letter = testing::overlappingZip(
        {{"letter_pack_manifest.json", R"({"format":"Quillmark-LetterDataPack","letters":[)" + letters + "]}"}},
        vouchers, 20u << 20);
    ASSERT_LT(gst.size(), 64u << 10);
    const std::string refusal = "The uploaded file unpacks to more than 32 MiB, the limit for a file of its size";
    const std::string before = auditBytes();
    const std::string mainBefore = testing::readFile(server->storePath());
    const std::set<std::string> files = dataFiles();
    for (const auto& [route, pack] : {std::pair{kGSTRoute, gst}, std::pair{kLetterRoute, letter}}) {
        Reply r = send(route, pack);
        EXPECT_EQ(r.status, 400) << route;
        EXPECT_EQ(error(r), refusal) << route;
        EXPECT_EQ(auditBytes(), before) << route;
        EXPECT_EQ(testing::readFile(server->storePath()), mainBefore) << route;
        EXPECT_EQ(dataFiles(), files) << route;
    }
    {
        AuditManager& a = audit();
        std::shared_lock lock(a.mu);
        EXPECT_EQ(a.data.purchaseBills.size(), 1u);
        EXPECT_EQ(a.data.letters.size(), 1u);
        EXPECT_EQ(a.data.gstUnits[0].gstin, "27AAACS1234K1Z5");
        EXPECT_TRUE(a.data.gstUnits[0].certificateAttachment.empty());
        EXPECT_EQ(a.data.seq.at("purchaseBill"), 1);
    }
    // The same pack with one voucher fits and imports.
    const std::string fits = testing::overlappingZip(
        {{"manifest.json", R"({"format":"quillmark-gst-pack","gstUnit":{"code":"GST01","gstin":"27AAACS1234K1Z5",)"
                           R"("certificateFile":"c.pdf"},"purchaseBills":[)" + bills + "]}"},
         {"c.pdf", "%PDF-1.4 certificate"}},
        {"v/1.pdf"}, 20u << 20);
    Json r = imported(kGSTRoute, fits);
    EXPECT_EQ(r["purchaseImported"], 3);
    EXPECT_EQ(r["attachmentErrors"], 2);
}

TEST_F(AuditPackAPI, GSTPackMergesAndBringsTheCertificate) {
    const std::string pack = packFixture("gst_pack.zip");
    // The legacy GSTIN, in other case, confirms the pack.
    Json r = imported(kGSTRoute, pack, " 27aaacs1234k1z5 ");
    EXPECT_EQ(r["attachmentErrors"], 1);
    EXPECT_EQ(r["certificateImported"], 1);
    EXPECT_EQ(r["confirmedGSTIN"], "27aaacs1234k1z5");
    EXPECT_EQ(r["createdUnit"], false);
    EXPECT_EQ(r["unitID"], 1);
    EXPECT_EQ(r["purchaseImported"], 3);
    EXPECT_EQ(r["purchaseSkipped"], 2);
    EXPECT_EQ(r["gstr2bImported"], 2);
    EXPECT_EQ(r["gstr2bSkipped"], 1);
    EXPECT_EQ(r["packName"], "Sharma Traders FY 2025-26");
    EXPECT_EQ(r["profileWarning"], "Vouchers print the old GSTIN");
    EXPECT_EQ(r["sourcePages"], "5");
    EXPECT_TRUE(r["stats"].is_object() && r["stats"].contains("missing2B")) << r.dump();

    auto units = items(list("gstUnits"));
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0]["gstin"], "27ABCDE1234F1Z5");
    EXPECT_EQ(units[0]["legacyGSTIN"], "27AAACS1234K1Z5");
    EXPECT_EQ(units[0]["letterPrefix"], "ST");
    EXPECT_EQ(units[0]["createdAt"], "2024-01-01T00:00:00Z");
    EXPECT_EQ(units[0]["updatedAt"], stamp);
    EXPECT_EQ(units[0]["defaultGST"], true);
    EXPECT_EQ(units[0]["profileWarning"], "Vouchers print the old GSTIN");
    const std::string certificate = units[0]["certificateAttachment"];
    EXPECT_TRUE(std::regex_match(certificate, std::regex("gst_certificate_[0-9]+_gst_certificate\\.pdf"))) << certificate;

    auto bills = items(list("purchaseBills"));
    ASSERT_EQ(bills.size(), 4u);
    const std::string voucher = bills[1]["attachment"];
    EXPECT_TRUE(std::regex_match(voucher, std::regex("purchase_bill_[0-9]+_voucher_p1\\.pdf"))) << voucher;
    EXPECT_EQ(bills[1]["sourcePage"], 3);
    EXPECT_EQ(bills[1]["analysisPortalInvoice"], "INV-001");
    EXPECT_EQ(bills[1]["analysisPortalMonth"], "2025-05");
    EXPECT_EQ(bills[1]["createdAt"], stamp);
    EXPECT_EQ(bills[2]["invoiceNo"], "INV/002");
    EXPECT_EQ(bills[2]["attachment"], "");  // its voucher is not in the pack
    EXPECT_EQ(bills[3]["invoiceDate"], "2025-05-11");
    EXPECT_EQ(bills[3]["attachment"], "");  // its path leaves the pack: ignored
    // Reconciled: the first bill meets its GSTR-2B line.
    EXPECT_NE(bills[1]["matchStatus"], "");
    auto lines = items(list("gstr2bEntries"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1]["returnMonth"], "2025-06");
    EXPECT_FALSE(lines[0].contains("filingDate"));
    EXPECT_EQ(stored(), (std::set<std::string>{certificate, voucher}));
    EXPECT_TRUE(testing::readFile(folder() + "/" + certificate).starts_with("%PDF-"));
    bool supplier = false;
    for (const Json& s : items(list("suppliers"))) supplier |= s["gstin"] == "24AAHCA1111B1Z9";
    EXPECT_TRUE(supplier);

    auto certificates = items(mainFile()["certificates"]);
    ASSERT_EQ(certificates.size(), 1u);
    EXPECT_EQ(certificates[0]["name"], "GST Registration Certificate");
    EXPECT_EQ(certificates[0]["notes"], " Imported from GST Data Pack.");
    EXPECT_EQ(certificates[0]["status"], "Active");
    EXPECT_EQ(certificates[0]["attachment"], certificate);
    EXPECT_TRUE(certificates[0]["renewals"].is_array() && certificates[0]["renewals"].empty());

    Json again = imported(kGSTRoute, pack);
    EXPECT_EQ(again["createdUnit"], false);
    EXPECT_EQ(again["certificateImported"], 0);
    EXPECT_EQ(again["purchaseImported"], 0);
    EXPECT_EQ(again["purchaseSkipped"], 5);
    EXPECT_EQ(again["gstr2bImported"], 0);
    EXPECT_EQ(again["gstr2bSkipped"], 3);
    EXPECT_EQ(again["attachmentErrors"], 0);
    EXPECT_EQ(items(list("purchaseBills")).size(), 4u);
    certificates = items(mainFile()["certificates"]);
    ASSERT_EQ(certificates.size(), 1u);
    EXPECT_EQ(certificates[0]["attachment"], certificate);  // it had one
}

TEST_F(AuditPackAPI, GSTPackCreatesAUnitAndFillsAStoredCertificate) {
    {
        App& app = server->app();
        std::unique_lock lock(app.mu);
        Certificate c;
        c.id = app.nextIDLocked("certificate");
        c.name = " gst registration certificate ";
        c.number = "27abcde1234f1z5";
        c.expiryDate = "2026-01-01";
        app.data.certificates.push_back(c);
        ASSERT_TRUE(app.saveLocked());
    }
    // Neither GSTIN nor code is stored: a new unit.
    std::string manifest = packFixture("gst_pack_manifest.json");
    manifest = std::regex_replace(manifest, std::regex("27AAACS1234K1Z5"), "27AAACZ9999K1Z5");
    manifest = std::regex_replace(manifest, std::regex("\"code\": \"GST01\""), "\"code\": \"\"");
    Json r = imported(kGSTRoute, withEntries(packFixture("gst_pack.zip"), {{"./manifest.json", manifest}}));
    EXPECT_EQ(r["createdUnit"], true);
    EXPECT_EQ(r["unitID"], 2);
    EXPECT_EQ(r["certificateImported"], 0);
    // The stored bill belongs to the other unit: not a duplicate here.
    EXPECT_EQ(r["purchaseImported"], 4);
    auto units = items(list("gstUnits"));
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[1]["letterPrefix"], "");
    EXPECT_EQ(units[1]["createdAt"], stamp);
    auto certificates = items(mainFile()["certificates"]);
    ASSERT_EQ(certificates.size(), 1u);
    EXPECT_EQ(certificates[0]["attachment"], units[1]["certificateAttachment"]);
    EXPECT_EQ(certificates[0]["expiryDate"], "2026-01-01");
    EXPECT_EQ(certificates[0]["updatedAt"], stamp);
}

TEST_F(AuditPackAPI, APackFillsOnlyTheUnitFieldsItCarriesAndMakesNoSecondDefault) {
    seed([](AuditManager& a) {
        GSTUnit& u = a.data.gstUnits[0];
        u.state = "Maharashtra", u.stateCode = "27", u.address = "Plot 4, MIDC, Pune", u.pan = "AAACS1234K";
        u.tradeName = "Sharma", u.legacyGSTIN = "27AAACS0000K1Z1";
        GSTUnit other;
        other.id = a.nextID("gstUnit");
        other.code = "GST09";
        other.gstin = "29AAACS1234K1Z9";
        other.defaultGST = true;
        other.active = true;
        a.data.gstUnits.push_back(other);
    });
    const Json before = items(list("gstUnits"))[0];
    // Only the GSTIN, a name and a default flag: every other field stays.
    const std::string manifest = R"({"format": "quillmark-gst-pack", "gstUnit": {"gstin": "27AAACS1234K1Z5",
        "legalName": "Sharma Traders Private Limited", "defaultGST": true, "state": null, "legacyGSTIN": ""},
        "purchaseBills": [{"bookMonth": "2025-06", "vendorGSTIN": "27AAGCS5678M1Z3", "invoiceNo": "N-1",
        "invoiceDate": "2025-06-01", "totalValue": 100}]})";
    imported(kGSTRoute, testing::buildZip({{"manifest.json", manifest}}));
    auto units = items(list("gstUnits"));
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0]["legalName"], "Sharma Traders Private Limited");
    for (const char* key : {"code", "tradeName", "pan", "state", "stateCode", "address", "registrationType",
                            "active", "legacyGSTIN", "letterPrefix", "createdAt"})
        EXPECT_EQ(units[0][key], before[key]) << key;
    EXPECT_EQ(units[0]["defaultGST"], false) << "unit 2 is the default";
    EXPECT_EQ(units[1]["defaultGST"], true);

    // A letter pack's default unit is created as another unit.
    const std::string letters = R"({"format": "Quillmark-LetterDataPack", "gstUnits": [{"code": "GST05",
        "gstin": "27AAFFS9876L1Z2", "defaultGST": true, "active": true}],
        "letters": [{"letterNo": "L-90", "letterDate": "2025-06-02", "gstUnitCode": "GST05"}]})";
    imported(kLetterRoute, testing::buildZip({{"letter_pack_manifest.json", letters}}));
    units = items(list("gstUnits"));
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[2]["code"], "GST05");
    EXPECT_EQ(units[2]["defaultGST"], false);
    int defaults = 0;
    for (const Json& u : units) defaults += u["defaultGST"] == true;
    EXPECT_EQ(defaults, 1);
}

TEST_F(AuditPackAPI, GSTPackRefusalsChangeNothing) {
    const std::string pack = packFixture("gst_pack.zip");
    const std::string manifest = packFixture("gst_pack_manifest.json");
    auto variant = [&](const std::string& from, const std::string& to) {
        return withEntries(pack, {{"./manifest.json", std::regex_replace(manifest, std::regex(from), to)}});
    };
    struct Case {
        const char* name;
        std::string pack;
        std::string role;
        std::string confirm;
        int status;
        std::string message;
    } cases[] = {
        {"HR", pack, "HR", "", 403, "Your role does not allow this action"},
        {"Management", pack, "Management", "", 403, "Your role does not allow this action"},
        {"not a zip", "not a zip at all", "Accounts", "", 400, "Selected file is not a valid GST data pack ZIP"},
        {"empty file", "", "Accounts", "", 400, "Selected file is not a valid GST data pack ZIP"},
        {"manifest only in a folder", testing::buildZip({{"packs/manifest.json", manifest}}), "Accounts", "", 400,
         "manifest.json was not found in the GST data pack"},
        {"other format", variant("quillmark-gst-pack", "Quillmark-GST-Pack"), "Accounts", "", 400,
         "GST data pack manifest is invalid"},
        {"sourcePage as text", variant("\"sourcePage\": 3", "\"sourcePage\": \"3\""), "Accounts", "", 400,
         "GST data pack manifest is invalid"},
        {"no GSTIN", variant("\"gstin\": \"27ABCDE1234F1Z5\"", "\"gstin\": \" \""), "Accounts", "", 400,
         "GST profile or purchase data is missing from the pack"},
        {"no bills", variant("\"purchaseBills\"", "\"otherBills\""), "Accounts", "", 400,
         "GST profile or purchase data is missing from the pack"},
        {"GSTIN not confirmed", pack, "Accounts", "29AAACS1234K1Z5", 400,
         "Confirmed GSTIN does not match the certificate or legacy GSTIN in this pack"},
        {"certificate missing", variant("certificate/gst_certificate.pdf", "certificate//./absent.pdf"), "Accounts",
         "", 400, "required pack file is missing: certificate/absent.pdf"},
        {"certificate over 80 MiB", packFixture("gst_bomb.zip"), "Accounts", "", 400,
         "pack file is too large: certificate/big.pdf"},
    };
    const std::string before = auditBytes();
    const std::string mainBefore = testing::readFile(server->storePath());
    const std::set<std::string> files = dataFiles();
    for (const auto& c : cases) {
        Reply r = send(kGSTRoute, c.pack, c.role, c.confirm);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(error(r), c.message) << c.name;
        EXPECT_EQ(auditBytes(), before) << c.name;
        EXPECT_EQ(testing::readFile(server->storePath()), mainBefore) << c.name;
        EXPECT_EQ(dataFiles(), files) << c.name;
    }
    auto json = server->client().Post(kGSTRoute, {{"Authorization", "Bearer " + tokens.at("Admin")}}, "{}",
                                      "application/json");
    ASSERT_TRUE(json);
    EXPECT_EQ(json->body, "{\"error\":\"Invalid or too large GST data pack\"}\n");
    Reply noFile = server->postForm(kGSTRoute, {{"confirmGSTIN", "x", "", ""}}, tokens.at("Admin"));
    EXPECT_EQ(error(noFile), "Select GST Data Pack ZIP");
}

TEST_F(AuditPackAPI, EntryNamesNeverLeaveTheAttachmentsFolder) {
    const std::vector<std::string> names = {"../evil.pdf", "/abs.pdf", "C:\\win\\drive.pdf", "a\\..\\..\\up.pdf",
                                            "./dot.pdf",   "x/../inside.pdf", "..\\back.pdf", "sub/..\\..\\deep.pdf",
                                            "nested/a:b?.pdf", "vouchers/big.pdf"};
    std::string bills;
    testing::Entries entries;
    for (std::size_t i = 0; i < names.size(); ++i) {
        bills += std::string(i ? "," : "") + R"({"invoiceNo": "N-)" + std::to_string(i) + R"(", "totalValue": 1, "attachment": )" +
                 json::Value(names[i]).dump() + "}";
        entries.push_back({names[i], names[i] == "vouchers/big.pdf" ? std::string(kGSTPackFileMaxBytes + 1, '\0')
                                                                    : "%PDF-1.4 " + names[i]});
    }
    entries.push_back({"manifest.json", R"({"format": "quillmark-gst-pack", "gstUnit": {"gstin": "27AAACS1234K1Z5"},
        "purchaseBills": [)" + bills + "]}"});
    const std::set<std::string> before = dataFiles();
    Json r = imported(kGSTRoute, testing::buildZip(entries));
    EXPECT_EQ(r["purchaseImported"], 10);
    // The one over 80 MiB, and where names cannot hold "?" the one with it.
    const bool question = platform::kAnyNameCharacter;
    EXPECT_EQ(r["attachmentErrors"], question ? 1 : 2);
    auto stored = items(list("purchaseBills"));
    ASSERT_EQ(stored.size(), 11u);
    std::vector<std::string> attached;
    for (std::size_t i = 1; i < stored.size(); ++i) attached.push_back(stored[i]["attachment"]);
    const std::vector<std::string> want = {"", "", "drive.pdf", "", "dot.pdf", "inside.pdf", "", "", question ? "a_b?.pdf" : "", ""};
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (want[i].empty()) {
            EXPECT_EQ(attached[i], "") << names[i];
        } else {
            EXPECT_TRUE(std::regex_match(attached[i], std::regex("purchase_bill_[0-9]+_" + std::regex_replace(want[i], std::regex("[.?]"), "\\$&"))))
                << names[i] << " -> " << attached[i];
        }
    }
    // The four copies (three without "?"), all in the attachments folder, and
    // nothing else new.
    std::set<std::string> added;
    for (const std::string& f : dataFiles())
        if (!before.contains(f)) added.insert(f);
    EXPECT_EQ(added.size(), question ? 4u : 3u);
    for (const std::string& f : added) EXPECT_TRUE(f.starts_with("attachments/purchase_bill_")) << f;
    const fs::path data = server->dataDir();
    for (const char* escaped : {"evil.pdf", "up.pdf", "back.pdf", "deep.pdf"}) {
        EXPECT_FALSE(fs::exists(data.parent_path() / escaped)) << escaped;
        EXPECT_FALSE(fs::exists(data.parent_path().parent_path() / escaped)) << escaped;
    }
    EXPECT_FALSE(fs::exists("/abs.pdf"));
}

TEST_F(AuditPackAPI, AttachmentsLinkByModuleAndKind) {
    seed([](AuditManager& a) {
        ManualPurchaseBill m;
        m.id = a.nextID("manualBill");
        a.data.manualBills.push_back(m);
        TDSDeposit d;
        d.id = 1;
        a.data.tdsDeposits.push_back(d);
    });
    struct Case {
        std::string query;
        std::string role;
        int status;
        std::string list, field, untouched;
    } cases[] = {
        {"module=letters&kind=receiving&id=1", "HR", 200, "letters", "receivingAttachment", "attachment"},
        {"module=letters&kind=main&id=1", "Accounts", 200, "letters", "attachment", "receivingAttachment"},
        {"module=letters&id=1", "Admin", 200, "letters", "attachment", "receivingAttachment"},
        {"module=letters&kind=Receiving&id=1", "Admin", 200, "letters", "attachment", "receivingAttachment"},
        {"module=manual-bills&kind=receiving&id=1", "Accounts", 200, "manualBills", "attachment", ""},
        {"module=tds-deposits&id=1", "Super Admin", 200, "tdsDeposits", "receiptAttachment", ""},
        {"module=letters&id=99", "Accounts", 404, "", "", ""},
        {"module=letters&id=x1", "Accounts", 404, "", "", ""},
        {"module=purchase-bills&id=1", "Accounts", 404, "", "", ""},
        {"module=gstr2b&id=1", "Accounts", 404, "", "", ""},
        {"module=letters&id=1", "Management", 403, "", "", ""},
        {"module=letters&id=1", "Store / Dispatch", 403, "", "", ""},
    };
    for (const auto& c : cases) {
        const std::string before = auditBytes();
        const std::set<std::string> files = stored();
        Json prior = c.list.empty() ? Json() : list(c.list)[0];
        Reply r = server->postForm("/api/audit/attachment?" + c.query,
                                   {{"file", "%PDF-1.4 proof", "C:\\scans\\proof 1.pdf", "application/pdf"}},
                                   tokens.at(c.role));
        EXPECT_EQ(r.status, c.status) << c.query << " " << r.body;
        if (c.status != 200) {
            EXPECT_EQ(error(r), c.status == 404 ? "Record not found" : "Your role does not allow this action") << c.query;
            EXPECT_EQ(auditBytes(), before) << c.query;
            EXPECT_EQ(stored(), files) << c.query;
            continue;
        }
        const std::string name = r.json()["filename"];
        EXPECT_TRUE(std::regex_match(name, std::regex("[0-9]+_proof 1\\.pdf"))) << name;
        EXPECT_EQ(testing::readFile(folder() + "/" + name), "%PDF-1.4 proof");
        const Json record = list(c.list)[0];
        EXPECT_EQ(record[c.field], name) << c.query;
        if (!c.untouched.empty()) { EXPECT_EQ(record[c.untouched], prior[c.untouched]) << c.query; }
        // The file it replaced stays.
        EXPECT_EQ(stored().size(), files.size() + 1) << c.query;
    }
    auto c = server->client();
    const httplib::Headers auth = {{"Authorization", "Bearer " + tokens.at("HR")}};
    auto get = c.Get("/api/audit/attachment?module=letters&id=1", auth);
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 405);
    Reply noFile = server->postForm("/api/audit/attachment?module=letters&id=1", {{"x", "y", "", ""}}, tokens.at("HR"));
    EXPECT_EQ(error(noFile), "Select a file");
}

}  // namespace
}  // namespace qmk
