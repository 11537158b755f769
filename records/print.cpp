/*
 * Builds whole HTML pages from stored records and writes them as the reply to a print request. A
 * handler takes a record id from the path, or month and location from the query, and hands
 * servePrint a renderer; servePrint holds the read lock while that renderer looks up records,
 * fills an Html body and a Css block and joins them with html::printPage. A renderer that finds no
 * record returns nullopt, which becomes the 404. Rows, exit cases and lookup maps hold pointers
 * into the store, so they must not outlive that lock. The amount-in-words functions and the salary
 * master rows are also open to other callers, who must hold the lock themselves for the rows.
 */
#include "records/print.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>

#include "core/clock.h"
#include "core/html.h"
#include "core/text.h"

namespace qmk {

// ---- amounts in words ----------------------------------------------------

namespace {

// Indexed by the number itself, so entry 13 is "thirteen". The empty first entry only keeps the
// positions aligned: spell strips leading zeros and tests the units digit, so it does not look up
// zero here.
constexpr std::string_view kOnes[] = {"",        "one",     "two",       "three",    "four",
                                      "five",    "six",     "seven",     "eight",    "nine",
                                      "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                      "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
// Indexed by the tens digit. The first two entries are fillers, because values below 20 are taken
// from kOnes.
constexpr std::string_view kTens[] = {"", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};

// Works on decimal digits rather than a machine integer, so no amount a
// double can hold overflows it.
void spell(std::string& out, std::string_view digits) {
    // Leading zeros go first, at every level of the recursion. This lets the length alone decide
    // the scale: the tail "00005" of 100005 shrinks to "5" and is spelled "five", with no empty
    // thousand or hundred in between.
    std::size_t first = digits.find_first_not_of('0');
    // An all-zero group adds nothing, so 200000 ends after "two lakh". It is also why zero as a
    // whole gives an empty string.
    if (first == std::string_view::npos) return;
    digits.remove_prefix(first);
    std::size_t n = digits.size();
    if (n <= 2) {
        // The first digit is known to be nonzero here, so the value lies between 1 and 99.
        int v = n == 1 ? digits[0] - '0' : (digits[0] - '0') * 10 + (digits[1] - '0');
        if (v < 20) {
            out.append(kOnes[v]);
        } else {
            out.append(kTens[v / 10]);
            if (v % 10) out.append(" ").append(kOnes[v % 10]);
        }
        return;
    }
    if (n == 3) {
        // The blanks around scale words are written without looking at what follows. "100" leaves
        // a trailing blank, and "100" in front of " crore " leaves two in a row; collapseBlanks
        // tidies both afterwards.
        out.append(kOnes[digits[0] - '0']).append(" hundred ");
        spell(out, digits.substr(1));
        return;
    }
    // Digits that stay to the right of the scale word: three after thousand, five after lakh,
    // seven after crore. For 1234567 there are seven digits, so low is 5, the head "12" gives
    // "twelve lakh" and the tail "34567" goes on as "thirty four thousand five hundred sixty
    // seven".
    std::size_t low = n <= 5 ? 3 : n <= 7 ? 5 : 7;
    // The head of a thousand or lakh has one or two digits, but above nine digits the crore head
    // is itself long and splits again. A thirteen-digit number has a six-digit head, which reads
    // as so many lakh crore. The head cannot be all zeros, since leading zeros are gone, so a
    // scale word is not left without a count.
    spell(out, digits.substr(0, n - low));
    out.append(low == 3 ? " thousand " : low == 5 ? " lakh " : " crore ");
    spell(out, digits.substr(n - low));
}

// Keeps one blank between words. Blanks at the start and after another blank are skipped in the
// loop, which leaves at most one at the end for the final pop_back.
std::string collapseBlanks(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out.push_back(c);
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Raises a letter only at the start or after a blank, and only 'a' to 'z', which is enough for the
// words spell writes. It takes its argument by value so a caller can move a string in and get it
// back without a copy.
std::string titleCase(std::string s) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if ((i == 0 || s[i - 1] == ' ') && s[i] >= 'a' && s[i] <= 'z') s[i] = static_cast<char>(s[i] - 'a' + 'A');
    return s;
}

}  // namespace

// Expects nothing but the characters '0' to '9': spell subtracts '0' and uses the result as a
// table index without checking it, so a sign or a decimal point must be removed before the call.
std::string wordsOfDigits(std::string_view digits) {
    std::string out;
    spell(out, digits);
    return collapseBlanks(out);
}

// The widest 64-bit value has twenty digits, which spell handles by splitting off crores twice.
std::string words(std::uint64_t n) { return wordsOfDigits(std::to_string(n)); }

std::string numberWordsIndian(double amount) {
    // Infinity and NaN have no decimal digits to cut up, so they must leave before the text
    // handling below.
    if (!std::isfinite(amount)) return "Amount Not Available";
    // Rounded from the printed two-decimal figure, halves away from zero, so
    // the words name the rupees the slip shows for either sign.
    std::string rupees = formatFixed(amount, 2);
    // The sign is taken off before the digits are rounded, so rounding works on the magnitude:
    // -2.50 becomes 3 and then "Minus Rupees Three Only".
    const bool negative = rupees.front() == '-';
    if (negative) rupees.erase(0, 1);
    const std::size_t dot = rupees.find('.');
    // The first decimal alone decides, since 5 or more there means at least fifty paise. It has to
    // be read before the resize below cuts the decimals off.
    const bool roundUp = rupees[dot + 1] >= '5';
    rupees.resize(dot);
    if (roundUp) {
        // Adds one to the digit string by hand, so the length of the number does not matter.
        // Trailing nines turn to zero and the digit before them goes up: "1299" becomes "1300".
        // When all digits are nines the loop reaches the front and a new "1" is inserted, so 99.50
        // goes from "99" through "00" to "100".
        std::size_t i = rupees.size();
        while (i > 0 && rupees[i - 1] == '9') rupees[--i] = '0';
        if (i == 0)
            rupees.insert(rupees.begin(), '1');
        else
            ++rupees[i - 1];
    }
    std::string spelled = wordsOfDigits(rupees);
    // No words means that the rounded figure is zero. Testing this before the sign is applied
    // keeps a small negative such as -0.30 from reading as minus zero.
    if (spelled.empty()) return "Zero Rupees Only";
    spelled = "Rupees " + titleCase(std::move(spelled)) + " Only";
    return negative ? "Minus " + spelled : spelled;
}

// ---- salary master rows ----------------------------------------------------

namespace {

// The slip and the salary master both take their sums through these two functions, so the same
// payroll record shows the same gross and deductions on either page.
double grossOf(const Payroll& p) { return p.earnings(); }
double deductionsOf(const Payroll& p) { return p.deductions(); }

// The first work location with each id.
std::unordered_map<std::int64_t, const WorkLocation*> locationsByID(const Store& store) {
    std::unordered_map<std::int64_t, const WorkLocation*> byID;
    byID.reserve(store.workLocations.items.size());
    // try_emplace leaves an existing entry alone, which is what makes the first of two equal ids
    // win. The values point at the store's own objects, so the map is usable only while the store
    // cannot change.
    for (const WorkLocation& w : store.workLocations.items) byID.try_emplace(w.id, &w);
    return byID;
}

// Gives nullptr for an id that is not in the map. A salary master row keeps that null, while the
// page code puts an empty location in its place.
const WorkLocation* findLocation(const std::unordered_map<std::int64_t, const WorkLocation*>& byID,
                                 std::int64_t id) {
    auto it = byID.find(id);
    return it == byID.end() ? nullptr : it->second;
}

}  // namespace

// Starts from the employees and not from the payroll, so a person without a record for the month
// still gets a row. It takes no lock, because servePrint already holds one when the page calls it.
// The payroll map means one pass over each list instead of a search for each employee.
std::vector<SalaryMasterRow> salaryMasterRowsLocked(const Store& store, std::string_view month,
                                                    std::int64_t locationId) {
    auto locations = locationsByID(store);
    std::unordered_map<std::int64_t, const Payroll*> payrollOf;  // first record of the month per employee
    // The month is compared as plain text, so it has to be in the same form as the stored
    // monthYear.
    for (const Payroll& p : store.payroll.items)
        if (p.monthYear == month) payrollOf.try_emplace(p.employeeId, &p);

    std::vector<SalaryMasterRow> rows;
    for (const Employee& e : store.employees.items) {
        // A locationId below 1 switches the filter off, which also lets in employees with no valid
        // location. From 1 upwards the id must match exactly.
        if (locationId >= 1 && e.workLocationId != locationId) continue;
        SalaryMasterRow row;
        row.employee = &e;
        if (auto it = payrollOf.find(e.id); it != payrollOf.end()) {
            // The record is copied into the row. That way a real record and the placeholder built
            // below can be handled alike by everything that reads the row.
            row.payroll = *it->second;
        } else {
            // The monthly salary serves as both basic and net pay, and the remaining fields keep
            // their defaults. The placeholder takes part in the totals like a real record, so the
            // net total of a month includes staff whose payroll has not been generated.
            row.payroll.employeeId = e.id;
            row.payroll.monthYear = std::string(month);
            row.payroll.basic = e.monthlySalary;
            row.payroll.netPay = e.monthlySalary;
            row.payroll.sentStatus = "Not Generated";
        }
        // Worked out after the payroll is settled, so the sums cover the placeholder as well as a
        // stored record.
        row.gross = grossOf(row.payroll);
        row.deduct = deductionsOf(row.payroll);
        row.location = findLocation(locations, e.workLocationId);
        rows.push_back(std::move(row));
    }

    // By location name, then employee name, both lower-cased. Comparing the
    // pair keeps the order strict weak even for location names that differ
    // only in letter case, which a test for exact equality first would not.
    struct Keyed {
        // Both names are lower-cased once per row before sorting, not again in every comparison.
        // The index leads back to the row, so the sort moves these small keys and not whole
        // payroll records.
        std::string location, name;
        std::size_t index;
    };
    std::vector<Keyed> keys;
    keys.reserve(rows.size());
    // A row without a location gets an empty key and therefore sorts ahead of the named locations.
    for (std::size_t i = 0; i < rows.size(); ++i)
        keys.push_back({toLowerUnicode(rows[i].location ? rows[i].location->name : ""),
                        toLowerUnicode(rows[i].employee->name), i});
    // Rows equal in both names keep the order of the employee list, because the sort is stable, so
    // two people with the same name do not swap places between printings.
    std::stable_sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) {
        if (a.location != b.location) return a.location < b.location;
        return a.name < b.name;
    });
    std::vector<SalaryMasterRow> sorted;
    sorted.reserve(rows.size());
    // Each index occurs once in keys, so each row is moved from once. After this loop the old
    // vector holds moved-from rows and must not be read.
    for (const Keyed& k : keys) sorted.push_back(std::move(rows[k.index]));
    return sorted;
}

