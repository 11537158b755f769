#include "enterprise/save.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>

#include "core/stored_values.h"
#include "core/access.h"
#include "core/clock.h"
#include "core/record_changes.h"
#include "core/record_lists.h"
#include "core/text.h"
#include "enterprise/access.h"
#include "enterprise/documents.h"
#include "enterprise/files.h"
#include "enterprise/letters.h"
#include "readers/readers.h"

namespace qmk {

namespace {

struct Refusal {
    int status;
    std::string message;
};

// The log entry a save ends with.
struct Change {
    std::string action, module;
    std::int64_t recordId = 0;
    std::string oldValue, newValue;
};

using Saved = std::expected<Change, Refusal>;

struct SaveContext {
    EnterpriseManager& m;
    EnterpriseStore& s;
    const User& user;
    const std::string now;
};

Refusal badRequest(std::string message) { return Refusal{400, std::move(message)}; }

// One record from the body: keys matched without regard to case, unknown
// keys refused, and no number a store file could not hold.
template <class T>
std::expected<T, Refusal> decodeRecord(const json::Value& body, const char* badNumber) {
    T record;
    if (auto d = json::decodeInto(body, record, json::Strict); !d)
        return std::unexpected(badRequest(http::detail::withoutBodyText(std::move(d.error().message))));
    if (!json::allFinite(body)) return std::unexpected(badRequest(badNumber));
    if (auto problem = storedValueProblem(body)) return std::unexpected(badRequest(std::move(*problem)));
    return record;
}

constexpr const char* kBadValue = "Values must be valid numbers";
constexpr const char* kBadAmount = "Amounts must be valid numbers";

// Takes the first stored record with the id out of its list.
template <class T>
std::optional<T> takeOut(json::List<T>& list, std::int64_t id) {
    if (id == 0) return std::nullopt;
    auto it = std::find_if(list.items.begin(), list.items.end(), [id](const T& r) { return r.id == id; });
    if (it == list.items.end()) return std::nullopt;
    T old = std::move(*it);
    list.items.erase(it);
    return old;
}

// A saved record goes to the end of its list, its stored copy out of it.
// A new record (id 0, or an id no stored record has) is numbered by the
// kind's counter; `keep` carries over from the stored copy, `fresh` sets
// what a new record starts with.
template <class T, class Keep, class Fresh>
Change put(SaveContext& c, json::List<T>& list, T record, const char* counter, const char* action,
           std::string module, Keep keep, Fresh fresh) {
    std::optional<T> old = takeOut(list, record.id);
    if (old) {
        keep(record, *old);
    } else {
        record.id = c.m.nextID(counter);
        fresh(record);
    }
    Change change{action, std::move(module), record.id, old ? auditValue(*old) : "", auditValue(record)};
    list.push_back(std::move(record));
    return change;
}

template <class T>
void nothing(T&, const T&) {}
template <class T>
void asSent(T&) {}

template <class T>
void highestIDFirst(json::List<T>& list) {
    std::stable_sort(list.items.begin(), list.items.end(), [](const T& a, const T& b) { return a.id > b.id; });
}

Saved saveCategory(SaveContext& c, const json::Value& body) {
    auto r = decodeRecord<EnterpriseDocumentCategory>(body, kBadValue);
    if (!r) return std::unexpected(r.error());
    if (trimSpace(r->name).empty()) return std::unexpected(badRequest("Category name is required"));
    r->updatedAt = c.now;
    if (r->code.empty()) r->code = categoryCode(r->name);
    return put(
        c, c.s.categories, std::move(*r), "category", "Save", "Document Category",
        [](auto& n, const auto& old) { n.createdAt = old.createdAt; }, [&](auto& n) { n.createdAt = c.now; });
}

Saved savePurchase(SaveContext& c, const json::Value& body) {
    auto r = decodeRecord<EnterprisePurchaseInvoice>(body, kBadAmount);
    if (!r) return std::unexpected(r.error());
    EnterprisePurchaseInvoice& p = *r;
    p.invoiceNumber = std::string(trimSpace(p.invoiceNumber));
    p.supplierGSTIN = toUpperUnicode(trimSpace(p.supplierGSTIN));
    if (p.gstUnitId == 0 || p.invoiceNumber.empty())
        return std::unexpected(badRequest("GST registration and invoice number are required"));
    p.totalTax = p.cgst + p.sgst + p.igst + p.cess;
    if (p.grandTotal == 0) p.grandTotal = p.taxableAmount - p.discount + p.totalTax;
    if (!std::isfinite(p.totalTax) || !std::isfinite(p.grandTotal)) return std::unexpected(badRequest(kBadAmount));

    auto& list = c.s.purchaseInvoices;
    std::optional<EnterprisePurchaseInvoice> old = takeOut(list, p.id);
    if (old) {
        p.createdAt = old->createdAt;
        p.createdBy = old->createdBy;
    } else {
        p.id = c.m.nextID("purchase");
        p.createdAt = c.now;
        p.createdBy = c.user.fullName;
    }
    // The stored file and its text change only through the upload.
    p.attachment = old ? old->attachment : "";
    p.originalName = old ? old->originalName : "";
    p.extractedText = old ? old->extractedText : "";
    p.updatedAt = c.now;
    if (p.reviewStatus.empty()) p.reviewStatus = "Verified";
    if (p.reconciliation.empty()) p.reconciliation = "Not Reconciled";

    const std::string number = normalizeInvoice(p.invoiceNumber);
    const std::string gstin = caseFoldKey(p.supplierGSTIN);
    // A number that names no invoice ("", "000") duplicates nothing.
    for (const EnterprisePurchaseInvoice& other : list) {
        if (number.empty()) break;
        if (other.id == p.id || other.gstUnitId != p.gstUnitId) continue;
        if (normalizeInvoice(other.invoiceNumber) != number || caseFoldKey(other.supplierGSTIN) != gstin) continue;
        p.duplicateOf = other.id;
        p.reviewStatus = "Possible Duplicate";
        break;
    }

    Change change{"Save", "Purchase Invoice", p.id, old ? auditValue(*old) : "", auditValue(p)};
    list.push_back(std::move(p));
    highestIDFirst(list);
    return change;
}

Saved saveLetter(SaveContext& c, const json::Value& body) {
    auto r = decodeRecord<EnterpriseLetter>(body, kBadValue);
    if (!r) return std::unexpected(r.error());
    EnterpriseLetter& l = *r;
    // Stored as sent otherwise: the registers count it without regard to case.
    if (l.direction.empty()) l.direction = "Outward";
    if (l.letterNumber.empty()) l.letterNumber = nextLetterNumberLocked(c.s, l.direction);
    std::optional<EnterpriseLetter> old = takeOut(c.s.letters, l.id);
    if (old) {
        l.createdAt = old->createdAt;
        l.createdBy = old->createdBy;
    } else {
        l.id = c.m.nextID("letter");
        l.createdAt = c.now;
        l.createdBy = c.user.fullName;
    }
    // The file and its text change only through the upload: a name sent
    // here would point the record at another file (or another store's).
    l.attachment = old ? old->attachment : "";
    l.originalName = old ? old->originalName : "";
    l.ocrText = old ? old->ocrText : "";
    l.updatedAt = c.now;
    if (l.status.empty()) l.status = "Open";
    Change change{"Save", l.direction + " Letter", l.id, old ? auditValue(*old) : "", auditValue(l)};
    c.s.letters.push_back(std::move(l));
    highestIDFirst(c.s.letters);
    return change;
}

Saved saveDocument(SaveContext& c, const json::Value& body) {
    auto r = decodeRecord<EnterpriseDocument>(body, kBadValue);
    if (!r) return std::unexpected(r.error());
    EnterpriseDocument& d = *r;
    if (d.id == 0 || trimSpace(d.title).empty())
        return std::unexpected(badRequest("Existing document ID and title are required"));
    EnterpriseDocument* stored = findByID(c.s.documents, d.id);
    if (!stored) return std::unexpected(Refusal{404, "Document not found"});
    // Documents are born by upload: their files and versions change only there.
    d.versions = stored->versions;
    d.createdBy = stored->createdBy;
    d.createdAt = stored->createdAt;
    d.attachment = stored->attachment;
    d.originalName = stored->originalName;
    d.fileType = stored->fileType;
    d.fileSize = stored->fileSize;
    d.extractedText = stored->extractedText;
    d.updatedAt = c.now;
    updateDocumentStatus(d);
    Change change{"Edit", "Document Master", d.id, auditValue(*stored), auditValue(d)};
    *stored = std::move(d);
    return change;
}

Saved savePrinter(SaveContext& c, const json::Value& body) {
    auto r = decodeRecord<EnterprisePrinter>(body, kBadValue);
    if (!r) return std::unexpected(r.error());
    std::optional<EnterprisePrinter> old = takeOut(c.s.printers, r->id);
    // At most one default printer.
    if (r->isDefault)
        for (EnterprisePrinter& other : c.s.printers) other.isDefault = false;
    if (old) {
        r->createdAt = old->createdAt;
    } else {
        r->id = c.m.nextID("printer");
        r->createdAt = c.now;
    }
    r->defaultCopies = std::max<std::int64_t>(r->defaultCopies, 1);
    r->updatedAt = c.now;
    Change change{"Change", "Printer Master", r->id, old ? auditValue(*old) : "", auditValue(*r)};
    c.s.printers.push_back(std::move(*r));
    return change;
}

Saved saveNumbering(SaveContext& c, const json::Value& body) {
    auto r = decodeRecord<LetterNumbering>(body, kBadValue);
    if (!r) return std::unexpected(r.error());
    if (r->numberLength < 3) r->numberLength = 5;
    r->inwardStart = std::max<std::int64_t>(r->inwardStart, 1);
    r->outwardStart = std::max<std::int64_t>(r->outwardStart, 1);
    Change change{"Change", "Letter Numbering", 0, auditValue(c.s.numbering), auditValue(*r)};
    c.s.numbering = std::move(*r);
    return change;
}

Saved savePageSetup(SaveContext& c, const json::Value& body) {
    auto r = decodeRecord<EnterprisePageSetup>(body, kBadValue);
    if (!r) return std::unexpected(r.error());
    if (r->name.empty()) r->name = r->module + " Setup";
    if (r->pageSize.empty()) r->pageSize = "A4";
    if (r->orientation.empty()) r->orientation = "Portrait";
    r->updatedAt = c.now;
    return put(c, c.s.pageSetups, std::move(*r), "pagesetup", "Change", "Page Setup", nothing<EnterprisePageSetup>,
               asSent<EnterprisePageSetup>);
}

Saved savePermission(SaveContext& c, const json::Value& body) {
    auto r = decodeRecord<EnterpriseRolePermission>(body, kBadValue);
    if (!r) return std::unexpected(r.error());
    return put(c, c.s.permissions, std::move(*r), "permission", "Change", "Role Permission",
               nothing<EnterpriseRolePermission>, asSent<EnterpriseRolePermission>);
}

Saved savePrintTemplate(SaveContext& c, const json::Value& body) {
    auto r = decodeRecord<EnterprisePrintTemplate>(body, kBadValue);
    if (!r) return std::unexpected(r.error());
    r->copies = std::max<std::int64_t>(r->copies, 1);
    r->updatedAt = c.now;
    return put(c, c.s.printTemplates, std::move(*r), "printtemplate", "Change", "Print Template",
               nothing<EnterprisePrintTemplate>, asSent<EnterprisePrintTemplate>);
}

struct SaveKind {
    std::string_view name;
    bool adminOnly;
    Saved (*save)(SaveContext&, const json::Value&);
};

constexpr SaveKind kSaveKinds[] = {
    {"letter", false, saveLetter},           {"document", false, saveDocument},
    {"printer", true, savePrinter},          {"category", false, saveCategory},
    {"purchase", false, savePurchase},       {"numbering", true, saveNumbering},
    {"pagesetup", true, savePageSetup},      {"permission", true, savePermission},
    {"printtemplate", true, savePrintTemplate},
};

// Removes the first record of a kind with the id and gives its log text;
// nullopt when there is none.
template <class T>
std::optional<std::string> removeFirst(json::List<T>& list, std::int64_t id) {
    auto it = std::find_if(list.items.begin(), list.items.end(), [id](const T& r) { return r.id == id; });
    if (it == list.items.end()) return std::nullopt;
    std::string text = auditValue(*it);
    list.items.erase(it);
    return text;
}

struct DeleteKind {
    std::string_view name;
    bool adminOnly;
    std::optional<std::string> (*remove)(EnterpriseStore&, std::int64_t);
    // The record an edit of the kind names.
    StoredRecord (*stored)(const EnterpriseStore&, std::int64_t);
};

template <auto list>
constexpr DeleteKind deleteKind(std::string_view name, bool adminOnly) {
    return {name, adminOnly, [](EnterpriseStore& s, std::int64_t id) { return removeFirst(s.*list, id); },
            [](const EnterpriseStore& s, std::int64_t id) { return storedRecord(s.*list, id); }};
}

constexpr DeleteKind kDeleteKinds[] = {
    deleteKind<&EnterpriseStore::letters>("letter", false),
    deleteKind<&EnterpriseStore::documents>("document", false),
    deleteKind<&EnterpriseStore::purchaseInvoices>("purchase", false),
    deleteKind<&EnterpriseStore::printers>("printer", true),
    deleteKind<&EnterpriseStore::categories>("category", true),
    deleteKind<&EnterpriseStore::pageSetups>("pagesetup", true),
    deleteKind<&EnterpriseStore::printTemplates>("printtemplate", true),
};

const DeleteKind* findDeleteKind(std::string_view kind) {
    for (const DeleteKind& k : kDeleteKinds)
        if (k.name == kind) return &k;
    return nullptr;
}

// Lets the write lock go, then answers once the file holds the change.
void commit(EnterpriseManager& m, std::unique_lock<std::shared_mutex>& lock, http::Response& res) {
    if (auto saved = m.save(lock); !saved) return http::writeError(res, 500, saved.error().message);
    http::writeOK(res);
}

// The figures of the parts the caller reads; the others read 0, and the
// figures that are left out at 0 are left out.
std::map<std::string, std::int64_t> statsOfParts(std::map<std::string, std::int64_t> stats, unsigned parts) {
    auto hide = [&stats](std::initializer_list<const char*> kept, std::initializer_list<const char*> optional) {
        for (const char* k : kept) stats[k] = 0;
        for (const char* k : optional) stats.erase(k);
    };
    if (!(parts & kEnterpriseDocuments)) hide({"documents"}, {"manualReview", "expired", "expiring"});
    if (!(parts & kEnterpriseLetters)) hide({"letters"}, {});
    if (!(parts & kEnterprisePurchases)) hide({"purchaseInvoices"}, {"gstIssues"});
    return stats;
}

// What the audit log page draws of an event: the newest kAuditLogRows,
// without the old and new values (up to 8 KB an event), which only the
// export carries.
inline constexpr std::size_t kAuditLogRows = 1000;

struct AuditLogRow {
    std::int64_t id = 0;
    std::string user, action, module;
    std::int64_t recordId = 0;
    std::string computerInfo, createdAt;
};

template <class V>
void describe(V& v, json::RecordOf<AuditLogRow> auto& r) {
    v("id", r.id);
    v("user", r.user);
    v("action", r.action);
    v("module", r.module);
    v("recordId", r.recordId);
    v("computerInfo", r.computerInfo);
    v("createdAt", r.createdAt);
}

json::List<AuditLogRow> auditLogRows(const json::List<EnterpriseAuditEvent>& events) {
    json::List<AuditLogRow> rows;
    rows.isNull = events.isNull;
    const std::size_t n = std::min(events.size(), kAuditLogRows);
    rows.items.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const EnterpriseAuditEvent& e = events.items[i];
        rows.items.push_back({e.id, e.user, e.action, e.module, e.recordId, e.computerInfo, e.createdAt});
    }
    return rows;
}

}  // namespace

