#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/folder_watch.hpp"

namespace marlix {

namespace {

constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                             IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// File systems whose content can change on another machine or in another process's own code without the
// kernel hearing of it: their folders are never trusted to a watch.
bool changes_arrive_unannounced(const std::filesystem::path& folder) {
    struct statfs fs {};
    if (::statfs(folder.c_str(), &fs) != 0) return true;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0x6969:      // NFS
        case 0xFF534D42:  // CIFS
        case 0xFE534D42:  // SMB2
        case 0x517B:      // SMB
        case 0x65735546:  // FUSE
        case 0x01021997:  // 9P
        case 0x00C36400:  // Ceph
        case 0x6B414653:  // AFS
        case 0x5346414F:  // OpenAFS
            return true;
        default: return false;
    }
}

}  // namespace

FolderWatch::~FolderWatch() { disarm(); }

bool FolderWatch::arm(const std::vector<std::filesystem::path>& folders) {
    disarm();
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return false;
    for (const auto& folder : folders) {
        if (changes_arrive_unannounced(folder) || ::inotify_add_watch(fd, folder.c_str(), kEvents) < 0) {
            ::close(fd);
            return false;
        }
    }
    fd_ = fd;
    return true;
}

void FolderWatch::disarm() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool FolderWatch::quiet() {
    if (fd_ < 0) return false;
    bool nothing = true;
    bool lost = false;
    alignas(inotify_event) char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN) lost = true;
            break;
        }
        if (n == 0) break;
        nothing = false;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buf + at);
            // A removed, renamed or unmounted folder no longer reports anything; an overflow lost events.
            if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_Q_OVERFLOW)) lost = true;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    if (lost) disarm();
    return nothing && !lost;
}

}  // namespace marlix
