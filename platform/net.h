#pragma once

namespace qmk::platform {
// Options for a listening socket: quick restarts allowed, but never sharing
// a port another program listens on.
void setListenSocketOptions(long long sock);
}  // namespace qmk::platform
