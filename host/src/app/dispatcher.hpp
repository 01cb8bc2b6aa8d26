// The command dispatcher: one handler for every command the page invokes.
//
// Contract:
// - A name outside the table is not handled (the shell answers its not-found text).
// - Arguments are taken by camelCase key in table order; the first missing or mistyped one refuses the call
//   before the body runs, with no line on standard error.
// - Synchronous commands run inside dispatch_command and answer before it returns. Asynchronous ones are
//   moved into a task on the worker pool (A), the blocking pool (B) or the library's lane (L); their answer is
//   posted to the main loop. The dispatcher keeps no handle on a task and cannot cancel it; answers may arrive
//   in any order, except that the lane runs its calls one at a time in the order they came.
// - A body's AppError goes through report_error: one stderr line, and the display text as the rejection;
//   an unlogged one (a body's own refusal sentence) is answered without the line.
// - Every invocation is answered exactly once. An exception that leaves a body (or the scheduling around it) is
//   caught at the entry or inside the pool task, written once to standard error with its cause, and answered
//   with a sentence naming the command.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/host_context.hpp"
#include "base/json_read.hpp"
#include "base/json_reader.hpp"

namespace marlix {

struct Answer {
    bool ok = false;
    json value;  // the answer, or the rejection text as a JSON string
};

// Called exactly once, on the main loop.
using Reply = std::function<void(Answer)>;

enum class CommandKind { S, A, B, L };

enum class ArgType {
    Text,
    TextOrNull,
    Boolean,
    Integer,
    Port,
    UnsignedOrNull,
    Texts,
    TextsOrNull,
    Record,
    RecordList,
    RecordListOrNull
};

// One argument the command takes from the page, in the order it is taken.
struct ArgSpec {
    std::string_view key;
    ArgType type;
    std::string_view record;  // the record's name for the Record kinds
};

struct CommandInfo {
    std::string_view name;
    CommandKind kind;
    std::vector<ArgSpec> args;
};

// The 60 commands in table order.
const std::vector<CommandInfo>& command_table();

// Answers false when the name is not a command (the caller answers "Command <name> not found").
bool dispatch_command(HostContext& ctx, std::string_view name, json args, Reply reply);

// Runs one call's body on the main loop (S, before it returns) or on a pool (A worker, B blocking, L the
// library's lane; answered through the main loop) and answers through `reply` exactly once, whatever the body throws.
// dispatch_command runs every command through it; the shell's test hooks give it bodies of their own.
void run_command(HostContext& ctx, CommandKind kind, std::string_view name, std::function<Answer()> body, Reply reply);

json app_info(const std::string& web_engine_version);

// Reads the arguments of one invocation; after the first refusal every reader answers a default value. Each key
// is read once: a text is moved out of the arguments rather than copied (a page tree is a megabyte or more).
class Args {
public:
    Args(json& args, std::string_view command) : args_(args), command_(command) {}

    std::string text(const char* key);
    std::optional<std::string> text_or_null(const char* key);
    bool boolean(const char* key);
    std::int64_t integer(const char* key);
    std::optional<std::uint16_t> port(const char* key);
    std::optional<std::uint64_t> unsigned_or_null(const char* key);
    std::vector<std::string> texts(const char* key);
    std::optional<std::vector<std::string>> texts_or_null(const char* key);

    template <typename R>
    R record(const char* key) {
        R out{};
        if (const json* v = find(key, /*required=*/true))
            read_at(key, *v, [&](const JsonReader& r) { R::read(r, out); });
        return out;
    }

    template <typename R>
    std::vector<R> records(const char* key) {
        std::vector<R> out;
        const json* v = find(key, true);
        if (!v) return out;
        read_records(key, *v, out);
        return out;
    }

    template <typename R>
    std::optional<std::vector<R>> records_or_null(const char* key) {
        const json* v = find(key, false);
        if (!v || v->is_null()) return std::nullopt;
        std::vector<R> out;
        read_records(key, *v, out);
        return out;
    }

    [[nodiscard]] bool failed() const { return refusal_.has_value(); }
    // The refusal as an AppError that must not be reported (see dispatch).
    [[nodiscard]] AppError refusal() const;
    [[nodiscard]] const std::optional<std::string>& refusal_text() const { return refusal_; }

private:
    // Null when refused (or, with required false, when absent or null).
    json* find(const char* key, bool required);
    void refuse(const char* key, const std::string& cause);

    // Every value is read by the one JSON reader: `read(const JsonReader&)` on `v`, whose sentence becomes the
    // refusal of `key`. Answers whether it read.
    template <typename Read>
    bool read_at(const char* key, const json& v, Read&& read) {
        JsonReader r(v);
        read(r);
        if (!r) refuse(key, r.why());
        return bool(r);
    }

    template <typename R>
    void read_records(const char* key, const json& v, std::vector<R>& out) {
        if (!v.is_array()) {
            refuse(key, invalid_type(v, "a sequence"));
            return;
        }
        for (const auto& item : v) {
            R r{};
            if (!read_at(key, item, [&](const JsonReader& reader) { R::read(reader, r); })) {
                out.clear();
                return;
            }
            out.push_back(std::move(r));
        }
    }

    json& args_;
    std::string_view command_;
    std::optional<std::string> refusal_;
};

}  // namespace marlix
