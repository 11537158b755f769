// What the two pack imports share: receiving the upload (core/upload.h)
// with their own texts, finding the manifest, and copying an entry into the
// attachments folder under a name of the program's own.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audit/packs.h"
#include "core/upload.h"

namespace qmk::packs {

struct Refusal {
    int status;
    std::string message;
};

struct UploadRules {
    std::uint64_t maxBytes;       // a longer pack is refused
    std::string_view tempPrefix;  // "<prefix><ns>.zip" in the data folder
    std::string_view invalid;     // the body is not a readable form
    std::string_view noFile;      // no file part "file"
    std::string_view tooLarge;    // longer than maxBytes
    // A write that fails once the file is made: this text with 400, or,
    // when empty, the error's text with 500.
    std::string_view writeFailed;
};

// The part "file", read where it lies in the request's body (otherwise
// streamed into "<prefix><ns>.zip" in the data folder, removed when the
// request ends); nothing of it is kept in memory.
std::expected<TempUpload, Refusal> receivePack(http::Request& req, const std::string& dataDir,
                                               const UploadRules& rules);

// The pack as an archive whose every read takes from `budget`; nullopt when
// it is not one (an empty file included, which would otherwise open as an
// archive without entries).
std::optional<zipread::Archive> openPack(const TempUpload& pack, zipread::InflateBudget& budget);

// The text of the last readable entry whose cleaned name is `name`, at most
// `cap` bytes; nullopt when there is none.
std::optional<std::string> readManifest(const zipread::Archive& archive, std::string_view name, std::size_t cap);

// Copies entry i into `folder` as "<prefix>_<ns>_<name>", never over a file
// already there; the stored name. `tooLarge` is the text of an entry longer
// than `cap`; past the archive's budget the error is the budget's refusal.
Result<std::string> copyEntry(const zipread::Archive& archive, std::int64_t i, const std::string& folder,
                              std::string_view prefix, std::string_view name, std::uint64_t cap,
                              const std::string& tooLarge);

// Removes stored files again (a run that is taken back).
void removeStored(const std::string& folder, const std::vector<std::string>& names);

}  // namespace qmk::packs
