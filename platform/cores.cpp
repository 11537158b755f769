/*
 * Counts the processors in the process's affinity mask, falling back to the machine's count.
 */
#include "platform/cores.h"

#include <algorithm>
#include <bit>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <sched.h>
#endif

namespace qmk::platform {

std::size_t usableCores() {
    std::size_t cores = 0;
#if defined(_WIN32)
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        cores = static_cast<std::size_t>(std::popcount(static_cast<unsigned long long>(process)));
#elif defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) cores = static_cast<std::size_t>(CPU_COUNT(&set));
#endif
    // Zero means the mask could not be read or was empty. hardware_concurrency may itself return
    // 0, hence the floor of 1 below.
    if (cores == 0) cores = std::thread::hardware_concurrency();
    return std::max<std::size_t>(cores, 1);
}

}  // namespace qmk::platform
