// Cuts a streamed answer's body into lines as its bytes arrive and reads each complete line, so that how the
// network splits the body never changes what is read. Holds the two limits of a stream: one pending line and
// the answer (its text and its tool calls together). Ends the reading at a payload that carries the
// provider's error, and refuses a whole body that held no event at all (an error page or a plain answer
// where a stream was asked for), so neither ever reads as a finished answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "http/body_reader.hpp"
#include "base/error.hpp"
#include "llm/records.hpp"
#include "llm/stream_parse.hpp"

namespace marlix::llm {

// A pending line may hold at most this many bytes; a streamed answer's text at most kBodyCapBytes.
inline constexpr std::size_t kStreamLineLimit = 1048576;

class StreamLineReader {
public:
    // `label` names the provider in the limit sentences.
    StreamLineReader(std::string label, ProviderKind kind, ChunkSink& sink, StreamAnswer& answer)
        : label_(std::move(label)), kind_(kind), sink_(sink), answer_(answer) {}

    // Answers false to stop reading (a limit was crossed; see failure()).
    [[nodiscard]] bool feed(std::string_view piece);
    // The rest of the body after its end, read as a last line (the size limit is not applied to it). With
    // `whole` (the body ended by itself, not stopped), a body without any event is refused.
    void finish(bool whole = true);

    [[nodiscard]] const std::optional<AppError>& failure() const { return failure_; }

private:
    void take_line(std::string_view raw);
    // Sets the failure for a provider error or a crossed size limit; answers whether reading may go on.
    bool check_answer();

    std::string label_;
    ProviderKind kind_;
    ChunkSink& sink_;
    StreamAnswer& answer_;
    std::string pending_;
    std::size_t start_ = 0;    // first byte not yet taken as a line
    std::size_t scanned_ = 0;  // bytes already searched for a line break
    std::string head_;         // the body's first bytes, for the sentence of a body that was not a stream
    std::optional<AppError> failure_;
};

}  // namespace marlix::llm
