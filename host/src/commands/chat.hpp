// Command bodies: chat conversations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/host_context.hpp"
#include "base/json_read.hpp"
#include "chat/records.hpp"

namespace marlix::commands {

// Answers an array of summaries, empty when the store has no rows.
[[nodiscard]] Result<json> chat_list(const std::string& id);
// Answers null on success, so only the error carries news.
[[nodiscard]] Result<json> chat_save(const std::string& id, const ConversationDocument& conversation);
// Null means no such conversation was found; a failed read is an error instead.
[[nodiscard]] Result<json> chat_load(const std::string& id, const std::string& conversation_id);
[[nodiscard]] Result<json> chat_delete(const std::string& id, const std::string& conversation_id);

}  // namespace marlix::commands
