/*
 * Writes and removes export files relative to an open descriptor of the chosen folder. open has to
 * succeed first; write and remove then call open_parent, which walks the name segment by segment
 * and hands back a descriptor they must close. Before that, callers can use the two free
 * functions, which look at paths, to ask about overwriting or to get a readable refusal for a
 * link. errno carries the reason out of the walk, so it is saved around calls that could change
 * it.
 */
#include "export/folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "export/file_names.hpp"
#include "site/atomic_write.hpp"

namespace marlix::exporting {

bool export_entry_exists(const std::string& folder, const std::string& name) {
    struct stat st {};
    // lstat looks at the entry itself, so a dangling link is found where stat would report ENOENT.
    if (::lstat(export_path_text(folder, name).c_str(), &st) == 0) return true;
    return errno != ENOENT && errno != ENOTDIR;
}

Result<void> no_link_on_the_way(const std::string& folder, const std::string& name) {
    // For "a/b/c" this tests "a" and then "a/b"; the last segment is not tested, as a link there
    // is replaced as an entry.
    size_t slash = name.find('/');
    while (slash != std::string::npos) {
        const std::string prefix = name.substr(0, slash);
        struct stat st {};
        if (::lstat(export_path_text(folder, prefix).c_str(), &st) != 0) return {};
        if (S_ISLNK(st.st_mode))
            return invalid_error("the file " + quote_text(name) + " would be reached through " + quote_text(prefix) +
                                 ", a symbolic link inside the export folder, and the export never follows a link; "
                                 "nothing was written");
        slash = name.find('/', slash + 1);
    }
    return {};
}

ExportFolder::~ExportFolder() {
    if (fd_ >= 0) ::close(fd_);
}

Result<void> ExportFolder::open(const std::string& folder) {
    folder_ = folder;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return AppError::io("export folder's creation", folder, ec.message());
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // O_PATH needs no read permission on the folder, and the descriptor still serves as a base for
    // the *at calls.
    if (fd_ < 0 && errno == EACCES) fd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return AppError::io("export folder's opening", folder, os_error_text(errno));
    return {};
}

namespace {

// One folder below `dir`, never through a link; a folder that may be written but not listed is opened as a
// path only (its final sync is then skipped).
int open_segment(int dir, const char* segment) {
    int fd = ::openat(dir, segment, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = ::openat(dir, segment, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd;
}

}  // namespace

int ExportFolder::open_parent(const std::string& name, bool create, std::string& last) const {
    // The loop closes each folder it leaves, so it starts from a duplicate and fd_ stays open. The
    // caller also gets a descriptor of its own when the name holds no slash. Before a successful
    // open, fd_ is -1 and dup fails here.
    int dir = ::dup(fd_);
    if (dir < 0) return -1;
    size_t start = 0;
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', start)) {
        const std::string segment = name.substr(start, slash - start);
        start = slash + 1;
        int next = open_segment(dir, segment.c_str());
        if (next < 0 && errno == ENOENT && create) {
            // EEXIST is no failure: something else may have made the entry since the first try,
            // and the second open_segment decides whether it is a real folder.
            if (::mkdirat(dir, segment.c_str(), 0755) != 0 && errno != EEXIST) {
                const int err = errno;
                ::close(dir);
                errno = err;
                return -1;
            }
            next = open_segment(dir, segment.c_str());
        }
        // close may overwrite errno, so the result of the open is kept first; it matters just when
        // next is negative.
        const int err = errno;
        ::close(dir);
        if (next < 0) {
            errno = err;
            return -1;
        }
        dir = next;
    }
    // For "a/b/c.css" the walk ends with dir on "b" and last as "c.css".
    last = name.substr(start);
    return dir;
}

Result<void> ExportFolder::write(const std::string& name, std::string_view bytes) {
    const std::string shown = export_path_text(folder_, name);
    std::string last;
    const int dir = open_parent(name, /*create=*/true, last);
    if (dir < 0) return AppError::io("export folder's walk", shown, os_error_text(errno));
    // The export was allowed to overwrite, so a link at the name goes as a link (its target untouched); the
    // atomic writer itself refuses to replace one.
    if (struct stat st{}; ::fstatat(dir, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        (void)::unlinkat(dir, last.c_str(), 0);
    Result<void> r = write_atomically_at(dir, last, bytes, shown);
    ::close(dir);
    return r;
}

Result<void> ExportFolder::remove(const std::string& name) {
    const std::string shown = export_path_text(folder_, name);
    std::string last;
    const int dir = open_parent(name, /*create=*/false, last);
    if (dir < 0) {
        // A folder missing on the way means the file is gone too, which is what the caller wanted.
        if (errno == ENOENT) return {};
        return AppError::io("stale export file's removal", shown, os_error_text(errno));
    }
    const int rc = ::unlinkat(dir, last.c_str(), 0);
    // Taken before fsync and close, either of which could change errno.
    const int err = errno;
    // Makes the removal durable. The result is ignored because the entry is already gone, and
    // fsync fails on a folder opened with O_PATH.
    if (rc == 0) (void)::fsync(dir);
    ::close(dir);
    if (rc != 0 && err != ENOENT) return AppError::io("stale export file's removal", shown, os_error_text(err));
    return {};
}

}  // namespace marlix::exporting
