// Register files (upload, download, delete), bank-proof removal and the
// printed bank details sheet, against the real server with a register PDF
// written by LibreOffice.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>

#include "core/file_send.h"
#include "party/handlers.h"
#include "tests/party/party_fixture.h"

namespace qmk {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::Reply;
using testing::writeFile;
using Json = json::Value;

// Drives the routes for register files, bank proofs and the print sheet over HTTP, then compares
// the reply with the store file and with what lies on disk. A register is a record in partySources
// plus a file in party_registers, joined by the record's attachment name, and parties point to it
// by sourceRegisterId. Many tests therefore check both sides after a request: the record and the
// file appear together, go together or both stay as they were. Some records are seeded straight
// into the store to give them names or states the test needs.
const std::string kRegisterFixtures = QMK_PARTY_FIXTURES;
// The prefix expected on stored names. An attachment is this followed by the file name, with
// characters such as a colon replaced.
const std::string kNs = "1749988800000000000_";

class PartyRegisters : public testing::PartyAPI {
protected:
    // The base class is set up first. An empty fixture would make content checks pass for nothing,
    // so it fails here, and a fatal failure in SetUp keeps the test body from running.
    void SetUp() override {
        PartyAPI::SetUp();
        pdf = readFile(kRegisterFixtures + "/register.pdf");
        ASSERT_FALSE(pdf.empty());
    }
    Reply upload(const testing::Form& items, const std::string& role = "Accounts") {
        return postForm("/api/party-source/upload", items, role);
    }
    // A multipart upload of `size` bytes streamed from a generator, so a
    // test of the size limit holds none of it in memory.
    Reply uploadOfSize(std::uint64_t size) {
        // The same boundary has to appear in the head, the tail and the content type. The body
        // consists of the letter "a" alone, so it cannot contain the boundary by accident.
        const std::string boundary = "----qmkboundary7MA4YWxkTrZu0gW";
        const std::string head = "--" + boundary +
                                 "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.pdf\"\r\n"
                                 "Content-Type: application/pdf\r\n\r\n";
        const std::string tail = "\r\n--" + boundary + "--\r\n";
        // The full length is needed up front because it is declared to the client before the first
        // byte is generated.
        const std::uint64_t total = head.size() + size + tail.size();
        auto c = server->client();
        // Two minutes each way, as hundreds of mebibytes are sent and stored within one request.
        c.set_write_timeout(120, 0);
        c.set_read_timeout(120, 0);
        // One block of 1 MiB, sent again and again, stands for the whole file.
        const std::string chunk(1 << 20, 'a');
        auto r = c.Post(
            "/api/party-source/upload", {{"Authorization", "Bearer " + tokens.at("Accounts")}}, total,
            [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                // The client asks for a range of the body, which may span the head, the file bytes
                // and the tail. The loop sends one piece at a time until the range is full,
                // working out from the absolute position which of the three parts comes next.
                std::size_t done = 0;
                while (done < length) {
                    const std::uint64_t at = offset + done;
                    std::string_view piece;
                    if (at < head.size())
                        piece = std::string_view(head).substr(at);
                    else if (at < head.size() + size)
                        piece = std::string_view(chunk).substr(0, std::min<std::uint64_t>(chunk.size(),
                                                                                            head.size() + size - at));
                    else
                        piece = std::string_view(tail).substr(at - head.size() - size);
                    // Cuts the piece to what is left of the requested range, so no more than the
                    // asked length is written and the next call starts at the right offset.
                    piece = piece.substr(0, length - done);
                    // Returning false stops the upload, for instance when the server has closed
                    // the connection.
                    if (!sink.write(piece.data(), piece.size())) return false;
                    done += piece.size();
                }
                return true;
            },
            "multipart/form-data; boundary=" + boundary);
        // No response at all is turned into status 0, which no test expects, so a broken
        // connection shows as a failed status check.
        if (!r) return Reply{0, "", {}};
        return Reply{r->status, r->body, {r->headers.begin(), r->headers.end()}};
    }
    std::string folder() const { return server->dataDir() + "/party_registers"; }
    // Lists folders as well as files by name, sorted because a directory is read in no set order.
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder())) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string pdf;
};

