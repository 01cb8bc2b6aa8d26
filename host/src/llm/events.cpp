/*
 * Checks the names and ids of events and delivers a text as an event payload. emit_llm_event wraps
 * the text as JSON and hands it to an emitter, such as the one from host_emitter, which tests the
 * name before the application sees it. A refusal comes back through delivery_error as a full
 * sentence.
 */
#include "llm/events.hpp"

namespace marlix::llm {

namespace {

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool is_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!is_ascii_alnum(c) && c != '-' && c != '/' && c != ':' && c != '_') return false;
    return true;
}

}  // namespace

EventEmitter host_emitter(HostContext& app) {
    // The emitter keeps a reference, so the HostContext must outlive every copy of it.
    return [&app](const std::string& name, const json& payload) -> Result<void> {
        if (!is_event_name(name))
            return invalid_error("the event name may hold only ASCII letters, digits, \"-\", \"/\", \":\" and \"_\"");
        app.emit_event(name, payload);
        return {};
    };
}

bool is_valid_short_id(std::string_view id) {
    // Counts bytes: 100 pass, 101 fail.
    if (id.empty() || id.size() > 100) return false;
    for (char c : id)
        if (!is_ascii_alnum(c) && c != '-' && c != '_') return false;
    return true;
}

AppError delivery_error(const std::string& name, const AppError& failure) {
    return invalid_error("Could not deliver the provider event " + name + ": " + failure_text(failure) +
                         ". Try again.");
}

Result<void> emit_llm_event(const EventEmitter& emit, const std::string& name, const std::string& text) {
    if (auto delivered = emit(name, json(text)); !delivered) return delivery_error(name, delivered.error());
    return {};
}

}  // namespace marlix::llm
