// Records that cross the command boundary for this area.
#pragma once

#include "lib/json_record.hpp"

namespace marlix {

struct DeployTargetConfigTag { static constexpr const char* name = "DeployTargetConfig"; };
using DeployTargetConfig = JsonRecord<DeployTargetConfigTag>;

struct DeployFileTag { static constexpr const char* name = "DeployFile"; };
using DeployFile = JsonRecord<DeployFileTag>;

}  // namespace marlix
