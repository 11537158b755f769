#include "app/backup.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <ranges>
#include <shared_mutex>
#include <system_error>

#include <map>
#include <set>
#include <zip.h>

#include "app/accounts.h"
#include "app/backup_staging.h"
#include "app/restored_names.h"
#include "core/clock.h"
#include "core/disk_space.h"
#include "core/file_holds.h"
#include "core/log.h"
#include "core/parallel.h"
#include "core/store_file.h"
#include "core/text.h"
#include "core/upload.h"
#include "core/zip_write.h"
#include "enterprise/exports.h"
#include "platform/desktop.h"
#include "readers/zip_read.h"
#include "platform/env.h"
#include "platform/file_names.h"
#include "platform/files.h"

namespace qmk {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMainEntry = "quillmark_data.json";

std::string pad(int value, int width) {
    std::string s = std::to_string(value);
    return s.size() < static_cast<std::size_t>(width) ? std::string(width - s.size(), '0') + s : s;
}

std::string archiveName() {
    const LocalTime t = toLocal(now());
    return "Quillmark_Backup_" + pad(t.year, 4) + pad(t.month, 2) + pad(t.day, 2) + "_" + pad(t.hour, 2) +
           pad(t.minute, 2) + pad(t.second, 2) + ".zip";
}

// The regular files below `folder`, each level in byte order of names, a
// sub-folder's files where the sub-folder falls in that order. Links are
// not followed; a folder that cannot be read adds nothing.
void collectFiles(const fs::path& folder, const std::string& prefix, std::vector<std::pair<std::string, fs::path>>& out) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return platform::utf8Path(a.path().filename()) < platform::utf8Path(b.path().filename()); });
    for (const auto& entry : entries) {
        const std::string name = prefix + "/" + platform::utf8Path(entry.path().filename());
        std::error_code typeError;
        const auto status = entry.symlink_status(typeError);
        if (typeError) continue;
        if (fs::is_directory(status))
            collectFiles(entry.path(), name, out);
        else if (fs::is_regular_file(status))
            out.emplace_back(name, entry.path());
    }
}

// Whether a stored file can be read: a file that went away since the walk
// saw it is left out (false); one that is there but cannot be read is an
// error.
Result<bool> readable(const fs::path& path) {
    std::FILE* f = platform::openFile(platform::utf8Path(path), "rb");
    if (f) {
        std::fclose(f);
        return true;
    }
    if (errno == ENOENT) return false;
    return fail("read " + platform::utf8Path(path) + ": " + std::strerror(errno));
}

// Only an object is a store: a null would decode as "nothing given" and
// leave an empty store to replace the one in use. `text` has the parser's
// look-ahead readable after it.
template <class Data>
std::optional<std::string> decodeStoreText(std::string_view text, std::size_t capacity, Data& out) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return "it is empty";
    if (text[first] != '{') return "it is not an object";
    if (auto r = json::decodeInPlace(text, capacity, out, json::Lenient); !r) return r.error().message;
    return std::nullopt;
}

// A backup reads its store entry back and decodes it, as a restore would.
template <class Data>
Result<void> checkStoreEntry(const zipread::Archive& archive, const std::string& name, const StoreFile<Data>& owner) {
    auto index = archive.find(name);
    if (!index) return fail("backup check: " + name + " is missing");
    const std::uint64_t stated = archive.statedSize(*index).value_or(0);
    auto stream = zipread::EntryStream::open(archive, *index, stated);
    if (!stream) return fail("backup check: " + name + " cannot be opened");
    std::string text;
    text.reserve(stated + json::kParsePadding);
    while (!stream->done()) stream->append(text, std::max<std::size_t>(stated - text.size(), 1));
    if (stream->failed() || stream->truncated() || text.size() != stated)
        return fail("backup check: " + name + " cannot be read back");
    text.reserve(text.size() + json::kParsePadding);
    Data d;
    if (auto why = decodeStoreText(text, text.capacity(), d)) return fail("backup check: " + name + " does not decode: " + *why);
    if (std::string why = owner.unusableReason(d); !why.empty()) return fail("backup check: " + name + ": " + why);
    return {};
}

// One moment of the data: each store's file text and the stored files
// that are there, taken with every store held at once, so every file a
// record names is listed (and held until it is copied).
struct Snapshot {
    std::vector<std::pair<std::string, std::string>> stores;  // entry name, text
    std::vector<std::pair<std::string, fs::path>> files;
    std::vector<std::string> held;
    Snapshot() = default;
    Snapshot(const Snapshot&) = delete;
    ~Snapshot() {
        for (const std::string& path : held) releaseFile(path);
    }
};

