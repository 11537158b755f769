#include "audit/importers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "audit/buckets.h"
#include "audit/header.h"
#include "audit/import_file.h"
#include "audit/reconcile.h"
#include "audit/tds.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/parallel.h"
#include "core/text.h"

namespace qmk {

namespace {

using F = Field;

template <class T>
using Plan = std::vector<std::optional<T>>;  // nullopt: a row that draws a number and is then passed over

// ---- reading rows ----

bool blankRow(const Row& row) {
    return std::all_of(row.begin(), row.end(), [](const std::string& c) { return trimSpace(c).empty(); });
}

constexpr std::uint64_t bitOf(F f) { return std::uint64_t{1} << static_cast<unsigned>(f); }
constexpr std::uint64_t kBillAmounts = bitOf(F::taxable) | bitOf(F::igst) | bitOf(F::cgst) | bitOf(F::sgst) |
                                       bitOf(F::cess) | bitOf(F::total) | bitOf(F::roundoff);

// The cells of one row by field key. An amount cell that holds no amount
// is noted (the first one), for the row to be refused: it is never a 0.
struct Cells {
    const HeaderMap& map;
    const Row& row;
    const std::vector<std::string>* names = nullptr;  // the header's texts
    mutable std::string bad;                          // why the first unreadable cell is one
    mutable std::uint64_t read = 0;                   // keys whose cells held an amount

