/*
 * A small scripted HTTP server on the loopback address, which lets provider calls be tested over
 * real sockets, plain or TLS. A script is a list of byte blocks with pauses, and the handler
 * chooses one for each request. One thread accepts connections and starts a worker for each, which
 * reads a request, records it, plays the script and closes. The request list and the handler are
 * shared between threads under mu_. The accept, read and pause loops check stopping_, so the
 * destructor can join the threads.
 */
#include "llm/fake_provider.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace marlix::testing_support {

namespace {

std::string lower(std::string s) {
    // tolower is undefined for negative values, which a plain char above 127 can have, hence the
    // cast.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return s.substr(a, b - a);
}

// Codes outside this list get a filler word, which is enough because clients go by the number.
const char* reason_of(int status) {
    switch (status) {
        case 200: return "OK";
        case 302: return "Found";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

// Chunk sizes are written in hexadecimal without a prefix, so 26 becomes 1a.
std::string hex(std::size_t n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%zx", n);
    return buf;
}

// One connection, plain or TLS.
struct Conn {
    // Conn does not release either handle; serve does that. A null ssl means a plain connection.
    int fd;
    SSL* ssl = nullptr;

    // Reads some bytes, waiting at most `ms`; 0 on close or error, -1 on timeout.
    long read_some(char* buf, std::size_t n, int ms) {
        // OpenSSL may already hold decrypted bytes from an earlier read. The socket can then be
        // silent, and poll would wait for data that has already arrived.
        if (!ssl || SSL_pending(ssl) == 0) {
            pollfd p{fd, POLLIN, 0};
            int r = ::poll(&p, 1, ms);
            if (r == 0) return -1;
            if (r < 0) return 0;
        }
        if (ssl) {
            int r = SSL_read(ssl, buf, int(n));
            if (r <= 0) {
                int e = SSL_get_error(ssl, r);
                // Needing more traffic is not a failure, so it is reported like a timeout and the
                // caller's loop tries again.
                if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return -1;
                return 0;
            }
            return r;
        }
        ssize_t r = ::recv(fd, buf, n, 0);
        return r <= 0 ? 0 : long(r);
    }

    // One call may take fewer bytes than offered, so the loop moves on by the number written. It
    // returns false as soon as a write fails, for example because the client has hung up.
    bool write_all(const std::string& bytes) {
        std::size_t off = 0;
        while (off < bytes.size()) {
            long w;
            if (ssl)
                w = SSL_write(ssl, bytes.data() + off, int(bytes.size() - off));
            else
                w = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (w <= 0) return false;
            off += std::size_t(w);
        }
        return true;
    }
};

}  // namespace

// Header names are compared without regard to case, as HTTP requires. If a name is repeated, the
// first value is returned.
std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    const std::string want = lower(name);
    for (const auto& [k, v] : headers)
        if (lower(k) == want) return v;
    return std::nullopt;
}

Script plain_answer(int status, const std::string& body, const std::string& content_type) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason_of(status) + "\r\n";
    head += "Content-Type: " + content_type + "\r\n";
    head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    return Script{{ScriptStep{head + body, 0}}, false};
}

Script chunked_answer(const std::vector<std::string>& pieces, int gap_ms, int status, const std::string& content_type) {
    Script s;
    s.steps.push_back(ScriptStep{"HTTP/1.1 " + std::to_string(status) + " " + reason_of(status) + "\r\nContent-Type: " +
                                     content_type + "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n",
                                 0});
    for (const auto& piece : pieces) {
        // An empty piece would be written with size 0, which marks the end of a chunked body and
        // would cut the answer short.
        if (piece.empty()) continue;
        s.steps.push_back(ScriptStep{hex(piece.size()) + "\r\n" + piece + "\r\n", gap_ms});
    }
    s.steps.push_back(ScriptStep{"0\r\n\r\n", gap_ms});
    return s;
}

std::vector<std::string> split_at(const std::string& text, const std::vector<std::size_t>& offsets) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t at : offsets) {
        // Offsets count from the start of the text. One that does not move forward or reaches the
        // end is skipped, so abcdef with 2, 2 and 9 gives ab and cdef. An empty text still gives
        // one empty piece.
        if (at <= from || at >= text.size()) continue;
        out.push_back(text.substr(from, at - from));
        from = at;
    }
    out.push_back(text.substr(from));
    return out;
}

