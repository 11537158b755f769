#include "app/accounts.h"

#include <cstdlib>
#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "core/access.h"
#include "core/auth.h"
#include "core/password.h"
#include "app/state.h"
#include "core/log.h"
#include "core/text.h"
#include "platform/env.h"
#include "platform/files.h"

namespace qmk {

namespace {

constexpr auto kFailedLoginWait = std::chrono::milliseconds(350);
constexpr auto kFailedVerificationWait = std::chrono::milliseconds(500);
// A code written this recently is the one the person is typing: asking
// again (a page shown twice, a double click) keeps it.
constexpr auto kRecoveryCodeKeptFor = std::chrono::seconds(5);

struct BootReply {
    bool initialized = false;
    std::string version;
    std::string appName;
    std::string publisher;
    bool resetMode = false;
    std::string language;
    std::string testToken;
    std::map<std::string, std::vector<std::string>> rolePages;
};

template <class V>
void describe(V& v, json::RecordOf<BootReply> auto& r) {
    v("initialized", r.initialized);
    v("version", r.version);
    v("appName", r.appName);
    v("publisher", r.publisher);
    v("resetMode", r.resetMode);
    v("language", r.language);
    v("testToken", r.testToken, json::OmitEmpty);
    v("rolePages", r.rolePages);
}

struct SetupRequest {
    Company company;
    std::string adminName;
    std::string username;
    std::string password;
};

template <class V>
void describe(V& v, json::RecordOf<SetupRequest> auto& r) {
    v("company", r.company);
    v("adminName", r.adminName);
    v("username", r.username);
    v("password", r.password);
}

struct Credentials {
    std::string username;
    std::string password;
};

template <class V>
void describe(V& v, json::RecordOf<Credentials> auto& r) {
    v("username", r.username);
    v("password", r.password);
}

struct ResetRequest {
    std::string username;
    std::string password;
    std::string recoveryCode;
};

template <class V>
void describe(V& v, json::RecordOf<ResetRequest> auto& r) {
    v("username", r.username);
    v("password", r.password);
    v("recoveryCode", r.recoveryCode);
}

struct LoginReply {
    std::string token;
    PublicUser user;
};

template <class V>
void describe(V& v, json::RecordOf<LoginReply> auto& r) {
    v("token", r.token);
    v("user", r.user);
}

struct RecoveryRequest {
    std::string companyName;
    std::string verification;
    std::string recoveryCode;
    std::string fullName;
    std::string username;
    std::string password;
};

template <class V>
void describe(V& v, json::RecordOf<RecoveryRequest> auto& r) {
    v("companyName", r.companyName);
    v("verification", r.verification);
    v("recoveryCode", r.recoveryCode);
    v("fullName", r.fullName);
    v("username", r.username);
    v("password", r.password);
}

struct RecoveryReply {
    bool ok = true;
    std::string username;
    std::string role;
};

template <class V>
void describe(V& v, json::RecordOf<RecoveryReply> auto& r) {
    v("ok", r.ok);
    v("username", r.username);
    v("role", r.role);
}

struct RecoveryCodeReply {
    bool ok = true;
    std::string file;
    int validMinutes = 0;
};

template <class V>
void describe(V& v, json::RecordOf<RecoveryCodeReply> auto& r) {
    v("ok", r.ok);
    v("file", r.file);
    v("validMinutes", r.validMinutes);
}

// Letters and digits that cannot be misread for one another when typed
// from a text editor (no 0/O, 1/I/L).
constexpr std::string_view kRecoveryCodeAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
constexpr std::size_t kRecoveryCodeLength = 10;

std::string recoveryCodeFile(const std::string& dataDir) {
    return platform::utf8Path(platform::fsPath(dataDir) / platform::fsPath(kRecoveryCodeFileName));
}

// The code as typed: upper case, with the spaces and dashes people add
// when copying it left out.
std::string normalizedRecoveryCode(std::string_view typed) {
    std::string out;
    for (char c : typed) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c == ' ' || c == '-' || c == '\t') continue;
        out.push_back(c);
    }
    return out;
}

// Drops the current code and its file. The caller holds `sessionMu`.
void forgetRecoveryCodeLocked(App& app) {
    app.recoveryCode.clear();
    app.replacedRecoveryCode.clear();
    app.recoveryCodeExpires = {};
    (void)platform::removeFile(recoveryCodeFile(app.dataDir));
}

// What the code typed is; the caller holds `sessionMu`.
enum class CodeCheck { Valid, Missing, Expired, Replaced, Wrong };

