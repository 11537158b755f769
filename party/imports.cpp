// Parties in bulk: a CSV file from the party page, and a data pack (a ZIP
// with a manifest, party records and register files) for prepared packs.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/access.h"
#include "core/clock.h"
#include "core/text.h"
#include "party/handlers.h"
#include "readers/readers.h"
#include "readers/zip_read.h"

namespace qmk {


namespace {

constexpr std::size_t kManifestReadLimit = 10u << 20;

// ---- CSV

// A header cell's key: its ASCII letters and digits, lower-cased ("A/C No." is
// acno; a byte order mark vanishes the same way).
std::string headerKey(std::string_view cell) {
    std::string key;
    for (char c : cell) {
        if (c >= 'A' && c <= 'Z')
            key.push_back(static_cast<char>(c - 'A' + 'a'));
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            key.push_back(c);
    }
    return key;
}

struct Alias {
    std::string Party::*field;
    std::initializer_list<const char*> keys;  // in order of preference
};

const Alias kAliases[] = {
    {&Party::partyType, {"partytype", "type", "category"}},
    {&Party::name, {"partyname", "name", "fullname", "vendorname", "suppliername"}},
    {&Party::contactPerson, {"contactperson", "contact"}},
    {&Party::mobile, {"mobile", "mobileno", "phone", "mobilenumber", "phoneno", "phonenumber", "contactno", "contactnumber"}},
    {&Party::alternateMobile, {"alternatemobile", "altmobile", "alternatemobileno", "altmobileno"}},
    {&Party::email, {"email"}},
    {&Party::location, {"location", "place"}},
    {&Party::village, {"village"}},
    {&Party::postOffice, {"postoffice", "post"}},
    {&Party::policeStation, {"policestation", "ps"}},
    {&Party::district, {"district"}},
    {&Party::state, {"state"}},
    {&Party::pin, {"pin", "pincode"}},
    {&Party::accountHolderName,
     {"accountholdername", "accountname", "acname", "acholdername", "accountholder", "acholder",
      "beneficiaryname", "nameasperbank"}},
    {&Party::accountNumber,
     {"accountnumber", "accountno", "acno", "acnumber", "bankaccountnumber", "bankaccountno", "bankacno",
      "accountnum"}},
    {&Party::ifsc, {"ifsc", "ifsccode", "ifscno"}},
    {&Party::bankName, {"bankname", "bank"}},
    {&Party::branchName, {"branchname", "branch"}},
    {&Party::upiId, {"upiid", "upi"}},
    {&Party::pan, {"pan"}},
    {&Party::gstin, {"gstin"}},
    {&Party::sourceReference, {"sourcereference", "source"}},
    {&Party::notes, {"notes", "remarks"}},
};

// Each alias resolved once to the column it names (the later of two cells
// with one key), or -1.
struct ColumnMap {
    std::vector<std::vector<std::ptrdiff_t>> columns;  // per alias entry, per key
    std::size_t named = 0;                              // fields that have a column
    bool hasName = false;

    explicit ColumnMap(const Row& header) {
        std::unordered_map<std::string, std::ptrdiff_t> byKey;
        for (std::size_t i = 0; i < header.size(); ++i) byKey[headerKey(header[i])] = static_cast<std::ptrdiff_t>(i);
        for (const Alias& a : kAliases) {
            std::vector<std::ptrdiff_t> cols;
            for (const char* k : a.keys) {
                auto it = byKey.find(k);
                cols.push_back(it == byKey.end() ? -1 : it->second);
            }
            const bool found = std::any_of(cols.begin(), cols.end(), [](std::ptrdiff_t c) { return c >= 0; });
            named += found;
            if (a.field == &Party::name) hasName = found;
            columns.push_back(std::move(cols));
        }
    }

