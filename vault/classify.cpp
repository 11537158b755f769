/*
 * Files a document by its path alone and works out the status an expiry date gives it.
 * classifyVaultPath cuts the path into upper-case words and tries groups of keywords in a fixed
 * order; the first group that fits sets category, subcategory and status. Category keywords are
 * looked for in the whole path, so a folder name counts, while financial years, months and the
 * land, loan and certificate subtypes are read from the file's stem. No file is opened, and the
 * static tables and patterns are only read, so nothing carries over from one call to the next.
 */
#include "vault/classify.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <span>
#include <utility>
#include <vector>

#include "core/access.h"
#include "core/clock.h"
#include "core/text.h"

namespace qmk {

namespace {

// A plain substring test, case-sensitive and blind to word borders. classifyVaultPath needs it
// where punctuation matters, as in "/LOAN/", because wordsOf drops the slashes.
bool contains(std::string_view text, std::string_view keyword) { return text.find(keyword) != std::string_view::npos; }

// These tests are ASCII only and ignore the locale. The bytes of a non-ASCII UTF-8 character are
// neither letter nor digit here, so wordsOf treats them as separators.
bool asciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool asciiDigit(char c) { return c >= '0' && c <= '9'; }
bool asciiUpper(char c) { return c >= 'A' && c <= 'Z'; }

// The words of a name as a person reads them, in upper case: split at
// separators, between letters and digits and where the case changes, so
// "GSTRegistration" is GST REGISTRATION, "GSTR3B" is GSTR 3 B and
// "PF/ECR_May2024" is PF ECR MAY 2024.
std::vector<std::string> wordsOf(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    // The emptiness check lets runs of separators, and text that starts or ends with one, pass
    // without leaving empty words in the list.
    auto flush = [&] {
        if (!word.empty()) words.push_back(toUpperASCII(word));
        word.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!asciiLetter(c) && !asciiDigit(c)) {
            flush();
            continue;
        }
        if (!word.empty()) {
            const char last = word.back();
            // Only letters and digits reach this point, so comparing whether each is a digit is
            // enough to notice a change in either direction.
            const bool kindChange = asciiDigit(last) != asciiDigit(c);
            const bool toUpper = asciiLetter(last) && !asciiUpper(last) && asciiUpper(c);
            // "GSTRegistration": the last capital of a run begins the next word.
            const bool runEnds = asciiUpper(last) && asciiUpper(c) && i + 1 < text.size() && asciiLetter(text[i + 1]) &&
                                 !asciiUpper(text[i + 1]) && word.size() >= 2;
            // The character in hand is added after the flush, so it opens the new word. A single
            // capital before a capitalised word does not split off, since runEnds wants two
            // letters collected: "PFEcr" gives PF ECR, but "ABc" stays ABC.
            if (kindChange || toUpper || runEnds) flush();
        }
        word.push_back(c);
    }
    flush();
    return words;
}

// One word of a keyword against a word of the name: the same word, or its
// plural; a keyword word ending in "*" takes any ending ("CERTIFICAT*").
bool sameWord(std::string_view word, std::string_view key) {
    // The star is dropped and the rest compared as a prefix, so "CERTIFICAT*" takes CERTIFICATE,
    // CERTIFICATES and CERTIFICATION. Both sides must be in upper case already, as wordsOf and the
    // keyword tables have them.
    if (key.ends_with('*')) return word.starts_with(key.substr(0, key.size() - 1));
    // Only a single extra S is let through: LICENCE takes LICENCES, but GST takes neither GSTR nor
    // GSTIN, which need entries of their own. The key must not be empty because its last character
    // is read; holdsWord passes on no empty pieces.
    return word == key || (word.size() == key.size() + 1 && word.starts_with(key) && word.back() == 'S' &&
                           asciiLetter(key.back()));
}

// Whether the words hold the keyword's words one after another.
bool holdsWord(const std::vector<std::string>& words, std::string_view keyword) {
    // A keyword has to be spelled the way wordsOf splits a name. "GSTR 3 B" finds the file name
    // "GSTR3B", whereas a keyword written "GSTR3B" would find nothing.
    std::vector<std::string_view> keys;
    for (std::size_t at = 0; at < keyword.size();) {
        std::size_t end = keyword.find(' ', at);
        if (end == std::string_view::npos) end = keyword.size();
        if (end > at) keys.push_back(keyword.substr(at, end - at));
        at = end + 1;
    }
    // Without the first test a blank keyword would match every name, as zero of zero words agree
    // at once.
    if (keys.empty() || keys.size() > words.size()) return false;
    // Each start position is tried in turn. For "GSTR 3 B" in MAY GSTR 3 B, position 0 fails at
    // MAY and position 1 matches all three; a later start would leave too few words.
    for (std::size_t i = 0; i + keys.size() <= words.size(); ++i) {
        std::size_t k = 0;
        while (k < keys.size() && sameWord(words[i + k], keys[k])) ++k;
        if (k == keys.size()) return true;
    }
    return false;
}

bool holdsAny(const std::vector<std::string>& words, std::span<const std::string_view> keywords) {
    return std::ranges::any_of(keywords, [&](std::string_view k) { return holdsWord(words, k); });
}
// Lets a call spell its keywords in braces. The span points into the list's own array, which lives
// until the end of that call, so it must not be kept.
bool holdsAny(const std::vector<std::string>& words, std::initializer_list<std::string_view> keywords) {
    return holdsAny(words, std::span(keywords.begin(), keywords.size()));
}

using KeywordTable = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// The order of the table decides, not the order of words in the stem: FACTORY stands above FIRE in
// certificateSubtype, so "Fire NOC Factory" is a "Factory Licence". A narrower row has to stand
// above a broader one that would match the same stem.
std::string firstContained(std::string_view stem, KeywordTable table, std::string_view none) {
    const std::vector<std::string> words = wordsOf(stem);
    for (const auto& [keyword, subtype] : table)
        if (holdsWord(words, keyword)) return std::string(subtype);
    return std::string(none);
}

// The words an office files each category's papers under.
constexpr std::string_view kCertificateWords[] = {"CERTIFICAT*", "CERT", "LICENCE", "LICENSE"};
constexpr std::string_view kEPFOWords[] = {
    "EPFO", "EPF", "PF CHALLAN", "PF ECR", "ECR", "PROVIDENT FUND", "PF RETURN", "PF CONTRIBUTION", "TRRN"};
constexpr std::string_view kESICWords[] = {"ESIC", "ESI CHALLAN", "ESI CONTRIBUTION",
                                                                "ESI RETURN", "ESI"};
constexpr std::string_view kElectricityWords[] = {
    "ELECTRICITY", "ELECTRIC BILL", "POWER BILL", "LIGHT BILL", "ENERGY BILL", "MSEDCL", "MSEB", "BESCOM",
    "TNEB", "TANGEDCO", "UPPCL", "PSPCL", "DHBVN", "UHBVN", "BSES", "WBSEDCL", "CESC", "JVVNL", "AVVNL", "TORRENT POWER",
    "TATA POWER", "ADANI ELECTRICITY", "KSEB", "APSPDCL", "TSSPDCL", "MGVCL", "PGVCL", "UGVCL", "DGVCL"};
// A path needs a word from this list and one from kBillWords to be filed as a purchase bill; "GST
// notes" alone is not enough.
constexpr std::string_view kGSTWords[] = {"GST", "GSTIN"};
constexpr std::string_view kBillWords[] = {"BILL", "INVOICE", "PURCHASE"};

// Returns and statements of income tax, TDS and GST.
constexpr std::pair<std::string_view, std::string_view> kTaxPapers[] = {
    {"GSTR 1", "GST Return"},          {"GSTR 3 B", "GST Return"},       {"GSTR 9", "GST Return"},
    {"GSTR 9 C", "GST Return"},        {"GSTR 2 A", "GST Return"},       {"GSTR 2 B", "GST Return"},
    {"GSTR 4", "GST Return"},          {"GSTR", "GST Return"},           {"GST RETURN", "GST Return"},
    {"FORM 16 A", "TDS Certificate"},  {"FORM 16", "TDS Certificate"},   {"16 A", "TDS Certificate"},
    {"26 AS", "Tax Credit Statement"}, {"AIS", "Tax Credit Statement"},  {"TIS", "Tax Credit Statement"},
    {"ITR V", "Income Tax Return"},    {"ITRV", "Income Tax Return"},    {"ITR", "Income Tax Return"},     {"INCOME TAX RETURN", "Income Tax Return"},
    {"24 Q", "TDS Return"},            {"26 Q", "TDS Return"},           {"27 Q", "TDS Return"},
    {"TDS RETURN", "TDS Return"},      {"ITNS 281", "Tax Challan"},      {"TDS CHALLAN", "Tax Challan"},
    {"PMT 06", "Tax Challan"},         {"ADVANCE TAX", "Tax Challan"},   {"TDS", "TDS Document"},
};

std::string taxPaper(const std::vector<std::string>& words) {
    // Rows are tried from the top, so the bare TDS row at the end takes only what no closer row
    // did: "TDS Challan" gives "Tax Challan", "TDS working" gives "TDS Document". No row has an
    // empty subtype, which leaves "" free to mean that nothing matched.
    for (const auto& [keyword, subtype] : kTaxPapers)
        if (holdsWord(words, keyword)) return std::string(subtype);
    return "";
}

// The Indian financial year a date falls in: April to March.
std::string financialYearOf(int year, int month) {
    // March 2024 still belongs to 2023-24, and April 2024 opens 2024-25. The closing year is
    // padded to two digits, as in 2008-09. The month is not checked here; extractFY calls only
    // with 1 to 12.
    const int opening = month >= 4 ? year : year - 1;
    return std::to_string(opening) + "-" + zeroPad((opening + 1) % 100, 2);
}

}  // namespace

