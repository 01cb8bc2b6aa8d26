// Feeds arbitrary bytes to the FTP control connection's reply reader, arriving in pieces whose sizes the
// input chooses, and to the passive-mode port parser. Nothing may crash or throw; a reply read whole has a
// code from 100 to 599 and never outgrows the reader's bound.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "deploy/ftp_transport.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte sets the size of each piece the "server" sends; the rest is what it sends.
    const std::size_t piece = std::size_t(data[0] % 64) + 1;
    std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
    marlix::FtpMoreBytes more = [&](std::string& buffer) -> marlix::Result<void> {
        if (stream.empty()) return marlix::invalid_error("the server closed the connection");
        const std::size_t n = std::min(piece, stream.size());
        buffer.append(stream.substr(0, n));
        stream.remove_prefix(n);
        return {};
    };

    std::string buffer;
    for (int replies = 0; replies < 1000; ++replies) {
        auto reply = marlix::read_ftp_reply(buffer, more);
        if (!reply) {
            if (marlix::failure_text(reply.error()).empty()) std::abort();
            break;
        }
        if (reply->code < 100 || reply->code > 599) std::abort();
        if (reply->text.size() > 2 * 64 * 1024) std::abort();
        if (auto port = marlix::parse_pasv_port(reply->text); port && *port == 0) std::abort();
    }
    (void)marlix::parse_pasv_port(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
