// Cuts a streamed answer's body into lines as its bytes arrive and reads each complete line, so that how the
// network splits the body never changes what is read. Holds the two limits of a stream: one pending line and
// the answer's text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "http/body_reader.hpp"
#include "lib/error.hpp"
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
    // The rest of the body after its end, read as a last line (the text limit is not applied to it).
    void finish();

    [[nodiscard]] const std::optional<AppError>& failure() const { return failure_; }

private:
    void take_line(std::string_view raw);

    std::string label_;
    ProviderKind kind_;
    ChunkSink& sink_;
    StreamAnswer& answer_;
    std::string pending_;
    std::size_t start_ = 0;    // first byte not yet taken as a line
    std::size_t scanned_ = 0;  // bytes already searched for a line break
    std::optional<AppError> failure_;
};

}  // namespace marlix::llm
