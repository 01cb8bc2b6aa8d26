// Records that cross the command boundary for this area.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json_reader.hpp"

namespace marlix {

// {snippet, timeoutMs?}: the record to render, passed on unchanged, and an optional budget.
struct RenderSnippetRequest {
    json snippet;
    std::optional<std::uint64_t> timeout_ms;
    static void read(const JsonReader& r, RenderSnippetRequest& out);
};

}  // namespace marlix
