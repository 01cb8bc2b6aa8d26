#include "commands/llm.hpp"

#include <mutex>

#include "llm/answers.hpp"
#include "llm/calls.hpp"
#include "llm/keys.hpp"
#include "llm/stream_stops.hpp"

namespace marlix::commands {

namespace {
// Saving and forgetting a key run on the blocking pool (the keyring may be slow); one at a time, as on the
// main loop before.
std::mutex g_key_changes;
}  // namespace

Result<json> llm_complete(const LlmCompleteRequest& request) {
    auto response = llm::complete_call(request);
    if (!response) return response.error();
    return llm::completion_response_json(response.value());
}

Result<json> llm_stream(HostContext& app, const LlmCompleteRequest& request) {
    if (auto streamed = llm::stream_call(llm::host_emitter(app), request); !streamed) return streamed.error();
    return json(nullptr);
}

Result<json> llm_stream_stop(const std::string& call_id) {
    if (!llm::is_valid_short_id(call_id))
        return invalid_error(
            "The provider call id must be a short name of letters, digits, hyphens or underscores; generate a fresh "
            "one and try again.");
    return json(llm::stop_stream(call_id));
}

Result<json> llm_save_key(const std::string& provider_id, const std::string& key) {
    std::lock_guard lock(g_key_changes);
    if (auto saved = llm::save_llm_key(provider_id, key); !saved) return saved.error();
    return json(nullptr);
}

Result<json> llm_delete_key(const std::string& provider_id) {
    std::lock_guard lock(g_key_changes);
    if (auto deleted = llm::delete_llm_key(provider_id); !deleted) return deleted.error();
    return json(nullptr);
}

Result<json> llm_key_status() { return llm::llm_key_status_json(); }

Result<json> llm_list_models(const ProviderKind& kind, const std::string& base_url) {
    auto models = llm::list_models_call(kind, base_url);
    if (!models) return models.error();
    return json(models.value());
}

}  // namespace marlix::commands