Result<void> takeSnapshot(Stores& stores, Snapshot& out) {
    // In the order the stores are always nested: main, enterprise, audit,
    // vault. Readers go on; a writer waits only for the encoding.
    std::shared_lock mainLock(stores.main->mu);
    std::shared_lock<std::shared_mutex> enterpriseLock, auditLock, vaultLock;
    if (stores.enterprise) enterpriseLock = std::shared_lock(stores.enterprise->mu);
    if (stores.audit) auditLock = std::shared_lock(stores.audit->mu);
    if (stores.vault) vaultLock = std::shared_lock(stores.vault->mu);
    auto encode = [&](const char* name, const auto& data) -> Result<void> {
        auto text = json::encodeIndented(data);
        if (!text) return std::unexpected(text.error());
        out.stores.emplace_back(name, std::move(*text));
        return {};
    };
    if (auto r = encode(kMainEntry, stores.main->data); !r) return r;
    if (stores.audit)
        if (auto r = encode(kAuditStoreFile, stores.audit->data); !r) return r;
    if (stores.vault)
        if (auto r = encode(kVaultStoreFile, stores.vault->data); !r) return r;
    if (stores.enterprise)
        if (auto r = encode(kEnterpriseStoreFile, stores.enterprise->data); !r) return r;
    const fs::path dataDir = platform::fsPath(stores.main->dataDir);
    for (const auto& folder : backedUpFolders()) collectFiles(dataDir / folder, folder, out.files);
    out.held.reserve(out.files.size());
    for (const auto& [name, file] : out.files) out.held.push_back(platform::utf8Path(file));
    holdFiles(out.held);
    return {};
}

// Writes the archive and reads it back: every entry it lists is one that
// was added, and each store entry decodes. No store is held while the
// files are compressed.
Result<void> writeArchive(Stores& stores, const std::string& path) {
    std::set<std::string> added;
    {
        Snapshot snapshot;
        if (auto r = takeSnapshot(stores, snapshot); !r) return r;
        if (stores.whileBackingUp) stores.whileBackingUp();
        auto zip = ZipWriter::create(path);
        if (!zip) return std::unexpected(zip.error());
        for (auto& [name, text] : snapshot.stores) {
            added.insert(name);
            if (auto r = zip->addBytes(name, text); !r) return r;
            std::string().swap(text);
        }
        for (const auto& [name, file] : snapshot.files) {
            auto there = readable(file);
            if (!there) return std::unexpected(there.error());
            if (!*there) continue;
            added.insert(name);
            if (auto r = zip->addFile(name, platform::utf8Path(file)); !r) return r;
        }
        // The read-back check takes the last few percent.
        auto r = zip->finish([&stores](double done) { stores.backupPercent = static_cast<int>(done * 95); });
        if (!r) return r;
    }
    // It holds password hashes, bank details and payroll, like the stores.
    std::error_code ec;
    fs::permissions(platform::fsPath(path), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);

    auto archive = zipread::Archive::openFile(path);
    if (!archive) return fail("backup check: the archive cannot be opened");
    for (std::int64_t i = 0; i < archive->size(); ++i)
        if (!added.contains(archive->name(i))) return fail("backup check: unexpected entry " + archive->name(i));
    if (auto r = checkStoreEntry(*archive, kMainEntry, *stores.main); !r) return r;
    if (stores.audit)
        if (auto r = checkStoreEntry(*archive, kAuditStoreFile, *stores.audit); !r) return r;
    if (stores.vault)
        if (auto r = checkStoreEntry(*archive, kVaultStoreFile, *stores.vault); !r) return r;
    if (stores.enterprise)
        if (auto r = checkStoreEntry(*archive, kEnterpriseStoreFile, *stores.enterprise); !r) return r;
    return {};
}

struct BackupReply {
    bool ok = true;
    std::string filename, path;
};

template <class V>
void describe(V& v, json::RecordOf<BackupReply> auto& r) {
    v("ok", r.ok);
    v("filename", r.filename);
    v("path", r.path);
}

// Marks the work under way as running from 0% until it ends.
struct Running {
    std::atomic<int>& percent;
    explicit Running(std::atomic<int>& p) : percent(p) { percent = 0; }
    ~Running() { percent = -1; }
};

