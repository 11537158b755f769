/*
 * Builds the print page of one stored record and answers which printers the PC has. A print
 * request is split into kind and id and checked against the user's rights. The company is then
 * copied from the main store, and the page setup and finished body are taken from the enterprise
 * store, each store under its own read lock. Header, footer and style are put together with no
 * lock held. The write lock comes last, to log the print.
 */
#include "enterprise/print.h"

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "core/access.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/text.h"
#include "enterprise/access.h"
#include "enterprise/files.h"
#include "platform/tools.h"

namespace qmk {

namespace {

constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct PrinterList {
    std::vector<std::string> printers;  // [] when there are none, never null
    std::string warning;
};

template <class V>
void describe(V& v, json::RecordOf<PrinterList> auto& p) {
    v("printers", p.printers);
    v("warning", p.warning, json::OmitEmpty);
}

// "05 Mar 2025 14:07" in local time.
std::string printedAt() {
    const LocalTime t = toLocal(now());
    // Months count from 1, so March, month 3, reads index 2.
    return zeroPad(t.day, 2) + " " + kMonthNames[(t.month - 1) % 12] + " " + zeroPad(t.year, 4) + " " +
           zeroPad(t.hour, 2) + ":" + zeroPad(t.minute, 2);
}

std::string rupees(double amount) { return "\u20b9 " + formatFixed(amount, 2); }

void row(html::Html& h, std::string_view label, std::string_view value) {
    h.fill("<tr><th>{}</th><td>{}</td></tr>", label, value);
}

html::Html documentBody(const EnterpriseDocument& d) {
    html::Html h;
    h << "<table>";
    row(h, "Title", d.title);
    row(h, "Document Number", d.documentNumber);
    row(h, "Category", d.category);
    row(h, "Issue Date", d.issueDate);
    row(h, "Expiry Date", d.expiryDate);
    row(h, "Issuing Authority", d.issuingAuthority);
    row(h, "Status", d.status);
    row(h, "Tags", d.tags);
    h << "</table>";
    h.fill("<p>{}</p>", d.description);
    return h;
}

html::Html letterBody(const EnterpriseLetter& l) {
    html::Html h;
    h.fill("<div class=\"letter\"><p><b>Letter No:</b> {}<span style=\"float:right\"><b>Date:</b> {}</span></p>",
           l.letterNumber, l.letterDate);
    // Only the exact text "Inward" prints the sender; any other direction prints the receiver.
    // Both use the same address field.
    if (l.direction == "Inward")
        h.fill("<p><b>From:</b><br>{}<br>{}<br>{}</p>", l.senderName, l.senderOrg, l.address);
    else
        h.fill("<p><b>To:</b><br>{}<br>{}<br>{}</p>", l.receiverName, l.receiverOrg, l.address);
    h.fill("<p><b>Subject:</b> {}</p><p>{}</p><p><b>Status:</b> {}</p></div>", l.subject, l.remarks, l.status);
    return h;
}

html::Html purchaseBody(const EnterprisePurchaseInvoice& p) {
    html::Html h;
    h << "<table>";
    row(h, "Supplier", p.supplierName);
    row(h, "Supplier GSTIN", p.supplierGSTIN);
    row(h, "Invoice Number", p.invoiceNumber);
    row(h, "Invoice Date", p.invoiceDate);
    row(h, "Taxable Amount", rupees(p.taxableAmount));
    row(h, "Total Tax", rupees(p.totalTax));
    row(h, "Grand Total", rupees(p.grandTotal));
    row(h, "Reconciliation", p.reconciliation);
    h << "</table>";
    return h;
}

// The title and body of the record a print names; nothing when the kind is
// unknown or no record has the id.
std::optional<std::pair<std::string, html::Html>> recordPage(const EnterpriseStore& s, std::string_view kind,
                                                             std::int64_t id) {
    // The return type is spelled out because an element's address and nullptr would not deduce to
    // one type. The pointer refers into the list, so it may be used only while the caller's lock
    // is held.
    auto find = [id](const auto& list) -> decltype(&*list.begin()) {
        for (const auto& r : list)
            if (r.id == id) return &r;
        return nullptr;
    };
    if (kind == "document") {
        if (auto* d = find(s.documents)) return std::pair{std::string("Document Cover Sheet"), documentBody(*d)};
    } else if (kind == "letter") {
        if (auto* l = find(s.letters)) return std::pair{l->direction + " Letter", letterBody(*l)};
    } else if (kind == "purchase") {
        if (auto* p = find(s.purchaseInvoices)) return std::pair{std::string("Purchase Invoice Review"), purchaseBody(*p)};
    }
    return std::nullopt;
}

}  // namespace

EnterprisePageSetup pageSetupForModuleLocked(const EnterpriseStore& s, std::string_view module) {
    const std::string wanted = caseFoldKey(module);
    // Two passes rather than one, so that a setup for the module itself wins even when one for
    // "All" stands earlier in the list.
    for (const EnterprisePageSetup& p : s.pageSetups)
        if (caseFoldKey(p.module) == wanted) return p;
    const std::string all = caseFoldKey("All");
    for (const EnterprisePageSetup& p : s.pageSetups)
        if (caseFoldKey(p.module) == all) return p;
    // Relies on the built-in store holding at least one setup. The setup is returned by value, so
    // it stays valid after the caller lets the lock go.
    return *defaultEnterpriseStore().pageSetups.begin();
}

html::Css cssPageSize(const EnterprisePageSetup& p) {
    std::string size = p.pageSize;
    if (caseFoldKey(p.pageSize) == caseFoldKey("Custom") && p.customWidthMM > 0 && p.customHeightMM > 0)
        size = formatFixed(p.customWidthMM, 2) + "mm " + formatFixed(p.customHeightMM, 2) + "mm";
    // Anything but "landscape", an empty text included, becomes "portrait", so only these two
    // words reach the style.
    const std::string orientation = toLowerUnicode(p.orientation) == "landscape" ? "landscape" : "portrait";
    html::Css css;
    // The size passes the CSS value filter: a stored text could otherwise
    // end the style element.
    css.fill("@page{size:{} {};margin:{}mm {}mm {}mm {}mm}", size, orientation, formatFixed(p.marginTopMM, 2),
             formatFixed(p.marginRightMM, 2), formatFixed(p.marginBottomMM, 2), formatFixed(p.marginLeftMM, 2));
    return css;
}

html::Html printHeader(std::string_view title, const Company& company, const EnterprisePageSetup& p) {
    html::Html h;
    if (p.showCompanyName) h.fill("<h2>{}</h2>", company.name);
    if (p.showAddress) h.fill("<div>{}</div>", company.address);
    std::string contact;
    // Puts the separator only before a part that follows another: with the phone switched off and
    // e-mail and GSTIN on, the line is the e-mail, " | ", "GSTIN: " and the number.
    auto part = [&contact](bool on, const std::string& value, std::string_view label = {}) {
        if (!on || value.empty()) return;
        if (!contact.empty()) contact += " | ";
        contact.append(label).append(value);
    };
    part(p.showPhone, company.phone);
    part(p.showEmail, company.email);
    part(p.showWebsite, company.website);
    part(p.showGSTIN, company.gstin, "GSTIN: ");
    if (!contact.empty()) h.fill("<div>{}</div>", contact);
    if (p.showReportTitle) h.fill("<h3>{}</h3>", title);
    return h;
}

void handlePrinterDetect(EnterpriseManager&, http::Request& req, http::Response& res, const User&) {
    if (req.method() != "GET") return http::writeError(res, 405, "Method not allowed");
    PrinterList reply;
    // A failed query still answers 200, with an empty list and a warning worded for the user; the
    // error itself goes to the log.
    if (auto listed = platform::listSystemPrinters())
        reply.printers = std::move(*listed);
    else {
        logLine("printer list: " + listed.error());
        reply.warning = platform::printerListFailureForUser(listed.error());
    }
    http::writeJSON(res, 200, reply);
}

void handleEnterprisePrint(EnterpriseManager& m, App& main, http::Request& req, http::Response& res,
                           const User& user) {
    const std::string_view rest = pathAfter(req, "/api/enterprise/print/");
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return http::writeNotFound(res);
    const std::string kind(rest.substr(0, slash));
    std::string_view idText = rest.substr(slash + 1);
    // Anything after a second slash is ignored: "letter/12/x" gives kind "letter" and id 12.
    // Without one, find returns npos and substr takes the whole rest. An id that does not parse
    // becomes 0.
    const std::int64_t id = parseInt(idText.substr(0, idText.find('/'))).value_or(0);
    // Checked before the record is looked up, so a user without the right gets the same 403
    // whether or not the id exists.
    if (!mayReadEnterpriseKind(user, kind)) return http::writeError(res, 403, kPageRefusal);

    Company company;
    {
        // Let go before the enterprise lock is taken, so the two are not held together here and no
        // lock order is needed.
        std::shared_lock lock(main.mu);
        company = main.data.company;
    }
    EnterprisePageSetup setup;
    std::optional<std::pair<std::string, html::Html>> page;
    {
        std::shared_lock lock(m.mu);
        setup = pageSetupForModuleLocked(m.data, kind);
        // The body is built in full under the lock because it reads the record itself; the page
        // needs nothing more from the store afterwards.
        page = recordPage(m.data, kind, id);
    }
    if (!page) return http::writeNotFound(res);
    const auto& [title, body] = *page;

    html::Html footer;
    footer.text(setup.customFooter);
    if (setup.showPrintedBy) footer.fill(" | Printed by: {}", user.fullName);
    if (setup.showPrintedDate) footer.fill(" | {}", printedAt());

    html::Css style = cssPageSize(setup);
    style << "body{font-family:Arial,sans-serif;color:#172b4d;font-size:12px}";
    // Lower-cased, then filtered like every value that enters the style.
    style.fill("header{text-align:{};border-bottom:2px solid #d7a928;padding-bottom:8px;margin-bottom:18px}",
               toLowerUnicode(setup.headerAlignment));
    style << "header h2,header h3{margin:4px}"
             "table{width:100%;border-collapse:collapse}"
             "th,td{border:1px solid #ccd5e0;padding:8px;text-align:left}"
             "th{width:28%;background:#f3f6fa}"
             "footer{position:fixed;bottom:0;left:0;right:0;text-align:center;font-size:9px;color:#667085}"
             ".print-button{position:fixed;top:12px;right:12px}"
             "@media print{.print-button{display:none}}";

    html::Html head;
    head.fill("<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>{}</title><style>", title);
    html::Html content;
    content << "</style></head><body>"
               "<button type=\"button\" class=\"print-button\" onclick=\"window.print()\">Print / Save PDF</button>"
               "<header>"
            << printHeader(title, company, setup) << "</header>" << body << "<footer>" << footer
            << "</footer></body></html>";
    // Markup and style are separate types, so the page is kept in three pieces and joined as plain
    // text only here. The order matters: head ends inside the open style element and content
    // begins by closing it.
    std::string text = head.str() + style.str() + content.str();

    {
        // Logging changes the store, so it needs the write lock. A shared_mutex cannot be raised
        // from read to write, so the read lock above must have ended first, or this thread could
        // wait on itself.
        std::unique_lock lock(m.mu);
        enterpriseLogLocked(m, user, "Print Preview", kind, id, "", req, "");
        (void)m.save(lock);  // the page goes out whether or not the log was written
    }
    res.status = 200;
    html::writePrintPage(res, std::move(text));
}

}  // namespace qmk
