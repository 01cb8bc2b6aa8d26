/*
 * Turns a saved target into a transport object, and supplies helpers that word durations and split
 * remote folder paths. open_transport checks the port, then picks the FTP or SFTP class by
 * protocol and hands it the host, credentials and timings. Connecting is a separate step on the
 * returned object, so an error from here concerns the settings or the SSH library's start.
 */
#include "deploy/transport.hpp"

#include <libssh/libssh.h>

#include "deploy/ftp_transport.hpp"
#include "deploy/sftp_transport.hpp"

namespace marlix {

std::string describe_duration(std::chrono::milliseconds d) {
    const auto ms = d.count();
    // Whole seconds alone are worded as seconds: 1500 stays "1500 milliseconds", while 1000 gives
    // "1 second".
    if (ms % 1000 != 0) return std::to_string(ms) + " milliseconds";
    return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
}

std::vector<std::string> remote_dir_prefixes(std::string_view path) {
    std::vector<std::string> out;
    std::string prefix;
    std::size_t i = 0;
    // i may equal the size, after a trailing slash or on an empty path; find then answers npos and
    // the loop ends with nothing added.
    while (i <= path.size()) {
        const std::size_t slash = path.find('/', i);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > i) {
            // prefix grows from round to round, so a parent is listed before its children.
            if (!prefix.empty()) prefix += '/';
            prefix.append(path.substr(i, end - i));
            out.push_back(prefix);
        }
        if (slash == std::string_view::npos) break;
        i = slash + 1;
    }
    return out;
}

Result<std::unique_ptr<DeployTransport>> open_transport(const DeployTargetConfig& target, const std::string& password,
                                                        HostKeyPolicy policy, TransportTimings timings) {
    if (target.port < 1 || target.port > 65535)
        return invalid_error("the port for " + target.name + " must be between 1 and 65535");
    // Narrowed after the range test, since 65536 would wrap to 0.
    const auto port = std::uint16_t(target.port);
    if (target.protocol == DeployProtocol::Ftp) {
        // FTP has no host key to check: the policy is released unused.
        return std::unique_ptr<DeployTransport>(
            std::make_unique<FtpTransport>(target.host, port, target.username, password, timings));
    }
    // The SSH library's one-time start; it is safe to repeat.
    if (ssh_init() != SSH_OK)
        return invalid_error(
            "The SFTP client could not start: the async runtime could not start (the SSH "
            "library's cryptography could not be initialised).");
    return std::unique_ptr<DeployTransport>(
        std::make_unique<SftpTransport>(target.host, port, target.username, password, std::move(policy), timings));
}

}  // namespace marlix
