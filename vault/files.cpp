/*
 * Takes the bytes of a file into a folder under a name built from their hash, and holds the
 * helpers for names, limits and reading. saveVaultFileFromReader shows the order of calls:
 * VaultFileIntake::open makes a temporary file, write hashes and saves each piece, and store
 * closes it and renames it to its final name. Limits and write failures are remembered in the
 * intake, so write only says stop and store gives the reason. Until the rename succeeds the
 * temporary file belongs to the intake, whose destructor removes it.
 */
#include "vault/files.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <utility>

#include "core/text.h"

namespace qmk {

namespace fs = std::filesystem;

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// From the last full stop of the last element; "" without one.
std::string_view extensionOf(std::string_view base) {
    auto dot = base.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : base.substr(dot);
}

// Judges whole characters, not bytes: the control characters from U+0080 to U+009F take two bytes
// in UTF-8 and still become a single "_".
bool unsafeInName(char32_t r) {
    switch (r) {
        case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*': return true;
        default: return r < 0x20 || (r >= 0x7F && r <= 0x9F);
    }
}

constexpr std::size_t kWholeNameBytes = 180;
constexpr std::size_t kCutStemBytes = 150;

}  // namespace

std::string vaultBaseName(std::string_view path) {
    if (path.empty()) return ".";
    while (!path.empty() && isSeparator(path.back())) path.remove_suffix(1);
    // Only separators were given. cleanVaultName then turns this "/" into "_".
    if (path.empty()) return "/";
    std::size_t cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string cleanVaultName(std::string_view name) {
    // The bytes are made valid UTF-8 first, so the loop below decodes whole characters and can
    // step by their size.
    const std::string base = sanitizeUTF8(vaultBaseName(name));
    std::string out;
    out.reserve(base.size());
    for (std::size_t i = 0; i < base.size();) {
        DecodedRune d = decodeRune(base, i);
        if (unsafeInName(d.rune))
            out += '_';
        else
            out.append(base, i, d.size);
        i += d.size;
    }
    if (out.size() <= kWholeNameBytes) return out;
    const std::string_view ext = extensionOf(out);
    std::string_view before = std::string_view(out).substr(0, out.size() - ext.size());
    // An extension too long for the usual cut keeps whole; the part before it
    // gives way so the name still fits where it can.
    std::size_t room = ext.size() <= kWholeNameBytes - kCutStemBytes
                           ? kCutStemBytes
                           : (ext.size() < kWholeNameBytes ? kWholeNameBytes - ext.size() : 0);
    // With ".pdf" a 200-byte name becomes 150 + 4 = 154 bytes. An extension of 40 bytes leaves 140
    // for the part before it, 180 in all. One of 180 bytes or more leaves no room and is returned
    // alone, over the limit.
    return std::string(cutUTF8(before, room)) + std::string(ext);
}

bool supportedVaultExt(std::string_view name) {
    static constexpr std::array<std::string_view, 10> kExtensions = {".pdf", ".doc", ".docx", ".xls", ".xlsx",
                                                                     ".csv", ".txt", ".jpg",  ".jpeg", ".png"};
    // Folders are cut off first, so a full stop in a folder name is not taken for the start of an
    // extension.
    const std::string ext = toLowerUnicode(extensionOf(lastPathElement(name)));
    for (std::string_view e : kExtensions)
        if (ext == e) return true;
    return false;
}

bool isStoredFile(const std::string& path) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link to a plain file is refused. Errors do not
    // throw; they give a type other than regular and so false.
    return !path.empty() && fs::symlink_status(platform::fsPath(path), ec).type() == fs::file_type::regular;
}

std::uint64_t vaultFileLimitBytes(std::int64_t mib) {
    constexpr std::uint64_t kMiB = 1u << 20;
    constexpr std::uint64_t kMaxMiB = (std::uint64_t(1) << 62) / kMiB;
    // Tested before the cast, since a negative number would turn into a huge unsigned one. With a
    // limit of 0 the intake accepts only an empty file.
    if (mib <= 0) return 0;
    // 25 MiB gives 26214400 bytes; larger settings stop at 2^62, which keeps the product within 64
    // bits.
    return std::min<std::uint64_t>(static_cast<std::uint64_t>(mib), kMaxMiB) * kMiB;
}

Result<UniqueFile> createUniqueFile(const std::string& folder, std::string_view prefix, std::string_view suffix) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 10000; ++attempt) {
        std::string path = platform::utf8Path(platform::fsPath(folder) /
                                              (std::string(prefix) + std::to_string(random() % 4294967296u) +
                                               std::string(suffix)));
        bool existed = false;
        auto file = platform::OutputFile::createNew(path, existed);
        if (file) return UniqueFile{std::move(path), std::move(*file)};
        // Only a name that is already taken is worth another try. Other errors, such as a missing
        // folder, would come back each time and are reported at once.
        if (!existed) return fail(file.error());
    }
    return fail("open " + platform::utf8Path(platform::fsPath(folder) / (std::string(prefix) + "*" + std::string(suffix))) +
                ": no free temporary name");
}

