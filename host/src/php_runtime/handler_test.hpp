// Running one generated form handler locally: the site's files, a harness and a job document in a job
// folder, run through the PHP runtime under a deadline; the answer is what the handler echoed.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "deploy/records.hpp"
#include "base/error.hpp"
#include "base/json_read.hpp"
#include "php_runtime/php_runtime.hpp"

namespace marlix {

inline constexpr std::uint64_t kHandlerFilesCap = 33554432;

struct HandlerTestRequest {
    std::vector<DeployFile> files;
    std::string entry_route;
    std::string entry_method;
    std::string payload_json;
    std::string sqlite_path;
    std::optional<std::uint64_t> timeout_ms;
    std::optional<std::vector<std::string>> statements;
};

// 30,000 ms when absent, else raised to 250 and cut to 120,000.
std::chrono::milliseconds handler_test_deadline(std::optional<std::uint64_t> timeout_ms);

// The whole test on the given runtime: an input refusal is the error; everything after the child started
// is a report {ok, detail, response}.
[[nodiscard]] Result<json> run_handler_test(const PhpRuntime& php, const HandlerTestRequest& request);

}  // namespace marlix
