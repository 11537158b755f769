#include "vault/classify.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "core/access.h"
#include "core/clock.h"
#include "core/text.h"

namespace qmk {

namespace {

bool contains(std::string_view text, std::string_view keyword) { return text.find(keyword) != std::string_view::npos; }

bool asciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A keyword of upper-case text that begins a word (so "CERTIFICAT" finds
// CERTIFICATES but "MAR" not SUMMARY); a short one must be the whole word,
// or "LEI" would find OLEIC and "RS" MEMBERS.
bool holdsWord(std::string_view upper, std::string_view keyword) {
    const bool whole = keyword.size() <= 3;
    for (auto at = upper.find(keyword); at != std::string_view::npos; at = upper.find(keyword, at + 1)) {
        const bool starts = at == 0 || !asciiLetter(upper[at - 1]);
        const std::size_t end = at + keyword.size();
        const bool ends = end == upper.size() || !asciiLetter(upper[end]) || !asciiLetter(keyword.back());
        if (starts && (!whole || ends)) return true;
    }
    return false;
}

using KeywordTable = std::initializer_list<std::pair<std::string_view, std::string_view>>;

std::string firstContained(std::string_view stem, KeywordTable table, std::string_view none) {
    const std::string upper = toUpperASCII(stem);
    for (const auto& [keyword, subtype] : table)
        if (holdsWord(upper, keyword)) return std::string(subtype);
    return std::string(none);
}

// The Indian financial year a date falls in: April to March.
std::string financialYearOf(int year, int month) {
    const int opening = month >= 4 ? year : year - 1;
    return std::to_string(opening) + "-" + zeroPad((opening + 1) % 100, 2);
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
    if (holdsWord(upper, "REPAYMENT") || holdsWord(upper, "RS")) return "Repayment Schedule";
    if (holdsWord(upper, "FD")) return "Fixed Deposit Statement";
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
    // Whole dates are read first, so "31-03-2024" is a date and not the year
    // "2031-03"; the year a date falls in serves when the stem names none.
    static const RE2 datePattern(R"((?:^|\D)(\d{1,2})[-./](\d{1,2})[-./](20\d{2})(?:\D|$))");
    static const RE2 isoPattern(R"((?:^|\D)(20\d{2})-(\d{2})-(\d{2})(?:\D|$))");
    static const RE2 pattern(R"((?i)(?:^|[^0-9])(?:FY\s*)?(20)?(\d{2})\s*[-_/]\s*(20)?(\d{2})(?:[^0-9]|$))");
    std::string rest(stem), fromDate;
    int day = 0, month = 0, year = 0;
    re2::StringPiece text(rest);
    if (RE2::PartialMatch(text, datePattern, &day, &month, &year) && month >= 1 && month <= 12)
        fromDate = financialYearOf(year, month);
    else if (RE2::PartialMatch(text, isoPattern, &year, &month, &day) && month >= 1 && month <= 12)
        fromDate = financialYearOf(year, month);
    RE2::GlobalReplace(&rest, datePattern, " ");
    RE2::GlobalReplace(&rest, isoPattern, " ");
    re2::StringPiece input(rest);
    std::string opening, closing;
    while (RE2::FindAndConsume(&input, pattern, static_cast<void*>(nullptr), &opening, static_cast<void*>(nullptr),
                               &closing))
        // A financial year runs into the next calendar year and no other.
        if ((std::stoi(opening) + 1) % 100 == std::stoi(closing)) return "20" + opening + "-" + closing;
    return fromDate;
}

std::string extractMonth(std::string_view stem) {
    // Month names as whole words, short or long, so MARKETING and SUMMARY
    // name no month.
    static constexpr std::array<std::array<std::string_view, 3>, 12> kMonths = {{{"JAN", "JANUARY", ""},
                                                                                {"FEB", "FEBRUARY", ""},
                                                                                {"MAR", "MARCH", ""},
                                                                                {"APR", "APRIL", ""},
                                                                                {"MAY", "", ""},
                                                                                {"JUN", "JUNE", ""},
                                                                                {"JUL", "JULY", ""},
                                                                                {"AUG", "AUGUST", ""},
                                                                                {"SEP", "SEPT", "SEPTEMBER"},
                                                                                {"OCT", "OCTOBER", ""},
                                                                                {"NOV", "NOVEMBER", ""},
                                                                                {"DEC", "DECEMBER", ""}}};
    static const RE2 yearPattern(R"((20\d{2}))");
    const std::string upper = toUpperASCII(stem);
    std::vector<std::string_view> words;
    for (std::size_t i = 0; i < upper.size();) {
        if (!asciiLetter(upper[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < upper.size() && asciiLetter(upper[j])) ++j;
        words.push_back(std::string_view(upper).substr(i, j - i));
        i = j;
    }
    int month = 0;
    for (std::size_t i = 0; i < kMonths.size() && month == 0; ++i)
        for (std::string_view name : kMonths[i])
            if (!name.empty() && std::ranges::find(words, name) != words.end()) month = static_cast<int>(i) + 1;
    std::string year;
    if (month == 0 || !RE2::PartialMatch(upper, yearPattern, &year)) return "";
    return year + "-" + zeroPad(month, 2);
}

bool isMacMetadataKey(std::string_view key) {
    const std::string upper = toUpperASCII(key);
    return upper.starts_with("__MACOSX/") || contains(upper, "/__MACOSX/") || lastPathElement(key).starts_with("._");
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
    if (holdsWord(upper, "BLANCE SHEET") || holdsWord(upper, "BALANCE SHEET")) {
        set("Balance Sheets", "Audited Financial Statements", "Archived");
        d.financialYear = extractFY(stem);
        d.tags = "finance,audit,balance sheet";
    } else if (holdsWord(upper, "DIRECTOR ID")) {
        set("Director KYC", "Identity Document", "Active");
        d.confidentiality = "Restricted";
        d.tags = "director,kyc,identity";
    } else if (holdsWord(upper, "LAND PAPER")) {
        set("Land & Property", landSubtype(stem), "Active");
        d.tags = "land,property,bank";
    } else if (contains(upper, "/LOAN/") || upper.starts_with("LOAN/")) {
        set("Loans & Banking", loanSubtype(stem), "Active");
        d.financialYear = extractFY(stem);
        d.tags = "loan,bank,finance";
    } else if (holdsWord(upper, "CERTIFICAT")) {
        set("Certificates & Licences", certificateSubtype(stem), "Active");
        d.tags = "certificate,licence,compliance";
    } else if (holdsWord(upper, "EPFO") || holdsWord(upper, "PF CHALLAN")) {
        set("EPFO Challans", "Monthly Challan", "Filed");
        d.periodMonth = extractMonth(stem);
    } else if (holdsWord(upper, "ESIC") || holdsWord(upper, "ESI CHALLAN")) {
        set("ESIC Challans", "Monthly Challan", "Filed");
        d.periodMonth = extractMonth(stem);
    } else if (holdsWord(upper, "ELECTRIC") || holdsWord(upper, "POWER BILL")) {
        set("Electricity Bills", "Electricity Document", "Stored");
        d.periodMonth = extractMonth(stem);
    } else if (holdsWord(upper, "GST") && holdsWord(upper, "BILL")) {
        set("GST Purchase Bills", "Purchase Invoice", "Stored");
        d.periodMonth = extractMonth(stem);
    } else if (contains(toUpperASCII(ext), "XLS")) {
        set("Registers & Data", "", "Stored");
    } else {
        set("Other Documents", "", "Stored");
    }
    return d;
}

bool vaultExpiryPassed(std::string_view expiryDate) {
    return parseISODate(expiryDate) && certificateStatus(expiryDate) == "Expired";
}

std::string vaultDocumentStatus(std::string_view expiryDate, std::string_view category) {
    // A dated document follows the rule and day count of the certificate tracker.
    if (parseISODate(expiryDate)) return certificateStatus(expiryDate);
    if (contains(category, "Balance Sheet")) return "Archived";
    if (contains(category, "Certificates")) return "Active";
    return "Stored";
}

}  // namespace qmk