Result<DerivedTexts::Texts> encodeEnterpriseStateLocked(const EnterpriseStore& s, unsigned parts, json::PieceCache& pieces) {
    // Written member by member straight from the store, keys in sorted
    // order, into a buffer sized from the last reply.
    static std::atomic<std::size_t> lastSize{0};
    json::Encoder e(false);
    e.reserve(lastSize.load(std::memory_order_relaxed) * 9 / 8 + 4096);
    e.keepPieces(pieces);
    e.shareKept();
    // A part the caller does not read is left out as a list that never held
    // a record, so the pages read it as they read an empty store.
    auto member = [&e, parts](std::string_view key, const auto& value, unsigned part) {
        if (parts & part) return json::encodeMember(e, key, value);
        e.key(key);
        e.null();
    };
    e.beginObject();
    if (parts & kEnterpriseAuditLog) {
        json::encodeMember(e, "auditEvents", auditLogRows(s.auditEvents));
    } else {
        e.key("auditEvents");
        e.null();
    }
    member("categories", s.categories, kEnterpriseDocuments);
    // Statuses that a date decides, as of today: copied only when one moved.
    auto stale = [](const EnterpriseDocument& d) { return documentExpiryStatus(d) != d.expiryStatus; };
    if (!(parts & kEnterpriseDocuments)) {
        e.key("documents");
        e.null();
    } else if (std::ranges::any_of(s.documents, stale)) {
        auto today = s.documents;
        for (EnterpriseDocument& d : today)
            if (stale(d)) updateDocumentStatus(d);
        json::encodeMember(e, "documents", today);
    } else {
        json::encodeMember(e, "documents", s.documents);
    }
    member("letters", s.letters, kEnterpriseLetters);
    json::encodeMember(e, "numbering", s.numbering);
    member("pageSetups", s.pageSetups, kEnterprisePrinting);
    json::encodeMember(e, "permissions", s.permissions);
    member("printTemplates", s.printTemplates, kEnterprisePrinting);
    member("printers", s.printers, kEnterprisePrinting);
    member("purchaseInvoices", s.purchaseInvoices, kEnterprisePurchases);
    json::encodeMember(e, "stats", statsOfParts(enterpriseStatsLocked(s), parts));
    json::encodeMember(e, "version", s.version);
    e.endObject();
    if (e.failed()) return fail(*e.error());
    auto texts = DerivedTexts::Texts::of(e);
    texts.text.push_back('\n');
    lastSize.store(texts.text.size(), std::memory_order_relaxed);
    return texts;
}

