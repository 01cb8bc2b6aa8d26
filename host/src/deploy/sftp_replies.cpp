/*
 * Decodes the bytes of SFTP replies into plain values, with no I/O and no state kept between
 * calls. The 4-byte prefix goes through sftp_packet_length, the bytes it counts through
 * parse_sftp_packet, and the resulting body to the parser for its type. Those parsers read fields
 * in wire order through SftpCursor, whose failure sticks, so one bad() test can cover several
 * reads.
 */
#include "deploy/sftp_replies.hpp"

namespace marlix::deploy {

namespace {

constexpr std::uint32_t kAttrSize = 0x01, kAttrUidGid = 0x02, kAttrPermissions = 0x04;

std::string status_name(std::uint32_t code) {
    switch (code) {
        case 1: return "end of file";
        case 2: return "no such file";
        case 3: return "permission denied";
        case 4: return "failure";
        case 5: return "bad message";
        case 6: return "no connection";
        case 7: return "connection lost";
        case 8: return "operation unsupported";
        default: return "status " + std::to_string(code);
    }
}

}  // namespace

std::uint32_t SftpCursor::u32() {
    // pos_ never passes data_.size(), so the subtraction cannot wrap. With 6 bytes, a second u32
    // finds 2 left, marks the cursor bad and leaves pos_ at 4.
    if (bad_ || data_.size() - pos_ < 4) {
        bad_ = true;
        return 0;
    }
    std::uint32_t v = 0;
    // Big-endian: 00 00 01 02 gives 258. Without the cast, a byte from 0x80 up could sign-extend
    // and overwrite the higher bits.
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(data_[pos_ + std::size_t(i)]);
    pos_ += 4;
    return v;
}

std::uint64_t SftpCursor::u64() {
    // The high half needs its own statement, because C++ does not fix the order in which the
    // operands of | are evaluated.
    const std::uint64_t hi = u32();
    return (hi << 32) | u32();
}

std::string SftpCursor::str() {
    const std::uint32_t n = u32();
    if (bad_ || data_.size() - pos_ < n) {
        bad_ = true;
        return {};
    }
    std::string s(data_.substr(pos_, n));
    pos_ += n;
    return s;
}

std::optional<std::uint32_t> sftp_packet_length(std::string_view head) {
    SftpCursor c(head);
    const std::uint32_t len = c.u32();
    if (c.bad() || len < 1 || len > kSftpMaxReplyBytes) return std::nullopt;
    return len;
}

bool parse_sftp_packet(std::string_view packet, SftpReply& out) {
    if (packet.empty()) return false;
    out.type = static_cast<std::uint8_t>(packet[0]);
    // VERSION carries no request id, so its body starts right after the type byte.
    if (out.type == kSftpVersion) {
        out.id = 0;
        out.body = std::string(packet.substr(1));
        return true;
    }
    if (packet.size() < 5) return false;
    SftpCursor c(packet.substr(1, 4));
    out.id = c.u32();
    out.body = std::string(packet.substr(5));
    return true;
}

std::optional<SftpServerInfo> parse_sftp_version(std::string_view body) {
    SftpCursor c(body);
    SftpServerInfo info;
    info.version = c.u32();
    if (c.bad()) return std::nullopt;
    while (!c.at_end()) {
        std::string name = c.str();
        std::string data = c.str();
        // A failed cursor stops advancing, so at_end() might never turn true; without this break
        // the loop could run forever. Pairs read earlier still count.
        if (c.bad()) break;
        if (name == "posix-rename@openssh.com" && data == "1") info.posix_rename = true;
        if (name == "limits@openssh.com" && data == "1") info.limits = true;
    }
    return info;
}

SftpStatus parse_sftp_status(std::string_view body) {
    SftpStatus status;
    SftpCursor c(body);
    const std::uint32_t code = c.u32();
    if (c.bad()) {
        status.malformed = true;
        return status;
    }
    status.code = code;
    if (code == 0) {
        status.ok = true;
        return status;
    }
    std::string message = c.str();
    // A missing, cut-off or empty message falls back to the code's name: code 3 alone gives
    // "permission denied".
    status.cause = c.bad() || message.empty() ? status_name(code) : std::move(message);
    return status;
}

std::optional<std::uint64_t> parse_sftp_max_write(std::string_view body) {
    SftpCursor c(body);
    c.u64();  // packet length
    c.u64();  // read length
    const std::uint64_t max_write = c.u64();
    if (c.bad() || max_write == 0) return std::nullopt;
    return max_write;
}

std::optional<std::uint32_t> parse_sftp_permissions(std::string_view body) {
    SftpCursor c(body);
    const std::uint32_t flags = c.u32();
    // Optional fields precede the mode and must be consumed to reach it: with flags 0x07 it sits
    // at offset 20 (4 + 8 + 8), with 0x04 at offset 4.
    if (flags & kAttrSize) c.u64();
    if (flags & kAttrUidGid) {
        c.u32();
        c.u32();
    }
    if (!(flags & kAttrPermissions)) return std::nullopt;
    const std::uint32_t mode = c.u32();
    if (c.bad()) return std::nullopt;
    return mode;
}

std::optional<std::string> parse_sftp_handle(std::string_view body) {
    SftpCursor c(body);
    std::string handle = c.str();
    if (c.bad()) return std::nullopt;
    return handle;
}

}  // namespace marlix::deploy