TEST_F(PartyRegisters, UploadStoresTheFileBeforeTheRecord) {
    // No title is sent, so it comes from the file name less its last extension: "March
    // register.final.pdf" gives "March register.final". The notes lose the blanks around them.
    Reply r = upload({{"file", pdf, "March register.final.pdf", "application/pdf"},
                      {"pageCount", "12", "", ""},
                      {"notes", "  site copy ", "", ""}});
    ASSERT_EQ(r.status, 200) << r.body;
    Json reply = r.json();
    EXPECT_EQ(reply["ok"], true);
    Json s = reply["source"];
    // The reply carries the record as it was saved, so the checks that follow hold for both.
    EXPECT_EQ(s, list("partySources")[0]);
    EXPECT_EQ(s["id"], 1);
    EXPECT_EQ(s["title"], "March register.final");
    EXPECT_EQ(s["originalName"], "March register.final.pdf");
    EXPECT_EQ(s["attachment"], kNs + "March register.final.pdf");
    EXPECT_EQ(s["pageCount"], 12);
    EXPECT_EQ(s["reviewStatus"], "Manual Review Required");
    EXPECT_EQ(s["notes"], "site copy");
    EXPECT_EQ(s["importedAt"], stamp);
    EXPECT_EQ(readFile(folder() + "/" + s["attachment"].get<std::string>()), pdf);
    Json entry = list("activity")[0];
    EXPECT_EQ(entry["action"], "Uploaded");
    EXPECT_EQ(entry["module"], "Party Master");
    EXPECT_EQ(entry["details"], "Scanned register: March register.final");

    // Edge cases of names and page counts. ".pdf" leaves an empty title, a colon becomes an
    // underscore in the stored name, and a name without an extension is accepted. A page count
    // that is not purely digits, " 5" or "7x", is stored as 0 and does not refuse the upload,
    // while a title is trimmed.
    struct Case {
        testing::Form items;
        const char* title;
        const char* stored;
        int pages;
    } cases[] = {
        {{{"file", pdf, ".pdf", ""}}, "", ".pdf", 0},
        {{{"file", pdf, "invoice:march.pdf", ""}, {"title", " Kosi ", "", ""}, {"pageCount", " 5", "", ""}}, "Kosi",
         "invoice_march.pdf", 0},
        {{{"file", pdf, "scan", ""}, {"pageCount", "7x", "", ""}}, "scan", "scan", 0},
    };
    for (const auto& c : cases) {
        Reply u = upload(c.items);
        ASSERT_EQ(u.status, 200) << c.stored << ": " << u.body;
        Json got = u.json()["source"];
        EXPECT_EQ(got["title"], c.title) << c.stored;
        // Checks the end of the name and leaves the prefix open, as the first upload already pins
        // it.
        EXPECT_TRUE(got["attachment"].get<std::string>().ends_with("_" + std::string(c.stored))) << c.stored;
        EXPECT_EQ(got["pageCount"], c.pages) << c.stored;
    }
}

