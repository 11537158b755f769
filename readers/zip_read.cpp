/*
 * Unpacks ZIP entries under two bounds: a cap for the single entry and a byte budget shared by the
 * archives opened with the same pointer. An Archive owns a libzip handle and lends it, with the
 * budget, to an EntryStream; reading into memory and copying to disk both pull their bytes through
 * the stream's append, the one place that charges the budget. Callers append until done() and only
 * then look at the flags: with none set, the entry ended normally. Entry names are judged as plain
 * strings, apart from the archive. The local header offsets are parsed straight from the file's
 * bytes, without libzip.
 */
#include "readers/zip_read.h"

#include <zip.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "core/text.h"
#include "platform/files.h"

namespace qmk::zipread {

// Splits the name at separators and keeps a stack of steps, so "a/./b/../c" gives "a/c" with
// stepsUp set and escapes clear. It refuses nothing itself; the callers decide by the flags.
EntryPath readEntryPath(std::string_view raw) {
    EntryPath out;
    out.nul = raw.find('\0') != std::string_view::npos;
    std::string name(raw);
    for (char& ch : name)
        if (ch == '\\') ch = '/';
    out.absolute = !name.empty() && name.front() == '/';
    out.folder = !name.empty() && name.back() == '/';
    // Looks at the second byte alone, so "a:b" counts as much as "C:/x".
    out.drive = name.size() >= 2 && name[1] == ':';
    // The steps are views into `name`, which must not change from here on.
    std::vector<std::string_view> steps;
    std::size_t start = 0;
    // With `<=` the piece after a last separator is visited too; it is empty and skipped. An empty
    // name takes one round and ends as ".".
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string_view step(name.data() + start, end - start);
        start = end + 1;
        if (step.empty() || step == ".") continue;
        if (step == "..") {
            out.stepsUp = true;
            // A kept ".." cannot be taken back by another: "../../x" stays as it is. Under an
            // absolute path a ".." at the root is dropped instead, so "/../x" becomes "/x" and
            // does not count as escaping.
            if (!steps.empty() && steps.back() != "..") {
                steps.pop_back();
            } else if (!out.absolute) {
                steps.push_back(step);
                out.escapes = true;
            }
            continue;
        }
        steps.push_back(step);
    }
    if (out.absolute) out.path = "/";
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i > 0) out.path.push_back('/');
        out.path.append(steps[i]);
    }
    if (out.path.empty()) out.path = ".";
    return out;
}

// Stricter than the pack rule: "a/../b" is refused for its ".." step although it cleans to "b".
std::optional<std::string> cleanEntryName(std::string_view raw) {
    const EntryPath p = readEntryPath(raw);
    if (p.nul || p.absolute || p.folder || p.drive || p.stepsUp || p.path == ".") return std::nullopt;
    return p.path;
}

// Takes "a/../b" as "b" and "dir/" as "dir"; the folder, drive and NUL flags play no part here.
std::string packEntryName(std::string_view raw) {
    EntryPath p = readEntryPath(raw);
    if (p.absolute || p.escapes || p.path == ".") return "";
    return std::move(p.path);
}

InflateBudget::InflateBudget(std::uint64_t uploadBytes, const InflateRule& rule) {
    // Dividing the ceiling first keeps the product from overflowing. With ratio 32 and a ceiling
    // of 1 GiB, an upload above 32 MiB gets the ceiling at once, while one of 10 MiB gets 320 MiB.
    const std::uint64_t scaled =
        rule.ratio != 0 && uploadBytes > rule.ceiling / rule.ratio ? rule.ceiling : uploadBytes * rule.ratio;
    // The ceiling is applied last and so wins over a larger floor; a rule left at ceiling 0 gives
    // a limit of 0.
    limit_ = std::min(std::max(scaled, rule.floor), rule.ceiling);
}

InflateBudget InflateBudget::fixed(std::uint64_t bytes) { return InflateBudget(bytes); }

