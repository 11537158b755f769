// Printed pages against the real server (content, switches, 404s, escaping),
// the salary master's rows, the escapers and amounts in words.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/html.h"
#include "records/store.h"
#include "records/print.h"
#include "tests/support/test_server.h"

namespace qmk {
namespace {

using testing::Reply;
using testing::TestServer;

// ---- amounts in words ----

TEST(NumberWordsIndian, Table) {
    // Amounts round in two steps: first to the two decimals the slip prints, then to whole rupees
    // with halves away from zero. So 0.499999 becomes 0.50 and then one rupee, while 0.49 stays
    // zero. A result of zero drops the sign, which is why -0.4 has no "Minus".
    struct Case {
        double amount;
        const char* words;
    } cases[] = {
        {0, "Zero Rupees Only"},
        {0.49, "Zero Rupees Only"},
        {0.5, "Rupees One Only"},
        {-0.4, "Zero Rupees Only"},
        {-0.001, "Zero Rupees Only"},  // prints -0.00
        // Rounded from the two decimals the slip prints: 0.50, not 0.49.
        {0.499999, "Rupees One Only"},
        {7, "Rupees Seven Only"},
        {19, "Rupees Nineteen Only"},
        {20, "Rupees Twenty Only"},
        {21, "Rupees Twenty One Only"},
        {99, "Rupees Ninety Nine Only"},
        {100, "Rupees One Hundred Only"},
        {105, "Rupees One Hundred Five Only"},
        {999.5, "Rupees One Thousand Only"},
        {1010, "Rupees One Thousand Ten Only"},
        {99999, "Rupees Ninety Nine Thousand Nine Hundred Ninety Nine Only"},
        {100000, "Rupees One Lakh Only"},
        {250075.5, "Rupees Two Lakh Fifty Thousand Seventy Six Only"},
        {9999999, "Rupees Ninety Nine Lakh Ninety Nine Thousand Nine Hundred Ninety Nine Only"},
        {10000000, "Rupees One Crore Only"},
        {10000001, "Rupees One Crore One Only"},
        {123456789, "Rupees Twelve Crore Thirty Four Lakh Fifty Six Thousand Seven Hundred Eighty Nine Only"},
        {1000000000, "Rupees One Hundred Crore Only"},
        {1e12, "Rupees One Lakh Crore Only"},
        // Beyond what the rounding rule's whole number can hold: still spelled
        // by the same crore rule, from the exact value.
        {9223372036854775808.0, "Rupees Ninety Two Thousand Two Hundred Thirty Three Crore Seventy Two Lakh "
                                "Three Thousand Six Hundred Eighty Five Crore Forty Seven Lakh Seventy Five Thousand "
                                "Eight Hundred Eight Only"},
        {1e20, "Rupees Ten Lakh Crore Crore Only"},
        // Below zero the same rupees as above it, with halves away from zero.
        {-0.5, "Minus Rupees One Only"},
        {-1.2, "Minus Rupees One Only"},
        {-1.5, "Minus Rupees Two Only"},
        {-2.4, "Minus Rupees Two Only"},
        {-100, "Minus Rupees One Hundred Only"},
        {-999.5, "Minus Rupees One Thousand Only"},
        {-2500.75, "Minus Rupees Two Thousand Five Hundred One Only"},
        {std::numeric_limits<double>::quiet_NaN(), "Amount Not Available"},
        {std::numeric_limits<double>::infinity(), "Amount Not Available"},
        {-std::numeric_limits<double>::infinity(), "Amount Not Available"},
    };
    // The function returns a std::string, so this compares text and not the pointer in the table.
    // The amount is streamed because the table rows have no names to identify a failure.
    for (const auto& c : cases) EXPECT_EQ(numberWordsIndian(c.amount), c.words) << c.amount;
}

// The inputs sit at or past the edge of 64-bit integers: 9.2233720368547758e18 is 2^63, one above
// the largest signed value, and 1.8446744073709552e19 is 2^64. Converting such doubles straight to
// an integer is undefined behaviour, so the words have to come from another route. DBL_MAX has 309
// digits and is checked only for its shape.
TEST(NumberWordsIndian, ExtremesGiveWordsWithoutOverflow) {
    for (double v : {DBL_MAX, -DBL_MAX, 9.2233720368547758e18, -9.2233720368547758e18, 1.8446744073709552e19}) {
        std::string w = numberWordsIndian(v);
        EXPECT_TRUE(w.ends_with(" Only")) << v;
        // A group of zeros that still added its separator would show up as two spaces in a row.
        EXPECT_EQ(w.find("  "), std::string::npos) << v;
    }
    EXPECT_TRUE(numberWordsIndian(-DBL_MAX).starts_with("Minus Rupees "));
    // Zero gives no words at all here, so the "Zero Rupees Only" wording has to come from
    // numberWordsIndian itself.
    EXPECT_EQ(words(0), "");
    // The largest unsigned 64-bit value splits at one crore (10^7) into 1844674407370 and 9551615.
    // The upper part is still above a crore, so it splits again into 184467 and 4407370, which is
    // why "crore" appears twice.
    EXPECT_EQ(words(18446744073709551615ull),
              "one lakh eighty four thousand four hundred sixty seven crore forty four lakh seven thousand three "
              "hundred seventy crore ninety five lakh fifty one thousand six hundred fifteen");
    // Leading zeros in the digit string add no words: 000120 reads as 120.
    EXPECT_EQ(wordsOfDigits("000120"), "one hundred twenty");
}

// ---- escapers ----

TEST(HtmlEscape, TextAndAttributes) {
    // Input that already looks escaped is escaped again: &amp; turns into &amp;amp;, so the reader
    // sees exactly the stored characters. Both quote characters become numeric references, which
    // lets one escaper serve text and quoted attributes alike.
    EXPECT_EQ(html::htmlEscape(R"(<a href="x" title='y'>&amp;</a>)"),
              "&lt;a href=&#34;x&#34; title=&#39;y&#39;&gt;&amp;amp;&lt;/a&gt;");
    // The explicit length 3 is needed because a plain literal would end at the NUL. The expected
    // literal is split before "b" because b is a hex digit and would otherwise be read as part of
    // the \xBD escape.
    EXPECT_EQ(html::htmlEscape(std::string("a\0b", 3)), "a\xEF\xBF\xBD" "b");
    // A byte that is not valid UTF-8 becomes U+FFFD (EF BF BD), while the valid three-byte rupee
    // sign passes through untouched.
    EXPECT_EQ(html::htmlEscape("bad \xFF byte, ₹ kept"), "bad \xEF\xBF\xBD byte, ₹ kept");
    html::Html h;
    // Each placeholder value is escaped as it goes in, while the template text around it is kept
    // as markup. The quote in the first value therefore cannot close the title attribute.
    h.fill("<p title=\"{}\">{}</p>", "\" onmouseover=\"x", "</p><script>");
    EXPECT_EQ(h.str(), "<p title=\"&#34; onmouseover=&#34;x\">&lt;/p&gt;&lt;script&gt;</p>");
}

// The filter returns an accepted value unchanged and swaps a refused one whole for kCSSFailsafe.
// It never trims or repairs part of a value, so each case expects one of these two results.
TEST(CssValueFilter, KeepsValuesThatStayInTheirDeclaration) {
    // Spaces, decimal points, a plus sign in an exponent and a trailing !important all have to
    // pass, since sizes such as "210mm 297mm" depend on them.
    for (const char* ok : {"A4", "Letter", "portrait", "landscape", "12", "12.5", "1e+300", "210mm 297mm", "A4 !important"})
        EXPECT_EQ(html::cssValueFilter(ok), ok);
    // Besides characters that could end a value, a string or a block, the filter refuses certain
    // words. "Expr ession" shows that the word check ignores letter case and an inner space, so
    // matching the plain lower-case word would not be enough.
    for (const char* bad :
         {"A4;}body{display:none", "A4}", "x{", "url(x)", "a/b", "\"a\"", "'a'", "a\\3b", "</style>", "<", "@import",
          "a;b", "[x]", "`x`", "a\nb", "--x", "<!--", "-->", "expression", "Expr ession", "-moz-binding", "\xFF"})
        EXPECT_EQ(html::cssValueFilter(bad), html::kCSSFailsafe) << bad;
}

TEST(PageFrame, PageRuleFiltersEveryValue) {
    EXPECT_EQ(html::pageRule({"Legal", "landscape", 7.5}).str(), "@page{size:Legal landscape;margin:7.5mm}");
    EXPECT_EQ(html::pageRule({"A4;}body{display:none", "portrait", 12}).str(),
              "@page{size:ZgotmplZ portrait;margin:12mm}");
    // The title arrives as plain text and has to be escaped by printPage, whereas the style and
    // the body arrive as Css and Html values.
    std::string page = html::printPage("T<i>", html::Css() << "p{}", html::Html() << "<p>x</p>");
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
    EXPECT_NE(page.find("<title>T&lt;i&gt;</title>"), std::string::npos);
    EXPECT_NE(page.find("Print / Save PDF"), std::string::npos);
    EXPECT_NE(page.find("@media print{body{background:#fff}.qm-bar{display:none}"), std::string::npos);
}

// ---- the pages through the server ----

// 2025-06-15 12:00 UTC: the same date in every time zone.
const Clock::time_point kNow = Clock::from_time_t(1749988800);

// Counts matches that do not overlap, because the search resumes after the end of each match: "aa"
// is found twice in "aaaa", at 0 and 2. The needle must not be empty, or the position would never
// move forward and the loop would not end.
std::size_t count(const std::string& hay, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + needle.size())) ++n;
    return n;
}
bool has(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// Runs each test against its own server and store, since the test framework builds a new fixture
// object per test. The clock is pinned, one linked set of records is seeded and a session is
// opened, so a test can change a single setting or record and fetch the page again. Expected
// figures in the tests depend on the values seeded here.
class PrintAPI : public ::testing::Test {
protected:
    // The order matters: the clock is pinned before the session is made, because the expiry is
    // worked out from now(). A fatal assertion here ends SetUp and makes the framework skip the
    // test body.
    void SetUp() override {
        setClockForTest(kNow);
        ASSERT_TRUE(server.ok()) << server.startError();
        seed([](Store& s) {
            s.initialized = true;
            s.company.name = "Sharma Traders Pvt Ltd";
            s.company.address = "14 MG Road, Pune 411001";
            s.company.phone = "+91 20 2555 0101";
            s.company.email = "office@sharmatraders.in";
            s.company.website = "sharmatraders.in";
            s.company.pan = "AAACS1234K";
            // The tests rely on these defaults without setting them: A4 portrait with a 12 mm
            // margin, the letter titles, the signatory lines and the show switches being on.
            s.settings = defaultAppSettings();
            User u;
            // This id has to match the one in the session below, which ties the request to this
            // user. The full name shows up in the "Printed by" line of the salary master.
            u.id = 1;
            u.fullName = "Asha Menon";
            u.username = "asha";
            // A role that opens every page that offers these prints.
            u.role = "Admin";
            u.active = true;
            s.users.push_back(u);

            WorkLocation pune{.id = 1, .code = "PUN01", .name = "Pune Plant"};
            WorkLocation depot{.id = 2, .code = "NSK02", .name = "Nashik Depot"};
            s.workLocations.push_back(pune);
            s.workLocations.push_back(depot);

            // This employee carries all the fields the slip prints, and owns the payroll record
            // and the exit case below through employeeId 1.
            Employee ravi{.id = 1, .code = "EMP0001", .name = "Ravi Kulkarni", .designation = "Accountant",
                          .department = "Accounts", .workLocationId = 1, .joiningDate = "2019-04-01",
                          .bankAccount = "50100012345678", .pan = "ABCPK1234L", .uan = "100200300400",
                          .monthlySalary = 42000};
            // The second employee has no payroll in the base data. The salary master fixture adds
            // one.
            Employee meera{.id = 2, .code = "EMP0002", .name = "Meera Joshi", .designation = "Store Keeper",
                           .department = "Stores", .workLocationId = 2, .monthlySalary = 28000};
            s.employees.push_back(ravi);
            s.employees.push_back(meera);

            // Earnings add up to 30000 + 8000 + 3000 + 1000 + 750.50 + 500 + 250 = 43500.50, and
            // deductions to 1800 + 300 + 1200 + 1000 + 500 + 200 + 100 = 5100.00. The slip and the
            // salary master are both checked against these sums, so a change here has to be
            // carried into their expected text.
            Payroll p{.id = 1, .employeeId = 1, .monthYear = "2025-05", .totalDays = 31, .payableDays = 29.5,
                      .basic = 30000, .hra = 8000, .allowance = 3000, .bonus = 1000, .overtime = 750.5,
                      .incentive = 500, .arrears = 250, .pf = 1800, .esi = 300, .tds = 1200, .advance = 1000,
                      .loan = 500, .professionalTax = 200, .otherDeduction = 100};
            // Earnings less deductions would be 38400.50. The pages are expected to show 38600.50,
            // so they must print this stored figure and not work the net out again.
            p.netPay = 38600.5;
            p.sentStatus = "Sent";
            s.payroll.push_back(p);

            EmployeeExit x{.id = 1, .employeeId = 1, .exitType = "Resignation", .resignationDate = "2025-04-30",
                           .lastWorkingDate = "2025-05-31", .clearanceStatus = "Cleared",
                           .fullFinalStatus = "Settled", .conduct = "Excellent"};
            x.experienceLetterNo = "EXP/2025/00001";
            x.relievingLetterNo = "REL/2025/00001";
            s.employeeExits.push_back(x);

            Document d{.id = 1, .refNumber = "LTR/2025/00001", .subject = "Renewal of trade licence",
                       .fromTo = "The Commissioner\nPune Municipal Corporation", .date = "2025-06-10"};
            // The line breaks, including the blank line, are part of what the official letter test
            // expects back in the page.
            d.notes = "Dear Sir,\nPlease renew our trade licence.\n\nRegards";
            s.documents.push_back(d);
        });
        // Sessions have their own mutex, separate from the one seed() takes for the store. The
        // server is already running, so the map is changed only under this lock.
        std::unique_lock lock(server.app().sessionMu);
        // The session belongs to user 1 and lasts an hour of the pinned clock, which does not move
        // during a test.
        server.app().sessions[token] = Session{1, now() + std::chrono::hours(1)};
    }
    // The test clock is set through a free function and outlives the fixture, so leaving it set
    // would pin the date for tests that run later. This also runs when SetUp fails.
    void TearDown() override { setClockForTest(std::nullopt); }

    // Runs a change on the live store while holding its exclusive lock, and lets go on return.
    // Changes add up within a test: a second call sees the settings left by the first. Pages are
    // fetched after it returns, and must show the change without a restart.
    template <class F>
    void seed(F change) {
        App& app = server.app();
        std::unique_lock lock(app.mu);
        change(app.data);
    }
    // A page that must be there.
    std::string page(const std::string& path) {
        // The checks are EXPECT and not ASSERT because a fatal assertion cannot be used in a
        // function that returns a value. After a failure the caller still gets the body, so its
        // own checks may fail too. Tests of error replies call the server directly.
        Reply r = server.get(path, token);
        EXPECT_EQ(r.status, 200) << path << ": " << r.body;
        EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8") << path;
        return r.body;
    }

    // As a member it is built before SetUp runs, so it is already up when the clock is set and the
    // data is seeded. SetUp only checks that the start worked.
    TestServer server;
    // Used both as the key in the session map and as the token sent with requests.
    const std::string token = "print-token";
};

// One address for each kind of printed page, pointing at records the fixture seeds.
const char* kPages[] = {"/api/print/experience/1", "/api/print/relieving/1", "/api/print/salary/1",
                        "/api/print/letter/1", "/api/print/salary-master?month=2025-05"};

// Without a token the answer is 401 even though the record exists. With one, POST has to give the
// same bytes as GET; the pinned clock keeps the printed date equal between the two requests.
TEST_F(PrintAPI, EveryPageNeedsASessionAndAnswersAnyMethod) {
    for (const char* path : kPages) {
        EXPECT_EQ(server.get(path).status, 401) << path;
        Reply post = server.request("POST", path, "", token);
        EXPECT_EQ(post.status, 200) << path;
        EXPECT_EQ(post.body, server.get(path, token).body) << path;
        EXPECT_TRUE(has(post.body, "<button type=\"button\" onclick=\"window.print()\">Print / Save PDF</button>"));
    }
}

// Three kinds of miss must look alike: an id with no record, an exit case whose employee does not
// exist, and an id that is not a number.
TEST_F(PrintAPI, MissingRecordsArePlainTextNotFound) {
    seed([](Store& s) {
        // An exit case whose employee is gone.
        EmployeeExit orphan{.id = 2, .employeeId = 99, .lastWorkingDate = "2025-05-31"};
        s.employeeExits.push_back(orphan);
    });
    // "1x" must not be read as 1, because certificate 1 exists and would be printed. The empty id
    // after letter/ is a miss too, and not a list of letters.
    for (const char* path : {"/api/print/experience/9", "/api/print/relieving/9", "/api/print/experience/2",
                             "/api/print/relieving/2", "/api/print/salary/9", "/api/print/letter/9",
                             "/api/print/salary/abc", "/api/print/letter/", "/api/print/experience/1x"}) {
        Reply r = server.get(path, token);
        // The status, the exact body with its line break and the plain text type are all fixed, so
        // an HTML error page would fail here.
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_EQ(r.body, "404 page not found\n") << path;
        EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8") << path;
    }
}

// The date on the certificate is the pinned current day, not a date from the exit case. The
// service period runs from the employee's joining date to the case's last working date, so the
// text joins two records.
TEST_F(PrintAPI, ExperienceCertificate) {
    std::string p = page("/api/print/experience/1");
    for (const char* text : {
             "Ref: <b>EXP/2025/00001</b>", "Date: <b>2025-06-15</b>", "<h2 class=\"doc-title\">EXPERIENCE CERTIFICATE</h2>",
             "TO WHOMSOEVER IT MAY CONCERN", "<b>Ravi Kulkarni</b> (Employee Code: <b>EMP0001</b>)",
             "employed with <b>Sharma Traders Pvt Ltd</b> as <b>Accountant</b> in the <b>Accounts</b> department",
             " from <b>2019-04-01</b> to <b>2025-05-31</b>.", "were found to be <b>Excellent</b>",
             "following <b>Resignation</b>", "We wish <b>Ravi Kulkarni</b> every success",
             "For <b>Sharma Traders Pvt Ltd</b>", "<strong>Authorised Signatory</strong><div>Management</div>",
             "Computer-generated experience certificate • Quillmark • Tarnwell", "<h1>Sharma Traders Pvt Ltd</h1>",
             "src=\"/assets/logo.png\"", "14 MG Road, Pune 411001", "+91 20 2555 0101", "sharmatraders.in",
             "@page{size:A4 portrait;margin:12mm}"})
        EXPECT_TRUE(has(p, text)) << text;
    // The exit letters carry only the page rule built from the settings. The fixed 15 mm rule
    // belongs to the slip and the official letter.
    EXPECT_FALSE(has(p, "@page{size:A4;margin:15mm}"));
}

// Takes its reference number, resignation date, clearance and settlement from the same exit case
// as the certificate, but with its own number, REL instead of EXP.
TEST_F(PrintAPI, RelievingLetter) {
    std::string p = page("/api/print/relieving/1");
    for (const char* text : {
             "Ref: <b>REL/2025/00001</b>", "Date: <b>2025-06-15</b>", "RELIEVING LETTER", "Dear <b>Ravi Kulkarni</b>,",
             "your <b>Resignation</b> dated <b>2025-04-30</b>", "duties as <b>Accountant</b>, <b>Accounts</b>",
             "close of business on <b>2025-05-31</b>", "clearance status is recorded as <b>Cleared</b>",
             "settlement status as <b>Settled</b>", "tenure with <b>Sharma Traders Pvt Ltd</b>",
             "Computer-generated relieving letter • Quillmark • Tarnwell"})
        EXPECT_TRUE(has(p, text)) << text;
    EXPECT_FALSE(has(p, "TO WHOMSOEVER"));
}

// Changes many settings in one go, then checks that each one removes or replaces just its own part
// of the page.
TEST_F(PrintAPI, ExitLetterSwitches) {
    seed([](Store& s) {
        s.settings.exitShowServicePeriod = false;
        s.settings.exitShowConduct = false;
        s.settings.printShowFooter = false;
        s.settings.printShowLogo = false;
        s.settings.experienceLetterTitle = "SERVICE CERTIFICATE";
        s.settings.exitLetterSignatory = "R. Sharma";
        s.settings.exitLetterDesignation = "Director";
        s.settings.printPageSize = "Letter";
        s.settings.printOrientation = "landscape";
        s.settings.printMarginMM = 20.5;
    });
    std::string p = page("/api/print/experience/1");
    // With the service period off, the sentence must end right after the department, with the full
    // stop in place and no dangling "from".
    EXPECT_TRUE(has(p, "in the <b>Accounts</b> department.</p>"));
    EXPECT_FALSE(has(p, "2019-04-01"));
    EXPECT_FALSE(has(p, "conduct"));
    EXPECT_FALSE(has(p, "Computer-generated"));
    EXPECT_FALSE(has(p, "logo.png"));
    // Hiding the logo leaves the rest of the header, so the company name is still there at this
    // point.
    EXPECT_TRUE(has(p, "<h1>Sharma Traders Pvt Ltd</h1>"));
    EXPECT_TRUE(has(p, "SERVICE CERTIFICATE"));
    EXPECT_TRUE(has(p, "<strong>R. Sharma</strong><div>Director</div>"));
    EXPECT_TRUE(has(p, "@page{size:Letter landscape;margin:20.5mm}"));

    // The earlier settings still hold; this adds the header switch on top and checks it for both
    // exit letters.
    seed([](Store& s) { s.settings.printShowHeader = false; });
    for (const char* path : {"/api/print/experience/1", "/api/print/relieving/1"}) {
        std::string q = page(path);
        // The tag is searched without its closing bracket so that a header with attributes is
        // caught as well.
        EXPECT_FALSE(has(q, "<header")) << path;
        EXPECT_FALSE(has(q, "<h1>")) << path;
        // The company name in the signature block is not part of the header and has to survive.
        EXPECT_TRUE(has(q, "For <b>Sharma Traders Pvt Ltd</b>")) << path;
    }
}

// Each table row pairs an earning with a deduction, so the expected strings span both halves to
// prove the pairing. Figures keep their paise while the words are rounded to rupees: ₹38600.50 is
// spelled as 38601.
TEST_F(PrintAPI, SalarySlip) {
    std::string p = page("/api/print/salary/1");
    for (const char* text : {
             "<strong>SALARY SLIP</strong><span class=\"month\">2025-05</span>", "<h1>Sharma Traders Pvt Ltd</h1>",
             "PAN: AAACS1234K", "src=\"/assets/logo.png\"", ">Employee Name</div><div class=\"val\">Ravi Kulkarni<",
             ">Employee Code</div><div class=\"val\">EMP0001<", ">Designation</div><div class=\"val\">Accountant<",
             ">Department</div><div class=\"val\">Accounts<",
             ">Work Location / Unit</div><div class=\"val\">PUN01 — Pune Plant<",
             ">Bank Account</div><div class=\"val\">50100012345678<", ">PAN</div><div class=\"val\">ABCPK1234L<",
             ">UAN</div><div class=\"val\">100200300400<", ">Payable Days</div><div class=\"val\">29.5 / 31<",
             "<th>Earnings</th><th class=\"amt\">Amount (₹)</th><th>Deductions</th><th class=\"amt\">Amount (₹)</th>",
             "<td>Basic Salary</td><td class=\"amt\">30000.00</td><td class=\"sep\">PF</td><td class=\"amt\">1800.00</td>",
             "<td>HRA</td><td class=\"amt\">8000.00</td><td class=\"sep\">ESI</td><td class=\"amt\">300.00</td>",
             "<td>Allowance</td><td class=\"amt\">3000.00</td><td class=\"sep\">TDS</td><td class=\"amt\">1200.00</td>",
             "<td>Bonus / Incentive</td><td class=\"amt\">1000.00 / 500.00</td><td class=\"sep\">Advance</td>"
             "<td class=\"amt\">1000.00</td>",
             "<td>Overtime / Arrears</td><td class=\"amt\">750.50 / 250.00</td><td class=\"sep\">Loan / PT / Other</td>"
             "<td class=\"amt\">500.00 / 200.00 / 100.00</td>",
             "<td>Gross Earnings</td><td class=\"amt\">43500.50</td><td class=\"sep\">Total Deductions</td>"
             "<td class=\"amt\">5100.00</td>",
             "NET PAYABLE</div><div class=\"words\">Rupees Thirty Eight Thousand Six Hundred One Only</div>",
             "<div class=\"amount\">₹38600.50</div>", "Employee Acknowledgement", "Authorised Signatory",
             "This is a computer-generated salary slip.</div>",
             "@page{size:A4;margin:15mm}"})
        EXPECT_TRUE(has(p, text)) << text;
    // The settings' rule comes after the fixed one, so it wins.
    EXPECT_LT(p.find("@page{size:A4;margin:15mm}"), p.find("@page{size:A4 portrait;margin:12mm}"));
}

// Turning off PF, ESI, TDS and advance leaves four deduction cells to fill. They are taken by the
// loan, the professional tax and the other deduction, the last of these twice.
TEST_F(PrintAPI, SalarySlipSwitches) {
    seed([](Store& s) {
        s.settings.salaryShowPF = s.settings.salaryShowESI = s.settings.salaryShowTDS = false;
        s.settings.salaryShowAdvance = s.settings.salaryShowSignature = false;
        s.settings.salaryShowBank = s.settings.salaryShowPAN = s.settings.salaryShowUAN = false;
        s.settings.printShowLogo = false;
        // The header switch does not apply to the slip.
        s.settings.printShowHeader = false;
        s.settings.salarySlipFooter = "Slip footer";
        // Item 0 is the payroll record with id 1. Its file and sheet names are appended to the
        // footer text as the source.
        s.payroll.items[0].sourceFile = "may.xlsx";
        s.payroll.items[0].sourceSheet = "Sheet1";
    });
    std::string p = page("/api/print/salary/1");
    // Running on into the HRA row proves that this cell stands in the first row, where PF was.
    EXPECT_TRUE(has(p, "<td class=\"sep\">Other Deduction</td><td class=\"amt\">100.00</td></tr><tr><td>HRA"));
    EXPECT_TRUE(has(p, "<td class=\"sep\">Loan</td><td class=\"amt\">500.00</td>"));
    EXPECT_TRUE(has(p, "<td class=\"sep\">Professional Tax</td><td class=\"amt\">200.00</td>"));
    // The combined "Loan / PT / Other" row has another label, so it is not part of the two.
    EXPECT_EQ(count(p, "<td class=\"sep\">Other Deduction</td><td class=\"amt\">100.00</td>"), 2u);
    // The brackets in ">PF<" match a whole cell and not letters inside other text. For the PAN the
    // employee's number is searched instead of the label, because the company line uses the same
    // label.
    for (const char* gone : {">PF<", ">ESI<", ">TDS<", ">Advance<", "Employee Acknowledgement", "Bank Account",
                             "ABCPK1234L", "UAN", "logo.png"})
        EXPECT_FALSE(has(p, gone)) << gone;
    EXPECT_TRUE(has(p, "<h1>Sharma Traders Pvt Ltd</h1>"));
    EXPECT_TRUE(has(p, "Slip footer • Source: may.xlsx / Sheet1</div>"));

    seed([](Store& s) { s.settings.printShowFooter = false; });
    EXPECT_FALSE(has(page("/api/print/salary/1"), "Slip footer"));
}

// Unlike the exit letters, a slip without its employee is still printed, with blank employee
// fields and an "Unassigned" location. When two records share an id the later one prints, whereas
// the salary master takes the first record of an employee's month.
TEST_F(PrintAPI, SalarySlipOfADeletedEmployeeAndTheLastRecordOfAnID) {
    seed([](Store& s) {
        s.employees.items.erase(s.employees.items.begin());
        Payroll again = s.payroll.items[0];
        again.monthYear = "2025-06";
        // A negative net shows both rules at once: the figure keeps its paise with the sign after
        // the rupee symbol, and the words round 2500.75 away from zero to 2501.
        again.netPay = -2500.75;
        s.payroll.push_back(again);  // same id: the last one prints
    });
    std::string p = page("/api/print/salary/1");
    EXPECT_TRUE(has(p, ">Employee Name</div><div class=\"val\"></div>"));
    EXPECT_TRUE(has(p, ">Work Location / Unit</div><div class=\"val\">Unassigned</div>"));
    EXPECT_TRUE(has(p, "<span class=\"month\">2025-06</span>"));
    EXPECT_TRUE(has(p, "Minus Rupees Two Thousand Five Hundred One Only"));
    EXPECT_TRUE(has(p, "₹-2500.75"));
}

// Line breaks in the address and the body stay as they are in the HTML; the pre-wrap style makes
// them visible. The date is the document's own, 2025-06-10, and not the current day as on the exit
// letters.
TEST_F(PrintAPI, OfficialLetter) {
    std::string p = page("/api/print/letter/1");
    for (const char* text : {
             "Ref: <b>LTR/2025/00001</b>", "Date: <b>2025-06-10</b>", "To/From:",
             "<div class=\"who\">The Commissioner\nPune Municipal Corporation</div>",
             "Subject: Renewal of trade licence",
             "<div class=\"letter-body\">Dear Sir,\nPlease renew our trade licence.\n\nRegards</div>",
             ".letter-body{white-space:pre-wrap;min-height:340px", "For <b>Sharma Traders Pvt Ltd</b>",
             "Authorised Signatory", "Generated by Quillmark • Tarnwell", "<h1>Sharma Traders Pvt Ltd</h1>",
             "logo.png", "@page{size:A4;margin:15mm}", "@page{size:A4 portrait;margin:12mm}"})
        EXPECT_TRUE(has(p, text)) << text;

    seed([](Store& s) {
        s.settings.printShowHeader = false;
        s.settings.printShowFooter = false;
    });
    p = page("/api/print/letter/1");
    EXPECT_FALSE(has(p, "<h1>"));
    // The logo switch is still on, so this proves that the logo goes away with the header.
    EXPECT_FALSE(has(p, "logo.png"));
    EXPECT_FALSE(has(p, "Generated by"));
}

// ---- salary master ----

class SalaryMaster : public PrintAPI {
protected:
    // The base SetUp has to run first, since it provides the clock, the session and the records
    // these additions refer to. The five employees then cover a real payroll row, a duplicate,
    // placeholders and a missing location.
    void SetUp() override {
        PrintAPI::SetUp();
        seed([](Store& s) {
            // Location names that differ only in letter case, an unassigned
            // employee and a second payroll record for the same month.
            s.workLocations.push_back(WorkLocation{.id = 3, .code = "PUN03", .name = "pune plant"});
            // A lower-case first letter in the name, and a location that equals "Pune Plant" apart
            // from case, show whether the sort folds both.
            s.employees.push_back(Employee{.id = 3, .code = "EMP0003", .name = "zara Khan", .workLocationId = 3,
                                           .monthlySalary = 15000});
            s.employees.push_back(Employee{.id = 4, .code = "EMP0004", .name = "Anil Rao", .workLocationId = 1,
                                           .monthlySalary = 20000});
            // No location is given, so the row has blank unit cells and sorts ahead of the others.
            s.employees.push_back(Employee{.id = 5, .code = "EMP0005", .name = "Bina Shah", .monthlySalary = 10000});
            // Same employee and month as payroll 1 but with a basic and net of 1. If it were
            // picked or added in, the row and the totals would change visibly.
            Payroll dup{.id = 7, .employeeId = 1, .monthYear = "2025-05", .basic = 1, .netPay = 1};
            s.payroll.push_back(dup);
            // Gross is 26000 + 2000 = 28000 and deductions are 1500 + 200 + 200 = 1900, which
            // leaves the net of 26100 set below.
            Payroll meera{.id = 8, .employeeId = 2, .monthYear = "2025-05", .totalDays = 31, .payableDays = 31,
                          .basic = 26000, .hra = 2000, .pf = 1500, .esi = 200, .tds = 0, .professionalTax = 200};
            meera.netPay = 26100;
            meera.sentStatus = "Not Sent";
            s.payroll.push_back(meera);
        });
    }
    // Employee names in the order the table lists them.
    static std::vector<std::string> order(const std::string& page) {
        std::vector<std::string> names;
        // Each name found is stored with its offset in front, as in "5120:Name". Names that are
        // not on the page are left out, so a filtered page gives a shorter list.
        for (const char* n : {"Ravi Kulkarni", "Meera Joshi", "zara Khan", "Anil Rao", "Bina Shah"}) {
            // The cell markup in front of the name limits the match to the employee column.
            auto at = page.find(std::string("<td><b>") + n + "</b>");
            if (at != std::string::npos) names.push_back(std::to_string(at) + ":" + n);
        }
        // std::stoul reads the digits and stops at the colon, so offsets compare as numbers.
        // Compared as text, "10240" would come before "9800".
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            return std::stoul(a) < std::stoul(b);
        });
        for (auto& n : names) n = n.substr(n.find(':') + 1);
        return names;
    }
};

