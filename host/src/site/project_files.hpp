// Reading and writing the files inside a project folder.
//
// Contract:
// - The project folder, as registered, is opened the way the user chose it (links on the way to it are
//   followed). Below it nothing is: each folder is opened with O_NOFOLLOW, and the file itself too, so a link
//   anywhere below the project folder is refused with a sentence naming it, never read or written through.
// - A file is read only when it is a regular file of at most kMaxProjectFileBytes; it is opened without
//   blocking, so a named pipe or a device at a project file's name is refused, never waited on.
// - Writes go through write_atomically_at into the folder opened this way, so the bytes land in that very
//   folder; a link at the final name is refused by the writer.
// - Not promised: that a folder is not swapped for a link between two separate calls (each call checks anew).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "site/atomic_write.hpp"

namespace marlix {

// The most a project document may hold: what a save accepts and what a read takes in.
inline constexpr std::size_t kMaxProjectFileBytes = 64u << 20;

// A folder descriptor, closed when dropped.
class FolderFd {
public:
    FolderFd() = default;
    explicit FolderFd(int fd) : fd_(fd) {}
    FolderFd(FolderFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FolderFd& operator=(FolderFd&& other) noexcept;
    FolderFd(const FolderFd&) = delete;
    FolderFd& operator=(const FolderFd&) = delete;
    ~FolderFd();
    [[nodiscard]] int get() const { return fd_; }

private:
    int fd_ = -1;
};

// The folder `below` inside the project folder ("" for the project folder itself), opened without following a
// link below the project folder. Missing folders are created when `create` is set; otherwise a missing one
// answers nothing.
[[nodiscard]] Result<std::optional<FolderFd>> open_project_folder(const std::filesystem::path& project,
                                                                  const std::filesystem::path& below, bool create);

// The bytes of the project file at `relative`; nothing when it (or a folder on its way) does not exist. A link,
// anything but a regular file, or a file larger than kMaxProjectFileBytes is refused with a sentence that
// names it; a failure of the system is Io with `operation`.
[[nodiscard]] Result<std::optional<std::string>> read_project_bytes(const std::filesystem::path& project,
                                                                    const std::filesystem::path& relative,
                                                                    const std::string& operation);
// The same read of the file `name` inside an already opened folder; `shown` is its path for sentences.
[[nodiscard]] Result<std::optional<std::string>> read_file_at(int dir_fd, const std::string& name,
                                                              const std::filesystem::path& shown,
                                                              const std::string& operation);

// Whether anything stands at `relative` (a link counts, and is not followed).
[[nodiscard]] Result<bool> project_entry_present(const std::filesystem::path& project,
                                                 const std::filesystem::path& relative, const std::string& operation);

// write_atomically into the project folder's own subfolder, creating missing folders (never through a link).
[[nodiscard]] Result<void> write_project_file(const std::filesystem::path& project,
                                              const std::filesystem::path& relative, std::string_view bytes,
                                              const RenameGate& gate = {});

// Removes the project file at `relative`; a missing file or folder is no error.
[[nodiscard]] Result<void> remove_project_file(const std::filesystem::path& project,
                                               const std::filesystem::path& relative, const std::string& operation);

// The sentence for a file refused because of its size.
std::string too_large_sentence(const std::filesystem::path& shown);

}  // namespace marlix