// Adds up the rows as they stand, so the result follows whatever location filter built them. Net
// is the sum of the recorded net pay and is not derived as gross less deductions; no rows give all
// zeros.
SalaryMasterTotals salaryMasterTotals(const std::vector<SalaryMasterRow>& rows) {
    SalaryMasterTotals t;
    for (const SalaryMasterRow& r : rows) {
        t.gross += r.gross;
        t.deduct += r.deduct;
        t.net += r.payroll.netPay;
        t.pf += r.payroll.pf;
        t.esi += r.payroll.esi;
        t.tds += r.payroll.tds;
    }
    return t;
}

// ---- pages -----------------------------------------------------------------

namespace {

using html::Css;
using html::Html;
using html::Markup;

// Two decimals without a currency sign, for table cells. The slip puts the sign in its column
// headings, while the cards, the total row and the net amount use rupees() instead.
std::string money(double v) { return formatFixed(v, 2); }
std::string rupees(double v) { return "₹" + formatFixed(v, 2); }
std::string num(double v) { return formatFloatV(v); }

// Reads the number that follows the prefix: "/api/print/salary/42" less 18 characters leaves "42".
// Only the length of the prefix is used and its text is not compared, so a handler must pass the
// prefix of its own route. A short path or text that is not a number gives 0, which is then looked
// up like any other id.
std::int64_t idAfter(const http::Request& req, std::string_view prefix) {
    std::string_view path = req.path();
    if (path.size() < prefix.size()) return 0;
    return parseInt(path.substr(prefix.size())).value_or(0);
}

// Renders under the App's read lock, held until the page is in the reply.
// The renderer gives nullopt for a missing record.
template <class Render>
void servePrint(App& app, http::Response& res, Render render) {
    // A shared lock lets several prints run side by side while a writer has to wait. The renderers
    // follow raw pointers into app.data, so the lock has to be taken before render is called.
    std::shared_lock lock(app.mu);
    std::optional<std::string> page;
    // The page is built completely before the reply is touched, so an exception in the middle of a
    // renderer ends in a 500 and not in half a page.
    try {
        page = render(app.data);
    } catch (const std::exception& e) {
        return http::writeText(res, 500, e.what());
    }
    // Reached only when the renderer returned normally, so an absent record and a failed rendering
    // get different answers.
    if (!page) return http::writeNotFound(res);
    res.status = 200;
    html::writePrintPage(res, std::move(*page));
}

// ---- exit letters

constexpr Markup kLetterStyle =
    "body{font-family:Georgia,'Times New Roman',serif}"
    ".qm-sheet.letter{max-width:820px;min-height:1080px;padding:46px 58px 30px;font-size:15px;line-height:1.7;"
    "display:flex;flex-direction:column}"
    ".letter .qm-head h1{font-size:26px}"
    ".refrow{display:flex;justify-content:space-between;font-size:14px;margin:4px 0 28px}"
    ".doc-title{text-align:center;text-decoration:underline;text-underline-offset:5px;font-size:19px;"
    "letter-spacing:1.5px;margin:6px 0 26px}"
    ".concern{font-weight:bold;letter-spacing:.6px;margin:0 0 16px}"
    ".letter p{margin:0 0 15px;text-align:justify}"
    ".sign{align-self:flex-end;text-align:center;min-width:250px;margin-top:46px;break-inside:avoid}"
    ".sign .space{height:66px}"
    ".sign strong{display:block;border-top:1px solid #1f2a37;padding-top:6px}"
    ".letter .qm-foot{margin-top:auto}"
    "@media print{.qm-sheet.letter{min-height:0;padding:0 0 30px}"
    ".letter .qm-foot{position:fixed;left:0;right:0;bottom:0;background:#fff}}";

// Both pointers are set when findExitCase returns a case, so the letter builders use them without
// a null check. They point into the store's lists.
struct ExitCase {
    const EmployeeExit* exit;
    const Employee* employee;
};

// An exit record is of use only together with its employee, whose name and designation the letters
// print. If either is missing the result is nullopt, and the request ends as a missing record.
std::optional<ExitCase> findExitCase(const Store& store, std::int64_t id) {
    auto x = std::find_if(store.employeeExits.items.begin(), store.employeeExits.items.end(),
                          [&](const EmployeeExit& r) { return r.id == id; });
    if (x == store.employeeExits.items.end()) return std::nullopt;
    auto e = std::find_if(store.employees.items.begin(), store.employees.items.end(),
                          [&](const Employee& r) { return r.id == x->employeeId; });
    if (e == store.employees.items.end()) return std::nullopt;
    return ExitCase{&*x, &*e};
}

// The signatory and designation come from the exit letter settings. The official letter does not
// use this block; it writes its own with a fixed "Authorised Signatory".
Html signature(const Store& store) {
    Html h;
    h.fill("<div class=\"sign\"><div>For <b>{}</b></div><div class=\"space\"></div><strong>{}</strong><div>{}</div></div>",
           store.company.name, store.settings.exitLetterSignatory, store.settings.exitLetterDesignation);
    return h;
}

// The frame both exit letters share: header, the letter's own content,
// signature block and footer.
std::string exitLetterPage(const Store& store, std::string_view title, const Html& content, const Html& footerText) {
    const AppSettings& s = store.settings;
    Css css;
    // The page rule from the settings comes after the fixed style, because in CSS the later of two
    // equal declarations applies.
    css << kLetterStyle << html::pageRule(html::pageSetupOf(s));
    Html body;
    body << "<div class=\"qm-sheet letter\">";
    // The logo is part of the letterhead, so its switch has no effect when the header is turned
    // off.
    if (s.printShowHeader) body << html::letterhead(store.company, s.printShowLogo);
    // Content and signature do not depend on a setting; only the header above and the footer below
    // can be left out.
    body << content << signature(store);
    if (s.printShowFooter) body << html::footer(footerText);
    body << "</div>";
    return html::printPage(title, css, body);
}

// Builds only the content of the certificate and leaves the frame to exitLetterPage. The date
// printed is the day of printing, not one stored with the exit case, so a reprint carries a new
// date under the same reference number.
std::optional<std::string> experiencePage(const Store& store, std::int64_t id) {
    auto found = findExitCase(store, id);
    if (!found) return std::nullopt;
    const EmployeeExit& x = *found->exit;
    const Employee& e = *found->employee;
    const AppSettings& s = store.settings;

    Html c;
    c.fill("<div class=\"refrow\"><span>Ref: <b>{}</b></span><span>Date: <b>{}</b></span></div>",
           x.experienceLetterNo, todayISO());
    c.fill("<h2 class=\"doc-title\">{}</h2>", s.experienceLetterTitle);
    c << "<p class=\"concern\">TO WHOMSOEVER IT MAY CONCERN</p>";
    c.fill("<p>This is to certify that <b>{}</b> (Employee Code: <b>{}</b>) was employed with <b>{}</b> as "
           "<b>{}</b> in the <b>{}</b> department",
           e.name, e.code, store.company.name, e.designation, e.department);
    // The sentence is still open here: the full stop and the closing tag come in the next
    // statement. This lets the service period drop out without harming the grammar or the markup.
    if (s.exitShowServicePeriod) c.fill(" from <b>{}</b> to <b>{}</b>", e.joiningDate, x.lastWorkingDate);
    c << ".</p>"
         "<p>During the period of employment, the employee performed the assigned duties with sincerity and "
         "dedication";
    // Works like the service period above: the clause is slipped in before the full stop, so the
    // sentence reads properly with or without it.
    if (s.exitShowConduct)
        c.fill(", and the employee's conduct and performance were found to be <b>{}</b>", x.conduct);
    c << ".</p>";
    c.fill("<p>The employee was relieved from the services of the company following <b>{}</b>. We wish <b>{}</b> "
           "every success in all future endeavours.</p>",
           x.exitType, e.name);
    return exitLetterPage(store, s.experienceLetterTitle + " - " + e.name, c,
                          Html() << "Computer-generated experience certificate • Quillmark • Tarnwell");
}

// Takes the same lookup and frame as the experience certificate but its own number and title. The
// switches for service period and conduct are not consulted here, so the last working date is
// printed whatever they say.
std::optional<std::string> relievingPage(const Store& store, std::int64_t id) {
    auto found = findExitCase(store, id);
    if (!found) return std::nullopt;
    const EmployeeExit& x = *found->exit;
    const Employee& e = *found->employee;
    const AppSettings& s = store.settings;

    Html c;
    c.fill("<div class=\"refrow\"><span>Ref: <b>{}</b></span><span>Date: <b>{}</b></span></div>",
           x.relievingLetterNo, todayISO());
    c.fill("<h2 class=\"doc-title\">{}</h2>", s.relievingLetterTitle);
    c.fill("<p>Dear <b>{}</b>,</p>", e.name);
    c.fill("<p>This has reference to your <b>{}</b> dated <b>{}</b>. We confirm that you are relieved from your "
           "duties as <b>{}</b>, <b>{}</b>, with effect from the close of business on <b>{}</b>.</p>",
           x.exitType, x.resignationDate, e.designation, e.department, x.lastWorkingDate);
    c.fill("<p>Your handover and clearance status is recorded as <b>{}</b>, and your full and final settlement "
           "status as <b>{}</b>.</p>",
           x.clearanceStatus, x.fullFinalStatus);
    c.fill("<p>We acknowledge your contribution during your tenure with <b>{}</b> and wish you every success in "
           "your future endeavours.</p>",
           store.company.name);
    return exitLetterPage(store, s.relievingLetterTitle + " - " + e.name, c,
                          Html() << "Computer-generated relieving letter • Quillmark • Tarnwell");
}

// ---- salary slip

constexpr Markup kSlipStyle =
    "@page{size:A4;margin:15mm}"
    "body{font-family:Arial,Helvetica,sans-serif}"
    ".qm-sheet.slip{max-width:800px;padding:28px 34px 24px 48px;font-size:13px;overflow:hidden}"
    ".slip:before{content:'';position:absolute;left:0;top:0;bottom:0;width:12px;background:#0d274c}"
    ".brand{display:flex;justify-content:space-between;align-items:flex-start;gap:18px;"
    "border-bottom:3px solid #d6a73a;padding-bottom:14px}"
    ".brand .co{display:flex;gap:14px;align-items:center}"
    ".brand h1{margin:0;font-size:21px}"
    ".brand .meta{font-size:11.5px;color:#4a5565;margin-top:3px}"
    ".slip-title{text-align:right;flex:none}"
    ".slip-title strong{display:block;font-size:18px;color:#0d274c;letter-spacing:1.2px}"
    ".month{display:inline-block;margin-top:8px;padding:4px 14px;border-radius:999px;background:#f7eed6;"
    "color:#6f5212;font-weight:bold;border:1px solid #d6a73a}"
    ".fields{display:grid;grid-template-columns:1fr 1fr;gap:10px 30px;margin:20px 0 18px}"
    ".cap{font-size:10px;text-transform:uppercase;letter-spacing:.8px;color:#6b7280}"
    ".val{font-weight:bold;margin-top:2px;padding-bottom:4px;border-bottom:1px solid #edf0f4;min-height:20px}"
    "table{width:100%;border-collapse:collapse}"
    "th{background:#0d274c;color:#fff;text-align:left;padding:8px 10px;font-size:12px}"
    "td{padding:7px 10px;border-bottom:1px solid #e3e7ed}"
    ".amt{text-align:right;white-space:nowrap}"
    "td.sep{border-left:1px solid #e3e7ed}"
    "tr.total td{font-weight:bold;background:#f2f4f8;border-top:2px solid #0d274c}"
    ".net{display:flex;justify-content:space-between;align-items:center;gap:20px;margin-top:18px;"
    "padding:16px 22px;border-radius:10px;background:#0d274c;color:#fff}"
    ".net .cap{color:#d6a73a;font-weight:bold;letter-spacing:1.6px;font-size:11px}"
    ".net .words{margin-top:5px;font-size:13px}"
    ".net .amount{font-size:24px;font-weight:bold;white-space:nowrap}"
    ".signs{display:flex;justify-content:space-between;margin-top:58px;break-inside:avoid}"
    ".net,tr{break-inside:avoid}"
    ".signs div{width:38%;border-top:1px solid #1f2a37;padding-top:6px;text-align:center;font-size:12px}"
    ".note{text-align:center;font-size:11px;color:#6b7280;margin-top:22px}";

// Only the payroll record has to exist. The employee and the location fall back to empty objects,
// so a slip can still be printed after its employee has been removed from the list, with blank
// name fields and the amounts intact.
std::optional<std::string> salarySlipPage(const Store& store, std::int64_t id) {
    const Payroll* p = nullptr;
    // The loop runs to the end, so the last record with the id is used. The employee search below
    // does the same, while the location search stops at the first match.
    for (const Payroll& r : store.payroll.items)
        if (r.id == id) p = &r;
    if (!p) return std::nullopt;
    static const Employee kNoEmployee;
    static const WorkLocation kNoLocation;
    const Employee* e = &kNoEmployee;
    for (const Employee& r : store.employees.items)
        if (r.id == p->employeeId) e = &r;
    const WorkLocation* loc = &kNoLocation;
    auto l = std::find_if(store.workLocations.items.begin(), store.workLocations.items.end(),
                          [&](const WorkLocation& r) { return r.id == e->workLocationId; });
    if (l != store.workLocations.items.end()) loc = &*l;
    const AppSettings& s = store.settings;
    const Company& co = store.company;

    Html b;
    b << "<div class=\"qm-sheet slip\"><div class=\"brand\"><div class=\"co\">";
    // The slip always prints its company block and does not look at printShowHeader; the logo is
    // the only part of it that can be switched off.
    if (s.printShowLogo) b << html::logo(co);
    b.fill("<div><h1>{}</h1><div class=\"meta\">{}</div><div class=\"meta\">", co.name, co.address);
    // Tells whether something already stands on the contact line, so that a separator comes only
    // between two parts. With no phone but an e-mail and a PAN, the line starts with the e-mail
    // and has a single bar before the PAN.
    bool any = false;
    for (const std::string* part : {&co.phone, &co.email}) {
        if (part->empty()) continue;
        if (any) b << " &nbsp;|&nbsp; ";
        b.text(*part);
        any = true;
    }
    // The bytes C2 A0 are the UTF-8 form of the no-break space that the loop above writes as an
    // entity, so both kinds of separator look the same on the page.
    if (!co.pan.empty()) b.fill("{}PAN: {}", any ? " \xC2\xA0|\xC2\xA0 " : "", co.pan);
    b.fill("</div></div></div><div class=\"slip-title\"><strong>{}</strong><span class=\"month\">{}</span></div></div>",
           s.salarySlipTitle, p->monthYear);

    auto field = [&b](std::string_view caption, std::string_view value) {
        b.fill("<div><div class=\"cap\">{}</div><div class=\"val\">{}</div></div>", caption, value);
    };
    b << "<div class=\"fields\">";
    field("Employee Name", e->name);
    field("Employee Code", e->code);
    field("Designation", e->designation);
    field("Department", e->department);
    field("Work Location / Unit", loc->name.empty() ? "Unassigned" : loc->code + " — " + loc->name);
    if (s.salaryShowBank) field("Bank Account", e->bankAccount);
    if (s.salaryShowPAN) field("PAN", e->pan);
    if (s.salaryShowUAN) field("UAN", e->uan);
    // The joined text is a temporary, and field takes it as a string_view. It lives until the call
    // returns, by which time field has used it.
    field("Payable Days", num(p->payableDays) + " / " + num(p->totalDays));
    b << "</div>";

    // Summed from the whole record, not from the rows printed below. The display switches
    // therefore change which deductions are named but not the totals.
    double gross = grossOf(*p);
    double deductions = deductionsOf(*p);
    auto line = [&b](std::string_view earning, const std::string& amount, std::string_view deduction,
                     const std::string& deducted) {
        b.fill("<tr><td>{}</td><td class=\"amt\">{}</td><td class=\"sep\">{}</td><td class=\"amt\">{}</td></tr>",
               earning, amount, deduction, deducted);
    };
    b << "<table><thead><tr><th>Earnings</th><th class=\"amt\">Amount (₹)</th><th>Deductions</th>"
         "<th class=\"amt\">Amount (₹)</th></tr></thead><tbody>";
    // The left side of these rows is fixed, while the right side depends on a switch: with PF
    // hidden, its place goes to the other deduction. Caption and amount test the same switch and
    // must be changed together, or a figure would appear under the wrong name.
    line("Basic Salary", money(p->basic), s.salaryShowPF ? "PF" : "Other Deduction",
         money(s.salaryShowPF ? p->pf : p->otherDeduction));
    line("HRA", money(p->hra), s.salaryShowESI ? "ESI" : "Loan", money(s.salaryShowESI ? p->esi : p->loan));
    line("Allowance", money(p->allowance), s.salaryShowTDS ? "TDS" : "Professional Tax",
         money(s.salaryShowTDS ? p->tds : p->professionalTax));
    line("Bonus / Incentive", money(p->bonus) + " / " + money(p->incentive),
         s.salaryShowAdvance ? "Advance" : "Other Deduction",
         money(s.salaryShowAdvance ? p->advance : p->otherDeduction));
    // Several amounts share a cell here, in the order of the caption. Loan, professional tax and
    // other deduction are listed in this row whatever the switches above say.
    line("Overtime / Arrears", money(p->overtime) + " / " + money(p->arrears), "Loan / PT / Other",
         money(p->loan) + " / " + money(p->professionalTax) + " / " + money(p->otherDeduction));
    // The sheet's own earnings and deductions, each under its name.
    for (std::size_t i = 0; i < std::max(p->namedEarnings.size(), p->namedDeductions.size()); ++i) {
        // The two lists are printed side by side and may differ in length. The shorter one runs
        // out as a null pointer and leaves its cells empty: three earnings and one deduction give
        // three rows, the last two blank on the right.
        const PayLine* earned = i < p->namedEarnings.size() ? &p->namedEarnings[i] : nullptr;
        const PayLine* taken = i < p->namedDeductions.size() ? &p->namedDeductions[i] : nullptr;
        line(earned ? std::string_view(earned->name) : "", earned ? money(earned->amount) : "",
             taken ? std::string_view(taken->name) : "", taken ? money(taken->amount) : "");
    }
    b.fill("<tr class=\"total\"><td>Gross Earnings</td><td class=\"amt\">{}</td><td class=\"sep\">Total Deductions</td>"
           "<td class=\"amt\">{}</td></tr></tbody></table>",
           money(gross), money(deductions));

    // The words give whole rupees while the figure keeps its paise. A net pay of 12345.50 shows as
    // ₹12345.50 beside "Rupees Twelve Thousand Three Hundred Forty Six Only".
    b.fill("<div class=\"net\"><div><div class=\"cap\">NET PAYABLE</div><div class=\"words\">{}</div></div>"
           "<div class=\"amount\">{}</div></div>",
           numberWordsIndian(p->netPay), rupees(p->netPay));
    if (s.salaryShowSignature)
        b << "<div class=\"signs\"><div>Employee Acknowledgement</div><div>Authorised Signatory</div></div>";
    if (s.printShowFooter) {
        // The source of the record belongs to the footer note, so it disappears along with it. It
        // is added only for a record that names a source file.
        b.fill("<div class=\"note\">{}", s.salarySlipFooter);
        if (!p->sourceFile.empty()) b.fill(" • Source: {} / {}", p->sourceFile, p->sourceSheet);
        b << "</div>";
    }
    b << "</div>";

    Css css;
    // kSlipStyle has an @page rule of its own, which serves as the default. The rule from the
    // settings must stay behind it, since a later declaration replaces an equal earlier one.
    css << kSlipStyle << html::pageRule(html::pageSetupOf(s));
    return html::printPage(s.salarySlipTitle + " - " + e->name + " - " + p->monthYear, css, b);
}

// ---- official letter

constexpr Markup kOfficialStyle =
    "@page{size:A4;margin:15mm}"
    "body{font-family:Georgia,'Times New Roman',serif}"
    ".qm-sheet.official{max-width:820px;padding:40px 54px 30px;font-size:15px;line-height:1.6;"
    "display:flex;flex-direction:column}"
    ".official .qm-head{flex-direction:column;text-align:center;gap:6px}"
    ".official .qm-logo{width:48px;height:48px}"
    ".refrow{display:flex;justify-content:space-between;font-size:14px;margin:4px 0 22px}"
    ".to .cap{font-weight:bold}"
    ".to .who{white-space:pre-wrap}"
    ".subject{font-size:16px;margin:20px 0 16px;color:#0d274c}"
    ".letter-body{white-space:pre-wrap;min-height:340px;text-align:justify}"
    ".sign{align-self:flex-end;text-align:center;min-width:240px;margin-top:36px;break-inside:avoid}"
    ".sign .space{height:62px}"
    ".sign strong{display:block;border-top:1px solid #1f2a37;padding-top:6px}";

// The date and reference number are those stored with the document, so a reprint looks the same on
// any day, unlike the exit letters. If two documents share an id, the last one is printed.
std::optional<std::string> letterPage(const Store& store, std::int64_t id) {
    const Document* d = nullptr;
    for (const Document& r : store.documents.items)
        if (r.id == id) d = &r;
    if (!d) return std::nullopt;
    const AppSettings& s = store.settings;

    Html b;
    b << "<div class=\"qm-sheet official\">";
    if (s.printShowHeader) b << html::letterhead(store.company, s.printShowLogo);
    b.fill("<div class=\"refrow\"><span>Ref: <b>{}</b></span><span>Date: <b>{}</b></span></div>", d->refNumber,
           d->date);
    // The "who" class is styled with pre-wrap, so an address typed on several lines keeps its line
    // breaks without any conversion to markup.
    b.fill("<div class=\"to\"><div class=\"cap\">To/From:</div><div class=\"who\">{}</div></div>", d->fromTo);
    b.fill("<h3 class=\"subject\">Subject: {}</h3>", d->subject);
    // Relies on pre-wrap in the same way. Without that style the paragraphs of the letter would
    // run together, as HTML treats a line break as a blank.
    b.fill("<div class=\"letter-body\">{}</div>", d->notes);
    b.fill("<div class=\"sign\"><div>For <b>{}</b></div><div class=\"space\"></div><strong>Authorised "
           "Signatory</strong></div>",
           store.company.name);
    if (s.printShowFooter) b << html::footer(Html() << "Generated by Quillmark • Tarnwell");
    b << "</div>";

    Css css;
    css << kOfficialStyle << html::pageRule(html::pageSetupOf(s));
    return html::printPage("Letter " + d->refNumber, css, b);
}

// ---- salary master

constexpr Markup kMasterStyle =
    "@page{size:A4 landscape;margin:10mm}"
    "body{font:10px Arial,Helvetica,sans-serif}"
    ".qm-sheet.master{max-width:1120px;padding:18px 20px}"
    ".mhead{display:flex;justify-content:space-between;align-items:flex-end;gap:20px;"
    "border-bottom:3px solid #d6a73a;padding-bottom:8px}"
    ".mhead h1{font-size:17px;margin:0 0 3px}"
    ".mhead .meta{color:#4a5565;margin-top:2px}"
    ".mhead .right{text-align:right}"
    ".mhead h2{margin:0 0 4px;font-size:18px;letter-spacing:2.5px}"
    ".cards{display:grid;grid-template-columns:repeat(4,1fr);gap:10px;margin:12px 0}"
    ".card{border:1px solid #d9dee6;border-left:4px solid #0d274c;border-radius:6px;padding:7px 10px}"
    ".card .cap{font-size:9px;text-transform:uppercase;color:#6b7280;letter-spacing:.6px}"
    ".card .fig{font-size:15px;font-weight:bold;color:#0d274c;margin-top:3px}"
    "table{width:100%;border-collapse:collapse}"
    "thead{display:table-header-group}"
    "th{background:#0d274c;color:#fff;padding:5px 4px;text-align:left;font-size:9.5px;white-space:nowrap}"
    "td{border-bottom:1px solid #e3e7ed;padding:4px;vertical-align:top}"
    "tr{page-break-inside:avoid}"
    "tbody tr:nth-child(even) td{background:#f8f9fb}"
    ".num{text-align:right;white-space:nowrap}"
    "td small{display:block;color:#6b7280}"
    "tr.total td{font-weight:bold;background:#eef1f6;border-top:2px solid #0d274c}"
    ".mfoot{display:flex;justify-content:space-between;margin-top:12px;color:#6b7280;"
    "border-top:1px solid #e1e5eb;padding-top:5px}";

// Returns a plain string because there is no single record that could be missing. A location
// without employees still gives a page, with an empty table and zero totals.
std::string salaryMasterPage(const Store& store, std::string_view month, std::int64_t locationId,
                             std::string_view printedBy) {
    static const WorkLocation kNoLocation;
    auto locations = locationsByID(store);
    const WorkLocation* location = findLocation(locations, locationId);
    if (!location) location = &kNoLocation;
    bool allLocations = locationId == 0;
    // The rows point at employees and locations in the store, so they are used up within this
    // call, under the lock that servePrint holds.
    auto rows = salaryMasterRowsLocked(store, month, locationId);
    // The cards at the top and the total row at the bottom both read this one result, so they
    // agree with each other and with the rows listed.
    SalaryMasterTotals totals = salaryMasterTotals(rows);
    const Company& co = store.company;

    Html b;
    b.fill("<div class=\"qm-sheet master\"><div class=\"mhead\"><div><h1>{}</h1><div class=\"meta\">{}</div>"
           "<div class=\"meta\">{}",
           co.name, co.address, co.phone);
    if (!co.email.empty()) b.fill("{}• {}", co.phone.empty() ? "" : " ", co.email);
    b.fill("</div></div><div class=\"right\"><h2>SALARY MASTER</h2><div>Month: <b>{}</b></div>"
           "<div>Unit / Project: <b>{}</b></div></div></div>",
           month, allLocations ? "All Work Locations" : location->code + " — " + location->name);

    auto card = [&b](std::string_view caption, const std::string& figure) {
        b.fill("<div class=\"card\"><div class=\"cap\">{}</div><div class=\"fig\">{}</div></div>", caption, figure);
    };
    b << "<div class=\"cards\">";
    // Counts rows, so employees marked "Not Generated" are included in the staff figure.
    card("Total Staff", std::to_string(rows.size()));
    card("Gross Salary", rupees(totals.gross));
    card("Total Deductions", rupees(totals.deduct));
    card("Net Salary", rupees(totals.net));
    b << "</div>";

    b << "<table><thead><tr><th>Sl</th><th>Unit / Project</th><th>Employee</th><th>Designation</th>"
         "<th class=\"num\">Payable Days</th><th class=\"num\">Basic</th><th class=\"num\">HRA / Allow.</th>"
         "<th class=\"num\">Bonus / OT</th><th class=\"num\">Gross</th><th class=\"num\">PF</th>"
         "<th class=\"num\">ESI</th><th class=\"num\">TDS</th><th class=\"num\">Other Ded.</th>"
         "<th class=\"num\">Net Pay</th><th>Status</th></tr></thead><tbody>";
    // A running number in the sorted order of this page. It is not stored anywhere and changes
    // when another location is chosen.
    std::size_t sl = 0;
    for (const SalaryMasterRow& r : rows) {
        const Payroll& p = r.payroll;
        const WorkLocation& loc = r.location ? *r.location : kNoLocation;
        b.fill("<tr><td>{}</td><td><b>{}</b><small>{}</small></td><td><b>{}</b><small>{}</small></td><td>{}</td>",
               std::to_string(++sl), loc.name, loc.code, r.employee->name, r.employee->code,
               r.employee->designation);
        // These eleven cells follow the four written above and make up the fifteen columns of the
        // heading. A new column needs a change in the heading, here and in the total row.
        b.fill("<td class=\"num\">{}</td><td class=\"num\">{}</td><td class=\"num\">{}</td><td class=\"num\">{}</td>"
               "<td class=\"num\">{}</td><td class=\"num\">{}</td><td class=\"num\">{}</td><td class=\"num\">{}</td>"
               "<td class=\"num\">{}</td><td class=\"num\"><b>{}</b></td><td>{}</td></tr>",
               num(p.payableDays) + " / " + num(p.totalDays), money(p.basic),
               money(p.hra) + " / " + money(p.allowance), money(p.bonus) + " / " + money(p.overtime),
               money(r.gross), money(p.pf), money(p.esi), money(p.tds), money(r.deduct), money(p.netPay),
               p.sentStatus);
    }
    // The label spans the eight columns from the serial number to bonus and overtime, which have
    // no totals. Six sums and the empty status cell bring the row to fifteen.
    b.fill("<tr class=\"total\"><td colspan=\"8\">TOTAL</td><td class=\"num\">{}</td><td class=\"num\">{}</td>"
           "<td class=\"num\">{}</td><td class=\"num\">{}</td><td class=\"num\">{}</td><td class=\"num\">{}</td>"
           "<td></td></tr></tbody></table>",
           rupees(totals.gross), rupees(totals.pf), rupees(totals.esi), rupees(totals.tds), rupees(totals.deduct),
           rupees(totals.net));
    b.fill("<div class=\"mfoot\"><span>Generated by Quillmark • Tarnwell</span><span>Printed by {} on {}</span>"
           "</div></div>",
           printedBy, todayISO());

    Css css;
    // The page setup from the settings is not added here, unlike on the other pages, so the wide
    // table stays on A4 landscape with its fixed margins.
    css << kMasterStyle;
    return html::printPage("Salary Master " + std::string(month), css, b);
}

}  // namespace