std::vector<std::string> split_every(const std::string& text, std::size_t size) {
    std::vector<std::string> out;
    // size must be above 0, or the loop would not advance. The last piece may be shorter: 7 bytes
    // split by 3 give 3, 3 and 1.
    for (std::size_t i = 0; i < text.size(); i += size) out.push_back(text.substr(i, size));
    return out;
}

// Creates a certificate authority and a server certificate signed by it with the openssl program.
// The result is empty if a step fails, so callers have to check it before use.
const std::optional<TlsFiles>& test_tls_files() {
    struct Holder {
        std::optional<TlsFiles> files;
        std::string dir;
        Holder() {
            char tmpl[] = "/tmp/marlix-llm-tls-XXXXXX";
            if (!::mkdtemp(tmpl)) return;
            dir = tmpl;
            // The temporary stream is closed at the end of this statement, so the file is complete
            // before openssl reads it. The listed names are the hosts a client can accept this
            // certificate for.
            std::ofstream(dir + "/server.ext")
                << "subjectAltName=DNS:generativelanguage.googleapis.com,DNS:api.openai.com,DNS:openrouter.ai,"
                   "DNS:api.anthropic.test,DNS:elsewhere.anthropic.test,DNS:compatible.test\n"
                   "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
            const std::string d = dir;
            const std::string cmd =
                "cd '" + d +
                "' && "
                "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem "
                "-days 2 -subj '/CN=Provider test authority' "
                "-addext 'basicConstraints=critical,CA:TRUE' -addext 'keyUsage=critical,keyCertSign,cRLSign' && "
                "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key "
                "-out server.csr -subj '/CN=provider test server' && "
                "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
                "-extfile server.ext";
            // The parentheses make the redirection apply to the whole chain of commands and not
            // only to the last one.
            if (std::system(("(" + cmd + ") >/dev/null 2>&1").c_str()) != 0) return;
            files = TlsFiles{dir + "/ca.pem", dir + "/server.pem", dir + "/server.key"};
        }
        ~Holder() {
            std::error_code ec;
            // The error code form reports a failed removal in ec instead of throwing from a
            // destructor.
            if (!dir.empty()) std::filesystem::remove_all(dir, ec);
        }
    };
    // A local static is set up once, on the first call, even with several threads. The folder with
    // the keys is removed when the program exits.
    static Holder holder;
    return holder.files;
}

// A step that fails returns before the accepting thread is started, so the destructor then has no
// thread to join.
FakeProvider::FakeProvider(Handler handler, std::optional<TlsFiles> tls)
    : handler_(std::move(handler)), tls_(std::move(tls)) {
    ::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the test run
    if (tls_) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, tls_->cert_file.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx, tls_->key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
            if (ctx) SSL_CTX_free(ctx);
            return;
        }
        ssl_ctx_ = ctx;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, and getsockname below reads the chosen number back.
    // Servers in parallel tests therefore do not collide.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return;
    }
    // The descriptor is stored before the thread starts, because accept_loop reads it without a
    // lock.
    listen_fd_ = fd;
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

// The order matters. Once the acceptor has been joined, no worker can be added, and the socket and
// the TLS context are released only after the last worker has ended.
FakeProvider::~FakeProvider() {
    stopping_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mu_);
        // The list is taken out under the lock but joined outside it. A worker needs mu_ to record
        // its request, so joining while holding the lock could block forever.
        workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (ssl_ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(ssl_ctx_));
}

std::vector<RecordedRequest> FakeProvider::requests() {
    std::lock_guard lock(mu_);
    return requests_;
}

// Applies to requests recorded from now on. A worker that has already copied the old handler still
// finishes with it.
void FakeProvider::set_handler(Handler handler) {
    std::lock_guard lock(mu_);
    handler_ = std::move(handler);
}