void handleEnterpriseState(EnterpriseManager& m, http::Request& req, http::Response& res, const User& user) {
    if (req.method() != "GET") return http::writeError(res, 405, "Method not allowed");
    const unsigned parts = enterprisePartsFor(user);
    if (parts == 0) return http::writeError(res, 403, kPageRefusal);
    // The figures count calendar days: a reply stands until the local date
    // turns, or the next change. A text for each set of parts
    // asked for, published with every change.
    auto shared = m.derived.get(
        m.mu, parts,
        [&m](std::int64_t view) {
            return encodeEnterpriseStateLocked(m.data, static_cast<unsigned>(view), m.replyPieces);
        },
        [] { return localDayNumber(now()); });
    if (!shared) return http::writeError(res, 500, shared.error().message);
    answerDerived(req, res, m.derived, *shared, parts, {}, *shared);
}

void handleEnterpriseSave(EnterpriseManager& m, http::Request& req, http::Response& res, const User& user) {
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    if (!enterpriseEditor(user)) return http::writeError(res, 403, kWriteRefusal);
    const std::string_view kind = pathAfter(req, "/api/enterprise/save/");
    // Off the network before the lock; only the first value counts.
    const std::string text = req.readBody(kEnterpriseBodyLimit);

    std::unique_lock lock(m.mu);
    const SaveKind* found = nullptr;
    for (const SaveKind& k : kSaveKinds)
        if (k.name == kind) found = &k;
    if (!found) return http::writeError(res, 404, "Unknown module");
    if (found->adminOnly && !enterpriseAdmin(user)) return http::writeError(res, 403, kWriteRefusal);
    auto body = json::parse(text, true);
    if (!body) return http::writeError(res, 400, http::detail::withoutBodyText(std::move(body.error().message)));
    const ShownRecord shown = shownRecordOf(*body);
    const DeleteKind* listed = findDeleteKind(kind);
    auto edit = m.recordChanges.check(kind, shown, listed ? listed->stored(m.data, shown.id) : StoredRecord{}, user);
    if (!edit) return writeSaveConflict(res, edit.error());
    SaveContext c{m, m.data, user, nowISO()};
    Saved change = found->save(c, *body);
    if (!change) return http::writeError(res, change.error().status, change.error().message);
    edit->stored(res);
    enterpriseLogLocked(m, user, std::move(change->action), std::move(change->module), change->recordId,
                        std::move(change->oldValue), req, std::move(change->newValue));
    // An invoice or a letter goes back as stored: its list shows it from the
    // reply, and the letter dialog learns the number and id it was given
    // without reading the states again.
    std::optional<Result<std::string>> saved;
    auto stored = [&](auto& list) {
        if (const auto* r = findByID(list, change->recordId)) saved = http::encodeSaved(*r);
    };
    if (kind == "purchase") stored(m.data.purchaseInvoices);
    if (kind == "letter") stored(m.data.letters);
    if (!saved) return commit(m, lock, res);
    if (auto w = m.save(lock); !w) return http::writeError(res, 500, w.error().message);
    http::writeEncoded(res, 200, std::move(*saved));
}

void handleEnterpriseDelete(EnterpriseManager& m, http::Request& req, http::Response& res, const User& user) {
    if (req.method() != "DELETE") return http::writeError(res, 405, "Method not allowed");
    if (!enterpriseEditor(user)) return http::writeError(res, 403, kWriteRefusal);
    const auto parts = http::splitKindAndID(req.path(), "/api/enterprise/delete/");
    if (!parts) return http::writeError(res, 400, "Invalid path");
    const std::string kind(parts->first);
    const std::int64_t id = parseInt(parts->second).value_or(0);

    std::unique_lock lock(m.mu);
    const DeleteKind* found = findDeleteKind(kind);
    if (found && found->adminOnly && !enterpriseAdmin(user))
        return http::writeError(res, 403, kWriteRefusal);
    std::optional<std::string> removed = found ? found->remove(m.data, id) : std::nullopt;
    if (!removed) return http::writeError(res, 404, "Record not found");
    enterpriseLogLocked(m, user, "Delete", kind, id, std::move(*removed), req, "");
    m.recordChanges.deleted(kind, id, user);
    commit(m, lock, res);
}

}  // namespace qmk
