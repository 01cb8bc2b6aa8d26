/*
 * Joins the site and page commands to the project store and its version history. Calls that only
 * succeed or fail go through null_or_error, while loads and version calls pass on the answer they
 * get. Nothing here parses the JSON texts it is given; they reach the store as they came.
 */
#include "commands/site.hpp"

#include "site/site_store.hpp"
#include "site/versions.hpp"

namespace marlix::commands {

namespace {
// Gives a plain success a JSON form: null for done, otherwise the error unchanged.
Result<json> null_or_error(const Result<void>& r) {
    if (!r) return r.error();
    return json(nullptr);
}
}  // namespace

Result<json> ensure_site(const std::string& id, const std::string& name, const std::string& now_iso) {
    // Loading and building the answer are two steps, and the second runs only on a load that
    // succeeded.
    auto load = ensure_site_load(id, name, now_iso);
    if (!load) return load.error();
    return ensure_site_response(*load);
}

Result<json> save_site(const std::string& id, const std::string& site_json) {
    return null_or_error(store_site(id, site_json));
}

Result<json> save_page(const std::string& id, const std::string& page_id, const std::string& tree_json) {
    return null_or_error(store_page(id, page_id, tree_json));
}

Result<json> load_page(const std::string& id, const std::string& page_id) {
    auto text = fetch_page(id, page_id);
    if (!text) return text.error();
    // An absent page is null rather than an error. The text is moved out, which saves a copy of a
    // large page, so it must not be read after this.
    return *text ? json(std::move(**text)) : json(nullptr);
}

Result<json> delete_page(const std::string& id, const std::string& page_id) {
    return null_or_error(remove_page(id, page_id));
}

Result<json> list_versions(const std::string& id, const std::string& page_id) {
    return list_page_versions(id, page_id);
}

Result<json> save_version(const std::string& id, const std::string& page_id, const std::string& canonical_json,
                          const std::string& kind, const std::optional<std::string>& description,
                          const std::string& session_id, bool is_session_first, std::int64_t created_at) {
    // The fields are filled by position and several neighbours are strings, so swapping two of
    // them would still compile: keep this order in step with VersionSave.
    return write_version_snapshot(
        id, page_id, VersionSave{canonical_json, kind, description, session_id, is_session_first, created_at});
}

Result<json> load_version(const std::string& id, const std::string& page_id, const std::string& hash) {
    return load_page_version(id, page_id, hash);
}

Result<json> delete_version(const std::string& id, const std::string& page_id, const std::string& hash,
                            std::int64_t created_at) {
    return delete_page_version(id, page_id, hash, created_at);
}

Result<json> rename_version(const std::string& id, const std::string& page_id, const std::string& hash,
                            std::int64_t created_at, const std::optional<std::string>& description) {
    return rename_page_version(id, page_id, hash, created_at, description);
}

}  // namespace marlix::commands
