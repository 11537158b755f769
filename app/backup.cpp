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
#include "platform/desktop.h"
#include "readers/zip_read.h"

namespace qmk {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMainEntry = "quillmark_data.json";
constexpr std::uint64_t kMainEntryLimit = 20u << 20;
constexpr std::uint64_t kAuditEntryLimit = 50u << 20;
constexpr std::uint64_t kVaultEntryLimit = 100u << 20;

std::string pad(int value, int width) {
    std::string s = std::to_string(value);
    return s.size() < static_cast<std::size_t>(width) ? std::string(width - s.size(), '0') + s : s;
}

std::string archiveName() {
    const LocalTime t = toLocal(now());
    return "Quillmark_Backup_" + pad(t.year, 4) + pad(t.month, 2) + pad(t.day, 2) + "_" + pad(t.hour, 2) +
           pad(t.minute, 2) + pad(t.second, 2) + ".zip";
}

template <class Data>
Result<std::string> encodeStoreLocked(const Data& data) {
    json::Encoder e(true);
    json::encodeValue(e, data);
    if (e.failed()) return fail(*e.error());
    return std::move(e.out());
}

// The regular files below `folder`, each level in byte order of names, a
// sub-folder's files where the sub-folder falls in that order. Links are
// not followed; a folder that cannot be read adds nothing.
void collectFiles(const fs::path& folder, const std::string& prefix, std::vector<std::pair<std::string, fs::path>>& out) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename().string() < b.path().filename().string(); });
    for (const auto& entry : entries) {
        const std::string name = prefix + "/" + entry.path().filename().string();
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
    std::FILE* f = std::fopen(path.string().c_str(), "rb");
    if (f) {
        std::fclose(f);
        return true;
    }
    if (errno == ENOENT) return false;
    return fail("read " + path.string() + ": " + std::strerror(errno));
}