CodeCheck checkRecoveryCodeLocked(App& app, std::string_view typed) {
    const std::string code = normalizedRecoveryCode(typed);
    if (app.recoveryCode.empty()) return CodeCheck::Missing;
    if (now() > app.recoveryCodeExpires) {
        forgetRecoveryCodeLocked(app);
        return CodeCheck::Expired;
    }
    if (constantTimeEqual(app.recoveryCode, code)) return CodeCheck::Valid;
    if (!app.replacedRecoveryCode.empty() && constantTimeEqual(app.replacedRecoveryCode, code))
        return CodeCheck::Replaced;
    return CodeCheck::Wrong;
}

// Checked before any other work, with no store lock held: a guess costs
// the server nothing. A valid code is used up only by takeRecoveryCode, so
// a mistyped company name does not cost the person a new code.
CodeCheck checkRecoveryCode(App& app, std::string_view typed) {
    std::unique_lock lock(app.sessionMu);
    return checkRecoveryCodeLocked(app, typed);
}

// Uses the code up when it is still the valid one; under the store's write
// lock, so two requests cannot both use one code.
bool takeRecoveryCode(App& app, std::string_view typed) {
    std::unique_lock lock(app.sessionMu);
    if (checkRecoveryCodeLocked(app, typed) != CodeCheck::Valid) return false;
    forgetRecoveryCodeLocked(app);
    return true;
}

std::string_view codeProblem(CodeCheck check) {
    switch (check) {
        case CodeCheck::Valid: return "";
        case CodeCheck::Missing:
            return "No recovery code is waiting. Select Write a new code, then type the code from the file.";
        case CodeCheck::Expired:
            return "The recovery code has expired. Select Write a new code, then type the code from the file.";
        case CodeCheck::Replaced:
            return "This recovery code was replaced by a newer one. Open the file again and type the code it holds now.";
        case CodeCheck::Wrong: return "The recovery code is wrong. Type the code from the file.";
    }
    return "";
}

// Repeated failures for one user name, or from one client, wait longer
// each time; an attempt that comes before its wait is over is not tried.
std::string clientKey(const http::Request& req) { return req.raw().remote_addr; }

bool refusedForWaiting(App& app, const http::Request& req, const std::string& name, http::Response& res) {
    const auto wait = std::max(name.empty() ? Clock::duration::zero() : app.failuresByName.waitLeft(name),
                               app.failuresByClient.waitLeft(clientKey(req)));
    if (wait <= Clock::duration::zero()) return false;
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(wait).count();
    res.set_header("Retry-After", std::to_string(seconds));
    http::writeError(res, 429,
                     "Too many failed attempts. Try again in " + std::to_string(seconds) +
                         (seconds == 1 ? " second." : " seconds."));
    return true;
}

void noteFailure(App& app, const http::Request& req, const std::string& name) {
    if (!name.empty()) app.failuresByName.failed(name);
    app.failuresByClient.failed(clientKey(req));
}

bool testMode() {
    return platform::getEnv("QMK_TEST_MODE") == "1";
}

// Letter case ignored the Unicode way, as user names and company names are
// typed in any case.
bool sameIgnoringCase(std::string_view a, std::string_view b) { return a == b || caseFoldKey(a) == caseFoldKey(b); }

std::string normalizedUsername(std::string_view s) { return toLowerUnicode(trimSpace(s)); }

}  // namespace

Result<std::string> startSession(App& app, std::int64_t userID, Clock::duration lifetime) {
    auto token = newSessionToken();
    if (!token) return token;
    const auto at = now();
    std::unique_lock lock(app.sessionMu);
    // Expired sessions are refused anyway; dropping them keeps the table
    // from growing for the life of the process.
    std::erase_if(app.sessions, [at](const auto& entry) { return at > entry.second.ExpiresAt; });
    app.sessions[*token] = Session{userID, at + lifetime};
    return token;
}

void endSessionsOfChangedUsersLocked(App& app, const json::List<User>& before) {
    auto find = [](const json::List<User>& users, std::int64_t id) -> const User* {
        for (const User& u : users)
            if (u.id == id) return &u;
        return nullptr;
    };
    std::unique_lock lock(app.sessionMu);
    std::erase_if(app.sessions, [&](const auto& entry) {
        const User* was = find(before, entry.second.UserID);
        const User* is = find(app.data.users, entry.second.UserID);
        return !was || !is || was->username != is->username || was->role != is->role;
    });
}

std::string normalizeRecoveryValue(std::string_view text) {
    std::string upper = toUpperUnicode(trimSpace(text));
    std::string out;
    out.reserve(upper.size());
    for (char c : upper) {
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '@' || c == '.') out.push_back(c);
    }
    return out;
}