struct ProgressReply {
    std::int64_t backupPercent = -1, restorePercent = -1;
};

template <class V>
void describe(V& v, json::RecordOf<ProgressReply> auto& r) {
    v("backupPercent", r.backupPercent);
    v("restorePercent", r.restorePercent);
}

// ---- restore ----

// What a restore did to the stored files: those it wrote, and those of the
// folders the archive does not hold, which stay as they were.
struct RestoreReply {
    bool ok = true;
    std::int64_t filesRestored = 0, olderFilesLeft = 0;
    std::string renamed;  // what was written under other names, and that the records followed
};

template <class V>
void describe(V& v, json::RecordOf<RestoreReply> auto& r) {
    v("ok", r.ok);
    v("filesRestored", r.filesRestored);
    v("olderFilesLeft", r.olderFilesLeft);
    v("renamed", r.renamed, json::OmitEmpty);
}

// Deflate makes at most about 1032 bytes of one; an entry that states more
// than this many per compressed byte is not what a backup wrote.
constexpr std::uint64_t kMostInflation = 1100;
// What a whole archive may inflate to, from its size: a backup's stores
// and files are far from the most Deflate can do, many entries over the
// same compressed bytes are not.
constexpr zipread::InflateRule kRestoreInflateRule{256, 256ull << 20, 1ull << 40};
// Room the disk keeps after a restore, for the stores' next saves.
constexpr std::uint64_t kFreeSpaceReserve = 64u << 20;

struct Refusal {
    int status;
    std::string message;
};
template <class T>
using Checked = std::expected<T, Refusal>;

Refusal badEntry(const std::string& name, const std::string& why) { return {400, "Backup entry " + name + " " + why}; }

struct EntryToRestore {
    std::int64_t index = -1;  // -1: the archive has none
    std::string name;         // cleaned
    std::uint64_t size = 0;   // as the archive states it
};

struct Restorable {
    EntryToRestore main, audit, vault, enterprise;
    std::vector<EntryToRestore> files;
    std::vector<RenamedFile> renamed;  // files written under names this system holds
    std::uint64_t bytesToWrite = 0;
};

// The size an entry states, refused when it states none or more than its
// compressed bytes can hold.
Checked<std::uint64_t> statedSize(const zipread::Archive& archive, std::int64_t i, const std::string& name) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.handle(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
        !(st.valid & ZIP_STAT_COMP_SIZE))
        return std::unexpected(badEntry(name, "states no size"));
    if (st.size > 1024 && st.size / kMostInflation > st.comp_size)
        return std::unexpected(badEntry(name, "states " + std::to_string(st.size) + " bytes, more than its " +
                                                  std::to_string(st.comp_size) + " compressed bytes can hold"));
    return st.size;
}

// An entry a Unix tool stored as a symbolic link: its bytes are a path,
// not a file's content.
bool isLinkEntry(const zipread::Archive& archive, std::int64_t i) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive.handle(), static_cast<zip_uint64_t>(i), 0, &system, &attributes) != 0)
        return false;
    constexpr zip_uint32_t kTypeMask = 0170000, kLink = 0120000;
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & kTypeMask) == kLink;
}

// The first element of a stored file's path this system cannot write.
std::optional<std::string> unwritableElement(std::string_view name) {
    for (std::size_t at = 0; at <= name.size();) {
        std::size_t end = std::min(name.find('/', at), name.size());
        const std::string_view element = name.substr(at, end - at);
        if (!platform::nameWritableHere(element)) return std::string(element);
        at = end + 1;
    }
    return std::nullopt;
}

