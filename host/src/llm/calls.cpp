/*
 * Runs the provider calls from address check to finished answer. The plain and the streamed call
 * share prepare and post_request; the model list makes similar checks itself because its route and
 * key rules differ. In a streamed call, stream_call names the events and owns the stop mark, while
 * run_stream sends the request, feeds the pieces to a line reader and emits the closing event. The
 * two share final_event_owed, which decides whether an error event still has to follow. When a
 * request cannot be built or no connection is made, the key grant goes to release_new_binding.
 */
#include "llm/calls.hpp"

#include "http/body_reader.hpp"
#include "llm/answers.hpp"
#include "llm/endpoints.hpp"
#include "llm/keys.hpp"
#include "llm/provider_http.hpp"
#include "llm/request_body.hpp"
#include "llm/stream_lines.hpp"
#include "llm/stream_parse.hpp"
#include "llm/stream_stops.hpp"
#include "base/leaving_text.hpp"

namespace marlix::llm {

namespace {

// Redirects (3xx) count as failures here, and so does 0, the value that stands for no status
// received.
bool is_success(long status) { return status >= 200 && status <= 299; }

AppError call_endpoint_refusal(const std::string& base_url, ProviderKind kind) {
    return invalid_error(
        "The provider endpoint " + echo_text(base_url) + " is not allowed for " + std::string(kind.name()) +
        ". Use the provider's own https address, or a local server address for a compatible endpoint.");
}

std::string answer_label(const std::string& provider_id) { return "The " + echo_text(provider_id) + " answer"; }

// Endpoint policy, client and key, in that order; shared by the plain and the streamed call.
struct Prepared {
    ProviderClient client;
    KeyGrant key;
};

Result<Prepared> prepare(const LlmCompleteRequest& request) {
    // Asked first because is_endpoint_allowed refuses such an address too, but would answer with
    // the general sentence and not name the cause.
    if (has_user_info(request.base_url)) return invalid_error(kUserInfoEndpointSentence);
    if (!is_endpoint_allowed(request.kind, request.base_url))
        return call_endpoint_refusal(request.base_url, request.kind);
    auto client = build_provider_client();
    if (!client) return client.error();
    // The key is looked up only once the address has passed the policy, so a refused endpoint
    // never leads to a key lookup.
    auto key = request_key(request);
    if (!key) return key.error();
    return Prepared{std::move(client.value()), std::move(key.value())};
}

// A POST of the body with the kind's headers; the builder's failure is the request sentence.
Result<ProviderRequest> post_request(const Prepared& p, const LlmCompleteRequest& request, std::string url,
                                     const json& body) {
    auto post = make_provider_request(p.client, "POST", std::move(url));
    // A failed make_provider_request is carried into `built`, so both failures take the one branch
    // below and `post` is known to hold a request after it.
    auto built = post ? apply_provider_headers(*post, request.kind, p.key.key) : Result<void>(post.error());
    if (!built) {
        // Nothing has been sent at this point, so the grant is released just as it is when a
        // connection fails.
        release_new_binding(p.key);
        return invalid_error("Could not build the " + echo_text(request.provider_id) +
                             " request: " + failure_text(built.error()) + ".");
    }
    set_json_body(*post, body);
    return post;
}

AppError transport_failure(const Prepared& p, const std::string& label, const std::string& url,
                           const StreamedTransfer& transfer) {
    // No connection means the key never left the machine.
    if (transfer.failure == TransferFailure::connect) release_new_binding(p.key);
    // After other failures, such as a timeout midway, the key may already have gone out, so the
    // grant is left as it is.
    return transport_error_sentence(label, url, transfer, p.client.total_timeout_ms);
}

// Rounds up, so a short limit is not reported as zero: 1 ms gives "1 second", 1500 ms gives (1500
// + 999) / 1000 = 2, "2 seconds". Only 0 gives "0 seconds".
std::string seconds_text(long ms) {
    const long seconds = (ms + 999) / 1000;
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

AppError silent_stream(const std::string& provider_id, long idle_ms) {
    return invalid_error("The " + echo_text(provider_id) + " stream sent nothing for " + seconds_text(idle_ms) +
                         ", so it was given up on. The model may be slow to start or the network stalled; try again.");
}

// Everything of a stream after its call id was accepted; a failure here goes out on the error event. A stop
// asked for by the caller ends the reading at once and answers what arrived, with the stop reason "stopped".
Result<void> run_stream(const EventEmitter& emit, const LlmCompleteRequest& request, const std::string& chunk_event,
                        const std::string& done_event, const StreamStopMark& stop, bool& final_event_owed) {
    auto prepared = prepare(request);
    if (!prepared) return prepared.error();
    Prepared& p = prepared.value();
    auto url = stream_endpoint_url(request.kind, request.base_url, request.model);
    if (!url) return url.error();
    auto post = post_request(p, request, url.value(), build_stream_body(request));
    if (!post) return post.error();
    // These replace the limits the request was built with, so they must be set before the send; a
    // stream has a total limit of its own and one for silence between pieces.
    post->http.total_timeout_ms = p.client.stream_total_timeout_ms;
    post->http.idle_timeout_ms = p.client.stream_idle_timeout_ms;
    if (stop.stopped()) {  // stopped before it began: nothing is sent
        // An empty result goes through the same finish_stream as a real one, so the done event has
        // its usual shape even though nothing was asked of the provider.
        LlmCompleteResponse response = finish_stream(empty_stream_result());
        response.stop_reason = "stopped";
        if (auto delivered = emit(done_event, completion_response_json(response)); !delivered) {
            // The event channel itself has just failed, so stream_call must not try an error event
            // on it; the failure is then reported by the return value alone.
            final_event_owed = false;
            return delivery_error(done_event, delivered.error());
        }
        return {};
    }

    // The reader below fills this answer and reports through the sink, and both are read again
    // after the transfer, so they are declared before it and must outlive it.
    StreamAnswer answer = empty_stream_result();
    ChunkSink sink{emit, chunk_event, std::nullopt};
    StreamLineReader reader(request.provider_id, request.kind, sink, answer);
    CappedBody error_body(answer_label(request.provider_id), "Try again.");
    const StreamedTransfer transfer = p.client.http.send(
        post->http, p.client.route,
        [&](long status, std::string_view piece) {
            // The status decides where a piece goes: the body of an error reply is collected for
            // the failure sentence and never reaches the stream reader.
            if (!is_success(status)) return error_body.append(piece);
            return reader.feed(piece);
        },
        stop.flag());
    // Both halves are needed. A stop asked for just after the transfer ended by itself has cut
    // nothing off, so the answer is whole and keeps the provider's stop reason.
    const bool stopped = stop.stopped() && transfer.stopped;
    // Status 0 means no reply began. Without the second test, a stop asked for during that wait
    // would be reported as a network failure.
    if (transfer.status == 0 && !stopped) {
        if (transfer.failure == TransferFailure::idle)
            return silent_stream(request.provider_id, p.client.stream_idle_timeout_ms);
        return transport_failure(p, request.provider_id, url.value(), transfer);
    }
    // An error status is reported even after a stop, since its body holds no part of an answer.
    if (transfer.status != 0 && !is_success(transfer.status)) {
        if (transfer.failure != TransferFailure::none) error_body.fail(transfer.error_text);
        // A body that could not be read whole is passed on as empty text, so the status still gets
        // its sentence.
        auto body = error_body.finish();
        return http_status_sentence(request.provider_id, request.kind, transfer.status, body ? body.value() : "");
    }
    // Asked before the transfer's own failure, so the reader's specific reason wins over the
    // general "broke off" sentence.
    if (reader.failure()) return *reader.failure();
    // Here a reply had begun and then fell silent. Chunks already emitted are not taken back, yet
    // the call ends as a failure.
    if (transfer.failure == TransferFailure::idle)
        return silent_stream(request.provider_id, p.client.stream_idle_timeout_ms);
    if (transfer.failure != TransferFailure::none)
        return invalid_error("The " + echo_text(request.provider_id) + " stream broke off: " + transfer.error_text +
                             ". Try again.");
    // The reader is told whether the stream ran to its own end or was cut by a stop. Finishing can
    // itself find a failure, hence the second question below.
    reader.finish(!stopped);
    if (reader.failure()) return *reader.failure();

    // A chunk that could not be delivered is treated like an undeliverable done event: no further
    // event is owed.
    if (sink.failure) {
        final_event_owed = false;
        return *sink.failure;
    }
    // The answer is moved out here, so the reader must not be used from this point on.
    LlmCompleteResponse response = finish_stream(std::move(answer));
    if (stopped) response.stop_reason = "stopped";
    if (auto delivered = emit(done_event, completion_response_json(response)); !delivered) {
        final_event_owed = false;
        return delivery_error(done_event, delivered.error());
    }
    return {};
}

}  // namespace

Result<LlmCompleteResponse> complete_call(const LlmCompleteRequest& request) {
    auto prepared = prepare(request);
    if (!prepared) return prepared.error();
    Prepared& p = prepared.value();
    auto url = provider_endpoint_url(request.kind, request.base_url, request.model);
    if (!url) return url.error();
    // The key is demanded only for kinds whose spec says so; a compatible endpoint, often a local
    // server, may be called without one.
    if (spec_of(request.kind).key_required && (!p.key.key || p.key.key->empty()))
        return invalid_error(
            "No key is stored for " + echo_text(request.provider_id) +
            ". Add one in provider setup first; the key lives in the OS keychain, never in the project.");
    auto post = post_request(p, request, url.value(), build_provider_body(request));
    if (!post) return post.error();

    auto exchange = send_and_read_capped(p.client.http, post->http, p.client.route, answer_label(request.provider_id),
                                         "Try again.");
    // Three outcomes are told apart in order: no body at all is a transport failure, a body
    // holding an error is a failed read, and only then does the status count.
    if (!exchange.body) return transport_failure(p, request.provider_id, url.value(), exchange.transfer);
    if (!*exchange.body) return exchange.body->error();
    const std::string& text = exchange.body->value();
    // Checked before parsing, because an error page is often not JSON and would otherwise hide the
    // status behind a parse complaint.
    if (!is_success(exchange.transfer.status))
        return http_status_sentence(request.provider_id, request.kind, exchange.transfer.status, text);
    auto answer = parse_json_text(text);
    if (!answer)
        return invalid_error("The " + echo_text(request.provider_id) + " answer was not JSON (" +
                             failure_text(answer.error()) +
                             "). The provider may have returned an error page; try again.");
    return parse_provider_answer(request.kind, *answer, request.provider_id);
}

Result<void> stream_call(const EventEmitter& emit, const LlmCompleteRequest& request) {
    const std::string call_id = request.call_id.value_or("call");
    // Checked before the id becomes part of an event name. This refusal is only returned; no error
    // event goes out, as there is no valid name to send it under.
    if (!is_valid_short_id(call_id))
        return invalid_error(
            "The provider call id must be a short name of letters, digits, hyphens or underscores; generate a fresh "
            "one and try again.");
    const std::string chunk_event = "llm-chunk-" + call_id;
    const std::string done_event = "llm-done-" + call_id;
    const std::string error_event = "llm-error-" + call_id;

    // Made before the preparation starts, so run_stream can notice a stop just before it would
    // send.
    StreamStopMark stop(call_id);
    bool final_event_owed = true;
    auto outcome = run_stream(emit, request, chunk_event, done_event, stop, final_event_owed);
    // On success the done event has already gone out, so the error event is left for failures
    // whose channel still works.
    if (outcome || !final_event_owed) return outcome;
    // The caller hears a failure twice, from the error event and from the command; the dispatcher writes the
    // one log line when the command fails.
    const std::string sentence = outcome.error().display();
    // If the error event cannot be delivered either, that delivery error is returned in place of
    // the original one.
    if (auto delivered = emit_llm_event(emit, error_event, sentence); !delivered) return delivered.error();
    return outcome;
}

Result<std::vector<std::string>> list_models_call(ProviderKind kind, const std::string& base_url,
                                                  const std::optional<std::string>& provider_id) {
    const std::string label(kind.name());
    if (has_user_info(base_url)) return invalid_error(kUserInfoEndpointSentence);
    if (!is_endpoint_allowed(kind, base_url))
        return invalid_error("The provider endpoint " + echo_text(base_url) + " is not allowed for " + label +
                             ". Use an https address, or a local server address.");
    auto client = build_provider_client();
    if (!client) return client.error();
    // The route check comes before the key is read: those kinds never need it here.
    if (kind.value != ProviderKind::anthropic && kind.value != ProviderKind::openai_compatible) {
        return invalid_error("The " + label +
                             " wire has no models route. The model list speaks to an OpenAI-compatible or an "
                             "Anthropic-compatible endpoint.");
    }
    auto url = model_list_url(base_url);
    if (!url) return url.error();
    auto key = model_list_key(kind, base_url, provider_id);
    if (!key) return key.error();
    // Bundled as in prepare so that transport_failure can release the grant here too.
    Prepared p{std::move(client.value()), std::move(key.value())};
    auto get = make_provider_request(p.client, "GET", url.value());
    auto built = get ? apply_provider_headers(*get, kind, p.key.key) : Result<void>(get.error());
    if (!built) {
        release_new_binding(p.key);
        return invalid_error("Could not build the model-list request: " + failure_text(built.error()) + ".");
    }
    auto exchange = send_and_read_capped(p.client.http, get->http, p.client.route, "The model list", "Try again.");
    if (!exchange.body) return transport_failure(p, label, url.value(), exchange.transfer);
    if (!*exchange.body) return exchange.body->error();
    if (!is_success(exchange.transfer.status))
        return http_status_sentence(label, kind, exchange.transfer.status, exchange.body->value());
    return parse_model_list(exchange.body->value());
}

}  // namespace marlix::llm