    // The row over the template: per field, the first alias whose column the
    // row reaches, trimmed.
    Party fill(const Row& row) const {
        Party p;
        p.status = "On Hold";
        p.importSource = "CSV Import";
        for (std::size_t a = 0; a < std::size(kAliases); ++a) {
            for (std::ptrdiff_t col : columns[a]) {
                if (col < 0 || static_cast<std::size_t>(col) >= row.size()) continue;
                // As a JSON body would carry it: bad bytes become U+FFFD.
                p.*kAliases[a].field = sanitizeUTF8(trimSpace(row[static_cast<std::size_t>(col)]));
                break;
            }
        }
        return p;
    }
};

// Spreadsheets put a title or a date line or two above the header: the
// header is the record among the first few that names the party's name and
// the most other fields (the first of equals); the first record when none
// names a name.
constexpr std::size_t kHeaderSearchRecords = 20;

std::size_t headerRecord(const Rows& rows) {
    std::size_t best = 0, bestNamed = 0;
    for (std::size_t r = 0; r < std::min(rows.size(), kHeaderSearchRecords); ++r) {
        const ColumnMap map(rows[r]);
        if (map.hasName && map.named > bestNamed) {
            best = r;
            bestNamed = map.named;
        }
    }
    return best;
}

// Devanagari digits are digits; digits of other scripts are not converted
// on a guess.
void convertDevanagariDigits(std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const DecodedRune d = decodeRune(s, i);
        if (d.valid && d.rune >= 0x966 && d.rune <= 0x96F)
            out.push_back(static_cast<char>('0' + (d.rune - 0x966)));
        else
            out.append(s, i, d.size);
        i += d.size;
    }
    s = std::move(out);
}

bool hasOtherScriptDigit(std::string_view s) {
    // The zero of each decimal digit run outside ASCII that a bank or phone
    // number could plausibly be written in.
    static constexpr char32_t kZeros[] = {0x660,  0x6F0,  0x7C0,  0x9E6,  0xA66,  0xAE6,  0xB66,  0xBE6, 0xC66,
                                          0xCE6,  0xD66,  0xDE6,  0xE50,  0xED0,  0xF20,  0x1040, 0x17E0, 0x1810,
                                          0xFF10, 0x1D7CE};
    for (std::size_t i = 0; i < s.size();) {
        const DecodedRune d = decodeRune(s, i);
        i += d.size;
        if (!d.valid) continue;
        for (char32_t zero : kZeros)
            if (d.rune >= zero && d.rune <= zero + 9) return true;
    }
    return false;
}

// "1.23457E+11": what a spreadsheet writes for a long number it rounded.
bool exponentForm(std::string_view s) {
    s = trimSpace(s);
    auto digits = [&s](std::size_t from) {
        std::size_t i = from;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        return i;
    };
    std::size_t i = digits(0);
    if (i == 0) return false;
    if (i < s.size() && (s[i] == '.' || s[i] == ',')) i = digits(i + 1);
    if (i >= s.size() || (s[i] != 'e' && s[i] != 'E')) return false;
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t exponent = i;
    return digits(exponent) == s.size() && s.size() > exponent;
}

// Why a row's numbers cannot be trusted, or "". Converts Devanagari digits
// in place.
std::string numberProblem(Party& p) {
    if (exponentForm(p.accountNumber))
        return "account number \"" + p.accountNumber +
               "\" is in exponent form (the spreadsheet rounded it): format the column as text and export again";
    struct Number {
        std::string* value;
        const char* what;
    };
    for (const Number& n : {Number{&p.accountNumber, "account number"}, Number{&p.mobile, "mobile"},
                            Number{&p.alternateMobile, "alternate mobile"}}) {
        convertDevanagariDigits(*n.value);
        if (hasOtherScriptDigit(*n.value))
            return std::string(n.what) + " \"" + *n.value + "\" has digits other than 0-9";
    }
    return "";
}

struct CSVImportReply {
    int errors = 0;
    int imported = 0;
    bool ok = true;
    // One line per refused row: "Row 5: ...", rows counted from 1 as the
    // file's records (the title rows and the header included).
    json::List<std::string> rowErrors;
    int skipped = 0;
    // One line per skipped row, with its reason, numbered as rowErrors.
    json::List<std::string> skippedRows;
};

template <class V>
void describe(V& v, json::RecordOf<CSVImportReply> auto& r) {
    v("errors", r.errors);
    v("imported", r.imported);
    v("ok", r.ok);
    v("rowErrors", r.rowErrors);
    v("skipped", r.skipped);
    v("skippedRows", r.skippedRows, json::OmitEmpty);
}

// Why a row with a name is still no party: a count or totals line a
// register program writes under its list ("Total Vendors: 20000",
// "Grand Total"); "" for a party.
std::string footerLine(const Party& p) {
    const std::string name = toLowerUnicode(trimSpace(p.name));
    for (std::string_view word : {"total", "grand total", "sub total", "subtotal", "count"})
        if (name.starts_with(word) &&
            (name.size() == word.size() || name[word.size()] == ' ' || name[word.size()] == ':'))
            return "a totals line (\"" + std::string(trimSpace(p.name)) + "\"), not a party";
    return "";
}

// ---- data pack

struct PackSource {
    std::string title, file;
    std::int64_t pageCount = 0;
    std::string reviewStatus, notes;
};

template <class V>
void describe(V& v, json::RecordOf<PackSource> auto& s) {
    v("title", s.title);
    v("file", s.file);
    v("pageCount", s.pageCount);
    v("reviewStatus", s.reviewStatus);
    v("notes", s.notes);
}

struct PartyPackManifest {
    std::string format, version;
    json::List<PackSource> sources;
    json::List<Party> parties;
};

template <class V>
void describe(V& v, json::RecordOf<PartyPackManifest> auto& m) {
    v("format", m.format);
    v("version", m.version);
    v("sources", m.sources);
    v("parties", m.parties);
}

struct PackImportReply {
    int duplicates = 0;
    int errors = 0;
    bool ok = true;
    int partiesImported = 0;
    int sourcesImported = 0;
    // Parties passed over, and parties refused, each with its place in the
    // manifest's list and the reason.
    int skipped = 0;
    json::List<std::string> skippedParties, partyErrors;
};

template <class V>
void describe(V& v, json::RecordOf<PackImportReply> auto& r) {
    v("duplicates", r.duplicates);
    v("errors", r.errors);
    v("ok", r.ok);
    v("partiesImported", r.partiesImported);
    v("sourcesImported", r.sourcesImported);
    v("skipped", r.skipped, json::OmitEmpty);
    v("skippedParties", r.skippedParties, json::OmitEmpty);
    v("partyErrors", r.partyErrors, json::OmitEmpty);
}

// The duplicate index of the stored parties, built with no lock held from
// keys copied under a read lock; it stands while the store's revision does.
struct EarlyIndex {
    std::uint64_t revision = 0;
    std::size_t parties = 0;
    PartyIndex index;
};

EarlyIndex indexBeforeLock(App& app) {
    std::vector<PartyIndex::Keys> keys;
    std::uint64_t revision = 0;
    {
        std::shared_lock read(app.mu);
        revision = app.revisionLocked();
        keys = PartyIndex::keysOf(app.data.parties);
    }
    return {revision, keys.size(), PartyIndex(keys)};
}

// Under the write lock: the early index while the store is as it was then,
// else one built now.
PartyIndex indexUnderLock(App& app, EarlyIndex& early) {
    if (app.revisionLocked() == early.revision && app.data.parties.size() == early.parties)
        return std::move(early.index);
    return PartyIndex(app.data.parties);
}

std::string registerKey(std::string_view title, std::int64_t pageCount) {
    return caseFoldKey(title) + '\x1f' + std::to_string(pageCount);
}

}  // namespace

