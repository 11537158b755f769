/*
 * Judges and repairs single file names by the Windows rules, and chooses between those and the
 * POSIX rules at compile time through kAnyNameCharacter. Checking and repairing share the same
 * character and device tests, so a repaired name passes the check.
 */
#include "platform/file_names.h"

#include <array>

namespace qmk::platform {

namespace {

bool forbiddenOnWindows(char c) {
    switch (c) {
        case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*': return true;
        // The cast keeps UTF-8 bytes from 0x80 up from turning negative, and so passing for
        // control characters, where char is signed.
        default: return static_cast<unsigned char>(c) < 0x20;
    }
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The part before the first dot names the device: "con.txt" is CON too.
// Windows also drops trailing spaces there ("CON .txt").
bool isDeviceName(std::string_view name) {
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    std::string key;
    for (char c : stem) key += upper(c);
    static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
    for (std::string_view d : kPlain)
        if (key == d) return true;
    // The length test keeps out COM10 and guards key[3] against a bare COM.
    return key.size() == 4 && (key.starts_with("COM") || key.starts_with("LPT")) && key[3] >= '1' && key[3] <= '9';
}

}  // namespace

bool windowsAllowsName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (forbiddenOnWindows(c)) return false;
    if (name.back() == '.' || name.back() == ' ') return false;
    return !isDeviceName(name);
}

std::string windowsSafeName(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (forbiddenOnWindows(c)) c = '_';
    // Only the last character matters: "a.." becomes "a._".
    if (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.back() = '_';
    // Tested after the replacements: "CON " is "CON_" by now and needs no prefix, while "con.txt"
    // becomes "_con.txt".
    if (out.empty() || isDeviceName(out)) out.insert(out.begin(), '_');
    return out;
}

bool nameWritableHere(std::string_view name) {
    if constexpr (!kAnyNameCharacter) return windowsAllowsName(name);
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

bool nameFitsHere(std::string_view name) {
    if constexpr (kAnyNameCharacter) return name.size() <= kMaxFileNameLength;
    // UTF-16 units: one per character, two for one past U+FFFF (a 4-byte lead).
    std::size_t units = 0;
    // Continuation bytes (10xxxxxx) add nothing: "é" is two bytes but one unit, an emoji of four
    // bytes two units.
    for (unsigned char c : name)
        if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
    return units <= kMaxFileNameLength;
}

std::string writableNameHere(std::string_view name) {
    if constexpr (!kAnyNameCharacter) return windowsSafeName(name);
    return std::string(name);
}

}  // namespace qmk::platform
