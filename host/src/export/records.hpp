// Records that cross the command boundary for this area.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json_reader.hpp"

namespace marlix {

// One imported project asset: `file_name` is where it is written below the site folder, `asset_path` the
// project-relative path it is read from.
struct ProjectAssetRef {
    std::string file_name;
    std::string asset_path;

    static void read(const JsonReader& r, ProjectAssetRef& out) {
        r.object("ProjectAssetRef");
        r.text("fileName", out.file_name);
        r.text("assetPath", out.asset_path);
    }
};

// A further text file written beside the page.
struct ExtraFile {
    std::string file_name;
    std::string content;

    static void read(const JsonReader& r, ExtraFile& out);
};

enum class ExportMode { SingleFile, MultiFile };

// The first argument of export_page: a map with camelCase keys (unknown keys ignored), or a list of the 17
// fields in declaration order. Its document may instead come as export_page's second argument, which then
// stands for it.
struct ExportRequest {
    std::string directory;
    std::string file_name;
    std::string title;
    std::string html;
    std::string css;
    std::string js;
    std::optional<std::string> document;
    ExportMode mode = ExportMode::SingleFile;
    std::optional<bool> plan_resolved;
    std::vector<std::string> unresolved;
    std::vector<ExtraFile> extra_files;
    std::vector<std::string> font_files;
    std::vector<ProjectAssetRef> project_assets;
    std::optional<std::string> project_id;
    std::optional<bool> overwrite;
    std::vector<std::string> previous_files;
    std::vector<std::string> remove_files;
    // Read by name only (the positional form keeps its 17 fields). Further names the caller will write into
    // the folder: tested like the page's artefacts for an existing file and for a link on the way, so a site
    // export can ask before it replaces what it did not write.
    std::vector<std::string> guard_files;
    // Only the checks: nothing is removed or written.
    std::optional<bool> dry_run;
    // Read by name only. The document sent ahead in slices under this name (export_append); it stands for the
    // document, and the host lets go of it once the request is answered.
    std::optional<std::string> document_upload;

    static void read(const JsonReader& r, ExportRequest& out);
};

}  // namespace marlix
