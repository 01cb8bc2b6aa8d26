// The reading of a streamed answer must not depend on how the network splits it: the same bytes read in one
// piece, one byte at a time, and in pieces of arbitrary sizes give the same events in the same order, the same
// finished answer and the same delivery failure, or the same refusal of the stream (an error the provider sent,
// a body with no event at all). Every event payload must also be valid UTF-8 (dumping it
// throws otherwise), and the chunk events together must spell the answer's text.
//
// Input: byte 0 picks the kind, byte 1 seeds the piece sizes, byte 2 names the chunk event (counted from 1)
// whose delivery fails (0: none fails); the rest is the body. Bodies this small never reach the line or text
// limits, whose outcome legitimately depends on where the pieces end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "llm/answers.hpp"
#include "llm/stream_lines.hpp"

namespace {

using marlix::json;

struct Reading {
    std::vector<std::string> events;  // name, a space, compact payload
    std::string chunks;               // the chunk payloads joined
    std::string response;
    std::string failure;

    bool operator==(const Reading&) const = default;
};

// Reads `body` handed over in the pieces that `next_size` chooses.
template <typename NextSize>
Reading read_in_pieces(marlix::ProviderKind kind, std::string_view body, unsigned failing_event, NextSize next_size) {
    Reading out;
    unsigned chunk_events = 0;
    marlix::llm::ChunkSink sink{[&](const std::string& name, const json& payload) -> marlix::Result<void> {
                                    out.events.push_back(name + " " + payload.dump());
                                    if (++chunk_events == failing_event)
                                        return marlix::invalid_error("the window is gone");
                                    out.chunks += payload.get<std::string>();
                                    return {};
                                },
                                "llm-chunk-fuzz", std::nullopt};
    marlix::llm::StreamAnswer answer = marlix::llm::empty_stream_result();
    marlix::llm::StreamLineReader reader("fuzz", kind, sink, answer);
    for (std::size_t at = 0; at < body.size();) {
        const std::size_t size = std::min(next_size(), body.size() - at);
        // No limit is within reach, so reading stops only on the provider's own error.
        if (!reader.feed(body.substr(at, size))) {
            if (!reader.failure()) std::abort();
            break;
        }
        at += size;
    }
    if (!reader.failure()) reader.finish();
    if (reader.failure()) {
        out.failure = "refused: " + reader.failure()->display();
        return out;
    }
    if (sink.failure) out.failure = sink.failure->display();
    const auto response = marlix::llm::finish_stream(std::move(answer));
    // The text is everything delivered, the one refused piece included.
    if (failing_event == 0 && response.text != out.chunks) std::abort();
    out.response = marlix::llm::write_completion_response(response);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const marlix::ProviderKind kind{marlix::ProviderKind::Value(data[0] % marlix::ProviderKind::kCount)};
    std::uint32_t state = 0x9E3779B9u ^ data[1];
    const unsigned failing_event = data[2];
    const std::string_view body(reinterpret_cast<const char*>(data + 3), size - 3);

    const Reading whole = read_in_pieces(kind, body, failing_event, [&] { return body.size() + 1; });
    const Reading bytes = read_in_pieces(kind, body, failing_event, [] { return std::size_t(1); });
    const Reading mixed = read_in_pieces(kind, body, failing_event, [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Mostly short pieces, now and then a long one.
        return std::size_t(state % 8 == 0 ? 1 + state % 97 : 1 + state % 5);
    });
    if (!(whole == bytes) || !(whole == mixed)) std::abort();
    return 0;
}
