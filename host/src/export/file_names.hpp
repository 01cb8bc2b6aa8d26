// The name rules of an export: what a file name inside the export folder may be, the page's stem, the folder
// rule, and how names are quoted in the sentences.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace marlix::exporting {

// The value between double quotes, with a backslash before every backslash and double quote, \t \r \n, and
// \u{hex} for other control characters.
std::string quote_text(std::string_view text);
// One character between single quotes, escaped the same way.
std::string quote_char(char c);

// The trimmed name, or Invalid with the sentence of the first rule it breaks. The name may hold folders
// separated by "/", but never leaves the export folder.
[[nodiscard]] Result<std::string> check_export_file_name(const std::string& name);

// The checked name less a trailing ".html", ".css" or ".js" (compared without case); Invalid when only the
// extension is left.
[[nodiscard]] Result<std::string> export_stem(const std::string& checked_name);

// The trimmed folder, or Invalid when it is empty or not absolute (on this platform: begins with "/").
[[nodiscard]] Result<std::string> check_export_directory(const std::string& directory);

// The folder joined with a name: one "/" between them unless the folder already ends with one.
std::string export_path_text(const std::string& directory, const std::string& name);

// White space at both ends removed (ASCII and Unicode white space).
std::string trimmed(std::string_view text);

}  // namespace marlix::exporting
