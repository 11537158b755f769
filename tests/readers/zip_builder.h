// Small ZIP archives written by libzip for the reader tests.
#pragma once
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace qmk::testing {

using Entries = std::vector<std::pair<std::string, std::string>>;

// `stored`: entries are written without compression, so a test can change
// their bytes in place.
inline std::string buildZip(const Entries& entries, bool stored = false) {
    auto path = std::filesystem::temp_directory_path() /
                ("qmk-zip-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()) + ".zip");
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) return {};
    for (const auto& [name, data] : entries) {
        zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
        zip_int64_t idx = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8);
        if (stored && idx >= 0) zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
    }
    zip_close(z);
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    return bytes;
}

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::filesystem::path fixture(const std::string& name) {
    return std::filesystem::path(QMK_READER_FIXTURES) / name;
}

}  // namespace qmk::testing
