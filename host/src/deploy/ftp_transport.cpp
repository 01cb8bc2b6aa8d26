#include "deploy/ftp_transport.hpp"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>
#include <climits>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "deploy/failure_advice.hpp"
#include "deploy/text.hpp"
#include "http/body_reader.hpp"

namespace marlix {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kCopyBuffer = 8192;
constexpr std::size_t kMaxReplyBytes = 64 * 1024;

std::string io_failure(int err) {
    if (err == EAGAIN || err == EWOULDBLOCK) return "the server did not respond in time";
    return deploy::errno_text(err);
}

bool is_code(const std::string& line) {
    return line[0] >= '1' && line[0] <= '5' && line[1] >= '0' && line[1] <= '9' && line[2] >= '0' && line[2] <= '9' &&
           (line.size() == 3 || line[3] == ' ' || line[3] == '-');
}

std::string shown_reply(const std::string& text) {
    std::string s = utf8_lossy(text);
    for (auto& c : s)
        if (c == '\n') c = ' ';
    // Shown inside the caller's parenthesis, so its own final period goes.
    while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
    return s;
}

// A fault of the server, its connection or a request: the clause the caller sets in its sentence.
AppError reply_fault(std::string cause) { return AppError::invalid(std::move(cause)); }

// One line off the front of the buffer, without its "\r\n".
Result<std::string> read_line(std::string& buffer, const FtpMoreBytes& more) {
    for (;;) {
        const auto nl = buffer.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer.substr(0, nl);
            buffer.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        if (buffer.size() > kMaxReplyBytes) return reply_fault("the server's reply is too long");
        MARLIX_TRY(more(buffer));
    }
}

}  // namespace

Result<FtpReply> read_ftp_reply(std::string& buffer, const FtpMoreBytes& more) {
    MARLIX_TRY_SET(const std::string first, read_line(buffer, more));
    if (first.size() < 3 || !is_code(first))
        return reply_fault("the server sent a reply without a code: " + shown_reply(first));
    FtpReply out;
    out.code = (first[0] - '0') * 100 + (first[1] - '0') * 10 + (first[2] - '0');
    out.text = first;
    if (first.size() > 3 && first[3] == '-') {
        const std::string end = first.substr(0, 3) + " ";
        for (;;) {
            MARLIX_TRY_SET(const std::string line, read_line(buffer, more));
            out.text += "\n" + line;
            if (out.text.size() > kMaxReplyBytes) return reply_fault("the server's reply is too long");
            if (line.rfind(end, 0) == 0 || line == end.substr(0, 3)) break;
        }
    }
    return out;
}

std::optional<std::uint16_t> parse_pasv_port(const std::string& text) {
    // The six numbers follow the code, usually in parentheses; take the last six of the reply.
    std::vector<long> numbers;
    std::size_t i = 3;  // past the code
    while (i < text.size()) {
        if (text[i] >= '0' && text[i] <= '9') {
            long v = 0;
            std::size_t digits = 0;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
                if (++digits > 3) return std::nullopt;
                v = v * 10 + (text[i] - '0');
                ++i;
            }
            numbers.push_back(v);
        } else {
            ++i;
        }
    }
    if (numbers.size() < 6) return std::nullopt;
    const long p1 = numbers[numbers.size() - 2], p2 = numbers[numbers.size() - 1];
    for (std::size_t k = numbers.size() - 6; k < numbers.size(); ++k)
        if (numbers[k] > 255) return std::nullopt;
    const long port = p1 * 256 + p2;
    if (port < 1 || port > 65535) return std::nullopt;
    return std::uint16_t(port);
}

// ------------------------------------------------------------------------------------------- whole waits

// A wait that a server could stretch without end by sending a little within every read timeout: it ends at
// `until`, with `past` as the cause.
struct FtpTransport::WholeWait {
    Clock::time_point until;
    std::string past;
    bool passed = false;  // set once the wait ended for that reason
};

