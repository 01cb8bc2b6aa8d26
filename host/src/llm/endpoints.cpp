/*
 * Builds the addresses that calls are sent to and decides which base addresses a provider kind may
 * use. The builders work on plain text through join and do not judge the host, so a base has to
 * pass is_endpoint_allowed before its result is used. The checks and url_origin instead take the
 * address apart with parse_url, which relies on libcurl's URL parser. The provider table is
 * constant, and no function here keeps state.
 */
#include "llm/endpoints.hpp"

#include <memory>

#include "http/curl_library.hpp"

namespace marlix::llm {

// spec_of indexes this table by the kind's numeric value, so the rows must stay in the order of
// ProviderKind. A row without a host leaves the choice of host to the general rule in
// is_endpoint_allowed.
const std::array<ProviderSpec, ProviderKind::kCount> PROVIDER_SPECS = {{
    {std::nullopt, "anthropic", true},
    {"generativelanguage.googleapis.com", "gemini", true},
    {"api.openai.com", "openai", true},
    {"openrouter.ai", "openrouter", true},
    {std::nullopt, "openai_compatible", false},
}};

const ProviderSpec& spec_of(ProviderKind kind) { return PROVIDER_SPECS[std::size_t(kind.value)]; }

namespace {

// The base with every trailing "/" removed; only slashes are trimmed, spaces stay.
std::string_view trim_slashes(std::string_view base) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    return base;
}

// A route that starts with "/v1/" drops a "/v1" the base already ends in: a base copied from a provider's
// documentation often carries it, and doubling it makes every call fail.
Result<std::string> join(std::string_view base_url, std::string_view route) {
    std::string_view base = trim_slashes(base_url);
    if (route.starts_with("/v1/") && base.ends_with("/v1")) base = trim_slashes(base.substr(0, base.size() - 3));
    if (base.empty()) return invalid_error(kEmptyEndpointSentence);
    std::string url(base);
    url += route;
    return url;
}

struct UrlDeleter {
    void operator()(CURLU* u) const { curl::url_cleanup(u); }
};

struct UrlParts {
    std::string scheme;
    std::string host;        // lower case; IPv6 in brackets
    long port = 0;           // the scheme's default when none is written
    bool user_info = false;  // a user name or a password is written before the host
};

std::optional<UrlParts> parse_url(std::string_view text) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl::url());
    if (!url) return std::nullopt;
    const std::string owned(text);
    // The flag lets schemes unknown to libcurl parse, so refusing a scheme is left to the callers.
    if (curl::url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
        char* out = nullptr;
        if (curl::url_get(url.get(), which, &out, flags) != CURLUE_OK || !out) return std::nullopt;
        std::string s(out);
        // libcurl allocates the text it hands out, so it is copied and then released with
        // libcurl's own function.
        curl::free(out);
        return s;
    };
    UrlParts parts;
    auto scheme = part(CURLUPART_SCHEME, 0);
    auto host = part(CURLUPART_HOST, 0);
    if (!scheme || !host) return std::nullopt;
    // Lower case makes later comparisons exact matches. The cast matters because tolower is
    // undefined for negative char values.
    for (char& c : *scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : *host) c = char(std::tolower(static_cast<unsigned char>(c)));
    parts.scheme = *scheme;
    parts.host = *host;
    // An https address without a written port gives 443; a scheme with no known default leaves 0.
    if (auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT)) parts.port = std::strtol(port->c_str(), nullptr, 10);
    parts.user_info = part(CURLUPART_USER, 0).has_value() || part(CURLUPART_PASSWORD, 0).has_value();
    return parts;
}

bool is_loopback_name(std::string_view host) {
    return host == "localhost" || host == "127.0.0.1" || host == "::1" || host == "[::1]";
}

}  // namespace

Result<std::string> provider_endpoint_url(ProviderKind kind, std::string_view base_url, std::string_view model) {
    switch (kind.value) {
        case ProviderKind::anthropic: return join(base_url, "/v1/messages");
        case ProviderKind::gemini: return join(base_url, "/v1beta/models/" + std::string(model) + ":generateContent");
        case ProviderKind::openrouter: return join(base_url, "/chat/completions");
        case ProviderKind::openai:
        case ProviderKind::openai_compatible: return join(base_url, "/v1/chat/completions");
    }
    return join(base_url, "/v1/chat/completions");
}

Result<std::string> stream_endpoint_url(ProviderKind kind, std::string_view base_url, std::string_view model) {
    if (kind.value == ProviderKind::gemini)
        return join(base_url, "/v1beta/models/" + std::string(model) + ":streamGenerateContent?alt=sse");
    return provider_endpoint_url(kind, base_url, model);
}

Result<std::string> model_list_url(std::string_view base_url) { return join(base_url, "/v1/models"); }

bool has_user_info(std::string_view base_url) {
    auto parts = parse_url(base_url);
    // An address that does not parse answers false here; is_endpoint_allowed is the check that
    // refuses it.
    return parts && parts->user_info;
}

bool is_endpoint_allowed(ProviderKind kind, std::string_view base_url) {
    auto parts = parse_url(base_url);
    if (!parts || parts->user_info) return false;
    const ProviderSpec& spec = spec_of(kind);
    // The whole host must match, so a longer name that merely contains the pinned one is refused.
    if (spec.pinned_host) return parts->scheme == "https" && parts->host == *spec.pinned_host;
    // Plain http would carry the key unencrypted over a network, so it is accepted only for this
    // machine.
    if (parts->scheme == "http") return is_loopback_name(parts->host);
    return parts->scheme == "https" && !parts->host.empty();
}

std::optional<std::string> sendable_url(std::string_view text) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl::url());
    if (!url) return std::nullopt;
    const std::string owned(text);
    // These flags accept spaces and encode them, so a path "/a b" comes back as "/a%20b" and not
    // as a refusal.
    if (curl::url_set(url.get(), CURLUPART_URL, owned.c_str(),
                      CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE | CURLU_URLENCODE) != CURLUE_OK)
        return std::nullopt;
    char* out = nullptr;
    if (curl::url_get(url.get(), CURLUPART_URL, &out, 0) != CURLUE_OK || !out) return std::nullopt;
    std::string result(out);
    curl::free(out);
    return result;
}

std::optional<std::string> url_origin(std::string_view url) {
    auto parts = parse_url(url);
    if (!parts || parts->host.empty() || (parts->scheme != "http" && parts->scheme != "https")) return std::nullopt;
    std::string origin = parts->scheme + "://" + parts->host;
    const long default_port = parts->scheme == "https" ? 443 : 80;
    if (parts->port != 0 && parts->port != default_port) origin += ":" + std::to_string(parts->port);
    return origin;
}

}  // namespace marlix::llm
