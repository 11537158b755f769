/*
 * Reviews a stored document by fixed patterns and word lists: text is drawn from the file
 * according to its extension, searched for a GSTIN, a PAN and a date, and turned into a summary,
 * flags and a status on the record. analyzeVaultDocument changes only the document it is given and
 * neither locks nor saves, so it serves a document still being imported as well as one already in
 * the vault. handleVaultAnalyze runs it on the latter, holding the write lock from lookup to save.
 */
#include "vault/review.h"

#include <re2/re2.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "core/access.h"
#include "core/clock.h"
#include "core/record_lists.h"
#include "core/text.h"
#include "platform/files.h"
#include "readers/readers.h"
#include "records/store.h"
#include "vault/classify.h"
#include "vault/route_util.h"

namespace qmk {

namespace {

// The base name is taken first so that a dot in a folder name is not mistaken for the extension;
// "Bill.PDF" gives ".pdf", a name without a dot gives "".
std::string lowerExtension(const std::string& path) {
    const std::string base = lastPathElement(path);
    auto dot = base.rfind('.');
    return dot == std::string::npos ? std::string() : toLowerUnicode(std::string_view(base).substr(dot));
}

std::string readWhole(const std::string& path) {
    std::ifstream in(platform::fsPath(path), std::ios::binary);
    // A file that cannot be opened reads as empty, which the review treats like a scan without
    // text.
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string fileText(const std::string& path, const std::string& ext) {
    if (ext == ".pdf") return extractPDFText(readWhole(path));
    if (ext == ".docx" || ext == ".xlsx") return extractOfficeText(path);
    if (ext == ".txt" || ext == ".csv") return readWhole(path);
    return {};
}

std::string firstMatch(const std::string& text, const RE2& pattern) {
    std::string found;
    if (!RE2::PartialMatch(text, pattern, &found)) return {};
    return found;
}

// The first date in the text that is one: day, month and year that make a
// day of the calendar (a two-digit year this century's), standing alone.
// "24-25/0917" of an invoice number DPW/24-25/0917 is no date, nor is
// 31/04/2024.
std::string firstRealDate(const std::string& text) {
    static const RE2 pattern(R"(\b(\d{1,2})([./-])(\d{1,2})([./-])(\d{2}|\d{4})\b)");
    re2::StringPiece input(text), whole;
    std::size_t from = 0;
    while (from < text.size() && pattern.Match(input, from, text.size(), RE2::UNANCHORED, &whole, 1)) {
        const std::size_t at = static_cast<std::size_t>(whole.data() - text.data());
        const std::size_t end = at + whole.size();
        // The next search starts one character on, not after the match, since a date may overlap a
        // refused one: in "1.05.06.2024" the match "1.05.06" is refused and "05.06.2024" is found
        // next.
        from = at + 1;
        // Inside a longer run of numbers and separators it is part of a code.
        auto joins = [](char c) { return c == '/' || c == '-' || c == '.' || (c >= '0' && c <= '9'); };
        // A dot in front is allowed, as in "No.12/03/2024", and so is one behind that ends a
        // sentence.
        if (at > 0 && joins(text[at - 1]) && text[at - 1] != '.') continue;
        if (end < text.size() && joins(text[end]) &&
            !(text[end] == '.' && (end + 1 == text.size() || text[end + 1] == ' ')))
            continue;
        int day = 0, month = 0, year = 0;
        std::string sep1, sep2;
        static const RE2 parts(R"((\d+)([./-])(\d+)([./-])(\d+))");
        // Both separators must agree, so 12/03-2024 is passed over.
        if (!RE2::FullMatch(whole, parts, &day, &sep1, &month, &sep2, &year) || sep1 != sep2) continue;
        // 05.04.24 is checked as a day of 2024 but returned as written.
        if (year < 100) year += 2000;
        if (year < 1900 || year > 2099 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
            continue;
        return std::string(whole);
    }
    return "";
}

bool needsExpiry(std::string_view subcategory) {
    // A word counts anywhere in the subcategory and in any case: "Factory Licence" needs an expiry
    // date.
    const std::string lower = toLowerUnicode(subcategory);
    for (std::string_view word : {"factory", "fssai", "fire", "pollution", "metrology", "lei"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

}  // namespace

void analyzeVaultDocument(VaultDocument& doc, const std::string& filePath) {
    // Both patterns run on upper-cased text, so numbers typed in lower case are found too. The
    // word boundaries keep the PAN-shaped middle of a GSTIN from being reported as a PAN.
    static const RE2 gstinPattern(R"((\b\d{2}[A-Z]{5}\d{4}[A-Z][1-9A-Z]Z[0-9A-Z]\b))");
    static const RE2 panPattern(R"((\b[A-Z]{5}\d{4}[A-Z]\b))");

    const std::string ext = lowerExtension(filePath);
    // PDFs carry no-break spaces between words often; every Unicode space splits.
    const std::string text = sanitizeUTF8(fileText(filePath, ext));
    doc.extractedText = std::string(cutUTF8(collapseSpace(text, kVaultTextBytes + 4), kVaultTextBytes));

    // Title and original name stand ahead of the text, so a number or date found in them wins over
    // one in the file.
    const std::string search(trimSpace(doc.title + " " + doc.originalName + " " + doc.extractedText));
    const std::string upper = toUpperUnicode(search);
    const std::string gstin = firstMatch(upper, gstinPattern);
    const std::string pan = firstMatch(upper, panPattern);
    const std::string date = firstRealDate(search);

    std::vector<std::string> parts{doc.category};
    if (!doc.financialYear.empty()) parts.push_back("FY " + doc.financialYear);
    if (!doc.periodMonth.empty()) parts.push_back("period " + doc.periodMonth);
    if (!gstin.empty()) {
        parts.push_back("GSTIN " + gstin);
        // A GSTIN entered already is kept; PAN and date go only into the summary.
        if (doc.partyGSTIN.empty()) doc.partyGSTIN = gstin;
    }
    if (!pan.empty()) parts.push_back("PAN " + pan);
    if (!date.empty()) parts.push_back("date found " + date);
    doc.aiSummary = "Local AI classified this as " + joined(parts, ", ") +
                    (doc.extractedText.empty()
                         ? ". The file appears scanned/image-based, so key fields should be reviewed manually."
                         : " and extracted searchable text for review.");

    std::vector<std::string> flags;
    if (needsExpiry(doc.subcategory) && doc.expiryDate.empty()) flags.push_back("Expiry date not entered");
    if (ext == ".pdf" && doc.extractedText.empty()) flags.push_back("Scanned PDF / no searchable text");
    if (doc.confidentiality == "Restricted") flags.push_back("Sensitive document");
    if (vaultExpiryPassed(doc.expiryDate)) flags.push_back("Expired");
    // Summary and flags are written anew on each run, so a run that finds no flags clears the old
    // ones.
    doc.aiFlags = joined(flags, "; ");
    doc.status = vaultDocumentStatus(doc);
}

void handleVaultAnalyze(VaultManager& vault, http::Request& req, http::Response& res, const User& user) {
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    if (!vaultroute::mayWrite(user)) return http::writeError(res, 403, kWriteRefusal);
    const std::int64_t id = vaultroute::readID(vaultroute::pathAfter(req, "/api/vault/analyze/"));
    std::unique_lock lock(vault.mu);
    // `doc` points into the vault's own list, so the lock must be held until its last use.
    VaultDocument* doc = findByID(vault.data.documents, id);
    if (!doc) return http::writeError(res, 404, "Document not found");
    if (doc->attachment.empty()) return http::writeError(res, 400, "Attach a file first");
    analyzeVaultDocument(*doc, vault.storedFilePath(doc->attachment));
    doc->updatedAt = nowISO();
    vault.recordChanges.changed("document", id, user);
    const std::string summary = doc->aiSummary, flags = doc->aiFlags;
    if (auto saved = vault.saveLocked(); !saved) return http::writeError(res, 500, saved.error().message);
    http::writeJSON(res, 200,
                    std::map<std::string, json::Value>{{"flags", flags}, {"ok", true}, {"summary", summary}});
}

}  // namespace qmk
