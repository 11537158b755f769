// Look-ups over the record lists of every store.
#pragma once

#include <cstdint>

#include "core/json.h"

namespace qmk {

// The first record with this id; 0 is never an id, so it finds nothing.
template <class T>
T* findByID(json::List<T>& list, std::int64_t id) {
    if (id == 0) return nullptr;
    for (T& r : list)
        if (r.id == id) return &r;
    return nullptr;
}

}  // namespace qmk
