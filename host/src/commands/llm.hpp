// Command bodies: assistant.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/host_context.hpp"
#include "base/json_read.hpp"
#include "llm/records.hpp"

namespace marlix::commands {

[[nodiscard]] Result<json> llm_complete(const LlmCompleteRequest& request);
[[nodiscard]] Result<json> llm_stream(HostContext& app, const LlmCompleteRequest& request);
// Ends the reading of the running stream of that call id (or of the next to start with it); answers whether
// one was running. The stream then ends with a done event holding what arrived, stop reason "stopped".
[[nodiscard]] Result<json> llm_stream_stop(const std::string& call_id);
[[nodiscard]] Result<json> llm_save_key(const std::string& provider_id, const std::string& key);
[[nodiscard]] Result<json> llm_delete_key(const std::string& provider_id);
[[nodiscard]] Result<json> llm_key_status();
// The key is the one stored under `provider_id` when given (a setup with an account of its own), else under the
// kind's name.
[[nodiscard]] Result<json> llm_list_models(const ProviderKind& kind, const std::string& base_url,
                                           const std::optional<std::string>& provider_id = std::nullopt);

}  // namespace marlix::commands
