// Reading ZIP entries (XLSX and DOCX packages, data packs, restores) with a
// cap on what one entry may inflate to and a budget for what one request
// may inflate in all.
#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct zip;
struct zip_file;

namespace qmk::zipread {

// An entry's name read as a path: a backslash taken as "/", then cleaned
// the way a path is ("." steps and doubled separators dropped, ".." steps
// taken back). Each reader of an archive gives its own verdict on the flags.
struct EntryPath {
    std::string path;       // the cleaned path; "." when nothing is left, "/" leading when absolute
    bool absolute = false;  // began with a separator
    bool escapes = false;   // climbs above the archive's root ("..", "../x")
    bool stepsUp = false;   // has a ".." step anywhere, even one that is taken back
    bool drive = false;     // begins with a drive letter ("C:")
    bool folder = false;    // ends in a separator: a folder entry
    bool nul = false;       // holds a NUL byte
};
EntryPath readEntryPath(std::string_view raw);

// An entry's name as a relative path to write under (the restore's rule):
// nullopt for a name that could lead anywhere but below the folder it is
// written into (absolute, a drive letter, NUL, a ".." step) and for folder
// entries, which hold no file.
std::optional<std::string> cleanEntryName(std::string_view raw);

// The name a data pack finds an entry by: the cleaned path, or "" for one
// the packs ignore (".", climbing above the root, absolute). Never a path
// to write to: packs store what they copy under names of their own.
std::string packEntryName(std::string_view raw);

// What one request may inflate from the archives it reads: the upload's size
// times a ratio, never less than a floor (so a small honest file passes) and
// never more than a ceiling. A small archive can name gigabytes of zeros, or
// many entries over one stream; the budget bounds the bytes inflated, and so
// the bytes written and the time spent, whatever its entries claim.
struct InflateRule {
    std::uint64_t ratio = 32;          // times the upload's size
    std::uint64_t floor = 32ull << 20;  // never less
    std::uint64_t ceiling = 0;         // never more (the route's own limit, say)
};

// One request's budget. Every archive opened with it takes each byte it
// inflates from it, an archive inside an entry too (pass the same budget on).
// Once a read passes it, that read and every later one stop; the caller
// refuses the request with refusal() and keeps nothing.
class InflateBudget {
public:
    InflateBudget(std::uint64_t uploadBytes, const InflateRule& rule);
    static InflateBudget fixed(std::uint64_t bytes);

    std::uint64_t limit() const { return limit_; }
    std::uint64_t used() const { return used_; }
    std::uint64_t left() const { return passed_ ? 0 : limit_ - used_; }
    bool passed() const { return passed_; }
    // Takes n bytes; false, and passed from then on, when n is more than is left.
    bool take(std::uint64_t n);
    // The text a refused request answers with, naming the limit.
    std::string refusal() const;

private:
    explicit InflateBudget(std::uint64_t limit) : limit_(limit) {}
    std::uint64_t limit_;
    std::uint64_t used_ = 0;
    bool passed_ = false;
};

struct Entry {
    std::string data;
    bool truncated = false;  // stopped at the cap
    bool failed = false;     // a read error (damaged data, bad checksum) ended it
    bool overBudget = false; // stopped where the archive's budget ran out
};

class Archive {
public:
    // With a budget, every entry read takes what it inflates from it; the
    // budget must outlive the archive.
    static std::optional<Archive> openMemory(std::string_view bytes, InflateBudget* budget = nullptr);
    static std::optional<Archive> openFile(const std::string& path, InflateBudget* budget = nullptr);
    // The archive that is `length` bytes of the file from `offset` (an
    // uploaded part where it lies in the request's body), read from there
    // as needed; nullopt for an empty range, which would otherwise open as
    // an archive without entries.
    static std::optional<Archive> openFileRange(const std::string& path, std::uint64_t offset, std::uint64_t length,
                                                InflateBudget* budget = nullptr);
    Archive(Archive&&) noexcept;
    Archive& operator=(Archive&&) noexcept;
    ~Archive();

    std::int64_t size() const;
    // The stored name of entry i, as its bytes are.
    std::string name(std::int64_t i) const;
    // The name as text: one without the UTF-8 flag read as CP437 unless it
    // is valid UTF-8 already (as many tools write it), invalid bytes U+FFFD.
    std::string nameUTF8(std::int64_t i) const;
    // A folder entry: its name ends in a separator.
    bool isDirectory(std::int64_t i) const;
    // The entry of that name (the last one when a name repeats).
    std::optional<std::int64_t> find(const std::string& name) const;
    // The uncompressed size the archive states for entry i; nullopt when it
    // states none.
    std::optional<std::uint64_t> statedSize(std::int64_t i) const;
    // nullopt when the entry cannot be opened; a read error keeps what was read.
    std::optional<Entry> read(std::int64_t i, std::size_t cap) const;

    zip* handle() const { return z_; }
    InflateBudget* budget() const { return budget_; }

private:
    Archive(zip* z, InflateBudget* budget);
    void index() const;
    zip* z_ = nullptr;
    InflateBudget* budget_ = nullptr;
    mutable bool indexed_ = false;
    mutable std::unordered_map<std::string, std::int64_t> names_;
};

// Where each entry's data begins (its local header), in the order the
// archive lists its entries, read from the central directory of the
// archive that is `length` bytes of the file from `offset`; nullopt when
// that directory cannot be read. Two entries over the same bytes are no
// tool's archive: they only multiply what a small file unpacks to.
std::optional<std::vector<std::uint64_t>> localHeaderOffsets(const std::string& path, std::uint64_t offset,
                                                             std::uint64_t length);

struct CopyFailure {
    bool exists = false;    // a file of that name is there already; nothing was written
    bool tooLarge = false;  // the entry holds more than the cap; the partial file is removed
    bool overBudget = false;  // the archive's budget ran out; the partial file is removed
    std::string message;
    bool damaged = false;   // the entry could not be opened or read to its end
};

// What a user reads of an entry that cannot be opened (an unknown packing,
// a password, a broken header) or read to its end (damaged data).
std::string unopenedEntryMessage(std::string_view name);
std::string damagedEntryMessage(std::string_view name);
// Writes entry i to a new file at `path` (owner-readable), at most `cap`
// bytes. Any failure leaves no file behind.
std::expected<void, CopyFailure> copyEntryToFile(const Archive& archive, std::int64_t i, const std::string& path,
                                                 std::uint64_t cap);

// An entry read piece by piece, so a large part never sits whole in memory.
class EntryStream {
public:
    // nullopt when the entry cannot be opened.
    static std::optional<EntryStream> open(const Archive& archive, std::int64_t i, std::size_t cap);
    EntryStream(EntryStream&&) noexcept;
    EntryStream& operator=(EntryStream&&) = delete;
    ~EntryStream();

    // Appends up to n more bytes to buf.
    void append(std::string& buf, std::size_t n);
    // Nothing more will come: the end, a read error, the cap or the budget.
    bool done() const { return done_; }
    bool truncated() const { return truncated_; }
    bool failed() const { return failed_; }
    bool overBudget() const { return overBudget_; }

private:
    EntryStream(zip_file* f, std::size_t cap, InflateBudget* budget) : f_(f), left_(cap), budget_(budget) {}
    zip_file* f_ = nullptr;
    std::size_t left_;
    InflateBudget* budget_ = nullptr;
    bool done_ = false;
    bool truncated_ = false;
    bool failed_ = false;
    bool overBudget_ = false;
};

}  // namespace qmk::zipread