    std::string text(F f) const { return map.cell(row, f); }
    std::string date(F f) const { return parseDate(text(f)); }
    // The amount of a key's cells (a ledger key's columns added), with the
    // side written beside it; none when the key has no column or its cells
    // are empty or unreadable.
    std::optional<Amount> amountOf(F f) const {
        std::optional<Amount> sum;
        auto take = [&](std::size_t c) {
            if (c >= row.size()) return;
            const std::string_view cell = trimSpace(row[c]);
            const Amount a = readAmount(cell);
            if (a.kind == Amount::Kind::empty) return;
            if (!a.readable()) {
                if (bad.empty()) bad = unreadable(c, cell);
                return;
            }
            if (!sum) sum = a;
            else sum->value += a.value;
        };
        if (auto c = map.column(f)) take(*c);
        for (const auto& [key, c] : map.summed())
            if (key == f) take(c);
        if (sum) read |= bitOf(f);
        return sum;
    }
    std::optional<double> amount(F f) const {
        auto a = amountOf(f);
        if (!a) return std::nullopt;
        return a->value;
    }
    double money(F f) const { return amount(f).value_or(0); }
    // A rate as written, "2", "2%" or "0.1 %".
    std::optional<double> rate(F f) const {
        std::string t = text(f);
        std::string_view v = trimSpace(t);
        if (v.ends_with('%')) v = trimSpace(v.substr(0, v.size() - 1));
        if (v.empty()) return std::nullopt;
        const Amount a = readAmount(v);
        if (!a.readable()) {
            if (bad.empty()) bad = unreadable(*map.column(f), v);
            return std::nullopt;
        }
        read |= bitOf(f);
        return a.value;
    }
    std::string unreadable(std::size_t c, std::string_view cell) const {
        std::string name = names && c < names->size() && !(*names)[c].empty() ? (*names)[c] : "column " + std::to_string(c + 1);
        return "the " + std::string(cutUTF8(name, 60)) + " cell \"" + std::string(cutUTF8(cell, 40)) +
               "\" holds no amount; correct it or leave it empty, and import again";
    }
};

// What a table's reading tells besides its records: the keys it found
// columns for, their texts, and which amounts each record's row held (one
// entry a planned record, in plan order).
struct TableFacts {
    std::uint64_t columns = 0;
    std::vector<std::string> names;
    std::vector<std::uint64_t> read;
};

std::string columnName(const Cells& c, F f) {
    auto col = c.map.column(f);
    if (col && c.names && *col < c.names->size() && !trimSpace((*c.names)[*col]).empty())
        return "\"" + std::string(cutUTF8(trimSpace((*c.names)[*col]), 60)) + "\"";
    return "the " + std::string(aliases()[static_cast<std::size_t>(f)].name) + " column";
}

// A Dr / Cr column's word for its side.
AmountSide sideWord(std::string_view text) {
    std::string w = toLowerUnicode(trimSpace(text));
    std::erase_if(w, [](char ch) { return ch == '.' || ch == ' '; });
    for (std::string_view d : {"dr", "d", "debit", "withdrawal", "w", "wdl", "debitnote"})
        if (w == d) return AmountSide::debit;
    for (std::string_view c : {"cr", "c", "credit", "deposit", "dep", "creditnote"})
        if (w == c) return AmountSide::credit;
    return AmountSide::none;
}


// Finds in a built record what no saved record could hold: a text longer
// than a cell may be, an amount that is no number.
struct RecordCheck {
    bool longText = false;
    bool badNumber = false;
    template <class T>
    void operator()(const char*, T& value, unsigned = 0) {
        if constexpr (std::is_same_v<T, std::string>)
            longText |= value.size() > kImportCellMaxBytes;
        else if constexpr (std::is_floating_point_v<T>)
            badNumber |= !std::isfinite(value);
    }
};

// Why a row that is taken cannot be stored, if it cannot.
template <class T>
std::optional<std::string> refusal(const Row& row, T& record) {
    for (const std::string& c : row)
        if (c.size() > kImportCellMaxBytes) return "a cell is longer than 64 KiB";
    RecordCheck check;
    describe(check, record);
    // What the record makes of its cells: a section title, a sheet's name.
    if (check.longText) return "its text is longer than 64 KiB";
    if (check.badNumber) return "amounts must be valid numbers";
    return std::nullopt;
}

std::unexpected<Error> rowFailure(std::size_t index, std::string_view sheet, const std::string& why) {
    std::string where = "Row " + std::to_string(index + 1);
    if (!sheet.empty()) where += " of sheet " + std::string(cutUTF8(sheet, 100));
    return fail(where + ": " + why);
}

// What a row of a table gives the plan: nothing (the row is passed over),
// an empty entry (it draws a number and is passed over) or its record.
template <class T>
using RowEntry = std::optional<std::optional<T>>;

// Why a row read by a table's reader cannot be taken.
struct RowRefused {
    std::string why;
};

// The header of the kind, then each row after it that holds something, read
// by `read(cells)`, which may refuse it; a record is checked before it is
// planned. A long file's rows are read in parts over the cores (`read`
// only reads what it is given), and the first refused row is the one
// reported, as when they are read in turn.
// Lines a bank or a portal prints under its table, which end it: what
// follows them is a summary, a legend or the bank's notes, not records.
constexpr std::string_view kTableEndMarks[] = {
    "statement summary", "computer generated", "computer-generated", "end of statement", "legend",
    "abbreviations used", "this is a system generated", "system generated statement",
};

// Only at the start of a cell: a narration may name a shop "Legend".
constexpr std::string_view kTableEndStarts[] = {"legend", "abbreviation", "note:", "notes:", "disclaimer"};

bool tableEndRow(const Row& row) {
    bool marked = false;
    for (const std::string& cell : row) {
        const std::string_view c = trimSpace(cell);
        if (c.empty()) continue;
        // A record's cells start with its date or number; a note with a word.
        const bool word = (c[0] >= 'A' && c[0] <= 'Z') || (c[0] >= 'a' && c[0] <= 'z') || c[0] == '*';
        if (!word) {
            if (parseISODate(parseDate(c))) return false;
            continue;
        }
        if (marked || c.size() < 5) continue;
        const std::string lower = toLowerUnicode(cutUTF8(c, 200));
        for (std::string_view mark : kTableEndMarks) marked |= lower.find(mark) != std::string::npos;
        for (std::string_view mark : kTableEndStarts) marked |= std::string_view(lower).starts_with(mark);
    }
    return marked;
}

// A totals line of the table ("Total", "Grand Total", "Page Total"): never
// a record.
bool totalsRow(const Row& row) {
    bool total = false;
    for (const std::string& cell : row) {
        const std::string_view c = trimSpace(cell);
        if (c.empty()) continue;
        // A dated line is a record whatever its text says.
        if (c[0] >= '0' && c[0] <= '9' && parseISODate(parseDate(c))) return false;
        if (total || c.size() > 30) continue;
        std::string lower = toLowerUnicode(c);
        std::erase_if(lower, [](char ch) { return ch == ' ' || ch == ':' || ch == '-' || ch == '.'; });
        // "Total", "Grand Total", "TRANSACTION TOTAL", "Totals", "Total Amount".
        total = lower.starts_with("total") || lower.ends_with("total");
    }
    return total;
}

template <class T, class Read>
Result<Plan<T>> planTable(const Rows& rows, std::string_view kind, const char* headerMissing, Read read,
                          TableFacts* facts = nullptr) {
    const Header header = detectHeader(rows, kind);
    if (!header.found()) return fail(headerMissing);
    if (facts) {
        for (const FieldAliases& a : aliases())
            if (header.map.carries(a.key)) facts->columns |= bitOf(a.key);
        facts->names = header.texts;
    }
    const std::size_t first = static_cast<std::size_t>(header.lastRow) + 1;
    const std::size_t count = rows.size() > first ? rows.size() - first : 0;
    struct Part {
        Plan<T> plan;
        std::vector<std::uint64_t> read;
        std::optional<Error> refused;
        bool ended = false;  // the table ends in this part
    };
    std::vector<Part> parts(parallel::partsFor(count));
    parallel::forRanges(count, [&](std::size_t p, std::size_t from, std::size_t to) {
        Part& part = parts[p];
        // The first part's plan takes the others' entries after it.
        part.plan.reserve(p == 0 ? count : to - from);
        for (std::size_t i = first + from; i < first + to; ++i) {
            const Row& row = rows[i];
            if (blankRow(row)) continue;
            if (tableEndRow(row)) return (void)(part.ended = true);
            const Cells cells{header.map, row, &header.texts};
            auto read_ = read(cells);
            RowEntry<T> entry;
            if constexpr (std::is_same_v<decltype(read_), std::expected<RowEntry<T>, RowRefused>>) {
                if (!read_) return (void)(part.refused = rowFailure(i, "", read_.error().why).error());
                entry = std::move(*read_);
            } else {
                entry = std::move(read_);
            }
            if (!entry) continue;
            if (*entry) {
                if (!cells.bad.empty()) return (void)(part.refused = rowFailure(i, "", cells.bad).error());
                if (auto why = refusal(row, **entry)) return (void)(part.refused = rowFailure(i, "", *why).error());
            }
            part.plan.push_back(std::move(*entry));
            if (facts) part.read.push_back(cells.read);
        }
    });
    // Parts after the one where the table ended hold no records.
    std::size_t used = parts.size();
    for (std::size_t p = 0; p < parts.size(); ++p)
        if (parts[p].refused || parts[p].ended) {
            used = p + 1;
            break;
        }
    for (std::size_t p = 0; p < used; ++p)
        if (parts[p].refused) return std::unexpected(std::move(*parts[p].refused));
    Plan<T>& plan = parts[0].plan;
    for (std::size_t p = 1; p < used; ++p)
        std::move(parts[p].plan.begin(), parts[p].plan.end(), std::back_inserter(plan));
    if (facts)
        for (std::size_t p = 0; p < used; ++p) facts->read.insert(facts->read.end(), parts[p].read.begin(), parts[p].read.end());
    return std::move(plan);
}

// ---- duplicate look-up ----

// Key parts each written with their length, so no two lists of parts share
// a key.
void appendKeyPart(std::string& key, std::string_view part) {
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof digits, part.size()).ptr;
    key.append(digits, end);
    key += ':';
    key += part;
}

std::string keyOf(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (std::string_view p : parts) size += p.size() + 21;
    std::string k;
    k.reserve(size);
    for (std::string_view p : parts) appendKeyPart(k, p);
    return k;
}

std::string unitText(std::int64_t id) { return std::to_string(id); }

// The first stored record in a key's bucket that passes the kind's amount
// tolerance. An update writes key parts equal to those it matched on, so a
// record stays in its bucket.
template <class T, class Key, class Close>
class TolerantIndex {
public:
    TolerantIndex(const json::List<T>& list, std::size_t incoming, Key key, Close close)
        : list_(list), key_(key), close_(close) {
        buckets_.reserve(list.size() + incoming);
        for (std::size_t i = 0; i < list.size(); ++i) buckets_.add(key_(list[i]), i);
    }
    std::optional<std::size_t> find(const T& r) const {
        for (std::size_t pos : buckets_.find(key_(r)))
            if (close_(list_[pos], r)) return pos;
        return std::nullopt;
    }
    void add(const T& r, std::size_t pos) { buckets_.add(key_(r), pos); }
    template <class Merge>
    void update(T& stored, std::size_t, Merge merge) {
        merge(stored);
    }

private:
    const json::List<T>& list_;
    Key key_;
    Close close_;
    Buckets buckets_;
};

bool within(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

// Adds each planned record or puts it over the stored one it duplicates;
// `merge(stored, incoming)` takes the fields the file carries, `after` sees
// the record as it now stands.
template <class T, class Index, class Merge, class After>
std::int64_t applyPlan(AuditManager& audit, json::List<T>& list, Plan<T>& plan, const char* counter,
                       std::int64_t batch, Index& index, Merge merge, After after) {
    list.items.reserve(list.size() + plan.size());
    std::int64_t count = 0;
    std::int64_t& lastID = audit.data.seq[counter];  // as nextID counts
    for (std::optional<T>& planned : plan) {
        const std::int64_t id = ++lastID;
        if (!planned) continue;
        T& record = *planned;
        record.id = id;
        record.sourceBatchId = batch;
        if (auto at = index.find(record)) {
            index.update(list[*at], *at, [&](T& stored) {
                // A merge may weigh what the record's row held.
                if constexpr (std::is_invocable_v<Merge&, T&, const T&, std::size_t>)
                    merge(stored, record, static_cast<std::size_t>(&planned - plan.data()));
                else
                    merge(stored, record);
            });
            after(list[*at]);
        } else {
            index.add(record, list.size());
            list.push_back(std::move(record));
            after(list.back());
        }
        ++count;
    }
    return count;
}

// ---- GST registers ----

// Bills and lines of a unit and month with the same GSTIN and invoice
// number; the first in store order.
template <class T, std::string T::*Month>
class BillIndex {
public:
    BillIndex(const json::List<T>& list, std::size_t incoming) {
        first_.reserve(list.size() + incoming);
        for (std::size_t i = 0; i < list.size(); ++i) add(list[i], i);
    }
    // A bill whose number names no invoice is the same as no other.
    std::optional<std::size_t> find(const T& r) const {
        if (placeholderInvoice(r.invoiceNo)) return std::nullopt;
        auto it = first_.find(key(r));
        if (it == first_.end()) return std::nullopt;
        return it->second;
    }
    void add(const T& r, std::size_t pos) {
        if (!placeholderInvoice(r.invoiceNo)) first_.try_emplace(key(r), pos);
    }
    template <class Merge>
    void update(T& stored, std::size_t, Merge merge) {
        merge(stored);
    }

private:
    static std::string key(const T& r) {
        return keyOf({unitText(r.gstUnitId), r.*Month, normalizeGSTIN(r.vendorGSTIN), normalizeInvoice(r.invoiceNo)});
    }
    std::unordered_map<std::string, std::size_t> first_;
};

struct GSTRegister {
    const char* kind;
    const char* selectionMissing;
    const char* headerMissing;
    bool needsBoth;  // a row needs both its GSTIN and invoice number
};

// The fields the three registers share.
template <class T>
void readBill(T& b, const Cells& c) {
    b.vendorGSTIN = normalizeGSTIN(c.text(F::gstin));
    b.vendorName = c.text(F::vendor);
    b.invoiceNo = c.text(F::invoice);
    b.invoiceDate = c.date(F::date);
    b.taxableValue = c.money(F::taxable);
    b.igst = c.money(F::igst);
    b.cgst = c.money(F::cgst);
    b.sgst = c.money(F::sgst);
    b.cess = c.money(F::cess);
    b.totalValue = c.money(F::total);
}

// What a row of a file puts over a stored bill: a text it left empty never
// blanks the stored one, and a row that held no amount at all (a file read
// in a layout whose amounts it does not carry) leaves every stored amount
// as it is. Returns whether the amounts were taken.
template <class T>
bool takeBill(T& s, const T& n, std::uint64_t read = kBillAmounts) {
    s.gstUnitId = n.gstUnitId;
    s.vendorGSTIN = n.vendorGSTIN;
    if (!n.vendorName.empty()) s.vendorName = n.vendorName;
    if (!n.invoiceNo.empty()) s.invoiceNo = n.invoiceNo;
    if (!n.invoiceDate.empty()) s.invoiceDate = n.invoiceDate;
    s.sourceBatchId = n.sourceBatchId;
    if ((read & kBillAmounts) == 0) return false;
    s.taxableValue = n.taxableValue;
    s.igst = n.igst;
    s.cgst = n.cgst;
    s.sgst = n.sgst;
    s.cess = n.cess;
    s.totalValue = n.totalValue;
    return true;
}

// The row walk of the three registers: `build(record, cells)` fills what
// the register adds.
// A register none of whose columns is an amount would store every bill at
// 0: it is refused, naming the columns it has.
Result<void> amountColumnsFound(const TableFacts& facts) {
    if (facts.columns & kBillAmounts) return {};
    std::string names;
    for (const std::string& n : facts.names) {
        if (trimSpace(n).empty()) continue;
        if (!names.empty()) names += ", ";
        names += "\"" + std::string(cutUTF8(trimSpace(n), 60)) + "\"";
        if (names.size() > 600) break;
    }
    return fail("No amount column was recognised among the columns " + names +
                ". Name them Taxable Value, IGST, CGST, SGST and Invoice Value (or by ledger and rate, as "
                "\"Purchase @18%\" and \"Input CGST @9%\"), and import again");
}

template <class T, std::string T::*Month, class Build, class Merge>
Result<ImportApply> prepareRegister(json::List<T> AuditStore::*list, const char* counter, const GSTRegister& reg,
                                    const Rows& rows, std::int64_t unit, std::string_view month, Build build,
                                    Merge merge) {
    if (unit == 0 || month.empty()) return fail(reg.selectionMissing);
    TableFacts facts;
    auto plan = planTable<T>(rows, reg.kind, reg.headerMissing, [&](const Cells& c) -> RowEntry<T> {
        T b;
        readBill(b, c);
        const bool missing = reg.needsBoth ? b.invoiceNo.empty() || b.vendorGSTIN.empty()
                                           : b.invoiceNo.empty() && b.vendorGSTIN.empty();
        if (missing) return std::nullopt;
        b.gstUnitId = unit;
        b.*Month = std::string(month);
        build(b, c);
        return b;
    }, &facts);
    if (!plan) return std::unexpected(plan.error());
    if (auto found = amountColumnsFound(facts); !found) return std::unexpected(found.error());
    return ImportApply([plan = std::move(*plan), read = std::move(facts.read), list, counter, unit,
                        month = std::string(month), merge](AuditManager& audit, std::int64_t batch) mutable {
        json::List<T>& records = audit.data.*list;
        BillIndex<T, Month> index(records, plan.size());
        SupplierIndex suppliers(audit);
        const std::string now = nowISO();
        auto put = [&](T& stored, const T& incoming, std::size_t at) { merge(stored, incoming, read[at]); };
        return applyPlan(audit, records, plan, counter, batch, index, put, [&](const T& b) {
            suppliers.upsert(unit, b.vendorGSTIN, b.vendorName, month, now);
        });
    });
}

// A total of exactly 0 is the sum of the parts.
template <class T>
double billTotal(const T& b, double roundOff) {
    if (b.totalValue != 0) return b.totalValue;
    return b.taxableValue + b.igst + b.cgst + b.sgst + b.cess + roundOff;
}

// ---- TDS and bank ----

std::string folded(std::string_view s) { return caseFoldKey(s); }

auto deductionIndex(const json::List<TDSDeduction>& list, std::size_t incoming) {
    auto key = [](const TDSDeduction& d) {
        return keyOf({unitText(d.gstUnitId), d.month, folded(d.pan), folded(d.section), normalizeInvoice(d.billNo)});
    };
    auto close = [](const TDSDeduction& a, const TDSDeduction& b) { return within(a.tdsAmount, b.tdsAmount, 0.5); };
    return TolerantIndex<TDSDeduction, decltype(key), decltype(close)>(list, incoming, key, close);
}

void takeDeduction(TDSDeduction& s, const TDSDeduction& n) {
    s.gstUnitId = n.gstUnitId;
    s.month = n.month;
    s.deducteeName = n.deducteeName;
    s.pan = n.pan;
    s.section = n.section;
    s.billNo = n.billNo;
    s.billDate = n.billDate;
    s.baseAmount = n.baseAmount;
    s.rate = n.rate;
    s.tdsAmount = n.tdsAmount;
    s.voucherNo = n.voucherNo;
    s.sourceBatchId = n.sourceBatchId;
}

TDSDeduction readDeduction(const Cells& c, std::int64_t unit) {
    TDSDeduction d;
    d.gstUnitId = unit;
    d.deducteeName = c.text(F::deductee);
    d.pan = toUpperUnicode(c.text(F::pan));
    d.billNo = c.text(F::invoice);
    d.billDate = c.date(F::date);
    d.voucherNo = c.text(F::voucher);
    return d;
}

// Receivables of a unit with the same TAN, date and related bill (or, for
// a row without a related bill, any), within 0.5 of the TDS amount.
class ReceivableIndex {
public:
    ReceivableIndex(const json::List<TDSReceivable>& list, std::size_t incoming) : list_(list) {
        withBill_.reserve(list.size() + incoming);
        anyBill_.reserve(list.size() + incoming);
        for (std::size_t i = 0; i < list.size(); ++i) add(list[i], i);
    }
    std::optional<std::size_t> find(const TDSReceivable& r) const {
        for (std::size_t pos : r.relatedBillNo.empty() ? anyBill_.find(loose(r)) : withBill_.find(full(r)))
            if (within(list_[pos].tdsAmount, r.tdsAmount, 0.5)) return pos;
        return std::nullopt;
    }
    void add(const TDSReceivable& r, std::size_t pos) {
        withBill_.add(full(r), pos);
        anyBill_.add(loose(r), pos);
    }
    template <class Merge>
    void update(TDSReceivable& stored, std::size_t, Merge merge) {
        merge(stored);
    }

private:
    static std::string loose(const TDSReceivable& r) {
        return keyOf({unitText(r.gstUnitId), folded(r.tan), r.transactionDate});
    }
    static std::string full(const TDSReceivable& r) {
        return keyOf({unitText(r.gstUnitId), folded(r.tan), r.transactionDate, normalizeInvoice(r.relatedBillNo)});
    }
    const json::List<TDSReceivable>& list_;
    Buckets withBill_, anyBill_;
};

// A bank line's key: its account, its date and, case folded, its
// reference or its description.
void appendBankKey(std::string& out, std::string& folded, const BankTransaction& t, std::string_view text) {
    char account[24];
    const auto end = std::to_chars(account, account + sizeof account, t.bankAccountId).ptr;
    appendKeyPart(out, std::string_view(account, static_cast<std::size_t>(end - account)));
    appendKeyPart(out, t.txnDate);
    folded.clear();
    appendCaseFoldKey(folded, trimSpace(text));
    appendKeyPart(out, folded);
}
std::string bankKey(const BankTransaction& t, std::string_view text) {
    std::string key, folded;
    appendBankKey(key, folded, t, text);
    return key;
}

// Every line's two keys, by its reference and by its description. A
// statement's lines are keyed when the file is read, before the store is
// locked, and the stored lines as the index is built: over the cores, each
// part's keys in one text of its own, as tens of thousands of small texts
// made at once would take turns at the allocator.
class BankKeys {
public:
    template <class Lines>
    explicit BankKeys(const Lines& lines) : lines_(lines.size()), texts_(parallel::partsFor(lines.size())) {
        parallel::forRanges(lines.size(), [&](std::size_t part, std::size_t from, std::size_t to) {
            std::string& text = texts_[part];
            text.reserve((to - from) * 96);
            std::string folded;
            for (std::size_t i = from; i < to; ++i) {
                const BankTransaction* t = nullptr;
                if constexpr (std::is_same_v<typename Lines::value_type, std::optional<BankTransaction>>) {
                    if (lines[i]) t = &*lines[i];
                } else {
                    t = &lines[i];
                }
                if (!t) continue;
                Line& line = lines_[i];
                line.part = part;
                line.at = text.size();
                appendBankKey(text, folded, *t, t->reference);
                line.referenceSize = text.size() - line.at;
                appendBankKey(text, folded, *t, t->description);
                line.descriptionSize = text.size() - line.at - line.referenceSize;
                line.referenceHash = Buckets::hashOf(std::string_view(text).substr(line.at, line.referenceSize));
                line.descriptionHash =
                    Buckets::hashOf(std::string_view(text).substr(line.at + line.referenceSize, line.descriptionSize));
            }
        });
    }
    struct Key {
        std::string_view text;
        std::size_t hash = 0;
    };
    Key reference(std::size_t i) const {
        const Line& l = lines_[i];
        return {std::string_view(texts_[l.part]).substr(l.at, l.referenceSize), l.referenceHash};
    }
    Key description(std::size_t i) const {
        const Line& l = lines_[i];
        return {std::string_view(texts_[l.part]).substr(l.at + l.referenceSize, l.descriptionSize), l.descriptionHash};
    }

private:
    struct Line {
        std::size_t part = 0, at = 0, referenceSize = 0, descriptionSize = 0;  // no line: no key
        std::size_t referenceHash = 0, descriptionHash = 0;
    };
    std::vector<Line> lines_;
    std::vector<std::string> texts_;
};

// Lines of an account and date whose amounts agree within a paisa, with the
// same reference, or, for a line without one, the same description. An
// update takes the file's reference and description, so a line may move to
// other buckets.
class BankIndex {
public:
    BankIndex(const json::List<BankTransaction>& list, const Plan<BankTransaction>& plan, const BankKeys& planKeys)
        : list_(list), plan_(plan), planKeys_(planKeys) {
        references_.reserve(list.size() + plan.size());
        descriptions_.reserve(list.size() + plan.size());
        const BankKeys stored(list.items);
        for (std::size_t i = 0; i < list.size(); ++i) {
            const BankKeys::Key reference = stored.reference(i), description = stored.description(i);
            references_.add(reference.text, reference.hash, i);
            descriptions_.add(description.text, description.hash, i);
        }
    }
    std::optional<std::size_t> find(const BankTransaction& t) {
        // A line not found is added next, under the keys found here.
        keyed_ = &t;
        keys_ = keysFor(t);
        const bool byReference = !trimSpace(t.reference).empty();
        const BankKeys::Key& key = byReference ? keys_.reference : keys_.description;
        for (std::size_t pos : (byReference ? references_ : descriptions_).find(key.text, key.hash)) {
            const BankTransaction& s = list_[pos];
            if (within(s.debit, t.debit, 0.01) && within(s.credit, t.credit, 0.01) && within(s.balance, t.balance, 0.01))
                return pos;
        }
        return std::nullopt;
    }
    void add(const BankTransaction& t, std::size_t pos) {
        const Keys keys = std::exchange(keyed_, nullptr) == &t ? keys_ : keysFor(t);
        references_.add(keys.reference.text, keys.reference.hash, pos);
        descriptions_.add(keys.description.text, keys.description.hash, pos);
    }
    template <class Merge>
    void update(BankTransaction& stored, std::size_t pos, Merge merge) {
        const std::string reference = bankKey(stored, stored.reference), description = bankKey(stored, stored.description);
        merge(stored);
        references_.move(reference, bankKey(stored, stored.reference), pos);
        descriptions_.move(description, bankKey(stored, stored.description), pos);
    }

private:
    struct Keys {
        BankKeys::Key reference, description;
    };
    // The keys made for `t` when it is the plan's next line, else made now.
    Keys keysFor(const BankTransaction& t) {
        while (next_ < plan_.size() && !plan_[next_]) ++next_;
        if (next_ < plan_.size() && &*plan_[next_] == &t) {
            const std::size_t i = next_++;
            return {planKeys_.reference(i), planKeys_.description(i)};
        }
        ownReference_ = bankKey(t, t.reference);
        ownDescription_ = bankKey(t, t.description);
        return {{ownReference_, Buckets::hashOf(ownReference_)}, {ownDescription_, Buckets::hashOf(ownDescription_)}};
    }
    const json::List<BankTransaction>& list_;
    const Plan<BankTransaction>& plan_;
    const BankKeys& planKeys_;
    std::size_t next_ = 0;
    Buckets references_, descriptions_;
    // The line last looked up, and the keys it was looked up by.
    const BankTransaction* keyed_ = nullptr;
    Keys keys_;
    std::string ownReference_, ownDescription_;
};

template <class T>
void nothingAfter(const T&) {}

// The plan applied later, under the write lock, to the store as it is then:
// duplicates are looked up in it, not in what it held when the file was read.
template <class T, class MakeIndex, class Merge>
ImportApply applyLater(Plan<T> plan, json::List<T> AuditStore::*list, const char* counter, MakeIndex makeIndex,
                       Merge merge) {
    return [plan = std::move(plan), list, counter, makeIndex = std::move(makeIndex), merge](
               AuditManager& audit, std::int64_t batch) mutable {
        json::List<T>& records = audit.data.*list;
        auto index = [&] {
            // An index may take what was made of the plan before the lock.
            if constexpr (std::is_invocable_v<MakeIndex&, const json::List<T>&, const Plan<T>&>)
                return makeIndex(records, std::as_const(plan));
            else
                return makeIndex(records, plan.size());
        }();
        return applyPlan(audit, records, plan, counter, batch, index, merge, nothingAfter<T>);
    };
}

}  // namespace

// ---- the GST registers ----

Result<ImportApply> prepareManualPurchases(const Rows& rows, std::int64_t unit, std::string_view month) {
    static const GSTRegister reg{
        "manual-purchases", "Select GST company and bill month",
        "Manual bill Excel headers not recognized. Use Supplier GSTIN, Invoice No, Invoice Date and amount columns",
        true};
    const std::string now = nowISO();
    using B = ManualPurchaseBill;
    return prepareRegister<B, &B::billMonth>(
        &AuditStore::manualBills, "manualBill", reg, rows, unit, month,
        [&](B& b, const Cells& c) {
            b.roundOff = c.money(F::roundoff);
            b.totalValue = billTotal(b, b.roundOff);
            b.receivedDate = c.date(F::receiveddate);
            b.receivedBy = c.text(F::receivedby);
            b.createdAt = b.updatedAt = now;
        },
        [](B& s, const B& n, std::uint64_t read) {
            if (takeBill(s, n, read)) s.roundOff = n.roundOff;
            s.billMonth = n.billMonth;
            if (!n.receivedDate.empty()) s.receivedDate = n.receivedDate;
            if (!n.receivedBy.empty()) s.receivedBy = n.receivedBy;
            s.updatedAt = n.updatedAt;
        });
}

Result<ImportApply> preparePurchases(const Rows& rows, std::int64_t unit, std::string_view month) {
    static const GSTRegister reg{"purchases", "Select GST company and book month",
                                 "Purchase Excel headers not recognized. Download and use the template", false};
    using B = PurchaseBill;
    return prepareRegister<B, &B::bookMonth>(
        &AuditStore::purchaseBills, "purchaseBill", reg, rows, unit, month,
        [](B& b, const Cells& c) {
            b.roundOff = c.money(F::roundoff);
            b.totalValue = billTotal(b, b.roundOff);
            b.voucherNo = c.text(F::voucher);
        },
        [](B& s, const B& n, std::uint64_t read) {
            if (takeBill(s, n, read)) s.roundOff = n.roundOff;
            s.bookMonth = n.bookMonth;
            if (!n.voucherNo.empty()) s.voucherNo = n.voucherNo;
        });
}

namespace {

enum class Part2B { invoices, amendments, notes, amendedNotes };

struct Sheet2B {
    Part2B part;
    std::string name;  // "" for a file of one table
    const Rows* rows;
};

// The parts of the portal's workbook by their sheets' names.
std::optional<Part2B> partOfSheet(std::string_view name) {
    const std::string key = normHeader(name);
    if (key == "b2b") return Part2B::invoices;
    if (key == "b2ba") return Part2B::amendments;
    if (key == "b2bcdnr" || key == "cdnr") return Part2B::notes;
    if (key == "b2bcdnra" || key == "cdnra") return Part2B::amendedNotes;
    return std::nullopt;
}

std::string key2B(std::string_view gstin, std::string_view invoice) {
    return keyOf({normalizeGSTIN(gstin), normalizeInvoice(invoice)});
}

// "Row 5: ..." of a sheet as "Row 5 of sheet B2B-CDNR: ...".
Error onSheet(Error e, std::string_view sheet) {
    if (sheet.empty() || !e.message.starts_with("Row ")) return e;
    const auto colon = e.message.find(':');
    if (colon == std::string::npos) return e;
    e.message.insert(colon, " of sheet " + std::string(cutUTF8(sheet, 100)));
    return e;
}

Result<ImportApply> prepare2B(const std::vector<Sheet2B>& sheets, std::int64_t unit, std::string_view month) {
    using E = GSTR2BEntry;
    if (unit == 0 || month.empty()) return fail("Select GST company and GSTR-2B month");
    Plan<E> plan;
    std::vector<std::uint64_t> read;
    std::vector<Part2B> part;  // a note or an amendment is kept apart from invoices of its number
    std::unordered_map<std::string, std::size_t> originals;  // amended invoices, to go
    for (const Sheet2B& sheet : sheets) {
        TableFacts facts;
        const bool notes = sheet.part == Part2B::notes || sheet.part == Part2B::amendedNotes;
        const bool amended = sheet.part == Part2B::amendments || sheet.part == Part2B::amendedNotes;
        const std::string missing = sheet.name.empty() ? "GSTR-2B Excel headers not recognized"
                                                       : "GSTR-2B sheet " + std::string(cutUTF8(sheet.name, 100)) +
                                                             ": headers not recognized";
        auto got = planTable<E>(*sheet.rows, "gstr2b", missing.c_str(), [&](const Cells& c) -> RowEntry<E> {
            E e;
            readBill(e, c);
            if (e.invoiceNo.empty() && e.vendorGSTIN.empty()) return std::nullopt;
            e.gstUnitId = unit;
            e.returnMonth = std::string(month);
            // A portal line has no round-off.
            e.totalValue = billTotal(e, 0);
            // A credit note takes its amounts off the supplier's.
            if (notes && sideWord(c.text(F::side)) == AmountSide::credit)
                for (double* v : {&e.taxableValue, &e.igst, &e.cgst, &e.sgst, &e.cess, &e.totalValue}) *v = -std::fabs(*v);
            // The invoice an amendment replaces, carried in the match's
            // field until the plan is put together (the matching sets it).
            if (amended) e.matchStatus = c.text(F::originalinvoice);
            return e;
        }, &facts);
        if (!got) {
            // A sheet of the workbook without its table (an empty part).
            if (!sheet.name.empty() && sheets.size() > 1 && !detectHeader(*sheet.rows, "gstr2b").found()) continue;
            return std::unexpected(onSheet(got.error(), sheet.name));
        }
        if (auto found = amountColumnsFound(facts); !found && !got->empty())
            return std::unexpected(onSheet(found.error(), sheet.name));
        for (std::size_t k = 0; k < got->size(); ++k) {
            E& e = *(*got)[k];
            if (amended) {
                if (!trimSpace(e.matchStatus).empty()) originals.try_emplace(key2B(e.vendorGSTIN, e.matchStatus), 0);
                e.matchStatus.clear();
            }
            plan.push_back(std::move(e));
            read.push_back(facts.read[k]);
            part.push_back(sheet.part);
        }
    }
    // The rows of one invoice (one a tax rate) are one line; an invoice the
    // file amends goes, the amendment standing in its place.
    std::unordered_map<std::string, std::size_t> first;
    Plan<E> lines;
    std::vector<std::uint64_t> linesRead;
    std::vector<std::string> lineKeys;
    std::vector<char> lineIsInvoice;
    for (std::size_t k = 0; k < plan.size(); ++k) {
        E& e = *plan[k];
        const std::string key = key2B(e.vendorGSTIN, e.invoiceNo);
        const char kind = part[k] == Part2B::invoices ? 'i' : part[k] == Part2B::amendments ? 'a' : 'n';
        if (kind == 'a') originals.try_emplace(key, 0);
        if (!placeholderInvoice(e.invoiceNo)) {
            if (auto it = first.find(kind + key); it != first.end()) {
                E& into = *lines[it->second];
                const bool sameValue = within(into.totalValue, e.totalValue, 0.005);
                into.taxableValue += e.taxableValue;
                into.igst += e.igst;
                into.cgst += e.cgst;
                into.sgst += e.sgst;
                into.cess += e.cess;
                // The invoice's value stands on each of its rows.
                if (!sameValue) into.totalValue += e.totalValue;
                linesRead[it->second] |= read[k];
                continue;
            }
            first.emplace(kind + key, lines.size());
        }
        lines.push_back(std::move(e));
        linesRead.push_back(read[k]);
        lineKeys.push_back(key);
        lineIsInvoice.push_back(kind == 'i');
    }
    Plan<E> finalLines;
    std::vector<std::uint64_t> finalRead;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (lineIsInvoice[k] && originals.contains(lineKeys[k])) continue;
        finalLines.push_back(std::move(lines[k]));
        finalRead.push_back(linesRead[k]);
    }
    std::unordered_set<std::string> replaced;
    for (const auto& [key, _] : originals) replaced.insert(key);
    return ImportApply([plan = std::move(finalLines), read = std::move(finalRead), replaced = std::move(replaced), unit,
                        month = std::string(month)](AuditManager& audit, std::int64_t batch) mutable {
        auto& records = audit.data.gstr2bEntries;
        if (!replaced.empty())
            std::erase_if(records.items, [&](const E& e) {
                return e.gstUnitId == unit && e.returnMonth < month && replaced.contains(key2B(e.vendorGSTIN, e.invoiceNo));
            });
        BillIndex<E, &E::returnMonth> index(records, plan.size());
        SupplierIndex suppliers(audit);
        const std::string now = nowISO();
        auto put = [&](E& s, const E& n, std::size_t at) {
            takeBill(s, n, read[at]);
            s.returnMonth = n.returnMonth;
        };
        const std::int64_t count = applyPlan(audit, records, plan, "gstr2b", batch, index, put, [&](const E& e) {
            suppliers.upsert(unit, e.vendorGSTIN, e.vendorName, month, now);
        });
        // The file is the whole month: lines the portal no longer shows go.
        std::erase_if(records.items,
                      [&](const E& e) { return e.gstUnitId == unit && e.returnMonth == month && e.sourceBatchId != batch; });
        return count;
    });
}

}  // namespace

