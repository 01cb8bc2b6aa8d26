/*
 * Reads the event lines of a streamed answer and gathers them in one StreamAnswer.
 * parse_provider_stream keeps the data lines, decodes each payload down to the members its dialect
 * reads, and hands it to that dialect's function. Text goes to the sink as it comes, while tool
 * calls, token counts and the stop reason build up in the answer. The same answer must be passed
 * for all lines of a stream, because later events extend calls begun by earlier ones.
 * finish_stream then turns it into the response.
 */
#include "llm/stream_parse.hpp"

#include <algorithm>
#include <span>

#include "llm/answers.hpp"

namespace marlix::llm {

namespace {

// Unlike std::isspace, this does not depend on the locale and accepts negative char values, which
// the bytes of non-ASCII text can be.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// Null for a missing key and also for a parent that is not an object, so callers can look into a
// payload of any shape. The pointer refers into the parent and must not outlive it.
const json* member(const json& parent, const char* key) {
    if (!parent.is_object()) return nullptr;
    auto it = parent.find(key);
    return it == parent.end() ? nullptr : &*it;
}

// Follows the keys inward and stops at the first one missing. A member whose value is JSON null
// still counts as found, so callers check the type themselves.
const json* path(const json& root, std::initializer_list<const char*> keys) {
    const json* at = &root;
    for (const char* key : keys)
        if (!(at = member(*at, key))) return nullptr;
    return at;
}

const json* first_choice(const json& payload) {
    const json* choices = member(payload, "choices");
    if (!choices || !choices->is_array() || choices->empty()) return nullptr;
    return &(*choices)[0];
}

const json* first_candidate_parts(const json& payload) {
    const json* candidates = member(payload, "candidates");
    if (!candidates || !candidates->is_array() || candidates->empty()) return nullptr;
    const json* parts = path((*candidates)[0], {"content", "parts"});
    return parts && parts->is_array() ? parts : nullptr;
}

// is_number_integer holds for signed and unsigned values alike. Unsigned ones are taken first, so
// a number above the signed range is not read as negative. 3 gives 3, while -1 and 3.0 give null.
std::optional<std::uint64_t> non_negative_integer(const json* value) {
    if (!value || !value->is_number_integer()) return std::nullopt;
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    const std::int64_t n = value->get<std::int64_t>();
    if (n < 0) return std::nullopt;
    return std::uint64_t(n);
}

std::string string_or_empty(const json* value) { return value && value->is_string() ? value->get<std::string>() : ""; }

// The text is appended before the piece is moved into the event. A failed delivery does not stop
// the answer from growing, and only the first failure is kept.
void deliver(StreamAnswer& answer, std::string piece, ChunkSink& sink) {
    answer.text += piece;
    if (auto delivered = sink.emit(sink.event_name, json(std::move(piece))); !delivered && !sink.failure)
        sink.failure = delivery_error(sink.event_name, delivered.error());
}

// The last usable reason wins: an event with a missing, null or empty reason does not wipe out one
// that came earlier.
void apply_stop(StreamAnswer& answer, const json* reason) {
    if (!reason || !reason->is_string()) return;
    const auto& text = reason->get_ref<const std::string&>();
    if (!text.empty() && text != "null") answer.stop_reason = text;
}

// The pointer goes into the vector, so it must not be used after add_call, which may move the
// elements.
LlmToolCall* find_call(StreamAnswer& answer, const std::string& id) {
    for (auto& call : answer.tool_calls)
        if (call.id == id) return &call;
    return nullptr;
}

// tool_bytes has to grow with each addition here and in update_call, because StreamLineReader
// holds it, together with the text, against the size limit of the answer.
void add_call(StreamAnswer& answer, LlmToolCall call) {
    answer.tool_bytes += call.id.size() + call.name.size() + call.arguments.size();
    answer.tool_calls.push_back(std::move(call));
}

// A name replaces the earlier one, while arguments are appended: fragments {"a" and :1} join to
// {"a":1}. An empty name leaves the known one in place, since later fragments usually carry none.
void update_call(StreamAnswer& answer, LlmToolCall& call, const std::string& name, const std::string& arguments) {
    if (!name.empty()) {
        answer.tool_bytes += name.size();
        call.name = name;
    }
    answer.tool_bytes += arguments.size();
    call.arguments += arguments;
}

void upsert_call(StreamAnswer& answer, const std::string& id, const std::string& name, const std::string& arguments) {
    if (LlmToolCall* call = find_call(answer, id))
        update_call(answer, *call, name, arguments);
    else
        add_call(answer, LlmToolCall{id, name, arguments});
}

// The provider's words from an error payload: a text, an object's "message", or the value as compact JSON.
std::string error_words(const json& error) {
    if (error.is_string()) return error.get<std::string>();
    if (const json* message = member(error, "message"); message && message->is_string())
        return message->get<std::string>();
    return compact(error);
}

void openai_payload(StreamAnswer& answer, const json& payload, ChunkSink& sink) {
    const json* choice = first_choice(payload);
    if (choice)
        if (const json* content = path(*choice, {"delta", "content"}); content && content->is_string())
            deliver(answer, content->get<std::string>(), sink);
    // Read before the return on a missing choice, because the event that carries the usage has an
    // empty choices list. Other events may hold a null usage, hence the object test.
    if (const json* usage = member(payload, "usage"); usage && usage->is_object()) {
        read_count(*usage, "prompt_tokens", answer.input_tokens);
        read_count(*usage, "completion_tokens", answer.output_tokens);
    }
    if (!choice) return;
    if (const json* deltas = path(*choice, {"delta", "tool_calls"}); deltas && deltas->is_array()) {
        for (const json& delta : *deltas) {
            const auto index = non_negative_integer(member(delta, "index"));
            std::string id = string_or_empty(member(delta, "id"));
            const json* function = member(delta, "function");
            const std::string name = function ? string_or_empty(member(*function, "name")) : "";
            std::string arguments;
            if (const json* args = function ? member(*function, "arguments") : nullptr)
                arguments = args->is_string() ? args->get<std::string>() : compact(*args);
            // An id decides first, then the index. A call usually opens with both, and its later
            // fragments carry the index alone: index 0 with one call known extends that call.
            if (!id.empty()) {
                upsert_call(answer, id, name, arguments);
            } else if (index && *index < answer.tool_calls.size()) {
                update_call(answer, answer.tool_calls[*index], name, arguments);
            } else if (index) {
                // The index lies past the known calls, so an id is made from it. With one call
                // known, index 2 adds "stream-call-2"; the next fragment with index 2 is still not
                // below the size of 2 and finds the call by that id.
                upsert_call(answer, "stream-call-" + std::to_string(*index), name, arguments);
            } else {
                // With neither id nor index there is nothing to match, so each such delta becomes
                // a call of its own, numbered by the list's size.
                add_call(answer,
                         LlmToolCall{"stream-call-" + std::to_string(answer.tool_calls.size()), name, arguments});
            }
        }
    }
    apply_stop(answer, member(*choice, "finish_reason"));
}

void anthropic_payload(StreamAnswer& answer, const json& payload, ChunkSink& sink) {
    const std::string type = string_or_empty(member(payload, "type"));
    if (type == "content_block_delta")
        if (const json* text = path(payload, {"delta", "text"});
            text && text->is_string() && !text->get_ref<const std::string&>().empty())
            deliver(answer, text->get<std::string>(), sink);
    if (type == "message_start") {
        // message_start brings the input counts and a first output count. message_delta later
        // carries the cumulative output total, so it is read into the same field.
        if (const json* usage = path(payload, {"message", "usage"})) {
            read_count(*usage, "input_tokens", answer.input_tokens);
            read_count(*usage, "output_tokens", answer.output_tokens);
            read_count(*usage, "cache_read_input_tokens", answer.cached_input_tokens);
        }
    } else if (type == "message_delta") {
        if (const json* usage = member(payload, "usage")) read_count(*usage, "output_tokens", answer.output_tokens);
    }
    if (type == "content_block_start") {
        const json* block = member(payload, "content_block");
        if (block && block->is_object() && string_or_empty(member(*block, "type")) == "tool_use") {
            std::string id = string_or_empty(member(*block, "id"));
            // A repeated id adds no second call. The arguments start empty because the input
            // follows as partial_json fragments.
            if (!find_call(answer, id)) add_call(answer, LlmToolCall{id, string_or_empty(member(*block, "name")), ""});
        }
    } else if (type == "content_block_delta") {
        const json* fragment = path(payload, {"delta", "partial_json"});
        if (fragment && fragment->is_string() && !fragment->get_ref<const std::string&>().empty() &&
            !answer.tool_calls.empty()) {
            // The index counts content blocks, text included, not tool calls. With text at block 0
            // and a tool at block 1, one call is known, 1 is not below 1, and the fragment goes to
            // the latest call. The empty-list test above is what allows back().
            const auto index = non_negative_integer(member(payload, "index"));
            LlmToolCall& call =
                index && *index < answer.tool_calls.size() ? answer.tool_calls[*index] : answer.tool_calls.back();
            answer.tool_bytes += fragment->get_ref<const std::string&>().size();
            call.arguments += fragment->get_ref<const std::string&>();
        }
    }
    // message_delta holds the reason inside delta; a top-level one is used only when that is no
    // string.
    const json* delta_stop = path(payload, {"delta", "stop_reason"});
    apply_stop(answer, delta_stop && delta_stop->is_string() ? delta_stop : member(payload, "stop_reason"));
}

void gemini_payload(StreamAnswer& answer, const json& payload, ChunkSink& sink) {
    const json* parts = first_candidate_parts(payload);
    if (parts)
        for (const json& part : *parts)
            if (const json* text = member(part, "text"); text && text->is_string())
                deliver(answer, text->get<std::string>(), sink);
    if (const json* usage = member(payload, "usageMetadata")) {
        read_count(*usage, "promptTokenCount", answer.input_tokens);
        read_count(*usage, "candidatesTokenCount", answer.output_tokens);
    }
    if (parts)
        for (const json& part : *parts) {
            const json* call = member(part, "functionCall");
            if (!call) continue;
            const json* args = call->is_object() ? member(*call, "args") : nullptr;
            // Gemini sends each call whole, so there is nothing to merge. Ids are made here,
            // numbered from 1 across the whole answer: with one call stored, the next is
            // "gemini-stream-call-2". Missing args become {}, so the text still parses as an
            // object.
            add_call(answer, LlmToolCall{"gemini-stream-call-" + std::to_string(answer.tool_calls.size() + 1),
                                         call->is_object() ? string_or_empty(member(*call, "name")) : "",
                                         args ? compact(*args) : "{}"});
        }
    if (const json* candidates = member(payload, "candidates");
        candidates && candidates->is_array() && !candidates->empty())
        apply_stop(answer, member((*candidates)[0], "finishReason"));
}

// The top-level members each dialect reads; the others (ids, object names, model names, timestamps) are
// checked as JSON but not built, which saves most of a payload's allocations.
std::span<const std::string_view> members_read(ProviderKind kind) {
    static constexpr std::string_view openai[] = {"choices", "error", "usage"};
    static constexpr std::string_view anthropic[] = {"content_block", "delta",       "error", "index",
                                                     "message",       "stop_reason", "type",  "usage"};
    static constexpr std::string_view gemini[] = {"candidates", "error", "usageMetadata"};
    switch (kind.value) {
        case ProviderKind::anthropic: return anthropic;
        case ProviderKind::gemini: return gemini;
        default: return openai;
    }
}

// Builds the payload like json::parse, leaving out the values of top-level members not in `keep`. What is
// accepted and refused as JSON does not change: every byte is still read by the same parser.
class PayloadBuilder {
public:
    using string_t = json::string_t;