TEST_F(PartyRegisters, UploadRefusalsStoreNothing) {
    const std::string before = server->storeBytes();
    EXPECT_EQ(error(upload({{"file", pdf, "a.pdf", ""}}, "HR")), "Your role does not allow this action");
    EXPECT_EQ(error(upload({{"file", pdf, "a.pdf", ""}}, "Management")), "Your role does not allow this action");
    // The item must be named "file", and as the next line shows it must also carry a file name;
    // without one it counts as a plain field.
    EXPECT_EQ(error(upload({{"register", pdf, "a.pdf", ""}})), "Select a PDF");
    EXPECT_EQ(error(upload({{"file", "text only", "", ""}})), "Select a PDF");
    Reply notForm = server->post("/api/party-source/upload", "{}", tokens.at("Accounts"));
    EXPECT_EQ(notForm.status, 400);
    EXPECT_EQ(error(notForm), "Invalid file");
    // The exact upload path is taken before the download prefix.
    Reply get = server->get("/api/party-source/upload", tokens.at("Accounts"));
    // Had the download prefix matched first, "upload" would have been looked up as a file name and
    // answered with 404.
    EXPECT_EQ(get.status, 405);
    EXPECT_EQ(error(get), "Method not allowed");
    // Without a token the answer is 401 even for a wrong method, so the login is checked first.
    EXPECT_EQ(server->get("/api/party-source/upload").status, 401);
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(server->storeBytes(), before);
}

TEST_F(PartyRegisters, TheSizeLimitIsTwoHundredFiftyMebibytesInclusive) {
    // A file of exactly the limit must pass; the upload below with one more byte must not.
    Reply exact = uploadOfSize(kRegisterUploadLimit);
    ASSERT_EQ(exact.status, 200) << exact.body;
    const std::string name = exact.json()["source"]["attachment"];
    // 250 x 1,048,576 = 262,144,000. The number is written out so that a change of the constant is
    // noticed here.
    EXPECT_EQ(fs::file_size(folder() + "/" + name), 262144000u);
    // Taken after the accepted upload, so it covers the refused one alone.
    const std::string before = server->storeBytes();
    Reply over = uploadOfSize(kRegisterUploadLimit + 1);
    EXPECT_EQ(over.status, 500);
    EXPECT_EQ(error(over), "file is too large");
    // What had been written of the refused file is gone, and the accepted file is still there.
    EXPECT_EQ(files(), std::vector<std::string>{name});
    EXPECT_EQ(server->storeBytes(), before);
}

TEST_F(PartyRegisters, DownloadServesOnlyTheNamedFileInertly) {
    const std::string name = upload({{"file", pdf, "march.pdf", ""}}).json()["source"]["attachment"];
    // A folder, a file within it and an HTML page are put beside the register by hand. They show
    // what the route does with names that no upload recorded.
    fs::create_directory(folder() + "/inner");
    writeFile(folder() + "/inner/hidden.pdf", "hidden");
    writeFile(folder() + "/page.html", "<script>alert(1)</script>");
    // Requests go out as Management, a role that may not upload registers but may read them.
    auto get = [&](const std::string& rest, testing::Headers headers = {}) {
        return server->request("GET", "/api/party-source/" + rest, "", tokens.at("Management"), "", std::move(headers));
    };
    Reply whole = get(name);
    ASSERT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, pdf);
    EXPECT_EQ(whole.header("Content-Type"), "application/pdf");
    // These two headers keep a browser from guessing another type and from running anything the
    // file contains.
    EXPECT_EQ(whole.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(whole.header("Content-Security-Policy"), "sandbox");
    // Both ends of a byte range are included, so 0-7 is 8 bytes.
    Reply part = get(name, {{"Range", "bytes=0-7"}});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, pdf.substr(0, 8));
    // Folder parts in either slash are dropped: only the named file in the folder.
    EXPECT_EQ(get("inner%5C..%5C" + name).body, pdf);
    EXPECT_EQ(get("x/y/" + name).body, pdf);
    // HTML is sent as plain bytes to be downloaded, so a browser does not show it as a page of
    // this site.
    Reply html = get("page.html");
    EXPECT_EQ(html.header("Content-Type"), "application/octet-stream");
    EXPECT_NE(html.header("Content-Disposition").find("attachment"), std::string::npos);
    const std::string noPage = "404 page not found\n";
    const std::string missing = R"({"error":")" + std::string(kStoredFileMissing) + "\"}\n";
    // Two kinds of 404. A path that leaves no file name, such as "" or "x/..", gets the plain text
    // page; one that leaves a name which is no file in the folder gets the JSON error. "inner"
    // exists but is a folder, and the last case is cut down to "quillmark_data.json", which is not
    // in the register folder. The bodies are held by reference, so both strings must outlive the
    // table.
    const struct {
        const char* name;
        const std::string& body;
    } bad[] = {{"", noPage}, {".", noPage}, {"..", noPage}, {"x/..", noPage},
               {"inner", missing}, {"missing.pdf", missing}, {"..%5C..%5Cquillmark_data.json", missing}};
    for (const auto& c : bad) {
        Reply r = get(c.name);
        EXPECT_EQ(r.status, 404) << c.name;
        EXPECT_EQ(r.body, c.body) << c.name;
    }
    // Any method reads.
    EXPECT_EQ(server->request("POST", "/api/party-source/" + name, "", tokens.at("Accounts")).body, pdf);
    EXPECT_EQ(server->get("/api/party-source/" + name).status, 401);
}

