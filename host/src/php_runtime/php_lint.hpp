// The syntax check of one PHP script ("php -l") and, when a PHPStan archive is in the tools folder, its
// deeper analysis. A missing runtime or tool is a report that says so, never a silent pass.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/json_read.hpp"
#include "php_runtime/php_runtime.hpp"

namespace marlix {

inline constexpr std::size_t kLintSourceCap = 1048576;

struct PhpLintError {
    std::uint32_t line = 0;
    std::string message;
};

struct PhpLintReport {
    bool available = false;
    std::string detail;
    std::vector<PhpLintError> errors;
    bool phpstan_available = false;
    std::string phpstan_detail;
    std::vector<PhpLintError> phpstan_errors;
    [[nodiscard]] json to_json() const;
};

struct PhpLintSetup {
    std::optional<PhpRuntime> php;  // none: no runtime
    std::filesystem::path phpstan;  // the archive's path
    std::chrono::nanoseconds lint_deadline = std::chrono::seconds(10);
    std::chrono::nanoseconds phpstan_deadline = std::chrono::seconds(30);
};

// The setup of this machine: the runtime of locate_php_runtime and "<tools>/phpstan/phpstan.phar".
PhpLintSetup default_lint_setup();

// The refusal of a script over the limit, or nothing.
[[nodiscard]] Result<void> check_lint_size(const std::string& source);
[[nodiscard]] Result<PhpLintReport> run_php_lint(const std::string& source, const PhpLintSetup& setup);

std::vector<PhpLintError> parse_php_lint_errors(std::string_view text);
// Raw-format findings ("<file>:<line>:<message>"); `file` is the analysed path, cut from messages.
std::vector<PhpLintError> parse_phpstan_findings(std::string_view text, const std::string& file);

}  // namespace marlix
