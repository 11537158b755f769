#include "app/backup.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <shared_mutex>
#include <system_error>

#include "core/clock.h"
#include "core/upload.h"
#include "core/zip_write.h"
#include "enterprise/exports.h"
#include "platform/desktop.h"
#include "readers/zip_read.h"
#include "platform/env.h"
#include "platform/files.h"

namespace qmk {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMainEntry = "quillmark_data.json";
constexpr std::uint64_t kMainEntryLimit = 20u << 20;
constexpr std::uint64_t kAuditEntryLimit = 50u << 20;
constexpr std::uint64_t kVaultEntryLimit = 100u << 20;
constexpr std::uint64_t kEnterpriseEntryLimit = 100u << 20;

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

Result<void> writeArchive(Stores& stores, const std::string& path) {
    auto zip = ZipWriter::create(path);
    if (!zip) return std::unexpected(zip.error());
    auto mainText = json::encodeIndented(stores.main->data);
    if (!mainText) return std::unexpected(mainText.error());
    if (auto r = zip->addBytes(kMainEntry, *mainText); !r) return r;
    if (stores.audit) {
        std::shared_lock auditLock(stores.audit->mu);
        auto auditText = json::encodeIndented(stores.audit->data);
        if (!auditText) return std::unexpected(auditText.error());
        if (auto r = zip->addBytes(kAuditStoreFile, *auditText); !r) return r;
    }
    if (stores.vault) {
        std::shared_lock vaultLock(stores.vault->mu);
        auto vaultText = json::encodeIndented(stores.vault->data);
        if (!vaultText) return std::unexpected(vaultText.error());
        if (auto r = zip->addBytes(kVaultStoreFile, *vaultText); !r) return r;
    }
    if (auto r = writeEnterpriseBackup(stores.enterprise.get(), *zip); !r) return r;
    const fs::path dataDir = platform::fsPath(stores.main->dataDir);
    for (const auto& folder : backedUpFolders()) {
        std::vector<std::pair<std::string, fs::path>> files;
        collectFiles(dataDir / folder, folder, files);
        for (const auto& [name, file] : files) {
            auto there = readable(file);
            if (!there) return std::unexpected(there.error());
            if (!*there) continue;
            if (auto r = zip->addFile(name, platform::utf8Path(file)); !r) return r;
        }
    }
    return zip->finish();
}

struct BackupReply {
    bool ok = true;
    std::string filename, path;
};

template <class V>
void describe(V& v, BackupReply& r) {
    v("ok", r.ok);
    v("filename", r.filename);
    v("path", r.path);
}

struct Restorable {
    std::optional<std::string> mainStore;
    std::string auditStore;  // empty: none, or one that could not be read
    std::string vaultStore;
    std::string enterpriseStore;
    std::vector<std::pair<std::int64_t, std::string>> files;  // entry index, cleaned name
};

// A store entry up to its limit, with room for the parser's look-ahead
// after it so that it is decoded where it lies rather than copied first.
// nullopt when the entry cannot be opened; a read error keeps what was read.
std::optional<std::string> readStoreEntry(const zipread::Archive& archive, std::int64_t i, std::size_t limit) {
    auto stream = zipread::EntryStream::open(archive, i, limit);
    if (!stream) return std::nullopt;
    const std::size_t stated = std::min<std::uint64_t>(archive.statedSize(i).value_or(0), limit);
    std::string text;
    text.reserve(stated + json::kParsePadding);
    if (stated > 0) stream->append(text, stated);
    // The stated size is a hint only: an entry may be longer.
    while (!stream->done()) stream->append(text, std::max<std::size_t>(json::kParsePadding, text.size()));
    return text;
}

// Only an object is a store: a null would decode as "nothing given" and
// leave an empty store to replace the one in use.
template <class Data>
bool decodeStoreEntry(const std::string& text, Data& out) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || text[first] != '{') return false;
    return json::decodeInPlace(text, text.capacity(), out, json::Lenient).has_value();
}

