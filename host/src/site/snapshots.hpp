// Version snapshots: content-addressed gzip files named by the SHA-256 of the exact text the interface sent.
//
// A snapshot is written once through write_atomically and never changed, except that a file which no longer
// holds its text (damaged on disk) is written again when the same text is saved. Reading answers the text
// only when the whole gzip member decodes and its checksum and length match, and never more than
// kMaxSnapshotBytes: a damaged or planted file cannot make a read hold gigabytes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace marlix {

// Lowercase hexadecimal SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

// Exactly 64 characters of 0-9 and a-f.
bool is_snapshot_address(std::string_view text);
// Invalid "{} is not a valid snapshot address, so it cannot name a snapshot file" when it is not one.
[[nodiscard]] Result<void> check_snapshot_address(std::string_view text);

// <folder>/<hash>.json.gz
std::filesystem::path snapshot_path(const std::filesystem::path& folder, std::string_view hash);

// One gzip member: the fixed header 1f 8b 08 00 00000000 02 ff, deflate at level 9, CRC-32 and length.
[[nodiscard]] Result<std::string> gzip_snapshot(std::string_view text);
// The most text a snapshot holds: far above any page, and the bound on what a read may inflate to.
inline constexpr std::size_t kMaxSnapshotBytes = 64u << 20;

// The bytes of one gzip member; Invalid with the "could not be read back" sentence on any defect, and on a
// member that inflates past `limit` (checked before each piece is kept, so no more than the limit is held).
[[nodiscard]] Result<std::string> gunzip_snapshot(std::string_view member, std::size_t limit = kMaxSnapshotBytes);

// Removes the snapshot when it exists; a missing file is no error.
[[nodiscard]] Result<void> remove_snapshot(const std::filesystem::path& folder, std::string_view hash);

}  // namespace marlix
