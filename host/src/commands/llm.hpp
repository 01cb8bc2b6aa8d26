// Command bodies: assistant.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/error.hpp"
#include "lib/host_context.hpp"
#include "lib/json_read.hpp"
#include "llm/records.hpp"

namespace marlix::commands {

[[nodiscard]] Result<json> llm_complete(const LlmCompleteRequest& request);
[[nodiscard]] Result<json> llm_stream(HostContext& app, const LlmCompleteRequest& request);
[[nodiscard]] Result<json> llm_save_key(const std::string& provider_id, const std::string& key);
[[nodiscard]] Result<json> llm_delete_key(const std::string& provider_id);
[[nodiscard]] Result<json> llm_key_status();
[[nodiscard]] Result<json> llm_list_models(const ProviderKind& kind, const std::string& base_url);

}  // namespace marlix::commands
