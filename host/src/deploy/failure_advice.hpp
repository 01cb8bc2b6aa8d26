// What a user can do about a failed transport step. A transport's failure text is the clause naming what failed,
// then one of these sentences; the deploy run and the connection test set the whole text in their own sentence,
// and the panel and the history show it unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace marlix::deploy {

// "clause. Advice."
std::string with_advice(std::string clause, std::string_view advice);

inline constexpr std::string_view kCheckAddress =
    "Check the host and port saved for this target and that the server is running, then try again.";
inline constexpr std::string_view kCheckHostName =
    "Check the host saved for this target for typing errors, and that this computer is online.";
inline constexpr std::string_view kNotAnSshServer =
    "The port may not be an SSH server's: check the port saved for this target (SFTP usually uses 22), then try "
    "again.";
inline constexpr std::string_view kCheckLogin =
    "Check the username and the password saved for this target: edit the target, type the password again and "
    "save it, then try again.";
inline constexpr std::string_view kLoginTurnedAway =
    "The server may allow only a few connections at a time, or may have blocked this address for a while after "
    "failed logins: wait a few minutes, then try again.";
inline constexpr std::string_view kClosedAfterLogin =
    "The server accepted the login and then ended the session, so the account may not be allowed this kind of "
    "access: ask your hosting provider, then try again.";
inline constexpr std::string_view kNoSftp =
    "The server accepted the login but gave this account no SFTP: ask your hosting provider to enable SFTP for it, "
    "or use FTP if the host offers only that.";
inline constexpr std::string_view kNoBinary =
    "Ask your hosting provider whether this account may upload files over FTP.";
inline constexpr std::string_view kRetryOrAsk =
    "Try again; if it keeps failing, ask your hosting provider what the server's answer means.";
inline constexpr std::string_view kConnectionBroke =
    "The connection to the server broke: check the network connection, then deploy again.";
inline constexpr std::string_view kConnectionLostEarlier =
    "The connection was lost earlier in this deploy, so nothing more could be sent: deploy again.";
inline constexpr std::string_view kNoSpace =
    "The server could not store the file, which usually means its disk or this account's quota is full: free some "
    "space on the host, then deploy again.";
inline constexpr std::string_view kNoRights =
    "The server does not let this account write there: check the remote path saved for this target and the "
    "account's rights on the host.";
inline constexpr std::string_view kFolderGone =
    "A folder of this path is missing on the server; it may have been renamed or removed during the deploy: deploy "
    "again to create it anew.";
inline constexpr std::string_view kRemotePathUnusable =
    "Check that the remote path saved for this target names a folder this account may create and write to.";
inline constexpr std::string_view kDataConnection =
    "The data connection failed: check that no firewall blocks passive FTP to the server, then deploy again.";
inline constexpr std::string_view kServerTooSlow =
    "The server kept its answer going a little at a time without finishing it, so the deploy stopped waiting: try "
    "again later, and if it keeps happening, ask your hosting provider to check the server.";
inline constexpr std::string_view kSessionEnded = "The server ended the session: wait a moment, then deploy again.";

inline constexpr std::string_view kUnsendableName =
    "The file's name holds a line break, which the protocol cannot carry: rename the file, then deploy again.";

// The code an FTP failure carries when the request could not be sent at all (a line break in its text).
inline constexpr int kUnsendableText = -1;
// The advice for an FTP transfer the server refused with `code` (0: no reply, the connection failed).
std::string_view ftp_transfer_advice(int code);
// The advice for an SFTP request the server refused with status `code` (0: the session broke).
std::string_view sftp_write_advice(std::uint32_t code);

}  // namespace marlix::deploy
