/*
 * Walks from the project folder down to a file's own folder one descriptor at a time, then reads,
 * tests, writes or removes the file by its bare name relative to that descriptor. Calls that take
 * a project path split it into parent and file name, hand the parent to open_project_folder and
 * hold the returned FolderFd until they finish, so the folder that was checked is the folder that
 * is used. When an open fails, refusal_at examines the entry to choose between a sentence the user
 * can act on and a plain system error. An empty optional means something was missing, which is
 * kept apart from failure.
 */
#include "site/project_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "site/text_rules.hpp"

namespace marlix {

namespace fs = std::filesystem;

// Closes the folder held so far before taking over the other's descriptor. Moving an object onto
// itself is skipped, since that would close the descriptor and then forget it.
FolderFd& FolderFd::operator=(FolderFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        // Otherwise both destructors would close the same number, the second time perhaps after
        // the system had given it to another file.
        other.fd_ = -1;
    }
    return *this;
}

FolderFd::~FolderFd() {
    // -1 marks an object that holds nothing, while 0 is a valid descriptor, hence the test for 0
    // and up.
    if (fd_ >= 0) ::close(fd_);
}

namespace {

std::string link_sentence(const fs::path& shown) {
    return "The project file " + path_text(shown) +
           " is a link, and the app reads and writes project files only as plain files inside the project folder, "
           "so it was not used. Put the file itself in place of the link, then open the project again.";
}

std::string folder_link_sentence(const fs::path& shown) {
    return "The folder " + path_text(shown) +
           " in the project is a link, and the app reads and writes project files only inside the project "
           "folder, so nothing in it was read or written. Put a real folder holding the files in place of the "
           "link, then open the project again.";
}

std::string kind_of(mode_t mode) {
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a plain file";
}

std::string special_sentence(const fs::path& shown, mode_t mode) {
    return "The project file " + path_text(shown) + " is " + kind_of(mode) +
           ", not a plain file, so the app did not read it. Remove it or put the real file in its place, then open "
           "the project again.";
}

// The folder or file `name` inside `dir_fd` is refused: say what stands there.
AppError refusal_at(int dir_fd, const std::string& name, const fs::path& shown, bool want_folder, int open_err,
                    const std::string& operation) {
    struct stat st {};
    // The error number of the failed open does not say what kind of entry stands there, so the
    // entry itself is examined, without following it if it is a link.
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) return invalid_error(want_folder ? folder_link_sentence(shown) : link_sentence(shown));
        if (want_folder && !S_ISDIR(st.st_mode))
            return invalid_error("The project's " + path_text(shown) +
                                 " is not a folder, so the files the app keeps there cannot be read or written. "
                                 "Move it aside, then open the project again.");
        if (!want_folder && !S_ISREG(st.st_mode)) return invalid_error(special_sentence(shown, st.st_mode));
    }
    // Reached when the entry is of the wanted kind or can no longer be examined. The open's error
    // comes in as open_err because fstatat may have overwritten errno.
    return AppError::io(operation, path_text(shown), os_error_text(open_err));
}

// Opens `name` inside `dir_fd` as a folder, never through a link.
int open_folder_at(int dir_fd, const char* name) {
    int fd = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A folder one may write into but not list still holds files (only its sync is lost).
    if (fd < 0 && errno == EACCES) fd = ::openat(dir_fd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // errno still belongs to the last attempt, and open_project_folder branches on it, so nothing
    // that could change it may run before this return.
    return fd;
}

// Iterating a path also yields a root "/", "." entries and an empty last part for a trailing
// slash. These are dropped, so "pages/./old/" gives "pages" and "old". A ".." stays in the list,
// and open_project_folder refuses it.
std::vector<std::string> parts_of(const fs::path& below) {
    std::vector<std::string> parts;
    for (const auto& part : below) {
        const std::string text = part.native();
        if (text.empty() || text == "." || text == "/") continue;
        parts.push_back(text);
    }
    return parts;
}

}  // namespace

std::string too_large_sentence(const fs::path& shown) {
    // The shift turns the byte limit into whole megabytes: 64 << 20 is 67,108,864, and shifting it
    // back prints 64.
    return "The project file " + path_text(shown) + " is larger than " + std::to_string(kMaxProjectFileBytes >> 20) +
           " MB, the most the app reads or saves, so it was not read.";
}

