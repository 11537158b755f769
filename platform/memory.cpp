#include "platform/memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#endif

namespace qmk::platform {

void tuneAllocatorForLargeBuffers() {
#if defined(__GLIBC__)
    // Two arenas, as the start reads two stores at once: in one, the two
    // readers' millions of small blocks took turns at its lock, and waiting
    // for it cost a fifth of the start. Requests share the two, so a block
    // freed by one request thread mostly serves the next request on another.
    // Big blocks keep their own mappings and go back to the system when
    // freed: no request builds a store-sized text of its own any more (the
    // state reply is shared, saves go out in pieces), and keeping such
    // blocks would only hold memory.
    mallopt(M_ARENA_MAX, 2);
    // Fixed, so freeing one big block does not raise the bar and keep the
    // next ones in the heap for good.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
}

#if defined(__GLIBC__)
namespace {
constexpr std::size_t kDefaultTopPad = 128 * 1024;  // glibc's own
constexpr std::size_t kWorthIt = 64u << 20;         // below it, small pages do
}  // namespace

HeapRoom::HeapRoom(std::size_t bytes) {
    if (bytes < kWorthIt) return;
    grown_ = true;
    // The next growth of the heap takes `bytes` beyond what it needs; a
    // block larger than what is left at the heap's end makes it grow now.
    mallopt(M_TOP_PAD, static_cast<int>(std::min<std::size_t>(bytes, 1u << 30)));
    void* probe = std::malloc(1 << 20);
    if (!probe) return;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(probe) + page - 1) & ~(page - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
    if (end > from) (void)madvise(reinterpret_cast<void*>(from), end - from, MADV_HUGEPAGE);
    std::free(probe);
}

HeapRoom::~HeapRoom() {
    if (grown_) mallopt(M_TOP_PAD, static_cast<int>(kDefaultTopPad));
}
#else
HeapRoom::HeapRoom(std::size_t) {}
HeapRoom::~HeapRoom() {}
#endif

}  // namespace qmk::platform
