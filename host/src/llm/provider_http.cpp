/*
 * Builds the parts of one provider call and words its failures. A call takes a client first, since
 * make_provider_request copies that client's timeouts into the request; the kind's headers and the
 * JSON body are then added to the same request. Failures while building come back as errors, while
 * the two sentence builders at the end only turn a finished outcome into text. The one state
 * shared between calls is the test route, held under a mutex and copied into each new client.
 */
#include "llm/provider_http.hpp"

#include <mutex>

#include "http/body_reader.hpp"
#include "base/leaving_text.hpp"
#include "llm/endpoints.hpp"

namespace marlix::llm {

namespace {

std::mutex g_route_mu;
// Built on first use. The slot is handed out by reference, so g_route_mu must stay held for as
// long as the reference is used.
std::optional<ProviderTestRoute>& route_slot() {
    static std::optional<ProviderTestRoute> slot;
    return slot;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The first `count` characters of UTF-8 text (never cutting a character in two).
std::string_view first_chars(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t chars = 0; i < text.size() && chars < count; ++chars) {
        // Takes the lead byte, then every continuation byte (10xxxxxx) after it. For "é", bytes C3
        // A9, i moves by two while chars moves by one, so the cut falls between characters.
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return text.substr(0, i);
}

// What a header value may hold: visible characters, spaces, tabs and bytes of non-ASCII text.
bool is_valid_header_value(std::string_view value) {
    // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative, fall
    // below 0x20 and be refused. CR and LF are refused, as either could end the header line early.
    for (unsigned char c : value)
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    return true;
}

Result<void> add_header(ProviderRequest& request, const std::string& name, const std::string& value) {
    // The error names the header but not its value, because the value may be a key.
    if (!is_valid_header_value(value))
        return invalid_error("the value of the header " + name + " holds a character a header may not carry");
    request.http.headers.emplace_back(name, value);
    return {};
}

}  // namespace

// An empty optional clears the route. Clients built earlier keep the copy they took.
void set_provider_test_route(std::optional<ProviderTestRoute> route) {
    std::lock_guard lock(g_route_mu);
    route_slot() = std::move(route);
}

Result<ProviderClient> build_provider_client() {
    auto http = StreamingHttpClient::create();
    if (!http)
        return invalid_error("Could not build the provider HTTP client: " + failure_text(http.error()) +
                             ". Restart the application and try again.");
    // The values are matched to the fields by position, and four of them are plain longs, so a
    // changed field order in ProviderClient would still compile and quietly swap the timeouts.
    ProviderClient client{std::move(*http),      kConnectTimeoutMs,    kTotalTimeoutMs,
                          kStreamTotalTimeoutMs, kStreamIdleTimeoutMs, TransferRoute{}};
    // Taken only once the client exists, so the lock covers just the copying of the route.
    std::lock_guard lock(g_route_mu);
    if (const auto& route = route_slot()) {
        client.route.connect_to = route->connect_to;
        client.route.ca_file = route->ca_file;
        if (route->total_timeout_ms)
            client.total_timeout_ms = client.stream_total_timeout_ms = *route->total_timeout_ms;
        if (route->stream_idle_timeout_ms) client.stream_idle_timeout_ms = *route->stream_idle_timeout_ms;
        if (route->connect_timeout_ms) client.connect_timeout_ms = *route->connect_timeout_ms;
    }
    return client;
}

Result<ProviderRequest> make_provider_request(const ProviderClient& client, std::string method, std::string url) {
    auto sendable = sendable_url(url);
    if (!sendable) return invalid_error("the address " + url + " is not one the HTTP client can send to");
    ProviderRequest request;
    request.http.method = std::move(method);
    request.http.url = std::move(*sendable);
    request.http.connect_timeout_ms = client.connect_timeout_ms;
    // This is the limit of a plain call. The two stream limits stay in the client and are not
    // copied here.
    request.http.total_timeout_ms = client.total_timeout_ms;
    return request;
}

Result<void> apply_provider_headers(ProviderRequest& request, ProviderKind kind,
                                    const std::optional<std::string>& key) {
    const std::string text = key.value_or("");
    switch (kind.value) {
        case ProviderKind::anthropic:
            MARLIX_TRY(add_header(request, "x-api-key", text));
            return add_header(request, "anthropic-version", "2023-06-01");
        case ProviderKind::gemini:
            // Tests whether a key is present, not whether it has text: a present but empty key
            // still sends the header, with an empty value.
            if (key) return add_header(request, "x-goog-api-key", text);
            return {};
        case ProviderKind::openai:
        case ProviderKind::openai_compatible: return add_header(request, "Authorization", "Bearer " + text);
        case ProviderKind::openrouter:
            MARLIX_TRY(add_header(request, "Authorization", "Bearer " + text));
            MARLIX_TRY(add_header(request, "HTTP-Referer", kAppReferer));
            return add_header(request, "X-Title", "Tolvane");
    }
    // Reached only by a kind value that matches no case; no header is added then.
    return {};
}

void set_json_body(ProviderRequest& request, const json& body) {
    // With the replace handler, bytes that are not valid UTF-8 become U+FFFD; the library's
    // default handler would throw on them.
    request.http.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    // Header names ignore case, so "content-type" set earlier counts too and no second one is
    // added.
    for (const auto& [name, value] : request.http.headers) {
        std::string lower = name;
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (lower == "content-type") return;
    }
    request.http.headers.emplace_back("Content-Type", "application/json");
}

AppError http_status_sentence(std::string_view label, ProviderKind kind, long status, std::string_view body) {
    // Cut first, trimmed after: whitespace counts toward the 300 characters, and a body that opens
    // with 300 spaces yields no detail at all.
    std::string_view head = first_chars(body, 300);
    while (!head.empty() && is_space(head.front())) head.remove_prefix(1);
    while (!head.empty() && is_space(head.back())) head.remove_suffix(1);
    const std::string detail = head.empty() ? "" : " The provider said: " + std::string(head);
    const std::string who = echo_text(label);
    const std::string code = std::to_string(status);
    // The single codes must be tested before the 400 to 499 range below, which would otherwise
    // take them and lose their advice.
    if (status == 401 || status == 403)
        return invalid_error(who + " refused the key (status " + code +
                             "). Check the key in provider setup — it may be wrong, revoked, or for a different "
                             "provider." +
                             detail);
    if (status == 402 || status == 429)
        return invalid_error(who + " refused the call for spend or rate reasons (status " + code +
                             "). Check the billing or rate limits on the provider account, wait, and try again." +
                             detail);
    if (status == 404)
        return invalid_error(who + " found nothing at this address (status " + code +
                             "). Check the model name and the base URL in provider setup." + detail);
    // What is left of the 4xx codes, such as 400 or 422.
    if (status >= 400 && status <= 499)
        return invalid_error(who + " refused the request (status " + code + "). Check the model name and try again." +
                             detail);
    const std::string hint = kind.value == ProviderKind::openai_compatible
                                 ? " If this is a local server, check it is running and the base URL in provider "
                                   "setup points at it."
                                 : "";
    // Takes every status not matched above, so 500 and 503 but also a 302.
    return invalid_error(who + " failed (status " + code +
                         "). The trouble is on the provider's side; wait and try again." + hint + detail);
}

AppError transport_error_sentence(std::string_view label, std::string_view url, const StreamedTransfer& transfer,
                                  long total_timeout_ms) {
    const std::string who = echo_text(label);
    switch (transfer.failure) {
        case TransferFailure::timeout:
            // Whole seconds by integer division: 120000 gives 120, 1500 gives 1. The transfer is
            // not asked which limit ran out, so the caller must pass the one that applied.
            return invalid_error(who + " did not answer within " + std::to_string(total_timeout_ms / 1000) +
                                 " seconds. The model may be slow or the network stalled; try again.");
        case TransferFailure::connect:
            return invalid_error("Could not reach " + who + " at " + std::string(url) +
                                 ". Check the base URL in provider setup, and for a local endpoint check the server is "
                                 "running.");
        default:
            // The only case that quotes the transfer's own error text; the two above have fixed
            // advice.
            return invalid_error("The call to " + who + " failed before an answer arrived: " + transfer.error_text +
                                 ". Check the network and try again.");
    }
}

}  // namespace marlix::llm