Restorable classifyEntries(const zipread::Archive& archive) {
    Restorable out;
    for (std::int64_t i = 0; i < archive.size(); ++i) {
        auto name = zipread::cleanEntryName(archive.name(i));
        if (!name) continue;
        if (*name == kMainEntry) {
            out.mainStore = readStoreEntry(archive, i, kMainEntryLimit).value_or(std::string());
            continue;
        }
        if (*name == kAuditStoreFile) {
            if (auto entry = readStoreEntry(archive, i, kAuditEntryLimit)) out.auditStore = std::move(*entry);
            continue;
        }
        if (*name == kVaultStoreFile) {
            if (auto entry = readStoreEntry(archive, i, kVaultEntryLimit)) out.vaultStore = std::move(*entry);
            continue;
        }
        if (*name == kEnterpriseStoreFile) {
            if (auto entry = readStoreEntry(archive, i, kEnterpriseEntryLimit)) out.enterpriseStore = std::move(*entry);
            continue;
        }
        for (const auto& folder : backedUpFolders()) {
            if (name->size() > folder.size() + 1 && name->starts_with(folder) && (*name)[folder.size()] == '/') {
                out.files.emplace_back(i, *name);
                break;
            }
        }
    }
    return out;
}

// Writes one entry to its place beside a temporary name first, so a failed
// copy never leaves a half-written file over the one that was there. An
// entry or target that cannot be written is passed over.
void restoreFile(const zipread::Archive& archive, std::int64_t index, const fs::path& target) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    auto stream = zipread::EntryStream::open(archive, index, std::numeric_limits<std::size_t>::max());
    if (!stream) return;
    fs::path partial = target;
    partial += ".restoring";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out) return;
        std::string chunk;
        while (!stream->done()) {
            chunk.clear();
            stream->append(chunk, 1 << 16);
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        }
        out.close();
        if (!out || stream->failed()) {
            fs::remove(partial, ec);
            return;
        }
    }
    fs::rename(partial, target, ec);
    if (ec) fs::remove(partial, ec);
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
    std::shared_lock lock(app.mu);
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

    // One restore at a time: each works through the same temporary copy and
    // replaces whole stores. The copy is declared after the lock so that it
    // is removed before another restore may take that name.
    std::lock_guard restoring(stores.restoreMu);
    const fs::path copyPath = dataDir / "restore_tmp.zip";
    TempUpload copy = std::move(*upload);
    if (auto moved = copy.moveTo(platform::utf8Path(copyPath))) return http::writeError(res, 500, *moved);

    auto archive = zipread::Archive::openFile(copy.path());
    if (!archive) return http::writeError(res, 400, "Backup ZIP is invalid");
    Restorable found = classifyEntries(*archive);
    if (!found.mainStore || found.mainStore->empty()) return http::writeError(res, 400, "Database not found in backup");
    Store restored;
    if (!decodeStoreEntry(*found.mainStore, restored)) return http::writeError(res, 400, "Backup database is invalid");
    found.mainStore.reset();

    for (const auto& [index, name] : found.files) restoreFile(*archive, index, dataDir / platform::fsPath(name));

    Result<void> saved;
    {
        std::unique_lock lock(app.mu);
        app.data = std::move(restored);
        saved = app.saveLocked();
    }
    // The other stores one write lock at a time, never inside the main
    // store's. One whose entry is missing or damaged stays as it was; one
    // whose write fails goes back to what its file holds, and the reply
    // says so rather than success.
    Result<void> others;
    auto keep = [&](Result<void> r) {
        if (!r && others) others = std::move(r);
    };
    if (stores.audit && !found.auditStore.empty()) {
        AuditStore audit;
        if (decodeStoreEntry(found.auditStore, audit)) {
            std::unique_lock lock(stores.audit->mu);
            stores.audit->data = std::move(audit);
            keep(stores.audit->saveLocked());
        }
    }
    if (stores.vault && !found.vaultStore.empty()) {
        VaultStore vault;
        if (decodeStoreEntry(found.vaultStore, vault)) {
            std::unique_lock lock(stores.vault->mu);
            stores.vault->data = std::move(vault);
            keep(stores.vault->saveLocked());
        }
    }
    // Taken as it is: the enterprise defaults are filled in again only at
    // the next start.
    if (auto r = restoreEnterpriseData(stores.enterprise.get(), found.enterpriseStore); !r)
        keep(std::unexpected(r.error()));

    archive.reset();
    if (!saved) return http::writeError(res, 500, saved.error().message);
    if (!others) return http::writeError(res, 500, others.error().message);
    http::writeOK(res);
}

void handleDataFolder(Stores& stores, http::Request& req, http::Response& res, const User&) {
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    // Like the browser window, the file manager stays shut when the program
    // runs without a desktop (tests, servers).
    if (platform::getEnv("QMK_NO_OPEN") != "1") {
        if (auto error = platform::openFolder(stores.main->dataDir)) return http::writeError(res, 500, *error);
    }
    http::writeOK(res);
}

}  // namespace qmk