Result<ImportApply> prepareGSTR2B(const Rows& rows, std::int64_t unit, std::string_view month) {
    return prepare2B({{Part2B::invoices, "", &rows}}, unit, month);
}

Result<ImportApply> prepareGSTR2BWorkbook(const Workbook& book, std::int64_t unit, std::string_view month) {
    std::vector<Sheet2B> sheets;
    // The portal's order: invoices, amendments, then notes.
    for (Part2B part : {Part2B::invoices, Part2B::amendments, Part2B::notes, Part2B::amendedNotes})
        for (const auto& [name, rows] : book)
            if (partOfSheet(name) == part) sheets.push_back({part, name, &rows});
    if (sheets.empty()) {
        auto sheet = chooseSheet(book, "gstr2b");
        if (!sheet) return fail("No usable worksheet found");
        return prepare2B({{Part2B::invoices, "", sheet->rows}}, unit, month);
    }
    return prepare2B(sheets, unit, month);
}

// ---- TDS deductions ----

namespace {

// A rate as a percentage. A fraction may be one ("0.02" for 2 %) or a
// small rate as written ("0.1" for 194Q's 0.1 %): the amounts decide, then a
// "%" written with it; without either it is a fraction.
// A totals line of a deduction table: "Total" alone in a cell, or a
// deductee cell that starts with it and no PAN ("TOTAL 194J").
bool totalLine(const Cells& c) {
    if (totalsRow(c.row)) return true;
    return toUpperUnicode(c.text(F::deductee)).starts_with("TOTAL") && c.text(F::pan).empty();
}

double rateAsPercent(double rate, std::string_view written, double base, double tds) {
    if (!(rate > 0 && rate < 1)) return rate;
    if (base > 0 && tds > 0) {
        const double implied = tds / base * 100;
        return std::fabs(implied - rate) <= std::fabs(implied - rate * 100) ? rate : rate * 100;
    }
    if (written.find('%') != std::string_view::npos) return rate;
    return rate * 100;
}

}  // namespace

