// The HTTP side of a provider call: the client, the request with the kind's headers and a JSON body, and
// the two sentence builders for a failed status and a failed send.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/stream_reader.hpp"
#include "base/error.hpp"
#include "base/json_read.hpp"
#include "llm/records.hpp"

namespace marlix::llm {

inline constexpr long kConnectTimeoutMs = 30000;
inline constexpr long kTotalTimeoutMs = 120000;
// A stream is limited by its silence, not its length: a slow local model may stream for many minutes, but
// two minutes without a byte means it is gone. The overall cap only bounds a stream that never ends.
inline constexpr long kStreamIdleTimeoutMs = 120000;
inline constexpr long kStreamTotalTimeoutMs = 30 * 60 * 1000;
// The fixed pseudo-origin that identifies the application to the router.
inline constexpr const char* kAppReferer = "https://tolvane.app";

struct ProviderClient {
    StreamingHttpClient http;
    long connect_timeout_ms = kConnectTimeoutMs;
    long total_timeout_ms = kTotalTimeoutMs;  // the whole exchange of a plain call or a model list
    long stream_total_timeout_ms = kStreamTotalTimeoutMs;
    long stream_idle_timeout_ms = kStreamIdleTimeoutMs;
    TransferRoute route;  // empty outside tests
};

// A new client for every call.
[[nodiscard]] Result<ProviderClient> build_provider_client();

struct ProviderRequest {
    HttpRequest http;
};

// The builders' failures are errors whose failure_text describes the address or header that could not be
// formed; the caller sets it in its request sentence.
//
// The URL is sent with spaces and other bytes a URL may not hold percent-encoded.
[[nodiscard]] Result<ProviderRequest> make_provider_request(const ProviderClient& client, std::string method,
                                                            std::string url);
// The kind's headers; a missing key reads as the empty text (gemini sends its key header only with a key).
[[nodiscard]] Result<void> apply_provider_headers(ProviderRequest& request, ProviderKind kind,
                                                  const std::optional<std::string>& key);
// Compact JSON body; "Content-Type: application/json" unless the request already has one.
void set_json_body(ProviderRequest& request, const json& body);

// The sentence for a status outside 200 to 299.
[[nodiscard]] AppError http_status_sentence(std::string_view label, ProviderKind kind, long status,
                                            std::string_view body);
// The sentence for a send that failed before any status arrived.
[[nodiscard]] AppError transport_error_sentence(std::string_view label, std::string_view url,
                                                const StreamedTransfer& transfer, long total_timeout_ms);

// Tests only: sends provider traffic for named hosts to local servers, trusts a test certificate authority,
// and shortens the timeouts. Never called by the application; with no route set the release path is unchanged.
struct ProviderTestRoute {
    std::vector<std::string> connect_to;  // "host:port:127.0.0.1:port"
    std::string ca_file;
    std::optional<long> total_timeout_ms;  // streams too
    std::optional<long> connect_timeout_ms;
    std::optional<long> stream_idle_timeout_ms;
};
void set_provider_test_route(std::optional<ProviderTestRoute> route);

}  // namespace marlix::llm
