// Environment variables as UTF-8 text (on Windows through the wide-character
// calls, so a data folder under a non-ASCII user name reads back whole).
#pragma once
#include <optional>
#include <string>

namespace qmk::platform {

// nullopt when the variable is not set; "" when it is set and empty.
std::optional<std::string> getEnv(const std::string& name);
void setEnv(const std::string& name, const std::string& value);
void unsetEnv(const std::string& name);

}  // namespace qmk::platform
