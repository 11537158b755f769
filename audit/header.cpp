/*
 * Finds the header of an imported sheet and tells which column holds which field. chooseSheet
 * tries the sheets with detectHeader, which joins one to three neighbouring rows with
 * headerCandidates and has mapColumns match the joined texts against the table from aliases. A map
 * counts only if qualifies finds the fields its kind of import needs, and the one with the most
 * mapped fields wins. headerRow asks the same of a single row, without scoring. The alias table is
 * the only shared state; it is built once and then only read.
 */
#include "audit/header.h"

#include <algorithm>

#include "core/text.h"

namespace qmk {

namespace {

// A header must lie wholly within these first rows: a joined header may not reach past them
// either.
constexpr std::size_t kHeaderSearchRows = 60;
constexpr std::size_t kHeaderMaxRows = 3;
// Shorter synonyms ("date", "pan", "tds") match only a whole header text:
// as an ending they would match far too much.
constexpr std::size_t kSuffixSynonymMin = 5;

bool sameFolded(std::string_view a, std::string_view b) { return a == b || caseFoldKey(a) == caseFoldKey(b); }

// An ending is enough for a synonym of five letters or more: "supplierinvoiceno" matches
// "invoiceno", while "duedate" does not match "date".
bool matches(std::string_view text, std::string_view synonym) {
    return text == synonym || (synonym.size() >= kSuffixSynonymMin && text.ends_with(synonym));
}

// The least a header must have for each kind of import. Only columns of a field's own count, not
// the summed ledger columns. An unknown kind gives false, so no header is ever found for it.
bool qualifies(const HeaderMap& m, std::string_view kind) {
    using F = Field;
    // A date alone is too weak a sign of a bank statement, so a description or some amount column
    // is needed beside it.
    if (kind == "bank")
        return m.has(F::txndate) && (m.has(F::description) || m.has(F::debit) || m.has(F::credit) || m.has(F::amount));
    if (kind == "gstr2b" || kind == "purchases" || kind == "manual-purchases")
        return m.has(F::invoice) && m.has(F::gstin);
    if (kind == "tds-deposits") return m.has(F::tds) && (m.has(F::challan) || m.has(F::depositdate));
    if (kind == "tds-deductions") return m.has(F::tds) && (m.has(F::deductee) || m.has(F::pan));
    if (kind == "tds-receivables") return m.has(F::tds) && (m.has(F::deductor) || m.has(F::tan));
    return false;
}

bool asciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A header's key without the currency it is counted in: "Withdrawal
// Amount (INR )" and "Balance (Rs.)" are the withdrawal and the balance.
std::string headerKey(std::string_view text) {
    // The key is what gets cut, but low decides whether to cut, because it still has the spaces
    // and brackets that show where a word begins.
    std::string key = normHeader(text);
    std::string low = toLowerUnicode(trimSpace(text));
    while (!low.empty() && (low.back() == ')' || low.back() == '.' || low.back() == ' ')) low.pop_back();
    for (std::string_view unit : {"inr", "rs", "rupees"}) {
        // A header that is nothing but the currency, such as "Rs", keeps its key; cutting it would
        // leave an empty one, which is never matched.
        if (!std::string_view(low).ends_with(unit) || key.size() <= unit.size() || !key.ends_with(unit)) continue;
        // A letter just before means that the ending belongs to a longer word: "Offers" keeps its
        // "rs", while "Balance Rs" loses it.
        if (low.size() > unit.size() && asciiLetter(low[low.size() - unit.size() - 1])) continue;
        key.resize(key.size() - unit.size());
        break;
    }
    return key;
}

// The words that tell what a rate-named ledger column holds, in the order
// they are tried.
struct LedgerWord {
    std::string_view word;
    Field key;
};
// The first word found decides, so the order matters: "purchase" comes last, and "Purchase IGST
// 18%" is therefore counted as igst, not as taxable.
constexpr LedgerWord kLedgerWords[] = {
    {"cgst", Field::cgst}, {"utgst", Field::sgst}, {"sgst", Field::sgst}, {"igst", Field::igst},
    {"cess", Field::cess}, {"purchase", Field::taxable},
};

// Looks for the word anywhere in the key. Without it "originalinvoicenumber" would be taken for
// the invoice, since it ends in "invoicenumber".
bool excluded(const FieldAliases& a, std::string_view key) {
    for (std::string_view w : a.excludes)
        if (key.find(w) != std::string_view::npos) return true;
    return false;
}

// The columns in the map are positions in texts, which are also the sheet's columns. Fields are
// matched independently, so one column may serve several: "billno" is both the invoice and the
// related bill.
HeaderMap mapColumns(const std::vector<std::string>& texts) {
    HeaderMap map;
    std::vector<std::string> keys;
    keys.reserve(texts.size());
    for (const std::string& t : texts) keys.push_back(headerKey(t));
    // Each key takes the leftmost column of its own synonyms (a ranked key
    // its first synonym's); only a key that found none then tries its
    // fallbacks the same way.
    auto pass = [&](auto synonymsOf) {
        // Ranked fields go by synonym first and column second. With "Date" in column 0 and
        // "Invoice Date" in column 1, date takes column 1, because "invoicedate" stands before
        // "date" in its list.
        for (const FieldAliases& a : aliases()) {
            if (!a.ranked || map.has(a.key)) continue;
            for (std::string_view s : synonymsOf(a)) {
                for (std::size_t c = 0; c < keys.size() && !map.has(a.key); ++c)
                    if (!keys[c].empty() && !excluded(a, keys[c]) && matches(keys[c], s)) map.set(a.key, c);
                if (map.has(a.key)) break;
            }
        }
        // The other fields go by column first, so the leftmost match wins whatever its place in
        // the list: "Bill No" in column 0 beats "Invoice No" in column 1.
        for (std::size_t c = 0; c < keys.size(); ++c) {
            if (keys[c].empty()) continue;
            for (const FieldAliases& a : aliases()) {
                if (a.ranked || map.has(a.key) || excluded(a, keys[c])) continue;
                for (std::string_view s : synonymsOf(a))
                    if (matches(keys[c], s)) {
                        map.set(a.key, c);
                        break;
                    }
            }
        }
    };
    pass([](const FieldAliases& a) -> const std::vector<std::string_view>& { return a.synonyms; });
    // Fields mapped by the first pass are passed over, so "Particulars" becomes the vendor only
    // where no column matched a vendor synonym.
    pass([](const FieldAliases& a) -> const std::vector<std::string_view>& { return a.fallbacks; });
    // Ledger columns named with a rate, added into the keys that found no
    // column of their own.
    std::array<bool, kFieldCount> own{};
    // Fixed before any ledger column is added, so that several rates of one tax, such as "Input
    // CGST 9%" and "Input CGST 14%", are all judged alike and can all be added.
    for (const FieldAliases& a : aliases()) own[static_cast<std::size_t>(a.key)] = map.has(a.key);
    for (std::size_t c = 0; c < keys.size(); ++c) {
        const std::string& k = keys[c];
        // Needs both a percent sign and a digit, as in "Purchase 18%"; a plain "Purchase" column
        // is not taken.
        if (k.find('%') == std::string::npos || k.find_first_of("0123456789") == std::string::npos) continue;
        for (const LedgerWord& w : kLedgerWords) {
            if (k.find(w.word) == std::string::npos) continue;
            // A field with a column of its own takes no rated columns, which would count the same
            // amounts again. The search ends at the first word found either way.
            if (!own[static_cast<std::size_t>(w.key)]) map.addSummed(w.key, c);
            break;
        }
    }
    return map;
}

}  // namespace

// Each row gives the field, its name, synonyms, fallbacks, whether it is ranked, and the excluded
// words. Synonyms are compared byte for byte with normalized keys, so write them in lower case
// without spaces. Their order matters only for a ranked field. The table is built on the first
// call and the reference stays valid afterwards.
const std::array<FieldAliases, kFieldCount>& aliases() {
    using F = Field;
    static const std::array<FieldAliases, kFieldCount> table = {{
        {F::gstin, "gstin", {"gstinofsupplier", "suppliergstin", "vendorgstin", "gstin", "gstinuin"}},
        {F::vendor, "vendor", {"tradename", "legalname", "tradelegalname", "suppliername", "vendorname", "partyname", "party"}, {"particulars"}},
        {F::invoice, "invoice", {"invoicenumber", "invoiceno", "billnumber", "billno", "documentnumber", "documentno", "notenumber", "noteno"}, {}, false, {"original"}},
        {F::date, "date", {"dateofdeduction", "invoicedate", "billdate", "documentdate", "notedate", "date"}, {}, true, {"original"}},
        {F::taxable, "taxable", {"taxablevalue", "taxableamount", "taxable"}},
        {F::igst, "igst", {"integratedtax", "integratedtaxamount", "igstamount", "igst"}},
        {F::cgst, "cgst", {"centraltax", "centraltaxamount", "cgstamount", "cgst"}},
        {F::sgst, "sgst", {"stateuttax", "stateuttaxamount", "statetax", "sgstamount", "sgst"}},
        {F::cess, "cess", {"cessamount", "cess", "taxamountcess"}},
        {F::roundoff, "roundoff", {"roundoff", "roundoffamount", "rounding", "roundingoff"}},
        {F::total, "total", {"invoicevalue", "totalinvoicevalue", "totalamount", "grossamount", "grosstotal", "billamount", "totalvalue", "notevalue"}, {}, false, {"original"}},
        {F::voucher, "voucher", {"voucherno", "vouchernumber", "voucher", "entryno"}},
        {F::receiveddate, "receiveddate", {"receiveddate", "billreceiveddate", "receiptdate"}},
        {F::receivedby, "receivedby", {"receivedby", "billreceivedby"}},
        {F::pan, "pan", {"panofdeductee", "deducteepan", "panno", "pan"}},
        {F::section, "section", {"sectioncode", "section", "tdssection"}},
        {F::base, "base", {"amountpaidsalaryamount", "amountpaidcredited", "amountpaid", "salaryamount", "baseamount", "tdsbase", "transactionamount"}},
        {F::rate, "rate", {"rateoftds", "tdsrate", "rate"}},
        {F::tds, "tds", {"tdsdeducted", "taxdeducted", "tdsamount", "tds"}},
        {F::challan, "challan", {"challanno", "challanserialno", "challannumber", "cin"}},
        {F::bsr, "bsr", {"bsrno", "bsrcode", "bsr"}},
        {F::depositdate, "depositdate", {"dateofpayment", "paymentdate", "depositdate", "challandate", "dateofdeposit", "date"}},
        {F::receipt, "receipt", {"receiptno", "acknowledgementno", "paymentreference"}},
        {F::deductee, "deductee", {"partydirectorname", "directorname", "deducteename", "partyname", "vendorname", "name"}},
        {F::deductor, "deductor", {"deductorname", "nameofdeductor", "partyname"}},
        {F::tan, "tan", {"tanofdeductor", "tan"}},
        {F::fy, "fy", {"financialyear", "fy"}},
        {F::quarter, "quarter", {"quarter", "qtr"}},
        {F::relatedbill, "relatedbill", {"relatedbillno", "billno", "invoiceno"}},
        {F::txndate, "txndate", {"transactiondate", "txndate", "trandate", "trndate", "postingdate", "txndt", "date", "valuedate"}},
        {F::valuedate, "valuedate", {"valuedate", "valuedt"}},
        {F::description, "description", {"description", "narration", "particulars", "transactionremarks", "transactiondetails", "transactionparticulars", "details", "remarks"}},
        {F::reference, "reference", {"referenceno", "chequeno", "chqrefno", "chqno", "chequerefno", "refnochequeno", "chequenumber", "utrno", "transactionid", "refno"}},
        {F::debit, "debit", {"debit", "withdrawal", "withdrawals", "withdrawalamount", "debitamount", "dramount", "withdrawalamt", "dr"}},
        {F::credit, "credit", {"credit", "deposit", "deposits", "depositamount", "creditamount", "cramount", "depositamt", "cr"}},
        {F::balance, "balance", {"balance", "closingbalance", "runningbalance", "availablebalance", "balanceamount", "bal"}},
        {F::party, "party", {"partyname", "verifiedparty"}},
        {F::ledger, "ledger", {"ledgername", "ledger"}},
        // One amount column with its side in another, or signed.
        {F::amount, "amount", {"transactionamount", "amount", "txnamount"}},
        {F::side, "side", {"drcr", "crdr", "debitcredit", "notetype", "type"}},
        {F::originalinvoice, "originalinvoice", {"originaldetailsinvoicenumber", "originalinvoicenumber", "originalinvoiceno", "originalnotenumber"}},
        {F::originaldate, "originaldate", {"originaldetailsinvoicedate", "originalinvoicedate", "originalnotedate"}},
    }};
    return table;
}

// Also true for a field that has only summed ledger columns, for which has alone is false.
bool HeaderMap::carries(Field f) const {
    return has(f) || std::any_of(summed_.begin(), summed_.end(), [f](const auto& s) { return s.first == f; });
}

// Counts the fields with a column of their own and leaves summed ones out. detectHeader uses this
// as its score.
std::size_t HeaderMap::size() const {
    return static_cast<std::size_t>(std::count_if(cols_.begin(), cols_.end(), [](const auto& c) { return c.has_value(); }));
}

// An unmapped field, or a row too short to reach the column, gives an empty string. Summed columns
// are not read here.
std::string HeaderMap::cell(const Row& row, Field f) const {
    auto c = column(f);
    if (!c || *c >= row.size()) return "";
    return std::string(trimSpace(row[*c]));
}

std::vector<std::string> headerCandidates(const Rows& rows, std::size_t first, std::size_t count) {
    // A start past the last row leaves an empty range, and so an empty result.
    const std::size_t end = first >= rows.size() ? first : std::min(rows.size(), first + count);
    std::size_t width = 0;
    // The widest row sets the width, so a short title row does not cut off columns named below it.
    for (std::size_t r = first; r < end; ++r) width = std::max(width, rows[r].size());
    std::vector<std::string> texts(width);
    for (std::size_t r = first; r < end; ++r) {
        const Row& row = rows[r];
        // The last text seen to the left, for a title merged over several columns. "Original
        // Details" over "Invoice number" and "Invoice date" gives "Original Details Invoice
        // number" and "Original Details Invoice date".
        std::string_view carry;
        for (std::size_t c = 0; c < width; ++c) {
            const std::string_view own = c < row.size() ? trimSpace(row[c]) : std::string_view();
            // Only the first row spreads its text to the right; a blank in a lower row adds
            // nothing.
            const std::string_view cell = own.empty() && r == first ? carry : own;
            std::string& text = texts[c];
            // Texts are joined from top to bottom. A cell that only repeats the text so far,
            // ignoring case, is left out: "Date" over "DATE" stays "Date".
            if (text.empty()) {
                text = cell;
            } else if (!cell.empty() && !sameFolded(cell, text)) {
                text += ' ';
                text += cell;
            }
            if (!own.empty()) carry = own;
        }
    }
    return texts;
}

Header detectHeader(const Rows& rows, std::string_view kind) {
    Header best;
    std::size_t bestScore = 0;
    const std::size_t limit = std::min(rows.size(), kHeaderSearchRows);
    for (std::size_t i = 0; i < limit; ++i) {
        for (std::size_t j = 1; j <= kHeaderMaxRows && i + j <= limit; ++j) {
            std::vector<std::string> texts = headerCandidates(rows, i, j);
            HeaderMap map = mapColumns(texts);
            if (!qualifies(map, kind)) continue;
            const std::size_t score = map.size();
            // Only a higher score replaces the best, so on a tie the earliest start and the fewest
            // rows win. Joining a data row below therefore gains nothing unless it maps another
            // field.
            if (best.found() && score <= bestScore) continue;
            best.map = map;
            best.texts = std::move(texts);
            // The zero-based index of the header's last row: a start at 4 with two rows gives 5,
            // and the data can begin at 6.
            best.lastRow = static_cast<long>(i + j - 1);
            bestScore = score;
        }
    }
    return best;
}

// Looks at row i alone, wherever it is in the sheet. An index past the end gives an empty map,
// which never qualifies.
std::optional<HeaderMap> headerRow(const Rows& rows, std::size_t i, std::string_view kind) {
    HeaderMap map = mapColumns(headerCandidates(rows, i, 1));
    if (!qualifies(map, kind)) return std::nullopt;
    return map;
}

// Takes the first sheet with a header for this kind, not the one with the best score. The result
// points into book, so book must outlive it.
std::optional<ChosenSheet> chooseSheet(const Workbook& book, std::string_view kind) {
    // The workbook's map keeps its names in byte order.
    for (const auto& [name, rows] : book)
        if (detectHeader(rows, kind).found()) return ChosenSheet{name, &rows};
    // With no header found anywhere, the first sheet of at least two rows is given, so a chosen
    // sheet does not prove that it has a header. If no sheet has two rows, the result is empty.
    for (const auto& [name, rows] : book)
        if (rows.size() > 1) return ChosenSheet{name, &rows};
    return std::nullopt;
}

}  // namespace qmk
