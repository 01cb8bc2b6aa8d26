// The answer of a command whose feature has not landed in this build.
#pragma once

#include <string>

#include "base/error.hpp"
#include "base/json_read.hpp"

namespace marlix::commands {

inline Result<json> unavailable(const std::string& feature) {
    return invalid_error(feature + " is not available in this build of Marlix! yet.");
}

}  // namespace marlix::commands