namespace {

// Returns once `fd` has bytes: fails with the read timeout's cause when none came within `io`, or with the whole
// wait's once it ends first.
template <typename Whole>
Result<void> await_bytes(int fd, std::chrono::milliseconds io, Whole& whole) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(whole.until - Clock::now());
        if (left.count() <= 0) {
            whole.passed = true;
            return reply_fault(whole.past);
        }
        const auto slice = std::min(left, io);
        pollfd p{fd, POLLIN, 0};
        const int rc = ::poll(&p, 1, int(std::clamp<long long>(slice.count(), 1, INT_MAX)));
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) return reply_fault(io_failure(errno));
        if (rc > 0) return {};
        if (slice < left) return reply_fault(io_failure(EAGAIN));
    }
}

}  // namespace

// --------------------------------------------------------------------------------------------- control

class FtpTransport::Control {
public:
    Control(int fd, std::chrono::milliseconds io) : fd_(fd), io_(io) {}
    ~Control() {
        if (fd_ >= 0) ::close(fd_);
    }
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    [[nodiscard]] int fd() const { return fd_; }
    [[nodiscard]] bool broken() const { return broken_; }

    // Sends "VERB argument"; a line break inside would start a second command, so it is refused.
    Result<void> command(const std::string& verb, const std::string& argument = {}, bool secret = false) {
        if (argument.find_first_of("\r\n") != std::string::npos) {
            refused_ = deploy::kUnsendableText;
            if (secret) return reply_fault("the password holds a line break, which FTP cannot carry");
            return reply_fault("the text " + deploy::quoted(argument) + " holds a line break, which FTP cannot carry");
        }
        if (broken_) return reply_fault("the control connection broke after an earlier failure");
        std::string line = argument.empty() ? verb : verb + " " + argument;
        line += "\r\n";
        auto sent = send_all(fd_, line);
        if (!sent) broken_ = true;
        return sent;
    }

    // One whole reply (multi-line replies included), within `whole` when given.
    Result<Reply> reply(WholeWait* whole = nullptr) {
        if (broken_) return reply_fault("the control connection broke after an earlier failure");
        // A reply that was not read whole leaves the connection out of step: a late reply would be taken
        // for the answer to the next command. Nothing more is asked on it.
        auto read = read_ftp_reply(buffer_, [this, whole](std::string& buffer) -> Result<void> {
            if (whole) MARLIX_TRY(await_bytes(fd_, io_, *whole));
            char chunk[1024];
            for (;;) {
                const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return reply_fault(io_failure(errno));
                if (n == 0) return reply_fault("the server closed the connection");
                buffer.append(chunk, std::size_t(n));
                return {};
            }
        });
        if (!read) broken_ = true;
        return read;
    }

    // A command and its reply, which must carry one of the codes.
    Result<Reply> exchange(const std::string& verb, const std::string& argument, std::initializer_list<int> codes,
                           bool secret = false, WholeWait* whole = nullptr) {
        MARLIX_TRY(command(verb, argument, secret));
        MARLIX_TRY_SET(Reply r, reply(whole));
        MARLIX_TRY(expect(r, codes));
        return r;
    }

    // A reply with another code is a refusal; its code is kept for the advice.
    Result<void> expect(const Reply& r, std::initializer_list<int> codes) {
        for (int c : codes)
            if (r.code == c) return {};
        refused_ = r.code;
        return reply_fault("its reply: " + shown(r.text));
    }

    // The code of the last reply that refused a request since clear_refusal; 0 when the failure was no reply.
    [[nodiscard]] int refused() const { return refused_; }
    void clear_refusal() { refused_ = 0; }
    // A reply left unread (its wait was given up) puts the connection out of step: nothing more is asked on it.
    void abandon() { broken_ = true; }

    static Result<void> send_all(int fd, std::string_view bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return reply_fault(io_failure(errno));
            sent += std::size_t(n);
        }
        return {};
    }

    static std::string shown(const std::string& text) { return shown_reply(text); }

private:
    int fd_;
    std::chrono::milliseconds io_;
    std::string buffer_;
    bool broken_ = false;
    int refused_ = 0;
};

