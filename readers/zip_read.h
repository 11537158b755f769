// Reading ZIP entries (XLSX and DOCX packages) with a cap on what one entry
// may inflate to.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

struct zip;
struct zip_file;

namespace qmk::zipread {

// An entry's name as a relative path to write under: a backslash read as "/",
// repeated separators and "." segments dropped. nullopt for a name that
// could lead anywhere but below the folder it is written into (absolute, a
// drive letter, NUL, a ".." segment) and for folder entries (a name ending
// in a separator), which hold no file.
std::optional<std::string> cleanEntryName(std::string_view raw);

struct Entry {
    std::string data;
    bool truncated = false;  // stopped at the cap
    bool failed = false;     // a read error (damaged data, bad checksum) ended it
};

class Archive {
public:
    static std::optional<Archive> openMemory(std::string_view bytes);
    static std::optional<Archive> openFile(const std::string& path);
    Archive(Archive&&) noexcept;
    Archive& operator=(Archive&&) noexcept;
    ~Archive();

    std::int64_t size() const;
    // The stored name of entry i, as its bytes are.
    std::string name(std::int64_t i) const;
    // The entry of that name (the last one when a name repeats).
    std::optional<std::int64_t> find(const std::string& name) const;
    // The uncompressed size the archive states for entry i; nullopt when it
    // states none.
    std::optional<std::uint64_t> statedSize(std::int64_t i) const;
    // nullopt when the entry cannot be opened; a read error keeps what was read.
    std::optional<Entry> read(std::int64_t i, std::size_t cap) const;

    zip* handle() const { return z_; }

private:
    explicit Archive(zip* z);
    void index() const;
    zip* z_ = nullptr;
    mutable bool indexed_ = false;
    mutable std::unordered_map<std::string, std::int64_t> names_;
};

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
    // Nothing more will come: the end, a read error, or the cap.
    bool done() const { return done_; }
    bool truncated() const { return truncated_; }
    bool failed() const { return failed_; }

private:
    EntryStream(zip_file* f, std::size_t cap) : f_(f), left_(cap) {}
    zip_file* f_ = nullptr;
    std::size_t left_;
    bool done_ = false;
    bool truncated_ = false;
    bool failed_ = false;
};

}  // namespace qmk::zipread
