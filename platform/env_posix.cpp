/*
 * Wraps the C library's environment calls; getEnv copies the value, so later changes to the
 * environment do not affect it.
 */
#include <stdlib.h>

#include "platform/env.h"

namespace qmk::platform {

std::optional<std::string> getEnv(const std::string& name) {
    const char* v = ::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

// The final 1 makes setenv replace an existing value.
void setEnv(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

void unsetEnv(const std::string& name) { ::unsetenv(name.c_str()); }

}  // namespace qmk::platform
