/*
 * Serves the chat commands of one project on top of the conversation store. Every command first
 * asks chat_dir for the project's conversation folder and ends with that error if the project
 * cannot be resolved, so the store is never called without a folder. Store errors are passed on as
 * they came, and good results become JSON.
 */
#include "commands/chat.hpp"

#include "chat/store.hpp"
#include "site/registry.hpp"

namespace marlix::commands {

namespace {

Result<std::filesystem::path> chat_dir(const std::string& id) {
    auto project = project_dir(id);
    if (!project) return project.error();
    return *project / ".chat";
}

}  // namespace

Result<json> chat_list(const std::string& id) {
    auto dir = chat_dir(id);
    if (!dir) return dir.error();
    auto rows = list_conversations(*dir);
    if (!rows) return rows.error();
    json list = json::array();
    for (const auto& row : *rows) list.push_back(summary_to_json(row));
    return list;
}

Result<json> chat_save(const std::string& id, const ConversationDocument& conversation) {
    auto dir = chat_dir(id);
    if (!dir) return dir.error();
    auto saved = save_conversation(*dir, conversation);
    if (!saved) return saved.error();
    return json(nullptr);
}

Result<json> chat_load(const std::string& id, const std::string& conversation_id) {
    auto dir = chat_dir(id);
    if (!dir) return dir.error();
    auto doc = load_conversation(*dir, conversation_id);
    if (!doc) return doc.error();
    // Two checks on one result: a failed read has already returned above, while an empty value
    // here means there is no conversation to give, answered as null.
    if (!*doc) return json(nullptr);
    return conversation_to_json(**doc);
}

Result<json> chat_delete(const std::string& id, const std::string& conversation_id) {
    auto dir = chat_dir(id);
    if (!dir) return dir.error();
    auto removed = delete_conversation(*dir, conversation_id);
    if (!removed) return removed.error();
    return json(nullptr);
}

}  // namespace marlix::commands
