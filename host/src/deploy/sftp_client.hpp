// A small SFTP (version 3) client over an SSH session channel, for the deploy transport.
//
// It exists because the uploads need what the library's own client does not give: every write and the
// close confirmed by the server, writes cut to the server's advertised limits, an atomic replace
// (posix-rename@openssh.com) and a deadline on every reply. Blocking; one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <libssh/libssh.h>

#include "base/error.hpp"
#include "deploy/sftp_replies.hpp"

namespace marlix::deploy {

class SftpClient {
public:
    // `channel` is an open session channel on which the "sftp" subsystem was started. The client does not
    // own the channel.
    SftpClient(ssh_channel channel, std::chrono::milliseconds reply_timeout);

    // Every request answers success or an error whose failure_text is the cause of the failure.

    // Version negotiation; adopts the server's limits when it offers them.
    [[nodiscard]] Result<void> init();

    [[nodiscard]] Result<void> mkdir(const std::string& path);
    // A MKDIR for every path, then a STAT of `last`, all sent before any answer is awaited. The MKDIR
    // answers are ignored (an existing folder refuses); answers the STAT's outcome.
    [[nodiscard]] Result<void> mkdirs_then_stat(const std::vector<std::string>& paths, const std::string& last);
    // The permission bits of the path, when its attributes carry them readably.
    [[nodiscard]] Result<std::optional<std::uint32_t>> stat(const std::string& path);
    [[nodiscard]] Result<void> remove(const std::string& path);
    // Opens a new file for writing, refusing an existing one; `permissions` when given. Answers the handle.
    [[nodiscard]] Result<std::string> open_new(const std::string& path, std::optional<std::uint32_t> permissions);
    // Writes all bytes from offset 0, several requests in flight, each one's status awaited.
    [[nodiscard]] Result<void> write_all(const std::string& handle, std::string_view bytes);
    [[nodiscard]] Result<void> close_handle(const std::string& handle);
    // Replaces `to` with `from` in one step where the server can; otherwise removes `to` and renames.
    [[nodiscard]] Result<void> replace(const std::string& from, const std::string& to);

    void set_reply_timeout(std::chrono::milliseconds timeout) { reply_timeout_ = timeout; }
    // The longest a request waits for its reply while the server sends replies to requests nobody waits for,
    // each within the reply timeout.
    void set_whole_wait(std::chrono::milliseconds whole) { whole_wait_ = whole; }

    // Whether the channel broke (a timeout, a lost connection or a protocol fault): no further request.
    [[nodiscard]] bool broken() const { return broken_; }
    // Whether it broke because a whole wait ran out (the server kept it going without the awaited reply).
    [[nodiscard]] bool overran() const { return overran_; }
    [[nodiscard]] std::size_t write_chunk() const { return write_chunk_; }
    // The status code of the last request the server refused (0 when none since clear_refusal), for advice.
    [[nodiscard]] std::uint32_t refused_status() const { return refused_status_; }
    void clear_refusal() { refused_status_ = 0; }

private:
    using Reply = SftpReply;

    Result<void> send(std::uint8_t type, std::uint32_t id, const std::string& payload);
    Result<void> send_raw(const std::string& bytes);
    using Clock = std::chrono::steady_clock;
    // Both read within the reply timeout and before `give_up`, the end of the whole wait they are part of.
    Result<void> read_exact(char* out, std::size_t n, Clock::time_point give_up);
    Result<Reply> read_reply(Clock::time_point give_up = Clock::time_point::max());
    // The reply timeout's failure, or the whole wait's once `give_up` has passed.
    AppError timed_out(Clock::time_point give_up);
    Result<Reply> await(std::uint32_t id);
    Result<void> expect_status_ok(std::uint32_t id);
    // Success for an OK status; the server's refusal, or a broken channel for anything else.
    Result<void> status_cause(const Reply& reply);
    // Marks the channel broken and answers the cause.
    AppError fail(std::string cause);
    std::uint32_t next_id() { return ++last_id_; }

    ssh_channel channel_;
    std::chrono::milliseconds reply_timeout_;
    std::chrono::milliseconds whole_wait_ = std::chrono::minutes(10);
    std::uint32_t last_id_ = 0;
    bool broken_ = false;
    bool overran_ = false;
    bool posix_rename_ = false;
    bool limits_ = false;
    std::size_t write_chunk_ = 32768;
    std::uint32_t refused_status_ = 0;
};

}  // namespace marlix::deploy
