#include "commands/chat.hpp"

#include "commands/unavailable.hpp"

namespace marlix::commands {

Result<json> chat_list(const std::string&) { return unavailable("Chat conversations"); }
Result<json> chat_save(const std::string&, const ConversationDocument&) { return unavailable("Chat conversations"); }
Result<json> chat_load(const std::string&, const std::string&) { return unavailable("Chat conversations"); }
Result<json> chat_delete(const std::string&, const std::string&) { return unavailable("Chat conversations"); }

}  // namespace marlix::commands
