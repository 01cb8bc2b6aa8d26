// export_page's body: every name and precondition checked first, the whole request refused with one sentence
// when anything is wrong, and only then stale files removed and the files written.
//
// Contract:
// - Every refusal up to the removal names' check comes before any change to the folder; fonts and assets are
//   read whole before the first write, so a missing one refuses the request without touching the folder.
// - Once removals begin there is no rollback: a failure leaves earlier removals and writes in place and the
//   answer is the failure alone. Each file is whole (old or new bytes), never half-written under its name.
// - Nothing below the chosen folder is reached through a symbolic link (see export/folder.hpp); a request
//   whose names pass through one is refused before anything changes.
// - Not promised: exclusion against other programs writing into the same folder at the same time.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "export/records.hpp"
#include "base/error.hpp"

namespace marlix::exporting {

struct ExportResult {
    std::vector<std::string> written;
    std::vector<std::string> removed;
};

json export_result_json(const ExportResult& result);

// Where the writer reads fonts and assets from; the command passes the application's, tests their own.
struct ExportSources {
    std::function<Result<std::filesystem::path>()> font_dir;
    std::function<Result<std::filesystem::path>(const std::string& project_id)> project_folder;
};

[[nodiscard]] Result<ExportResult> run_export(const ExportRequest& request, const ExportSources& sources);

// The names of `names` whose entries exist in the folder, in the given order.
std::vector<std::string> existing_export_files(const std::string& folder, const std::vector<std::string>& names);

// The checked removeFiles entries that previousFiles names exactly, in request order without repeats.
[[nodiscard]] Result<std::vector<std::string>> select_stale_removals(const ExportRequest& request);

}  // namespace marlix::exporting