bool InflateBudget::take(std::uint64_t n) {
    // Compared by subtraction, since used_ + n could wrap; used_ never exceeds limit_, so the
    // difference cannot. A refused take leaves used_ as it was, but passed_ stays set and even
    // take(0) then fails.
    if (passed_ || n > limit_ - used_) {
        passed_ = true;
        return false;
    }
    used_ += n;
    return true;
}

std::string InflateBudget::refusal() const {
    constexpr std::uint64_t kMiB = 1 << 20;
    std::string size;
    // Whole MiB, or 100 MiB and more, print without a decimal. Others are cut, not rounded, to one
    // tenth: 1,572,864 bytes give 15 tenths and print as "1.5".
    if (limit_ % kMiB == 0 || limit_ >= 100 * kMiB) {
        size = std::to_string(limit_ / kMiB);
    } else {
        const std::uint64_t tenths = limit_ * 10 / kMiB;
        size = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
    }
    return "The uploaded file unpacks to more than " + size + " MiB, the limit for a file of its size";
}

namespace {

// Reads a little-endian number from its highest byte down: 34 12 gives 0x1234. The cast stops
// bytes from 0x80 up from sign-extending. The caller must have checked that the bytes are there.
std::uint64_t little(std::string_view b, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

// `n` bytes at `at` of the range, or "" when the range does not hold them.
std::string readRange(std::ifstream& in, std::uint64_t base, std::uint64_t length, std::uint64_t at, std::uint64_t n) {
    // The first test keeps `length - at` from wrapping. The 64 MiB limit stops a size stated in
    // the file from forcing a huge allocation.
    if (at > length || n > length - at || n > (64u << 20)) return "";
    std::string out(static_cast<std::size_t>(n), '\0');
    // A read that failed earlier leaves the stream's error bits set, and the later read would fail
    // with them.
    in.clear();
    in.seekg(static_cast<std::streamoff>(base + at));
    if (!in.read(out.data(), static_cast<std::streamsize>(n))) return "";
    return out;
}

}  // namespace

std::optional<std::vector<std::uint64_t>> localHeaderOffsets(const std::string& path, std::uint64_t offset,
                                                             std::uint64_t length) {
    std::ifstream in(platform::fsPath(path), std::ios::binary);
    if (!in || length < 22) return std::nullopt;
    // Enough for the 22-byte end record, the longest comment its 16-bit length allows, and the
    // 20-byte ZIP64 locator in front of it.
    const std::uint64_t tailSize = std::min<std::uint64_t>(length, 22 + 0xFFFF + 20);
    const std::string tail = readRange(in, offset, length, length - tailSize, tailSize);
    const std::size_t end = tail.rfind(std::string("PK\x05\x06", 4));
    if (tail.empty() || end == std::string::npos || end + 22 > tail.size()) return std::nullopt;
    std::uint64_t entries = little(tail, end + 10, 2), cdSize = little(tail, end + 12, 4), cdAt = little(tail, end + 16, 4);
    // One field at its maximum is enough to send the reader to the ZIP64 record, which then
    // replaces all three values.
    if (entries == 0xFFFF || cdSize == 0xFFFFFFFF || cdAt == 0xFFFFFFFF) {
        // The locator sits directly before the end record; `end < 20` keeps the subtraction from
        // wrapping.
        if (end < 20 || tail.compare(end - 20, 4, std::string("PK\x06\x07", 4)) != 0) return std::nullopt;
        const std::string z64 = readRange(in, offset, length, little(tail, end - 20 + 8, 8), 56);
        if (z64.size() != 56 || z64.compare(0, 4, std::string("PK\x06\x06", 4)) != 0) return std::nullopt;
        entries = little(z64, 32, 8);
        cdSize = little(z64, 40, 8);
        cdAt = little(z64, 48, 8);
    }
    // Positions in the directory count from the archive's start, and readRange adds the base. An
    // empty directory passes the size check below, so an archive without entries gives an empty
    // list, not nullopt.
    const std::string cd = readRange(in, offset, length, cdAt, cdSize);
    if (cd.size() != cdSize) return std::nullopt;
    std::vector<std::uint64_t> out;
    // The entry count is only a claim: `at` moves at least 46 bytes a round, so a count too high
    // ends at the directory's end with nullopt.
    for (std::size_t at = 0; out.size() < entries;) {
        if (at + 46 > cd.size() || cd.compare(at, 4, std::string("PK\x01\x02", 4)) != 0) return std::nullopt;
        const std::size_t nameLength = little(cd, at + 28, 2), extraLength = little(cd, at + 30, 2),
                          commentLength = little(cd, at + 32, 2);
        if (at + 46 + nameLength + extraLength + commentLength > cd.size()) return std::nullopt;
        std::uint64_t local = little(cd, at + 42, 4);
        if (local == 0xFFFFFFFF) {
            // The ZIP64 field holds, in order, only those that overflowed.
            const bool bigSize = little(cd, at + 24, 4) == 0xFFFFFFFF, bigComp = little(cd, at + 20, 4) == 0xFFFFFFFF;
            bool found = false;
            for (std::size_t x = at + 46 + nameLength, xEnd = x + extraLength; x + 4 <= xEnd;) {
                const std::size_t id = little(cd, x, 2), size = little(cd, x + 2, 2);
                if (x + 4 + size > xEnd) break;
                // The offset follows the overflowed sizes, 8 bytes each: it starts at byte 16 of
                // the field when both overflowed, 8 when one did, and 0 when neither did.
                const std::size_t skip = 8 * (bigSize + bigComp);
                if (id == 1 && size >= skip + 8) {
                    local = little(cd, x + 4 + skip, 8);
                    found = true;
                    break;
                }
                x += 4 + size;
            }
            if (!found) return std::nullopt;
        }
        // Kept relative to the archive's start, with repeats left in so that a caller can spot
        // entries sharing one header.
        out.push_back(local);
        at += 46 + nameLength + extraLength + commentLength;
    }
    return out;
}

std::string unopenedEntryMessage(std::string_view name) {
    return "The ZIP file's " + std::string(name) +
           " cannot be opened: it is damaged, locked with a password or packed in a way this program does not read";
}

std::string damagedEntryMessage(std::string_view name) {
    return "The ZIP file is damaged: " + std::string(name) + " cannot be read to its end";
}

std::expected<void, CopyFailure> copyEntryToFile(const Archive& archive, std::int64_t i, const std::string& path,
                                                 std::uint64_t cap) {
    // Opened before the file is created, so an entry that cannot be opened leaves nothing to
    // remove.
    auto stream = EntryStream::open(archive, i, static_cast<std::size_t>(cap));
    if (!stream) return std::unexpected(CopyFailure{false, false, false, unopenedEntryMessage(archive.name(i)), true});
    bool exists = false;
    auto file = platform::OutputFile::createNew(path, exists);
    // Does not go through `fail`: the path may hold a file that was there before, which must not
    // be removed.
    if (!file) return std::unexpected(CopyFailure{exists, false, false, file.error()});
    auto fail = [&](CopyFailure f) {
        file->close();
        platform::removeFile(path);
        return std::unexpected(std::move(f));
    };
    std::string piece;
    std::uint64_t written = 0;
    while (!stream->done()) {
        piece.clear();
        stream->append(piece, 1 << 16);
        // Checked before the write, so the piece that broke the budget never reaches the disk. The
        // budget pointer is not null here, since overBudget is set only when there is one.
        if (stream->overBudget()) return fail(CopyFailure{false, false, true, archive.budget()->refusal()});
        if (auto err = file->write(piece.data(), piece.size())) return fail(CopyFailure{false, false, false, *err});
        written += piece.size();
    }
    // The disk starts on it now, so a sync of the file later (a restore's,
    // before its moves) has little left to wait for.
    file->startSync(0, written);
    if (stream->truncated())
        return fail(CopyFailure{false, true, false, archive.name(i) + " in the ZIP file holds more than it states"});
    if (stream->failed()) return fail(CopyFailure{false, false, false, damagedEntryMessage(archive.name(i)), true});
    // Closing can report an error too, so the copy counts as done only after it.
    if (auto err = file->close()) {
        platform::removeFile(path);
        return std::unexpected(CopyFailure{false, false, false, *err});
    }
    return {};
}

Archive::Archive(zip* z, InflateBudget* budget) : z_(z), budget_(budget) {}
Archive::Archive(Archive&& o) noexcept
    : z_(o.z_), budget_(o.budget_), indexed_(o.indexed_), names_(std::move(o.names_)) {
    // Leaves the source without a handle, so its destructor does not discard the archive a second
    // time.
    o.z_ = nullptr;
}
Archive& Archive::operator=(Archive&& o) noexcept {
    if (this != &o) {
        if (z_) zip_discard(z_);
        z_ = o.z_;
        budget_ = o.budget_;
        indexed_ = o.indexed_;
        names_ = std::move(o.names_);
        o.z_ = nullptr;
    }
    return *this;
}
Archive::~Archive() {
    if (z_) zip_discard(z_);
}

namespace {

// Opens the archive a source holds, which it then owns; the source is freed
// on failure.
zip_t* openSource(zip_source_t* src, zip_error_t& err) {
    if (!src) return nullptr;
    zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!z) zip_source_free(src);
    return z;
}

}  // namespace

