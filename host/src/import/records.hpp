// Records that cross the command boundary for this area.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json_reader.hpp"

namespace marlix {

// {url, jobId, timeoutMs?}; other members are ignored.
struct ImportStartRequest {
    std::string url;
    std::string job_id;
    std::optional<std::uint64_t> timeout_ms;
    static void read(const JsonReader& r, ImportStartRequest& out);
};

}  // namespace marlix
