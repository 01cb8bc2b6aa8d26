// The web reference search: the documentation search, then the Q&A search, and the plain-HTML search only
// when neither gave a result. Requests run one after another on the calling (worker) thread; every failure
// becomes a sentence in the outcome, never a failed command.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json_read.hpp"
#include "webref/parse.hpp"

namespace marlix::webref {

inline constexpr long kConnectTimeoutMs = 10000;
inline constexpr long kTotalTimeoutMs = 20000;

struct WebSearchOutcome {
    std::vector<WebSearchResult> results;
    std::optional<std::string> error;
};

json outcome_to_json(const WebSearchOutcome& outcome);

WebSearchOutcome web_reference_search(const std::string& query);

// Tests only: sends the three services' requests to local origins ("http://127.0.0.1:port") and shortens
// the timeouts. Never called by the application; with no route set the public endpoints are used.
struct WebSearchTestRoute {
    std::string documentation_origin;
    std::string questions_origin;
    std::string plain_search_origin;
    std::optional<long> total_timeout_ms;
    std::optional<long> connect_timeout_ms;
    bool fail_client_creation = false;
};
void set_web_search_test_route(std::optional<WebSearchTestRoute> route);

}  // namespace marlix::webref
