#include "deploy/sftp_transport.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libssh/libssh.h>

#include "deploy/net.hpp"
#include "deploy/sftp_client.hpp"
#include "deploy/failure_advice.hpp"
#include "deploy/text.hpp"
#include "http/body_reader.hpp"

namespace marlix {

namespace {

using Clock = std::chrono::steady_clock;

AppError deadline_failure(std::chrono::milliseconds timeout) {
    return invalid_error(
        deploy::with_advice("the server did not answer within " + describe_duration(timeout), deploy::kCheckAddress));
}

std::string session_error(ssh_session session) {
    const char* text = ssh_get_error(session);
    return utf8_lossy(text && *text ? text : "the SSH connection failed");
}

// The blocking calls of the SSH library wait at most this long.
void set_session_timeout(ssh_session session, std::chrono::milliseconds ms) {
    if (ms.count() < 1) ms = std::chrono::milliseconds(1);
    long seconds = long(ms.count() / 1000);
    long usec = long((ms.count() % 1000) * 1000);
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &seconds);
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT_USEC, &usec);
}

std::optional<std::string> server_key_fingerprint(ssh_session session) {
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(session, &key) != SSH_OK || !key) return std::nullopt;
    unsigned char* digest = nullptr;
    size_t length = 0;
    // The SHA-256 digest of the key blob in its SSH wire encoding.
    const int rc = ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &digest, &length);
    ssh_key_free(key);
    if (rc != 0 || !digest) return std::nullopt;
    std::string fp = host_key_fingerprint_from_digest(std::string_view(reinterpret_cast<const char*>(digest), length));
    ssh_clean_pubkey_hash(&digest);
    return fp;
}

std::atomic<unsigned long long> g_upload_counter{0};

}  // namespace

std::string host_key_fingerprint_from_digest(std::string_view digest) {
    return "SHA256:" + deploy::base64_encode_unpadded(digest);
}

std::string changed_host_key_refusal(const std::string& pin, const std::string& presented) {
    return "The server's host key has changed since the last connection. Stored key: " + pin +
           ". Presented key: " + presented +
           ". This can mean a man-in-the-middle, or that your hosting provider genuinely changed its key. If you "
           "can confirm the change with your provider, update the key from the deploy panel; if you cannot, stop "
           "and check your network.";
}

Result<void> verify_host_key(const HostKeyCheck& check, const std::string& fingerprint) {
    std::string refusal;
    if (check.pin) {
        if (*check.pin == fingerprint) return {};
        refusal = changed_host_key_refusal(*check.pin, fingerprint);
        auto recorded = check.changed ? check.changed(fingerprint) : Result<void>(invalid_error("no recorder"));
        if (!recorded)
            refusal += " The changed key could not be recorded for the confirmation flow (" +
                       failure_text(recorded.error()) +
                       "), so the deploy panel will refuse its update until this project folder is writable again.";
    } else {
        auto pinned = check.first_seen ? check.first_seen(fingerprint) : Result<void>(invalid_error("no keychain"));
        if (pinned) return {};
        refusal = "The server's host key was seen for the first time but could not be pinned (" +
                  failure_text(pinned.error()) +
                  "), so the connection was refused rather than trusted without a record. Fix the keychain and "
                  "connect again.";
    }
    return invalid_error(std::move(refusal));
}

// ------------------------------------------------------------------------------------------ connection

struct SftpTransport::Connection {
    ssh_session session = nullptr;
    ssh_channel channel = nullptr;
    std::unique_ptr<deploy::SftpClient> sftp;
    std::string accepted_key;

    ~Connection() {
        sftp.reset();
        if (channel) {
            ssh_channel_free(channel);
            channel = nullptr;
        }
        if (session) {
            ssh_free(session);  // closes the socket
            session = nullptr;
        }
    }
};

SftpTransport::SftpTransport(std::string host, std::uint16_t port, std::string username, std::string password,
                             HostKeyPolicy policy, TransportTimings timings)
    : host_(std::move(host)),
      port_(port),
      username_(std::move(username)),
      password_(std::move(password)),
      timings_(timings),
      pin_(std::move(policy.pin)),
      pin_first_seen_key_(std::move(policy.pin_first_seen_key)),
      record_changed_key_(std::move(policy.record_changed_key)) {}

SftpTransport::~SftpTransport() { close(); }