    // The false turns exceptions off in the DOM builder, so bad JSON shows up as a false result or
    // through is_errored.
    PayloadBuilder(json& result, std::span<const std::string_view> keep) : dom_(result, false), keep_(keep) {}

    bool null() { return skipped_scalar() || dom_.null(); }
    bool boolean(bool v) { return skipped_scalar() || dom_.boolean(v); }
    bool number_integer(json::number_integer_t v) { return skipped_scalar() || dom_.number_integer(v); }
    bool number_unsigned(json::number_unsigned_t v) { return skipped_scalar() || dom_.number_unsigned(v); }
    bool number_float(json::number_float_t v, const string_t& text) {
        return skipped_scalar() || dom_.number_float(v, text);
    }
    bool string(string_t& v) { return skipped_scalar() || dom_.string(v); }
    bool binary(json::binary_t& v) { return skipped_scalar() || dom_.binary(v); }
    bool start_object(std::size_t n) {
        // Only the outermost container starts at depth 0, so this records whether the payload
        // itself is an object.
        if (depth_++ == 0) root_is_object_ = true;
        return skipped_container() || dom_.start_object(n);
    }
    bool start_array(std::size_t n) {
        ++depth_;
        return skipped_container() || dom_.start_array(n);
    }
    bool end_object() { return left_skipped() || dom_.end_object(); }
    bool end_array() { return left_skipped() || dom_.end_array(); }
    // Take {"id":{"a":1},"usage":{}} in the OpenAI dialect. "id" is not kept, so skip_next_ is
    // set; its object starts at depth 2 and sets skip_from_ to 2, and all inside is ignored. The
    // closing brace leaves depth 2 and clears skip_from_, so "usage" is built again.
    bool key(string_t& k) {
        if (skip_from_ != 0) return true;
        if (depth_ == 1 && root_is_object_ && std::find(keep_.begin(), keep_.end(), k) == keep_.end()) {
            // dom_ is not told of this key, so the value that follows must be withheld from it
            // too, or it would be stored without a member to hold it.
            skip_next_ = true;
            return true;
        }
        return dom_.key(k);
    }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e) {
        return dom_.parse_error(position, token, e);
    }
    [[nodiscard]] bool is_errored() const { return dom_.is_errored(); }

private:
    // A scalar is a complete value, so it uses up skip_next_ at once, whereas a container has to
    // keep the skip going until its end.
    bool skipped_scalar() {
        if (skip_from_ != 0) return true;
        if (!skip_next_) return false;
        skip_next_ = false;
        return true;
    }
    // Called after depth_ went up for the container that starts.
    bool skipped_container() {
        if (skip_from_ != 0) return true;
        if (!skip_next_) return false;
        skip_next_ = false;
        skip_from_ = depth_;
        return true;
    }
    bool left_skipped() {
        // Compares the depth from before the decrease, the one noted at the start. The end of the
        // skipped container is swallowed as well, since dom_ never saw it open.
        const int leaving = depth_--;
        if (skip_from_ == 0) return false;
        if (leaving == skip_from_) skip_from_ = 0;
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<json> dom_;
    std::span<const std::string_view> keep_;
    int depth_ = 0;
    int skip_from_ = 0;  // the depth of the container being skipped, 0 when none
    bool skip_next_ = false;
    bool root_is_object_ = false;
};

// The payload, or a discarded value when it is not JSON.
json parse_payload(std::string_view data, ProviderKind kind) {
    json payload;
    PayloadBuilder builder(payload, members_read(kind));
    if (!json::sax_parse(data.begin(), data.end(), &builder) || builder.is_errored())
        return json(json::value_t::discarded);
    return payload;
}

}  // namespace

StreamAnswer empty_stream_result() { return StreamAnswer{}; }

void parse_provider_stream(StreamAnswer& answer, ProviderKind kind, std::string_view text, ChunkSink& sink) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without a line break, substr(0, npos) has already taken everything, so the rest becomes
        // empty and the loop ends.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        line = trim(line);
        // Other event-stream fields, such as "event:" lines and comments, are passed over; the
        // Anthropic event type is read from the payload instead.
        if (!line.starts_with("data:")) continue;
        const std::string_view data = trim(line.substr(5));
        // "[DONE]" is the end mark of OpenAI-style streams and is not JSON.
        if (data.empty() || data == "[DONE]") continue;
        json payload = parse_payload(data, kind);
        if (payload.is_discarded()) continue;
        // Counts only payloads that parsed, error payloads included. StreamLineReader::finish uses
        // the count to tell a stream from a body that held no event.
        ++answer.payloads;
        if (const json* error = member(payload, "error"); error && !error->is_null()) {
            // The first error is kept, and the lines after it in this text are not read.
            if (!answer.provider_error) answer.provider_error = error_words(*error);
            return;
        }
        switch (kind.value) {
            case ProviderKind::anthropic: anthropic_payload(answer, payload, sink); break;
            case ProviderKind::gemini: gemini_payload(answer, payload, sink); break;
            case ProviderKind::openai:
            case ProviderKind::openrouter:
            case ProviderKind::openai_compatible: openai_payload(answer, payload, sink); break;
        }
    }
}

// Takes the answer by value so that its text and calls can be moved into the response.
LlmCompleteResponse finish_stream(StreamAnswer answer) {
    LlmCompleteResponse r;
    if (answer.input_tokens == 0 && answer.output_tokens == 0) r.notice = kMissingCountsNotice;
    // Some OpenAI-style providers end with "stop" even though they sent calls; the reason is
    // corrected so that it agrees with the list. This has to happen before tool_calls is moved out
    // below.
    if (!answer.tool_calls.empty() && answer.stop_reason == "stop") answer.stop_reason = "tool_calls";
    r.text = std::move(answer.text);
    r.input_tokens = answer.input_tokens;
    r.output_tokens = answer.output_tokens;
    r.cached_input_tokens = answer.cached_input_tokens;
    r.tool_calls = std::move(answer.tool_calls);
    r.stop_reason = std::move(answer.stop_reason);
    return r;
}

}  // namespace marlix::llm
