// Events of a streamed call: the caller-chosen id that names them, and their delivery.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/host_context.hpp"
#include "base/json_read.hpp"

namespace marlix::llm {

// Delivers one event to the whole application; when it could not, answers an error whose failure_text
// describes why.
using EventEmitter = std::function<Result<void>(const std::string& name, const json& payload)>;

// The application's own emitter. It refuses a name the shell cannot carry (only ASCII letters, digits,
// "-", "/", ":" and "_"), as the shell would.
[[nodiscard]] EventEmitter host_emitter(HostContext& app);

// 1 to 100 characters, each an ASCII letter, an ASCII digit, "-" or "_".
[[nodiscard]] bool is_valid_short_id(std::string_view id);

// "Could not deliver the provider event {name}: {the emitter's description}. Try again."
[[nodiscard]] AppError delivery_error(const std::string& name, const AppError& failure);

// Emits the text as a JSON string payload.
[[nodiscard]] Result<void> emit_llm_event(const EventEmitter& emit, const std::string& name, const std::string& text);

}  // namespace marlix::llm
