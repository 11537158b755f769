// Where the program's log lines can go. A windowless Windows program has no
// standard error unless its starter gave it one (a redirect, a pipe) or it
// was started from a console window it can attach to.
#pragma once

namespace qmk::platform {

// True when standard error leads somewhere; on Windows it attaches to the
// console of the program that started it when there is one.
bool standardErrorAvailable();

}  // namespace qmk::platform
