// The SFTP replies the deploy client reads, parsed from their bytes alone (no channel), so every parser of
// what a server sends can be tested and fuzzed apart from a session. Each reads through a bounds-checked
// cursor whose failure is sticky, so no parser reads past what the server sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marlix::deploy {

enum : std::uint8_t {
    kSftpInit = 1,
    kSftpVersion = 2,
    kSftpOpen = 3,
    kSftpClose = 4,
    kSftpWrite = 6,
    kSftpRemove = 13,
    kSftpMkdir = 14,
    kSftpStat = 17,
    kSftpRename = 18,
    kSftpStatus = 101,
    kSftpHandle = 102,
    kSftpAttrs = 105,
    kSftpExtended = 200,
    kSftpExtendedReply = 201,
};

// Far above any reply this client asks for; a larger length means the stream is out of step.
inline constexpr std::uint32_t kSftpMaxReplyBytes = 1u << 20;

// Reads fields of a reply body in order; any overrun marks it bad, and a bad cursor answers zeros and empties.
class SftpCursor {
public:
    explicit SftpCursor(std::string_view data) : data_(data) {}
    std::uint32_t u32();
    std::uint64_t u64();
    std::string str();
    [[nodiscard]] bool bad() const { return bad_; }
    [[nodiscard]] bool at_end() const { return pos_ >= data_.size(); }

private:
    std::string_view data_;
    std::size_t pos_ = 0;
    bool bad_ = false;
};

struct SftpReply {
    std::uint8_t type = 0;
    std::uint32_t id = 0;  // none (0) for VERSION
    std::string body;      // after the id
};

// The length a packet's 4-byte prefix announces, or nullopt when it is 0 or past kSftpMaxReplyBytes.
[[nodiscard]] std::optional<std::uint32_t> sftp_packet_length(std::string_view head);

// A packet's body (what the length prefix counts): false when it is too short for its type and id.
[[nodiscard]] bool parse_sftp_packet(std::string_view packet, SftpReply& out);

struct SftpServerInfo {
    std::uint32_t version = 0;
    bool posix_rename = false;  // posix-rename@openssh.com "1"
    bool limits = false;        // limits@openssh.com "1"
};

// A VERSION body: the version, then extension pairs; a broken pair ends the list. Nullopt without a version.
[[nodiscard]] std::optional<SftpServerInfo> parse_sftp_version(std::string_view body);

struct SftpStatus {
    bool malformed = false;  // no status code could be read
    bool ok = false;
    std::uint32_t code = 0;  // the status code, 0 for OK
    std::string cause;       // the server's message, or the status's name when it sent none
};

[[nodiscard]] SftpStatus parse_sftp_status(std::string_view body);

// The largest write a limits@openssh.com reply allows; nullopt when malformed or zero.
[[nodiscard]] std::optional<std::uint64_t> parse_sftp_max_write(std::string_view body);

// The permission bits an ATTRS body carries, when it carries them readably.
[[nodiscard]] std::optional<std::uint32_t> parse_sftp_permissions(std::string_view body);

// A HANDLE body's handle; nullopt when malformed.
[[nodiscard]] std::optional<std::string> parse_sftp_handle(std::string_view body);

}  // namespace marlix::deploy
