/*
 * Cuts the arriving body into lines and passes each to parse_provider_stream, which fills the
 * StreamAnswer shared with the caller. Call feed for each piece and stop at the first false, then
 * call finish once for the unterminated rest. After either, failure() tells whether the answer may
 * be used.
 */
#include "llm/stream_lines.hpp"

#include <cstdint>
#include <cctype>
#include <cstring>

#include "llm/answers.hpp"
#include "base/leaving_text.hpp"
#include "base/utf8.hpp"

namespace marlix::llm {

namespace {

constexpr std::size_t kHeadBytes = 300;

}  // namespace

bool StreamLineReader::check_answer() {
    // Tested before the size, so the provider's own words win when both apply.
    if (answer_.provider_error) {
        failure_ = invalid_error("The " + label_ + " stream ended with an error from the provider: " +
                                 echo_text(*answer_.provider_error) + ". Try again.");
        return false;
    }
    if (answer_.text.size() + answer_.tool_bytes > kBodyCapBytes) {
        failure_ = invalid_error("The " + label_ + " answer grew past the " + std::to_string(kBodyCapBytes) +
                                 " byte limit mid-stream and was stopped.");
        return false;
    }
    return true;
}

// Pieces "data: a\nda" and "ta: b\n" show the bookkeeping: the first call takes one line, erases
// its 8 bytes and keeps "da" with scanned_ at 2. The second call searches from there, so a long
// line arriving in many pieces is not searched again from its start.
bool StreamLineReader::feed(std::string_view piece) {
    if (head_.size() < kHeadBytes) head_.append(piece.substr(0, kHeadBytes - head_.size()));
    pending_.append(piece);
    for (;;) {
        const auto end = pending_.find('\n', scanned_);
        if (end == std::string::npos) break;
        // The line is a view into pending_, so the buffer must not change before the line is
        // taken. Erasing once after the loop also avoids moving the rest for each line.
        take_line(std::string_view(pending_.data() + start_, end + 1 - start_));
        start_ = scanned_ = end + 1;
        if (!check_answer()) return false;
    }
    // Drop what was read so the buffer holds only the pending line.
    pending_.erase(0, start_);
    start_ = 0;
    scanned_ = pending_.size();
    // Measured after the complete lines are gone, so a large piece made of many short lines does
    // not trip it.
    if (pending_.size() > kStreamLineLimit) {
        failure_ = invalid_error("The " + label_ + " stream sent one event past the " +
                                 std::to_string(kStreamLineLimit) + " byte line limit and was stopped.");
        return false;
    }
    return true;
}

void StreamLineReader::finish(bool whole) {
    // Keeps the first failure, and leaves unread any lines still buffered when feed stopped early.
    if (failure_) return;
    if (pending_.size() > start_) take_line(std::string_view(pending_).substr(start_));
    pending_.clear();
    start_ = scanned_ = 0;
    if (answer_.provider_error) {
        check_answer();
        return;
    }
    if (!whole || answer_.payloads > 0) return;
    // Not one event: an error object where a stream was asked for gets the provider's words.
    if (auto body = parse_json_text(head_); body && body->is_object())
        if (auto it = body->find("error"); it != body->end() && !it->is_null()) {
            const std::string words = it->is_string() ? it->get<std::string>()
                                      : it->is_object() && it->contains("message") && (*it)["message"].is_string()
                                          ? (*it)["message"].get<std::string>()
                                          : it->dump();
            failure_ =
                invalid_error("The " + label_ + " stream ended with an error from the provider: " + echo_text(words) +
                              ". Try again.");
            return;
        }
    std::string_view shown = head_;
    while (!shown.empty() && std::isspace(static_cast<unsigned char>(shown.front()))) shown.remove_prefix(1);
    while (!shown.empty() && std::isspace(static_cast<unsigned char>(shown.back()))) shown.remove_suffix(1);
    failure_ = invalid_error("The " + label_ +
                             " answer carried no event of a streamed answer. Check that the base URL points at the "
                             "provider's API, then try again." +
                             (shown.empty() ? std::string() : " The provider said: " + echo_text(shown)));
}

void StreamLineReader::take_line(std::string_view raw) {
    // Line breaks are ASCII, so dropping them before decoding gives the same text as after.
    while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r')) raw.remove_suffix(1);
    // Only complete lines get here, so a character split between two pieces is whole again. Valid
    // text is parsed in place; only a broken line is copied.
    if (utf8_valid(raw)) {
        parse_provider_stream(answer_, kind_, raw, sink_);
        return;
    }
    const std::string line = utf8_lossy(raw);
    parse_provider_stream(answer_, kind_, line, sink_);
}

}  // namespace marlix::llm
