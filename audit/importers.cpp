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

// The cells of one row by field key.
struct Cells {
    const HeaderMap& map;
    const Row& row;
    std::string text(F f) const { return map.cell(row, f); }
    double money(F f) const { return parseMoney(text(f)); }
    std::string date(F f) const { return parseDate(text(f)); }
};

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
template <class T, class Read>
Result<Plan<T>> planTable(const Rows& rows, std::string_view kind, const char* headerMissing, Read read) {
    const Header header = detectHeader(rows, kind);
    if (!header.found()) return fail(headerMissing);
    const std::size_t first = static_cast<std::size_t>(header.lastRow) + 1;
    const std::size_t count = rows.size() > first ? rows.size() - first : 0;
    struct Part {
        Plan<T> plan;
        std::optional<Error> refused;
    };
    std::vector<Part> parts(parallel::partsFor(count));
    parallel::forRanges(count, [&](std::size_t p, std::size_t from, std::size_t to) {
        Part& part = parts[p];
        // The first part's plan takes the others' entries after it.
        part.plan.reserve(p == 0 ? count : to - from);
        for (std::size_t i = first + from; i < first + to; ++i) {
            const Row& row = rows[i];
            if (blankRow(row)) continue;
            auto read_ = read(Cells{header.map, row});
            RowEntry<T> entry;
            if constexpr (std::is_same_v<decltype(read_), std::expected<RowEntry<T>, RowRefused>>) {
                if (!read_) return (void)(part.refused = rowFailure(i, "", read_.error().why).error());
                entry = std::move(*read_);
            } else {
                entry = std::move(read_);
            }
            if (!entry) continue;
            if (*entry)
                if (auto why = refusal(row, **entry)) return (void)(part.refused = rowFailure(i, "", *why).error());
            part.plan.push_back(std::move(*entry));
        }
    });
    for (Part& part : parts)
        if (part.refused) return std::unexpected(std::move(*part.refused));
    Plan<T>& plan = parts[0].plan;
    for (std::size_t p = 1; p < parts.size(); ++p)
        std::move(parts[p].plan.begin(), parts[p].plan.end(), std::back_inserter(plan));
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
            index.update(list[*at], *at, [&](T& stored) { merge(stored, record); });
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

template <class T>
void takeBill(T& s, const T& n) {
    s.gstUnitId = n.gstUnitId;
    s.vendorGSTIN = n.vendorGSTIN;
    s.vendorName = n.vendorName;
    s.invoiceNo = n.invoiceNo;
    s.invoiceDate = n.invoiceDate;
    s.taxableValue = n.taxableValue;
    s.igst = n.igst;
    s.cgst = n.cgst;
    s.sgst = n.sgst;
    s.cess = n.cess;
    s.totalValue = n.totalValue;
    s.sourceBatchId = n.sourceBatchId;
}

// The row walk of the three registers: `build(record, cells)` fills what
// the register adds.
template <class T, std::string T::*Month, class Build, class Merge>
Result<ImportApply> prepareRegister(json::List<T> AuditStore::*list, const char* counter, const GSTRegister& reg,
                                    const Rows& rows, std::int64_t unit, std::string_view month, Build build,
                                    Merge merge) {
    if (unit == 0 || month.empty()) return fail(reg.selectionMissing);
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
    });
    if (!plan) return std::unexpected(plan.error());
    return ImportApply([plan = std::move(*plan), list, counter, unit, month = std::string(month), merge](
                           AuditManager& audit, std::int64_t batch) mutable {
        json::List<T>& records = audit.data.*list;
        BillIndex<T, Month> index(records, plan.size());
        SupplierIndex suppliers(audit);
        const std::string now = nowISO();
        return applyPlan(audit, records, plan, counter, batch, index, merge, [&](const T& b) {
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
        [](B& s, const B& n) {
            takeBill(s, n);
            s.billMonth = n.billMonth;
            s.roundOff = n.roundOff;
            s.receivedDate = n.receivedDate;
            s.receivedBy = n.receivedBy;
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
        [](B& s, const B& n) {
            takeBill(s, n);
            s.bookMonth = n.bookMonth;
            s.roundOff = n.roundOff;
            s.voucherNo = n.voucherNo;
        });
}

Result<ImportApply> prepareGSTR2B(const Rows& rows, std::int64_t unit, std::string_view month) {
    static const GSTRegister reg{"gstr2b", "Select GST company and GSTR-2B month", "GSTR-2B Excel headers not recognized",
                                 false};
    using E = GSTR2BEntry;
    return prepareRegister<E, &E::returnMonth>(
        &AuditStore::gstr2bEntries, "gstr2b", reg, rows, unit, month,
        [](E& e, const Cells&) {
            // A portal line has no round-off.
            e.totalValue = billTotal(e, 0);
        },
        [](E& s, const E& n) {
            takeBill(s, n);
            s.returnMonth = n.returnMonth;
        });
}

// ---- TDS deductions ----

Result<ImportApply> prepareTDSDeductions(const Rows& rows, std::int64_t unit, std::string_view month) {
    if (unit == 0 || month.empty()) return fail("Select GST company and month");
    auto plan = planTable<TDSDeduction>(
        rows, "tds-deductions", "TDS deduction headers not recognized", [&](const Cells& c) -> RowEntry<TDSDeduction> {
            TDSDeduction d = readDeduction(c, unit);
            if (d.deducteeName.empty() && d.pan.empty()) return std::optional<TDSDeduction>();
            d.month = std::string(month);
            d.section = c.text(F::section);
            d.baseAmount = c.money(F::base);
            d.rate = c.money(F::rate);
            d.tdsAmount = c.money(F::tds);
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
            if (upper.find("DETAILS OF TDS") != std::string::npos) {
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
            TDSDeduction d = readDeduction(c, unit);
            if (d.deducteeName.empty() && d.pan.empty()) continue;
            double base = c.money(F::base), tds = c.money(F::tds), rate = c.money(F::rate);
            // 0.02 is 2 %; 1 is 1 %, not the whole payment.
            if (rate > 0 && rate < 1) rate *= 100;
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
        rows, "tds-deposits", "TDS deposit headers not recognized", [&](const Cells& c) -> RowEntry<TDSDeposit> {
            TDSDeposit d;
            d.amount = c.money(F::tds);
            if (d.amount == 0) d.amount = c.money(F::base);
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
        rows, "tds-receivables", "26AS/TDS headers not recognized", [&](const Cells& c) -> RowEntry<TDSReceivable> {
            TDSReceivable r;
            r.tdsAmount = c.money(F::tds);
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

Result<ImportApply> prepareBank(const Rows& rows, std::int64_t account, std::string_view month) {
    if (account == 0 || month.empty()) return fail("Select bank account and month");
    auto plan = planTable<BankTransaction>(
        rows, "bank", "Bank statement headers not recognized",
        [&](const Cells& c) -> std::expected<RowEntry<BankTransaction>, RowRefused> {
            BankTransaction t;
            t.txnDate = c.date(F::txndate);
            t.description = c.text(F::description);
            if (t.txnDate.empty() && t.description.empty()) return std::nullopt;
            // A line's amount is its withdrawal or its deposit; a line that
            // reads as neither would be stored as 0 and never be seen. Only
            // an opening or closing balance line, with both cells empty
            // under columns the header found, carries its balance alone.
            const std::string debit = c.text(F::debit), credit = c.text(F::credit);
            const auto readDebit = readMoney(debit), readCredit = readMoney(credit);
            const auto readBalance = readMoney(c.text(F::balance));
            const bool balanceLine = debit.empty() && credit.empty() && readBalance &&
                                     (c.map.has(F::debit) || c.map.has(F::credit));
            if (!readDebit && !readCredit && !balanceLine)
                return std::unexpected(RowRefused{"no readable debit or credit amount"});
            t.bankAccountId = account;
            t.month = std::string(month);
            t.valueDate = c.date(F::valuedate);
            t.reference = c.text(F::reference);
            t.debit = readDebit.value_or(0);
            t.credit = readCredit.value_or(0);
            t.balance = readBalance.value_or(0);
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