// Follows the pattern of the other three handlers that print one record: read the id, then let
// servePrint lock, render and reply. The user parameter has no name because this page does not
// depend on who prints it.
void handleExperiencePrint(App& app, http::Request& req, http::Response& res, const User&) {
    std::int64_t id = idAfter(req, "/api/print/experience/");
    servePrint(app, res, [id](const Store& s) { return experiencePage(s, id); });
}

void handleRelievingPrint(App& app, http::Request& req, http::Response& res, const User&) {
    std::int64_t id = idAfter(req, "/api/print/relieving/");
    servePrint(app, res, [id](const Store& s) { return relievingPage(s, id); });
}

void handleSalaryPrint(App& app, http::Request& req, http::Response& res, const User&) {
    std::int64_t id = idAfter(req, "/api/print/salary/");
    servePrint(app, res, [id](const Store& s) { return salarySlipPage(s, id); });
}

void handleLetterPrint(App& app, http::Request& req, http::Response& res, const User&) {
    std::int64_t id = idAfter(req, "/api/print/letter/");
    servePrint(app, res, [id](const Store& s) { return letterPage(s, id); });
}

void handleSalaryMasterPrint(App& app, http::Request& req, http::Response& res, const User& user) {
    // Copied into a string of its own, because it may be replaced by the default on the next line
    // and is used again inside the renderer.
    std::string month(trimSpace(req.query("month")));
    // The current month is cut from the date of today: the first seven characters of 2024-03-15
    // are "2024-03". A query value of nothing but blanks is treated as absent, since it has been
    // trimmed.
    if (month.empty()) month = todayISO().substr(0, 7);
    // A missing or non-numeric location becomes 0, which selects all work locations.
    std::int64_t locationId = parseInt(req.query("locationId")).value_or(0);
    // Capturing by reference is enough because servePrint calls the renderer before it returns,
    // while month, locationId and user still exist. The renderer always returns a page, so this
    // route does not reach the 404 in servePrint.
    servePrint(app, res, [&](const Store& s) -> std::optional<std::string> {
        return salaryMasterPage(s, month, locationId, user.fullName);
    });
}

}  // namespace qmk