TEST_F(PartyRegisters, DeleteUnlinksPartiesAndRemovesOnlyItsFile) {
    const std::string name = upload({{"file", pdf, "march.pdf", ""}, {"title", "March", "", ""}})
                                 .json()["source"]["attachment"];
    // Parties 1 and 2 point to register 1 and party 3 to register 2. Their references are empty,
    // padded with blanks and plain, to cover how the removal note is added.
    seed([&](Store& s) {
        for (auto [id, ref] : {std::pair{1, ""}, std::pair{2, " March p.2 "}, std::pair{3, "other"}}) {
            Party p = testing::PartyAPI::stored(id, "P" + std::to_string(id));
            p.sourceRegisterId = id == 3 ? 2 : 1;
            p.sourcePage = 4;
            p.sourceReference = ref;
            s.parties.push_back(p);
        }
        // Registers whose stored names must not reach beyond their own file.
        for (auto [id, attachment] : {std::pair{2, ".."}, std::pair{3, "../quillmark_data.json"}}) {
            // Written straight into the store with no file behind them; deleting them further down
            // must not touch the folder or the store file that their names point to.
            PartyRegisterSource r;
            r.id = id;
            r.title = "R" + std::to_string(id);
            r.attachment = attachment;
            s.partySources.push_back(r);
        }
    });
    const std::string del = "/api/party-source-delete/";
    // The id must be a positive number as a whole: "1abc" is refused although it starts with a
    // valid id. An id of the right form that matches no record gets 404 instead of 400.
    expectRefusals({
        {"GET", del + "1", "Accounts", 405, "Method not allowed"},
        {"DELETE", del + "1", "HR", 403, "Your role does not allow this action"},
        {"DELETE", del + "0", "Accounts", 400, "Invalid PDF record"},
        {"DELETE", del + "abc", "Accounts", 400, "Invalid PDF record"},
        {"DELETE", del + "1abc", "Accounts", 400, "Invalid PDF record"},
        {"DELETE", del + "99", "Accounts", 404, "PDF record not found"},
    });

    Reply r = server->request("DELETE", "/api/party-source-delete/1", "", tokens.at("Accounts"));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, "{\"ok\":true,\"unlinked\":2}\n");
    Json ps = parties();
    // The note is appended and the result trimmed. An empty reference leaves just the note,
    // without its leading blank. In " March p.2 " the inner trailing blank stays and meets the one
    // before the bar, hence two blanks.
    EXPECT_EQ(ps[0]["sourceReference"], "| Source PDF removed");
    EXPECT_EQ(ps[1]["sourceReference"], "March p.2  | Source PDF removed");
    EXPECT_EQ(ps[0]["sourceRegisterId"], 0);
    EXPECT_EQ(ps[0]["sourcePage"], 0);
    // Losing the link does not count as an edit of the party, so the seeded time stays.
    EXPECT_EQ(ps[0]["updatedAt"], "2025-01-01T10:00:00Z");
    // Party 3 belongs to another register and keeps its link and its reference.
    EXPECT_EQ(ps[2]["sourceRegisterId"], 2);
    EXPECT_EQ(ps[2]["sourceReference"], "other");
    EXPECT_FALSE(fs::exists(folder() + "/" + name));
    EXPECT_EQ(list("activity")[0]["details"], "Source PDF March; 2 party link(s) removed");

    // Deletes the two registers with names that point outside. The records go and the request
    // succeeds, while the checks below confirm that the register folder and the store file are
    // still there.
    for (const char* id : {"2", "3"}) {
        Reply d = server->request("DELETE", std::string("/api/party-source-delete/") + id, "", tokens.at("Accounts"));
        EXPECT_EQ(d.status, 200) << id;
    }
    EXPECT_TRUE(list("partySources").empty());
    EXPECT_TRUE(fs::is_directory(folder()));
    EXPECT_TRUE(fs::exists(server->storePath()));
}