void handleBootstrap(App& app, http::Request& req, http::Response& res) {
    if (req.method() != "GET") return http::writeError(res, 405, "Method not allowed");
    BootReply reply;
    {
        std::shared_lock lock(app.mu);
        reply.initialized = app.data.initialized;
        reply.version = kStoreVersion;
        reply.appName = "Quillmark";
        reply.publisher = "Tarnwell";
        reply.resetMode = app.resetMode;
        reply.language = app.data.company.language;
        reply.rolePages = rolePageTable();
        if (testMode() && app.data.initialized && !app.data.users.empty()) {
            auto token = startSession(app, app.data.users.front().id, kTestSessionLifetime);
            if (!token) return http::writeError(res, 500, "Could not create session");
            reply.testToken = std::move(*token);
        }
    }
    http::writeJSON(res, 200, reply);
}

void handleSetup(App& app, http::Request& req, http::Response& res) {
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    SetupRequest in;
    if (!http::readJSON(req, in)) return http::writeError(res, 400, "Invalid setup data");
    in.company.name = std::string(trimSpace(in.company.name));
    in.adminName = std::string(trimSpace(in.adminName));
    in.username = normalizedUsername(in.username);
    if (in.company.name.empty() || in.company.address.empty() || in.adminName.empty() || in.username.size() <= 3)
        return http::writeError(res, 400, "Company, address and valid admin details are required");
    if (auto ok = validatePassword(in.password); !ok) return http::writeError(res, 400, ok.error().message);
    auto hash = hashPassword(in.password);
    if (!hash) return http::writeError(res, 500, "Could not secure password");

    std::unique_lock lock(app.mu);
    if (app.data.initialized) return http::writeError(res, 409, "Software is already configured");
    if (in.company.refPrefix.empty()) in.company.refPrefix = "LTR";
    if (in.company.dispPrefix.empty()) in.company.dispPrefix = "DSP";
    if (trimSpace(in.company.language).empty()) in.company.language = "English";

    User admin;
    admin.id = app.nextIDLocked("user");
    admin.fullName = in.adminName;
    admin.username = in.username;
    admin.passwordHash = std::move(*hash);
    admin.role = "Super Admin";
    admin.active = true;
    admin.createdAt = nowISO();

    app.data.company = std::move(in.company);
    app.data.settings = defaultAppSettings();
    app.data.users.clear();
    app.data.users.push_back(std::move(admin));
    app.data.initialized = true;
    app.logLocked("Created", "Setup", "Initial company and Super Admin configured", in.adminName);
    if (auto saved = app.save(lock); !saved) return http::writeError(res, 500, saved.error().message);
    http::writeOK(res);
}

void handleLogin(App& app, http::Request& req, http::Response& res) {
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    Credentials in;
    if (!http::readJSON(req, in)) return http::writeError(res, 400, "Invalid login");
    const std::string_view name = trimSpace(in.username);
    const std::string nameKey = normalizedUsername(name);
    if (refusedForWaiting(app, req, nameKey, res)) return;

    // A password check costs tens of milliseconds: it runs on copies of the
    // hashes, with no lock held, and so does the wait after a failure.
    struct Candidate {
        std::int64_t id;
        std::string hash;
    };
    std::vector<Candidate> candidates;
    {
        std::shared_lock lock(app.mu);
        for (const User& u : app.data.users)
            if (u.active && sameIgnoringCase(u.username, name)) candidates.push_back({u.id, u.passwordHash});
    }
    const Candidate* matched = nullptr;
    for (const Candidate& c : candidates) {
        if (verifyPassword(c.hash, in.password)) {
            matched = &c;
            break;
        }
    }
    // An unknown name costs what a wrong password does, so the time of the
    // reply tells nothing either.
    if (candidates.empty()) (void)verifyPassword(dummyPasswordHash(), in.password);
    auto refuse = [&] {
        noteFailure(app, req, nameKey);
        http::delayReply(kFailedLoginWait);
        http::writeError(res, 401, "Invalid username or password");
    };
    if (!matched) return refuse();
    // A hash of fewer rounds than new ones get is made again now, while the
    // password is at hand, and before the lock.
    std::optional<std::string> stronger = strengthenedHash(matched->hash, in.password);

    LoginReply reply;
    {
        std::unique_lock lock(app.mu);
        // Only as the user still is: not deleted, set inactive, renamed or
        // given another password while the password was checked.
        User* found = nullptr;
        for (User& u : app.data.users) {
            if (u.id == matched->id) {
                found = &u;
                break;
            }
        }
        if (!found || !found->active || found->passwordHash != matched->hash || !sameIgnoringCase(found->username, name))
            return refuse();
        auto token = startSession(app, found->id, kSessionLifetime);
        if (!token) return http::writeError(res, 500, "Could not create session");
        app.failuresByName.succeeded(nameKey);
        if (stronger) found->passwordHash = std::move(*stronger);
        found->lastLogin = nowISO();
        reply = LoginReply{std::move(*token), publicUser(*found)};
        app.logLocked("Login", "Security", "User signed in", found->fullName);
        // The session stands even when the sign-in could not be recorded;
        // the lock goes before the file is written.
        (void)app.save(lock);
    }
    http::writeJSON(res, 200, reply);
}

