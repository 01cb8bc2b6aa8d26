// Where the application keeps its data and its managed tools.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace marlix {

// Reads one environment variable; nullopt when it is not set at all.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
EnvLookup process_env();

// The base folder chosen by the environment rule, without "Tolvane" and without creating anything.
[[nodiscard]] Result<std::filesystem::path> app_data_base(const EnvLookup& env);

// The application-data folder, created with every missing parent on every call.
[[nodiscard]] Result<std::filesystem::path> app_data_dir(const EnvLookup& env);
[[nodiscard]] Result<std::filesystem::path> app_data_dir();

// app_data_dir joined with "toolchain"; creates the data folder but not "toolchain".
[[nodiscard]] Result<std::filesystem::path> toolchain_dir();

}  // namespace marlix