// The entries a restore takes, in archive order (a later file entry of a name
// replaces an earlier one), each bounded by what the archive states, and
// the whole within the budget and the free disk space.
Checked<Restorable> classifyEntries(const zipread::Archive& archive, const fs::path& dataDir,
                                    const zipread::InflateBudget& budget) {
    Restorable out;
    std::map<std::string, std::size_t> fileAt;
    for (std::int64_t i = 0; i < archive.size(); ++i) {
        auto name = zipread::cleanEntryName(archive.name(i));
        if (!name) continue;
        EntryToRestore* store = *name == kMainEntry             ? &out.main
                                : *name == kAuditStoreFile      ? &out.audit
                                : *name == kVaultStoreFile      ? &out.vault
                                : *name == kEnterpriseStoreFile ? &out.enterprise
                                                                : nullptr;
        const bool file = !store && std::any_of(backedUpFolders().begin(), backedUpFolders().end(), [&](const auto& f) {
            return name->size() > f.size() + 1 && name->starts_with(f) && (*name)[f.size()] == '/';
        });
        if (!store && !file) continue;
        if (isLinkEntry(archive, i))
            return std::unexpected(badEntry(*name, "is a link; a backup holds files only"));
        if (store && store->index >= 0)
            return std::unexpected(Refusal{400, "The backup holds " + *name + " twice; it was not made by this program"});
        auto size = statedSize(archive, i, *name);
        if (!size) return std::unexpected(size.error());
        EntryToRestore entry{i, *name, *size};
        if (store) {
            *store = std::move(entry);
        } else if (auto at = fileAt.find(*name); at != fileAt.end()) {
            out.files[at->second] = std::move(entry);
        } else {
            fileAt.emplace(*name, out.files.size());
            out.files.push_back(std::move(entry));
        }
    }
    // Names a Linux-made backup may hold and Windows cannot are written
    // under names it holds (the records follow); one still not writable
    // refuses the restore, every such name told at once.
    std::vector<std::string> names;
    for (const auto& f : out.files) names.push_back(f.name);
    out.renamed = namesForThisSystem(names);
    std::string unwritable, tooLong;
    for (const auto& f : out.files) {
        const std::string& name = restoredName(out.renamed, f.name);
        if (unwritableElement(name)) unwritable += (unwritable.empty() ? "" : ", ") + f.name;
        if (!std::ranges::all_of(std::views::split(std::string_view(name), '/'),
                                 [](auto e) { return platform::nameFitsHere(std::string_view(e.begin(), e.end())); }))
            tooLong += (tooLong.empty() ? "" : ", ") + f.name;
    }
    if (!unwritable.empty())
        return std::unexpected(Refusal{400, "Backup entries with names this system cannot hold: " + unwritable});
    if (!tooLong.empty())
        return std::unexpected(Refusal{400, "Backup entries with file names longer than the " +
                                                std::to_string(platform::kMaxFileNameLength) +
                                                " characters a file name may have here: " + tooLong});
    // An entry holding more than it states is refused as it is read, so
    // entries stating more than the budget together are refused before a
    // byte of them is written. A store entry is on the disk twice for a
    // moment: as it came and as the store writes it.
    std::uint64_t stated = 0;
    for (const EntryToRestore* s : {&out.main, &out.audit, &out.vault, &out.enterprise}) {
        if (s->index < 0) continue;
        stated += s->size;
        out.bytesToWrite += 2 * s->size;
    }
    for (const auto& f : out.files) {
        stated += f.size;
        out.bytesToWrite += f.size;
    }
    if (stated > budget.limit()) return std::unexpected(Refusal{400, budget.refusal()});
    std::error_code ec;
    const auto space = fs::space(dataDir, ec);
    if (!ec && out.bytesToWrite + kFreeSpaceReserve > space.available)
        return std::unexpected(Refusal{500, diskFullMessage(platform::utf8Path(dataDir), "this restore",
                                                            DiskNeed{out.bytesToWrite, false, kFreeSpaceReserve, 0})});
    return out;
}

// Two entries over the same compressed bytes: refused by their names.
std::optional<Refusal> sharedData(const zipread::Archive& archive, const TempUpload& upload) {
    auto offsets = zipread::localHeaderOffsets(upload.path(), upload.offset(), upload.size);
    if (!offsets || offsets->size() != static_cast<std::size_t>(archive.size())) return std::nullopt;
    std::map<std::uint64_t, std::int64_t> first;
    for (std::int64_t i = 0; i < archive.size(); ++i)
        if (auto [at, fresh] = first.emplace((*offsets)[i], i); !fresh)
            return Refusal{400, "Backup entries " + archive.nameUTF8(at->second) + " and " + archive.nameUTF8(i) +
                                    " share their data; the backup was not made by this program"};
    return std::nullopt;
}

