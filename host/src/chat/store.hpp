// Conversation files: one JSON file per conversation in the folder ".chat" of the project folder.
//
// Contract:
// - A conversation with id X lives in conversation_file_name(X). Ids that differ only in replaced
//   characters would share that name; a save never replaces a file that holds a different, readable
//   conversation: it goes to the id's second name instead (the first name without ".json", "~", 16
//   hexadecimal digits of the id's SHA-256 and ".json"; "~" never appears in a first name). Load and delete
//   look for the file that holds the id, first name first.
// - Every write goes through write_atomically, so a reader sees a whole old or a whole new file.
// - The list remembers each file's row together with the file's identity (device, inode, size, change and
//   modification times) and parses again only the files whose identity changed, so a list after one save
//   parses one file. A file's row is never taken from the memory when any of those differ.
// - A file larger than kConversationFileCap is never read into memory: the list leaves it out, a load
//   refuses it, and a save that would write one is refused.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "chat/records.hpp"
#include "base/error.hpp"

namespace marlix {

inline constexpr std::size_t kConversationFileCap = 64u * 1024u * 1024u;

std::string conversation_file_name(std::string_view conversation_id);
std::string conversation_second_name(std::string_view conversation_id);
// True when a listed name counts as a conversation file (its extension is exactly "json").
bool has_json_extension(std::string_view name);

// The rows of the folder (absent folder: none), newest first, equal times in listing order.
[[nodiscard]] Result<std::vector<ChatSummary>> list_conversations(const std::filesystem::path& chat_dir);
[[nodiscard]] Result<void> save_conversation(const std::filesystem::path& chat_dir, const ConversationDocument& doc);
[[nodiscard]] Result<std::optional<ConversationDocument>> load_conversation(const std::filesystem::path& chat_dir,
                                                                            const std::string& conversation_id);
[[nodiscard]] Result<void> delete_conversation(const std::filesystem::path& chat_dir,
                                               const std::string& conversation_id);

// Forgets every remembered row (benchmarks and tests measure the first list this way).
void forget_conversation_rows_for_tests();

}  // namespace marlix
