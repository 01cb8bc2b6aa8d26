// Relay of a long event stream: a local server on 127.0.0.1 sends 20,000 OpenAI-style events, each written on
// its own as a provider sends them, and the same stream is read two ways in alternating runs:
// - bare: plain libcurl, a fresh handle per run, the body read and dropped;
// - relay: the llm_stream command through dispatch_command, with the key read from the credential store, every
//   text piece delivered as an event through a HostContext to a subscriber on its main-loop thread.
// Reported: the whole time and the time per event of each, the time to the bare first body byte and to the
// subscriber's first event, as medians over the runs.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatcher.hpp"
#include "base/host_context.hpp"
#include "base/json_reader.hpp"
#include "base/thread_pool.hpp"
#include "llm/keys.hpp"
#include "llm/records.hpp"

namespace {

using marlix::json;
using Clock = std::chrono::steady_clock;

// A smoke run (--smoke) sends a tenth of the stream once, to prove the whole path in a few seconds.
int kEvents = 20000;
int kRuns = 9;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The answer as the server writes it: the head, then one chunk per event.
struct Stream {
    std::string head;
    std::vector<std::string> chunks;
    std::size_t body_bytes = 0;
    std::string text;  // what the relay must assemble
};

Stream make_stream() {
    Stream s;
    s.head =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
        "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    auto add = [&](const std::string& event) {
        char size[16];
        std::snprintf(size, sizeof size, "%zx", event.size());
        s.chunks.push_back(size + std::string("\r\n") + event + "\r\n");
        s.body_bytes += event.size();
    };
    static const char* const kWords[] = {" the", " stream", " of", " tokens", " grüßt", " 😀", ",", " and", "\n"};
    for (int i = 0; i < kEvents; ++i) {
        const std::string piece = kWords[i % 9] + std::to_string(i % 100);
        s.text += piece;
        const json payload = {
            {"id", "chatcmpl-bench"},
            {"object", "chat.completion.chunk"},
            {"created", 1700000000},
            {"model", "local-model"},
            {"choices",
             json::array({json{{"index", 0}, {"delta", {{"content", piece}}}, {"finish_reason", nullptr}}})}};
        add("data: " + payload.dump() + "\n\n");
    }
    add(R"(data: {"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})"
        "\n\n");
    add(R"(data: {"choices":[],"usage":{"prompt_tokens":20,"completion_tokens":20000}})"
        "\n\n");
    add("data: [DONE]\n\n");
    s.chunks.push_back("0\r\n\r\n");
    return s;
}

// Answers every request with the stream, one write per chunk, one connection at a time.
class StreamServer {
public:
    explicit StreamServer(const Stream& stream) : stream_(stream) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            std::perror("stream server");
            std::exit(1);
        }
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { loop(); });
    }
    ~StreamServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    void loop() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            int one = 1;
            ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            if (read_request(c)) {
                bool ok = write_all(c, stream_.head);
                for (const auto& chunk : stream_.chunks)
                    if (ok) ok = write_all(c, chunk);
            }
            ::shutdown(c, SHUT_WR);
            ::close(c);
        }
    }

    static bool read_request(int c) {
        std::string data;
        char buf[8192];
        std::size_t head_end;
        while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) return false;
            data.append(buf, std::size_t(n));
        }
        std::size_t length = 0;
        std::string lower = data.substr(0, head_end);
        for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        if (auto at = lower.find("content-length:"); at != std::string::npos)
            length = std::strtoul(lower.c_str() + at + 15, nullptr, 10);
        while (data.size() < head_end + 4 + length) {
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) return false;
            data.append(buf, std::size_t(n));
        }
        return true;
    }

    static bool write_all(int c, const std::string& bytes) {
        std::size_t off = 0;
        while (off < bytes.size()) {
            ssize_t n = ::send(c, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return false;
            off += std::size_t(n);
        }
        return true;
    }

    const Stream& stream_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A HostContext with a main-loop thread of its own; events go to the subscriber on that thread.
class BenchContext final : public marlix::HostContext {
public:
    using Subscriber = std::function<void(const std::string&, const json&)>;

    explicit BenchContext(Subscriber subscriber)
        : subscriber_(std::move(subscriber)), worker_(2), blocking_(2), library_(1), main_([this] { run_main(); }) {}
    ~BenchContext() override {
        post_to_main([this] { stopping_ = true; });
        main_.join();
    }

    void post_to_main(std::function<void()> fn) override {
        bool was_empty;
        {
            std::lock_guard lock(mu_);
            was_empty = queue_.empty();
            queue_.push_back(std::move(fn));
        }
        if (was_empty) cv_.notify_one();  // the loop only sleeps on an empty queue
    }
    void emit_event(const std::string& name, const json& payload) override {
        post_to_main([this, name, payload] { subscriber_(name, payload); });
    }
    marlix::ThreadPool& worker_pool() override { return worker_; }
    marlix::ThreadPool& blocking_pool() override { return blocking_; }
    marlix::ThreadPool& library_lane() override { return library_; }

private:
    void run_main() {
        std::deque<std::function<void()>> batch;
        while (!stopping_) {
            {
                std::unique_lock lock(mu_);
                cv_.wait(lock, [&] { return !queue_.empty(); });
                batch.swap(queue_);
            }
            for (auto& fn : batch) fn();
            batch.clear();
        }
    }

    Subscriber subscriber_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;  // main-loop thread only
    marlix::ThreadPool worker_;
    marlix::ThreadPool blocking_;
    marlix::ThreadPool library_;
    std::thread main_;
};

struct Timing {
    double total_ms = 0;
    double first_ms = 0;
};

struct BareRead {
    Clock::time_point first;
    bool got_first = false;
    std::size_t bytes = 0;
};

size_t bare_write(char*, size_t size, size_t nmemb, void* ud) {
    auto* r = static_cast<BareRead*>(ud);
    if (!r->got_first) {
        r->first = Clock::now();
        r->got_first = true;
    }
    r->bytes += size * nmemb;
    return size * nmemb;
}

Timing bare_run(const std::string& url, const std::string& body, std::size_t expected_bytes) {
    BareRead r;
    const auto start = Clock::now();
    CURL* easy = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    headers = curl_slist_append(headers, "Authorization: Bearer sk-bench");
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, bare_write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &r);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    const CURLcode rc = curl_easy_perform(easy);
    const auto end = Clock::now();
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    if (rc != CURLE_OK || r.bytes != expected_bytes) {
        std::fprintf(stderr, "bare read failed: %s, %zu of %zu bytes\n", curl_easy_strerror(rc), r.bytes,
                     expected_bytes);
        std::exit(1);
    }
    return {ms_between(start, end), ms_between(start, r.first)};
}