void removeStaleRecoveryCode(const std::string& dataDir) {
    (void)platform::removeFile(recoveryCodeFile(dataDir));
}

void handleRecoveryCode(App& app, http::Request& req, http::Response& res) {
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    {
        std::shared_lock lock(app.mu);
        if (!app.data.initialized)
            return http::writeError(res, 409, "Complete first-time company setup before creating another user");
    }
    const RecoveryCodeReply reply{true, std::string(kRecoveryCodeFileName), static_cast<int>(kRecoveryCodeMinutes.count())};
    auto random = secureRandomBytes(kRecoveryCodeLength);
    if (!random) return http::writeError(res, 500, "Could not create a recovery code");
    std::string code;
    for (unsigned char b : *random) code.push_back(kRecoveryCodeAlphabet[b % kRecoveryCodeAlphabet.size()]);

    std::unique_lock lock(app.sessionMu);
    if (!app.recoveryCode.empty() && now() < app.recoveryCodeExpires &&
        now() - app.recoveryCodeWritten < kRecoveryCodeKeptFor)
        return http::writeJSON(res, 200, reply);
    const std::string path = recoveryCodeFile(app.dataDir);
    // A new file each time: whatever lay under that name (a file another
    // account left, a link) is not written through.
    (void)platform::removeFile(path);
    bool existed = false;
    auto file = platform::OutputFile::createNew(path, existed);
    if (!file) {
        logLine("recovery: cannot write the recovery code file: " + file.error());
        return http::writeError(res, 500, "Could not write the recovery code file in the data folder");
    }
    const std::string text = "Quillmark recovery code (works once, for " + std::to_string(kRecoveryCodeMinutes.count()) +
                             " minutes):\n" + code.substr(0, 5) + "-" + code.substr(5) + "\n";
    if (auto failed = file->write(text.data(), text.size()); failed) {
        (void)file->close();
        (void)platform::removeFile(path);
        logLine("recovery: cannot write the recovery code file: " + *failed);
        return http::writeError(res, 500, "Could not write the recovery code file in the data folder");
    }
    (void)file->close();
    app.replacedRecoveryCode = std::exchange(app.recoveryCode, std::move(code));
    app.recoveryCodeWritten = now();
    app.recoveryCodeExpires = app.recoveryCodeWritten + kRecoveryCodeMinutes;
    logLine("recovery: a recovery code was written to " + path);
    // The file's name only: a caller with no account learns nothing of
    // where this computer's user keeps the data.
    http::writeJSON(res, 200, reply);
}

