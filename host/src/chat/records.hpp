// A stored chat conversation: the document the interface sends and reads back, member by member.
//
// The host keeps exactly the members below and drops every other key at every level. A document is
// unreadable when a required member is missing or mistyped, when an integer has a fraction or an exponent
// or leaves its range, or when the document or one of its messages names one of its own members twice.
// The four members of any JSON value are kept as received (a repeated key inside them: the later wins).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json_reader.hpp"

namespace marlix {

struct ChatMessageRecord {
    std::string id;
    std::string role;
    std::string content;
    std::int64_t created_at = 0;
    std::optional<json> code_proposals;
    std::optional<json> tree_proposals;
    std::optional<json> slices;
    std::optional<json> code_blocks;
    std::optional<std::uint32_t> input_tokens;
    std::optional<std::uint32_t> output_tokens;
    std::optional<std::string> notice;
};

struct ConversationDocument {
    std::string id;
    std::string title;
    std::vector<ChatMessageRecord> messages;
    std::int64_t updated_at = 0;

    // The argument reader: the reader's sentence names the first fault.
    static void read(const JsonReader& r, ConversationDocument& out);
};

// One row of the list.
struct ChatSummary {
    std::string id;
    std::string title;
    std::size_t message_count = 0;
    std::int64_t updated_at = 0;
};

// Reads stored text strictly: syntax faults name their line and column, repeated own members are faults. The
// error carries the reader's sentence (failure_text).
Result<ConversationDocument> parse_conversation_text(std::string_view text);
// The same checks, keeping only the list row.
Result<ChatSummary> parse_conversation_summary(std::string_view text);

// The pretty-printed file text: two spaces per level, members in the order of the record, optional
// members only when present, objects inside the JSON-valued members with their keys in byte order.
std::string write_conversation_text(const ConversationDocument& doc);
json conversation_to_json(const ConversationDocument& doc);
json summary_to_json(const ChatSummary& row);

}  // namespace marlix