TEST_F(PartyRegisters, BankProofDeleteKeepsTheVerdict) {
    // Three parties for three cases: a proof with a real file, a proof whose name is "..", and no
    // proof at all.
    Party verified = stored(1, "Ganga Traders", "123456789012");
    verified.code = "PTY00001";
    verified.paymentAllowed = verified.finalSubmitted = true;
    verified.verification = "Verified - Final Submitted";
    verified.bankProof = kNs + "cheque.pdf";
    Party odd = stored(2, "Odd");
    odd.bankProof = "..";
    Party none = stored(3, "None");
    seedParties({verified, odd, none});
    // Proofs are kept in the attachments folder and not with the registers, so the file is put
    // there.
    writeFile(server->dataDir() + "/attachments/" + verified.bankProof, "cheque");

    const std::string del = "/api/party-bank-proof-delete/";
    // Here an id that is no number gets the same 404 as an unknown one, unlike the register route,
    // which answers 400.
    expectRefusals({
        {"POST", del + "1", "Accounts", 405, "Method not allowed"},
        {"DELETE", del + "1", "Management", 403, "Your role does not allow this action"},
        {"DELETE", del + "0", "Accounts", 404, "Party not found"},
        {"DELETE", del + "abc", "Accounts", 404, "Party not found"},
        {"DELETE", del + "9", "Accounts", 404, "Party not found"},
    });

    // Each of the three succeeds, so a missing or unusable proof name is no error, and the party's
    // own record is still updated.
    for (const char* id : {"1", "2", "3"}) {
        Reply r = server->request("DELETE", std::string("/api/party-bank-proof-delete/") + id, "", tokens.at("Admin"));
        ASSERT_EQ(r.status, 200) << id << ": " << r.body;
        EXPECT_EQ(r.body, "{\"ok\":true}\n");
    }
    Json p = party(0);
    EXPECT_EQ(p["bankProof"], "");
    // Removing the proof takes away the document and not the decision: the party stays verified
    // and payable. Its update time does change, unlike that of a party whose register is deleted.
    EXPECT_EQ(p["paymentAllowed"], true);
    EXPECT_EQ(p["verification"], "Verified - Final Submitted");
    EXPECT_EQ(p["updatedAt"], stamp);
    EXPECT_FALSE(fs::exists(server->dataDir() + "/attachments/" + verified.bankProof));
    // The name ".." of party 2 must not have led to the folder itself being removed.
    EXPECT_TRUE(fs::is_directory(server->dataDir() + "/attachments"));
    Json activity = list("activity");
    // Newest first, so party 1, handled first of the three, is at index 2 and party 3 at index 0.
    EXPECT_EQ(activity[2]["details"], "PTY00001 bank proof");
    EXPECT_EQ(activity[0]["details"], "PTY00003 bank proof");
}