Result<void> streamFileTo(const std::string& path, const VaultByteSink& sink) {
    std::ifstream in(platform::fsPath(path), std::ios::binary);
    if (!in) return fail("open " + path + ": " + std::strerror(errno));
    std::string piece(1 << 16, '\0');
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        // The count is used before the stream state is tested again, because the last, short read
        // sets the end-of-file state and still brings bytes: 100000 bytes arrive as 65536 and
        // 34464. A sink that stops early is no error.
        if (got > 0 && !sink(piece.data(), got)) return {};
    }
    if (in.bad()) return fail("read " + path + ": input/output error");
    return {};
}

Result<VaultFileIntake> VaultFileIntake::open(const std::string& filesDir, std::uint64_t limit) {
    limit = std::min<std::uint64_t>(limit, std::uint64_t(1) << 62);  // room for the byte past it
    auto file = createUniqueFile(filesDir, "import_", ".tmp");
    if (!file) return std::unexpected(file.error());
    return VaultFileIntake(filesDir, std::move(file->path), std::move(*file->file), limit);
}

VaultFileIntake::VaultFileIntake(VaultFileIntake&& other) noexcept
    : dir_(std::move(other.dir_)),
      tmp_(std::move(other.tmp_)),
      file_(std::move(other.file_)),
      limit_(other.limit_),
      seen_(other.seen_),
      hash_(std::move(other.hash_)),
      error_(std::move(other.error_)) {
    // A moved-from string may still hold its text. Cleared, it keeps the destructor of the old
    // object from deleting the temporary file that the new one now owns.
    other.tmp_.clear();
}

VaultFileIntake::~VaultFileIntake() { discard(); }

void VaultFileIntake::discard() {
    // The file object goes before the name is removed, as Windows may refuse to delete an open
    // file. The cleared name makes a second call harmless.
    file_.reset();
    std::error_code ec;
    if (!tmp_.empty()) fs::remove(platform::fsPath(tmp_), ec);
    tmp_.clear();
}

bool VaultFileIntake::write(const char* data, std::size_t n) {
    if (!file_ || error_) return false;
    // One byte past the limit is enough to know the file is too large.
    const std::uint64_t room = limit_ + 1 - std::min(seen_, limit_ + 1);
    // With a limit of 10, 8 bytes seen and 5 arriving, room is 3: three bytes are kept, seen_
    // becomes 11 and the result is false. Later calls find no room and keep nothing.
    const std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(room, n));
    hash_.update(data, keep);
    if (auto err = file_->write(data, keep)) {
        error_ = *err;
        return false;
    }
    seen_ += keep;
    return seen_ <= limit_;
}

Result<StoredVaultFile> VaultFileIntake::store(std::string_view receivedName) {
    if (!file_) return fail("the file was stored already");
    // Closing can itself report a failed write, so it comes before the checks and the rename. An
    // earlier error is kept, as it is the first cause.
    if (auto err = file_->close(); err && !error_) error_ = *err;
    file_.reset();
    if (error_) {
        discard();
        return fail(*error_);
    }
    if (seen_ > limit_) {
        discard();
        return fail("file exceeds " + std::to_string(limit_ / (1u << 20)) + " MB limit");
    }
    const std::string received = sanitizeUTF8(receivedName);
    const std::string base = vaultBaseName(received);
    const std::string_view ext = extensionOf(base);
    const std::string_view stem = std::string_view(base).substr(0, base.size() - ext.size());
    StoredVaultFile out;
    out.sha256 = hash_.hexDigest();
    out.bytes = seen_;
    // The hash leads the name, and the lower-cased extension makes "Bill.PDF" and "Bill.pdf" with
    // equal content share one file. A received name of ".pdf" has no stem and ends in
    // "_document.pdf".
    out.name = out.sha256.substr(0, 16) + "_" + (stem.empty() ? std::string("document") : cleanVaultName(stem)) +
               toLowerUnicode(ext);
    const std::string target = platform::utf8Path(platform::fsPath(dir_) / platform::fsPath(out.name));
    std::error_code ec;
    const fs::file_status there = fs::symlink_status(platform::fsPath(target), ec);
    // The type is tested before the error code because a missing file may set that code too, and
    // here missing is the normal case.
    if (there.type() != fs::file_type::not_found) {
        discard();
        if (ec) return fail("stat " + target + ": " + ec.message());
        return out;  // the same bytes under the same name are there already
    }
    if (auto err = platform::renameFile(tmp_, target)) {
        // An upload of the same bytes may have put it there meanwhile, and
        // Windows replaces no file that is open for reading.
        const bool arrived = fs::exists(fs::symlink_status(platform::fsPath(target), ec));
        discard();
        if (arrived) return out;
        return fail(*err);
    }
    // The temporary name no longer stands for a file of this object, so the destructor must have
    // nothing left to remove.
    tmp_.clear();
    out.created = true;
    return out;
}

Result<StoredVaultFile> saveVaultFileFromReader(const std::string& filesDir, std::string_view receivedName,
                                                const VaultByteSource& source, std::uint64_t limit) {
    auto intake = VaultFileIntake::open(filesDir, limit);
    if (!intake) return std::unexpected(intake.error());
    // A source stopped by write may still report success; store then fails with the limit or write
    // error. If the source itself fails, the intake goes out of scope and takes the temporary file
    // with it.
    if (auto read = source([&](const char* data, std::size_t n) { return intake->write(data, n); }); !read)
        return std::unexpected(read.error());
    return intake->store(receivedName);
}

}  // namespace qmk
