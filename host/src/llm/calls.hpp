// The three provider calls: a plain call answered whole, a streamed call delivered through events, and the
// model list. Each runs the same checks before any byte leaves the machine: the endpoint policy, then the
// key and the address it belongs to, then the request.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"
#include "llm/events.hpp"
#include "llm/records.hpp"
#include "llm/stream_lines.hpp"

namespace marlix::llm {

[[nodiscard]] Result<LlmCompleteResponse> complete_call(const LlmCompleteRequest& request);
// Emits "llm-chunk-", then "llm-done-" or "llm-error-" plus the call id; see the stream's failure path.
[[nodiscard]] Result<void> stream_call(const EventEmitter& emit, const LlmCompleteRequest& request);
[[nodiscard]] Result<std::vector<std::string>> list_models_call(
    ProviderKind kind, const std::string& base_url, const std::optional<std::string>& provider_id = std::nullopt);

}  // namespace marlix::llm
