#include "core/temp_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include "platform/files.h"

namespace qmk {

namespace {

// What stands between a pattern's prefix and suffix.
enum class Middle {
    Nothing,
    Number,          // <digits>
    NumberPair,      // <digits>-<digits>
    TextThenNumber,  // <any text>.<digits>
    Text,            // <any text>
};

struct TempPattern {
    std::string_view prefix;
    Middle middle;
    std::string_view suffix;
};

constexpr TempPattern kPatterns[] = {
    {"upload-", Middle::NumberPair, ""},              // upload bodies, multipart spools (core/upload)
    {".upload-", Middle::NumberPair, ""},             // enterprise file intake
    {"restore_tmp.zip", Middle::Nothing, ""},         // the restore's copy, as earlier versions made it
    {"letter_pack_", Middle::Number, ".zip"},         // pack copies of a body not gathered into a file
    {"gst_pack_", Middle::Number, ".zip"},
    {"party_pack_", Middle::Number, ".zip"},
    {"vault_pack_", Middle::Number, ".zip"},
    {"cert_pack_", Middle::Number, ".zip"},
    {"import_", Middle::Number, ".tmp"},              // vault file intake
    {"cert_import_", Middle::Number, ".tmp"},         // certificate intake
    {".", Middle::TextThenNumber, ".partial"},        // backups being written
    {"quillmark_", Middle::Text, ".json.tmp"},        // store files being saved
};

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool middleMatches(Middle m, std::string_view s) {
    switch (m) {
        case Middle::Nothing: return s.empty();
        case Middle::Number: return allDigits(s);
        case Middle::NumberPair: {
            const auto dash = s.find('-');
            return dash != std::string_view::npos && allDigits(s.substr(0, dash)) && allDigits(s.substr(dash + 1));
        }
        case Middle::TextThenNumber: {
            const auto dot = s.rfind('.');
            return dot != std::string_view::npos && dot > 0 && allDigits(s.substr(dot + 1));
        }
        case Middle::Text: return !s.empty();
    }
    return false;
}

}  // namespace

bool isTemporaryFileName(std::string_view name) {
    // The ZIP library writes an archive as "<its name>.XXXXXX" (letters and
    // digits) and renames it when closed: a backup killed while it wrote
    // leaves one beside the name the program gave it.
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos && name.size() - dot == 7) {
        const std::string_view base = name.substr(0, dot), tail = name.substr(dot + 1);
        if (base.ends_with(".partial") &&
            std::all_of(tail.begin(), tail.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
            return isTemporaryFileName(base);
    }
    for (const TempPattern& p : kPatterns) {
        if (name.size() < p.prefix.size() + p.suffix.size() || !name.starts_with(p.prefix) || !name.ends_with(p.suffix))
            continue;
        if (middleMatches(p.middle, name.substr(p.prefix.size(), name.size() - p.prefix.size() - p.suffix.size())))
            return true;
    }
    return false;
}

std::size_t removeTemporaryFiles(const std::string& dataDir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> found;
    // Listed first, removed after: removing while iterating is left open.
    for (fs::recursive_directory_iterator it(platform::fsPath(dataDir), fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
        if (it->is_symlink(ec)) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file(ec) && isTemporaryFileName(platform::utf8Path(it->path().filename())))
            found.push_back(it->path());
    }
    std::size_t removed = 0;
    for (const fs::path& p : found)
        if (fs::remove(p, ec)) ++removed;
    return removed;
}

}  // namespace qmk
