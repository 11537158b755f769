#include "platform/memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qmk::platform {

void tuneAllocatorForLargeBuffers() {
#if defined(__GLIBC__)
    // One arena, so a block freed by one request thread serves the next
    // request on another; big blocks from the heap instead of fresh mappings,
    // and freed memory kept rather than handed back at once.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
#endif
}

}  // namespace qmk::platform
