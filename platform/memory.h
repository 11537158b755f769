#pragma once

namespace qmk::platform {
// Allocator settings for a server that holds stores of tens of megabytes:
// one arena for every thread, big blocks handed back when freed.
void tuneAllocatorForLargeBuffers();
}  // namespace qmk::platform
