// Feeds arbitrary bytes to the parsers of what an SFTP server sends: the packet frame, then the body as every
// reply kind the deploy client reads. Nothing may crash, read past the input or throw; a parsed value is
// copied as the client would use it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "deploy/sftp_replies.hpp"

using namespace marlix::deploy;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // The stream as the client reads it: a length prefix, a packet of that length, and so on.
    std::string_view rest = input;
    while (rest.size() >= 4) {
        const auto len = sftp_packet_length(rest.substr(0, 4));
        if (!len) break;
        if (*len < 1 || *len > kSftpMaxReplyBytes) std::abort();
        rest.remove_prefix(4);
        if (rest.size() < *len) break;
        SftpReply reply;
        if (parse_sftp_packet(rest.substr(0, *len), reply)) {
            if (reply.body.size() >= *len) std::abort();
            const auto status = parse_sftp_status(reply.body);
            if (!status.malformed && !status.ok && status.cause.empty()) std::abort();
            (void)parse_sftp_version(reply.body);
            (void)parse_sftp_max_write(reply.body);
            (void)parse_sftp_permissions(reply.body);
            if (auto handle = parse_sftp_handle(reply.body); handle && handle->size() + 4 > reply.body.size())
                std::abort();
        }
        rest.remove_prefix(*len);
    }

    // Each body parser on the raw input too, so the fuzzer need not find a valid frame first.
    (void)parse_sftp_status(input);
    if (auto info = parse_sftp_version(input); info && input.size() < 4) std::abort();
    (void)parse_sftp_max_write(input);
    (void)parse_sftp_permissions(input);
    (void)parse_sftp_handle(input);
    return 0;
}
