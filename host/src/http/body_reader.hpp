// HTTP requests over libcurl with a capped body: an answer larger than the cap is refused as soon as a
// piece would cross it, without ever holding more than the cap.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/utf8.hpp"  // utf8_lossy, which the readers of answers use

struct curl_slist;

namespace marlix {

inline constexpr std::size_t kBodyCapBytes = 16777216;

// Collects body pieces under the cap; the first refusal is kept and further pieces are dropped.
class CappedBody {
public:
    CappedBody(std::string label, std::string hint, std::size_t cap = kBodyCapBytes)
        : label_(std::move(label)), hint_(std::move(hint)), cap_(cap) {}

    // Answers false once the body has been refused (stop reading).
    bool append(std::string_view piece);
    // A failure of the transport while the body was being read.
    void fail(std::string_view client_error_text);
    // The whole body as text (invalid UTF-8 replaced), or the refusal.
    [[nodiscard]] Result<std::string> finish();

private:
    std::string label_, hint_;
    std::size_t cap_;
    std::string buffer_;
    std::optional<AppError> refusal_;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    long connect_timeout_ms = 30000;
    long total_timeout_ms = 0;  // 0: none
    long idle_timeout_ms = 0;   // the longest silence between received bytes; 0: none (streamed sends only)
};

struct HttpResponse {
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    // The body, or the cap's refusal.
    Result<std::string> body = std::string();

    [[nodiscard]] std::optional<std::string> header(std::string_view lower_name) const;
};

// Applies the request to a libcurl handle: address, timeouts, method, body and headers; never follows redirects.
// Answers the header list, which the caller frees after the transfer. Shared by every HTTP reader of the host.
::curl_slist* prepare_curl_request(void* easy_handle, const HttpRequest& request, char* error_buffer);

// Sends the request and reads the whole answer's body under the cap. TLS certificates are verified; proxies
// come from the environment. When no answer arrived at all (name lookup, connection, TLS), an error whose
// failure_text is the client's own text, for the caller to word its own sentence.
[[nodiscard]] Result<HttpResponse> http_fetch_capped(const HttpRequest& request, std::string_view label,
                                                     std::string_view hint, std::size_t cap = kBodyCapBytes);

}  // namespace marlix
