// The desktop around the server: where per-user data lives, the browser
// window and the file manager.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace qmk::platform {

// The folder under which per-user application data is kept: LOCALAPPDATA,
// else APPDATA (each only when set and not empty); on systems without them,
// $XDG_DATA_HOME, else ~/.local/share. nullopt when none is usable.
std::optional<std::string> userDataBase();

// Opens the address in a browser app window: Edge, then Chrome in app mode,
// else the system's handler for addresses. Returns an error text on failure.
std::optional<std::string> openAppWindow(const std::string& url);

// Opens a folder in the system's file manager without waiting for it.
std::optional<std::string> openFolder(const std::string& path);

// What a user is told when openFolder failed with `detail` (which is for the
// log): what is missing, and the folder to open by hand.
std::string openFolderFailureForUser(std::string_view detail, const std::string& path);

}  // namespace qmk::platform