Result<ImportApply> prepareTDSDeductions(const Rows& rows, std::int64_t unit, std::string_view month) {
    if (unit == 0 || month.empty()) return fail("Select GST company and month");
    auto plan = planTable<TDSDeduction>(
        rows, "tds-deductions", "TDS deduction headers not recognized", [&](const Cells& c) -> RowEntry<TDSDeduction> {
            if (totalLine(c)) return std::nullopt;
            TDSDeduction d = readDeduction(c, unit);
            if (d.deducteeName.empty() && d.pan.empty()) return std::optional<TDSDeduction>();
            d.month = std::string(month);
            d.section = c.text(F::section);
            d.baseAmount = c.money(F::base);
            d.tdsAmount = c.money(F::tds);
            d.rate = rateAsPercent(c.rate(F::rate).value_or(0), c.text(F::rate), d.baseAmount, d.tdsAmount);
            if (d.tdsAmount == 0) d.tdsAmount = d.baseAmount * d.rate / 100;
            return d;
        });
    if (!plan) return std::unexpected(plan.error());
    return applyLater(std::move(*plan), &AuditStore::tdsDeductions, "tdsDeduction", deductionIndex, takeDeduction);
}

Result<ImportApply> prepareTDSWorkbook(const Workbook& book, std::int64_t unit, std::string_view month) {
    if (unit == 0) return fail("Select GST company");
    Plan<TDSDeduction> plan;
    // The workbook's map keeps its sheet names in byte order.
    for (const auto& [sheet, rows] : book) {
        std::string sheetMonth = inferMonthFromText(sheet);
        if (sheetMonth.empty()) sheetMonth = std::string(month);
        std::optional<HeaderMap> table;
        std::string section;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Row& row = rows[i];
            std::string joined;
            for (std::size_t k = 0; k < row.size(); ++k) {
                if (k) joined += ' ';
                joined += row[k];
            }
            const std::string text(trimSpace(joined));
            const std::string upper = toUpperUnicode(text);
            // A table's title: "DETAILS OF TDS U/S 194C FOR MAY 2025",
            // "TDS ON RENT U/S 194I".
            std::size_t filled = 0;
            for (const std::string& cell : row) filled += !trimSpace(cell).empty();
            const bool titled = upper.find("DETAILS OF TDS") != std::string::npos ||
                                (filled <= 2 && (upper.find("U/S") != std::string::npos || upper.starts_with("TDS ON")) &&
                                 !headerRow(rows, i, "tds-deductions"));
            if (titled) {
                section = tdsSectionOfTitle(text);
                if (std::string m = inferMonthFromText(text); !m.empty()) sheetMonth = m;
                table.reset();
                continue;
            }
            if (auto header = headerRow(rows, i, "tds-deductions")) {
                table = header;
                continue;
            }
            if (!table || blankRow(row)) continue;
            const std::string first = row.empty() ? "" : toUpperUnicode(trimSpace(row[0]));
            // The office's own signature line closes a table as a total does.
            if (first.find("TOTAL") != std::string::npos || upper.find("DUNMO WORKS") != std::string::npos) {
                table.reset();
                continue;
            }
            const Cells c{*table, row};
            // A total written under the deductee is no deduction.
            if (totalLine(c)) continue;
            TDSDeduction d = readDeduction(c, unit);
            if (d.deducteeName.empty() && d.pan.empty()) continue;
            double base = c.money(F::base), tds = c.money(F::tds), rate = c.rate(F::rate).value_or(0);
            if (!c.bad.empty()) return rowFailure(i, sheet, c.bad);
            rate = rateAsPercent(rate, c.text(F::rate), base, tds);
            if (rate == 0 && base != 0) rate = tds / base * 100;
            if (tds == 0 && base != 0 && rate != 0) tds = rate * base / 100;
            if (tds == 0) continue;
            d.month = sheetMonth;
            // Only a date the parser read gives its month: "5.4.2025" names none.
            if (d.month.empty() && parseISODate(d.billDate)) d.month = d.billDate.substr(0, 7);
            if (d.month.empty())
                return fail("Month could not be detected from TDS workbook; select month and import again");
            // A table without a title above it (one made from the deduction
            // template) says its section in its own column.
            d.section = section.empty() ? normalizeTDSSection(c.text(F::section)) : section;
            d.baseAmount = base;
            d.rate = rate;
            d.tdsAmount = tds;
            d.notes = "Imported from " + sheet;
            if (auto why = refusal(row, d)) return rowFailure(i, sheet, *why);
            plan.push_back(std::move(d));
        }
    }
    if (plan.empty()) return fail("No TDS deduction rows were recognized. Use the standard template or Manual Entry");
    return applyLater(std::move(plan), &AuditStore::tdsDeductions, "tdsDeduction", deductionIndex,
                      [](TDSDeduction& s, const TDSDeduction& n) {
                          takeDeduction(s, n);
                          s.notes = n.notes;
                      });
}

