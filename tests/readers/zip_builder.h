// Small ZIP archives written by libzip for the reader tests.
#pragma once
#include <zip.h>
#include <zlib.h>

#include <cstdint>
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

// An archive made the way a ZIP bomb is: the `plain` entries stored as they
// are, then every name of `shared` in the central directory pointing at one
// deflated stream of `zeros` bytes of `fill`, so the archive stays a few
// KiB however many times the stream is read, then the `after` entries stored.
// Written byte by byte, as no honest writer makes entries share a stream.
inline std::string overlappingZip(const Entries& plain, const std::vector<std::string>& shared, std::size_t zeros,
                                  char fill = '\0', const Entries& after = {}) {
    std::string out, central;
    auto put = [](std::string& s, std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    auto entry = [&](const std::string& name, const std::string& data, std::uint32_t crc, std::uint64_t size,
                     int method) {
        const std::uint64_t offset = out.size();
        put(out, 0x04034b50, 4);
        put(out, 20, 2), put(out, 0, 2), put(out, method, 2), put(out, 0, 2), put(out, 0x21, 2);
        put(out, crc, 4), put(out, data.size(), 4), put(out, size, 4);
        put(out, name.size(), 2), put(out, 0, 2);
        out += name;
        out += data;
        return offset;
    };
    auto listed = [&](const std::string& name, std::uint64_t offset, std::uint32_t crc, std::uint64_t packed,
                      std::uint64_t size, int method) {
        put(central, 0x02014b50, 4);
        put(central, 20, 2), put(central, 20, 2), put(central, 0, 2), put(central, method, 2);
        put(central, 0, 2), put(central, 0x21, 2);
        put(central, crc, 4), put(central, packed, 4), put(central, size, 4);
        put(central, name.size(), 2), put(central, 0, 2), put(central, 0, 2);
        put(central, 0, 2), put(central, 0, 2), put(central, 0, 4), put(central, offset, 4);
        central += name;
    };
    std::size_t count = 0;
    for (const auto& [name, data] : plain) {
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
        listed(name, entry(name, data, crc, data.size(), 0), crc, data.size(), data.size(), 0);
        ++count;
    }
    if (!shared.empty()) {
        z_stream z{};
        deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        const std::string chunk(1 << 20, fill);
        std::string packed;
        uLong crc = crc32(0, nullptr, 0);
        char buf[1 << 16];
        for (std::size_t left = zeros;;) {
            const std::size_t n = std::min(left, chunk.size());
            crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(n));
            left -= n;
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
            z.avail_in = static_cast<uInt>(n);
            const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
            int r;
            do {
                z.next_out = reinterpret_cast<Bytef*>(buf);
                z.avail_out = sizeof buf;
                r = deflate(&z, flush);
                packed.append(buf, sizeof buf - z.avail_out);
            } while (z.avail_out == 0 || (flush == Z_FINISH && r != Z_STREAM_END));
            if (left == 0) break;
        }
        deflateEnd(&z);
        const auto c = static_cast<std::uint32_t>(crc);
        const std::uint64_t at = entry(shared.front(), packed, c, zeros, 8);
        for (const std::string& name : shared) listed(name, at, c, packed.size(), zeros, 8);
        count += shared.size();
    }
    for (const auto& [name, data] : after) {
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
        listed(name, entry(name, data, crc, data.size(), 0), crc, data.size(), data.size(), 0);
        ++count;
    }
    const std::uint64_t centralAt = out.size();
    out += central;
    put(out, 0x06054b50, 4);
    put(out, 0, 2), put(out, 0, 2), put(out, count, 2), put(out, count, 2);
    put(out, central.size(), 4), put(out, centralAt, 4), put(out, 0, 2);
    return out;
}

// A workbook whose `sheets` sheets all name one worksheet part: `bytes` of
// blank lines shared by the archive's stream, read again for every sheet.
inline std::string sheetsOverOnePart(int sheets, std::size_t bytes) {
    std::string list;
    for (int i = 1; i <= sheets; ++i)
        list += "<sheet name=\"S" + std::to_string(i) + "\" sheetId=\"" + std::to_string(i) + "\" r:id=\"rId1\"/>";
    return overlappingZip(
        {{"xl/workbook.xml",
          "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>" + list +
              "</sheets></workbook>"},
         {"xl/_rels/workbook.xml.rels",
          "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>"}},
        {"xl/worksheets/sheet1.xml"}, bytes, '\n');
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