// Copies an entry to `path`, no more than it states.
Checked<void> copyEntry(const zipread::Archive& archive, const EntryToRestore& entry, const std::string& path) {
    auto copied = zipread::copyEntryToFile(archive, entry.index, path, entry.size);
    if (!copied && copied.error().exists) {
        // A name the folder's file system does not tell from an earlier one.
        platform::removeFile(path);
        copied = zipread::copyEntryToFile(archive, entry.index, path, entry.size);
    }
    if (copied) return {};
    if (copied.error().overBudget) return std::unexpected(Refusal{400, copied.error().message});
    if (copied.error().tooLarge)
        return std::unexpected(badEntry(entry.name, "holds more than the " + std::to_string(entry.size) + " bytes it states"));
    if (copied.error().damaged)
        return std::unexpected(Refusal{400, "The backup ZIP is damaged: " + entry.name + " cannot be read; nothing was restored"});
    return std::unexpected(Refusal{500, "restore " + entry.name + ": " + copied.error().message});
}

// A store entry decoded and checked, then staged as the store's new file.
// nullopt when the archive has no entry for it or the store is not open.
template <class Data>
Checked<std::optional<Data>> stageStore(StoreFile<Data>* owner, const zipread::Archive& archive,
                                        const EntryToRestore& entry, RestoreStaging& staging,
                                        const std::vector<RenamedFile>& renamed, std::size_t& repointed) {
    if (!owner || entry.index < 0) return std::nullopt;
    const bool main = entry.name == kMainEntry;
    const std::string raw = staging.scratch(entry.name + ".entry");
    if (auto r = copyEntry(archive, entry, raw); !r) return std::unexpected(r.error());
    if (auto r = repointStoreFile(raw, renamed); r) repointed += *r;
    Data d;
    {
        platform::MappedFile bytes;
        std::string error;
        if (readWholeFile(raw, bytes, error) != FileRead::Ok) return std::unexpected(Refusal{500, error});
        if (main && bytes.bytes().find_first_not_of(" \t\r\n") == std::string_view::npos)
            return std::unexpected(Refusal{400, "Database not found in backup"});
        if (auto why = decodeStoreText(bytes.bytes(), bytes.capacity(), d))
            return std::unexpected(main ? Refusal{400, "Backup database is invalid"} : badEntry(entry.name, "is invalid: " + *why));
    }
    platform::removeFile(raw);
    if (std::string why = owner->unusableReason(d); !why.empty())
        return std::unexpected(main ? Refusal{400, "Backup database is invalid: " + why} : badEntry(entry.name, why));
    auto path = staging.stage(entry.name);
    if (!path) return std::unexpected(Refusal{500, path.error().message});
    if (auto r = owner->writeRestoredCopy(d, *path); !r)
        return std::unexpected(Refusal{500, "restore " + entry.name + ": " + r.error().message});
    return d;
}

// The stored files copied beside the data by a few workers at once, each
// through an archive handle of its own (one handle is not to be read from
// two threads). They need no share of the budget: each copy is held to what
// its entry states, and what the entries state together is within it. The
// refusal is the one the first failing file in archive order gives. Names
// that a file system ignoring letter case takes for one file are copied
// after, one by one in archive order, so that the later entry wins there.
Checked<void> stageFiles(const Restorable& found, const TempUpload& upload, RestoreStaging& staging,
                         std::atomic<int>& percent) {
    std::vector<std::string> paths;
    std::map<std::string, int> sharing;
    for (const auto& file : found.files) {
        auto path = staging.stage(restoredName(found.renamed, file.name));
        if (!path) return std::unexpected(Refusal{500, path.error().message});
        ++sharing[caseFoldKey(*path)];
        paths.push_back(std::move(*path));
    }
    std::vector<bool> later(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) later[i] = sharing[caseFoldKey(paths[i])] > 1;
    struct Job {
        const Restorable& found;
        const TempUpload& upload;
        const std::vector<std::string>& paths;
        const std::vector<bool>& later;
        std::atomic<int>& percent;
        std::atomic<std::size_t> next{0};
        std::atomic<bool> stop{false};
        std::atomic<std::uint64_t> staged{0};
        std::mutex mu;
        std::size_t failedAt = SIZE_MAX;
        std::optional<Refusal> refusal;
        void fail(std::size_t at, Refusal r) {
            std::lock_guard lock(mu);
            if (at < failedAt) {
                failedAt = at;
                refusal = std::move(r);
            }
            stop = true;
        }
        // Copies file i; false once the restore is refused.
        bool copy(std::optional<zipread::Archive>& archive, std::size_t i) {
            if (!archive) archive = zipread::Archive::openFileRange(upload.path(), upload.offset(), upload.size);
            if (!archive) {
                fail(i, Refusal{400, "Backup ZIP is invalid"});
                return false;
            }
            if (auto r = copyEntry(*archive, found.files[i], paths[i]); !r) {
                fail(i, r.error());
                return false;
            }
            const std::uint64_t done = staged += found.files[i].size;
            percent = static_cast<int>(90.0 * static_cast<double>(done) /
                                       static_cast<double>(std::max<std::uint64_t>(found.bytesToWrite, 1)));
            return true;
        }
    } job{found, upload, paths, later, percent};
    constexpr std::size_t kWorkers = 4;
    parallel::runParts(
        std::min(kWorkers, std::max<std::size_t>(found.files.size(), 1)), &job,
        [](void* ctx, std::size_t) {
            auto& j = *static_cast<Job*>(ctx);
            std::optional<zipread::Archive> archive;
            for (std::size_t i = j.next++; i < j.found.files.size() && !j.stop; i = j.next++)
                if (!j.later[i] && !j.copy(archive, i)) return;
        },
        [](void*, std::size_t) {});
    std::optional<zipread::Archive> archive;
    for (std::size_t i = 0; i < paths.size() && !job.stop; ++i)
        if (later[i] && !job.copy(archive, i)) break;
    if (job.refusal) return std::unexpected(std::move(*job.refusal));
    return {};
}

