/*
 * Runs one HTTP exchange on a client's libcurl handle and passes each body piece to a consumer as
 * it arrives. send puts an Exchange on its stack, and the callbacks use it to reach the consumer,
 * the result, the stop flag and the time of the last sign of life. They end a transfer by their
 * return value and note why, so that send can tell a wanted stop, a silence and a transport
 * failure apart afterwards. send_and_read_capped builds on this with a CappedBody as the consumer.
 */
#include "http/stream_reader.hpp"
#include "http/curl_library.hpp"
#include "http/curl_shared.hpp"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <mutex>

namespace marlix {

// The client holds this through a shared_ptr, whose deleter is fixed in create, so users of the
// header need not see the type. The null check covers a handle that libcurl could not make.
struct StreamingHttpClient::Handle {
    CURL* easy = nullptr;
    ~Handle() {
        if (easy) curl::easy_cleanup(easy);
    }
};

namespace {

using Clock = std::chrono::steady_clock;

struct Exchange {
    CURL* easy;
    const BodyConsumer* consumer;
    StreamedTransfer* out;
    const std::atomic<bool>* stop = nullptr;
    long idle_timeout_ms = 0;
    Clock::time_point last_sign = Clock::now();  // the last byte received or sent, or the start
    curl_off_t sent = 0;
    bool went_idle = false;
};

// libcurl calls this often while a transfer runs, and at least once a second while nothing arrives.
int on_progress(void* ud, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
    auto* x = static_cast<Exchange*>(ud);
    if (ulnow > x->sent) {  // a large request still going out is no silence
        x->sent = ulnow;
        x->last_sign = Clock::now();
    }
    // The flag is tested before the silence limit, so an exchange that meets both ends as stopped
    // and carries no failure. A non-zero answer makes libcurl abort the transfer.
    if (x->stop && x->stop->load(std::memory_order_relaxed)) {
        x->out->stopped = true;
        return 1;
    }
    // With a limit of 5000 ms and the last byte at 2 s, a call at 7 s goes on and the next one
    // after it ends the exchange. The limit can thus be overrun by about the time between two
    // calls.
    if (x->idle_timeout_ms > 0 && Clock::now() - x->last_sign > std::chrono::milliseconds(x->idle_timeout_ms)) {
        x->went_idle = true;
        return 1;
    }
    return 0;
}

size_t on_data(char* ptr, size_t size, size_t nmemb, void* ud) {
    auto* x = static_cast<Exchange*>(ud);
    const size_t len = size * nmemb;
    x->last_sign = Clock::now();
    long status = 0;
    curl::easy_getinfo(x->easy, CURLINFO_RESPONSE_CODE, &status);
    x->out->status = status;
    if (!(*x->consumer)(status, std::string_view(ptr, len))) {
        x->out->stopped = true;
        return 0;  // ends the transfer
    }
    return len;
}

size_t on_header(char* ptr, size_t size, size_t nmemb, void* ud) {
    auto* x = static_cast<Exchange*>(ud);
    const size_t len = size * nmemb;
    x->last_sign = Clock::now();
    take_header_line(std::string_view(ptr, len), x->out->headers);
    return len;
}

// Only a failed name lookup or connection counts as connect; a TLS failure falls under other.
TransferFailure classify(CURLcode rc) {
    switch (rc) {
        case CURLE_OK: return TransferFailure::none;
        case CURLE_OPERATION_TIMEDOUT: return TransferFailure::timeout;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return TransferFailure::connect;
        default: return TransferFailure::other;
    }
}

}  // namespace

Result<StreamingHttpClient> StreamingHttpClient::create() {
    // When libcurl cannot be opened, the code is CURLE_FAILED_INIT and easy_strerror answers the
    // sentence about the failed load, which becomes this error's text.
    if (auto rc = static_cast<CURLcode>(curl_global_once()); rc != CURLE_OK)
        return AppError::invalid(curl::easy_strerror(rc));
    auto handle = std::make_shared<Handle>();
    handle->easy = curl::easy_init();
    if (!handle->easy) return AppError::invalid("the HTTP library could not allocate a connection handle");
    return StreamingHttpClient(std::move(handle));
}

StreamedTransfer StreamingHttpClient::send(const HttpRequest& request, const TransferRoute& route,
                                           const BodyConsumer& consumer, const std::atomic<bool>* stop) {
    StreamedTransfer out;
    CURL* easy = handle_->easy;
    // The handle keeps its options between exchanges, among them pointers to the previous call's
    // locals. The reset drops them, so a POST body or a progress callback does not carry over into
    // this request.
    curl::easy_reset(easy);
    Exchange exchange{easy, &consumer, &out, stop, request.idle_timeout_ms};
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_slist* headers = prepare_curl_request(easy, request, errbuf);
    curl::easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_data);
    curl::easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);
    curl::easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl::easy_setopt(easy, CURLOPT_HEADERDATA, &exchange);
    // libcurl calls the progress function only while CURLOPT_NOPROGRESS is 0, so an exchange with
    // neither a flag nor a limit runs without it.
    if (stop || request.idle_timeout_ms > 0) {
        curl::easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl::easy_setopt(easy, CURLOPT_XFERINFODATA, &exchange);
        curl::easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    }
    curl_slist* connect_to = nullptr;
    for (const auto& entry : route.connect_to) connect_to = curl::slist_append(connect_to, entry.c_str());
    if (connect_to) curl::easy_setopt(easy, CURLOPT_CONNECT_TO, connect_to);
    if (!route.ca_file.empty()) curl::easy_setopt(easy, CURLOPT_CAINFO, route.ca_file.c_str());

    const CURLcode rc = curl::easy_perform(easy);
    long status = 0;
    // An answer without a body never reaches on_data, so the status has to be read again here.
    curl::easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    out.status = status;
    // Silence is tested first because the abort from on_progress comes back as an ordinary error
    // code, which classify would turn into other. A stopped exchange also returns an error code,
    // but its failure stays none.
    if (exchange.went_idle) {
        out.failure = TransferFailure::idle;
        out.error_text = "nothing arrived within the silence limit";
    } else if (rc != CURLE_OK && !out.stopped) {
        out.failure = classify(rc);
        out.error_text = errbuf[0] ? std::string(errbuf) : std::string(curl::easy_strerror(rc));
        // The closing dot is taken off so that the text can stand inside a longer sentence;
        // CappedBody::fail adds its own ". " after it.
        while (!out.error_text.empty() && (out.error_text.back() == '\n' || out.error_text.back() == '.'))
            out.error_text.pop_back();
    }
    curl::slist_free_all(headers);
    if (connect_to) curl::slist_free_all(connect_to);
    return out;
}

CappedTransfer send_and_read_capped(StreamingHttpClient& client, const HttpRequest& request, const TransferRoute& route,
                                    std::string_view label, std::string_view hint, std::size_t cap) {
    CappedBody body{std::string(label), std::string(hint), cap};
    CappedTransfer result;
    result.transfer = client.send(request, route, [&](long, std::string_view piece) { return body.append(piece); });
    if (result.transfer.status == 0) return result;  // nothing arrived: the caller words the transport failure
    // Crossing the cap makes append answer false, which send reports as stopped without a failure,
    // so fail is not called and finish gives the cap's refusal. A timeout after a 200 does come
    // through here, and the part already read is given up for the error.
    if (result.transfer.failure != TransferFailure::none) body.fail(result.transfer.error_text);
    result.body = body.finish();
    return result;
}

}  // namespace marlix
