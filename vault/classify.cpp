#include "vault/classify.h"

#include <re2/re2.h>

#include <array>
#include <utility>

#include "core/clock.h"
#include "core/text.h"

namespace qmk {

namespace {

bool contains(std::string_view text, std::string_view keyword) { return text.find(keyword) != std::string_view::npos; }

using KeywordTable = std::initializer_list<std::pair<std::string_view, std::string_view>>;

std::string firstContained(std::string_view stem, KeywordTable table, std::string_view none) {
    const std::string upper = toUpperASCII(stem);
    for (const auto& [keyword, subtype] : table)
        if (contains(upper, keyword)) return std::string(subtype);
    return std::string(none);
}

}  // namespace

std::string landSubtype(std::string_view stem) {
    return firstContained(stem,
                          {{"SALE DEED", "Sale Deed"},
                           {"MUTATION CERTIFICATE", "Mutation Certificate"},
                           {"LPC CERTIFICATE", "Lpc Certificate"},
                           {"LAND REVENUE RECEIPT", "Land Revenue Receipt"},
                           {"JAMABANDI REGISTER", "Jamabandi Register"},
                           {"GENEALOGICAL TABLE", "Genealogical Table"},
                           {"RECORD OF RIGHTS", "Record Of Rights"}},
                          "Land Record");
}

std::string loanSubtype(std::string_view stem) {
    const std::string upper = toUpperASCII(stem);
    if (contains(upper, "REPAYMENT") || contains(upper, "RS ")) return "Repayment Schedule";
    if (contains(upper, "FD")) return "Fixed Deposit Statement";
    return "Loan Document";
}

std::string certificateSubtype(std::string_view stem) {
    return firstContained(stem,
                          {{"GST", "GST Registration"},
                           {"FSSAI", "FSSAI Licence"},
                           {"FACTORY", "Factory Licence"},
                           {"POLLUTION", "Pollution Consent"},
                           {"FIRE", "Fire Certificate"},
                           {"UDYAM", "Udyam Registration"},
                           {"TRADE MARK", "Trademark"},
                           {"TRADRS MARKS", "Trademark"},
                           {"LEI", "LEI Registration"},
                           {"DHARM KANTA", "Legal Metrology"},
                           {"ELECTRIC", "Electricity Agreement"},
                           {"POWER DISTRIBUTION", "Power Security Deposit"},
                           {"MUKHIYA", "NOC"},
                           {"CRISIL", "Credit Rating"},
                           {"BRANTOL", "Completion Certificate"}},
                          "Certificate / Licence");
}

std::string extractFY(std::string_view stem) {
    static const RE2 pattern(R"((?i)(?:FY\s*)?(20)?(\d{2})\s*[-_/]\s*(\d{2}))");
    std::string opening, closing;
    if (!RE2::PartialMatch(stem, pattern, static_cast<void*>(nullptr), &opening, &closing)) return "";
    return "20" + opening + "-" + closing;
}

std::string extractMonth(std::string_view stem) {
    static constexpr std::array<std::string_view, 12> kMonths = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                                 "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    static const RE2 yearPattern(R"((20\d{2}))");
    const std::string upper = toUpperASCII(stem);
    int month = 0;
    for (std::size_t i = 0; i < kMonths.size() && month == 0; ++i)
        if (contains(upper, kMonths[i])) month = static_cast<int>(i) + 1;
    std::string year;
    if (month == 0 || !RE2::PartialMatch(upper, yearPattern, &year)) return "";
    return year + "-" + zeroPad(month, 2);
}

VaultPackDocument classifyVaultPath(std::string_view path) {
    VaultPackDocument d;
    d.path = std::string(path);
    const std::string name = lastPathElement(path);
    const auto dot = name.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    const std::string stem = name.substr(0, name.size() - ext.size());
    d.title = std::string(trimSpace(stem));
    d.confidentiality = "Internal";

    const std::string upper = toUpperASCII(path);
    auto set = [&d](const char* category, std::string subcategory, const char* status) {
        d.category = category;
        d.subcategory = std::move(subcategory);
        d.status = status;
    };
    if (contains(upper, "BLANCE SHEET") || contains(upper, "BALANCE SHEET")) {
        set("Balance Sheets", "Audited Financial Statements", "Archived");
        d.financialYear = extractFY(stem);
        d.tags = "finance,audit,balance sheet";
    } else if (contains(upper, "DIRECTOR ID")) {
        set("Director KYC", "Identity Document", "Active");
        d.confidentiality = "Restricted";
        d.tags = "director,kyc,identity";
    } else if (contains(upper, "LAND PAPER")) {
        set("Land & Property", landSubtype(stem), "Active");
        d.tags = "land,property,bank";
    } else if (contains(upper, "/LOAN/") || upper.starts_with("LOAN/")) {
        set("Loans & Banking", loanSubtype(stem), "Active");
        d.financialYear = extractFY(stem);
        d.tags = "loan,bank,finance";
    } else if (contains(upper, "CERTIFICAT")) {
        set("Certificates & Licences", certificateSubtype(stem), "Active");
        d.tags = "certificate,licence,compliance";
    } else if (contains(upper, "EPFO") || contains(upper, "PF CHALLAN")) {
        set("EPFO Challans", "Monthly Challan", "Filed");
        d.periodMonth = extractMonth(stem);
    } else if (contains(upper, "ESIC") || contains(upper, "ESI CHALLAN")) {
        set("ESIC Challans", "Monthly Challan", "Filed");
        d.periodMonth = extractMonth(stem);
    } else if (contains(upper, "ELECTRIC") || contains(upper, "POWER BILL")) {
        set("Electricity Bills", "Electricity Document", "Stored");
        d.periodMonth = extractMonth(stem);
    } else if (contains(upper, "GST") && contains(upper, "BILL")) {
        set("GST Purchase Bills", "Purchase Invoice", "Stored");
        d.periodMonth = extractMonth(stem);
    } else if (contains(toUpperASCII(ext), "XLS")) {
        set("Registers & Data", "", "Stored");
    } else {
        set("Other Documents", "", "Stored");
    }
    return d;
}

namespace {

// Nanoseconds held wide enough for any four-digit year (a clock time point
// overflows after 2262, and "9999-12-31" is how "never expires" is typed).
using WideNanos = __int128;

WideNanos wideNanos(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

WideNanos midnightUTC(const CivilDate& d) {
    return WideNanos(daysFromCivil(d.year, d.month, d.day)) * 86400 * 1'000'000'000;
}

}  // namespace

bool vaultExpiryPassed(std::string_view expiryDate) {
    auto date = parseISODate(expiryDate);
    return date && midnightUTC(*date) < wideNanos(now());
}

std::string vaultDocumentStatus(std::string_view expiryDate, std::string_view category) {
    if (auto date = parseISODate(expiryDate)) {
        const WideNanos midnight = midnightUTC(*date);
        const Clock::time_point at = now();
        if (midnight < wideNanos(at)) return "Expired";
        if (midnight < wideNanos(addLocalDays(at, 30))) return "Expiring Soon";
        return "Active";
    }
    if (contains(category, "Balance Sheet")) return "Archived";
    if (contains(category, "Certificates")) return "Active";
    return "Stored";
}

}  // namespace qmk
