// The printed bank details sheet of one party.
#include <optional>
#include <shared_mutex>

#include "core/access.h"
#include "core/clock.h"
#include "core/html.h"
#include "core/text.h"
#include "party/handlers.h"

namespace qmk {

namespace {

using html::Css;
using html::Html;
using html::Markup;

// Not the locale's names: the sheet reads the same on every machine.
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Address line breaks are kept by `pre-wrap`, and `min-height` holds an empty value's cell open.
// `break-inside:avoid` stops a cell, the declaration or the signature row from being split across
// two printed pages.
constexpr Markup kSheetStyle =
    "body{font-family:Arial,Helvetica,sans-serif;color:#0d274c}"
    ".qm-sheet.party{max-width:820px;padding:30px 36px 24px;font-size:13px}"
    ".phead{display:flex;justify-content:space-between;align-items:flex-start;gap:20px;"
    "border-bottom:3px solid #d6a73a;padding-bottom:12px}"
    ".phead h1{margin:0;font-size:22px}"
    ".phead .addr{font-size:11.5px;color:#4a5565;margin-top:4px;white-space:pre-wrap}"
    ".phead .code{text-align:right}"
    ".phead .code strong{display:block;font-size:16px}"
    ".phead .code span{font-size:12px;color:#4a5565}"
    ".title{text-align:center;text-decoration:underline;text-underline-offset:5px;font-size:17px;"
    "letter-spacing:1.4px;margin:22px 0 18px}"
    ".cells{display:grid;grid-template-columns:1fr 1fr;border-top:1px solid #dfe4ea;border-left:1px solid #dfe4ea}"
    ".cell{padding:8px 10px;border-right:1px solid #dfe4ea;border-bottom:1px solid #dfe4ea;break-inside:avoid}"
    ".cell .cap{font-size:10px;text-transform:uppercase;letter-spacing:.8px;color:#6b7280}"
    ".cell .val{font-weight:bold;margin-top:3px;min-height:17px;overflow-wrap:anywhere}"
    ".decl{margin:20px 0 0;padding:12px 14px;border:1px solid #dfe4ea;border-radius:8px;background:#f6f8fb;"
    "line-height:1.55;break-inside:avoid}"
    ".decl.blocked{color:#9b1c1c}"
    ".signs{display:flex;justify-content:space-between;gap:24px;margin-top:64px;break-inside:avoid}"
    ".signs div{flex:1;border-top:1px solid #0d274c;padding-top:6px;text-align:center;font-size:12px}"
    ".pfoot{text-align:center;font-size:11px;color:#6b7280;margin-top:26px}";

// Reads the store directly, so the caller holds at least a read lock. The result owns its text and
// can be sent after the lock is released; nullopt means that no party has the id.
std::optional<std::string> partySheet(const Store& store, std::int64_t id, bool fullAccountNumber,
                                      const std::string& printedBy, const std::string& printedOn) {
    const Party* found = nullptr;
    // Id 0 is what an unreadable path yields, so it must match nothing, even a stored record that
    // carries 0.
    for (const Party& p : store.parties.items)
        if (p.id == id && id != 0) {
            found = &p;
            break;
        }
    if (!found) return std::nullopt;
    const Party& p = *found;
    const Company& co = store.company;

    Html b;
    // The outer sheet element opened here stays open until the footer, whose last closing tag ends
    // it.
    b.fill("<div class=\"qm-sheet party\"><div class=\"phead\"><div><h1>{}</h1><div class=\"addr\">{}</div></div>"
           "<div class=\"code\"><strong>{}</strong><span>{}</span></div></div>",
           co.name, co.address, p.code, p.partyType);
    b << "<h2 class=\"title\">PARTY BANK &amp; CONTACT DETAILS</h2><div class=\"cells\">";
    // The grid has two columns, so the order of the calls is the reading order: the first two
    // calls fill the first row, and the thirteenth cell stands alone in the last.
    auto cell = [&b](std::string_view caption, std::string_view value) {
        b.fill("<div class=\"cell\"><div class=\"cap\">{}</div><div class=\"val\">{}</div></div>", caption, value);
    };
    cell("Party Name", p.name);
    cell("Contact Person", p.contactPerson);
    cell("Mobile", p.mobile);
    cell("Alternate Mobile", p.alternateMobile);
    // Empty parts leave several spaces in a row, which HTML shows as one.
    cell("Location", p.location + " " + p.village + " " + p.district + " " + p.state + " " + p.pin);
    cell("Verification", p.verification);
    // Taken from the flag, not from the verification text, so no wording in the record can make a
    // blocked party print as allowed.
    cell("Payment Control", p.paymentAllowed ? "PAYMENT ALLOWED" : "PAYMENT BLOCKED");
    cell("Account Holder", p.accountHolderName);
    // The full number appears only when the caller says the user may see it; the sheet is
    // otherwise the same.
    cell("Account Number", fullAccountNumber ? p.accountNumber : maskAccountNumber(p.accountNumber));
    cell("Bank", p.bankName);
    cell("Branch", p.branchName);
    cell("IFSC", p.ifsc);
    cell("UPI ID", p.upiId);
    b << "</div>";
    // Tests the same flag as the Payment Control cell, so the declaration and the cell cannot
    // disagree on one sheet. The verifier's name and date are printed only in the allowed case.
    if (p.paymentAllowed)
        b.fill("<div class=\"decl\"><b>FINAL VERIFIED:</b> Imported/source bank data was independently re-entered, "
               "matched and finally submitted. Verified by <b>{}</b> on <b>{}</b>.</div>",
               p.verifiedBy, p.verifiedAt);
    else
        b << "<div class=\"decl blocked\"><b>NOT FINAL VERIFIED — PAYMENT MUST NOT BE MADE TO THIS ACCOUNT UNTIL "
             "MANUAL MATCH AND FINAL SUBMIT ARE COMPLETED.</b></div>";
    b << "<div class=\"signs\"><div>Party Signature</div><div>Verified By</div><div>Authorised Signatory</div></div>";
    b.fill("<div class=\"pfoot\">Printed by {} on {}</div></div>", printedBy, printedOn);

    Css css;
    // The page rule comes from the stored print settings and is added after the fixed sheet
    // styles.
    css << kSheetStyle << html::pageRule(html::pageSetupOf(store.settings));
    return html::printPage("Party Bank Details", css, b);
}

}  // namespace

std::string partyPrintedOn(Clock::time_point t) {
    const LocalTime l = toLocal(t);
    // Hour 0 prints as 12 AM, 12 as 12 PM and 13 as 01 PM. Seven minutes past midnight on 5 March
    // 2024 gives "05 Mar 2024 12:07 AM". Months count from 1, hence the index less one.
    const int hour12 = l.hour % 12 == 0 ? 12 : l.hour % 12;
    return zeroPad(l.day, 2) + " " + kMonths[l.month - 1] + " " + zeroPad(l.year, 4) + " " + zeroPad(hour12, 2) +
           ":" + zeroPad(l.minute, 2) + " " + (l.hour < 12 ? "AM" : "PM");
}

void handlePartyPrint(App& app, http::Request& req, http::Response& res, const User& user) {
    const std::int64_t id = partyPathID(req, "/api/print/party/");
    const std::string printedOn = partyPrintedOn(now());
    std::optional<std::string> page;
    {
        // The shared lock covers only the building of the page. The response is written after the
        // block ends, so a slow reader of the page does not hold up saves.
        std::shared_lock lock(app.mu);
        page = partySheet(app.data, id, seesFullAccountNumbers(user), user.fullName, printedOn);
    }
    if (!page) return http::writeNotFound(res);
    res.status = 200;
    html::writePrintPage(res, std::move(*page));
}

}  // namespace qmk