TEST_F(SalaryMaster, AllLocations) {
    std::string p = page("/api/print/salary-master?month=%202025-05%20&locationId=0");
    for (const char* text : {
             "<h2>SALARY MASTER</h2>", "Month: <b>2025-05</b>", "Unit / Project: <b>All Work Locations</b>",
             "<h1>Sharma Traders Pvt Ltd</h1>", "+91 20 2555 0101 • office@sharmatraders.in",
             "Total Staff</div><div class=\"fig\">5</div>", "Gross Salary</div><div class=\"fig\">₹116500.50</div>",
             "Total Deductions</div><div class=\"fig\">₹7000.00</div>",
             "Net Salary</div><div class=\"fig\">₹109700.50</div>",
             "<th>Sl</th><th>Unit / Project</th><th>Employee</th><th>Designation</th><th class=\"num\">Payable Days</th>"
             "<th class=\"num\">Basic</th><th class=\"num\">HRA / Allow.</th><th class=\"num\">Bonus / OT</th>"
             "<th class=\"num\">Gross</th><th class=\"num\">PF</th><th class=\"num\">ESI</th><th class=\"num\">TDS</th>"
             "<th class=\"num\">Other Ded.</th><th class=\"num\">Net Pay</th><th>Status</th>",
             // Ravi: the first record of the month, not the later duplicate.
             "<td><b>Pune Plant</b><small>PUN01</small></td><td><b>Ravi Kulkarni</b><small>EMP0001</small></td>"
             "<td>Accountant</td><td class=\"num\">29.5 / 31</td><td class=\"num\">30000.00</td>"
             "<td class=\"num\">8000.00 / 3000.00</td><td class=\"num\">1000.00 / 750.50</td>"
             "<td class=\"num\">43500.50</td><td class=\"num\">1800.00</td><td class=\"num\">300.00</td>"
             "<td class=\"num\">1200.00</td><td class=\"num\">5100.00</td><td class=\"num\"><b>38600.50</b></td>"
             "<td>Sent</td>",
             // Without payroll: a placeholder at the monthly salary.
             "<td><b>Bina Shah</b><small>EMP0005</small></td><td></td><td class=\"num\">0 / 0</td>"
             "<td class=\"num\">10000.00</td><td class=\"num\">0.00 / 0.00</td><td class=\"num\">0.00 / 0.00</td>"
             "<td class=\"num\">10000.00</td><td class=\"num\">0.00</td><td class=\"num\">0.00</td>"
             "<td class=\"num\">0.00</td><td class=\"num\">0.00</td><td class=\"num\"><b>10000.00</b></td>"
             "<td>Not Generated</td>",
             "<tr class=\"total\"><td colspan=\"8\">TOTAL</td><td class=\"num\">₹116500.50</td>"
             "<td class=\"num\">₹3300.00</td><td class=\"num\">₹500.00</td><td class=\"num\">₹1200.00</td>"
             "<td class=\"num\">₹7000.00</td><td class=\"num\">₹109700.50</td><td></td></tr>",
             "Generated by Quillmark • Tarnwell", "Printed by Asha Menon on 2025-06-15",
             "@page{size:A4 landscape;margin:10mm}"})
        EXPECT_TRUE(has(p, text)) << text;
    // Unassigned first, then by lower-cased location and employee name; the
    // two Pune locations sort together, their staff by name.
    EXPECT_EQ(order(p), (std::vector<std::string>{"Bina Shah", "Meera Joshi", "Anil Rao", "Ravi Kulkarni", "zara Khan"}));
    // Serial numbers are given after sorting, so the unassigned employee gets 1. The unit cells
    // stay blank here, whereas the salary slip prints "Unassigned".
    EXPECT_TRUE(has(p, "<td>1</td><td><b></b><small></small></td><td><b>Bina Shah</b>"));
    // Lower-casing is used for the comparison only; the page shows the location name as it was
    // stored.
    EXPECT_TRUE(has(p, "<td>5</td><td><b>pune plant</b><small>PUN03</small></td><td><b>zara Khan</b>"));
    // The settings' page rule, logo and switches do not apply.
    seed([](Store& s) {
        s.settings.printShowHeader = s.settings.printShowFooter = false;
        s.settings.printPageSize = "Legal";
    });
    // Leaving out locationId gives the same selection as 0.
    p = page("/api/print/salary-master?month=2025-05");
    EXPECT_FALSE(has(p, "Legal"));
    EXPECT_FALSE(has(p, "logo.png"));
    EXPECT_TRUE(has(p, "Unit / Project: <b>All Work Locations</b>"));
    EXPECT_TRUE(has(p, "Generated by Quillmark • Tarnwell"));
}