// ---------------------------------------------------------------------------------------------- transport

FtpTransport::FtpTransport(std::string host, std::uint16_t port, std::string username, std::string password,
                           TransportTimings timings)
    : host_(std::move(host)),
      port_(port),
      username_(std::move(username)),
      password_(std::move(password)),
      timings_(timings) {}

FtpTransport::~FtpTransport() { close(); }

Result<void> FtpTransport::connect() {
    auto resolved = deploy::resolve_host(host_, port_);
    if (!resolved)
        return reply_fault(
            deploy::with_advice("the server address could not be resolved (" + failure_text(resolved.error()) + ")",
                                deploy::kCheckHostName));
    if (resolved->empty())
        return reply_fault(
            deploy::with_advice("the server address " + host_ + ":" + std::to_string(port_) + " resolved to no address",
                                deploy::kCheckHostName));

    // Only the first address is tried.
    auto tcp = deploy::tcp_connect(resolved->front(), Clock::now() + timings_.connect);
    if (!tcp)
        return reply_fault(deploy::with_advice("the server did not answer (" + failure_text(tcp.error()) + ")",
                                               deploy::kCheckAddress));
    deploy::set_io_timeouts(*tcp, timings_.io);
    auto control = std::make_unique<Control>(*tcp, timings_.io);

    auto unanswered = [](const AppError& cause) {
        return reply_fault(
            deploy::with_advice("the server did not answer (" + failure_text(cause) + ")", deploy::kCheckAddress));
    };
    auto greeting = control->reply();
    if (!greeting) return unanswered(greeting.error());
    if (auto e = control->expect(*greeting, {220}); !e) return unanswered(e.error());

    // A refused login is said once, with what to check: the run logs in once and never tries again.
    auto login_refused = [&](const AppError& cause) {
        const int code = control->refused();
        if (code == 0)
            return reply_fault(deploy::with_advice(
                "the server closed the connection during the login for " + username_ + " (" + failure_text(cause) + ")",
                deploy::kLoginTurnedAway));
        return reply_fault(
            deploy::with_advice("the server refused the login for " + username_ + " (" + failure_text(cause) + ")",
                                code == 421 ? deploy::kLoginTurnedAway : deploy::kCheckLogin));
    };
    auto user = control->exchange("USER", username_, {230, 331});
    if (!user) return login_refused(user.error());
    if (user->code == 331) {
        if (auto pass = control->exchange("PASS", password_, {230}, /*secret=*/true); !pass)
            return login_refused(pass.error());
    }
    if (auto type = control->exchange("TYPE", "I", {200}); !type) {
        if (control->refused() == 0)
            return reply_fault(deploy::with_advice("the server closed the connection right after the login for " +
                                                       username_ + " (" + failure_text(type.error()) + ")",
                                                   deploy::kClosedAfterLogin));
        return reply_fault(deploy::with_advice(
            "the server refused binary transfers (" + failure_text(type.error()) + ")", deploy::kNoBinary));
    }

    control_ = std::move(control);  // an earlier connection is dropped without QUIT
    return {};
}

Result<int> FtpTransport::open_data(WholeWait* whole) {
    MARLIX_TRY_SET(const Reply r, control_->exchange("PASV", "", {227}, false, whole));
    auto port = parse_pasv_port(r.text);
    if (!port) return reply_fault("the server's passive reply names no port: " + Control::shown(r.text));
    // The reply's address is ignored: a server (or anyone on the path) must not be able to send the
    // data connection to another machine. The data goes where the control connection already goes.
    auto peer = deploy::peer_address(control_->fd());
    if (!peer) return reply_fault("the control connection's peer address could not be read");
    auto tcp = deploy::tcp_connect(deploy::with_port(*peer, *port), Clock::now() + timings_.io);
    if (!tcp) return reply_fault("the data connection could not be opened (" + failure_text(tcp.error()) + ")");
    deploy::set_io_timeouts(*tcp, timings_.io);
    return *tcp;
}