// ---- TDS deposits and receivables ----

Result<ImportApply> prepareTDSDeposits(const Rows& rows, std::int64_t unit, std::string_view month) {
    if (unit == 0 || month.empty()) return fail("Select GST company and month");
    auto plan = planTable<TDSDeposit>(
        rows, "tds-deposits", "TDS deposit headers not recognized",
        [&](const Cells& c) -> std::expected<RowEntry<TDSDeposit>, RowRefused> {
            TDSDeposit d;
            d.amount = c.money(F::tds);
            if (d.amount == 0) d.amount = c.money(F::base);
            if (!c.bad.empty()) return std::unexpected(RowRefused{c.bad});
            if (d.amount == 0) return std::nullopt;
            d.gstUnitId = unit;
            d.month = std::string(month);
            d.section = c.text(F::section);
            d.challanNo = c.text(F::challan);
            d.bsrCode = c.text(F::bsr);
            d.depositDate = c.date(F::depositdate);
            d.receiptNo = c.text(F::receipt);
            return d;
        });
    if (!plan) return std::unexpected(plan.error());
    auto index = [](const json::List<TDSDeposit>& list, std::size_t incoming) {
        auto key = [](const TDSDeposit& d) {
            return keyOf({unitText(d.gstUnitId), d.month, folded(d.section), folded(d.challanNo)});
        };
        auto close = [](const TDSDeposit& a, const TDSDeposit& b) { return within(a.amount, b.amount, 0.5); };
        return TolerantIndex<TDSDeposit, decltype(key), decltype(close)>(list, incoming, key, close);
    };
    return applyLater(
        std::move(*plan), &AuditStore::tdsDeposits, "tdsDeposit", index,
        [](TDSDeposit& s, const TDSDeposit& n) {
            s.gstUnitId = n.gstUnitId;
            s.month = n.month;
            s.section = n.section;
            s.challanNo = n.challanNo;
            s.bsrCode = n.bsrCode;
            s.depositDate = n.depositDate;
            s.amount = n.amount;
            s.receiptNo = n.receiptNo;
            s.sourceBatchId = n.sourceBatchId;
        });
}

