#include "audit/header.h"

#include <algorithm>

#include "core/text.h"

namespace qmk {

namespace {

constexpr std::size_t kHeaderSearchRows = 60;
constexpr std::size_t kHeaderMaxRows = 3;
// Shorter synonyms ("date", "pan", "tds") match only a whole header text:
// as an ending they would match far too much.
constexpr std::size_t kSuffixSynonymMin = 5;

bool sameFolded(std::string_view a, std::string_view b) { return a == b || caseFoldKey(a) == caseFoldKey(b); }

bool matches(std::string_view text, std::string_view synonym) {
    return text == synonym || (synonym.size() >= kSuffixSynonymMin && text.ends_with(synonym));
}

bool qualifies(const HeaderMap& m, std::string_view kind) {
    using F = Field;
    if (kind == "bank") return m.has(F::txndate) && (m.has(F::description) || m.has(F::debit) || m.has(F::credit));
    if (kind == "gstr2b" || kind == "purchases" || kind == "manual-purchases")
        return m.has(F::invoice) && m.has(F::gstin);
    if (kind == "tds-deposits") return m.has(F::tds) && (m.has(F::challan) || m.has(F::depositdate));
    if (kind == "tds-deductions") return m.has(F::tds) && (m.has(F::deductee) || m.has(F::pan));
    if (kind == "tds-receivables") return m.has(F::tds) && (m.has(F::deductor) || m.has(F::tan));
    return false;
}

HeaderMap mapColumns(const std::vector<std::string>& texts) {
    HeaderMap map;
    std::vector<std::string> keys;
    keys.reserve(texts.size());
    for (const std::string& t : texts) keys.push_back(normHeader(t));
    // Each key takes the leftmost column of its own synonyms; only a key
    // that found none then tries its fallbacks the same way.
    auto pass = [&](auto synonymsOf) {
        for (std::size_t c = 0; c < keys.size(); ++c) {
            if (keys[c].empty()) continue;
            for (const FieldAliases& a : aliases()) {
                if (map.has(a.key)) continue;
                for (std::string_view s : synonymsOf(a))
                    if (matches(keys[c], s)) {
                        map.set(a.key, c);
                        break;
                    }
            }
        }
    };
    pass([](const FieldAliases& a) -> const std::vector<std::string_view>& { return a.synonyms; });
    pass([](const FieldAliases& a) -> const std::vector<std::string_view>& { return a.fallbacks; });
    return map;
}

}  // namespace

const std::array<FieldAliases, kFieldCount>& aliases() {
    using F = Field;
    static const std::array<FieldAliases, kFieldCount> table = {{
        {F::gstin, "gstin", {"gstinofsupplier", "suppliergstin", "vendorgstin", "gstin", "gstinuin"}},
        {F::vendor, "vendor", {"tradename", "legalname", "tradelegalname", "suppliername", "vendorname", "partyname", "party"}, {"particulars"}},
        {F::invoice, "invoice", {"invoicenumber", "invoiceno", "billnumber", "billno", "documentnumber", "documentno"}},
        {F::date, "date", {"dateofdeduction", "invoicedate", "billdate", "documentdate", "date"}},
        {F::taxable, "taxable", {"taxablevalue", "taxableamount", "taxable"}},
        {F::igst, "igst", {"integratedtax", "integratedtaxamount", "igstamount", "igst"}},
        {F::cgst, "cgst", {"centraltax", "centraltaxamount", "cgstamount", "cgst"}},
        {F::sgst, "sgst", {"stateuttax", "stateuttaxamount", "statetax", "sgstamount", "sgst"}},
        {F::cess, "cess", {"cessamount", "cess", "taxamountcess"}},
        {F::roundoff, "roundoff", {"roundoff", "roundoffamount", "rounding", "roundingoff"}},
        {F::total, "total", {"invoicevalue", "totalinvoicevalue", "totalamount", "grossamount", "billamount", "totalvalue"}},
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
        {F::txndate, "txndate", {"transactiondate", "txndate", "date", "valuedate"}},
        {F::valuedate, "valuedate", {"valuedate", "valuedt"}},
        {F::description, "description", {"description", "narration", "particulars", "transactionremarks", "remarks"}},
        {F::reference, "reference", {"referenceno", "chequeno", "utrno", "transactionid", "refno"}},
        {F::debit, "debit", {"debit", "withdrawal", "withdrawalamount", "dramount", "withdrawalamt"}},
        {F::credit, "credit", {"credit", "deposit", "depositamount", "cramount", "depositamt"}},
        {F::balance, "balance", {"balance", "closingbalance", "runningbalance"}},
        {F::party, "party", {"partyname", "verifiedparty"}},
        {F::ledger, "ledger", {"ledgername", "ledger"}},
    }};
    return table;
}

std::size_t HeaderMap::size() const {
    return static_cast<std::size_t>(std::count_if(cols_.begin(), cols_.end(), [](const auto& c) { return c.has_value(); }));
}

std::string HeaderMap::cell(const Row& row, Field f) const {
    auto c = column(f);
    if (!c || *c >= row.size()) return "";
    return std::string(trimSpace(row[*c]));
}

std::vector<std::string> headerCandidates(const Rows& rows, std::size_t first, std::size_t count) {
    const std::size_t end = first >= rows.size() ? first : std::min(rows.size(), first + count);
    std::size_t width = 0;
    for (std::size_t r = first; r < end; ++r) width = std::max(width, rows[r].size());
    std::vector<std::string> texts(width);
    for (std::size_t r = first; r < end; ++r) {
        const Row& row = rows[r];
        std::string_view carry;
        for (std::size_t c = 0; c < width; ++c) {
            const std::string_view own = c < row.size() ? trimSpace(row[c]) : std::string_view();
            const std::string_view cell = own.empty() && r == first ? carry : own;
            std::string& text = texts[c];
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
            HeaderMap map = mapColumns(headerCandidates(rows, i, j));
            if (!qualifies(map, kind)) continue;
            const std::size_t score = map.size();
            if (best.found() && score <= bestScore) continue;
            best.map = map;
            best.lastRow = static_cast<long>(i + j - 1);
            bestScore = score;
        }
    }
    return best;
}

std::optional<HeaderMap> headerRow(const Rows& rows, std::size_t i, std::string_view kind) {
    HeaderMap map = mapColumns(headerCandidates(rows, i, 1));
    if (!qualifies(map, kind)) return std::nullopt;
    return map;
}

std::optional<ChosenSheet> chooseSheet(const Workbook& book, std::string_view kind) {
    // The workbook's map keeps its names in byte order.
    for (const auto& [name, rows] : book)
        if (detectHeader(rows, kind).found()) return ChosenSheet{name, &rows};
    for (const auto& [name, rows] : book)
        if (rows.size() > 1) return ChosenSheet{name, &rows};
    return std::nullopt;
}

}  // namespace qmk