std::optional<Archive> Archive::openMemory(std::string_view bytes, InflateBudget* budget) {
    // An empty buffer would open as an archive without entries.
    if (bytes.empty()) return std::nullopt;
    zip_error_t err;
    zip_error_init(&err);
    // The 0 tells libzip not to free the buffer. It is not copied either, so `bytes` must outlive
    // the archive.
    zip_t* z = openSource(zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err), err);
    zip_error_fini(&err);
    if (!z) return std::nullopt;
    return Archive(z, budget);
}

std::optional<Archive> Archive::openFileRange(const std::string& path, std::uint64_t offset, std::uint64_t length,
                                              InflateBudget* budget) {
    // A length of 0 would mean "to the end of the file" to the library.
    if (length == 0 || length > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    zip_error_t err;
    zip_error_init(&err);
    zip_t* z = openSource(
        zip_source_file_create(path.c_str(), offset, static_cast<zip_int64_t>(length), &err), err);
    zip_error_fini(&err);
    if (!z) return std::nullopt;
    return Archive(z, budget);
}

std::optional<Archive> Archive::openFile(const std::string& path, InflateBudget* budget) {
    int code = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!z) return std::nullopt;
    return Archive(z, budget);
}

std::int64_t Archive::size() const { return zip_get_num_entries(z_, 0); }

