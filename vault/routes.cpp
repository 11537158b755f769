#include "vault/routes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "core/clock.h"
#include "core/text.h"
#include "core/upload.h"
#include "readers/readers.h"
#include "vault/classify.h"
#include "vault/files.h"

namespace qmk {

namespace fs = std::filesystem;

namespace {

bool mayWrite(const User& user) {
    return user.role == "Super Admin" || user.role == "Admin" || user.role == "Accounts";
}

bool blank(std::string_view s) { return trimSpace(s).empty(); }

std::string_view pathAfter(const http::Request& req, std::string_view prefix) {
    std::string_view rest = req.path();
    rest.remove_prefix(std::min(rest.size(), prefix.size()));
    return rest;
}

// Ids as the routes read them: text that is not a decimal integer is 0,
// and 0 names no record.
std::int64_t readID(std::string_view text) { return parseInt(text).value_or(0); }

template <class T>
T* findByID(json::List<T>& list, std::int64_t id) {
    if (id == 0) return nullptr;
    for (T& r : list)
        if (r.id == id) return &r;
    return nullptr;
}

// Saves and answers; a save that failed has put memory back to the file.
void saveAndAnswer(VaultManager& vault, http::Response& res) {
    if (auto saved = vault.saveLocked(); !saved) return http::writeError(res, 500, saved.error().message);
    http::writeOK(res);
}

// ---- state ----

Result<std::string> encodeVaultStateLocked(const VaultStore& s) {
    // Sorted through pointers: the documents, with their text, are not copied.
    std::vector<const VaultDocument*> order;
    order.reserve(s.documents.size());
    for (const VaultDocument& d : s.documents) order.push_back(&d);
    std::stable_sort(order.begin(), order.end(),
                     [](const VaultDocument* a, const VaultDocument* b) { return a->updatedAt > b->updatedAt; });

    // Reserved from the last reply, so tens of megabytes are not regrown
    // (and copied) a dozen times.
    static std::atomic<std::size_t> lastSize{0};
    json::Encoder e(false);
    e.out().reserve(lastSize.load(std::memory_order_relaxed) * 9 / 8 + 4096);
    e.beginObject();
    e.key("alerts");
    json::encodeValue(e, s.alerts);
    e.key("documents");
    if (order.empty()) {
        e.null();
    } else {
        e.beginArray();
        for (const VaultDocument* d : order) json::encodeValue(e, *d);
        e.endArray();
    }
    e.key("imports");
    json::encodeValue(e, s.imports);
    e.key("lastCheck");
    json::encodeValue(e, s.lastCheck);
    e.key("preferences");
    json::encodeValue(e, s.preferences);
    e.key("rules");
    json::encodeValue(e, s.rules);
    e.key("stats");
    json::encodeValue(e, vaultStatsLocked(s));
    e.endObject();
    if (e.failed()) return fail(*e.error());
    lastSize.store(e.out().size(), std::memory_order_relaxed);
    return std::move(e.out());
}

// ---- saves ----

struct Refusal {
    int status;
    std::string message;
};
using Outcome = std::expected<void, Refusal>;

template <class T>
std::expected<T, Refusal> decodeBody(const std::string& body) {
    T value{};
    if (auto r = json::decode(body, value, json::Strict); !r) return std::unexpected(Refusal{400, r.error().message});
    return value;
}

Outcome saveRuleLocked(VaultManager& vault, const std::string& body) {
    auto sent = decodeBody<VaultRule>(body);
    if (!sent) return std::unexpected(sent.error());
    VaultRule r = std::move(*sent);
    if (blank(r.name) || blank(r.category)) return std::unexpected(Refusal{400, "Rule name and category are required"});
    if (r.frequency.empty()) r.frequency = "Monthly";
    if (r.dueDay < 1) r.dueDay = 15;
    if (r.dueDay > 31) r.dueDay = 31;
    const std::string at = nowISO();
    r.updatedAt = at;
    if (VaultRule* old = findByID(vault.data.rules, r.id)) {
        r.createdAt = old->createdAt;
        *old = std::move(r);
    } else {
        r.id = vault.nextIDLocked("rule");
        r.createdAt = at;
        vault.data.rules.push_back(std::move(r));
    }
    return {};
}

Outcome saveDocumentLocked(VaultManager& vault, const std::string& body) {
    auto sent = decodeBody<VaultDocument>(body);
    if (!sent) return std::unexpected(sent.error());
    VaultDocument d = std::move(*sent);
    if (blank(d.title) || blank(d.category)) return std::unexpected(Refusal{400, "Category and title are required"});
    if (d.status.empty()) d.status = vaultDocumentStatus(d);
    if (d.confidentiality.empty()) d.confidentiality = vault.data.preferences.defaultConfidentiality;
    const std::string at = nowISO();
    d.updatedAt = at;
    if (VaultDocument* old = findByID(vault.data.documents, d.id)) {
        // The file and what was read from it change only through their own routes.
        d.attachment = std::move(old->attachment);
        d.originalName = std::move(old->originalName);
        d.sha256 = std::move(old->sha256);
        d.pages = old->pages;
        d.importedAt = std::move(old->importedAt);
        if (d.extractedText.empty()) d.extractedText = std::move(old->extractedText);
        if (d.aiSummary.empty()) d.aiSummary = std::move(old->aiSummary);
        if (d.aiFlags.empty()) d.aiFlags = std::move(old->aiFlags);
        *old = std::move(d);
    } else {
        d.id = vault.nextIDLocked("document");
        // A client cannot point a new record at a stored file or vouch for its digest.
        d.attachment.clear();
        d.originalName.clear();
        d.sha256.clear();
        d.pages = 0;
        d.importedAt = at;
        if (d.source.empty()) d.source = "Manual Entry";
        vault.data.documents.push_back(std::move(d));
    }
    return {};
}

Outcome savePreferencesLocked(VaultManager& vault, const std::string& body) {
    auto sent = decodeBody<VaultPreferences>(body);
    if (!sent) return std::unexpected(sent.error());
    VaultPreferences p = std::move(*sent);
    p.configured = true;
    if (p.defaultConfidentiality.empty()) p.defaultConfidentiality = "Internal";
    if (p.certificateAlertDays < 1) p.certificateAlertDays = 30;
    if (p.maxImportFileMB < 10) p.maxImportFileMB = 100;
    vault.data.preferences = std::move(p);
    return {};
}

// ---- stored files ----

bool namedByAnyLocked(const VaultStore& s, std::string_view attachment) {
    const std::string base = vaultBaseName(attachment);
    for (const VaultDocument& d : s.documents)
        if (!d.attachment.empty() && vaultBaseName(d.attachment) == base) return true;
    return false;
}

bool isRegularFile(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

// Removes a stored file no document names any longer; the caller holds the
// write lock, so no upload can link it meanwhile. A failure is ignored.
void dropUnnamedFileLocked(VaultManager& vault, std::string_view attachment) {
    if (attachment.empty() || namedByAnyLocked(vault.data, attachment)) return;
    const std::string path = vault.storedFilePath(attachment);
    std::error_code ec;
    if (isRegularFile(path)) fs::remove(path, ec);
}

// ---- file replies ----
// Uploaded files are served inert: a fixed type by extension, never guessed
// from the bytes, and sandboxed, so no uploaded page or image can run script
// in the interface's origin.

std::string vaultContentType(std::string_view name) {
    struct Entry {
        std::string_view ext, type;
    };
    static constexpr Entry kTypes[] = {
        {".pdf", "application/pdf"},
        {".doc", "application/msword"},
        {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {".xls", "application/vnd.ms-excel"},
        {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {".csv", "text/csv; charset=utf-8"},
        {".txt", "text/plain; charset=utf-8"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".png", "image/png"},
    };
    auto dot = name.rfind('.');
    const std::string ext = toLowerASCII(dot == std::string_view::npos ? "" : name.substr(dot));
    for (const Entry& e : kTypes)
        if (ext == e.ext) return std::string(e.type);
    return "application/octet-stream";
}

std::string httpDate(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

std::optional<std::time_t> parseHTTPDate(const std::string& text) {
    // The three forms HTTP allows: IMF-fixdate, RFC 850 and asctime.
    for (const char* layout : {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %e %H:%M:%S %Y"}) {
        std::tm tm{};
        const char* end = strptime(text.c_str(), layout, &tm);
        if (end && *end == '\0') return timegm(&tm);
    }
    return std::nullopt;
}

void sendStoredFile(http::Request& req, http::Response& res, const std::string& path, const std::string& disposition) {
    int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st{};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        return http::writeNotFound(res);
    }
    auto file = std::shared_ptr<int>(new int(fd), [](int* p) {
        ::close(*p);
        delete p;
    });
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Content-Security-Policy", "sandbox");
    res.set_header("Content-Disposition", disposition);
    res.set_header("Last-Modified", httpDate(st.st_mtime));
    if (!req.hasHeader("If-None-Match") && st.st_mtime > 0) {
        if (auto since = parseHTTPDate(req.header("If-Modified-Since")); since && st.st_mtime <= *since) {
            res.status = 304;
            return;
        }
    }
    res.set_header("Accept-Ranges", "bytes");
    // The status is left for the server to set: 200, or 206 for a range.
    res.set_content_provider(static_cast<std::size_t>(st.st_size), vaultContentType(lastPathElement(path)),
                             [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 char buf[1 << 16];
                                 while (length > 0) {
                                     ssize_t n = ::pread(*file, buf, std::min(length, sizeof buf),
                                                         static_cast<off_t>(offset));
                                     if (n < 0 && errno == EINTR) continue;
                                     if (n <= 0) return false;
                                     if (!sink.write(buf, static_cast<std::size_t>(n))) return false;
                                     offset += static_cast<std::size_t>(n);
                                     length -= static_cast<std::size_t>(n);
                                 }
                                 return true;
                             });
}

template <auto handler>
http::Handler behind(VaultManager& vault, const Guard& signedIn) {
    return signedIn(
        [&vault](http::Request& req, http::Response& res, const User& user) { handler(vault, req, res, user); });
}

}  // namespace

void handleVaultState(VaultManager& vault, http::Request& req, http::Response& res, const User&) {
    if (req.method() != "GET") return http::writeError(res, 405, "Method not allowed");
    Result<std::string> body;
    {
        std::shared_lock lock(vault.mu);
        body = encodeVaultStateLocked(vault.data);
    }
    http::writeEncoded(res, 200, std::move(body));
}

void handleVaultSave(VaultManager& vault, http::Request& req, http::Response& res, const User& user) {
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    if (!mayWrite(user)) return http::writeError(res, 403, "Write access required");
    const std::string_view kind = pathAfter(req, "/api/vault/save/");
    // Off the network before the lock; decoded once the kind is known.
    const std::string body = req.readBody(http::kJSONBodyLimit);
    std::unique_lock lock(vault.mu);
    Outcome done;
    if (kind == "rule")
        done = saveRuleLocked(vault, body);
    else if (kind == "document")
        done = saveDocumentLocked(vault, body);
    else if (kind == "preferences")
        done = savePreferencesLocked(vault, body);
    else
        return http::writeError(res, 404, "Unknown vault module");
    if (!done) return http::writeError(res, done.error().status, done.error().message);
    saveAndAnswer(vault, res);
}

void handleVaultDelete(VaultManager& vault, http::Request& req, http::Response& res, const User& user) {
    if (req.method() != "DELETE") return http::writeError(res, 405, "Method not allowed");
    if (!mayWrite(user)) return http::writeError(res, 403, "Write access required");
    const std::string_view rest = pathAfter(req, "/api/vault/delete/");
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos || rest.find('/', slash + 1) != std::string_view::npos)
        return http::writeError(res, 400, "Invalid request");
    const std::string_view kind = rest.substr(0, slash);
    const std::int64_t id = readID(rest.substr(slash + 1));

    std::unique_lock lock(vault.mu);
    auto matches = [id](const auto& r) { return id != 0 && r.id == id; };
    if (kind == "rule") {
        std::erase_if(vault.data.rules.items, matches);
        return saveAndAnswer(vault, res);
    }
    if (kind != "document") return http::writeError(res, 404, "Unknown module");
    auto& docs = vault.data.documents.items;
    auto removed = std::stable_partition(docs.begin(), docs.end(), [&](const VaultDocument& d) { return !matches(d); });
    if (removed == docs.end()) return http::writeError(res, 404, "Document not found");
    std::vector<std::string> files;
    for (auto it = removed; it != docs.end(); ++it)
        if (!it->attachment.empty()) files.push_back(std::move(it->attachment));
    docs.erase(removed, docs.end());
    if (auto saved = vault.saveLocked(); !saved) return http::writeError(res, 500, saved.error().message);
    // Only once the file no longer names them, and only files no one else names.
    for (const std::string& f : files) dropUnnamedFileLocked(vault, f);
    http::writeOK(res);
}

void handleVaultUpload(VaultManager& vault, http::Request& req, http::Response& res, const User& user) {
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    if (!mayWrite(user)) return http::writeError(res, 403, "Write access required");
    const std::int64_t id = readID(req.query("id"));
    if (id == 0) return http::writeError(res, 400, "Save document details first");

    std::uint64_t limit;
    {
        std::shared_lock lock(vault.mu);
        limit = vaultFileLimitBytes(vault.data.preferences.maxImportFileMB);
    }
    // The file part streams into the hashing temporary file as it arrives.
    std::optional<VaultFileIntake> intake;
    std::string openError;
    UploadOptions options;
    options.maxFileBytes = limit + 1;
    options.fileSink = [&](const std::string& field, const std::string&) -> UploadOptions::PartWriter {
        if (field != "file") return nullptr;
        auto opened = VaultFileIntake::open(vault.filesDir(), limit);
        if (!opened) {
            openError = opened.error().message;
            return [](const char*, std::size_t) { return false; };
        }
        intake.emplace(std::move(*opened));
        // Past the limit the upload helper stops reading; a failed write stops it here.
        return [&intake](const char* data, std::size_t n) { return intake->write(data, n) || !intake->failed(); };
    };
    auto form = receiveMultipart(req, options);
    if (!openError.empty()) return http::writeError(res, 400, openError);
    if (!form) {
        if (form.error().kind == UploadFailure::WriteFailed && intake)
            return http::writeError(res, 400, intake->store("").error().message);
        return http::writeError(res, 400, "Invalid or too large file");
    }
    const UploadedFile* file = form->file("file");
    if (!file || !intake) return http::writeError(res, 400, "Select a file");
    const std::string receivedName = lastPathElement(file->fileName);
    auto stored = intake->store(receivedName);
    if (!stored) return http::writeError(res, 400, stored.error().message);
    const std::string storedPath = vault.storedFilePath(stored->name);
    const int pages = countPDFPages(storedPath);

    std::unique_lock lock(vault.mu);
    VaultDocument* doc = findByID(vault.data.documents, id);
    if (!doc) return http::writeError(res, 404, "Document not found");
    // A delete between storing and this lock may have removed a file that was
    // there already under this name.
    if (!isRegularFile(storedPath))
        return http::writeError(res, 500, "The stored file was removed while it was uploaded; upload it again");
    std::string previous = std::move(doc->attachment);
    doc->attachment = stored->name;
    doc->originalName = receivedName;
    doc->sha256 = stored->sha256;
    doc->pages = pages;
    doc->updatedAt = nowISO();
    if (auto saved = vault.saveLocked(); !saved) return http::writeError(res, 500, saved.error().message);
    if (previous != stored->name) dropUnnamedFileLocked(vault, previous);
    http::writeJSON(res, 200, std::map<std::string, json::Value>{{"filename", stored->name}, {"ok", true}});
}

void handleVaultFile(VaultManager& vault, http::Request& req, http::Response& res, const User&) {
    if (req.method() != "GET") return http::writeError(res, 405, "Method not allowed");
    const std::int64_t id = readID(pathAfter(req, "/api/vault/file/"));
    std::string attachment, originalName;
    {
        std::shared_lock lock(vault.mu);
        const VaultDocument* doc = findByID(vault.data.documents, id);
        if (!doc || doc->attachment.empty()) return http::writeNotFound(res);
        attachment = doc->attachment;
        originalName = doc->originalName;
    }
    sendStoredFile(req, res, vault.storedFilePath(attachment), "inline; filename=" + quoteGo(cleanVaultName(originalName)));
}

void registerVaultRoutes(VaultManager& vault, Router& mux, const Guard& signedIn) {
    mux.handle("/api/vault/state", behind<handleVaultState>(vault, signedIn));
    mux.handle("/api/vault/save/", behind<handleVaultSave>(vault, signedIn));
    mux.handle("/api/vault/delete/", behind<handleVaultDelete>(vault, signedIn));
    mux.handle("/api/vault/upload", behind<handleVaultUpload>(vault, signedIn));
    mux.handle("/api/vault/file/", behind<handleVaultFile>(vault, signedIn));
    // The pack import, review, automation, scan, export and cover print
    // routes join here as their handlers are built.
}

}  // namespace qmk