Result<void> SftpTransport::connect() {
    HostKeyCheck check;
    {
        std::lock_guard lock(pin_mu_);
        check.pin = pin_;
    }
    check.first_seen = [this](const std::string& fp) -> Result<void> {
        auto pinned = pin_first_seen_key_ ? pin_first_seen_key_(fp) : Result<void>(invalid_error("no keychain"));
        if (pinned) {
            std::lock_guard lock(pin_mu_);
            pin_ = fp;
        }
        return pinned;
    };
    check.changed = [this](const std::string& fp) -> Result<void> {
        return record_changed_key_ ? record_changed_key_(fp) : Result<void>(invalid_error("no recorder"));
    };

    const auto deadline = Clock::now() + timings_.connect;
    auto left = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()); };
    // The SSH library waits a little past the deadline, so a wait it gives up is always judged by the
    // deadline's own sentence.
    auto library_wait = [&] { return left() + std::chrono::milliseconds(100); };
    auto past = [&] { return Clock::now() >= deadline; };
    // A failed step past the deadline is said as the deadline.
    auto failed = [&](std::string clause, std::string_view advice) -> AppError {
        if (past()) return deadline_failure(timings_.connect);
        return invalid_error(deploy::with_advice(std::move(clause), advice));
    };

    auto tcp = deploy::tcp_connect_any(host_, port_, deadline);
    if (!tcp) return failed("the server did not answer (" + failure_text(tcp.error()) + ")", deploy::kCheckAddress);
    int fd = *tcp;

    auto conn = std::make_unique<Connection>();
    conn->session = ssh_new();
    if (!conn->session) {
        ::close(fd);
        return invalid_error(deploy::with_advice(
            "the server did not answer (the SSH client could not allocate a session)", deploy::kRetryOrAsk));
    }
    ssh_session s = conn->session;
    ssh_options_set(s, SSH_OPTIONS_FD, &fd);
    bool no = false;
    // The user's own SSH configuration (proxy commands, aliases) must not steer a deploy.
    ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no);
    ssh_options_set(s, SSH_OPTIONS_HOST, host_.c_str());
    unsigned int port = port_;
    ssh_options_set(s, SSH_OPTIONS_PORT, &port);
    ssh_options_set(s, SSH_OPTIONS_USER, username_.c_str());
    int verbosity = SSH_LOG_NOLOG;
    ssh_options_set(s, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
    set_session_timeout(s, library_wait());

    // The TCP connection stands, so a failure here is a server that does not speak SSH as expected.
    if (ssh_connect(s) != SSH_OK)
        return failed("the server did not answer (" + session_error(s) + ")", deploy::kNotAnSshServer);

    // The key exchange is done: check the key before anything, the password above all, is sent.
    auto fingerprint = server_key_fingerprint(s);
    if (!fingerprint)
        return failed("the server did not answer (its host key could not be read)", deploy::kNotAnSshServer);
    if (auto verified = verify_host_key(check, *fingerprint); !verified) {
        ssh_disconnect(s);
        if (past()) return deadline_failure(timings_.connect);
        return verified.error();
    }
    conn->accepted_key = *fingerprint;

    set_session_timeout(s, library_wait());
    if (!ssh_is_connected(s)) return failed("the SSH handshake failed: " + session_error(s), deploy::kRetryOrAsk);
    // One attempt per connect: a refused password is told, never tried again in this run.
    const int auth = ssh_userauth_password(s, nullptr, password_.c_str());
    // A refusal, or a connection that ended before its answer; a deadline that passed is said as such.
    if (auth != SSH_AUTH_SUCCESS)
        return failed("the server refused the password for " + username_, deploy::kCheckLogin);

    set_session_timeout(s, library_wait());
    conn->channel = ssh_channel_new(s);
    // A session that ends here accepted the login and then closed: the account has no SFTP.
    auto after_login = [&] { return ssh_is_connected(s) ? deploy::kNoSftp : deploy::kClosedAfterLogin; };
    if (!conn->channel || ssh_channel_open_session(conn->channel) != SSH_OK)
        return failed("the SFTP channel could not be opened: " + session_error(s), after_login());
    if (ssh_channel_request_subsystem(conn->channel, "sftp") != SSH_OK)
        return failed("the SFTP subsystem could not start: " + session_error(s), after_login());
    const auto remaining = left();
    if (remaining.count() <= 0) return deadline_failure(timings_.connect);
    conn->sftp = std::make_unique<deploy::SftpClient>(conn->channel, remaining);
    conn->sftp->set_whole_wait(remaining);
    if (auto e = conn->sftp->init(); !e)
        return failed("the SFTP subsystem could not start: " + utf8_lossy(failure_text(e.error())), after_login());
    if (past()) return deadline_failure(timings_.connect);

    // From here each request has its own deadline.
    conn->sftp->set_reply_timeout(timings_.io);
    conn->sftp->set_whole_wait(timings_.whole_wait);
    set_session_timeout(s, timings_.io);
    connection_ = std::move(conn);  // an earlier connection is dropped without the steps of close
    return {};
}