Result<ImportApply> prepareTDSReceivables(const Rows& rows, std::int64_t unit) {
    if (unit == 0) return fail("Select GST company");
    auto plan = planTable<TDSReceivable>(
        rows, "tds-receivables", "26AS/TDS headers not recognized",
        [&](const Cells& c) -> std::expected<RowEntry<TDSReceivable>, RowRefused> {
            TDSReceivable r;
            r.tdsAmount = c.money(F::tds);
            // A TDS that cannot be read is no TDS of 0.
            if (!c.bad.empty()) return std::unexpected(RowRefused{c.bad});
            if (r.tdsAmount == 0) return std::nullopt;
            r.gstUnitId = unit;
            r.financialYear = c.text(F::fy);
            r.quarter = c.text(F::quarter);
            r.deductorName = c.text(F::deductor);
            r.tan = toUpperUnicode(c.text(F::tan));
            r.pan = toUpperUnicode(c.text(F::pan));
            r.section = c.text(F::section);
            r.transactionDate = c.date(F::txndate);
            r.baseAmount = c.money(F::base);
            r.relatedBillNo = c.text(F::relatedbill);
            r.mappingStatus = r.relatedBillNo.empty() ? "Bill Mapping Pending" : "Mapped";
            r.source = "26AS / TDS Data";
            return r;
        });
    if (!plan) return std::unexpected(plan.error());
    return applyLater(
        std::move(*plan), &AuditStore::tdsReceivables, "tdsReceivable",
        [](const json::List<TDSReceivable>& list, std::size_t incoming) { return ReceivableIndex(list, incoming); },
        [](TDSReceivable& s, const TDSReceivable& n) {
            s.gstUnitId = n.gstUnitId;
            s.financialYear = n.financialYear;
            s.quarter = n.quarter;
            s.deductorName = n.deductorName;
            s.tan = n.tan;
            s.pan = n.pan;
            s.section = n.section;
            s.transactionDate = n.transactionDate;
            s.baseAmount = n.baseAmount;
            s.tdsAmount = n.tdsAmount;
            // A file without the bill leaves the mapping made by hand.
            if (!n.relatedBillNo.empty()) {
                s.relatedBillNo = n.relatedBillNo;
                s.mappingStatus = n.mappingStatus;
            }
            s.source = n.source;
            s.sourceBatchId = n.sourceBatchId;
        });
}

