// Telling the user that the program cannot go on, when it may have been
// started without a console (a double-click, a shortcut).
#pragma once
#include <functional>
#include <string>

namespace qmk::platform {

// Windows: a message box with the error icon, returning once it is closed,
// when the program has no standard error to read the log line on (started
// from Explorer or a shortcut). Elsewhere: a desktop notification when
// notify-send is installed and a desktop is there to show it. The caller
// writes the text to the log.
void alertUser(const std::string& caption, const std::string& text);

// Tests put a stand-in where the desktop would be: it sees every alert, and
// nothing is shown. An empty one puts the desktop back.
using AlertStandIn = std::function<void(const std::string& caption, const std::string& text)>;
void setAlertStandIn(AlertStandIn standIn);

}  // namespace qmk::platform