// Each part is opened relative to the descriptor of the part before it. O_NOFOLLOW guards just the
// last name of a path, so opening the whole path in one call would let a link in the middle
// through.
Result<std::optional<FolderFd>> open_project_folder(const fs::path& project, const fs::path& below, bool create) {
    if (create) {
        std::error_code ec;
        fs::create_directories(project, ec);
        if (ec) return AppError::io("creation of the parent directory", path_text(project), ec.message());
    }
    // The project folder as registered: the user may have reached it through links of their own.
    int fd = ::open(project.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = ::open(project.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // A missing project folder is an empty answer when nothing is to be created, but an error
        // once create_directories has reported success.
        if (errno == ENOENT && !create) return std::optional<FolderFd>{};
        return AppError::io("project folder's opening", path_text(project), os_error_text(errno));
    }
    FolderFd current(fd);
    fs::path shown = project;
    for (const std::string& part : parts_of(below)) {
        shown /= part;
        // A ".." is a real folder, not a link, so O_NOFOLLOW would let it pass; it has to be
        // refused by name.
        if (part == "..")
            return invalid_error("The path " + path_text(shown) + " leaves the project folder, so it was not used.");
        int next = open_folder_at(current.get(), part.c_str());
        if (next < 0 && errno == ENOENT) {
            if (!create) return std::optional<FolderFd>{};
            // EEXIST means the entry appeared after the failed open, for example made by another
            // process. The second open then decides whether it is a usable folder.
            if (::mkdirat(current.get(), part.c_str(), 0755) != 0 && errno != EEXIST)
                return AppError::io("creation of the parent directory", path_text(shown), os_error_text(errno));
            next = open_folder_at(current.get(), part.c_str());
        }
        if (next < 0) return refusal_at(current.get(), part, shown, true, errno, "project folder's opening");
        // The next folder is already open, so its parent's descriptor can be closed by this
        // assignment.
        current = FolderFd(next);
    }
    return std::optional<FolderFd>{std::move(current)};
}

Result<std::optional<std::string>> read_file_at(int dir_fd, const std::string& name, const fs::path& shown,
                                                const std::string& operation) {
    // Without O_NONBLOCK a named pipe would hold the open until a writer came.
    int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT) return std::optional<std::string>{};
        return refusal_at(dir_fd, name, shown, false, err, operation);
    }
    // FolderFd holds a file's descriptor here, so that every return below closes it.
    FolderFd file(fd);
    struct stat st {};
    // Kind and size come from the open descriptor, not from the name, so they describe the very
    // file being read even if the name is replaced meanwhile. A folder, for one, opens without
    // error above and is turned away here.
    if (::fstat(fd, &st) != 0) return AppError::io(operation, path_text(shown), os_error_text(errno));
    if (!S_ISREG(st.st_mode)) return invalid_error(special_sentence(shown, st.st_mode));
    // Checked before the reserve below, so the memory asked for stays within the cap. A file of
    // exactly 67,108,864 bytes still passes.
    if (st.st_size < 0 || std::uint64_t(st.st_size) > kMaxProjectFileBytes)
        return invalid_error(too_large_sentence(shown));
    std::string bytes;
    bytes.reserve(size_t(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A signal interrupted the read before any byte arrived, so it is tried again.
            if (errno == EINTR) continue;
            return AppError::io(operation, path_text(shown), os_error_text(errno));
        }
        if (n == 0) break;
        // A file that grows while it is read is held to the same cap.
        if (bytes.size() + size_t(n) > kMaxProjectFileBytes) return invalid_error(too_large_sentence(shown));
        bytes.append(buf, size_t(n));
    }
    return std::optional<std::string>{std::move(bytes)};
}

Result<std::optional<std::string>> read_project_bytes(const fs::path& project, const fs::path& relative,
                                                      const std::string& operation) {
    // For "pages/home.json" this opens "pages" and the name read in it is "home.json"; for a bare
    // "site.json" the parent is empty and the project folder itself is used.
    auto folder = open_project_folder(project, relative.parent_path(), false);
    if (!folder) return folder.error();
    if (!*folder) return std::optional<std::string>{};
    return read_file_at((*folder)->get(), relative.filename().native(), project / relative, operation);
}

Result<bool> project_entry_present(const fs::path& project, const fs::path& relative, const std::string& operation) {
    auto folder = open_project_folder(project, relative.parent_path(), false);
    if (!folder) return folder.error();
    if (!*folder) return false;
    struct stat st {};
    // Not following matters for a link whose target is gone: if followed, it would give ENOENT and
    // count as absent.
    if (::fstatat((*folder)->get(), relative.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
    if (errno == ENOENT) return false;
    return AppError::io(operation, path_text(project / relative), os_error_text(errno));
}

Result<void> write_project_file(const fs::path& project, const fs::path& relative, std::string_view bytes,
                                const RenameGate& gate) {
    auto folder = open_project_folder(project, relative.parent_path(), true);
    if (!folder) return folder.error();
    // With create set, a successful open_project_folder does not answer an empty optional, so the
    // folder is used without testing for one.
    return write_atomically_at((*folder)->get(), relative.filename().native(), bytes, project / relative, gate);
}

Result<void> remove_project_file(const fs::path& project, const fs::path& relative, const std::string& operation) {
    auto folder = open_project_folder(project, relative.parent_path(), false);
    if (!folder) return folder.error();
    if (!*folder) return {};
    // With flags 0 a link is removed itself, not its target, and a folder at this name is an
    // error. ENOENT is accepted, so removing the same file twice succeeds.
    if (::unlinkat((*folder)->get(), relative.filename().c_str(), 0) != 0 && errno != ENOENT)
        return AppError::io(operation, path_text(project / relative), os_error_text(errno));
    return {};
}

}  // namespace marlix