// The words of a phrase must stand side by side in this order: "Sale_Deed 2019" is a "Sale Deed",
// while "Deed of Sale" falls back to "Land Record".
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
    const std::vector<std::string> words = wordsOf(stem);
    // "RS" is a repayment schedule, but "Rs 5900" an amount in rupees; a
    // year after it ("HDFC RS 2024") is no amount.
    bool schedule = holdsWord(words, "REPAYMENT");
    // The loop ends at the first RS that is no amount, so a rupee figure earlier in the name does
    // not hide a schedule named later.
    for (std::size_t i = 0; i < words.size() && !schedule; ++i) {
        if (words[i] != "RS") continue;
        const std::string_view next = i + 1 < words.size() ? std::string_view(words[i + 1]) : "";
        // "Rs 5900" has a next word of four digits starting with 59, so it is an amount. "RS 2024"
        // starts with 20 and is taken as a year, and an RS at the end of the name has no next
        // word; both mean a schedule. "Rs 5,900" splits into RS 5 900, where the 5 already marks
        // an amount.
        const bool amount = !next.empty() && asciiDigit(next.front()) &&
                            !(next.size() == 4 && (next.starts_with("19") || next.starts_with("20")));
        schedule = !amount;
    }
    if (schedule) return "Repayment Schedule";
    // Asked only after the schedule test, so "FD Repayment" is a "Repayment Schedule".
    if (holdsWord(words, "FD")) return "Fixed Deposit Statement";
    return "Loan Document";
}

