#include <random>

#include "platform/files.h"

namespace qmk::platform {

// Through char8_t, which the standard library converts as UTF-8 on every
// system.
std::filesystem::path fsPath(std::string_view utf8) {
    return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string utf8Path(const std::filesystem::path& p) {
    std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

std::expected<std::string, std::string> makeTempDirectory(std::string_view prefix) {
    std::error_code ec;
    std::string base = utf8Path(std::filesystem::temp_directory_path(ec));
    if (ec) return std::unexpected("temporary folder: " + ec.message());
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device rd;
    std::string last;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name(prefix);
        for (int i = 0; i < 10; ++i) name.push_back(kChars[rd() % (sizeof kChars - 1)]);
        std::string path = utf8Path(fsPath(base) / fsPath(name));
        // Made here and nowhere else: create_directory says false for one that was there.
        if (std::filesystem::create_directory(fsPath(path), ec)) return path;
        if (ec) last = "mkdir " + path + ": " + ec.message();
    }
    return std::unexpected(last.empty() ? std::string("no free temporary folder name") : last);
}

}  // namespace qmk::platform
