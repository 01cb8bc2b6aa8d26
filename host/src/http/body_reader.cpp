/*
 * Sends a request through libcurl and collects the answer's body in memory up to a cap.
 * prepare_curl_request sets up the handle; during easy_perform libcurl calls on_data and
 * on_header, which reach the body and the response through one Transfer on the stack of
 * http_fetch_capped. CappedBody keeps its first refusal, from the cap or from the transport, and
 * finish hands that out in place of the text. A failure without a status is returned as an error,
 * while one after a status is stored as the response's body.
 */
#include "http/body_reader.hpp"
#include "http/curl_library.hpp"
#include "http/curl_shared.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "base/utf8.hpp"

namespace marlix {

bool CappedBody::append(std::string_view piece) {
    if (refusal_) return false;
    // A body of exactly the cap is accepted: with a cap of 16777216 and 16777210 bytes held, a
    // piece of 6 fits and one of 7 is refused. clear alone would keep the capacity, so
    // shrink_to_fit asks for the memory back.
    if (buffer_.size() + piece.size() > cap_) {
        refusal_ = invalid_error(label_ + " was larger than the " + std::to_string(cap_) +
                                 " byte limit and was refused. " + hint_);
        buffer_.clear();
        buffer_.shrink_to_fit();
        return false;
    }
    buffer_.append(piece);
    return true;
}

void CappedBody::fail(std::string_view client_error_text) {
    // The first refusal stands, so a transport error that follows a crossed cap cannot replace its
    // message.
    if (refusal_) return;
    refusal_ = invalid_error(label_ + " could not be read: " + std::string(client_error_text) + ". " + hint_);
}

Result<std::string> CappedBody::finish() {
    if (refusal_) return *refusal_;
    return utf8_lossy(buffer_);
}

// The comparison is exact, so the name must be given in lower case, as take_header_line stores it.
// When a header came more than once, the first one is answered.
std::optional<std::string> HttpResponse::header(std::string_view lower_name) const {
    for (const auto& [k, v] : headers)
        if (k == lower_name) return v;
    return std::nullopt;
}

namespace {

// libcurl reports a stop by the cap as an error code too; refused lets http_fetch_capped tell it
// from a transport failure.
struct Transfer {
    CappedBody* body;
    HttpResponse* response;
    bool refused = false;
};

size_t on_data(char* ptr, size_t size, size_t nmemb, void* ud) {
    auto* t = static_cast<Transfer*>(ud);
    const size_t len = size * nmemb;
    if (!t->body->append(std::string_view(ptr, len))) {
        t->refused = true;
        return 0;  // stops the transfer
    }
    return len;
}

size_t on_header(char* ptr, size_t size, size_t nmemb, void* ud) {
    auto* t = static_cast<Transfer*>(ud);
    const size_t len = size * nmemb;
    take_header_line(std::string_view(ptr, len), t->response->headers);
    return len;
}

}  // namespace

int curl_global_once() {
    // The result code is kept, so later callers get the outcome of the first call and the set-up
    // is not tried again.
    static std::once_flag once;
    static CURLcode rc = CURLE_OK;
    std::call_once(once, [] { rc = curl::global_init(CURL_GLOBAL_DEFAULT); });
    return rc;
}

void take_header_line(std::string_view line, std::vector<std::pair<std::string, std::string>>& headers) {
    if (line.starts_with("HTTP/")) {
        headers.clear();  // a new status line (a redirect, an interim 100 Continue) starts a new set
        return;
    }
    // The blank line that ends a header set has no colon and is skipped. Splitting at the first
    // colon keeps later ones in the value: "X-Time: 10:30" is stored as "x-time" and "10:30".
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    std::string name(line.substr(0, colon));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
        value.remove_suffix(1);
    headers.emplace_back(std::move(name), std::string(value));
}

curl_slist* prepare_curl_request(void* easy_handle, const HttpRequest& request, char* error_buffer) {
    CURL* easy = static_cast<CURL*>(easy_handle);
    curl::easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl::easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
    curl::easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl::easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, request.connect_timeout_ms);
    if (request.total_timeout_ms > 0) curl::easy_setopt(easy, CURLOPT_TIMEOUT_MS, request.total_timeout_ms);
    curl::easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl::easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl::easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    if (request.method == "POST") {
        curl::easy_setopt(easy, CURLOPT_POST, 1L);
        // libcurl keeps only this pointer, so the request must outlive the transfer. The explicit
        // size lets the body contain zero bytes.
        curl::easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
        curl::easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    } else if (request.method != "GET") {
        // CURLOPT_POSTFIELDS alone would make this a POST; the custom method replaces the verb
        // that is sent. A GET reaches neither branch, so its body is not sent.
        curl::easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (!request.body.empty()) {
            curl::easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
            curl::easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        }
    }
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers) {
        // libcurl drops "Name:" with nothing after it; "Name;" is its way to send an empty header.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        headers = curl::slist_append(headers, line.c_str());
    }
    headers = curl::slist_append(headers, "Expect:");  // no 100-continue round trip before large bodies
    // The handle refers to this list without copying it, so the list may be freed only once the
    // transfer is over.
    curl::easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    return headers;
}

Result<HttpResponse> http_fetch_capped(const HttpRequest& request, std::string_view label, std::string_view hint,
                                       std::size_t cap) {
    curl_global_once();
    HttpResponse response;
    CappedBody body{std::string(label), std::string(hint), cap};
    Transfer transfer{&body, &response};

    CURL* easy = curl::easy_init();
    if (!easy) return invalid_error("the HTTP client could not be started");
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_slist* headers = prepare_curl_request(easy, request, errbuf);
    curl::easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_data);
    curl::easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl::easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl::easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);

    CURLcode rc = curl::easy_perform(easy);
    curl::easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
    const std::string error_text = errbuf[0] ? std::string(errbuf) : std::string(curl::easy_strerror(rc));
    // Status 0 with an error means that no answer came. If a 200 arrived and the connection then
    // broke, the body records the failure and the status is kept. When the cap stopped the
    // transfer, the body already holds its refusal and nothing is added.
    const bool unanswered = rc != CURLE_OK && !transfer.refused && response.status == 0;
    if (rc != CURLE_OK && !transfer.refused && !unanswered) body.fail(error_text);
    if (headers) curl::slist_free_all(headers);
    curl::easy_cleanup(easy);
    if (unanswered) return invalid_error(error_text);
    response.body = body.finish();
    return response;
}

}  // namespace marlix