Result<void> SftpTransport::recheck_host_key() {
    auto now_key = server_key_fingerprint(connection_->session);
    if (now_key && *now_key == connection_->accepted_key) return {};
    std::string refusal = changed_host_key_refusal(connection_->accepted_key, now_key.value_or("(unreadable)"));
    if (now_key && record_changed_key_) {
        if (auto recorded = record_changed_key_(*now_key); !recorded)
            refusal += " The changed key could not be recorded for the confirmation flow (" +
                       failure_text(recorded.error()) +
                       "), so the deploy panel will refuse its update until this project folder is writable again.";
    }
    connection_.reset();
    return invalid_error(std::move(refusal));
}

Result<void> SftpTransport::upload(const std::string& remote_path, std::string_view bytes) {
    if (!connection_) return invalid_error(deploy::with_advice("not connected", deploy::kConnectionLostEarlier));
    MARLIX_TRY(recheck_host_key());
    auto& sftp = *connection_->sftp;

    // The bytes go to a hidden sibling first and replace the live file only once the server confirmed
    // every write and the close: a failed or stalled upload leaves the old file as it was.
    const auto slash = remote_path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : remote_path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? remote_path : remote_path.substr(slash + 1);
    const std::string temp =
        folder + "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(++g_upload_counter) + ".upload";

    // Keep the permissions of a file being replaced (a private configuration file stays private).
    auto advice = [&] {
        if (sftp.overran()) return deploy::kServerTooSlow;
        return sftp.broken() ? deploy::kConnectionBroke : deploy::sftp_write_advice(sftp.refused_status());
    };
    auto refused = [&](const AppError& cause) {
        return invalid_error(deploy::with_advice(
            "the server refused " + remote_path + ": " + utf8_lossy(failure_text(cause)), advice()));
    };
    std::optional<std::uint32_t> permissions;
    if (auto found = sftp.stat(remote_path))
        permissions = *found;
    else if (sftp.broken())
        return refused(found.error());

    sftp.clear_refusal();  // a file that is not there yet is no refusal
    auto opened = sftp.open_new(temp, permissions);
    if (!opened) return refused(opened.error());
    const std::string& handle = *opened;

    auto abandon = [&](const std::string& cause, bool handle_open) {
        const auto what_to_do = advice();  // the failed request's, before the clean-up asks anything more
        if (!sftp.broken()) {
            if (handle_open) (void)sftp.close_handle(handle);
            (void)sftp.remove(temp);
        }
        return invalid_error(
            deploy::with_advice("the upload of " + remote_path + " was interrupted: " + utf8_lossy(cause), what_to_do));
    };
    if (auto e = sftp.write_all(handle, bytes); !e) return abandon(failure_text(e.error()), true);
    if (auto e = sftp.close_handle(handle); !e) return abandon(failure_text(e.error()), false);
    if (auto e = sftp.replace(temp, remote_path); !e)
        return abandon("the finished file could not take the place of the old one (" + failure_text(e.error()) + ")",
                       false);
    return {};
}

Result<void> SftpTransport::ensure_dirs(const std::string& remote_path) {
    if (!connection_) return invalid_error(deploy::with_advice("not connected", deploy::kConnectionLostEarlier));
    MARLIX_TRY(recheck_host_key());
    auto& sftp = *connection_->sftp;
    const auto prefixes = remote_dir_prefixes(remote_path);
    // Every request goes out at once: a round trip per folder level, for every file of a deploy, costs more
    // than the uploads of small files. Existing folders refuse their MKDIR; only the closing STAT counts.
    auto made = sftp.mkdirs_then_stat(prefixes, remote_path);
    if (!made && !sftp.broken()) {
        // A server may answer requests out of order, so a folder may have been asked for before its parent
        // existed: once more, one level after the other.
        for (const auto& prefix : prefixes) (void)sftp.mkdir(prefix);
        auto found = sftp.stat(remote_path);
        made = found ? Result<void>() : Result<void>(found.error());
    }
    if (!made)
        return invalid_error(
            deploy::with_advice("the remote directory " + remote_path +
                                    " is not usable after creation: " + utf8_lossy(failure_text(made.error())),
                                sftp.overran()  ? deploy::kServerTooSlow
                                : sftp.broken() ? deploy::kConnectionBroke
                                                : deploy::kRemotePathUnusable));
    return {};
}

bool SftpTransport::connected() const { return connection_ && connection_->sftp && !connection_->sftp->broken(); }

void SftpTransport::close() {
    auto conn = std::move(connection_);
    if (!conn) return;
    conn->sftp.reset();
    if (conn->channel) {
        if (ssh_channel_is_open(conn->channel)) {
            ssh_channel_send_eof(conn->channel);
            ssh_channel_close(conn->channel);
        }
        ssh_channel_free(conn->channel);
        conn->channel = nullptr;
    }
    ssh_disconnect(conn->session);  // disconnect by application; a failure to send it is ignored
}

}  // namespace marlix