std::string Archive::name(std::int64_t i) const {
    const char* n = zip_get_name(z_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    return n ? std::string(n) : std::string();
}

std::string Archive::nameUTF8(std::int64_t i) const {
    const char* n = zip_get_name(z_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    return n ? sanitizeUTF8(n) : std::string();
}

bool Archive::isDirectory(std::int64_t i) const {
    const std::string n = name(i);
    // A backslash counts as well, in step with readEntryPath.
    return !n.empty() && (n.back() == '/' || n.back() == '\\');
}

void Archive::index() const {
    if (indexed_) return;
    indexed_ = true;
    std::int64_t n = size();
    // Later entries overwrite earlier ones, which is what makes the last of a repeated name win.
    // Keys are the stored bytes, uncleaned, so "a\b" is not found as "a/b".
    for (std::int64_t i = 0; i < n; ++i) names_[name(i)] = i;
}

std::optional<std::int64_t> Archive::find(const std::string& name) const {
    index();
    auto it = names_.find(name);
    if (it == names_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::uint64_t> Archive::statedSize(std::int64_t i) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z_, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return std::nullopt;
    return st.size;
}

std::optional<Entry> Archive::read(std::int64_t i, std::size_t cap) const {
    auto stream = EntryStream::open(*this, i, cap);
    if (!stream) return std::nullopt;
    Entry e;
    zip_stat_t st;
    zip_stat_init(&st);
    // Pieces start at 64 KiB, or at the stated size up to 16 MiB, so a false claim cannot ask for
    // more at first.
    std::size_t step = 1 << 16;
    if (zip_stat_index(z_, static_cast<zip_uint64_t>(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
        step = std::max<std::size_t>(step, static_cast<std::size_t>(std::min<zip_uint64_t>(st.size, 16u << 20)));
        // Room for what the entry states (within the cap and the budget)
        // and the byte that shows the end, so an honest entry is read
        // without growing its buffer, and one that ends at the budget does
        // not make a copy of twice its size.
        std::uint64_t room = std::min<std::uint64_t>(st.size, cap);
        if (budget_) room = std::min(room, budget_->left());
        e.data.reserve(static_cast<std::size_t>(room) + 1);
    }
    // The stated size is only a hint; a part may be longer or shorter.
    while (!stream->done()) {
        stream->append(e.data, step);
        // Each piece is at least as large as what is already held, so a long entry takes few
        // rounds: from 16 MiB the total goes to 32, 64 and 128.
        step = std::max(step, e.data.size());
    }
    e.truncated = stream->truncated();
    e.failed = stream->failed();
    e.overBudget = stream->overBudget();
    return e;
}

// The stream reads through the archive's handle and charges its budget, so both must stay alive
// while it is in use.
std::optional<EntryStream> EntryStream::open(const Archive& archive, std::int64_t i, std::size_t cap) {
    zip_file_t* f = zip_fopen_index(archive.handle(), static_cast<zip_uint64_t>(i), 0);
    if (!f) return std::nullopt;
    return EntryStream(f, cap, archive.budget());
}

EntryStream::EntryStream(EntryStream&& o) noexcept
    : f_(o.f_),
      left_(o.left_),
      budget_(o.budget_),
      done_(o.done_),
      truncated_(o.truncated_),
      failed_(o.failed_),
      overBudget_(o.overBudget_) {
    o.f_ = nullptr;
}

EntryStream::~EntryStream() {
    if (f_) zip_fclose(f_);
}

void EntryStream::append(std::string& buf, std::size_t n) {
    if (done_) return;
    std::size_t want = std::min(n, left_);
    if (budget_) {
        // Another stream on the same budget may have passed it since the last call.
        if (budget_->passed()) {
            overBudget_ = done_ = true;
            return;
        }
        // One byte past what is left is enough to know it is passed.
        want = static_cast<std::size_t>(std::min<std::uint64_t>(want, budget_->left() + 1));
    }
    std::size_t start = buf.size();
    std::size_t got = 0;
    // Grows the string without zeroing the new bytes first; the returned length cuts off what was
    // not filled, and the bytes before `start` stay.
    buf.resize_and_overwrite(start + want, [&](char* p, std::size_t) {
        // zip_fread may give less than asked, so it is repeated. 0 is the entry's end and a
        // negative value an error; bytes read before either are kept.
        while (got < want) {
            zip_int64_t r = zip_fread(f_, p + start + got, want - got);
            if (r <= 0) {
                failed_ = r < 0;
                done_ = true;
                break;
            }
            got += static_cast<std::size_t>(r);
        }
        return start + got;
    });
    left_ -= got;
    // With 10 bytes left, up to 11 are asked for: an entry ending at 10 is accepted, while an 11th
    // byte makes take fail. The bytes are in `buf` by then, so callers must check overBudget()
    // before using them.
    if (budget_ && !budget_->take(got)) {
        overBudget_ = done_ = true;
        return;
    }
    // At the cap, one more byte is tried to tell an entry of just that size from a longer one. The
    // probe is neither appended nor charged to the budget.
    if (!done_ && left_ == 0) {
        char probe;
        zip_int64_t r = zip_fread(f_, &probe, 1);
        truncated_ = r > 0;
        failed_ = r < 0;
        done_ = true;
    }
}

}  // namespace qmk::zipread