// Memory follows the file the commit put in place; the old store goes back
// in `fresh`, to be freed once the lock is let go.
template <class Data>
void takeRestored(StoreFile<Data>* owner, std::optional<Data>& fresh) {
    if (!owner || !fresh) return;
    std::swap(owner->data, *fresh);
    owner->replacedLocked();
}

}  // namespace

const std::vector<std::string>& backedUpFolders() {
    static const std::vector<std::string> folders = {"attachments",          "vault_files",        "purchase_invoices",
                                                     "enterprise_documents", "enterprise_letters", "party_registers"};
    return folders;
}

void handleBackup(Stores& stores, http::Request& req, http::Response& res, const User& user) {
    if (user.role != "Super Admin" && user.role != "Admin")
        return http::writeError(res, 403, "Only Admin can create backups");
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    App& app = *stores.main;
    Running running(stores.backupPercent);
    const std::string name = archiveName();
    const fs::path folder = platform::fsPath(app.dataDir) / "backups";
    const fs::path target = folder / platform::fsPath(name);
    // Written under a name of its own and renamed when whole, so that a
    // failed backup leaves nothing and two in one second each stay whole.
    static std::atomic<unsigned> serial{0};
    const fs::path partial = folder / platform::fsPath("." + name + "." + std::to_string(serial++) + ".partial");
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (auto r = writeArchive(stores, platform::utf8Path(partial)); !r) {
        fs::remove(partial, ec);
        return http::writeError(res, 500, r.error().message);
    }
    fs::rename(partial, target, ec);
    if (ec) {
        fs::remove(partial, ec);
        return http::writeError(res, 500, "rename " + platform::utf8Path(target) + ": " + ec.message());
    }
    http::writeJSON(res, 200, BackupReply{true, name, platform::utf8Path(target)});
}