// ---- bank statements ----

namespace {

struct BankAmounts {
    std::optional<double> debit, credit;
    bool columns = false;  // the header found where amounts go
};

// A line's withdrawal and deposit: from their own columns, or from one
// amount column with its side in a Dr / Cr column, beside the figure or in
// its sign (a withdrawal written negative).
// The label of a statement's summary line: "Opening Balance", "Closing
// Balance", "Balance B/F", "Carried Forward".
bool summaryLabel(std::string_view text) {
    std::string w = toLowerUnicode(cutUTF8(trimSpace(text), 40));
    std::erase_if(w, [](char ch) { return ch == ' ' || ch == ':' || ch == '.' || ch == '-' || ch == '*'; });
    for (std::string_view label : {"openingbalance", "closingbalance", "balanceb/f", "balancec/f", "balancebf",
                                   "balancecf", "broughtforward", "carriedforward", "balanceforward"})
        if (w.starts_with(label)) return true;
    return false;
}

std::expected<BankAmounts, std::string> bankAmounts(const Cells& c) {
    BankAmounts out;
    if (c.map.has(F::debit) || c.map.has(F::credit)) {
        out.columns = true;
        // Some banks print a withdrawal negative in its own column.
        if (auto d = c.amountOf(F::debit); d && !d->nil) out.debit = std::fabs(d->value);
        else if (d) out.debit = 0;
        if (auto k = c.amountOf(F::credit); k && !k->nil) out.credit = std::fabs(k->value);
        else if (k) out.credit = 0;
        return out;
    }
    if (!c.map.has(F::amount)) return out;
    out.columns = true;
    auto a = c.amountOf(F::amount);
    if (!a) return out;
    AmountSide side = c.map.has(F::side) ? sideWord(c.text(F::side)) : AmountSide::none;
    if (side == AmountSide::none) side = a->side;
    if (side == AmountSide::none && c.map.has(F::side) && !trimSpace(c.text(F::side)).empty())
        return std::unexpected("\"" + std::string(cutUTF8(c.text(F::side), 20)) + "\" under " + columnName(c, F::side) +
                               " is neither Dr nor Cr; correct it and import again");
    if (side == AmountSide::none) side = a->value < 0 ? AmountSide::debit : AmountSide::credit;
    (side == AmountSide::debit ? out.debit : out.credit) = std::fabs(a->value);
    return out;
}

}  // namespace

