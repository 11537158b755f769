#include "platform/memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qmk::platform {

void tuneAllocatorForLargeBuffers() {
#if defined(__GLIBC__)
    // One arena, so a block freed by one request thread serves the next
    // request on another. Big blocks keep their own mappings and go back to
    // the system when freed: no request builds a store-sized text of its own
    // any more (the state reply is shared, saves go out in pieces), and
    // keeping such blocks would only hold memory.
    mallopt(M_ARENA_MAX, 1);
    // Fixed, so freeing one big block does not raise the bar and keep the
    // next ones in the heap for good.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
}

}  // namespace qmk::platform
