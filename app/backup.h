// Backup and restore of every store and the stored files, and opening the
// data folder for the user.
#pragma once

#include "app/stores.h"
#include "core/http.h"
#include "core/shared_records.h"

namespace qmk {

inline constexpr std::uint64_t kRestoreUploadLimit = 1ull << 30;

// The folders of stored files that a backup holds, in its order.
const std::vector<std::string>& backedUpFolders();

void handleBackup(Stores& stores, http::Request& req, http::Response& res, const User& user);
void handleRestore(Stores& stores, http::Request& req, http::Response& res, const User& user);
// GET: how far the backup and the restore under way are.
void handleBackupProgress(Stores& stores, http::Request& req, http::Response& res, const User& user);
void handleDataFolder(Stores& stores, http::Request& req, http::Response& res, const User& user);

}  // namespace qmk