Result<void> writeArchive(Stores& stores, const std::string& path) {
    auto zip = ZipWriter::create(path);
    if (!zip) return std::unexpected(zip.error());
    auto mainText = encodeStoreLocked(stores.main->data);
    if (!mainText) return std::unexpected(mainText.error());
    if (auto r = zip->addBytes(kMainEntry, *mainText); !r) return r;
    if (stores.audit) {
        std::shared_lock auditLock(stores.audit->mu);
        auto auditText = encodeStoreLocked(stores.audit->data);
        if (!auditText) return std::unexpected(auditText.error());
        if (auto r = zip->addBytes(kAuditStoreFile, *auditText); !r) return r;
    }
    if (stores.vault) {
        std::shared_lock vaultLock(stores.vault->mu);
        auto vaultText = encodeStoreLocked(stores.vault->data);
        if (!vaultText) return std::unexpected(vaultText.error());
        if (auto r = zip->addBytes(kVaultStoreFile, *vaultText); !r) return r;
    }
    // The enterprise store is added here, under its own read lock, once it
    // is part of the program.
    const fs::path dataDir(stores.main->dataDir);
    for (const auto& folder : backedUpFolders()) {
        std::vector<std::pair<std::string, fs::path>> files;
        collectFiles(dataDir / folder, folder, files);
        for (const auto& [name, file] : files) {
            auto there = readable(file);
            if (!there) return std::unexpected(there.error());
            if (!*there) continue;
            if (auto r = zip->addFile(name, file.string()); !r) return r;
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
    std::vector<std::pair<std::int64_t, std::string>> files;  // entry index, cleaned name
};

Restorable classifyEntries(const zipread::Archive& archive) {
    Restorable out;
    for (std::int64_t i = 0; i < archive.size(); ++i) {
        auto name = zipread::cleanEntryName(archive.name(i));
        if (!name) continue;
        if (*name == kMainEntry) {
            auto entry = archive.read(i, kMainEntryLimit);
            out.mainStore = entry ? std::move(entry->data) : std::string();
            continue;
        }
        if (*name == kAuditStoreFile) {
            auto entry = archive.read(i, kAuditEntryLimit);
            if (entry) out.auditStore = std::move(entry->data);
            continue;
        }
        if (*name == kVaultStoreFile) {
            auto entry = archive.read(i, kVaultEntryLimit);
            if (entry) out.vaultStore = std::move(entry->data);
            continue;
        }
        // The enterprise entry is read here with its own limit once that
        // store is part of the program.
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
    const fs::path partial = target.string() + ".restoring";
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
    const fs::path folder = fs::path(app.dataDir) / "backups";
    const fs::path target = folder / name;
    // Written under a name of its own and renamed when whole, so that a
    // failed backup leaves nothing and two in one second each stay whole.
    static std::atomic<unsigned> serial{0};
    const fs::path partial = folder / ("." + name + "." + std::to_string(serial++) + ".partial");
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (auto r = writeArchive(stores, partial.string()); !r) {
        fs::remove(partial, ec);
        return http::writeError(res, 500, r.error().message);
    }
    fs::rename(partial, target, ec);
    if (ec) {
        fs::remove(partial, ec);
        return http::writeError(res, 500, "rename " + target.string() + ": " + ec.message());
    }
    http::writeJSON(res, 200, BackupReply{true, name, target.string()});
}

void handleRestore(Stores& stores, http::Request& req, http::Response& res, const User& user) {
    if (user.role != "Super Admin") return http::writeError(res, 403, "Only Super Admin can restore backups");
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    App& app = *stores.main;
    const fs::path dataDir(app.dataDir);

    UploadOptions options;
    options.maxFileBytes = kRestoreUploadLimit;
    options.spoolDir = app.dataDir;
    auto form = receiveMultipart(req, options);
    auto dropSpooled = [&] {
        if (!form) return;
        std::error_code ec;
        for (const auto& [_, file] : form->files)
            if (!file.path.empty()) fs::remove(file.path, ec);
    };
    if (!form) {
        if (form.error().kind == UploadFailure::WriteFailed) return http::writeError(res, 500, form.error().message);
        // An archive cut at the limit has lost its directory at the end: the
        // reply is the one such a cut archive gets.
        if (form.error().kind == UploadFailure::TooLarge) return http::writeError(res, 400, "Backup ZIP is invalid");
        return http::writeError(res, 400, "Invalid backup");
    }
    const UploadedFile* upload = form->file("file");
    if (!upload) {
        dropSpooled();
        return http::writeError(res, 400, "Select backup ZIP");
    }

    // One restore at a time: each works through the same temporary copy and
    // replaces whole stores.
    std::lock_guard restoring(stores.restoreMu);
    const fs::path copy = dataDir / "restore_tmp.zip";
    std::error_code ec;
    fs::rename(upload->path, copy, ec);
    if (ec) {
        dropSpooled();
        return http::writeError(res, 500, "rename " + copy.string() + ": " + ec.message());
    }
    dropSpooled();

    auto archive = zipread::Archive::openFile(copy.string());
    if (!archive) return http::writeError(res, 400, "Backup ZIP is invalid");
    Restorable found = classifyEntries(*archive);
    if (!found.mainStore || found.mainStore->empty()) return http::writeError(res, 400, "Database not found in backup");
    Store restored;
    if (!json::decode(*found.mainStore, restored, json::Lenient)) return http::writeError(res, 400, "Backup database is invalid");

    for (const auto& [index, name] : found.files) restoreFile(*archive, index, dataDir / fs::path(name));

    Result<void> saved;
    {
        std::unique_lock lock(app.mu);
        app.data = std::move(restored);
        saved = app.saveLocked();
    }
    // The other stores one write lock at a time, never inside the main
    // store's. One whose entry is missing or damaged stays as it was; a
    // failed write of one leaves it as its file holds it.
    if (stores.audit && !found.auditStore.empty()) {
        AuditStore audit;
        if (json::decode(found.auditStore, audit, json::Lenient)) {
            std::unique_lock lock(stores.audit->mu);
            stores.audit->data = std::move(audit);
            (void)stores.audit->saveLocked();
        }
    }
    if (stores.vault && !found.vaultStore.empty()) {
        VaultStore vault;
        if (json::decode(found.vaultStore, vault, json::Lenient)) {
            std::unique_lock lock(stores.vault->mu);
            stores.vault->data = std::move(vault);
            (void)stores.vault->saveLocked();
        }
    }
    // The enterprise store is replaced here once it is part of the program.

    archive.reset();
    fs::remove(copy, ec);
    if (!saved) return http::writeError(res, 500, saved.error().message);
    http::writeOK(res);
}

void handleDataFolder(Stores& stores, http::Request& req, http::Response& res, const User&) {
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    // Like the browser window, the file manager stays shut when the program
    // runs without a desktop (tests, servers).
    const char* noOpen = std::getenv("QMK_NO_OPEN");
    if (!(noOpen && std::string(noOpen) == "1")) {
        if (auto error = platform::openFolder(stores.main->dataDir)) return http::writeError(res, 500, *error);
    }
    http::writeOK(res);
}

}  // namespace qmk
