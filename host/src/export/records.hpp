// Records that cross the command boundary for this area.
#pragma once

#include "lib/json_record.hpp"

namespace marlix {

struct ExportRequestTag { static constexpr const char* name = "ExportRequest"; };
using ExportRequest = JsonRecord<ExportRequestTag>;

struct ProjectAssetRefTag { static constexpr const char* name = "ProjectAssetRef"; };
using ProjectAssetRef = JsonRecord<ProjectAssetRefTag>;

}  // namespace marlix
