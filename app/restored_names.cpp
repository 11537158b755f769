/*
 * Finds new names for stored files whose names this system cannot hold, and changes the JSON
 * values that name them. namesForThisSystem makes the list of old and new paths first; the other
 * functions take that list and change nothing in it. Records are matched by their text alone: each
 * pair is spread into its path suffixes, and the parsed store is walked for strings that equal one
 * of them or end in one.
 */
#include "app/restored_names.h"

#include <map>
#include <set>

#include "core/json.h"
#include "core/store_file.h"
#include "platform/file_names.h"
#include "platform/files.h"

namespace qmk {

namespace {

// Empty elements are kept: "a//b" gives "a", "", "b", and a path ending in "/" gives a last empty
// one. The views point into `path`, which has to outlive them.
std::vector<std::string_view> elements(std::string_view path) {
    std::vector<std::string_view> out;
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        out.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// "a/b.pdf" with "_2" before the extension of its last element.
std::string numbered(const std::string& path, int n) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // In a path with a slash, the dot counts only past the first character of the last element:
    // "a.b/c" becomes "a.b/c_2", and "a/.cfg" becomes "a/.cfg_2".
    const bool ext = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    const std::size_t at = ext ? dot : path.size();
    return path.substr(0, at) + "_" + std::to_string(n) + path.substr(at);
}

// Each suffix of a path that starts at an element: "x/y/z", "y/z", "z".
std::vector<std::string> suffixes(const std::string& path) {
    std::vector<std::string> out{path};
    for (std::size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1))
        out.push_back(path.substr(at + 1));
    return out;
}

// Changes a string at most once: the whole value is tried first, then its tails from the longest
// down, so the fullest match wins. Object keys are left as they are.
void repoint(json::Value& v, const std::map<std::string, std::string>& forms, std::size_t& changed) {
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        if (auto at = forms.find(s); at != forms.end()) {
            // `s` refers to the text held in `v`, so it is gone after this assignment and must not
            // be read again.
            v = at->second;
            ++changed;
            return;
        }
        // A longer path that ends in one of the forms after a separator.
        for (std::size_t cut = s.find_first_of("/\\"); cut != std::string::npos; cut = s.find_first_of("/\\", cut + 1)) {
            // A copy, since only the lookup needs "/" separators; the part of `s` before the cut
            // keeps its own. With "x" to "y" as the only form, "C:\d\x" becomes "C:\d\y".
            std::string tail = s.substr(cut + 1);
            for (char& c : tail)
                if (c == '\\') c = '/';
            if (auto at = forms.find(tail); at != forms.end()) {
                v = s.substr(0, cut + 1) + at->second;
                ++changed;
                return;
            }
        }
        return;
    }
    if (v.is_array() || v.is_object())
        for (auto& item : v) repoint(item, forms, changed);
}

}  // namespace

std::vector<RenamedFile> namesForThisSystem(const std::vector<std::string>& entries) {
    // Starts with all the entries, so a new name cannot land on a file that comes later in the
    // list.
    std::set<std::string> taken(entries.begin(), entries.end());
    std::vector<RenamedFile> out;
    for (const std::string& name : entries) {
        bool fine = true;
        std::string mapped;
        for (std::string_view e : elements(name)) {
            if (!platform::nameWritableHere(e)) fine = false;
            if (!mapped.empty()) mapped += '/';
            mapped += platform::writableNameHere(e);
        }
        if (fine) continue;
        std::string to = mapped;
        // The number goes on `mapped`, not on the last try: after "a_2.pdf" comes "a_3.pdf", not
        // "a_2_3.pdf".
        for (int n = 2; taken.contains(to); ++n) to = numbered(mapped, n);
        taken.insert(to);
        out.push_back({name, to});
    }
    return out;
}

// The reference is into `renamed` or is `name` itself, so both must live as long as the result is
// used.
const std::string& restoredName(const std::vector<RenamedFile>& renamed, const std::string& name) {
    for (const auto& r : renamed)
        if (r.from == name) return r.to;
    return name;
}

Result<std::size_t> repointStoreText(std::string& text, const std::vector<RenamedFile>& renamed) {
    if (renamed.empty()) return 0;
    // Each form of each name, to its new form; a form that would point two
    // ways is dropped.
    std::map<std::string, std::string> forms;
    std::set<std::string> ambiguous;
    for (const auto& r : renamed) {
        const auto from = suffixes(r.from), to = suffixes(r.to);
        // Suffixes are paired by position: "d/x" renamed to "d/y" gives the forms "d/x" to "d/y"
        // and "x" to "y".
        for (std::size_t i = 0; i < from.size() && i < to.size(); ++i) {
            // When only a folder was renamed, the bare file name is the same on both sides; as a
            // form it would count values as changed that are not.
            if (from[i] == to[i]) continue;
            auto [at, added] = forms.emplace(from[i], to[i]);
            if (!added && at->second != to[i]) ambiguous.insert(from[i]);
        }
    }
    // Erased only after the loop: if a form were dropped at the first clash, a third file could
    // add it again as its own.
    for (const auto& a : ambiguous) forms.erase(a);
    auto parsed = json::parse(text);
    if (!parsed) return std::unexpected(parsed.error());
    std::size_t changed = 0;
    repoint(*parsed, forms, changed);
    // The replace handler puts a substitute character for invalid UTF-8, where the default one
    // would throw.
    if (changed) text = parsed->dump(2, ' ', false, json::Value::error_handler_t::replace);
    return changed;
}

Result<std::size_t> repointStoreFile(const std::string& path, const std::vector<RenamedFile>& renamed) {
    if (renamed.empty()) return 0;
    std::string text, error;
    if (platform::readWholeFile(path, text, error) != platform::ReadStatus::Ok) return fail(error);
    auto changed = repointStoreText(text, renamed);
    // Returns a parse error or a count of zero alike, with the file on the disk not written.
    if (!changed || *changed == 0) return changed;
    if (auto r = writeFileDurably(path, text); !r) return std::unexpected(r.error());
    return changed;
}

std::string renamedNote(const std::vector<RenamedFile>& renamed, std::size_t recordsChanged) {
    if (renamed.empty()) return {};
    std::string note = std::to_string(renamed.size()) +
                       (renamed.size() == 1 ? " stored file had a name" : " stored files had names") +
                       " this system cannot hold and " + (renamed.size() == 1 ? "was" : "were") +
                       " restored under a new name: ";
    for (std::size_t i = 0; i < renamed.size(); ++i)
        note += (i ? ", " : "") + renamed[i].from + " as " + renamed[i].to;
    note += ". " + std::to_string(recordsChanged) + (recordsChanged == 1 ? " record was" : " records were") +
            " changed to match.";
    return note;
}

}  // namespace qmk
