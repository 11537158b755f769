#include "readers/zip_read.h"

#include <zip.h>

#include <algorithm>

namespace qmk::zipread {

std::optional<std::string> cleanEntryName(std::string_view raw) {
    if (raw.empty() || raw.find('\0') != std::string_view::npos) return std::nullopt;
    std::string name(raw);
    for (char& ch : name)
        if (ch == '\\') ch = '/';
    if (name.front() == '/' || name.back() == '/') return std::nullopt;
    if (name.size() >= 2 && name[1] == ':') return std::nullopt;
    std::string out;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string_view segment(name.data() + start, end - start);
        if (segment == "..") return std::nullopt;
        if (!segment.empty() && segment != ".") {
            if (!out.empty()) out.push_back('/');
            out.append(segment);
        }
        start = end + 1;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

Archive::Archive(zip* z) : z_(z) {}
Archive::Archive(Archive&& o) noexcept
    : z_(o.z_), indexed_(o.indexed_), names_(std::move(o.names_)) {
    o.z_ = nullptr;
}
Archive& Archive::operator=(Archive&& o) noexcept {
    if (this != &o) {
        if (z_) zip_discard(z_);
        z_ = o.z_;
        indexed_ = o.indexed_;
        names_ = std::move(o.names_);
        o.z_ = nullptr;
    }
    return *this;
}
Archive::~Archive() {
    if (z_) zip_discard(z_);
}

std::optional<Archive> Archive::openMemory(std::string_view bytes) {
    // An empty buffer would open as an archive without entries.
    if (bytes.empty()) return std::nullopt;
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
    if (!src) {
        zip_error_fini(&err);
        return std::nullopt;
    }
    zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err);
    zip_error_fini(&err);
    if (!z) {
        zip_source_free(src);
        return std::nullopt;
    }
    return Archive(z);
}

std::optional<Archive> Archive::openFile(const std::string& path) {
    int code = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!z) return std::nullopt;
    return Archive(z);
}

std::int64_t Archive::size() const { return zip_get_num_entries(z_, 0); }

std::string Archive::name(std::int64_t i) const {
    const char* n = zip_get_name(z_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    return n ? std::string(n) : std::string();
}

void Archive::index() const {
    if (indexed_) return;
    indexed_ = true;
    std::int64_t n = size();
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
    std::size_t step = 1 << 16;
    if (zip_stat_index(z_, static_cast<zip_uint64_t>(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
        step = std::max<std::size_t>(step, static_cast<std::size_t>(std::min<zip_uint64_t>(st.size, 16u << 20)));
    // The stated size is only a hint; a part may be longer or shorter.
    while (!stream->done()) {
        stream->append(e.data, step);
        step = std::max(step, e.data.size());
    }
    e.truncated = stream->truncated();
    e.failed = stream->failed();
    return e;
}

std::optional<EntryStream> EntryStream::open(const Archive& archive, std::int64_t i, std::size_t cap) {
    zip_file_t* f = zip_fopen_index(archive.handle(), static_cast<zip_uint64_t>(i), 0);
    if (!f) return std::nullopt;
    return EntryStream(f, cap);
}

EntryStream::EntryStream(EntryStream&& o) noexcept
    : f_(o.f_), left_(o.left_), done_(o.done_), truncated_(o.truncated_), failed_(o.failed_) {
    o.f_ = nullptr;
}

EntryStream::~EntryStream() {
    if (f_) zip_fclose(f_);
}

void EntryStream::append(std::string& buf, std::size_t n) {
    if (done_) return;
    std::size_t want = std::min(n, left_);
    std::size_t start = buf.size();
    std::size_t got = 0;
    buf.resize_and_overwrite(start + want, [&](char* p, std::size_t) {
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
    if (!done_ && left_ == 0) {
        char probe;
        zip_int64_t r = zip_fread(f_, &probe, 1);
        truncated_ = r > 0;
        failed_ = r < 0;
        done_ = true;
    }
}

}  // namespace qmk::zipread
