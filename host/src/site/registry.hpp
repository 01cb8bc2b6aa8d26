// The application database ("quindel.db") and the project registry: every project-scoped command finds its
// folder through project_path. project_path keeps its connection open between commands and opens the file
// again whenever it was deleted or replaced; the other uses open it for one command and close it at its end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "base/sqlite.hpp"

namespace marlix {

[[nodiscard]] Result<std::filesystem::path> app_database_path();
// Opens (creating when missing) and brings the schema up to date.
[[nodiscard]] Result<Database> open_app_database(const std::filesystem::path& path);
[[nodiscard]] Result<std::optional<std::string>> registered_project_path(Database& db, const std::string& id);
[[nodiscard]] Result<void> insert_project_row(Database& db, const std::string& id, const std::string& name,
                                              const std::string& path, const std::string& updated_at);
// The registered folder of a project; Invalid "no project with the identifier {} is registered" when unknown.
[[nodiscard]] Result<std::filesystem::path> project_path(const std::string& id);
// The "projects" folder inside the application-data folder, created when missing.
[[nodiscard]] Result<std::filesystem::path> projects_dir();
[[nodiscard]] Result<std::string> project_path_text(const std::filesystem::path& folder);
[[nodiscard]] Result<std::int64_t> unix_now();
// "YYYY-MM-DDTHH:MM:SSZ" (proleptic Gregorian, at least four year digits).
std::string iso_utc_from_unix(std::int64_t seconds);

// project_path for a command body: the failure is answered as the command's text (the dispatcher reports it).
[[nodiscard]] Result<std::filesystem::path> project_dir(const std::string& id);
// <project>/pages/<page id>.json
std::filesystem::path page_file_path(const std::filesystem::path& project, const std::string& page_id);
// The whole file as UTF-8 text; nothing when it does not exist; Io "project file's read" otherwise.
[[nodiscard]] Result<std::optional<std::string>> read_project_file(const std::filesystem::path& path);
// The whole file as bytes; nothing when it does not exist; Io with `operation` on any other failure.
[[nodiscard]] Result<std::optional<std::string>> read_whole_file(const std::filesystem::path& path,
                                                                 const std::string& operation);

}  // namespace marlix
