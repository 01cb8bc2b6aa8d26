#include "commands/llm.hpp"

#include <mutex>

#include "llm/answers.hpp"
#include "llm/calls.hpp"
#include "llm/keys.hpp"
#include "llm/stream_stops.hpp"
#include "base/leaving_text.hpp"

namespace marlix::commands {

namespace {
// Saving and forgetting a key run on the blocking pool (the keyring may be slow); one at a time, as on the
// main loop before.
std::mutex g_key_changes;

// What a provider sent, on its way to the interface: no stored model key and no long run of one in any text of
// it, so a key the provider echoes in pieces, or inside an answer that succeeded, never reaches the screen.
json without_key_runs(json value) {
    if (value.is_string()) return json(redact_model_key_runs(value.get<std::string>()));
    if (value.is_array() || value.is_object())
        for (auto& item : value) item = without_key_runs(std::move(item));
    return value;
}

AppError without_key_runs(const AppError& failure) { return invalid_error(redact_model_key_runs(failure.display())); }
}  // namespace

Result<json> llm_complete(const LlmCompleteRequest& request) {
    auto response = llm::complete_call(request);
    if (!response) return without_key_runs(response.error());
    return without_key_runs(llm::completion_response_json(response.value()));
}

Result<json> llm_stream(HostContext& app, const LlmCompleteRequest& request) {
    llm::EventEmitter emit = llm::host_emitter(app);
    llm::EventEmitter redacting = [emit](const std::string& name, const json& payload) {
        return emit(name, without_key_runs(payload));
    };
    if (auto streamed = llm::stream_call(redacting, request); !streamed) return without_key_runs(streamed.error());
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

Result<json> llm_list_models(const ProviderKind& kind, const std::string& base_url,
                             const std::optional<std::string>& provider_id) {
    auto models = llm::list_models_call(kind, base_url, provider_id);
    if (!models) return without_key_runs(models.error());
    return without_key_runs(json(models.value()));
}

}  // namespace marlix::commands