TEST_F(PartyRegisters, PrintSheetShowsThePaymentControlAndEscapesRecordText) {
    // The name holds markup, so the page shows whether record text is escaped.
    Party blocked = stored(1, "Sharma <script>alert(1)</script> & Sons");
    blocked.accountNumber = "123456789012";
    blocked.partyType = "Contractor";
    blocked.location = "Danapur";
    blocked.district = "Patna";
    blocked.pin = "801503";
    // The counterpart with payment allowed and a verifier, to compare both states of the sheet.
    Party paid = stored(2, "Ganga Traders", "5566778899");
    paid.paymentAllowed = paid.finalSubmitted = true;
    paid.verification = "Verified - Final Submitted";
    paid.verifiedBy = "Asha Menon";
    paid.verifiedAt = "2025-03-05T14:07:00+05:30";
    seedParties({blocked, paid});
    // Settings other than the defaults would be hard to hit by chance, so finding them in the page
    // rule shows that they were read from the store.
    seed([](Store& s) {
        s.settings.printPageSize = "A5";
        s.settings.printOrientation = "landscape";
        s.settings.printMarginMM = 7.5;
    });
    Reply one = server->get("/api/print/party/1", tokens.at("Accounts"));
    ASSERT_EQ(one.status, 200);
    EXPECT_EQ(one.header("Content-Type"), "text/html; charset=utf-8");
    const std::string& page = one.body;
    for (const char* text : {"<title>Party Bank Details</title>", "Print / Save PDF", "PARTY BANK &amp; CONTACT DETAILS",
                             "@page{size:A5 landscape;margin:7.5mm}", "PAYMENT BLOCKED",
                             "NOT FINAL VERIFIED — PAYMENT MUST NOT BE MADE TO THIS ACCOUNT UNTIL MANUAL MATCH AND "
                             "FINAL SUBMIT ARE COMPLETED.",
                             "Sharma &lt;script&gt;alert(1)&lt;/script&gt; &amp; Sons", ">123456789012<",
                             ">Danapur  Patna  801503<", "Party Signature", "Verified By", "Authorised Signatory",
                             "Printed by Accounts person on ", ">Contractor<", ">Acme Traders<"})
        EXPECT_NE(page.find(text), std::string::npos) << text;
    // Finding the escaped form is not enough on its own; the raw tag must also be absent.
    EXPECT_EQ(page.find("<script>alert"), std::string::npos);
    // The colon matters: the blocked page does contain "NOT FINAL VERIFIED" followed by a dash,
    // and the text with the colon belongs to the verified notice.
    EXPECT_EQ(page.find("FINAL VERIFIED:"), std::string::npos);

    const std::string two = server->get("/api/print/party/2", tokens.at("Accounts")).body;
    for (const char* text : {"PAYMENT ALLOWED",
                             "FINAL VERIFIED:</b> Imported/source bank data was independently re-entered, matched and "
                             "finally submitted. Verified by <b>Asha Menon</b> on <b>2025-03-05T14:07:00+05:30</b>",
                             ">5566778899<"})
        EXPECT_NE(two.find(text), std::string::npos) << text;

    // A page size that would end the rule is dropped, not written.
    seed([](Store& s) { s.settings.printPageSize = "A4;}body{display:none"; });
    // The whole value is replaced by a harmless word, while the orientation set earlier is kept,
    // so one bad setting does not spoil the rest of the rule.
    EXPECT_NE(server->get("/api/print/party/1", tokens.at("Accounts")).body.find("@page{size:ZgotmplZ landscape"),
              std::string::npos);
    // Unknown, zero, malformed and empty ids are answered alike, with the plain 404 page. "1x" is
    // refused although party 1 exists.
    for (const char* id : {"9", "0", "abc", "1x", ""}) {
        Reply r = server->get(std::string("/api/print/party/") + id, tokens.at("Accounts"));
        EXPECT_EQ(r.status, 404) << id;
        EXPECT_EQ(r.body, "404 page not found\n") << id;
    }
}

}  // namespace
}  // namespace qmk