// The rows name the subject or issuer and need no word such as "certificate", because
// classifyVaultPath has already found one somewhere in the path: "Certificates/GST.pdf" becomes
// "GST Registration".
std::string certificateSubtype(std::string_view stem) {
    return firstContained(stem,
                          {{"GST", "GST Registration"},
                           {"GSTIN", "GST Registration"},
                           {"FSSAI", "FSSAI Licence"},
                           {"FACTORY", "Factory Licence"},
                           {"POLLUTION", "Pollution Consent"},
                           {"FIRE", "Fire Certificate"},
                           {"UDYAM", "Udyam Registration"},
                           {"TRADE MARK", "Trademark"},
                           {"TRADEMARK", "Trademark"},
                           {"TRADRS MARKS", "Trademark"},
                           {"LEI", "LEI Registration"},
                           {"DHARM KANTA", "Legal Metrology"},
                           {"ELECTRIC", "Electricity Agreement"},
                           {"ELECTRICITY", "Electricity Agreement"},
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
    // The two patterns list day, month and year in different orders, and so do the arguments. A
    // match with a month outside 1 to 12 gives no year, and only the first match of each pattern
    // is looked at.
    if (RE2::PartialMatch(text, datePattern, &day, &month, &year) && month >= 1 && month <= 12)
        fromDate = financialYearOf(year, month);
    else if (RE2::PartialMatch(text, isoPattern, &year, &month, &day) && month >= 1 && month <= 12)
        fromDate = financialYearOf(year, month);
    // Dates are blanked out before the search for a year pair. Left in, "03-04-2024" would be read
    // as the pair 03-04 and give 2003-04, whereas 3 April 2024 lies in 2024-25. The same holds for
    // "2002-03-10", whose year is 2001-02.
    RE2::GlobalReplace(&rest, datePattern, " ");
    RE2::GlobalReplace(&rest, isoPattern, " ");
    // This view is taken only now because the replacements above rewrite the string that the
    // earlier view pointed into.
    re2::StringPiece input(rest);
    std::string opening, closing;
    // Each round consumes one candidate and goes on behind it, so a pair that is not consecutive,
    // such as "12-15", does not end the search. The century groups are skipped because the result
    // always starts with "20": "23/24" and "2023-2024" both give 2023-24. The remainder by 100
    // lets 99 run into 00.
    while (RE2::FindAndConsume(&input, pattern, static_cast<void*>(nullptr), &opening, static_cast<void*>(nullptr),
                               &closing))
        // A financial year runs into the next calendar year and no other.
        if ((std::stoi(opening) + 1) % 100 == std::stoi(closing)) return "20" + opening + "-" + closing;
    // Reached when no pair fits. "Audit 2022-23 signed 15-09-2023" has returned 2022-23 above,
    // while "Audit signed 15-09-2023" gets 2023-24 from its date.
    return fromDate;
}

std::string extractMonth(std::string_view stem) {
    // Month names as whole words, short or long, so MARKETING and SUMMARY
    // name no month, but "ECRJuly2024" does.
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
    const std::vector<std::string> words = wordsOf(stem);
    int month = 0;
    // Months are tried in calendar order, not in the order of the name, and the outer loop stops
    // at the first one present: "Apr-Mar 2024" gives March.
    for (std::size_t i = 0; i < kMonths.size() && month == 0; ++i)
        for (std::string_view name : kMonths[i])
            if (!name.empty() && std::ranges::find(words, name) != words.end()) month = static_cast<int>(i) + 1;
    std::string year;
    // The year is the first "20" followed by two digits anywhere in the stem. "ECRJuly2024" splits
    // into ECR JULY 2024, so month 7 and this year make "2024-07".
    if (month == 0 || !RE2::PartialMatch(upper, yearPattern, &year)) return "";
    return year + "-" + zeroPad(month, 2);
}

bool isMacMetadataKey(std::string_view key) {
    const std::string upper = toUpperASCII(key);
    // The folder counts at the start of the key or after a slash, so a folder whose name merely
    // ends in __MACOSX is not taken for it.
    return upper.starts_with("__MACOSX/") || contains(upper, "/__MACOSX/") || lastPathElement(key).starts_with("._");
}

bool isOfficeLockFileKey(std::string_view key) {
    const std::string name = lastPathElement(key);
    // The second form needs both its start and the closing "#"; the start alone is not enough.
    return name.starts_with("~$") || (name.starts_with(".~lock.") && name.ends_with("#"));
}

VaultPackDocument classifyVaultPath(std::string_view path) {
    VaultPackDocument d;
    d.path = std::string(path);
    const std::string name = lastPathElement(path);
    // Only the last full stop opens the extension: "GSTR1.v2.pdf" has the stem "GSTR1.v2". A name
    // without one is all stem, and ".pdf" has an empty stem and so an empty title.
    const auto dot = name.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    const std::string stem = name.substr(0, name.size() - ext.size());
    d.title = std::string(trimSpace(stem));
    d.confidentiality = "Internal";

    // Kept beside the words because the loan test needs the slashes: a folder called exactly
    // "Loan" counts, a file called "home loan.pdf" does not.
    const std::string upper = toUpperASCII(path);
    const std::vector<std::string> words = wordsOf(path);
    auto set = [&d](const char* category, std::string subcategory, const char* status) {
        d.category = category;
        d.subcategory = std::move(subcategory);
        d.status = status;
    };
    // The order of the branches is part of the rule. "Land Papers/Mutation Certificate.pdf" must
    // meet the land test before the certificate words, and "GSTR1 May.xlsx" the tax table before
    // the spreadsheet test. A new branch takes away paths from those below it.
    if (holdsAny(words, {"BLANCE SHEET", "BALANCE SHEET", "BALANCESHEET"})) {
        set("Balance Sheets", "Audited Financial Statements", "Archived");
        d.financialYear = extractFY(stem);
        d.tags = "finance,audit,balance sheet";
    } else if (holdsAny(words, {"DIRECTOR ID", "DIRECTOR KYC", "DIR 3 KYC"})) {
        set("Director KYC", "Identity Document", "Active");
        d.confidentiality = "Restricted";
        d.tags = "director,kyc,identity";
    } else if (holdsWord(words, "LAND PAPER")) {
        set("Land & Property", landSubtype(stem), "Active");
        d.tags = "land,property,bank";
    } else if (contains(upper, "/LOAN/") || upper.starts_with("LOAN/")) {
        set("Loans & Banking", loanSubtype(stem), "Active");
        d.financialYear = extractFY(stem);
        d.tags = "loan,bank,finance";
    } else if (holdsAny(words, kCertificateWords)) {
        set("Certificates & Licences", certificateSubtype(stem), "Active");
        d.tags = "certificate,licence,compliance";
    } else if (holdsAny(words, kEPFOWords)) {
        set("EPFO Challans", "Monthly Challan", "Filed");
        d.periodMonth = extractMonth(stem);
    } else if (holdsAny(words, kESICWords)) {
        set("ESIC Challans", "Monthly Challan", "Filed");
        d.periodMonth = extractMonth(stem);
    } else if (holdsAny(words, kElectricityWords) || holdsWord(words, "ELECTRIC")) {
        set("Electricity Bills", "Electricity Document", "Stored");
        d.periodMonth = extractMonth(stem);
    } else if (std::string tax = taxPaper(words); !tax.empty()) {
        set("Tax Returns & TDS", std::move(tax), "Filed");
        d.financialYear = extractFY(stem);
        d.periodMonth = extractMonth(stem);
        d.tags = "tax,return,compliance";
    } else if (holdsAny(words, kGSTWords) && holdsAny(words, kBillWords)) {
        set("GST Purchase Bills", "Purchase Invoice", "Stored");
        d.periodMonth = extractMonth(stem);
    } else if (contains(toUpperASCII(ext), "XLS")) {
        set("Registers & Data", "", "Stored");
    } else {
        set("Other Documents", "", "Stored");
    }
    // Fields that a branch did not set keep the defaults of the struct; the electricity branch,
    // for one, leaves tags and financial year alone.
    return d;
}

bool vaultExpiryPassed(std::string_view expiryDate) {
    // An unreadable or missing date counts as not passed, so such a document is not treated as
    // expired.
    return parseISODate(expiryDate) && certificateStatus(expiryDate) == "Expired";
}

std::string vaultDocumentStatus(std::string_view expiryDate, std::string_view category) {
    // A dated document follows the rule and day count of the certificate tracker.
    if (parseISODate(expiryDate)) return certificateStatus(expiryDate);
    // These are case-sensitive substring tests, so the categories set above, "Balance Sheets" and
    // "Certificates & Licences", both match. Categories without either phrase end as "Stored".
    if (contains(category, "Balance Sheet")) return "Archived";
    if (contains(category, "Certificates")) return "Active";
    return "Stored";
}

}  // namespace qmk