void handlePartyCSVImport(App& app, http::Request& req, http::Response& res, const User& user) {
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    if (!canWrite(user, "parties")) return http::writeError(res, 403, kWriteRefusal);
    UploadOptions options;
    options.maxFileBytes = kCSVReadLimit;
    auto form = receiveMultipart(req, options);
    const std::string tooLarge = "CSV file is larger than " + std::to_string(kCSVReadLimit >> 20) + " MiB";
    if (!form) return http::writeError(res, 400, form.error().kind == UploadFailure::TooLarge ? tooLarge : "Invalid import file");
    const UploadedFile* file = form->file("file");
    if (!file) return http::writeError(res, 400, "Select a CSV file");
    // A cut file would lose its last rows without a word.
    if (file->truncated) return http::writeError(res, 400, tooLarge);
    auto rows = readCSVBytes(file->data, CSVOptions{.lazyQuotes = false});
    const std::size_t head = rows ? headerRecord(*rows) : 0;
    if (!rows || rows->size() < head + 2) return http::writeError(res, 400, "CSV file is empty or invalid");
    const ColumnMap columns((*rows)[head]);

    CSVImportReply reply;
    // By row, so the messages read in file order whichever step refused.
    std::vector<std::pair<std::size_t, std::string>> refused;
    auto refuse = [&refused](std::size_t r, const std::string& why) { refused.emplace_back(r, why); };
    auto skip = [&reply](std::size_t r, const std::string& why) {
        ++reply.skipped;
        reply.skippedRows.push_back("Row " + std::to_string(r + 1) + ": " + why);
    };
    // Read and checked before the lock: only the duplicate rules and the
    // saves need the store, so a large file does not hold up others' saves.
    struct Ready {
        std::size_t row;
        Party party;
    };
    std::vector<Ready> ready;
    ready.reserve(rows->size() - head - 1);
    for (std::size_t r = head + 1; r < rows->size(); ++r) {
        Party p = columns.fill((*rows)[r]);
        if (p.name.empty()) {
            skip(r, "no party name");
            continue;
        }
        if (std::string footer = footerLine(p); !footer.empty()) {
            skip(r, footer);
            continue;
        }
        if (std::string why = numberProblem(p); !why.empty()) {
            refuse(r, why);
            continue;
        }
        ready.push_back({r, std::move(p)});
    }
    EarlyIndex early = indexBeforeLock(app);
    std::unique_lock lock(app.mu);
    {
        App::LogBatch log(app);
        PartyIndex index = indexUnderLock(app, early);
        for (Ready& one : ready) {
            if (auto saved = savePartyRecordLocked(app, std::move(one.party), user, index))
                ++reply.imported;
            else
                refuse(one.row, saved.error().message);
        }
    }
    // The store is written with the lock let go: others' saves wait for the
    // rows, not for the file.
    if (auto w = app.save(lock); !w) return http::writeError(res, 500, w.error().message);
    std::stable_sort(refused.begin(), refused.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [r, why] : refused) {
        ++reply.errors;
        reply.rowErrors.push_back("Row " + std::to_string(r + 1) + ": " + why);
    }
    http::writeJSON(res, 200, reply);
}