void handleRestore(Stores& stores, http::Request& req, http::Response& res, const User& user) {
    if (user.role != "Super Admin") return http::writeError(res, 403, "Only Super Admin can restore backups");
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    App& app = *stores.main;
    const fs::path dataDir = platform::fsPath(app.dataDir);

    auto upload = receiveToTempFile(req, kRestoreUploadLimit, spoolTempFile(app.dataDir));
    if (!upload) {
        switch (upload.error().kind) {
            case UploadFailure::CreateFailed:
            case UploadFailure::WriteFailed: return http::writeError(res, 500, upload.error().message);
            // An archive cut at the limit has lost its directory at the end:
            // the reply is the one such a cut archive gets.
            case UploadFailure::TooLarge: return http::writeError(res, 400, "Backup ZIP is invalid");
            case UploadFailure::NoFile: return http::writeError(res, 400, "Select backup ZIP");
            default: return http::writeError(res, 400, "Invalid backup");
        }
    }

    // One restore at a time: each works through the same staging folder.
    std::lock_guard restoring(stores.restoreMu);
    // No change may be saved from here on: the restored stores would
    // replace it. The changes under way end first.
    stores.changes.close();
    struct Reopen {
        ChangeGate& gate;
        ~Reopen() { gate.open(); }
    } reopen{stores.changes};
    Running running(stores.restorePercent);
    if (stores.whileRestoring) stores.whileRestoring();
    auto refuse = [&](const Refusal& r) { http::writeError(res, r.status, r.message); };

    // Read where the upload lies: a copy would write the archive again.
    zipread::InflateBudget budget(upload->size, kRestoreInflateRule);
    auto archive = zipread::Archive::openFileRange(upload->path(), upload->offset(), upload->size, &budget);
    if (!archive) return http::writeError(res, 400, "Backup ZIP is invalid");
    if (auto shared = sharedData(*archive, *upload)) return refuse(*shared);
    auto found = classifyEntries(*archive, dataDir, budget);
    if (!found) return refuse(found.error());
    if (found->main.index < 0) return http::writeError(res, 400, "Database not found in backup");

    // Everything is made whole and checked beside the data first: nothing
    // in use changes until every entry has been read.
    auto staging = RestoreStaging::begin(app.dataDir);
    if (!staging) return http::writeError(res, 500, staging.error().message);
    std::size_t repointed = 0;
    auto mainStore = stageStore(stores.main.get(), *archive, found->main, *staging, found->renamed, repointed);
    if (!mainStore) return refuse(mainStore.error());
    auto audit = stageStore(stores.audit.get(), *archive, found->audit, *staging, found->renamed, repointed);
    if (!audit) return refuse(audit.error());
    auto vault = stageStore(stores.vault.get(), *archive, found->vault, *staging, found->renamed, repointed);
    if (!vault) return refuse(vault.error());
    auto enterprise = stageStore(stores.enterprise.get(), *archive, found->enterprise, *staging, found->renamed, repointed);
    if (!enterprise) return refuse(enterprise.error());
    archive.reset();
    if (auto r = stageFiles(*found, *upload, *staging, stores.restorePercent); !r) return refuse(r.error());

    // Then every file moves into place with every store held, in the order
    // the stores are always nested (main, enterprise, audit, vault), so no
    // save writes in between and no reader sees half a restore.
    {
        std::unique_lock mainLock(app.mu);
        app.holdFileLocked();
        std::unique_lock<std::shared_mutex> enterpriseLock, auditLock, vaultLock;
        auto hold = [](auto* owner, bool replaced, std::unique_lock<std::shared_mutex>& lock) {
            if (!owner || !replaced) return;
            lock = std::unique_lock(owner->mu);
            owner->holdFileLocked();
        };
        hold(stores.enterprise.get(), enterprise->has_value(), enterpriseLock);
        hold(stores.audit.get(), audit->has_value(), auditLock);
        hold(stores.vault.get(), vault->has_value(), vaultLock);
        if (auto r = staging->commit(); !r) return http::writeError(res, 500, r.error().message);
        takeRestored(stores.main.get(), *mainStore);
        takeRestored(stores.enterprise.get(), *enterprise);
        takeRestored(stores.audit.get(), *audit);
        takeRestored(stores.vault.get(), *vault);
        endSessionsOfChangedUsersLocked(app, (*mainStore)->users);
    }
    RestoreReply reply;
    reply.filesRestored = static_cast<std::int64_t>(found->files.size());
    std::set<std::string> restored;
    for (const auto& f : found->files) restored.insert(restoredName(found->renamed, f.name));
    for (const auto& folder : backedUpFolders()) {
        std::vector<std::pair<std::string, fs::path>> files;
        collectFiles(dataDir / folder, folder, files);
        for (const auto& [name, path] : files) reply.olderFilesLeft += !restored.contains(name);
    }
    if (!found->renamed.empty()) reply.renamed = renamedNote(found->renamed, repointed);
    http::writeJSON(res, 200, reply);
}

void handleBackupProgress(Stores& stores, http::Request& req, http::Response& res, const User&) {
    if (req.method() != "GET") return http::writeError(res, 405, "Method not allowed");
    http::writeJSON(res, 200, ProgressReply{stores.backupPercent.load(), stores.restorePercent.load()});
}

void handleDataFolder(Stores& stores, http::Request& req, http::Response& res, const User&) {
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    // Like the browser window, the file manager stays shut when the program
    // runs without a desktop (tests, servers).
    if (platform::getEnv("QMK_NO_OPEN") != "1") {
        if (auto error = platform::openFolder(stores.main->dataDir)) {
            logLine("file manager: " + *error);
            return http::writeError(res, 500, platform::openFolderFailureForUser(*error, stores.main->dataDir));
        }
    }
    http::writeOK(res);
}

}  // namespace qmk
