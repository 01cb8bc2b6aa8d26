/*
 * Makes the .json files of one folder mirror a JSON array of captured records, one file per record
 * id. The shape checks run over the whole array before the folder is touched; then changed files
 * are written, and only after that are the record files without a matching record removed. Writes
 * go by path, while listing and removal go through a descriptor opened before the writes, so the
 * two are compared in between. The order matters: a failed write returns before anything has been
 * removed.
 */
#include "library/user_snippets.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <system_error>
#include <vector>

#include "base/app_dirs.hpp"
#include "base/leaving_text.hpp"
#include "library/corpus_files.hpp"
#include "library/snippet_row.hpp"
#include "site/atomic_write.hpp"

namespace marlix::library {

namespace {

const std::string kUnusable = "A captured snippet is not usable: ";

// Callers establish that obj is an object before they ask. The answer points into obj, and a key
// holding JSON null gives a non-null pointer, so "absent" and "null" stay distinct for the checks
// below.
const json* member(const json& obj, const char* key) {
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

AppError unusable(const std::string& clause) { return invalid_error(kUnusable + clause); }

// Takes the result of member directly: a null pointer, meaning a missing key, is false, while an
// empty array is true.
bool is_string_list(const json* v) {
    if (!v || !v->is_array()) return false;
    for (const auto& item : *v)
        if (!item.is_string()) return false;
    return true;
}

bool is_scalar_or_null(const json* v) {
    return v && (v->is_null() || v->is_boolean() || v->is_number() || v->is_string());
}

// The five slots in kSlots must all be present, though each may be null. data_code may be left out
// altogether, which is why it is checked apart from that list; adding it there would make it
// mandatory. No other key is accepted.
Result<void> code_blocks_check(const json& record) {
    const json* blocks = member(record, "code_blocks");
    if (!blocks || !blocks->is_object()) return unusable("code_blocks is missing or is not an object");
    static const char* const kSlots[] = {"html_code", "css_code", "javascript_code", "php_code", "sql_code"};
    for (const char* slot : kSlots) {
        const json* v = member(*blocks, slot);
        if (!v) return unusable(std::string("code_blocks has no ") + slot + " slot");
        if (!v->is_null() && !v->is_string())
            return unusable(std::string("code_blocks.") + slot + " is neither code nor nothing");
    }
    if (const json* data = member(*blocks, "data_code"); data && !data->is_null() && !data->is_string())
        return unusable("code_blocks.data_code is neither code nor nothing");
    // Members iterate in ascending key order, so the first unknown one is the one named.
    for (const auto& [key, value] : blocks->items()) {
        bool known = key == "data_code";
        // The key is a std::string, so this compares text, not pointers.
        for (const char* slot : kSlots) known = known || key == slot;
        if (!known) return unusable("code_blocks carries a slot the schema does not name: " + key);
    }
    return {};
}

// Stricter than hook_names, which skips a hook without a string name. Once this has passed, every
// hook contributes a name to the row. An empty array passes.
Result<void> hooks_check(const json& record) {
    const json* hooks = member(record, "hooks");
    if (!hooks || !hooks->is_array()) return unusable("hooks is missing or is not an array");
    for (const auto& hook : *hooks) {
        const json* name = hook.is_object() ? member(hook, "name") : nullptr;
        if (!name || !name->is_string()) return unusable("a hook has no name");
        const json* weight = member(hook, "weight");
        if (!weight || !weight->is_number())
            return unusable("the hook " + name->get<std::string>() + " has no numeric weight");
    }
    return {};
}

// Every field must be present on every parameter, and an unset value has to be written as null: a
// parameter with "min": null passes, one without the key is refused. An empty parameters array
// passes.
Result<void> parameters_check(const json& record) {
    const json* params = member(record, "parameters");
    if (!params || !params->is_array()) return unusable("parameters is missing or is not an array");
    for (const auto& p : *params) {
        if (!p.is_object()) return unusable("a parameter has no name");
        for (const char* field : {"name", "label", "type", "description", "group"}) {
            const json* v = member(p, field);
            if (!v || !v->is_string()) return unusable(std::string("a parameter has no ") + field);
        }
        for (const char* field : {"default", "mobile_override"}) {
            if (!is_scalar_or_null(member(p, field)))
                return unusable(std::string("a parameter's ") + field + " is neither a value nor nothing at all");
        }
        for (const char* field : {"min", "max", "step"}) {
            const json* v = member(p, field);
            if (!v || !(v->is_null() || v->is_number()))
                return unusable(std::string("a parameter's ") + field + " is neither a number nor nothing at all");
        }
        // Required even for a parameter that offers no choices, where an empty list will do.
        if (!is_string_list(member(p, "options")))
            return unusable("a parameter's options is missing or is not a list of strings");
        const json* required = member(p, "required");
        if (!required || !required->is_boolean()) return unusable("a parameter does not say whether it is required");
    }
    return {};
}

Result<void> mobile_check(const json& record) {
    const json* mobile = member(record, "mobile");
    if (!mobile || !mobile->is_object()) return unusable("mobile is missing or is not an object");
    const json* state = member(*mobile, "state");
    // The match is exact, so "Verified" is refused. The reason and fallback below may be null but
    // must be present.
    const bool named =
        state && state->is_string() && (*state == "verified" || *state == "assumed" || *state == "fixed");
    if (!named) return unusable("mobile does not name one of the three responsiveness states");
    for (const char* field : {"reason", "fallback"}) {
        const json* v = member(*mobile, field);
        if (!v || !(v->is_null() || v->is_string()))
            return unusable(std::string("mobile's ") + field + " is neither a sentence nor nothing at all");
    }
    return {};
}

AppError link_refusal(const std::filesystem::path& folder) {
    return invalid_error("The captured snippet folder " + folder.string() +
                         " is a symbolic link, so nothing was written into it or removed from it. Replace the link "
                         "with a plain folder, or remove it so the app creates one.");
}

// Owns one descriptor and closes it on every way out of the sync. Copying is deleted because two
// owners would close the same number twice. A negative value, from an open that failed, is left
// alone.
struct FolderFd {
    explicit FolderFd(int f) : fd(f) {}
    ~FolderFd() {
        if (fd >= 0) ::close(fd);
    }
    FolderFd(const FolderFd&) = delete;
    FolderFd& operator=(const FolderFd&) = delete;
    int fd;
};

// Whether the path still names, without a link, the folder the descriptor holds.
bool still_the_folder(int fd, const std::filesystem::path& folder) {
    struct stat held {
    }, named{};
    // fstat describes the held folder and lstat whatever the path names now, without following a
    // link. Device and inode together identify a folder, so one deleted and recreated under the
    // same name while the old one is held does not match. A failure of either call counts as no
    // match.
    if (::fstat(fd, &held) != 0 || ::lstat(folder.c_str(), &named) != 0) return false;
    return S_ISDIR(named.st_mode) && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Adds the record file names ("*.json", more than the extension) directly inside the held folder; answers
// 0, or the errno of a listing that failed.
int record_names_in(int fd, std::vector<std::string>& names) {
    // fdopendir takes over the descriptor it is given and closedir closes it, so it gets a
    // duplicate; the caller's own stays open for the removals.
    const int own = ::dup(fd);
    DIR* dir = own < 0 ? nullptr : ::fdopendir(own);
    if (!dir) {
        // Saved first, because close may change errno.
        const int err = errno;
        if (own >= 0) ::close(own);
        return err;
    }
    int err = 0;
    for (;;) {
        // readdir answers null both at the end and on failure, and only errno tells them apart, so
        // it is cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            err = errno;
            break;
        }
        const std::string_view name(entry->d_name);
        // ".json" alone is five characters and is passed over; "a.json" is six and is taken.
        if (name.size() > 5 && name.ends_with(".json")) names.emplace_back(name);
    }
    ::closedir(dir);
    return err;
}

}  // namespace

// The id becomes a file name by adding ".json", so it must stay a single path component. "menu.v2"
// passes, "a/b" fails on the slash, and "../menu" already fails on its leading dot, a rule that
// also keeps out hidden names. At most 128 characters plus the extension makes 133.
bool is_record_file_id(const std::string& id) {
    if (id.empty() || id.size() > 128 || id.front() == '.') return false;
    // Read as unsigned, the bytes of non-ASCII UTF-8 are above 127 and fall outside every accepted
    // range.
    for (unsigned char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Accepts any JSON value. The id comes first because without a string id there is nothing to name
// the record by; whether it can serve as a file name is asked last, once the shape is known to be
// right.
Result<void> check_captured_record(const json& record) {
    const json* id = record.is_object() ? member(record, "id") : nullptr;
    if (!id || !id->is_string()) return invalid_error("A captured snippet id is missing or is not a string.");

    for (const char* field : {"id", "name", "category", "subcategory", "description"}) {
        const json* v = member(record, field);
        if (!v || !v->is_string()) return unusable(std::string(field) + " is missing or is not a string");
    }
    for (const char* field :
         {"tags", "dependencies", "required_scripts", "provides", "requires", "substitutable_for", "archetypes"}) {
        if (!is_string_list(member(record, field)))
            return unusable(std::string(field) + " is missing or is not a list of strings");
    }
    MARLIX_TRY(code_blocks_check(record));
    MARLIX_TRY(hooks_check(record));
    MARLIX_TRY(parameters_check(record));
    MARLIX_TRY(mobile_check(record));

    const std::string text = id->get<std::string>();
    if (!is_record_file_id(text)) return invalid_error(echo_text(text) + " cannot name a captured snippet record");
    return {};
}

// Answers the number of distinct files the records map to, whether or not they had to be written.
// An empty array is valid: it removes every record file and answers 0. With ids a, b, a, the last
// record for a is the one kept and the answer is 2.
Result<std::int64_t> sync_user_snippets_into(const std::filesystem::path& folder, const std::string& records_json) {
    namespace fs = std::filesystem;
    auto parsed = parse_json_text(records_json);
    if (!parsed) return parsed.error();
    const json& records = parsed.value();
    if (!records.is_array())
        return invalid_error("Captured snippets must arrive as a JSON array, so the capture could not be saved.");

    for (const auto& record : records) MARLIX_TRY(check_captured_record(record));

    // A link in place of the folder would carry the writes, and the removal of every other record file,
    // into whatever folder it points at.
    std::error_code ec;
    // symlink_status looks at the folder's own entry without following it. A folder that does not
    // exist yet is no link, so it goes on to be created.
    if (fs::is_symlink(fs::symlink_status(folder, ec))) return link_refusal(folder);
    // An existing folder is no error. This call sets ec anew, so whatever the status query left
    // there is not mistaken for a failed creation.
    fs::create_directories(folder, ec);
    if (ec) return AppError::io("captured snippet directory's creation", folder.string(), os_error_text(ec.value()));
    // The folder as it is now; removals go through this descriptor only, so a link swapped in later
    // cannot redirect them.
    FolderFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.fd < 0) {
        const int err = errno;
        // Opening a link with both O_DIRECTORY and O_NOFOLLOW can report either errno, so both are
        // answered as a link.
        if (err == ELOOP || err == ENOTDIR) return link_refusal(folder);
        return AppError::io("corpus directory's read", folder.string(), os_error_text(err));
    }

    std::set<std::string> written;
    for (const auto& record : records) {
        auto row = parse_snippet_record(record);
        if (!row) return invalid_error(kUnusable + failure_text(row.error()));
        const std::string file_name = row->id + ".json";
        const fs::path file = folder / file_name;
        auto current = read_whole_file(file);
        // A file that cannot be read, such as one not yet there, is written; one with the same
        // bytes is left untouched. The payload has sorted keys and no white space, so a record
        // that arrives with its members in another order still compares equal.
        if (!current || *current != row->payload) {
            if (auto w = write_atomically(file, row->payload); !w) {
                const Cause* cause = w.error().cause();
                return AppError::io("captured snippet's write", file.string(),
                                    cause ? cause->text : w.error().display());
            }
        }
        // Entered for unchanged files too, or the removal below would delete them.
        written.insert(file_name);
    }

    // If the path now names another folder, some writes may have landed there while the removals
    // would act on the held one, and deleting from it could lose records that were never replaced.
    if (!still_the_folder(dir.fd, folder))
        return invalid_error("The captured snippet folder " + folder.string() +
                             " was replaced while the snippets were saved, so no snippet file was removed. Try "
                             "again.");
    // The listing is finished before the first removal, so no entry is deleted while the folder is
    // still being read.
    std::vector<std::string> listed;
    if (int err = record_names_in(dir.fd, listed); err != 0)
        return AppError::io("corpus directory's read", folder.string(), os_error_text(err));
    for (const auto& name : listed) {
        if (written.count(name)) continue;
        // Relative to the held folder: a link named *.json is removed itself, never its target, and a
        // folder so named only when it is empty.
        int rc = ::unlinkat(dir.fd, name.c_str(), 0);
        if (rc != 0 && errno == EISDIR) rc = ::unlinkat(dir.fd, name.c_str(), AT_REMOVEDIR);
        // ENOENT means the entry has already gone, which is the wanted result. Any other failure,
        // such as a folder named *.json that is not empty, ends the sync; removals made before it
        // stay made.
        if (rc != 0 && errno != ENOENT)
            return AppError::io("captured snippet's removal", (folder / name).string(), os_error_text(errno));
    }
    return std::int64_t(written.size());
}

// Without an app data folder this returns that error before the records are even parsed.
Result<std::int64_t> sync_user_snippets(const std::string& records_json) {
    auto dir = app_data_dir();
    if (!dir) return dir.error();
    return sync_user_snippets_into(*dir / kUserSnippetsFolder, records_json);
}

}  // namespace marlix::library
