// The export folder as the writer touches it: every file is reached from the folder the user chose, one
// segment at a time, and no symbolic link inside it is ever followed.
//
// Contract:
// - The chosen folder itself may be a link (the user picked it); below it, a folder segment that is a link
//   stops the walk (ELOOP/ENOTDIR from O_NOFOLLOW), so nothing outside the folder is written or removed.
// - A final name that is a link is replaced or removed as a link: rename and unlink act on the entry.
// - Writes go through write_atomically_at on the segment's open folder, so a reader sees old or new bytes.
// - Not promised: that a folder the walk created is removed again when a later write fails.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace marlix::exporting {

// Whether the entry at folder/name exists (a folder, a dangling link and an unreadable entry count); a
// failure other than "not there" also counts, so the overwrite test never misses a file.
bool export_entry_exists(const std::string& folder, const std::string& name);

// Refuses `name` when a folder segment on its way (its path below the folder, as "a/b") is a symbolic link,
// naming the first such segment; a segment that is not there ends the walk as success.
[[nodiscard]] Result<void> no_link_on_the_way(const std::string& folder, const std::string& name);

class ExportFolder {
public:
    ExportFolder() = default;
    ExportFolder(const ExportFolder&) = delete;
    ExportFolder& operator=(const ExportFolder&) = delete;
    ~ExportFolder();

    // Creates the folder when missing and opens it.
    [[nodiscard]] Result<void> open(const std::string& folder);
    // Writes name (which may hold "/" separated folders, created as needed) with the given bytes.
    [[nodiscard]] Result<void> write(const std::string& name, std::string_view bytes);
    // Removes the entry at name; a missing entry (or missing folder on the way) is success.
    [[nodiscard]] Result<void> remove(const std::string& name);

private:
    // The open folder that holds name's last segment, or -1 with errno set; created when `create`.
    int open_parent(const std::string& name, bool create, std::string& last) const;

    std::string folder_;
    int fd_ = -1;
};

}  // namespace marlix::exporting