Result<ImportApply> prepareBank(const Rows& rows, std::int64_t account, std::string_view month) {
    if (account == 0) return fail("Select bank account and month");
    auto plan = planTable<BankTransaction>(
        rows, "bank", "Bank statement headers not recognized",
        [&](const Cells& c) -> std::expected<RowEntry<BankTransaction>, RowRefused> {
            if (totalsRow(c.row)) return std::nullopt;
            BankTransaction t;
            t.txnDate = c.date(F::txndate);
            t.description = c.text(F::description);
            if (t.txnDate.empty() && t.description.empty()) return std::nullopt;
            auto moved = bankAmounts(c);
            if (!moved) return std::unexpected(RowRefused{moved.error()});
            const auto readBalance = c.amountOf(F::balance);
            const bool dated = parseISODate(t.txnDate).has_value();
            // An undated line without amounts is the bank's summary or text
            // (the opening or closing balance, a narration carried over, a
            // note) and no transaction, and so is an undated balance line
            // whatever it holds. Only a dated balance line, its amounts
            // empty under columns the header found, carries its balance
            // alone.
            if (!dated && summaryLabel(t.description)) return std::nullopt;
            if (!c.bad.empty()) return std::unexpected(RowRefused{c.bad});
            const bool noAmounts = !moved->debit && !moved->credit;
            if (noAmounts && !dated) return std::nullopt;
            const bool balanceLine = noAmounts && readBalance && moved->columns;
            if (noAmounts && !balanceLine)
                return std::unexpected(RowRefused{
                    "no withdrawal or deposit amount on this line; fill it in or delete the line, and import again"});
            if (!dated)
                return std::unexpected(RowRefused{
                    "\"" + std::string(cutUTF8(c.text(F::txndate), 40)) + "\" under " + columnName(c, F::txndate) +
                    " is not a date; write it as 15/04/2025 or 15-Apr-2025, and import again"});
            t.bankAccountId = account;
            // Without a chosen month a line is of its own date's month.
            t.month = !month.empty() ? std::string(month) : dated ? t.txnDate.substr(0, 7) : std::string();
            t.valueDate = c.date(F::valuedate);
            t.reference = c.text(F::reference);
            t.debit = moved->debit.value_or(0);
            t.credit = moved->credit.value_or(0);
            // An overdrawn balance is printed "Dr".
            t.balance = readBalance ? (readBalance->side == AmountSide::debit ? -std::fabs(readBalance->value)
                                                                               : readBalance->value)
                                    : 0;
            t.partyName = c.text(F::party);
            t.ledgerName = c.text(F::ledger);
            t.voucherNo = c.text(F::voucher);
            t.verificationStatus = "Pending";
            // Built only as far as the check needs to see it is too long.
            std::size_t rawSize = 0;
            for (const std::string& cell : c.row) rawSize += cell.size() + 3;
            t.rawLine.reserve(std::min(rawSize, kImportCellMaxBytes + 1));
            for (std::size_t k = 0; k < c.row.size() && t.rawLine.size() <= kImportCellMaxBytes; ++k) {
                if (k) t.rawLine += " | ";
                t.rawLine += c.row[k];
            }
            return t;
        });
    if (!plan) return std::unexpected(plan.error());
    if (month.empty() && std::none_of(plan->begin(), plan->end(), [](const auto& t) { return t && !t->month.empty(); }))
        return fail("Select bank account and month");
    BankKeys keys(*plan);
    return applyLater(
        std::move(*plan), &AuditStore::bankTransactions, "bankTxn",
        [keys = std::move(keys)](const json::List<BankTransaction>& list, const Plan<BankTransaction>& planned) {
            return BankIndex(list, planned, keys);
        },
        [](BankTransaction& s, const BankTransaction& n) {
            // The verification work done on a stored line wins over the
            // file's party, ledger and voucher columns.
            s.bankAccountId = n.bankAccountId;
            s.month = n.month;
            s.txnDate = n.txnDate;
            s.valueDate = n.valueDate;
            s.description = n.description;
            s.reference = n.reference;
            s.debit = n.debit;
            s.credit = n.credit;
            s.balance = n.balance;
            s.sourceBatchId = n.sourceBatchId;
            s.rawLine = n.rawLine;
        });
}

}  // namespace qmk
