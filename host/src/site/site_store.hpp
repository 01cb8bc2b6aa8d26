// The project folder's documents: "site.json" and "pages/<page id>.json", stored byte for byte as received
// once they pass the record checks, and the registry row that names the folder.
//
// Before a page is served, its file is judged, so that no save can replace bytes the interface could not read:
// - element ids outside the current grammar: copied to "pages/<page id>.json.before-migration", since the
//   interface renames those ids and its next save replaces the file;
// - bytes that cannot be a page's tree (not UTF-8, not JSON, JSON without a root and element map): copied to
//   "pages/<page id>.json.damaged" and the load refused with a sentence naming the copy;
// - a file larger than a read takes: moved to "pages/<page id>.json.too-large", and the load refused likewise.
// Each copy is numbered "-2", "-3", ... when an earlier one holds other bytes, and is never written again.
// Project files are read and written through project_files, so no link below the project folder is followed.
//
// Contract: a refused document writes nothing; every write goes through write_atomically, so each file holds
// the old text or the new one. The store keeps no state between calls; the registry row is the only way to
// find a project's folder.
#pragma once

#include <optional>
#include <string>

#include "base/error.hpp"
#include "base/json_read.hpp"

namespace marlix {

struct SiteLoad {
    std::string status;  // "existing", "migrated" or "empty"
    std::optional<std::string> site_json;
    std::optional<std::string> home_page_tree_json;
};

// {status, siteJson, homePageTreeJson}; a missing text is null.
json ensure_site_response(const SiteLoad& load);

[[nodiscard]] Result<SiteLoad> ensure_site_load(const std::string& id, const std::string& name,
                                                const std::string& now_iso);
[[nodiscard]] Result<void> store_site(const std::string& id, const std::string& site_json);
[[nodiscard]] Result<void> store_page(const std::string& id, const std::string& page_id, const std::string& tree_json);
[[nodiscard]] Result<std::optional<std::string>> fetch_page(const std::string& id, const std::string& page_id);
// Moves the page's history out of the id's reach before removing the page file, so a history that cannot be
// removed is never inherited by a new page of the same id; a history that cannot be moved refuses the delete.
[[nodiscard]] Result<void> remove_page(const std::string& id, const std::string& page_id);

}  // namespace marlix