void handleRecoveryCreateUser(App& app, http::Request& req, http::Response& res) {
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    RecoveryRequest in;
    if (!http::readJSON(req, in)) return http::writeError(res, 400, "Invalid new user request");
    in.companyName = std::string(trimSpace(in.companyName));
    in.fullName = std::string(trimSpace(in.fullName));
    in.username = normalizedUsername(in.username);
    if (in.companyName.empty() || in.fullName.empty() || in.username.size() <= 3 || trimSpace(in.verification).empty())
        return http::writeError(res, 400, "Company verification, full name and a valid username are required");
    if (auto ok = validatePassword(in.password); !ok) return http::writeError(res, 400, ok.error().message);
    if (refusedForWaiting(app, req, "", res)) return;
    {
        std::shared_lock lock(app.mu);
        if (!app.data.initialized)
            return http::writeError(res, 409, "Complete first-time company setup before creating another user");
    }
    // The company's facts are printed on its invoices and letters; the code,
    // readable only by this computer's user of the data folder, is what
    // shows the person is at this computer. It is checked first.
    auto refuse = [&](std::string_view message) {
        noteFailure(app, req, "");
        http::delayReply(kFailedVerificationWait);
        http::writeError(res, 403, message);
    };
    if (CodeCheck code = checkRecoveryCode(app, in.recoveryCode); code != CodeCheck::Valid) {
        logLine("recovery: create-user attempt for \"" + in.username + "\": refused, recovery code missing, wrong, replaced or expired");
        return refuse(codeProblem(code));
    }
    bool verified = false;
    {
        std::shared_lock lock(app.mu);
        const Company& c = app.data.company;
        const bool nameMatches = sameIgnoringCase(trimSpace(c.name), in.companyName);
        const std::string given = normalizeRecoveryValue(in.verification);
        bool keyMatches = false;
        for (const std::string* stored : {&c.pan, &c.gstin, &c.phone, &c.code, &c.email}) {
            std::string value = normalizeRecoveryValue(*stored);
            if (value.empty()) continue;
            keyMatches |= constantTimeEqual(value, given);
        }
        verified = nameMatches && keyMatches;
    }
    logLine(std::string("recovery: create-user attempt for \"") + in.username + "\": " +
            (verified ? "company verified" : "refused, company details do not match"));
    if (!verified)
        return refuse("Company verification failed. Enter the saved company name and any one saved PAN, "
                      "GSTIN, phone, company code or email.");
    auto hash = hashPassword(in.password);
    if (!hash) return http::writeError(res, 500, "Could not secure password");

    std::unique_lock lock(app.mu);
    for (const User& u : app.data.users) {
        if (sameIgnoringCase(u.username, in.username))
            return http::writeError(res, 409, "This username already exists. Choose a different username.");
    }
    bool activeSuperAdmin = false;
    for (const User& u : app.data.users) activeSuperAdmin |= u.role == "Super Admin" && u.active;
    const std::string role = activeSuperAdmin ? "Admin" : "Super Admin";

    User user;
    user.id = app.nextIDLocked("user");
    user.fullName = in.fullName;
    user.username = in.username;
    user.passwordHash = std::move(*hash);
    user.role = role;
    user.active = true;
    user.createdAt = nowISO();
    if (!takeRecoveryCode(app, in.recoveryCode)) {
        lock.unlock();
        return refuse("The recovery code was used or replaced meanwhile. Open the file again and type the code it holds now.");
    }
    app.data.users.push_back(std::move(user));
    app.logLocked("Created", "Security",
                  "New " + role + " account created through local company verification: " + in.username, in.fullName);
    if (auto saved = app.save(lock); !saved) return http::writeError(res, 500, saved.error().message);
    http::writeJSON(res, 200, RecoveryReply{true, in.username, role});
}

void handleLogout(App& app, http::Request& req, http::Response& res, const User&) {
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    app.endSession(sessionToken(req));
    http::writeOK(res);
}

void handleResetAdmin(App& app, http::Request& req, http::Response& res) {
    if (!app.resetMode) return http::writeError(res, 404, "Not available");
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    ResetRequest in;
    if (!http::readJSON(req, in)) return http::writeError(res, 400, "Invalid reset request");
    if (refusedForWaiting(app, req, "", res)) return;
    // Reset mode was asked for on this computer; the code in the data folder
    // shows the request comes from its user, not from any local program.
    if (CodeCheck code = checkRecoveryCode(app, in.recoveryCode); code != CodeCheck::Valid) {
        noteFailure(app, req, "");
        http::delayReply(kFailedVerificationWait);
        return http::writeError(res, 403, codeProblem(code));
    }
    if (auto ok = validatePassword(in.password); !ok) return http::writeError(res, 400, ok.error().message);
    auto hash = hashPassword(in.password);
    if (!hash) return http::writeError(res, 500, "Could not secure password");
    const std::string_view name = trimSpace(in.username);

    std::unique_lock lock(app.mu);
    if (!app.resetMode) return http::writeError(res, 404, "Not available");
    User* admin = nullptr;
    for (User& u : app.data.users) {
        if (u.role == "Super Admin" && sameIgnoringCase(u.username, name)) {
            admin = &u;
            break;
        }
    }
    if (!admin) return http::writeError(res, 404, "Super Admin username not found");
    if (!takeRecoveryCode(app, in.recoveryCode))
        return http::writeError(res, 403, codeProblem(CodeCheck::Replaced));
    admin->passwordHash = std::move(*hash);
    admin->active = true;
    // As with any new password, the user's sessions end with the old one.
    app.endSessionsOf(admin->id, "");
    // One reset, then the program is as it is after a normal start.
    app.resetMode = false;
    app.logLocked("Reset", "Security", "Super Admin password reset using recovery mode", admin->fullName);
    if (auto saved = app.save(lock); !saved) return http::writeError(res, 500, saved.error().message);
    http::writeOK(res);
}

}  // namespace qmk
