/*
 * Speaks the client side of SFTP version 3 over an SSH channel it is given, packing each request
 * by hand and matching replies by request id. Requests leave through send and send_raw; replies
 * come in through read_exact and read_reply, then await, except that write_all matches its own.
 * init comes first, since it settles the write size and the kind of rename used later. A server's
 * refusal leaves the session usable, while an error made by fail sets broken_, after which
 * send_raw turns every request down.
 */
#include "deploy/sftp_client.hpp"

#include <algorithm>
#include <deque>

#include "deploy/sftp_replies.hpp"
#include "deploy/transport.hpp"

namespace marlix::deploy {

namespace {

constexpr std::uint32_t kOpenWrite = 0x02, kOpenCreate = 0x08, kOpenTruncate = 0x10, kOpenExclusive = 0x20;
constexpr std::uint32_t kAttrPermissions = 0x04;

// Writes in flight at once: enough to keep a link busy, few enough to bound what a failure leaves open.
constexpr std::size_t kWritesInFlight = 8;
// The largest write this client sends even when a server allows more.
constexpr std::size_t kMaxWriteChunk = 255 * 1024;

// SFTP numbers travel with the highest byte first, whatever the machine's own order: 258 goes out
// as 00 00 01 02.
void put_u32(std::string& out, std::uint32_t v) {
    out += char((v >> 24) & 0xFF);
    out += char((v >> 16) & 0xFF);
    out += char((v >> 8) & 0xFF);
    out += char(v & 0xFF);
}

void put_u64(std::string& out, std::uint64_t v) {
    put_u32(out, std::uint32_t(v >> 32));
    put_u32(out, std::uint32_t(v & 0xFFFFFFFFu));
}

// The length goes in front and no terminator follows, so file contents with zero bytes pass
// through unchanged.
void put_string(std::string& out, std::string_view s) {
    put_u32(out, std::uint32_t(s.size()));
    out.append(s);
}

// Falls back to a fixed sentence when there is no session or its error text is empty, so the cause
// is not blank.
std::string ssh_cause(ssh_channel channel) {
    ssh_session session = ssh_channel_get_session(channel);
    const char* text = session ? ssh_get_error(session) : nullptr;
    return text && *text ? std::string(text) : std::string("the SSH connection failed");
}

}  // namespace

SftpClient::SftpClient(ssh_channel channel, std::chrono::milliseconds reply_timeout)
    : channel_(channel), reply_timeout_(reply_timeout) {}

// For failures after which the position in the packet stream or the server's state is unknown.
// Plain refusals must not go through here, or one refused file would end the session for the rest.
AppError SftpClient::fail(std::string cause) {
    broken_ = true;
    return invalid_error(std::move(cause));
}

Result<void> SftpClient::send_raw(const std::string& bytes) {
    if (broken_) return invalid_error("the SFTP session ended after an earlier failure");
    std::size_t sent = 0;
    // The channel may take fewer bytes than offered, so the loop goes on from what was taken. A
    // result of zero ends the session, as repeating it could loop for ever.
    while (sent < bytes.size()) {
        const auto chunk = std::uint32_t(std::min<std::size_t>(bytes.size() - sent, 1u << 20));
        const int n = ssh_channel_write(channel_, bytes.data() + sent, chunk);
        if (n == SSH_ERROR) return fail(ssh_cause(channel_));
        if (n <= 0) return fail("the server stopped taking data");
        sent += std::size_t(n);
    }
    return {};
}

Result<void> SftpClient::send(std::uint8_t type, std::uint32_t id, const std::string& payload) {
    std::string packet;
    packet.reserve(payload.size() + 9);
    const bool has_id = type != kSftpInit;
    // The length counts the type, the id and the payload but not itself: a 20-byte payload gives
    // 25 in a packet of 29 bytes. INIT carries no id, so its 4-byte payload gives 5.
    put_u32(packet, std::uint32_t(1 + (has_id ? 4 : 0) + payload.size()));
    packet += char(type);
    if (has_id) put_u32(packet, id);
    packet += payload;
    return send_raw(packet);
}

// Tells the two limits apart: past give_up the whole wait is used up and overran_ is set;
// otherwise a single read had run into the reply timeout.
AppError SftpClient::timed_out(Clock::time_point give_up) {
    if (Clock::now() >= give_up) {
        overran_ = true;
        return fail("the server sent no reply to this request within " + describe_duration(whole_wait_) +
                    ", only replies to requests it was never sent");
    }
    return fail("the server did not reply within " + describe_duration(reply_timeout_));
}

// Fills exactly n bytes or ends the session. The reply timeout starts anew with each call, so a
// packet's length and its body each get one, while give_up caps them together.
Result<void> SftpClient::read_exact(char* out, std::size_t n, Clock::time_point give_up) {
    const auto deadline = std::min(Clock::now() + reply_timeout_, give_up);
    std::size_t got = 0;
    while (got < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return timed_out(give_up);
        const auto want = std::uint32_t(std::min<std::size_t>(n - got, 1u << 20));
        const int r = ssh_channel_read_timeout(channel_, out + got, want, 0, int(std::max<long long>(1, left.count())));
        if (r == SSH_ERROR) return fail(ssh_cause(channel_));
        // Zero can mean a timeout or a closed channel; without this test a closed channel would be
        // polled until the deadline and reported as a slow server.
        if (r == 0) {
            if (ssh_channel_is_eof(channel_) || ssh_channel_is_closed(channel_))
                return fail("the server closed the SFTP channel");
            continue;  // a timeout slice; the deadline decides
        }
        got += std::size_t(r);
    }
    return {};
}

Result<SftpClient::Reply> SftpClient::read_reply(Clock::time_point give_up) {
    char head[4];
    MARLIX_TRY(read_exact(head, 4, give_up));
    // The length comes from the server, so it is checked before a buffer of that size is made.
    const auto len = sftp_packet_length(std::string_view(head, 4));
    if (!len) return fail("the server sent a malformed SFTP packet");
    std::string packet(*len, '\0');
    MARLIX_TRY(read_exact(packet.data(), *len, give_up));
    Reply reply;
    if (!parse_sftp_packet(packet, reply)) return fail("the server sent a malformed SFTP packet");
    return reply;
}

// Drops replies with other ids. With several requests open whose results all matter, it could
// throw away one that arrives early, which is why write_all reads replies itself.
Result<SftpClient::Reply> SftpClient::await(std::uint32_t id) {
    // Each stray reply arrives within the reply timeout; without a bound on the whole, a server that keeps
    // sending them would hold the deploy for ever.
    const auto give_up = Clock::now() + whole_wait_;
    for (;;) {
        MARLIX_TRY_SET(Reply reply, read_reply(give_up));
        if (reply.id == id) return reply;
        // A reply to a request nobody waits for any more (never sent by this client): skip it.
    }
}

// Turns a status reply into success or an error. A reply of the wrong type or form breaks the
// session; a well-formed refusal only records its code in refused_status_, and the next request
// can go out.
Result<void> SftpClient::status_cause(const Reply& reply) {
    if (reply.type != kSftpStatus) return fail("the server sent an unexpected SFTP reply");
    SftpStatus status = parse_sftp_status(reply.body);
    if (status.malformed) return fail("the server sent a malformed SFTP status");
    if (status.ok) return {};
    refused_status_ = status.code;
    return invalid_error(std::move(status.cause));
}

Result<void> SftpClient::expect_status_ok(std::uint32_t id) {
    MARLIX_TRY_SET(const Reply reply, await(id));
    return status_cause(reply);
}

Result<void> SftpClient::init() {
    std::string payload;
    put_u32(payload, 3);
    MARLIX_TRY(send(kSftpInit, 0, payload));
    // The version reply carries no request id, so it is read directly instead of through await.
    MARLIX_TRY_SET(const Reply reply, read_reply());
    if (reply.type != kSftpVersion) return fail("the server did not answer the SFTP version request");
    const auto info = parse_sftp_version(reply.body);
    if (!info) return fail("the server sent a malformed SFTP version");
    if (info->version < 3) return fail("the server speaks SFTP version " + std::to_string(info->version) + ", not 3");
    posix_rename_ = info->posix_rename;
    limits_ = info->limits;
    // Asked only when the server announced the extension. A broken session still fails init; a
    // refusal does not.
    if (limits_) {
        const std::uint32_t id = next_id();
        std::string req;
        put_string(req, "limits@openssh.com");
        MARLIX_TRY(send(kSftpExtended, id, req));
        MARLIX_TRY_SET(const Reply r, await(id));
        if (r.type == kSftpExtendedReply) {
            // An allowed write of 1,048,576 bytes is cut to 261,120, while 32,768 is taken as it
            // is.
            if (const auto max_write = parse_sftp_max_write(r.body))
                write_chunk_ = std::size_t(std::min<std::uint64_t>(*max_write, kMaxWriteChunk));
        }
        // A refused limits request keeps the default chunk.
    }
    return {};
}

Result<void> SftpClient::mkdir(const std::string& path) {
    const std::uint32_t id = next_id();
    std::string payload;
    put_string(payload, path);
    put_u32(payload, 0);  // no attributes
    MARLIX_TRY(send(kSftpMkdir, id, payload));
    return expect_status_ok(id);
}

// Sends all requests before reading a reply, so three folders cost one wait instead of four. MKDIR
// refusals, such as for a folder that already exists, are passed over; the STAT of last decides.
// Parents must come before their children in paths, as MKDIR makes one level.
Result<void> SftpClient::mkdirs_then_stat(const std::vector<std::string>& paths, const std::string& last) {
    for (const auto& path : paths) {
        std::string payload;
        put_string(payload, path);
        put_u32(payload, 0);  // no attributes
        MARLIX_TRY(send(kSftpMkdir, next_id(), payload));
    }
    const std::uint32_t id = next_id();
    std::string payload;
    put_string(payload, last);
    MARLIX_TRY(send(kSftpStat, id, payload));
    MARLIX_TRY_SET(const Reply reply, await(id));  // skips the MKDIR answers before it
    if (reply.type == kSftpAttrs) return {};
    MARLIX_TRY(status_cause(reply));
    // Reached when the server answers STAT with an OK status, which carries no attributes and so
    // proves nothing about the path.
    return fail("the server sent an unexpected SFTP reply");
}

// A refusal, such as for a missing path, is an error; an empty optional inside a success means
// that no permissions were read from the attributes.
Result<std::optional<std::uint32_t>> SftpClient::stat(const std::string& path) {
    const std::uint32_t id = next_id();
    std::string payload;
    put_string(payload, path);
    MARLIX_TRY(send(kSftpStat, id, payload));
    MARLIX_TRY_SET(const Reply reply, await(id));
    if (reply.type != kSftpAttrs) {
        MARLIX_TRY(status_cause(reply));
        return fail("the server sent an unexpected SFTP reply");
    }
    return parse_sftp_permissions(reply.body);
}

Result<void> SftpClient::remove(const std::string& path) {
    const std::uint32_t id = next_id();
    std::string payload;
    put_string(payload, path);
    MARLIX_TRY(send(kSftpRemove, id, payload));
    return expect_status_ok(id);
}

Result<std::string> SftpClient::open_new(const std::string& path, std::optional<std::uint32_t> permissions) {
    const std::uint32_t id = next_id();
    std::string payload;
    put_string(payload, path);
    // Exclusive together with create makes the server refuse a path that already exists, so this
    // call does not overwrite a file.
    put_u32(payload, kOpenWrite | kOpenCreate | kOpenTruncate | kOpenExclusive);
    if (permissions) {
        put_u32(payload, kAttrPermissions);
        // Keeps the permission bits and drops the file type that a STAT result may carry: 0100644
        // becomes 0644.
        put_u32(payload, *permissions & 07777);
    } else {
        put_u32(payload, 0);
    }
    MARLIX_TRY(send(kSftpOpen, id, payload));
    MARLIX_TRY_SET(const Reply reply, await(id));
    if (reply.type == kSftpHandle) {
        auto handle = parse_sftp_handle(reply.body);
        if (!handle) return fail("the server sent a malformed SFTP handle");
        return std::move(*handle);
    }
    MARLIX_TRY(status_cause(reply));
    return fail("the server sent an unexpected SFTP reply");
}

// Sends the bytes in pieces with several writes open at once, each with its own offset, so replies
// may come in any order. Of 1,048,576 bytes in chunks of 261,120, four full pieces and one of
// 4,096 go out before the first reply is read. Empty input sends nothing and succeeds.
Result<void> SftpClient::write_all(const std::string& handle, std::string_view bytes) {
    std::deque<std::uint32_t> in_flight;
    std::size_t offset = 0;
    std::optional<AppError> first_refusal;
    // Renewed by every reply to a write: stray replies alone do not keep the wait going.
    auto give_up = Clock::now() + whole_wait_;
    // Sends while there is room, then collects one reply; every request's status is read, so a refusal
    // of any piece is seen even when later pieces were already on their way.
    while (offset < bytes.size() || !in_flight.empty()) {
        if (offset < bytes.size() && in_flight.size() < kWritesInFlight && !first_refusal) {
            const std::size_t n = std::min(write_chunk_, bytes.size() - offset);
            const std::uint32_t id = next_id();
            std::string payload;
            // The 16 bytes are the two length fields of 4 and the offset of 8.
            payload.reserve(handle.size() + n + 16);
            put_string(payload, handle);
            put_u64(payload, offset);
            put_string(payload, bytes.substr(offset, n));
            MARLIX_TRY(send(kSftpWrite, id, payload));
            in_flight.push_back(id);
            offset += n;
            continue;
        }
        // Reached after a refusal with bytes still unsent; the loop condition alone would keep
        // going for ever.
        if (in_flight.empty()) break;  // refused: nothing more goes out
        MARLIX_TRY_SET(const Reply reply, read_reply(give_up));
        auto it = std::find(in_flight.begin(), in_flight.end(), reply.id);
        if (it == in_flight.end()) continue;
        in_flight.erase(it);
        give_up = Clock::now() + whole_wait_;
        // The first refusal is the one returned. Replies to the other open writes are still
        // collected, so they do not linger in the channel.
        if (auto status = status_cause(reply); !status && !first_refusal) first_refusal = status.error();
        // No more replies can be trusted to line up, so the open writes are given up;
        // first_refusal already holds a cause.
        if (broken_) break;
    }
    if (first_refusal) return std::move(*first_refusal);
    return {};
}

Result<void> SftpClient::close_handle(const std::string& handle) {
    const std::uint32_t id = next_id();
    std::string payload;
    put_string(payload, handle);
    MARLIX_TRY(send(kSftpClose, id, payload));
    return expect_status_ok(id);
}

// Puts from in the place of to. The OpenSSH extension replaces an existing target in one step;
// without it, a refused rename is followed by a removal and a second rename.
Result<void> SftpClient::replace(const std::string& from, const std::string& to) {
    const std::uint32_t id = next_id();
    std::string payload;
    if (posix_rename_) {
        put_string(payload, "posix-rename@openssh.com");
        put_string(payload, from);
        put_string(payload, to);
        MARLIX_TRY(send(kSftpExtended, id, payload));
        return expect_status_ok(id);
    }
    // Plain SFTP renames refuse an existing target: rename, and only when that fails remove the old file
    // first. The new bytes are complete on the server before the old file goes.
    put_string(payload, from);
    put_string(payload, to);
    MARLIX_TRY(send(kSftpRename, id, payload));
    auto first = expect_status_ok(id);
    // Success ends here, and so does a broken session, where a removal could not be sent anyway.
    if (first || broken_) return first;
    // A refused removal is not final, since the target may not exist at all; the second rename
    // gives the result.
    if (auto removed = remove(to); !removed && broken_) return removed;
    // The payload is reused, but the request needs a fresh id so its reply is not mixed up with
    // the first.
    const std::uint32_t again = next_id();
    MARLIX_TRY(send(kSftpRename, again, payload));
    return expect_status_ok(again);
}

}  // namespace marlix::deploy
