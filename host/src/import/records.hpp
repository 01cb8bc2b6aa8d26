// Records that cross the command boundary for this area.
#pragma once

#include "lib/json_record.hpp"

namespace marlix {

struct ImportStartRequestTag { static constexpr const char* name = "ImportStartRequest"; };
using ImportStartRequest = JsonRecord<ImportStartRequestTag>;

}  // namespace marlix
