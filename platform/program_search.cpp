/*
 * Decides which folders are searched for outside programs, as plain string work that does not look
 * at the disk itself. knownInstallFolders builds Windows folders from environment values got
 * through the caller's lookup; absolutePathEntries cuts up a PATH value. Both test with
 * isAbsolute, so a relative entry is dropped instead of resolving against the current folder.
 * Neither checks that a folder exists.
 */
#include "platform/program_search.h"

namespace qmk::platform {

namespace {

// Letters outside A to Z stay as they are, whatever the locale.
std::string lowerASCII(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool isAbsolute(std::string_view dir, bool windowsPaths) {
    if (!windowsPaths) return !dir.empty() && dir.front() == '/';
    // C:\... or C:/..., or a network share \\server\...; "C:bin" is relative
    // to the drive's current folder.
    if (dir.size() >= 3 && ((dir[0] >= 'A' && dir[0] <= 'Z') || (dir[0] >= 'a' && dir[0] <= 'z')) && dir[1] == ':' &&
        (dir[2] == '\\' || dir[2] == '/'))
        return true;
    return dir.size() >= 2 && (dir[0] == '\\' || dir[0] == '/') && (dir[1] == '\\' || dir[1] == '/');
}

}  // namespace

std::vector<std::string> knownInstallFolders(std::string_view exeName, const EnvLookup& env) {
    struct Place {
        const char* base;  // environment variable
        const char* sub;
    };
    std::vector<Place> places;
    const std::string name = lowerASCII(exeName);
    if (name == "msedge.exe") {
        places = {{"ProgramFiles(x86)", "Microsoft\\Edge\\Application"},
                  {"ProgramFiles", "Microsoft\\Edge\\Application"},
                  {"LOCALAPPDATA", "Microsoft\\Edge\\Application"}};
    } else if (name == "chrome.exe") {
        places = {{"ProgramFiles", "Google\\Chrome\\Application"},
                  {"ProgramFiles(x86)", "Google\\Chrome\\Application"},
                  {"LOCALAPPDATA", "Google\\Chrome\\Application"}};
    } else if (name == "tesseract.exe") {
        places = {{"ProgramFiles", "Tesseract-OCR"},
                  {"ProgramFiles(x86)", "Tesseract-OCR"},
                  {"LOCALAPPDATA", "Programs\\Tesseract-OCR"},
                  {"LOCALAPPDATA", "Tesseract-OCR"}};
    }
    std::vector<std::string> folders;
    for (const Place& p : places) {
        auto base = env(p.base);
        // A variable that is unset, empty or relative drops its place; the others are still tried.
        if (!base || !isAbsolute(*base, true)) continue;
        std::string folder = *base;
        while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
        folders.push_back(folder + "\\" + p.sub);
    }
    return folders;
}

std::vector<std::string> absolutePathEntries(std::string_view path, char separator, bool windowsPaths) {
    std::vector<std::string> dirs;
    std::size_t start = 0;
    // <= lets the piece after a final separator, or an empty path, be looked at once; it is empty
    // and isAbsolute drops it. /usr/bin::bin:/bin cut at ':' gives /usr/bin and /bin.
    while (start <= path.size()) {
        std::size_t end = path.find(separator, start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view dir = path.substr(start, end - start);
        // Windows lets PATH entries stand in quotes.
        if (windowsPaths && dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') dir = dir.substr(1, dir.size() - 2);
        if (isAbsolute(dir, windowsPaths)) dirs.emplace_back(dir);
        start = end + 1;
    }
    return dirs;
}

}  // namespace qmk::platform
