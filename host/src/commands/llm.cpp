#include "commands/llm.hpp"

#include "commands/unavailable.hpp"

namespace marlix::commands {

Result<json> llm_complete(const LlmCompleteRequest&) { return unavailable("The assistant"); }
Result<json> llm_stream(HostContext&, const LlmCompleteRequest&) { return unavailable("The assistant"); }
Result<json> llm_save_key(const std::string&, const std::string&) { return unavailable("The assistant"); }
Result<json> llm_delete_key(const std::string&) { return unavailable("The assistant"); }
Result<json> llm_key_status() { return unavailable("The assistant"); }
Result<json> llm_list_models(const ProviderKind&, const std::string&) { return unavailable("The assistant"); }

}  // namespace marlix::commands
