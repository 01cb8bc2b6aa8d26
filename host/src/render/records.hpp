// Records that cross the command boundary for this area.
#pragma once

#include "lib/json_record.hpp"

namespace marlix {

struct RenderSnippetRequestTag { static constexpr const char* name = "RenderSnippetRequest"; };
using RenderSnippetRequest = JsonRecord<RenderSnippetRequestTag>;

}  // namespace marlix
