#pragma once

namespace qmk::platform {
// Keeps large freed blocks for reuse: every save and state reply builds a
// text the size of the whole store, and fresh memory for it on each request
// (page faults on tens of megabytes) cost more than the work itself.
void tuneAllocatorForLargeBuffers();
}  // namespace qmk::platform