// The heading and the row filter treat odd location ids differently. Id 42 matches nobody and has
// a blank heading; -1 also has a blank heading but lists the whole staff; "abc" counts as 0 and
// lists everyone under "All Work Locations".
TEST_F(SalaryMaster, MonthAndLocationRules) {
    struct Case {
        const char* query;
        const char* month;
        const char* unit;
        std::vector<std::string> names;
        // How many of the listed employees have no payroll for that month. In 2025-05 two of the
        // five have one, which leaves 3.
        int notGenerated;
    } cases[] = {
        {"?month=2025-05&locationId=1", "2025-05", "PUN01 — Pune Plant", {"Anil Rao", "Ravi Kulkarni"}, 1},
        {"?month=2025-05&locationId=3", "2025-05", "PUN03 — pune plant", {"zara Khan"}, 1},
        {"?month=2025-05&locationId=42", "2025-05", " — ", {}, 0},
        {"?month=2025-05&locationId=-1", "2025-05", " — ",
         {"Bina Shah", "Meera Joshi", "Anil Rao", "Ravi Kulkarni", "zara Khan"}, 3},
        {"?month=2025-05&locationId=abc", "2025-05", "All Work Locations",
         {"Bina Shah", "Meera Joshi", "Anil Rao", "Ravi Kulkarni", "zara Khan"}, 3},
        // Compared exactly: no payroll of 2025-05 matches.
        {"?month=2025-5&locationId=2", "2025-5", "NSK02 — Nashik Depot", {"Meera Joshi"}, 1},
        // No month: the current one, which has no payroll.
        {"?locationId=2", "2025-06", "NSK02 — Nashik Depot", {"Meera Joshi"}, 1},
        {"", "2025-06", "All Work Locations", {"Bina Shah", "Meera Joshi", "Anil Rao", "Ravi Kulkarni", "zara Khan"}, 5},
    };
    for (const auto& c : cases) {
        std::string p = page(std::string("/api/print/salary-master") + c.query);
        EXPECT_TRUE(has(p, std::string("Month: <b>") + c.month + "</b>")) << c.query;
        EXPECT_TRUE(has(p, std::string("Unit / Project: <b>") + c.unit + "</b>")) << c.query;
        EXPECT_EQ(order(p), c.names) << c.query;
        EXPECT_EQ(count(p, "<td>Not Generated</td>"), static_cast<std::size_t>(c.notGenerated)) << c.query;
        // The bracket after the number closes the match, so an expected 5 cannot be satisfied by
        // 50.
        EXPECT_TRUE(has(p, "Total Staff</div><div class=\"fig\">" + std::to_string(c.names.size()) + "<")) << c.query;
    }
    // A month without payroll: basic and net at the monthly salary, no deductions.
    std::string p = page("/api/print/salary-master?month=2024-01&locationId=2");
    // The employee of location 2 has payroll for 2025-05 only, so this month has to fall back to
    // the monthly salary of 28000.
    EXPECT_TRUE(has(p, "<td class=\"num\">28000.00</td><td class=\"num\">0.00 / 0.00</td>"));
    EXPECT_TRUE(has(p, "Total Deductions</div><div class=\"fig\">₹0.00</div>"));
    EXPECT_TRUE(has(p, "Net Salary</div><div class=\"fig\">₹28000.00</div>"));
}

