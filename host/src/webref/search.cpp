/*
 * Runs one query against up to three public search services and folds their answers into a single
 * outcome. web_reference_search copies the test route, builds one SearchClient, then passes each
 * address with its matching parser to ask, which turns transport, status and body failures into
 * errors. Those errors become notes, which reach the caller only when no service gave a result. An
 * outcome therefore carries either results or an error, not both. The only shared state is the
 * test route, guarded by g_route_mu.
 */
#include "webref/search.hpp"
#include "base/leaving_text.hpp"

#include <mutex>

#include "http/stream_reader.hpp"
#include "base/error.hpp"

namespace marlix::webref {

namespace {

constexpr const char* kDocumentationSearch = "https://developer.mozilla.org";
constexpr const char* kQuestionsSearch = "https://api.stackexchange.com";
constexpr const char* kPlainSearch = "https://lite.duckduckgo.com";
constexpr const char* kAgain = "Try the request again, or ask without the web reference.";

std::mutex g_route_mu;
// Built on first use. The reference leads to shared state, so hold g_route_mu for as long as it is
// used.
std::optional<WebSearchTestRoute>& route_slot() {
    static std::optional<WebSearchTestRoute> slot;
    return slot;
}

// The three texts are origins without a trailing slash, because the callers of ask append paths
// that start with one. The timeouts keep their defaults unless a test route replaces them.
struct SearchClient {
    StreamingHttpClient http;
    std::string documentation, questions, plain;
    long connect_timeout_ms = kConnectTimeoutMs;
    long total_timeout_ms = kTotalTimeoutMs;
};

// The wording comes from this table, not from the server. The fallback splits at 500 and is meant
// for 400 to 599, the range ask passes: 499 gives "Client Error", 599 "Server Error".
const char* reason_phrase(long status) {
    switch (status) {
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 418: return "I'm a teapot";
        case 422: return "Unprocessable Entity";
        case 429: return "Too Many Requests";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: return status < 500 ? "Client Error" : "Server Error";
    }
}

using Parser = std::vector<WebSearchResult> (*)(std::string_view);

// One service: its results, or the error that becomes its note.
Result<std::vector<WebSearchResult>> ask(SearchClient& client, const std::string& url,
                                         std::vector<std::pair<std::string, std::string>> headers, Parser parse) {
    HttpRequest request;
    request.url = url;
    request.headers = std::move(headers);
    request.connect_timeout_ms = client.connect_timeout_ms;
    request.total_timeout_ms = client.total_timeout_ms;
    CappedTransfer sent =
        send_and_read_capped(client.http, request, TransferRoute{}, "The web search's answer", kAgain);
    // Status 0 means no HTTP answer came, so it is ruled out before the body is touched.
    if (sent.transfer.status == 0)
        return invalid_error("The web search did not answer: " + sent.transfer.error_text + ". " + kAgain);
    const long status = sent.transfer.status;
    // Checked before the body, so a refusal is reported by its status even if its body could not
    // be read. Other statuses go on to the parser.
    if (status >= 400 && status <= 599)
        return invalid_error("The web search refused the query: HTTP status " + std::to_string(status) + " " +
                             reason_phrase(status) + ". Try a different wording, or ask without the web reference.");
    if (!*sent.body) return sent.body->error();
    // The parser sees only a view of the body, but its results own their strings and so outlive
    // `sent`.
    return parse(**sent.body);
}

}  // namespace

// Both keys are present in each answer; "error" is null when there is none.
json outcome_to_json(const WebSearchOutcome& outcome) {
    json results = json::array();
    for (const auto& r : outcome.results) results.push_back(result_to_json(r));
    return json{{"results", std::move(results)}, {"error", outcome.error ? json(*outcome.error) : json(nullptr)}};
}

void set_web_search_test_route(std::optional<WebSearchTestRoute> route) {
    std::lock_guard lock(g_route_mu);
    route_slot() = std::move(route);
}

WebSearchOutcome web_reference_search(const std::string& query) {
    WebSearchOutcome outcome;
    std::optional<WebSearchTestRoute> route;
    {
        // Only the copy is made under the lock. The requests run without it, and a later route
        // change does not affect this search.
        std::lock_guard lock(g_route_mu);
        route = route_slot();
    }
    std::optional<StreamingHttpClient> http;
    // Kept as the reason only when a test route forces the failure, since create() is then not
    // called.
    std::string why = "the HTTP client could not be made";
    if (!route || !route->fail_client_creation) {
        if (auto made = StreamingHttpClient::create())
            http.emplace(std::move(made).value());
        else
            why = failure_text(made.error());
    }
    if (!http) {
        outcome.error = report_error(invalid_error("The reference search could not start: " + why + "."));
        return outcome;
    }
    SearchClient client{std::move(*http), kDocumentationSearch, kQuestionsSearch, kPlainSearch};
    if (route) {
        client.documentation = route->documentation_origin;
        client.questions = route->questions_origin;
        client.plain = route->plain_search_origin;
        if (route->total_timeout_ms) client.total_timeout_ms = *route->total_timeout_ms;
        if (route->connect_timeout_ms) client.connect_timeout_ms = *route->connect_timeout_ms;
    }

    const std::string trimmed(trim_unicode_space(query));
    // A query of nothing but white space ends here, before a request is sent.
    if (trimmed.empty()) {
        outcome.error = "Type what to look for before asking for a web reference.";
        return outcome;
    }
    const std::string encoded = percent_encode_query(trimmed);

    std::vector<std::string> notes;
    auto documentation =
        ask(client, client.documentation + "/api/v1/search?q=" + encoded + "&locale=en-US", {}, parse_mdn_results);
    if (documentation)
        outcome.results = std::move(*documentation);
    else
        notes.push_back("MDN: " + report_error(documentation.error()));
    // The pagesize of 3 matches kResultsPerService; raising that constant alone would not bring
    // more answers from this service.
    auto questions = ask(client,
                         client.questions + "/2.3/search/advanced?order=desc&sort=relevance&q=" + encoded +
                             "&site=stackoverflow&pagesize=3",
                         {}, parse_stack_exchange_results);
    if (questions)
        outcome.results.insert(outcome.results.end(), questions->begin(), questions->end());
    else
        notes.push_back("Stack Overflow: " + report_error(questions.error()));
    // One result is enough to finish, and a note from the other service is then left out of the
    // outcome. Documentation results come first, up to three from each service.
    if (!outcome.results.empty()) return outcome;

    // Empty when both services answered but found nothing, since only failures leave a note.
    std::string joined;
    for (std::size_t i = 0; i < notes.size(); ++i) joined += (i ? "; " : "") + notes[i];
    const std::string lead = "No reference answered for " + quoted_text(trimmed) + ". ";
    auto plain = ask(client, client.plain + "/lite/?q=" + encoded,
                     {{"User-Agent", "Mozilla/5.0 (compatible; Tolvane reference search)"}}, parse_duckduckgo_lite);
    if (!plain) {
        outcome.error = lead + "DuckDuckGo: " + report_error(plain.error()) + "; " + joined;
    } else if (plain->empty()) {
        outcome.error = lead + joined;
    } else {
        outcome.results = std::move(*plain);
    }
    return outcome;
}

}  // namespace marlix::webref
