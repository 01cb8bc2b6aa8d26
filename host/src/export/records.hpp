// Records that cross the command boundary for this area.
#pragma once

#include <string>

#include "lib/json_record.hpp"

namespace marlix {

struct ExportRequestTag { static constexpr const char* name = "ExportRequest"; };
using ExportRequest = JsonRecord<ExportRequestTag>;

// One imported project asset: `file_name` is where it is written below the site folder, `asset_path` the
// project-relative path it is read from.
struct ProjectAssetRef {
    std::string file_name;
    std::string asset_path;

    static bool read(const json& value, ProjectAssetRef& out, std::string& why) {
        if (!expect_object(value, "ProjectAssetRef", why)) return false;
        return read_string_field(value, "fileName", out.file_name, why) &&
               read_string_field(value, "assetPath", out.asset_path, why);
    }
};

}  // namespace marlix
