// The transports' neutral parts without a server: the FTP reply reader over bytes that arrive in pieces, and
// the host-key decision with recorders that succeed or fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deploy/ftp_transport.hpp"
#include "deploy/sftp_transport.hpp"

namespace marlix {
namespace {

// What the reader makes of `stream` sent in pieces of `piece` bytes: each reply as "code|text", then the
// cause that ended the reading.
std::vector<std::string> replies_of(std::string_view stream, std::size_t piece) {
    // Each call moves at most `piece` bytes from the local view into the buffer, so the caller's
    // string stays intact and can be replayed at another size. The error on an empty stream is
    // what finally stops the endless loop below.
    FtpMoreBytes more = [&](std::string& buffer) -> Result<void> {
        if (stream.empty()) return invalid_error("the server closed the connection");
        const std::size_t n = std::min(piece, stream.size());
        buffer.append(stream.substr(0, n));
        stream.remove_prefix(n);
        return {};
    };
    std::vector<std::string> out;
    // Lives outside the loop because one piece can carry more than one reply: at 4096 bytes, "220
    // ready" and "331 password" arrive together, and the second must still be there for the next
    // read.
    std::string buffer;
    for (;;) {
        auto reply = read_ftp_reply(buffer, more);
        if (!reply) {
            // The "! " prefix keeps a failure distinct from a reply, which starts with its code.
            // The first failure ends the reading, so a malformed row lists nothing after it.
            out.push_back("! " + failure_text(reply.error()));
            return out;
        }
        out.push_back(std::to_string(reply->code) + "|" + reply->text);
    }
}

TEST(DeployTransportRules, FtpRepliesAreReadWholeWhateverPiecesTheyArriveIn) {
    // 71,686 bytes in a single line, which takes 18 calls even in pieces of 4096. The line does
    // end properly, so only its length can cause the refusal.
    const std::string too_long = "220-" + std::string(70 * 1024, 'x') + "\r\n";
    struct Row {
        const char* what;
        std::string stream;
        std::vector<std::string> replies;
    };
    // Rows whose replies all parse still end with the closed connection, since the reader is asked
    // once more after the last one. An unfinished "150" without a line end counts as cut off,
    // whereas "226" with one is a whole reply.
    const Row rows[] = {
        {"two one-line replies",
         "220 ready\r\n331 password\r\n",
         {"220|220 ready", "331|331 password", "! the server closed the connection"}},
        {"a bare line end and a code alone",
         "200 ok\n226\r\n",
         {"200|200 ok", "226|226", "! the server closed the connection"}},
        {"a multi-line reply ends at its code and a space",
         "211-Features:\r\n 211-not the end\r\n211 End\r\n200 next\r\n",
         {"211|211-Features:\n 211-not the end\n211 End", "200|200 next", "! the server closed the connection"}},
        {"a line without a code", "hello\r\n", {"! the server sent a reply without a code: hello"}},
        {"a code out of range", "620 odd\r\n", {"! the server sent a reply without a code: 620 odd"}},
        {"the connection ends inside a reply", "150-opening\r\n150", {"! the server closed the connection"}},
        {"a line past the bound", too_long, {"! the server's reply is too long"}},
    };
    for (const auto& row : rows) {
        // One byte splits every code and every CR LF pair, five puts the breaks at odd places
        // within lines, and 4096 delivers every row but the overlong one in a single call.
        for (std::size_t piece : {std::size_t(1), std::size_t(5), std::size_t(4096)}) {
            EXPECT_EQ(replies_of(row.stream, piece), row.replies) << row.what << ", pieces of " << piece;
        }
    }
}

TEST(DeployTransportRules, AHostKeyIsAcceptedOnlyWhenItMatchesOrIsPinnedFirst) {
    const std::string pin = "SHA256:pinned";
    const std::string other = "SHA256:other";
    auto ok = [](const std::string&) -> Result<void> { return {}; };
    auto refuse = [](const std::string&) -> Result<void> { return invalid_error("the disk is full"); };
    // Built by the production function, so the rows below check when this refusal is given and
    // what is added to it, not its wording.
    const std::string changed = changed_host_key_refusal(pin, other);
    struct Row {
        const char* what;
        std::optional<std::string> pin;
        // `std::function` rather than a plain lambda type, so that a row can pass `nullptr` for a
        // missing recorder.
        std::function<Result<void>(const std::string&)> first_seen, changed;
        bool accepted;
        std::string refusal;
    };
    // The recorder a row should not need is given the outcome that would expose its use: the
    // pinned key must pass although both recorders fail, and a first key that cannot be pinned
    // stays refused although `changed` would succeed.
    const Row rows[] = {
        {"the pinned key", pin, refuse, refuse, true, ""},
        {"a first key that is pinned", std::nullopt, ok, refuse, true, ""},
        {"a first key that cannot be pinned", std::nullopt, refuse, ok, false,
         "The server's host key was seen for the first time but could not be pinned (the disk is full), so the "
         "connection was refused rather than trusted without a record. Fix the keychain and connect again."},
        {"a first key with no keychain", std::nullopt, nullptr, ok, false,
         "The server's host key was seen for the first time but could not be pinned (no keychain), so the "
         "connection was refused rather than trusted without a record. Fix the keychain and connect again."},
        {"a changed key, recorded", pin, ok, ok, false, changed},
        {"a changed key that cannot be recorded", pin, ok, refuse, false,
         changed + " The changed key could not be recorded for the confirmation flow (the disk is full), so the "
                   "deploy panel will refuse its update until this project folder is writable again."},
    };
    for (const auto& row : rows) {
        HostKeyCheck check;
        check.pin = row.pin;
        check.first_seen = row.first_seen;
        check.changed = row.changed;
        const std::string presented = row.pin ? other : pin;
        // True for the first row alone, which presents the pinned key itself. The rows with a pin
        // that expect refusal present `other`, and those without a pin present the `pin` string as
        // a key never seen before.
        const bool matches = row.accepted && row.pin;
        auto verified = verify_host_key(check, matches ? pin : presented);
        EXPECT_EQ(verified.ok(), row.accepted) << row.what;
        // An accepted key compares as the empty string, so the error is read only when there is
        // one.
        EXPECT_EQ(verified ? "" : failure_text(verified.error()), row.refusal) << row.what;
    }
}

}  // namespace
}  // namespace marlix
