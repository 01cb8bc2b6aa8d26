// A local stand-in for the model providers: an HTTP/1.1 server on 127.0.0.1 (plain or TLS) that records each
// request and answers with a scripted sequence of raw writes, pauses and an optional abrupt close, so tests
// control exactly how an answer's bytes are split and when they stop. Also a throw-away certificate
// authority whose server certificate names the providers' public hosts.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace marlix::testing_support {

struct RecordedRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // names as sent, values without surrounding spaces
    std::vector<std::string> raw_header_lines;
    std::string body;

    // The first header of that name (any case), or null.
    [[nodiscard]] std::optional<std::string> header(const std::string& name) const;
};

struct ScriptStep {
    std::string bytes;       // written as one piece (a TLS record or one socket write)
    int pause_ms = 0;        // waited before the bytes
    std::size_t repeat = 1;  // the bytes written this many times (a large body without holding it whole)
};

struct Script {
    std::vector<ScriptStep> steps;
    bool abort = false;  // close without finishing (a body that breaks off)
};

using Handler = std::function<Script(const RecordedRequest&)>;

// Script builders.
Script plain_answer(int status, const std::string& body, const std::string& content_type = "application/json");
// A chunked event stream; each piece is one chunk written after `gap_ms`.
Script chunked_answer(const std::vector<std::string>& pieces, int gap_ms = 5, int status = 200,
                      const std::string& content_type = "text/event-stream");
// Splits text into pieces at the given byte offsets.
std::vector<std::string> split_at(const std::string& text, const std::vector<std::size_t>& offsets);
// Splits text into pieces of `size` bytes.
std::vector<std::string> split_every(const std::string& text, std::size_t size);

struct TlsFiles {
    std::string ca_file;
    std::string cert_file;
    std::string key_file;
};

// A certificate authority and a server certificate for the providers' hosts, made with the openssl tool in a
// temporary folder once per test run; null when the tool failed.
const std::optional<TlsFiles>& test_tls_files();

class FakeProvider {
public:
    explicit FakeProvider(Handler handler, std::optional<TlsFiles> tls = std::nullopt);
    ~FakeProvider();
    FakeProvider(const FakeProvider&) = delete;
    FakeProvider& operator=(const FakeProvider&) = delete;

    [[nodiscard]] int port() const { return port_; }
    [[nodiscard]] bool started() const { return listen_fd_ >= 0; }
    [[nodiscard]] std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    [[nodiscard]] std::vector<RecordedRequest> requests();
    void set_handler(Handler handler);

private:
    void accept_loop();
    void serve(int fd);
    bool pause(int ms);

    Handler handler_;
    std::optional<TlsFiles> tls_;
    void* ssl_ctx_ = nullptr;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mu_;
    std::vector<RecordedRequest> requests_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace marlix::testing_support
