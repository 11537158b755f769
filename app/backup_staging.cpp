#include "app/backup_staging.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "core/json.h"
#include "core/parallel.h"
#include "core/store_file.h"
#include "platform/files.h"

namespace qmk {

namespace fs = std::filesystem;

namespace {

// Below the staging folder: "new" mirrors the data folder with the files to
// put in place, "old" takes what they replace until the moves are done, and
// the list of moves, once written, says the restore goes ahead.
constexpr const char* kMovesFile = "moves.json";

struct Places {
    fs::path target, fresh, old;
};

Places placesOf(const fs::path& dataDir, const fs::path& root, const std::string& relative) {
    const fs::path rel = platform::fsPath(relative);
    return {dataDir / rel, root / "new" / rel, root / "old" / rel};
}

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

std::optional<std::string> move(const fs::path& from, const fs::path& to) {
    return platform::renameFile(platform::utf8Path(from), platform::utf8Path(to));
}

// The folders above `p` that are not there yet, made, outermost first in
// `made`.
std::optional<std::string> makeParents(const fs::path& p, std::vector<fs::path>* made) {
    std::vector<fs::path> missing;
    for (fs::path dir = p.parent_path(); !dir.empty() && !present(dir); dir = dir.parent_path()) missing.push_back(dir);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (auto err = platform::makeDirectory(platform::utf8Path(*it))) return err;
        if (made) made->push_back(*it);
    }
    return std::nullopt;
}

// One move of the list: what was there goes aside (unless it went already),
// the new file takes its place. Run again after a stop, it picks up where
// it was.
std::optional<std::string> moveInto(const Places& p) {
    if (!present(p.fresh)) return std::nullopt;  // done before
    if (present(p.target) && !present(p.old)) {
        if (fs::is_directory(fs::symlink_status(p.target))) return platform::utf8Path(p.target) + " is a folder";
        if (auto err = makeParents(p.old, nullptr)) return err;
        if (auto err = move(p.target, p.old)) return err;
    }
    if (auto err = makeParents(p.target, nullptr)) return err;
    return move(p.fresh, p.target);
}

Result<std::vector<std::string>> readMoves(const fs::path& root) {
    std::string text, error;
    switch (platform::readWholeFile(platform::utf8Path(root / kMovesFile), text, error)) {
        case platform::ReadStatus::Missing: return std::vector<std::string>{};
        case platform::ReadStatus::Failed: return fail(error);
        case platform::ReadStatus::Ok: break;
    }
    std::vector<std::string> moves;
    if (auto r = json::decode(text, moves, json::Lenient); !r) return fail("restore moves are damaged: " + r.error().message);
    return moves;
}

}  // namespace

Result<RestoreStaging> RestoreStaging::begin(const std::string& dataDir) {
    const fs::path root = platform::fsPath(dataDir) / kRestoreStagingFolder;
    if (present(root / kMovesFile)) return fail("an earlier restore is unfinished: start the program again to finish it");
    std::error_code ec;
    fs::remove_all(root, ec);
    if (ec) return fail("remove " + platform::utf8Path(root) + ": " + ec.message());
    fs::create_directories(root / "new", ec);
    if (ec) return fail("create " + platform::utf8Path(root) + ": " + ec.message());
    return RestoreStaging(dataDir, platform::utf8Path(root));
}

RestoreStaging::RestoreStaging(RestoreStaging&& o) noexcept
    : afterMove(std::move(o.afterMove)),
      dataDir_(std::move(o.dataDir_)),
      root_(std::move(o.root_)),
      staged_(std::move(o.staged_)) {
    o.root_.clear();
}

namespace {

// Runs `each` over the files, up to eight side by side: each mostly waits
// on the disk. The first error.
std::optional<std::string> eachSideBySide(const std::vector<fs::path>& files,
                                          std::optional<std::string> (*each)(const fs::path&)) {
    struct Job {
        const std::vector<fs::path>& files;
        std::optional<std::string> (*each)(const fs::path&);
        std::size_t parts;
        std::vector<std::optional<std::string>> errors;
    } job{files, each, std::min<std::size_t>(files.size(), 8), {}};
    job.errors.resize(job.parts);
    if (job.parts > 0)
        parallel::runParts(
            job.parts, &job,
            [](void* ctx, std::size_t part) {
                auto& j = *static_cast<Job*>(ctx);
                for (std::size_t i = j.files.size() * part / j.parts, end = j.files.size() * (part + 1) / j.parts;
                     i < end && !j.errors[part]; ++i)
                    j.errors[part] = j.each(j.files[i]);
            },
            [](void*, std::size_t) {});
    for (const auto& err : job.errors)
        if (err) return err;
    return std::nullopt;
}

}  // namespace

