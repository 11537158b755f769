/*
 * Turns a failed start into the text its user reads. The main store's raw bytes pick the language
 * first. A failure with no damaged store or no data folder then gets one line with the reason,
 * while a damaged store gets its path, the newest archive found in the backups folder and the
 * steps to copy the file back. The disk is only read here, and a file or folder that can't be
 * opened changes the wording instead of raising another error.
 */
#include "app/start_failure.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/files.h"

namespace qmk {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMainStore = "quillmark_data.json";

std::string join(const std::string& dir, const std::string& name) {
    return platform::utf8Path(platform::fsPath(dir) / platform::fsPath(name));
}

// Archive names carry their time as YYYYMMDD_HHMMSS, so the greatest name
// is the newest.
std::string newestBackup(const std::string& backups) {
    std::string newest;
    std::error_code ec;
    // The error_code overloads keep a missing or unreadable folder from throwing: the loop ends
    // and the best name so far, perhaps empty, is returned.
    for (fs::directory_iterator it(platform::fsPath(backups), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = platform::utf8Path(it->path().filename());
        if (name.starts_with("Quillmark_Backup_") && name.ends_with(".zip") && name > newest) newest = name;
    }
    return newest;
}

bool interfaceInHindi(const std::string& dataDir) {
    if (dataDir.empty()) return false;
    std::ifstream in(platform::fsPath(join(dataDir, kMainStore)), std::ios::binary);
    if (!in) return false;
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return storeBytesChooseHindi(bytes);
}

}  // namespace

bool storeBytesChooseHindi(std::string_view bytes) {
    // Read by hand: the store may not decode, and its language is still the
    // user's.
    constexpr std::string_view key = "\"language\"";
    // Each hit is only a candidate: in {"note":"language","language" : "Hindi"} the first is
    // followed by a comma and skipped, the second by a colon and the value, giving true. Another
    // language's value doesn't end the search either.
    for (auto at = bytes.find(key); at != std::string_view::npos; at = bytes.find(key, at + 1)) {
        std::size_t i = at + key.size();
        auto skipSpace = [&] {
            while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) ++i;
        };
        skipSpace();
        if (i >= bytes.size() || bytes[i] != ':') continue;
        ++i;
        skipSpace();
        // At the end of the bytes i equals the size, where substr gives an empty view and doesn't
        // throw.
        if (bytes.substr(i).starts_with("\"Hindi\"")) return true;
    }
    return false;
}

std::string startFailureMessage(const StartFailure& f) {
    const bool hindi = interfaceInHindi(f.dataDir);
    std::string text = hindi ? "Quillmark शुरू नहीं हो सका" : "Quillmark could not start";
    if (f.damagedStore.empty() || f.dataDir.empty()) return text + ": " + f.reason;
    const std::string path = join(f.dataDir, f.damagedStore);
    const std::string backups = join(f.dataDir, "backups");
    const std::string newest = newestBackup(backups);
    if (hindi) {
        text += "।\n\nफ़ाइल " + path + " खराब है और पढ़ी नहीं जा सकती (" + f.reason + ")।\n\nइसे बैकअप से वापस लाया जा सकता है: ";
        // Both branches stop mid-sentence, since the copying steps appended next complete either
        // one.
        text += newest.empty() ? backups + " में कोई बैकअप नहीं है; कहीं और रखी बैकअप ZIP फ़ाइल"
                               : "सबसे नया बैकअप " + newest + " है, " + backups + " में। वह ZIP फ़ाइल खोलें और उस";
        text += " से " + f.damagedStore + " को " + f.dataDir +
                " में खराब फ़ाइल की जगह कॉपी करें (पहले खराब फ़ाइल को कहीं और रख लें), फिर Quillmark दोबारा शुरू करें।";
        return text;
    }
    text += ".\n\nThe file " + path + " is damaged and cannot be read (" + f.reason + ").\n\nIt can be restored from a backup: ";
    text += newest.empty() ? "there is none in " + backups + ", but a backup ZIP file kept elsewhere will do:"
                           : "the newest is " + newest + " in " + backups + ". Open that ZIP file and";
    text += " copy " + f.damagedStore + " from it into " + f.dataDir +
            " in place of the damaged file (first move the damaged file elsewhere), then start Quillmark again.";
    return text;
}

}  // namespace qmk
