#include "readers/zip_read.h"

#include <zip.h>

#include <algorithm>

namespace qmk::zipread {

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

std::optional<Entry> Archive::read(std::int64_t i, std::size_t cap) const {
    zip_file_t* f = zip_fopen_index(z_, static_cast<zip_uint64_t>(i), 0);
    if (!f) return std::nullopt;
    Entry e;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z_, static_cast<zip_uint64_t>(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
        e.data.reserve(static_cast<std::size_t>(std::min<zip_uint64_t>(st.size, cap)));
    char buf[1 << 16];
    while (e.data.size() < cap) {
        std::size_t want = std::min(sizeof buf, cap - e.data.size());
        zip_int64_t got = zip_fread(f, buf, want);
        if (got <= 0) break;
        e.data.append(buf, static_cast<std::size_t>(got));
    }
    if (e.data.size() >= cap) {
        // Full to the cap: it is cut only if there is more behind it.
        char probe;
        e.truncated = zip_fread(f, &probe, 1) > 0;
    }
    zip_fclose(f);
    return e;
}

}  // namespace qmk::zipread
