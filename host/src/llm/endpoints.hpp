// The fixed facts of each wire kind and the address rules of a call: where a call of a kind may go, and the
// URL it goes to.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "llm/records.hpp"

namespace marlix::llm {

struct ProviderSpec {
    std::optional<std::string_view> pinned_host;  // the only host a call of this kind may reach
    std::string_view kind_name;
    bool key_required;
};

// One row per kind, in kind order.
extern const std::array<ProviderSpec, ProviderKind::kCount> PROVIDER_SPECS;

[[nodiscard]] const ProviderSpec& spec_of(ProviderKind kind);

// The URL of a plain call: the base without trailing "/" plus the kind's route.
[[nodiscard]] Result<std::string> provider_endpoint_url(ProviderKind kind, std::string_view base_url,
                                                        std::string_view model);
// The URL of a streamed call (gemini streams through its own route).
[[nodiscard]] Result<std::string> stream_endpoint_url(ProviderKind kind, std::string_view base_url,
                                                      std::string_view model);
// "{base}/v1/models".
[[nodiscard]] Result<std::string> model_list_url(std::string_view base_url);

// Whether the base URL writes a user name or a password before its host. Such a URL is never called: the
// credential would travel beside the key and be echoed wherever the address is.
[[nodiscard]] bool has_user_info(std::string_view base_url);

// The sentence for a base URL with a user name or password; it never repeats the address.
inline constexpr const char* kUserInfoEndpointSentence =
    "The base URL holds a user name or password before its host, which is never sent to a provider. Remove the "
    "part up to \"@\" from the base URL and store the key in its own field.";

// Whether a call of the kind may go to the base URL (https to the pinned host, or for the kinds without a pin
// https to any host and plain http to a loopback name; never with a user name or password).
[[nodiscard]] bool is_endpoint_allowed(ProviderKind kind, std::string_view base_url);

// "scheme://host[:port]" of an absolute http(s) URL, host in lower case, the scheme's default port left out;
// null when the text is not such a URL.
[[nodiscard]] std::optional<std::string> url_origin(std::string_view url);

// The call URL as the HTTP client will send it: spaces and bytes a URL may not hold written as %XX (a model
// name is inserted unescaped); null when the text is not a URL the client can send to.
[[nodiscard]] std::optional<std::string> sendable_url(std::string_view url);

// The sentence for an empty base URL.
inline constexpr const char* kEmptyEndpointSentence =
    "The provider endpoint is empty. Type a base URL in provider setup first.";

}  // namespace marlix::llm
