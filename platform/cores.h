#pragma once

#include <cstddef>

namespace qmk::platform {
// The processors this process may run on: fewer than the machine has when
// it was started on some of them (taskset, a job object, a container's CPU
// set). At least 1.
std::size_t usableCores();
}  // namespace qmk::platform