// Many rows under location names that differ only in case: the sort must
// stay well defined (the sanitizer build checks the comparator's use) and
// group each location's staff by name.
TEST(SalaryMasterRows, CaseOnlyLocationNamesKeepAStrictOrder) {
    // The store is local to this test and no other thread can reach it, so the rows are built
    // without taking a lock.
    Store s;
    const char* names[] = {"Pune", "pune", "PUNE", "Nashik", "nashik"};
    for (int i = 0; i < 5; ++i) s.workLocations.push_back(WorkLocation{.id = i + 1, .name = names[i]});
    // A name depends only on i modulo 26: i = 0 and i = 26 both give "a0". The sort therefore
    // meets many equal keys, which is where a comparator that is not strict breaks std::sort.
    for (int i = 0; i < 400; ++i)
        s.employees.push_back(Employee{.id = i + 1, .name = std::string(1, static_cast<char>('a' + (i * 7) % 26)) +
                                                          std::to_string(i % 13),
                                       .workLocationId = (i * 3) % 6, .monthlySalary = 100.0 + i});
    // The store holds no payroll, so each row is a placeholder at the employee's monthly salary.
    auto rows = salaryMasterRowsLocked(s, "2025-05", 0);
    ASSERT_EQ(rows.size(), 400u);
    // Rebuilds the expected sort key apart from the code under test: the lower-cased location,
    // then the lower-cased name. A missing location counts as an empty string and so comes first.
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    auto key = [](const SalaryMasterRow& r) {
        std::string l = r.location ? r.location->name : "";
        for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string n = r.employee->name;
        for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return std::pair(l, n);
    };
    // Equal neighbours are allowed because names repeat within a location.
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_LE(key(rows[i - 1]), key(rows[i])) << i;
    EXPECT_EQ(rows.front().location, nullptr);
    SalaryMasterTotals t = salaryMasterTotals(rows);
    // Salaries run from 100 to 499, so the sum is 400 × 100 + (0 + 1 + … + 399) = 40000 + 79800 =
    // 119800.
    EXPECT_DOUBLE_EQ(t.gross, 400 * 100.0 + 399 * 400 / 2.0);
    EXPECT_DOUBLE_EQ(t.net, t.gross);
    EXPECT_EQ(t.deduct, 0);
}

