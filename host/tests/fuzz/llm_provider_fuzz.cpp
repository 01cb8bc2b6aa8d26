// Feeds arbitrary bytes to the readers of provider traffic: the call request record and the bodies built from
// it, the plain answers of each dialect, the event stream (cut into arbitrary pieces), and the model list.
// Nothing may crash, hang or produce text that is not valid UTF-8 in an event.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "llm/answers.hpp"
#include "llm/records.hpp"
#include "llm/request_body.hpp"
#include "llm/stream_parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace marlix;
    if (size < 2) return 0;
    const ProviderKind kind{ProviderKind::Value(data[0] % ProviderKind::kCount)};
    const std::size_t cut = data[1];
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

    json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!value.is_discarded()) {
        LlmCompleteRequest request;
        JsonReader reader(value);
        LlmCompleteRequest::read(reader, request);
        if (reader) {
            (void)llm::build_provider_body(request).dump();
            (void)llm::build_stream_body(request).dump();
        }
        if (auto answer = llm::parse_provider_answer(kind, value, "fuzz"))
            (void)llm::write_completion_response(answer.value());
    }
    (void)llm::parse_model_list(text);

    // The stream, cut every `cut + 1` bytes the way the network might.
    llm::StreamAnswer answer = llm::empty_stream_result();
    llm::ChunkSink sink{[](const std::string&, const json& payload) -> Result<void> {
                            (void)payload.dump();  // throws on text that is not UTF-8
                            return {};
                        },
                        "llm-chunk-fuzz", std::nullopt};
    for (std::size_t at = 0; at < text.size(); at += cut + 1)
        llm::parse_provider_stream(answer, kind, text.substr(at, cut + 1), sink);
    (void)llm::write_completion_response(llm::finish_stream(std::move(answer)));
    return 0;
}