// One streamed call through the dispatcher; the subscriber checks the events arrive whole and in order.
Timing relay_run(const json& args, const std::string& expected_text) {
    std::mutex mu;
    std::condition_variable cv;
    bool settled = false, answered_ok = false, done_seen = false;
    int chunks = 0;
    std::string assembled, failure;
    Clock::time_point first, done_at;
    BenchContext app([&](const std::string& name, const json& payload) {
        if (name == "llm-chunk-bench") {
            if (chunks++ == 0) first = Clock::now();
            assembled += payload.get_ref<const std::string&>();
        } else if (name == "llm-done-bench") {
            done_at = Clock::now();
            done_seen = payload["text"] == expected_text;
        } else {
            failure = name + " " + payload.dump();
        }
    });
    const auto start = Clock::now();
    marlix::dispatch_command(app, "llm_stream", args, [&](marlix::Answer a) {
        std::lock_guard lock(mu);
        answered_ok = a.ok;
        if (!a.ok) failure = a.value.dump();
        settled = true;
        cv.notify_all();
    });
    {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return settled; });
    }
    if (!answered_ok || !done_seen || chunks != kEvents || assembled != expected_text) {
        std::fprintf(stderr, "relay failed: %s (%d events)\n", failure.c_str(), chunks);
        std::exit(1);
    }
    return {ms_between(start, done_at), ms_between(start, first)};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--smoke") {
        kEvents = 2000;
        kRuns = 1;
    }
    ::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const Stream stream = make_stream();
    StreamServer server(stream);

    // A configured local endpoint with its key in the credential store.
    if (auto saved = marlix::llm::save_llm_key("bench-local", "sk-bench"); !saved) {
        std::fprintf(stderr, "%s\n", saved.error().display().c_str());
        return 1;
    }
    const json request = {{"providerId", "bench-local"},
                          {"kind", "openai_compatible"},
                          {"baseUrl", server.base_url()},
                          {"model", "local-model"},
                          {"messages", json::array({json{{"role", "system"}, {"content", "Be brief."}},
                                                    json{{"role", "user"}, {"content", "Tell me a long story."}}})},
                          {"callId", "bench"}};
    const json args = {{"request", request}};
    const std::string url = server.base_url() + "/v1/chat/completions";
    const std::string body = json{{"model", "local-model"}, {"messages", request["messages"]}, {"stream", true}}.dump();

    // One of each to warm up (the first call also binds the key to the server's address).
    (void)bare_run(url, body, stream.body_bytes);
    (void)relay_run(args, stream.text);
    // The credential-store reads a call makes before it sends (its key, and the address the key belongs to),
    // timed on their own so their share of the first event is visible.
    marlix::LlmCompleteRequest parsed;
    marlix::JsonReader reader(request);
    marlix::LlmCompleteRequest::read(reader, parsed);
    if (!reader) {
        std::fprintf(stderr, "%s\n", reader.why().c_str());
        return 1;
    }
    std::vector<double> bare_total, bare_first, relay_total, relay_first, key_reads;
    for (int i = 0; i < kRuns; ++i) {
        const Timing b = bare_run(url, body, stream.body_bytes);
        const Timing r = relay_run(args, stream.text);
        const auto t = Clock::now();
        if (!marlix::llm::request_key(parsed)) return 1;
        key_reads.push_back(ms_between(t, Clock::now()));
        bare_total.push_back(b.total_ms);
        bare_first.push_back(b.first_ms);
        relay_total.push_back(r.total_ms);
        relay_first.push_back(r.first_ms);
    }
    (void)marlix::llm::delete_llm_key("bench-local");

    const double bt = median(bare_total), rt = median(relay_total);
    const double bf = median(bare_first), rf = median(relay_first);
    std::printf(
        "stream: %d events, %.2f MB of events, each written on its own by a server on 127.0.0.1; medians of %d runs\n",
        kEvents, double(stream.body_bytes) / 1e6, kRuns);
    std::printf("bare libcurl read:   %7.1f ms whole, %6.2f us per event, first byte after  %5.2f ms\n", bt,
                bt * 1000 / kEvents, bf);
    std::printf("llm_stream relay:    %7.1f ms whole, %6.2f us per event, first event after %5.2f ms\n", rt,
                rt * 1000 / kEvents, rf);
    std::printf("per-event overhead:  %+.2f us\n", (rt - bt) * 1000 / kEvents);
    std::printf(
        "first event:         %.2f ms after the bare first byte; the credential-store "
        "reads before the send take %.2f ms of it\n",
        rf - bf, median(key_reads));
    std::printf("stream.relay: %.2fx (goal <= 1.3x)\n", rt / bt);
    std::printf("stream.first-event: %.2f ms (goal <= 5 ms)\n", rf - bf);
    return 0;
}
