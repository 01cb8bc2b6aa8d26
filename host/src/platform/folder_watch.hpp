// Tells whether anything may have changed directly inside a few folders since the watch was armed, so that a
// caller can skip re-reading them when nothing did.
//
// Contract:
// - quiet() answers true only when the watch is armed and the system reported nothing since the last call:
//   no entry created, removed, renamed, written or touched in a watched folder, no watched folder removed or
//   renamed, no lost event. Anything else answers false, and a lost watch disarms it.
// - arm() refuses (answers false, leaving the watch disarmed) when the system cannot watch every folder: a
//   watch limit reached, or a file system whose changes can arrive without notice (network and user-space
//   file systems).
// - Not promised: changes below a subfolder, a change made through another name of a file (a hard link or a
//   symbolic link in another folder), or that a folder path still names the folder that was armed (a caller
//   compares the folders' identities itself). Not thread-safe: one owner calls it.
#pragma once

#include <filesystem>
#include <vector>

namespace marlix {

class FolderWatch {
public:
    FolderWatch() = default;
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    [[nodiscard]] bool arm(const std::vector<std::filesystem::path>& folders);
    void disarm();
    bool armed() const { return fd_ >= 0; }
    // Reads what was reported since the last call; see the contract.
    [[nodiscard]] bool quiet();

private:
    int fd_ = -1;
};

}  // namespace marlix