// Sleeps in slices of at most 10 ms so that a stop is noticed during a long pause, and returns
// false in that case.
bool FakeProvider::pause(int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (stopping_) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 10)));
    }
    return !stopping_;
}

void FakeProvider::accept_loop() {
    while (!stopping_) {
        pollfd p{listen_fd_, POLLIN, 0};
        // The wait is limited to 50 ms so that the loop gets back to stopping_ even when no client
        // connects.
        if (::poll(&p, 1, 50) <= 0) continue;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(mu_);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void FakeProvider::serve(int fd) {
    // TCP_NODELAY keeps the system from holding back small writes to join them with later ones, so
    // the splits and gaps of a script carry over to the connection.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Conn conn{fd};
    if (ssl_ctx_) {
        conn.ssl = SSL_new(static_cast<SSL_CTX*>(ssl_ctx_));
        SSL_set_fd(conn.ssl, fd);
        if (SSL_accept(conn.ssl) != 1) {
            SSL_free(conn.ssl);
            ::close(fd);
            return;
        }
    }
    // A graceful end sends the TLS closing message and then shuts the write side. Otherwise the
    // socket is simply closed, which is how a script imitates a broken connection. From here on
    // the exits go through this function, which releases both handles.
    auto finish = [&](bool graceful) {
        if (conn.ssl) {
            if (graceful) SSL_shutdown(conn.ssl);
            SSL_free(conn.ssl);
        }
        if (graceful) ::shutdown(fd, SHUT_WR);
        ::close(fd);
    };

    // The request head, then a body of Content-Length bytes.
    std::string data;
    char buf[16384];
    std::size_t head_end = std::string::npos;
    // The head may arrive in several reads, so the search is repeated after each one. A timeout
    // gives -1 and only leads to another round.
    while (head_end == std::string::npos) {
        if (stopping_) return finish(false);
        long n = conn.read_some(buf, sizeof buf, 50);
        if (n == 0) return finish(false);
        if (n > 0) data.append(buf, std::size_t(n));
        head_end = data.find("\r\n\r\n");
    }
    RecordedRequest req;
    std::string head = data.substr(0, head_end);
    std::size_t pos = head.find("\r\n");
    std::string request_line = head.substr(0, pos);
    // The target lies between the first and the last space: GET /v1/models HTTP/1.1 gives the
    // method GET and the target /v1/models.
    auto sp1 = request_line.find(' '), sp2 = request_line.rfind(' ');
    req.method = request_line.substr(0, sp1);
    req.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
    // pos stands on the line break before the next header, hence the + 2. With no headers it is
    // npos and the loop is skipped.
    while (pos != std::string::npos && pos < head.size()) {
        std::size_t next = head.find("\r\n", pos + 2);
        std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
        req.raw_header_lines.push_back(line);
        if (auto colon = line.find(':'); colon != std::string::npos)
            req.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
        pos = next;
    }
    std::size_t length = 0;
    if (auto cl = req.header("content-length")) length = std::strtoul(cl->c_str(), nullptr, 10);
    // Reading may have gone past the head, and those bytes already belong to the body. The 4 skips
    // the blank line that ends the head.
    req.body = data.substr(head_end + 4);
    while (req.body.size() < length) {
        if (stopping_) return finish(false);
        long n = conn.read_some(buf, sizeof buf, 50);
        // A client that stops early leaves a short body, which is still recorded and answered.
        if (n == 0) break;
        if (n > 0) req.body.append(buf, std::size_t(n));
    }

    Handler handler;
    {
        std::lock_guard lock(mu_);
        // The request is recorded before the answer is sent, so a test that has the answer also
        // finds the request. The handler is copied here and called without the lock, which allows
        // it to call requests() or take its time.
        requests_.push_back(req);
        handler = handler_;
    }
    Script script = handler(req);
    for (const auto& step : script.steps) {
        if (step.pause_ms > 0 && !pause(step.pause_ms)) return finish(false);
        // repeat sends the same bytes several times, so a very large answer need not be held in
        // memory.
        for (std::size_t i = 0; i < step.repeat; ++i)
            if (!conn.write_all(step.bytes)) return finish(false);
    }
    finish(!script.abort);
}

}  // namespace marlix::testing_support
