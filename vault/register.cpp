/*
 * Three handlers around the vault's records: one takes a page from the scanner and files it as a
 * new document, one writes the documents as a CSV register, one prints the cover of a single
 * document. Slow work stays outside the vault lock: scanning and storing come before the write
 * lock, and the two readers take what they need under a shared lock and answer after it is
 * released. A scan goes from a capture file into the stored files, and only then becomes a record.
 */
#include "vault/register.h"

#include <filesystem>
#include <mutex>
#include <shared_mutex>

#include "core/access.h"
#include "core/log.h"
#include "core/scan_turns.h"
#include "core/stored_values.h"
#include "core/clock.h"
#include "core/csv.h"
#include "core/html.h"
#include "core/text.h"
#include "platform/files.h"
#include "platform/tools.h"
#include "vault/classify.h"
#include "vault/files.h"
#include "vault/route_util.h"

namespace qmk {

namespace fs = std::filesystem;

void handleVaultScan(VaultManager& vault, http::Request& req, http::Response& res, const User& user) {
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    if (!vaultroute::mayWrite(user)) return http::writeError(res, 403, kWriteRefusal);
    // The body fills the document first; id, attachment, original name, digest, source, status,
    // times and summary are set further down, so values sent for them do not last.
    VaultDocument d;
    if (auto read = readStoredJSON(req, d); !read) return http::writeError(res, 400, read.error().message);
    if (trimSpace(d.title).empty()) d.title = "Scanned Document";
    if (d.category.empty()) d.category = "Other Documents";

    // `turn` is kept to the end of the handler, so it covers storing and saving as well as the
    // scan; when none is to be had, the scanner is not touched.
    auto turn = scannerTurns().take(user.id);
    if (!turn) return http::writeError(res, 409, kScanStillRunning);
    const auto ns = unixNanos();
    const std::string name = "scan_" + std::to_string(ns) + ".jpg";
    const std::string capture =
        platform::utf8Path(platform::fsPath(vault.dataDir) / kVaultScansFolder / platform::fsPath(name));
    auto scanned = platform::acquireScan(capture, [&req] { return req.gone(); });
    // The capture is only a way in: it goes whatever happens next.
    struct Remove {
        const std::string& path;
        ~Remove() {
            // Given an error code, remove reports failure there instead of throwing out of a
            // destructor, and a failed scan that left no file passes quietly.
            std::error_code ec;
            fs::remove(platform::fsPath(path), ec);
        }
    } remove{capture};
    if (!scanned) {
        // The log gets the raw error, the user the wording of scanFailureForUser. Whether the
        // client has gone is asked first, so a stopped scan is answered with 410 and not as a
        // scanner failure.
        logLine("vault scan: " + scanned.error());
        if (req.gone()) return http::writeError(res, 410, kScanStopped);
        return http::writeError(res, 500, platform::scanFailureForUser(scanned.error()));
    }
    auto stored = saveVaultFileFromReader(
        vault.filesDir(), name, [&capture](const VaultByteSink& sink) { return streamFileTo(capture, sink); },
        kScanFileBytes);
    if (!stored) return http::writeError(res, 500, stored.error().message);

    // Taken only now: a scan can last long, and others use the vault meanwhile. nextIDLocked and
    // saveLocked need it held.
    std::unique_lock lock(vault.mu);
    d.id = vault.nextIDLocked("document");
    d.attachment = stored->name;
    d.originalName = name;
    d.sha256 = stored->sha256;
    d.source = "Windows Scanner";
    d.status = vaultDocumentStatus(d);
    if (d.confidentiality.empty()) d.confidentiality = vault.data.preferences.defaultConfidentiality;
    d.importedAt = d.updatedAt = nowISO();
    d.aiSummary =
        "Document captured from the Windows scanner. Enter key fields or attach a searchable PDF for text extraction.";
    const std::int64_t id = d.id;
    vault.data.documents.push_back(std::move(d));
    if (auto saved = vault.saveLocked(); !saved) return http::writeError(res, 500, saved.error().message);
    http::writeJSON(res, 200, std::map<std::string, json::Value>{{"id", id}, {"ok", true}});
}

void handleVaultExport(VaultManager& vault, http::Request& req, http::Response& res, const User&) {
    if (req.method() != "GET") return http::writeError(res, 405, "Method not allowed");
    CSVWriter csv(false);
    // Header and rows are matched by position alone: a column added, dropped or moved here must be
    // changed the same way in the row below.
    csv.row({"ID", "Category", "Subcategory", "Title", "Document No", "Document Date", "Financial Year",
             "Period Month", "Party", "GSTIN", "Amount", "Issue Date", "Expiry Date", "Due Date", "Status",
             "Confidentiality", "Original File", "Folder", "AI Summary", "AI Flags"});
    {
        std::shared_lock lock(vault.mu);
        for (const VaultDocument& d : vault.data.documents) {
            // The id and the amount go in as CSVNumber, the amount with two decimals (1250.5
            // becomes 1250.50); the other cells are passed as text.
            csv.row({CSVNumber{std::to_string(d.id)}, d.category, d.subcategory, d.title, d.documentNo, d.documentDate,
                     d.financialYear, d.periodMonth, d.partyName, d.partyGSTIN, CSVNumber{formatFixed(d.amount, 2)},
                     d.issueDate, d.expiryDate, d.dueDate, d.status, d.confidentiality, d.originalName,
                     d.folderPath, d.aiSummary, d.aiFlags});
        }
    }
    writeCSV(res, "Document_Vault_Register.csv", csv.take());
}

namespace {

using html::Css;
using html::Html;

// The class names here are those handleVaultPrint writes into the page; `pre-wrap` on the review
// box makes the line breaks in its text show.
constexpr html::Markup kCoverStyle =
    "body{font-family:Arial,sans-serif;color:#14213d}"
    ".cover h1,.cover h2{color:#14213d}"
    ".qm-sheet.cover{max-width:820px;border:2px solid #14213d;padding:28px 34px}"
    ".cover-head{display:flex;align-items:center;gap:14px;border-bottom:3px solid #14213d;padding-bottom:12px;"
    "margin-bottom:18px}"
    ".cover-head img{width:48px;height:48px;object-fit:contain}"
    ".cover-head h1{margin:0;font-size:22px}"
    ".cover-head .addr{font-size:13px}"
    ".cover-title{text-align:center;margin:10px 0 22px}"
    ".cover-title h2{margin:0 0 8px;letter-spacing:2px;font-size:20px}"
    ".cover-title b{font-size:17px}"
    ".grid{display:grid;grid-template-columns:1fr 1fr;gap:12px 26px;margin-bottom:20px}"
    ".grid div{border-bottom:1px solid #14213d;padding-bottom:6px;font-size:13px}"
    ".grid b{display:block;font-size:15px;margin-top:3px}"
    ".review{white-space:pre-wrap;border:1px solid #14213d;padding:12px 14px;font-size:13px;line-height:1.5}"
    ".cover-foot{margin-top:18px;font-size:11px;color:#6b7280;text-align:center}";

}  // namespace

void handleVaultPrint(VaultManager& vault, App& app, http::Request& req, http::Response& res, const User&) {
    if (req.method() != "GET") return http::writeError(res, 405, "Method not allowed");
    const std::int64_t id = vaultroute::readID(vaultroute::pathAfter(req, "/api/vault/print/"));
    VaultDocument d;
    {
        std::shared_lock lock(vault.mu);
        const VaultDocument* found = nullptr;
        for (const VaultDocument& doc : vault.data.documents)
            if (id != 0 && doc.id == id) {
                found = &doc;
                break;
            }
        if (!found) return http::writeNotFound(res);
        // `found` points into the list and is good only while the lock is held, so the document is
        // copied. The company and settings below are copied likewise, under app.mu, after vault.mu
        // has been released.
        d = *found;
    }
    Company company;
    AppSettings settings;
    {
        std::shared_lock lock(app.mu);
        company = app.data.company;
        settings = app.data.settings;
    }
    html::PageSetup page = html::pageSetupOf(settings);
    if (page.size.empty()) page.size = "A4";
    if (page.orientation.empty()) page.orientation = "portrait";
    // Written as a negation so that NaN is replaced as well as zero and negative margins.
    if (!(page.marginMM > 0)) page.marginMM = 12;

    Css css;
    css << kCoverStyle << html::pageRule(page);
    Html b;
    b << "<div class=\"qm-sheet cover\">";
    // The logo is part of the header and goes with it: printShowLogo has no effect while
    // printShowHeader is off.
    if (settings.printShowHeader) {
        b << "<header class=\"cover-head\">";
        if (settings.printShowLogo) b << html::logo(company);
        b.fill("<div><h1>{}</h1><div class=\"addr\">{}</div></div></header>", company.name, company.address);
    }
    b.fill("<div class=\"cover-title\"><h2>DOCUMENT CONTROL COVER</h2><b>{}</b></div>", d.title);
    const std::string expiryDue = d.expiryDate + " " + d.dueDate;
    // The cells hold pointers into `d` and `expiryDue`, so both must live until the grid is
    // written. The grid has two columns, so each two cells in order here make one printed row.
    const std::pair<const char*, const std::string*> cells[] = {
        {"Category", &d.category},         {"Subcategory", &d.subcategory},
        {"Document No.", &d.documentNo},   {"Document Date", &d.documentDate},
        {"Financial Year", &d.financialYear}, {"Period Month", &d.periodMonth},
        {"Party / Issuer", &d.partyName},  {"GSTIN", &d.partyGSTIN},
        {"Issue Date", &d.issueDate},      {"Expiry / Due Date", &expiryDue},
        {"Status", &d.status},             {"Confidentiality", &d.confidentiality},
    };
    b << "<div class=\"grid\">";
    for (const auto& [label, value] : cells) b.fill("<div>{}<b>{}</b></div>", std::string_view(label), *value);
    b << "</div>";
    b.fill("<div class=\"review\"><b>Local AI Review</b>\n{}\n\n<b>Flags:</b> {}\n\n<b>Notes:</b> {}</div>",
           d.aiSummary, d.aiFlags, d.notes);
    if (settings.printShowFooter) b << "<div class=\"cover-foot\">Generated by Quillmark • Tarnwell</div>";
    b << "</div>";
    res.status = 200;
    html::writePrintPage(res, html::printPage("Document Cover", css, b));
}

}  // namespace qmk
