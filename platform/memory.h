#pragma once

#include <cstddef>

namespace qmk::platform {
// Allocator settings for a server that holds stores of tens of megabytes:
// two arenas for all threads, big blocks handed back when freed.
void tuneAllocatorForLargeBuffers();

// While it lives, the heap has room for `bytes` more at its end, taken from
// the system in one step and backed by huge pages where the system gives
// them on request: reading large stores fills hundreds of megabytes with
// small records, and a page fault for every 4 KiB of them cost about as
// much as the decoding. Only address space is set aside; what is never
// filled costs no memory.
class HeapRoom {
public:
    explicit HeapRoom(std::size_t bytes);
    ~HeapRoom();
    HeapRoom(const HeapRoom&) = delete;
    HeapRoom& operator=(const HeapRoom&) = delete;

private:
    bool grown_ = false;
};
}  // namespace qmk::platform
