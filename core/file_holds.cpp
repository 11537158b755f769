/*
 * Counts the holds on each file for the whole process and puts off removals until the count falls
 * to zero. One mutex guards the counts and the waiting removals together; the deletion itself runs
 * after it is let go.
 */
#include "core/file_holds.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "platform/files.h"

namespace qmk {

namespace {

struct Holds {
    std::mutex mu;
    std::map<std::string, int> held;  // by key, how many backups hold it
    std::set<std::string> removeLater;
};

Holds& holds() {
    static Holds h;
    return h;
}

// One spelling per file, whoever built the path.
std::string keyOf(const std::string& path) {
    // Works on the text alone: "a/./b" and "a/b" share a key, but links are not followed.
    return platform::utf8Path(platform::fsPath(path).lexically_normal());
}

}  // namespace

void holdFiles(const std::vector<std::string>& paths) {
    Holds& h = holds();
    std::lock_guard lock(h.mu);
    for (const std::string& p : paths) ++h.held[keyOf(p)];
}

void releaseFile(const std::string& path) {
    Holds& h = holds();
    const std::string key = keyOf(path);
    {
        std::lock_guard lock(h.mu);
        auto it = h.held.find(key);
        // A file with no hold is passed over, and with two holds the first release stops here.
        if (it == h.held.end() || --it->second > 0) return;
        h.held.erase(it);
        if (!h.removeLater.erase(key)) return;
    }
    (void)platform::removeFile(key);
}

void removeStoredFile(const std::string& path) {
    Holds& h = holds();
    const std::string key = keyOf(path);
    {
        std::lock_guard lock(h.mu);
        if (h.held.contains(key)) {
            h.removeLater.insert(key);
            return;
        }
    }
    (void)platform::removeFile(key);
}

}  // namespace qmk
