// Printer detection against a stand-in lpstat, and the print pages: the
// setup chosen by kind, the page rule, the header, escaping, 404s and the
// audit event each print leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "enterprise/print.h"
#include "tests/enterprise/enterprise_api.h"

namespace qmk {
namespace {

using testing::EnterpriseAPI;
using testing::Reply;
using testing::TempDir;
using Json = json::Value;

// Only id and module are filled in, and the rest keeps the struct's defaults. The id is what lets
// a test tell which of several setups was picked.
EnterprisePageSetup setupFor(std::string module, std::int64_t id) {
    EnterprisePageSetup p;
    p.id = id;
    p.module = std::move(module);
    return p;
}

// The lookup ignores letter case and takes the first match in list order: "letter" meets "LETTER"
// (id 3) before "letter" (id 4). A setup for the module itself beats the "all" one wherever it
// stands, so id 3 wins although id 2 comes earlier. "purchase" has no setup of its own and falls
// to id 2.
TEST(PrintSetup, ChosenByModuleThenAllThenBuiltIn) {
    EnterpriseStore s;
    s.pageSetups.push_back(setupFor("Document", 1));
    s.pageSetups.push_back(setupFor("all", 2));
    s.pageSetups.push_back(setupFor("LETTER", 3));
    s.pageSetups.push_back(setupFor("letter", 4));
    EXPECT_EQ(pageSetupForModuleLocked(s, "letter").id, 3);
    EXPECT_EQ(pageSetupForModuleLocked(s, "document").id, 1);
    EXPECT_EQ(pageSetupForModuleLocked(s, "purchase").id, 2);
    // With neither a "letter" nor an "all" entry, the result is the built-in setup and not the
    // unrelated id 7.
    EnterpriseStore none;
    none.pageSetups.push_back(setupFor("Document", 7));
    const EnterprisePageSetup builtIn = pageSetupForModuleLocked(none, "letter");
    EXPECT_EQ(builtIn.name, "Company Default");
    EXPECT_EQ(cssPageSize(builtIn).str(), "@page{size:A4 portrait;margin:12.00mm 12.00mm 12.00mm 12.00mm}");
}

// Width and height count only when the size is "custom" in any case and both are above zero. So
// 210 by 0 falls back to the bare word Custom, and A5 ignores its 100 by 150. Orientation is
// matched without regard to case, and an unknown or empty one becomes portrait.
TEST(PrintSetup, PageRule) {
    struct Case {
        const char* size;
        double w, h;
        const char* orientation;
        const char* want;
    } cases[] = {
        {"Custom", 210, 0, "Portrait", "@page{size:Custom portrait;margin:1.00mm 2.00mm 3.00mm 4.50mm}"},
        {"custom", 100, 150, "Landscape", "@page{size:100.00mm 150.00mm landscape;margin:1.00mm 2.00mm 3.00mm 4.50mm}"},
        {"A5", 100, 150, "LANDSCAPE", "@page{size:A5 landscape;margin:1.00mm 2.00mm 3.00mm 4.50mm}"},
        {"Letter", 0, 0, "sideways", "@page{size:Letter portrait;margin:1.00mm 2.00mm 3.00mm 4.50mm}"},
        {"A4", 0, 0, "", "@page{size:A4 portrait;margin:1.00mm 2.00mm 3.00mm 4.50mm}"},
        // A stored size that could end the style element is dropped.
        {"A4}</style><script>alert(1)</script>", 0, 0, "Portrait",
         "@page{size:ZgotmplZ portrait;margin:1.00mm 2.00mm 3.00mm 4.50mm}"},
    };
    for (const auto& c : cases) {
        EnterprisePageSetup p;
        p.pageSize = c.size;
        p.customWidthMM = c.w;
        p.customHeightMM = c.h;
        p.orientation = c.orientation;
        // Four different margins make a swapped side show up, since CSS wants top, right, bottom,
        // left. The 4.5 also shows the padding to two decimals, as 4.50mm.
        p.marginTopMM = 1;
        p.marginRightMM = 2;
        p.marginBottomMM = 3;
        p.marginLeftMM = 4.5;
        EXPECT_EQ(cssPageSize(p).str(), c.want) << c.size;
    }
}

TEST(PrintSetup, HeaderSkipsWhatIsOffOrEmpty) {
    Company c;
    c.name = "Acme & Sons";
    c.address = "1 Road";
    // An empty phone must leave no stray " | " behind: the contact line joins just the parts that
    // are switched on and not empty.
    c.phone = "";
    c.email = "a@acme.in";
    c.website = "acme.in";
    c.gstin = "27AAPFU0939F1ZV";
    // Copied from the default store, where the parts checked here are switched on, so each later
    // step only has to turn things off.
    EnterprisePageSetup all = defaultEnterpriseStore().pageSetups.items[0];
    EXPECT_EQ(printHeader("Title <1>", c, all).str(),
              "<h2>Acme &amp; Sons</h2><div>1 Road</div><div>a@acme.in | acme.in | GSTIN: 27AAPFU0939F1ZV</div>"
              "<h3>Title &lt;1&gt;</h3>");
    EnterprisePageSetup some = all;
    some.showEmail = some.showWebsite = false;
    some.showReportTitle = false;
    // An empty company name still gives an empty h2 while showCompanyName is on. Only the switch
    // removes that element, unlike the contact parts, which vanish when empty.
    c.name = "";
    EXPECT_EQ(printHeader("T", c, some).str(), "<h2></h2><div>1 Road</div><div>GSTIN: 27AAPFU0939F1ZV</div>");
    // GSTIN was the last contact part left, so turning it off drops the whole contact div. With
    // name, address and title off too, the header is an empty string.
    some.showGSTIN = false;
    some.showCompanyName = some.showAddress = false;
    EXPECT_EQ(printHeader("T", c, some).str(), "");
}

class Prints : public EnterpriseAPI {
protected:
    void SetUp() override {
        // The base SetUp() has to come first, because the block below already uses server.
        EnterpriseAPI::SetUp();
        {
            App& app = server->app();
            // saveLocked() is called with app.mu held. The inner block releases the lock before
            // seed() and before any request is made.
            std::unique_lock lock(app.mu);
            // The angle brackets here and the empty email below let the page tests see escaping
            // and the skipped contact part in a full page.
            app.data.company.name = "Acme <Traders>";
            app.data.company.address = "12 MG Road, Pune";
            app.data.company.phone = "020-5555";
            app.data.company.email = "";
            app.data.company.website = "acme.example";
            app.data.company.gstin = "27AAPFU0939F1ZV";
            ASSERT_TRUE(app.saveLocked());
        }
        seed([](EnterpriseStore& s) {
            EnterpriseDocument d;
            d.id = 5;
            d.title = "Trade Licence";
            d.tags = "<b>x</b>";
            d.description = "Renew & keep";
            s.documents.push_back(d);
            EnterpriseLetter in, out;
            in.id = 7;
            in.direction = "inward";
            in.letterNumber = "IN/2025/00001";
            in.senderName = "Sender S";
            in.receiverName = "Receiver R";
            // Copied after the shared fields are set, so the two letters differ only in id and in
            // the case of direction. Fields set on in below this line would be missing from letter
            // 8.
            out = in;
            out.id = 8;
            out.direction = "Inward";
            s.letters.push_back(in);
            s.letters.push_back(out);
            EnterprisePurchaseInvoice p;
            p.id = 9;
            p.supplierName = "Shree <Steel> & Co";
            p.grandTotal = 250;
            p.taxableAmount = 1000000.5;
            s.purchaseInvoices.push_back(p);
        });
    }
    // Accounts opens every page these records are on.
    Reply print(const std::string& rest, const std::string& role = "Accounts") {
        // rest is the path after print/, normally kind/id such as "letter/7", but tests also pass
        // malformed ones. at() throws on an unknown role instead of sending an empty token.
        return server->get("/api/enterprise/print/" + rest, tokens.at(role));
    }
};

TEST_F(Prints, PagesWithTheDefaultSetup) {
    Reply doc = print("document/5");
    ASSERT_EQ(doc.status, 200) << doc.body;
    EXPECT_EQ(doc.header("Content-Type"), "text/html; charset=utf-8");
    const std::string& page = doc.body;
    EXPECT_NE(page.find("<title>Document Cover Sheet</title>"), std::string::npos);
    EXPECT_NE(page.find("@page{size:A4 portrait;margin:12.00mm 12.00mm 12.00mm 12.00mm}"), std::string::npos);
    EXPECT_NE(page.find("header{text-align:center;"), std::string::npos);
    EXPECT_NE(page.find("<header><h2>Acme &lt;Traders&gt;</h2><div>12 MG Road, Pune</div>"
                        "<div>020-5555 | acme.example | GSTIN: 27AAPFU0939F1ZV</div><h3>Document Cover Sheet</h3>"
                        "</header>"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<tr><th>Title</th><td>Trade Licence</td></tr>"), std::string::npos);
    EXPECT_NE(page.find("<tr><th>Tags</th><td>&lt;b&gt;x&lt;/b&gt;</td></tr>"), std::string::npos);
    EXPECT_NE(page.find("<p>Renew &amp; keep</p>"), std::string::npos);
    // 2025-06-15 12:00 UTC in local time.
    const LocalTime t = toLocal(testing::kEnterpriseNow);
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Built from the same local time conversion, so the test holds in any time zone. In UTC it
    // reads "15 Jun 2025 12:00"; month counts from 1, hence the index of month - 1.
    const std::string when = zeroPad(t.day, 2) + " " + months[t.month - 1] + " " + zeroPad(t.year, 4) + " " +
                             zeroPad(t.hour, 2) + ":" + zeroPad(t.minute, 2);
    // The footer is checked in two pieces, which leaves the name of the user between them
    // unpinned.
    EXPECT_NE(page.find("<footer>Generated by Quillmark | Printed by: "), std::string::npos) << page;
    EXPECT_NE(page.find(" | " + when + "</footer>"), std::string::npos) << page;
    EXPECT_NE(page.find("Print / Save PDF"), std::string::npos);

    Reply bill = print("purchase/9");
    ASSERT_EQ(bill.status, 200);
    EXPECT_NE(bill.body.find("<td>Shree &lt;Steel&gt; &amp; Co</td>"), std::string::npos);
    // Amounts get two decimals and no digit grouping: 250 prints as 250.00 and 1000000.5 as
    // 1000000.50.
    EXPECT_NE(bill.body.find("<tr><th>Grand Total</th><td>\u20b9 250.00</td></tr>"), std::string::npos);
    EXPECT_NE(bill.body.find("<td>\u20b9 1000000.50</td>"), std::string::npos);
    EXPECT_NE(bill.body.find("<title>Purchase Invoice Review</title>"), std::string::npos);

    // Only "Inward" exactly shows the sender.
    Reply lower = print("letter/7");
    ASSERT_EQ(lower.status, 200);
    EXPECT_NE(lower.body.find("<b>To:</b><br>Receiver R"), std::string::npos);
    // The title uses the direction as stored, so the lower case "inward" shows up here unchanged.
    EXPECT_NE(lower.body.find("<title>inward Letter</title>"), std::string::npos);
    Reply exact = print("letter/8");
    EXPECT_NE(exact.body.find("<b>From:</b><br>Sender S"), std::string::npos);
    EXPECT_NE(exact.body.find("<div class=\"letter\"><p><b>Letter No:</b> IN/2025/00001"), std::string::npos);
}

// The added setup is matched to letters despite its upper case module. Size and orientation pass
// through, while the alignment is replaced as a whole by ZgotmplZ, not trimmed to its valid start.
TEST_F(Prints, SetupByKindFiltersItsStyleValues) {
    seed([](EnterpriseStore& s) {
        EnterprisePageSetup p;
        p.id = 2;
        p.module = "LETTER";
        p.pageSize = "A5";
        p.orientation = "Landscape";
        p.headerAlignment = "Right;}</style><script>alert(1)</script>";
        p.customFooter = "<i>Office copy</i>";
        p.showReportTitle = true;
        s.pageSetups.push_back(p);
    });
    Reply r = print("letter/8");
    ASSERT_EQ(r.status, 200);
    // The margins were never set on this setup, so they print as the struct's zeros and not as the
    // 12 mm of the default one.
    EXPECT_NE(r.body.find("@page{size:A5 landscape;margin:0.00mm 0.00mm 0.00mm 0.00mm}"), std::string::npos);
    EXPECT_NE(r.body.find("header{text-align:ZgotmplZ;"), std::string::npos) << r.body;
    // This also requires that the page template itself has no bare script tag.
    EXPECT_EQ(r.body.find("<script>"), std::string::npos);
    // Only showReportTitle was switched on, so the header holds the title and no company lines.
    EXPECT_NE(r.body.find("<header><h3>Inward Letter</h3></header>"), std::string::npos);
    // A custom footer takes the place of the whole generated line, and its markup is escaped as
    // text.
    EXPECT_NE(r.body.find("<footer>&lt;i&gt;Office copy&lt;/i&gt;</footer>"), std::string::npos);
    // The document still takes the "All" setup.
    EXPECT_NE(print("document/5").body.find("@page{size:A4 portrait;"), std::string::npos);
}

TEST_F(Prints, EachPrintLogsOneEventAndMissesLogNothing) {
    // Comparing the stored bytes shows that a miss writes nothing at all, neither an event nor any
    // other change.
    const std::string before = storeBytes();
    // The kind in the path is case sensitive, unlike a setup's module, so "Document/5" misses. The
    // others fail on an unknown id, a wrong kind, a missing id or an id that is not a number.
    for (std::string rest : {"Document/5", "document/6", "letters/7", "document", "document/", "", "purchase/x",
                             "memo/5"}) {
        Reply r = print(rest);
        EXPECT_EQ(r.status, 404) << rest;
        EXPECT_EQ(r.body, "404 page not found\n") << rest;
    }
    EXPECT_EQ(storeBytes(), before);
    // Three prints here and the POST below make the four events expected. POST is served and
    // logged just like GET.
    for (const char* role : {"Management", "HR", "Super Admin"}) ASSERT_EQ(print("letter/7", role).status, 200);
    ASSERT_EQ(server->request("POST", "/api/enterprise/print/purchase/9", "", tokens["Accounts"]).status, 200);
    Json events = storeFile()["auditEvents"];
    ASSERT_EQ(events.size(), 4u);
    // Events are stored newest first, so index 0 is the purchase printed last and index 1 is the
    // latest letter.
    EXPECT_EQ(events[0]["action"], "Print Preview");
    EXPECT_EQ(events[0]["module"], "purchase");
    EXPECT_EQ(events[0]["recordId"], 9);
    EXPECT_EQ(events[0]["oldValue"], "");
    EXPECT_EQ(events[0]["newValue"], "");
    EXPECT_EQ(events[1]["module"], "letter");
}

class PrinterDetect : public EnterpriseAPI {
protected:
    void lpstat(const std::string& script) { tools.tool("lpstat", script); }
    Reply detect(const std::string& method = "GET") {
        return server->request(method, "/api/enterprise/printers/detect", "", tokens["Accounts"]);
    }
    // Built with the fixture, so it exists before SetUp() runs and outlives TearDown().
    testing::StandInTools tools;
};

TEST_F(PrinterDetect, AlwaysAListAndAWarningOnFailure) {
    Reply missing = detect();
    EXPECT_EQ(missing.status, 200);
    EXPECT_EQ(missing.body,
              "{\"printers\":[],\"warning\":\"No printing system is installed, so no printer can be listed. Install "
              "CUPS (the cups-client package) and add the printer, or enter the printer name by hand.\"}\n");
    // The script prints only when its first argument is -e and otherwise fails, which pins how
    // lpstat is called. Each output line is one printer, so the name with a space stays whole.
    lpstat("[ \"$1\" = -e ] && printf 'HP_LaserJet\\nOffice Printer\\n'\n");
    EXPECT_EQ(detect().body, "{\"printers\":[\"HP_LaserJet\",\"Office Printer\"]}\n");
    // Success without output means no printers: an empty list and no warning key.
    lpstat("exit 0\n");
    EXPECT_EQ(detect().body, "{\"printers\":[]}\n");
    // A failing lpstat still answers 200 with an empty list. Only the presence of a warning is
    // checked, not its wording.
    lpstat("echo 'lpstat: Scheduler is not running.' >&2; exit 1\n");
    Reply down = detect();
    EXPECT_EQ(down.status, 200);
    EXPECT_EQ(down.json()["printers"], Json::array());
    EXPECT_NE(down.json()["warning"], "") << down.body;
    // Detection accepts no POST, unlike the print pages.
    Reply post = detect("POST");
    EXPECT_EQ(post.status, 405);
    EXPECT_EQ(error(post), "Method not allowed");
}

}  // namespace
}  // namespace qmk