// ---- escaping ----

// Every text field of every record, the company and the settings holds
// markup; no page may carry it unescaped, and CSS settings cannot leave
// their declaration.
TEST_F(PrintAPI, HostileTextIsEscapedEverywhere) {
    // Holds a tag, both kinds of quotes and an entity that is already escaped, so one string tests
    // each character the escaper has to change. The expected form below is written out by hand
    // instead of being produced by the escaper.
    const std::string evil = "<x-evil a=\"1\" b='2'>&amp;</x-evil>";
    const std::string escaped = "&lt;x-evil a=&#34;1&#34; b=&#39;2&#39;&gt;&amp;amp;&lt;/x-evil&gt;";
    seed([&](Store& s) {
        for (std::string* f : {&s.company.name, &s.company.address, &s.company.phone, &s.company.email,
                               &s.company.website, &s.company.pan})
            *f = evil;
        AppSettings& st = s.settings;
        for (std::string* f : {&st.salarySlipTitle, &st.salarySlipFooter, &st.experienceLetterTitle,
                               &st.relievingLetterTitle, &st.exitLetterSignatory, &st.exitLetterDesignation})
            *f = evil;
        // These two settings land in a style rule, where HTML escaping is of no use. They have to
        // be stopped by the CSS value filter, so they try to close the declaration or the style
        // element.
        st.printPageSize = "A4;}body{display:none";
        st.printOrientation = "portrait}</style><x-evil>";
        s.users.items[0].fullName = evil;
        for (WorkLocation& w : s.workLocations.items) w.code = w.name = evil;
        for (Employee& e : s.employees.items)
            for (std::string* f : {&e.code, &e.name, &e.designation, &e.department, &e.joiningDate, &e.bankAccount,
                                   &e.pan, &e.uan})
                *f = evil;
        // The month is overwritten as well, so no payroll record matches the month asked of the
        // salary master below.
        for (Payroll& p : s.payroll.items)
            for (std::string* f : {&p.monthYear, &p.sentStatus, &p.sourceFile, &p.sourceSheet}) *f = evil;
        for (EmployeeExit& x : s.employeeExits.items)
            for (std::string* f : {&x.exitType, &x.resignationDate, &x.lastWorkingDate, &x.clearanceStatus,
                                   &x.fullFinalStatus, &x.conduct, &x.experienceLetterNo, &x.relievingLetterNo})
                *f = evil;
        for (Document& d : s.documents.items)
            for (std::string* f : {&d.refNumber, &d.subject, &d.fromTo, &d.date, &d.notes}) *f = evil;
    });
    // The minimum count keeps the test honest: a page that simply dropped the fields would pass
    // the checks for raw markup, but would fall short here.
    struct Case {
        std::string path;
        std::size_t atLeast;  // places the hostile text must show, escaped
    } cases[] = {
        {"/api/print/experience/1", 20},
        {"/api/print/relieving/1", 18},
        {"/api/print/salary/1", 16},
        {"/api/print/letter/1", 11},
        {"/api/print/salary-master?month=" + std::string("%3Cx-evil%3E") + "&locationId=1", 9},
    };
    for (const auto& c : cases) {
        std::string p = page(c.path);
        EXPECT_FALSE(has(p, "<x-evil")) << c.path;
        EXPECT_FALSE(has(p, "body{display:none")) << c.path;
        // A bare single quote could end an attribute, and this piece of the text appears unchanged
        // only if the quotes were not escaped.
        EXPECT_FALSE(has(p, "'2'")) << c.path;
        // The salary master has a fixed page rule, so there is no filtered value to look for. Its
        // month comes from the address instead: %3C and %3E decode to angle brackets, which have
        // to be escaped when printed.
        if (c.path.find("master") == std::string::npos) {
            // Both values are replaced while the numeric margin stays, so the rule keeps its
            // shape.
            EXPECT_TRUE(has(p, "@page{size:ZgotmplZ ZgotmplZ;margin:12mm}")) << c.path;
            EXPECT_GE(count(p, escaped), c.atLeast) << c.path;
        } else {
            EXPECT_TRUE(has(p, "Month: <b>&lt;x-evil&gt;</b>")) << c.path;
            EXPECT_GE(count(p, escaped), c.atLeast) << c.path;
        }
    }
    // The logo's alternative text is an attribute.
    EXPECT_TRUE(has(page("/api/print/experience/1"), "alt=\"" + escaped + "\""));
}

}  // namespace
}  // namespace qmk