Result<void> FtpTransport::upload(const std::string& remote_path, std::string_view bytes) {
    if (!control_) return reply_fault(deploy::with_advice("not connected", deploy::kConnectionLostEarlier));
    control_->clear_refusal();
    auto failed = [&](const AppError& cause) {
        return reply_fault(deploy::with_advice("the transfer failed (" + failure_text(cause) + ")",
                                               deploy::ftp_transfer_advice(control_->refused())));
    };

    auto data = open_data();
    if (!data) return failed(data.error());
    if (auto stor = control_->exchange("STOR", remote_path, {125, 150}); !stor) {
        ::close(*data);
        return failed(stor.error());
    }
    std::size_t sent = 0;
    std::optional<AppError> copy_failure;
    while (sent < bytes.size()) {
        const std::size_t n = std::min(kCopyBuffer, bytes.size() - sent);
        if (auto e = Control::send_all(*data, bytes.substr(sent, n)); !e) {
            copy_failure = e.error();
            break;
        }
        sent += n;
    }
    ::close(*data);  // the end of the data is the end of the file
    // The closing reply is read also after a broken copy, so the control connection stays in step.
    const auto closing = control_->reply();
    if (copy_failure) return failed(*copy_failure);
    if (!closing) return failed(closing.error());
    if (auto e = control_->expect(*closing, {226, 250}); !e) return failed(e.error());
    if (sent != bytes.size())
        return reply_fault(deploy::with_advice("the transfer stopped short: " + std::to_string(sent) + " of " +
                                                   std::to_string(bytes.size()) + " bytes sent",
                                               deploy::kConnectionBroke));
    return {};
}

Result<void> FtpTransport::ensure_dirs(const std::string& remote_path) {
    if (!control_) return reply_fault(deploy::with_advice("not connected", deploy::kConnectionLostEarlier));
    for (const auto& prefix : remote_dir_prefixes(remote_path))
        (void)control_->exchange("MKD", prefix, {257});  // an existing folder answers 550: fine
    control_->clear_refusal();
    // Every read of the listing and its replies has its own timeout, yet a server sending a byte now and then
    // would keep the listing, and the deploy, going for ever: the whole of it has a bound too.
    WholeWait whole{Clock::now() + timings_.whole_wait,
                    "the server's listing did not end within " + describe_duration(timings_.whole_wait)};
    auto unusable = [&](const AppError& cause) {
        return reply_fault(deploy::with_advice(
            "the remote directory " + remote_path + " is not usable after creation (" + failure_text(cause) + ")",
            whole.passed               ? deploy::kServerTooSlow
            : control_->refused() == 0 ? deploy::kConnectionBroke
                                       : deploy::kRemotePathUnusable));
    };
    auto data = open_data(&whole);
    if (!data) return unusable(data.error());
    if (auto list = control_->exchange("LIST", remote_path, {125, 150}, false, &whole); !list) {
        ::close(*data);
        return unusable(list.error());
    }
    // The listing itself is read to its end and not examined.
    std::optional<AppError> read_failure;
    char chunk[kCopyBuffer];
    for (;;) {
        if (auto ready = await_bytes(*data, timings_.io, whole); !ready) {
            read_failure = ready.error();
            break;
        }
        const ssize_t n = ::recv(*data, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            read_failure = reply_fault(io_failure(errno));
            break;
        }
        if (n == 0) break;
    }
    ::close(*data);
    if (whole.passed) {
        // Its closing reply could come as slowly, so it is not awaited.
        control_->abandon();
        return unusable(*read_failure);
    }
    const auto closing = control_->reply(&whole);
    if (read_failure) return unusable(*read_failure);
    if (!closing) return unusable(closing.error());
    if (auto e = control_->expect(*closing, {226, 250}); !e) return unusable(e.error());
    return {};
}

bool FtpTransport::connected() const { return control_ && !control_->broken(); }

void FtpTransport::close() {
    auto control = std::move(control_);
    if (!control) return;
    if (control->command("QUIT")) (void)control->reply();  // expected 221; nothing is reported
}

}  // namespace marlix
