// The scan into the vault (with a stand-in scanner), the CSV register and
// the printed cover.
#include <re2/re2.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/stand_in_tools.h"
#include "tests/vault/vault_api.h"

namespace qmk {
namespace {

namespace fs = std::filesystem;
using testing::Reply;
using Json = json::Value;
using testing::unordered;

// Compared whole with the error text of the 409 reply, so a change of wording on the server has to
// be made here too.
constexpr const char* kScanStillRunningText =
    "Your earlier scan is still running. Finish it at the scanner, or close its window and wait a moment, then scan "
    "again.";

// Runs the scan route against a shell script put in the place of scanimage. A test sets the
// script, posts a scan, then checks three places: the reply, the saved vault file and the
// vault_scans folder the capture passes through.
class VaultScan : public testing::VaultAPI {
protected:
    // A test may call this again to swap the script between scans. The script gets the path it
    // must write the page to as its third argument.
    void scanner(const std::string& script) { tools.tool("scanimage", script); }
    Reply scan(const std::string& body, const std::string& role = "Admin") {
        return call("POST", "/api/vault/scan", body, role);
    }
    // fs::is_empty throws when the folder does not exist, so ask this after a scan and not before
    // the folder is there.
    bool scansEmpty() const { return fs::is_empty(dir.path() + "/vault_scans"); }

