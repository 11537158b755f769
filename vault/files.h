// The vault's stored files: every file lies in vault_files under the first
// 16 hex digits of its SHA-256 and its cleaned name, so the same content
// under the same name is kept once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/sha256.h"
#include "platform/files.h"

namespace qmk {

// The last element of a path, taking "/" and "\" as separators and
// ignoring trailing ones: "" is ".", "a/b/" is "b", "//" is "/".
std::string vaultBaseName(std::string_view path);

// A name safe for the file system: the last path element with < > : " / \ |
// ? * and control characters turned into "_". One over 180 bytes keeps its
// extension and has the part before it cut to 150 bytes, at a character
// boundary. Invalid UTF-8 bytes become U+FFFD, so the name on disk is the
// name a store file can hold.
std::string cleanVaultName(std::string_view name);

// One of the ten extensions a pack import takes, in any case.
bool supportedVaultExt(std::string_view name);

struct StoredVaultFile {
    std::string name;    // in vault_files
    std::string sha256;  // lower-case hex, 64 digits
    std::uint64_t bytes = 0;
    bool created = false;  // the name was new: no file lay there before
};

// A file on its way into vault_files: its bytes are hashed as they are
// written to a temporary file there. The temporary file never outlives the
// object.
class VaultFileIntake {
public:
    // At most `limit` bytes are accepted; one more makes store() fail.
    static Result<VaultFileIntake> open(const std::string& filesDir, std::uint64_t limit);
    VaultFileIntake(VaultFileIntake&& other) noexcept;
    VaultFileIntake& operator=(VaultFileIntake&&) = delete;
    ~VaultFileIntake();

    // False when the sender should stop: past the limit or a failed write.
    bool write(const char* data, std::size_t n);
    // Moves the file to its stored name, or drops it when a file of that name
    // is there already (the same content under the same name).
    Result<StoredVaultFile> store(std::string_view receivedName);

    std::uint64_t bytesSeen() const { return seen_; }
    bool failed() const { return error_.has_value(); }

private:
    VaultFileIntake(std::string dir, std::string tmp, platform::OutputFile file, std::uint64_t limit)
        : dir_(std::move(dir)), tmp_(std::move(tmp)), file_(std::move(file)), limit_(limit) {}
    void discard();

    std::string dir_, tmp_;
    std::optional<platform::OutputFile> file_;
    std::uint64_t limit_ = 0;
    std::uint64_t seen_ = 0;
    SHA256Stream hash_;
    std::optional<std::string> error_;
};

// Bytes handed to `sink` in order until it returns false; an error when
// reading failed.
using VaultByteSink = std::function<bool(const char*, std::size_t)>;
using VaultByteSource = std::function<Result<void>(const VaultByteSink& sink)>;

// A new file "<prefix><random number><suffix>" in the folder, created
// exclusively and owner-only, open for writing.
struct UniqueFile {
    std::string path;
    std::optional<platform::OutputFile> file;
};
Result<UniqueFile> createUniqueFile(const std::string& folder, std::string_view prefix, std::string_view suffix);

// A file's bytes to the sink, until the end or until it wants no more.
Result<void> streamFileTo(const std::string& path, const VaultByteSink& sink);

// Stores a stream under its received name with a byte limit.
Result<StoredVaultFile> saveVaultFileFromReader(const std::string& filesDir, std::string_view receivedName,
                                                const VaultByteSource& source, std::uint64_t limit);

// A plain file at `path` (not a link, not a folder).
bool isStoredFile(const std::string& path);

// The per-file limit in bytes for a limit in MiB, held where a byte count and
// one more still fit.
std::uint64_t vaultFileLimitBytes(std::int64_t mib);

}  // namespace qmk
