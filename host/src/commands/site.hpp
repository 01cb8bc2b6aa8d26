// Command bodies: saving and loading projects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/host_context.hpp"
#include "base/json_read.hpp"

namespace marlix::commands {

// The caller supplies the time as text; no clock is read here.
[[nodiscard]] Result<json> ensure_site(const std::string& id, const std::string& name, const std::string& now_iso);
// This and the page save and delete answer null on success.
[[nodiscard]] Result<json> save_site(const std::string& id, const std::string& site_json);
[[nodiscard]] Result<json> save_page(const std::string& id, const std::string& page_id, const std::string& tree_json);
// Null means the page was not found, which callers must tell apart from an error.
[[nodiscard]] Result<json> load_page(const std::string& id, const std::string& page_id);
[[nodiscard]] Result<json> delete_page(const std::string& id, const std::string& page_id);
[[nodiscard]] Result<json> list_versions(const std::string& id, const std::string& page_id);
// An absent description is passed on as absent, not as empty text.
[[nodiscard]] Result<json> save_version(const std::string& id, const std::string& page_id,
                                        const std::string& canonical_json, const std::string& kind,
                                        const std::optional<std::string>& description, const std::string& session_id,
                                        bool is_session_first, std::int64_t created_at);
// The hash alone picks the version to load.
[[nodiscard]] Result<json> load_version(const std::string& id, const std::string& page_id, const std::string& hash);
// Needs created_at as well as the hash, unlike loading, so callers must keep both from the version
// they mean.
[[nodiscard]] Result<json> delete_version(const std::string& id, const std::string& page_id, const std::string& hash,
                                          std::int64_t created_at);
// Picks the version by hash and created_at, as deleting does; the description may be absent.
[[nodiscard]] Result<json> rename_version(const std::string& id, const std::string& page_id, const std::string& hash,
                                          std::int64_t created_at, const std::optional<std::string>& description);

}  // namespace marlix::commands