    testing::StandInTools tools{testing::StandInTools::InFront};
};

TEST_F(VaultScan, StoresTheCaptureAsADocument) {
    // The script checks its own command line: anything but --format=jpeg --output-file in the
    // first two places exits with 7, and the scan fails instead of storing a page.
    scanner("[ \"$1\" = --format=jpeg ] && [ \"$2\" = --output-file ] || exit 7\nprintf 'JPEG page' > \"$3\"\n");
    // The body mixes fields a caller may set with fields the server decides. Pages and notes must
    // survive; id, status, attachment and source must be replaced; the blank title and the empty
    // category must fall back to defaults.
    Reply r = scan(R"({"id":77,"title":"  ","category":"","status":"Active","pages":3,"notes":"kept",
                      "attachment":"elsewhere.pdf","source":"typed"})");
    ASSERT_EQ(r.status, 200) << r.body;
    // The 77 in the request is ignored: the first document of an empty vault gets id 1.
    EXPECT_EQ(unordered(r.json()), unordered(R"({"ok":true,"id":1})"));
    const Json d = vaultFile()["documents"][0];
    EXPECT_EQ(d["id"], 1);
    EXPECT_EQ(d["title"], "Scanned Document");
    EXPECT_EQ(d["category"], "Other Documents");
    EXPECT_EQ(d["status"], "Stored");
    EXPECT_EQ(d["source"], "Windows Scanner");
    EXPECT_EQ(d["confidentiality"], "Internal");
    EXPECT_EQ(d["pages"], 3);
    EXPECT_EQ(d["notes"], "kept");
    EXPECT_EQ(d["importedAt"], stamp);
    EXPECT_EQ(d["aiSummary"],
              "Document captured from the Windows scanner. Enter key fields or attach a searchable PDF for text "
              "extraction.");
    // The number in the name differs from scan to scan, so its form is checked and not its value.
    EXPECT_TRUE(RE2::FullMatch(d["originalName"].get<std::string>(), R"(scan_\d+\.jpg)"));
    // The stored file name starts with the first 16 characters of the content's hash, which ties
    // the file on disk to its record.
    const std::string name = d["attachment"];
    EXPECT_EQ(name.substr(0, 16), d["sha256"].get<std::string>().substr(0, 16));
    EXPECT_EQ(testing::readFile(filesDir() + "/" + name), "JPEG page");
    // The capture must not stay behind in the scan folder once its bytes are in the vault.
    EXPECT_TRUE(scansEmpty());
}

// A scanner that hangs keeps only its own user waiting: that user's second
// scan is told at once, and another user's scan is done in its own time.
TEST_F(VaultScan, AHangingScanKeepsOnlyItsOwnUserWaiting) {
    // Two marker files steer the script: each run adds its process id to `started`, and the
    // existence of `go` decides whether a run finishes or hangs.
    const std::string started = tools.folder() + "/started", go = tools.folder() + "/go";
    // Writes the page once `go` exists; until then it hangs, as a scanner
    // stuck on a jammed sheet does.
    scanner("echo $$ >> '" + started + "'\n"
            "[ -e '" + go + "' ] && { printf 'page' > \"$3\"; exit 0; }\n"
            "exec sleep 600\n");
    // Polls every 10 ms for up to 6000 rounds, about a minute, and asks once more at the end, so
    // the result is the state at return and a timeout gives false.
    auto waitFor = [](auto condition) {
        for (int i = 0; i < 6000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return condition();
    };
    // One process id per run, in starting order. Because the script uses exec, sleep keeps the id
    // that was written, and killing that id ends the hanging process itself and not just a parent
    // shell.
    auto startedPids = [&] {
        std::vector<int> pids;
        std::istringstream in(testing::readFile(started));
        for (int pid; in >> pid;) pids.push_back(pid);
        return pids;
    };

    // launch::async forces a thread of its own. With the default policy the call might be put off
    // until get(), and the scanner would never start.
    auto hung = std::async(std::launch::async, [&] { return scan("{}", "Admin"); });
    // The second scan may go out only after the first script has reported itself; otherwise the
    // two could arrive in either order and the wrong one be refused.
    ASSERT_TRUE(waitFor([&] { return startedPids().size() == 1; }));
    Reply again = scan("{}", "Admin");
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(error(again), kScanStillRunningText);

    // Runs started from here on deliver a page at once. The first, having become sleep, no longer
    // looks for the file and goes on hanging.
    testing::writeFile(go, "");
    auto other = std::async(std::launch::async, [&] { return scan(R"({"title":"Other user's page"})", "Super Admin"); });
    // The time limit turns a server that makes this user queue behind the hung scan into a failed
    // check; get() alone would block until that scan ended.
    ASSERT_EQ(other.wait_for(std::chrono::minutes(2)), std::future_status::ready);
    Reply done = other.get();
    EXPECT_EQ(done.status, 200) << done.body;

    // The hung scanner ends; its user's turn comes back.
    ::kill(startedPids()[0], SIGKILL);
    ASSERT_EQ(hung.wait_for(std::chrono::minutes(2)), std::future_status::ready);
    EXPECT_EQ(hung.get().status, 500);
    // `go` still exists, so this scan succeeds as soon as the failed one has given the user's turn
    // back.
    EXPECT_EQ(scan("{}", "Admin").status, 200);
    EXPECT_TRUE(scansEmpty());
}

TEST_F(VaultScan, Failures) {
    // No script has been set yet: a role without the right and a title of the wrong type are
    // refused whatever the scanner would do.
    EXPECT_EQ(scan("{}", "HR").status, 403);
    Reply bad = scan(R"({"title":5})");
    EXPECT_EQ(bad.status, 400);
    EXPECT_FALSE(error(bad).empty());

    // The plain sentence, then the scanner's own words.
    const std::pair<const char*, const char*> said[] = {
        {"echo 'scanimage: no SANE devices found' >&2; exit 1\n",
         "No scanner was found. Connect the scanner, switch it on and try again, or upload a scanned file instead. "
         "The scanner said: scanimage: no SANE devices found"},
        {"printf 'scanimage: sane_start:\\n  Device busy\\n' >&2; exit 1\n",
         "The scanner could not capture the document. Check that the scanner is connected and switched on, then try "
         "again, or upload a scanned file instead. The scanner said: scanimage: sane_start: Device busy"},
        {"exit 3\n",
         "The scanner could not capture the document. Check that the scanner is connected and switched on, then try "
         "again, or upload a scanned file instead."},
    };
    // The second script prints its error over two lines with an indent, and the reply must join
    // them with a single space. The third prints nothing, so the part with the scanner's words is
    // left out altogether.
    for (const auto& [script, message] : said) {
        scanner(script);
        Reply failed = scan("{}");
        EXPECT_EQ(failed.status, 500);
        EXPECT_EQ(error(failed), message) << script;
    }

    // Exits well but leaves no file.
    scanner("exit 0\n");
    // A zero exit status is not enough; without an output file the scan still counts as failed.
    EXPECT_EQ(scan("{}").status, 500);

    // One byte over the limit: 50 x 1024 x 1024 is 52428800.
    scanner("head -c 52428801 /dev/zero > \"$3\"\n");
    Reply big = scan("{}");
    EXPECT_EQ(big.status, 500);
    EXPECT_EQ(error(big), "file exceeds 50 MB limit");

    scanner("printf 'page' > \"$3\"\n");
    // A directory under the temporary file's name makes the save fail after the page has been
    // captured. It is removed before the checks, so a failing check cannot leave it in the way.
    fs::create_directory(vaultPath() + ".tmp");
    Reply unsaved = scan("{}");
    fs::remove(vaultPath() + ".tmp");
    EXPECT_EQ(unsaved.status, 500);
    // No scan in this test, failed capture or failed save, may leave a record or a page behind.
    EXPECT_TRUE(vaultFile()["documents"].is_null());
    EXPECT_TRUE(scansEmpty());
}

class VaultRegister : public testing::VaultAPI {};

TEST_F(VaultRegister, ExportQuotesAsGoDoes) {
    const std::string header =
        "ID,Category,Subcategory,Title,Document No,Document Date,Financial Year,Period Month,Party,GSTIN,Amount,"
        "Issue Date,Expiry Date,Due Date,Status,Confidentiality,Original File,Folder,AI Summary,AI Flags\n";
    Reply empty = call("GET", "/api/vault/export", "", "Management");
    ASSERT_EQ(empty.status, 200);
    // An empty vault still exports the heading line.
    EXPECT_EQ(empty.body, header);
    EXPECT_EQ(empty.headers.find("Content-Type")->second, "text/csv; charset=utf-8");
    EXPECT_EQ(empty.headers.find("Content-Disposition")->second, "attachment; filename=\"Document_Vault_Register.csv\"");

    seed([](VaultStore& s) {
        // The third argument fills aiFlags, the last column, despite its name. Ids follow the
        // number of documents already added, so the rows come out as 1 to 7.
        auto add = [&](std::string title, double amount, std::string notes = "") {
            VaultDocument d;
            d.id = static_cast<std::int64_t>(s.documents.size()) + 1;
            d.title = std::move(title);
            d.amount = amount;
            d.category = "Other Documents";
            d.aiFlags = std::move(notes);
            // Set on every row to show that the extracted text stays out of the register.
            d.extractedText = "never exported";
            s.documents.push_back(d);
        };
        // Each title tries one quoting rule: comma, quote, leading space, leading no-break space,
        // the lone \. and a line break; the last needs no quotes. The amounts try rounding to two
        // places: 1234.567 gives 1234.57, and 0.005 gives 0.01 because its nearest double lies
        // just above the half.
        add("Bill, June", 15);
        add("say \"hi\"", 0);
        add(" leading", 1234.567);
        add("\xc2\xa0no-break", -2.5);
        add("\\.", 0.005);
        add("line\nbreak", 0, "a\rb");
        add("plain", 1e6);
    });
    Reply r = call("GET", "/api/vault/export");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body, header +
                          "1,Other Documents,,\"Bill, June\",,,,,,,15.00,,,,,,,,,\n"
                          "2,Other Documents,,\"say \"\"hi\"\"\",,,,,,,0.00,,,,,,,,,\n"
                          "3,Other Documents,,\" leading\",,,,,,,1234.57,,,,,,,,,\n"
                          "4,Other Documents,,\"\xc2\xa0no-break\",,,,,,,-2.50,,,,,,,,,\n"
                          "5,Other Documents,,\"\\.\",,,,,,,0.01,,,,,,,,,\n"
                          "6,Other Documents,,\"line\nbreak\",,,,,,,0.00,,,,,,,,,\"a\rb\"\n"
                          "7,Other Documents,,plain,,,,,,,1000000.00,,,,,,,,,\n");
}

class VaultCover : public testing::VaultAPI {
protected:
    // The defaults stand for settings never filled in; the cover then falls back to A4, portrait
    // and 12 mm.
    void settings(bool header, bool logo, bool footer, std::string size = "", double margin = 0,
                  std::string orientation = "") {
        App& app = server->app();
        // Server threads share this data, so the lock is held from the first change through
        // saveLocked().
        std::unique_lock lock(app.mu);
        app.data.company.name = "Acme <Steel> & Sons";
        app.data.company.address = "Plot 4, \"Ring\" Road";
        app.data.settings.printShowHeader = header;
        app.data.settings.printShowLogo = logo;
        app.data.settings.printShowFooter = footer;
        app.data.settings.printPageSize = size;
        app.data.settings.printMarginMM = margin;
        app.data.settings.printOrientation = orientation;
        // A fatal assertion leaves this helper but not the test that called it, and it compiles
        // only because the helper returns void.
        ASSERT_TRUE(app.saveLocked());
    }
};

TEST_F(VaultCover, EscapesEveryValueAndFollowsTheSwitches) {
    seed([](VaultStore& s) {
        VaultDocument d;
        d.id = 3;
        d.title = "<script>alert(1)</script>";
        d.category = "Certificates & Licences";
        d.documentNo = "A\"B'C";
        d.expiryDate = "2026-01-01";
        d.dueDate = "2026-02-01";
        d.aiSummary = "line one\nline two";
        d.aiFlags = "Expired";
        d.notes = "</div><b>x";
        s.documents.push_back(d);
    });
    settings(true, true, true);
    Reply r = call("GET", "/api/vault/print/3", "", "Management");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.headers.find("Content-Type")->second, "text/html; charset=utf-8");
    const std::string& page = r.body;
    // Escaped values appear in their HTML form, with quotes as &#34; and &#39;. The two dates
    // share one cell, parted by a space, and the line break in the summary is kept.
    for (const char* want : {"<title>Document Cover</title>", "Print / Save PDF", "DOCUMENT CONTROL COVER",
                             "<b>&lt;script&gt;alert(1)&lt;/script&gt;</b>", "Certificates &amp; Licences",
                             "A&#34;B&#39;C", "2026-01-01 2026-02-01", "line one\nline two", "&lt;/div&gt;&lt;b&gt;x",
                             "Acme &lt;Steel&gt; &amp; Sons", "Plot 4, &#34;Ring&#34; Road", "/assets/logo.png",
                             "Generated by Quillmark • Tarnwell", "@page{size:A4 portrait;margin:12mm}",
                             "Party / Issuer", "Expiry / Due Date", "Local AI Review", "Flags:", "Notes:"})
        EXPECT_NE(page.find(want), std::string::npos) << want;
    EXPECT_EQ(page.find("<script>"), std::string::npos);

    // The logo is switched on here, yet it must be missing: it belongs to the header and goes with
    // it.
    settings(false, true, false, "A5", 20, "landscape");
    const std::string bare = call("GET", "/api/vault/print/3").body;
    EXPECT_EQ(bare.find("Acme"), std::string::npos);
    EXPECT_EQ(bare.find("/assets/logo.png"), std::string::npos);
    EXPECT_EQ(bare.find("Generated by"), std::string::npos);
    EXPECT_NE(bare.find("@page{size:A5 landscape;margin:20mm}"), std::string::npos);

    // A page size that tries to close the CSS rule is replaced by ZgotmplZ, the marker Go's
    // html/template puts in place of an unsafe value, and a negative margin becomes 12 mm.
    settings(true, false, false, "Letter;}body{display:none", -3);
    const std::string noLogo = call("GET", "/api/vault/print/3").body;
    EXPECT_NE(noLogo.find("Acme"), std::string::npos);
    EXPECT_EQ(noLogo.find("/assets/logo.png"), std::string::npos);
    EXPECT_EQ(noLogo.find("body{display:none"), std::string::npos);
    EXPECT_NE(noLogo.find("@page{size:ZgotmplZ portrait;margin:12mm}"), std::string::npos);
    EXPECT_NE(noLogo.find("margin:12mm"), std::string::npos);

    Reply missing = call("GET", "/api/vault/print/4");
    EXPECT_EQ(missing.status, 404);
    // This route answers with plain text, so the body is compared directly and not through
    // error().
    EXPECT_EQ(missing.body, "404 page not found\n");
}

}  // namespace
}  // namespace qmk
