// One HTTP exchange over libcurl whose answer body is handed to the caller piece by piece as it arrives,
// for callers that act on a body while it is still coming (event streams) or cap it themselves.
//
// Contract:
// - A client is one libcurl handle, made fresh for each exchange; it is not shared between threads.
// - The consumer sees every body piece in arrival order with the final status; answering false stops the
//   exchange at once (the connection is dropped).
// - Redirects are not followed: a 3xx answer reaches the caller as its status, so headers that carry a
//   credential never travel to a second address.
// - `idle_timeout_ms` of the request bounds the silence between bytes received or sent (headers count), from
//   the start of the send; crossing it ends the exchange as `TransferFailure::idle`.
// - A stop flag, when given, is watched while the exchange runs (at least about once a second, even while the
//   peer is silent); once it is set the exchange ends as stopped, like a consumer answering false.
// - A failure before any status is reported as `failure` with status 0; a failure after the status (a body
//   that breaks off, the total timeout) keeps the status, so the caller can tell the two apart.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/body_reader.hpp"

namespace marlix {

enum class TransferFailure { none, timeout, idle, connect, other };

// Connection settings beyond the request itself.
struct TransferRoute {
    std::vector<std::string> connect_to;  // libcurl CONNECT_TO entries "host:port:connect-host:connect-port"
    std::string ca_file;                  // a certificate authority file used instead of the system's
};

struct StreamedTransfer {
    long status = 0;                                           // 0: no status arrived
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    TransferFailure failure = TransferFailure::none;
    std::string error_text;  // the client's description of the failure
    bool stopped = false;    // the consumer or the stop flag stopped the exchange
};

// Receives (status, piece); answers false to stop.
using BodyConsumer = std::function<bool(long status, std::string_view piece)>;

class StreamingHttpClient {
public:
    // An error with the client library's description (failure_text) when no handle could be made.
    static Result<StreamingHttpClient> create();

    StreamingHttpClient(StreamingHttpClient&&) noexcept = default;
    StreamingHttpClient& operator=(StreamingHttpClient&&) noexcept = default;

    // Header entries with an empty value are sent as empty headers (not dropped).
    StreamedTransfer send(const HttpRequest& request, const TransferRoute& route, const BodyConsumer& consumer,
                          const std::atomic<bool>* stop = nullptr);

private:
    struct Handle;
    explicit StreamingHttpClient(std::shared_ptr<Handle> handle) : handle_(std::move(handle)) {}
    std::shared_ptr<Handle> handle_;
};

// Sends the request and reads the whole body under the cap through CappedBody: the text, or the refusal
// ("{label} was larger than ..." / "{label} could not be read: ..."). `body` is unset when no status arrived.
struct CappedTransfer {
    StreamedTransfer transfer;
    std::optional<Result<std::string>> body;
};
CappedTransfer send_and_read_capped(StreamingHttpClient& client, const HttpRequest& request, const TransferRoute& route,
                                    std::string_view label, std::string_view hint, std::size_t cap = kBodyCapBytes);

}  // namespace marlix