void handlePartyPackImport(App& app, http::Request& req, http::Response& res, const User& user) {
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    if (!canWrite(user, "parties")) return http::writeError(res, 403, kWriteRefusal);
    const std::int64_t ns = unixNanos();
    // A cut archive fails to open.
    auto copy = receiveToTempFile(req, kPackCopyLimit, numberedTempFile(app.dataDir, "party_pack_", ns, ".zip"));
    if (!copy) {
        switch (copy.error().kind) {
            case UploadFailure::CreateFailed:
            case UploadFailure::WriteFailed: return http::writeError(res, 500, copy.error().message);
            case UploadFailure::NoFile: return http::writeError(res, 400, "Select Party Data Pack ZIP");
            default: return http::writeError(res, 400, "Invalid data pack");
        }
    }

    zipread::InflateBudget budget(copy->size, {.ceiling = kPackCopyLimit});
    auto archive = zipread::Archive::openFileRange(copy->path(), copy->offset(), copy->size, &budget);
    if (!archive) return http::writeError(res, 400, "Invalid ZIP file");
    std::unordered_map<std::string, std::int64_t> entries;  // cleaned name to entry; a later duplicate wins
    std::vector<std::pair<std::string, std::int64_t>> names;  // in archive order
    for (std::int64_t i = 0; i < archive->size(); ++i) {
        auto name = zipread::cleanEntryName(archive->name(i));
        if (!name) continue;  // could lead outside the pack, or a folder
        entries[*name] = i;
        names.emplace_back(std::move(*name), i);
    }
    // A pack zipped as its folder ("Pack/manifest.json", everything under
    // "Pack/") reads as the folder's contents.
    std::string top;
    if (!entries.contains("manifest.json") && !names.empty()) {
        const auto slash = names.front().first.find('/');
        if (slash != std::string::npos) {
            top = names.front().first.substr(0, slash + 1);
            // A Mac adds its __MACOSX folder beside the pack's.
            for (const auto& n : names)
                if (!n.first.starts_with(top) && !n.first.starts_with("__MACOSX/")) top.clear();
        }
        if (!top.empty() && entries.contains(top + "manifest.json")) {
            std::unordered_map<std::string, std::int64_t> inner;
            for (auto& [n, i] : entries) inner[n.substr(top.size())] = i;
            entries = std::move(inner);
            for (auto& n : names) n.first.erase(0, top.size());
        }
    }
    PartyPackManifest manifest;
    bool haveManifest = false;
    for (const auto& [name, index] : names) {
        if (name != "manifest.json") continue;
        auto entry = archive->read(index, kManifestReadLimit);
        if (!entry || entry->failed) continue;
        // Notepad saves UTF-8 with a byte-order mark.
        std::string_view text = entry->data;
        if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
        // A later manifest decodes over an earlier one; one that does not decode counts as absent.
        PartyPackManifest next = manifest;
        if (json::decode(text, next, json::Lenient)) {
            manifest = std::move(next);
            haveManifest = true;
        }
    }
    if (budget.passed()) return http::writeError(res, 400, budget.refusal());
    if (!haveManifest || manifest.format != "quillmark-party-pack")
        return http::writeError(res, 400, "Party Data Pack manifest is missing or unsupported");

    PackImportReply reply;
    const std::string folder = registersFolder(app);
    // Checked and copied before the lock, so a large pack holds up no one's
    // save; under the lock only the store's duplicates are looked up and the
    // records added. Messages go by the party's place, whichever step wrote
    // them.
    std::vector<std::pair<std::size_t, std::string>> partyErrors;
    struct ReadyParty {
        std::size_t place;
        Party party;
    };
    std::vector<ReadyParty> readyParties;
    readyParties.reserve(manifest.parties.size());
    for (std::size_t n = 0; n < manifest.parties.size(); ++n) {
        Party& p = manifest.parties[n];
        const std::string which = "Party " + std::to_string(n + 1);
        if (trimSpace(p.name).empty()) {
            ++reply.skipped;
            reply.skippedParties.push_back(which + ": no party name");
            continue;
        }
        if (std::string footer = footerLine(p); !footer.empty()) {
            ++reply.skipped;
            reply.skippedParties.push_back(which + ": " + footer);
            continue;
        }
        if (std::string why = numberProblem(p); !why.empty()) {
            partyErrors.emplace_back(n, which + " (" + std::string(trimSpace(p.name)) + "): " + why);
            continue;
        }
        // A pack adds parties: an id it carries never names a stored one.
        p.id = 0;
        readyParties.push_back({n, std::move(p)});
    }

    // The registers the store already holds, as the copies are chosen; the
    // lock looks again.
    std::unordered_set<std::string> registers;
    {
        std::shared_lock read(app.mu);
        for (const PartyRegisterSource& r : app.data.partySources) registers.insert(registerKey(r.title, r.pageCount));
    }
    struct Copy {
        const PackSource* source;
        std::string key, baseName, entryName;
        std::int64_t entry = 0;
        bool tried = false;
        Result<std::string> stored = fail("");
    };
    std::vector<Copy> copies;
    auto copyRegister = [&](Copy& c) {
        c.tried = true;
        c.stored = fail(zipread::unopenedEntryMessage(c.entryName));
        if (auto stream = zipread::EntryStream::open(*archive, c.entry, kPackRegisterLimit + 1)) {
            c.stored = saveLargeUpload(folder, c.baseName, [&stream, &budget, &c](std::string& piece) -> Result<void> {
                piece.clear();
                stream->append(piece, 1 << 16);
                if (stream->overBudget()) return fail(budget.refusal());
                if (stream->failed()) return fail(zipread::damagedEntryMessage(c.entryName));
                return {};
            }, kPackRegisterLimit);
        }
    };
    auto dropCopies = [&] {
        for (Copy& c : copies)
            if (c.stored) removeFolderFile(folder, *c.stored);
    };
    {
        std::unordered_set<std::string> seen = registers;
        for (const PackSource& s : manifest.sources) {
            auto name = zipread::cleanEntryName(s.file);
            auto at = name ? entries.find(*name) : entries.end();
            if (at == entries.end()) continue;
            Copy c{&s, registerKey(s.title, s.pageCount), lastPathElement(s.file), at->first, at->second};
            // A register stored already, or earlier in this pack, is not copied.
            if (seen.insert(c.key).second) copyRegister(c);
            copies.push_back(std::move(c));
            // Past the budget the pack is refused whole.
            if (budget.passed()) {
                dropCopies();
                return http::writeError(res, 400, budget.refusal());
            }
        }
    }

    EarlyIndex early = indexBeforeLock(app);
    std::unique_lock lock(app.mu);
    registers.clear();
    for (const PartyRegisterSource& r : app.data.partySources) registers.insert(registerKey(r.title, r.pageCount));
    // Past the budget the pack is refused whole: its registers go again.
    const std::size_t sourcesBefore = app.data.partySources.size();
    const bool sourcesWereNull = app.data.partySources.isNull;
    std::optional<std::int64_t> seqBefore;
    if (auto at = app.data.seq.find("party-source"); at != app.data.seq.end()) seqBefore.emplace(at->second);
    auto dropAdded = [&] {
        app.data.partySources.truncate(sourcesBefore);
        app.data.partySources.isNull = sourcesWereNull;
        if (seqBefore) app.data.seq["party-source"] = *seqBefore;
        else app.data.seq.erase("party-source");
    };
    for (Copy& c : copies) {
        // Registers added earlier from this pack count as stored.
        if (registers.contains(c.key)) {
            ++reply.duplicates;
            if (c.stored) removeFolderFile(folder, *c.stored);
            c.stored = fail("duplicate");
            continue;
        }
        // Gone from the store since the copies were chosen: copied now.
        if (!c.tried) {
            copyRegister(c);
            if (budget.passed()) {
                dropAdded();
                lock.unlock();
                dropCopies();
                return http::writeError(res, 400, budget.refusal());
            }
        }
        if (!c.stored) {
            ++reply.errors;
            continue;
        }
        registers.insert(c.key);
        PartyRegisterSource r;
        r.id = app.nextIDLocked("party-source");
        r.title = c.source->title;
        r.originalName = c.baseName;
        r.attachment = *c.stored;
        r.pageCount = c.source->pageCount;
        r.reviewStatus = c.source->reviewStatus.empty() ? "Manual Review Required" : c.source->reviewStatus;
        r.notes = c.source->notes;
        r.importedAt = nowISO();
        app.data.partySources.push_back(std::move(r));
        ++reply.sourcesImported;
    }

    {
        App::LogBatch log(app);
        PartyIndex index = indexUnderLock(app, early);
        for (ReadyParty& one : readyParties) {
            auto saved = savePartyRecordLocked(app, std::move(one.party), user, index);
            if (saved) {
                ++reply.partiesImported;
                continue;
            }
            const std::string why = toLowerUnicode(saved.error().message);
            if (why.find("already exists") != std::string::npos || why.find("duplicate") != std::string::npos) {
                ++reply.duplicates;
            } else {
                partyErrors.emplace_back(one.place,
                                         "Party " + std::to_string(one.place + 1) + ": " + saved.error().message);
            }
        }
        app.logLocked("Imported", kPartyModule,
                      "Party data pack: " + std::to_string(reply.sourcesImported) + " source register(s), " +
                          std::to_string(reply.partiesImported) + " party record(s)",
                      user.fullName);
    }
    // Written with the lock let go; a failed write leaves the store as its
    // file was, so the registers copied for it go too.
    if (auto w = app.save(lock); !w) {
        dropCopies();
        return http::writeError(res, 500, w.error().message);
    }
    std::stable_sort(partyErrors.begin(), partyErrors.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [place, why] : partyErrors) {
        ++reply.errors;
        reply.partyErrors.push_back(std::move(why));
    }
    http::writeJSON(res, 200, reply);
}

}  // namespace qmk
