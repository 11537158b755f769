// Where outside programs are looked for. Never the current folder: a
// program of the same name lying in whatever folder the user happened to be
// in (a download, an unpacked archive) would be started in its place.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qmk::platform {

using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

// The folders the Windows installers of the programs we start put them in
// (Edge, Chrome, Tesseract), for all users and per user, in the order they
// are tried; empty for any other program. `exeName` is the file name with
// its ".exe", in any case.
std::vector<std::string> knownInstallFolders(std::string_view exeName, const EnvLookup& env);

// PATH's entries that name a folder outright. Empty and relative entries
// (".", "bin") would mean the current folder and are left out.
std::vector<std::string> absolutePathEntries(std::string_view path, char separator, bool windowsPaths);

}  // namespace qmk::platform
