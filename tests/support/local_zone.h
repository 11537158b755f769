// A time zone for the length of a test: TZ set and read again, and put
// back as it was when the test ends.
#pragma once
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/env.h"

namespace qmk::testing {

class LocalZone {
public:
    explicit LocalZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        platform::setEnv("TZ", zone);
        ::tzset();
    }
    ~LocalZone() {
        if (saved_)
            platform::setEnv("TZ", *saved_);
        else
            platform::unsetEnv("TZ");
        ::tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    std::optional<std::string> saved_;
};

}  // namespace qmk::testing
