// Projects made before sites existed: a single "page.json" tree and a flat ".versions" history.
//
// The move into the site layout checks everything before it writes, and writes the home page's tree before
// "site.json", so "site.json" on disk always means the home page's tree is in place; "page.json" is never
// changed or removed. Moving the flat history moves the snapshots before "history.jsonl", so a move cut
// short is finished by the next call, and a history the page already has is merged, never replaced.
#pragma once

#include <filesystem>
#include <string>

#include "base/error.hpp"

namespace marlix {

// The site record of a migrated project, as compact JSON with a fixed key order.
std::string compose_legacy_site_record(const std::string& name, const std::string& now_iso);

// Checks the composed record and the legacy tree, then writes pages/home.json and site.json.
// Answers the composed record text.
[[nodiscard]] Result<std::string> migrate_legacy_project(const std::filesystem::path& project,
                                                         const std::string& legacy_tree, const std::string& name,
                                                         const std::string& now_iso);

// Moves the files of a flat ".versions" (with "history.jsonl") into ".versions/<page id>". Answers whether
// there was a legacy history to move.
[[nodiscard]] Result<bool> move_legacy_versions(const std::filesystem::path& project, const std::string& page_id);

}  // namespace marlix
