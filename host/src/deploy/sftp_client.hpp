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

#include "deploy/sftp_replies.hpp"

namespace marlix::deploy {

class SftpClient {
public:
    // `channel` is an open session channel on which the "sftp" subsystem was started. The client does not
    // own the channel.
    SftpClient(ssh_channel channel, std::chrono::milliseconds reply_timeout);

    // Version negotiation; adopts the server's limits when it offers them. Answers a cause on failure.
    [[nodiscard]] std::optional<std::string> init();

    // Each answers nullopt or the cause of the failure.
    [[nodiscard]] std::optional<std::string> mkdir(const std::string& path);
    // A MKDIR for every path, then a STAT of `last`, all sent before any answer is awaited. The MKDIR
    // answers are ignored (an existing folder refuses); answers the STAT's outcome.
    [[nodiscard]] std::optional<std::string> mkdirs_then_stat(const std::vector<std::string>& paths,
                                                              const std::string& last);
    [[nodiscard]] std::optional<std::string> stat(const std::string& path,
                                                  std::optional<std::uint32_t>* permissions = nullptr);
    [[nodiscard]] std::optional<std::string> remove(const std::string& path);
    // Opens a new file for writing, refusing an existing one; `permissions` when given.
    [[nodiscard]] std::optional<std::string> open_new(const std::string& path, std::optional<std::uint32_t> permissions,
                                                      std::string& handle);
    // Writes all bytes from offset 0, several requests in flight, each one's status awaited.
    [[nodiscard]] std::optional<std::string> write_all(const std::string& handle, std::string_view bytes);
    [[nodiscard]] std::optional<std::string> close_handle(const std::string& handle);
    // Replaces `to` with `from` in one step where the server can; otherwise removes `to` and renames.
    [[nodiscard]] std::optional<std::string> replace(const std::string& from, const std::string& to);

    void set_reply_timeout(std::chrono::milliseconds timeout) { reply_timeout_ = timeout; }

    // Whether the channel broke (a timeout, a lost connection or a protocol fault): no further request.
    [[nodiscard]] bool broken() const { return broken_; }
    [[nodiscard]] std::size_t write_chunk() const { return write_chunk_; }

private:
    using Reply = SftpReply;

    std::optional<std::string> send(std::uint8_t type, std::uint32_t id, const std::string& payload);
    std::optional<std::string> send_raw(const std::string& bytes);
    std::optional<std::string> read_exact(char* out, std::size_t n);
    std::optional<std::string> read_reply(Reply& reply);
    std::optional<std::string> await(std::uint32_t id, Reply& reply);
    std::optional<std::string> expect_status_ok(std::uint32_t id);
    std::optional<std::string> status_cause(const Reply& reply);
    std::optional<std::string> fail(std::string cause);
    std::uint32_t next_id() { return ++last_id_; }

    ssh_channel channel_;
    std::chrono::milliseconds reply_timeout_;
    std::uint32_t last_id_ = 0;
    bool broken_ = false;
    bool posix_rename_ = false;
    bool limits_ = false;
    std::size_t write_chunk_ = 32768;
};

}  // namespace marlix::deploy
