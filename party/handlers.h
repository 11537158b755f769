// The handlers behind registerPartyRoutes, and the pieces of them that are
// worth testing on their own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/error.h"
#include "core/http.h"
#include "core/upload.h"
#include "party/party.h"

namespace qmk {

// ---- verification

struct PartyVerificationRequest {
    std::string manualAccountHolderName, manualAccountNumber, manualIfsc, manualBankName, manualBranchName,
        manualMobile, manualLocation, notes;
    bool finalSubmit = false;
    bool confirmed = false;
};

template <class V>
void describe(V& v, json::RecordOf<PartyVerificationRequest> auto& r) {
    v("manualAccountHolderName", r.manualAccountHolderName);
    v("manualAccountNumber", r.manualAccountNumber);
    v("manualIfsc", r.manualIfsc);
    v("manualBankName", r.manualBankName);
    v("manualBranchName", r.manualBranchName);
    v("manualMobile", r.manualMobile);
    v("manualLocation", r.manualLocation);
    v("notes", r.notes);
    v("finalSubmit", r.finalSubmit);
    v("confirmed", r.confirmed);
}

// The names of the compared fields that failed, each list in the order the
// verdict texts give them.
struct PartyComparison {
    std::vector<std::string> mandatory, optional;
};

// Compares the re-entry (already stored in the party's manual fields) with
// the snapshot, or the working data where the snapshot is blank.
PartyComparison comparePartyBankData(const Party& p);

void handlePartyVerify(App& app, http::Request& req, http::Response& res, const User& user);

// ---- imports

inline constexpr std::uint64_t kCSVReadLimit = 20u << 20;
inline constexpr std::uint64_t kPackCopyLimit = 500u << 20;

void handlePartyCSVImport(App& app, http::Request& req, http::Response& res, const User& user);
void handlePartyPackImport(App& app, http::Request& req, http::Response& res, const User& user);

// ---- register files and bank proofs

inline constexpr std::uint64_t kRegisterUploadLimit = 250u << 20;
inline constexpr std::uint64_t kPackRegisterLimit = 300u << 20;

// The next piece of a file being copied: appended to `piece` (emptied
// first); an empty piece ends the file. A failure ends the copy with its text.
using PieceReader = std::function<Result<void>(std::string& piece)>;

// Stores a file in `folder` (made when missing) as "<nanoseconds>_<name>",
// the name reduced to its last path element with "/", ":" and "\" replaced
// by "_", and returns the stored name. More than `limit` bytes fail with
// "file is too large"; a failure leaves no file. The file is copied piece by
// piece, or put in place from where receiveMultipart kept it on disk.
Result<std::string> saveLargeUpload(const std::string& folder, std::string_view fileName, const PieceReader& read,
                                    std::uint64_t limit);
Result<std::string> saveLargeUpload(const std::string& folder, const UploadedFile& spooled, std::uint64_t limit);

// Removes `name`'s last path element from `folder` when it is a regular file
// there; a name that is "", "." or ".." at its end removes nothing.
void removeFolderFile(const std::string& folder, std::string_view name);

void handleRegisterUpload(App& app, http::Request& req, http::Response& res, const User& user);
void handleRegisterDelete(App& app, http::Request& req, http::Response& res, const User& user);
void handleRegisterDownload(App& app, http::Request& req, http::Response& res, const User& user);
void handleBankProofDelete(App& app, http::Request& req, http::Response& res, const User& user);

// ---- print

// "05 Mar 2025 02:07 PM", local time, English month names.
std::string partyPrintedOn(Clock::time_point t);
void handlePartyPrint(App& app, http::Request& req, http::Response& res, const User& user);

// ---- shared

inline std::string registersFolder(const App& app) { return app.dataDir + "/party_registers"; }

// The integer after `prefix` in the path; 0 when it is not one.
std::int64_t partyPathID(const http::Request& req, std::string_view prefix);

}  // namespace qmk