RestoreStaging::~RestoreStaging() {
    if (root_.empty()) return;
    std::error_code ec;
    // Moves that could not be put back stay listed for the next start.
    if (present(platform::fsPath(root_) / kMovesFile)) return;
    // The files a restore replaced can be many and large; removing one
    // mostly waits on the disk, so they go side by side first.
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator it(platform::fsPath(root_), ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) files.push_back(it->path());
    (void)eachSideBySide(files, [](const fs::path& f) -> std::optional<std::string> {
        std::error_code ignored;
        fs::remove(f, ignored);
        return std::nullopt;
    });
    fs::remove_all(platform::fsPath(root_), ec);
}

Result<std::string> RestoreStaging::stage(const std::string& relative) {
    const Places p = placesOf(platform::fsPath(dataDir_), platform::fsPath(root_), relative);
    if (std::find(staged_.begin(), staged_.end(), relative) == staged_.end()) staged_.push_back(relative);
    if (auto err = makeParents(p.fresh, nullptr)) return fail(*err);
    return platform::utf8Path(p.fresh);
}

std::string RestoreStaging::scratch(const std::string& name) const {
    return platform::utf8Path(platform::fsPath(root_) / platform::fsPath(name));
}

namespace {

// Every file of `files` and the folders that hold them, on the disk.
std::optional<std::string> syncAll(const std::vector<fs::path>& files) {
    auto synced = eachSideBySide(files, [](const fs::path& f) -> std::optional<std::string> {
        std::error_code ec;
        if (!fs::is_regular_file(fs::symlink_status(f, ec))) return std::nullopt;
        return platform::syncPath(platform::utf8Path(f));
    });
    if (synced) return synced;
    std::set<fs::path> folders;
    for (const fs::path& f : files) folders.insert(f.parent_path());
    for (const fs::path& d : folders)
        if (present(d))
            if (auto err = platform::syncPath(platform::utf8Path(d))) return err;
    return std::nullopt;
}

}  // namespace

Result<void> RestoreStaging::commit() {
    const fs::path dataDir = platform::fsPath(dataDir_), root = platform::fsPath(root_);
    // The list says the new files are whole: a power cut after it must not
    // find one of them empty.
    std::vector<fs::path> fresh, targets;
    for (const std::string& relative : staged_) {
        const Places p = placesOf(dataDir, root, relative);
        fresh.push_back(p.fresh);
        targets.push_back(p.target);
    }
    if (auto err = syncAll(fresh)) return fail("restore: " + *err);
    auto list = json::encode(staged_);
    if (!list) return std::unexpected(list.error());
    if (auto r = writeFileDurably(platform::utf8Path(root / kMovesFile), *list); !r) return r;
    if (afterMove) afterMove(0);

    std::vector<fs::path> madeFolders;
    std::size_t done = 0;
    std::optional<std::string> failure;
    for (; done < staged_.size(); ++done) {
        const Places p = placesOf(dataDir, root, staged_[done]);
        if (auto err = makeParents(p.target, &madeFolders)) {
            failure = *err;
            break;
        }
        if (auto err = moveInto(p)) {
            failure = staged_[done] + ": " + *err;
            break;
        }
        if (afterMove) afterMove(done + 1);
    }
    if (!failure) {
        // The moves are on the disk before their list goes; a failed sync
        // here changes nothing that is left to do.
        (void)syncAll(targets);
        platform::removeFile(platform::utf8Path(root / kMovesFile));
        return {};
    }
    // Back as it was: the one that failed may have gone aside already.
    bool undone = true;
    for (std::size_t i = std::min(done + 1, staged_.size()); i-- > 0;) {
        const Places p = placesOf(dataDir, root, staged_[i]);
        if (present(p.old)) {
            if (present(p.target) && !present(p.fresh)) undone &= !move(p.target, p.fresh);
            undone &= !move(p.old, p.target);
        } else if (!present(p.fresh) && present(p.target)) {
            undone &= !move(p.target, p.fresh);
        }
    }
    std::error_code ec;
    for (auto it = madeFolders.rbegin(); it != madeFolders.rend(); ++it) fs::remove(*it, ec);
    if (undone) platform::removeFile(platform::utf8Path(root / kMovesFile));
    return fail("restore " + *failure + (undone ? "" : "; the restore could not be undone and finishes at the next start"));
}

Result<void> finishInterruptedRestore(const std::string& dataDir) {
    const fs::path root = platform::fsPath(dataDir) / kRestoreStagingFolder;
    if (!present(root)) return {};
    auto moves = readMoves(root);
    if (!moves) return std::unexpected(moves.error());
    for (const std::string& relative : *moves)
        if (auto err = moveInto(placesOf(platform::fsPath(dataDir), root, relative)))
            return fail("finish the restore: " + relative + ": " + *err);
    platform::removeFile(platform::utf8Path(root / kMovesFile));
    std::error_code ec;
    fs::remove_all(root, ec);
    return {};
}

}  // namespace qmk
