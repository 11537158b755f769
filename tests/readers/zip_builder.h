// Small ZIP archives written by libzip for the reader tests.
#pragma once
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace qmk::testing {

using Entries = std::vector<std::pair<std::string, std::string>>;

// An entry with the name flags, folders, encryption and storing that real
// archives come with.
struct PackEntry {
    std::string name;
    std::string data;
    enum Kind { File, Folder, CP437Name, Encrypted, Stored } kind = File;
};

inline std::string buildPack(const std::vector<PackEntry>& entries) {
    auto path = std::filesystem::temp_directory_path() /
                ("qmk-zip-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()) + ".zip");
    int err = 0;
    zip_t* z = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) return {};
    for (const PackEntry& e : entries) {
        if (e.kind == PackEntry::Folder) {
            zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
        const zip_flags_t flags = e.kind == PackEntry::CP437Name ? ZIP_FL_ENC_CP437 : ZIP_FL_ENC_UTF_8;
        zip_int64_t idx = zip_file_add(z, e.name.c_str(), src, flags);
        if (idx < 0) continue;
        if (e.kind == PackEntry::Encrypted) {
            // The Windows build's libzip has no crypto library, so no AES.
            const zip_uint16_t method =
                zip_encryption_method_supported(ZIP_EM_AES_256, 1) ? ZIP_EM_AES_256 : ZIP_EM_TRAD_PKWARE;
            zip_file_set_encryption(z, static_cast<zip_uint64_t>(idx), method, "secret");
        }
        if (e.kind == PackEntry::Stored) zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
    }
    zip_close(z);
    std::string bytes;
    {
        // Closed before the removal: Windows removes no open file.
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove(path);
    return bytes;
}

// `stored`: entries are written without compression, so a test can change
// their bytes in place.
inline std::string buildZip(const Entries& entries, bool stored = false) {
    std::vector<PackEntry> pack;
    for (const auto& [name, data] : entries) pack.push_back({name, data, stored ? PackEntry::Stored : PackEntry::File});
    return buildPack(pack);
}

// Flips the first occurrence of `marker` (a stored entry's bytes) so its
// checksum no longer holds.
inline std::string damaged(std::string zip, const std::string& marker) {
    auto at = zip.find(marker);
    if (at != std::string::npos) zip[at] ^= 0x20;
    return zip;
}

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::filesystem::path fixture(const std::string& name) {
    return std::filesystem::path(QMK_READER_FIXTURES) / name;
}

}  // namespace qmk::testing
