#include "llm/stream_lines.hpp"

namespace marlix::llm {

bool StreamLineReader::feed(std::string_view piece) {
    pending_.append(piece);
    for (;;) {
        const auto end = pending_.find('\n', scanned_);
        if (end == std::string::npos) break;
        take_line(std::string_view(pending_.data() + start_, end + 1 - start_));
        start_ = scanned_ = end + 1;
        if (answer_.text.size() > kBodyCapBytes) {
            failure_ = invalid_error("The " + label_ + " answer grew past the " + std::to_string(kBodyCapBytes) +
                                     " byte limit mid-stream and was stopped.");
            return false;
        }
    }
    // Drop what was read so the buffer holds only the pending line.
    pending_.erase(0, start_);
    start_ = 0;
    scanned_ = pending_.size();
    if (pending_.size() > kStreamLineLimit) {
        failure_ = invalid_error("The " + label_ + " stream sent one event past the " +
                                 std::to_string(kStreamLineLimit) + " byte line limit and was stopped.");
        return false;
    }
    return true;
}

void StreamLineReader::finish() {
    if (pending_.size() > start_) take_line(std::string_view(pending_).substr(start_));
    pending_.clear();
    start_ = scanned_ = 0;
}

void StreamLineReader::take_line(std::string_view raw) {
    std::string line = utf8_lossy(raw);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    parse_provider_stream(answer_, kind_, line, sink_);
}

}  // namespace marlix::llm
